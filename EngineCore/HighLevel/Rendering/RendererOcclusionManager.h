#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"

namespace Veltane {
namespace EngineCore {

class GFXMaterial;
class GFXMesh;
class Object;
class Renderer;

// The renderer's hardware occlusion culling. In a main view, once the
// occluders have filled the depth buffer, each candidate's world box is drawn
// inside a query; the results are polled in a later frame, never awaited, and
// an object whose box showed no sample in more than three consecutive results
// is culled. A round whose results are not all in holds the next one back.
//
// The results describe the depth the occluders left in an earlier frame. An
// occluder of the main view that has gone since (removed, hidden, no longer
// an occluder, another mesh or its own edited in place, a material that
// blends or leaves the depth alone, moved or turned) leaves a gone place:
// until a round issued after it has been collected, no object that the
// occluder could have hidden from the eye there is culled, so what it hid
// shows in the very next frame. An occluder's alpha-tested subsets, those
// with a depth offset and skinned ones are drawn after the queries: a
// threshold, a map, a lowered offset or a joint turning in place can open
// holes in them unseen.
class RendererOcclusionManager : public CategoryAllocated<0> {
public:
    // Enabled, nothing queried; makes the unit box and the box material through the kernel's resource factory.
    RendererOcclusionManager();
    // Releases the box and its material and deletes every query made.
    virtual ~RendererOcclusionManager();

    // Gives the manager its renderer, whose device issues the queries.
    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    // Takes in the results that are ready, resuming where the last call stopped; a round fully taken in lets the
    // next one start.
    virtual void CollectResults();
    // Queues a query of the object's box for this frame's round; nothing while results are pending.
    virtual void AddQuery(Object* object);
    // Notes that an occluder is on screen, so that a round is worth issuing; nothing while results are pending.
    virtual void AddOccluder(Object* object);
    // Draws the queued boxes inside queries against the depth drawn so far (the caller turned colour and depth
    // writes off), in a random order; forgets the counts of objects not queried.
    virtual void SubmitQueries();
    // Draws the object's world box with the unit box mesh and the current material.
    void DrawObjectAABox(Object* object);
    // Returns how many consecutive results found the object hidden, or 0 when it has no entry.
    u32 GetOccludedCount(const Object* object) const;
    // Forgets the object: its count, its query in flight and its place among the candidates.
    void ForgetObject(const Object* object);
    // Forgets the object in every manager alive; the scene calls it as the object leaves its tables.
    static void ForgetObjectEverywhere(const Object* object);

    // The most gone places kept: each costs a test per culled object and frame.
    static constexpr u32 kGoneOccluderLimit = 64;

    // An occluder shape of the main view whose depth the coming round measures, as culled this frame.
    // A box alone misses a mesh swapped for another of the same bounds and an object turned within its box.
    struct WatchedOccluder {
        Box oBox;              // its world box when culled
        const GFXMesh* pMesh;  // the mesh it was drawn with; only compared, never followed
        u64 iMeshStamp;        // that mesh's change stamp: a subset edited in place, or another mesh at the address
        Matrix44 oMatrix;      // its world matrix when culled
        u64 iDepthMask;        // its subsets drawn opaque with depth writes (low word), and from both faces (high)
    };
    // Where an occluder stood when earlier rounds measured the depth, which it no longer fills.
    struct GoneOccluder {
        Box oBox;    // its world box when last watched
        u32 iRound;  // iRoundsIssued when it went: only rounds issued after measure the depth without it
    };
    // A main view drawn without a round (the flat display modes draw no queries): without a round every object
    // counts as visible again, as when no occluder is on screen; a round in flight is taken in first.
    void SkipRound();
    // Notes an occluder shape drawn into the depth the coming round measures (the main view's culling).
    void WatchOccluder(const Object* object, const GFXMesh* mesh, u64 meshStamp, u64 depthMask);
    // Notes that an occluder stood in the box when the counts were measured and stands there no longer. Past
    // kGoneOccluderLimit places every count is forgotten instead.
    void AddGoneOccluder(const Box& box);
    // Whether an occluder gone since the counts were measured could have stood between the eye and the object,
    // so that its count may no longer hold.
    bool MayBeRevealed(const Object* object, const Vector3& eye) const;

    Renderer* pRenderer;                      // not held
    u32 bEnabled;                             // the on/off switch, written directly
    u32 bHasOccluders;                        // an occluder was seen since the last completed collection
    u32 bResultsPending;                      // the last collection met a result not yet available
    u32 iNextResult;                          // where in oQueriesInFlight the next collection resumes
    IntegerHashTable64<u32> oOccludedCounts;  // by the object's full address: consecutive hidden results
    IntegerHashTable64<u32> oQueriesInFlight; // by the object's full address: its query not yet collected
    Array<u32> aQueryPool;                    // every query made, reused round after round
    Array<Object*> aObjectsToQuery;           // candidates of the coming round, not held
    // Occluders of the last main view's culling, by the object's full address: only compared, never followed.
    // A table, not a list: each object that leaves the scene looks itself up in it.
    IntegerHashTable64<WatchedOccluder> oWatchedOccluders;
    Array<GoneOccluder> aGoneOccluders;       // places the counts may no longer hold behind
    u32 iRoundsIssued;                        // rounds issued so far, wrapping
    GFXMesh* pBoxMesh;                        // a unit box centred on the origin, one subset
    GFXMaterial* pBoxMaterial;                // no depth writes, double-sided

private:
    // Every manager alive, linked through pNextManager, so that an object leaving a scene is forgotten by all.
    static RendererOcclusionManager* pFirstManager;
    RendererOcclusionManager* pNextManager;

    // Forgets the round in flight: collection starts afresh.
    void ResetRound();
    // Removes every count whose object has no query in flight.
    void ForgetCountsNotQueried();
    // Empties the counts: every object counts as visible again, and no gone occluder needs remembering.
    void ForgetCounts();

    RendererOcclusionManager(const RendererOcclusionManager&) = delete;
    RendererOcclusionManager& operator=(const RendererOcclusionManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
