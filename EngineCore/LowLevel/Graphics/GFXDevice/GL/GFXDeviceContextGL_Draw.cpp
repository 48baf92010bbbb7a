// The OpenGL draws of the device context. Each draw binds the stream table
// as GL arrays and the ARB programs with their pending parameters, then
// issues one GL draw. Arrays and programs stay on for the next draw, which
// switches off what it does not use before it draws, so nothing of one draw
// leaks into the next: switching them off and on again around every draw
// makes the driver validate its vertex input and programs each time.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <cstdint>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDeviceContext Ctx;

const u32 kNoParamFirst = 0xFFFFFFFFu;
const u32 kUnknownIndex = 0xFFFFFFFFu;

// The generic attributes that carry skinning weights, bone indices and tangents to the vertex programs.
const GLuint kAttributeWeights = 1;
const GLuint kAttributeBoneIndices = 5;
const GLuint kAttributeTangent = 6;

// The streams bound before the texture coordinates and after them, in the order a draw binds them; position
// comes last.
const u32 kStreamsBeforeTexCoords[] = {Ctx::kStreamSkinningWeights, Ctx::kStreamNormal, Ctx::kStreamTangent};
const u32 kStreamsAfterTexCoords[] = {Ctx::kStreamSkinningIndices, Ctx::kStreamColor};

bool IsAttributeStream(u32 stream) {
    return stream == Ctx::kStreamSkinningWeights || stream == Ctx::kStreamSkinningIndices ||
           stream == Ctx::kStreamTangent;
}

bool HasBufferObjects() { return glDriver[kGLSlot_glBindBufferARB] != nullptr; }

bool HasAttributeArrays() {
    return glDriver[kGLSlot_glVertexAttribPointerARB] && glDriver[kGLSlot_glEnableVertexAttribArrayARB] &&
           glDriver[kGLSlot_glDisableVertexAttribArrayARB];
}

// Hands GL the array of one stream. The GL form of each stream is fixed: three float positions, float normals,
// four colour bytes, two float texture coordinates, weights and bone indices as four bytes (weights
// normalised) and tangents as four floats.
// An array already on is not enabled again.
void SetStreamPointer_GL(u32 stream, GLsizei stride, const void* pointer, bool open) {
    switch (stream) {
        case Ctx::kStreamPosition:
            GLCALL(glVertexPointer)(3, GL_FLOAT, stride, pointer);
            if (!open) GLCALL(glEnableClientState)(GL_VERTEX_ARRAY);
            break;
        case Ctx::kStreamNormal:
            GLCALL(glNormalPointer)(GL_FLOAT, stride, pointer);
            if (!open) GLCALL(glEnableClientState)(GL_NORMAL_ARRAY);
            break;
        case Ctx::kStreamColor:
            GLCALL(glColorPointer)(4, GL_UNSIGNED_BYTE, stride, pointer);
            if (!open) GLCALL(glEnableClientState)(GL_COLOR_ARRAY);
            break;
        case Ctx::kStreamSkinningWeights:
            GLCALL(glVertexAttribPointerARB)(kAttributeWeights, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, pointer);
            if (!open) GLCALL(glEnableVertexAttribArrayARB)(kAttributeWeights);
            break;
        case Ctx::kStreamSkinningIndices:
            GLCALL(glVertexAttribPointerARB)(kAttributeBoneIndices, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, pointer);
            if (!open) GLCALL(glEnableVertexAttribArrayARB)(kAttributeBoneIndices);
            break;
        case Ctx::kStreamTangent:
            GLCALL(glVertexAttribPointerARB)(kAttributeTangent, 4, GL_FLOAT, GL_FALSE, stride, pointer);
            if (!open) GLCALL(glEnableVertexAttribArrayARB)(kAttributeTangent);
            break;
        default:
            GLCALL(glTexCoordPointer)(2, GL_FLOAT, stride, pointer);
            if (!open) GLCALL(glEnableClientState)(GL_TEXTURE_COORD_ARRAY);
            break;
    }
}

void DisableStreamArray_GL(u32 stream) {
    switch (stream) {
        case Ctx::kStreamPosition:
            GLCALL(glDisableClientState)(GL_VERTEX_ARRAY);
            break;
        case Ctx::kStreamNormal:
            GLCALL(glDisableClientState)(GL_NORMAL_ARRAY);
            break;
        case Ctx::kStreamColor:
            GLCALL(glDisableClientState)(GL_COLOR_ARRAY);
            break;
        case Ctx::kStreamSkinningWeights:
            GLCALL(glDisableVertexAttribArrayARB)(kAttributeWeights);
            break;
        case Ctx::kStreamSkinningIndices:
            GLCALL(glDisableVertexAttribArrayARB)(kAttributeBoneIndices);
            break;
        case Ctx::kStreamTangent:
            GLCALL(glDisableVertexAttribArrayARB)(kAttributeTangent);
            break;
        default:
            GLCALL(glDisableClientState)(GL_TEXTURE_COORD_ARRAY);
            break;
    }
}

// Sends the slots [first, last) of the table to the program bound on the target, in one call where the driver
// takes ranges.
void SendParameters_GL(GLenum target, const float (*params)[4], u32 first, u32 last) {
    if (first >= last) return;
    if (glDriver[kGLSlot_glProgramLocalParameters4fvEXT]) {
        GLCALL(glProgramLocalParameters4fvEXT)(target, first, GLsizei(last - first), params[first]);
    } else {
        for (u32 i = first; i < last; ++i) GLCALL(glProgramLocalParameter4fvARB)(target, i, params[i]);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Streams

bool GFXDeviceContext::IsStreamUsable(u32 stream) const {
    if (IsAttributeStream(stream) && !HasAttributeArrays()) return false;
    // Buffer names only come from a driver with buffer objects.
    if (aiStreamBuffer[stream] != 0) return HasBufferObjects();
    return apStreamData[stream] != nullptr;
}

bool GFXDeviceContext::HasMultitexture() const {
    return pDevice && pDevice->oCaps.bMultitexture && glDriver[kGLSlot_glClientActiveTextureARB];
}

u32 GFXDeviceContext::GetTexCoordUnitCount() const {
    if (!HasMultitexture()) return 1;
    const u32 units = GetHardwareStageCount();
    u32 count = 0;
    while (count < units && aTextureStages[count].iTexture != 0) ++count;
    return count;
}

// The lightmap coordinates go to unit 0 when there are any, which moves the second set from unit 1 to unit 2.
u32 GFXDeviceContext::GetTexCoordStream(u32 unit) const {
    if (!HasMultitexture()) return kStreamTexCoord0;
    const u32 second = IsStreamUsable(kStreamTexCoord1) ? kStreamTexCoord1 : kStreamTexCoord0;
    if (IsStreamUsable(kStreamLightMapTexCoord)) {
        if (unit == 0) return kStreamLightMapTexCoord;
        return unit == 2 ? second : kStreamTexCoord0;
    }
    return unit == 1 ? second : kStreamTexCoord0;
}

// A stream in a buffer hands GL its offset into the buffer; a stream in memory its address, with no buffer
// bound so that GL reads memory. An open array already pointed there is left alone; texture coordinates select
// their unit (kUnknownUnit: not texture coordinates) only when they are sent.
void GFXDeviceContext::SetupStream_GL(u32 stream, u32 unit, SentArray& sent, bool open) {
    const u32 buffer = aiStreamBuffer[stream];
    const u32 stride = aiStreamStride[stream];
    const void* pointer = buffer != 0 ? reinterpret_cast<const void*>(uintptr_t(aiStreamOffset[stream]))
                                      : static_cast<const u8*>(apStreamData[stream]) + aiStreamOffset[stream];
    if (open && sent.iBuffer == buffer && sent.iStride == stride && sent.pPointer == pointer) return;
    if (buffer != 0) BindArrayBuffer_GL(buffer);
    else if (HasBufferObjects()) BindArrayBuffer_GL(0);
    if (unit != kUnknownUnit && HasMultitexture()) SelectClientUnit_GL(unit);
    SetStreamPointer_GL(stream, GLsizei(stride), pointer, open);
    sent = {buffer, stride, pointer};
}

void GFXDeviceContext::BindArrayBuffer_GL(u32 buffer) {
    if (iBoundBuffersEpoch != iBufferBindingsEpoch) ForgetBoundBuffers();
    if (iBoundArrayBuffer == buffer) return;
    GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, buffer);
    iBoundArrayBuffer = buffer;
}

void GFXDeviceContext::BindElementBuffer_GL(u32 buffer) {
    if (iBoundBuffersEpoch != iBufferBindingsEpoch) ForgetBoundBuffers();
    if (iBoundElementBuffer == buffer) return;
    GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, buffer);
    iBoundElementBuffer = buffer;
}

void GFXDeviceContext::SelectClientUnit_GL(u32 unit) {
    if (iClientActiveUnit == unit) return;
    GLCALL(glClientActiveTextureARB)(GL_TEXTURE0 + unit);
    iClientActiveUnit = unit;
}

void GFXDeviceContext::SetupStreams_GL() {
    // The client unit is recorded with the texture units: outside code selects units only to bind textures.
    if (iBoundUnitsEpoch != iTextureBindingsEpoch) ForgetBoundUnits();
    // What this draw uses; whatever else is still on from the draw before goes off first. Each stream is asked
    // once whether it can be bound, as IsStreamUsable answers; the units' coordinates then read the answers, as
    // GetTexCoordStream chooses them.
    const bool buffers = HasBufferObjects();
    const bool attributes = HasAttributeArrays();
    u32 usable = 0;
    for (u32 stream = 0; stream < kStreamCount; ++stream) {
        if (IsAttributeStream(stream) && !attributes) continue;
        if (aiStreamBuffer[stream] != 0 ? buffers : apStreamData[stream] != nullptr) usable |= 1u << stream;
    }
    const u32 texCoordStreams = (1u << kStreamTexCoord0) | (1u << kStreamTexCoord1) | (1u << kStreamLightMapTexCoord);
    const u32 streams = usable & ~texCoordStreams;
    const bool multitexture = HasMultitexture();
    const u32 unitCount = GetTexCoordUnitCount();
    const bool lightMap = multitexture && (usable & (1u << kStreamLightMapTexCoord));
    const u32 second = (usable & (1u << kStreamTexCoord1)) ? kStreamTexCoord1 : kStreamTexCoord0;
    u32 unitStreams[kMaxTextureStages];
    u32 units = 0;
    for (u32 unit = 0; unit < unitCount && unit < kMaxTextureStages; ++unit) {
        u32 stream = kStreamTexCoord0;
        if (lightMap) stream = unit == 0 ? kStreamLightMapTexCoord : (unit == 2 ? second : kStreamTexCoord0);
        else if (multitexture && unit == 1) stream = second;
        unitStreams[unit] = stream;
        if (usable & (1u << stream)) units |= 1u << unit;
    }
    CloseArrays_GL(iOpenStreams & ~streams, iOpenTexCoordUnits & ~units);

    auto setup = [&](u32 stream) {
        if (streams & (1u << stream))
            SetupStream_GL(stream, kUnknownUnit, aSentStreamArrays[stream], (iOpenStreams & (1u << stream)) != 0);
    };
    for (u32 stream : kStreamsBeforeTexCoords) setup(stream);
    for (u32 unit = 0; unit < unitCount && unit < kMaxTextureStages; ++unit) {
        if (units & (1u << unit))
            SetupStream_GL(unitStreams[unit], unit, aSentTexCoordArrays[unit], (iOpenTexCoordUnits & (1u << unit)) != 0);
    }
    for (u32 stream : kStreamsAfterTexCoords) setup(stream);
    setup(kStreamPosition);
    iOpenStreams = streams;
    iOpenTexCoordUnits = units;
    // The draw leaves GL's current colour undefined.
    if (streams & (1u << kStreamColor)) bCurrentColorKnown = false;
}

// The arrays go off in the order they were set up; the client-active unit is left on the last unit closed.
void GFXDeviceContext::CloseArrays_GL(u32 streams, u32 units) {
    for (u32 stream : kStreamsBeforeTexCoords)
        if (streams & (1u << stream)) DisableStreamArray_GL(stream);
    const bool multitexture = HasMultitexture();
    for (u32 unit = 0; unit < kMaxTextureStages; ++unit) {
        if (!(units & (1u << unit))) continue;
        if (multitexture) SelectClientUnit_GL(unit);
        GLCALL(glDisableClientState)(GL_TEXTURE_COORD_ARRAY);
    }
    for (u32 stream : kStreamsAfterTexCoords)
        if (streams & (1u << stream)) DisableStreamArray_GL(stream);
    if (streams & (1u << kStreamPosition)) DisableStreamArray_GL(kStreamPosition);
    iOpenStreams &= ~streams;
    iOpenTexCoordUnits &= ~units;
}

void GFXDeviceContext::CloseStreams_GL() {
    const u32 position = 1u << kStreamPosition;
    CloseArrays_GL(iOpenStreams & ~position, iOpenTexCoordUnits);
    if (HasBufferObjects()) {
        BindArrayBuffer_GL(0);
        BindElementBuffer_GL(0);
    }
    CloseArrays_GL(iOpenStreams, 0);
}

void GFXDeviceContext::CloseOpenStreams_GL() {
    if (iOpenStreams != 0 || iOpenTexCoordUnits != 0) CloseStreams_GL();
}

// ---------------------------------------------------------------------------
// Programs

void GFXDeviceContext::BindProgram_GL(u32 target, u32 program, BoundProgram& bound, bool targetSupported) {
    if (program != 0) {
        if (bound.eEnabled != kProgramOn) GLCALL(glEnable)(target);
        if (bound.iProgram != program) GLCALL(glBindProgramARB)(target, program);
        bound = {program, kProgramOn};
        return;
    }
    // A target the driver lacks can never have been switched on.
    if (bound.eEnabled == kProgramOn || (bound.eEnabled == kProgramUnknown && targetSupported))
        GLCALL(glDisable)(target);
    bound.eEnabled = kProgramOff;
}

// Only the run between the first and the last slot that changed is sent. Without a record (no memory for one)
// everything pending is sent, as GL may hold anything.
void GFXDeviceContext::UploadParameters_GL(u32 target, SentLocalsTable& sentTable, u32 program,
                                           const float (*params)[4], u32 slots, u32& first, u32& end) {
    u32 from = first;
    u32 to = end < slots ? end : slots;
    first = kNoParamFirst;
    end = 0;
    if (from >= to) return;
    Array<SentLocal>* sent = sentTable.Get(program);
    if (!sent && sentTable.AddEmpty(program)) sent = sentTable.Get(program);
    if (sent && sent->GetCount() < to) {
        const u32 added = sent->GetCount();
        if (sent->AddEmpty(to - added, false) == Array<SentLocal>::kInvalidIndex) {
            sent = nullptr;
        } else {
            for (u32 i = added; i < to; ++i) (*sent)[i].iGeneration = 0;
        }
    }
    if (sent) {
        auto unchanged = [&](u32 slot) {
            const SentLocal& local = (*sent)[slot];
            return local.iGeneration == iSentLocalsGeneration &&
                   std::memcmp(local.afValue, params[slot], sizeof(local.afValue)) == 0;
        };
        while (from < to && unchanged(from)) ++from;
        while (to > from && unchanged(to - 1)) --to;
        for (u32 i = from; i < to; ++i) {
            std::memcpy((*sent)[i].afValue, params[i], sizeof((*sent)[i].afValue));
            (*sent)[i].iGeneration = iSentLocalsGeneration;
        }
    }
    SendParameters_GL(target, params, from, to);
}

// Parameters written while a target has no program wait, still pending, for a draw with one.
void GFXDeviceContext::SetupShaders_GL() {
    if (!glDriver[kGLSlot_glBindProgramARB]) return;
    if (iBoundProgramsEpoch != iProgramBindingsEpoch) ForgetPrograms();
    const bool vertexTarget = !pDevice || pDevice->oCaps.bVertexPrograms;
    const bool fragmentTarget = !pDevice || pDevice->oCaps.bFragmentPrograms;
    BindProgram_GL(GL_VERTEX_PROGRAM_ARB, iVertexProgram, oBoundVertexProgram, vertexTarget);
    if (iVertexProgram != 0)
        UploadParameters_GL(GL_VERTEX_PROGRAM_ARB, oSentVertexLocals, iVertexProgram, afVPParams, kVPParamCount,
                            iVPParamFirst, iVPParamEnd);
    BindProgram_GL(GL_FRAGMENT_PROGRAM_ARB, iFragmentProgram, oBoundFragmentProgram, fragmentTarget);
    if (iFragmentProgram != 0)
        UploadParameters_GL(GL_FRAGMENT_PROGRAM_ARB, oSentFragmentLocals, iFragmentProgram, afFPParams,
                            kFPParamCount, iFPParamFirst, iFPParamEnd);
}

void GFXDeviceContext::CloseShaders_GL() {
    if (!glDriver[kGLSlot_glBindProgramARB]) return;
    if (iFragmentProgram != 0) {
        GLCALL(glBindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, 0);
        GLCALL(glDisable)(GL_FRAGMENT_PROGRAM_ARB);
        oBoundFragmentProgram = {0, kProgramOff};
    }
    if (iVertexProgram != 0) {
        GLCALL(glBindProgramARB)(GL_VERTEX_PROGRAM_ARB, 0);
        GLCALL(glDisable)(GL_VERTEX_PROGRAM_ARB);
        oBoundVertexProgram = {0, kProgramOff};
    }
}

// ---------------------------------------------------------------------------
// Draws

void GFXDeviceContext::MakeCall_GL(const RecordedCall& call) {
    // Without buffer objects an element buffer cannot be drawn from: nothing is set up for it.
    if (call.eKind == kCallElementsInBuffer && !HasBufferObjects()) return;
    SetupStreams_GL();
    SetupShaders_GL();
    IssueCall_GL(call);
}

void GFXDeviceContext::IssueCall_GL(const RecordedCall& call) {
    switch (call.eKind) {
        case kCallArrays:
            GLCALL(glDrawArrays)(call.eMode, GLint(call.iFirst), GLsizei(call.iCount));
            break;
        case kCallElementsInMemory:
            // With an element buffer bound GL would take the address for an offset into it.
            if (HasBufferObjects()) BindElementBuffer_GL(0);
            DrawElements_GL(call.eMode, call.iCount, call.eIndexType, static_cast<const u8*>(call.pIndices) + call.iFirst,
                            call.iMinIndex, call.iMaxIndex);
            break;
        case kCallElementsInBuffer:
            if (!HasBufferObjects()) break;
            // The buffer stays bound for the next draw of the same mesh; closing the streams unbinds it.
            BindElementBuffer_GL(call.iBuffer);
            DrawElements_GL(call.eMode, call.iCount, call.eIndexType, reinterpret_cast<const void*>(uintptr_t(call.iFirst)),
                            call.iMinIndex, call.iMaxIndex);
            break;
        case kCallNone:
            break;
    }
}

// 16-bit indices name their vertex range within the driver's recommended limits, so that the driver can size
// its vertex fetch to it; 32-bit indices and an unknown range always take the plain draw.
bool GFXDeviceContext::CanDrawRange(u32 indexType, u32 count, u32 minIndex, u32 maxIndex) const {
    if (indexType != GL_UNSIGNED_SHORT || !pDevice || !glDriver[kGLSlot_glDrawRangeElementsEXT]) return false;
    const GFXDevice::Caps& caps = pDevice->oCaps;
    return caps.bDrawRangeElements && count <= caps.iMaxElementsIndices && maxIndex != kUnknownIndex &&
           maxIndex - minIndex <= caps.iMaxElementsVertices;
}

void GFXDeviceContext::DrawElements_GL(u32 mode, u32 count, u32 indexType, const void* indices, u32 minIndex,
                                       u32 maxIndex) {
    if (CanDrawRange(indexType, count, minIndex, maxIndex)) {
        GLCALL(glDrawRangeElementsEXT)(mode, minIndex, maxIndex, GLsizei(count), GL_UNSIGNED_SHORT, indices);
    } else {
        GLCALL(glDrawElements)(mode, GLsizei(count), indexType, indices);
    }
}

}  // namespace EngineCore
}  // namespace Veltane
