/*
 * Runs one trail in the world: segments are laid at the moving anchors, aged and dropped from a
 * ring sized by the trail's maximum count. RunOneFrame drives it all and must be called
 * repeatedly, because building the ring or leaving the stopped state uses up a whole frame.
 * SetPolygonTrail, Pause and Stop only change state and counts; RunOneFrame later rebuilds or
 * frees the ring to suit.
 */
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char kSourceFile[] = "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance";

}  // namespace

GFXPolygonTrailInstance::GFXPolygonTrailInstance()
    : oAnchor0(0.0f, 0.0f, 0.0f),
      oAnchor1(0.0f, 0.0f, -1.0f),
      pObjectTransform(nullptr),
      iState(0),
      pTrail(nullptr),
      pSegments(nullptr),
      iCapacity(0),
      iCount(0),
      iFirst(0),
      fGenerationTime(0.0f) {}

GFXPolygonTrailInstance::~GFXPolygonTrailInstance() {
    DestroySegmentList();
    if (pTrail) pTrail->Release();
}

void GFXPolygonTrailInstance::SetPolygonTrail(GFXPolygonTrail* trail) {
    if (trail == pTrail) return;
    if (pTrail) pTrail->Release();
    pTrail = trail;
    if (!pTrail) return;
    pTrail->AddRef();
    // An auto-start trail leaves the state bits as they were, so an instance that was already
    // paused stays paused.
    if (!pTrail->HasTrailFlag(GFXPolygonTrail::kFlagAutoStart)) {
        iCount = 0;
        iState |= kStatePaused | kStateStopped;
    }
}

void GFXPolygonTrailInstance::Play() { iState &= ~static_cast<u32>(kStatePaused); }

void GFXPolygonTrailInstance::Pause() {
    iState |= kStatePaused;
    // Without the freeze, the newest segment would jump to the anchors' new position after Play.
    // The count test also keeps the modulus away from a zero capacity, since a missing ring has no
    // segments.
    if (iCount) pSegments[(iFirst + iCount - 1) % iCapacity].iFrozen = 1;
}

void GFXPolygonTrailInstance::Stop() {
    iCount = 0;
    // The next RunOneFrame with a matching ring clears the stopped bit through Reinit, but paused
    // remains until Play, so nothing is laid before then.
    iState |= kStatePaused | kStateStopped;
}

void GFXPolygonTrailInstance::Empty() {
    fGenerationTime = 0.0f;
    iFirst = 0;
    iCount = 0;
}

void GFXPolygonTrailInstance::Reinit() {
    Empty();
    iState &= ~static_cast<u32>(kStateStopped);
}

// Overwrites the ring pointer, so DestroySegmentList must have run first.
bool GFXPolygonTrailInstance::CreateSegmentList() {
    const u32 capacity = pTrail ? pTrail->GetSegmentMaxCount() : 0;
    if (capacity == 0) return false;
    const u32 bytes = capacity * static_cast<u32>(sizeof(GFXPolygonTrailSegment));
    pSegments = static_cast<GFXPolygonTrailSegment*>(
        Memory::OptimizedMallocWithHeader(bytes, capacity, 0, kSourceFile, __LINE__));
    if (!pSegments) {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate trail segments");
        return false;
    }
    iCapacity = static_cast<u16>(capacity);
    return true;
}

void GFXPolygonTrailInstance::DestroySegmentList() {
    // The size is worked out from the capacity again, so the capacity may be zeroed only after the
    // free.
    if (pSegments)
        Memory::OptimizedFreeWithHeader(pSegments, iCapacity * static_cast<u32>(sizeof(GFXPolygonTrailSegment)));
    pSegments = nullptr;
    iCapacity = 0;
    iCount = 0;
    iFirst = 0;
}

void GFXPolygonTrailInstance::TakeAnchors(GFXPolygonTrailSegment& segment) const {
    segment.oPoint0 = oAnchor0;
    segment.oPoint1 = oAnchor1;
    // With no transform, the anchors are used as world positions directly.
    if (pObjectTransform) {
        pObjectTransform->LocalToGlobal(segment.oPoint0, true, true, true, true);
        pObjectTransform->LocalToGlobal(segment.oPoint1, true, true, true, true);
    }
}

// Needs a trail and a ring, both of which RunOneFrame ensures. With a step of 0.1 and frames of
// 0.04, the time reaches 0.12 on the third call, which lays a segment and drops the extra 0.02.
void GFXPolygonTrailInstance::CreateSomeSegments(float dt) {
    fGenerationTime += dt;
    if (!(fGenerationTime > pTrail->GetSegmentGenerationStep())) return;
    // The excess is dropped: at most one segment per call.
    fGenerationTime = 0.0f;
    // Taken before count or first change. In a full ring this is the oldest segment's slot:
    // capacity 4, first 3, count 4 gives 7 % 4 = 3, and first then wraps to 0.
    const u16 slot = static_cast<u16>((iFirst + iCount) % iCapacity);
    if (iCount < iCapacity) {
        ++iCount;
    } else {
        // A full ring: the oldest segment makes room.
        iFirst = static_cast<u16>(iFirst + 1 == iCapacity ? 0 : iFirst + 1);
    }
    GFXPolygonTrailSegment& segment = pSegments[slot];
    segment.iFrozen = 0;
    segment.fAge = 0.0f;
    TakeAnchors(segment);
}

void GFXPolygonTrailInstance::RunOneFrame(float dt) {
    if (!pTrail) {
        DestroySegmentList();
        return;
    }
    // Also true when the maximum count is 0, as no ring exists then; past this block the capacity
    // is therefore never zero and the modulus is valid.
    if (iCapacity != pTrail->GetSegmentMaxCount() || !pSegments) {
        DestroySegmentList();
        if (CreateSegmentList()) {
            iState &= ~static_cast<u32>(kStateStopped);
            Empty();
        }
        return;
    }
    if (iState & kStateStopped) {
        Reinit();
        return;
    }
    // Pausing stops only the laying; existing segments still age below and expire.
    if (!(iState & kStatePaused)) CreateSomeSegments(dt);
    if (iCount == 0) return;

    // Age each live segment once, oldest first, over both runs of a wrapped ring. An expired segment leaves from
    // the front, and the same offset then names the next one.
    const float lifeTime = pTrail->GetSegmentLifeTime();
    // Live segments gain the same time, so an older one is never younger than its successor and
    // expiry happens while the offset is 0. That is why advancing first removes the right segment.
    u32 i = 0;
    while (i < iCount) {
        GFXPolygonTrailSegment& segment = pSegments[(iFirst + i) % iCapacity];
        segment.fAge += dt;
        if (segment.fAge > lifeTime) {
            --iCount;
            iFirst = static_cast<u16>(iFirst + 1 == iCapacity ? 0 : iFirst + 1);
        } else {
            ++i;
        }
    }
    if (iCount == 0 || (iState & kStatePaused)) return;
    // Looked up again because expiry may have moved first and count.
    GFXPolygonTrailSegment& newest = pSegments[(iFirst + iCount - 1) % iCapacity];
    if (!newest.iFrozen) TakeAnchors(newest);
}

// ---------------------------------------------------------------------------
// The instance section of an object record

bool GFXPolygonTrailInstance::Save(File& file) const {
    if (!BeginSaveSection(file, pTrail)) return false;
    file << oAnchor0 << oAnchor1;
    return file.EndWriteSection();
}

bool GFXPolygonTrailInstance::Load(File& file) {
    // The two anchors after the name.
    const u32 kFieldBytes = 6 * sizeof(float);
    bool begun = false;
    Resource* trail = BeginLoadSection(file, Resource::kTypePolygonTrail, kFieldBytes, begun);
    if (!begun) return false;
    if (trail) {
        SetPolygonTrail(static_cast<GFXPolygonTrail*>(trail));
        // Released only after SetPolygonTrail has added its reference, so the trail can't
        // disappear in between.
        trail->Release();  // the instance holds its own reference
    }
    Vector3 anchor0, anchor1;
    file >> anchor0 >> anchor1;
    if (!EndLoadSection(file)) return false;
    // The anchors are stored only once the section has ended properly; a failure there keeps the
    // old ones, although the trail has already been switched.
    oAnchor0 = anchor0;
    oAnchor1 = anchor1;
    return trail != nullptr;
}

bool GFXPolygonTrailInstance::SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references,
                                                        bool onlyModified) const {
    return SearchResourceAndItsOwn(pTrail, filter, references, onlyModified);
}

}  // namespace EngineCore
}  // namespace Veltane
