/*
 * Keeps the editor's object selection, which lives in two places: the ordered list
 * aSelectedObjects and flag bits in the objects' edition data. The toggling, clearing and
 * forgetting methods change both together, while queries read whichever is quicker. In the
 * hierarchies group mode a click on a member goes to its root, and SetGroupSelected carries the
 * change down the tree. The last methods manage two lists that, unlike the selection, hold
 * references: the copy buffer and the objects waiting for deletion, from which the latest can be
 * restored.
 */
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"

namespace Veltane {
namespace EngineCore {

namespace {

const u32 kSelected = ObjectEditionData::kFlagSelected;
// The selected flags a selection change clears: selected, and selected with an enclosing group.
const u32 kSelectedFlags = ObjectEditionData::kFlagSelected | ObjectEditionData::kFlagGroupSelected;

// An object without edition data reads as having no flags, so it counts as unselected.
u32 FlagsOf(const Object* object) { return object && object->pEditionData ? object->pEditionData->iFlags : 0; }

// Without edition data there is nowhere to store the bits, and the call does nothing.
void SetFlags(Object* object, u32 bits, bool on) {
    if (!object || !object->pEditionData) return;
    if (on)
        object->pEditionData->iFlags |= bits;
    else
        object->pEditionData->iFlags &= ~bits;
}

// The status bit decides, not pParent. The two may disagree, which is why the walks up the tree
// test the pointer as well.
bool HasParent(const Object* object) { return (object->iStatusFlags & Object::kStatusHasParent) != 0; }

// The type filter of the searches: kTypeAll any object, 0 objects without type bit, else any of the bits.
bool MatchesType(const Object* object, u32 type) {
    // Tested first, so that kTypeAll also accepts objects with no type bit, which a mask test
    // would refuse.
    if (type == Object::kTypeAll) return true;
    return type == 0 ? object->iType == 0 : (object->iType & type) != 0;
}

bool Passes(const Object* object, u32 type, bool topLevelOnly) {
    return object && MatchesType(object, type) && !(topLevelOnly && HasParent(object));
}

// The first ancestor without parent; null for an object without parent, or when a parent link ends in null.
Object* RootOf(const Object* object) {
    if (!HasParent(object)) return nullptr;
    Object* root = object->pParent;
    while (root && HasParent(root)) root = root->pParent;
    return root;
}

// Returns whether `object` lies below `group`, following parent links up to the top.
bool Descends(const Object* object, const Object* group) {
    // A group does not descend from itself. The walk ends at the first object without parent, so
    // parent links must not form a loop.
    for (const Object* o = object; o && HasParent(o); o = o->pParent) {
        if (o->pParent == group) return true;
    }
    return false;
}

// Keeps the order of the others and does nothing when the object is not listed.
void RemoveFirst(Array<Object*, 0>& objects, const Object* object) {
    for (u32 i = 0; i < objects.GetCount(); ++i) {
        if (objects[i] == object) {
            objects.RemoveAt(i, 1);
            return;
        }
    }
}

}  // namespace

// Flips the state of one object or, in the hierarchies mode, of a whole group. An object without
// edition data is ignored, since its flag could not follow the list.
void SceneEditionManager::ToggleObjectSelection(Object* object) {
    if (!object || !object->pEditionData) return;
    Object* root = RootOf(object);
    const bool selected = (FlagsOf(object) & kSelected) != 0;
    if (root && iGroupMode == kGroupModeHierarchies) {
        // A click picks the whole hierarchy; a rectangle meets its members one by one and leaves them to the root.
        if (iSelectionMode == kSelectionModeClick) ToggleObjectSelection(root);
    } else if (object->IsKindOf(Object::kTypeGroup) && iGroupMode == kGroupModeHierarchies) {
        // In other group modes a group falls through to the branches below and is toggled alone,
        // without its members.
        SetGroupSelected(object, !selected);
    } else if (selected) {
        RemoveFirst(aSelectedObjects, object);
        SetFlags(object, kSelectedFlags, false);
    } else {
        aSelectedObjects.Add(object);
        SetFlags(object, kSelected, true);
    }
    // The constraints depend on what is selected, so they are worked out after the list has
    // changed.
    ComputeToolConstraints();
}

// Applies the new state to the whole tree below the group, then to the group. Selecting G with
// members A and B lists them as A, B, G, so the group becomes the last selected object.
void SceneEditionManager::SetGroupSelected(Object* group, bool select) {
    const ObjectGroupAttributes* block = group ? group->GetGroupAttributes() : nullptr;
    for (u32 i = 0; block && i < block->GetSubObjectCount(); ++i) {
        Object* child = block->GetSubObjectAt(i);
        if (!child) continue;
        // Read before the flags are written. It keeps a member that was already selected from
        // being listed twice.
        const bool wasSelected = (FlagsOf(child) & kSelected) != 0;
        if (select && !wasSelected) aSelectedObjects.Add(child);
        if (!select && wasSelected) RemoveFirst(aSelectedObjects, child);
        // Members carry both flags, which tells them apart from the group the selection started
        // from.
        SetFlags(child, kSelectedFlags, select);
        // The nested group has its flag by now, so the call lists its members but does not list
        // the group again.
        if (child->IsKindOf(Object::kTypeGroup)) SetGroupSelected(child, select);
    }
    if (!group) return;
    if (select) {
        if (!(FlagsOf(group) & kSelected)) aSelectedObjects.Add(group);
        SetFlags(group, kSelected, true);
    } else {
        SetFlags(group, kSelectedFlags, false);
        RemoveFirst(aSelectedObjects, group);
    }
}

// With allSceneObjects set, flags are also cleared on objects that are flagged but not listed.
// Without a scene the list is all there is to go by.
void SceneEditionManager::ClearObjectSelection(bool allSceneObjects) {
    if (allSceneObjects && pScene) {
        // The table lists every object of the scene, group members included.
        for (u32 i = 0; i < pScene->oObjects.GetCount(); ++i) SetFlags(pScene->oObjects.GetValueAt(i), kSelectedFlags, false);
    } else {
        for (u32 i = 0; i < aSelectedObjects.GetCount(); ++i) SetFlags(aSelectedObjects[i], kSelectedFlags, false);
    }
    // Emptied last, because the branch above still walks the list to find the flags to clear.
    aSelectedObjects.RemoveAll(false);
}

// The object must still be alive during this call, since its flags are read and written.
void SceneEditionManager::ForgetObjectLeavingScene(Object* object) {
    // The selection and the picks do not hold their objects: one leaving the scene may be released next.
    if (FlagsOf(object) & kSelectedFlags) {
        RemoveFirst(aSelectedObjects, object);
        SetFlags(object, kSelectedFlags, false);
    }
    if (pPickedObject == object) pPickedObject = nullptr;
    // Kept by Clear, but a scene reload releases every object: the tool constraints would then read a freed record.
    if (pMainObject == object) pMainObject = nullptr;
    if (pPreviewObject == object) {
        SetTemporaryPreviewObject(nullptr);
        pPreviewObject = nullptr;  // also when no working copy was ever made, which the call above leaves alone
    }
}

// Here the flags lead and the list follows: objects whose selected flag still stands after the
// clearing are listed in the order of the scene's table.
void SceneEditionManager::RebuildObjectSelectionFromScene() {
    ClearObjectSelection(false);
    if (!pScene) return;
    for (u32 i = 0; i < pScene->oObjects.GetCount(); ++i) {
        Object* object = pScene->oObjects.GetValueAt(i);
        if (!(FlagsOf(object) & kSelected)) continue;
        aSelectedObjects.Add(object);
        UpdateToolConstraints(object);
    }
}

// Reads the flag instead of searching the list, so the cost does not grow with the selection.
bool SceneEditionManager::IsObjectSelected(const Object* object) { return (FlagsOf(object) & kSelected) != 0; }

u32 SceneEditionManager::SearchSelectedObjectCount(u32 type) const {
    if (type == Object::kTypeAll) return aSelectedObjects.GetCount();
    u32 count = 0;
    for (u32 i = 0; i < aSelectedObjects.GetCount(); ++i) count += MatchesType(aSelectedObjects[i], type) ? 1 : 0;
    return count;
}

// An empty selection gives true; callers that need at least one object must check the count
// themselves.
bool SceneEditionManager::AreAllSelectedObjectsOfClass(u32 type) const {
    for (u32 i = 0; i < aSelectedObjects.GetCount(); ++i) {
        if (!MatchesType(aSelectedObjects[i], type)) return false;
    }
    return true;
}

Object* SceneEditionManager::GetFirstSelectedObject(u32 type, bool topLevelOnly) const {
    for (u32 i = 0; i < aSelectedObjects.GetCount(); ++i) {
        if (Passes(aSelectedObjects[i], type, topLevelOnly)) return aSelectedObjects[i];
    }
    return nullptr;
}

Object* SceneEditionManager::GetLastSelectedObject(u32 type, bool topLevelOnly) const {
    // The index is tested before it is lowered, which suits an unsigned counter: a count of 3
    // visits 2, 1, 0 and a count of 0 visits nothing.
    for (u32 i = aSelectedObjects.GetCount(); i-- > 0;) {
        if (Passes(aSelectedObjects[i], type, topLevelOnly)) return aSelectedObjects[i];
    }
    return nullptr;
}

Object* SceneEditionManager::GetNextSelectedObject(const Object* current, u32 type, bool topLevelOnly) {
    const u32 count = aSelectedObjects.GetCount();
    // The cursor makes a first, next, next... walk linear; it may be left past the end by a cleared selection.
    u32 position = iSelectionCursor;
    // The cursor is a hint and is trusted only if it still points at current. Otherwise the list
    // is searched, and an object that is not selected ends the walk with null.
    if (position >= count || aSelectedObjects[position] != current) {
        position = 0;
        while (position < count && aSelectedObjects[position] != current) ++position;
        if (position == count) return nullptr;
    }
    for (u32 i = position + 1; i < count; ++i) {
        if (Passes(aSelectedObjects[i], type, topLevelOnly)) {
            iSelectionCursor = i;
            return aSelectedObjects[i];
        }
    }
    return nullptr;
}

bool SceneEditionManager::IsSelectionMatchingPattern(u32 pattern) const {
    const u32 count = aSelectedObjects.GetCount();
    switch (pattern) {
        case kPatternNone: return count == 0;
        case kPatternSingle: return count == 1;
        case kPatternMultiple: return count > 1;
        case kPatternMainObject:
            for (u32 i = 0; i < count; ++i) {
                if (aSelectedObjects[i] == pMainObject) return true;
            }
            return false;
        case kPatternAnyGroup:
            for (u32 i = 0; i < count; ++i) {
                if (aSelectedObjects[i]->IsKindOf(Object::kTypeGroup)) return true;
            }
            return false;
        case kPatternGroupWithMembers:
            // True when one selected group has all other selected objects below it, at any depth.
            // G with its member A matches, and so does G alone; adding an object from outside G
            // does not. Members of G that are not selected do not matter.
            for (u32 g = 0; g < count; ++g) {
                const Object* group = aSelectedObjects[g];
                if (!group->IsKindOf(Object::kTypeGroup)) continue;
                bool holdsAll = true;
                for (u32 i = 0; i < count && holdsAll; ++i) {
                    holdsAll = i == g || Descends(aSelectedObjects[i], group);
                }
                if (holdsAll) return true;
            }
            return false;
        default: return false;
    }
}

// The preview of the faces filter is dropped while the old filter is still set. Entering that
// filter keeps the object selection, because the first selected shape becomes the preview; other
// filters start with no objects selected.
void SceneEditionManager::SetSelectionFilter(SelectionFilter filter) {
    if (filter == iSelectionFilter) return;
    if (iSelectionFilter == kSelectionFilterFaces) SetTemporaryPreviewObject(nullptr);
    iSelectionFilter = filter;
    if (filter == kSelectionFilterFaces) {
        SetTemporaryPreviewObject(GetFirstSelectedObject(Object::kTypeShape, false));
    } else {
        ClearObjectSelection(false);
    }
    ClearNavigationNodeSelection();
}

// Releases the buffer's reference to each copy before the pointers are dropped.
void SceneEditionManager::ClearObjectSelectionBackup() {
    for (u32 i = 0; i < aCopyBuffer.GetCount(); ++i) {
        if (aCopyBuffer[i]) aCopyBuffer[i]->Release();
    }
    aCopyBuffer.RemoveAll(false);
}

void SceneEditionManager::BackupObjectSelection() {
    // The former backup goes first, even if no factory is found and nothing replaces it.
    ClearObjectSelectionBackup();
    ObjectFactory* factory = Object::GetFactory();
    if (!factory) return;
    for (u32 i = 0; i < aSelectedObjects.GetCount(); ++i) {
        const Object* source = aSelectedObjects[i];
        // In the hierarchies mode a member gets no separate copy; only objects without a parent
        // are backed up.
        if (HasParent(source) && iGroupMode == kGroupModeHierarchies) continue;
        Object* copy = factory->CreateObject(source->iType, 0);
        if (!copy) continue;
        copy->Copy(*source, true);
        // The buffer takes over the reference from the creation. If the entry cannot be added,
        // nobody else would release the copy.
        if (aCopyBuffer.Add(copy) == Array<Object*, 0>::kInvalidIndex) copy->Release();
    }
}

bool SceneEditionManager::SetObjectAsToBeDeleted(Object* object) {
    if (!object) return false;
    // Listed before the scene is touched, so a failure here leaves the object where it was.
    if (aObjectsToBeDeleted.Add(object) == Array<Object*, 0>::kInvalidIndex) return false;
    // The list's own reference has to exist before the scene lets go, or the object could be
    // destroyed while listed.
    object->AddRef();
    if (pScene) pScene->RemoveObject(object, true);
    return true;
}

void SceneEditionManager::ReleaseToBeDeletedObjects() {
    for (u32 i = 0; i < aObjectsToBeDeleted.GetCount(); ++i) {
        if (aObjectsToBeDeleted[i]) aObjectsToBeDeleted[i]->Release();
    }
    aObjectsToBeDeleted.RemoveAll(true);
}

Object* SceneEditionManager::RestoreLastToBeDeletedObject() {
    const u32 count = aObjectsToBeDeleted.GetCount();
    if (!pScene || count == 0) return nullptr;
    // The latest deletion comes back first, as an undo expects.
    Object* object = aObjectsToBeDeleted[count - 1];
    aObjectsToBeDeleted.RemoveAt(count - 1, 1);
    // The scene holds the object now, or, if it refused it, perhaps nobody does: the list's reference goes.
    const bool restored = pScene->RestoreObject(object) && object->pScene == pScene;
    object->Release();
    // After a refusal the object may already be gone, so its pointer is not handed out. On success
    // the caller gets no reference of its own.
    return restored ? object : nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
