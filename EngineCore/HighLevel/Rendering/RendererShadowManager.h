#pragma once

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Clipper.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"

namespace Veltane {
namespace EngineCore {

class GFXMaterial;
class GFXMeshInstance;
class GFXTexture;
class Object;

// The dynamic shadows of the main view's first shadow light. The casters,
// seen from the light, are drawn into depth maps (one to four cascades split
// along the view, or one map warped to it when the light is oblique to the
// view); the receivers are then drawn once more and the device darkens them
// where the maps put them in shadow, hard or blurred in screen space.
//
// Per screen camera draw: Renderer::PrepareShadows empties the lists, the
// culling fills them, PrepareDraw draws the maps and Draw the receivers.
class RendererShadowManager : public CategoryAllocated<0> {
public:
    static const u32 kMaxSplits = 4;

    // What one shadow light needs across a camera draw; only the first record is used.
    struct LightData {
        // No maps, identity matrices, the bias matrices, planes (0, 1, 0, 0), split distances the largest float.
        LightData();
        // Releases the depth maps.
        ~LightData();

        GFXTexture* aDepthTextures[kMaxSplits];      // one reference each
        Matrix44 aLightViewMatrices[kMaxSplits];
        Matrix44 aLightProjMatrices[kMaxSplits];
        Matrix44 aBiasMatrices[kMaxSplits];          // clip space -1..1 to 0..1; never changed
        Matrix44 aShadowMatrices[kMaxSplits];        // bias x projection x view
        Matrix44 aTrapezoidMatrices[kMaxSplits];     // the warped method uses the first
        Frustum aLightFrustums[kMaxSplits];
        Frustum aSplitViewFrustums[kMaxSplits];
        Vector3 aSplitFrustumPoints[kMaxSplits][8];
        Box aSplitViewBoxes[kMaxSplits];
        float afSplitDistances[kMaxSplits];          // far distance of each split from the camera
        float fRangeNear, fRangeFar;                 // the shadowed depth range
        Frustum oRangeViewFrustum;                   // the camera frustum cut to that range
        u8 iSplitCount;                              // splits prepared this frame (cascades)
        Array<RenderInfo> aReceiverRenderInfos;      // this frame's receiver subsets
        u32 iShownReceiverInfoCount;                 // the first of them, of receivers drawn on screen
    };

    // Shadows on, trapezoidal and soft, 512-texel maps, 4 cascades, PCF 4; no renderer, no buffer.
    RendererShadowManager();
    // Releases the caster material, the depth maps and the soft-shadow textures.
    virtual ~RendererShadowManager();

    // Gives the manager its renderer and, with one, makes the caster material.
    void SetRenderer(Renderer* renderer);
    // Makes the material every caster is drawn into the maps with, unless it exists; whether it exists.
    bool CreateShadowCasterMaterial();
    // Releases the caster material.
    void DestroyShadowCasterMaterial();

    // Settings, applied by SetupBestShadowingMethod at the next screen camera draw.
    // Asks for maps of that edge; anything below 128 asks for 128.
    void SetShadowMapSize(u16 size);
    // Asks for that many cascades, held to 1..4.
    void SetShadowCascadeCount(u16 count);
    // Sets the filtering samples: 8 from 8 up, 4 from 4 to 7, else 0.
    void SetShadowPCFSampleCount(u16 count);
    void EnableSoftShadows(bool enable) { bSoftEnabled = enable ? 1 : 0; }
    void EnableCascadedShadows(bool enable) { bCascadedEnabled = enable ? 1 : 0; }
    void EnableFixedResolution(bool enable) { bFixedResolution = enable ? 1 : 0; }

    // Reads what the device can do into the two capability flags; false without an initialised device.
    bool CheckCapabilities();
    // Chooses the method and mode, logging each switch, and rebuilds the maps and soft textures that changed;
    // false when CheckCapabilities fails.
    bool SetupBestShadowingMethod();
    // Makes the depth map of one split at iMapSize; whether the slot holds one.
    bool CreateShadowBuffer(u8 light, u8 split);
    void DestroyShadowBuffer(u8 light, u8 split);
    // Makes the maps of the current method; false when a cascade failed (the cascades are then dropped).
    bool CreateShadowBuffers();
    void DestroyShadowBuffers();
    bool SetupShadowBuffers();
    // Makes the soft-shadow textures at 64 x 64; false when soft shadows are off or one is missing.
    bool CreateSoftShadowTextures();
    // Remakes the soft-shadow textures at half the window's size when they differ; false when one is missing.
    bool AdjustSoftShadowTextureSize();
    bool SetupSoftShadowTextures();
    void DestroySoftShadowTextures();

    // Per screen camera draw: the depth maps (false when nothing is shadowed), then the receivers.
    virtual bool PrepareDraw(Object* camera);
    virtual bool Draw(Object* camera);

    // Shared steps of the two methods.
    // Keeps only the first shadow light; whether there is one.
    bool BuildShadowLightList();
    // Drops casters too small on screen or whose shadow misses the view; whether one is left.
    bool BuildShadowCasterList();
    // Whether the object's box, extruded along `extrusion`, meets the camera frustum.
    bool IsShadowInsideFrustum(Object* object, const Vector3& extrusion);
    bool ComputeShadowCastersBoundingBox();
    bool ComputeShadowReceiversBoundingBox();
    void ComputeViewFrustumBoundingBox(u8 light, u8 split);
    // 0 below a screen ratio of 0.05, 1 above 0.2, linear between.
    float ComputeShadowAttenuation(Object* object);
    // The object's share of the camera's view, 0..1.
    float ComputeRelativeScreenSize(const Object* object) const;

    // Cascaded maps.
    bool CSM_PrepareDraw();
    bool CSM_Draw();
    void CSM_ComputeViewFrustumNearFar(u8 light);
    void CSM_ComputeSplitDistances(u8 light);
    void CSM_ComputeViewFrustum(u8 light, u8 split);
    void CSM_ComputeViewFrustumPoints(u8 light, u8 split);
    bool CSM_ComputeLightMatrices(u8 light, u8 split, Object* lightObject);

    // The single map, warped when the light is oblique to the view.
    bool TSM_PrepareDraw();
    bool TSM_Draw();
    bool TSM_ComputeLightMatrices(Object* light);
    void TSM_ComputeViewFrustumPoints();
    bool TSM_ComputeLightTrapezoidalMatrix(Object* camera, Object* light);
    void TSM_ComputeLightPostPerspectiveTrapezoidal(Object* camera, Vector3& t0, Vector3& t1, Vector3& t2,
                                                    Vector3& t3);

    // The passes.
    bool DrawShadowCasters(u8 light, u8 split);
    bool DrawShadowCaster(u8 light, u8 split, Object* caster);
    bool BuildShadowReceiversRenderInfos(u8 light);
    bool DrawShadowReceivers(u8 light);
    bool DrawShadowReceiver(u8 light, u32 index, bool soft, bool depthPrepass);

    // Queues the casters' box and a split's light frustum for the editor's debug drawing.
    void DebugDrawShadowCastersBoundingBox();
    void DebugDrawLightFrustum(u8 light, u8 split);

    Renderer* pRenderer;                // not held
    GFXMaterial* pCasterMaterial;       // one reference
    GFXTexture* pSoftShadowTexture;     // one reference each
    GFXTexture* pSoftShadowBlurTexture;
    GFXTexture* pSoftShadowDepthTexture;
    Object* pCamera;                    // of the current camera draw
    Array<Object*> aShadowCasters;      // the lists hold no references
    Array<Object*> aShadowReceivers;
    Array<Object*> aHiddenShadowReceivers;  // in the view's frustum but culled by occlusion: they fit the maps only
    Array<Object*> aShadowLights;
    Array<LightData> aLightData;        // exactly one record
    float fShadowMaxDistance;
    float fShadowFadeDistance;
    Box oShadowCastersBox;
    Box oShadowReceiversBox;
    float fCasterMinScreenSize;
    Clipper oClipper;
    Clipper::Polygon aClipPolygon;
    Clipper::Polygon aClippedPolygon;
    u32 bShadowsEnabled;                // the master switch, written directly
    u32 bCascadedSupported;
    u32 bSoftSupported;
    u32 bCascadedEnabled;
    u32 bSoftEnabled;
    u32 bTrapezoidal;                   // the single map is warped; casters are drawn with culling inverted
    u32 bCascadedActive;
    u32 bRenderToTexture;
    u32 bSoftActive;
    u32 bFixedResolution;
    u8 iCascadeCount;
    u8 iPCFSampleCount;
    u16 iMapSize;
    u16 iRequestedMapSize;
    u8 iRequestedCascadeCount;
    u32 bDebugDraw;

private:
    bool bSetUp;  // SetupBestShadowingMethod has run once: the first run builds the maps and soft textures

    RendererShadowManager(const RendererShadowManager&) = delete;
    RendererShadowManager& operator=(const RendererShadowManager&) = delete;

    // Makes the three soft-shadow textures at that size; whether all three exist.
    bool MakeSoftShadowTextures(u16 width, u16 height);
    // The steps both method preparations start with; false when nothing is to be shadowed.
    bool PrepareCommon();
    // The receivers pass both methods share.
    bool DrawReceiversPass();
    // Appends the receiver's shaded subsets when it meets the test frustum.
    void AddReceiverRenderInfos(LightData& data, const Frustum& test, Object* receiver);
    // Sets the caster material up for one subset; false when the subset casts nothing.
    bool SetupCasterSubset(GFXMeshInstance* instance, u32 subset, float time);
};

// Writes to (x, y) where the line through (x0, y0) and (x1, y1) meets the line through (x2, y2) and (x3, y3),
// from their slopes (a vertical line's slope taken as 1e10).
void Intersect_Lines(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float* x,
                     float* y);
// Writes to result where line p1-p2 meets line p3-p4 (two-float points); (0, 0), with a warning, when they are
// parallel.
void INTERSECT(float* result, float* p1, float* p2, float* p3, float* p4);

}  // namespace EngineCore
}  // namespace Veltane
