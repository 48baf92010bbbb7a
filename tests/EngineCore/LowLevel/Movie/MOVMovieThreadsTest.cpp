// A movie's colour key changed from the main thread while the player thread
// converts its frames with it.
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "MovieTestSupport.h"

namespace Veltane {
namespace EngineCore {
namespace {

using MovieTestSupport::MovieWorld;
using MovieTestSupport::TestMovie;
using Testing::OggTheoraWriter;

TEST(MOVMovieThreads, TheColourKeyChangesWhileThePlayerConvertsFrames) {
    MovieWorld world;
    OggTheoraWriter::Clip clip;
    clip.iFrames = 12;
    world.Write("keyed.ogg", OggTheoraWriter::Encode(clip));
    TestMovie* movie = TestMovie::Make();
    ASSERT_TRUE(movie->OpenWithoutDevice(world.sWork + "keyed.ogg"));
    MOVPlayerThread player;
    ASSERT_TRUE(player.RegisterMovie(movie));
    ASSERT_TRUE(player.Restart());
    // The key changes all through the movie, as a script may change it every frame; each picture is taken as the
    // game takes it.
    const GFXColor keys[2] = {0xFA0A0A0Au, 0x0000FF0Au};
    u32 changes = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(movie->GetMovieFlags() & MOVMovie::kFlagPaused) && std::chrono::steady_clock::now() < limit) {
        movie->EnableTransparentColorKey(keys[changes++ % 2]);
        movie->GetTexture();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    player.UnregisterMovie(movie);
    EXPECT_EQ(movie->GetPlaybackProgress(), 1.0f) << "played to its end";
    EXPECT_GT(changes, 12u);
    movie->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Veltane
