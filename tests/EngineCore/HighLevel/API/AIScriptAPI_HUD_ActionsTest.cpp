/*
 * Drives the HUD script calls for actions, timers, focus, defaults, sound and the cursor, and
 * checks them by the strings given to probe, the fields of the HUD trees and the log. Each test
 * builds its own World, in which the script's me is the local user with the tree Mine() and them a
 * remote one with the tree Theirs(). Scripts may run several times before Probes, which returns
 * one string for each probe call since it was last read. How nil or them is taken as the user
 * differs between calls, so the expected values spell it out.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_HUD.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include "tests/EngineCore/HighLevel/API/HUDPackageTestSupport.h"
#include "tests/EngineCore/HighLevel/HUD/HUDSoundTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Veltane::EngineCore;
using HUDPackageTest::World;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Reads a call-argument slot as the HUD's runtime values see it: "none", "b<byte>", "n<number>" or "s<text>"
// (with "+NUL" when the text's last byte is its NUL).
std::string HUDCallSlot(const HUDAction& action, u32 index) {
    // The size is checked before the bytes are read, so a slot whose type and size disagree shows
    // up as "bad ..." in the failed comparison and is not read past its end. The number 2.5 is
    // held as a 4-byte float and reads "n2.5"; true is the single byte 1 and reads "b1".
    const HUDAction::Slot& slot = action.aCallArguments[index];
    const Buffer& value = slot.oValue;
    switch (slot.iType) {
        case HUDAction::kArgumentTypeBoolean:
            return value.GetSize() == 1 ? "b" + std::to_string(value.GetData()[0]) : "bad boolean";
        case HUDAction::kArgumentTypeNumber: {
            if (value.GetSize() != 4) return "bad number";
            float number;
            // Copied bytewise, since a byte buffer gives no promise of float alignment.
            std::memcpy(&number, value.GetData(), 4);
            return "n" + HUDSoundTest::RecordingBackEnd::Number(number);
        }
        case HUDAction::kArgumentTypeString: {
            const char* bytes = reinterpret_cast<const char*>(value.GetData());
            const u32 size = value.GetSize();
            // The NUL counts in the stored size: 'x' takes two bytes and reads "sx+NUL". Without
            // the size > 0 test, size - 1 would wrap around for an empty buffer.
            const bool terminated = size > 0 && bytes[size - 1] == '\0';
            return "s" + std::string(bytes, terminated ? size - 1 : size) + (terminated ? "+NUL" : "");
        }
        default:
            return "none";
    }
}

// The call arguments of an action: the count, then the four slots.
std::string HUDCallArguments(const HUDAction& action) {
    std::string text = std::to_string(action.iCallArgumentCount);
    // Walks all the slots, not just the counted ones, so that a value left over from an earlier
    // call would show: after the case that stores 7, the case without arguments must read "0 none
    // none none none".
    for (u32 i = 0; i < HUDAction::kSlotCount; ++i) text += " " + HUDCallSlot(action, i);
    return text;
}

// Arguments fill the slots in order, and one that cannot be stored logs an error without using up
// a slot: with nil and 7, the 7 lands in slot 0 and the count is 1. Once the four slots are full
// the rest is dropped, and 'too many' and 9 together give a single warning.
TEST(AIScriptAPI_HUD_Actions, CallActionFillsTheSlotsOfANotRunningAction) {
    World world;
    HUDAction* action = world.Mine().CreateAction("t");
    struct Case {
        const char* sArguments;
        const char* sSlots;
        int iArgumentErrors;
        int iDropWarnings;
    } cases[] = {
        {", 3, 'x', true", "3 n3 sx+NUL b1 none", 0, 0},
        {", nil, 7", "1 n7 none none none", 1, 0},
        {"", "0 none none none none", 0, 0},
        {", false, {}, 'a', 2.5, 'b', 'too many', 9", "4 b0 sa+NUL n2.5 sb+NUL", 1, 1},
        {", ai.getLinkedObject(), '5'", "1 s5+NUL none none none", 1, 0},
    };
    for (const Case& c : cases) {
        // The case before leaves the action running, and a running action takes no new arguments,
        // so it is stopped first. The log is emptied because the counts below are per case.
        world.Mine().StopAction(action, false);
        world.oHarness.oLog.Lines().clear();
        ASSERT_TRUE(world.Run(std::string("probe(hud.callAction(me, 't'") + c.sArguments + "))"));
        // The script gets false even though the action was started, so the start itself is checked
        // with IsActionRunning.
        EXPECT_THAT(world.Probes(), ElementsAre("false")) << c.sArguments;
        EXPECT_EQ(HUDCallArguments(*action), c.sSlots) << c.sArguments;
        EXPECT_TRUE(world.Mine().IsActionRunning(action)) << c.sArguments;
        EXPECT_EQ(world.oHarness.oLog.Count("W Argument error : contact Tallorand"), c.iArgumentErrors)
            << c.sArguments << "\n" << world.oHarness.oLog.All();
        EXPECT_EQ(world.oHarness.oLog.Count("takes at most 4 call arguments"), c.iDropWarnings) << c.sArguments;
    }
    world.oHarness.oLog.Lines().clear();
    // The last case left 't' running with '5' in its first slot, and the call with 1 and 2 must
    // not disturb that. The second call names no user and still gets as far as looking up the tag.
    ASSERT_TRUE(world.Run("probe(hud.callAction(me, 't', 1, 2), hud.callAction(nil, 'missing', 1))"));
    EXPECT_THAT(world.Probes(), ElementsAre("false, false"));
    EXPECT_EQ(HUDCallArguments(*action), "1 s5+NUL none none none") << "a running action keeps its arguments";
    EXPECT_EQ(world.oHarness.oLog.Count("W HUD Action 't' already running"), 1) << world.oHarness.oLog.All();
    EXPECT_EQ(world.oHarness.oLog.Count("W HUD Action 'missing' not found"), 1);
}

// An unknown tag is logged both when asking and when stopping. setInitialAction starts the action
// at once, with no frame in between, so the last probe reads true again after the stop. The timer
// given at the end is the wrong kind of object, and the script must still run to its end.
TEST(AIScriptAPI_HUD_Actions, StopAndAskByTag) {
    World world;
    ASSERT_TRUE(world.Run("local a = hud.newAction(me, 'a') hud.callAction(me, 'a') "
                          "probe(hud.isActionRunning(me, 'a'), hud.isActionRunning(them, 'nobody')) "
                          "hud.stopAction(nil, 'a') hud.stopAction(me, 'a') hud.stopAction(me, 'ghost') "
                          "probe(hud.isActionRunning(me, 'a')) hud.setInitialAction(me, a) "
                          "probe(hud.isActionRunning(me, 'a')) hud.setInitialAction(me, hud.newTimer(me))"));
    EXPECT_THAT(world.Probes(), ElementsAre("true, false", "false", "true"));
    EXPECT_EQ(world.oHarness.oLog.Count("W HUD Action 'nobody' not found"), 1) << world.oHarness.oLog.All();
    EXPECT_EQ(world.oHarness.oLog.Count("W HUD Action 'ghost' not found"), 1);
    EXPECT_EQ(world.oHarness.oLog.Count("W HUD Action 'a'"), 0) << "stopping a stopped action says nothing";
}

TEST(AIScriptAPI_HUD_Actions, ActionsAndTimersAreMadeFoundCountedAndDestroyed) {
    World world;
    ASSERT_TRUE(world.Run(
        "local tagged, untagged = hud.newAction(me, 'go'), hud.newAction(me, 'no', 1) "
        "local timer = hud.newTimer(them) "
        "probe(hud.getActionCount(me), hud.getTimerCount(me), hud.getActionCount(them), hud.getTimerCount(nil)) "
        "probe(hud.getAction(nil, 'go') ~= nil, hud.getAction(me, 'no'), hud.newAction(me, 'go'), "
        "hud.getActionAt(me, 2), hud.getActionAt(me, -1), hud.getTimerAt(me, 1), hud.getTimerAt(me, 0) ~= nil) "
        "hud.destroyAction(tagged) hud.destroyAction(timer) hud.destroyTimer(untagged) "
        "probe(hud.getActionCount(me), hud.getTimerCount(me)) hud.destroyTimer(timer) "
        "probe(hud.getActionCount(me), hud.getTimerCount(me), hud.getAction(me, 'go'))"));
    // The timer made for them is counted in the local tree. A second 'go' gives nil, as do the
    // indices 2 and -1 when there are two actions. Destroying through the call for the other kind
    // leaves both counts at 1.
    EXPECT_THAT(world.Probes(), ElementsAre("2, 1, 0, 0", "true, nil, nil, nil, nil, nil, true", "1, 1", "1, 0, nil"));
    EXPECT_EQ(world.Mine().oTaggedActions.GetCount(), 0u) << "a tag and a further argument make an untagged action";
}

TEST(AIScriptAPI_HUD_Actions, FocusAndDefaults) {
    World world;
    GFXFont* font = nullptr;
    ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeNone, font));
    world.Register(font, "Serif");
    ASSERT_TRUE(world.Run("local b, l = hud.newComponent(me, hud.kComponentTypeButton), hud.newComponent(me, 4) "
                          "probe(hud.setFocus(l), hud.setFocus(b), hud.setFocus(nil)) "
                          "probe(hud.setDefaultTextShadowColor(them, 1, 2, 3, 260)) "
                          "hud.setDefaultFont(nil, 'Serif') hud.setDefaultFont(nil, 'NoSuchFont') "
                          "hud.setSoundBank(nil, 'NoSuchBank')"));
    // The component of type 4 refuses the focus and the button takes it. Passing nil answers false
    // but does not clear the focus, so the button still holds it below.
    EXPECT_THAT(world.Probes(), ElementsAre("false, true, false", "true"));
    HUDTree& tree = world.Mine();
    ASSERT_NE(tree.GetFocusedElement(), nullptr);
    EXPECT_EQ(tree.GetFocusedElement()->iType, HUDElement::kTypeButton);
    // Each channel keeps its low 8 bits, first argument highest: 260 becomes 4. The call named
    // them as the user, yet the colour lands in the local tree.
    EXPECT_EQ(tree.oDefaultTextShadowColor, 0x01020304u);
    EXPECT_EQ(tree.pDefaultFont, font) << "a missing font leaves the one set";
    EXPECT_EQ(tree.pSoundBank, nullptr);
    EXPECT_EQ(world.Theirs().oDefaultTextShadowColor, 0u);
}

TEST(AIScriptAPI_HUD_Actions, SoundsPlayAtByteVolumesOnTheLocalUsersTree) {
    World world;
    HUDSoundTest::RecordedSound sound({0, 1, 2});
    sound.pBank->AddRef();
    world.Register(sound.pBank, "Bank");
    ASSERT_TRUE(world.Run("hud.setSoundBank(nil, 'Bank') hud.playSound(me, 0, 128, false) hud.playSound(me, 1, 300, true) "
                          "hud.playSound(me, 2, -5) hud.playSound(them, 0, 255) hud.playSound(nil, 0, 255) "
                          "hud.setSoundVolume(me, 1, 51) hud.pauseSound(me, 2) hud.resumeSound(me, 2) "
                          "hud.stopSound(me, 0) hud.stopSound(them, 1) hud.playSound(me, 7, 255)"));
    // Volumes are divided by 255 and held between 0 and 1: 128 gives 0.501961, 300 gives 1, -5
    // gives 0 and 51 gives 0.2. Sounds 0, 1 and 2 play on channels 8, 9 and 10. The calls for them
    // and nil, and the one for sound 7, must leave no entry here.
    EXPECT_THAT(sound.oBackEnd.Take(),
                ElementsAre("PlaySound 8 0.501961 once 0.5 nowhere 0 1 0", "PlaySound 9 1 loop 0.5 nowhere 0 1 0",
                            "PlaySound 10 0 once 0.5 nowhere 0 1 0", "Volume 9 0.2", "Pause 10", "Resume 10", "Stop 8"));
    // Sound 1 plays on channel 9. Its progress is scaled to 255 as well, so 0.5 reads 127.5; the
    // stopped sound 0, the index -1 and the remote user read 0.
    sound.oBackEnd.aChannels[9].fProgress = 0.5f;
    ASSERT_TRUE(world.Run("probe(hud.getSoundPlaybackProgress(me, 1), hud.getSoundPlaybackProgress(them, 1), "
                          "hud.getSoundPlaybackProgress(me, 0), hud.getSoundPlaybackProgress(me, -1))"));
    EXPECT_THAT(world.Probes(), ElementsAre("127.5, 0, 0, 0"));
    EXPECT_EQ(world.Theirs().aSoundChannels.GetCount(), 0u);
}

TEST(AIScriptAPI_HUD_Actions, CursorOfTheLocalUser) {
    World world;
    HUDTree& tree = world.Mine();
    // Cleared by hand so that a 1 further down can only come from the script's setCursorPosition.
    tree.bSkipNextCursorMove = 0;
    world.oInput.vMousePos = Vector2(0.0f, 0.0f);
    ASSERT_TRUE(world.Run("hud.setCursorVisible(me, false) hud.setCursorVisible(them, false) "
                          "hud.setCursorPosition(them, 0, 0) probe(hud.getCursorPosition(them))"));
    EXPECT_EQ(tree.bSkipNextCursorMove, 0u) << "a remote user's cursor is not moved";
    ASSERT_TRUE(world.Run("hud.setCursorPosition(me, 50, 50)"));
    EXPECT_EQ(tree.bSkipNextCursorMove, 1u) << "the device's pointer was moved";
    tree.UpdateFromInput();
    ASSERT_TRUE(world.Run("probe(hud.getCursorPosition(me))"));
    world.oInput.vMousePos = Vector2(0.5f, -0.5f);
    tree.UpdateFromInput();
    ASSERT_TRUE(world.Run("probe(hud.getCursorPosition(me)) probe(hud.getCursorPosition(nil))"));
    // The pointer runs from -1 to 1 and the script sees 0 to 100: 0.5 becomes (0.5 + 1) * 50 = 75
    // and -0.5 becomes 25. The last 50, 50 is the answer for nil, given while the local cursor
    // stands at 75, 25.
    EXPECT_THAT(world.Probes(), ElementsAre("50, 50", "50, 50", "75, 25", "50, 50"));
    EXPECT_EQ(tree.bCursorVisible, 0u);
    EXPECT_EQ(world.Theirs().bCursorVisible, 1u);

    // Over an edit box the HUD picks the I-beam itself unless a shape is forced.
    ASSERT_TRUE(world.Run("local e = hud.newComponent(me, hud.kComponentTypeEdit) hud.setComponentSize(e, 100, 100) "
                          "hud.forceCursorShape(me, hud.kCursorShapeCross) hud.forceCursorShape(them, 2)"));
    // The pointer still lies over the edit box, so without the forced cross this update would pick
    // the I-beam, as it does once the force is lifted with kCursorShapeNone.
    tree.UpdateFromInput();
    EXPECT_EQ(tree.GetCursorShape(), HUDTree::kCursorShapeCross);
    EXPECT_EQ(world.Theirs().iForcedCursorShape, HUDTree::kCursorShapeNone);
    ASSERT_TRUE(world.Run("hud.forceCursorShape(me, hud.kCursorShapeNone)"));
    tree.UpdateFromInput();
    EXPECT_EQ(tree.GetCursorShape(), HUDTree::kCursorShapeIBeam);
}

}  // namespace
