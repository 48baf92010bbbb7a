#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class GFXPolygonTrail;

// One segment of a trail: the ribbon's two edges at the moment it was laid.
struct GFXPolygonTrailSegment {
    u8 iFrozen;        // 1 once the segment no longer follows the anchors (the trail was paused after it)
    float fAge;        // seconds since it was laid
    Vector3 oPoint0;   // one edge, world space
    Vector3 oPoint1;   // the other edge
};

// One running trail: each frame it lays a new segment between its two anchor
// points when the generation step has passed, ages the segments and drops the
// expired ones, and keeps its newest segment glued to the anchors. The
// segments live in a ring, oldest first from `first`.
class GFXPolygonTrailInstance : public GFXRenderable, public CategoryAllocated<0> {
public:
    // State bits.
    enum State : u32 {
        kStatePaused = 0x2,
        kStateStopped = 0x4,
    };

    // No trail, no ring, anchors (0, 0, 0) and (0, 0, -1).
    GFXPolygonTrailInstance();
    // Releases the trail and frees the ring.
    ~GFXPolygonTrailInstance() override;

    // Switches to another trail (nothing when unchanged); one without auto-start leaves the instance paused and
    // stopped with no segment.
    void SetPolygonTrail(GFXPolygonTrail* trail);
    // Returns the trail, or null.
    GFXPolygonTrail* GetPolygonTrail() const { return pTrail; }
    // Clears paused.
    void Play();
    // Sets paused and freezes the newest segment where it is.
    void Pause();
    // No segment, paused and stopped.
    void Stop();
    // Restarts: no segment, no generation time, not stopped.
    void Reinit();
    // Returns the state bits.
    u32 GetState() const { return iState; }

    // The per-frame step: lays, ages and expires segments and glues the newest to the anchors.
    void RunOneFrame(float dt);
    // Adds `dt` to the generation time and lays one segment when it exceeds the generation step.
    void CreateSomeSegments(float dt);
    // Allocates the ring for the trail's segment maximum count; false, with capacity 0, when there is none.
    bool CreateSegmentList();
    // Frees the ring and zeroes capacity, count and first.
    void DestroySegmentList();

    // Writes the instance section (version, trail name, both anchors); false when it cannot begin.
    bool Save(File& file) const;
    // Reads the instance section: looks the trail up in the current pack and takes it as SetPolygonTrail would;
    // the anchors are read in every case. True only when a trail was found.
    bool Load(File& file);
    // Appends the trail for the trail type or every type (only when modified, with `onlyModified`), unless listed
    // already, then asks the trail for its own; true when either appended.
    bool SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references,
                                   bool onlyModified) const;

    // Returns the ring of segments.
    const GFXPolygonTrailSegment* GetSegments() const { return pSegments; }
    // Returns the number of records in the ring.
    u16 GetCapacity() const { return iCapacity; }
    // Returns the number of live segments.
    u16 GetSegmentCount() const { return iCount; }
    // Returns the ring index of the oldest live segment.
    u16 GetFirstSegment() const { return iFirst; }
    // Returns the live segment `i` places after the oldest; the caller keeps `i` below the count.
    const GFXPolygonTrailSegment& GetSegment(u32 i) const { return pSegments[(iFirst + i) % iCapacity]; }

    Vector3 oAnchor0;                   // point 0 of the next segment, in the owner's space
    Vector3 oAnchor1;                   // point 1 of the next segment
    const Transform* pObjectTransform;  // the owner's transform, not owned

private:
    GFXPolygonTrailInstance(const GFXPolygonTrailInstance&) = delete;
    GFXPolygonTrailInstance& operator=(const GFXPolygonTrailInstance&) = delete;

    // Puts the anchors, through the owner's transform, into a segment's points.
    void TakeAnchors(GFXPolygonTrailSegment& segment) const;
    // No segment and no generation time.
    void Empty();

    u32 iState;
    GFXPolygonTrail* pTrail;             // holds a reference
    GFXPolygonTrailSegment* pSegments;   // the ring, capacity records
    u16 iCapacity;
    u16 iCount;
    u16 iFirst;
    float fGenerationTime;
};

}  // namespace EngineCore
}  // namespace Veltane
