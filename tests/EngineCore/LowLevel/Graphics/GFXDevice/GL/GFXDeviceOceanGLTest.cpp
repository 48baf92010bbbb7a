// The sea's draw call on llvmpipe: the program locals it writes, the maps'
// sampling, and what the program path and the fixed-function fallback show.
#include "GFXDeviceImmediateTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::ImmediateTestSupport;
using Device2DTestSupport::Bytes;
using Device2DTestSupport::Solid;
using Device2DTestSupport::TestTexture;

namespace {

typedef GFXDeviceContext Ctx;

// A square of side 8 in the xy plane facing the camera, its normals toward it, white where it carries colours.
class OceanSquare {
public:
    // The format decides which components the vertices have. Position is written in any case,
    // normal and colour only where the buffer reports an offset for them, so one class serves both
    // the program path and the fixed-function path.
    explicit OceanSquare(u32 format) {
        GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, 4, pVertices);
        GFXIndexBuffer::Create(GFXIndexBuffer::kIndexSize16, GFXIndexBuffer::kUsageStatic, 6, pIndices);
        pVertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
        // Corners run counterclockwise from the lower left as the camera sees them. Four units
        // each way is more than the 2.7 or so that the view shows at the origin, so the square
        // fills the window.
        const float corners[4][2] = {{-4, -4}, {4, -4}, {4, 4}, {-4, 4}};
        for (u32 i = 0; i < 4; ++i) {
            u8* vertex = pVertices->GetLockPointer() + i * pVertices->GetStride();
            const float position[3] = {corners[i][0], corners[i][1], 0.0f};
            // 12 bytes are three floats; the same holds for the normal below.
            std::memcpy(vertex + pVertices->GetComponentOffset(GFXVertexBuffer::kComponentPosition), position, 12);
            const u8 normal = pVertices->GetComponentOffset(GFXVertexBuffer::kComponentNormal);
            const float up[3] = {0.0f, 0.0f, 1.0f};
            // Without this check the missing-component marker would be used as an offset and the
            // copy would land outside the vertex's own data.
            if (normal != GFXVertexBuffer::kNoComponent) std::memcpy(vertex + normal, up, 12);
            const u8 colour = pVertices->GetComponentOffset(GFXVertexBuffer::kComponentColor);
            if (colour != GFXVertexBuffer::kNoComponent) std::memset(vertex + colour, 0xFF, 4);
        }
        pVertices->Unlock();
        pIndices->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0, 0);
        // Two triangles that share the diagonal from corner 0 to corner 2, both in the winding of
        // the corners.
        const u16 indices[6] = {0, 1, 2, 2, 3, 0};
        std::memcpy(pIndices->GetLockPointer(), indices, sizeof(indices));
        pIndices->Unlock();
    }
    // The square gives up the references it got from Create, so it has to outlive the draws made
    // with it.
    ~OceanSquare() {
        pVertices->Release();
        pIndices->Release();
    }
    // One buffer serves as vertex and colour source. Call this before Draw, which passes no
    // geometry of its own.
    void Use(GFXDevice& device) const {
        device.SetVertexSource(pVertices);
        device.SetColorSource(pVertices);
        device.SetIndexSource(pIndices);
    }

    GFXVertexBuffer* pVertices = nullptr;
    GFXIndexBuffer* pIndices = nullptr;
};

// Texels whose lower half (the first rows) is one colour and upper half another.
Bytes Halves(u32 side, const std::vector<u8>& lower, const std::vector<u8>& upper) {
    // Four bytes a texel, so both colours must hold at least four. With side 8, rows 0 to 3 take
    // `lower` and rows 4 to 7 `upper`.
    Bytes texels(size_t(side) * side * 4);
    for (u32 y = 0; y < side; ++y)
        for (u32 x = 0; x < side; ++x) std::memcpy(&texels[(y * side + x) * 4], (y < side / 2 ? lower : upper).data(), 4);
    return texels;
}

class GFXDeviceOceanGLTest : public ImmediateTest {
protected:
    void SetUp() override { OpenWithCamera(64, 64); }

    // Fixes the arguments that the tests do not vary. Their values come back in the checks: 0.05
    // and 0.25 in vertex local 9, and 8, 0.1 and 1000 in fragment local 2.
    bool Draw(GFXTexture* reflection, GFXTexture* refraction, GFXTexture* normal, GFXTexture* foam, float amplitude,
              GFXColor surface) {
        return oDevice.DrawOcean(surface, reflection, refraction, normal, 0.05f, foam, 0.25f, amplitude, 0.1f, 0.1f,
                                 8.0f, 0.1f, 1000.0f, false);
    }
};

TEST_F(GFXDeviceOceanGLTest, ProgramLocalsCarryTheOffsetFoamScaleAndSurfaceColour) {
    // The locals are those of the two programs, so the test has no meaning unless both kinds are
    // in use.
    ASSERT_TRUE(oDevice.oInputDatas.bUseVertexPrograms && oDevice.oInputDatas.bUseFragmentPrograms);
    OceanSquare square(GFXVertexBuffer::kVertexFormatPNT0);
    ASSERT_TRUE(oDevice.BeginScene(false));
    square.Use(oDevice);
    Matrix44 model = Matrix44::Identity();
    // A translation alone, by 10 in x and -5 in z, which has to come back unchanged in the first
    // three numbers of vertex local 8.
    model.m[12] = 10.0f;
    model.m[14] = -5.0f;
    oDevice.SetModelMatrix(&model, nullptr);
    EXPECT_TRUE(Draw(nullptr, nullptr, nullptr, nullptr, 4.0f, MakeGFXColor(51, 102, 204, 128)));
    // The fourth number is the foam scale, 2 / amplitude: 2 / 4 = 0.5.
    const float* offset = pContext->afVPParams[8];
    EXPECT_EQ(std::vector<float>(offset, offset + 4), (std::vector<float>{10.0f, 0.0f, -5.0f, 0.5f}));
    EXPECT_EQ(pContext->aiVPParamTags[8], 65);
    // The reflection rows read the screen upside down: x rows alike, y rows adding up to the w row.
    for (u32 k = 0; k < 4; ++k) {
        // Local 5 is local 3 minus local 1. After the division by w a height v on the screen
        // becomes 1 - v, so a point a quarter of the way up reads three quarters up the map.
        EXPECT_FLOAT_EQ(pContext->afVPParams[0][k], pContext->afVPParams[4][k]) << k;
        EXPECT_NEAR(pContext->afVPParams[1][k] + pContext->afVPParams[5][k], pContext->afVPParams[3][k], 1e-4f) << k;
    }
    EXPECT_EQ(pContext->aiVPParamTags[0], 13);
    EXPECT_EQ(pContext->aiVPParamTags[7], 26);
    const float* tiling = pContext->afVPParams[9];
    EXPECT_EQ(std::vector<float>(tiling, tiling + 4), (std::vector<float>{0.05f, 0.25f, 0.0f, 1.0f}));
    // The colour goes out as fractions of 255: 51, 102 and 204 become 0.2, 0.4 and 0.8. Alpha is
    // sent as its complement, so 128 arrives as about 0.498.
    const float* surface = pContext->afFPParams[1];
    EXPECT_NEAR(surface[0], 0.2f, 1e-6f);
    EXPECT_NEAR(surface[1], 0.4f, 1e-6f);
    EXPECT_NEAR(surface[2], 0.8f, 1e-6f);
    EXPECT_NEAR(surface[3], 1.0f - 128.0f / 255.0f, 1e-6f);
    EXPECT_EQ(pContext->aiFPParamTags[1], 31);
    const float* fresnel = pContext->afFPParams[2];
    EXPECT_EQ(std::vector<float>(fresnel, fresnel + 4), (std::vector<float>{8.0f, 0.1f, 1000.0f, 1.0f}));
    EXPECT_NE(pContext->iVertexProgram, 0u);
    EXPECT_NE(pContext->iFragmentProgram, 0u);
    EXPECT_FALSE(pContext->bBlend || pContext->bAlphaTest || pContext->bCullFace);
    EXPECT_TRUE(pContext->bDepthWrite && pContext->bDepthTest);
    EXPECT_EQ(pContext->aTextureStages[0].eAddressU, u32(Ctx::kWrapMirror));
    EXPECT_EQ(pContext->aTextureStages[2].eAddressU, u32(Ctx::kWrapRepeat));
    EXPECT_EQ(pContext->aTextureStages[2].eMinFilter, 0x1Au) << "no normal map: linear";
    // The scene ends after the checks, so that nothing EndScene does can touch the state they
    // read.
    oDevice.EndScene();
}

TEST_F(GFXDeviceOceanGLTest, TheFoamScaleAndTheMapsFilters) {
    // The scale is 2 / amplitude with a floor of 0.001: 4 gives 0.5 and 1 gives 2, while 4000
    // would give 0.0005 and is raised. Zero, a tiny amplitude and a negative one give the floor
    // too, so there is no division by zero and no negative scale.
    const struct {
        float fAmplitude, fScale;
    } cases[] = {{4.0f, 0.5f}, {0.0f, 0.001f}, {1e-7f, 0.001f}, {-4.0f, 0.001f}, {4000.0f, 0.001f}, {1.0f, 2.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(GFXDevice::ComputeOceanFoamScale(c.fAmplitude), c.fScale) << c.fAmplitude;

    GFXTexture* mipmapped = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(mipmapped));
    const Bytes texels = Solid(4, 4, 255, 255, 255, 255);
    ASSERT_TRUE(mipmapped->CreateColor32(4, 4, GFXTexture::kUsageStatic, 0, texels.data(), GFXTexture::kFormatRGBA,
                                         false));
    OceanSquare square(GFXVertexBuffer::kVertexFormatPNT0);
    ASSERT_TRUE(oDevice.BeginScene(false));
    square.Use(oDevice);
    // The same texture serves as normal map and foam map, which are stages 2 and 3; stages 0 and 1
    // get none.
    Draw(nullptr, nullptr, mipmapped, mipmapped, 4.0f, 0);
    // The expected filter follows the levels the texture really has: a mipmapped filter on a
    // texture with a single level would leave it incomplete in GL.
    const u32 expected = mipmapped->GetLevelCount() > 1 ? u32(Ctx::kMinLinearMipLinear) : 0x1Au;
    EXPECT_EQ(pContext->aTextureStages[2].eMinFilter, expected);
    EXPECT_EQ(pContext->aTextureStages[3].eMinFilter, expected);
    EXPECT_EQ(pContext->aTextureStages[0].eMinFilter, 0x1Au);
    oDevice.EndScene();
    // Released only after the draw and the checks, which still use it.
    mipmapped->Release();
}

TEST_F(GFXDeviceOceanGLTest, TheProgramsMixTheMapsOnScreen) {
    // Reflection in red, refraction in blue and the clear colour in green: each source has a
    // channel to itself, so a pixel tells where its colour came from.
    TestTexture reflection(8, 8, Solid(8, 8, 255, 0, 0, 255));
    TestTexture refraction(8, 8, Solid(8, 8, 0, 0, 255, 255));
    OceanSquare square(GFXVertexBuffer::kVertexFormatPNT0);
    ClearAll(MakeGFXColor(0, 255, 0, 255));
    ASSERT_TRUE(oDevice.BeginScene(false));
    square.Use(oDevice);
    Draw(reflection.Get(), refraction.Get(), nullptr, nullptr, 2.0f, MakeGFXColor(255, 255, 255, 255));
    oDevice.EndScene();
    const Bytes frame = ReadFrame();
    Dump("ocean_programs");
    u32 cleared = 0;
    for (u32 y = 0; y < iHeight; ++y)
        for (u32 x = 0; x < iWidth; ++x) {
            const std::vector<int> p = Pixel(frame, x, y);
            // The condition adds 1 for a pixel that is still almost pure green, that is, one the
            // square did not reach.
            cleared += p[1] > 200 && p[0] < 50 && p[2] < 50;
        }
    EXPECT_EQ(cleared, 0u) << "the square covers the clear colour";
    // Seen straight on, the Fresnel term is small: the refraction map shows more than the reflection.
    const std::vector<int> corner = Pixel(frame, 8, 8);
    EXPECT_GT(corner[2], 128);
    EXPECT_GT(corner[2], corner[0]);
}

TEST_F(GFXDeviceOceanGLTest, WithoutProgramsTheReflectionShowsFlippedTimesTheVertexColour) {
    // With both kinds off, DrawOcean takes the fixed-function path, which binds no program, as the
    // zero handles below confirm.
    oDevice.oInputDatas.bUseVertexPrograms = false;
    oDevice.oInputDatas.bUseFragmentPrograms = false;
    // Red in the texture's first rows, blue in its last.
    TestTexture reflection(8, 8, Halves(8, {255, 0, 0, 255}, {0, 0, 255, 255}));
    // This format carries vertex colours, and the square sets them to white. The product with the
    // texture is then the texture itself, so the bounds of 200 and 50 can be tight.
    OceanSquare square(GFXVertexBuffer::kVertexFormatPCT0);
    ClearAll(MakeGFXColor(0, 255, 0, 255));
    ASSERT_TRUE(oDevice.BeginScene(false));
    square.Use(oDevice);
    // The surface colour is 0 here, yet red and blue must come out bright: this path takes its
    // tint from the vertices.
    Draw(reflection.Get(), nullptr, nullptr, nullptr, 2.0f, 0);
    EXPECT_EQ(pContext->iVertexProgram, 0u);
    EXPECT_EQ(pContext->iFragmentProgram, 0u);
    oDevice.EndScene();
    const Bytes frame = ReadFrame();
    Dump("ocean_fallback");
    // Flipped: the top of the screen reads the texture's first rows.
    const std::vector<int> top = Pixel(frame, 32, 56);
    // Window rows count from the bottom, so of 64 rows 56 is near the top and 8 near the bottom.
    // Both lie well away from the seam between the halves.
    const std::vector<int> bottom = Pixel(frame, 32, 8);
    EXPECT_GT(top[0], 200) << "red on top";
    EXPECT_LT(top[2], 50);
    EXPECT_GT(bottom[2], 200) << "blue below";
    EXPECT_LT(bottom[0], 50);
    EXPECT_LT(top[1] + bottom[1], 50) << "the square covers the clear colour";
}

}  // namespace
