// Opening movies: by resource name and by external name, the names refused,
// the texture each picture size gets, and a streamed file that waits for its
// headers before it opens.
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "MovieTestSupport.h"
#include "Support/Sound/OggVorbisWriter.h"

namespace Veltane {
namespace EngineCore {
namespace {

using MovieTestSupport::MovieWorld;
using MovieTestSupport::StreamingCache;
using MovieTestSupport::TestMovie;
using ResourceTestSupport::LogRecorder;
using Testing::OggTheoraWriter;

// GoogleTest builds a new fixture for each test, so every test has its own world. The cases looped
// over inside one test share that world and its work folder.
class MOVMovieOpenGLTest : public DeviceGLTestSupport::DeviceGLTest {
protected:
    MovieWorld oWorld;
};

TEST_F(MOVMovieOpenGLTest, OpensFromResourcesAndExternalNamesAndRefusesTheRest) {
    // One valid clip is written under several names, so a refusal of clip.avi can come only from
    // its extension, not from its bytes.
    const std::string clip = OggTheoraWriter::Encode(OggTheoraWriter::Clip());
    oWorld.Write("Resources/Movies/clip.ogg", clip);
    oWorld.Write("clip.OGG", clip);
    oWorld.Write("clip.avi", clip);
    oWorld.Write("sound.ogg", Testing::OggVorbisWriter::EncodeSine(0.5f, 1, 22050));
    oWorld.Write("broken.ogg", clip.substr(0, clip.size() / 3) + std::string(4096, 'x'));

    // A refusal with a null pLogged must be silent, while an opening case with a null pLogged has
    // its log left unchecked.
    struct Case {
        const char* pName;  // "@name": a resource of the pack, else an external name
        bool bOpens;
        const char* pLogged;  // null: nothing logged
    };
    // The extension is matched without regard to case, and it needs its dot: "ogg" and "clipogg"
    // both end in the right letters and are still refused, without a log line.
    const Case cases[] = {
        {"@clip", true, nullptr},
        {"clip.OGG", true, nullptr},
        {"clip.avi", false, "Error while opening movie 'clip.avi' : unsupported file extension."},
        {"ogg", false, nullptr},
        {"clipogg", false, nullptr},
        {"sound.ogg", false, "Error while opening movie 'sound.ogg'"},
        {"missing.ogg", false, "Error while opening movie 'missing.ogg'"},
        {"../work/clip.OGG", false, "the name leaves the work folder"},
        {"/tmp/clip.ogg", false, "the name leaves the work folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        // Made anew for each case, because the check for an empty log below must not see the lines
        // of the case before.
        LogRecorder log;
        MOVMovie* movie = nullptr;
        // The character after '@' starts the resource name, so "@clip" asks the factory for
        // "clip". Both branches leave either a movie that this test must release or null.
        if (c.pName[0] == '@') {
            movie = static_cast<MOVMovie*>(oWorld.oFactory.GetResource(Resource::kTypeMovie, String(c.pName + 1)));
        } else {
            // LoadExternal reports failure but leaves the object with its caller, so a refused
            // movie is released here and the pointer stays null.
            TestMovie* external = TestMovie::Make();
            if (external->LoadExternal(String(c.pName)))
                movie = external;
            else
                external->Release();
        }
        EXPECT_EQ(movie != nullptr, c.bOpens);
        if (c.pLogged) {
            EXPECT_TRUE(LogRecorder::Has(c.pLogged));
        } else if (!c.bOpens) {
            // The streamed message is evaluated only when the expectation fails, so Lines()[0] is
            // never read from an empty list.
            EXPECT_TRUE(LogRecorder::Lines().empty()) << LogRecorder::Lines()[0];
        }
        if (movie) {
            EXPECT_EQ(movie->GetStreamKind(), u32(MOVMovie::kStreamKindOGG));
            EXPECT_NE(movie->GetTexture(), nullptr);
            movie->Release();
        }
    }
}

// The file is valid Ogg but carries only Vorbis sound, so there is no picture stream to open. The
// failed movie must still answer queries with its empty values until it is released.
TEST_F(MOVMovieOpenGLTest, AStreamThatCannotOpenLeavesNoStreamKind) {
    oWorld.Write("sound.ogg", Testing::OggVorbisWriter::EncodeSine(0.5f, 1, 22050));
    TestMovie* movie = TestMovie::Make();
    EXPECT_FALSE(movie->LoadExternal(String("sound.ogg")));
    EXPECT_EQ(movie->GetStreamKind(), u32(MOVMovie::kStreamKindNone));
    EXPECT_EQ(movie->GetTexture(), nullptr);
    EXPECT_EQ(movie->GetPlaybackProgress(), 0.0f);
    movie->Release();
}

// Each side of the picture goes up to the next power of two, and a side that already is one stays:
// 320x240 gives 512x256, 48x16 gives 64x16. The buffer has four bytes per texel of the texture,
// not of the picture, so 512x256 takes 524288 bytes.
TEST_F(MOVMovieOpenGLTest, ThePictureRegionSizesTheTexture) {
    struct Case {
        int iWidth, iHeight, iPictureY;
        u16 iTextureWidth, iTextureHeight;
    };
    // Theora codes frames in multiples of 16, so a height of 180 needs a picture region inside a
    // taller coded frame. The offset of 6 moves that region and must change neither the reported
    // size nor the texture.
    const Case cases[] = {{320, 240, 0, 512, 256}, {320, 180, 0, 512, 256}, {320, 180, 6, 512, 256},
                          {256, 256, 0, 256, 256}, {48, 16, 0, 64, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iWidth) + "x" + std::to_string(c.iHeight));
        OggTheoraWriter::Clip clip;
        clip.iWidth = c.iWidth;
        clip.iHeight = c.iHeight;
        clip.iPictureY = c.iPictureY;
        clip.iFrames = 2;
        TestMovie* movie = oWorld.Open(clip);
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->GetFrameWidth(), c.iWidth);
        EXPECT_EQ(movie->GetFrameHeight(), c.iHeight);
        ASSERT_NE(movie->GetTexture(), nullptr);
        EXPECT_EQ(movie->GetTexture()->GetWidth(), c.iTextureWidth);
        EXPECT_EQ(movie->GetTexture()->GetHeight(), c.iTextureHeight);
        EXPECT_EQ(movie->PixelBytes(), u32(c.iTextureWidth) * c.iTextureHeight * 4);
        EXPECT_FLOAT_EQ(movie->GetFrameRate(), 25.0f);
        oWorld.Drop(movie);
    }
}

TEST_F(MOVMovieOpenGLTest, APictureLargerThanTheDeviceTakesFailsTheOpen) {
    // Set before the open, which is where the size is checked. The default clip is 320 wide and
    // needs a texture 512 wide, twice this limit.
    oDevice.oCaps.iMaxTextureSize = 256;
    LogRecorder log;
    OggTheoraWriter::Clip clip;
    clip.iFrames = 1;
    EXPECT_EQ(oWorld.Open(clip), nullptr);
    EXPECT_TRUE(LogRecorder::Has("needs a larger texture than the device has"));
}

TEST_F(MOVMovieOpenGLTest, AStreamedFileWaitsForItsHeadersThenOpens) {
    oWorld.StartFileManager();
    OggTheoraWriter::Clip clip;
    clip.iFrames = 5;
    const std::string bytes = OggTheoraWriter::Encode(clip);
    // Nothing yet, then only the first header page: both wait.
    for (size_t released : {size_t(0), size_t(64)}) {
        SCOPED_TRACE(released);
        // Each round gets its own file name, so its cache starts without the bytes released in the
        // round before.
        const std::string name = "stream" + std::to_string(released) + ".ogg";
        StreamingCache cache(oWorld.sWork + name, bytes);
        cache.Release(released);
        TestMovie* movie = TestMovie::Make();
        // Missing headers are no failure: the load succeeds and the flag marks the movie as
        // pending, with no frame rate or texture yet.
        ASSERT_TRUE(movie->LoadExternal(String(name.c_str())));
        EXPECT_TRUE(movie->GetMovieFlags() & MOVMovie::kFlagStreamNotOpen);
        EXPECT_EQ(movie->GetFrameRate(), 0.0f);
        EXPECT_EQ(movie->GetTexture(), nullptr);

        cache.Release(bytes.size());
        // Without this wait the retry below could run before the headers have arrived and find the
        // stream still unopened.
        ASSERT_TRUE(cache.WaitUntilServed());
        // GetTexture is the call that retries the open, so it has to come before the checks of the
        // flag, the width and the frame rate.
        EXPECT_NE(movie->GetTexture(), nullptr) << "the retry opens it";
        EXPECT_FALSE(movie->GetMovieFlags() & MOVMovie::kFlagStreamNotOpen);
        EXPECT_EQ(movie->GetFrameWidth(), 320);
        EXPECT_FLOAT_EQ(movie->GetFrameRate(), 25.0f);
        movie->Release();
    }
}

TEST_F(MOVMovieOpenGLTest, APausedMovieWaitingForItsStreamIsNotRetried) {
    oWorld.StartFileManager();
    const std::string bytes = OggTheoraWriter::Encode(OggTheoraWriter::Clip());
    StreamingCache cache(oWorld.sWork + "stream.ogg", bytes);
    TestMovie* movie = TestMovie::Make();
    ASSERT_TRUE(movie->LoadExternal(String("stream.ogg")));
    // Paused before any bytes are released, so the headers arrive while the pause holds and
    // GetTexture has to leave the stream unopened.
    movie->Pause();
    cache.Release(bytes.size());
    ASSERT_TRUE(cache.WaitUntilServed());
    EXPECT_EQ(movie->GetTexture(), nullptr);
    movie->Stop();
    EXPECT_EQ(movie->GetTexture(), nullptr) << "a stop of an unopened stream only clears the stop";
    // Masking both flags and comparing with the paused one alone checks two things at once: the
    // stop request is gone and the pause has survived it.
    EXPECT_EQ(movie->GetMovieFlags() & (MOVMovie::kFlagStopRequested | MOVMovie::kFlagPaused),
              u32(MOVMovie::kFlagPaused));
    // Play lifts the pause, so the next GetTexture retries and opens the stream from bytes that
    // were already there.
    movie->Play();
    EXPECT_NE(movie->GetTexture(), nullptr);
    movie->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Veltane
