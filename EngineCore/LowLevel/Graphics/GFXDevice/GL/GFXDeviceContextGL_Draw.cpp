// The OpenGL draws of the device context. Each draw binds the stream table
// as GL arrays and the ARB programs with their pending parameters, issues
// one GL draw and undoes every binding it made, so that nothing of one draw
// leaks into the next.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <cstdint>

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
void SetStreamPointer_GL(u32 stream, GLsizei stride, const void* pointer) {
    switch (stream) {
        case Ctx::kStreamPosition:
            GLCALL(glVertexPointer)(3, GL_FLOAT, stride, pointer);
            GLCALL(glEnableClientState)(GL_VERTEX_ARRAY);
            break;
        case Ctx::kStreamNormal:
            GLCALL(glNormalPointer)(GL_FLOAT, stride, pointer);
            GLCALL(glEnableClientState)(GL_NORMAL_ARRAY);
            break;
        case Ctx::kStreamColor:
            GLCALL(glColorPointer)(4, GL_UNSIGNED_BYTE, stride, pointer);
            GLCALL(glEnableClientState)(GL_COLOR_ARRAY);
            break;
        case Ctx::kStreamSkinningWeights:
            GLCALL(glVertexAttribPointerARB)(kAttributeWeights, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, pointer);
            GLCALL(glEnableVertexAttribArrayARB)(kAttributeWeights);
            break;
        case Ctx::kStreamSkinningIndices:
            GLCALL(glVertexAttribPointerARB)(kAttributeBoneIndices, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, pointer);
            GLCALL(glEnableVertexAttribArrayARB)(kAttributeBoneIndices);
            break;
        case Ctx::kStreamTangent:
            GLCALL(glVertexAttribPointerARB)(kAttributeTangent, 4, GL_FLOAT, GL_FALSE, stride, pointer);
            GLCALL(glEnableVertexAttribArrayARB)(kAttributeTangent);
            break;
        default:
            GLCALL(glTexCoordPointer)(2, GL_FLOAT, stride, pointer);
            GLCALL(glEnableClientState)(GL_TEXTURE_COORD_ARRAY);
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

// Uploads the parameters written since the last upload, [first, end), in one call where the driver takes
// ranges, then empties the range. GL keeps local parameters per program, so a program without pending
// parameters keeps the values it was given before.
void UploadParameters_GL(GLenum target, const float (*params)[4], u32 slots, u32& first, u32& end) {
    const u32 last = end < slots ? end : slots;
    if (first < last) {
        if (glDriver[kGLSlot_glProgramLocalParameters4fvEXT]) {
            GLCALL(glProgramLocalParameters4fvEXT)(target, first, GLsizei(last - first), params[first]);
        } else {
            for (u32 i = first; i < last; ++i) GLCALL(glProgramLocalParameter4fvARB)(target, i, params[i]);
        }
    }
    first = kNoParamFirst;
    end = 0;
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
// bound so that GL reads memory.
void GFXDeviceContext::SetupStream_GL(u32 stream) {
    if (!IsStreamUsable(stream)) return;
    const void* pointer;
    if (aiStreamBuffer[stream] != 0) {
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, aiStreamBuffer[stream]);
        pointer = reinterpret_cast<const void*>(uintptr_t(aiStreamOffset[stream]));
    } else {
        if (HasBufferObjects()) GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, 0);
        pointer = static_cast<const u8*>(apStreamData[stream]) + aiStreamOffset[stream];
    }
    SetStreamPointer_GL(stream, GLsizei(aiStreamStride[stream]), pointer);
}

void GFXDeviceContext::CloseStream_GL(u32 stream) {
    if (IsStreamUsable(stream)) DisableStreamArray_GL(stream);
}

void GFXDeviceContext::SetupStreams_GL() {
    for (u32 stream : kStreamsBeforeTexCoords) SetupStream_GL(stream);
    const bool multitexture = HasMultitexture();
    const u32 units = GetTexCoordUnitCount();
    for (u32 unit = 0; unit < units; ++unit) {
        if (multitexture) GLCALL(glClientActiveTextureARB)(GL_TEXTURE0 + unit);
        SetupStream_GL(GetTexCoordStream(unit));
    }
    for (u32 stream : kStreamsAfterTexCoords) SetupStream_GL(stream);
    SetupStream_GL(kStreamPosition);
}

// The client-active unit is left on the last unit walked.
void GFXDeviceContext::CloseStreams_GL() {
    for (u32 stream : kStreamsBeforeTexCoords) CloseStream_GL(stream);
    if (HasMultitexture()) {
        const u32 units = GetTexCoordUnitCount();
        for (u32 unit = 0; unit < units; ++unit) {
            GLCALL(glClientActiveTextureARB)(GL_TEXTURE0 + unit);
            GLCALL(glDisableClientState)(GL_TEXTURE_COORD_ARRAY);
        }
    } else {
        GLCALL(glDisableClientState)(GL_TEXTURE_COORD_ARRAY);
    }
    for (u32 stream : kStreamsAfterTexCoords) CloseStream_GL(stream);
    if (HasBufferObjects()) GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, 0);
    CloseStream_GL(kStreamPosition);
}

// ---------------------------------------------------------------------------
// Programs

void GFXDeviceContext::SetupShaders_GL() {
    if (!glDriver[kGLSlot_glBindProgramARB]) return;
    if (iVertexProgram != 0) {
        GLCALL(glEnable)(GL_VERTEX_PROGRAM_ARB);
        GLCALL(glBindProgramARB)(GL_VERTEX_PROGRAM_ARB, iVertexProgram);
        UploadParameters_GL(GL_VERTEX_PROGRAM_ARB, afVPParams, kVPParamCount, iVPParamFirst, iVPParamEnd);
    }
    if (iFragmentProgram != 0) {
        GLCALL(glEnable)(GL_FRAGMENT_PROGRAM_ARB);
        GLCALL(glBindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, iFragmentProgram);
        UploadParameters_GL(GL_FRAGMENT_PROGRAM_ARB, afFPParams, kFPParamCount, iFPParamFirst, iFPParamEnd);
    }
}

void GFXDeviceContext::CloseShaders_GL() {
    if (!glDriver[kGLSlot_glBindProgramARB]) return;
    if (iFragmentProgram != 0) {
        GLCALL(glBindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, 0);
        GLCALL(glDisable)(GL_FRAGMENT_PROGRAM_ARB);
    }
    if (iVertexProgram != 0) {
        GLCALL(glBindProgramARB)(GL_VERTEX_PROGRAM_ARB, 0);
        GLCALL(glDisable)(GL_VERTEX_PROGRAM_ARB);
    }
}

// ---------------------------------------------------------------------------
// Draws

void GFXDeviceContext::DrawPrimitive_GL(u32 mode, u32 first, u32 count) {
    SetupStreams_GL();
    SetupShaders_GL();
    GLCALL(glDrawArrays)(mode, GLint(first), GLsizei(count));
    CloseShaders_GL();
    CloseStreams_GL();
}

void GFXDeviceContext::DrawIndexedPrimitivePointer_GL(u32 mode, u32 offset, u32 count, u32 indexType,
                                                      const void* indices, u32 minIndex, u32 maxIndex) {
    SetupStreams_GL();
    SetupShaders_GL();
    DrawElements_GL(mode, count, indexType, static_cast<const u8*>(indices) + offset, minIndex, maxIndex);
    CloseShaders_GL();
    CloseStreams_GL();
}

void GFXDeviceContext::DrawIndexedPrimitiveBuffer_GL(u32 mode, u32 offset, u32 count, u32 indexType, u32 buffer,
                                                     u32 minIndex, u32 maxIndex) {
    if (!HasBufferObjects()) return;
    SetupStreams_GL();
    SetupShaders_GL();
    GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, buffer);
    DrawElements_GL(mode, count, indexType, reinterpret_cast<const void*>(uintptr_t(offset)), minIndex, maxIndex);
    GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    CloseShaders_GL();
    CloseStreams_GL();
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
