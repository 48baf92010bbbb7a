// The transform tool handles drawn at the last selected object: arrows, pins or
// boxed handles along the tool's three axes, small solid meshes lit by a light
// that follows the editor's camera. Each handle is modelled along +Z and turned
// onto its axis by a quarter turn made before the tool's own rotation.
#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef RendererEditionManager M;

const GFXColor kLightColour = 0xFFFFFFFF;
const GFXColor kBlackAmbient = 0x000000FF;
const float kQuarterTurn = 1.5707964f;
const u8 kAllAxes = 4;
const u32 kShaft = 0;
const u32 kHead = 1;

// The turn that lays a handle modelled along +Z onto axis 1 (X), 2 (Y) or 3 (Z) of the tool frame.
Quaternion AxisTurn(u32 axis) {
    Quaternion turn;
    if (axis == 1) turn.SetAxisAngle(Vector3(0.0f, -1.0f, 0.0f), kQuarterTurn);
    if (axis == 2) turn.SetAxisAngle(Vector3(1.0f, 0.0f, 0.0f), kQuarterTurn);
    return turn;
}

// Yellow under the mouse, the axis colour otherwise, dark grey for an axis the tool may not use whatever is selected.
M::InternalMaterial HeadMaterial(u32 axis, u8 selected, bool enabled) {
    if (!enabled) return M::kLitDarkGreyMaterial;
    if (selected == axis || selected == kAllAxes) return M::kLitYellowMaterial;
    return M::InternalMaterial(M::kLitRedMaterial + 2 * (axis - 1));  // red, green and blue pairs follow each other
}

void DrawSubset(GFXDevice* device, GFXMesh* mesh, u32 index) {
    if (index >= mesh->GetSubsetCount()) return;
    GFXMeshSubset* subset = mesh->GetSubsetAt(index);
    device->oInputDatas.iPrimitiveType = subset->GetPrimitiveType();
    device->SetVertexSource(subset->GetVB());
    device->SetIndexSource(subset->GetIB());
    device->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f);
}

// One tool's drawing: the light, the device states and its handles one after another.
class HandleDrawer {
public:
    HandleDrawer(RendererEditionManager& manager, M::InternalMesh mesh, const Vector3& position,
                 const Quaternion& rotation, const Vector3& scale)
        : oManager(manager), pDevice(Kernel::GetInstance()->pGFXDevice), pMesh(manager.GetInternalMesh(mesh)),
          vPosition(position), qRotation(rotation), vScale(scale) {
        if (!IsReady()) return;
        manager.SetupDefaultLight();
        pDevice->oInputDatas.aSkinningMatrices.RemoveAll(false);
        pDevice->SetColorBufferAcces(true);
        pDevice->SetDepthBufferAcces(true, true);
        pDevice->oInputDatas.bDrawFog = false;
        pDevice->SetColorSource(nullptr);
    }
    bool IsReady() const { return pDevice && pMesh && oManager.HasInternalResources(); }

    // Axis 1, 2 or 3: the shaft in dark grey, the head in the colour its state gives.
    void DrawHandle(u32 axis, u8 selected, bool enabled) {
        if (!IsReady()) return;
        Matrix44 model;
        model.CreateTransfo(vPosition, AxisTurn(axis) * qRotation, vScale);
        pDevice->SetModelMatrix(&model, nullptr);
        pDevice->SetMaterial(oManager.GetInternalMaterial(M::kSelfLitDarkGreyMaterial));
        DrawSubset(pDevice, pMesh, kShaft);
        pDevice->SetMaterial(oManager.GetInternalMaterial(HeadMaterial(axis, selected, enabled)));
        DrawSubset(pDevice, pMesh, kHead);
    }

    // The scale tool's cube at the tool's centre, always dark grey.
    void DrawCentreCube(float size) {
        if (!IsReady()) return;
        Matrix44 model;
        model.CreateTransfo(vPosition, qRotation, size);
        pDevice->SetModelMatrix(&model, nullptr);
        pDevice->SetMaterial(oManager.GetInternalMaterial(M::kLitDarkGreyMaterial));
        DrawSubset(pDevice, oManager.GetInternalMesh(M::kBoxMeshC), 0);
    }

private:
    RendererEditionManager& oManager;
    GFXDevice* pDevice;
    GFXMesh* pMesh;
    Vector3 vPosition;
    Quaternion qRotation;
    Vector3 vScale;
};

// The handles keep their length s and are thinned to a tenth across it, except the rotation pins.
Vector3 SlimScale(float s) { return Vector3(0.1f * s, 0.1f * s, s); }

}  // namespace

void RendererEditionManager::SetupDefaultLight() {
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    Object* camera = pCurrentScene ? pCurrentScene->GetActiveCamera() : nullptr;
    if (!device || !camera) return;
    device->RemoveAllLights();
    oDefaultLight.iType = GFXLight::kLightTypeDirectional;
    oDefaultLight.cColor = kLightColour;
    const Transform& transform = camera->oTransform;
    const Vector3 x = transform.ComputeGlobalXAxis(), y = transform.ComputeGlobalYAxis();
    const Vector3 z = transform.ComputeGlobalZAxis().GetNormalized();
    // The camera looks along its -Z: the light comes from behind it, from above and from its right.
    oDefaultLight.vPosition = (-z - x * 0.5f - y * 0.5f).GetNormalized();
    device->AddLight(&oDefaultLight);
    device->oInputDatas.cAmbientColor = kBlackAmbient;
}

bool RendererEditionManager::DrawTranslationTool(const Vector3& position, const Quaternion& rotation, float scale,
                                                 u8 axis, bool x, bool y, bool z) {
    HandleDrawer drawer(*this, kArrowMeshZ, position, rotation, SlimScale(scale));
    drawer.DrawHandle(1, axis, x);
    drawer.DrawHandle(2, axis, y);
    drawer.DrawHandle(3, axis, z);
    return true;
}

// Gravity only turns about the vertical: its arrows lie along X and Z, and the Y flag means nothing to it.
bool RendererEditionManager::DrawGravityTool(const Vector3& position, const Quaternion& rotation, float scale, u8 axis,
                                             bool x, bool, bool z) {
    HandleDrawer drawer(*this, kArrowMeshZ, position, rotation, SlimScale(scale));
    drawer.DrawHandle(1, axis, x);
    drawer.DrawHandle(3, axis, z);
    return true;
}

bool RendererEditionManager::DrawRotationTool(const Vector3& position, const Quaternion& rotation, float scale,
                                              u8 axis, bool x, bool y, bool z) {
    HandleDrawer drawer(*this, kPinMesh, position, rotation, Vector3(scale, scale, scale));
    drawer.DrawHandle(1, axis, x);
    drawer.DrawHandle(2, axis, y);
    drawer.DrawHandle(3, axis, z);
    return true;
}

bool RendererEditionManager::DrawScaleTool(const Vector3& position, const Quaternion& rotation, float scale, u8 axis,
                                           bool x, bool y, bool z) {
    HandleDrawer drawer(*this, kScaleHandleMesh, position, rotation, SlimScale(scale));
    drawer.DrawHandle(1, axis, x);
    drawer.DrawHandle(2, axis, y);
    drawer.DrawHandle(3, axis, z);
    drawer.DrawCentreCube(0.15f * scale);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
