#include "tests/demo/DemoTestSupport.h"

#include <sys/stat.h>

#include <cmath>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Sound/WaveMixTestSupport.h"

using namespace DemoTest;

namespace {

// Where the HUD's elements lie on the screen, from the demo writer's template (viewport units -1 to 1, centres).
struct ScreenBox {
    int iLeft, iTop, iRight, iBottom;  // inclusive
    bool Contains(int x, int y) const { return x >= iLeft && x <= iRight && y >= iTop && y <= iBottom; }
};
// Viewport units to the window's pixels.
int PixelX(float x) { return kWindowX + int((x + 1.0f) * 0.5f * kWindowWidth); }
int PixelY(float y) { return kWindowY + int((1.0f - y) * 0.5f * kWindowHeight); }
ScreenBox ViewportBox(float centreX, float centreY, float width, float height) {
    return {PixelX(centreX - width / 2), PixelY(centreY + height / 2), PixelX(centreX + width / 2) - 1,
            PixelY(centreY - height / 2) - 1};
}
const ScreenBox kLabelBox = ViewportBox(0.0f, 0.82f, 1.2f, 0.2f);
const ScreenBox kButtonBox = ViewportBox(0.0f, -0.75f, 0.7f, 0.2f);
// The settings panel low on the left: the list, a quarter of its height a row, three rows filled by the user's AI,
// even rows pale, odd ones slate, the rest the list's dark back; the edit box's pale field below it.
const ScreenBox kListBox = ViewportBox(-0.7f, -0.42f, 0.5f, 0.36f);
const ScreenBox kEditBox = ViewportBox(-0.7f, -0.69f, 0.5f, 0.12f);
const RGB kRowEven = {224, 224, 224};
const RGB kRowOdd = {64, 96, 160};
const RGB kListBack = {32, 32, 32};
const RGB kFieldPale = {240, 240, 224};
const int kHUDTolerance = 12;
// The media panels on the right, in the sky: the movie above the second camera's view of the pile.
const ScreenBox kMoviePanel = ViewportBox(0.75f, 0.5f, 0.36f, 0.3f);
const ScreenBox kViewPanel = ViewportBox(0.75f, 0.17f, 0.36f, 0.26f);
// The camera looks level: the horizon crosses the middle of the window. Between the label and a few rows above
// the horizon, left of the media panels, lies the sky alone, where the cube turns; below it the sea, the terrain,
// the grass and the boxes.
const int kHorizonRow = PixelY(0.0f);
const ScreenBox kSceneBox = {kWindowX, kLabelBox.iBottom + 1, kMoviePanel.iLeft - 9, kHorizonRow - 4};

// The HUD's colours: the label's translucent white over the sky, the button's blue and its orange.
const RGB kLabelBlend = {kSkyColor.r + (255 - kSkyColor.r) * 128 / 255, kSkyColor.g + (255 - kSkyColor.g) * 128 / 255,
                         kSkyColor.b + (255 - kSkyColor.b) * 128 / 255};
const RGB kButtonBlue = {0x20, 0x40, 0xFF};
const RGB kButtonOrange = {255, 136, 0};
// A text pixel differs from the background it is drawn on by at least this much in some channel.
const int kTextContrast = 40;
// Rows the cube's top edge must travel for its clip to count as played.
const int kBobPixels = 20;
// Pixels of the cube: farther than this from the clear colour.
const int kCubeTolerance = 12;

// The tour below the horizon, where the demo writer puts it, in window pixels: the pile of boxes right of the
// middle, the ground its shadows fall on (the low sun throws them to the boxes' right) and lit ground beside them,
// far from the grass on the left.
ScreenBox WindowBox(int left, int top, int right, int bottom) {
    return {kWindowX + left, kWindowY + top, kWindowX + right, kWindowY + bottom};
}
const ScreenBox kPileBox = WindowBox(418, 356, 588, 446);
const ScreenBox kShadowBox = WindowBox(544, 420, 580, 438);
const ScreenBox kLitGroundBox = WindowBox(608, 420, 688, 438);
const ScreenBox kGroundBox = WindowBox(628, 516, 788, 576);
// The sea: a band below the horizon, brighter than the sky by at least this much in each channel.
const int kSeaRows = 60;
const int kSeaBrightness = 25;
// Shadowed ground keeps less than this share of the light the lit ground beside it gets.
const double kShadowShare = 0.7;
// The line the user's AI logs when the sensor box tells it something entered.
const char kSensorLogLine[] = "Something entered the sensor box: a sensor of ID 1";
// How long the boxes may take to fall and come to rest, and the walker to reach the end of its walk: bounds that
// only catch a hang. They are counted in game time, which a frame advances by at most a tenth of a second: at a
// frame a second the walker needs about a minute to reach its end.
const double kRestLimitSeconds = 180.0;
const double kWalkLimitSeconds = 180.0;
// How long the demo may take to show what a test waits for (a turn, a click's answer, the movie, the screen's
// new size): a bound that only catches a hang, since a busy machine drawing in software may manage a frame a second.
const double kShowLimitSeconds = 60.0;
// The walker's picture at the end of its walk, left of the boxes, and where the test looks for it. Its feet stand on
// the bottom row within kWalkRows; its chest sways by its clip, so its sides may stray by kSwayColumns.
const ScreenBox kWalkSearchBox = WindowBox(250, 300, 420, 470);
const ScreenBox kWalkEndBox = WindowBox(325, 350, 337, 391);
const int kWalkRows = 3;
const int kSwayColumns = 8;

// The walker's purple: blue far above red, and further above green.
bool IsWalker(const RGB& c) { return c.b >= c.r + 50 && c.b >= c.g + 80; }
// The bounding box of the walker's pixels in the search box; empty (left > right) if none.
ScreenBox FindWalker(const Screenshot& shot) {
    ScreenBox box = {kScreenWidth, kScreenHeight, -1, -1};
    for (int y = kWalkSearchBox.iTop; y <= kWalkSearchBox.iBottom; ++y)
        for (int x = kWalkSearchBox.iLeft; x <= kWalkSearchBox.iRight; ++x)
            if (IsWalker(shot.At(x, y))) {
                box.iLeft = std::min(box.iLeft, x);
                box.iRight = std::max(box.iRight, x);
                box.iTop = std::min(box.iTop, y);
                box.iBottom = std::max(box.iBottom, y);
            }
    return box;
}
bool WalkerAtTheEnd(const Screenshot& shot) {
    const ScreenBox walker = FindWalker(shot);
    return std::abs(walker.iBottom - kWalkEndBox.iBottom) <= kWalkRows &&
           std::abs(walker.iLeft - kWalkEndBox.iLeft) <= kSwayColumns &&
           std::abs(walker.iRight - kWalkEndBox.iRight) <= kSwayColumns;
}

// The walker's sparks and ribbon: a yellow, red and green high, blue far below green, which neither the sky, the
// grass nor the sand shows, fogged or not.
bool IsSpark(const RGB& c) { return c.r >= 180 && c.g >= 140 && c.b + 80 <= c.g; }
int CountSparks(const Screenshot& shot, const ScreenBox& box) {
    int sparks = 0;
    for (int y = box.iTop; y <= box.iBottom; ++y)
        for (int x = box.iLeft; x <= box.iRight; ++x) sparks += IsSpark(shot.At(x, y));
    return sparks;
}

// Ground: green the strongest channel by far.
bool IsGround(const RGB& c) { return c.g >= c.r + 30 && c.g >= c.b + 30; }
int Brightness(const RGB& c) { return c.r + c.g + c.b; }

// Whether the pixels of the box are the same in both pictures.
bool Unchanged(const Screenshot& a, const Screenshot& b, const ScreenBox& box) {
    for (int y = box.iTop; y <= box.iBottom; ++y)
        for (int x = box.iLeft; x <= box.iRight; ++x)
            if (!Near(a.At(x, y), b.At(x, y), kExactTolerance)) return false;
    return true;
}

// The pixels a few steps inside the window's corners.
const int kCornerInset = 4;

// The log lines of the road from start to the scene, in their order; "*" stands for any text.
const char* const kRoadLogLines[] = {
    "OSVersion : Linux (*)",
    "Plugin Version release : 2.1.5.8",
    "Loading file://*/VyrStartup.zvk",
    "file://*/VyrStartup.zvk loaded",
    "Loading http://127.0.0.1:*/Demo.zvk",
    "http://127.0.0.1:*/Demo.zvk loaded",
    "Scene 'Main' loaded*",
};

// Whether a log line's text (after its time stamp and kind) matches a pattern with one "*".
bool MatchesLogLine(const std::string& line, const std::string& pattern) {
    const size_t marker = line.find("] ... ");
    if (marker == std::string::npos) return false;
    const std::string text = line.substr(marker + 6);
    const size_t star = pattern.find('*');
    if (star == std::string::npos) return text == pattern;
    const std::string head = pattern.substr(0, star), tail = pattern.substr(star + 1);
    return text.size() >= head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The warnings the device's capability probe gives for each extension the driver lacks: the log keeps them and
// standard error shows them, on purpose, on every driver that lacks one.
bool IsCapabilityProbeWarning(const std::string& line) {
    return line.rfind("vyrplayer: warning: GL Extension Not Found : ", 0) == 0;
}

// Whether the pixels a few steps inside the window's two top corners show the sky.
bool TopCornersShowSky(const Screenshot& shot, int left, int top, int width) {
    for (int x : {left + kCornerInset, left + width - 1 - kCornerInset})
        if (!Near(shot.At(x, top + kCornerInset), kSkyColor, kExactTolerance)) return false;
    return true;
}

bool TopCornersShowSky(const Screenshot& shot) { return TopCornersShowSky(shot, kWindowX, kWindowY, kWindowWidth); }

// The four texture colours, told apart by their strongest channels whatever the lighting.
enum TextureColor { kRed, kGreen, kBlue, kYellow, kOther, kMagenta };
TextureColor Classify(const RGB& c) {
    const int high = std::max({c.r, c.g, c.b});
    if (high < 24) return kOther;
    const auto strong = [high](int v) { return v * 10 >= high * 6; };
    const bool r = strong(c.r), g = strong(c.g), b = strong(c.b);
    // Magenta, the missing texture, has no green at all: an edge of red blended into the bluish clear colour
    // keeps some.
    const bool noGreen = c.g * 10 < high * 3;
    if (r && b && noGreen) return kMagenta;
    if (r && b) return kOther;
    if (r && g && !b) return kYellow;
    if (r && !g && !b) return kRed;
    if (g && !r && !b) return kGreen;
    if (b && !r && !g) return kBlue;
    return kOther;
}

// The bounding box of the pixels of the sky area that are not the sky's colour; empty (left > right) if none.
ScreenBox FindCube(const Screenshot& shot) {
    ScreenBox box = {kScreenWidth, kScreenHeight, -1, -1};
    for (int y = kSceneBox.iTop; y <= kSceneBox.iBottom; ++y)
        for (int x = kSceneBox.iLeft; x <= kSceneBox.iRight; ++x)
            if (!Near(shot.At(x, y), kSkyColor, kCubeTolerance)) {
                box.iLeft = std::min(box.iLeft, x);
                box.iRight = std::max(box.iRight, x);
                box.iTop = std::min(box.iTop, y);
                box.iBottom = std::max(box.iBottom, y);
            }
    return box;
}

// Finds the player's window by its title; 0 when it is not there.
Window FindWindow(Display* display, Window parent) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::string(name) == "Veltane") found = children[i];
            XFree(name);
        }
        if (!found) found = FindWindow(display, children[i]);
    }
    if (children) XFree(children);
    return found;
}

// The player on this test's display, each test with user folders of its own.
class DemoAcceptance : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The packs are written and packed once, exactly as `make run` does.
        iPackStatus = RunCommand("bash '" + kScript + "' pack '" + kBuildFolder + "' >/dev/null");
    }
    void SetUp() override {
        ASSERT_EQ(iPackStatus, 0) << "scripts/demo.sh pack failed";
        pDisplay = XOpenDisplay(nullptr);
        ASSERT_NE(pDisplay, nullptr) << "no display: the demo's test runs on a display of its own";
    }
    void TearDown() override {
        if (pDisplay) XCloseDisplay(pDisplay);
    }

    // Waits until the demo shows the sky in its window's top corners; the last screenshot. Fails after
    // kDrawLimit, saving what the screen showed.
    Screenshot WaitUntilDrawn(DemoPlayer& player) {
        const Clock::time_point end = Clock::now() + kDrawLimit;
        for (;;) {
            Screenshot shot(pDisplay);
            if (!shot.IsEmpty() && TopCornersShowSky(shot)) return shot;
            if (Clock::now() >= end || !player.IsRunning()) {
                ADD_FAILURE() << "the demo did not draw within " << kDrawLimit.count() << " s; the screen is in "
                              << shot.Save(TestName()) << "; standard error:\n"
                              << player.StandardError();
                return shot;
            }
            std::this_thread::sleep_for(kPoll);
        }
    }
    // Waits up to `seconds` for a screenshot that satisfies `test`; the last one.
    template <typename Test>
    Screenshot WaitFor(double seconds, Test test) {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        for (;;) {
            Screenshot shot(pDisplay);
            if (test(shot) || Clock::now() >= end) return shot;
            std::this_thread::sleep_for(kPoll);
        }
    }
    // Stops the player with SIGTERM, expecting status 0 before the stop counts as a hang.
    void StopWithSIGTERM(DemoPlayer& player) {
        std::chrono::milliseconds took(0);
        const int status = player.Terminate(kStopHangLimit, took);
        EXPECT_EQ(status, 0) << took.count() << " ms after SIGTERM; standard error:\n"
                             << player.StandardError() << player.HangReport();
    }
    // The player's window: position and size on the screen; false when it is not found.
    bool WindowGeometry(int& x, int& y, int& width, int& height) {
        const Window window = FindWindow(pDisplay, DefaultRootWindow(pDisplay));
        XWindowAttributes attributes;
        Window child = 0;
        if (!window || !XGetWindowAttributes(pDisplay, window, &attributes) ||
            !XTranslateCoordinates(pDisplay, window, DefaultRootWindow(pDisplay), 0, 0, &x, &y, &child))
            return false;
        width = attributes.width;
        height = attributes.height;
        return true;
    }
    static std::string TestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
    // Clicks the left button at a screen point as a person does: the pointer comes to rest there first, then the
    // button is held long enough for several frames to see it.
    static bool Click(int x, int y) {
        return Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) +
                       " sleep 0.1 mousedown 1 sleep 0.2 mouseup 1");
    }

    static int iPackStatus;
    Display* pDisplay = nullptr;
    UserFolders oFolders;
};

int DemoAcceptance::iPackStatus = -1;

TEST_F(DemoAcceptance, LoadsThroughTheLoadingPackIntoTheSceneAndStopsOnSIGTERM) {
    DemoPlayer player(oFolders, {"ALSOFT_DRIVERS=null"});
    WaitUntilDrawn(player);
    StopWithSIGTERM(player);

    const std::vector<std::string> log = Lines(ReadText(oFolders.LogFile()));
    size_t next = 0;
    for (const char* pattern : kRoadLogLines) {
        while (next < log.size() && !MatchesLogLine(log[next], pattern)) ++next;
        EXPECT_LT(next, log.size()) << "no line \"" << pattern << "\" in its place in " << oFolders.LogFile();
        if (next == log.size()) break;
        ++next;
    }
    EXPECT_FALSE(HasSanitizerReport(player.StandardError())) << player.StandardError();
}

TEST_F(DemoAcceptance, StandardErrorHoldsNoLineOfTheLog) {
    DemoPlayer player(oFolders, {"ALSOFT_DRIVERS=null"});
    WaitUntilDrawn(player);
    StopWithSIGTERM(player);
    for (const std::string& line : Lines(player.StandardError())) {
        EXPECT_TRUE(IsCapabilityProbeWarning(line)) << "standard error holds: " << line;
    }
}

TEST_F(DemoAcceptance, DrawsTheLitTexturedCubeTheLabelAndTheBlueButton) {
    DemoPlayer player(oFolders, {"ALSOFT_DRIVERS=null"});
    const Screenshot shot = WaitUntilDrawn(player);
    EXPECT_TRUE(TopCornersShowSky(shot)) << shot.Save(TestName());

    const ScreenBox cube = FindCube(shot);
    ASSERT_LE(cube.iLeft, cube.iRight) << "no cube in " << shot.Save(TestName());
    int counts[kMagenta + 1] = {};
    // The camera looks up at the cube: the upper half of its picture shows its sides, the lowest rows its bottom,
    // which the low sun never reaches. The cube turns, and the frame read may catch it at any angle: the sun
    // shines from the camera's left, so whatever the angle the side at the left of the picture is turned to it
    // (the side square to the camera when no other shows), while the side on the right may be turned away and
    // get no more light than the bottom. The sides' light is read in the left fifth of the picture.
    const int sideRows = (cube.iBottom - cube.iTop) / 2, bottomBand = (cube.iBottom - cube.iTop) / 12;
    const int sunnyColumns = (cube.iRight - cube.iLeft + 1) / 5;
    double sideLight = 0, bottomLight = 0;
    int sidePixels = 0, bottomPixels = 0;
    for (int y = cube.iTop; y <= cube.iBottom; ++y)
        for (int x = cube.iLeft; x <= cube.iRight; ++x) {
            const RGB c = shot.At(x, y);
            if (Near(c, kSkyColor, kCubeTolerance)) continue;
            ++counts[Classify(c)];
            const int light = std::max({c.r, c.g, c.b});
            if (y < cube.iTop + sideRows && x < cube.iLeft + sunnyColumns) sideLight += light, ++sidePixels;
            if (y > cube.iBottom - bottomBand) bottomLight += light, ++bottomPixels;
        }
    for (TextureColor colour : {kRed, kGreen, kBlue, kYellow})
        EXPECT_GT(counts[colour], 20) << "texture colour " << colour << " missing; " << shot.Save(TestName());
    EXPECT_EQ(counts[kMagenta], 0) << "magenta: a texture did not load; " << shot.Save(TestName());
    ASSERT_GT(sidePixels, 0);
    ASSERT_GT(bottomPixels, 0);
    EXPECT_GT(sideLight / sidePixels, 1.3 * bottomLight / bottomPixels)
        << "the side turned to the sun is not lit: " << sideLight / sidePixels << " against the bottom's "
        << bottomLight / bottomPixels << "; " << shot.Save(TestName());

    // The label: its translucent background over the sky (measured at its left end, clear of the text),
    // and text inside it.
    const int labelMiddle = (kLabelBox.iTop + kLabelBox.iBottom) / 2;
    EXPECT_TRUE(Near(shot.At(kLabelBox.iLeft + kCornerInset, labelMiddle), kLabelBlend, kExactTolerance))
        << ToText(shot.At(kLabelBox.iLeft + kCornerInset, labelMiddle)) << " for " << ToText(kLabelBlend);
    int textPixels = 0;
    for (int y = kLabelBox.iTop; y <= kLabelBox.iBottom; ++y)
        for (int x = kLabelBox.iLeft; x <= kLabelBox.iRight; ++x)
            if (!Near(shot.At(x, y), kLabelBlend, kTextContrast)) ++textPixels;
    EXPECT_GT(textPixels, 20) << "no text in the label; " << shot.Save(TestName());
    EXPECT_TRUE(Near(shot.At(kButtonBox.iLeft + kCornerInset, (kButtonBox.iTop + kButtonBox.iBottom) / 2),
                     kButtonBlue, kExactTolerance))
        << "the button is not blue; " << shot.Save(TestName());

    // The settings panel: the list's rows, probed at their right end, clear of their centred texts, text in the
    // first row, and the edit box's field at its right end.
    const std::string hudPicture = shot.SaveTo(kShotFolder, "demo-hud");
    const int rowHeight = (kListBox.iBottom - kListBox.iTop + 1) / 4, probeX = kListBox.iRight - kCornerInset;
    const RGB rows[] = {kRowEven, kRowOdd, kRowEven, kListBack};
    for (int row = 0; row < 4; ++row) {
        const RGB c = shot.At(probeX, kListBox.iTop + row * rowHeight + rowHeight / 2);
        EXPECT_TRUE(Near(c, rows[row], kHUDTolerance)) << "list row " << row << ": " << ToText(c) << "; " << hudPicture;
    }
    int rowText = 0;
    for (int y = kListBox.iTop + 2; y < kListBox.iTop + rowHeight - 2; ++y)
        for (int x = kListBox.iLeft; x <= kListBox.iRight; ++x) rowText += !Near(shot.At(x, y), kRowEven, kTextContrast);
    EXPECT_GT(rowText, 20) << "no text in the list's first row; " << hudPicture;
    const RGB field = shot.At(kEditBox.iRight - kCornerInset, (kEditBox.iTop + kEditBox.iBottom) / 2);
    EXPECT_TRUE(Near(field, kFieldPale, kHUDTolerance)) << "the edit box: " << ToText(field) << "; " << hudPicture;
    StopWithSIGTERM(player);
}

TEST_F(DemoAcceptance, TheCubeTurnsAndTheHUDStays) {
    DemoPlayer player(oFolders, {"ALSOFT_DRIVERS=null"});
    const Screenshot first = WaitUntilDrawn(player);
    // A busy machine may draw few frames: wait, within a bound that only catches a hang, until the cube has
    // turned far enough to change more than a few pixels of the sky. Below the horizon the sea's waves, the grass
    // in the wind and the falling boxes change pixels of their own.
    const auto changedPixels = [&](const Screenshot& shot) {
        int count = 0;
        for (int y = kSceneBox.iTop; y <= kSceneBox.iBottom; ++y)
            for (int x = kSceneBox.iLeft; x <= kSceneBox.iRight; ++x)
                count += Near(first.At(x, y), shot.At(x, y), kExactTolerance) ? 0 : 1;
        return count;
    };
    const Screenshot second = WaitFor(kShowLimitSeconds, [&](const Screenshot& shot) { return changedPixels(shot) > 100; });
    const ScreenBox cube = FindCube(first), later = FindCube(second);
    const ScreenBox turning = {std::min(cube.iLeft, later.iLeft), std::min(cube.iTop, later.iTop),
                               std::max(cube.iRight, later.iRight), std::max(cube.iBottom, later.iBottom)};
    int changed = 0, outside = 0;
    for (int y = kSceneBox.iTop; y <= kSceneBox.iBottom; ++y)
        for (int x = kSceneBox.iLeft; x <= kSceneBox.iRight; ++x)
            if (!Near(first.At(x, y), second.At(x, y), kExactTolerance)) {
                ++changed;
                if (!turning.Contains(x, y)) ++outside;
            }
    EXPECT_GT(changed, 100) << "the cube does not turn; " << second.Save(TestName());
    EXPECT_EQ(outside, 0) << "pixels of the sky changed outside the cube's box; " << first.Save(TestName() + "-first")
                          << " " << second.Save(TestName() + "-second");
    StopWithSIGTERM(player);
}

TEST_F(DemoAcceptance, TheCubeRisesAndFallsByItsClip) {
    DemoPlayer player(oFolders, {"ALSOFT_DRIVERS=null"});
    WaitUntilDrawn(player);
    // The clip lifts the cube by a quarter of its side once every two seconds: its top edge comes to stand at
    // heights far more apart than its turning alone moves it (watched within a bound that only catches a hang,
    // since a busy machine may draw few frames).
    int highest = kScreenHeight, lowest = 0;
    WaitFor(kShowLimitSeconds, [&](const Screenshot& shot) {
        const ScreenBox cube = FindCube(shot);
        if (cube.iLeft <= cube.iRight) {
            highest = std::min(highest, cube.iTop);
            lowest = std::max(lowest, cube.iTop);
        }
        return lowest - highest >= kBobPixels;
    });
    EXPECT_GE(lowest - highest, kBobPixels) << "top edge between rows " << highest << " and " << lowest;
    StopWithSIGTERM(player);
}

TEST_F(DemoAcceptance, AClickOnTheButtonTurnsItOrangeAndAClickBesideItChangesNothing) {
    DemoPlayer player(oFolders, {"ALSOFT_DRIVERS=null"});
    WaitUntilDrawn(player);
    const int y = (kButtonBox.iTop + kButtonBox.iBottom) / 2;
    const int probeX = kButtonBox.iLeft + kCornerInset;
    const auto buttonIs = [&](const RGB& colour) {
        return [&, colour](const Screenshot& shot) { return Near(shot.At(probeX, y), colour, kExactTolerance); };
    };
    ASSERT_TRUE(Click(kButtonBox.iRight + 40, y));
    const Screenshot beside = WaitFor(0.5, buttonIs(kButtonOrange));
    EXPECT_TRUE(Near(beside.At(probeX, y), kButtonBlue, kExactTolerance)) << "a click beside the button changed it; "
                                                                          << beside.Save(TestName());
    ASSERT_TRUE(Click((kButtonBox.iLeft + kButtonBox.iRight) / 2, y));
    const Screenshot on = WaitFor(kShowLimitSeconds, buttonIs(kButtonOrange));
    EXPECT_TRUE(Near(on.At(probeX, y), kButtonOrange, kExactTolerance)) << ToText(on.At(probeX, y)) << "; "
                                                                        << on.Save(TestName());
    StopWithSIGTERM(player);
}

TEST_F(DemoAcceptance, TheTourShowsSkySeaTerrainTheRestingBoxesShadowsTheWalkersEndAndTheSensorTellsOnce) {
    DemoPlayer player(oFolders, {"ALSOFT_DRIVERS=null"});
    WaitUntilDrawn(player);
    // The boxes fall and come to rest, and the walker walks into the sensor box's volume beside its path: the
    // user's AI logs the sensor's news, once, and the pile's pixels stop changing.
    const auto sensorLines = [&]() {
        const std::vector<std::string> log = Lines(ReadText(oFolders.LogFile()));
        return std::count_if(log.begin(), log.end(),
                             [](const std::string& line) { return MatchesLogLine(line, kSensorLogLine); });
    };
    // The frame the news is logged in: the walker at the sensor box, under its sparks, its ribbon behind it.
    const Screenshot told = WaitFor(kRestLimitSeconds, [&](const Screenshot&) { return sensorLines() > 0; });
    const std::string toldPicture = told.SaveTo(kShotFolder, "demo-tour-sensor");
    EXPECT_EQ(sensorLines(), 1) << "the sensor's news in " << oFolders.LogFile();
    EXPECT_GT(CountSparks(told, kWalkSearchBox), 40) << "no sparks or ribbon about the walker; " << toldPicture;

    Screenshot previous(pDisplay), before = previous;
    const Screenshot rest = WaitFor(kRestLimitSeconds, [&](const Screenshot& shot) {
        const bool still = Unchanged(previous, shot, kPileBox);
        before = previous;
        previous = shot;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return still;
    });
    const std::string picture = rest.SaveTo(kShotFolder, "demo-tour");
    EXPECT_EQ(sensorLines(), 1) << "the sensor's news in " << oFolders.LogFile();
    EXPECT_TRUE(Unchanged(before, rest, kPileBox)) << "the boxes do not come to rest; " << picture;

    // The sky above the horizon, beside the cube.
    EXPECT_TRUE(Near(rest.At(kWindowX + 100, (kSceneBox.iTop + kSceneBox.iBottom) / 2), kSkyColor, kExactTolerance))
        << picture;
    // The sea just below the horizon in the middle of the window, brighter than the sky.
    int seaRows = 0;
    for (int y = kHorizonRow; y < kHorizonRow + kSeaRows; ++y) {
        const RGB c = rest.At(kWindowX + kWindowWidth / 2, y);
        seaRows += c.r >= kSkyColor.r + kSeaBrightness && c.g >= kSkyColor.g + kSeaBrightness &&
                   c.b >= kSkyColor.b + kSeaBrightness;
    }
    EXPECT_GT(seaRows, 0) << "no sea at the horizon; " << picture;
    // Lit ground.
    int ground = 0, groundPixels = 0;
    for (int y = kGroundBox.iTop; y <= kGroundBox.iBottom; ++y)
        for (int x = kGroundBox.iLeft; x <= kGroundBox.iRight; ++x) ground += IsGround(rest.At(x, y)), ++groundPixels;
    EXPECT_EQ(ground, groundPixels) << "the terrain is not where it lies; " << picture;
    // The shadow: ground right of the pile far darker than the lit ground beside it.
    double lit = 0;
    int litPixels = 0, shadowed = 0;
    for (int y = kLitGroundBox.iTop; y <= kLitGroundBox.iBottom; ++y)
        for (int x = kLitGroundBox.iLeft; x <= kLitGroundBox.iRight; ++x)
            if (IsGround(rest.At(x, y))) lit += Brightness(rest.At(x, y)), ++litPixels;
    ASSERT_GT(litPixels, 0) << picture;
    lit /= litPixels;
    for (int y = kShadowBox.iTop; y <= kShadowBox.iBottom; ++y)
        for (int x = kShadowBox.iLeft; x <= kShadowBox.iRight; ++x)
            shadowed += Brightness(rest.At(x, y)) < kShadowShare * lit;
    EXPECT_GT(shadowed, 100) << "no shadow right of the boxes; " << picture;

    // The walker comes to the end of its walk, left of the boxes.
    const Screenshot walked = WaitFor(kWalkLimitSeconds, WalkerAtTheEnd);
    const std::string walkedPicture = walked.SaveTo(kShotFolder, "demo-tour-walked");
    const ScreenBox walker = FindWalker(walked);
    EXPECT_TRUE(WalkerAtTheEnd(walked)) << "the walker stands in columns " << walker.iLeft << " to " << walker.iRight
                                        << ", its feet on row " << walker.iBottom << "; " << walkedPicture;
    // Standing, it still has its sparks rising above its head.
    const ScreenBox overHead = {walker.iLeft - 20, walker.iTop - 60, walker.iRight + 20, walker.iTop - 1};
    EXPECT_GT(CountSparks(walked, overHead), 10) << "no sparks above the walker; " << walkedPicture;
    StopWithSIGTERM(player);
    EXPECT_EQ(sensorLines(), 1) << "the sensor told the user again";
    EXPECT_FALSE(HasSanitizerReport(player.StandardError())) << player.StandardError();
}

// What the sound device mixes, as OpenAL Soft's wave driver writes it: 16-bit stereo at 44100 Hz, read in windows
// of 50 ms. The demo's tune holds pure tones below 500 Hz; the walker's chime is a tone of 1500 Hz.
const int kWaveFrequency = 44100;
const int kWaveFrameBytes = 4;
const int kWindowFrames = kWaveFrequency / 20;
const double kChimeHertz = 1500.0;
// Levels, of 32767: a window holds the tune when its mean level passes kHeard; it holds the chime when the chime's
// tone alone passes kHeard, and not when that tone stays under kSilent.
const double kHeard = 1500.0, kSilent = 400.0;
// How far a movie pixel may stray between two frames showing the same colour.
const int kMovieWaver = 24;
// The chime may come this long before the test saw the sensor's line in the log (the line and the chime come from
// two AIs of one frame), and lasts this long; the file's last windows may hold the device's stop.
const double kChimeLeadSeconds = 0.5, kChimeSeconds = 1.0, kStopSeconds = 0.25;

// One window of the left channel: its mean level and the amplitude of one frequency in it.
struct WaveWindow {
    double fLevel, fTone;
};
std::vector<WaveWindow> ReadWindows(const std::vector<short>& samples, double hertz) {
    std::vector<WaveWindow> windows;
    const double step = 2.0 * std::cos(2.0 * M_PI * hertz / kWaveFrequency);
    for (size_t start = 0; (start + kWindowFrames) * 2 <= samples.size(); start += kWindowFrames) {
        double power = 0, s1 = 0, s2 = 0;
        for (size_t i = start; i < start + kWindowFrames; ++i) {
            const double x = samples[i * 2];
            power += x * x;
            const double s0 = x + step * s1 - s2;  // Goertzel's filter
            s2 = s1, s1 = s0;
        }
        const double tone = std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - step * s1 * s2)) * 2.0 / kWindowFrames;
        windows.push_back({std::sqrt(power / kWindowFrames), tone});
    }
    return windows;
}
long FileSize(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? long(status.st_size) : 0;
}
// Pixels of the box that differ between two pictures by more than the tolerance.
int ChangedPixels(const Screenshot& a, const Screenshot& b, const ScreenBox& box, int tolerance = kExactTolerance) {
    int changed = 0;
    for (int y = box.iTop; y <= box.iBottom; ++y)
        for (int x = box.iLeft; x <= box.iRight; ++x) changed += !Near(a.At(x, y), b.At(x, y), tolerance);
    return changed;
}

TEST_F(DemoAcceptance, TheTourPlaysItsTuneTheWalkersChimeWhenTheSensorFiresTheMovieAndTheSecondCamerasView) {
    const std::string wave = oFolders.Path() + "/mixed.wav", conf = oFolders.Path() + "/alsoft.conf";
    std::ofstream(conf) << "[general]\nsample-type = int16\nchannels = stereo\nfrequency = " << kWaveFrequency
                        << "\n[wave]\nfile = " << wave << "\n";
    DemoPlayer player(oFolders, {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf});
    WaitUntilDrawn(player);

    // The movie plays in its panel: its picture is 8 bars wide, white on the left, black on the right, over a band
    // along its bottom quarter whose shades change from frame to frame under the bars, which stay.
    const int bandTop = kMoviePanel.iBottom - (kMoviePanel.iBottom - kMoviePanel.iTop) / 4 + 2;
    const ScreenBox band = {kMoviePanel.iLeft, bandTop, kMoviePanel.iRight, kMoviePanel.iBottom};
    const ScreenBox bars = {kMoviePanel.iLeft, kMoviePanel.iTop, kMoviePanel.iRight, bandTop - 6};
    const int barWidth = (kMoviePanel.iRight - kMoviePanel.iLeft + 1) / 8, barsMiddle = (bars.iTop + bars.iBottom) / 2;
    const auto barsShow = [&](const Screenshot& shot) {
        return Near(shot.At(kMoviePanel.iLeft + barWidth / 2, barsMiddle), {235, 235, 235}, kMovieWaver) &&
               Near(shot.At(kMoviePanel.iRight - barWidth / 2, barsMiddle), {16, 16, 16}, kMovieWaver);
    };
    const Screenshot shown = WaitFor(kShowLimitSeconds, barsShow);
    const Screenshot played = WaitFor(kShowLimitSeconds, [&](const Screenshot& shot) { return ChangedPixels(shown, shot, band) > 200; });
    const std::string moviePicture = played.SaveTo(kShotFolder, "demo-media");
    EXPECT_TRUE(barsShow(played)) << "no movie in its panel; " << moviePicture;
    EXPECT_GT(ChangedPixels(shown, played, band), 200) << "the movie does not play; " << moviePicture;
    // The encoder's losses differ from frame to frame: a bar's shade may waver, never turn to another bar's.
    EXPECT_LT(ChangedPixels(shown, played, bars, kMovieWaver), 50) << "the movie's bars move; " << moviePicture;

    // The second camera's view: the pile from above, on ground; no sky.
    int ground = 0, boxes = 0, sky = 0, viewPixels = 0;
    for (int y = kViewPanel.iTop; y <= kViewPanel.iBottom; ++y)
        for (int x = kViewPanel.iLeft; x <= kViewPanel.iRight; ++x, ++viewPixels) {
            const RGB c = played.At(x, y);
            ground += IsGround(c);
            boxes += c.r >= c.g + 30 && c.g >= c.b + 20;
            sky += Near(c, kSkyColor, kCubeTolerance);
        }
    EXPECT_GT(ground, viewPixels / 3) << "no ground in the second camera's view; " << moviePicture;
    EXPECT_GT(boxes, 100) << "no boxes in the second camera's view; " << moviePicture;
    EXPECT_EQ(sky, 0) << "the sky shows through the second camera's view; " << moviePicture;

    // The sensor fires: the file's length is read before the log, so that the chime, played after the line is
    // logged, lies past it in the file.
    long before = 0;
    const auto told = [&](const Screenshot&) {
        const long size = FileSize(wave);
        const std::vector<std::string> log = Lines(ReadText(oFolders.LogFile()));
        if (std::any_of(log.begin(), log.end(), [](const std::string& line) { return MatchesLogLine(line, kSensorLogLine); }))
            return true;
        before = size;
        return false;
    };
    ASSERT_TRUE(told(WaitFor(kRestLimitSeconds, told))) << "the sensor did not fire";
    // Give the chime twice its length to be written. The movie, four seconds long, has come to its end by then: it
    // plays on from its start.
    const Screenshot chimed = WaitFor(2 * kChimeSeconds, [](const Screenshot&) { return false; });
    const auto playsOn = [&](const Screenshot& shot) { return barsShow(shot) && ChangedPixels(chimed, shot, band) > 200; };
    const Screenshot replayed = WaitFor(kShowLimitSeconds, playsOn);
    EXPECT_TRUE(playsOn(replayed)) << "the movie stopped at its end; " << replayed.SaveTo(kShotFolder, "demo-media-later");
    StopWithSIGTERM(player);

    const std::vector<short> samples = WaveMixTest::ReadWave(wave);
    const std::vector<WaveWindow> windows = ReadWindows(samples, kChimeHertz);
    const double windowSeconds = double(kWindowFrames) / kWaveFrequency;
    const long headerBytes = FileSize(wave) - long(samples.size() * sizeof(short));
    const long firedWindow = (before - headerBytes) / kWaveFrameBytes / kWindowFrames;
    const long quietUntil = firedWindow - long(kChimeLeadSeconds / windowSeconds);
    // The last windows may hold the device's stop.
    const long heardBy = long(windows.size()) - long(kStopSeconds / windowSeconds);
    ASSERT_GT(quietUntil, 0) << "the sensor fired before the sound began";
    ASSERT_GT(heardBy, firedWindow + long(kChimeSeconds / windowSeconds))
        << "the wave file stops " << windows.size() * windowSeconds << " s in, the sensor fired "
        << firedWindow * windowSeconds << " s in";
    // The tune: from the first window that holds it, every window up to the chime's bound holds it.
    long tuneStart = 0;
    while (tuneStart < heardBy && windows[tuneStart].fLevel < kHeard) ++tuneStart;
    EXPECT_LT(tuneStart, quietUntil) << "the tune did not play before the sensor fired";
    // The tune's volume rises over its first half second.
    int silentWindows = 0;
    for (long w = tuneStart + long(0.5 / windowSeconds); w < heardBy; ++w) silentWindows += windows[w].fLevel < kHeard;
    EXPECT_EQ(silentWindows, 0) << "the tune stops";
    // The chime: never before the sensor fires, then within the bound.
    long chime = 0;
    while (chime < heardBy && windows[chime].fTone < kSilent) ++chime;
    EXPECT_GE(chime, quietUntil) << "the chime came " << (firedWindow - chime) * windowSeconds << " s before the sensor fired";
    double loudest = 0;
    for (long w = quietUntil; w < heardBy; ++w) loudest = std::max(loudest, windows[w].fTone);
    EXPECT_GT(loudest, kHeard) << "no chime after the sensor fired";
    EXPECT_FALSE(HasSanitizerReport(player.StandardError())) << player.StandardError();
}

TEST_F(DemoAcceptance, AltReturnTogglesFullScreenOncePerPressAndBack) {
    DemoPlayer player(oFolders, {"ALSOFT_DRIVERS=null"});
    WaitUntilDrawn(player);
    // The keys go to the window under the pointer: there is no window manager to give it the focus.
    ASSERT_TRUE(Xdotool("mousemove " + std::to_string(kWindowX + kWindowWidth / 2) + " " +
                        std::to_string(kWindowY + kWindowHeight / 2)));
    // The player looks at the keys once a frame, and a busy machine drawing in software may take more than a second
    // for one: each press is held until its change shows, then a while longer, and only then let go.
    const std::string down = "keydown alt+Return", up = "keyup alt+Return";
    const auto fullScreen = [](const Screenshot& shot) { return TopCornersShowSky(shot, 0, 0, kScreenWidth); };
    const auto windowed = [](const Screenshot& shot) {
        return TopCornersShowSky(shot) && Near(shot.At(kCornerInset, kCornerInset), kRootBlack, 0);
    };

    ASSERT_TRUE(Xdotool(down));
    Screenshot shot = WaitFor(kShowLimitSeconds, fullScreen);
    EXPECT_TRUE(fullScreen(shot)) << "not full screen: " << shot.Save(TestName() + "-full");
    // Held over many frames, the press toggled once: the screen stays full.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shot = Screenshot(pDisplay);
    EXPECT_TRUE(fullScreen(shot)) << "the press toggled more than once: " << shot.Save(TestName() + "-full-later");
    ASSERT_TRUE(Xdotool(up));

    ASSERT_TRUE(Xdotool(down));
    shot = WaitFor(kShowLimitSeconds, windowed);
    EXPECT_TRUE(windowed(shot)) << "not back in its window: " << shot.Save(TestName() + "-windowed");
    ASSERT_TRUE(Xdotool(up));
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(WindowGeometry(x, y, width, height));
    EXPECT_EQ(std::vector<int>({x, y, width, height}),
              std::vector<int>({kWindowX, kWindowY, kWindowWidth, kWindowHeight}));
    StopWithSIGTERM(player);
    EXPECT_FALSE(HasSanitizerReport(player.StandardError())) << player.StandardError();
}

TEST_F(DemoAcceptance, WithoutASoundDriverTheDemoWarnsDrawsAndEndsWith0) {
    DemoPlayer player(oFolders, {"ALSOFT_DRIVERS=nosuchdriver"});
    WaitUntilDrawn(player);
    StopWithSIGTERM(player);
    const std::vector<std::string> lines = Lines(player.StandardError());
    // The client tries the device again for each pack it opens, and the log says so each time.
    const size_t warnings =
        std::count(lines.begin(), lines.end(), std::string("vyrplayer: warning: OpenAL could not be initialized."));
    EXPECT_GE(warnings, 1u) << player.StandardError();
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("vyrplayer: error:"), std::string::npos) << line;
    }
    EXPECT_FALSE(HasSanitizerReport(player.StandardError())) << player.StandardError();
}

// Failures that end the player at once: a status, a bounded standard error, no crash and no sanitizer report.
TEST_F(DemoAcceptance, FailuresEndWithTheirStatusAndNoCrash) {
    enum DataPack { kBuilt, kMissing, kCutShort };
    struct Case {
        const char* sName;
        std::string sServerArguments;  // empty: this test's display
        DataPack iDataPack;
        int iStatus;
        int iMaxStandardErrorLines;
    };
    const Case cases[] = {
        {"Xvfb without GLX", "-screen 0 1024x768x24 -extension GLX", kBuilt, 2, 1},
        // The loading game launches the served pack; its failure, to download or to open, is the game's.
        {"no Demo.zvk on the server", "", kMissing, 2, 10},
        {"a Demo.zvk cut short", "", kCutShort, 2, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        UserFolders folders;
        const std::string packs = folders.Path() + "/packs";
        // The folder the demo's script serves; the loading pack is the player's own.
        if (c.iDataPack != kBuilt) {
            ASSERT_EQ(RunCommand("mkdir -p '" + packs + "'"), 0);
        }
        if (c.iDataPack == kCutShort) {
            const std::string demo = kBuildFolder + "/demo/Demo.zvk";
            ASSERT_EQ(RunCommand("head -c $(( $(stat -c %s '" + demo + "') / 2 )) '" + demo + "' > '" + packs +
                                 "/Demo.zvk'"),
                      0);
        }
        DemoPlayer player(folders, {"ALSOFT_DRIVERS=null"}, c.iDataPack != kBuilt ? packs : "", c.sServerArguments);
        const int status = player.WaitForExit(std::chrono::milliseconds(60000));
        const std::string err = player.StandardError();
        if (DisplayFailed(status, err)) {
            ADD_FAILURE() << "the player's display failed, so its run tells nothing: " << err;
            continue;
        }
        EXPECT_EQ(status, c.iStatus);
        EXPECT_LE(Lines(err).size(), size_t(c.iMaxStandardErrorLines)) << err;
        if (c.iMaxStandardErrorLines > 0) {
            EXPECT_FALSE(err.empty()) << "the failure is not reported";
        }
        EXPECT_FALSE(HasSanitizerReport(err)) << err;
    }
}

}  // namespace
