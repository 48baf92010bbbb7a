/*
 * Lets Lua scripts drive the engine's input device and bind input events to the current user's
 * HUD. A device call first resolves its user argument to a local user, then fetches the device
 * from the kernel, and only then reads and forwards the remaining arguments; if either step fails,
 * the device is left alone. Event binding takes another path, through the current user's HUD tree.
 * The two tables at the end tie Lua names to these functions and to the numeric codes that scripts
 * pass in. Nothing is remembered here between calls.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Input.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPIHUDConventions.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIHUDConventions Rules;

// The input device when the first argument names a local user; null otherwise, or without a device.
INPDevice* GetDeviceForUser(lua_State* state) {
    const GamePlayer* user = Rules::GetHandleAs<GamePlayer>(state, 1, AIStack::kHandleTypeUser);
    // A missing user and a remote one end in the same null, so callers have a single pointer to
    // test and cannot tell the two cases apart.
    if (!user || !user->IsLocal()) return nullptr;
    // The kernel's pointer is handed on unchecked and may itself be null, which is why callers
    // test the result even for a valid local user.
    return Kernel::GetInstance()->pINPDevice;
}

// A joypad or button number: the low 8 bits of the argument truncated as a signed integer.
u8 GetSmallNumber(lua_State* state, int index) { return static_cast<u8>(Rules::GetSignedInteger(state, index)); }

// Pushes the answer of switching a device feature on (`enable`) or off; false when refused.
int PushSwitch(lua_State* state, bool (INPDevice::*enable)(), void (INPDevice::*disable)()) {
    INPDevice* device = GetDeviceForUser(state);
    // Starting from false makes a missing device read as a refusal in the script.
    bool result = false;
    if (device) {
        // The second argument picks which of the two member pointers runs. Only enabling can fail:
        // it reports its own success, while disabling returns nothing.
        if (Rules::GetBoolean(state, 2)) {
            result = (device->*enable)();
        } else {
            (device->*disable)();
            // Disabling counts as done once called, so a script that passes false gets true back
            // whenever there is a device.
            result = true;
        }
    }
    Rules::PushBoolean(state, result);
    return 1;
}

}  // namespace

// Arguments are the user, the joypad number and the magnitude. The device is checked first, so a
// refused call returns before the other two are read.
int AIScriptAPI_Input_setJoypadVibrationsMagnitude(lua_State* state) {
    INPDevice* device = GetDeviceForUser(state);
    if (!device) return 0;
    float magnitude = Rules::GetNumber(state, 3);
    // Out-of-range magnitudes are pulled to the nearest bound instead of being rejected: 2.5 is
    // sent as 1 and -3 as -1, while 0.4 passes unchanged.
    if (magnitude < -1.0f) magnitude = -1.0f;
    if (magnitude > 1.0f) magnitude = 1.0f;
    // The joypad number is cut to a u8, so it wraps instead of failing: 257 addresses joypad 1,
    // and -1 becomes 255.
    device->SetForceFeedbackMagnitude(GetSmallNumber(state, 2), magnitude);
    return 0;
}

int AIScriptAPI_Input_getJoypadType(lua_State* state) {
    const INPDevice* device = GetDeviceForUser(state);
    // Without a device the answer is 0, the same value as kJoypadTypeNone, so a script always
    // receives a number and needs no nil test.
    Rules::PushUnsigned(state, device ? device->GetJoypadType(GetSmallNumber(state, 2)) : 0);
    return 1;
}

int AIScriptAPI_Input_enableJoypadMotionSensors(lua_State* state) {
    INPDevice* device = GetDeviceForUser(state);
    // The joypad number comes second and the switch third, unlike the device-wide switches below,
    // where the boolean is second. Nothing is returned, so a script cannot learn from this call
    // whether the device obeyed.
    if (device) device->EnableJoypadMotionSensors(GetSmallNumber(state, 2), Rules::GetBoolean(state, 3));
    return 0;
}

int AIScriptAPI_Input_enableJoypadIRMotionSensors(lua_State* state) {
    INPDevice* device = GetDeviceForUser(state);
    // Same argument layout as the motion sensor switch; the two features are switched by separate
    // device calls, so turning one on here does not request the other.
    if (device) device->EnableJoypadIRMotionSensors(GetSmallNumber(state, 2), Rules::GetBoolean(state, 3));
    return 0;
}

int AIScriptAPI_Input_enableMultiTouch(lua_State* state) {
    // PushSwitch calls these through member pointers, so a replacement pair must keep the
    // signatures: the enabling method returns bool, the disabling one void, and neither takes
    // arguments.
    return PushSwitch(state, &INPDevice::EnableMultiTouchHandling, &INPDevice::DisableMultiTouchHandling);
}

int AIScriptAPI_Input_enableVirtualMouse(lua_State* state) {
    // Follows the same route as multi-touch, so the script gets one boolean that is false for a
    // remote user, a missing device or a refused enable.
    return PushSwitch(state, &INPDevice::EnableVirtualMouseHandling, &INPDevice::DisableVirtualMouseHandling);
}

int AIScriptAPI_Input_setVirtualMousePosition(lua_State* state) {
    INPDevice* device = GetDeviceForUser(state);
    // Both coordinates are forwarded as read, with no range check or scaling on this side.
    if (device) device->SetVirtualMousePos(Vector2(Rules::GetNumber(state, 2), Rules::GetNumber(state, 3)));
    return 0;
}

int AIScriptAPI_Input_setVirtualMouseButtonDown(lua_State* state) {
    INPDevice* device = GetDeviceForUser(state);
    // The button number wraps at 256 as joypad numbers do; the third argument is true for pressed
    // and false for released.
    if (device) device->SetVirtualMouseButtonState(GetSmallNumber(state, 2), Rules::GetBoolean(state, 3));
    return 0;
}

int AIScriptAPI_Input_bindEvent(lua_State* state) {
    // The tree belongs to whichever user is current, so passing another user as first argument
    // does not redirect the binding. Without a tree nothing is bound and the script gets no
    // result.
    HUDTree* tree = Rules::GetCurrentUserTree();
    if (!tree) return 0;
    // Reading starts at argument 2 because the unread user still occupies slot 1; dropping it from
    // a script call would shift every later argument by one.
    const u32 type = Rules::GetUnsignedInteger(state, 2);
    // Only the low 8 bits of the event type survive the mask: 7 stays
    // kEventTypeOnJoypadButtonDown, and 0x107 would be taken as 7 too. The filter and destination
    // are passed at full width, followed by the AI model name as text.
    tree->ForwardInputEvent(static_cast<HUDTree::InputEventType>(type & 0xFF), Rules::GetUnsignedInteger(state, 3),
                            Rules::GetUnsignedInteger(state, 4), Rules::GetText(state, 5));
    return 0;
}

// The header fixes the array's size at kFunctionsCount + 1, so a new row needs that count raised
// or the initialiser no longer fits. After removing a row, lower the count too, or the spare
// places are filled with extra zero records.
const ScriptAPIFunctionDesc AIScriptAPI_Input::aTheFunctions[] = {
    {"setJoypadVibrationsMagnitude", AIScriptAPI_Input_setJoypadVibrationsMagnitude, "", "hUser, nJoypad, nMagnitude",
     "", 0},
    {"getJoypadType", AIScriptAPI_Input_getJoypadType, "kType", "hUser, nJoypad", "", 0},
    {"enableJoypadMotionSensors", AIScriptAPI_Input_enableJoypadMotionSensors, "", "hUser, nJoypad, bEnable", "", 0},
    {"enableJoypadIRMotionSensors", AIScriptAPI_Input_enableJoypadIRMotionSensors, "", "hUser, nJoypad, bEnable", "",
     0},
    {"enableMultiTouch", AIScriptAPI_Input_enableMultiTouch, "bOK", "hUser, bEnable", "", 0},
    {"enableVirtualMouse", AIScriptAPI_Input_enableVirtualMouse, "bOK", "hUser, bEnable", "", 0},
    {"setVirtualMousePosition", AIScriptAPI_Input_setVirtualMousePosition, "", "hUser, x, y", "", 0},
    {"setVirtualMouseButtonDown", AIScriptAPI_Input_setVirtualMouseButtonDown, "", "hUser, nButton, bDown", "", 0},
    {"bindEvent", AIScriptAPI_Input_bindEvent, "", "hUser, kEventType, kEventFilter, kDstObjectOrUser, sDstAIModel",
     "", 1},
    {},
};

// Codes are unique only within their own group: 0 is kKeyA, kJoypadButtonWiimoteA and
// kEventTypeOnMouseMove alike, so the argument a number is passed in decides its meaning. Button
// numbers also depend on the joypad: 4 is Minus on a Wiimote and L on a PSP. Groups may have gaps,
// such as event type 3 or PSP button 5. Letters run from 0 to 25, F1 to F12 from 44 to 55 and
// digits from 56 to 65. A new row needs kConstantsCount raised as well.
const ScriptAPIConstantDesc AIScriptAPI_Input::aTheConstants[] = {
    {"kJoypadTypeNone", ScriptAPIConstantDesc::kTypeNumber, {0.0f}, 0},
    {"kJoypadTypeStandard", ScriptAPIConstantDesc::kTypeNumber, {1.0f}, 0},
    {"kJoypadTypeWiimote", ScriptAPIConstantDesc::kTypeNumber, {2.0f}, 0},
    {"kJoypadTypeIPhone", ScriptAPIConstantDesc::kTypeNumber, {3.0f}, 0},
    {"kJoypadTypePSP", ScriptAPIConstantDesc::kTypeNumber, {4.0f}, 0},
    {"kJoypadButtonWiimoteA", ScriptAPIConstantDesc::kTypeNumber, {0.0f}, 0},
    {"kJoypadButtonWiimoteB", ScriptAPIConstantDesc::kTypeNumber, {1.0f}, 0},
    {"kJoypadButtonWiimoteOne", ScriptAPIConstantDesc::kTypeNumber, {2.0f}, 0},
    {"kJoypadButtonWiimoteTwo", ScriptAPIConstantDesc::kTypeNumber, {3.0f}, 0},
    {"kJoypadButtonWiimoteMinus", ScriptAPIConstantDesc::kTypeNumber, {4.0f}, 0},
    {"kJoypadButtonWiimoteHome", ScriptAPIConstantDesc::kTypeNumber, {5.0f}, 0},
    {"kJoypadButtonWiimotePlus", ScriptAPIConstantDesc::kTypeNumber, {6.0f}, 0},
    {"kJoypadButtonWiimoteUp", ScriptAPIConstantDesc::kTypeNumber, {7.0f}, 0},
    {"kJoypadButtonWiimoteDown", ScriptAPIConstantDesc::kTypeNumber, {8.0f}, 0},
    {"kJoypadButtonWiimoteLeft", ScriptAPIConstantDesc::kTypeNumber, {9.0f}, 0},
    {"kJoypadButtonWiimoteRight", ScriptAPIConstantDesc::kTypeNumber, {10.0f}, 0},
    {"kJoypadButtonWiimoteZ", ScriptAPIConstantDesc::kTypeNumber, {11.0f}, 0},
    {"kJoypadButtonWiimoteC", ScriptAPIConstantDesc::kTypeNumber, {12.0f}, 0},
    {"kJoypadButtonPSPCross", ScriptAPIConstantDesc::kTypeNumber, {0.0f}, 0},
    {"kJoypadButtonPSPTriangle", ScriptAPIConstantDesc::kTypeNumber, {1.0f}, 0},
    {"kJoypadButtonPSPSquare", ScriptAPIConstantDesc::kTypeNumber, {2.0f}, 0},
    {"kJoypadButtonPSPCircle", ScriptAPIConstantDesc::kTypeNumber, {3.0f}, 0},
    {"kJoypadButtonPSPL", ScriptAPIConstantDesc::kTypeNumber, {4.0f}, 0},
    {"kJoypadButtonPSPR", ScriptAPIConstantDesc::kTypeNumber, {6.0f}, 0},
    {"kJoypadButtonPSPUp", ScriptAPIConstantDesc::kTypeNumber, {7.0f}, 0},
    {"kJoypadButtonPSPDown", ScriptAPIConstantDesc::kTypeNumber, {8.0f}, 0},
    {"kJoypadButtonPSPLeft", ScriptAPIConstantDesc::kTypeNumber, {9.0f}, 0},
    {"kJoypadButtonPSPRight", ScriptAPIConstantDesc::kTypeNumber, {10.0f}, 0},
    {"kJoypadButtonPSPSelect", ScriptAPIConstantDesc::kTypeNumber, {11.0f}, 0},
    {"kJoypadButtonPSPStart", ScriptAPIConstantDesc::kTypeNumber, {12.0f}, 0},
    {"kEventTypeOnMouseMove", ScriptAPIConstantDesc::kTypeNumber, {0.0f}, 1},
    {"kEventTypeOnMouseButtonDown", ScriptAPIConstantDesc::kTypeNumber, {1.0f}, 1},
    {"kEventTypeOnMouseButtonUp", ScriptAPIConstantDesc::kTypeNumber, {2.0f}, 1},
    {"kEventTypeOnKeyboardKeyDown", ScriptAPIConstantDesc::kTypeNumber, {4.0f}, 1},
    {"kEventTypeOnKeyboardKeyUp", ScriptAPIConstantDesc::kTypeNumber, {5.0f}, 1},
    {"kEventTypeOnJoypadStickMove", ScriptAPIConstantDesc::kTypeNumber, {6.0f}, 1},
    {"kEventTypeOnJoypadButtonDown", ScriptAPIConstantDesc::kTypeNumber, {7.0f}, 1},
    {"kEventTypeOnJoypadButtonUp", ScriptAPIConstantDesc::kTypeNumber, {8.0f}, 1},
    {"kCurrentUserMainCamera", ScriptAPIConstantDesc::kTypeNumber, {0.0f}, 1},
    {"kCurrentUserMainObject", ScriptAPIConstantDesc::kTypeNumber, {1.0f}, 1},
    {"kCurrentUser", ScriptAPIConstantDesc::kTypeNumber, {255.0f}, 1},
    {"kKeyUp", ScriptAPIConstantDesc::kTypeNumber, {30.0f}, 0},
    {"kKeyDown", ScriptAPIConstantDesc::kTypeNumber, {31.0f}, 0},
    {"kKeyRight", ScriptAPIConstantDesc::kTypeNumber, {32.0f}, 0},
    {"kKeyLeft", ScriptAPIConstantDesc::kTypeNumber, {33.0f}, 0},
    {"kKeySpace", ScriptAPIConstantDesc::kTypeNumber, {36.0f}, 0},
    {"kKeyReturn", ScriptAPIConstantDesc::kTypeNumber, {35.0f}, 0},
    {"kKeyEscape", ScriptAPIConstantDesc::kTypeNumber, {34.0f}, 0},
    {"kKeyTab", ScriptAPIConstantDesc::kTypeNumber, {43.0f}, 0},
    {"kKeyLControl", ScriptAPIConstantDesc::kTypeNumber, {26.0f}, 0},
    {"kKeyRControl", ScriptAPIConstantDesc::kTypeNumber, {27.0f}, 0},
    {"kKeyLShift", ScriptAPIConstantDesc::kTypeNumber, {28.0f}, 0},
    {"kKeyRShift", ScriptAPIConstantDesc::kTypeNumber, {29.0f}, 0},
    {"kKeyLAlt", ScriptAPIConstantDesc::kTypeNumber, {112.0f}, 0},
    {"kKeyRAlt", ScriptAPIConstantDesc::kTypeNumber, {113.0f}, 0},
    {"kKeyPageUp", ScriptAPIConstantDesc::kTypeNumber, {37.0f}, 0},
    {"kKeyPageDown", ScriptAPIConstantDesc::kTypeNumber, {38.0f}, 0},
    {"kKeyHome", ScriptAPIConstantDesc::kTypeNumber, {39.0f}, 0},
    {"kKeyEnd", ScriptAPIConstantDesc::kTypeNumber, {40.0f}, 0},
    {"kKeyInsert", ScriptAPIConstantDesc::kTypeNumber, {41.0f}, 0},
    {"kKeyDelete", ScriptAPIConstantDesc::kTypeNumber, {42.0f}, 0},
    {"kKeyBackspace", ScriptAPIConstantDesc::kTypeNumber, {76.0f}, 0},
    {"kKeyA", ScriptAPIConstantDesc::kTypeNumber, {0.0f}, 0},
    {"kKeyB", ScriptAPIConstantDesc::kTypeNumber, {1.0f}, 0},
    {"kKeyC", ScriptAPIConstantDesc::kTypeNumber, {2.0f}, 0},
    {"kKeyD", ScriptAPIConstantDesc::kTypeNumber, {3.0f}, 0},
    {"kKeyE", ScriptAPIConstantDesc::kTypeNumber, {4.0f}, 0},
    {"kKeyF", ScriptAPIConstantDesc::kTypeNumber, {5.0f}, 0},
    {"kKeyG", ScriptAPIConstantDesc::kTypeNumber, {6.0f}, 0},
    {"kKeyH", ScriptAPIConstantDesc::kTypeNumber, {7.0f}, 0},
    {"kKeyI", ScriptAPIConstantDesc::kTypeNumber, {8.0f}, 0},
    {"kKeyJ", ScriptAPIConstantDesc::kTypeNumber, {9.0f}, 0},
    {"kKeyK", ScriptAPIConstantDesc::kTypeNumber, {10.0f}, 0},
    {"kKeyL", ScriptAPIConstantDesc::kTypeNumber, {11.0f}, 0},
    {"kKeyM", ScriptAPIConstantDesc::kTypeNumber, {12.0f}, 0},
    {"kKeyN", ScriptAPIConstantDesc::kTypeNumber, {13.0f}, 0},
    {"kKeyO", ScriptAPIConstantDesc::kTypeNumber, {14.0f}, 0},
    {"kKeyP", ScriptAPIConstantDesc::kTypeNumber, {15.0f}, 0},
    {"kKeyQ", ScriptAPIConstantDesc::kTypeNumber, {16.0f}, 0},
    {"kKeyR", ScriptAPIConstantDesc::kTypeNumber, {17.0f}, 0},
    {"kKeyS", ScriptAPIConstantDesc::kTypeNumber, {18.0f}, 0},
    {"kKeyT", ScriptAPIConstantDesc::kTypeNumber, {19.0f}, 0},
    {"kKeyU", ScriptAPIConstantDesc::kTypeNumber, {20.0f}, 0},
    {"kKeyV", ScriptAPIConstantDesc::kTypeNumber, {21.0f}, 0},
    {"kKeyW", ScriptAPIConstantDesc::kTypeNumber, {22.0f}, 0},
    {"kKeyX", ScriptAPIConstantDesc::kTypeNumber, {23.0f}, 0},
    {"kKeyY", ScriptAPIConstantDesc::kTypeNumber, {24.0f}, 0},
    {"kKeyZ", ScriptAPIConstantDesc::kTypeNumber, {25.0f}, 0},
    {"kKeyF1", ScriptAPIConstantDesc::kTypeNumber, {44.0f}, 0},
    {"kKeyF2", ScriptAPIConstantDesc::kTypeNumber, {45.0f}, 0},
    {"kKeyF3", ScriptAPIConstantDesc::kTypeNumber, {46.0f}, 0},
    {"kKeyF4", ScriptAPIConstantDesc::kTypeNumber, {47.0f}, 0},
    {"kKeyF5", ScriptAPIConstantDesc::kTypeNumber, {48.0f}, 0},
    {"kKeyF6", ScriptAPIConstantDesc::kTypeNumber, {49.0f}, 0},
    {"kKeyF7", ScriptAPIConstantDesc::kTypeNumber, {50.0f}, 0},
    {"kKeyF8", ScriptAPIConstantDesc::kTypeNumber, {51.0f}, 0},
    {"kKeyF9", ScriptAPIConstantDesc::kTypeNumber, {52.0f}, 0},
    {"kKeyF10", ScriptAPIConstantDesc::kTypeNumber, {53.0f}, 0},
    {"kKeyF11", ScriptAPIConstantDesc::kTypeNumber, {54.0f}, 0},
    {"kKeyF12", ScriptAPIConstantDesc::kTypeNumber, {55.0f}, 0},
    {"kKey0", ScriptAPIConstantDesc::kTypeNumber, {56.0f}, 0},
    {"kKey1", ScriptAPIConstantDesc::kTypeNumber, {57.0f}, 0},
    {"kKey2", ScriptAPIConstantDesc::kTypeNumber, {58.0f}, 0},
    {"kKey3", ScriptAPIConstantDesc::kTypeNumber, {59.0f}, 0},
    {"kKey4", ScriptAPIConstantDesc::kTypeNumber, {60.0f}, 0},
    {"kKey5", ScriptAPIConstantDesc::kTypeNumber, {61.0f}, 0},
    {"kKey6", ScriptAPIConstantDesc::kTypeNumber, {62.0f}, 0},
    {"kKey7", ScriptAPIConstantDesc::kTypeNumber, {63.0f}, 0},
    {"kKey8", ScriptAPIConstantDesc::kTypeNumber, {64.0f}, 0},
    {"kKey9", ScriptAPIConstantDesc::kTypeNumber, {65.0f}, 0},
    {},
};

// Defined at namespace scope with external linkage, so it satisfies the extern declaration in the
// header and other units refer to this same object.
AIScriptAPI_Input oAIScriptAPI_Input;

}  // namespace EngineCore
}  // namespace Veltane
