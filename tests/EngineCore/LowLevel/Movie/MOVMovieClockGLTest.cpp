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
    // Every frame, each once its time has come.
    ASSERT_EQ(uploads.size(), 25u);
    for (size_t i = 0; i < uploads.size(); ++i) EXPECT_GE(uploads[i], float(i) * movie->FrameDuration() - 1e-4f) << i;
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

// Which of the clip's frames the pixel buffer holds: the one whose colours are nearest along the moving band at the
// bottom of the picture (the pattern repeats after 32 frames).
int ShownFrame(const TestMovie* movie, const OggTheoraWriter::Clip& clip) {
    const bool bgr = movie->Texture()->GetFormat() == GFXTexture::kFormatBGRA;
    const u32 size = movie->Texture()->GetTexelSize();
    int best = -1;
    long bestDistance = 0;
    for (int frame = 0; frame < clip.iFrames; ++frame) {
        long distance = 0;
        for (int y = clip.iHeight - clip.iHeight / 4; y < clip.iHeight; ++y) {
            for (int x = 0; x < clip.iWidth; ++x) {
                // Texture row 0 holds the picture's bottom row.
                const u8* texel = movie->Pixels() + (size_t(clip.iHeight - 1 - y) * movie->TextureWidth() + x) * size;
                const OggTheoraWriter::RGB colour = OggTheoraWriter::PictureColor(clip, x, y, frame);
                distance += std::abs(texel[bgr ? 2 : 0] - colour.r) + std::abs(texel[1] - colour.g) +
                            std::abs(texel[bgr ? 0 : 2] - colour.b);
            }
        }
        if (best < 0 || distance < bestDistance) {
            best = frame;
            bestDistance = distance;
        }
    }
    return best;
}

TEST_F(MOVMovieClockGLTest, EachFrameShowsFromItsTimeUntilTheNextIsDue) {
    struct Case {
        int iFps, iFrames;
        float fPass;    // seconds of clock per pass
        double fSlack;  // for a clock summed in single precision
    };
    // A pass of a millisecond shows every frame; the slide show's second slide among them; passes longer than a
    // frame skip the frames whose successor is already due, also when the clock lands exactly on its time.
    const Case cases[] = {
        {25, 30, 0.001f, 1e-4}, {2, 6, 0.01f, 1e-4}, {25, 30, 0.1f, 1e-4}, {25, 30, 0.065f, 1e-4}, {2, 6, 1.0f, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iFps) + " fps, passes of " + std::to_string(c.fPass) + " s");
        OggTheoraWriter::Clip clip;
        clip.iWidth = 64;
        clip.iHeight = 48;
        clip.iFrames = c.iFrames;
        clip.iFpsNumerator = c.iFps;
        clip.bMoving = true;
        clip.iQuality = 63;
        TestMovie* movie = oWorld.Open(clip, "frames" + std::to_string(c.iFps) + ".ogg");
        ASSERT_NE(movie, nullptr);
        const double fps = c.iFps, slack = c.fSlack;
        std::vector<int> shown;
        int passes = 0;
        for (; passes < kMaxPasses && !(movie->GetMovieFlags() & MOVMovie::kFlagPaused); ++passes) {
            oWorld.Pass(c.fPass);
            const bool waiting = movie->FrameWaitsForUpload();
            movie->GetTexture();
            if (waiting && !movie->FrameWaitsForUpload()) shown.push_back(ShownFrame(movie, clip));
            ASSERT_FALSE(shown.empty()) << "the first frame shows from the first pass";
            // The texture holds the frame whose time has come and whose successor is not yet due.
            const double clock = movie->GetPlaybackClock();
            const int frame = shown.back();
            ASSERT_LE(frame / fps, clock + slack) << "frame " << frame << " early at " << clock;
            if (clock < c.iFrames / fps - slack) {
                ASSERT_GT((frame + 1) / fps, clock - slack) << "frame " << frame << " late at " << clock;
            }
        }
        ASSERT_LT(passes, kMaxPasses);
        if (c.fPass < 1.0f / c.iFps) {
            std::vector<int> every(size_t(c.iFrames));
            for (int i = 0; i < c.iFrames; ++i) every[size_t(i)] = i;
            EXPECT_EQ(shown, every);
        }
        oWorld.Drop(movie);
    }
}

// The clock a block of sound is taken at, and the samples it holds.
struct TakenSound {
    std::vector<float> aClock;
    std::vector<size_t> aFirst;  // index of each block's first sample frame
    std::vector<s16> aSamples;
};

// Takes the ready block of sound, if any, as the sound device does.
void TakeSoundBlock(TestMovie* movie, TakenSound& sound) {
    const size_t channels = size_t(movie->GetAudioChannelCount());
    movie->LockDecodedAudioBuffer();
    if (movie->IsDecodedAudioBufferReady()) {
        const Array<s16, 0>& block = movie->GetDecodedAudioBuffer();
        sound.aClock.push_back(movie->GetPlaybackClock());
        sound.aFirst.push_back(sound.aSamples.size() / channels);
        sound.aSamples.insert(sound.aSamples.end(), block.GetData(), block.GetData() + block.GetCount());
        movie->ClearDecodedAudioBuffer();
    }
    movie->UnlockDecodedAudioBuffer();
}

// Plays the movie to its end pass by pass, taking each ready block of sound.
TakenSound PlayAndTakeSound(MovieWorld& world, TestMovie* movie, float pass) {
    TakenSound sound;
    for (int passes = 0; passes < kMaxPasses && !(movie->GetMovieFlags() & MOVMovie::kFlagPaused); ++passes) {
        world.Pass(pass);
        TakeSoundBlock(movie, sound);
    }
    world.Pass(0.0f);
    TakeSoundBlock(movie, sound);
    return sound;
}

TEST_F(MOVMovieClockGLTest, AWholeFileHandsOverEverySampleAtItsTime) {
    struct Case {
        int iWidth, iHeight, iFps, iFrames;
        long iFrequency;
        double fSoundSeconds;
    };
    // Sound pages of a second, as common muxers write them: the last one lies in the file's last bytes, behind
    // the last frames. Sound may also run on past the last frame, or stop before it.
    const Case cases[] = {{160, 120, 25, 50, 22050, 2.0},
                          {33, 17, 2, 8, 44100, 4.0},
                          {160, 120, 25, 25, 22050, 2.5},
                          {160, 120, 25, 50, 22050, 1.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iWidth) + "x" + std::to_string(c.iHeight) + " at " + std::to_string(c.iFps) +
                     " with " + std::to_string(c.fSoundSeconds) + " s of sound");
        OggTheoraWriter::Clip clip;
        clip.iWidth = c.iWidth;
        clip.iHeight = c.iHeight;
        clip.iFpsNumerator = c.iFps;
        clip.iFrames = c.iFrames;
        clip.bMoving = true;
        clip.bSound = true;
        clip.iFrequency = c.iFrequency;
        clip.fSoundSeconds = c.fSoundSeconds;
        clip.fSoundPageSeconds = 1.0;
        const std::string bytes = OggTheoraWriter::Encode(clip);
        ASSERT_GT(bytes.size(), 16384u) << "longer than a feed chunk";
        oWorld.Write("sound.ogg", bytes);
        TestMovie* movie = oWorld.OpenExternal("sound.ogg");
        ASSERT_NE(movie, nullptr);
        const TakenSound sound = PlayAndTakeSound(oWorld, movie, 0.005f);
        EXPECT_EQ(sound.aSamples.size(), size_t(OggTheoraWriter::SoundFrames(clip)) * 2) << "every sample";
        EXPECT_NEAR(movie->GetNextFrameTime(), double(c.iFrames) / c.iFps, 1e-3) << "every frame";
        // The sound device plays the blocks one after the other: each must come before its time (a late one would
        // leave a gap) and at most two audio windows (a frame each) and a Vorbis block ahead of it.
        const double frame = 1.0 / c.iFps, block = 0.05;
        for (size_t i = 0; i < sound.aClock.size(); ++i) {
            const double start = double(sound.aFirst[i]) / double(c.iFrequency), clock = sound.aClock[i];
            if (start < clock - frame - block || start > clock + 2 * frame + block) {
                ADD_FAILURE() << "block " << i << " of the sound at " << start << " s taken at " << clock << " s";
                break;
            }
        }
        oWorld.Drop(movie);
    }
}

TEST_F(MOVMovieClockGLTest, SoundThatNobodyTakesDoesNotKeepAWholeFileRunning) {
    OggTheoraWriter::Clip clip;
    clip.iFrames = 25;
    clip.bSound = true;
    clip.fSoundSeconds = 2.5;
    TestMovie* movie = oWorld.Open(clip, "untaken.ogg");
    ASSERT_NE(movie, nullptr);
    int passes = 0;
    for (; passes < kMaxPasses && !(movie->GetMovieFlags() & MOVMovie::kFlagPaused); ++passes) oWorld.Pass(0.04f);
    EXPECT_LT(passes, kMaxPasses) << "the movie ends although its sound is never taken";
    EXPECT_NEAR(movie->GetNextFrameTime(), 1.0, 1e-3) << "every frame";
    oWorld.Drop(movie);
}

TEST_F(MOVMovieClockGLTest, AStreamedFileHandsOverTheSameSoundAsTheWholeFile) {
    oWorld.StartFileManager();
    // Noisy pictures and second-long sound pages, larger than a feed chunk; a stream whose download stays open
    // needs a chunk behind the clip's last byte before it feeds it, so padding follows.
    OggTheoraWriter::Clip clip;
    clip.iWidth = 160;
    clip.iHeight = 120;
    clip.iFrames = 50;
    clip.bNoise = true;
    clip.bSound = true;
    clip.fSoundSeconds = 2.0;
    clip.fSoundPageSeconds = 1.0;
    const std::string bytes = OggTheoraWriter::Encode(clip);
    ASSERT_GT(bytes.size(), 16384u) << "longer than a feed chunk";
    oWorld.Write("whole.ogg", bytes);
    TestMovie* movie = oWorld.OpenExternal("whole.ogg");
    ASSERT_NE(movie, nullptr);
    const TakenSound whole = PlayAndTakeSound(oWorld, movie, 0.005f);
    oWorld.Drop(movie);
    ASSERT_EQ(whole.aSamples.size(), size_t(OggTheoraWriter::SoundFrames(clip)) * 2);

    const std::string streamed = bytes + std::string(4 * 16384, '\0');
    StreamingCache cache(oWorld.sWork + "streamed.ogg", streamed);
    // The first half at the open: its first sound page, which ends at a second, comes only with the rest, a tenth
    // of a second into the movie.
    cache.Release(bytes.size() / 2);
    movie = oWorld.OpenExternal("streamed.ogg");
    ASSERT_NE(movie, nullptr);
    ASSERT_FALSE(movie->GetMovieFlags() & MOVMovie::kFlagStreamNotOpen) << "the headers are there at the open";
    TakenSound sound;
    for (int i = 0; i < 20; ++i) {
        oWorld.Pass(0.005f);
        TakeSoundBlock(movie, sound);
    }
    ASSERT_TRUE(sound.aSamples.empty()) << "no sound before its first page";
    cache.Release(streamed.size());
    ASSERT_TRUE(cache.WaitUntilServed());
    // The download never ends: the movie runs dry after its last frame and buffers.
    int passes = 0;
    for (; passes < kMaxPasses && !(movie->GetMovieFlags() & MOVMovie::kFlagBuffering); ++passes) {
        oWorld.Pass(0.005f);
        TakeSoundBlock(movie, sound);
    }
    ASSERT_LT(passes, kMaxPasses);
    // The same samples from the first on: nothing of the start is judged too old before it could have played.
    ASSERT_EQ(sound.aSamples.size(), whole.aSamples.size()) << "every sample";
    // From then on the sound runs from a window behind its clock to a window ahead, a Vorbis block at most
    // further: the first block holds both windows, and no block reaches further ahead.
    ASSERT_GE(sound.aClock.size(), 2u);
    const double frame = movie->FrameDuration(), block = 0.05, rate = double(clip.iFrequency);
    EXPECT_GE(double(sound.aFirst[1]) / rate, 2 * frame) << "the first block";
    for (size_t i = 0; i + 1 < sound.aClock.size(); ++i) {
        const double start = double(sound.aFirst[i]) / rate, end = double(sound.aFirst[i + 1]) / rate;
        if (end - start > 2 * frame + block) {
            ADD_FAILURE() << "block " << i << " from " << start << " s to " << end << " s";
            break;
        }
    }
    int worst = 0;
    for (size_t i = 0; i < sound.aSamples.size(); ++i)
        worst = std::max(worst, std::abs(int(sound.aSamples[i]) - int(whole.aSamples[i])));
    EXPECT_LE(worst, 1);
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

TEST_F(MOVMovieClockGLTest, AStreamedFileThatCaughtUpResumesOnlyWithMoreThanHalfItsWindowBuffered) {
    oWorld.StartFileManager();
    StreamingCache cache(oWorld.sWork + "dry.ogg", StreamedClip());
    // Whole feed chunks: the movie hands every byte over, finds its window empty and buffers at once.
    cache.Release(12 * 16384);
    TestMovie* movie = oWorld.OpenExternal("dry.ogg");
    ASSERT_NE(movie, nullptr);
    int passes = 0;
    for (; passes < kMaxPasses && !(movie->GetMovieFlags() & MOVMovie::kFlagBuffering); ++passes) oWorld.Pass(0.01f);
    ASSERT_LT(passes, kMaxPasses);
    const float clock = movie->GetPlaybackClock();

    // A little more: the next frames come and the movie catches up with its clock, but the window is far from half
    // full.
    cache.Release(12 * 16384 + 150000);
    ASSERT_TRUE(cache.WaitUntilServed());
    for (int i = 0; i < 5; ++i) oWorld.Pass(0.01f);
    EXPECT_GE(movie->GetNextFrameTime(), double(clock)) << "caught up";
    EXPECT_GT(movie->GetBufferringProgress(), 0.0f);
    EXPECT_LE(movie->GetBufferringProgress(), 0.5f);
    EXPECT_TRUE(movie->GetMovieFlags() & MOVMovie::kFlagBuffering) << "still buffering";
    EXPECT_FLOAT_EQ(movie->GetPlaybackClock(), clock);

    // The rest: the movie resumes once its window is more than half full.
    cache.Release(StreamedClip().size());
    for (passes = 0; passes < kMaxPasses && (movie->GetMovieFlags() & MOVMovie::kFlagBuffering); ++passes) {
        oWorld.Pass(0.01f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_LT(passes, kMaxPasses);
    EXPECT_GT(movie->GetBufferringProgress(), 0.5f);
    EXPECT_FLOAT_EQ(movie->GetPlaybackClock(), clock);
    oWorld.Drop(movie);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Veltane
