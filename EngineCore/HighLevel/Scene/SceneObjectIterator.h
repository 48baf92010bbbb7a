#pragma once

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class Object;

// A walk over a scene's objects, built on the stack: over all of them, or over
// those whose type shares a bit with a mask. A mask of exactly one block type
// walks that kind's table, in address order; any other mask walks the objects
// in ID order. The count is read at every step, so the walk follows a table
// that changes under it. Allocates nothing.
class SceneObjectIterator {
public:
    // The mask that takes every object.
    static const u32 kAllObjects = 0x7FFFFFFF;

    // A walk over the objects of `scene` selected by `typeMask` (0: objects without blocks).
    SceneObjectIterator(Scene* scene, u32 typeMask);

    // Returns the next selected object, or null when there is none left.
    Object* GetNextObject();

    Scene* pScene;   // the scene walked
    u32 iIndex;      // position of the next entry to look at
    u32 iTypeMask;   // kAllObjects, 0, or the type bits of which an object needs one
    const Scene::ObjectFastAccessCache::ObjectTable* pCache;  // the kind table walked, or null for every object
};

}  // namespace EngineCore
}  // namespace Veltane
