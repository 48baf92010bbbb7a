#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

// The group block: makes its owner the parent of an ordered list of
// sub-objects. The list holds no reference of its own: each sub-object's
// parent link holds it. Its part of the object record holds the whole records
// of its saveable sub-objects, so a group and everything below it is saved and
// loaded as one.
class ObjectGroupAttributes : public ObjectAttributes, public CategoryAllocated<0> {
public:
    // Groups nested deeper than this in a record are refused: a record is outside input, and each level costs
    // stack.
    static constexpr u32 kMaxLoadDepth = 256;

    // An empty group.
    ObjectGroupAttributes();
    // Detaches every sub-object, keeping its world placement; a sub-object nothing else holds is destroyed.
    ~ObjectGroupAttributes() override;

    // Makes `object` the last sub-object: it leaves its previous group, joins the owner's scene and gets the owner
    // as its parent (keeping its world placement when `keepGlobalTransform`). True when it is already a
    // sub-object; false for null, for the owner itself or one of its ancestors.
    bool AddSubObject(Object* object, bool keepGlobalTransform);
    // Detaches one sub-object, which stays in its scene; false when it is not in the list.
    bool RemoveSubObject(Object* object, bool keepGlobalTransform);
    // Detaches every sub-object in list order and frees the list.
    void RemoveAllSubObjects(bool keepGlobalTransform);
    // Shows or hides every direct sub-object; nothing deeper.
    void SetAllSubObjectsVisible(bool visible);
    // Returns the number of sub-objects.
    u32 GetSubObjectCount() const { return aSubObjects.GetCount(); }
    // Returns the sub-object at a position below the count.
    Object* GetSubObjectAt(u32 index) const { return aSubObjects[index]; }

    // Reads the sub-objects' records and adds them after those already listed; false when the section cannot be
    // entered, its count cannot fit in it, the group lies deeper than kMaxLoadDepth, or a member's record is
    // refused (that member is left out).
    bool Load(File& file, u8 version) override;
    // Writes the records of the sub-objects that are neither temporary nor runtime objects; false when a member's
    // record could not be written or the file lost a write.
    bool Save(File& file) override;
    // Replaces the sub-objects with deep copies of the source group's, in order; true.
    bool Copy(const Object& source) override;
    // The sub-objects' searches in list order; true when any found something.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const override;
    // The sub-objects' searches in list order; true when any found something.
    bool SearchReferencedObjectModels(Object::Type type, Array<ObjectModel*>& models) const override;
    // The union of the sub-objects' boxes; false for an empty list.
    bool ComputeBoundingBox(Box& box) const override;

private:
    // Returns whether the sub-object goes into the group's record.
    bool IsSaveable(const Object* object) const;
    // Reads the sub-object records of an entered section holding `count` of them; false when one was refused.
    bool LoadSubObjects(File& file, u32 count);

    Array<Object*> aSubObjects;  // in insertion order; no reference of their own
};

}  // namespace EngineCore
}  // namespace Veltane
