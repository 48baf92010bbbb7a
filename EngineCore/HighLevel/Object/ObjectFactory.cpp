#include "EngineCore/HighLevel/Object/ObjectFactory.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstddef>
#include <new>

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "EngineCore/HighLevel/Object/ObjectFactory";
const char* const kDumpRule = "========================";

// Objects cut from one spare block: enough that a large scene takes few allocations, few enough that one object
// past the pool does not hold much memory.
const u32 kSpareBlockCapacity = 1024;

}  // namespace

// An object from the allocator: the block it was cut from (null for a node allocated alone), its link on the free
// list while it has no object, then the object.
struct ObjectFactory::SpareNode {
    SpareBlock* pBlock;
    SpareNode* pNextFree;
    alignas(16) u8 aObject[sizeof(Object)];

    Object* GetObject() { return reinterpret_cast<Object*>(aObject); }
    static SpareNode* Of(Object* object) {
        return reinterpret_cast<SpareNode*>(reinterpret_cast<u8*>(object) - offsetof(SpareNode, aObject));
    }
};

// Spare nodes taken from the allocator at once. A block whose factory is gone (no owner) is freed by the release
// of its last object.
struct ObjectFactory::SpareBlock {
    ObjectFactory* pOwner;
    SpareBlock* pNext;
    u32 iLiveCount;
    SpareNode aNodes[kSpareBlockCapacity];
};

ObjectFactory::ObjectFactory() {
    if (!oPool.Init(0)) return;
    for (u32 i = 0; i < kPoolCapacity; ++i) ::new (oPool.GetPayloadAt(i)) Object;
}

ObjectFactory::~ObjectFactory() {
    // Free spare nodes hold objects built in advance, as the pool's do. A block with objects still out outlives the
    // factory: its last object's release frees it.
    for (SpareNode* node = pFreeSpares; node; node = node->pNextFree) node->GetObject()->~Object();
    for (SpareBlock* block = pSpareBlocks; block;) {
        SpareBlock* next = block->pNext;
        if (block->iLiveCount) block->pOwner = nullptr;
        else Memory::OptimizedFree(block, static_cast<u32>(sizeof(SpareBlock)));
        block = next;
    }
    pSpareBlocks = nullptr;
    pFreeSpares = nullptr;
    if (!oPool.IsInitialized()) return;
    for (u32 i = 0; i < kPoolCapacity; ++i) static_cast<Object*>(oPool.GetPayloadAt(i))->~Object();
    oPool.Shutdown();
}

Object* ObjectFactory::CreateObject(u32 type, u32 id) {
    // A pooled object is already built: it was rebuilt when it came back.
    Object* object = static_cast<Object*>(oPool.Take());
    if (!object) object = CreateSpareObject();
    if (!object) return nullptr;
    object->CreateAttributes(type);
    if (id) object->SetID(id);
    return object;
}

Object* ObjectFactory::CreateObject(ObjectModel* model, u32 id) {
    Object* object = CreateObject(0u, id);
    const Object* source = model ? model->GetDefaultObject() : nullptr;
    if (object && source) object->Copy(*source, true);
    return object;
}

Object* ObjectFactory::CreateObject(const Object* source, u32 id) {
    if (!source) return nullptr;
    Object* object = CreateObject(source->iType, id);
    if (object) object->Copy(*source, true);
    return object;
}

Object* ObjectFactory::CreateSpareObject() {
    if (!pFreeSpares && !AddSpareBlock()) {
        // Short of memory for a block, a single object may still fit.
        void* memory = Memory::OptimizedMalloc(static_cast<u32>(sizeof(SpareNode)), 0, kSourceFile, __LINE__);
        if (!memory) return nullptr;
        SpareNode* node = static_cast<SpareNode*>(memory);
        node->pBlock = nullptr;
        node->pNextFree = nullptr;
        return ::new (node->aObject) Object;
    }
    // Like a pooled object, a spare one was built when its block was made or when it came back.
    SpareNode* node = pFreeSpares;
    pFreeSpares = node->pNextFree;
    ++node->pBlock->iLiveCount;
    return node->GetObject();
}

bool ObjectFactory::AddSpareBlock() {
    void* memory = Memory::OptimizedMalloc(static_cast<u32>(sizeof(SpareBlock)), 0, kSourceFile, __LINE__);
    if (!memory) return false;
    SpareBlock* block = static_cast<SpareBlock*>(memory);
    block->pOwner = this;
    block->pNext = pSpareBlocks;
    block->iLiveCount = 0;
    pSpareBlocks = block;
    // Chained in block order, so that a load takes consecutive nodes.
    for (u32 i = 0; i < kSpareBlockCapacity; ++i) {
        block->aNodes[i].pBlock = block;
        block->aNodes[i].pNextFree = (i + 1 < kSpareBlockCapacity) ? &block->aNodes[i + 1] : pFreeSpares;
        ::new (block->aNodes[i].aObject) Object;
    }
    pFreeSpares = block->aNodes;
    return true;
}

u32 ObjectFactory::RecursivelyAssignID(Object* object, u32 firstID) {
    object->SetID(firstID);
    u32 nextID = firstID + 1;
    const ObjectGroupAttributes* group = object->GetGroupAttributes();
    if (!group) return nextID;
    for (u32 i = 0; i < group->GetSubObjectCount(); ++i) nextID = RecursivelyAssignID(group->GetSubObjectAt(i), nextID);
    return nextID;
}

bool ObjectFactory::RemoveObject(Object* object) {
    if (!oPool.Owns(object)) {
        FreeObject(object);
        return true;
    }
    oPool.Give(object);
    object->~Object();
    ::new (object) Object;
    return true;
}

void ObjectFactory::FreeObject(Object* object) {
    if (!object) return;
    SpareNode* node = SpareNode::Of(object);
    object->~Object();
    SpareBlock* block = node->pBlock;
    if (!block) {
        Memory::OptimizedFree(node, static_cast<u32>(sizeof(SpareNode)));
        return;
    }
    --block->iLiveCount;
    if (ObjectFactory* owner = block->pOwner) {
        ::new (object) Object;
        node->pNextFree = owner->pFreeSpares;
        owner->pFreeSpares = node;
    } else if (!block->iLiveCount) {
        Memory::OptimizedFree(block, static_cast<u32>(sizeof(SpareBlock)));
    }
}

void ObjectFactory::DumpContent() const {
    Log::Message(kLogCategoryNone, kDumpRule);
    Log::Message(kLogCategoryNone, "Dumping Object Factory :");
    Log::Message(kLogCategoryNone, kDumpRule);
    Log::MessageF(kLogCategoryNone, "%d Objects :", static_cast<int>(oPool.GetUsedCount()));
    for (void* node = oPool.GetFirstUsed(); node; node = oPool.GetNextUsed(node)) {
        const Object* object = static_cast<const Object*>(node);
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%d)", object->GetEditionName(),
                      static_cast<int>(object->GetRefCount()));
    }
    Log::Message(kLogCategoryNone, kDumpRule);
}

}  // namespace EngineCore
}  // namespace Veltane
