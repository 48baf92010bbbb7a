#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"

#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Box.h"

namespace Veltane {
namespace EngineCore {

ObjectGroupAttributes::ObjectGroupAttributes() {}

ObjectGroupAttributes::~ObjectGroupAttributes() { RemoveAllSubObjects(true); }

bool ObjectGroupAttributes::AddSubObject(Object* object, bool keepGlobalTransform) {
    if (!object || !pOwner) return false;
    if (object->pParent == pOwner) return true;
    // A group never contains itself, not even through its ancestors.
    if (object == pOwner || object->IsAncestorOf(*pOwner)) return false;

    // Leaving the old scene or parent may drop the object's last other reference.
    object->AddRef();
    if (!pOwner->pScene && object->pScene) {
        object->pScene->RemoveObject(object, true);
    } else if (pOwner->pScene && pOwner->pScene != object->pScene) {
        if (object->pScene) object->pScene->RemoveObject(object, true);
        pOwner->pScene->AddObject(object);
    }
    if (object->pParent) object->SetParent(nullptr, keepGlobalTransform);
    object->SetParent(pOwner, keepGlobalTransform);
    const bool added = aSubObjects.Add(object) != Array<Object*>::kInvalidIndex;
    // A list that cannot grow must not leave a parent link the group does not know of.
    if (added) pOwner->oTransform.flags |= Transform::kDirty;
    else object->SetParent(nullptr, keepGlobalTransform);
    object->Release();
    return added;
}

bool ObjectGroupAttributes::RemoveSubObject(Object* object, bool keepGlobalTransform) {
    for (u32 i = 0; i < aSubObjects.GetCount(); ++i) {
        if (aSubObjects[i] != object) continue;
        aSubObjects.RemoveAt(i, 1);
        object->SetParent(nullptr, keepGlobalTransform);
        if (pOwner) pOwner->oTransform.flags |= Transform::kDirty;
        return true;
    }
    return false;
}

void ObjectGroupAttributes::RemoveAllSubObjects(bool keepGlobalTransform) {
    // Each entry leaves the list before its SetParent, which may destroy the sub-object.
    while (aSubObjects.GetCount()) {
        Object* object = aSubObjects[0];
        aSubObjects.RemoveAt(0, 1);
        object->SetParent(nullptr, keepGlobalTransform);
    }
    aSubObjects.RemoveAll(true);
}

bool ObjectGroupAttributes::Load(File&, u8) { return true; }

bool ObjectGroupAttributes::Save(File&) { return true; }

bool ObjectGroupAttributes::Copy(const Object& source) {
    RemoveAllSubObjects(true);
    const ObjectGroupAttributes* group = source.GetGroupAttributes();
    ObjectFactory* factory = Object::GetFactory();
    if (!group || !factory) return true;
    for (u32 i = 0; i < group->GetSubObjectCount(); ++i) {
        Object* copy = factory->CreateObject(group->GetSubObjectAt(i), 0);
        if (copy && AddSubObject(copy, false)) copy->Release();
    }
    return true;
}

bool ObjectGroupAttributes::ComputeBoundingBox(Box& box) const {
    const u32 count = aSubObjects.GetCount();
    if (!count) return false;
    box = aSubObjects[0]->oBoundingBox;
    for (u32 i = 1; i < count; ++i) box.Merge(aSubObjects[i]->oBoundingBox);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
