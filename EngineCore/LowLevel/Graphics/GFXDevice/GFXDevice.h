#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

namespace Veltane {
namespace EngineCore {

class GFXCurve;
class GFXFont;
class GFXDeviceContext;
class GFXPolygonTrailInstance;
struct GFXParticle;
struct GFXEntityAnchor;
class GFXIndexBuffer;
class GFXPBuffer;
class GFXRenderTarget;
class GFXTexture;
class GFXVertexBuffer;
class Resource;

// The one object the engine draws through. Every operation that depends on
// the graphics API is a front end that switches on the back-end number and
// calls that back end's body; only the OpenGL bodies do work here, every
// other number answers the operation's neutral failure value.
class GFXDevice {
public:
    // Back-end numbers.
    enum Driver {
        kDriverNone = 0,
        kDriverGL = 1,
        kDriverGLES = 2,
        kDriverGLES2 = 3,
        kDriverD3D = 4,
        kDriverGX = 5,
        kDriverGU = 6
    };

    // What the vertices of a draw make, as the drawing routines number it.
    enum PrimitiveType : u32 {
        kPrimitiveTriangleList = 0,
        kPrimitiveTriangleStrip = 1,
        kPrimitiveTriangleFan = 2,
        kPrimitiveLineList = 3,
        kPrimitiveLineStrip = 4,
        kPrimitiveQuadList = 5
    };

    // The line that separates the blocks of the device's log.
    static constexpr const char* kLogSeparator = "--------------------------------------------";

    // GPU vendor classes found from the vendor string; 3 and 6 are the software renderers.
    enum Vendor {
        kVendorOther = 0,
        kVendorApple = 1,
        kVendorATI = 2,
        kVendorMesaSoftware = 3,
        kVendorIntel = 4,
        kVendorMatrox = 5,
        kVendorMicrosoft = 6,
        kVendorNVIDIA = 7,
        kVendorS3 = 8,
        kVendorSiS = 9
    };

    // What the graphics driver can do; filled by capability detection, read-only afterwards.
    struct Caps {
        u32 iVendor;
        u32 iGLVersion;  // 11, 12, 13, 14, 15, 20, 21, 30, 31 or 32 (anything later)
        u32 iMaxTextureUnits;
        u32 iAlwaysZero;
        u32 iMaxTextureSize;
        u32 iMaxTextureRectangleSize;
        u32 iMaxCubeMapSize;
        u32 iMaxPointSize;
        float fMinLineWidth;
        float fMaxLineWidth;
        u32 iMaxLights;
        u32 iMaxElementsVertices;
        u32 iMaxElementsIndices;
        u32 iMaxDrawBuffers;
        u32 aiFixedAt16[2];
        u32 iVPMaxInstructions;
        u32 iVPMaxTemporaries;
        u32 iVPMaxParameters;
        u32 iVPMaxLocalParameters;
        u32 iVPMaxEnvParameters;
        u32 iVPMaxAddressRegisters;
        u32 iVPMaxAttributes;
        u32 iFPMaxInstructions;
        u32 iFPMaxTexInstructions;
        u32 iFPMaxTexIndirections;
        u32 iFPMaxAluInstructions;
        u32 iFPMaxTemporaries;
        u32 iFPMaxParameters;
        u32 iFPMaxLocalParameters;
        u32 iFPMaxEnvParameters;
        u32 iFPMaxAttributes;
        u32 iFPMaxTextureCoords;
        u32 iFPMaxImageUnits;
        u32 iMaxAnisotropy;
        u32 iColor24TextureFormat;
        u32 iColor32TextureFormat;
        bool bAlwaysTrue1;
        bool bMultitexture;
        bool bVertexBufferObjects;
        bool bTextureCompression;
        bool bPVRTCCompression;
        bool bBGRAPackedPixels;
        bool bEdgeClamp;
        bool bBorderClamp;
        bool bMirroredRepeat;
        bool bBorderClamp2;
        bool bLODBias;
        bool bGenerateMipmap;
        bool bAlwaysTrue2;
        bool bTextureEnvAdd;
        bool bTextureEnvCombine;
        bool bCombinerNeverSet;
        bool bTextureEnvCrossbar;
        bool bNotLowRenderLevel;
        bool bAnisotropicFiltering;
        bool bAlwaysTrue3;
        bool bCubeMaps;
        bool bTextureRectangle;
        bool bApplePixelBuffer;
        bool bNonPowerOfTwo;
        bool bApplePixelBuffer2;
        bool bAlwaysFalse1;
        bool bDepthTextures;
        bool bShadowComparison;
        bool bMultisample;
        bool bSwapIntervalControl;
        bool bVertexPrograms;
        bool bFragmentPrograms;
        bool bFragmentProgramShadow;
        bool bFramebufferObjects;
        bool bQuadPrimitives;
        bool bAlwaysFalse2;
        bool bDrawRangeElements;
        bool bPixelBufferObjects;
        bool bOcclusionQueries;
        bool bProgramParameterArrays;
        bool bDrawBuffers;
        bool bHardwareRendering;
        bool bAlwaysTrue4;
        bool bAlwaysTrue5;
        bool bAlwaysFalse3;
        u32 aiUnusedByGL[7];
        char aDeviceName[64];
        char aDriverVersion[64];
    };

    // A display size in pixels.
    struct DisplayMode {
        u16 iWidth;
        u16 iHeight;
    };
    // A mode as the display services report it; a value they do not give reads as 0 or false.
    struct PlatformDisplayMode {
        s32 iWidth;
        s32 iHeight;
        s32 iBitsPerPixel;
        s32 iRefreshRate;
        bool bSafeForHardware;
        bool bStretched;
    };

    // The program id of a special fragment program whose compilation failed; it is not tried again.
    static constexpr u32 kFailedProgram = 0xFFFFFFFFu;
    // A compiled vertex program of the caches, with what the driver reports of it (low 16 bits of each value).
    struct VertexProgram {
        u32 iId;  // GL program name: 0 none
        u16 iInstructions;
        u16 iParameters;
        u16 iAttributes;
        u16 iTemporaries;
        u16 iPaletteSize;  // bone matrices a generic program declares; 0 for special programs
        u16 iTextLength;
    };
    // A compiled fragment program of the caches.
    struct FragmentProgram {
        u32 iId;  // GL program name: 0 none, kFailedProgram when its compilation failed
        u16 iTexInstructions;
        u16 iAluInstructions;
        u16 iTexIndirections;
        u16 iParameters;
        u16 iAttributes;
        u16 iTemporaries;
        u16 iTextLength;
    };
    // A vertex and a fragment program linked into one object, for back ends that link; none here does.
    struct LinkedProgram {
        u32 iId;
        void* apParameterTables[3];
    };
    // One projector of the projector list (completed with the per-frame state).
    struct Projector {
        Matrix44 mFirst;
        Matrix44 mProjection;
        float fFirstDistance;
        float fSecondDistance;
        GFXColor cColor;
        u8 iBlendMode;
        u8 iMapType;
        Resource* pMap;
    };
    // How a draw combines its base and effect maps; the fragment configuration resolves the material's type.
    enum TextureEffect : u8 {
        kTextureEffectNone = 0,             // no base map: white
        kTextureEffectBaseOnly = 1,
        kTextureEffectModulate = 2,         // base times effect
        kTextureEffectVertexAlphaBlend = 3, // base and effect mixed by the vertex alpha
        kTextureEffectDecal = 4,            // effect over base by the effect's alpha
        kTextureEffectDistortion = 5,       // effect offsets the base coordinates
        kTextureEffectAdd = 6,
        kTextureEffectBurst = 7,            // effect added after lighting
        kTextureEffectAlphaModulate = 8,    // base alpha times effect alpha
        kTextureEffectOverlay = 9,          // effect over the lit colour by the base alpha
        kTextureEffectLast = 9
    };

    // Everything that shapes the generated vertex program of one draw; packs into a vertex program identifier.
    struct VPUConfig {
        u8 iBoneInfluences;     // weights per vertex skinned on the GPU (1 to 4); 0 without GPU skinning
        u8 iDirLightCount;      // directional lights of the pass (0 to 3)
        u8 iPointLightCount;    // point lights of the pass (0 to 3)
        bool bVertexColor;      // the colour starts from the vertex colour instead of the emission
        bool bVertexColorAlpha; // the alpha is the vertex colour's instead of 1.0
        bool bPerPixelLighting; // lighting is left to the fragment program
        bool bTangentFrame;     // with per-pixel lighting: the tangent frame is passed on
        bool bLightMap;         // vertex set 0 carries the lightmap coordinates, set 1 the mesh's
        bool bFog;              // the fog coordinate is written
        bool bHeightFog;        // the fog coordinate is a depth below the fog plane
        bool bTexCoord1;        // the source has a second coordinate set
        bool bEyeNormal;        // the eye-space normal is passed on for a Fresnel term
        bool bEyePosition;      // the eye-space position is passed on
        u8 aTexGenMode[4];      // per stage: 0 vertex coordinates, 1 sphere map, 2 object planes, 3 eye planes
        bool aTexMatrix[4];     // per stage: coordinates go through the stage's texture matrix
    };
    // Everything that shapes the generated fragment program of one draw; packs into a fragment program identifier.
    struct FPUConfig {
        u8 iDirLightCount;           // directional lights lit per pixel (0 to 3)
        u8 iPointLightCount;         // point lights lit per pixel (0 to 3)
        u8 iTextureEffect;           // the resolved texture effect, 0 to 9
        bool bVertexColor;           // the vertex colour joins the ambient term
        bool bFog;                   // fog is applied
        bool bAlphaKill;             // the program discards by alpha itself
        bool bSpecularMap;           // a specular map modulates the specular term
        bool bNormalMap;             // a tangent-space normal map perturbs the normal
        bool bNormalMapTwoChannel;   // the normal map holds x in alpha and y in green
        bool bLightMap;              // a lightmap joins the light sum
        bool bParallax;              // never set
        bool bSharpLighting;         // lighting factors are stepped to 0 or 1
        bool bSpecular;              // a specular term is computed
        bool bNormalMapBaseUV;       // the normal map is read at the base map's coordinates
        bool bSpecularMapBaseUV;     // the specular map is read at the base map's coordinates
        bool bEffectByBaseAlpha;     // the effect is weighted by the base map's alpha
        bool bFresnelOpacity;        // the alpha rises with the Fresnel term
        bool bFresnelColor;          // the Fresnel colour is blended in
        bool bFresnelInvOpacity;     // the alpha falls with the Fresnel term
        bool bReserved27;            // never set
        bool bEffectIntensity;       // the effect is scaled by its intensity
        bool bNormalMapIntensity;    // the normal is blended toward the flat one by its intensity
        float fEffectIntensity;      // fed to the fragment program
        float fNormalMapIntensity;   // fed to the fragment program
    };

    // Everything that describes the next draw.
    struct InputDatas {
        Vector2 vTileOffset;
        Vector2 vTileScale;
        Matrix44 mProj;
        Matrix44 mView;
        Matrix44 mViewInv;
        // The model matrix and its inverse: all a redraw does not compare (see Draw).
        Matrix44 mModel;
        Matrix44 mModelInv;
        Matrix44 amShadowMatrices[4];
        Matrix44 mSoftShadowMatrix;
        Array<const Matrix44*> aSkinningMatrices;
        Vector3 vEyePosition;
        Quaternion qViewRotation;
        Vector3 vViewScale;
        Vector3 vViewShear;
        float mEyeRotation[9];
        GFXVertexBuffer* pVertexSource;
        GFXVertexBuffer* pColorSource;
        GFXVertexBuffer* pTangentSource;
        GFXIndexBuffer* pIndexSource;
        GFXVertexBuffer* pLightMapSource;
        GFXTexture* pLightMap;
        GFXMaterial::TextureMappingModifier oLightMapMappingModifier;
        GFXMaterial* pMaterial;
        GFXColor cOverriddenEmissive;
        GFXColor cOverriddenAmbient;
        GFXColor cOverriddenDiffuse;
        GFXColor cOverriddenSpecular;
        u8 iOverriddenBaseMapType;
        u8 iOverriddenEffectMapType;
        Resource* pOverriddenBaseMap;
        Resource* pOverriddenEffectMap;
        Vector2 vOverriddenEffectIntensity;
        Vector2 vOverriddenOpacity;
        Vector2 vOverriddenAlphaRef;
        Vector2 vOverriddenNormalMapIntensity;
        Vector2 vAdditionalBaseMapUVOffset;
        Vector2 vAdditionalBaseMapUVScale;
        Vector3 vAdditionalBaseMapUVRotation;
        Vector2 vAdditionalEffectMapUVOffset;
        Vector2 vAdditionalEffectMapUVScale;
        Vector3 vAdditionalEffectMapUVRotation;
        bool abBaseMapUVFlags[3];
        bool abEffectMapUVFlags[3];
        GFXColor cAmbientColor;
        GFXColor cShadowAmbient;
        GFXColor cClearColor;
        bool bDrawFog;
        GFXColor cDrawFogColor;
        float fDrawFogDensity;
        float fDrawFogNear;
        float fDrawFogFar;
        float fDrawFogHeight;
        bool bDrawFogByHeight;
        Array<GFXLight*> aDirectionalLights;
        Array<GFXLight*> aPointLights;
        Array<GFXLight*> aPassDirectionalLights;
        Array<GFXLight*> aPassPointLights;
        Array<Projector> aProjectors;
        bool bDrawProjectors;
        u32 iPrimitiveType;
        float fDrawOpacity;
        float fDrawDepthOffset;
        float fDrawLineWidth;
        bool bDrawWireframe;
        bool bDrawReverseCulling;
        bool bAdditivePass;
        u32 iTextureAnisotropyLevel;
        bool bColorBufferWrite;
        bool bDepthTest;
        bool bDepthWrite;
        bool bStencilTest;
        bool bStencilWrite;
        s16 iViewportRotation;
        u32 iMultisampleResult;
        bool bUseVertexPrograms;
        bool bUseFragmentPrograms;
        bool bRenderUpsideDown;
        bool bUsePerPixelLighting;
        bool bLightMapNearestFiltering;
        float fViewportAspect;
        float fEffectiveOpacity;  // opacity of the current draw, written by the blending set-up
        u8 iSwapInterval;
        GFXRenderTarget* pRenderTarget;
        GFXTexture* apShadowColorTextures[4];
        GFXTexture* apShadowDepthTextures[4];
        GFXPBuffer* apShadowPBuffers[4];
        float afShadowSplitDistances[4];
        float fShadowClipDistance;
        float fShadowFadeDistance;
        float fShadowPCFScale;
        u8 iShadowPCFSamples;
        GFXPBuffer* pCurrentPBuffer;
        GFXTexture* pTextureModeColor;
        GFXTexture* pTextureModeDepth;
        GFXTexture* pFramebufferModeColor;
        GFXTexture* pFramebufferModeDepth;
    };

    // Builds the record with its defaults; no GL call, not initialised.
    GFXDevice();
    // Shuts the device down when it is initialised, then frees its lists and tables.
    virtual ~GFXDevice();
    GFXDevice(const GFXDevice&) = delete;
    GFXDevice& operator=(const GFXDevice&) = delete;

    // Chooses the back end, creates the window render target and initialises the back end; returns IsInitialized.
    bool Init(u16 x, u16 y, u16 width, u16 height, bool fullScreen, bool bReserved, u8 samples, bool fsfxSupport,
              void* window, bool bLowRenderLevel, bool bFailSafe);
    // Releases what Init made; true when not initialised or when the back end shut down, false for a back end without a body.
    bool Shutdown();
    // Returns whether the device is initialised.
    bool IsInitialized() const { return bInitialized; }
    // Returns the back end to use: always OpenGL.
    u32 DetectBestDriver(bool bLowRenderLevel, bool bFailSafe) const;
    // Creates the window render target of the current back end, its context current; null on failure.
    GFXRenderTarget* CreateWindowRenderTarget(u16 x, u16 y, u16 width, u16 height, bool fullScreen, bool bReserved,
                                              u8 samples, void* window, bool bFailSafe);
    // Stores the window render target (no reference added); always true.
    bool GetDefaultRenderTarget(GFXRenderTarget** out) const;
    // False: no back end here draws a battery icon.
    bool DrawBatteryIcon();
    // False: there are no profiler statistics to draw.
    bool DrawProfilerStatistics();

    // Returns the name of the primary display adapter: always "Unknown" here.
    String DetectPrimaryDisplayAdapter() const;
    // Stores the main display's current size; false when it is unknown.
    bool DetectCurrentDisplayMode(DisplayMode& out) const;
    // Fills the usable full-screen sizes, smallest first; true when at least one was found.
    bool DetectValidDisplayModes(Array<DisplayMode>& out) const;
    // Whether the window render target draws full screen; false without one.
    bool GetFullScreenState() const;
    // Keeps the modes of the current depth that are safe and unstretched, the highest rate per size, sorted.
    static void SelectModesUsefulForOpenGL(const Array<PlatformDisplayMode>& available, s32 currentBitsPerPixel,
                                           Array<PlatformDisplayMode>& out);
    // Orders modes by pixel count, then depth, then refresh rate: -1, 0 or 1.
    static int CompareModes(const PlatformDisplayMode& a, const PlatformDisplayMode& b);
    // Empties out, then appends the size of each sorted mode not listed yet; true when one was appended.
    static bool ListDistinctSizes(const Array<PlatformDisplayMode>& sorted, Array<DisplayMode>& out);

    // Shows the window render target in its window again at its size from before; false without a window.
    bool SwitchToWindowed();
    // Shows the window render target full screen at width x height (0 takes the main display's size); false
    // without a window or a display mode that large.
    bool SwitchToFullScreen(u16 width, u16 height);
    // Sets the buffer swap interval, held to 0 to 4: 0 swaps at once, n waits for n display refreshes. False
    // before a back end is chosen.
    bool SetSwapInterval(int interval);

    // Per-frame inputs. The reference-holding setters do nothing for the object already held; otherwise they
    // release the old one and hold the new one (null clears). All return true.
    bool SetVertexSource(GFXVertexBuffer* buffer);
    bool SetColorSource(GFXVertexBuffer* buffer);
    bool SetTangentSource(GFXVertexBuffer* buffer);
    bool SetIndexSource(GFXIndexBuffer* buffer);
    bool SetLightMapSource(GFXVertexBuffer* buffer);
    bool SetLightMap(GFXTexture* texture);
    bool SetMaterial(GFXMaterial* material);
    bool SetDefaultFont(GFXFont* font);
    bool SetShadowColorTexture(u8 index, GFXTexture* texture);
    bool SetShadowDepthTexture(u8 index, GFXTexture* texture);
    // Stores a shadow pixel buffer; pixel buffers are not shared objects, so the caller keeps it alive.
    bool SetShadowPBuffer(u8 index, GFXPBuffer* buffer);
    // Holds the resource drawn in place of the material's base map, of that map kind (null clears both).
    void SetMaterialOverriddenBaseMap(Resource* map, u8 type);
    // Holds the resource drawn in place of the material's effect map, of that map kind (null clears both).
    void SetMaterialOverriddenEffectMap(Resource* map, u8 type);
    // Nothing to keep: the overrides are rewritten before every draw.
    void BackupMaterialOverrides() {}
    // Nothing to restore.
    void RestoreMaterialOverrides() {}
    // Puts every material override back to "no change", releasing the map overrides.
    void ResetMaterialOverrides();

    // Getters: store the field (no reference added) and return true.
    bool GetVertexSource(GFXVertexBuffer** out) const;
    bool GetColorSource(GFXVertexBuffer** out) const;
    bool GetTangentSource(GFXVertexBuffer** out) const;
    bool GetIndexSource(GFXIndexBuffer** out) const;
    bool GetLightMapSource(GFXVertexBuffer** out) const;
    bool GetDefaultFont(GFXFont** out) const;
    bool GetRenderTarget(GFXRenderTarget** out) const;
    bool GetShadowColorTexture(u8 index, GFXTexture** out) const;
    bool GetShadowDepthTexture(u8 index, GFXTexture** out) const;
    bool GetShadowPBuffer(u8 index, GFXPBuffer** out) const;
    // Stores the white dummy texture; false when there is none.
    bool GetDummyTexture(GFXTexture** out) const;

    // Value setters and getters; the shadow index must be 0 to 3. All return true.
    bool SetShadowAmbient(GFXColor colour);
    bool SetShadowFadeDistance(float distance);
    bool SetShadowClipDistance(float distance);
    bool SetShadowPCFScale(float scale);
    bool SetShadowPCFSamples(u8 samples);
    bool SetShadowSplitDistance(u8 index, float distance);
    bool SetShadowMatrix(u8 index, const Matrix44* matrix);
    bool GetShadowMatrix(u8 index, Matrix44* out) const;
    bool SetProjMatrix(const Matrix44* matrix);
    bool GetProjMatrix(Matrix44* out) const;
    bool GetViewMatrix(Matrix44* out) const;
    bool GetViewMatrixInv(Matrix44* out) const;
    bool GetModelMatrix(Matrix44* out) const;
    bool SetTileOffsetAndScale(const Vector2& offset, const Vector2& scale);
    // Stores the model matrix and its inverse (computed when null); true.
    bool SetModelMatrix(const Matrix44* model, const Matrix44* inverse);
    // Stores the view matrix and its inverse (computed when null), and derives the camera's position and axes
    // from it; a matrix that cannot be decomposed keeps the previous position and gives identity axes. True.
    bool SetViewMatrix(const Matrix44* view, const Matrix44* inverse);
    // Lists a light for the next draws (type 2 as directional, others as point lights) unless it has no red,
    // green or blue. The caller keeps the record alive until the lists are emptied.
    void AddLight(GFXLight* light);
    // Empties the four light lists (the frame's and the pass's directional and point lights).
    void RemoveAllLights();
    // Empties the projector list.
    void RemoveAllProjectors();
    // Lists a projector for the next draws; the map is borrowed, not referenced.
    void AddProjector(const Matrix44* first, const Matrix44* projection, float firstDistance, float secondDistance,
                      GFXMaterial::TextureMapType mapType, Resource* map, GFXColor colour, u8 blendMode);
    // Makes the lightmap's coordinate offset and scale constant waves, flagging the non-zero components; true.
    bool SetLightMapMappingModifier(const Vector2& offset, const Vector2& scale);

    // Opens a frame on the current context: viewport, optional clear with the clear colour, default state, scene
    // time. False, with nothing changed, when the context refuses.
    virtual bool BeginScene(bool clear);
    // Drops the frame's sources, material, map overrides and lights and closes the context's scene; the
    // context's answer.
    virtual bool EndScene();
    // Drops the per-draw sources, material, shadow maps and lights between frames; true. Nothing on an
    // uninitialised device.
    bool Reset();
    // Draws into the render target from now on (null: none): a new target drops the sources and lights, holds a
    // reference and makes its context current; a context made without a device is served by this one while it
    // is current. False when that context cannot be made current.
    bool SetRenderTarget(GFXRenderTarget* renderTarget);
    // Makes the window render target current again; true.
    bool SetDefaultRenderTarget();
    // Returns the current render target (no reference added), or null.
    GFXRenderTarget* GetRenderTarget() const { return oInputDatas.pRenderTarget; }
    // Sets up the viewport, then clears the chosen buffers with the clear colour; true.
    bool Clear(bool color, bool depth, bool stencil);
    // Clears the chosen buffers with the colour, in the viewport already set; true.
    bool Clear(bool color, bool depth, bool stencil, GFXColor colour);
    // Presents the current context's back buffer; nothing without a current context. True.
    bool Swap();
    // Records colour writes and requests them from the current context when they change; true.
    bool SetColorBufferAcces(bool write);
    // Records the depth test and writes and requests them from the current context when they change; true.
    bool SetDepthBufferAcces(bool test, bool write);
    // Records the stencil test and writes and requests them from the current context when they change; true.
    bool SetStencilBufferAcces(bool test, bool write);

    // Sizes of the shared buffers Init makes, in vertices.
    static constexpr u32 k2DRenderingVertexCount = 4096;
    static constexpr u32 kSkinningVertexCount = 65536;
    static constexpr u32 kParticleVertexCount = 65536;
    static constexpr u32 kTrailVertexCount = 2048;
    static constexpr u32 kGrassVertexCount = 65536;
    static constexpr u32 kCurveVertexCount = 1024;

    // Built-in resources and shared buffers, made by Init and released by Shutdown. Each creation returns
    // whether it succeeded; each release drops the reference and clears the field, and does nothing twice.
    bool CreateDummyTexture();
    bool CreateNoiseTexture();
    bool CreateDummyMaterial();
    // Makes the projector material and its two depth-band textures; false when one of them cannot be made.
    bool CreateProjectorMaterial();
    // Makes the unit quad of 2D rectangles; false when it cannot be made or filled.
    bool Create2DQuadBuffer();
    bool Create2DRenderingBuffer(u32 vertexCount);
    bool CreateSkinningBuffer(u32 vertexCount);
    // Makes the particle buffer with the corner coordinates of every whole quad written in.
    bool CreateParticleBuffer(u32 vertexCount);
    bool CreateTrailBuffer(u32 vertexCount);
    // Makes the grass buffer with the corner coordinates of every whole quad written in.
    bool CreateGrassBuffer(u32 vertexCount);
    bool CreateCurveBuffer(u32 vertexCount);
    // Keeps the skinning buffer when it holds more than vertexCount vertices, else makes one of exactly that many.
    bool CheckSkinningBuffer(u32 vertexCount);
    void ReleaseDummyTexture();
    void ReleaseDummyMaterial();
    void ReleaseNoiseTexture();
    // Releases the projector material and both depth-band textures.
    void ReleaseProjectorMaterial();
    void Destroy2DRenderingBuffer();
    void Destroy2DQuadBuffer();
    void DestroySkinningBuffer();
    void DestroyParticleBuffer();
    void DestroyTrailBuffer();
    void DestroyGrassBuffer();
    void DestroyCurveBuffer();

    // Pipeline configurations. SetupVPUConfig fills every vertex field but the texture generation modes and
    // matrices, and the skinning flags, from the draw's sources, material, pass lights, fog and palette; it needs
    // a vertex source. SetupFPUConfig fills the fragment record from the material, its maps and overrides, the
    // lights, fog and the context's alpha test; it needs a material. Both return true.
    bool SetupVPUConfig();
    bool SetupFPUConfig();
    // Pack a record into its 32-bit program identifier; 0 when the device has no programs of that kind.
    u32 GetGenericVertexProgramID(const VPUConfig& config) const;
    u32 GetGenericFragmentProgramID(const FPUConfig& config) const;
    // Return the ARB program text of an identifier, ending in "END"; valid until the next text of the kind,
    // null only when memory for it ran out. The vertex text also depends on the texture unit count and the
    // vertex program local parameter count, and reports the number of bone matrices it declares.
    const char* GenGenericProgramString_ARBVP(u32 identifier, u16* paletteSize) const;
    const char* GenGenericProgramString_ARBFP(u32 identifier) const;

    // Program caches. The front ends dispatch on the back end; every back end but OpenGL refuses. Compile* fill the
    // record from a program text; the creators compile an identifier's or number's program into its cache.
    bool CompileVertexProgram(VertexProgram& program, const char* text);
    bool CompileFragmentProgram(FragmentProgram& program, const char* text);
    // True when compiled and cached; a refused text is not remembered.
    bool CreateGenericVertexProgram(u32 identifier);
    // True when the number is cached, already or now; a refused text is tried again next time.
    bool CreateSpecialVertexProgram(u32 number);
    // Deletes one program; true.
    bool DestroyVertexProgram(u32 id);
    bool CreateGenericFragmentProgram(u32 identifier);
    // True when the number is cached and usable; a refused text stays refused until the caches are emptied.
    bool CreateSpecialFragmentProgram(u32 number);
    bool DestroyFragmentProgram(u32 id);
    // Linked programs: refused, no back end here links programs.
    bool CreateGenericLinkedProgram(u64 key);
    bool CreateSpecialLinkedProgram(u64 key);
    bool DestroyLinkedProgram(u32 id);
    // Makes the special vertex and fragment programs current in the context, creating them on first use; false
    // (with no program of the failed kind current) when either cannot be had.
    bool SetupSpecialLinkedProgram(u32 vertexNumber, u32 fragmentNumber);
    // Points a context's four linked-program words at a linked program and its parameter tables (all null
    // without one); whether there is one.
    static bool BindLinkedProgram(void* (&words)[4], const LinkedProgram* linked);
    // Delete every program of both caches of the kind and empty them, keeping their storage.
    void DestroyVertexPrograms();
    void DestroyFragmentPrograms();
    void DestroyLinkedPrograms();
    // Drops every program; the next draws compile what they need again. True.
    bool ReloadShaders();
    // Whether the back end links vertex and fragment programs; never with OpenGL.
    bool HasLinkedPrograms() const { return oCaps.aiUnusedByGL[6] != 0; }
    // Return the fixed program text of a special number: "" for a number without a program, and for fragment
    // programs null when the device cannot run it.
    const char* GenSpecialProgramString_ARBVP(u32 number) const;
    const char* GenSpecialProgramString_ARBFP(u32 number) const;
    // OpenGL bodies of the program operations.
    bool CompileVertexProgram_GL(VertexProgram& program, const char* text);
    bool CompileFragmentProgram_GL(FragmentProgram& program, const char* text);
    bool CreateGenericVertexProgram_GL(u32 identifier);
    bool CreateSpecialVertexProgram_GL(u32 number);
    bool DestroyVertexProgram_GL(u32 id);
    bool CreateGenericFragmentProgram_GL(u32 identifier);
    bool CreateSpecialFragmentProgram_GL(u32 number);
    bool DestroyFragmentProgram_GL(u32 id);

    // Vertex pipeline of a draw. SetupVPU runs before the fragment set-up, SetupVPU2 after it; the immediate
    // drawing modes call SetupVPU_Streams alone after setting the device's sources.
    // Fills the vertex configuration, then skins and binds the streams by the path in use; false only when the
    // configuration cannot be made.
    bool SetupVPU();
    // Fixed-function path: processor skinning when the source is skinned, then the streams; true.
    bool SetupVPU_FFP();
    // Program path: height-fog parameters, skinning on the GPU or the processor, then the streams; true.
    bool SetupVPU_PFP();
    // Writes three rows per bone of the palette into the vertex program locals from local 2 on; true.
    bool SetupVPU_SkinningVP();
    // Skins the vertex source into the shared skinning buffer; false only when that buffer cannot be made large
    // enough. A draw it cannot skin (no palette, no buffer, a refused lock) is drawn from its own vertices.
    bool SetupVPU_SkinningC();
    // Binds the context's nine vertex streams from the draw's sources; true.
    bool SetupVPU_Streams();
    // The opening of the immediate drawing modes: `vertices` and `colours` (null for none) become the vertex and
    // colour sources, with no index or tangent source; then the viewport, the render state and the streams.
    void SetupImmediateSources(GFXVertexBuffer* vertices, GFXVertexBuffer* colours);
    // Binds the generic vertex program when programs are in use; false when none can be had.
    bool SetupVPU2();
    // Nothing to bind without vertex programs; true.
    bool SetupVPU2_FFP() { return true; }
    // Makes the generic vertex program of the configuration current, compiling it on first use; false, with no
    // vertex program current, when it cannot be had.
    bool SetupVPU2_PFP();

    // Whether textures of the format carry an alpha channel.
    static bool FormatHasAlpha(u32 format);
    // Combines a material colour with an override colour by the override's alpha (0 keeps the material's, 255
    // takes the override's four bytes).
    static GFXColor BlendOverriddenColor(GFXColor material, GFXColor overridden);
    // Render states: each turns the device's inputs into requests on the current context, raising a dirty bit
    // only where a value changes; none calls the graphics API.
    // Sets the context viewport from the render target's size and viewport fractions, and the viewport aspect.
    void SetupViewport();
    // Runs every render-state step below, then asks for the less-or-equal depth test; true.
    bool SetupRS();
    // Projection (flipped when drawing upside down), view and model matrices; true.
    bool SetupRS_Matrices();
    // Line width, fill or wireframe, and depth offset; true.
    bool SetupRS_FillMode();
    // Face culling and which face, and the renormalisation of scaled normals; true.
    bool SetupRS_CullMode();
    // Which faces the model matrix makes the culled ones, and whether its scale needs normals renormalised.
    void DecideCulling(bool& cullFront, bool& normalize) const;
    // Depth writes, blending, alpha test and the effective opacity; true.
    bool SetupRS_AlphaBlending();
    // Fog; true.
    bool SetupRS_Fog();
    // Material colours, current colour and shading; true.
    bool SetupRS_Material();
    // Lighting and the pass lights in model space; true.
    bool SetupRS_Lights();

    // Creates a 2D texture with all its levels from the levels' pixels back to back (null: uninitialised); a DXT
    // texture given RGB or RGBA pixels is compressed by the driver, sides that are not powers of two make a
    // rectangle texture, and a streamed texture (usage 1) gets a pixel-unpack buffer where the driver has them.
    // False, with no texture left, when refused.
    bool CreateHardwareTexture2D(u32& handle, u32 format, u16 width, u16 height, u8 levelCount, u32 usage,
                                 const void* data, u32 dataFormat, u32& uploadBuffer, GFXColor borderColor);
    // Rewrites a rectangle of one level (0xFFFFFFFF: level 0, the others regenerated when the driver can) from
    // rows rowLength pixels long, on the texture's own target and through its pixel-unpack buffer when it has
    // one; true without work for a handle of 0 or an empty rectangle, false for pixels it cannot take.
    bool UpdateHardwareTexture2D(u32 handle, u32 level, u16 x, u16 y, u16 width, u16 height, u16 rowLength,
                                 const void* data, u32 dataFormat, u32 uploadBuffer);
    // Deletes a 2D texture and its upload buffer; nothing for names of 0.
    void DestroyHardwareTexture2D(u32 handle, u32 uploadBuffer);
    // Creates a cube texture of six square faces of `size` texels; faceData holds one pointer per face (+X, -X,
    // +Y, -Y, +Z, -Z), each to that face's levels back to back. Null (or a null face) leaves texels uninitialised.
    bool CreateHardwareTextureCUBE(u32& handle, u32 format, u16 size, u8 levelCount, const void* const* faceData,
                                   u32 dataFormat);
    // Rewrites the same rectangle of one level on every face, each face from its own pointer (RGB or RGBA).
    bool UpdateHardwareTextureCUBE(u32 handle, u32 level, u16 x, u16 y, u16 width, u16 height,
                                   const void* const* faceData, u32 dataFormat);
    // Deletes a cube texture; nothing for a name of 0.
    void DestroyHardwareTextureCUBE(u32 handle);
    // Creates a depth render buffer of format 14, 15 or 16.
    bool CreateHardwareRenderBuffer(u32& handle, u32 format, u16 width, u16 height);
    // Deletes a render buffer; nothing for a name of 0.
    void DestroyHardwareRenderBuffer(u32 handle);

    // Creates a hardware vertex buffer of `size` bytes with no data (usage 1: rewritten often); false, with a
    // handle of 0, when the device is not initialised or has no hardware vertex buffers.
    bool CreateHardwareVertexBuffer(u32& handle, u32 vertexFormat, u32 size, u32 usage);
    // Copies `size` bytes to `offset` of the buffer; option 1 first drops its old content. False for a handle
    // of 0 or no data.
    bool UpdateHardwareVertexBuffer(u32 handle, u32 offset, u32 size, const void* data, u8 option);
    // Deletes a hardware vertex buffer; nothing for 0.
    void DestroyHardwareVertexBuffer(u32 handle);
    // Creates a hardware index buffer, as CreateHardwareVertexBuffer does for vertices.
    bool CreateHardwareIndexBuffer(u32& handle, u32 indexSize, u32 size, u32 usage);
    // Copies bytes into a hardware index buffer, as UpdateHardwareVertexBuffer does for vertices.
    bool UpdateHardwareIndexBuffer(u32 handle, u32 offset, u32 size, const void* data, u8 option);
    // Deletes a hardware index buffer; nothing for 0.
    void DestroyHardwareIndexBuffer(u32 handle);

    // Blends one 2D rectangle over the whole viewport: the colour's red, green and blue halved (the half scale of
    // 2D colours), alpha = factor x 255 (0 at or below 0, 255 at or above 1). Draws nothing when 2D drawing cannot
    // begin; true.
    bool BlendColor(GFXColor colour, float factor);
    // Whether the device can draw projected maps: it made its projector material.
    bool SupportsProjectors() const { return apProjectorResources[0] != nullptr; }
    // Whether lighting can be computed per pixel: the generated vertex and fragment programs carry it.
    bool SupportsPerPixelLighting() const { return oCaps.bVertexPrograms && oCaps.bFragmentPrograms; }
    // Whether blended shapes may first fill their depth alone: only on hardware, where a depth-only pass is
    // cheap; a software rasteriser would pay for the geometry twice.
    bool SupportsZShellPrePass() const { return oCaps.bHardwareRendering && oCaps.bVertexPrograms; }

    // Draws the vertex source as the current primitive type, through the index source when there is one, from
    // the current context's streams after applying its state. Nothing without a vertex source.
    void DrawPrimitives();

    // Draws the sources (an ocean subset) as a sea: with vertex and fragment programs the ocean programs mix the
    // reflection, refraction, normal and foam maps (any may be null) by the Fresnel, noise and distance terms;
    // without them the reflection map, flipped and projected on the screen, is combined with the vertex colour.
    // Always true.
    bool DrawOcean(GFXColor cSurfaceColor, GFXTexture* pReflectionMap, GFXTexture* pRefractionMap,
                   GFXTexture* pNormalMap, float fNormalMapTiling, GFXTexture* pFoamMap, float fFoamMapTiling,
                   float fWavesAmplitude, float fReflectionNoiseScale, float fRefractionNoiseScale,
                   float fFresnelPower, float fFresnelBias, float fSurfaceColorMaxDistance, bool bWireframe);
    // Returns the foam's height scale of the ocean program: 1 / (half the amplitude), at least 0.001, and 0.001
    // for an amplitude too small to divide by.
    static float ComputeOceanFoamScale(float wavesAmplitude);

    // Immediate drawing of particles, trails and curves. Each mode is bracketed by its Begin and End, writes its
    // vertices into its shared buffer, appending after the run before and starting again at vertex 0 when a run
    // would not end strictly below the buffer's end, and draws the run it wrote with DrawPrimitives. Colours go
    // into the vertices as the bytes red, green, blue, alpha. The brackets and draws are virtual, as the 2D calls
    // are, so that a recording device can stand in for the renderer's effects.
    // Enters particle drawing: context reset, the particle buffer as vertex and colour source, blended, alpha-
    // tested, unlit, flat, stage 0 = texture x vertex colour. False, outside the bracket, only without fixed-
    // function stages when the special programs cannot be had.
    virtual bool DrawParticlesBegin();
    // Draws the particles as quads facing the camera (or lying flat when facingUp), spun by their angle when
    // rotated, their alpha times the opacity; objectSpace turns the axes by the inverse model matrix. Only the
    // first particles one buffer holds (16384 as quads) are drawn. Always true.
    virtual bool DrawParticles(const GFXParticle* particles, u32 count, GFXTexture* texture, bool additive,
                               bool objectSpace, float opacity, bool facingUp, bool rotated);
    // Leaves particle drawing: no vertex or colour source; true.
    virtual bool DrawParticlesEnd();
    // Enters trail drawing as DrawParticlesBegin does, from the trail buffer, smooth, repeated along v, without
    // mipmaps.
    virtual bool DrawTrailBegin();
    // Draws a trail instance's live segments as triangle strips, cut after each paused segment, narrowing and
    // changing colour with age; the alpha times the opacity. A ring of more than 1023 live segments draws its
    // newest 1023. Always true.
    virtual bool DrawTrail(const GFXPolygonTrailInstance* trail, float opacity);
    // Leaves trail drawing: no vertex or colour source; true.
    virtual bool DrawTrailEnd();
    // Enters curve drawing: the curve buffer as sources, one-pixel lines, depth-tested, blended, untextured,
    // unlit; the context is not reset. True.
    virtual bool DrawCurveBegin();
    // Draws the curve as a line strip from its start colour towards its end colour (the opacity scales the
    // change of alpha): the control points of a poly-line, four samples a segment of a spline. Only the first
    // 1024 vertices of a longer curve are drawn. Always true.
    virtual bool DrawCurve(const GFXCurve& curve, bool additive, float opacity);
    // Leaves curve drawing; the sources and state stay. True.
    virtual bool DrawCurveEnd();
    // Enters grass drawing: context reset, the grass buffer as vertex and colour source, solid, depth-tested and
    // written, alpha-tested, blended, unlit, flat, stage 0 = texture x vertex colour clamped in u and v. True.
    virtual bool DrawGrassBegin();
    // Draws `count` grass instances as quads placed by their matrices, in batches of a buffer each (16384 as quads);
    // fragments whose alpha is not above alphaRef are discarded; a positive windAmplitude sways the tops, in the
    // special vertex program when vertex programs are used and a texture is given, else on the processor. True.
    virtual bool DrawGrass(const GFXEntityAnchor* anchors, u32 count, GFXTexture* texture, float alphaRef,
                           float windAmplitude, float windSpeed, u8 filteringMode);
    // Leaves grass drawing: no vertex or colour source; true.
    virtual bool DrawGrassEnd();
    // Moves a grass quad's two top corners by the wind at that phase: each by one offset on x, y and z,
    // amplitude x cos(phase + x) x sin(phase + z) for the top right, x sin(phase + x) x cos(phase + z) for the left.
    static void ComputeGrassSway(Vector3& topRight, Vector3& topLeft, float phase, float amplitude);
    // The bracket opening particles and trails share: the buffer as vertex and colour source, the blended and
    // alpha-tested states, stage 0's combiners, clamping in u (v repeated or clamped) and filters.
    bool DrawImmediateBegin(GFXVertexBuffer* buffer, bool smoothShading, bool repeatV, u32 minFilter);

    // Editor markers in immediate mode, with the matrices set in the device, on top of the context's state.
    // The ground grid in the plane y = 0: cellCount lines a side at cellSize spacing, every tenth darker, and the
    // axes (+x red, +y green, +z blue when highlighted). False when GL is not bound (no glColor4f).
    bool DrawGrid(float cellSize, u32 cellCount, bool highlightAxes);
    // Draws count points of three floats each, `stride` bytes apart, in one colour and size. False when GL is not
    // bound (no glVertex3f).
    bool DrawPoints(const void* points, u32 count, u32 stride, GFXColor colour, u32 pointSize);
    // OpenGL bodies of DrawGrid and DrawPoints.
    bool DrawGrid_GL(float cellSize, u32 cellCount, bool highlightAxes);
    bool DrawPoints_GL(const void* points, u32 count, u32 stride, GFXColor colour, u32 pointSize);

    // 2D drawing over the frame. x runs from -1 (left) to 1 (right) across the viewport and y from -1 (bottom) to 1
    // (top); rotations are radians, clockwise, about the rectangle's centre. Red, green and blue are on a half
    // scale (0x80 draws a texture unchanged), alpha as given. Blend modes: 0 alpha blending, 1 the frame times the
    // colour, 2 additive, any other keeps the factors in force. Shapes and texts go between Draw2DBegin and
    // Draw2DEnd and share a ring of 2D vertices across brackets and frames.
    // Enters 2D drawing: context reset, lights emptied, the 2D projection (turned by the screen rotation), the 2D
    // sources and states. False, outside the bracket, only without fixed-function stages when the 2D programs
    // cannot be made.
    virtual bool Draw2DBegin();
    // Leaves 2D drawing: line smoothing off, no sources and no material; true.
    virtual bool Draw2DEnd();
    // Draws a line from `from` to `to` with the white texture; true.
    bool Draw2DLine(const Vector2& from, const Vector2& to, GFXColor colour, u8 blendMode);
    // Draws a rectangle, filled or outlined, with the texture (null: white) cropped by the fractions of its sides
    // and mapped by u = scaleU x f + offsetU along the width (v likewise up the height); clamp and filter flags
    // are non-zero for clamping and linear filtering. False only when the 2D programs cannot be bound.
    virtual bool Draw2DRectangle(const Vector2& minCorner, const Vector2& maxCorner, float rotation, bool filled,
                                 GFXColor colour, u8 blendMode, const GFXTexture* texture, float cropLeft,
                                 float cropRight, float cropTop, float cropBottom, float offsetU, float offsetV,
                                 float scaleU, float scaleV, u8 clampU, u8 clampV, u8 filtered);
    // Draws the ellipse inscribed in the rectangle, as Draw2DRectangle but ignoring the crops.
    virtual bool Draw2DEllipsoid(const Vector2& minCorner, const Vector2& maxCorner, float rotation, bool filled,
                                 GFXColor colour, u8 blendMode, const GFXTexture* texture, float cropLeft,
                                 float cropRight, float cropTop, float cropBottom, float offsetU, float offsetV,
                                 float scaleU, float scaleV, u8 clampU, u8 clampV, u8 filtered);
    // Draws a rectangle with rounded corners of the radius (in y units, limited to half the smaller side), as
    // Draw2DRectangle; nothing, and true, for a width or height below 1e-6.
    virtual bool Draw2DRoundRectangle(const Vector2& minCorner, const Vector2& maxCorner, float rotation,
                                      bool filled, GFXColor colour, u8 blendMode, const GFXTexture* texture,
                                      float cropLeft, float cropRight, float cropTop, float cropBottom,
                                      float offsetU, float offsetV, float scaleU, float scaleV, u8 clampU, u8 clampV,
                                      u8 filtered, float cornerRadius);
    // Lays the text out in the rectangle with the font (null: the default font) in one draw call and draws the
    // caret (a byte index, 0xFFFF none) as a line; only the first bytes the 2D buffer holds as glyphs (1024, or 682
    // without quads) are read. Alignments: horizontal 0 centred, 1 left, 2 right, 3 justified; vertical 0 centred,
    // else top. The unnamed parameters are not read. False without a font or glyph texture, or when the 2D
    // programs cannot be bound; true otherwise, also when nothing is drawn.
    virtual bool Draw2DText(const Vector2& minCorner, const Vector2& maxCorner, float rotation, const char* text,
                            bool utf8, bool rightToLeft, GFXFont* font, GFXColor colour, u8 blendMode,
                            float textHeight, u8 horizontalAlignment, u8 verticalAlignment, bool fixedWidth,
                            float letterSpacing, float lineSpacing, u16 cursor, GFXColor cursorColour, u16, u16, float,
                            float, float clipTop, float clipBottom, bool mipmaps, GFXVertexBuffer*);
    // Drawing away from the window (GFXDevice_RenderToTexture.cpp). Every refusal makes no GL call; a pair GL
    // cannot draw into binds back what was bound before, records no target and logs one warning. The depth
    // object is attached by its kind: usage 3 as a render buffer, any other as a texture.
    // Draws the frame into the colour texture and the depth object through the effects' framebuffer object;
    // false when either is null, the texture mode is on, framebuffer objects are missing, or neither the colour
    // texture is a render target nor the depth a render buffer.
    bool EnableRenderToFramebuffer(GFXTexture* colour, GFXTexture* depth);
    // Draws into the window again after EnableRenderToFramebuffer; true.
    bool DisableRenderToFramebuffer();
    // Draws into the colour texture with its depth object, or (colour null) into a depth texture of usage 2
    // alone, through a second framebuffer object; inside the framebuffer mode it returns to that mode's object.
    // False, with the binding kept, for a colour without depth or a pair as EnableRenderToFramebuffer refuses.
    virtual bool EnableRenderToTexture(GFXTexture* colour, GFXTexture* depth);
    // Draws where it drew before EnableRenderToTexture; true.
    virtual bool DisableRenderToTexture();
    // Draws into the pixel buffer through its own context, keeping the current one to come back to; false for
    // a null buffer, one whose context cannot be made current, or while drawing into a pixel buffer already.
    bool EnableRenderToPBuffer(GFXPBuffer* buffer);
    // Copies what was drawn into the pixel buffer's texture and makes the kept context current again; the
    // result of that switch (true when no pixel buffer was drawn into).
    bool DisableRenderToPBuffer();
    // Post-effect drawing (GFXDevice_PostEffects.cpp): full-screen quads through special programs, each reading
    // one or two textures. A primitive belongs between DrawSfxBegin and DrawSfxEnd; each returns false, drawing
    // nothing, for a null texture or when its programs cannot be had.
    // How a primitive lays its colour over the frame (opacity below 1 / 1 or more).
    enum SfxBlendType : u32 {
        kSfxBlendOpacity = 0,     // source x alpha, the frame dropped / no blending
        kSfxBlendAlpha = 1,       // alpha blending / no blending
        kSfxBlendModulate = 2,    // the frame times the colour
        kSfxBlendModulate2X = 3,  // twice the frame times the colour
        kSfxBlendAdd = 4          // the colour times alpha added
    };
    // Requests the blend state of the blend type for the opacity; any other type leaves the state alone.
    void SetupAlphaBlending(SfxBlendType type, float opacity);
    // Opens a post-effect block: context reset, no lights, the unit quad over the whole viewport, every stage
    // clamped, linear and empty; true.
    bool DrawSfxBegin();
    // Closes the block: no sources, no material, the pass cleaned up; true.
    bool DrawSfxEnd();
    // Copies the texture (fixed-function when programs are off); alpha = opacity.
    bool DrawSfxByPass(GFXTexture* texture, SfxBlendType blend, float opacity);
    // Keeps the channels at or above `threshold` of the colour pulled toward its grey by `saturation`.
    bool DrawSfxHiPass(GFXTexture* texture, SfxBlendType blend, float opacity, float threshold, float saturation);
    // Draws the texture's grey level.
    bool DrawSfxLuminance(GFXTexture* texture, SfxBlendType blend, float opacity);
    // Pushes the colours away from middle grey by `contrast`, which is also the opacity.
    bool DrawSfxContrast(GFXTexture* texture, SfxBlendType blend, float contrast);
    // Draws the grey level tinted by (r, g, b).
    bool DrawSfxMonochrome(GFXTexture* texture, SfxBlendType blend, float opacity, float r, float g, float b);
    // Seven-tap blurs along U and along V.
    bool DrawSfxBlur3U(GFXTexture* texture, SfxBlendType blend, float opacity);
    bool DrawSfxBlur3V(GFXTexture* texture, SfxBlendType blend, float opacity);
    // Draws first x saturation + second.
    bool DrawSfxSaturation(GFXTexture* first, SfxBlendType blend, float opacity, GFXTexture* second,
                           float saturation);
    // Draws the colour texture faded by the depth texture's depth between the camera's near and far distances.
    bool DrawSfxDepthBlend(GFXTexture* colour, SfxBlendType blend, float opacity, GFXTexture* depth, float zNear,
                           float zFar, float c, float d);
    // Draws the texture through waves moving with the device's clock.
    bool DrawSfxDistortion(GFXTexture* texture, SfxBlendType blend, float opacity, float strength, float frequency,
                           float size);
    // Smears the colour along each pixel's motion between the two camera matrices.
    bool DrawSfxVelocityBlur(GFXTexture* colour, SfxBlendType blend, float opacity, GFXTexture* depth,
                             const Matrix44& previous, const Matrix44& currentInverse);
    // Draws one colour, its channels times the opacity.
    bool DrawSfxColor(GFXColor colour, SfxBlendType blend, float opacity);
    // Empty in this player: draw nothing; false (SSAO, depth outline) or true (the edge passes).
    bool DrawSfxSSAO(GFXColor, SfxBlendType, float, float, GFXTexture*, float, float) { return false; }
    bool DrawSfxDepthOutline(GFXColor, SfxBlendType, float, float, GFXTexture*, float, float) { return false; }
    bool DrawSfxSobelU(GFXTexture*, SfxBlendType, float) { return true; }
    bool DrawSfxSobelV(GFXTexture*, SfxBlendType, float) { return true; }

    // The shadow pass (GFXDevice_Shadows.cpp): receivers drawn again over the frame, which is multiplied by
    // white where lit and by the shadow ambient colour where up to four shadow maps put them in shadow.
    // Binds the maps from 0 while present, each to its stage; false, changing nothing, without map 0.
    bool DrawShadowBegin();
    // Draws the current sources as one receiver (with `fixedFunction`, no fragment program); true.
    bool DrawShadow(bool fixedFunction);
    // Turns depth comparison off on the depth maps' stages and leaves the pass; true.
    bool DrawShadowEnd();
    // Binds shadow colour texture 0, a screen-space shadow picture projected onto the receivers.
    bool DrawSoftShadowBegin();
    // Draws the current sources as one soft-shadow receiver; true.
    bool DrawSoftShadow();
    // Leaves the soft-shadow pass; true.
    bool DrawSoftShadowEnd();
    // Bind shadow map i to the stage by its kind; the pixel buffer's answer is its binding's, the others true.
    bool SetupShadowPBuffer(u8 index, unsigned int stage);
    bool SetupShadowDepthTexture(u8 index, unsigned int stage);
    bool SetupShadowColorTexture(u8 index, unsigned int stage);
    // Nothing to release.
    void ReleaseShadowPBuffer(u8) {}

    // Occlusion queries, counting the samples that pass the depth test between a begin and an end.
    // Makes a query name; false without occlusion queries (asked before the back end) or when none is given.
    bool CreateOcclusionQuery(u32& query);
    // Deletes a query; nothing for 0.
    void DestroyOcclusionQuery(u32 query);
    // Starts counting into the query; false for 0.
    bool BeginOcclusionQuery(u32 query);
    // Ends the counting in progress, whatever the name.
    void EndOcclusionQuery(u32 query);
    // Stores the query's sample count when the driver has it; false, the out value untouched, while it has not
    // or for 0. Never waits.
    bool CheckOcclusionQuery(u32 query, u32& samples);
    // OpenGL bodies of the above.
    bool EnableRenderToFramebuffer_GL(GFXTexture* colour, GFXTexture* depth);
    bool DisableRenderToFramebuffer_GL();
    bool EnableRenderToTexture_GL(GFXTexture* colour, GFXTexture* depth);
    bool DisableRenderToTexture_GL();
    bool EnableRenderToPBuffer_GL(GFXPBuffer* buffer);
    bool DisableRenderToPBuffer_GL();
    bool CreateOcclusionQuery_GL(u32& query);
    void DestroyOcclusionQuery_GL(u32 query);
    bool BeginOcclusionQuery_GL(u32 query);
    void EndOcclusionQuery_GL();
    bool CheckOcclusionQuery_GL(u32 query, u32& samples);
    // Whether the number is one of the back ends this platform lacks (2 to 6): their operations answer the
    // neutral value and change nothing.
    static bool IsInactiveDriver(u32 driver) { return driver >= kDriverGLES && driver <= kDriverGU; }
    // The context that was current when drawing into a pixel buffer began; null otherwise.
    static GFXDeviceContext* pBackupContext;
    // Steps the 2D shapes and the text share.
    // The colour as the fixed-function stages want it: red, green and blue doubled (saturated) on a device with
    // neither combine, nor fragment programs, nor the combiner flag, which has nothing else to double them;
    // unchanged otherwise.
    GFXColor Prepare2DColor(GFXColor colour) const;
    // Requests the colour as current colour, emission and texture factor.
    void Request2DColor(GFXColor colour);
    // Returns the model matrix that turns a shape about the rectangle's centre, keeping its proportions in
    // pixels; the identity for a rotation below 1e-6.
    Matrix44 Compute2DModelMatrix(const Vector2& minCorner, const Vector2& maxCorner, float rotation) const;
    // Shape set-up: model matrix, texture, sampling, blending (or the opaque shortcut), program and colour.
    // False when the 2D programs cannot be bound.
    bool Setup2DShape(const Vector2& minCorner, const Vector2& maxCorner, float rotation, bool filled,
                      GFXColor colour, u8 blendMode, const GFXTexture* texture, u8 clampU, u8 clampV, u8 filtered);
    // Gives stage 0 the texture (null: the white dummy texture).
    void Setup2DTexture(const GFXTexture* texture);
    // Requests stage 0's addressing (0x15 clamp, 0x13 repeat) and filters (linear or nearest).
    void Setup2DSampling(bool clampU, bool clampV, bool filtered);
    // Blending, alpha test and factors of the mode, with stage 1 whitening the transparent parts of mode 1.
    void Setup2DBlending(u8 blendMode);
    // Without fixed-function stages: binds special programs 5 and 42 (43 for a rectangle texture) with the
    // identity texture offset and scale; false when they cannot be bound. True with fixed-function stages.
    bool Setup2DProgram(const GFXTexture* texture);
    // Reserves `count` vertices of the 2D ring (appended, or from 0 with a discard when they would not end below
    // its end) and locks them; returns the locked data, or null when the lock fails.
    u8* Lock2DVertices(u32 count);
    // Writes vertex `index` of the locked range: (x, y, 0) and the texture coordinates (u, v).
    void Write2DVertex(u8* data, u32 index, float x, float y, float u, float v) const;
    // Unlocks the range written, moves the ring past it and draws it as the primitive type.
    void Draw2DVertices(u32 count, u32 primitiveType);

    // Texture stages, fragment pipeline and the draw call. The stage bindings request the map, its filters,
    // wrapping and coordinate mapping on one stage of the current context; each returns true.
    // Binds the base map: the override, else the material's map, else the dummy texture.
    bool SetupBaseTexture(u32 stage);
    // Binds the effect map as SetupBaseTexture binds the base map.
    bool SetupEffectTexture(u32 stage);
    // Binds the lightmap, clamped to its edges, with the lightmap's mapping modifier.
    bool SetupLightMapTexture(u32 stage);
    // Bind the material's normal or specular map with the material's filters and wrapping.
    bool SetupNormalTexture(u32 stage);
    bool SetupSpecularTexture(u32 stage);
    // Bind the built-in dummy or noise texture, repeated and unfiltered.
    bool SetupDummyTexture(u32 stage);
    bool SetupNoiseTexture(u32 stage);
    // Requests the material's wrap modes, filters and anisotropy on the stage; mipmapped filters only when the
    // bound texture has mipmaps.
    void SetupTextureFilteringAndAddressing(const GFXMaterial* material, u32 stage, bool withoutMipmaps);
    // Returns the matrix from model space to the coordinates of a map projected on the screen: the tile the view
    // draws, then 0..1 across the screen, upside down when `flipped`.
    Matrix44 ComputeProjectiveTextureMatrix(bool flipped) const;
    // Requests the coordinate generation and texture matrix of a mapping modifier (may be null) followed by an
    // additional offset, scale and rotation (z: angle, x and y: centre); the identity leaves the matrix alone.
    void SetupTextureMappingModifier(const GFXMaterial::TextureMappingModifier* modifier, const Vector2& offset,
                                     const Vector2& scale, const Vector3& rotation, u32 stage);
    // The fragment stage of a pass: fills the fragment configuration, then binds the maps and the combiners or
    // the fragment program. False when the configuration or the program cannot be had.
    bool SetupFPU();
    // Fixed-function path: maps and texture combiners by the texture effect; true.
    bool SetupFPU_FFP();
    // Program path: maps in the program's unit order, the generic fragment program and its parameters; false
    // when no program can be found or made.
    bool SetupFPU_PFP();

    // What the caller draws with Draw; 15 everywhere but in one shape draw, and nothing depends on it.
    enum DrawPass : u32 { kDrawPassSingle = 1, kDrawPassAll = 15 };
    // Draws the vertex source with the material, lit by the frame's lights in as many passes as the per-pass
    // limits need, then one additive pass per projector when asked. True when drawn or when there was nothing
    // to draw; false when no pass could be set up even with one light per pass.
    bool Draw(bool bWireframe, bool bReverseCulling, DrawPass ePass, float fOpacity, float fDepthBias,
              float fLineWidth);
    // Unbinds the pass's programs and clears the per-draw pipeline words after each drawn pass.
    void PostDrawCleanup();

    // Drawing again without setting up. Most shapes are drawn as the one before them was but for their model
    // matrix, and the set-up costs more than the draw: when nothing the set-up reads has changed since the last
    // draw of a single pass, except the model matrix and its inverse, and the context is as that draw left it,
    // Draw puts the context's requested state back as that draw had it, sets the matrices and the lights in
    // model space anew, and repeats the call. A set-up that reads what changes while its inputs stay (the
    // clock, clips, movies, render and pixel maps, the model matrix in coordinate generation or height fog,
    // skinning) is not kept. On by default; off, every draw is set up in full.
    bool bRedrawUnchangedDraws = true;
    // The draws made again so since the device was made.
    u32 iRedrawCount = 0;
    // A vertex or index buffer as the set-up and the call read it.
    struct RedrawBuffer {
        const void* pBuffer;
        const void* pData;
        u32 iHardware;
        u32 iCount;
        u32 iUsed;
        u32 aiLayout[3];  // stride, format and sets; or index size and range
    };
    // What the last draw kept for a redraw was set up from, besides the device's inputs. Textures need no
    // record: the material's revision and the inputs name the same ones, and creating, filling or deleting a
    // texture binds textures outside the context, which ends every redraw.
    struct RedrawRecord {
        static constexpr u32 kMaxLights = 16;
        static constexpr u32 kBufferCount = 5;
        // The device's own settings the set-up reads, and the draw's: compared in one go.
        struct Settings {
            GFXDeviceContext* pContext;
            u64 iMaterialRevision;
            u32 aiLimits[3];  // lights per pass: directional, point, all
            bool abModes[6];  // shadow, 2D, particles, trail, grass, curve
            bool bCullFront;
            bool bNormalize;
        };
        bool bValid;     // a draw is kept
        bool bVolatile;  // the pass being set up read something that changes while the inputs stay
        Settings oSettings;
        u32 iLightCount;
        const GFXLight* apLights[kMaxLights];  // the four light lists one after another
        GFXLight aLights[kMaxLights];
        RedrawBuffer aBuffers[kBufferCount];
        VPUConfig oVPUConfig;
        FPUConfig oFPUConfig;
        alignas(16) u8 aInputs[sizeof(InputDatas)];
    };
    RedrawRecord oRedraw = {};
    // Starts watching a pass's set-up: nothing volatile read yet.
    void BeginRedrawWatch() { oRedraw.bVolatile = false; }
    // Notes that the set-up read something that changes while its inputs stay.
    void NoteRedrawVolatile() { oRedraw.bVolatile = true; }
    // Asks the context to record the pass's draw call when its set-up can be kept.
    void RecordPassForRedraw();
    // Keeps the draw just made, when its one pass was recorded; else keeps nothing.
    void KeepForRedraw();
    // Makes the kept draw again under the current model matrix when nothing else changed; false otherwise,
    // with nothing done.
    bool Redraw();
    // The settings a kept draw is compared by, as they are now.
    RedrawRecord::Settings GetRedrawSettings() const;

    // OpenGL body of Init: detects the capabilities on the current render target and prepares the device.
    bool Init_GL(u16 x, u16 y, u16 width, u16 height, bool fullScreen, bool bReserved, u8 samples, bool fsfxSupport,
                 void* window, bool bLowRenderLevel, bool bFailSafe);
    // OpenGL body of Shutdown: releases both render targets and leaves no context current.
    bool Shutdown_GL();
    // Makes the built-in resources and shared buffers in their order; false at the first that cannot be made,
    // with none of them left.
    bool CreateBuiltInResources();
    // Releases every built-in resource and shared buffer that exists.
    void ReleaseBuiltInResources();
    // The material's emission with the scene's ambient light on its ambient colour, overrides applied; 0 for a
    // pre-lit receiver drawn with its own light.
    GFXColor ComputeEmissive() const;
    // Makes a particle or grass buffer into `field` with the corner coordinates of every whole quad written in.
    bool CreateQuadBuffer(GFXVertexBuffer*& field, u32 vertexCount);
    // OpenGL bodies of the hardware texture operations.
    bool CreateHardwareTexture2D_GL(u32& handle, u32 format, u16 width, u16 height, u8 levelCount, u32 usage,
                                    const void* data, u32 dataFormat, u32& uploadBuffer, GFXColor borderColor);
    bool UpdateHardwareTexture2D_GL(u32 handle, u32 level, u16 x, u16 y, u16 width, u16 height, u16 rowLength,
                                    const void* data, u32 dataFormat, u32 uploadBuffer);
    void DestroyHardwareTexture2D_GL(u32 handle, u32 uploadBuffer);
    bool CreateHardwareRenderBuffer_GL(u32& handle, u32 format, u16 width, u16 height);
    void DestroyHardwareRenderBuffer_GL(u32 handle);
    bool CreateHardwareTextureCUBE_GL(u32& handle, u32 format, u16 size, u8 levelCount, const void* const* faceData,
                                      u32 dataFormat);
    bool UpdateHardwareTextureCUBE_GL(u32 handle, u32 level, u16 x, u16 y, u16 width, u16 height,
                                      const void* const* faceData, u32 dataFormat);
    void DestroyHardwareTextureCUBE_GL(u32 handle);
    // OpenGL body of DrawPrimitives.
    void DrawPrimitives_GL();
    // OpenGL body of CreateWindowRenderTarget.
    GFXRenderTarget* CreateWindowRenderTarget_GL(u16 x, u16 y, u16 width, u16 height, bool fullScreen, bool bReserved,
                                                 u8 samples, void* window, bool bFailSafe);
    // OpenGL body of SetSwapInterval: applies it to both contexts of the window when the driver lets it; true.
    bool SetSwapInterval_GL(int interval);
    // OpenGL bodies of the hardware buffer operations.
    bool CreateHardwareVertexBuffer_GL(u32& handle, u32 vertexFormat, u32 size, u32 usage);
    bool UpdateHardwareVertexBuffer_GL(u32 handle, u32 offset, u32 size, const void* data, u8 option);
    void DestroyHardwareVertexBuffer_GL(u32 handle);
    bool CreateHardwareIndexBuffer_GL(u32& handle, u32 indexSize, u32 size, u32 usage);
    bool UpdateHardwareIndexBuffer_GL(u32 handle, u32 offset, u32 size, const void* data, u8 option);
    void DestroyHardwareIndexBuffer_GL(u32 handle);

    // Back end and status.
    u32 eDriver;
    Caps oCaps;
    bool bInitialized;
    // Whether textures may hand RGB and RGBA pixels to the driver to be stored block-compressed.
    bool bCompressTexturesOnUpload = true;

    // Render targets and built-in resources.
    GFXRenderTarget* pDefaultRenderTarget;
    GFXFont* pDefaultFont;
    GFXMaterial* pDummyMaterial;
    GFXTexture* pDummyTexture;
    GFXVertexBuffer* p2DQuadBuffer;
    GFXTexture* pNoiseTexture;
    Resource* apProjectorResources[3];

    // Render-to-target state.
    u32 iFramebufferModePrevious;
    u32 iFramebufferModeFBO;
    u32 iTextureModePrevious;
    u32 iTextureModeFBO;

    // Shared dynamic buffers with the vertex positions their drawing keeps.
    GFXVertexBuffer* p2DRenderingBuffer;
    u32 i2DFirstVertex;
    u32 i2DNextVertex;
    GFXVertexBuffer* pSkinningBuffer;
    u32 iSkinningBase;
    u32 iSkinningNext;
    GFXVertexBuffer* pParticleBuffer;
    u32 iParticleFirstVertex;
    u32 iParticleNextVertex;
    GFXVertexBuffer* pTrailBuffer;
    u32 iTrailFirstVertex;
    u32 iTrailNextVertex;
    GFXVertexBuffer* pGrassBuffer;
    u32 iGrassFirstVertex;
    u32 iGrassNextVertex;
    GFXVertexBuffer* pCurveBuffer;
    u32 iCurveFirstVertex;
    u32 iCurveNextVertex;

    // Program caches.
    IntegerHashTable<VertexProgram> aGenericVertexPrograms;
    IntegerHashTable<VertexProgram> aSpecialVertexPrograms;
    IntegerHashTable<FragmentProgram> aGenericFragmentPrograms;
    IntegerHashTable<FragmentProgram> aSpecialFragmentPrograms;
    IntegerHashTable64<LinkedProgram> aGenericLinkedPrograms;
    IntegerHashTable64<LinkedProgram> aSpecialLinkedPrograms;

    // GL object names the device created, per kind.
    Array<u32> aHardwareVertexBuffers;
    Array<u32> aHardwareIndexBuffers;
    Array<u32> aHardwareRenderBuffers;
    Array<u32> aHardwareTextures;
    Array<u32> aHardwareTextureTargets;  // the GL target of each 2D texture, in step with aHardwareTextures
    Array<u32> aHardwareCubeTextures;

    // Lights per pass.
    u32 iMaxDirLightsPerPass;
    u32 iMaxPointLightsPerPass;
    u32 iMaxLightsPerPass;

    Array<DisplayMode> aValidDisplayModes;
    InputDatas oInputDatas;

    // Settings a back end may ask of the buffers it draws; the OpenGL back end sets none of them.
    bool bRequestReversedVertexFormats;  // loaded vertex buffers turn formats 1 and 6 into 17 and 16
    bool bRequestRuntimeInterleavedVBs;  // mesh instances draw each subset from one interleaved buffer
    bool bRequestSwappedRedBlueColors;   // vertex colours come with red and blue exchanged
    // The renderer sorts opaque geometry by material before distance, to change materials less often.
    bool bSortOpaqueByMaterial = false;

    // Mode flags, set by a Begin operation and cleared by its End.
    bool bInScene;
    bool bIn2D;
    // The current target's context had no device and is served by this one until the device leaves it.
    bool bServingTargetContext;
    // The shadow-pass word: set by the shadow pass beginnings, cleared by their ends; the vertex configuration
    // then passes the eye-space position on.
    bool bInShadow;
    bool bInParticles;
    bool bInTrail;
    bool bInGrass;
    bool bInCurve;
    bool bInPostEffect;

    VPUConfig oVPUConfig;
    FPUConfig oFPUConfig;
    // The vertex source carries skinning weights (set by the pipeline set-up, cleared after each draw).
    bool bSkinning;
    // The skinning is done by the vertex program rather than the processor (same life as bSkinning).
    bool bGPUSkinning;
    // A per-vertex colour stream is bound for the draw (cleared after each draw).
    bool bVertexColorStream;
    // Storage of the last generated program texts; each stays valid until the next text of its kind.
    mutable Buffer oVertexProgramText;
    mutable Buffer oFragmentProgramText;

    Timer oTimer;
    float fSceneTime;
};

// Requests the blend factors of a 2D blend mode in the current context (modes other than 0, 1 and 2 keep the
// factors in force); blending itself is not switched on.
void GFXDevice_Draw2D_SetupAlphaBlending(unsigned char blendMode);
// Requests the blend factors of one projector pass by its blend mode; other modes leave the factors alone.
void GFXDevice_Draw_SetupProjectorAlphaBlending(unsigned char blendMode);

}  // namespace EngineCore
}  // namespace Veltane
