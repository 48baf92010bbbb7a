/*
 * Drives the `animation` script functions through Lua and checks the answers, mostly by reading
 * each setting back with its getter. The fixture builds a bank with two clips, gives it to the
 * harness object's controller, and offers that object and a bare one to Lua through obj(i). Call
 * turns one script call into a text that starts with the number of results, so a function
 * returning nothing is told apart from one returning nil. Settings without a getter in these tests
 * are read from the controller itself.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Animation.h"

#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Animation/AnimTestSupport.h"

#include "EngineCore/HighLevel/API/ObjectPackageTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ObjectPackageTest::Objects;
using ObjectPackageTest::PushObject;

namespace {

// obj(0): the harness object, with an animation controller whose bank holds clip 0 (0 to 30) and clip 2 (5 to
// 25); obj(1): an object without one.
class AnimationPackage : public ::testing::Test {
protected:
    void SetUp() override {
        pBank = AnimTestSupport::NewBank();
        // Each row is a slot in the bank, the first key frame and the last one. Slot 1 stays
        // empty, which gives the tests a clip that does not exist.
        const u32 ranges[][3] = {{0, 0, 30}, {2, 5, 25}};
        for (const auto& range : ranges) {
            AnimTestSupport::ClipPtr clip = AnimTestSupport::NewClip();
            clip->AddChannel(String("Cube"));
            // Channels are looked up by the CRC of their name, so the string has to match the one
            // given to AddChannel.
            AnimChannel* channel = clip->GetChannel(Crc32::Compute(String("Cube")));
            channel->AddTrack(AnimTrack::kTypeTranslation);
            AnimCurve& curve = channel->GetTrack(AnimTrack::kTypeTranslation)->GetCurve();
            curve.SetKeyType(AnimCurve::kKeyTypeVector3);
            curve.AddKey(range[1], Vector3(0, 0, 0));
            curve.AddKey(range[2], Vector3(0, 1, 0));
            // The range is derived from the keys, so it is computed once both are in; clip 2 then
            // spans 5 to 25.
            clip->ComputeKeyFrameRange();
            pBank->SetClip(range[0], clip.get());
        }
        oHarness.pObject->CreateAnimController();
        pController = oHarness.pObject->pAnimController;
        pController->SetAnimBank(pBank.get());
        // The order of these two lines decides what obj(0) and obj(1) mean.
        Objects().push_back(oHarness.pObject);
        Objects().push_back(ObjectTest::NewObject(0));
        lua_register(oHarness.State(), "obj", PushObject);
    }
    void TearDown() override {
        // The bare object was created by SetUp, so its reference is given back here; the other one
        // comes from the harness. The list outlives the fixture and must be emptied, or the next
        // test would find old objects at obj(0) and obj(1).
        Objects()[1]->Release();
        Objects().clear();
    }
    // Returns the results of one call, led by their count.
    std::string Call(const std::string& call) {
        // The vararg function is needed to count: select('#', ...) includes nil results. A setter
        // gives "0", and a getter that reads 5 gives "1, 5".
        EXPECT_TRUE(oHarness.RunOnObject("local function p(...) probe(select('#', ...), ...) end p(" + call + ")"))
            << call;
        const std::vector<std::string> probes = oHarness.TakeProbes();
        return probes.empty() ? "" : probes[0];
    }

    Harness oHarness;
    AnimTestSupport::BankPtr pBank;
    AnimController* pController = nullptr;
};

TEST_F(AnimationPackage, RecordsAndConstants) {
    EXPECT_STREQ("animation", oAIScriptAPI_Animation.GetName());
    EXPECT_EQ(22u, oAIScriptAPI_Animation.GetFunctionsCount());
    EXPECT_EQ(5u, oAIScriptAPI_Animation.GetConstantsCount());
    EXPECT_EQ("5, 0, 1, 2, 3, 4",
              Call("animation.kPlaybackModeOnce, animation.kPlaybackModeOnceReversed, animation.kPlaybackModeLoop, "
                   "animation.kPlaybackModeLoopReversed, animation.kPlaybackModeLoopMirrored"));
}

TEST_F(AnimationPackage, AHandlerDrivesTheLayers) {
    struct Row {
        const char* pCall;
        const char* pResult;
    };
    // The rows run in order on one controller and build on each other. Indices and modes keep
    // their low byte: mode 258 reads back as 2, layer 256 is layer 0, and clip 258 is clip 2.
    // Layer 8 is past the last one, so setting it does nothing, reading it gives 0, and matching a
    // cursor to it leaves 12.5 in place. Moving the first key frame to 20 pulls the cursor from
    // 12.5 up to 20. Levels are held between 0 and 1, so 1.5 becomes 1 and -1 becomes 0.
    const Row kRows[] = {
        {"animation.getPlaybackIgnoreNotAnimatedChannels(obj(0), 0)", "1, true"},
        {"animation.getPlaybackIgnoreIfCursorOutOfRange(obj(0), 0)", "1, true"},
        {"animation.changeClip(obj(0), 0, 2)", "0"},
        {"animation.getPlaybackCursor(obj(0), 0)", "1, 5"},
        {"animation.getPlaybackKeyFrameEnd(obj(0), 0)", "1, 25"},
        {"animation.setPlaybackMode(obj(0), 0, animation.kPlaybackModeOnce)", "0"},
        {"animation.getPlaybackMode(obj(0), 0)", "1, 0"},
        {"animation.setPlaybackMode(obj(0), 0, 258)", "0"},
        {"animation.getPlaybackMode(obj(0), 0)", "1, 2"},
        {"animation.setPlaybackCursor(obj(0), 1, 12.5)", "0"},
        {"animation.matchPlaybackCursor(obj(0), 0, 1)", "0"},
        {"animation.getPlaybackCursor(obj(0), 0)", "1, 12.5"},
        {"animation.matchPlaybackCursor(obj(0), 0, 8)", "0"},
        {"animation.getPlaybackCursor(obj(0), 0)", "1, 12.5"},
        {"animation.setPlaybackKeyFrameBegin(obj(0), 0, 20)", "0"},
        {"animation.getPlaybackCursor(obj(0), 0)", "1, 20"},
        {"animation.setPlaybackKeyFrameBegin(obj(0), 0, 5)", "0"},
        {"animation.getPlaybackKeyFrameBegin(obj(0), 0)", "1, 5"},
        {"animation.setPlaybackSpeed(obj(0), 256, 30)", "0"},
        {"animation.getPlaybackSpeed(obj(0), 0)", "1, 30"},
        {"animation.setPlaybackSpeed(obj(0), 8, 99)", "0"},
        {"animation.getPlaybackSpeed(obj(0), 8)", "1, 0"},
        {"animation.setPlaybackLevel(obj(0), 1, 1.5)", "0"},
        {"animation.getPlaybackLevel(obj(0), 1)", "1, 1"},
        {"animation.setPlaybackLevel(obj(0), 1, -1)", "0"},
        {"animation.getPlaybackLevel(obj(0), 1)", "1, 0"},
        {"animation.setPlaybackIgnoreNotAnimatedChannels(obj(0), 3, false)", "0"},
        {"animation.getPlaybackIgnoreNotAnimatedChannels(obj(0), 3)", "1, false"},
        {"animation.getPlaybackIgnoreNotAnimatedChannels(obj(0), 9)", "1, false"},
        {"animation.getClipKeyFrameRangeMin(obj(0), 258)", "1, 5"},
        {"animation.getClipKeyFrameRangeMax(obj(0), 2)", "1, 25"},
        {"animation.getClipKeyFrameRangeMax(obj(0), 1)", "1, 0"},
        {"animation.setSkeletonScale(obj(0), 2, -3)", "0"},
        {"animation.setObjectChannel(obj(0), 'Cube')", "0"},
        // Every call on an object without a controller does nothing and reads 0 or false.
        {"animation.changeClip(obj(1), 0, 2)", "0"},
        {"animation.getPlaybackLevel(obj(1), 0)", "1, 0"},
        {"animation.getPlaybackIgnoreIfCursorOutOfRange(obj(1), 0)", "1, false"},
        {"animation.getClipKeyFrameRangeMax(obj(1), 0)", "1, 0"},
    };
    for (const Row& row : kRows) EXPECT_EQ(row.pResult, Call(row.pCall)) << row.pCall;
    // The scale is kept as given, negative sign included.
    EXPECT_EQ(-3.0f, pController->GetLayer(2).fSkeletonScale);
    EXPECT_EQ(Crc32::Compute(String("Cube")), pController->iObjectChannelKey);
    EXPECT_EQ(String("Cube"), pController->oObjectChannelName);
    // nil clears both the key and the name, which have to stay in step.
    Call("animation.setObjectChannel(obj(0), nil)");
    EXPECT_EQ(0u, pController->iObjectChannelKey);
    EXPECT_TRUE(pController->oObjectChannelName.IsEmpty());
}

TEST_F(AnimationPackage, ASpeedOrCursorThatIsNotFiniteIsRefused) {
    // Known finite values go in first, so a refused one shows as 30 or 12.5 still being there.
    Call("animation.setPlaybackSpeed(obj(0), 0, 30)");
    Call("animation.setPlaybackCursor(obj(0), 0, 12.5)");
    // 1e39 is finite to Lua but narrows to an infinity.
    for (const char* value : {"0/0", "1/0", "-1/0", "1e39"}) {
        for (const char* name : {"Speed", "Cursor"}) {
            const std::string set = std::string("animation.setPlayback") + name + "(obj(0), 0, " + value + ")";
            EXPECT_EQ("0", Call(set));
            EXPECT_EQ(std::string(name) == "Speed" ? "1, 30" : "1, 12.5",
                      Call(std::string("animation.getPlayback") + name + "(obj(0), 0)"))
                << set;
        }
    }
    Call("animation.setPlaybackSpeed(obj(0), 0, -120)");
    EXPECT_EQ("1, -120", Call("animation.getPlaybackSpeed(obj(0), 0)")) << "a negative speed is kept";
}

TEST_F(AnimationPackage, TheSweepFindsNoBrokenRule) { EXPECT_THAT(oHarness.Sweep(), ::testing::IsEmpty()); }

}  // namespace
