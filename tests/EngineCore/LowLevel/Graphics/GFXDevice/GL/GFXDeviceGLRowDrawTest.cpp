// A textured draw against each driver row (ctest runs the GFXDeviceGLRow
// suites once per row with Mesa's overrides): the device finds its own
// capabilities, then Draw must give the combiners' colour whatever path the
// row leaves it, and filter as the row's renderer does.
#include "GFXDevicePipelineGLTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::DeviceGLTestSupport;
using namespace Veltane::Testing;

namespace {

typedef GFXVertexBuffer VB;

TEST(GFXDeviceGLRowDrawTest, AModulatedQuadGivesTheCombinerColourOnEveryRow) {
    GLTestHarness::PrepareEnvironment();
    const char* row = std::getenv("VELTANE_GL_ROW");
    KernelDevice kernelDevice;
    GFXDevice& device = kernelDevice.oDevice;
    if (!kernelDevice.Init(32, 32)) {
        // Only the row below GL 1.1 has no device to draw with.
        EXPECT_TRUE(row && std::strcmp(row, "gl10") == 0) << "the device did not start";
        return;
    }
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    ASSERT_NE(nullptr, context);

    VB* quad = nullptr;
    ASSERT_TRUE(VB::Create(VB::kVertexFormatPNT0, VB::kUsageStatic, 4, quad));
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    quad->Lock(VB::kLockModeWrite, 0, 0, VB::kLockOptionNone);
    for (u32 i = 0; i < 4; ++i) {
        u8* vertex = quad->GetLockPointer() + size_t(i) * quad->GetStride();
        const float position[3] = {corners[i][0], corners[i][1], 0.0f};
        std::memcpy(vertex + quad->GetComponentOffset(VB::kComponentPosition), position, sizeof(position));
    }
    quad->Unlock();
    const u8 base[4] = {200, 100, 50, 255};
    const u8 effect[4] = {128, 255, 64, 255};
    std::vector<GFXTexture*> textures;
    for (const u8* rgba : {base, effect}) {
        std::vector<u8> texels(8 * 8 * 4);
        for (size_t i = 0; i < texels.size(); i += 4) std::memcpy(&texels[i], rgba, 4);
        GFXTexture* texture = nullptr;
        GFXTexture::CreateEmpty(texture);
        ASSERT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGBA, 0, 8, 8, texels.data(), 1, false, 0));
        textures.push_back(texture);
    }
    GFXMaterial* material = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(material));
    material->SetBaseMap(textures[0]);
    material->SetEffectMap(textures[1]);
    material->SetTextureEffectType(2);
    material->SetTextureFilteringMode(1);
    const u8 emissive = 0x50;
    material->SetEmissiveColor(MakeGFXColor(emissive, emissive, emissive, 255));
    device.SetVertexSource(quad);
    device.SetMaterial(material);
    device.ResetMaterialOverrides();
    device.oInputDatas.iPrimitiveType = GFXDevice::kPrimitiveTriangleStrip;
    const Matrix44 identity = Matrix44::Identity();
    device.SetModelMatrix(&identity, nullptr);
    device.SetViewMatrix(&identity, nullptr);
    device.SetProjMatrix(&identity);
    device.SetupViewport();
    device.Clear(true, true, false, 0x000000FF);
    ASSERT_TRUE(device.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));

    u8 pixel[4] = {};
    GLCALL(glReadPixels)(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // Without combiners or programs the effect map cannot be drawn: the base map alone, lit twice.
    const bool effectDrawn = device.oCaps.bTextureEnvCombine || device.oInputDatas.bUseFragmentPrograms;
    for (u32 i = 0; i < 3; ++i) {
        const float lit = std::min(1.0f, 2.0f * emissive / 255.0f) * base[i] / 255.0f;
        const float expected = 255.0f * lit * (effectDrawn ? effect[i] / 255.0f : 1.0f);
        EXPECT_NEAR(expected, pixel[i], 2.0f) << "channel " << i << " on row " << (row ? row : "mesa");
    }
    // Bilinear filtering is nearest on a software renderer; a texture of one level never mipmaps.
    const GFXDeviceContext::TextureStage& stage = context->aTextureStages[0];
    EXPECT_EQ(device.oCaps.bHardwareRendering ? 0x1Au : 0x17u, stage.eMinFilter);
    EXPECT_EQ(device.oCaps.bHardwareRendering ? 0x1Eu : 0x1Du, stage.eMagFilter);

    device.SetVertexSource(nullptr);
    device.SetMaterial(nullptr);
    material->Release();
    for (GFXTexture* texture : textures) texture->Release();
    quad->Release();
    GFXDeviceContext::MakeCurrent(nullptr);
}

}  // namespace
