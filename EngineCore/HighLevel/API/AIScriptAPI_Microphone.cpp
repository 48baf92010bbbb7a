/*
 * Lets Lua scripts drive the sound device's microphone capture and edit the local user's diffusion
 * list. Device and user are fetched afresh from the kernel on every call, so nothing is kept
 * between calls. Arguments are read by stack position from 1, and the C++ return value tells Lua
 * how many results were pushed. With no device or no user, functions without a result do nothing,
 * and the others push false, 0 or nil. Recording and diffusion are ended by the same device call.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Microphone.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;

// May be null, so each caller tests it before use. The kernel instance itself is not tested and
// must exist before a script calls in.
SNDDevice* GetDevice() { return Kernel::GetInstance()->pSNDDevice; }

// Returns the local user, whose diffusion list the functions use, or null.
GamePlayer* GetLocalUser() {
    // Between games there may be no current game; that case gives null, just like a game without a
    // current player, so callers need a single test.
    const Game* game = Kernel::GetInstance()->pCurrentGame;
    return game ? game->GetCurrentPlayer() : nullptr;
}

// Returns 1, the result count Lua expects, so that a script function can end with one return
// statement.
int PushBoolean(lua_State* state, bool value) {
    Rules::PushBoolean(state, value);
    return 1;
}

int PushNumber(lua_State* state, float value) {
    Rules::PushNumber(state, value);
    return 1;
}

// Returns whether the local user lists the ID.
bool IsListed(const GamePlayer* user, u32 id) {
    // A missing user counts as an empty list.
    if (!user) return false;
    const Array<u32>& list = user->GetSoundDiffusionList();
    for (u32 i = 0; i < list.GetCount(); ++i)
        if (list[i] == id) return true;
    return false;
}

}  // namespace

int AIScriptAPI_Microphone_setRate(lua_State* state) {
    if (SNDDevice* device = GetDevice()) device->SetAudioCaptureFrequency(Rules::GetUnsignedInteger(state, 1));
    return 0;
}

// The result is the device's own answer to the request, not the new on/off state, so enable(false)
// can also return true. Without a device the && stops early: the argument is not read and the
// result is false.
int AIScriptAPI_Microphone_enable(lua_State* state) {
    SNDDevice* device = GetDevice();
    return PushBoolean(state, device && device->EnableAudioCapture(Rules::GetBoolean(state, 1)));
}

int AIScriptAPI_Microphone_getActivityLevel(lua_State* state) {
    const SNDDevice* device = GetDevice();
    return PushNumber(state, device ? device->GetAudioCaptureActivityLevel() : 0.0f);
}

int AIScriptAPI_Microphone_enableSpectrumAnalyzer(lua_State* state) {
    SNDDevice* device = GetDevice();
    return PushBoolean(state, device && device->EnableAudioCaptureSpectrumAnalyzer(Rules::GetBoolean(state, 1)));
}

int AIScriptAPI_Microphone_setSpectrumWidth(lua_State* state) {
    SNDDevice* device = GetDevice();
    if (!device) return 0;
    // Held in 64 bits because rounding can leave the 32-bit range: the power of two nearest to
    // 4294967295 is 4294967296, which would wrap to 0 and slip under the cap below.
    const u64 width = Math::NearestPowerOfTwo(Rules::GetUnsignedInteger(state, 1));
    // The cap is applied before the narrowing cast, so the cast cannot lose bits. A request for
    // 100 gives 128, and one for 1000 rounds to 1024 and is then cut to 256.
    device->SetAudioCaptureSpectrumLevelCount(
        static_cast<unsigned int>(width < SNDDevice::kMaxSpectrumLevelCount ? width : SNDDevice::kMaxSpectrumLevelCount));
    return 0;
}

int AIScriptAPI_Microphone_getSpectrumWidth(lua_State* state) {
    const SNDDevice* device = GetDevice();
    return PushNumber(state, device ? static_cast<float>(device->GetAudioCaptureSpectrumLevelCount()) : 0.0f);
}

int AIScriptAPI_Microphone_getSpectrumLevels(lua_State* state) {
    const SNDDevice* device = GetDevice();
    AIVariable::Table* table = Rules::GetHandleAs<AIVariable::Table>(state, 1, AIStack::kHandleTypeTable);
    // All three conditions are settled before the table is touched, so this false leaves the
    // script's table as it was.
    if (!device || !table || !device->IsAudioCaptureSpectrumAnalyzerEnabled()) return PushBoolean(state, false);
    const u32 count = device->GetAudioCaptureSpectrumLevelCount();
    // Adds room for all levels in one step and keeps the existing entries. With 3 entries and 64
    // levels, first is 3 and the levels land at 3 to 66. A script that polls must empty its table
    // between calls or it keeps growing.
    const u32 first = table->AddEmpty(count, true);
    // Without this test a failed growth would make the loop write through an invalid index.
    if (first == AIVariable::Table::kInvalidIndex) return PushBoolean(state, false);
    for (u32 i = 0; i < count; ++i) (*table)[first + i].SetNumberValue(device->GetAudioCaptureSpectrumLevelAt(i));
    return PushBoolean(state, true);
}

// The number is handed over as read; no clamp is applied at this level.
int AIScriptAPI_Microphone_setRecordingQuality(lua_State* state) {
    if (SNDDevice* device = GetDevice()) device->SetRecordingQuality(Rules::GetNumber(state, 1));
    return 0;
}

int AIScriptAPI_Microphone_startRecordingAsMusic(lua_State* state) {
    SNDDevice* device = GetDevice();
    return PushBoolean(state, device && device->StartRecordingAsMusic(Rules::GetText(state, 1)));
}

// Takes no arguments and pushes nothing, hence the unnamed state. It does not ask which kind of
// recording is running.
int AIScriptAPI_Microphone_stopRecording(lua_State*) {
    if (SNDDevice* device = GetDevice()) device->StopRecording();
    return 0;
}

// Diffusion is a recording in stream form on the same device. The diffusion list is neither passed
// nor checked here, so an empty list does not prevent the start.
int AIScriptAPI_Microphone_startDiffusion(lua_State* state) {
    SNDDevice* device = GetDevice();
    return PushBoolean(state, device && device->StartRecordingAsStream());
}

// Shares the device call with stopRecording, so either name ends whichever recording is running.
int AIScriptAPI_Microphone_stopDiffusion(lua_State* state) { return AIScriptAPI_Microphone_stopRecording(state); }

// Works on the user alone and needs no sound device, so the list can be filled before capture is
// enabled.
int AIScriptAPI_Microphone_addUserToDiffusionList(lua_State* state) {
    GamePlayer* user = GetLocalUser();
    return PushBoolean(state, user && user->AddUserToSoundDiffusionList(Rules::GetUnsignedInteger(state, 1)));
}

// Nothing tells the script whether the ID was listed; isUserInDiffusionList answers that
// beforehand.
int AIScriptAPI_Microphone_removeUserFromDiffusionList(lua_State* state) {
    if (GamePlayer* user = GetLocalUser()) user->RemoveUserFromSoundDiffusionList(Rules::GetUnsignedInteger(state, 1));
    return 0;
}

int AIScriptAPI_Microphone_isUserInDiffusionList(lua_State* state) {
    return PushBoolean(state, IsListed(GetLocalUser(), Rules::GetUnsignedInteger(state, 1)));
}

int AIScriptAPI_Microphone_emptyDiffusionList(lua_State*) {
    if (GamePlayer* user = GetLocalUser()) user->EmptySoundDiffusionList();
    return 0;
}

int AIScriptAPI_Microphone_getDiffusionListUserCount(lua_State* state) {
    const GamePlayer* user = GetLocalUser();
    // 0 stands both for an empty list and for no local user.
    Rules::PushUnsigned(state, user ? user->GetSoundDiffusionList().GetCount() : 0);
    return 1;
}

int AIScriptAPI_Microphone_getDiffusionListUserIDAt(lua_State* state) {
    const GamePlayer* user = GetLocalUser();
    const u32 index = Rules::GetUnsignedInteger(state, 1);
    // The index counts from 0: with 3 users, 0 to 2 are valid and 3 gives nil. The user test must
    // come first, as the count is read through that pointer.
    if (user && index < user->GetSoundDiffusionList().GetCount()) {
        // The float that PushNumber takes could not hold every 32-bit ID: 16777217 would turn into
        // 16777216.
        Rules::PushUnsigned(state, user->GetSoundDiffusionList()[index]);
    } else {
        // Nil rather than 0, which a script could mistake for an ID.
        lua_pushnil(state);
    }
    return 1;
}

// The header fixes the array's size at kFunctionsCount + 1, so a new row needs that constant
// raised too, or the initialiser no longer fits. The empty last record marks the end and must stay
// last.
const ScriptAPIFunctionDesc AIScriptAPI_Microphone::aTheFunctions[] = {
    {"setRate", AIScriptAPI_Microphone_setRate, "", "", "", 0},
    {"enable", AIScriptAPI_Microphone_enable, "", "", "", 0},
    {"getActivityLevel", AIScriptAPI_Microphone_getActivityLevel, "", "", "", 0},
    {"enableSpectrumAnalyzer", AIScriptAPI_Microphone_enableSpectrumAnalyzer, "", "", "", 0},
    {"setSpectrumWidth", AIScriptAPI_Microphone_setSpectrumWidth, "", "", "", 0},
    {"getSpectrumWidth", AIScriptAPI_Microphone_getSpectrumWidth, "", "", "", 0},
    {"getSpectrumLevels", AIScriptAPI_Microphone_getSpectrumLevels, "", "", "", 0},
    {"setRecordingQuality", AIScriptAPI_Microphone_setRecordingQuality, "", "", "", 0},
    {"startRecordingAsMusic", AIScriptAPI_Microphone_startRecordingAsMusic, "", "", "", 0},
    {"stopRecording", AIScriptAPI_Microphone_stopRecording, "", "", "", 0},
    {"startDiffusion", AIScriptAPI_Microphone_startDiffusion, "", "", "", 0},
    {"stopDiffusion", AIScriptAPI_Microphone_stopDiffusion, "", "", "", 0},
    {"addUserToDiffusionList", AIScriptAPI_Microphone_addUserToDiffusionList, "", "", "", 0},
    {"removeUserFromDiffusionList", AIScriptAPI_Microphone_removeUserFromDiffusionList, "", "", "", 0},
    {"isUserInDiffusionList", AIScriptAPI_Microphone_isUserInDiffusionList, "", "", "", 0},
    {"emptyDiffusionList", AIScriptAPI_Microphone_emptyDiffusionList, "", "", "", 0},
    {"getDiffusionListUserCount", AIScriptAPI_Microphone_getDiffusionListUserCount, "", "", "", 0},
    {"getDiffusionListUserIDAt", AIScriptAPI_Microphone_getDiffusionListUserIDAt, "", "", "", 0},
    {}};
// No constants, only the closing record; C++ has no zero-length arrays, so the array cannot be
// left empty.
const ScriptAPIConstantDesc AIScriptAPI_Microphone::aTheConstants[] = {{}};
AIScriptAPI_Microphone oAIScriptAPI_Microphone;

}  // namespace EngineCore
}  // namespace Veltane
