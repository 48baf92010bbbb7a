/*
 * Creates and destroys the objects a game makes while it runs, keyed by IDs that carry a runtime
 * flag. Creation takes the next ID or accepts an explicit one, registers the object and its group
 * members in oRuntimeObjects, and undoes the registration on a clash. Destruction runs at once or
 * goes through a queue that DestroyQueuedRuntimeObjects empties. The table holds a reference for
 * each object in it, and iNextRuntimeObjectID supplies the automatic IDs.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kNoRuntimeFlag = "Trying to create a runtime object without the ID runtime flag... ignored";
const char* const kNotCreated = "Could not create a runtime object : model not found or object pool is full...";
const char* const kIDInUse = "Could not create a runtime object : ID already in use...";
const char* const kNoIDLeft = "Could not create a runtime object : no runtime object ID left...";
const char* const kNotRuntime = "Trying to delete a non-runtime object... ignored";

bool IsRuntimeID(u32 id) { return (id & Game::kRuntimeObjectIDFlag) != 0; }

}  // namespace

// The returned pointer is borrowed: the table's reference keeps the object alive until it is
// destroyed. An automatic ID spent on a failed creation is not given back.
Object* Game::CreateRuntimeObject(ObjectModel* model, u32 id) {
    if (id == kNextRuntimeObjectID) {
        if (!TakeNextRuntimeObjectID(id)) return nullptr;
    } else if (!IsRuntimeID(id)) {
        Log::Warning(kLogCategoryDebug, kNoRuntimeFlag);
        return nullptr;
    } else if (id + 1 > iNextRuntimeObjectID) {
        // Keeps automatic IDs clear of explicit ones: with the counter at flag + 4, an explicit
        // flag + 9 moves it to flag + 10.
        iNextRuntimeObjectID = id + 1;
    }

    ObjectFactory* factory = Kernel::GetInstance()->pObjectFactory;
    Object* object = factory ? factory->CreateObject(model, id) : nullptr;
    if (!object) {
        Log::Warning(kLogCategoryDebug, kNotCreated);
        return nullptr;
    }
    if (!AddRuntimeObjectRecursive(id, object)) {
        Log::Warning(kLogCategoryDebug, kIDInUse);
        object->Release();
        return nullptr;
    }
    // The table keeps its own reference.
    object->Release();
    return object;
}

bool Game::AddRuntimeObjectRecursive(u32 id, Object* object) {
    // A clash deep in a group must not leave the members before it registered: the caller releases the object
    // and those entries would point at freed members.
    Array<u32> registered;
    if (RegisterRuntimeObjectTree(id, object, registered)) return true;
    // Undone from last to first, members before their group. With nothing registered the loop does
    // not run, so an object that already owned the ID is left alone.
    for (u32 i = registered.GetCount(); i-- > 0;) {
        u32 index;
        if (!oRuntimeObjects.SearchIndex(registered[i], index)) continue;
        Object* taken = oRuntimeObjects.GetValueAt(index);
        oRuntimeObjects.RemoveAt(index);
        taken->Release();
    }
    return false;
}

bool Game::RegisterRuntimeObjectTree(u32 id, Object* object, Array<u32>& registered) {
    if (!object) return false;
    if (!oRuntimeObjects.Add(id, object)) {
        Log::Warning(kLogCategoryDebug, kIDInUse);
        return false;
    }
    object->AddRef();
    if (registered.Add(id) == Array<u32>::kInvalidIndex) return false;

    ObjectGroupAttributes* group = object->IsKindOf(Object::kTypeGroup) ? object->GetGroupAttributes() : nullptr;
    if (!group) return true;
    for (u32 i = 0; i < group->GetSubObjectCount(); ++i) {
        Object* member = group->GetSubObjectAt(i);
        u32 memberID;
        if (!TakeNextRuntimeObjectID(memberID)) return false;
        // Members lose the IDs they came with. An object's ID must equal its key, since
        // DestroyRuntimeObject looks members up by GetID.
        member->SetID(memberID);
        if (!RegisterRuntimeObjectTree(memberID, member, registered)) return false;
    }
    return true;
}

// A missing object counts as success when deferred and as failure when immediate. The deferred
// path keeps the entry, so the ID still resolves until the queue is emptied.
bool Game::DestroyRuntimeObject(u32 id, bool deferred, bool withMembers) {
    if (!IsRuntimeID(id)) {
        Log::Warning(kLogCategoryDebug, kNotRuntime);
        return false;
    }
    if (deferred) {
        Object* object = GetRuntimeObject(id);
        if (!object) return true;
        // The scene may still be walking its objects: the doomed one sits out the rest of the frame.
        object->iStateFlags |= Object::kStateDestructionPending;
        aRuntimeObjectDestructionQueue.Add(id);
        if (pMessageManager) pMessageManager->InvalidateObjectReferences(object);
        return true;
    }

    u32 index;
    if (!oRuntimeObjects.SearchIndex(id, index)) return false;
    Object* object = oRuntimeObjects.GetValueAt(index);
    // The entry goes first, so a nested call for the same ID finds nothing and cannot release the
    // object twice.
    oRuntimeObjects.RemoveAt(index);
    if (object->iStateFlags & Object::kStateActive) {
        object->iStateFlags &= ~static_cast<u32>(Object::kStateActive);
        object->OnDeactivate();
    }
    ObjectGroupAttributes* group = object->IsKindOf(Object::kTypeGroup) ? object->GetGroupAttributes() : nullptr;
    if (group && withMembers) {
        for (u32 i = 0; i < group->GetSubObjectCount(); ++i) {
            Object* member = group->GetSubObjectAt(i);
            // The nested call gives up the table's reference to the member, so this one keeps the
            // member alive until that call is done.
            member->AddRef();
            DestroyRuntimeObject(member->GetID(), false, true);
            member->Release();
        }
    } else if (group) {
        // The members are only detached here; they stay registered under their own IDs.
        group->RemoveAllSubObjects(true);
    }
    if (pMessageManager) pMessageManager->InvalidateObjectReferences(object);
    if (object->pScene) object->pScene->RemoveObject(object, true);
    object->Release();
    return true;
}

void Game::DestroyQueuedRuntimeObjects() {
    // Members are destroyed with their group whatever the deferring call asked for.
    while (aRuntimeObjectDestructionQueue.GetCount()) {
        const u32 last = aRuntimeObjectDestructionQueue.GetCount() - 1;
        const u32 id = aRuntimeObjectDestructionQueue[last];
        // Taken off before the destruction, so an ID queued meanwhile is handled by this same
        // loop. An ID queued twice finds no entry the second time, and that result is ignored.
        aRuntimeObjectDestructionQueue.RemoveAt(last, 1);
        DestroyRuntimeObject(id, false, true);
    }
    aRuntimeObjectDestructionQueue.RemoveAll(true);
}

void Game::DestroyAllRuntimeObjects() {
    while (oRuntimeObjects.GetCount()) {
        // Destroying the topmost runtime ancestor first detaches its members, which later turns destroy.
        Object* object = oRuntimeObjects.GetValueAt(0);
        // If member A of runtime group G stands first in the table, the climb ends at G. G is
        // destroyed and A detached, and a later turn finds A without a parent.
        while ((object->iStatusFlags & Object::kStatusHasParent) && object->pParent &&
               IsRuntimeID(object->pParent->GetID())) {
            object = object->pParent;
        }
        if (object->GetID() != oRuntimeObjects.GetKeyAt(0) && DestroyRuntimeObject(object->GetID(), false, false))
            continue;
        // The entry itself goes, with the table's reference, when its ancestor is not registered.
        Object* first = oRuntimeObjects.GetValueAt(0);
        // The extra reference keeps the object valid for the fallback. When DestroyRuntimeObject
        // refuses the key, the entry is removed by hand and the table's reference released with
        // it, so the loop still gets past it.
        first->AddRef();
        if (!DestroyRuntimeObject(oRuntimeObjects.GetKeyAt(0), false, false)) {
            oRuntimeObjects.RemoveAt(0);
            first->Release();
        }
        first->Release();
    }
    iNextRuntimeObjectID = kFirstAutomaticRuntimeObjectID;
}

void Game::AdjustNextValidRuntimeObjectID() {
    iNextRuntimeObjectID = kFirstAutomaticRuntimeObjectID;
    for (u32 i = 0; i < oRuntimeObjects.GetCount(); ++i) {
        const u32 id = oRuntimeObjects.GetKeyAt(i);
        if (id + 1 > iNextRuntimeObjectID) iNextRuntimeObjectID = id + 1;
    }
    // Queued IDs count too: a reused one would let the pending destruction hit the new object.
    // With first + 5 in the table and first + 7 queued, the counter ends at first + 8.
    for (u32 i = 0; i < aRuntimeObjectDestructionQueue.GetCount(); ++i) {
        const u32 id = aRuntimeObjectDestructionQueue[i];
        if (id + 1 > iNextRuntimeObjectID) iNextRuntimeObjectID = id + 1;
    }
}

bool Game::TakeNextRuntimeObjectID(u32& id) {
    // An explicit ID at the top of the range leaves no automatic one: wrapping would hand out scene IDs.
    if (!IsRuntimeID(iNextRuntimeObjectID)) {
        Log::Warning(kLogCategoryDebug, kNoIDLeft);
        return false;
    }
    id = iNextRuntimeObjectID++;
    return true;
}

Object* Game::GetRuntimeObject(u32 id) const {
    Object* const* object = oRuntimeObjects.Get(id);
    return object ? *object : nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
