// The JPG decoder thread of a texture: started by Load, finished by the factory's flush, waited for and freed
// by Reload, Destroy and the destructor. The device here has no back end: creations fail at its door, so
// these tests watch the decoder's life, not the texture it makes.
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::ResourceTestSupport;

namespace {

const u32 kMaxTextureSize = 4096;

std::string JPG(u32 width, u32 height) {
    std::vector<u8> pixels(size_t(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = u8(i * 13 / 7);
    std::vector<u8> stream(pixels.size() + 4096);
    u32 size = u32(stream.size());
    EXPECT_TRUE(ImageUtils::CompressJPG(width, height, 3, pixels.data(), stream.data(), size, 90, false));
    return std::string(stream.begin(), stream.begin() + size);
}

class GFXTextureJPGThreads : public ::testing::Test {
protected:
    void SetUp() override {
        Kernel* kernel = Kernel::GetInstance();
        iMode = kernel->iMode;
        kernel->iMode = Kernel::kModeRuntime;
        pPrevious = kernel->pGFXDevice;
        oDevice.bInitialized = true;
        oDevice.oCaps.iMaxTextureSize = kMaxTextureSize;
        kernel->pGFXDevice = &oDevice;
    }
    void TearDown() override {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = pPrevious;
        kernel->iMode = iMode;
        oDevice.bInitialized = false;
    }

    void WriteTexture(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(WriteFile(oWorld.sWork + "Resources/Textures/" + name, bytes));
    }
    GFXTexture* Named(const char* name) {
        GFXTexture* texture = nullptr;
        GFXTexture::CreateEmpty(texture);
        texture->SetName(String(name));
        return texture;
    }
    // Flushes the factory until nothing is pending; false after a minute at least, a bound that only catches a hang.
    bool FlushAll() {
        for (int i = 0; i < 60000; ++i) {
            if (oWorld.oFactory.FlushPendingResources() == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    ResourceWorld oWorld;
    GFXDevice oDevice;
    GFXDevice* pPrevious = nullptr;
    Kernel::Mode iMode = Kernel::kModeRuntime;
};

TEST_F(GFXTextureJPGThreads, LoadReturnsAtOnceAndTheFlushFinishesTheDecode) {
    WriteTexture("photo.jpg", JPG(640, 480));
    GFXTexture* texture = Named("photo");
    ASSERT_TRUE(texture->Load());
    EXPECT_TRUE(texture->IsDecoding());
    EXPECT_EQ(0u, texture->GetFormat());
    EXPECT_EQ(1u, oWorld.oFactory.GetPendingResourceCount());
    ASSERT_TRUE(FlushAll());
    EXPECT_FALSE(texture->IsDecoding());
    EXPECT_EQ(0u, texture->GetDeviceHandle()) << "a device without a back end creates nothing";
    texture->Release();
}

TEST_F(GFXTextureJPGThreads, ReloadAndDestroyWaitForARunningDecodeAndFreeIt) {
    WriteTexture("big.jpg", JPG(2048, 1024));
    // The factory's pending list keeps its block once it has one: count from a second round.
    u32 allocations = 0;
    for (int round = 0; round < 2; ++round) {
        allocations = Memory::GetAllocCount();
        GFXTexture* texture = Named("big");
        ASSERT_TRUE(texture->Load());
        // The decode of two million pixels is still running: Reload waits for it, frees it and starts another.
        ASSERT_TRUE(texture->Reload());
        EXPECT_TRUE(texture->IsDecoding());
        texture->Destroy();
        EXPECT_FALSE(texture->IsDecoding());
        ASSERT_TRUE(FlushAll());
        texture->Release();
    }
    EXPECT_EQ(allocations, Memory::GetAllocCount()) << "every decoder buffer was freed";

    // The destructor waits as well: the factory's reference is the last one once the caller lets go.
    GFXTexture* texture = Named("big");
    ASSERT_TRUE(texture->Load());
    texture->Release();
    oWorld.oFactory.ReleaseAllResources();
    EXPECT_LE(Memory::GetAllocCount(), allocations) << "the decoder's two buffers are gone (the pending list's too)";
}

}  // namespace
