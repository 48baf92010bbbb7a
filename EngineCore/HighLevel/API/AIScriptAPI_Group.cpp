/*
 * Lets Lua scripts count the members of a group object and fetch one of them by a zero-based
 * index. Both script functions resolve their first argument through GetGroup and treat a null
 * group as an empty one, so a bad handle ends in 0 or nil and not in a Lua error raised here. Each
 * leaves exactly one result on the Lua stack, and the records at the end bind them to their script
 * names.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Group.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPISceneConventions Rules;

// Returns the group block of the object the first argument names, or null.
const ObjectGroupAttributes* GetGroup(lua_State* state) {
    const Object* object = Rules::GetObjectOfKind(state, 1, Object::kTypeGroup);
    // The cast relies on the kind asked for here being the same kTypeGroup that the object was
    // looked up by.
    return object ? static_cast<const ObjectGroupAttributes*>(object->GetAttributes(Object::kTypeGroup)) : nullptr;
}

}  // namespace

int AIScriptAPI_group_getSubObjectCount(lua_State* state) {
    const ObjectGroupAttributes* group = GetGroup(state);
    // A real group with no members also gives 0, so a script can't tell it from a bad handle by
    // this result.
    Rules::PushUnsigned(state, group ? group->GetSubObjectCount() : 0);
    return 1;
}

int AIScriptAPI_group_getSubObjectAt(lua_State* state) {
    const ObjectGroupAttributes* group = GetGroup(state);
    const u32 index = Rules::GetUnsignedInteger(state, 2);
    // The group is tested first, so the count isn't read through null. The bound is strict: with 3
    // members, index 2 gives the last one and index 3 gives null, which reaches the script as nil.
    Object* member = group && index < group->GetSubObjectCount() ? group->GetSubObjectAt(index) : nullptr;
    Rules::PushHandle(state, AIStack::kHandleTypeObject, member);
    return 1;
}

// The bound left out here comes from the class, kFunctionsCount + 1 = 3: two functions and the
// closing record. Adding a function without raising the count fails to compile.
const ScriptAPIFunctionDesc AIScriptAPI_Group::aTheFunctions[] = {
    {"getSubObjectCount", AIScriptAPI_group_getSubObjectCount, "nCount", "hObject",
     "Call this function to get the number of children of the object.", 0},
    {"getSubObjectAt", AIScriptAPI_group_getSubObjectAt, "hObject", "hObject, nIndex",
     "Call this function to get the specified child handle of the object.", 0},
    {}};
// With kConstantsCount at 0 the array still holds one element, the closing record, which marks the
// table as empty.
const ScriptAPIConstantDesc AIScriptAPI_Group::aTheConstants[] = {{}};
AIScriptAPI_Group oAIScriptAPI_Group;

}  // namespace EngineCore
}  // namespace Veltane
