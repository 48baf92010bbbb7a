// Trail drawing: the live segments of one trail instance become one vertex
// pair each in the shared trail buffer, oldest first, drawn as triangle
// strips that end after every segment laid before a pause. The ribbon's width
// and colour follow each segment's age; the colour ramps are computed once
// per segment, on bytes.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceStageRequests.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDeviceContext Context;
typedef GFXVertexBuffer VB;
using namespace GFXDeviceStageRequests;

// The minifying filter of trails: linear, no mipmaps.
const u32 kMinLinear = 0x1A;
// One call writes two vertices a segment and one more pair at the seam of a wrapped texture; the 2048 vertices of
// the buffer hold the pairs of 1023 segments. A longer ring draws its newest 1023.
const u32 kVerticesPerSegment = 2;
const u32 kMaxDrawnSegments = GFXDevice::kTrailVertexCount / kVerticesPerSegment - 1;
// Strip ends one call keeps before it must draw what it has.
const u32 kMaxStripBreaks = 256;
// A strip needs three vertices to cover anything.
const u32 kSmallestStrip = 3;

// trunc(channel x factor), held to 0..255.
u8 ScaleChannel(u8 channel, float factor) {
    const float scaled = float(channel) * factor;
    if (!(scaled > 0.0f)) return 0;
    return scaled >= 255.0f ? u8(255) : u8(scaled);
}

// The colour of a segment at normalised age t: from the start colour (t = 0) to the middle colour (t = m) and on to
// the end colour (t = 1), with the colour type's truncating, saturating byte arithmetic; then the opacity on alpha.
void SegmentColour(const GFXPolygonTrail& look, float t, float opacity, u8 rgba[4]) {
    const float middle = float(look.GetSegmentMiddleTime()) / 255.0f;
    GFXColor from = look.GetSegmentMiddleColor();
    GFXColor to = look.GetSegmentEndColor();
    float t0 = middle;
    float t1 = 1.0f;
    if (t < middle) {
        from = look.GetSegmentStartColor();
        to = look.GetSegmentMiddleColor();
        t0 = 0.0f;
        t1 = middle;
    }
    const float span = t1 - t0;
    const float along = t - t0;
    for (u32 i = 0; i < 4; ++i) {
        // A ramp of no length (middle time 1, at the end of the life) is at its end colour, not at 0 / 0.
        if (!(span > 0.0f)) {
            rgba[i] = GetGFXColorChannel(to, i);
            continue;
        }
        const u32 sum = u32(ScaleChannel(ScaleChannel(GetGFXColorChannel(to, i), along), 1.0f / span)) +
                        ScaleChannel(GetGFXColorChannel(from, i), 1.0f - along / span);
        rgba[i] = sum > 255 ? u8(255) : u8(sum);
    }
    rgba[3] = GFXColorChannelFromFloat(opacity * (float(rgba[3]) / 255.0f));
}

// The strips of one call: vertex pairs written into the locked trail buffer, and where the strips end. A break list
// that is full is drawn before another end is recorded.
class TrailStrips {
public:
    TrailStrips(GFXDevice& device, GFXVertexBuffer& buffer, u32 start, u32 count)
        : oDevice(device), oBuffer(buffer), iStart(start), iCount(count), iWritten(0), iLockBase(0),
          iBreakCount(0), iStride(buffer.GetStride()),
          iPositionOffset(buffer.GetComponentOffset(VB::kComponentPosition)),
          iColourOffset(buffer.GetComponentOffset(VB::kComponentColor)),
          iTexCoordOffset(buffer.GetComponentOffset(VB::kComponentTexCoord0)) {}

    // Writes the pair of one segment: edge A then edge B, drawn together by `closing` (0: full width).
    void WritePair(const GFXPolygonTrailSegment& segment, float closing, const u8 rgba[4], float v) {
        const Vector3 across = segment.oPoint1 - segment.oPoint0;
        WriteVertex(segment.oPoint0 + across * closing, rgba, 0.0f, v);
        WriteVertex(segment.oPoint1 - across * closing, rgba, 1.0f, v);
    }
    // Ends a strip after the vertices written so far; false when the buffer could not be locked again after a full
    // list was drawn.
    bool Break() {
        if (iBreakCount == kMaxStripBreaks && !DrawBreaksAndRelock()) return false;
        aBreaks[iBreakCount++] = iStart + iWritten;
        return true;
    }
    // Unlocks and draws: every recorded strip, then what follows the last break when it covers anything.
    void Finish() {
        oBuffer.Unlock();
        if (iWritten < kSmallestStrip) return;
        DrawBreaks();
        if (iStart + iWritten - oDevice.iTrailFirstVertex >= kSmallestStrip) DrawStripTo(iStart + iWritten);
    }

private:
    void WriteVertex(const Vector3& position, const u8 rgba[4], float u, float v) {
        u8* vertex = oBuffer.GetLockPointer() + size_t(iWritten - iLockBase) * iStride;
        const float uv[2] = {u, v};
        std::memcpy(vertex + iPositionOffset, &position.x, 3 * sizeof(float));
        std::memcpy(vertex + iColourOffset, rgba, 4);
        std::memcpy(vertex + iTexCoordOffset, uv, sizeof(uv));
        ++iWritten;
    }
    void DrawStripTo(u32 end) {
        oDevice.iTrailNextVertex = end;
        oDevice.DrawPrimitives();
        oDevice.iTrailFirstVertex = end;
    }
    void DrawBreaks() {
        for (u32 i = 0; i < iBreakCount; ++i) DrawStripTo(aBreaks[i]);
        iBreakCount = 0;
    }
    bool DrawBreaksAndRelock() {
        oBuffer.Unlock();
        DrawBreaks();
        iLockBase = iWritten;
        return oBuffer.Lock(VB::kLockModeWrite, iStart + iWritten, iCount - iWritten, VB::kLockOptionNoOverwrite);
    }

    GFXDevice& oDevice;
    GFXVertexBuffer& oBuffer;
    u32 iStart;     // the first vertex of the call
    u32 iCount;     // the vertices locked for the call
    u32 iWritten;   // vertices written since iStart
    u32 iLockBase;  // the vertex, counted from iStart, that the lock pointer addresses
    u32 iBreakCount;
    u32 aBreaks[kMaxStripBreaks];  // strip ends, as buffer vertices
    u32 iStride;
    u32 iPositionOffset;
    u32 iColourOffset;
    u32 iTexCoordOffset;
};

}  // namespace

bool GFXDevice::DrawTrailBegin() {
    if (!DrawImmediateBegin(pTrailBuffer, true, true, kMinLinear)) return false;
    bInTrail = true;
    return true;
}

bool GFXDevice::DrawTrailEnd() {
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    bInTrail = false;
    return true;
}

bool GFXDevice::DrawTrail(const GFXPolygonTrailInstance* trail, float opacity) {
    GFXVertexBuffer* buffer = pTrailBuffer;
    if (!trail || !buffer) return true;
    const GFXPolygonTrail* look = trail->GetPolygonTrail();
    const GFXPolygonTrailSegment* segments = trail->GetSegments();
    const u32 capacity = trail->GetCapacity();
    u32 count = trail->GetSegmentCount();
    u32 first = trail->GetFirstSegment();
    if (count == 0 || !look || !segments || count > capacity || first >= capacity) return true;
    if (count > kMaxDrawnSegments) {
        first = (first + count - kMaxDrawnSegments) % capacity;
        count = kMaxDrawnSegments;
    }

    const u32 n = kVerticesPerSegment * count + kVerticesPerSegment;
    const u32 bufferSize = buffer->GetVertexCount();
    if (n > bufferSize) return true;
    const bool append = u64(iTrailNextVertex) + n < bufferSize;
    const u32 start = append ? iTrailNextVertex : 0;
    iTrailFirstVertex = start;
    if (!buffer->Lock(VB::kLockModeWrite, start, n, append ? VB::kLockOptionNoOverwrite : VB::kLockOptionDiscard))
        return true;

    SetupRS_Matrices();
    if (Context* context = Context::GetCurrent()) {
        const GFXTexture* texture = look->GetTexture();
        SetStageTexture(*context, 0, texture ? texture->GetDeviceHandle() : 0, !texture || texture->IsPowerOfTwo());
        SwitchStagesOff(*context, 1, oCaps.iMaxTextureUnits);
        const bool additive = look->HasTrailFlag(GFXPolygonTrail::kFlagAdditiveBlending);
        context->Request(context->eBlendDst, additive ? Context::kOne : Context::kOneMinusSrcAlpha,
                         Context::kDirtyBlendDst);
    }
    oInputDatas.iPrimitiveType = kPrimitiveTriangleStrip;

    const bool wrapping = look->HasTrailFlag(GFXPolygonTrail::kFlagTextureWrapping);
    const float lifeTime = look->GetSegmentLifeTime();
    const float endSpacing = look->GetSegmentEndSpacing();
    TrailStrips strips(*this, *buffer, start, n);
    // Writes one segment's pair at its age's colour and width; false when the strips cannot go on.
    auto writeSegment = [&](const GFXPolygonTrailSegment& segment, float v) {
        float t = 1.0f;
        if (lifeTime > 0.0f && segment.fAge < lifeTime) t = segment.fAge > 0.0f ? segment.fAge / lifeTime : 0.0f;
        u8 rgba[4];
        SegmentColour(*look, t, opacity, rgba);
        const float width = 1.0f - t + t * endSpacing;
        strips.WritePair(segment, 0.5f - 0.5f * width, rgba, v);
    };

    // Oldest to newest: the ring from `first` to its end, then from record 0 when it wraps.
    const u32 firstRunEnd = first + count < capacity ? first + count : capacity;
    const bool wraps = first + count > capacity;
    u32 drawn = 0;
    for (u32 run = 0; run < 2; ++run) {
        const u32 from = run == 0 ? first : 0;
        const u32 to = run == 0 ? firstRunEnd : first + count - capacity;
        if (run == 1 && !wraps) break;
        for (u32 index = from; index < to; ++index, ++drawn) {
            const GFXPolygonTrailSegment& segment = segments[index];
            const float v = wrapping ? float(index) / float(capacity) : float(drawn) / float(count);
            writeSegment(segment, v);
            if (segment.iFrozen == 1 && !strips.Break()) return true;
            // A wrapped texture restarts at record 0: a pair of it at v = 1 closes the first run, and the pair of
            // record 0 at v = 0 that opens the second makes the seam a quad of no area.
            if (wrapping && wraps && run == 0 && index + 1 == to && segment.iFrozen != 1) writeSegment(segments[0], 1.0f);
        }
    }
    strips.Finish();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
