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
class ObjectFactory {
public:
    // Number of objects in the pool.
    static const u32 kPoolCapacity = 4096;

    // Builds the pool's objects; without memory for the pool, every object comes from the allocator.
    ObjectFactory();
    // Destroys the pool's objects and frees the pool; objects from the allocator are left alone.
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
    // Destroys and frees an object that came from the allocator; nothing for null.
    static void FreeObject(Object* object);
    // Writes the objects in use to the log, most recent first.
    void DumpContent() const;
    // Returns the number of pooled objects in use.
    u32 GetUsedCount() const { return oPool.GetUsedCount(); }

private:
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    Pool<sizeof(Object), kPoolCapacity> oPool;  // the nodes: links, then the object
};

}  // namespace EngineCore
}  // namespace Veltane
