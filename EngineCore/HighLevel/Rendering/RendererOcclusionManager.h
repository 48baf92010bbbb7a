#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"

namespace Veltane {
namespace EngineCore {

class Object;
class Renderer;

// The renderer's hardware occlusion queries: the boxes queried in one main
// view are tested against the depth drawn by the occluders, and an object
// found hidden in enough consecutive results is culled.
class RendererOcclusionManager : public CategoryAllocated<0> {
public:
    // Queries enabled, nothing queried yet.
    RendererOcclusionManager();
    // Frees the lists.
    virtual ~RendererOcclusionManager();

    // Gives the manager its renderer.
    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    // Takes in the results of the queries submitted in earlier frames and starts the frame's lists afresh.
    virtual void CollectResults();
    // Queues a query of the object's box for this frame.
    virtual void AddQuery(Object* object);
    // Queues an object whose geometry fills the depth the queries are tested against.
    virtual void AddOccluder(Object* object);
    // Draws the queued queries' boxes against the depth drawn so far; nothing is queried yet.
    virtual void SubmitQueries() {}
    // Returns how many consecutive results found the object hidden, or 0 when it has no entry.
    u32 GetOccludedCount(const Object* object) const;

    Renderer* pRenderer;                        // not held
    u32 bEnabled;                               // the on/off switch, written directly
    IntegerHashTable64<u32> oOccludedCounts;    // by the object's full address
    Array<Object*> aQueries;                    // this frame's queried objects, not held
    Array<Object*> aOccluders;                  // this frame's occluders, not held

private:
    RendererOcclusionManager(const RendererOcclusionManager&) = delete;
    RendererOcclusionManager& operator=(const RendererOcclusionManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
