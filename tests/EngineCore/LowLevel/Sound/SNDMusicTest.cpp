/*
 * Checks that an SNDMusic reads its whole file into memory, opens a device stream on those very
 * bytes and closes the stream again. The recording back end decides through bStreamOpens whether
 * the stream opens, and keeps the data pointer it was given. Load has to run before the handle,
 * length or cursor mean anything.
 */
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EngineCore/LowLevel/Sound/SoundResourceTestSupport.h"

using namespace Veltane::EngineCore;
using SoundResourceTest::NewNamed;
using SoundResourceTest::SoundWorld;

TEST(SNDMusicTest, AMusicKeepsItsBytesForItsStream) {
    for (bool opens : {true, false}) {
        SoundWorld world;
        world.BackEnd().bStreamOpens = opens;
        const std::string bytes = "OggS and whatever else the stream holds";
        world.WriteMusic("theme", bytes);
        SNDMusic* music = NewNamed<SNDMusic>("theme");
        EXPECT_EQ(music->GetCursor(), 0.0f) << "no stream yet";
        // Set beforehand so that its clearing can be seen; Load clears it even when it returns
        // false.
        music->SetFlags(Resource::kFlagModified);
        EXPECT_EQ(music->Load(), opens);
        EXPECT_FALSE(music->GetFlags() & Resource::kFlagModified);
        const Buffer& held = music->GetFileBytes();
        ASSERT_EQ(held.GetSize(), bytes.size()) << "kept whether or not the stream opened";
        EXPECT_EQ(std::memcmp(held.GetData(), bytes.data(), bytes.size()), 0);
        // Pointers are compared, not contents: the stream reads from this buffer, so the buffer
        // must stay in place while the stream is open.
        EXPECT_EQ(world.BackEnd().pStreamData, reinterpret_cast<const char*>(held.GetData()))
            << "the stream reads the held bytes";
        EXPECT_EQ(music->ComputeSystemMemoryUsed(), music->Resource::ComputeSystemMemoryUsed() + bytes.size());
        if (opens) {
            EXPECT_EQ(music->GetStreamHandle(), 1u);
            EXPECT_EQ(music->GetLength(), 2.0f) << "the length the device reports";
            EXPECT_EQ(music->GetCursor(), world.BackEnd().fStreamCursor);
            EXPECT_TRUE(music->Reload());
        } else {
            EXPECT_EQ(music->GetStreamHandle(), 0u);
            EXPECT_EQ(music->GetCursor(), 0.0f) << "a music whose stream did not open";
        }
        EXPECT_TRUE(music->Save());
        music->Release();
        // Counted after Release, since the last close comes with it. A stream that never opened
        // has handle 0 and is not closed.
        int closes = 0;
        for (const std::string& call : world.BackEnd().aCalls) closes += call == "StreamClose 1";
        EXPECT_EQ(closes, opens ? 2 : 0) << "Reload and the destructor close the stream";
    }
}

TEST(SNDMusicTest, WithoutADeviceOrAFileAMusicDoesNotLoad) {
    SoundWorld idle(false);
    idle.WriteMusic("theme", "OggS");
    SNDMusic* music = NewNamed<SNDMusic>("theme");
    EXPECT_FALSE(music->Load());
    EXPECT_EQ(music->GetFileBytes().GetSize(), 0u);
    music->Release();

    SoundWorld world;
    music = NewNamed<SNDMusic>("missing");
    EXPECT_FALSE(music->Load());
    // At most Init was recorded last, so the missing file stopped Load before StreamOpen.
    EXPECT_TRUE(world.BackEnd().aCalls.empty() || world.BackEnd().aCalls.back() == "Init");
    music->Release();
}
