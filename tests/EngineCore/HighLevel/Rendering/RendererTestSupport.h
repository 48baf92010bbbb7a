/*
 * Lets tests check what a renderer does without an initialised graphics device: passes, manager
 * calls and draws are written as text to the shared trace, and each draw is also kept as a
 * snapshot of the device's state. RendererWorld points the kernel at its own device and factory,
 * makes a RecordingRenderer and swaps the renderer's managers for recorders derived from the real
 * classes. A test then fills the scene, runs the renderer and compares the trace and aDraws with
 * what it expects. Some overrides forward to the base class after tracing and others only report
 * success, so the override decides how much real code runs.
 */
#pragma once

#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererReflectionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <string>
#include <vector>

namespace RendererTest {

using namespace Veltane::EngineCore;
using SceneTest::NameOf;
using SceneTest::Trace;
using SceneTest::TraceOf;

// The leading space lets the result be appended straight after a name, so a pass over camera X
// reads "DrawSkyBox X main" or "DrawSkyBox X map".
inline std::string ViewOf(bool mainView) { return mainView ? " main" : " map"; }

// What the device held when the renderer asked it to draw, with the draw's arguments.
struct DrawState {
    // The fields down to fLineWidth are the arguments of the draw call; the others are read from
    // the device's input data.
    bool bWireframe, bInvertCulling;
    u32 iPass;
    float fOpacity, fDepthOffset, fLineWidth;
    // The buffers, textures, material and maps are borrowed pointers, good for checking which
    // object was bound. Their contents may change after the draw, which is why the used counts
    // below are copied as numbers.
    GFXVertexBuffer* pVertices;
    GFXIndexBuffer* pIndices;
    u32 iUsedVertices, iUsedIndices;  // of the vertex and index sources when drawn
    GFXVertexBuffer* pColors;
    GFXVertexBuffer* pTangents;
    GFXVertexBuffer* pLightMapCoords;
    GFXTexture* pLightMap;
    GFXMaterial* pMaterial;
    // Taken from the device's override colours, not from pMaterial, so a test can tell an override
    // apart from the material's own setting.
    GFXColor iEmissive, iAmbient, iDiffuse, iSpecular;
    Resource* pBaseMap;
    u8 iBaseMapKind;
    Resource* pEffectMap;
    u8 iEffectMapKind;
    Vector2 vEffectIntensity, vNormalMapIntensity, vOpacity, vAlphaRef;
    bool abBaseMapUV[3], abEffectMapUV[3];
    bool bPerPixel, bProjectors, bColorWrite, bDepthTest, bDepthWrite, bFog, bHeightFog;
    u32 iPrimitive;
    // The lights are copied by value, so later changes to the scene's lights don't alter a
    // recorded draw. Nothing marks where the point lights begin: with two directional lights and
    // one point light, the point light is aLights[2].
    std::vector<GFXLight> aLights;  // directional ones first, then point ones
    std::vector<GFXDevice::Projector> aProjectors;
    // Only the addresses of the joint matrices are kept, unlike mModel, which is a copy. Reading
    // through them later shows the matrices as they are then, and needs them to be still alive.
    std::vector<const Matrix44*> aJoints;
    Matrix44 mModel;

    static DrawState Capture(const GFXDevice& device, bool wireframe, bool invert, u32 pass, float opacity,
                             float depthOffset, float lineWidth) {
        const GFXDevice::InputDatas& in = device.oInputDatas;
        // The plain fields have no initialisers, so a field added to the struct must also be
        // assigned in this function or it holds an indeterminate value.
        DrawState s;
        s.bWireframe = wireframe, s.bInvertCulling = invert, s.iPass = pass;
        s.fOpacity = opacity, s.fDepthOffset = depthOffset, s.fLineWidth = lineWidth;
        s.pVertices = in.pVertexSource, s.pIndices = in.pIndexSource, s.pColors = in.pColorSource;
        // A draw may have no vertex or index source bound; its count is then recorded as 0 rather
        // than read through a null pointer.
        s.iUsedVertices = in.pVertexSource ? in.pVertexSource->GetUsedVertexCount() : 0;
        s.iUsedIndices = in.pIndexSource ? in.pIndexSource->GetUsedIndexCount() : 0;
        s.pTangents = in.pTangentSource, s.pLightMapCoords = in.pLightMapSource, s.pLightMap = in.pLightMap;
        s.pMaterial = in.pMaterial;
        s.iEmissive = in.cOverriddenEmissive, s.iAmbient = in.cOverriddenAmbient;
        s.iDiffuse = in.cOverriddenDiffuse, s.iSpecular = in.cOverriddenSpecular;
        s.pBaseMap = in.pOverriddenBaseMap, s.iBaseMapKind = in.iOverriddenBaseMapType;
        s.pEffectMap = in.pOverriddenEffectMap, s.iEffectMapKind = in.iOverriddenEffectMapType;
        s.vEffectIntensity = in.vOverriddenEffectIntensity, s.vNormalMapIntensity = in.vOverriddenNormalMapIntensity;
        s.vOpacity = in.vOverriddenOpacity, s.vAlphaRef = in.vOverriddenAlphaRef;
        for (int i = 0; i < 3; ++i) s.abBaseMapUV[i] = in.abBaseMapUVFlags[i], s.abEffectMapUV[i] = in.abEffectMapUVFlags[i];
        s.bPerPixel = in.bUsePerPixelLighting, s.bProjectors = in.bDrawProjectors;
        s.bColorWrite = in.bColorBufferWrite, s.bDepthTest = in.bDepthTest, s.bDepthWrite = in.bDepthWrite;
        s.bFog = in.bDrawFog, s.bHeightFog = in.bDrawFogByHeight;
        s.iPrimitive = in.iPrimitiveType;
        for (u32 i = 0; i < in.aDirectionalLights.GetCount(); ++i) s.aLights.push_back(*in.aDirectionalLights[i]);
        for (u32 i = 0; i < in.aPointLights.GetCount(); ++i) s.aLights.push_back(*in.aPointLights[i]);
        for (u32 i = 0; i < in.aProjectors.GetCount(); ++i) s.aProjectors.push_back(in.aProjectors[i]);
        for (u32 i = 0; i < in.aSkinningMatrices.GetCount(); ++i) s.aJoints.push_back(in.aSkinningMatrices[i]);
        s.mModel = in.mModel;
        return s;
    }
};

// A renderer whose passes record their calls, in order with their arguments, then do what the renderer's own do.
// Its draws are recorded with the device's state and not handed to the device.
struct RecordingRenderer : Renderer {
    // Adds one trace entry and one snapshot per call, so with a fresh trace and a single renderer
    // the third "Draw" entry belongs to aDraws[2]. Returning true makes the calling pass go on as
    // after a successful draw.
    bool DrawCurrentGeometry(bool wireframe, bool invert, u32 pass, float opacity, float depthOffset,
                             float lineWidth) override {
        Trace().push_back("Draw");
        aDraws.push_back(DrawState::Capture(*pGFXDevice, wireframe, invert, pass, opacity, depthOffset, lineWidth));
        return true;
    }
    // Traced only; the base ocean drawing doesn't run, so it adds nothing to aDraws.
    bool DrawOcean(Object* camera, bool mainView) override {
        Trace().push_back("DrawOcean " + NameOf(camera) + ViewOf(mainView));
        return true;
    }
    std::vector<DrawState> aDraws;

    using Renderer::Draw;
    // Declaring this override would hide the base class's other Draw overloads, hence the using
    // declaration above. The entry is pushed before the base call, so a camera's line comes ahead
    // of the lines of the passes run inside it.
    bool Draw(Object* camera, const Plane* clipPlane) override {
        Trace().push_back("camera " + NameOf(camera) + (clipPlane ? " clipped" : ""));
        return Renderer::Draw(camera, clipPlane);
    }
    bool SetupDisplayLists(Object* camera, bool mainView) override {
        Trace().push_back("SetupDisplayLists " + NameOf(camera) + ViewOf(mainView));
        return Renderer::SetupDisplayLists(camera, mainView);
    }
    // Does not call the base version. A test that wants work done at this point of the frame
    // supplies it through fInRenderMaps, and its trace entries follow this one.
    bool PrepareRenderMaps() override {
        Trace().push_back("PrepareRenderMaps");
        // An empty std::function throws when called, so the hook is tested first and may be left
        // unset.
        if (fInRenderMaps) fInRenderMaps();
        return true;
    }
    bool PrepareShadows(Object* camera, bool mainView) override {
        Trace().push_back("PrepareShadows " + NameOf(camera) + ViewOf(mainView));
        return Renderer::PrepareShadows(camera, mainView);
    }
    bool PrepareFSFX(Object* camera) override {
        Trace().push_back("PrepareFSFX " + NameOf(camera));
        return Renderer::PrepareFSFX(camera);
    }
// Defines an override that traces its own name, the camera and the view, then runs the base pass.
// #Name turns the argument into text, so the trace always matches the method's name. It fits only
// passes taking a camera and the main view flag.
#define RECORDED_PASS(Name)                                          \
    bool Name(Object* camera, bool mainView) override {              \
        Trace().push_back(#Name " " + NameOf(camera) + ViewOf(mainView)); \
        return Renderer::Name(camera, mainView);                     \
    }
    RECORDED_PASS(DrawBackgroundTexture)
    RECORDED_PASS(DrawSkyBox)
    RECORDED_PASS(DrawTerrainBase)
    RECORDED_PASS(DrawTerrainRoads)
    RECORDED_PASS(DrawShapeObjects)
    RECORDED_PASS(DrawTerrainVegetation)
    RECORDED_PASS(DrawCurves)
    RECORDED_PASS(DrawSfxObjects)
#undef RECORDED_PASS
    bool DrawEditionHelpers(Object* camera) override {
        Trace().push_back("DrawEditionHelpers " + NameOf(camera));
        return Renderer::DrawEditionHelpers(camera);
    }

    std::function<void()> fInRenderMaps;  // runs inside PrepareRenderMaps
};

// Draw is forwarded to the real manager, while the offscreen outputs are only traced.
struct RecordingHUD : RendererHUDManager {
    bool Draw() override {
        Trace().push_back("HUD Draw");
        return RendererHUDManager::Draw();
    }
    bool DrawOffscreenOutputs() override {
        Trace().push_back("HUD DrawOffscreenOutputs");
        return true;
    }
    // Answers from bCovered and leaves no trace entry, so a test can choose the covered case
    // without building HUD content that fills the screen.
    bool IsEntireScreenCovered() const override { return bCovered; }
    bool bCovered = false;
};
struct RecordingEffects : RendererEffectManager {
    bool DrawMask() override {
        Trace().push_back("DrawMask");
        return true;
    }
};
struct RecordingReflections : RendererReflectionManager {
    bool Update() override {
        Trace().push_back("Reflections Update");
        return true;
    }
};
// Neither method reaches the real shadow manager; the trace shows only when, and for which camera,
// they were called.
struct RecordingShadows : RendererShadowManager {
    bool PrepareDraw(Object* camera) override {
        Trace().push_back("Shadows PrepareDraw " + NameOf(camera));
        return true;
    }
    bool Draw(Object* camera) override {
        Trace().push_back("Shadows Draw " + NameOf(camera));
        return true;
    }
};
// Collecting results and adding queries or occluders still run the real code, so the manager's
// bookkeeping stays in effect.
struct RecordingOcclusion : RendererOcclusionManager {
    void CollectResults() override {
        Trace().push_back("CollectResults");
        RendererOcclusionManager::CollectResults();
    }
    void AddQuery(Object* object) override {
        Trace().push_back("AddQuery " + NameOf(object));
        RendererOcclusionManager::AddQuery(object);
    }
    void AddOccluder(Object* object) override {
        Trace().push_back("AddOccluder " + NameOf(object));
        RendererOcclusionManager::AddOccluder(object);
    }
    // Stops here instead of forwarding, so the gathered queries are not submitted by the base
    // class.
    void SubmitQueries() override { Trace().push_back("SubmitQueries"); }
};
struct RecordingEdition : RendererEditionManager {
    // The comma operator pushes the entry, discards that result and returns true.
    bool DrawGrid(Scene*) override { return Trace().push_back("DrawGrid"), true; }
    bool Draw(Scene*, Object* camera) override {
        Trace().push_back("Edition Draw " + NameOf(camera));
        return true;
    }
};
// InstallRecorders doesn't put this one in place, so a test that wants terrain updates traced
// installs it itself. The real update is not run.
struct RecordingTerrain : Terrain {
    void Update(Object* camera) override { Trace().push_back("Terrain Update " + NameOf(camera)); }
};
// Sectors where the camera stands in iCameraSector and each sector's visibility bits are given by the test.
struct TestSectors : SceneTest::RecordingSectors {
    u32 FindSector(const Vector3&) const override { return iCameraSector; }
    // Gives null both for a sector beyond the list and for one with no bytes. With aVisibility =
    // {{5}, {}}, sector 0 yields a pointer to the byte 5, while sectors 1 and 2 yield null. The
    // pointer refers to the vector's storage, so resizing that vector invalidates it.
    const u8* GetSectorVisibility(u32 sector) const override {
        return sector < aVisibility.size() && !aVisibility[sector].empty() ? aVisibility[sector].data() : nullptr;
    }
    // Returned whatever position is asked about; moving the camera doesn't change its sector
    // unless the test sets this too.
    u32 iCameraSector = Object::kNoSector;
    std::vector<std::vector<u8>> aVisibility;
};

// Puts a recorder in a manager slot and returns it with its own type, so the caller can reach
// members the slot's type lacks. The old manager is deleted, so pointers to it taken earlier are
// dangling afterwards. The recorder must come from new, since a later Replace on the slot deletes
// it.
template <class T, class R>
R* Replace(T*& slot, R* recording, Renderer* renderer) {
    delete slot;
    slot = recording;
    recording->SetRenderer(renderer);
    return recording;
}

// A kernel with a device that is not initialised, a resource factory and a window render target of the size, as
// the renderer finds them; the scene world of the scene tests; a recording renderer made last. The device's
// render target is set directly: this device has no context to make current.
struct RendererWorld {
    explicit RendererWorld(u16 width = 320, u16 height = 240, Kernel::Mode mode = Kernel::kModeRuntime) {
        // The kernel is shared by the whole process, so its device, factory and mode are saved
        // before being overwritten and put back by the destructor.
        Kernel* kernel = Kernel::GetInstance();
        pPreviousDevice = kernel->pGFXDevice;
        pPreviousFactory = kernel->pResourceFactory;
        iPreviousMode = kernel->iMode;
        kernel->pGFXDevice = &oDevice;
        kernel->pResourceFactory = &oFactory;
        kernel->iMode = mode;
        pTarget = GFXRenderTarget::CreateWindowTarget();
        SetTargetSize(width, height);
        oDevice.oInputDatas.pRenderTarget = pTarget;
        // Made once the kernel, the mode and the target are in place, so its constructor already
        // sees this world's values.
        pRenderer = new RecordingRenderer;
        InstallRecorders();
    }
    // The renderer goes first, while the kernel still refers to this world's device and factory.
    // The device's target pointer is cleared before the release so that it doesn't outlive the
    // reference held here. The members are destroyed after this body, when the kernel no longer
    // points at them.
    ~RendererWorld() {
        delete pRenderer;
        oDevice.oInputDatas.pRenderTarget = nullptr;
        pTarget->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = pPreviousDevice;
        kernel->pResourceFactory = pPreviousFactory;
        kernel->iMode = iPreviousMode;
    }
    // Writes the size straight into the target's device context; it can be called again between
    // draws to try another size.
    void SetTargetSize(u16 width, u16 height) {
        pTarget->pDeviceContext->iWidth = width;
        pTarget->pDeviceContext->iHeight = height;
    }
    void InstallRecorders() {
        Renderer* r = pRenderer;
        pHUD = Replace(r->pHUDManager, new RecordingHUD, r);
        pEffects = Replace(r->pEffectManager, new RecordingEffects, r);
        Replace(r->pReflectionManager, new RecordingReflections, r);
        Replace(r->pShadowManager, new RecordingShadows, r);
        Replace(r->pOcclusionManager, new RecordingOcclusion, r);
        // The edition manager may be absent, in which case the slot stays null and no edition
        // calls are traced.
        if (r->pEditionManager) Replace(r->pEditionManager, new RecordingEdition, r);
    }
    // Gives the scene sectors the test sets up.
    TestSectors* UseSectors() {
        TestSectors* sectors = new TestSectors;
        oScene.Replace(oScene.pScene->pSectorManager, sectors);
        return sectors;
    }
    // Adds a camera at the origin looking down -Z, with ids counted from 100, and makes it active.
    Object* AddCamera() {
        Object* camera = oScene.Add(Object::kTypeCamera);
        // The first camera gets id 100, the second 101. Each new camera takes over as the active
        // one, so a test with several must set the active camera again if it wants an earlier one.
        camera->SetID(100 + iNextCamera++);
        oScene.pScene->SetActiveCamera(camera);
        return camera;
    }
    // Sets the camera up for the renderer's culling, as the camera draw does first.
    void SetupCamera(Object* camera) {
        pRenderer->pScene = oScene.pScene;
        // ASSERT_TRUE returns from this method only, which must therefore return void. After a
        // failure the calling test carries on unless it checks for fatal failures itself.
        ASSERT_TRUE(pRenderer->SetupCamera(camera, nullptr));
    }

    ResourceFactory oFactory;  // made before the renderer's resources and destroyed after them
    GFXDevice oDevice;
    SceneTest::SceneWorld oScene;
    GFXRenderTarget* pTarget = nullptr;
    RecordingRenderer* pRenderer = nullptr;
    // Kept with its recorder type so that tests can set bCovered; the renderer's own slot holds
    // the same object.
    RecordingHUD* pHUD = nullptr;
    RecordingEffects* pEffects = nullptr;
    GFXDevice* pPreviousDevice;
    ResourceFactory* pPreviousFactory;
    Kernel::Mode iPreviousMode;
    u32 iNextCamera = 0;
};

// Makes the shape a mesh instance of the mesh, with the materials given for its first subsets, and updates it.
inline GFXMeshInstance* GiveMesh(Object* shape, GFXMesh* mesh, const std::vector<GFXMaterial*>& materials = {}) {
    // The cast is unchecked, so the object must be one with shape attributes.
    ObjectShapeAttributes* attributes = static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape));
    attributes->CreateMeshInstance(mesh);
    GFXMeshInstance* instance = attributes->GetMeshInstance();
    // Materials go to subsets by position: two materials set subsets 0 and 1 and leave the others
    // as the mesh instance was created. The list must not be longer than the mesh's subsets.
    for (u32 i = 0; i < materials.size(); ++i) instance->SetMaterial(i, materials[i]);
    shape->Update(true);
    return instance;
}

// Returns a new material with one reference, opaque by default.
inline GFXMaterial* NewMaterial() {
    // Create fills the pointer in through its argument; starting from null means a failed creation
    // can't return a garbage address.
    GFXMaterial* material = nullptr;
    GFXMaterial::Create(material);
    return material;
}

// A new material that shows one flat colour: emissive only, without fog.
inline GFXMaterial* FlatMaterial(GFXColor colour) {
    GFXMaterial* material = NewMaterial();
    material->SetEmissiveColor(colour);
    // Ambient, diffuse and specular all get the same value, so materials made here differ only in
    // their emissive colour.
    material->SetAmbientColor(0x000000FFu);
    material->SetDiffuseColor(0x000000FFu);
    material->SetSpecularColor(0x000000FFu);
    material->SetUseFog(false);
    return material;
}

}  // namespace RendererTest
