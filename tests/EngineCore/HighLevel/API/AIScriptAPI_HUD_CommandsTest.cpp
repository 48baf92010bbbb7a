/*
 * Checks the byte code that scripts write into HUD actions, and the script calls for timers,
 * cursor and focus queries, modal mode and default click actions. A command is opened with its
 * type, given arguments one by one and closed; the tests compare the resulting bytes exactly, then
 * call the action and run a frame to see its effect. Where a script call has no visible answer,
 * the local user's HUD tree is read directly.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_HUD.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"

#include "tests/EngineCore/HighLevel/AI/AIStackTestSupport.h"
#include "tests/EngineCore/HighLevel/API/HUDPackageTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace HUDCommandsTest {

using namespace Veltane::EngineCore;
using HUDPackageTest::World;
using ::testing::ElementsAre;

// The action's byte code.
std::vector<u8> CodeOf(const HUDAction& action) {
    // Returns a copy, so a result taken earlier can be compared with the buffer after further
    // script calls.
    const u8* data = action.oCommandBuffer.GetData();
    return std::vector<u8>(data, data + action.oCommandBuffer.GetSize());
}

// The 8 bytes of an address, low first.
std::vector<u8> AddressBytes(const void* pointer) {
    std::vector<u8> bytes;
    // Widened to 64 bits first, so that the shifts up to 56 are valid and eight bytes come out
    // whatever the pointer size. An address of 0x1234 gives 34 12 and six zeros, in hexadecimal.
    const uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<u8>(value >> (8 * i)));
    return bytes;
}

TEST(AIScriptAPI_HUD_Commands, ScriptsWriteTheActionsByteCode) {
    World world;
    ASSERT_TRUE(world.Run("local a, c = hud.newAction(me, 'hide'), hud.newComponent(me, hud.kComponentTypeLabel, 'c') "
                          "probe(hud.beginActionCommand(a, hud.kCommandTypeSetVisible), "
                          "hud.pushActionCommandArgument(a, c), hud.pushActionCommandArgument(a, false)) "
                          "hud.endActionCommand(a)"));
    EXPECT_THAT(world.Probes(), ElementsAre("true, true, true"));
    HUDTree& tree = world.Mine();
    HUDAction* action = tree.GetActionFromTag("hide");
    ASSERT_NE(action, nullptr);
    HUDElement* component = tree.aRootElements[0];
    // The command's type comes first, then each argument behind a byte that tells its kind: 10 for
    // a component, followed by its address, and 1 for a boolean, followed by its value.
    // endActionCommand adds the closing 0xFF. That makes 1 + 9 + 2 + 1 = 13 bytes.
    std::vector<u8> expected = {4, 10};
    const std::vector<u8> address = AddressBytes(component);
    expected.insert(expected.end(), address.begin(), address.end());
    expected.insert(expected.end(), {1, 0, 0xFF});
    EXPECT_EQ(CodeOf(*action), expected);
    // The command runs: the component goes hidden.
    ASSERT_TRUE(component->iFlags & HUDElement::kFlagVisible);
    ASSERT_TRUE(world.Run("hud.callAction(me, 'hide')"));
    tree.RunOneFrame(0.0f);
    EXPECT_FALSE(component->iFlags & HUDElement::kFlagVisible);

    // A string has kind 9 and a 4-byte length, low byte first, that counts the NUL: 'abc' has
    // length 4. A number has kind 8 and the bytes of its float: 1.5 is 0x3FC00000, stored as 00 00
    // C0 3F. Both nil and a table are written as a component with a zero address, and the push
    // still answers true.
    const struct {
        const char* pName;
        const char* pScript;
        std::vector<u8> aBytes;
    } kArguments[] = {
        {"a string", "'abc'", {9, 4, 0, 0, 0, 'a', 'b', 'c', 0}},
        {"nil", "nil", {10, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a table", "{}", {10, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a key naming nothing", "application.getCurrentUser() and nil or nil", {10, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a number", "1.5", {8, 0, 0, 0xC0, 0x3F}},
        {"true", "true", {1, 1}},
    };
    for (const auto& c : kArguments) {
        ASSERT_TRUE(world.Run(std::string("local a = hud.getAction(me, 'hide') hud.beginActionCommand(a, 300) "
                                          "probe(hud.pushActionCommandArgument(a, ") +
                              c.pScript + "))"));
        EXPECT_THAT(world.Probes(), ElementsAre("true")) << c.pName;
        // Read while the command is still open: after endActionCommand the 0xFF would be the last
        // byte and the tail would be off by one. Only the tail is compared, so whatever the action
        // holds in front of it does not matter.
        std::vector<u8> code = CodeOf(*action);
        const std::vector<u8> tail(code.end() - static_cast<long>(c.aBytes.size()), code.end());
        EXPECT_EQ(tail, c.aBytes) << c.pName;
        // The byte just before the argument is the command's type, cut to one byte: 300 - 256 =
        // 44.
        EXPECT_EQ(code[code.size() - c.aBytes.size() - 1], 300 & 0xFF) << c.pName << ": the type's low 8 bits";
        ASSERT_TRUE(world.Run("hud.endActionCommand(hud.getAction(me, 'hide'))"));
    }
    ASSERT_TRUE(world.Run("local a = hud.getAction(me, 'hide') hud.beginActionCommand(a, 1) "
                          "probe(hud.pushActionCommandRuntimeArgument(a, hud.kRuntimeValueCallArgument0)) "
                          "hud.endActionCommand(a)"));
    EXPECT_THAT(world.Probes(), ElementsAre("true"));
    std::vector<u8> code = CodeOf(*action);
    // Command type 1, then kind 11 for a value looked up when the action runs, the number of that
    // value in one byte, and the end of the command.
    EXPECT_EQ(std::vector<u8>(code.end() - 4, code.end()), (std::vector<u8>{1, 11, 7, 0xFF}));
    // A push into a closed command answers true, appends nothing and logs.
    world.oHarness.oLog.Lines().clear();
    ASSERT_TRUE(world.Run("local a = hud.getAction(me, 'hide') probe(hud.pushActionCommandArgument(a, 1), "
                          "hud.pushActionCommandRuntimeArgument(a, 2), hud.beginActionCommand(nil, 1), "
                          "hud.pushActionCommandArgument(nil, 1))"));
    // The two pushes into the closed command answer true although nothing is written, so a script
    // cannot tell from the answer; only the log does. A nil action answers false and is not part
    // of the two logged lines.
    EXPECT_THAT(world.Probes(), ElementsAre("true, true, false, false"));
    EXPECT_EQ(CodeOf(*action), code);
    EXPECT_EQ(world.oHarness.oLog.Count("HUD : Trying to push an argument into a locked action..."), 2)
        << world.oHarness.oLog.All();
}

// The byte code holds the component's address. The second component is made right after the first
// is destroyed and may be given the same memory, so a command that went by the address alone could
// hide it. It must stay visible after the action has run.
TEST(AIScriptAPI_HUD_Commands, ACommandNamingADestroyedComponentActsOnNothing) {
    World world;
    ASSERT_TRUE(world.Run("local a, c = hud.newAction(me, 'hide'), hud.newComponent(me, 4) "
                          "hud.beginActionCommand(a, hud.kCommandTypeSetVisible) hud.pushActionCommandArgument(a, c) "
                          "hud.pushActionCommandArgument(a, false) hud.endActionCommand(a) "
                          "hud.destroyComponent(c) local d = hud.newComponent(me, 4) hud.callAction(me, 'hide')"));
    HUDTree& tree = world.Mine();
    tree.RunOneFrame(0.0f);
    ASSERT_EQ(tree.aRootElements.GetCount(), 1u);
    EXPECT_TRUE(tree.aRootElements[0]->iFlags & HUDElement::kFlagVisible) << "a component made since is not reached";
}

TEST(AIScriptAPI_HUD_Commands, TimersTickAndKeepTheirActionWhenNoneResolves) {
    World world;
    ASSERT_TRUE(world.Run("local t, a = hud.newTimer(me), hud.newAction(me, 'tick') "
                          "probe(hud.setTimerOnTickAction(t, a), hud.setTimerTickTime(t, 0), "
                          "hud.setTimerOnTickAction(t, nil), hud.setTimerOnTickAction(nil, a), hud.setTimerTickTime(a, 1))"));
    // Only a timer with a real action, or with a tick time, answers true. A nil action, a nil
    // timer and an action passed in the timer's place all answer false, and the first of these
    // must not clear the action set before.
    EXPECT_THAT(world.Probes(), ElementsAre("true, true, false, false, false"));
    HUDTree& tree = world.Mine();
    ASSERT_EQ(tree.oTimers.GetCount(), 1u);
    HUDTimer* timer = tree.oTimers.GetValueAt(0);
    EXPECT_EQ(timer->pOnTickAction, tree.GetActionFromTag("tick")) << "nil keeps the action";
    EXPECT_EQ(timer->fTickTime, 0.0f);
    // A running timer of no tick time calls its action every frame.
    timer->iFlags = HUDTimer::kFlagRunning;
    for (int frame = 0; frame < 3; ++frame) {
        tree.RunOneFrame(0.001f);
        // Compared after every frame and not just at the end, so a single missed tick shows, with
        // its frame in the message.
        EXPECT_EQ(timer->pOnTickAction->iLastRunFrame, tree.iFrameSerial) << "frame " << frame;
    }
}

TEST(AIScriptAPI_HUD_Commands, QueriesOfTheLocalUsersTree) {
    World world;
    HUDTree& tree = world.Mine();
    ASSERT_TRUE(world.Run("local c = hud.newComponent(me, hud.kComponentTypeButton, 'centre') "
                          "hud.setComponentPosition(c, 50, 50) hud.setComponentSize(c, 10, 10) hud.setFocus(c) "
                          "probe(hud.getComponentAtPoint(me, 50, 50) ~= nil, hud.getComponentAtPoint(me, 10, 10), "
                          "hud.getComponentAtPoint(them, 50, 50), hud.getFocusedComponent(me) ~= nil, "
                          "hud.getFocusedComponent(them), hud.getFocusedComponent(nil))"));
    // The button is centred on 50, 50 with a size of 10, so it reaches from 45 to 55 and the point
    // 10, 10 misses it. Asking for them or nil gives nil even where the local tree has an answer.
    EXPECT_THAT(world.Probes(), ElementsAre("true, nil, nil, true, nil, nil"));
    // A list over the left half with sixteen rows and a scroll bar, and a label over the right half.
    tree.fViewportAspectRatioInverse = 1.0f;
    // Positions are centres, in a space from -1 to 1: the list at -0.5 with width 1 spans x from
    // -1 to 0. Its scroll bar is 0.2 wide, so the pointer at x = -0.1 falls on it, while x = -0.5
    // falls on the rows.
    HUDElement* list = tree.CreateElement(HUDElement::kTypeList, "list");
    list->oPosition = Vector2(-0.5f, 0.0f);
    list->oSize = Vector2(1.0f, 2.0f);
    list->ListSetVScrollBarWidth(0.2f);
    list->ListSetVScrollBarArrowsHeight(0.1f);
    for (int i = 0; i < 16; ++i) list->ListAddItem(String("row"), nullptr);
    HUDElement* label = tree.CreateElement(HUDElement::kTypeLabel, "label");
    label->oPosition = Vector2(0.5f, -0.5f);
    label->oSize = Vector2(0.5f, 0.5f);
    const struct {
        const char* pWhat;
        Vector2 oPointer;
        bool bSelectionDisabled;
        const char* pProbe;
    } kCases[] = {
        {"the fifth row", Vector2(-0.5f, -0.1f), false, "4, true"},
        {"the scroll bar's thumb", Vector2(-0.1f, 0.4f), false, "nil, true"},
        {"a label", Vector2(0.5f, -0.5f), false, "nil, false"},
        {"a row of a list whose selection is disabled", Vector2(-0.5f, -0.1f), true, "nil, true"},
    };
    for (const auto& c : kCases) {
        // Assigned as a whole, so no flag carries over from the case before. With the selection
        // disabled the list is still the component under the cursor, but no row is reported.
        list->iTypeFlags = c.bSelectionDisabled ? HUDElement::kListFlagSelectionDisabled : 0;
        world.oInput.vMousePos = c.oPointer;
        // The script asks about what lies under the cursor, so the new pointer position has to go
        // through an update before the probe. Rows count from 0, so the fifth one reads 4.
        tree.UpdateFromInput();
        ASSERT_TRUE(world.Run("local c = hud.getUnderCursorComponent(me) "
                              "probe(hud.getUnderCursorListItem(me), c and hud.getComponentTag(c) == 'list')"));
        EXPECT_THAT(world.Probes(), ElementsAre(c.pProbe)) << c.pWhat;
    }
    // The pointer is still over the list, so the two nil answers come from naming the remote user.
    ASSERT_TRUE(world.Run("probe(hud.getUnderCursorListItem(them), hud.getUnderCursorComponent(them))"));
    EXPECT_THAT(world.Probes(), ElementsAre("nil, nil"));
}

TEST(AIScriptAPI_HUD_Commands, ModalModeAndDefaultClickActions) {
    World world;
    // Entering a component that is already modal answers false, but it may enter again after
    // leaving. The final leaveModalMode names A while B was entered after it: A is taken out from
    // beneath, and B remains as the only modal element.
    ASSERT_TRUE(world.Run("local a, b = hud.newComponent(me, 1, 'A'), hud.newComponent(me, 1, 'B') "
                          "probe(hud.enterModalMode(a), hud.enterModalMode(a), hud.enterModalMode(nil)) "
                          "hud.leaveModalMode(a) probe(hud.enterModalMode(a), hud.enterModalMode(b)) hud.leaveModalMode(a)"));
    EXPECT_THAT(world.Probes(), ElementsAre("true, false, false", "true, true"));
    HUDTree& tree = world.Mine();
    ASSERT_EQ(tree.aModalElements.GetCount(), 1u);
    EXPECT_STREQ(tree.GetElementTag(tree.aModalElements[0]), "B");
    // Naming nil or them as the user still sets the action in the local tree. The nil and the
    // table passed afterwards are not actions and leave what is set.
    ASSERT_TRUE(world.Run("local x = hud.newAction(me, 'x') hud.setDefaultOnClickAction(nil, x) "
                          "hud.setDefaultOnClickedAction(them, x) hud.setDefaultOnClickAction(me, nil) "
                          "hud.setDefaultOnClickedAction(me, {})"));
    EXPECT_EQ(tree.pDefaultOnClickAction, tree.GetActionFromTag("x")) << "nil keeps the action";
    EXPECT_EQ(tree.pDefaultOnClickedAction, tree.GetActionFromTag("x"));
    // Without a current user nothing is entered.
    world.oHarness.pGame->iCurrentPlayerID = 99;
    ASSERT_TRUE(world.Run("probe(hud.enterModalMode(hud.getComponent(me, 'A')))"));
    EXPECT_THAT(world.Probes(), ElementsAre("false"));
}

}  // namespace HUDCommandsTest
