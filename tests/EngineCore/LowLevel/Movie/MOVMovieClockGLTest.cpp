// The clock a movie plays by, driven pass by pass as the player thread drives
// it: it moves only while the movie plays, the texture takes at most one
// picture per frame duration, a complete file pauses at its end, a streamed
// file that falls more than two seconds behind buffers and resumes, and the
// sound comes out whole and clamped.
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "MovieTestSupport.h"
#include "Support/GL/GLRecorder.h"

namespace Veltane {
namespace EngineCore {
namespace {

using MovieTestSupport::MovieWorld;
using MovieTestSupport::StreamingCache;
using MovieTestSupport::TestMovie;
using Testing::GLRecorder;
using Testing::OggTheoraWriter;

// The passes a test runs at most before it calls a movie stuck: a bound that only catches a hang.
const int kMaxPasses = 20000;

class MOVMovieClockGLTest : public DeviceGLTestSupport::DeviceGLTest {
protected:
    MovieWorld oWorld;
};

TEST_F(MOVMovieClockGLTest, TheClockMovesOnlyWhileThePlayerMayPlayTheMovie) {
    TestMovie* movie = oWorld.Open(OggTheoraWriter::Clip());
    ASSERT_NE(movie, nullptr);
    struct Step {
        const char* pWhat;
        float fClock;  // after a pass of 0.25 s
    };
    oWorld.Pass(0.25f);
    EXPECT_FLOAT_EQ(movie->GetPlaybackClock(), 0.25f) << "playing";
    movie->Pause();
    oWorld.Pass(0.25f);
    EXPECT_FLOAT_EQ(movie->GetPlaybackClock(), 0.25f) << "paused";
    movie->Play();
    movie->Lock();
    oWorld.Pass(0.25f);
    movie->Unlock();
    EXPECT_FLOAT_EQ(movie->GetPlaybackClock(), 0.25f) << "busy: skipped for the pass";
    oWorld.Pass(0.25f);
    EXPECT_FLOAT_EQ(movie->GetPlaybackClock(), 0.5f) << "playing again from where it stood";
    oWorld.Drop(movie);
}

TEST_F(MOVMovieClockGLTest, ACompleteFileUploadsOncePerFrameAndPausesAtItsEnd) {
    OggTheoraWriter::Clip clip;
    clip.bMoving = true;
    TestMovie* movie = oWorld.Open(clip);
    ASSERT_NE(movie, nullptr);
    GLRecorder::Install();
    std::vector<float> uploads;
    float highest = 0.0f;
    int passes = 0;
    for (; passes < kMaxPasses && !(movie->GetMovieFlags() & MOVMovie::kFlagPaused); ++passes) {
        oWorld.Pass(0.001f);
        if (!(movie->GetMovieFlags() & MOVMovie::kFlagPaused))
            highest = std::max(highest, movie->GetPlaybackProgress());
        const size_t before = GLRecorder::GetCallsOf("glTexSubImage2D").size();
        movie->GetTexture();
        if (GLRecorder::GetCallsOf("glTexSubImage2D").size() != before) uploads.push_back(movie->GetPlaybackClock());
        GLRecorder::Clear();
    }
    GLRecorder::Uninstall();
    ASSERT_LT(passes, kMaxPasses);
    EXPECT_LE(highest, 0.99f) << "while it plays";
    EXPECT_EQ(movie->GetPlaybackProgress(), 1.0f) << "at its end";
    EXPECT_GE(movie->GetPlaybackClock(), 0.96f) << "the last frame was due";
    EXPECT_GE(uploads.size(), 20u);
    EXPECT_LE(uploads.size(), 25u);
    for (size_t i = 1; i < uploads.size(); ++i)
        EXPECT_GE(uploads[i] - uploads[i - 1], movie->FrameDuration() - 1e-4f) << i;
    // Paused at the end, the last converted picture still reaches the texture.
    movie->GetTexture();
    EXPECT_FALSE(movie->FrameWaitsForUpload());
    oWorld.Drop(movie);
}

TEST_F(MOVMovieClockGLTest, ASoundTrackComesOutWholeAndClamped) {
    OggTheoraWriter::Clip clip;
    clip.bSound = true;
    clip.fAmplitude = 1.5f;
    TestMovie* movie = oWorld.Open(clip);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->GetAudioChannelCount(), 2);
    EXPECT_EQ(movie->GetAudioFrequency(), 22050);
    EXPECT_EQ(movie->GetVorbisHeaderCount(), 3u);
    std::vector<s16> taken;
    int passes = 0;
    // The sound device's part: every ready block is taken whole.
    auto take = [&] {
        movie->LockDecodedAudioBuffer();
        if (movie->IsDecodedAudioBufferReady()) {
            const Array<s16, 0>& block = movie->GetDecodedAudioBuffer();
            taken.insert(taken.end(), block.GetData(), block.GetData() + block.GetCount());
            movie->ClearDecodedAudioBuffer();
        }
        movie->UnlockDecodedAudioBuffer();
    };
    for (; passes < kMaxPasses && !(movie->GetMovieFlags() & MOVMovie::kFlagPaused); ++passes) {
        oWorld.Pass(0.01f);
        take();
    }
    oWorld.Pass(0.0f);
    take();
    ASSERT_LT(passes, kMaxPasses);
    EXPECT_EQ(taken.size(), size_t(OggTheoraWriter::SoundFrames(clip)) * 2);
    EXPECT_EQ(*std::max_element(taken.begin(), taken.end()), 32767);
    EXPECT_EQ(*std::min_element(taken.begin(), taken.end()), -32767);
    oWorld.Drop(movie);
}

// A noisy clip of four seconds with four megabytes of padding behind it: enough bytes for the stream's window to
// fill more than half of its capacity.
const std::string& StreamedClip() {
    static const std::string bytes = [] {
        OggTheoraWriter::Clip clip;
        clip.iFrames = 100;
        clip.bNoise = true;
        clip.iQuality = 63;
        return OggTheoraWriter::Encode(clip) + std::string(4 << 20, '\0');
    }();
    return bytes;
}

TEST_F(MOVMovieClockGLTest, AStreamedFileMoreThanTwoSecondsLateBuffersAndResumes) {
    oWorld.StartFileManager();
    struct Case {
        float fClock;
        bool bBuffers;
    };
    const Case cases[] = {{1.0f, false}, {2.5f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fClock);
        const std::string name = "late" + std::to_string(int(c.fClock * 10)) + ".ogg";
        StreamingCache cache(oWorld.sWork + name, StreamedClip());
        // About the first quarter of a second.
        cache.Release(200000);
        TestMovie* movie = oWorld.OpenExternal(name);
        ASSERT_NE(movie, nullptr);
        oWorld.Pass(c.fClock);
        for (int i = 0; i < 50 && !(movie->GetMovieFlags() & MOVMovie::kFlagBuffering); ++i) oWorld.Pass(0.0f);
        EXPECT_EQ((movie->GetMovieFlags() & MOVMovie::kFlagBuffering) != 0, c.bBuffers);
        EXPECT_LT(movie->GetNextFrameTime(), 0.5);
        if (!c.bBuffers) {
            oWorld.Pass(0.5f);
            EXPECT_FLOAT_EQ(movie->GetPlaybackClock(), c.fClock + 0.5f) << "on the last picture it had";
            oWorld.Drop(movie);
            continue;
        }
        oWorld.Pass(0.5f);
        EXPECT_FLOAT_EQ(movie->GetPlaybackClock(), c.fClock) << "buffering holds the clock";
        EXPECT_LT(movie->GetBufferringProgress(), 0.5f);

        cache.Release(StreamedClip().size());
        int passes = 0;
        for (; passes < kMaxPasses && (movie->GetMovieFlags() & MOVMovie::kFlagBuffering); ++passes) {
            oWorld.Pass(0.5f);
            if (!(movie->GetMovieFlags() & MOVMovie::kFlagBuffering)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_LT(passes, kMaxPasses);
        EXPECT_GT(movie->GetBufferringProgress(), 0.5f);
        EXPECT_GE(movie->GetNextFrameTime(), double(c.fClock)) << "caught up with its clock";
        EXPECT_FLOAT_EQ(movie->GetPlaybackClock(), c.fClock);
        oWorld.Pass(0.25f);
        EXPECT_FLOAT_EQ(movie->GetPlaybackClock(), c.fClock + 0.25f) << "playing again";
        oWorld.Drop(movie);
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Veltane
