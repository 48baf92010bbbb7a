#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "input" script package: joypad vibration, type and sensors, multi-touch and the virtual mouse of the one
// input device, for a local user given as first argument (any other user changes nothing and reads neutral), and
// bindings that send the current user's HUD input to a chosen AI model. It also carries the key codes, joypad
// button numbers and binding codes.
class AIScriptAPI_Input : public ScriptAPIStaticPackage<AIScriptAPI_Input> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "input";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 9;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 110;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Input oAIScriptAPI_Input;

// setJoypadVibrationsMagnitude(hUser, nJoypad, nMagnitude): asks the joypad to vibrate, the magnitude held to -1..1.
int AIScriptAPI_Input_setJoypadVibrationsMagnitude(lua_State* state);
// getJoypadType(hUser, nJoypad): the joypad's kJoypadType; 0 when refused.
int AIScriptAPI_Input_getJoypadType(lua_State* state);
// enableJoypadMotionSensors(hUser, nJoypad, bEnable): switches a Wii remote's accelerometers.
int AIScriptAPI_Input_enableJoypadMotionSensors(lua_State* state);
// enableJoypadIRMotionSensors(hUser, nJoypad, bEnable): switches a Wii remote's infrared camera.
int AIScriptAPI_Input_enableJoypadIRMotionSensors(lua_State* state);
// enableMultiTouch(hUser, bEnable): whether touches are handled as asked; false when refused.
int AIScriptAPI_Input_enableMultiTouch(lua_State* state);
// enableVirtualMouse(hUser, bEnable): whether the virtual mouse stands in for the mouse as asked; false when refused.
int AIScriptAPI_Input_enableVirtualMouse(lua_State* state);
// setVirtualMousePosition(hUser, x, y): moves the virtual mouse, in the device's own units.
int AIScriptAPI_Input_setVirtualMousePosition(lua_State* state);
// setVirtualMouseButtonDown(hUser, nButton, bDown): presses or releases a virtual button (the number's low 8 bits).
int AIScriptAPI_Input_setVirtualMouseButtonDown(lua_State* state);
// bindEvent(hUser, kEventType, kEventFilter, kDstObjectOrUser, sDstAIModel): appends an input binding to the
// current user's HUD; the user argument is not read.
int AIScriptAPI_Input_bindEvent(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
