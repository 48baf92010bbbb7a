/*
 * Checks the Lua functions for movie, render map, pixel map, progress and slider components.
 * Movies are replaced by a recording clip: the player installs itself in the kernel, the setters
 * open clips through it, and the clips write their control calls into the player's list while a
 * static counter tells how many are alive. The other tests run scripts and compare the probes with
 * the fields of the elements. Elements that hold clips are reset while the player still exists,
 * because the clips refer to its call list. The last test runs the harness's sweep with the player
 * in place.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_HUD.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"

#include "tests/EngineCore/HighLevel/API/HUDPackageTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace HUDMediaTest {
namespace {

using namespace Veltane::EngineCore;
using HUDPackageTest::World;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A movie whose readings the test sets and whose controls it records.
struct Clip : MOVMovie {
    // The clip keeps a reference to the player's list instead of a copy, so it may be played,
    // paused, stopped or keyed only while that player lives. The counter goes up here and down in
    // the destructor, which is how the tests see that a release really deleted the clip.
    explicit Clip(std::vector<std::string>& calls) : rCalls(calls) { ++Live(); }
    ~Clip() override { --Live(); }
    bool Play() override {
        rCalls.push_back("play");
        return true;
    }
    void Pause() override { rCalls.push_back("pause"); }
    void Stop() override { rCalls.push_back("stop"); }
    float GetPlaybackProgress() const override { return fPlayback; }
    float GetBufferringProgress() const override { return fBuffering; }
    float GetPlaybackCursorInSeconds() const override { return fCursor; }
    // Writes the packed colour as eight hexadecimal digits, so a test can compare the bytes as
    // text: 0, 255, 0, 10 gives "key 00FF000A".
    void EnableTransparentColorKey(GFXColor key) override {
        // "key ", eight digits and the terminator take 13 characters, well within the buffer.
        char text[32];
        std::snprintf(text, sizeof(text), "key %08X", key);
        rCalls.push_back(text);
    }
    void DisableTransparentColorKey() override { rCalls.push_back("no key"); }
    // The static inside the function is shared by all clips in the process, so a test that expects
    // an exact number relies on earlier tests having left none alive.
    static int& Live() {
        static int live = 0;
        return live;
    }
    std::vector<std::string>& rCalls;
    // The defaults are chosen to show the scaling in Lua: progress is multiplied by 255, so 0.5
    // reads 127.5 and 1.0 reads 255, and the cursor turns from seconds into milliseconds, so 1.5
    // reads 1500.
    float fPlayback = 0.5f;
    float fBuffering = 1.0f;
    float fCursor = 1.5f;
};

// A movie player that opens the movie "film" from the packs and any external path ending in ".ogg"; the kernel
// uses it while it lives.
struct ClipPlayer : MOVPlayer {
    // The destructor sets the kernel's pointer to null rather than to an earlier value, so two of
    // these players must not be nested.
    ClipPlayer() { Kernel::GetInstance()->pMOVPlayer = this; }
    ~ClipPlayer() override { Kernel::GetInstance()->pMOVPlayer = nullptr; }
    MOVMovie* OpenMovie(const String& name) override {
        // The caller receives a new clip with the reference it was created with; the movie test
        // checks that the component ends up holding exactly one.
        return name == String("film") ? new Clip(aCalls) : nullptr;
    }
    MOVMovie* OpenExternalMovie(const String& path) override {
        // A std::string must not be built from a null pointer, so a string without characters is
        // turned into "" first.
        const std::string text = path.CStr() ? path.CStr() : "";
        // The length test keeps the start position of the comparison from wrapping below zero, and
        // it also refuses a path that is nothing but ".ogg".
        return text.size() > 4 && text.compare(text.size() - 4, 4, ".ogg") == 0 ? new Clip(aCalls) : nullptr;
    }
    std::vector<std::string> aCalls;
};

TEST(AIScriptAPI_HUD_Media, MovieClipsTheirReadingsColourKeyAndPlayback) {
    World world;
    // Has to exist before a script sets a clip, since its constructor is what gives the kernel a
    // player.
    ClipPlayer player;
    HUDElement* movie = world.Mine().CreateElement(HUDElement::kTypeMovie, "m");
    world.Mine().CreateElement(HUDElement::kTypeMovie, "empty");
    world.Mine().CreateElement(HUDElement::kTypeLabel, "l");
    // Put in front of each script, because locals from one run are gone in the next. The three
    // handles cover a movie with a clip, a movie without one and a component of another kind.
    const std::string handles =
        "local m, e, l = hud.getComponent(me, 'm'), hud.getComponent(me, 'empty'), hud.getComponent(me, 'l') ";

    ASSERT_TRUE(world.Run(handles + "probe(hud.setMovieClip(m, 'film'), hud.getMoviePlaybackProgress(m), "
                                    "hud.getMovieBufferingProgress(m), hud.getMoviePlaybackCursor(m)) "
                                    "probe(hud.getMoviePlaybackProgress(e), hud.getMoviePlaybackCursor(l), "
                                    "hud.getMovieBufferingProgress(nil))"));
    // The second probe shows that a movie without a clip, a label and nil all read as 0.
    EXPECT_THAT(world.Probes(), ElementsAre("true, 127.5, 255, 1500", "0, 0, 0"));
    EXPECT_EQ(Clip::Live(), 1);
    EXPECT_EQ(movie->pMovie->GetRefCount(), 1u) << "the component holds the only reference";

    // Components keep their low byte: 256 becomes 00, -1 and 0x1FF become FF, and 300 becomes 2C,
    // which makes the key 00FFFF2C. A last argument of -1 or 65535 has the low byte 255, and both
    // calls switch the key off instead of setting one.
    ASSERT_TRUE(world.Run(handles + "hud.setMovieTransparentColor(m, 0, 255, 0, 10) "
                                    "hud.setMovieTransparentColor(m, 256, -1, 0x1FF, 300) "
                                    "hud.setMovieTransparentColor(m, 0, 255, 0, -1) "
                                    "hud.setMovieTransparentColor(m, 0, 255, 0, 65535) "
                                    "hud.playMovie(m) hud.pauseMovie(m) hud.stopMovie(m) "
                                    "hud.playMovie(e) hud.stopMovie(l) hud.setMovieTransparentColor(e, 1, 2, 3, 4) "
                                    "probe(hud.setMovieOnStopAction(m, hud.newAction(me)), "
                                    "hud.setMovieOnStopAction(l, hud.newAction(me)))"));
    EXPECT_THAT(player.aCalls, ElementsAre("key 00FF000A", "key 00FFFF2C", "no key", "no key", "play", "pause", "stop"))
        << "only a movie component with a clip is driven";
    EXPECT_THAT(world.Probes(), ElementsAre("true, false"));
    EXPECT_EQ(movie->pSecondaryAction, nullptr) << "the on-stop action is not stored";

    // An unknown name removes the playing clip first; an external path opens through the player.
    ASSERT_TRUE(world.Run(handles + "probe(hud.setMovieClip(m, 'nothing'), hud.setMovieExternalClip(e, '/tmp/a.ogg'), "
                                    "hud.setMovieClip(nil, 'film'))"));
    EXPECT_THAT(world.Probes(), ElementsAre("false, true, false"));
    EXPECT_EQ(movie->pMovie, nullptr);
    EXPECT_EQ(Clip::Live(), 1) << "the removed clip was released";
    // Releases the externally opened clip still held by the second movie, while the player and its
    // call list exist.
    world.Mine().Reset();
    EXPECT_EQ(Clip::Live(), 0);
}

TEST(AIScriptAPI_HUD_Media, RenderAndPixelMapsByName) {
    World world;
    Resource* renderMap = world.Register(Resource::kTypeRenderMap, "rm");
    Resource* pixelMap = world.Register(Resource::kTypePixelMap, "pm");
    ASSERT_TRUE(renderMap && pixelMap);
    HUDElement* shown = world.Mine().CreateElement(HUDElement::kTypePixelMap, "p");
    world.Mine().CreateElement(HUDElement::kTypeLabel, "l");
    // The first probe comes before any map is set and so gives nil. The select('#', ...) calls
    // count returned values, which tells a setter that returns nothing from one that returns nil;
    // both setters must give 0.
    ASSERT_TRUE(world.Run("local p, l = hud.getComponent(me, 'p'), hud.getComponent(me, 'l') "
                          "probe(hud.getPixelMap(p)) "
                          "probe(select('#', hud.setPixelMap(p, 'pm')), select('#', hud.setRenderMap(p, 'rm'))) "
                          "hud.setPixelMap(p, 'none') hud.setRenderMap(p, 'none') "
                          "probe(hud.getPixelMap(p), hud.getPixelMap(l), hud.getPixelMap(nil))"));
    const auto probes = world.Probes();
    ASSERT_EQ(probes.size(), 3u);
    EXPECT_EQ(probes[0], "nil");
    EXPECT_EQ(probes[1], "0, 0");
    // Just the start of the printed handle is compared, as the text after "#" is not fixed by this
    // test.
    EXPECT_EQ(probes[2].compare(0, 4, "h15#"), 0) << probes[2];
    EXPECT_NE(probes[2].find(", nil, nil"), std::string::npos) << probes[2];
    EXPECT_EQ(shown->pPixelMap, pixelMap) << "a name that finds nothing keeps the map";
    EXPECT_EQ(shown->pRenderMap, renderMap);
}

TEST(AIScriptAPI_HUD_Media, ProgressBytesAndSliderRangesAndValues) {
    World world;
    HUDElement* progress = world.Mine().CreateElement(HUDElement::kTypeProgress, "p");
    HUDElement* slider = world.Mine().CreateElement(HUDElement::kTypeSlider, "s");
    world.Mine().CreateElement(HUDElement::kTypeLabel, "l");
    const std::string handles =
        "local p, s, l = hud.getComponent(me, 'p'), hud.getComponent(me, 's'), hud.getComponent(me, 'l') ";
    // The rows share their components and run in order, so the row that reads the initial range 0,
    // 255 must come before those that set one. With the reversed range 20, 10 the first bound wins
    // and 5, 15 and 25 all give 20. Bounds are kept as signed 16-bit numbers: 40000 - 65536 =
    // -25536. A new range leaves the current value alone, so 200 stays until the next set brings
    // it to 10.
    const struct {
        const char* sLua;
        const char* sProbe;
    } cases[] = {
        {"probe(hud.setProgressValue(s, 3), hud.setProgressType(l, 1))", "false, false"},
        {"hud.setProgressValue(p, 256) probe(hud.setProgressValue(p, 256))", "true"},
        {"probe(hud.getSliderRange(s)) probe(hud.getSliderValue(s))", "0, 255|0"},
        {"hud.setSliderRange(s, 10, 20) hud.setSliderValue(s, 5) probe(hud.getSliderValue(s)) "
         "hud.setSliderValue(s, 25) probe(hud.getSliderValue(s)) hud.setSliderValue(s, 15) probe(hud.getSliderValue(s))",
         "10|20|15"},
        {"hud.setSliderRange(s, 20, 10) hud.setSliderValue(s, 5) probe(hud.getSliderValue(s)) "
         "hud.setSliderValue(s, 15) probe(hud.getSliderValue(s)) hud.setSliderValue(s, 25) probe(hud.getSliderValue(s))",
         "20|20|20"},
        {"hud.setSliderRange(s, 40000, -40000) probe(hud.getSliderRange(s))", "-25536, 25536"},
        {"hud.setSliderRange(s, 0, 255) hud.setSliderValue(s, 200) hud.setSliderRange(s, 0, 10) "
         "probe(hud.getSliderValue(s)) hud.setSliderValue(s, 200) probe(hud.getSliderValue(s))",
         "200|10"},
        {"probe(hud.getSliderRange(l)) probe(hud.getSliderValue(l), hud.getSliderValue(nil), "
         "select('#', hud.setSliderRange(l, 1, 2)), select('#', hud.setSliderType(s, 258)))",
         "nil, nil|0, 0, 0, 0"},
    };
    for (const auto& c : cases) {
        // Stops at the first script that fails, since the later rows build on the state it should
        // have left.
        ASSERT_TRUE(world.Run(handles + c.sLua)) << c.sLua;
        std::string joined;
        for (const std::string& probe : world.Probes()) joined += (joined.empty() ? "" : "|") + probe;
        EXPECT_EQ(joined, c.sProbe) << c.sLua;
    }
    EXPECT_EQ(progress->iProgressValue, 0) << "256 keeps its low byte";
    // The slider's type lands in the same field as a progress component's type.
    EXPECT_EQ(slider->iProgressType, 2) << "258 keeps its low byte";
    const struct {
        double fValue;
        u8 iStored;
    } bytes[] = {{300, 44}, {-1, 255}, {255.9, 255}, {1e300, 255}};
    // std::to_string writes plain decimals, so 1e300 becomes a very long but valid Lua number. The
    // rows cover wrapping, 300 - 256 = 44 and -1 to 255, the dropped fraction of 255.9, and a
    // value far beyond any integer, which gives 255.
    for (const auto& b : bytes) {
        ASSERT_TRUE(world.Run(handles + "hud.setProgressValue(p, " + std::to_string(b.fValue) + ")"));
        EXPECT_EQ(progress->iProgressValue, b.iStored) << b.fValue;
    }
    // The one setProgressType call was aimed at the label and returned false, so this component
    // keeps its initial type.
    EXPECT_EQ(progress->iProgressType, 0);
}

// Every row with no arguments, nils, stale and foreign handles, hostile numbers and strings: no Lua error, one
// result count per function. Components of every kind these rows drive are in the sweep's handles.
TEST(AIScriptAPI_HUD_Media, TheSweepFindsNoBrokenRule) {
    World world;
    // Gives the kernel a player for the whole sweep, so setters that open movies have one to ask.
    ClipPlayer player;
    EXPECT_THAT(world.oHarness.Sweep(), IsEmpty());
}

}  // namespace
}  // namespace HUDMediaTest
