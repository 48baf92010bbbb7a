#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"

#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Runtime objects of the game carry this ID bit; like temporary objects they are never saved.
const u32 kRuntimeObjectIDBit = 0x80000000u;
// Every sub-object entry takes at least its section's size field.
const u32 kEntrySizeFieldBytes = 4;

// Groups being read on this thread, outermost included.
thread_local u32 sLoadDepth = 0;

}  // namespace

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
    // The previous group lets go through its own list, so that it never keeps an object it no longer parents.
    if (Object* previous = object->pParent) {
        ObjectGroupAttributes* group = previous->GetGroupAttributes();
        if (!group || !group->RemoveSubObject(object, keepGlobalTransform)) object->SetParent(nullptr, keepGlobalTransform);
    }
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

void ObjectGroupAttributes::SetAllSubObjectsVisible(bool visible) {
    for (u32 i = 0; i < aSubObjects.GetCount(); ++i) {
        if (visible) aSubObjects[i]->iStatusFlags |= Object::kStatusVisible;
        else aSubObjects[i]->iStatusFlags &= ~static_cast<u32>(Object::kStatusVisible);
    }
}

// Record ------------------------------------------------------------------------------------------------------------

bool ObjectGroupAttributes::IsSaveable(const Object* object) const {
    return !(object->iStatusFlags & Object::kStatusTemporary) && !(object->GetID() & kRuntimeObjectIDBit) &&
           object->pParent == pOwner;
}

bool ObjectGroupAttributes::Save(File& file) {
    if (!file.BeginWriteSection()) return false;
    u32 count = 0;
    for (u32 i = 0; i < aSubObjects.GetCount(); ++i) count += IsSaveable(aSubObjects[i]) ? 1 : 0;
    file << count;
    bool saved = true;
    for (u32 i = 0; i < aSubObjects.GetCount() && saved; ++i) {
        if (!IsSaveable(aSubObjects[i])) continue;
        file.BeginWriteSection();
        saved = aSubObjects[i]->Save(file);
        file.EndWriteSection();
    }
    file.EndWriteSection();
    return saved && !file.HasWriteError();
}

bool ObjectGroupAttributes::Load(File& file, u8) {
    if (sLoadDepth >= kMaxLoadDepth) {
        Log::ErrorF(kLogCategoryLoadSave, "Refused group record: groups nested deeper than %u", kMaxLoadDepth);
        file.BeginReadSection();
        file.EndReadSection();
        return false;
    }
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        return false;
    }
    u32 count = 0;
    file >> count;
    if (count > file.GetReadableSize() / kEntrySizeFieldBytes) {
        Log::ErrorF(kLogCategoryLoadSave, "Refused group record: %u sub-objects cannot fit in %u bytes", count,
                    file.GetReadableSize());
        file.EndReadSection();
        return false;
    }
    ++sLoadDepth;
    const bool whole = LoadSubObjects(file, count);
    --sLoadDepth;
    file.EndReadSection();
    return whole && !file.HasReadError();
}

bool ObjectGroupAttributes::LoadSubObjects(File& file, u32 count) {
    ObjectFactory* factory = Object::GetFactory();
    bool whole = true;
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) {
        if (file.BeginReadSection() && file.GetCurrentSectionSize() && factory) {
            // A record that cannot be read whole is left out rather than added half read, and the group is no
            // longer whole either.
            Object* object = factory->CreateObject(0u, 0);
            if (object && object->Load(file)) AddSubObject(object, false);
            else if (object) whole = false;
            if (object) object->Release();
        }
        file.EndReadSection();
    }
    return whole;
}

bool ObjectGroupAttributes::Copy(const Object& source) {
    RemoveAllSubObjects(true);
    const ObjectGroupAttributes* group = source.GetGroupAttributes();
    ObjectFactory* factory = Object::GetFactory();
    if (!group || !factory) return true;
    for (u32 i = 0; i < group->GetSubObjectCount(); ++i) {
        Object* copy = factory->CreateObject(group->GetSubObjectAt(i), 0);
        if (!copy) continue;
        // A copy the list cannot take goes at once, rather than lingering with the creator's reference.
        AddSubObject(copy, false);
        copy->Release();
    }
    return true;
}

// Queries -----------------------------------------------------------------------------------------------------------

bool ObjectGroupAttributes::SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references,
                                                      bool onlyModified, bool skipModels) const {
    bool found = false;
    for (u32 i = 0; i < aSubObjects.GetCount(); ++i) {
        found |= aSubObjects[i]->SearchReferencedResources(type, references, onlyModified, skipModels);
    }
    return found;
}

bool ObjectGroupAttributes::SearchReferencedObjectModels(Object::Type type, Array<ObjectModel*>& models) const {
    bool found = false;
    for (u32 i = 0; i < aSubObjects.GetCount(); ++i) found |= aSubObjects[i]->SearchReferencedObjectModels(type, models);
    return found;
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
