// A 640x480 frame of 50 cubes over a plane, lit by one directional light,
// drawn by the renderer with dynamic shadows (one 512-texel map, hard) and
// without, and the limit: plain GL doing the same three steps (the casters
// into a 512-texel depth texture from the light, the scene, the receiver
// again darkened by the depth comparison). glFinish ends each frame.

#include <benchmark/benchmark.h>

#include "PlainGLMatrices.h"
#include "RendererBenchSupport.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// Times one shadowed scene drawn two ways, by the engine's renderer and by hand-written GL, both
// built from the constants and CubePosition here so that they show the same picture. Fixture
// brings up the device, fills the Kernel singleton's pointers and builds the scene; PlainShadows
// borrows that device's GL context, so it has to be created after a ready Fixture and destroyed
// before it. Each benchmark builds its own Fixture outside the timed loop, checks bReady, then
// repeats Frame. The plain benchmark also reads two pixels back after an untimed first frame and
// gives up if their colours are off.
const u16 kWidth = 640;
const u16 kHeight = 480;
const u16 kMapSize = 512;
const u32 kColumns = 10;
const u32 kRows = 5;
const Vector3 kCameraPosition(0.0f, 12.0f, 22.0f);
// Not of unit length (about 1.85). The engine light uses it as a point to aim at, where length
// does not matter, while PlainShadows normalises it before scaling by a distance.
const Vector3 kLightDirection(1.0f, -1.5f, 0.4f);
const float kPlaneHalf = 20.0f;

// Returns null if the mesh can't be created. Otherwise the caller holds a reference, which
// ~Fixture gives back. The box is the mesh's single subset, which is why GiveMesh sets only
// material 0.
GFXMesh* MakeBoxMesh(const Vector3& size) {
    GFXMesh* mesh = nullptr;
    if (!GFXMesh::Create(mesh)) return nullptr;
    GFXMeshGenerator::GetInstance()->GenerateBox(mesh->CreateSubset(), size, Vector3(0, 0, 0));
    mesh->ComputeBoundingVolumes();
    return mesh;
}

// The two flags split the scene's roles: cubes cast and don't receive, the plane receives and
// doesn't cast. PlainShadows depends on the same split when it draws only cubes into its map and
// darkens only the plane.
GFXMaterial* MakeMaterial(GFXColor colour, bool caster, bool receiver) {
    GFXMaterial* material = RendererBenchSupport::FlatMaterial(colour);
    material->SetDynLightingShadowCaster(caster);
    material->SetDynLightingShadowReceiver(receiver);
    return material;
}

// Ten columns 2 apart and five rows 3 apart, centred on the origin: i = 44 is column 4, row 4, so
// (-1, 1, 6). With unit cubes at height 1 the undersides are at 0.5, clear of the plane's top at
// 0. Changing this moves the shadows that BM_ShadowFrame_PlainGL samples.
Vector3 CubePosition(u32 i) {
    return Vector3(-9.0f + 2.0f * float(i % kColumns), 1.0f, -6.0f + 3.0f * float(i / kColumns));
}

// The device over a 640x480 headless pixel buffer, a scene of the plane and the cubes, and a renderer.
struct Fixture {
    ObjectFactory oObjects;
    ResourceFactory oFactory;
    GFXDevice oDevice;
    Scene* pScene = nullptr;
    Renderer* pRenderer = nullptr;
    Object* pCamera = nullptr;
    GFXMesh* pPlaneMesh = nullptr;
    GFXMesh* pCubeMesh = nullptr;
    GFXMaterial* pPlaneMaterial = nullptr;
    GFXMaterial* pCubeMaterial = nullptr;
    // Set on the constructor's last line. While it is false the scene and renderer may be null, so
    // Frame must not be called.
    bool bReady = false;

    // Places the object in world space and updates it at once. Callers that change it further, by
    // aiming it or giving it a mesh, call Update again.
    Object* Add(u32 type, const Vector3& position) {
        Object* object = pScene->CreateObject(type);
        object->iStatusFlags |= Object::kStatusVisible;
        object->oTransform.SetTranslation(position, kGlobalSpace);
        object->Update(true);
        return object;
    }
    // The cast is unchecked, so `shape` must have been made with Object::kTypeShape. The mesh
    // instance has to exist before its material can be set, and the closing Update is needed
    // because the one in Add ran before there was a mesh.
    void GiveMesh(Object* shape, GFXMesh* mesh, GFXMaterial* material) {
        ObjectShapeAttributes* attributes =
            static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape));
        attributes->CreateMeshInstance(mesh);
        attributes->GetMeshInstance()->SetMaterial(0, material);
        shape->Update(true);
    }

    Fixture() {
        Crc32::Init();
        Kernel* kernel = Kernel::GetInstance();
        // The kernel gets plain pointers to this object's members, so only one Fixture can be in
        // use at a time, and the destructor clears them again.
        kernel->pObjectFactory = &oObjects;
        kernel->pGFXDevice = &oDevice;
        kernel->pResourceFactory = &oFactory;
        // On failure the constructor stops here with the pointers still null, which the destructor
        // allows for, and bReady still false.
        if (!oDevice.Init(0, 0, kWidth, kHeight, false, true, 0, true, GFXDeviceGL_EGL::GetHeadlessWindow(), false,
                          false))
            return;
        pScene = new Scene;
        // Ambient left in shadow: 0x40 is 64 of 255, about a quarter. PlainShadows::Frame repeats
        // it as 64/255, so the two must change together.
        pScene->oShadowAmbientColor = 0x404040FFu;
        pCamera = Add(Object::kTypeCamera, kCameraPosition);
        pCamera->oTransform.Target(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), 1.0f, kGlobalSpace);
        pCamera->Update(true);
        pScene->SetActiveCamera(pCamera);
        Object* light = Add(Object::kTypeLight, Vector3());
        ObjectLightAttributes* attributes = static_cast<ObjectLightAttributes*>(light->GetAttributes(Object::kTypeLight));
        attributes->SetType(GFXLight::kLightTypeDirectional);
        attributes->iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagDynamicSetting |
                             ObjectLightAttributes::kFlagActive;
        // The light was added at Vector3(), so aiming it at the point kLightDirection makes it
        // shine along that vector.
        light->oTransform.Target(kLightDirection, Vector3(0.0f, 1.0f, 0.0f), 1.0f, kGlobalSpace);
        light->Update(true);

        pPlaneMesh = MakeBoxMesh(Vector3(2.0f * kPlaneHalf, 0.2f, 2.0f * kPlaneHalf));
        pCubeMesh = MakeBoxMesh(Vector3(1.0f, 1.0f, 1.0f));
        pPlaneMaterial = MakeMaterial(0x707070FFu, false, true);
        pCubeMaterial = MakeMaterial(0x602020FFu, true, false);
        // A slab 0.2 thick centred at -0.1 puts its top face at y = 0, the height PlaneRed
        // assumes.
        GiveMesh(Add(Object::kTypeShape, Vector3(0.0f, -0.1f, 0.0f)), pPlaneMesh, pPlaneMaterial);
        for (u32 i = 0; i < kColumns * kRows; ++i) GiveMesh(Add(Object::kTypeShape, CubePosition(i)), pCubeMesh, pCubeMaterial);

        pRenderer = new Renderer;
        RendererShadowManager* shadows = pRenderer->GetShadowManager();
        // One map, no softening and no extra samples keep the engine's work comparable to the
        // single nearest-texel lookup in PlainShadows.
        shadows->EnableCascadedShadows(false);
        shadows->EnableSoftShadows(false);
        shadows->SetShadowPCFSampleCount(0);
        shadows->SetShadowMapSize(kMapSize);
        bReady = true;
    }
    // Order matters: the renderer goes before the scene it drew, then the mesh and material
    // references, and only then the device. The kernel's pointers stay set until the end so that
    // they are still there during the releases. After a failed Init the pointers are null, hence
    // the checks; deleting a null renderer does nothing.
    ~Fixture() {
        delete pRenderer;
        if (pScene) pScene->Release();
        for (Resource* r : std::vector<Resource*>{pPlaneMaterial, pCubeMaterial, pPlaneMesh, pCubeMesh})
            if (r) r->Release();
        oDevice.Shutdown();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = nullptr;
        kernel->pResourceFactory = nullptr;
        kernel->pObjectFactory = nullptr;
    }
    void Frame() {
        pRenderer->Draw(pScene, true);
        // Waits until the drawing is done, so the time of a frame covers its rendering and not
        // just the issuing of commands.
        GLCALL(glFinish)();
    }
};

// The fixture is built before the loop and destroyed after it, so neither is timed. The shadow
// switch is the only difference between the two engine benchmarks.
void RunEngine(benchmark::State& state, bool shadows) {
    Fixture fixture;
    if (!fixture.bReady) {
        state.SkipWithError("no GL device");
        return;
    }
    fixture.pRenderer->GetShadowManager()->bShadowsEnabled = shadows ? 1 : 0;
    for (auto _ : state) fixture.Frame();
}

void BM_ShadowFrame_Engine_Off(benchmark::State& state) { RunEngine(state, false); }
void BM_ShadowFrame_Engine_On(benchmark::State& state) { RunEngine(state, true); }

// ---- The limit: plain GL ----

using namespace PlainGLMatrices;

// Draws with plain GL what the engine draws: its own depth texture, a 640x480 framebuffer of its own (read back
// without the device's front/back choice), two boxes in buffers, and the fixed-function depth comparison with
// eye-plane coordinates that the engine's single-map path uses.
struct PlainShadows {
    GLuint iFramebuffer = 0, iDepth = 0, iMapColour = 0;
    GLuint iFrame = 0, aFrameBuffers[2] = {};  // the 640x480 frame: colour and depth
    GLuint aBuffers[2] = {};  // positions and indices: the cube's then the plane's
    // Computed once in the constructor, since neither light nor camera moves.
    Mat mLightView, mLightProj, mCameraView, mCameraProj;
    bool bReady = false;

    PlainShadows() {
        // Whatever the device left bound or enabled is put back to GL's defaults for what these draws use.
        GLCALL(glDisable)(GL_VERTEX_PROGRAM_ARB);
        GLCALL(glDisable)(GL_FRAGMENT_PROGRAM_ARB);
        for (GLenum unit = 0; unit < 8; ++unit) {
            GLCALL(glActiveTextureARB)(GL_TEXTURE0 + unit);
            GLCALL(glClientActiveTextureARB)(GL_TEXTURE0 + unit);
            GLCALL(glDisableClientState)(GL_TEXTURE_COORD_ARRAY);
            for (GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_CUBE_MAP,
                                  GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q})
                GLCALL(glDisable)(target);
            GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            // The texture matrix is applied to generated coordinates too, so a leftover one would
            // shift the shadow lookup.
            GLCALL(glMatrixMode)(GL_TEXTURE);
            GLCALL(glLoadIdentity)();
        }
        for (GLuint attribute = 0; attribute < 16; ++attribute) GLCALL(glDisableVertexAttribArrayARB)(attribute);
        // The loop ends on unit 7; the depth texture is later bound and combined on unit 0.
        GLCALL(glActiveTextureARB)(GL_TEXTURE0);
        GLCALL(glClientActiveTextureARB)(GL_TEXTURE0);
        for (GLenum array : {GL_COLOR_ARRAY, GL_NORMAL_ARRAY, GL_SECONDARY_COLOR_ARRAY, GL_FOG_COORD_ARRAY})
            GLCALL(glDisableClientState)(array);
        for (GLenum capability : {GL_BLEND, GL_LIGHTING, GL_FOG, GL_ALPHA_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST,
                                  GL_POLYGON_OFFSET_FILL, GL_COLOR_MATERIAL, GL_COLOR_SUM, GL_COLOR_LOGIC_OP})
            GLCALL(glDisable)(capability);
        GLCALL(glShadeModel)(GL_SMOOTH);
        GLCALL(glColorMask)(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        GLCALL(glEnable)(GL_DEPTH_TEST);
        GLCALL(glEnable)(GL_CULL_FACE);

        GLCALL(glGenTextures)(1, &iDepth);
        GLCALL(glBindTexture)(GL_TEXTURE_2D, iDepth);
        GLCALL(glTexImage2D)(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kMapSize, kMapSize, 0, GL_DEPTH_COMPONENT,
                             GL_UNSIGNED_INT, nullptr);
        // Nearest filtering gives hard shadow edges. It also needs no mipmaps, whereas GL's
        // default minifying filter would leave this one-level texture incomplete.
        GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The plane's far corners reach beyond the map. Clamping gives them the border texels,
        // which no cube covers and which therefore keep the cleared depth and count as lit.
        GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Turns a lookup into a test: the result is 1 where the fragment's distance from the light
        // is at most the stored depth and 0 where a caster is nearer. The luminance mode below
        // spreads that result over red, green and blue.
        GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
        GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
        GLCALL(glGenFramebuffersEXT)(1, &iFramebuffer);
        GLCALL(glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, iFramebuffer);
        GLCALL(glFramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, iDepth, 0);
        // A colour buffer, never written, rather than none: fixed-function draws into a framebuffer without colour
        // leave llvmpipe drawing wrong colours into the next framebuffer.
        GLCALL(glGenRenderbuffersEXT)(1, &iMapColour);
        GLCALL(glBindRenderbufferEXT)(GL_RENDERBUFFER_EXT, iMapColour);
        GLCALL(glRenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, kMapSize, kMapSize);
        GLCALL(glFramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, iMapColour);
        bReady = GLCALL(glCheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
        GLCALL(glGenFramebuffersEXT)(1, &iFrame);
        GLCALL(glGenRenderbuffersEXT)(2, aFrameBuffers);
        GLCALL(glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, iFrame);
        const GLenum formats[2] = {GL_RGBA8, GL_DEPTH_COMPONENT24};
        const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0_EXT, GL_DEPTH_ATTACHMENT_EXT};
        for (int i = 0; i < 2; ++i) {
            GLCALL(glBindRenderbufferEXT)(GL_RENDERBUFFER_EXT, aFrameBuffers[i]);
            GLCALL(glRenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, formats[i], kWidth, kHeight);
            GLCALL(glFramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, attachments[i], GL_RENDERBUFFER_EXT, aFrameBuffers[i]);
        }
        // Both framebuffers must be complete, the map's and the frame's; the caller checks bReady
        // before drawing.
        bReady = bReady && GLCALL(glCheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
        GLCALL(glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);

        // Sixteen corners, the cube's eight and then the plane's. Bits 0, 1 and 2 of the number
        // choose the sign of x, y and z, so corner 5 is (+x, -y, +z); kFaces relies on this
        // numbering.
        std::vector<float> corners;
        for (const Vector3& half : {Vector3(0.5f, 0.5f, 0.5f), Vector3(kPlaneHalf, 0.1f, kPlaneHalf)})
            for (int i = 0; i < 8; ++i) {
                corners.push_back(i & 1 ? half.x : -half.x);
                corners.push_back(i & 2 ? half.y : -half.y);
                corners.push_back(i & 4 ? half.z : -half.z);
            }
        // Counter-clockwise seen from outside, two triangles per face.
        static const GLushort kFaces[36] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                            2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
        std::vector<GLushort> indices(kFaces, kFaces + 36);
        // The plane reuses the cube's faces with each index moved on by 8, filling entries 36 to
        // 71 of the index buffer.
        for (GLushort index : kFaces) indices.push_back(GLushort(index + 8));
        GLCALL(glGenBuffersARB)(2, aBuffers);
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, aBuffers[0]);
        GLCALL(glBufferDataARB)(GL_ARRAY_BUFFER_ARB, corners.size() * sizeof(float), corners.data(), GL_STATIC_DRAW_ARB);
        GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, aBuffers[1]);
        GLCALL(glBufferDataARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, indices.size() * sizeof(GLushort), indices.data(),
                                GL_STATIC_DRAW_ARB);

        const Vector3 light = Normalised(kLightDirection);
        // The eye stands 30 units up the light's path, at about (-16.2, 24.4, -6.5). The plane
        // then lies roughly 15 to 45 units away, inside the 1 to 60 depth range on the next line.
        mLightView = LookAt(Vector3(-30.0f * light.x, -30.0f * light.y, -30.0f * light.z), Vector3());
        mLightProj = Ortho(kPlaneHalf + 2.0f, 1.0f, 60.0f);
        mCameraView = LookAt(kCameraPosition, Vector3());
        mCameraProj = Perspective(1.0f, float(kWidth) / float(kHeight), 1.0f, 100.0f);
    }
    ~PlainShadows() {
        GLCALL(glDeleteFramebuffersEXT)(1, &iFramebuffer);
        GLCALL(glDeleteFramebuffersEXT)(1, &iFrame);
        GLCALL(glDeleteRenderbuffersEXT)(2, aFrameBuffers);
        GLCALL(glDeleteRenderbuffersEXT)(1, &iMapColour);
        GLCALL(glDeleteTextures)(1, &iDepth);
        GLCALL(glDeleteBuffersARB)(2, aBuffers);
        // The GL calls in this struct changed bindings without going through GFXDeviceContext, so
        // it is told to forget what it recorded before the Fixture goes on to use it in its own
        // teardown.
        GFXDeviceContext::ForgetTextureBindings_GL();
        GFXDeviceContext::ForgetProgramBindings_GL();
        GFXDeviceContext::ForgetBufferBindings_GL();
    }

    static void Load(GLenum mode, const Mat& matrix) {
        GLCALL(glMatrixMode)(mode);
        GLCALL(glLoadMatrixf)(matrix.m);
    }
    // One box: the cube's corners from vertex 0 or the plane's from 8, moved to `position` under `view`.
    static void Box(const Mat& view, const Vector3& position, bool plane) {
        // Column by column, as glLoadMatrixf reads it, so the translation sits in elements 12 to
        // 14. The product applies the model first and the view second.
        Mat model = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, position.x, position.y, position.z, 1}};
        Load(GL_MODELVIEW, Multiply(view, model));
        // With an index buffer bound the last argument is a byte offset: 0 for the cube, 36 * 2 =
        // 72 for the plane.
        GLCALL(glDrawElements)(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(plane ? 36 * sizeof(GLushort) : 0));
    }
    void Casters(const Mat& view) {
        for (u32 i = 0; i < kColumns * kRows; ++i) Box(view, CubePosition(i), false);
    }

    // Three passes: cubes into the depth map, the whole scene in flat colours, then the plane once
    // more to darken it. It leaves iFrame bound, which PlaneRed reads from, and undoes the state
    // that would disturb the next call.
    void Frame() {
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, aBuffers[0]);
        GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, aBuffers[1]);
        GLCALL(glEnableClientState)(GL_VERTEX_ARRAY);
        GLCALL(glVertexPointer)(3, GL_FLOAT, 0, nullptr);
        // The casters' back faces into the depth texture, seen from the light.
        GLCALL(glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, iFramebuffer);
        GLCALL(glViewport)(0, 0, kMapSize, kMapSize);
        // glClear obeys the write masks, so depth writes must be on before the map is cleared.
        GLCALL(glDepthMask)(GL_TRUE);
        GLCALL(glClear)(GL_DEPTH_BUFFER_BIT);
        GLCALL(glCullFace)(GL_FRONT);
        Load(GL_PROJECTION, mLightProj);
        GLCALL(glColorMask)(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        Casters(mLightView);
        // Colour writes must be back before the next clear, or the frame would keep its old
        // colours.
        GLCALL(glColorMask)(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The scene in its own colours.
        GLCALL(glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, iFrame);
        GLCALL(glViewport)(0, 0, kWidth, kHeight);
        GLCALL(glClearColor)(0.0f, 0.0f, 0.0f, 1.0f);
        GLCALL(glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLCALL(glCullFace)(GL_BACK);
        // The third pass draws the plane at exactly the depths stored here; a strict "less" test
        // would reject all of it.
        GLCALL(glDepthFunc)(GL_LEQUAL);
        Load(GL_PROJECTION, mCameraProj);
        GLCALL(glColor4f)(0x70 / 255.0f, 0x70 / 255.0f, 0x70 / 255.0f, 1.0f);
        Box(mCameraView, Vector3(0.0f, -0.1f, 0.0f), true);
        GLCALL(glColor4f)(0x60 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f, 1.0f);
        Casters(mCameraView);
        // The receiver again, multiplied by the comparison (1 lit, 0 shadowed) plus the ambient colour.
        const Mat bias = {{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1}};
        const Mat toMap = Multiply(bias, Multiply(mLightProj, mLightView));
        Load(GL_MODELVIEW, mCameraView);  // eye planes are taken under the camera: they then read world positions
        const GLenum coordinates[4] = {GL_S, GL_T, GL_R, GL_Q};
        const GLenum generators[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
        for (int row = 0; row < 4; ++row) {
            // Matrices are stored by column, so one row is gathered from every fourth element.
            // Each row yields one texture coordinate as a dot product with the world position.
            const float plane[4] = {toMap.m[row], toMap.m[4 + row], toMap.m[8 + row], toMap.m[12 + row]};
            GLCALL(glTexGeni)(coordinates[row], GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
            GLCALL(glTexGenfv)(coordinates[row], GL_EYE_PLANE, plane);
            GLCALL(glEnable)(generators[row]);
        }
        const float ambient[4] = {64.0f / 255.0f, 64.0f / 255.0f, 64.0f / 255.0f, 1.0f};  // the scene's 0x404040
        GLCALL(glBindTexture)(GL_TEXTURE_2D, iDepth);
        GLCALL(glEnable)(GL_TEXTURE_2D);
        GLCALL(glTexEnvfv)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, ambient);
        GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        // The sum is clamped to 1: lit gives 1 + 0.25, so 1, and shadowed gives 0 + 64/255. Vertex
        // colour is not a source here, so the cubes' colour still being current does no harm.
        GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_ADD);
        GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
        GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_CONSTANT);
        GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
        GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_CONSTANT);
        GLCALL(glEnable)(GL_BLEND);
        // Multiplies what is already in the frame by the incoming colour. For the plane's red of
        // 112, lit stays 112 and shadowed becomes 112 * 64 / 255, about 28.
        GLCALL(glBlendFunc)(GL_ZERO, GL_SRC_COLOR);
        GLCALL(glDepthMask)(GL_FALSE);
        Box(mCameraView, Vector3(0.0f, -0.1f, 0.0f), true);
        GLCALL(glDepthMask)(GL_TRUE);
        GLCALL(glDisable)(GL_BLEND);
        GLCALL(glDisable)(GL_TEXTURE_2D);
        for (GLenum generator : generators) GLCALL(glDisable)(generator);
        GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        GLCALL(glFinish)();
    }

    // The red channel where the plane's point at (x, z) lands on screen.
    u8 PlaneRed(float x, float z) const {
        const Mat clip = Multiply(mCameraProj, mCameraView);
        float p[4];
        for (int row = 0; row < 4; ++row) p[row] = clip.m[row] * x + clip.m[8 + row] * z + clip.m[12 + row];
        const GLint px = GLint((p[0] / p[3] * 0.5f + 0.5f) * kWidth), py = GLint((p[1] / p[3] * 0.5f + 0.5f) * kHeight);
        u8 rgba[4] = {};
        GLCALL(glReadBuffer)(GL_COLOR_ATTACHMENT0_EXT);
        GLCALL(glReadPixels)(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return rgba[0];
    }
};

// Before any engine frame, on a device of its own. The first frame is checked once: the plane lit in its own
// grey, darkened to a quarter where a cube hides it from the light (the cube at (-1, 1, 6) shades
// (-0.2, 0, 6.3), along the light's way through it).
void BM_ShadowFrame_PlainGL(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.bReady) {
        state.SkipWithError("no GL device");
        return;
    }
    // Declared after the fixture so that it is destroyed first, while the GL context still exists.
    PlainShadows plain;
    if (!plain.bReady) {
        state.SkipWithError("no depth framebuffer");
        return;
    }
    plain.Frame();
    // The first point lies in front of the last row of cubes, clear of their shadows. The second
    // is seen through the gap between the cubes at x = -1 and x = 1.
    const u8 lit = plain.PlaneRed(0.0f, 9.0f), shadowed = plain.PlaneRed(-0.2f, 6.3f);
    std::fprintf(stderr, "plain GL plane: lit %u, shadowed %u\n", lit, shadowed);
    // Allows 2 steps for rounding: lit must be 110 to 114 and shadowed 26 to 30. A missing or
    // misplaced shadow therefore stops the benchmark instead of timing a different picture.
    if (std::abs(int(lit) - 0x70) > 2 || std::abs(int(shadowed) - 0x70 / 4) > 2) {
        state.SkipWithError("plain GL draws wrong colours");
        return;
    }
    for (auto _ : state) plain.Frame();
}

}  // namespace

// Benchmarks run in the order they are registered, which puts the plain one first. Wall-clock time
// is used because the drawing may happen on other threads or the GPU, which the calling thread's
// CPU time would miss.
BENCHMARK(BM_ShadowFrame_PlainGL)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ShadowFrame_Engine_Off)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ShadowFrame_Engine_On)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_MAIN();
