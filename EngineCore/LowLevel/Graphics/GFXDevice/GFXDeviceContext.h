#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

class GFXDevice;
class GFXDeviceGL_Drawable;

// The GL state of one drawable, cached. The device's set-up code writes the
// values it wants here and raises a dirty bit when a value changes;
// ApplyChanges sends only what is dirty (plus the cheap every-time set), so
// unchanged state never reaches the driver. One context is current at a
// time, process wide.
class GFXDeviceContext {
public:
    // Render-state values shared by every enumerated field; ApplyChanges translates them.
    enum RenderStateValue {
        kZero = 0,                 // blend ZERO; colour/alpha operation modulate
        kOne = 1,                  // blend ONE; colour operation modulate twice
        kSrcColor = 2,             // blend SRC_COLOR; colour operation add
        kDstColor = 3,             // blend DST_COLOR; colour operation interpolate
        kSrcAlpha = 4,             // blend SRC_ALPHA; colour/alpha operation replace
        kOneMinusSrcAlpha = 5,     // blend ONE_MINUS_SRC_ALPHA
        kOneMinusSrcColor = 6,     // blend ONE_MINUS_SRC_COLOR; combiner source primary colour
        kArgPrevious = 7,          // combiner source previous stage; fill points
        kArgConstant = 8,          // combiner source cTextureFactor; fill solid
        kArgTexture = 9,           // combiner source this stage's texture; fill lines
        kLessEqual = 10,           // combiner source texture unit 0; comparison less or equal
        kGreater = 11,             // combiner source texture unit 1; comparison greater
        kCullFront = 12,           // cull the front faces
        kCullBack = 13,            // cull the back faces
        kShadeFlat = 14,           // flat shading
        kShadeSmooth = 15,         // smooth shading
        kWrapRepeat = 0x13,        // wrap: repeat
        kWrapMirror = 0x14,        // wrap: mirrored repeat
        kWrapClampEdge = 0x15,     // wrap: clamp to edge
        kWrapClampBorder = 0x16,   // wrap: clamp to border
        kMinNearest = 0x17,        // minification nearest, then the five mipmapped/linear forms up to 0x1C
        kMinLinearMipLinear = 0x1C,
        kMagNearest = 0x1D,        // magnification nearest
        kMagLinear = 0x1E,         // magnification linear
        kTexGenNone = 0x1F,        // no coordinate generation
        kTexGenSphere = 0x20,      // sphere mapping
        kTexGenObjectLinear = 0x23,
        kTexGenEyeLinear = 0x24
    };

    // Bits of iDirtyFlags.
    enum DirtyBit : u32 {
        kDirtyBlend = 0x1, kDirtyBlendSrc = 0x2, kDirtyBlendDst = 0x4, kDirtyAlphaTest = 0x8,
        kDirtyAlphaFunc = 0x10, kDirtyAlphaRef = 0x20, kDirtyColorMaterial = 0x40, kDirtyColorWrite = 0x80,
        kDirtyCullFace = 0x100, kDirtyDepthTest = 0x200, kDirtyDepthWrite = 0x400, kDirtyFog = 0x800,
        kDirtyFogColor = 0x1000, kDirtyFogDensity = 0x2000, kDirtyLighting = 0x4000, kDirtyNormalize = 0x8000,
        kDirtyPolygonOffset = 0x10000, kDirtyStencilTest = 0x20000, kDirtyStencilWrite = 0x40000,
        kDirtyShadeModel = 0x80000, kDirtyCullMode = 0x100000, kDirtyFillMode = 0x200000,
        kDirtyDepthFunc = 0x400000, kDirtyPolygonOffsetValue = 0x800000, kDirtyCurrentColor = 0x1000000,
        kDirtyLineWidth = 0x2000000, kDirtyMaterialEmissive = 0x4000000, kDirtyMaterialAmbient = 0x8000000,
        kDirtyMaterialDiffuse = 0x10000000, kDirtyMaterialSpecular = 0x20000000,
        kDirtyMaterialShininess = 0x40000000, kDirtyStageCount = 0x80000000u
    };
    // Bits of iDirtyFlags2.
    enum DirtyBit2 : u32 { kDirty2LineSmooth = 0x1, kDirty2FogNear = 0x2, kDirty2FogFar = 0x4 };
    // Bits of a stage's iDirtyFlags.
    enum StageDirtyBit : u32 {
        kStageColorOp = 0x2, kStageColorArg0 = 0x4, kStageColorArg1 = 0x8, kStageColorArg2 = 0x10,
        kStageAlphaOp = 0x80, kStageAlphaArg0 = 0x100, kStageAlphaArg1 = 0x200, kStageAlphaArg2 = 0x400,
        kStageTexGen = 0x1000, kStageTextureMatrix = 0x40000
    };

    // The vertex streams of the stream table.
    enum Stream : u32 {
        kStreamPosition = 0,
        kStreamNormal = 1,
        kStreamColor = 2,
        kStreamTexCoord0 = 3,
        kStreamTexCoord1 = 4,
        kStreamLightMapTexCoord = 5,
        kStreamSkinningWeights = 6,
        kStreamSkinningIndices = 7,
        kStreamTangent = 8
    };

    // Stages, streams and program parameter slots the context holds.
    static constexpr u32 kMaxTextureStages = 8;
    static constexpr u32 kStreamCount = 9;
    static constexpr u32 kVPParamCount = 256;
    static constexpr u32 kFPParamCount = 64;
    static constexpr u32 kMaxLights = 8;
    // iFlags bit set while a scene is open.
    static constexpr u32 kFlagInScene = 0x1;

    // One texture stage's requested state.
    struct TextureStage {
        u32 iTexture;              // GL texture name; 0 turns the stage off
        u8 bPowerOfTwo;            // 0: a rectangle texture
        u8 bCubeMap;               // non-zero: a cube map
        float afTexGenPlanes[4][4];  // S, T, R and Q generation planes
        Matrix44 mTextureMatrix;   // loaded when bUseTextureMatrix is set
        u32 iDirtyFlags;           // StageDirtyBit
        u32 eColorOp;
        u32 aeColorArg[3];
        u32 eAlphaOp;
        u32 aeAlphaArg[3];
        u32 eTexGen;
        u32 eAddressU;
        u32 eAddressV;
        u32 eMinFilter;
        u32 eMagFilter;
        u32 iMaxAnisotropy;
        bool bUseTextureMatrix;
        bool bDepthCompare;
    };
    // A directional light: colour bytes, then its direction.
    struct DirectionalLight {
        u8 iRed, iGreen, iBlue;
        float afDirection[3];
    };
    // A point light: colour bytes, its position, then its attenuation.
    struct PointLight {
        u8 iRed, iGreen, iBlue;
        float afPosition[3];
        float fAttenuation;
    };

    // Back end of the render targets and contexts; the window creation sets it to 1 (OpenGL).
    static u32 eDeviceDriver;

    // Creates a context drawing through a GL context it does not own (null: none yet); null on failure.
    static GFXDeviceContext* Create(GFXDeviceGL_Drawable* glContext);
    // Destroys a context made by Create; when it is current, no context is current afterwards. Null is ignored.
    static void Destroy(GFXDeviceContext* context);

    // Binds the context's GL context on the thread and records it as current, leaving the cache alone (null: none).
    // False when the context has no GL context or the platform refuses.
    static bool MakeCurrent(GFXDeviceContext* context);
    // Makes the context current: the old one is reset, its defaults pushed and flushed; the new one starts from the defaults.
    static bool SetCurrent(GFXDeviceContext* context);
    // Returns the current context, or null.
    static GFXDeviceContext* GetCurrent() { return pCurrent; }
    // Tells every context that code outside them bound, enabled or deleted textures: each sends its own again.
    static void ForgetTextureBindings_GL() { ++iTextureBindingsEpoch; }
    // Tells every context that code outside them bound, compiled or deleted programs: each binds its own again
    // and sends their local parameters in full.
    static void ForgetProgramBindings_GL() { ++iProgramBindingsEpoch; }
    // Tells every context that code outside them bound or deleted buffers: each binds its array and element
    // buffers again.
    static void ForgetBufferBindings_GL() { ++iBufferBindingsEpoch; }
    // Tells every context that code outside them set or switched lights: each sends its own again in full.
    static void ForgetLightSettings_GL() { ++iLightSettingsEpoch; }
    // Returns the GL context drawing goes to, or null.
    GFXDeviceGL_Drawable* GetDrawable() const { return pGLContext; }

    // Requests a value: stores it and raises the dirty bit (of iDirtyFlags) only when it differs from the one
    // requested before, so that repeating a request costs a comparison and sends nothing.
    template <class T, class V>
    void Request(T& field, V value, u32 dirtyBit) {
        if (field == T(value)) return;
        field = T(value);
        iDirtyFlags |= dirtyBit;
    }
    // The same for a state whose dirty bit is in iDirtyFlags2.
    template <class T, class V>
    void Request2(T& field, V value, u32 dirtyBit) {
        if (field == T(value)) return;
        field = T(value);
        iDirtyFlags2 |= dirtyBit;
    }

    // Puts every requested value back to its default and marks it all dirty; no GL call.
    void Reset();

    // Store one program local with its tag and widen the range of locals uploaded at the next draw.
    void SetVertexLocal(u32 slot, float x, float y, float z, float w, u8 tag) {
        SetLocal(afVPParams[slot], x, y, z, w);
        aiVPParamTags[slot] = tag;
        if (slot < iVPParamFirst) iVPParamFirst = slot;
        if (slot + 1 > iVPParamEnd) iVPParamEnd = slot + 1;
    }
    void SetFragmentLocal(u32 slot, float x, float y, float z, float w, u8 tag) {
        SetLocal(afFPParams[slot], x, y, z, w);
        aiFPParamTags[slot] = tag;
        if (slot < iFPParamFirst) iFPParamFirst = slot;
        if (slot + 1 > iFPParamEnd) iFPParamEnd = slot + 1;
    }
    static void SetLocal(float (&local)[4], float x, float y, float z, float w) {
        local[0] = x;
        local[1] = y;
        local[2] = z;
        local[3] = w;
    }
    // Opens the scene; false when it is already open.
    bool BeginScene();
    // Closes the scene; false when it is not open.
    bool EndScene();
    // Sends the dirty state and the every-time set to GL, clearing the bits.
    void ApplyChanges();
    // Clears the chosen buffers of the drawable, leaving GL's write masks and clear colour as they were.
    void Clear(bool color, bool depth, bool stencil, GFXColor clearColor);
    // Waits for GL to finish when true, else only flushes.
    void Flush(bool wait);
    // Presents the back buffer.
    void Swap();
    // Draws `count` vertices from `first` of the streams as the GL primitive mode.
    void DrawPrimitive(u32 mode, u32 first, u32 count);
    // Draws `count` indices of `indexType` (GL_UNSIGNED_SHORT or GL_UNSIGNED_INT) lying `offset` bytes into
    // `indices`; they use vertices minIndex to maxIndex (maxIndex 0xFFFFFFFF: not known).
    void DrawIndexedPrimitivePointer(u32 mode, u32 offset, u32 count, u32 indexType, const void* indices,
                                     u32 minIndex, u32 maxIndex);
    // The same with the indices lying `offset` bytes into the GL element buffer `buffer`.
    void DrawIndexedPrimitiveBuffer(u32 mode, u32 offset, u32 count, u32 indexType, u32 buffer, u32 minIndex,
                                    u32 maxIndex);
    // Points GL's arrays at the present streams and enables them; arrays a draw before left on that these streams
    // do not use are disabled first.
    void SetupStreams();
    // Disables the arrays SetupStreams enabled and leaves no array buffer bound; the stream table stays.
    void CloseStreams();
    // The same when a draw left arrays on, else nothing: for the points where the device's drawing ends (the
    // frame's end, presenting, a reset, a context switch, a deleted buffer), so that no array of the device
    // outlives its drawing.
    void CloseOpenStreams();
    // Binds and enables the requested programs, disables a target without one, and uploads those of the
    // parameters written since the last upload that differ from what the program last received.
    void SetupShaders();
    // Unbinds and disables the programs; the context keeps their names.
    void CloseShaders();
    // Nothing to dump on this back end.
    void Dump() {}

    // Drawing the same again under another model matrix. Setting up a draw costs more than the draw itself
    // when only the object's place changed, so the device keeps its last pass: it asks for the next draw call
    // to be recorded, with the requested state as it stood at the call, and once the pass is cleaned up it
    // settles the record. The call may be made again while nothing has happened to the context since: no
    // operation of the context, no field written, nothing forgotten. The requested state then goes back to
    // what the call drew with, GL already holds it, and only the viewport, matrices and lights are sent again.
    // Records the next draw call and the requested state it draws with.
    void RecordNextDraw();
    // Takes the settled copy of the requested state after the recorded call's clean-up; false, with nothing
    // to draw again, when the last operation was not the recorded call. After a redraw the copy is kept: the
    // same clean-up settles on the same state, and were it not so, CanRedraw would see the difference.
    bool SettleRecordedDraw();
    // Whether the recorded call may be made again: settled, and nothing happened to the context since.
    bool CanRedraw() const;
    // Puts the requested state back as it stood at the recorded call; the caller then sets the matrices and
    // lights of the new draw. Only after CanRedraw.
    void BeginRedraw();
    // Sends what differs of the viewport, matrices and lights, then makes the recorded call again.
    void EndRedraw();
    // Logs a pending GL error as a warning.
    static void __glRealCheckError();

    // Everything from pDevice to the end of aTextureStages is the state a redraw compares and puts back: new
    // requested fields belong inside it.

    // Platform binding: the GL context that SetCurrent binds and Swap presents, and for a window the windowed
    // and full-screen GL contexts it switches between. The owner of the context owns them.
    GFXDevice* pDevice;
    GFXDeviceGL_Drawable* pGLContext;
    GFXDeviceGL_Drawable* pGLWindowContext;
    GFXDeviceGL_Drawable* pGLFullScreenContext;
    u16 iWidth;
    u16 iHeight;
    u32 iPBufferTexture;

    // Scene and programs.
    u32 iFlags;
    u32 iVertexProgram;
    u32 iVPParamFirst;
    u32 iVPParamEnd;
    u32 iFragmentProgram;
    u32 iFPParamFirst;
    u32 iFPParamEnd;
    void* apLinkedProgramParams[4];
    u32 iTextureStageCount;

    // Vertex streams.
    const void* apStreamData[kStreamCount];
    u32 aiStreamBuffer[kStreamCount];
    u32 aiStreamStride[kStreamCount];
    u32 aiStreamOffset[kStreamCount];

    // Dirty masks.
    u32 iDirtyFlags;
    u32 iDirtyFlags2;

    // Requested render state.
    bool bBlend;
    u32 eBlendSrc;
    u32 eBlendDst;
    bool bAlphaTest;
    u32 eAlphaFunc;
    float fAlphaRef;
    bool bColorMaterial;
    bool bColorWrite;
    bool bCullFace;
    bool bDepthTest;
    bool bDepthWrite;
    bool bFog;
    GFXColor cFogColor;
    float fFogDensity;
    bool bLighting;
    bool bNormalize;
    bool bPolygonOffset;
    bool bStencilTest;
    bool bStencilWrite;
    u32 eShadeModel;
    u32 eCullMode;
    u32 eFillMode;
    u32 eDepthFunc;
    float fPolygonOffset;
    GFXColor cCurrentColor;
    float fLineWidth;
    GFXColor cMaterialEmissive;
    GFXColor cMaterialAmbient;
    GFXColor cMaterialDiffuse;
    GFXColor cMaterialSpecular;
    u32 iMaterialShininess;
    GFXColor cTextureFactor;
    bool bLineSmooth;
    float fFogNear;
    float fFogFar;

    TextureStage aTextureStages[kMaxTextureStages];

    // Program local parameters with the tags their writers leave.
    float afVPParams[kVPParamCount][4];
    u8 aiVPParamTags[kVPParamCount];
    float afFPParams[kFPParamCount][4];
    u8 aiFPParamTags[kFPParamCount];

    Array<DirectionalLight> aDirectionalLights;
    Array<PointLight> aPointLights;

    // Matrices and viewport.
    Matrix44 mProjection;
    Matrix44 mView;
    Matrix44 mModel;
    u32 iViewportX;
    u32 iViewportY;
    u32 iViewportWidth;
    u32 iViewportHeight;

private:
    explicit GFXDeviceContext(GFXDeviceGL_Drawable* glContext);

    // Number of stages the hardware has, at most kMaxTextureStages; 0 without a device.
    u32 GetHardwareStageCount() const;

    // Whether a draw binds the stream: it has a source, and the driver has the calls that source needs.
    bool IsStreamUsable(u32 stream) const;
    // Whether texture coordinates go to several units.
    bool HasMultitexture() const;
    // The units that receive texture coordinates: stage by stage from 0 while each has a texture (1 without
    // multitexture).
    u32 GetTexCoordUnitCount() const;
    // The stream whose coordinates a unit receives.
    u32 GetTexCoordStream(u32 unit) const;
    // Whether an indexed draw may name its vertex range to the driver.
    bool CanDrawRange(u32 indexType, u32 count, u32 minIndex, u32 maxIndex) const;

    // The OpenGL bodies.
    static bool SetCurrent_GL(GFXDeviceContext* context);
    struct SentArray;
    void SetupStream_GL(u32 stream, u32 unit, SentArray& sent, bool open);
    void SetupStreams_GL();
    void CloseStreams_GL();
    void SetupShaders_GL();
    void CloseShaders_GL();
    void DrawElements_GL(u32 mode, u32 count, u32 indexType, const void* indices, u32 minIndex, u32 maxIndex);
    void ApplyChanges_GL();
    void ApplyRenderStates_GL();
    void ApplyMaterial_GL();
    void ApplyLights_GL();
    void ApplyTextureStage_GL(u32 stage);
    void Clear_GL(bool color, bool depth, bool stencil, GFXColor clearColor);
    void Flush_GL(bool wait);
    void Swap_GL();

    // The sampling a stage asks of its texture: wrap modes, filters, anisotropy and depth comparison.
    struct Sampling {
        u32 eAddressU, eAddressV, eMinFilter, eMagFilter, iMaxAnisotropy;
        bool bDepthCompare;
    };
    // What this context last left bound on one texture unit, so an apply that changes nothing sends nothing:
    // rebinding and re-enabling a texture makes the driver flush its pending drawing.
    struct BoundUnit {
        bool bKnown;       // false: GL may hold anything, send everything
        u32 eTarget;       // the target iTexture is bound on
        u32 iTexture;      // the texture bound on eTarget
        u32 eEnabled;      // the one texture target enabled; 0 when all are disabled
        // Texture parameters belong to the texture: these were last sent to iTexture through this unit.
        bool bSamplingKnown;
        Sampling oSampling;
    };
    BoundUnit aBoundUnits[kMaxTextureStages];
    // The value of iTextureBindingsEpoch aBoundUnits was recorded under.
    u32 iBoundUnitsEpoch;
    // The units last selected for texture state and for coordinate arrays; kUnknownUnit when GL may hold any.
    // Outside code selects units only with the textures it binds, so both go with aBoundUnits.
    static constexpr u32 kUnknownUnit = 0xFFFFFFFFu;
    u32 iActiveUnit;
    u32 iClientActiveUnit;
    // Forgets aBoundUnits and the selected units, so the next apply sends every unit's binding in full.
    void ForgetBoundUnits();
    // Selects the unit texture state goes to, unless it is selected already.
    void SelectUnit_GL(u32 unit);
    // Selects the unit coordinate arrays go to, unless it is selected already.
    void SelectClientUnit_GL(u32 unit);

    // What this context last sent of its viewport and matrices, so that draws under the same transforms send
    // none: every matrix load makes the driver recompute its derived transforms. GL keeps them per GL context,
    // and no code outside the contexts sets them.
    struct SentTransforms {
        bool bViewportKnown;    // false: GL may hold any viewport
        bool bProjectionKnown;  // false: GL may hold any projection
        bool bModelViewKnown;   // false: GL may hold any model-view matrix
        u32 aiViewport[4];
        Matrix44 mProjection;
        Matrix44 mView;
        Matrix44 mModel;
        // Counts the model-view loads: GL keeps a light position as it stood under the model-view of its call.
        u32 iModelViewLoads;
        // Counts the loads that changed the model-view's first three columns, all a direction (w = 0) passes
        // through: objects that differ only in their place share the eye-space direction of a light.
        u32 iLinearLoads;
        // Whether the model matrix of the last load had a finite translation.
        bool bFiniteTranslation;
        // The matrix stack selected; 0 when GL may have any selected. Selecting the stack already selected still
        // costs the driver a state change at every draw.
        u32 eMatrixMode;
    };
    SentTransforms oSentTransforms;
    // Forgets oSentTransforms, so the next apply sends the viewport and the matrices.
    void ForgetTransforms();
    // Sends the viewport when it is set and differs from the one last sent.
    void SendViewport_GL();
    // Sends the projection and the model-view matrices that differ from those last sent.
    void SendMatrices_GL();
    // Selects the matrix stack (GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE), unless it is selected already.
    void SelectMatrixMode_GL(u32 mode);

    // The current colour and material colours this context last sent, so an apply that changes none sends none.
    // Colour material rewrites the material from the current colour, so under it neither record holds; a colour
    // array leaves the current colour undefined after a draw, so that record no longer holds either.
    bool bMaterialColorsKnown;
    bool bCurrentColorKnown;
    GFXColor cSentCurrentColor;
    GFXColor cSentMaterialAmbient;

    // What this context last sent of each GL light, so that draws under the same lights send none: lighting is
    // applied at every draw, and each light call makes the driver recompute its lighting state.
    struct SentLight {
        bool bEnabledKnown;   // false: the light may be on or off
        bool bEnabled;
        bool bDiffuseKnown;   // false: GL may hold any diffuse colour
        bool bPositionKnown;  // false: GL may hold any position
        bool bTermsKnown;     // false: GL may hold any ambient, specular and attenuation terms
        float afDiffuse[4];
        float afPosition[4];
        u32 iModelViewLoads;  // SentTransforms::iModelViewLoads when the position was sent
        u32 iLinearLoads;     // SentTransforms::iLinearLoads when the position was sent
        float fAttenuation;
    };
    SentLight aSentLights[kMaxLights];
    bool bLightModelKnown;  // false: GL may hold any light model
    // The lights as the last apply sent them, with what else decided what it sent: an apply that finds them all
    // the same has nothing to send and need not walk the lights.
    struct AppliedLights {
        bool bKnown;
        bool bVertexProgram;
        GFXColor cDiffuse;
        u32 iLinearLoads;
        u32 iModelViewLoads;
        u32 iDirectionalCount;
        u32 iPointCount;
        DirectionalLight aDirectional[kMaxLights];
        PointLight aPoint[kMaxLights];
    };
    AppliedLights oAppliedLights;
    // Whether an apply now would send what the last one did, under the transforms GL holds.
    bool AreLightsAsApplied() const;
    // The lights of each list an apply sends: at most the lights GL has.
    u32 GetAppliedDirectionalCount() const;
    u32 GetAppliedPointCount() const;
    // The value of iLightSettingsEpoch aSentLights was recorded under.
    u32 iSentLightsEpoch;
    // Forgets aSentLights and the light model, so the next lit apply sends every light in full.
    void ForgetLights();
    // Sends one light where it differs from what GL holds; the terms only without a vertex program.
    void SendLight_GL(u32 slot, const float diffuse[4], const float position[4], float attenuation);

    // The buffer this context last left bound on the array target; kUnknownBuffer when GL may hold any. Streams
    // mostly share one buffer, and binding it again for each makes the driver revalidate its vertex input.
    static constexpr u32 kUnknownBuffer = 0xFFFFFFFFu;
    u32 iBoundArrayBuffer;
    // The buffer this context last left bound on the element target, recorded like the array buffer: draws of
    // one mesh share it, and a bind around every indexed draw makes the driver revalidate its index fetch.
    u32 iBoundElementBuffer;
    // The value of iBufferBindingsEpoch iBoundArrayBuffer and iBoundElementBuffer were recorded under.
    u32 iBoundBuffersEpoch;
    // Forgets the bound array and element buffers, so the next draw binds its own again.
    void ForgetBoundBuffers();
    // Binds the buffer on the array target (0: none, so arrays read memory), unless it is bound already.
    void BindArrayBuffer_GL(u32 buffer);
    // Binds the buffer on the element target (0: none, so indices are read from memory), unless it is bound
    // already.
    void BindElementBuffer_GL(u32 buffer);

    // The arrays the last draw left on, so that the next draw switches off only those it does not use: switching
    // an array off and on again at every draw makes the driver rebuild its vertex input. They are closed before
    // the context lets its GL context go, so that a context that is not current has none on.
    u32 iOpenStreams;        // bit (1 << stream) for each stream other than the texture coordinates
    u32 iOpenTexCoordUnits;  // bit (1 << unit) for each texture unit whose coordinate array is on
    // What an open array was last pointed at. A draw that would point it at the same again sends nothing:
    // pointing an array, even where it already points, makes the driver rebuild its vertex input. The record of
    // an array holds only while the array is open; closing it, as every end of the device's drawing does,
    // lets the next draw point it afresh.
    struct SentArray {
        u32 iBuffer;           // the buffer the pointer is an offset into; 0: an address in memory
        u32 iStride;
        const void* pPointer;
    };
    SentArray aSentStreamArrays[kStreamCount];         // by stream, other than the texture coordinates
    SentArray aSentTexCoordArrays[kMaxTextureStages];  // by texture unit
    // Disables the arrays left on and leaves no array or element buffer bound; nothing when none is on.
    void CloseOpenStreams_GL();
    // Disables the arrays of the streams and texture units (bit masks) and forgets them as on.
    void CloseArrays_GL(u32 streams, u32 units);

    // What this context last left on one program target, so that draws with the same program send nothing:
    // switching a program off and on, or binding it again, makes the driver flush and validate its state.
    struct BoundProgram {
        u32 iProgram;  // the program bound on the target; kUnknownProgram when GL may hold any
        u8 eEnabled;   // ProgramEnable
    };
    enum ProgramEnable : u8 { kProgramOff = 0, kProgramOn = 1, kProgramUnknown = 2 };
    static constexpr u32 kUnknownProgram = 0xFFFFFFFFu;
    BoundProgram oBoundVertexProgram;
    BoundProgram oBoundFragmentProgram;
    // One local parameter as this context last sent it to a program.
    struct SentLocal {
        float afValue[4];
        u32 iGeneration;  // iSentLocalsGeneration when sent; another value: GL may hold anything
    };
    typedef IntegerHashTable<Array<SentLocal>> SentLocalsTable;
    // The local parameters sent to each program, by program name. GL keeps them per program, so a draw that
    // goes back to a program needs to send only what changed since that program's last draw.
    SentLocalsTable oSentVertexLocals;
    SentLocalsTable oSentFragmentLocals;
    u32 iSentLocalsGeneration;
    // The value of iProgramBindingsEpoch the program records were kept under.
    u32 iBoundProgramsEpoch;
    // Forgets the bound programs and the sent parameters, so the next draw sends them in full.
    void ForgetPrograms();
    // Brings one target to the program (0: none), sending only what differs from the record.
    static void BindProgram_GL(u32 target, u32 program, BoundProgram& bound, bool targetSupported);
    // Uploads the pending parameters [first, end) of the program bound on the target that differ from what it
    // last received, then empties the range.
    void UploadParameters_GL(u32 target, SentLocalsTable& sentTable, u32 program, const float (*params)[4],
                             u32 slots, u32& first, u32& end);

    // Counts the context's operations (applies, draws, stream and program set-ups, clears, resets, switches),
    // so that a record can tell whether anything happened since it was taken.
    u32 iOperations;
    void CountOperation() { ++iOperations; }
    // The requested state a redraw compares and restores: its first byte and its size.
    u8* GetStateBytes() { return reinterpret_cast<u8*>(&pDevice); }
    const u8* GetStateBytes() const { return reinterpret_cast<const u8*>(&pDevice); }
    u32 GetStateSize() const {
        return u32(reinterpret_cast<const u8*>(aTextureStages + kMaxTextureStages) - GetStateBytes());
    }
    // Whether every record of what GL holds is still valid: nothing outside the contexts changed textures,
    // programs, buffers or lights since they were kept.
    bool AreRecordsCurrent() const;
    // A draw call as it was made.
    enum CallKind : u8 { kCallNone, kCallArrays, kCallElementsInMemory, kCallElementsInBuffer };
    struct RecordedCall {
        CallKind eKind;
        u32 eMode;
        u32 iFirst;  // arrays: the first vertex; elements: the byte offset of the first index
        u32 iCount;
        u32 eIndexType;
        u32 iBuffer;
        const void* pIndices;
        u32 iMinIndex;
        u32 iMaxIndex;
    };
    RecordedCall oRecordedCall;
    bool bRecordNextDraw;
    bool bDrawSettled;
    u32 iRecordedOperations;  // iOperations right after the recorded call
    u32 iSettledOperations;   // iOperations when the record was settled
    bool bRedrawn;            // the last recorded call was a redraw
    Buffer oDrawnState;       // the requested state at the recorded call
    Buffer oSettledState;     // the requested state after the recorded pass's clean-up
    // The 8-byte words in which the two states differ, so that a redraw puts back only those; a count past
    // the array means many, and the whole state is copied.
    static constexpr u32 kMaxChangedWords = 32;
    u32 iChangedWordCount;
    u16 aiChangedWords[kMaxChangedWords];
    // Ends a draw operation: counts it, and records it when asked.
    void EndDrawOperation(const RecordedCall& call);
    // Makes a draw call: the streams and programs set up, then the call.
    void MakeCall_GL(const RecordedCall& call);
    // Makes the call on GL with the streams and programs as they are.
    void IssueCall_GL(const RecordedCall& call);

    static GFXDeviceContext* pCurrent;
    // Raised whenever textures are bound outside the contexts.
    static u32 iTextureBindingsEpoch;
    // Raised whenever programs are bound, compiled or deleted outside the contexts.
    static u32 iProgramBindingsEpoch;
    // Raised whenever buffers are bound or deleted outside the contexts.
    static u32 iBufferBindingsEpoch;
    // Raised whenever lights are set or switched outside the contexts.
    static u32 iLightSettingsEpoch;
};

}  // namespace EngineCore
}  // namespace Veltane
