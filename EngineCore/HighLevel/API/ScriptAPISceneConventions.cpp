/*
 * Gives scene script functions their objects, scenes, vectors, rotations and named resources.
 * Handles are resolved first and then filtered by kind or controller bits, with null for a
 * mismatch. Angles are degrees in scripts and radians in the engine, and GetRotation and
 * PushRotation also flip the sign, so the two must change together. Resource names are checked,
 * then prefixed with the namespaces of the running AI instance's model, then passed to a kernel
 * factory. That makes the same name resolve differently depending on which script is running.
 */
#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"

#include <lua.hpp>

#include <cstring>

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Returns whether a name a script gives stays inside the folders it is joined to: not absolute, and without a
// ".." component. Names reach the packs and, failing them, the disk.
bool StaysInsideItsFolder(const char* name) {
    // An empty name passes: it has no leading slash and the loop below never runs.
    if (name[0] == '/') return false;
    for (const char* part = name; *part;) {
        const char* end = part;
        while (*end && *end != '/') ++end;
        // Only a whole component of two dots is refused: "a/../b" fails, while "a..b" and "..."
        // pass.
        if (end - part == 2 && part[0] == '.' && part[1] == '.') return false;
        // Steps over the slash, or stays on the terminator so that the loop ends without reading
        // past it.
        part = *end ? end + 1 : end;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Handles

Object* ScriptAPISceneConventions::GetObject(lua_State* state, int index) {
    return GetHandleAs<Object>(state, index, AIStack::kHandleTypeObject);
}

Object* ScriptAPISceneConventions::GetObjectOfKind(lua_State* state, int index, u32 typeBits) {
    Object* object = GetObject(state, index);
    return object && object->IsKindOf(typeBits) ? object : nullptr;
}

Object* ScriptAPISceneConventions::GetObjectWithController(lua_State* state, int index, u32 controllerBit) {
    Object* object = GetObject(state, index);
    // Every bit of the mask must be set, so a mask of several bits asks for all of those
    // controllers together.
    return object && (object->iStatusFlags & controllerBit) == controllerBit ? object : nullptr;
}

void ScriptAPISceneConventions::DetachFromParentGroup(Object& object, bool keepGlobalTransform) {
    // The parent pointer is read only when the status flag says there is one; an object without a
    // parent is left as it is.
    Object* parent = (object.iStatusFlags & Object::kStatusHasParent) ? object.pParent : nullptr;
    if (!parent) return;
    // Held until the group is dealt with: the removal may drop references the parent depends on.
    parent->AddRef();
    if (ObjectGroupAttributes* group = parent->GetGroupAttributes()) {
        group->RemoveSubObject(&object, keepGlobalTransform);
        // A group that has lost its last member also loses its group attributes, so no empty group
        // stays behind. The count must be read after the removal.
        if (group->GetSubObjectCount() == 0) parent->DestroyAttributes(Object::kTypeGroup);
    } else {
        // A parent without group attributes has no member list to update, so the link is cut on
        // the object itself.
        object.SetParent(nullptr, keepGlobalTransform);
    }
    // This may drop the last reference, so the parent must not be touched afterwards.
    parent->Release();
}

Scene* ScriptAPISceneConventions::GetScene(lua_State* state, int index) {
    return GetHandleAs<Scene>(state, index, AIStack::kHandleTypeScene);
}

// ---------------------------------------------------------------------------
// Spaces, vectors and rotations

Space ScriptAPISceneConventions::GetSpace(lua_State* state, int index) {
    // Space's underlying type is fixed, so every 32-bit value is a valid Space.
    return static_cast<Space>(GetUnsignedInteger(state, index));
}

int ScriptAPISceneConventions::PushVector3(lua_State* state, const Vector3& v) {
    PushNumber(state, v.x);
    PushNumber(state, v.y);
    PushNumber(state, v.z);
    return 3;
}

int ScriptAPISceneConventions::PushNumbers(lua_State* state, float value, int count) {
    for (int i = 0; i < count; ++i) PushNumber(state, value);
    return count;
}

// Builds a failed call's results from a list like the pReturns text of a function record, so that
// a script gets as many values as on success. "hObject, bOK, x" pushes nil, false and 0 and
// returns 3; a null or empty list pushes nothing and returns 0.
int ScriptAPISceneConventions::PushFailureValues(lua_State* state, const char* returns) {
    int count = 0;
    for (const char* name = returns; name && *name;) {
        while (*name == ' ') ++name;
        // The kind is the prefix before the capital: hObject, bOK, sName. A one-letter name (x, r, b) is a number.
        const bool prefixed = name[0] && name[1] >= 'A' && name[1] <= 'Z';
        // Prefixes other than h, b and s fall to the default and push 0.
        switch (prefixed ? name[0] : 'n') {
            case 'h':
                lua_pushnil(state);
                break;
            case 'b':
                PushBoolean(state, false);
                break;
            case 's':
                lua_pushstring(state, "");
                break;
            default:
                PushNumber(state, 0.0f);
                break;
        }
        ++count;
        // Jumps to the next comma; when there is none, name becomes null and ends the loop.
        name = std::strchr(name, ',');
        if (name) ++name;
    }
    return count;
}

float ScriptAPISceneConventions::GetAngle(lua_State* state, int index) {
    return GetNumber(state, index) * Math::kDegreesToRadians;
}

Quaternion ScriptAPISceneConventions::GetRotation(lua_State* state, int first) {
    // Scripts turn the other way round from the engine's angles.
    Quaternion rotation;
    // The negation is matched in PushRotation, so angles read here go back to scripts with the
    // sign they came with. GetYawPitchRoll does not negate, so its rotations do not follow this
    // convention.
    rotation.SetAngles(-GetAngle(state, first), -GetAngle(state, first + 1), -GetAngle(state, first + 2));
    return rotation;
}

int ScriptAPISceneConventions::PushRotation(lua_State* state, const Quaternion& rotation) {
    Vector3 angles;
    rotation.GetAngles(angles);
    return PushVector3(state, angles * -Math::kRadiansToDegrees);
}

Vector3 ScriptAPISceneConventions::PointToLocal(const Transform& transform, Vector3 point, Space space) {
    // Any space other than global or parent, including a number that names no space, returns the
    // point unchanged.
    if (space == kGlobalSpace) transform.GlobalToLocal(point, true, true, true, true);
    else if (space == kParentSpace) transform.ParentToLocal(point, true, true, true, true);
    return point;
}

Quaternion ScriptAPISceneConventions::RotationToLocal(const Transform& transform, Quaternion rotation, Space space) {
    // The parent case works from the transform's own rotation alone. When that rotation is not
    // flagged as set there is nothing to take out, and the input is returned as it came. The
    // multiplication order matters, since quaternion products do not commute.
    if (space == kGlobalSpace) transform.GlobalToLocal(rotation);
    else if (space == kParentSpace && (transform.flags & Transform::kRotationSet))
        rotation = rotation * transform.rotation.GetFlipped();
    return rotation;
}

Quaternion ScriptAPISceneConventions::GetYawPitchRoll(lua_State* state, int first) {
    Quaternion rotation;
    rotation.SetYawPitchRoll(GetAngle(state, first), GetAngle(state, first + 1), GetAngle(state, first + 2));
    return rotation;
}

// ---------------------------------------------------------------------------
// Resources

void ScriptAPISceneConventions::BuildResourceName(const char* name, String& fullName) {
    // The parts below are appended, so text left in the caller's string has to go first. With
    // namespaces "a" and "b", the name "c" becomes "a/b/c"; with no running instance it stays "c".
    fullName.Empty();
    const AIInstance* instance = AIInstance::GetRunningInstance();
    const AIModel* model = instance ? instance->GetModel() : nullptr;
    if (model) {
        const Array<String, 0>& namespaces = model->GetLuaNamespaces();
        for (u32 i = 0; i < namespaces.GetCount(); ++i) {
            fullName += namespaces[i];
            fullName += '/';
        }
    }
    fullName += name;
}

// Tests the script's own text before any namespace is added, since a prefix would hide a leading
// slash. The name must not be null. On refusal fullName is left untouched, so callers must not use
// it.
bool ScriptAPISceneConventions::BuildCheckedResourceName(const char* name, String& fullName) {
    if (!StaysInsideItsFolder(name)) {
        Log::ErrorF(kLogCategoryScripting, "Resource name refused: it leads outside the game's folders : %s", name);
        return false;
    }
    BuildResourceName(name, fullName);
    return true;
}

Resource* ScriptAPISceneConventions::GetResource(Resource::Type type, const char* name) {
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    String fullName;
    // The name is checked before the factory, so a refused name is logged even when there is no
    // factory.
    if (!BuildCheckedResourceName(name, fullName) || !factory) return nullptr;
    // This is the same factory call as in GetNamedResource of the HUD conventions, where the
    // caller releases the reference it receives.
    return factory->GetResource(type, fullName);
}

ObjectModel* ScriptAPISceneConventions::GetObjectModel(const char* name) {
    ObjectModelFactory* factory = Kernel::GetInstance()->pObjectModelFactory;
    String fullName;
    if (!BuildCheckedResourceName(name, fullName) || !factory) return nullptr;
    return factory->GetObjectModel(fullName);
}

}  // namespace EngineCore
}  // namespace Veltane
