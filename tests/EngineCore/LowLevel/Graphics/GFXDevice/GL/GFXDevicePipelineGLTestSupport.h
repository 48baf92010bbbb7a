#pragma once

#include "GFXDeviceGLTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <gtest/gtest.h>

#include <vector>

namespace Veltane {
namespace EngineCore {
namespace DeviceGLTestSupport {

// A movie whose current frame the test chooses.
class FrameMovie : public MOVMovie {
public:
    explicit FrameMovie(GFXTexture* frame) : pFrame(frame) {}
    GFXTexture* GetTexture() override { return pFrame; }

private:
    GFXTexture* pFrame;
};

// A fully initialised device on the headless window with a material of the test's current, for the draw
// pipeline's set-up steps: texture stages, fragment pipeline and the draw call.
class PipelineGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        Testing::GLTestHarness::PrepareEnvironment();
        ASSERT_TRUE(oKernelDevice.Init(kSide, kSide));
        pContext = GFXDeviceContext::GetCurrent();
        ASSERT_NE(nullptr, pContext);
        ASSERT_TRUE(GFXMaterial::Create(pMaterial));
        oDevice.SetMaterial(pMaterial);
        oDevice.ResetMaterialOverrides();
    }
    void TearDown() override {
        oDevice.ResetMaterialOverrides();
        oDevice.SetMaterial(nullptr);
        oDevice.SetLightMap(nullptr);
        oDevice.SetVertexSource(nullptr);
        oDevice.SetColorSource(nullptr);
        oDevice.SetIndexSource(nullptr);
        if (pMaterial) pMaterial->Release();
        for (RefCounter* held : aHeld) held->Release();
        GFXDeviceContext::MakeCurrent(nullptr);
    }

    // A square RGBA texture on the device from the texels (null: opaque white); levels 0 asks for a full chain.
    GFXTexture* MakeTexture(u16 side, u8 levels, const u8* texels = nullptr) {
        GFXTexture* texture = nullptr;
        GFXTexture::CreateEmpty(texture);
        const std::vector<u8> white(size_t(side) * side * 4, 0xFF);
        EXPECT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGBA, GFXTexture::kUsageStatic, side, side,
                                              texels ? texels : white.data(), levels, false, 0));
        aHeld.push_back(texture);
        return texture;
    }
    // Keeps a resource of the test alive until the end.
    template <class T>
    T* Hold(T* resource) {
        aHeld.push_back(resource);
        return resource;
    }
    const GFXDeviceContext::TextureStage& Stage(u32 stage) const { return pContext->aTextureStages[stage]; }

    static constexpr u16 kSide = 32;
    KernelDevice oKernelDevice;
    GFXDevice& oDevice = oKernelDevice.oDevice;
    GFXDeviceContext* pContext = nullptr;
    GFXMaterial* pMaterial = nullptr;
    std::vector<RefCounter*> aHeld;
};

}  // namespace DeviceGLTestSupport
}  // namespace EngineCore
}  // namespace Veltane
