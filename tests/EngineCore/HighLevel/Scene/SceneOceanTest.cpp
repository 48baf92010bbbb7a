/*
 * Tests the scene's ocean: building its grid and reflector, moving both with the camera, animating
 * the waves, answering height and normal queries, and saving and loading its settings. An
 * OceanWorld supplies a scene and a graphics device whose program support can be switched, which
 * decides between vertices with normals and vertices with colours. Tests usually call CreateOcean,
 * place a camera, run UpdateOcean and then read the vertex buffer back. Without an active camera a
 * frame only advances the time, so tests of waves or movement need a camera first. The last tests
 * build the file section byte by byte and compare it with what the scene writes and accepts.
 */
#include "SceneFileTestSupport.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "EngineCore/LowLevel/Core/IFFTransform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace SceneFileTest;

namespace {

// A scene world with a graphics device whose program support the test chooses.
struct OceanWorld : SceneFileWorld {
    // The device is in the kernel before the scene is made, and programs start switched off, so a
    // test that wants normals or a refraction map must call SetPrograms(true) before CreateOcean.
    OceanWorld() {
        Kernel::GetInstance()->pGFXDevice = &oDevice;
        SetPrograms(false);
        pScene = oScenes.CreateTemporaryScene();
    }
    // The scene goes while the device is still in the kernel; the device itself, a member, is
    // destroyed only after this body.
    ~OceanWorld() {
        pScene->Release();
        Kernel::GetInstance()->pGFXDevice = nullptr;
    }
    void SetPrograms(bool on) {
        oDevice.oCaps.bVertexPrograms = on;
        oDevice.oCaps.bFragmentPrograms = on;
    }
    // Makes an active camera at the point.
    Object* Camera(const Vector3& at) {
        Object* camera = pScene->CreateObject(u32(Object::kTypeCamera));
        camera->oTransform.SetTranslation(at, kParentSpace);
        pScene->SetActiveCamera(camera);
        return camera;
    }
    // Looks the buffer up anew on each call, because creating the ocean again or a rebuild during
    // a frame can replace the mesh. A pointer kept across such a call may be stale.
    GFXVertexBuffer* Vertices() const { return pScene->pOceanMeshInstance->GetMesh()->GetSubsetAt(0)->GetVB(); }
    GFXIndexBuffer* Indices() const { return pScene->pOceanMeshInstance->GetMesh()->GetSubsetAt(0)->GetIB(); }
    // The position of vertex (i, j), read from the buffer.
    Vector3 Position(u32 i, u32 j) const {
        GFXVertexBuffer* vb = Vertices();
        EXPECT_TRUE(vb->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0));
        Vector3 p;
        // Vertices lie row by row, so in a grid of 8 vertex (2, 3) is number 2 * 8 + 3 = 19. The
        // position is at the start of the vertex, and the 12 bytes are its three floats.
        std::memcpy(&p.x, vb->GetLockPointer() + (i * pScene->iOceanGridSize + j) * vb->GetStride(), 12);
        vb->Unlock();
        return p;
    }

    GFXDevice oDevice;
    Scene* pScene = nullptr;
};

}  // namespace

// The sizes 0 and 100 are not powers of two, while 1024 and 4096 are but exceed the limit of 512.
// Cell and patch sizes must be finite and above zero, so a NaN is refused too.
TEST(SceneOcean, CreationRefusesBadSizesAndKeepsTheFoamMap) {
    OceanWorld w;
    GFXTexture* foam = w.Texture("Foam");
    w.pScene->SetOceanFoamMap(foam);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const struct {
        u16 iGrid;
        float fCell, fPatch;
    } refused[] = {{0, 1, 4}, {100, 1, 4}, {1024, 1, 4}, {4096, 1, 4}, {64, 0, 4}, {64, -1, 4}, {64, nan, 4},
                   {64, inf, 4}, {64, 1, 0}, {64, 1, -inf}, {64, 1, nan}};
    for (const auto& c : refused) {
        // A good sea is made before each refusal, so the checks below show that a refused call
        // also removes the sea that was there.
        ASSERT_TRUE(w.pScene->CreateOcean(8, 1.0f, 4.0f));
        EXPECT_FALSE(w.pScene->CreateOcean(c.iGrid, c.fCell, c.fPatch)) << c.iGrid << " " << c.fCell << " " << c.fPatch;
        EXPECT_FALSE(w.pScene->HasOcean()) << "the previous sea is gone";
        EXPECT_EQ(w.pScene->pOceanReflector, nullptr);
        EXPECT_EQ(w.pScene->pOceanFoamMap, foam) << "the foam map stays";
    }
    LogLines log;
    EXPECT_FALSE(w.pScene->CreateOcean(1024, 1.0f, 4.0f));
    EXPECT_TRUE(log.Has("0 Ocean grid size 1024 is above 512"));
    // Destroying the ocean drops the foam map as well, unlike a refused creation, which leaves it.
    w.pScene->DestroyOcean(false);
    EXPECT_EQ(w.pScene->pOceanFoamMap, nullptr);
}

// A grid of N has N * N vertices and (N - 1) * (N - 1) cells of two triangles, or six indices
// each. At 256 there are 65536 vertices, the last numbered 65535, which still fits 16 bits; 512
// gives 262144 and needs 32-bit indices.
TEST(SceneOcean, GridSizesIndexWidthsAndVertexFormats) {
    OceanWorld w;
    const struct {
        u16 iGrid;
        bool bPrograms;
        u32 iIndexSize;
        u32 iFormat;
    } cases[] = {{128, false, 2, GFXVertexBuffer::kVertexFormatPCT0},
                 {128, true, 2, GFXVertexBuffer::kVertexFormatPNT0},
                 {256, false, 2, GFXVertexBuffer::kVertexFormatPCT0},
                 {512, true, 4, GFXVertexBuffer::kVertexFormatPNT0}};
    for (const auto& c : cases) {
        w.SetPrograms(c.bPrograms);
        ASSERT_TRUE(w.pScene->CreateOcean(c.iGrid, 1.0f, 4.0f));
        const u32 n = c.iGrid;
        EXPECT_EQ(w.Vertices()->GetVertexCount(), n * n);
        EXPECT_EQ(w.Vertices()->GetVertexFormat(), c.iFormat) << n;
        EXPECT_EQ(w.Indices()->GetIndexSize(), c.iIndexSize) << n;
        EXPECT_EQ(w.Indices()->GetIndexCount(), (n - 1) * (n - 1) * 6) << n;
    }
    EXPECT_EQ(w.Indices()->GetIndexCount(), 1566726u) << "511 x 511 cells";

    w.SetPrograms(false);
    ASSERT_TRUE(w.pScene->CreateOcean(128, 1.0f, 4.0f));
    EXPECT_EQ(w.Indices()->GetIndexCount(), 96774u);
    // The first quad: v, v + 1, v + N + 1, v + N + 1, v + N, v; the next one is a row further down its column.
    ASSERT_TRUE(w.Indices()->Lock(GFXIndexBuffer::kLockModeRead, 0, 0, 0));
    const u16* index = reinterpret_cast<const u16*>(w.Indices()->GetLockPointer());
    // Copied out before Unlock, since the lock pointer is valid only while the buffer is locked.
    const std::vector<u16> first(index, index + 12);
    w.Indices()->Unlock();
    EXPECT_EQ(first, (std::vector<u16>{0, 1, 129, 129, 128, 0, 128, 129, 257, 257, 256, 128}));
}

// The first index moves along x and the second along z. The rows are given in cells, so with cells
// of 2 the stretched row 3.25 lies at 6.5. The heights are 0 because no frame has run yet.
TEST(SceneOcean, TheGridStretchesBeyondAQuarterAndEndsInARingAtTheHorizon) {
    OceanWorld w;
    ASSERT_TRUE(w.pScene->CreateOcean(8, 2.0f, 4.0f));
    // Rows -3.5 .. 3.5 in cells: the ring at +-(100000 - 1.75), +-2.5 stretched to +-3.25, the rest as they are.
    const float rows[8] = {-(100000.0f - 1.75f), -3.25f, -1.5f, -0.5f, 0.5f, 1.5f, 3.25f, 100000.0f - 1.75f};
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(w.Position(i, 3).x, rows[i] * 2.0f) << i;
        EXPECT_FLOAT_EQ(w.Position(3, i).z, rows[i] * 2.0f) << i;
        EXPECT_EQ(w.Position(i, i).y, 0.0f);
    }
}

TEST(SceneOcean, TheReflectorIsScaledOutsideTheObjectTableAndTakesTheSettings) {
    OceanWorld w;
    w.SetPrograms(true);
    const u32 objects = w.pScene->oObjects.GetCount();
    // Set before the ocean exists, so creation has to carry the colour over to the reflector,
    // where it serves as both the clear and the fog colour of the refraction.
    w.pScene->SetOceanUnderwaterFogColor(0x11223344u);
    ASSERT_TRUE(w.pScene->CreateOcean(8, 1.0f, 4.0f));
    Object* reflector = w.pScene->pOceanReflector;
    ASSERT_NE(reflector, nullptr);
    EXPECT_EQ(w.pScene->oObjects.GetCount(), objects);
    EXPECT_EQ(reflector->oTransform.scale.x, 100000.0f);
    EXPECT_TRUE(reflector->oTransform.flags & Transform::kScaleSet);
    auto* block = static_cast<ObjectReflectorAttributes*>(reflector->GetAttributes(Object::kTypeReflector));
    ASSERT_NE(block, nullptr);
    ASSERT_NE(block->GetReflectionRenderMap(), nullptr);
    ASSERT_NE(block->GetRefractionRenderMap(), nullptr) << "with programs";
    EXPECT_EQ(block->GetReflectionRenderMap()->GetDesiredWidth(), 512u);
    EXPECT_EQ(block->cReflectionClearColor, 0xFFFFFF7Fu);
    EXPECT_EQ(block->cRefractionClearColor, 0x11223344u);
    EXPECT_EQ(block->cRefractionFogColor, 0x11223344u);
    EXPECT_EQ(block->cReflectionFogColor, 0x000000FFu);
    // These setters run with the reflector already there, so the new values must reach its block
    // at once, without creating the ocean again.
    w.pScene->SetOceanUnderwaterFogDensity(0.5f);
    w.pScene->SetOceanReflectionColor(0xAABBCCDDu);
    EXPECT_EQ(block->fRefractionFogDensity, 0.5f);
    EXPECT_EQ(block->cReflectionClearColor, 0xAABBCCDDu);

    w.SetPrograms(false);
    ASSERT_TRUE(w.pScene->CreateOcean(8, 1.0f, 4.0f));
    // Creating the ocean again makes a new reflector, so its block is fetched afresh instead of
    // using the old pointer.
    block = static_cast<ObjectReflectorAttributes*>(w.pScene->pOceanReflector->GetAttributes(Object::kTypeReflector));
    EXPECT_EQ(block->GetRefractionRenderMap(), nullptr) << "without programs";
}

// Time advances by the frame's length times the wave frequency, 0.25 * 0.5 = 0.125. The origin
// snaps to whole cells with the fraction cut off, so -2.5 gives -2 and 7.75 gives 7. The reflector
// follows it in x and z and stands at the mean height plus its offset, 3 + 0.5 = 3.5.
TEST(SceneOcean, FramesAdvanceSnapAndTurnTheReflector) {
    OceanWorld w;
    ASSERT_TRUE(w.pScene->CreateOcean(16, 1.0f, 4.0f));
    w.pScene->fOceanWavesFrequency = 0.5f;
    const float before = w.pScene->fOceanTime;
    w.pScene->UpdateOcean(0.25f);
    EXPECT_FLOAT_EQ(w.pScene->fOceanTime, before + 0.125f) << "time runs without a camera";
    EXPECT_EQ(w.pScene->oOceanOrigin.x, 0.0f) << "but nothing moves";

    w.pScene->oOceanOrigin.y = 3.0f;
    w.pScene->SetOceanReflectorOffset(0.5f);
    Object* camera = w.Camera(Vector3(-2.5f, 10.0f, 7.75f));
    w.pScene->UpdateOcean(0.0f);
    EXPECT_EQ(w.pScene->oOceanOrigin.x, -2.0f) << "toward zero";
    EXPECT_EQ(w.pScene->oOceanOrigin.z, 7.0f);
    EXPECT_EQ(w.pScene->oOceanOrigin.y, 3.0f) << "the mean height stays";
    // A reference to the live transform, so the checks after the second frame see the reflector's
    // new rotation.
    const Transform& reflector = w.pScene->pOceanReflector->oTransform;
    EXPECT_EQ(reflector.translation.x, -2.0f);
    EXPECT_EQ(reflector.translation.y, 3.5f);
    EXPECT_EQ(reflector.translation.z, 7.0f);
    Quaternion above, below;
    // A quarter turn about x either way: the reflector faces up for a camera above the sea and is
    // turned over for one below it.
    above.SetAngles(-1.5707964f, 0.0f, 0.0f);
    below.SetAngles(1.5707964f, 0.0f, 0.0f);
    EXPECT_NEAR(reflector.rotation.x, above.x, 1e-6f);
    // At height 2 the camera is below the mean height of 3, so the next frame has to turn the
    // reflector over.
    camera->oTransform.SetTranslation(Vector3(0.0f, 2.0f, 0.0f), kParentSpace);
    w.pScene->UpdateOcean(0.0f);
    EXPECT_NEAR(reflector.rotation.x, below.x, 1e-6f) << "a camera under the sea";

    // Cameras far out or lost: the grid holds or snaps, and nothing reads outside the field.
    for (float x : {-1e9f, 1e30f, -1e30f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
        camera->oTransform.SetTranslation(Vector3(x, x, x), kParentSpace);
        w.pScene->UpdateOcean(0.1f);
        EXPECT_TRUE(std::isfinite(w.pScene->oOceanOrigin.x)) << x;
        EXPECT_TRUE(std::isfinite(w.Position(8, 8).y)) << x;
    }
}

// When the camera moves one cell along x, vertex i comes to stand where vertex i + 1 stood. The
// height read at i + 1 before the move must therefore be found at i after it.
TEST(SceneOcean, TheWavesStayInTheWorldWhileTheGridFollowsTheCamera) {
    OceanWorld w;
    const u32 n = 32;
    ASSERT_TRUE(w.pScene->CreateOcean(u16(n), 1.0f, 16.0f));
    w.pScene->fOceanWavesAmplitude = 4.0f;
    Object* camera = w.Camera(Vector3(0.0f, 1.0f, 0.0f));
    w.pScene->UpdateOcean(0.5f);
    // Divides out the fade the camera's distance gives each vertex.
    auto wave = [&](u32 i, u32 j) {
        // The fade falls in a straight line from 1 at the camera to 0 at three quarters of the
        // grid, here 24 units, so a vertex 12 units away shows half its wave. The camera's current
        // place is used, so this must be called after the frame that drew the grid for that place.
        const Vector3 p = w.Position(i, j);
        const Vector3 eye = camera->oTransform.translation - w.pScene->oOceanOrigin;
        const Vector3 d(eye.x - p.x, eye.y, eye.z - p.z);
        const float f = 1.0f - d.GetLength() / (float(n) * 0.75f);
        return p.y / f;
    };
    std::vector<float> before;
    for (u32 i = 4; i < 12; ++i) before.push_back(wave(i + 1, 10));
    // Without this check a flat sea would pass the comparison below, as zeros match anywhere.
    bool moved = false;
    for (float value : before) moved = moved || std::fabs(value) > 1e-4f;
    ASSERT_TRUE(moved) << "a sea with waves";
    camera->oTransform.SetTranslation(Vector3(1.0f, 1.0f, 0.0f), kParentSpace);
    // A frame of zero length moves the grid but not the time, so any difference in height would
    // come from the move alone.
    w.pScene->UpdateOcean(0.0f);
    EXPECT_EQ(w.pScene->oOceanOrigin.x, 1.0f);
    for (u32 i = 4; i < 12; ++i) EXPECT_NEAR(wave(i, 10), before[i - 4], 1e-4f) << i;
}

// The change of program support is noticed by the next frame, not by SetPrograms. That frame
// rebuilds the grid in the other vertex format and runs once more on it, so its time step counts
// twice: 2 * 0.1 * 0.2 = 0.04 at the default frequency. The foam map has to survive the rebuild.
TEST(SceneOcean, HidingTheProgramsRebuildsTheGridInColours) {
    OceanWorld w;
    w.SetPrograms(true);
    GFXTexture* foam = w.Texture("Foam");
    w.pScene->SetOceanFoamMap(foam);
    ASSERT_TRUE(w.pScene->CreateOcean(16, 1.0f, 4.0f));
    w.Camera(Vector3(0.0f, 5.0f, 0.0f));
    w.pScene->UpdateOcean(0.1f);
    EXPECT_EQ(w.Vertices()->GetVertexFormat(), GFXVertexBuffer::kVertexFormatPNT0);
    w.SetPrograms(false);
    const float before = w.pScene->fOceanTime;
    w.pScene->UpdateOcean(0.1f);
    EXPECT_EQ(w.Vertices()->GetVertexFormat(), GFXVertexBuffer::kVertexFormatPCT0);
    EXPECT_FLOAT_EQ(w.pScene->fOceanTime, before + 2 * 0.1f * 0.2f) << "the rebuilt sea runs the frame again";
    EXPECT_EQ(w.pScene->pOceanFoamMap, foam);
    // Interior vertices carry the fog colour with the Fresnel alpha, the border stays opaque white.
    GFXVertexBuffer* vb = w.Vertices();
    ASSERT_TRUE(vb->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0));
    const u32 colour = vb->GetComponentOffset(GFXVertexBuffer::kComponentColor);
    // Vertex (5, 5) is number 5 * 16 + 5 = 85, well inside the grid; number 3 below is vertex (0,
    // 3), on the border row.
    const u8* inner = vb->GetLockPointer() + (5 * 16 + 5) * vb->GetStride() + colour;
    const u8* border = vb->GetLockPointer() + 3 * vb->GetStride() + colour;
    EXPECT_EQ(inner[0], 64);
    EXPECT_EQ(inner[1], 80);
    EXPECT_EQ(inner[2], 96);
    EXPECT_EQ(std::vector<u8>(border, border + 4), (std::vector<u8>{255, 255, 255, 255}));
    vb->Unlock();
    w.oDevice.bRequestSwappedRedBlueColors = true;
    // The buffer pointer is used again after this frame, which holds because program support has
    // not changed and the grid is not rebuilt. The colours are written anew, now with the first
    // and third bytes exchanged.
    w.pScene->UpdateOcean(0.0f);
    ASSERT_TRUE(vb->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0));
    inner = vb->GetLockPointer() + (5 * 16 + 5) * vb->GetStride() + colour;
    EXPECT_EQ(inner[0], 96) << "red and blue exchanged";
    EXPECT_EQ(inner[2], 64);
    vb->Unlock();
}

// The grid covers 16 units to each side of the origin, from -6 to 26 in x. Its edges already count
// as outside: 26 gives the origin's height of 10, while 25.5 is inside and gives the calm vertex
// height of 0. A NaN coordinate is treated as outside.
TEST(SceneOcean, QueriesInsideOutsideAndOnTheBorder) {
    OceanWorld w;
    const u32 n = 16;
    ASSERT_TRUE(w.pScene->CreateOcean(u16(n), 2.0f, 4.0f));
    w.pScene->oOceanOrigin = Vector3(10.0f, 10.0f, -4.0f);
    const float half = 8 * 2.0f;
    const float nan = std::nanf("");
    const struct {
        float fX, fZ, fHeight;
    } calm[] = {{10.0f, -4.0f, 0.0f},          {10.0f - half, -4.0f, 10.0f},   {10.0f + half, -4.0f, 10.0f},
                {10.0f, -4.0f + half, 10.0f},  {100.0f, -4.0f, 10.0f},         {nan, -4.0f, 10.0f},
                {10.0f, nan, 10.0f},           {10.0f + half - 0.5f, -4.0f, 0.0f}, {10.0f, -4.0f + half - 0.1f, 0.0f}};
    for (const auto& c : calm) EXPECT_EQ(w.pScene->GetOceanHeightAtPoint(c.fX, c.fZ), c.fHeight) << c.fX << " " << c.fZ;
    const Vector3 up = w.pScene->GetOceanNormalAtPoint(10.0f, -4.0f);
    EXPECT_EQ(up.y, 1.0f) << "no normals without programs";

    // With waves, a point on a vertex reads that vertex, and between two vertices their mean.
    w.Camera(Vector3(10.0f, 3.0f, -4.0f));
    w.pScene->fOceanWavesAmplitude = 3.0f;
    w.pScene->UpdateOcean(0.7f);
    // A reference, so the points below follow the origin wherever a frame puts it.
    const Vector3& o = w.pScene->oOceanOrigin;
    for (u32 i : {1u, 5u, 9u}) {
        // Queries count regular cells from the grid's corner, whatever the stretching of the drawn
        // vertices: i cells of 2 units along x and 6 along z lead to vertex (i, 6). One unit
        // further is half a cell, hence the mean of the two neighbours.
        const float x = o.x - half + float(i) * 2.0f, z = o.z - half + 6.0f * 2.0f;
        EXPECT_FLOAT_EQ(w.pScene->GetOceanHeightAtPoint(x, z), w.Position(i, 6).y) << i;
        EXPECT_NEAR(w.pScene->GetOceanHeightAtPoint(x + 1.0f, z), 0.5f * (w.Position(i, 6).y + w.Position(i + 1, 6).y),
                    1e-5f);
    }
    // The last cell leans on the last vertex.
    EXPECT_NEAR(w.pScene->GetOceanHeightAtPoint(o.x + half - 1e-3f, o.z - half + 12.0f), w.Position(n - 1, 6).y, 1e-6f);

    w.SetPrograms(true);
    // Creating the ocean again with programs on is what gives the vertices normals; the frame
    // after it fills them from the waves. A NaN point still gets the plain upward normal.
    ASSERT_TRUE(w.pScene->CreateOcean(u16(n), 2.0f, 4.0f));
    w.pScene->UpdateOcean(0.3f);
    const Vector3 normal = w.pScene->GetOceanNormalAtPoint(o.x + 1.0f, o.z + 1.0f);
    EXPECT_GT(normal.y, 0.5f) << "the normals of the grid";
    EXPECT_EQ(w.pScene->GetOceanNormalAtPoint(nan, o.z).y, 1.0f);
}

// The spectrum is zero without wind and for very short wave vectors, here 0.05 long, even when
// they lie along the wind. Waves running straight against the wind keep some energy.
TEST(SceneOcean, TheSpectrumIsCalmWithoutWindAndTheGaussianIsFinite) {
    EXPECT_EQ(SceneOcean_GetPhillipsSpectrum(Vector2(1.0f, 2.0f), Vector2(0.0f, 0.0f), 2.0f, 1.0f), 0.0f);
    EXPECT_EQ(SceneOcean_GetPhillipsSpectrum(Vector2(0.05f, 0.0f), Vector2(1.0f, 0.0f), 2.0f, 1.0f), 0.0f)
        << "below the shortest wave number";
    EXPECT_GT(SceneOcean_GetPhillipsSpectrum(Vector2(-1.0f, 0.0f), Vector2(10.0f, 0.0f), 2.0f, 1.0f), 0.0f);
    double sum = 0.0;
    for (int i = 0; i < 2000; ++i) {
        const float g = SceneOcean_GetGaussianRandomFloat();
        ASSERT_TRUE(std::isfinite(g));
        sum += g;
    }
    // For a spread of 1 the mean of 2000 values strays by about 1 / sqrt(2000) = 0.022, so a bound
    // of 0.15 leaves ample room for chance.
    EXPECT_NEAR(sum / 2000.0, 0.0, 0.15);

    OceanWorld w;
    // The wind is stilled before creation, because frames work from the initial spectrum already
    // stored and do not derive it from the wind again.
    w.pScene->oOceanWind = Vector2(0.0f, 0.0f);
    ASSERT_TRUE(w.pScene->CreateOcean(16, 1.0f, 4.0f));
    w.Camera(Vector3(0.0f, 1.0f, 0.0f));
    w.pScene->UpdateOcean(1.0f);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(w.Position(i, 7).y, 0.0f) << i;
}

// Each cell's spectrum is h0(k) e^(i phi) + conj(h0(mirror)) e^(-i phi), the mirror of (i, j) being
// (N - 1 - i, N - 1 - j): checked in double precision with every h0 different, within the fast sine's error
// (every phase here stays below pi).
TEST(SceneOcean, TheCurrentSpectrumPairsEachCellWithItsMirror) {
    OceanWorld w;
    const u32 n = 8;
    ASSERT_TRUE(w.pScene->CreateOcean(u16(n), 1.0f, 4.0f));
    w.Camera(Vector3(0.0f, 1.0f, 0.0f));
    Scene& scene = *w.pScene;
    // Every cell gets a different value, so pairing a cell with the wrong partner changes the
    // result. The largest phase is 0.7 * 0.05 * 63 = 2.205, below pi.
    for (u32 k = 0; k < n * n; ++k) {
        scene.pOceanInitialSpectrum[k] = Vector2(float(k + 1), -0.5f * float(k) - 3.0f);
        scene.pOceanAngularFrequencies[k] = 0.05f * float(k);
    }
    scene.fOceanTime = 0.7f;
    // With no frequency and a frame of zero length the time stays at exactly 0.7, the value the
    // expected phases are computed from.
    scene.fOceanWavesFrequency = 0.0f;
    scene.UpdateOcean(0.0f);
    for (u32 i = 0; i < n; ++i) {
        for (u32 j = 0; j < n; ++j) {
            // Cell (0, 0) pairs with (7, 7), so k = 0 and m = 63. Its phase is 0, which leaves the
            // sum of the real parts, 1 + 64 = 65, and the difference of the imaginary ones, -3 +
            // 34.5 = 31.5.
            const u32 k = i * n + j, m = (n - 1 - i) * n + (n - 1 - j);
            // The frequency is multiplied in float and then widened, so it carries the same
            // rounding as the value stored in the scene.
            const double phi = double(0.7f) * double(0.05f * float(k));
            const double a = scene.pOceanInitialSpectrum[k].x, b = scene.pOceanInitialSpectrum[k].y;
            const double a2 = scene.pOceanInitialSpectrum[m].x, b2 = scene.pOceanInitialSpectrum[m].y;
            const double c = std::cos(phi), s = std::sin(phi);
            const double re = a * c - b * s + a2 * c - b2 * s;
            const double im = a * s + b * c - a2 * s - b2 * c;
            // The fast sine and cosine are within 0.0011 of the true ones.
            const double tolerance = 0.0011 * (std::fabs(a) + std::fabs(b) + std::fabs(a2) + std::fabs(b2)) + 1e-4;
            EXPECT_NEAR(scene.pOceanCurrentSpectrum[k].x, re, tolerance) << i << ", " << j;
            EXPECT_NEAR(scene.pOceanCurrentSpectrum[k].y, im, tolerance) << i << ", " << j;
        }
    }
}

// ---------------------------------------------------------------------------
// The scene file section

namespace {

// Builds the section's content without its length, in the order the scene writes it: the presence
// flag, origin, grid and cell sizes, waves, wind, colours, fog and noise, tilings, Fresnel values,
// foam name and, if asked for, the reflector offset. A change of order or width here must match
// the scene's saver and loader.
ByteVector OceanSection(u8 present, const std::string& foam, bool withOffset, u16 grid = 8) {
    Bytes b;
    b.U8(present).Vec(1.0f, 2.0f, 3.0f).U16(grid).F32(2.0f).F32(3.0f).F32(16.0f).F32(0.5f).F32(1.0f).F32(0.0f);
    b.U32(0x11223344u).U32(0x55667788u).F32(0.25f).F32(0.3f).F32(0.4f).F32(500.0f).F32(0.06f).F32(0.35f);
    b.F32(6.0f).F32(0.2f).Str(foam);
    if (withOffset) b.F32(1.5f);
    return b.v;
}

}  // namespace

// The fields are set directly and no ocean is created, so the presence flag is 0 while all
// settings are still written. With an empty foam name taking 4 bytes the content is 87 bytes long,
// after a length of 4.
TEST(SceneOcean, TheSectionHasItsGoldenBytesAndRoundTrips) {
    OceanWorld w;
    Scene& s = *w.pScene;
    s.oOceanOrigin = Vector3(1.0f, 2.0f, 3.0f);
    s.iOceanGridSize = 8;
    s.fOceanCellSize = 2.0f;
    s.fOceanWavesAmplitude = 3.0f;
    s.fOceanPatchSize = 16.0f;
    s.fOceanWavesFrequency = 0.5f;
    s.oOceanWind = Vector2(1.0f, 0.0f);
    s.oOceanReflectionColor = 0x11223344u;
    s.oOceanUnderwaterFogColor = 0x55667788u;
    s.fOceanUnderwaterFogDensity = 0.25f;
    s.fOceanReflectionNoiseScale = 0.3f;
    s.fOceanRefractionNoiseScale = 0.4f;
    s.fOceanSurfaceColorMaxDistance = 500.0f;
    s.fOceanNormalMapTiling = 0.06f;
    s.fOceanFoamMapTiling = 0.35f;
    s.fOceanFresnelPower = 6.0f;
    s.fOceanFresnelBias = 0.2f;
    s.fOceanReflectorOffset = 1.5f;
    FileTest::MemoryFile file(true);
    ASSERT_TRUE(s.SaveOceanSettings(file));
    const ByteVector golden = Bytes().Section(OceanSection(0, "", true)).v;
    EXPECT_EQ(golden.size(), 4u + 87u);
    EXPECT_EQ(file.Bytes(), golden);

    // Loading into a second scene and saving from it shows that the settings are kept even when no
    // sea is built, the grid size included.
    OceanWorld other;
    FileTest::MemoryFile in(true);
    in.Load(golden);
    ASSERT_TRUE(other.pScene->LoadOceanSettings(in, Scene::kFileVersion));
    EXPECT_FALSE(other.pScene->HasOcean());
    FileTest::MemoryFile again(true);
    ASSERT_TRUE(other.pScene->SaveOceanSettings(again));
    EXPECT_EQ(again.Bytes(), golden);
}

TEST(SceneOcean, ASectionAskingForAGridAboveTheLimitLoadsWithoutASea) {
    // A few bytes of a scene file must not make the load build a sea of millions of vertices.
    OceanWorld w;
    LogLines log;
    for (u16 grid : {u16(1024), u16(2048)}) {
        // Each round starts with a working sea, so the check also shows that the refused section
        // leaves none of it behind. The load itself still succeeds, as the section was read in
        // full.
        ASSERT_TRUE(w.pScene->CreateOcean(8, 1.0f, 4.0f));
        FileTest::MemoryFile in(true);
        in.Load(Bytes().Section(OceanSection(1, "", true, grid)).v);
        EXPECT_TRUE(w.pScene->LoadOceanSettings(in, Scene::kFileVersion));
        EXPECT_FALSE(w.pScene->HasOcean()) << grid;
        EXPECT_TRUE(log.Has("0 Ocean grid size " + std::to_string(grid) + " is above 512")) << grid;
    }
}

// The reflector offset is read from version 33 on. For 31 and 32 the field keeps its preset 9, and
// the four unread bytes are skipped by the section's length. A foam name that cannot be found
// costs only a warning, and the presence flag alone decides whether a sea is built.
TEST(SceneOcean, LoadingByVersionWithFoamNamesAndThePresentFlag) {
    OceanWorld w;
    GFXTexture* foam = w.Texture("@@ImPOrT@@Spray");
    // One log serves all the cases and is not cleared between them, so the case that expects the
    // warning comes last.
    LogLines log;
    const struct {
        u8 iVersion;
        u8 iPresent;
        const char* pFoam;
        float fOffset;
        bool bFoam;
        bool bWarning;
    } cases[] = {{31, 0, "", 9.0f, false, false},
                 {32, 1, "", 9.0f, false, false},
                 {33, 1, "@@ImPOrT@@Spray", 1.5f, true, false},
                 {33, 0, "Missing", 1.5f, false, true}};
    for (const auto& c : cases) {
        // Clears the sea and the foam map the previous case may have left, so the checks see only
        // what this section brings.
        w.pScene->DestroyOcean(false);
        w.pScene->fOceanReflectorOffset = 9.0f;
        FileTest::MemoryFile in(true);
        // The offset's bytes are there in every case: only the version decides whether they are read.
        in.Load(Bytes().Section(OceanSection(c.iPresent, c.pFoam, true)).U32(0xABCDEF01u).v);
        ASSERT_TRUE(w.pScene->LoadOceanSettings(in, c.iVersion));
        // A marker value follows the section; reading it correctly proves that the loader moved to
        // the section's end, whatever it left unread.
        u32 sentinel = 0;
        in >> sentinel;
        EXPECT_EQ(sentinel, 0xABCDEF01u) << "the reader stops at the section's end";
        EXPECT_EQ(w.pScene->fOceanReflectorOffset, c.fOffset) << int(c.iVersion);
        EXPECT_EQ(w.pScene->HasOcean(), c.iPresent != 0) << int(c.iVersion);
        EXPECT_EQ(w.pScene->pOceanFoamMap != nullptr, c.bFoam) << int(c.iVersion);
        EXPECT_EQ(log.Has("3 Could not load ocean foam texture"), c.bWarning) << int(c.iVersion);
        if (c.iPresent) {
            EXPECT_EQ(w.pScene->iOceanGridSize, 8u);
            EXPECT_EQ(w.pScene->fOceanCellSize, 2.0f);
        }
    }
    // An imported name is written without its marker; a short section keeps what it lacks.
    w.pScene->SetOceanFoamMap(foam);
    FileTest::MemoryFile out(true);
    ASSERT_TRUE(w.pScene->SaveOceanSettings(out));
    const std::string text = out.Text();
    EXPECT_NE(text.find("Spray"), std::string::npos);
    EXPECT_EQ(text.find("@@ImPOrT@@"), std::string::npos);
    w.pScene->fOceanFresnelPower = 7.0f;
    FileTest::MemoryFile empty(true);
    // A section of length zero is valid and changes nothing, so the 7 set above must survive.
    empty.Load(Bytes().Section({}).v);
    ASSERT_TRUE(w.pScene->LoadOceanSettings(empty, Scene::kFileVersion));
    EXPECT_EQ(w.pScene->fOceanFresnelPower, 7.0f);
    FileTest::MemoryFile cut(true);
    // The length says 9 bytes but a single one follows, so the load has to fail instead of reading
    // on.
    cut.Load(ByteVector{9, 0, 0, 0, 1});
    EXPECT_FALSE(w.pScene->LoadOceanSettings(cut, Scene::kFileVersion)) << "a section running past the data";
}
