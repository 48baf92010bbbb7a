#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Pool.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class ObjectModel;

// The only maker and unmaker of objects. It keeps a pool of objects built in
// advance and hands those out first, most recently returned first; once the
// pool is spent, objects come from the allocator. A pooled object is rebuilt
// the moment it comes back, so every object handed out is as new.
// Objects beyond the pool are cut from spare blocks taken from the allocator a
// thousand at a time, built in advance and rebuilt when they come back: a
// scene larger than the pool then costs one allocation per block rather than
// one per object, every time it loads. They stay off the pool's lists and
// counts, and a spare block lives on until its last object goes, even past
// the factory.
class ObjectFactory {
public:
    // Number of objects in the pool.
    static const u32 kPoolCapacity = 4096;

    // Builds the pool's objects; without memory for the pool, every object comes from the allocator.
    ObjectFactory();
    // Destroys the pool's objects and frees the pool and the spare blocks not in use; objects from the allocator are
    // left alone.
    ~ObjectFactory();

    // Returns a new object with the blocks of `type`, numbered `id` unless it is 0, with one reference for the
    // caller; null when memory is short.
    Object* CreateObject(u32 type, u32 id);
    // Returns a new object made from the model's default object and linked to the model; a dummy for a null model
    // or a model without default object; null when memory is short.
    Object* CreateObject(ObjectModel* model, u32 id);
    // Returns a copy of `source` (linked to its model); null for a null source or when memory is short.
    Object* CreateObject(const Object* source, u32 id);
    // Numbers `object` with `firstID` and, when it is a group, everything below it depth first in list order;
    // returns the next free ID.
    u32 RecursivelyAssignID(Object* object, u32 firstID);
    // Takes back an object whose last reference went: a pooled one is rebuilt and returned to the pool, any other
    // is destroyed and freed. True; nothing for null.
    bool RemoveObject(Object* object);
    // Takes back an object that came from the allocator: a spare one is rebuilt and returned to its factory's spare
    // nodes (destroyed, and its block freed with the last one, once the factory is gone); one allocated alone is
    // destroyed and freed. Nothing for null.
    static void FreeObject(Object* object);
    // Writes the objects in use to the log, most recent first.
    void DumpContent() const;
    // Returns the number of pooled objects in use.
    u32 GetUsedCount() const { return oPool.GetUsedCount(); }

private:
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    struct SpareNode;
    struct SpareBlock;

    // Returns a new object from the spare nodes, adding a block when none is free; null when memory is short.
    Object* CreateSpareObject();
    // Allocates a block of spare nodes and puts them on the free list; false when the heap refuses.
    bool AddSpareBlock();

    Pool<sizeof(Object), kPoolCapacity> oPool;  // the nodes: links, then the object
    SpareNode* pFreeSpares = nullptr;           // spare nodes free for an object, most recently released first
    SpareBlock* pSpareBlocks = nullptr;         // the spare blocks, most recent first
};

}  // namespace EngineCore
}  // namespace Veltane
