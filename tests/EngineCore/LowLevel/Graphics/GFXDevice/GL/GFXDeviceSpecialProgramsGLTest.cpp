// The fixed programs that 2D drawing, particles and trails use today, drawn
// on llvmpipe over the whole frame and probed.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::DeviceGLTestSupport;
using namespace Veltane::Testing;

namespace {

// A texture two texels wide is drawn over the whole frame through one fixed pair of vertex and
// fragment programs per table row, and one pixel of each texel is compared with the row's bytes.
// One vertex buffer serves all rows as both vertex and colour source and is refilled for each; the
// texture is made and destroyed inside the loop. State is written straight into the device
// context, then the streams are set up, the programs linked and the fan drawn. Each row clears its
// programs and texture from the context before the next one starts.
typedef GFXDeviceContext Ctx;
typedef GFXVertexBuffer VB;

// A texture two texels wide, read at the left texel's centre (x 16) and the right one's (x 48).
const u32 kLeftX = 16, kRightX = 48, kProbeY = 32;

// One row of the table. The colour has red in its top byte, so 0x804020FF is red 128, green 64,
// blue 32, alpha 255.
struct ProgramCase {
    const char* pName;
    u32 iVertexProgram;
    u32 iFragmentProgram;
    u16 iTextureHeight;        // 1: a 2 x 1 texture; 3: a 2 x 3 rectangle texture
    u8 aLeftTexel[4];
    u8 aRightTexel[4];
    GFXColor cColor;           // the material emission for program 5, the vertex colour for program 4
    u8 aLeft[4];               // expected at the left texel's centre
    u8 aRight[4];
};

// A failed ASSERT leaves the test body at once, so the sources are detached here as well as at the
// end of the test, before the base class takes the device down.
class SpecialProgramsGLTest : public DeviceGLTest {
protected:
    void TearDown() override {
        oDevice.SetVertexSource(nullptr);
        oDevice.SetColorSource(nullptr);
        oDevice.ReloadShaders();
        pContext->Reset();
        DeviceGLTest::TearDown();
    }
};

TEST_F(SpecialProgramsGLTest, TextureAndColourProgramsDrawTheirPixels) {
    // Colour is texel x 2 x tint, clamped, while alpha is not doubled. With the grey emission,
    // 0x40 gives 64 x 2 x 128 / 255 = 64, and the right texel's alpha of 0x80 stays 128. The row
    // with 44 has an all-zero texture and still expects the vertex colour unchanged, alpha 192
    // included, so the texture must not contribute there.
    const ProgramCase cases[] = {
        // The texel is doubled: 0x80 under a white emission is full intensity.
        {"5 with 42", 5, 42, 1, {0x80, 0x80, 0x80, 0xFF}, {0x40, 0x20, 0x00, 0xFF}, 0xFFFFFFFF,
         {255, 255, 255, 255}, {128, 64, 0, 255}},
        {"5 with 42, a grey emission", 5, 42, 1, {0x40, 0x40, 0x40, 0xFF}, {0x80, 0x80, 0x80, 0x80}, 0x808080FF,
         {64, 64, 64, 255}, {128, 128, 128, 128}},
        {"5 with 43 on a rectangle texture", 5, 43, 3, {0x40, 0x40, 0x40, 0xFF}, {0x10, 0x20, 0x30, 0xFF},
         0xFFFFFFFF, {128, 128, 128, 255}, {32, 64, 96, 255}},
        // Program 4 passes the vertex colour and the coordinates through.
        {"4 with 42", 4, 42, 1, {0x80, 0x80, 0x80, 0xFF}, {0x00, 0x00, 0x00, 0xFF}, 0x804020FF,
         {128, 64, 32, 255}, {0, 0, 0, 255}},
        {"4 with 44", 4, 44, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 0x804020C0, {128, 64, 32, 192}, {128, 64, 32, 192}},
    };
    ASSERT_TRUE(oDevice.SetRenderTarget(oHarness.GetRenderTarget()));
    VB* quad = nullptr;
    ASSERT_TRUE(VB::Create(VB::kVertexFormatPCT0, VB::kUsageStatic, 4, quad));
    oDevice.SetVertexSource(quad);
    oDevice.SetColorSource(quad);
    oDevice.oInputDatas.bUseVertexPrograms = true;
    oDevice.oInputDatas.iPrimitiveType = GFXDevice::kPrimitiveTriangleFan;

    for (const ProgramCase& c : cases) {
        const u16 width = 2;
        std::vector<u8> texels;
        // Every row of texels is the same, so the expected colours depend only on x, for a height
        // of 3 as for 1.
        for (u16 row = 0; row < c.iTextureHeight; ++row) {
            texels.insert(texels.end(), c.aLeftTexel, c.aLeftTexel + 4);
            texels.insert(texels.end(), c.aRightTexel, c.aRightTexel + 4);
        }
        u32 texture = 0, upload = 0;
        ASSERT_TRUE(oDevice.CreateHardwareTexture2D(texture, GFXTexture::kFormatRGBA, width, c.iTextureHeight, 1, 0,
                                                    texels.data(), GFXTexture::kFormatRGBA, upload, 0))
            << c.pName;
        const bool rectangle = c.iTextureHeight == 3;

        // The frame's corners with coordinates 0 to 1, colour bytes in memory order.
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        const u8 colour[4] = {u8(c.cColor >> 24), u8(c.cColor >> 16), u8(c.cColor >> 8), u8(c.cColor)};
        quad->Lock(VB::kLockModeWrite, 0, 0, VB::kLockOptionNone);
        for (u32 i = 0; i < 4; ++i) {
            // Stride and component offsets are asked of the buffer, so the test does not depend on
            // how the format lays out a vertex.
            u8* vertex = quad->GetLockPointer() + i * quad->GetStride();
            const float position[3] = {corners[i][0], corners[i][1], 0};
            const float uv[2] = {(corners[i][0] + 1) / 2, (corners[i][1] + 1) / 2};
            std::memcpy(vertex + quad->GetComponentOffset(VB::kComponentPosition), position, sizeof(position));
            std::memcpy(vertex + quad->GetComponentOffset(VB::kComponentColor), colour, 4);
            std::memcpy(vertex + quad->GetComponentOffset(VB::kComponentTexCoord0), uv, sizeof(uv));
        }
        quad->Unlock();

        oDevice.Clear(true, true, false, 0x000000FF);
        oDevice.SetupViewport();
        // With three identity matrices the corners at -1 and 1 are already clip positions and the
        // fan covers the frame.
        pContext->mProjection.SetIdentity();
        pContext->mView.SetIdentity();
        pContext->mModel.SetIdentity();
        // Blending would mix the alpha of 128 or 192 with the cleared frame, and lighting, depth
        // or culling could change or drop the quad; all are off so that the probes read the
        // fragment program's own output.
        pContext->Request(pContext->bLighting, false, Ctx::kDirtyLighting);
        pContext->Request(pContext->bDepthTest, false, Ctx::kDirtyDepthTest);
        pContext->Request(pContext->bBlend, false, Ctx::kDirtyBlend);
        pContext->Request(pContext->bCullFace, false, Ctx::kDirtyCullFace);
        pContext->Request(pContext->cMaterialEmissive, c.cColor, Ctx::kDirtyMaterialEmissive);
        // Program 5's offset and scale: a rectangle texture is read in texels.
        const float scale[4] = {rectangle ? float(width) : 1.0f, rectangle ? float(c.iTextureHeight) : 1.0f, 1, 1};
        // Parameter 0 is a zero offset and parameter 1 the scale. For the 2 x 3 rectangle the
        // scale is (2, 3), which turns u = 0.25 into 0.5, the centre of the left texel.
        std::memset(pContext->afVPParams[0], 0, sizeof(pContext->afVPParams[0]));
        std::memcpy(pContext->afVPParams[1], scale, sizeof(scale));
        // The range is half open: first 0 and end 2 cover the two parameters just written.
        pContext->iVPParamFirst = 0;
        pContext->iVPParamEnd = 2;
        Ctx::TextureStage& stage = pContext->aTextureStages[0];
        stage.iTexture = texture;
        stage.bPowerOfTwo = rectangle ? 0 : 1;
        pContext->iTextureStageCount = 1;

        ASSERT_TRUE(oDevice.SetupVPU_Streams()) << c.pName;
        ASSERT_TRUE(oDevice.SetupSpecialLinkedProgram(c.iVertexProgram, c.iFragmentProgram)) << c.pName;
        oDevice.DrawPrimitives();
        // A mismatch is recorded without leaving the loop, so the clean-up below still runs and
        // the remaining rows are drawn.
        EXPECT_TRUE(oHarness.CheckProbes({{kLeftX, kProbeY, {c.aLeft[0], c.aLeft[1], c.aLeft[2], c.aLeft[3]}},
                                          {kRightX, kProbeY, {c.aRight[0], c.aRight[1], c.aRight[2], c.aRight[3]}}}))
            << c.pName;

        pContext->iVertexProgram = pContext->iFragmentProgram = 0;
        // The stage lets go of the name before the texture is destroyed. GL may hand a deleted
        // name out again, so a number left here could be taken for the next row's texture.
        stage.iTexture = 0;
        oDevice.DestroyHardwareTexture2D(texture, upload);
    }
    // The device must not keep pointing at the buffer once the test gives up its reference.
    oDevice.SetVertexSource(nullptr);
    oDevice.SetColorSource(nullptr);
    quad->Release();
    oDevice.SetRenderTarget(nullptr);
    ASSERT_TRUE(oHarness.MakeCurrent());
}

}  // namespace
