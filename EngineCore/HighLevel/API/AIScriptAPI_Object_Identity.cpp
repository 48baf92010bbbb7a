#include "EngineCore/HighLevel/API/AIScriptAPI_Object.h"

#include <lua.hpp>

#include <cmath>

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPISceneConventions Rules;

// The failure values of the bounding-volume getters: the largest float, and the smallest normal one.
const float kFarAway = 3.40282347e38f;
const float kSmallestNormal = 1.17549435e-38f;

// The kinds isKindOf names apart from the type bits: every object, and objects without any block.
const u32 kAnyType = 0x7FFFFFFF;
const u32 kDummyType = 0;

// The controller bits hasController asks for, by its constant: any, AI, animation, dynamics, navigation, sound.
const u32 kControllerBitsByConstant[] = {
    Object::kControllerAI | Object::kControllerAnim | Object::kControllerDYN | Object::kControllerNAV |
        Object::kControllerSound,
    Object::kControllerAI,
    Object::kControllerAnim,
    Object::kControllerDYN,
    Object::kControllerNAV,
    Object::kControllerSound,
};
const u32 kControllerConstantCount = sizeof(kControllerBitsByConstant) / sizeof(kControllerBitsByConstant[0]);

// Returns the object's parent, or null.
Object* GetParentObject(const Object& object) {
    return (object.iStatusFlags & Object::kStatusHasParent) ? object.pParent : nullptr;
}

// Sets or clears status bits.
void SetStatus(Object& object, u32 bits, bool set) {
    if (set) object.iStatusFlags |= bits;
    else object.iStatusFlags &= ~bits;
}

// Makes the object a member of the parent's group, giving the parent one when it has none. A parent refused
// (the object is among its ancestors) is not left with a group that a refusal alone made.
void AttachToParent(Object& object, Object& parent, bool keepGlobalTransform) {
    const bool hadGroup = parent.IsKindOf(Object::kTypeGroup);
    if (!hadGroup) parent.CreateAttributes(Object::kTypeGroup);
    ObjectGroupAttributes* group = parent.GetGroupAttributes();
    if (group && group->AddSubObject(&object, keepGlobalTransform)) return;
    if (!hadGroup) parent.DestroyAttributes(Object::kTypeGroup);
}

// Brings the object's transform, its sub-objects and its bounds up to date before they are read, so that a move
// earlier in the same call shows. The walk starts at the top of the object's hierarchy: a transform update reached
// through a child clears its parent's changed flag without the parent's bounds or the other children following,
// and they would then read as up to date.
const Object* GetUpToDateObject(lua_State* state, int index) {
    Object* object = Rules::GetObject(state, index);
    if (!object) return nullptr;
    Object* top = object;
    while (Object* parent = GetParentObject(*top)) top = parent;
    if (!top->IsUpToDate(true)) top->Update(false);
    return object;
}

}  // namespace

// ---------------------------------------------------------------------------
// Identity

int AIScriptAPI_Object_getHashCode(lua_State* state) {
    const Object* object = Rules::GetObject(state, 1);
    Rules::PushUnsigned(state, object ? object->GetID() : 0);
    return 1;
}

int AIScriptAPI_Object_isEqualTo(lua_State* state) {
    // Two bad handles name the same nothing.
    Rules::PushBoolean(state, Rules::GetObject(state, 1) == Rules::GetObject(state, 2));
    return 1;
}

int AIScriptAPI_Object_isKindOf(lua_State* state) {
    const Object* object = Rules::GetObject(state, 1);
    const u32 type = Rules::GetUnsignedInteger(state, 2);
    bool yes = false;
    if (object) {
        if (type == kAnyType) yes = true;
        else if (type == kDummyType) yes = object->iType == 0;
        else yes = (object->iType & type) != 0;
    }
    Rules::PushBoolean(state, yes);
    return 1;
}

int AIScriptAPI_Object_hasController(lua_State* state) {
    const Object* object = Rules::GetObject(state, 1);
    const u32 constant = Rules::GetUnsignedInteger(state, 2);
    const bool yes =
        object && constant < kControllerConstantCount && (object->iStatusFlags & kControllerBitsByConstant[constant]);
    Rules::PushBoolean(state, yes);
    return 1;
}

int AIScriptAPI_Object_getModelName(lua_State* state) {
    const Object* object = Rules::GetObject(state, 1);
    Rules::PushString(state, object && object->pModel ? object->pModel->GetName() : String());
    return 1;
}

// ---------------------------------------------------------------------------
// Hierarchy

int AIScriptAPI_Object_getScene(lua_State* state) {
    const Object* object = Rules::GetObject(state, 1);
    AIStack* stack = object ? Rules::GetAIStack() : nullptr;
    // An object outside every scene still gets a handle: it names no scene, so every scene function finds it bad.
    const u32 key = stack ? stack->CreateTemporaryHandle(AIStack::kHandleTypeScene, object->pScene)
                          : AIStack::kInvalidHandle;
    if (key == AIStack::kInvalidHandle) {
        lua_pushnil(state);
    } else {
        lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
    }
    return 1;
}

int AIScriptAPI_Object_getParent(lua_State* state) {
    const Object* object = Rules::GetObject(state, 1);
    Rules::PushHandle(state, AIStack::kHandleTypeObject, object ? GetParentObject(*object) : nullptr);
    return 1;
}

int AIScriptAPI_Object_setParent(lua_State* state) {
    Object* object = Rules::GetObject(state, 1);
    if (!object) return 0;
    Object* parent = Rules::GetObject(state, 2);
    const bool keepGlobalTransform = Rules::GetBoolean(state, 3);
    // Leaving the old parent may drop the object's last other reference.
    object->AddRef();
    // The old parent goes first in every case: given itself or a descendant, the object ends with no parent.
    Rules::DetachFromParentGroup(*object, keepGlobalTransform);
    if (parent && parent != object) AttachToParent(*object, *parent, keepGlobalTransform);
    object->Release();
    return 0;
}

// ---------------------------------------------------------------------------
// Distance clipping, activity and visibility

int AIScriptAPI_Object_enableDistanceClipping(lua_State* state) {
    if (Object* object = Rules::GetObject(state, 1)) {
        SetStatus(*object, Object::kStatusDistanceClipping, Rules::GetBoolean(state, 2));
    }
    return 0;
}

int AIScriptAPI_Object_setDistanceClippingThresholds(lua_State* state) {
    if (Object* object = Rules::GetObject(state, 1)) {
        object->fClippingNearDistance = Rules::GetNumber(state, 2);
        object->fClippingFarDistance = Rules::GetNumber(state, 3);
    }
    return 0;
}

int AIScriptAPI_Object_setDistanceClippingFadeTime(lua_State* state) {
    if (Object* object = Rules::GetObject(state, 1)) object->fClippingFadeTime = Rules::GetNumber(state, 2);
    return 0;
}

int AIScriptAPI_Object_isActive(lua_State* state) {
    const Object* object = Rules::GetObject(state, 1);
    Rules::PushBoolean(state, object && (object->iStateFlags & Object::kStateActive));
    return 1;
}

int AIScriptAPI_Object_setVisible(lua_State* state) {
    if (Object* object = Rules::GetObject(state, 1)) {
        SetStatus(*object, Object::kStatusVisible, Rules::GetBoolean(state, 2));
    }
    return 0;
}

int AIScriptAPI_Object_isVisible(lua_State* state) {
    const Object* object = Rules::GetObject(state, 1);
    Rules::PushBoolean(state, object && object->IsVisible());
    return 1;
}

// ---------------------------------------------------------------------------
// Distance and bounds

int AIScriptAPI_Object_getDistanceToObject(lua_State* state) {
    const Object* object = Rules::GetObject(state, 1);
    const Object* other = Rules::GetObject(state, 2);
    if (!object || !other) {
        lua_pushnil(state);
        return 1;
    }
    const Vector3 d = object->oTransform.ComputeGlobalTranslation() - other->oTransform.ComputeGlobalTranslation();
    const double squared = static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
                           static_cast<double>(d.z) * d.z;
    Rules::PushNumber(state, static_cast<float>(std::sqrt(squared)));
    return 1;
}

int AIScriptAPI_Object_getBoundingSphereRadius(lua_State* state) {
    const Object* object = GetUpToDateObject(state, 1);
    // Half the stored radius, a quarter of the box's diagonal: scripts have always measured with it.
    Rules::PushNumber(state, object ? 0.5f * object->oBoundingSphere.radius : 0.0f);
    return 1;
}

int AIScriptAPI_Object_getBoundingSphereCenter(lua_State* state) {
    const Object* object = GetUpToDateObject(state, 1);
    if (!object) return Rules::PushNumbers(state, kFarAway, 3);
    return Rules::PushVector3(state, object->oBoundingSphere.centre);
}

int AIScriptAPI_Object_getBoundingBoxMin(lua_State* state) {
    const Object* object = GetUpToDateObject(state, 1);
    if (!object) return Rules::PushNumbers(state, kFarAway, 3);
    return Rules::PushVector3(state, object->oBoundingBox.min);
}

int AIScriptAPI_Object_getBoundingBoxMax(lua_State* state) {
    const Object* object = GetUpToDateObject(state, 1);
    if (!object) return Rules::PushNumbers(state, kSmallestNormal, 3);
    return Rules::PushVector3(state, object->oBoundingBox.max);
}

}  // namespace EngineCore
}  // namespace Veltane
