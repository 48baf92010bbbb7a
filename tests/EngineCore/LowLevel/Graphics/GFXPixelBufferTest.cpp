/*
 * Checks creation, locking and failure handling of GFXPixelBuffer. The fixture routes warnings and
 * errors into one shared list, which the tests compare with the exact messages they expect.
 * Buffers come from Create and are given back with Release, also where Create reports failure but
 * still hands one out.
 */
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;

namespace {
// Global because the log takes a plain function pointer, which can't carry a fixture object. It
// outlives a test, so SetUp has to empty it.
std::vector<std::string> gReports;
void Record(int, const char* text) { gReports.push_back(text); }

class GFXPixelBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        gReports.clear();
        Log::SetWarningCallback(&Record);
        Log::SetErrorCallback(&Record);
    }
    void TearDown() override {
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
    }
};
}  // namespace

TEST_F(GFXPixelBufferTest, FormatsGiveTheirPixelSizeAndLocksPointIntoThePixels) {
    const u32 count = Memory::GetAllocCount();
    struct Case {
        u32 format, bytesPerPixel;
    };
    for (const Case& c : {Case{1, 3}, Case{2, 4}, Case{3, 3}, Case{4, 4}}) {
        GFXPixelBuffer* buffer = nullptr;
        ASSERT_TRUE(GFXPixelBuffer::Create(100, c.format, buffer));
        EXPECT_EQ(buffer->GetBytesPerPixel(), c.bytesPerPixel);
        EXPECT_EQ(buffer->GetLockedData(), nullptr) << "unlocked after creation";
        ASSERT_TRUE(buffer->Lock(GFXPixelBuffer::kLockModeRead, 0, 0));
        u8* start = buffer->GetLockedData();
        ASSERT_TRUE(buffer->Lock(GFXPixelBuffer::kLockModeRead, 10, 0)) << "a second lock replaces the range";
        // Lock offsets count pixels, not bytes: with format 1, at 3 bytes per pixel, offset 10
        // lies 30 bytes after the start.
        EXPECT_EQ(buffer->GetLockedData(), start + 10 * c.bytesPerPixel);
        EXPECT_EQ(buffer->GetLockMode(), u32(GFXPixelBuffer::kLockModeRead));
        buffer->Unlock();
        EXPECT_EQ(buffer->GetLockedData(), nullptr);
        EXPECT_EQ(buffer->GetLockMode(), u32(GFXPixelBuffer::kLockModeNone));
        buffer->Release();
    }
    // Back at the count taken before the loop, so neither the buffers nor their pixels are left
    // allocated.
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_TRUE(gReports.empty());
}

TEST_F(GFXPixelBufferTest, EmptyBuffersWarnOnLockAndUnknownFormatsAreRefused) {
    GFXPixelBuffer* buffer = nullptr;
    ASSERT_TRUE(GFXPixelBuffer::Create(0, 2, buffer));
    EXPECT_FALSE(buffer->Lock(GFXPixelBuffer::kLockModeRead, 0, 0));
    EXPECT_EQ(buffer->GetLockedData(), nullptr);
    EXPECT_EQ(gReports, std::vector<std::string>{"Locking an empty pixel buffer"});
    buffer->Release();

    gReports.clear();
    for (u32 format : {0u, 5u}) {
        // A non-null start value shows that a refused Create sets the pointer to null itself.
        buffer = reinterpret_cast<GFXPixelBuffer*>(1);
        EXPECT_FALSE(GFXPixelBuffer::Create(16, format, buffer));
        EXPECT_EQ(buffer, nullptr);
    }
    EXPECT_EQ(gReports, (std::vector<std::string>{"Unknown pixel buffer pixel format", "Unknown pixel buffer pixel format"}));
}

TEST_F(GFXPixelBufferTest, FailedPixelsLeaveABufferWhoseLocksFail) {
    // 2^31 RGBA pixels need 8 GiB, beyond what the 32-bit allocator can give.
    GFXPixelBuffer* buffer = nullptr;
    // 2^31 * 4 is 2^33, which is 0 in 32 bits, so a wrapped size would look like an empty buffer.
    EXPECT_FALSE(GFXPixelBuffer::Create(0x80000000u, 2, buffer));
    // Unlike with an unknown format, the caller gets an object here and must release it.
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(gReports, std::vector<std::string>{"Not enougth memory to allocate pixel buffer data"});
    EXPECT_FALSE(buffer->Lock(GFXPixelBuffer::kLockModeRead, 0, 0));
    buffer->Release();
}
