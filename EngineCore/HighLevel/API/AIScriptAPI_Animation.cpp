/*
 * Lets Lua scripts drive and query the blend layers of an object's animation controller. A binding
 * resolves argument 1 to a controller, usually takes a layer from argument 2, and then either
 * hands a value to a Change method or reads a field of the layer. Setters return no results and do
 * nothing without a controller. Getters push exactly one value, 0 or false when the controller,
 * layer or clip is missing, so a script never gets nil from them. The tables at the end tie the
 * script names to these functions and to the playback mode values.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Animation.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/Object.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPISceneConventions Rules;

// Returns the animation controller of the object argument 1 names, or null.
AnimController* GetController(lua_State* state) {
    // The flag asks for an object that has an animation controller. Callers therefore have a
    // single test to make, on the returned pointer, whatever the reason for the failure was.
    Object* object = Rules::GetObjectWithController(state, 1, Object::kControllerAnim);
    return object ? object->pAnimController : nullptr;
}

// Returns a layer argument cut to 8 bits, as every layer operation takes it.
u8 GetLayerIndex(lua_State* state, int index) { return static_cast<u8>(Rules::GetUnsignedInteger(state, index)); }

// Returns the layer of argument 2, or null without a controller or for a layer the controller does not have.
const AnimController::Layer* GetLayer(lua_State* state) {
    const AnimController* controller = GetController(state);
    // The cut to 8 bits comes before the range test, so 257 wraps to 1 and names layer 1, while 8
    // stays 8 and gives null with the controller's eight layers.
    const u8 index = GetLayerIndex(state, 2);
    // The controller and the range are both tested before GetLayer is called, because the address
    // of its reference is taken here and must belong to a real layer.
    return controller && index < AnimController::kLayerCount ? &controller->GetLayer(index) : nullptr;
}

// Returns the bank clip of argument 2, cut to 8 bits, or null.
const AnimClip* GetClip(lua_State* state) {
    const AnimController* controller = GetController(state);
    const AnimBank* bank = controller ? controller->GetAnimBank() : nullptr;
    // Argument 2 is a clip index here, not a layer. The cut wraps it as it does for layers: 256
    // asks the bank for clip 0.
    return bank ? bank->GetClip(static_cast<u8>(Rules::GetUnsignedInteger(state, 2))) : nullptr;
}

// Returns the count of pushed values that Lua expects from a C function, so a getter can end with
// a single return statement.
int PushNumberResult(lua_State* state, float value) {
    Rules::PushNumber(state, value);
    return 1;
}

int PushBooleanResult(lua_State* state, bool value) {
    Rules::PushBoolean(state, value);
    return 1;
}

// The layer goes to the controller without a range test, since no layer data is touched here; the
// getters must test it because they read the layer themselves. The clip index is passed on uncut.
int AIScriptAPI_Animation_changeClip(lua_State* state) {
    if (AnimController* controller = GetController(state))
        controller->ChangeClip(GetLayerIndex(state, 2), Rules::GetUnsignedInteger(state, 3));
    return 0;
}

// A speed or a cursor that is not finite is refused: the layer keeps the one it has, and its cursor stays a place
// in its range.
int AIScriptAPI_Animation_setPlaybackSpeed(lua_State* state) {
    AnimController* controller = GetController(state);
    // A refused number skips the call below, so this starting 0 never reaches the controller and
    // cannot stop a layer by accident.
    float value = 0.0f;
    if (controller && Rules::GetFiniteNumber(state, 3, value))
        controller->ChangePlaybackSpeed(GetLayerIndex(state, 2), value);
    return 0;
}

// A result of 0 can mean a layer whose speed is 0 or no such layer; the script cannot tell the two
// apart from this value.
int AIScriptAPI_Animation_getPlaybackSpeed(lua_State* state) {
    const AnimController::Layer* layer = GetLayer(state);
    return PushNumberResult(state, layer ? layer->fSpeed : 0.0f);
}

int AIScriptAPI_Animation_setPlaybackLevel(lua_State* state) {
    if (AnimController* controller = GetController(state))
        controller->ChangePlaybackLevel(GetLayerIndex(state, 2), Rules::GetNumber(state, 3));
    return 0;
}

int AIScriptAPI_Animation_getPlaybackLevel(lua_State* state) {
    const AnimController::Layer* layer = GetLayer(state);
    return PushNumberResult(state, layer ? layer->fLevel : 0.0f);
}

// The first and the last key frame are set by separate calls. A script that moves the whole range
// therefore shows the controller one new end together with one old end in between.
int AIScriptAPI_Animation_setPlaybackKeyFrameBegin(lua_State* state) {
    if (AnimController* controller = GetController(state))
        controller->ChangePlaybackKeyFrameBegin(GetLayerIndex(state, 2), Rules::GetUnsignedInteger(state, 3));
    return 0;
}

int AIScriptAPI_Animation_getPlaybackKeyFrameBegin(lua_State* state) {
    const AnimController::Layer* layer = GetLayer(state);
    // The key frame travels as a single-precision number, which holds whole numbers exactly up to
    // 16,777,216, so frames up to there come back unchanged.
    return PushNumberResult(state, layer ? static_cast<float>(layer->iFirstKeyFrame) : 0.0f);
}

int AIScriptAPI_Animation_setPlaybackKeyFrameEnd(lua_State* state) {
    if (AnimController* controller = GetController(state))
        controller->ChangePlaybackKeyFrameEnd(GetLayerIndex(state, 2), Rules::GetUnsignedInteger(state, 3));
    return 0;
}

int AIScriptAPI_Animation_getPlaybackKeyFrameEnd(lua_State* state) {
    const AnimController::Layer* layer = GetLayer(state);
    return PushNumberResult(state, layer ? static_cast<float>(layer->iLastKeyFrame) : 0.0f);
}

int AIScriptAPI_Animation_setPlaybackMode(lua_State* state) {
    if (AnimController* controller = GetController(state)) {
        // The mode is cut to 8 bits before it becomes the enumeration, so 258 arrives as 2.
        // Scripts are expected to pass one of the kPlaybackMode constants listed at the end.
        const u8 mode = static_cast<u8>(Rules::GetUnsignedInteger(state, 3));
        controller->ChangePlaybackMode(GetLayerIndex(state, 2), static_cast<AnimController::PlaybackMode>(mode));
    }
    return 0;
}

// The number pushed compares directly with the kPlaybackMode constants, because both come from the
// same enumeration.
int AIScriptAPI_Animation_getPlaybackMode(lua_State* state) {
    const AnimController::Layer* layer = GetLayer(state);
    return PushNumberResult(state, layer ? static_cast<float>(layer->iPlaybackMode) : 0.0f);
}

int AIScriptAPI_Animation_setPlaybackCursor(lua_State* state) {
    AnimController* controller = GetController(state);
    float value = 0.0f;
    // The controller is tested first, so without one argument 3 is not even read. The finite test
    // keeps infinity and NaN away from the cursor.
    if (controller && Rules::GetFiniteNumber(state, 3, value))
        controller->ChangePlaybackCursor(GetLayerIndex(state, 2), value);
    return 0;
}

int AIScriptAPI_Animation_getPlaybackCursor(lua_State* state) {
    const AnimController::Layer* layer = GetLayer(state);
    return PushNumberResult(state, layer ? layer->fCursor : 0.0f);
}

int AIScriptAPI_Animation_matchPlaybackCursor(lua_State* state) {
    AnimController* controller = GetController(state);
    // The source layer is tested here because its cursor is read directly below, while the target
    // layer is left to the controller. The cursor is copied once and the layers are not linked:
    // with layer 2 at 12.5, matchPlaybackCursor(h, 0, 2) hands 12.5 to layer 0, and later moves of
    // layer 2 do not follow.
    const u8 other = GetLayerIndex(state, 3);
    if (controller && other < AnimController::kLayerCount)
        controller->ChangePlaybackCursor(GetLayerIndex(state, 2), controller->GetLayer(other).fCursor);
    return 0;
}

// The scale belongs to a layer, like the level. The package has no getter for it, so a script that
// needs the value later must keep it.
int AIScriptAPI_Animation_setSkeletonScale(lua_State* state) {
    if (AnimController* controller = GetController(state))
        controller->ChangeSkeletonScale(GetLayerIndex(state, 2), Rules::GetNumber(state, 3));
    return 0;
}

int AIScriptAPI_Animation_setObjectChannel(lua_State* state) {
    AnimController* controller = GetController(state);
    if (!controller) return 0;
    // The key covers the name's exact bytes; a nil name gives an empty name and key 0.
    u32 length = 0;
    // For nil the length keeps its 0, so nothing is added to the text below. An omitted argument
    // is not nil to lua_isnil and goes on to GetString.
    const char* name = lua_isnil(state, 2) ? "" : Rules::GetString(state, 2, &length);
    String text;
    text.AddData(length, name);
    controller->SetObjectChannel(text);
    return 0;
}

// Asks the clip in the bank and not a layer, so the answer does not depend on the range set with
// setPlaybackKeyFrameBegin and setPlaybackKeyFrameEnd.
int AIScriptAPI_Animation_getClipKeyFrameRangeMin(lua_State* state) {
    const AnimClip* clip = GetClip(state);
    return PushNumberResult(state, clip ? static_cast<float>(clip->GetFirstKeyFrame()) : 0.0f);
}

// Without a clip both range getters answer 0, so a range of 0 to 0 does not prove that the clip
// exists.
int AIScriptAPI_Animation_getClipKeyFrameRangeMax(lua_State* state) {
    const AnimClip* clip = GetClip(state);
    return PushNumberResult(state, clip ? static_cast<float>(clip->GetLastKeyFrame()) : 0.0f);
}

int AIScriptAPI_Animation_setPlaybackIgnoreNotAnimatedChannels(lua_State* state) {
    if (AnimController* controller = GetController(state))
        controller->ChangePlaybackIgnoreNotAnimatedChannels(GetLayerIndex(state, 2), Rules::GetBoolean(state, 3));
    return 0;
}

int AIScriptAPI_Animation_getPlaybackIgnoreNotAnimatedChannels(lua_State* state) {
    const AnimController::Layer* layer = GetLayer(state);
    // The logical operator stops at a null layer before the flags are read, and it turns the
    // masked bits into a plain true or false.
    return PushBooleanResult(state, layer && (layer->iFlags & AnimController::kLayerFlagIgnoreNotAnimatedChannels));
}

int AIScriptAPI_Animation_setPlaybackIgnoreIfCursorOutOfRange(lua_State* state) {
    if (AnimController* controller = GetController(state))
        controller->ChangePlaybackIgnoreIfCursorOutOfRange(GetLayerIndex(state, 2), Rules::GetBoolean(state, 3));
    return 0;
}

int AIScriptAPI_Animation_getPlaybackIgnoreIfCursorOutOfRange(lua_State* state) {
    const AnimController::Layer* layer = GetLayer(state);
    return PushBooleanResult(state, layer && (layer->iFlags & AnimController::kLayerFlagIgnoreIfCursorOutOfRange));
}

}  // namespace

// The array's size is fixed by kFunctionsCount + 1, here 22 records and the empty one that ends
// the list. A new function needs its record and a higher count: with the old count the table no
// longer compiles. The two strings after the function spell its results and its arguments.
const ScriptAPIFunctionDesc AIScriptAPI_Animation::aTheFunctions[] = {
    {"changeClip", AIScriptAPI_Animation_changeClip, "", "hObject, nBlendLayer, nClipIndex", "", 0},
    {"setPlaybackSpeed", AIScriptAPI_Animation_setPlaybackSpeed, "", "hObject, nBlendLayer, nSpeed", "", 0},
    {"getPlaybackSpeed", AIScriptAPI_Animation_getPlaybackSpeed, "nSpeed", "hObject, nBlendLayer", "", 0},
    {"setPlaybackLevel", AIScriptAPI_Animation_setPlaybackLevel, "", "hObject, nBlendLayer, nLevel", "", 0},
    {"getPlaybackLevel", AIScriptAPI_Animation_getPlaybackLevel, "nLevel", "hObject, nBlendLayer", "", 0},
    {"setPlaybackKeyFrameBegin", AIScriptAPI_Animation_setPlaybackKeyFrameBegin, "",
     "hObject, nBlendLayer, nKeyFrame", "", 0},
    {"getPlaybackKeyFrameBegin", AIScriptAPI_Animation_getPlaybackKeyFrameBegin, "nKeyFrame",
     "hObject, nBlendLayer", "", 0},
    {"setPlaybackKeyFrameEnd", AIScriptAPI_Animation_setPlaybackKeyFrameEnd, "", "hObject, nBlendLayer, nKeyFrame",
     "", 0},
    {"getPlaybackKeyFrameEnd", AIScriptAPI_Animation_getPlaybackKeyFrameEnd, "nKeyFrame", "hObject, nBlendLayer", "",
     0},
    {"setPlaybackMode", AIScriptAPI_Animation_setPlaybackMode, "", "hObject, nBlendLayer, kMode", "", 0},
    {"getPlaybackMode", AIScriptAPI_Animation_getPlaybackMode, "kMode", "hObject, nBlendLayer", "", 0},
    {"setPlaybackCursor", AIScriptAPI_Animation_setPlaybackCursor, "", "hObject, nBlendLayer, nCursor", "", 0},
    {"getPlaybackCursor", AIScriptAPI_Animation_getPlaybackCursor, "nValue", "hObject, nBlendLayer", "", 0},
    {"matchPlaybackCursor", AIScriptAPI_Animation_matchPlaybackCursor, "",
     "hObject, nBlendLayer, nOtherBlendLayer", "", 0},
    {"setSkeletonScale", AIScriptAPI_Animation_setSkeletonScale, "", "hObject, nBlendLayer, nScale", "", 0},
    {"setObjectChannel", AIScriptAPI_Animation_setObjectChannel, "", "hObject, sChannel", "", 0},
    {"getClipKeyFrameRangeMin", AIScriptAPI_Animation_getClipKeyFrameRangeMin, "nKeyFrame", "hObject, nClipIndex",
     "", 0},
    {"getClipKeyFrameRangeMax", AIScriptAPI_Animation_getClipKeyFrameRangeMax, "nKeyFrame", "hObject, nClipIndex",
     "", 0},
    {"setPlaybackIgnoreNotAnimatedChannels", AIScriptAPI_Animation_setPlaybackIgnoreNotAnimatedChannels, "",
     "hObject, nBlendLayer, bIgnore", "", 0},
    {"getPlaybackIgnoreNotAnimatedChannels", AIScriptAPI_Animation_getPlaybackIgnoreNotAnimatedChannels, "bIgnore",
     "hObject, nBlendLayer", "", 0},
    {"setPlaybackIgnoreIfCursorOutOfRange", AIScriptAPI_Animation_setPlaybackIgnoreIfCursorOutOfRange, "",
     "hObject, nBlendLayer, bIgnore", "", 0},
    {"getPlaybackIgnoreIfCursorOutOfRange", AIScriptAPI_Animation_getPlaybackIgnoreIfCursorOutOfRange, "bIgnore",
     "hObject, nBlendLayer", "", 0},
    {},
};

// Taking the values from the controller's enumeration keeps scripts in step when it is renumbered.
// The size rule is that of the function table: five records and the closing empty one.
const ScriptAPIConstantDesc AIScriptAPI_Animation::aTheConstants[] = {
    ScriptAPIConstantDesc::Number("kPlaybackModeOnce", AnimController::kPlaybackModeOnce),
    ScriptAPIConstantDesc::Number("kPlaybackModeOnceReversed", AnimController::kPlaybackModeOnceReversed),
    ScriptAPIConstantDesc::Number("kPlaybackModeLoop", AnimController::kPlaybackModeLoop),
    ScriptAPIConstantDesc::Number("kPlaybackModeLoopReversed", AnimController::kPlaybackModeLoopReversed),
    ScriptAPIConstantDesc::Number("kPlaybackModeLoopMirrored", AnimController::kPlaybackModeLoopMirrored),
    {},
};

AIScriptAPI_Animation oAIScriptAPI_Animation;

}  // namespace EngineCore
}  // namespace Veltane
