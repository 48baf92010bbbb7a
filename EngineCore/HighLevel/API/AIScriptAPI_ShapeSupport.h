#pragma once

// What the shape package's source files share: the requirement levels every row resolves its object through,
// and the bound on subset indices. Only the package's own files include it.

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

namespace Veltane {
namespace EngineCore {
namespace ShapeRules {

typedef ScriptAPISceneConventions Rules;

// The shape block of the shape object argument 1 names; null for anything else.
inline ObjectShapeAttributes* GetShape(lua_State* state, int index = 1) {
    Object* object = Rules::GetObjectOfKind(state, index, Object::kTypeShape);
    return object ? static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape)) : nullptr;
}

// The mesh instance of the shape argument 1 names; null without one.
inline GFXMeshInstance* GetMeshInstance(lua_State* state) {
    const ObjectShapeAttributes* shape = GetShape(state);
    return shape ? shape->GetMeshInstance() : nullptr;
}

// The mesh instance when it draws a mesh; null otherwise.
inline GFXMeshInstance* GetMeshInstanceWithMesh(lua_State* state) {
    GFXMeshInstance* instance = GetMeshInstance(state);
    return instance && instance->GetMesh() ? instance : nullptr;
}

// The mesh instance when its mesh has at least one subset, for the rows that work on every subset; null otherwise.
inline GFXMeshInstance* GetMeshInstanceWithSubsets(lua_State* state) {
    GFXMeshInstance* instance = GetMeshInstanceWithMesh(state);
    return instance && instance->GetMesh()->GetSubsetCount() > 0 ? instance : nullptr;
}

// The material in slot `slot`, or null when the list is shorter or the slot empty.
inline GFXMaterial* GetSlotMaterial(const GFXMeshInstance& instance, u32 slot) {
    return slot < instance.GetMaterialCount() ? instance.GetMaterialAt(slot) : nullptr;
}

// Whether a setter may reach slot `slot`: the lists grow up to it, so it must lie below the larger of the
// mesh's subset count and kMinSubsetIndexBound.
bool IsWritableSlot(const GFXMeshInstance& instance, u32 slot);

// The subset index argument at `index` when a setter may reach it (see IsWritableSlot), through `slot`; false
// when the index is refused.
inline bool GetWritableSlot(lua_State* state, int index, const GFXMeshInstance& instance, u32& slot) {
    slot = Rules::GetUnsignedInteger(state, index);
    return IsWritableSlot(instance, slot);
}

}  // namespace ShapeRules
}  // namespace EngineCore
}  // namespace Veltane
