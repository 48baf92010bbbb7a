/*
 * Runs the JPG and TGA decoders on their own threads and compares what they produce with known
 * pixels. Fill hands a decoder an engine-memory copy of the stream and a pixel buffer, and has to
 * come before Start. The results, bDecoded and pPixels, are read only once IsRunning turns false
 * or Wait returns, since the worker may still be writing them before that. Cut streams check that
 * a failed decode is reported through bDecoded.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>

#include "EngineCore/LowLevel/Core/ImageTestSupport.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;
using namespace ImageTest;

namespace {
// The copy must live in engine memory because the decoder frees pData itself; handing it the
// vector's own storage would free that twice.
u8* CopyToEngineMemory(const Bytes& bytes) {
    u8* block = static_cast<u8*>(Memory::OptimizedMalloc(u32(bytes.size()), 0, __FILE__, __LINE__));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

template <class Decompressor>
void Fill(Decompressor& decoder, const Bytes& file, u32 width, u32 height, u32 bytesPerPixel) {
    decoder.pData = CopyToEngineMemory(file);
    decoder.iSize = u32(file.size());
    decoder.iWidth = width;
    decoder.iHeight = height;
    decoder.pPixels = static_cast<u8*>(Memory::OptimizedMalloc(width * height * bytesPerPixel, 0, __FILE__, __LINE__));
}
}  // namespace

TEST(ImageUtilsThreads, EightDecodersRunAtOnceAndOneIsDestroyedWhileRunning) {
    const u32 width = 256, height = 128;
    const Bytes pixels = Noise(width * height * 3, 4);
    Bytes stream(width * height * 3);
    u32 size = u32(stream.size());
    ASSERT_TRUE(ImageUtils::CompressJPG(width, height, 3, pixels.data(), stream.data(), size, 90, false));
    stream.resize(size);
    // JPG is lossy, so the threaded results are compared with a direct decode of the same stream,
    // not with the noise that went in.
    Bytes expected(width * height * 3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(stream.data(), size, width, height, expected.data()));

    // Taken before any decoder exists; the inner scope destroys them all before the count is
    // compared again.
    const u32 count = Memory::GetAllocCount();
    {
        std::unique_ptr<ImageUtils::JPGDecompressor> decoders[8];
        for (u32 i = 0; i < 8; ++i) {
            decoders[i].reset(new ImageUtils::JPGDecompressor());
            EXPECT_STREQ(decoders[i]->GetName(), "JPGDecompressorThread");
            // The last one is handed a stream cut inside its header: it fails, and says so.
            Fill(*decoders[i], i < 7 ? stream : Bytes(stream.begin(), stream.begin() + 100), width, height, 3);
        }
        for (auto& decoder : decoders) ASSERT_TRUE(decoder->Start());
        decoders[0].reset();  // its destructor waits for the running thread
        for (u32 i = 1; i < 8; ++i) {
            while (decoders[i]->IsRunning()) usleep(1000);
            if (i < 7) {
                EXPECT_TRUE(decoders[i]->bDecoded);
                EXPECT_EQ(std::memcmp(decoders[i]->pPixels, expected.data(), expected.size()), 0) << i;
            }
        }
        EXPECT_FALSE(decoders[7]->bDecoded);
    }
    EXPECT_EQ(Memory::GetAllocCount(), count) << "the decoders free their data and pixels";

    // The TGA decoder keeps its result the same way.
    const Bytes tgaPixels = Noise(16 * 4 * 4, 6);
    // CompressTGA takes the buffer's capacity in size and leaves the written length there, hence
    // the worst-case buffer and the resize afterwards.
    Bytes tga(ImageUtils::GetTGAWorstCaseSize(16, 4, 4, true));
    size = u32(tga.size());
    ASSERT_TRUE(ImageUtils::CompressTGA(16, 4, 4, tgaPixels.data(), tga.data(), size, true, false));
    tga.resize(size);
    ImageUtils::TGADecompressor good, bad;
    EXPECT_STREQ(good.GetName(), "TGADecompressorThread");
    Fill(good, tga, 16, 4, 4);
    Fill(bad, Bytes(tga.begin(), tga.begin() + 30), 16, 4, 4);
    ASSERT_TRUE(good.Start());
    ASSERT_TRUE(bad.Start());
    good.Wait();
    bad.Wait();
    EXPECT_TRUE(good.bDecoded);
    // Unlike the JPG case, this compares with the source pixels directly, as the TGA round trip
    // loses nothing.
    EXPECT_EQ(std::memcmp(good.pPixels, tgaPixels.data(), tgaPixels.size()), 0);
    EXPECT_FALSE(bad.bDecoded);
}
