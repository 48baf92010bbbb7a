// The shape package's skeleton joint rows. Until the joint pass reads and steers the pose set, each row changes
// nothing and gives its failure results: "" for names, 0 for the count, nil three times for the pose getters.
#include <lua.hpp>

#include "EngineCore/HighLevel/API/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPISceneConventions Rules;

int PushNoName(lua_State* state) {
    Rules::PushString(state, String());
    return 1;
}

int PushNoPose(lua_State* state) {
    for (int i = 0; i < 3; ++i) lua_pushnil(state);
    return 3;
}

}  // namespace

int AIScriptAPI_shape_getSkeletonName(lua_State* state) { return PushNoName(state); }
int AIScriptAPI_shape_getSkeletonJointCount(lua_State* state) {
    Rules::PushUnsigned(state, 0);
    return 1;
}
int AIScriptAPI_shape_getSkeletonJointNameAt(lua_State* state) { return PushNoName(state); }
int AIScriptAPI_shape_overrideSkeletonJointTranslation(lua_State*) { return 0; }
int AIScriptAPI_shape_overrideSkeletonJointRotation(lua_State*) { return 0; }
int AIScriptAPI_shape_setSkeletonJointCustomScale(lua_State*) { return 0; }
int AIScriptAPI_shape_getSkeletonJointTranslation(lua_State* state) { return PushNoPose(state); }
int AIScriptAPI_shape_getSkeletonJointRotation(lua_State* state) { return PushNoPose(state); }
int AIScriptAPI_shape_getSkeletonJointXAxis(lua_State* state) { return PushNoPose(state); }
int AIScriptAPI_shape_getSkeletonJointYAxis(lua_State* state) { return PushNoPose(state); }
int AIScriptAPI_shape_getSkeletonJointZAxis(lua_State* state) { return PushNoPose(state); }
int AIScriptAPI_shape_getSkeletonJointParentJointName(lua_State* state) { return PushNoName(state); }
int AIScriptAPI_shape_addSkeletonCloneModifier(lua_State*) { return 0; }
int AIScriptAPI_shape_setSkeletonJointRuntimeTranslationOLD(lua_State*) { return 0; }
int AIScriptAPI_shape_setSkeletonJointRuntimeRotationOLD(lua_State*) { return 0; }
int AIScriptAPI_shape_setSkeletonJointRuntimeUniformScaleOLD(lua_State*) { return 0; }

}  // namespace EngineCore
}  // namespace Veltane
