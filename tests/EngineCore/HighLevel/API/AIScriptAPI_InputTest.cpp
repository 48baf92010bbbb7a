/*
 * Checks the input script package against a HUD test world that has an input device and two users,
 * me and them. One test pins the function and constant records, one runs the device functions and
 * reads the device's state back, and one reads the bindings that bindEvent leaves in the current
 * user's tree. The last sweeps the functions with bad arguments. Within a test, device state and
 * bindings carry over from one script run to the next, so later expectations build on earlier
 * calls.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Input.h"

#include "HUDPackageTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Veltane::EngineCore;
using ::testing::ElementsAre;

namespace {

TEST(AIScriptAPI_Input, NineRowsAndTheirConstants) {
    const AIScriptAPI_Input& input = oAIScriptAPI_Input;
    ASSERT_EQ(input.GetFunctionsCount(), 9u);
    ASSERT_EQ(input.GetConstantsCount(), 110u);
    // The names stand in the order of the package's own records, because the loop compares them
    // index by index.
    const char* const kRows[] = {"setJoypadVibrationsMagnitude", "getJoypadType", "enableJoypadMotionSensors",
                                 "enableJoypadIRMotionSensors", "enableMultiTouch", "enableVirtualMouse",
                                 "setVirtualMousePosition", "setVirtualMouseButtonDown", "bindEvent"};
    for (u32 i = 0; i < 9; ++i) {
        EXPECT_STREQ(input.GetFunctionAt(i)->pName, kRows[i]);
        // Of the nine records, bindEvent at index 8 is the one that carries flag 1.
        EXPECT_EQ(input.GetFunctionAt(i)->iFlag, i == 8 ? 1u : 0u) << kRows[i];
    }
    const struct {
        const char* pName;
        float fValue;
        u32 iFlag;
    } kConstants[] = {
        {"kJoypadTypePSP", 4, 0},       {"kJoypadButtonWiimoteC", 12, 0}, {"kJoypadButtonPSPR", 6, 0},
        {"kEventTypeOnMouseMove", 0, 1}, {"kEventTypeOnJoypadButtonUp", 8, 1}, {"kCurrentUser", 255, 1},
        {"kKeyRAlt", 113, 0},           {"kKeyBackspace", 76, 0},          {"kKeyZ", 25, 0},
        {"kKeyF12", 55, 0},             {"kKey9", 65, 0},
    };
    for (const auto& c : kConstants) {
        const ScriptAPIConstantDesc* found = nullptr;
        // The whole list is searched by name, so these constants are checked wherever they stand;
        // just the first and last positions are pinned below. Comparing the values exactly as
        // floats works because small whole numbers have no rounding.
        for (u32 i = 0; i < input.GetConstantsCount(); ++i)
            if (std::strcmp(input.GetConstantAt(i)->pName, c.pName) == 0) found = input.GetConstantAt(i);
        ASSERT_NE(found, nullptr) << c.pName;
        EXPECT_EQ(found->iType, static_cast<u32>(ScriptAPIConstantDesc::kTypeNumber)) << c.pName;
        EXPECT_EQ(found->oValue.fNumber, c.fValue) << c.pName;
        EXPECT_EQ(found->iFlag, c.iFlag) << c.pName;
    }
    EXPECT_STREQ(input.GetConstantAt(0)->pName, "kJoypadTypeNone");
    EXPECT_STREQ(input.GetConstantAt(109)->pName, "kKey9");
}

TEST(AIScriptAPI_Input, DeviceRowsActForTheLocalUserOnly) {
    HUDPackageTest::World world;
    // This refers to the world's own device, so the script calls below show up in it directly.
    INPDevice& device = world.oInput;
    device.aHasForceFeedback[0] = true;
    // The two joypad types probed here are not read until the Probes call further down, which
    // returns the lines of all the runs up to then and starts afresh.
    ASSERT_TRUE(world.Run(
        "input.setJoypadVibrationsMagnitude(me, 0, 2) probe(input.getJoypadType(me, 1), input.getJoypadType(them, 0))"));
    EXPECT_EQ(device.aForceFeedbackMagnitudes[0], 1.0f) << "held to 1";
    // The joypad index keeps its low 8 bits, so 256 lands on joypad 0, and -3 is held to -1. The
    // call for the other user would have left 0.5 had it reached the device.
    ASSERT_TRUE(world.Run("input.setJoypadVibrationsMagnitude(me, 256, -3) input.setJoypadVibrationsMagnitude(them, 0, 0.5)"));
    EXPECT_EQ(device.aForceFeedbackMagnitudes[0], -1.0f) << "joypad 256 is joypad 0; a remote user changes nothing";
    // With this device, switching multi-touch on answers false and switching it off answers true,
    // while the other user gets false for both kinds of request. The other user's position and
    // button calls come last, so they would overwrite the values checked below if they had an
    // effect.
    ASSERT_TRUE(world.Run("probe(input.enableMultiTouch(me, true), input.enableMultiTouch(me, false), "
                          "input.enableMultiTouch(them, false))"
                          "probe(input.enableVirtualMouse(them, true), input.enableVirtualMouse(me, true)) "
                          "input.setVirtualMousePosition(me, 0.25, -0.5) input.setVirtualMouseButtonDown(me, 258, true) "
                          "input.setVirtualMousePosition(them, 1, 1) input.setVirtualMouseButtonDown(them, 0, true)"));
    EXPECT_THAT(world.Probes(), ElementsAre("0, 0", "false, true, false", "false, true"));
    EXPECT_TRUE(device.IsVirtualMouseHandled());
    EXPECT_EQ(device.GetMousePos(), Vector2(0.25f, -0.5f));
    EXPECT_EQ(device.iVirtualMouseButtons, 1u << 2) << "button 258 is button 2";
    ASSERT_TRUE(world.Run("probe(input.enableVirtualMouse(me, false))"));
    EXPECT_THAT(world.Probes(), ElementsAre("true"));
    EXPECT_FALSE(device.IsVirtualMouseHandled());
}

TEST(AIScriptAPI_Input, BindEventAppendsToTheCurrentUsersTree) {
    HUDPackageTest::World world;
    // The first argument does not choose the tree: nil, them and me all bind in the current
    // user's. The type goes above bit 24 and the filter below it, so type 4 with filter 0 gives 4
    // * 2^24 = 67108864. In the last call 33554432 is 2^25, which would turn type 1 into 3 if it
    // were not masked off.
    ASSERT_TRUE(world.Run("input.bindEvent(nil, input.kEventTypeOnKeyboardKeyDown, 0, input.kCurrentUser, 'm') "
                          "input.bindEvent(them, 1, 2, 7, 'n') input.bindEvent(them, 1, 2, 7, 'n') "
                          "input.bindEvent(me, 1, 33554432 + 5, 0, 'o')"));
    // Held by reference, so the final count check sees the same array after the current player has
    // changed.
    const Array<HUDTree::InputBinding>& bindings = world.Mine().aInputBindings;
    ASSERT_EQ(bindings.GetCount(), 4u) << "every call appends, a duplicate too";
    EXPECT_EQ(bindings[0].iTypeAndFilter, 67108864u);
    EXPECT_EQ(bindings[0].iDestination, 255u);
    EXPECT_STREQ(bindings[0].oAIModel.GetBuffer(), "m");
    EXPECT_EQ(bindings[2].iTypeAndFilter, (1u << 24) | 2u);
    EXPECT_EQ(bindings[2].iDestination, 7u);
    EXPECT_EQ(bindings[3].iTypeAndFilter, (1u << 24) | 5u) << "a filter keeps its low 24 bits, not the type's";
    EXPECT_EQ(world.Theirs().aInputBindings.GetCount(), 0u);
    // With no current user nothing is bound.
    world.oHarness.pGame->iCurrentPlayerID = 99;
    ASSERT_TRUE(world.Run("input.bindEvent(me, 1, 0, 255, 'p')"));
    EXPECT_EQ(bindings.GetCount(), 4u);
}

}  // namespace

namespace {

// Every function of every package with nil, stale and wrong-type arguments, with an input device and the HUD's
// world in place, so that the input rows and the hud rows reach their devices and trees.
TEST(AIScriptAPI_Input, TheSweepWithADeviceFindsNoBrokenRule) {
    HUDPackageTest::World world;
    world.oInput.aHasForceFeedback[0] = true;
    EXPECT_THAT(world.oHarness.Sweep(), ::testing::IsEmpty());
}

}  // namespace
