/*
 * Keeps the wanted render state of one drawable and forwards applies, draws, clears and presents
 * to OpenGL bodies, which run only when the OpenGL driver is selected. Operations raise a counter,
 * and a recorded draw stays repeatable only while that counter and the bytes of the requested
 * state are unchanged. The order for a repeat is RecordNextDraw, the draw, SettleRecordedDraw,
 * then CanRedraw, BeginRedraw, EndRedraw and SettleRecordedDraw again. Process-wide epochs tell a
 * context that outside code touched GL, so that what it remembers of GL's state no longer holds.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Drawable.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

// While this differs from GFXDevice::kDriverGL, the forwarding methods still count their operation
// but send nothing.
u32 GFXDeviceContext::eDeviceDriver = 0;
GFXDeviceContext* GFXDeviceContext::pCurrent = nullptr;
// The four epochs are compared only for equality with the copy a context took when it last forgot
// the matching records, so their absolute values carry no meaning.
u32 GFXDeviceContext::iTextureBindingsEpoch = 0;
u32 GFXDeviceContext::iProgramBindingsEpoch = 0;
u32 GFXDeviceContext::iBufferBindingsEpoch = 0;
u32 GFXDeviceContext::iLightSettingsEpoch = 0;

namespace {

const u32 kAllDirty = 0xFFFFFFFFu;
// Greater than any slot, so the first local written lowers it. With an end of 0 the range is
// empty; writing slot 5 then turns it into [5, 6).
const u32 kNoParamFirst = 0xFFFFFFFFu;
const GFXColor kOpaqueBlack = 0x000000FFu;
const u32 kDefaultShininess = 64;

// The other back ends have empty bodies here: only OpenGL does anything.
bool IsGL() { return GFXDeviceContext::eDeviceDriver == GFXDevice::kDriverGL; }

}  // namespace

// Members that Reset leaves alone, such as the current colour, the fog distances and the open
// array masks, get their only initial values here. The operation counter and the locals generation
// must be set before the body runs, because Reset increments both.
GFXDeviceContext::GFXDeviceContext(GFXDeviceGL_Drawable* glContext)
    : pDevice(nullptr), pGLContext(glContext), pGLWindowContext(nullptr), pGLFullScreenContext(nullptr), iWidth(0),
      iHeight(0), iPBufferTexture(0), iFlags(0), cCurrentColor(kOpaqueBlack), fFogNear(0.0f), fFogFar(0.0f),
      iOpenStreams(0), iOpenTexCoordUnits(0), iSentLocalsGeneration(0), iOperations(0), oRecordedCall(),
      bRecordNextDraw(false), bDrawSettled(false), iRecordedOperations(0), iSettledOperations(0), bRedrawn(false),
      iChangedWordCount(0) {
    oSentTransforms.iModelViewLoads = 0;
    oSentTransforms.iLinearLoads = 0;
    oSentTransforms.bFiniteTranslation = false;
    oSentTransforms.eMatrixMode = 0;
    // Reset cannot fill the stages yet: without a device the hardware stage count is 0 and its
    // loop does not run. These zeros stand until a Reset made with a device attached.
    std::memset(aTextureStages, 0, sizeof(aTextureStages));
    for (TextureStage& stage : aTextureStages) stage.mTextureMatrix.SetIdentity();
    std::memset(afVPParams, 0, sizeof(afVPParams));
    std::memset(aiVPParamTags, 0, sizeof(aiVPParamTags));
    std::memset(afFPParams, 0, sizeof(afFPParams));
    std::memset(aiFPParamTags, 0, sizeof(aiFPParamTags));
    Reset();
    // Without room for the copies nothing is ever recorded, and every draw is set up in full.
    const u32 size = GetStateSize();
    if (!oDrawnState.Reserve(size) || !oDrawnState.SetDataSize(size) || !oSettledState.Reserve(size) ||
        !oSettledState.SetDataSize(size)) {
        // GetStateSize is never 0, so an empty copy makes the size test in RecordNextDraw fail
        // every time. Both copies are emptied because one without the other is of no use.
        oDrawnState.SetDataSize(0);
        oSettledState.SetDataSize(0);
    }
}

GFXDeviceContext* GFXDeviceContext::Create(GFXDeviceGL_Drawable* glContext) {
    void* block = Memory::OptimizedMalloc(sizeof(GFXDeviceContext), 0, __FILE__, __LINE__);
    return block ? new (block) GFXDeviceContext(glContext) : nullptr;
}

// Letting go of a current context comes first, while the object is still whole, because
// MakeCurrent counts an operation on it and closes its open arrays. The GL contexts it points to
// are not destroyed, as their owner keeps them.
void GFXDeviceContext::Destroy(GFXDeviceContext* context) {
    if (!context) return;
    if (pCurrent == context) MakeCurrent(nullptr);
    context->~GFXDeviceContext();
    Memory::OptimizedFree(context, sizeof(GFXDeviceContext));
}

bool GFXDeviceContext::MakeCurrent(GFXDeviceContext* context) {
    // Counting on both contexts stops a draw settled in either of them from being repeated across
    // the switch.
    if (pCurrent) pCurrent->CountOperation();
    if (context) context->CountOperation();
    // Arrays a draw left on belong to the GL context being let go: they are closed while it is still bound.
    if (pCurrent && IsGL() && pCurrent->pGLContext && pCurrent->pGLContext->IsCurrent())
        pCurrent->CloseOpenStreams_GL();
    if (!context) {
        pCurrent = nullptr;
        return GFXDeviceGL_Drawable::MakeNoneCurrent();
    }
    // On failure pCurrent still names the former context, even though its open arrays may already
    // have been closed above.
    if (!context->pGLContext || !context->pGLContext->MakeCurrent()) return false;
    pCurrent = context;
    // The GL context bound may not be the one the records were kept for, and another context may have sent
    // parameters to the programs since.
    context->ForgetBoundUnits();
    context->ForgetPrograms();
    context->ForgetTransforms();
    context->ForgetBoundBuffers();
    context->ForgetLights();
    context->bMaterialColorsKnown = false;
    context->bCurrentColorKnown = false;
    return true;
}

void GFXDeviceContext::ForgetBoundUnits() {
    // Zero bytes make bKnown false on every unit, and that alone causes the next apply to send the
    // binding in full.
    std::memset(aBoundUnits, 0, sizeof(aBoundUnits));
    iActiveUnit = kUnknownUnit;
    iClientActiveUnit = kUnknownUnit;
    iBoundUnitsEpoch = iTextureBindingsEpoch;
}

void GFXDeviceContext::ForgetTransforms() {
    oSentTransforms.bViewportKnown = false;
    oSentTransforms.bProjectionKnown = false;
    oSentTransforms.bModelViewKnown = false;
    oSentTransforms.eMatrixMode = 0;
}

void GFXDeviceContext::ForgetBoundBuffers() {
    iBoundArrayBuffer = kUnknownBuffer;
    iBoundElementBuffer = kUnknownBuffer;
    iBoundBuffersEpoch = iBufferBindingsEpoch;
}

void GFXDeviceContext::ForgetLights() {
    std::memset(aSentLights, 0, sizeof(aSentLights));
    bLightModelKnown = false;
    oAppliedLights.bKnown = false;
    iSentLightsEpoch = iLightSettingsEpoch;
}

void GFXDeviceContext::ForgetPrograms() {
    // No real program is expected under this name, so the next set-up finds a difference on both
    // targets, even when it wants program 0.
    oBoundVertexProgram = {kUnknownProgram, kProgramUnknown};
    oBoundFragmentProgram = {kUnknownProgram, kProgramUnknown};
    // A new generation leaves every recorded parameter stale at once; 0 is what new records start with.
    if (++iSentLocalsGeneration == 0) iSentLocalsGeneration = 1;
    iBoundProgramsEpoch = iProgramBindingsEpoch;
}

bool GFXDeviceContext::SetCurrent(GFXDeviceContext* context) {
    if (pCurrent) pCurrent->CountOperation();
    if (context) context->CountOperation();
    return IsGL() && SetCurrent_GL(context);
}

// A device with 4 units gives 4, while one with 32 gives 8, the size of aTextureStages. Loops up
// to this count therefore stay inside the array.
u32 GFXDeviceContext::GetHardwareStageCount() const {
    if (!pDevice) return 0;
    const u32 units = pDevice->oCaps.iMaxTextureUnits;
    return units < kMaxTextureStages ? units : kMaxTextureStages;
}

// Values are assigned directly instead of through Request, so no comparison raises dirty bits; the
// masks are set in full to make the next apply send everything. What is remembered of GL's state
// is dropped too, since otherwise a default equal to a remembered value would be skipped.
void GFXDeviceContext::Reset() {
    CountOperation();
    iVertexProgram = 0;
    iFragmentProgram = 0;
    iVPParamFirst = kNoParamFirst;
    iVPParamEnd = 0;
    iFPParamFirst = kNoParamFirst;
    iFPParamEnd = 0;
    for (void*& params : apLinkedProgramParams) params = nullptr;

    std::memset(apStreamData, 0, sizeof(apStreamData));
    std::memset(aiStreamBuffer, 0, sizeof(aiStreamBuffer));
    std::memset(aiStreamStride, 0, sizeof(aiStreamStride));
    std::memset(aiStreamOffset, 0, sizeof(aiStreamOffset));

    iDirtyFlags = kAllDirty;
    iDirtyFlags2 = kAllDirty;
    ForgetBoundUnits();
    ForgetPrograms();
    ForgetTransforms();
    ForgetBoundBuffers();
    ForgetLights();
    bMaterialColorsKnown = false;
    bCurrentColorKnown = false;
    bBlend = false;
    eBlendSrc = kSrcAlpha;
    eBlendDst = kOneMinusSrcAlpha;
    bAlphaTest = false;
    eAlphaFunc = kGreater;
    fAlphaRef = 0.0f;
    bColorMaterial = false;
    bColorWrite = true;
    bCullFace = false;
    bDepthTest = false;
    bDepthWrite = false;
    bFog = false;
    cFogColor = kOpaqueBlack;
    fFogDensity = 0.0f;
    bLighting = false;
    bNormalize = false;
    bPolygonOffset = false;
    bStencilTest = false;
    bStencilWrite = false;
    eShadeModel = kShadeFlat;
    eCullMode = kCullBack;
    eFillMode = kArgConstant;  // solid fill
    eDepthFunc = kLessEqual;
    fPolygonOffset = 0.0f;
    fLineWidth = 1.0f;
    cMaterialEmissive = 0;
    cMaterialAmbient = 0;
    cMaterialDiffuse = kOpaqueBlack;
    cMaterialSpecular = 0;
    iMaterialShininess = kDefaultShininess;
    cTextureFactor = kOpaqueBlack;
    bLineSmooth = false;

    // Target flags, generation planes and the texture matrix stay: only the stage's requests go back.
    iTextureStageCount = GetHardwareStageCount();
    // Stages at or beyond the count keep whatever they held before.
    for (u32 i = 0; i < iTextureStageCount; ++i) {
        TextureStage& stage = aTextureStages[i];
        stage.iTexture = 0;
        stage.iDirtyFlags = kAllDirty;
        stage.eColorOp = kSrcAlpha;  // replace
        stage.eAlphaOp = kSrcAlpha;
        for (u32 a = 0; a < 3; ++a) stage.aeColorArg[a] = stage.aeAlphaArg[a] = kArgPrevious;
        stage.eTexGen = kTexGenNone;
        stage.eAddressU = stage.eAddressV = kWrapRepeat;
        stage.eMinFilter = kMinNearest;
        stage.eMagFilter = kMagNearest;
        stage.iMaxAnisotropy = 1;
        stage.bUseTextureMatrix = false;
        stage.bDepthCompare = false;
    }

    // The lists keep their storage: they are refilled every frame.
    aDirectionalLights.RemoveAll(false);
    aPointLights.RemoveAll(false);

    mProjection.SetIdentity();
    mView.SetIdentity();
    mModel.SetIdentity();
    iViewportX = iViewportY = iViewportWidth = iViewportHeight = 0;
}

bool GFXDeviceContext::BeginScene() {
    CountOperation();
    // A nested begin fails but leaves the scene open, so the EndScene of the outer begin still
    // works.
    if (iFlags & kFlagInScene) return false;
    // The GL begin always succeeds; the other back ends have no body and fail.
    if (IsGL()) iFlags |= kFlagInScene;
    else iFlags &= ~kFlagInScene;
    return (iFlags & kFlagInScene) != 0;
}

bool GFXDeviceContext::EndScene() {
    CountOperation();
    if (!(iFlags & kFlagInScene)) return false;
    if (IsGL()) iFlags &= ~kFlagInScene;
    return (iFlags & kFlagInScene) == 0;
}

void GFXDeviceContext::ApplyChanges() {
    CountOperation();
    if (IsGL()) ApplyChanges_GL();
}

void GFXDeviceContext::Clear(bool color, bool depth, bool stencil, GFXColor clearColor) {
    CountOperation();
    if (IsGL()) Clear_GL(color, depth, stencil, clearColor);
}

void GFXDeviceContext::Flush(bool wait) {
    CountOperation();
    if (IsGL()) Flush_GL(wait);
}

void GFXDeviceContext::Swap() {
    CountOperation();
    if (IsGL()) Swap_GL();
}

void GFXDeviceContext::DrawPrimitive(u32 mode, u32 first, u32 count) {
    // The fields not used by a draw without indices are zeroed, since the whole call is kept for a
    // possible repeat.
    const RecordedCall call = {kCallArrays, mode, first, count, 0, 0, nullptr, 0, 0};
    if (IsGL()) MakeCall_GL(call);
    EndDrawOperation(call);
}

void GFXDeviceContext::DrawIndexedPrimitivePointer(u32 mode, u32 offset, u32 count, u32 indexType,
                                                   const void* indices, u32 minIndex, u32 maxIndex) {
    const RecordedCall call = {kCallElementsInMemory, mode, offset, count, indexType, 0, indices, minIndex, maxIndex};
    if (IsGL()) MakeCall_GL(call);
    EndDrawOperation(call);
}

void GFXDeviceContext::DrawIndexedPrimitiveBuffer(u32 mode, u32 offset, u32 count, u32 indexType, u32 buffer,
                                                  u32 minIndex, u32 maxIndex) {
    const RecordedCall call = {kCallElementsInBuffer, mode, offset, count, indexType, buffer, nullptr, minIndex,
                               maxIndex};
    if (IsGL()) MakeCall_GL(call);
    EndDrawOperation(call);
}

void GFXDeviceContext::SetupStreams() {
    CountOperation();
    if (IsGL()) SetupStreams_GL();
}

void GFXDeviceContext::CloseStreams() {
    CountOperation();
    if (IsGL()) CloseStreams_GL();
}

void GFXDeviceContext::CloseOpenStreams() {
    CountOperation();
    if (IsGL()) CloseOpenStreams_GL();
}

void GFXDeviceContext::SetupShaders() {
    CountOperation();
    if (IsGL()) SetupShaders_GL();
}

void GFXDeviceContext::CloseShaders() {
    CountOperation();
    if (IsGL()) CloseShaders_GL();
}

// Runs after the GL call on every draw, recorded or not, so that an unrecorded draw also
// invalidates an earlier record.
void GFXDeviceContext::EndDrawOperation(const RecordedCall& call) {
    CountOperation();
    if (!bRecordNextDraw) return;
    // A request covers one draw only. A second draw before settling is counted but not recorded,
    // and the counter mismatch then makes SettleRecordedDraw fail.
    bRecordNextDraw = false;
    oRecordedCall = call;
    // Taken after the count, so the draw itself does not look like a later operation.
    iRecordedOperations = iOperations;
    bRedrawn = false;
    // The state is taken after the call: its set-up has emptied the parameter ranges it uploaded.
    std::memcpy(oDrawnState.GetData(), GetStateBytes(), oDrawnState.GetSize());
}

void GFXDeviceContext::RecordNextDraw() {
    bDrawSettled = false;
    // If no draw follows, the kind stays kCallNone and settling reports nothing to repeat.
    oRecordedCall.eKind = kCallNone;
    bRecordNextDraw = oDrawnState.GetSize() == GetStateSize();
}

// Compares the state after clean-up with the state at the draw and notes the differing 8-byte
// words for BeginRedraw. Clean-up may write fields directly, but any counted operation between the
// draw and this call makes it fail.
bool GFXDeviceContext::SettleRecordedDraw() {
    bRecordNextDraw = false;
    bDrawSettled = oRecordedCall.eKind != kCallNone && iRecordedOperations == iOperations && IsGL();
    if (!bDrawSettled) return false;
    iSettledOperations = iOperations;
    // The drawn copy, the settled copy and the word list from the first settling still apply, so
    // the comparison is not repeated.
    if (bRedrawn) return true;
    const u32 size = oSettledState.GetSize();
    std::memcpy(oSettledState.GetData(), GetStateBytes(), size);
    iChangedWordCount = 0;
    const u8* drawn = oDrawnState.GetData();
    const u8* settled = oSettledState.GetData();
    // The loop ends at the 33rd differing word. That word is counted but not stored, and a count
    // of 33 tells BeginRedraw to copy the whole state.
    for (u32 at = 0; at < size && iChangedWordCount <= kMaxChangedWords; at += 8) {
        // The last word is shorter when the size is not a multiple of 8: with 20 bytes, the step
        // at 16 covers only 4.
        const u32 length = size - at < 8 ? size - at : 8;
        if (std::memcmp(drawn + at, settled + at, length) == 0) continue;
        // A difference in bytes 16 to 23 is stored as index 2, which BeginRedraw turns back into
        // offset 16. A u16 index covers a state of up to 512 KiB.
        if (iChangedWordCount < kMaxChangedWords) aiChangedWords[iChangedWordCount] = u16(at / 8);
        ++iChangedWordCount;
    }
    return true;
}

bool GFXDeviceContext::AreRecordsCurrent() const {
    return iBoundUnitsEpoch == iTextureBindingsEpoch && iBoundProgramsEpoch == iProgramBindingsEpoch &&
           iBoundBuffersEpoch == iBufferBindingsEpoch && iSentLightsEpoch == iLightSettingsEpoch;
}

// The byte comparison comes last because it costs the most and needs a settled copy. It catches
// fields written without a counted operation, such as through Request. Matrices, viewport and
// lights lie after aTextureStages, outside the compared bytes, so changing them does not prevent a
// repeat.
bool GFXDeviceContext::CanRedraw() const {
    return bDrawSettled && iSettledOperations == iOperations && pCurrent == this && AreRecordsCurrent() &&
           std::memcmp(GetStateBytes(), oSettledState.GetData(), oSettledState.GetSize()) == 0;
}

void GFXDeviceContext::BeginRedraw() {
    // The state is the settled one: the words in which it differs from the drawn one are all there is to copy.
    const u32 size = oDrawnState.GetSize();
    if (iChangedWordCount > kMaxChangedWords) {
        // Overwrites everything from pDevice to the end of aTextureStages, which is harmless for
        // unchanged fields because CanRedraw has just found the state equal to the settled copy.
        std::memcpy(GetStateBytes(), oDrawnState.GetData(), size);
    } else {
        for (u32 i = 0; i < iChangedWordCount; ++i) {
            const u32 at = u32(aiChangedWords[i]) * 8;
            std::memcpy(GetStateBytes() + at, oDrawnState.GetData() + at, size - at < 8 ? size - at : 8);
        }
    }
    // Blocks another repeat until EndRedraw has run and SettleRecordedDraw has succeeded again.
    bDrawSettled = false;
}

void GFXDeviceContext::EndRedraw() {
    // The render states, material and texture stages are as GL holds them: applying sends nothing of them,
    // and the streams and programs are bound already.
    if (IsGL()) {
        ApplyChanges_GL();
        // Bypasses MakeCall_GL, which would set up the streams and programs again.
        IssueCall_GL(oRecordedCall);
    }
    CountOperation();
    // Marks the repeat as the recorded call, so the next settling accepts it and one record can
    // serve a whole chain of repeats.
    iRecordedOperations = iOperations;
    bRedrawn = true;
}

}  // namespace EngineCore
}  // namespace Veltane
