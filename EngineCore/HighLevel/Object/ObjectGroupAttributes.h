#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class Object;

// The members of a group object, in order. Each member is held with one
// reference and points back at the group as its parent.
class ObjectGroupAttributes {
public:
    // An empty group of `owner`.
    explicit ObjectGroupAttributes(Object* owner);
    // Detaches every member.
    ~ObjectGroupAttributes();

    // Appends a member, which gets the group as its parent and one reference; false for null, for a member that
    // already has a parent or when the list cannot grow.
    bool AddSubObject(Object* member);
    // Detaches every member: its parent becomes null and the group's reference is dropped. `keepGlobalTransform`
    // asks the member to stay where it is in the world once it leaves the group.
    void RemoveAllSubObjects(bool keepGlobalTransform);
    // Returns the number of members.
    u32 GetSubObjectCount() const { return aSubObjects.GetCount(); }
    // Returns the member at a position below the count.
    Object* GetSubObjectAt(u32 index) const { return aSubObjects[index]; }

private:
    ObjectGroupAttributes(const ObjectGroupAttributes&) = delete;
    ObjectGroupAttributes& operator=(const ObjectGroupAttributes&) = delete;

    Object* pOwner;
    Array<Object*> aSubObjects;  // one reference each
};

}  // namespace EngineCore
}  // namespace Veltane
