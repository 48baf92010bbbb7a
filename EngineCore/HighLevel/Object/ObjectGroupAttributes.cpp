/*
 * Keeps a group's member list in step with its members: joining adds a reference, the parent link
 * and the has-parent bit, and leaving undoes all three.
 */
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"

namespace Veltane {
namespace EngineCore {

ObjectGroupAttributes::ObjectGroupAttributes(Object* owner) : pOwner(owner) {}

ObjectGroupAttributes::~ObjectGroupAttributes() { RemoveAllSubObjects(false); }

bool ObjectGroupAttributes::AddSubObject(Object* member) {
    if (!member || member->pParent || member == pOwner) return false;
    // The list grows first, so a refused append leaves the member's references and parent
    // untouched.
    if (aSubObjects.Add(member) == Array<Object*>::kInvalidIndex) return false;
    member->AddRef();
    member->pParent = pOwner;
    member->iStatusFlags |= Object::kStatusHasParent;
    return true;
}

void ObjectGroupAttributes::RemoveAllSubObjects(bool keepGlobalTransform) {
    // Objects carry no transform yet, so there is no world placement to keep.
    (void)keepGlobalTransform;
    while (aSubObjects.GetCount()) {
        Object* member = aSubObjects[0];
        // The member is off the list and unlinked before Release, which may destroy it.
        aSubObjects.RemoveAt(0, 1);
        member->pParent = nullptr;
        member->iStatusFlags &= ~static_cast<u32>(Object::kStatusHasParent);
        member->Release();
    }
    aSubObjects.RemoveAll(true);
}

}  // namespace EngineCore
}  // namespace Veltane
