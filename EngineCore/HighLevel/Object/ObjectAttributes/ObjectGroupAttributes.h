#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

// The group block: makes its owner the parent of an ordered list of
// sub-objects. The list holds no reference of its own: each sub-object's
// parent link holds it.
class ObjectGroupAttributes : public ObjectAttributes, public CategoryAllocated<0> {
public:
    // An empty group.
    ObjectGroupAttributes();
    // Detaches every sub-object, keeping its world placement; a sub-object nothing else holds is destroyed.
    ~ObjectGroupAttributes() override;

    // Makes `object` the last sub-object: it joins the owner's scene and gets the owner as its parent (keeping its
    // world placement when `keepGlobalTransform`). True when it is already a sub-object; false for null, for the
    // owner itself or one of its ancestors.
    bool AddSubObject(Object* object, bool keepGlobalTransform);
    // Detaches one sub-object, which stays in its scene; false when it is not in the list.
    bool RemoveSubObject(Object* object, bool keepGlobalTransform);
    // Detaches every sub-object in list order and frees the list.
    void RemoveAllSubObjects(bool keepGlobalTransform);
    // Returns the number of sub-objects.
    u32 GetSubObjectCount() const { return aSubObjects.GetCount(); }
    // Returns the sub-object at a position below the count.
    Object* GetSubObjectAt(u32 index) const { return aSubObjects[index]; }

    // Reads nothing yet; true.
    bool Load(File& file, u8 version) override;
    // Writes nothing yet; true.
    bool Save(File& file) override;
    // Replaces the sub-objects with deep copies of the source group's, in order; true.
    bool Copy(const Object& source) override;
    // The union of the sub-objects' boxes; false for an empty list.
    bool ComputeBoundingBox(Box& box) const override;

private:
    Array<Object*> aSubObjects;  // in insertion order; no reference of their own
};

}  // namespace EngineCore
}  // namespace Veltane
