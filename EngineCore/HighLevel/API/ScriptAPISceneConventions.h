#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Core/Space.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

class Object;
class ObjectModel;
class Scene;
class Transform;

// What the scene-side packages (object, camera, light, scene, shape and the
// others) add to the common script rules: object and scene handles with the
// kind tests, spaces, vectors, angles and three-angle rotations, and resource
// names taken relative to the running AI model. Like the common rules, none
// of these raises a Lua error or logs.
class ScriptAPISceneConventions : public ScriptAPIConventions {
public:
    // Returns the object an object handle argument names; null for anything else or an object that is gone.
    static Object* GetObject(lua_State* state, int index);
    // Returns the object when it has every type bit of `typeBits` (its attribute blocks); null otherwise.
    static Object* GetObjectOfKind(lua_State* state, int index, u32 typeBits);
    // Returns the object when it has the controller of `controllerBit`; null otherwise.
    static Object* GetObjectWithController(lua_State* state, int index, u32 controllerBit);
    // Takes the object out of its parent's group (keeping its world placement when `keepGlobalTransform`); a
    // parent left without members stops being a group. Nothing for an object without a parent.
    static void DetachFromParentGroup(Object& object, bool keepGlobalTransform);
    // Returns the scene a scene handle argument names; null for anything else, including a scene handle made for
    // an object outside every scene.
    static Scene* GetScene(lua_State* state, int index);

    // Returns a space argument: the number read unsigned and handed on as it is, so that a value outside the
    // three spaces reaches the transform operations, which treat it as they document.
    static Space GetSpace(lua_State* state, int index);
    // Returns three number arguments from `first` on as a vector.
    static Vector3 GetVector3(lua_State* state, int first) {
        return Vector3(GetNumber(state, first), GetNumber(state, first + 1), GetNumber(state, first + 2));
    }
    // Reads three number arguments from `first` on into `v`; false, with `v` untouched, when any of them is not
    // finite as a float (see GetFiniteNumber).
    static bool GetFiniteVector3(lua_State* state, int first, Vector3& v) {
        Vector3 read;
        if (!GetFiniteNumber(state, first, read.x) || !GetFiniteNumber(state, first + 1, read.y) ||
            !GetFiniteNumber(state, first + 2, read.z)) {
            return false;
        }
        v = read;
        return true;
    }
    // Pushes the three components; returns 3.
    static int PushVector3(lua_State* state, const Vector3& v);
    // Pushes the same number `count` times (a getter's failure values); returns `count`.
    static int PushNumbers(lua_State* state, float value, int count);
    // Pushes a failure value for each name of a record's returns text by its type prefix (nil for hName, false
    // for bName, "" for sName, 0 for anything else, one-letter names included); returns their count.
    static int PushFailureValues(lua_State* state, const char* returns);

    // Returns an angle argument given in degrees, in radians.
    static float GetAngle(lua_State* state, int index);
    // Returns the rotation of three angles in degrees from `first` on: the angles negated, in radians, through
    // Quaternion::SetAngles.
    static Quaternion GetRotation(lua_State* state, int first);
    // Pushes a rotation as three angles in degrees: Quaternion::GetAngles, each negated; returns 3.
    static int PushRotation(lua_State* state, const Quaternion& rotation);
    // Returns a point given in `space` in the local space of the transform's object, through its full transform:
    // global and parent points are converted, any other space is taken as local.
    static Vector3 PointToLocal(const Transform& transform, Vector3 point, Space space);
    // Returns a rotation given in `space` in the local space of the transform's object: a global one loses its
    // ancestors' and its own rotation (Transform::GlobalToLocal), a parent one only its own, any other is kept.
    static Quaternion RotationToLocal(const Transform& transform, Quaternion rotation, Space space);
    // Returns the rotation of yaw, pitch and roll in degrees from `first` on, through Quaternion::SetYawPitchRoll
    // and not negated.
    static Quaternion GetYawPitchRoll(lua_State* state, int first);

    // Builds the full name of a resource a script names: each namespace of the running AI model followed by a
    // slash, then `name`; `name` alone when no model runs or it has no namespace.
    static void BuildResourceName(const char* name, String& fullName);
    // Returns the resource of `type` under the name built by BuildResourceName, with one reference for the caller
    // to release; null when the kernel has no resource factory or the resource cannot be found or loaded, and
    // null with a logged error for an absolute name or one with a ".." component.
    static Resource* GetResource(Resource::Type type, const char* name);
    // Returns the object model under the name built by BuildResourceName, with one reference for the caller to
    // release; null as GetResource.
    static ObjectModel* GetObjectModel(const char* name);

private:
    // Builds the full name as BuildResourceName does; false, with a logged error, for an absolute name or one
    // with a ".." component.
    static bool BuildCheckedResourceName(const char* name, String& fullName);
};

}  // namespace EngineCore
}  // namespace Veltane
