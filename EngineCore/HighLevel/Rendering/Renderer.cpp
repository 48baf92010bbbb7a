// The renderer's life, its frame and its camera draw.
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererReflectionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The clear colour of a frame without scene.
const GFXColor kOpaqueBlack = 0x000000FFu;
// The internal materials' colours.
const GFXColor kDefaultMaterialEmissive = 0xFF00FFFFu;  // opaque magenta: a missing material shows
const GFXColor kSkyBoxEmissive = 0x7F7F7FFFu;
// The sky material's texture settings: clamped, filtered, plain.
const GFXMaterial::TextureAddressingMode kSkyBoxAddressing = 1;
const GFXMaterial::TextureFilteringMode kSkyBoxFiltering = 4;
const GFXMaterial::TextureEffectType kSkyBoxEffect = 1;
// Size of the sky cube: small, since it is drawn around the eye without depth.
const float kSkyBoxSize = 10.0f;

// Default batching limits.
const u32 kBatchVertexCapacity = 1024;
const u32 kBatchIndexCapacity = 1024;
const u32 kBatchMaxSubsetVertices = 32;
const u32 kBatchMaxSubsetIndices = 32;

// A viewport narrower than this fraction of its target has no usable aspect.
const float kMinViewportFraction = 0.001f;
// Bit of the scene's fog flags that limits the fog to low geometry.
const u8 kFogFlagByHeight = 0x2;

// Makes a temporary material through the kernel's resource factory; null without one.
GFXMaterial* CreateTemporaryMaterial() {
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    return factory ? static_cast<GFXMaterial*>(factory->CreateTemporaryResource(Resource::kTypeMaterial)) : nullptr;
}

// Drops the renderer's one reference and nulls the caller's pointer through the reference
// parameter, so a second call on the same pointer does nothing.
template <class T>
void ReleaseAndClear(T*& resource) {
    if (!resource) return;
    resource->Release();
    resource = nullptr;
}

// Deleting null is allowed, so a manager that was never made, such as the edition manager outside
// the editor, needs no test.
template <class T>
void DeleteAndClear(T*& manager) {
    delete manager;
    manager = nullptr;
}

// The manager is built first and told its renderer afterwards, so its constructor cannot use the
// renderer; T needs a default constructor and SetRenderer.
template <class T>
T* CreateManager(Renderer* renderer) {
    T* manager = new T;
    if (manager) manager->SetRenderer(renderer);
    return manager;
}

// A null camera gives null. The cast holds because the block asked for is the camera one.
ObjectCameraAttributes* GetCameraAttributes(Object* camera) {
    return camera ? static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
}

// The device's current render target, null without device.
GFXRenderTarget* GetCurrentTarget(const GFXDevice* device) { return device ? device->GetRenderTarget() : nullptr; }

// The target must not be null; callers test it first. A zero width would otherwise end up as the
// divisor of the aspect in SetupCamera.
bool HasSize(const GFXRenderTarget* target) { return target->GetWidth() != 0 && target->GetHeight() != 0; }

}  // namespace

// The device is the one the kernel holds at this moment, so the kernel needs it before the
// renderer is made. Pointers start out null because creation can skip some of them, and the
// drawing and the destruction test for that.
Renderer::Renderer()
    : pGFXDevice(Kernel::GetInstance()->pGFXDevice),
      pScene(nullptr),
      pEditionManager(nullptr),
      pEffectManager(nullptr),
      pShadowManager(nullptr),
      pReflectionManager(nullptr),
      pHUDManager(nullptr),
      pOcclusionManager(nullptr),
      pDefaultMaterial(nullptr),
      pOutlineMaterial(nullptr),
      pGeometryMaterial(nullptr),
      pTerrainMaterial(nullptr),
      pSkyBoxMesh(nullptr),
      pSkyBoxMaterial(nullptr),
      pOceanMaterial(nullptr),
      iBatchVertexCapacity(kBatchVertexCapacity),
      iBatchIndexCapacity(kBatchIndexCapacity),
      iBatchMaxSubsetVertices(kBatchMaxSubsetVertices),
      iBatchMaxSubsetIndices(kBatchMaxSubsetIndices),
      pBatchIB(nullptr),
      pBatchVBFormat1(nullptr),
      pBatchVBFormat15(nullptr),
      pBatchVBFormat17(nullptr),
      pBatchVBFormat18(nullptr),
      pCurrentBatchVB(nullptr),
      pCurrentBatchIB(nullptr),
      eDisplayMode(kDisplayModeNormal),
      aLights(),
      iLightCount(0),
      iDefaultClearColor(kOpaqueBlack),
      bBatching(0),
      bReflectionPass(0),
      bRefractionPass(0),
      bFogOverridden(0),
      bHeightFog(0),
      fHeightFogLimit(0.0f) {
    // Until a camera is set up every plane holds the half-space above y = 0.
    for (Plane& plane : oFrustum.aPlanes) plane = Plane(0.0f, 1.0f, 0.0f, 0.0f);
    // The managers come second and so are handed a renderer whose internal materials have already
    // been set up.
    CreateInternalResources();
    CreateManagers();
}

// The resources go before the managers, so a manager's destructor that looks back at the renderer
// finds the internal materials and the sky mesh null.
Renderer::~Renderer() {
    DestroyInternalResources();
    DestroyManagers();
}

void Renderer::CreateManagers() {
    // In the other modes pEditionManager stays null, which is why the camera draw tests it before
    // the grid.
    if (Kernel::GetInstance()->GetMode() == Kernel::kModeEditor)
        pEditionManager = CreateManager<RendererEditionManager>(this);
    pEffectManager = CreateManager<RendererEffectManager>(this);
    pShadowManager = CreateManager<RendererShadowManager>(this);
    pHUDManager = CreateManager<RendererHUDManager>(this);
    pOcclusionManager = CreateManager<RendererOcclusionManager>(this);
    pReflectionManager = CreateManager<RendererReflectionManager>(this);
}

// Managers go in the order they were made, not in reverse: a destructor here must not count on a
// manager deleted before it, whose pointer is already null.
void Renderer::DestroyManagers() {
    DeleteAndClear(pEditionManager);
    DeleteAndClear(pEffectManager);
    DeleteAndClear(pShadowManager);
    DeleteAndClear(pHUDManager);
    DeleteAndClear(pOcclusionManager);
    DeleteAndClear(pReflectionManager);
}

// Without a resource factory the materials and the sky mesh stay null. Each one is tested on its
// own before its settings, so one that is missing does not keep the others from being set up, and
// the result is true either way.
bool Renderer::CreateInternalResources() {
    pDefaultMaterial = CreateTemporaryMaterial();
    pOutlineMaterial = CreateTemporaryMaterial();
    pGeometryMaterial = CreateTemporaryMaterial();
    pTerrainMaterial = CreateTemporaryMaterial();
    pSkyBoxMaterial = CreateTemporaryMaterial();
    pOceanMaterial = CreateTemporaryMaterial();
    if (ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory)
        pSkyBoxMesh = static_cast<GFXMesh*>(factory->CreateTemporaryResource(Resource::kTypeMesh));

    if (pDefaultMaterial) pDefaultMaterial->SetEmissiveColor(kDefaultMaterialEmissive);
    if (pOutlineMaterial) pOutlineMaterial->SetDiffuseColor(kOpaqueBlack);
    // With ambient, diffuse and specular black, only the emissive colour is left, so the scene's
    // lights do not change the sky.
    if (pSkyBoxMaterial) {
        pSkyBoxMaterial->SetEmissiveColor(kSkyBoxEmissive);
        pSkyBoxMaterial->SetAmbientColor(kOpaqueBlack);
        pSkyBoxMaterial->SetDiffuseColor(kOpaqueBlack);
        pSkyBoxMaterial->SetSpecularColor(kOpaqueBlack);
        pSkyBoxMaterial->SetTextureAddressingMode(kSkyBoxAddressing);
        pSkyBoxMaterial->SetTextureFilteringMode(kSkyBoxFiltering);
        pSkyBoxMaterial->SetTextureEffectType(kSkyBoxEffect);
        // The cube is only 10 units in size and is drawn before the scene: if it wrote depth, it
        // would hide the geometry that lies farther away.
        pSkyBoxMaterial->SetUseDepthWrite(false);
        pSkyBoxMaterial->SetUseFog(false);
        // The eye is inside the cube and sees the back of its faces.
        pSkyBoxMaterial->SetDoubleSided(true);
    }
    if (pSkyBoxMesh) GFXMeshGenerator::GetInstance()->GenerateVRCube(pSkyBoxMesh, Vector3(kSkyBoxSize, kSkyBoxSize, kSkyBoxSize));
    CreateBatchingBuffers();
    return true;
}

void Renderer::DestroyInternalResources() {
    ReleaseAndClear(pDefaultMaterial);
    ReleaseAndClear(pOutlineMaterial);
    ReleaseAndClear(pGeometryMaterial);
    ReleaseAndClear(pTerrainMaterial);
    ReleaseAndClear(pSkyBoxMaterial);
    ReleaseAndClear(pOceanMaterial);
    ReleaseAndClear(pSkyBoxMesh);
    DestroyBatchingBuffers();
}

// Draws one frame. False means no device, no target or a target without size; a frame left undrawn
// because of the fade mode or a refused BeginScene still returns true. The early exits go through
// EndUndrawnFrame, so that the HUD manager is reset in a frame that never reaches its Draw.
bool Renderer::Draw(Scene* scene, bool clear) {
    GFXRenderTarget* target = GetCurrentTarget(pGFXDevice);
    if (!target || !HasSize(target)) return EndUndrawnFrame(false);
    // The objects are updated before the fade test, so a scene keeps running while the fade keeps
    // it from being drawn. They also come before the terrain, whose update takes the active
    // camera, itself an object.
    if (scene) scene->UpdateAllObjects();
    ResetFrameFlags();
    if (scene && scene->pTerrain) scene->pTerrain->Update(scene->GetActiveCamera());
    // The steps below read pScene and not the parameter, so it is set before the first clear
    // colour. A null scene gives the default clear colour and no camera view, but the HUD is still
    // drawn.
    pScene = scene;
    const u32 fadeMode = pEffectManager ? pEffectManager->eFadeMode : RendererEffectManager::kFadeModeNone;
    // Only a frame without fade or with a fade under way is drawn; in another mode the frame ends
    // here, with its updates done.
    if (fadeMode != RendererEffectManager::kFadeModeNone && fadeMode != RendererEffectManager::kFadeModeFading)
        return EndUndrawnFrame(true);

    // From here on the device is used without a test: without one there was no target, and the
    // frame has already ended.
    SetFrameClearColor();
    // The off-screen work comes first, before BeginScene opens the frame itself.
    PrepareRenderMaps();
    if (pHUDManager) pHUDManager->DrawOffscreenOutputs();
    if (pReflectionManager) {
        // The reflectors are culled before the main view: an occluder gone since the last frame must not hide them.
        if (scene && scene->oFastAccessCache.GetTable(Scene::ObjectFastAccessCache::kReflectors).GetCount() != 0)
            NoteGoneOccluders(FindCameraSector(scene->GetActiveCamera()));
        pReflectionManager->Update();
    }
    // The off-screen views draw with their own clear colours.
    SetFrameClearColor();
    if (!pGFXDevice->BeginScene(clear)) return EndUndrawnFrame(true);

    // When the HUD covers the whole screen the camera view could not be seen, so its cost is
    // saved.
    if (!(pHUDManager && pHUDManager->IsEntireScreenCovered())) DrawActiveCameraView();
    if (pHUDManager) pHUDManager->Draw();
    if (pEffectManager && pEffectManager->eMaskMode != 0) pEffectManager->DrawMask();
    // The fade is blended last, so it also covers the HUD and the mask. The manager needs no test:
    // without one the mode was read as none.
    if (fadeMode == RendererEffectManager::kFadeModeFading)
        pGFXDevice->BlendColor(pEffectManager->oFadeColor, pEffectManager->fFadeFactor);
    pGFXDevice->EndScene();
    return true;
}

// Passes the result through, so that an early exit can reset the HUD and return in one statement.
bool Renderer::EndUndrawnFrame(bool result) {
    if (pHUDManager) pHUDManager->Reset();
    return result;
}

// SetupFog leaves the fog alone while bFogOverridden is set, so an override kept from the last
// frame would stop this frame's cameras from setting theirs.
void Renderer::ResetFrameFlags() {
    bHeightFog = 0;
    fHeightFogLimit = 0.0f;
    bReflectionPass = 0;
    bRefractionPass = 0;
    bFogOverridden = 0;
}

void Renderer::SetFrameClearColor() {
    pGFXDevice->oInputDatas.cClearColor = pScene ? pScene->oBackgroundColor : iDefaultClearColor;
}

// Having no scene is a normal case and stays silent, while a scene without active camera logs a
// warning each time. The frame goes on either way, and the result of the camera draw is not passed
// up.
void Renderer::DrawActiveCameraView() {
    if (!pScene) return;
    Object* camera = pScene->GetActiveCamera();
    if (!camera) {
        Log::Warning(kLogCategoryDebug, "Renderer::Draw ( ) failed : no active camera found");
        return;
    }
    Draw(camera, nullptr);
}

// Draws one camera's view into the current target, with `clipPlane` bending the projection when
// given. SetupCamera must succeed first: it sets the matrices and the culling frustum, and its
// success also proves that the camera attributes used below are there.
bool Renderer::Draw(Object* camera, const Plane* clipPlane) {
    if (!SetupCamera(camera, clipPlane)) return false;
    GFXRenderTarget* target = GetCurrentTarget(pGFXDevice);
    if (!target) return false;
    // A camera with a render map feeds that map and is not the main view: it gets no shadow
    // preparation, full-screen effects, background texture or editor helpers.
    const bool mainView = GetCameraAttributes(camera)->GetRenderMap() == nullptr;
    const bool editorExtras = Kernel::GetInstance()->GetMode() == Kernel::kModeEditor && mainView &&
                              eDisplayMode != kDisplayModeNoHelpers;
    const bool flatView = IsFlatDisplayMode();

    // Remembers that PrepareFSFX ran, so that PerformFSFX is called only for a view that was
    // prepared.
    bool fullScreenEffects = false;
    if (mainView) {
        PrepareShadows(camera, mainView);
        if (!flatView) {
            PrepareFSFX(camera);
            fullScreenEffects = true;
        }
    }
    SetupDisplayLists(camera, mainView);
    if (mainView) {
        if (pShadowManager) pShadowManager->PrepareDraw(camera);
        DrawBackgroundTexture(camera, mainView);
    }
    // The sky material writes no depth, so what is drawn after it covers it at whatever distance.
    DrawSkyBox(camera, mainView);
    // The scene's ambient colour holds only from here to its reset after the last scene pass, so
    // the full-screen effects and the editor's helpers run with none.
    pGFXDevice->oInputDatas.cAmbientColor = pScene ? pScene->oAmbientColor : 0;
    SetupFog(camera);
    if (editorExtras && pEditionManager) pEditionManager->DrawGrid(pScene);

    DrawTerrainBase(camera, mainView);
    DrawTerrainRoads(camera, mainView);
    DrawShapeObjects(camera, mainView);
    DrawTerrainVegetation(camera, mainView);
    DrawCurves(camera, mainView);
    DrawSfxObjects(camera, mainView);

    pGFXDevice->oInputDatas.cAmbientColor = 0;
    // The effects work on the finished view and come before the helpers, which therefore stay
    // unprocessed.
    if (fullScreenEffects) target->PerformFSFX();
    if (editorExtras) {
        // The helpers are drawn with the camera's own projection, not an oblique one.
        const ObjectCameraAttributes* attributes = GetCameraAttributes(camera);
        pGFXDevice->SetViewMatrix(&attributes->oViewMatrix, &attributes->oInverseViewMatrix);
        pGFXDevice->SetProjMatrix(&attributes->oProjectionMatrix);
        DrawEditionHelpers(camera);
    }
    return true;
}

// On false the device keeps its earlier matrices and oFrustum its earlier planes, so the caller
// must not draw. The view is refused for a camera without attributes, a missing or empty target,
// or too narrow a viewport.
bool Renderer::SetupCamera(Object* camera, const Plane* clipPlane) {
    ObjectCameraAttributes* attributes = GetCameraAttributes(camera);
    if (!attributes) return false;
    if (pScene && pScene->pSectorManager) pScene->pSectorManager->UpdateObject(camera, nullptr);
    GFXRenderTarget* target = GetCurrentTarget(pGFXDevice);
    if (!target) {
        Log::Warning(kLogCategoryDebug, "Renderer::SetupCamera ( ) failed");
        return false;
    }
    const float widthFraction = target->afViewport[2];
    const float heightFraction = target->afViewport[3];
    // Written as a negated comparison so that a width that is not a number is refused too. The
    // width matters because it is the divisor below.
    if (!HasSize(target) || !(widthFraction >= kMinViewportFraction)) return false;

    // The aspect is height over width, in pixels of the viewport: a full 1280 by 720 target gives
    // 720 / 1280 = 0.5625, and its left half 720 / 640 = 1.125.
    const float aspect = (heightFraction * float(target->GetHeight())) / (widthFraction * float(target->GetWidth()));
    attributes->ComputeMatrices(aspect, pGFXDevice->oInputDatas.iViewportRotation);
    pGFXDevice->SetViewMatrix(&attributes->oViewMatrix, &attributes->oInverseViewMatrix);
    // The GX driver gets the ordinary projection even with a plane, so the plane clips nothing
    // there through the matrix.
    if (!clipPlane || pGFXDevice->eDriver == GFXDevice::kDriverGX) {
        pGFXDevice->SetProjMatrix(&attributes->oProjectionMatrix);
    } else {
        // The oblique matrix is combined into a local one; the camera's own projection stays as
        // computed, and the editor's helpers rely on that later.
        Matrix44 clip;
        clip.CreateOblique(attributes->oViewProjectionMatrix, *clipPlane);
        const Matrix44 projection = clip * attributes->oProjectionMatrix;
        pGFXDevice->SetProjMatrix(&projection);
    }
    // The culling uses the ordinary frustum even when the projection clips obliquely.
    oFrustum = attributes->GetFrustum();
    return true;
}

// Hands the scene's fog to the device for this camera. With an override, or without scene or
// camera attributes, the device's fog values stay as they were; the result is true in each case.
bool Renderer::SetupFog(Object* camera) {
    if (bFogOverridden) return true;
    const ObjectCameraAttributes* attributes = GetCameraAttributes(camera);
    if (!pScene || !attributes) return true;
    GFXDevice::InputDatas& in = pGFXDevice->oInputDatas;
    in.fDrawFogDensity = pScene->fFogDensity;
    // The fog's range is the camera's own near and far distances, so two cameras of one scene can
    // be fogged differently.
    in.fDrawFogNear = attributes->fNearDistance;
    in.fDrawFogFar = attributes->fFarDistance;
    in.cDrawFogColor = pScene->oFogColor;
    in.fDrawFogHeight = pScene->fFogParameter;
    // Flags of 0x3 turn the height fog on, 0x1 leaves it off. The limit is filled in either way,
    // so it has a meaning only together with bHeightFog.
    bHeightFog = (pScene->iFogFlags & kFogFlagByHeight) ? 1 : 0;
    fHeightFogLimit = pScene->fFogParameter;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
