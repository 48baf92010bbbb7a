#include "EngineCore/HighLevel/Rendering/RendererReflectionManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// A camera no further than this in front of a plane is taken as on it: neither of its maps is drawn.
const float kOnPlane = 0.000001f;
// A vector this short (squared) has no direction.
const float kNoLength = 1e-10f;
// A normal whose squared length is this close to 1 is taken as unit length.
const float kUnitTolerance = 0.000001f;
// An aspect this small gives no aspect scale.
const float kNoAspect = 0.000001f;

ObjectCameraAttributes* CameraBlock(Object* camera) {
    return camera ? static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
}

Vector3 Normalized(const Vector3& v) {
    const float squared = v.Dot(v);
    return squared > kNoLength ? v * (1.0f / std::sqrt(squared)) : Vector3();
}

// The vector mirrored in a plane through the origin of unit normal n, normalised.
Vector3 Mirrored(const Vector3& v, const Vector3& n) { return Normalized(v - n * (2.0f * v.Dot(n))); }

// The plane facing the other way, its normal brought to unit length.
Plane Opposite(const Plane& plane) {
    const Vector3 normal(-plane.a, -plane.b, -plane.c);
    const float squared = normal.Dot(normal);
    if (squared <= kNoLength) return Plane();
    if (std::fabs(squared - 1.0f) < kUnitTolerance) return Plane(normal, -plane.d);
    const float scale = 1.0f / std::sqrt(squared);
    return Plane(normal * scale, -plane.d * scale);
}

}  // namespace

// What differs between the reflection and the refraction of one reflector.
struct RendererReflectionManager::Pass {
    GFXRenderMap* pMap;
    Plane oPlane;        // the reflector's plane; the camera stands in front of it
    Plane oClipPlane;    // what is kept lies in front of this plane
    bool bReflection;    // the camera is mirrored in the plane
    float fFarClip;
    GFXColor cClearColor;
    GFXColor cFogColor;
    float fFogDensity;
    float fFogParameter;
    bool bHeightFog;
};

RendererReflectionManager::RendererReflectionManager() : pRenderer(nullptr), pViewCamera(nullptr) {}

RendererReflectionManager::~RendererReflectionManager() {
    if (pViewCamera) pViewCamera->Release();
    pViewCamera = nullptr;
    aReflectors.RemoveAll(true);
}

bool RendererReflectionManager::Update() {
    if (!pRenderer || !pRenderer->pScene || !pRenderer->SupportsRenderMaps()) return true;
    Scene* scene = pRenderer->pScene;
    Object* camera = scene->GetActiveCamera();
    const ObjectCameraAttributes* cameraBlock = CameraBlock(camera);
    GFXRenderTarget* target = pRenderer->pGFXDevice->GetRenderTarget();
    if (!cameraBlock || !target || target->GetWidth() == 0 || target->GetHeight() == 0) return true;

    pRenderer->oFrustum = cameraBlock->GetFrustum();
    CollectReflectors();
    if (aReflectors.GetCount() == 0) return true;
    // The camera the maps are drawn from is made for the first reflector seen; without it nothing is drawn.
    if (!pViewCamera) {
        ObjectFactory* factory = Kernel::GetInstance()->pObjectFactory;
        pViewCamera = factory ? factory->CreateObject(Object::kTypeCamera, 0) : nullptr;
        if (!pViewCamera) return true;
    }
    const Vector3 eye = camera->oTransform.ComputeGlobalTranslation();
    for (u32 i = 0; i < aReflectors.GetCount(); ++i) {
        const ObjectReflectorAttributes* block = static_cast<const ObjectReflectorAttributes*>(
            aReflectors[i]->GetAttributes(Object::kTypeReflector));
        if (!block) continue;
        const Plane plane = block->GetPlane();
        // Behind or on its plane the camera sees neither side of the reflector.
        if (!(plane.GetNormal().Dot(eye) + plane.d > kOnPlane)) continue;
        GFXRenderMap* reflection = block->GetReflectionRenderMap();
        if (reflection && reflection->GetColorTexture()) {
            const Pass pass{reflection,
                            plane,
                            plane,
                            true,
                            block->fReflectionFarClip,
                            block->cReflectionClearColor,
                            block->cReflectionFogColor,
                            block->fReflectionFogDensity,
                            block->fReflectionFogParameter,
                            (block->iFogParameterFlags & ObjectReflectorAttributes::kFogParameterReflection) != 0};
            DrawPass(pass, camera);
        }
        GFXRenderMap* refraction = block->GetRefractionRenderMap();
        if (refraction && refraction->GetColorTexture()) {
            const Pass pass{refraction,
                            plane,
                            Opposite(plane),
                            false,
                            block->fRefractionFarClip,
                            block->cRefractionClearColor,
                            block->cRefractionFogColor,
                            block->fRefractionFogDensity,
                            block->fRefractionFogParameter,
                            (block->iFogParameterFlags & ObjectReflectorAttributes::kFogParameterRefraction) != 0};
            DrawPass(pass, camera);
        }
        pRenderer->oFrustum = cameraBlock->GetFrustum();
    }
    return true;
}

void RendererReflectionManager::CollectReflectors() {
    aReflectors.RemoveAll(false);
    Scene* scene = pRenderer->pScene;
    // The sea's reflector is not in the object table and is drawn wherever it lies.
    if (scene->HasOcean() && scene->pOceanReflector) aReflectors.Add(scene->pOceanReflector);
    const Scene::ObjectFastAccessCache::ObjectTable& reflectors =
        scene->oFastAccessCache.GetTable(Scene::ObjectFastAccessCache::kReflectors);
    for (u32 i = 0; i < reflectors.GetCount(); ++i) {
        Object* reflector = reflectors.GetValueAt(i);
        if ((reflector->iType & Object::kTypeReflector) && pRenderer->IsReflectorSeen(reflector))
            aReflectors.Add(reflector);
    }
}

void RendererReflectionManager::PlaceViewCamera(const Pass& pass, Object* camera) {
    const Transform& eye = camera->oTransform;
    Vector3 position = eye.ComputeGlobalTranslation();
    Quaternion rotation = eye.ComputeGlobalRotation();
    if (pass.bReflection) {
        // Mirrored axes make a left-handed frame: turning Y over makes it a rotation again.
        const Vector3 n = pass.oPlane.GetNormal();
        const Vector3 x = Mirrored(eye.ComputeGlobalXAxis(), n);
        const Vector3 y = Mirrored(eye.ComputeGlobalYAxis(), n) * -1.0f;
        const Vector3 z = Mirrored(eye.ComputeGlobalZAxis(), n);
        rotation.SetAxis(x, y, z);
        position = position - n * (2.0f * (n.Dot(position) + pass.oPlane.d));
    }
    pViewCamera->oTransform.SetTranslation(position, kGlobalSpace);
    pViewCamera->oTransform.SetRotation(rotation, kGlobalSpace);
    pViewCamera->oTransform.Update();
    pViewCamera->OnUpdate();
    pViewCamera->UpdateBoundingBox();
}

void RendererReflectionManager::DrawPass(const Pass& pass, Object* camera) {
    GFXDevice* device = pRenderer->pGFXDevice;
    GFXRenderTarget* target = device->GetRenderTarget();
    // The aspect of the main view, which the map keeps so that it can be read back at screen positions.
    const float viewHeight = target->afViewport[3] * float(target->GetHeight());
    const float aspect = target->afViewport[3] > 0.0f ? target->afViewport[2] * float(target->GetWidth()) / viewHeight
                                                      : 1.0f;
    Renderer::RenderMapTarget draw;
    pRenderer->BeginRenderMapTarget(pass.pMap, target, true, draw);

    PlaceViewCamera(pass, camera);
    ObjectCameraAttributes* view = CameraBlock(pViewCamera);
    view->fFieldOfView = CameraBlock(camera)->fFieldOfView;
    view->fAspectRatioScale = draw.bDirect ? 1.0f : (std::fabs(aspect) < kNoAspect ? 0.0f : 1.0f / aspect);
    view->fFarDistance = pass.fFarClip;

    GFXDevice::InputDatas& in = device->oInputDatas;
    in.cClearColor = pass.cClearColor;
    const bool begun = device->BeginScene(true);
    if (begun) {
        in.bRenderUpsideDown = device->eDriver == GFXDevice::kDriverD3D || device->eDriver == GFXDevice::kDriverGX;
        in.cDrawFogColor = pass.cFogColor;
        in.fDrawFogDensity = pass.fFogDensity;
        in.fDrawFogNear = view->fNearDistance;
        in.fDrawFogFar = view->fFarDistance;
        in.fDrawFogHeight = pass.fFogParameter;
        pRenderer->bHeightFog = pass.bHeightFog ? 1 : 0;
        pRenderer->fHeightFogLimit = pass.fFogParameter;
        (pass.bReflection ? pRenderer->bReflectionPass : pRenderer->bRefractionPass) = 1;
        pRenderer->bFogOverridden = 1;
        // Carrying a map makes the draw a secondary view: no occlusion queries, shadows or full-screen effects.
        view->SetRenderMap(pass.pMap);
        pRenderer->Draw(pViewCamera, &pass.oClipPlane);
        view->SetRenderMap(nullptr);
        pRenderer->bFogOverridden = 0;
        pRenderer->bReflectionPass = 0;
        pRenderer->bRefractionPass = 0;
        in.bRenderUpsideDown = false;
        device->EndScene();
    }
    pRenderer->EndRenderMapTarget(draw, begun);
}

}  // namespace EngineCore
}  // namespace Veltane
