#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "microphone" script package, opened as a global table in every game's Lua state: scripts switch the sound
// device's microphone on and off, choose its rate, read its activity level and spectrum, record it into a music
// cache file or diffuse it to the users of the local user's diffusion list. It keeps no state of its own.
class AIScriptAPI_Microphone : public ScriptAPIStaticPackage<AIScriptAPI_Microphone> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "microphone";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 18;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 0;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Microphone oAIScriptAPI_Microphone;

// microphone.setRate(nRate): the capture rate, snapped down to a supported one.
int AIScriptAPI_Microphone_setRate(lua_State* state);
// microphone.enable(bEnable): bOK.
int AIScriptAPI_Microphone_enable(lua_State* state);
// microphone.getActivityLevel(): nLevel.
int AIScriptAPI_Microphone_getActivityLevel(lua_State* state);
// microphone.enableSpectrumAnalyzer(bEnable): bOK.
int AIScriptAPI_Microphone_enableSpectrumAnalyzer(lua_State* state);
// microphone.setSpectrumWidth(nWidth): the nearest power of two, at most 256.
int AIScriptAPI_Microphone_setSpectrumWidth(lua_State* state);
// microphone.getSpectrumWidth(): nWidth.
int AIScriptAPI_Microphone_getSpectrumWidth(lua_State* state);
// microphone.getSpectrumLevels(hTable): bOK; appends one number per level while the analyser is on.
int AIScriptAPI_Microphone_getSpectrumLevels(lua_State* state);
// microphone.setRecordingQuality(nQuality): clamped to 0..1.
int AIScriptAPI_Microphone_setRecordingQuality(lua_State* state);
// microphone.startRecordingAsMusic(sName): bOK.
int AIScriptAPI_Microphone_startRecordingAsMusic(lua_State* state);
// microphone.stopRecording().
int AIScriptAPI_Microphone_stopRecording(lua_State* state);
// microphone.startDiffusion(): bOK.
int AIScriptAPI_Microphone_startDiffusion(lua_State* state);
// microphone.stopDiffusion(): as stopRecording.
int AIScriptAPI_Microphone_stopDiffusion(lua_State* state);
// microphone.addUserToDiffusionList(nUserID): bOK, true also when listed already.
int AIScriptAPI_Microphone_addUserToDiffusionList(lua_State* state);
// microphone.removeUserFromDiffusionList(nUserID).
int AIScriptAPI_Microphone_removeUserFromDiffusionList(lua_State* state);
// microphone.isUserInDiffusionList(nUserID): bListed.
int AIScriptAPI_Microphone_isUserInDiffusionList(lua_State* state);
// microphone.emptyDiffusionList().
int AIScriptAPI_Microphone_emptyDiffusionList(lua_State* state);
// microphone.getDiffusionListUserCount(): nCount.
int AIScriptAPI_Microphone_getDiffusionListUserCount(lua_State* state);
// microphone.getDiffusionListUserIDAt(nIndex): nUserID, or nil past the count.
int AIScriptAPI_Microphone_getDiffusionListUserIDAt(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
