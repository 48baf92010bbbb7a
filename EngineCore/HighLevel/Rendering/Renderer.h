#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"

namespace Veltane {
namespace EngineCore {

class Box;
class GFXCurve;
class GFXDevice;
class GFXIndexBuffer;
class GFXMaterial;
class GFXMesh;
class GFXMeshInstance;
class GFXMeshSubset;
class GFXPixelBuffer;
class GFXRenderMap;
class GFXRenderTarget;
class GFXTexture;
class GFXVertexBuffer;
class MOVMovie;
class Object;
class Plane;
class RendererEditionManager;
class RendererEffectManager;
class RendererHUDManager;
class RendererOcclusionManager;
class RendererReflectionManager;
class RendererShadowManager;
class Scene;
class Terrain;
class TerrainVegetationLayer;
struct GFXEntityAnchor;
class Transform;
class Vector3;

// One entry of the shape, particle and trail render lists: one mesh subset of
// one object, with the keys it is sorted by.
struct RenderInfo {
    // Bits of iFlags.
    enum Flag : u8 {
        kFlagBatchable = 0x02,  // small enough, and plain enough, to join a geometry batch
        kFlagColorVB = 0x04,    // the mesh instance has a per-vertex colour buffer for the subset
    };

    u8 iFlags;
    u8 iVertexFormat;                 // of the vertex buffer that will be drawn
    u16 iPriority;                    // first sort key, larger first
    Object* pObject;
    GFXMaterial* pMaterial;
    GFXMeshInstance* pMeshInstance;
    u32 iSubset;
    float fDistance;                  // squared, camera to the centre of the object's bounding sphere
    float fScreenSize;                // share of the view the object covers, 0 to 1
    float fOpacity;                   // distance-clipping fade of the object, 1 without fade
};

// One entry of the curve list: a curve of a visible shape.
struct CurveRenderInfo {
    Object* pObject;
    GFXCurve* pCurve;
};

// The main renderer: turns the frame's scene into graphics-device calls.
// Each frame updates the scene, renders the off-screen views, then draws the
// active camera's view and the HUD into the current render target. A camera
// draw culls the scene into sorted render lists and runs its passes in a
// fixed order. The kernel creates it once the graphics device is initialised.
//
// The passes and the managers are called through virtual members, so that a
// pass can be replaced whole (an editor's own overlay, a recording test).
class Renderer {
public:
    // How the editor wants the scene drawn.
    enum DisplayMode : u32 {
        kDisplayModeNormal = 0,         // with the editor grid and helpers in editing mode
        kDisplayModeFlatWireframe = 1,  // wireframes in flat colours; no full-screen effects
        kDisplayModeFlatShaded = 2,     // plain geometry in flat colours; no full-screen effects
        kDisplayModeNoHelpers = 3,      // normal drawing, never the grid or the helpers
    };

    // Number of records in the light table.
    static const u32 kMaxLights = 32;
    // Priority of an occluder's subsets drawn into the depth that the occlusion queries test: above any material's
    // byte, so that they come first and the queries go out once the first record below it is reached.
    static constexpr u16 kOccluderPriority = 256;

    // The comparators of the render lists: negative, zero or positive as a sorts before, with or after b.
    static int RenderInfo_SortFunc(const RenderInfo& a, const RenderInfo& b);
    static int RenderInfo_SortFunc_FirstByMaterial(const RenderInfo& a, const RenderInfo& b);
    static int RenderInfoWithAlpha_SortFunc(const RenderInfo& a, const RenderInfo& b);
    static int RenderInfo_SortFunc_Particles(const RenderInfo& a, const RenderInfo& b);
    static int RenderInfo_SortFunc_Trails(const RenderInfo& a, const RenderInfo& b);
    // The distance-clipping fade of an object: that of the first of it and its ancestors with distance clipping
    // on; 1 when none has it or the object is null.
    static float ComputeFadeFactor(const Object* object);
    // Sorts a list in the order of RenderInfo_SortFunc, or of RenderInfoWithAlpha_SortFunc when farthest first,
    // through one integer key per record: the priority, then the distance as ordered bits.
    void SortByPriorityAndDistance(Array<RenderInfo>& list, bool farthestFirst);

    // Takes the kernel's device, makes the internal resources, then the managers (the edition manager only in
    // editing mode).
    Renderer();
    // Releases the internal resources, deletes the managers, frees the lists.
    virtual ~Renderer();

    // Makes the internal materials, the sky mesh and the batching buffers; true.
    bool CreateInternalResources();
    // Releases what CreateInternalResources made.
    void DestroyInternalResources();

    // Sets the clear colour of a frame without scene.
    void SetDefaultClearColor(GFXColor colour) { iDefaultClearColor = colour; }
    // Sets how the editor wants the scene drawn.
    void SetDisplayMode(DisplayMode mode) { eDisplayMode = mode; }
    // Returns how the editor wants the scene drawn.
    DisplayMode GetDisplayMode() const { return DisplayMode(eDisplayMode); }
    // Whether the display mode draws the shapes in flat colours (wireframe or shaded).
    bool IsFlatDisplayMode() const {
        return eDisplayMode == kDisplayModeFlatWireframe || eDisplayMode == kDisplayModeFlatShaded;
    }

    // Draws one frame of the scene (null: none) into the current render target, beginning the device's scene
    // with `clear`. False only when there is no current render target or it has no size.
    bool Draw(Scene* scene, bool clear);
    // Draws the view of one camera, with an oblique near plane on `clipPlane` when given. False when the camera
    // cannot be set up or there is no render target.
    virtual bool Draw(Object* camera, const Plane* clipPlane);
    // Draws the overlay movie in place of the scene and the HUD over the whole target: black, then the movie's
    // picture letterboxed or pillarboxed (none for a null movie or one without picture). False without target.
    bool DrawOverlayMovie(MOVMovie* movie);

    // Sets the device's view and projection for the camera and copies its frustum into oFrustum. False for a
    // missing camera, a render target missing or without size, or a viewport narrower than 0.001.
    bool SetupCamera(Object* camera, const Plane* clipPlane);
    // Loads the scene's fog into the device for the camera, unless the caller set the fog itself; true.
    bool SetupFog(Object* camera);

    // Culls the scene into the render lists for the camera; mainView: the view goes to the current render
    // target. True.
    virtual bool SetupDisplayLists(Object* camera, bool mainView);
    // Builds and sorts the shape render lists and the curve list from aShapeObjects; true.
    bool SortShapeObjects(Object* camera);
    // Whether the object's bounding sphere and then its box meet oFrustum.
    bool IsInFrustum(const Object* object) const;
    // Whether a reflector is seen this frame: visible with its ancestors, not faded out by distance, in oFrustum,
    // and not found hidden in more than three occlusion rounds while the occlusion queries are on.
    bool IsReflectorSeen(const Object* reflector) const;
    // Whether the subset's box, placed by the transform, meets oFrustum.
    bool IsInFrustum(const GFXMeshSubset* subset, const Transform& transform) const;

    // Off-screen views: whole frames of the scene drawn in special shapes, every changed setting put back before
    // they return. Each is false without a current render target.
    // Draws the part (x0, y0)-(x1, y1) of the active camera's picture (fractions of the whole) over the target;
    // the frame's result, false without an active camera.
    bool DrawTile(Scene* scene, float x0, float y0, float x1, float y1, bool clear);
    // Draws a picture of width x height pixels into the buffer, which must hold that many pixels (a smaller one is
    // refused before drawing): one frame when it fits the target, else tiles of the target's size. False when a
    // frame, a tile's frame, the temporary buffer or a copy fails.
    bool DrawToPixelBuffer(Scene* scene, u16 width, u16 height, GFXPixelBuffer* buffer);
    // Draws face 0 to 5 of a cube map around the active camera (a quarter turn field of view); the frame's result,
    // false without an active camera or for a face above 5.
    bool DrawCubeFace(Scene* scene, u8 face, bool clear);
    // Draws four quarter-width views side by side, a quarter turn apart about the vertical axis; true when any of
    // the four frames was drawn, false without an active camera.
    bool DrawPanoramic(Scene* scene, bool clear);

    // How a pass draws into a render map: straight into its textures, or into the render target and then copied.
    struct RenderMapTarget {
        GFXRenderMap* pMap = nullptr;
        GFXRenderTarget* pTarget = nullptr;
        bool bDirect = false;         // drawing into the map's textures
        float fSavedWidth = 1.0f;     // the target's viewport fractions to put back
        float fSavedHeight = 1.0f;
    };
    // Whether the device can draw render maps: an initialised device on the GL back end, which can always copy its
    // frame into a texture.
    bool SupportsRenderMaps() const;
    // Sizes the map and starts drawing into it: with `desiredSize` and framebuffer objects the map takes its desired
    // size, else the target's; straight into its textures when they have a depth texture and the device agrees,
    // else into the lower-left part of the target the texture can hold. Sets the target's viewport fractions.
    void BeginRenderMapTarget(GFXRenderMap* map, GFXRenderTarget* target, bool desiredSize, RenderMapTarget& draw);
    // Ends the drawing: the copy into the map's texture when the frame was drawn into the target, or back from
    // its textures; puts the viewport fractions back.
    void EndRenderMapTarget(const RenderMapTarget& draw, bool drawn);

    // Passes of a camera draw; each returns true unless it says otherwise.
    // Renders the render maps of the scene's visible cameras into their textures before the main view; true.
    virtual bool PrepareRenderMaps();
    // Empties the shadow manager's lists and prepares the main view's shadows.
    virtual bool PrepareShadows(Object* camera, bool mainView);
    // Switches the render target's full-screen effects on or off from the scene's and the camera's settings
    // (all off without scene) and lets the target prepare them.
    virtual bool PrepareFSFX(Object* camera);
    // Draws the scene's background texture over the viewport; false when the scene has none.
    virtual bool DrawBackgroundTexture(Object* camera, bool mainView);
    // Draws the faces of the sky box that have a texture around the camera; false when none has.
    virtual bool DrawSkyBox(Object* camera, bool mainView);
    // Draws the terrain's base layers: the baked ones.
    virtual bool DrawTerrainBase(Object* camera, bool mainView);
    // Draws the chunk tree's active nodes that are in the frustum and seen from the camera's sector, with their
    // albedo, normal and light textures (an ancestor's, cropped, while their own are missing); true.
    bool DrawTerrainBase_BakedLayers(Object* camera, bool mainView);
    // Draws nothing: the tiled material layers are authoring data. True.
    bool DrawTerrainBase_TiledLayers(Object* camera, bool mainView);
    // Roads are authoring data and draw nothing: sets the identity model matrix, colour writes and the fog
    // switches for what follows; true.
    virtual bool DrawTerrainRoads(Object* camera, bool mainView);
    // Draws the shape render lists, the ocean and the shadow receivers, or the flat views of display modes 1
    // and 2; leaves the device without lights, projectors, overrides, sources or material.
    virtual bool DrawShapeObjects(Object* camera, bool mainView);
    // Draws the scene's sea between the opaque and the blended shapes, never into a reflection or refraction view;
    // true.
    virtual bool DrawOcean(Object* camera, bool mainView);
    // Draws each shown vegetation layer's nearest instances (at most its maximum, from the end of its list): grass
    // through the device's grass drawing, meshes instance by instance from the nearest; only the layers flagged for
    // reflection or refraction views in those. True.
    virtual bool DrawTerrainVegetation(Object* camera, bool mainView);
    // Draws the curve list.
    virtual bool DrawCurves(Object* camera, bool mainView);
    // Draws the particles and trails of the visible sfx.
    virtual bool DrawSfxObjects(Object* camera, bool mainView);
    // Builds and sorts the particle and trail lists from aSfxObjects.
    virtual bool SortSfxObjects(Object* camera);
    // Asks the edition manager to draw its overlays; false without a scene edition manager or pEditionManager.
    virtual bool DrawEditionHelpers(Object* camera);
    // Hands the device's current sources, material and state to GFXDevice::Draw (pass: a GFXDevice::DrawPass):
    // every shape draw goes through here. Returns the device's answer.
    virtual bool DrawCurrentGeometry(bool wireframe, bool invertCulling, u32 pass, float opacity,
                                     float depthOffset, float lineWidth);

    // Shape drawing.
    // Draws every subset of one shape object in a flat colour with the flat-colour material; true.
    bool DrawShapeObjectGeometry(Object* camera, Object* object, GFXColor colour, bool wireframe,
                                 bool useVertexColors, bool colorAsDiffuse, bool halveLOD, bool writeDepth,
                                 float depthOffset, GFXVertexBuffer* colorBuffer);
    // Sets the device's model matrix of the object, a billboard facing the camera when the instance asks for
    // one; the device's answer.
    bool SetupModelMatrix(Object* camera, Object* object, GFXMeshInstance* instance);
    // The object's share of the camera's view: box diagonal / distance x the camera's factor, held to 0..1;
    // halved on request.
    static float ComputeObjectScreenSize(const Object* camera, const Object* object, bool halve);
    // The subset's index buffer for that screen size: its levels of detail below their thresholds.
    static GFXIndexBuffer* SelectLOD(const GFXMeshSubset* subset, float screenSize);
    // Hands the device the joint matrices that skin the subset; none when the lock is refused.
    void SetupSkinning(const GFXMesh* mesh, const GFXMeshInstance* instance, const GFXMeshSubset* subset);

    // Lights and projectors. The caller empties the device's lists first; these only add.
    // Fills the light table with the lights that reach the object and adds them to the device.
    void SetupLighting(Object* object, GFXMeshSubset* subset);
    // The same for a world-space box (terrain chunks, vegetation); true.
    bool SetupLighting(const Box& box);
    // Describes each light of aLightObjects once for the shape pass: its faded colour, flags, type, direction or
    // position and range, which SetupLighting(object, subset) then reads instead of asking every light again
    // for every subset. The lights must not change until ForgetShapeLights.
    void PrepareShapeLights();
    // Makes SetupLighting(object, subset) ask the lights themselves again.
    void ForgetShapeLights() { bShapeLightsReady = false; }
    // Adds the projectors that reach the object to the device; true when one was added.
    bool SetupProjectors(Object* object, GFXMeshSubset* subset);
    // The same for a world-space box; true when one was added.
    bool SetupProjectors(const Box& box);

    // Geometry batching: small subsets sharing a material are copied, in world space, into shared dynamic buffers
    // and drawn together with the identity model matrix.
    // Makes the missing batch buffers of the device's vertex layout; true.
    bool CreateBatchingBuffers();
    // Releases the batch buffers and closes the current batch.
    void DestroyBatchingBuffers();
    // Appends a subset, carried by the device's model matrix, to the current batch, opening one when none is
    // open. True while the batch has room for more; false when it must be drawn now, or when the subset could
    // not be taken (no batch buffer for its format, no room for it): then nothing of it was copied.
    bool AddToCurrentBatch(GFXVertexBuffer* vertices, GFXIndexBuffer* indices, GFXVertexBuffer* colors);
    // Empties the current batch buffers and closes the batch.
    void ClearCurrentBatch();

    // Returns the dynamic shadow settings.
    RendererShadowManager* GetShadowManager() { return pShadowManager; }
    // Returns the occlusion query settings.
    RendererOcclusionManager* GetOcclusionManager() { return pOcclusionManager; }
    // Returns the HUD drawing, where the frame's HUD trees are queued.
    RendererHUDManager* GetHUDManager() { return pHUDManager; }

    GFXDevice* pGFXDevice;                          // the kernel's device at construction
    Scene* pScene;                                  // scene of the current frame; null when it has none
    RendererEditionManager* pEditionManager;        // editing mode only
    RendererEffectManager* pEffectManager;
    RendererShadowManager* pShadowManager;
    RendererReflectionManager* pReflectionManager;
    RendererHUDManager* pHUDManager;
    RendererOcclusionManager* pOcclusionManager;
    Frustum oFrustum;                               // of the camera being drawn
    GFXMaterial* pDefaultMaterial;                  // stands in for a missing subset material
    GFXMaterial* pOutlineMaterial;
    GFXMaterial* pGeometryMaterial;
    GFXMaterial* pTerrainMaterial;
    GFXMesh* pSkyBoxMesh;
    GFXMaterial* pSkyBoxMaterial;
    GFXMaterial* pOceanMaterial;
    Array<Object*> aShapeObjects;                   // the lists hold no references
    Array<Object*> aSfxObjects;
    Array<Object*> aLightObjects;
    Array<float> aLightFactors;                     // one per entry of aLightObjects
    Array<Object*> aProjectorObjects;
    Array<float> aProjectorFactors;                 // one per entry of aProjectorObjects
    Array<RenderInfo> aShapeRenderInfos;            // opaque subsets, sorted
    Array<RenderInfo> aShapeRenderInfosWithAlpha;   // blended subsets, sorted
    Array<RenderInfo> aParticleRenderInfos;
    Array<RenderInfo> aTrailRenderInfos;
    Array<CurveRenderInfo> aCurveRenderInfos;
    u32 iBatchVertexCapacity;
    u32 iBatchIndexCapacity;
    u32 iBatchMaxSubsetVertices;                    // a subset with this many vertices or more is never batched
    u32 iBatchMaxSubsetIndices;
    GFXIndexBuffer* pBatchIB;
    GFXVertexBuffer* pBatchVBFormat1;
    GFXVertexBuffer* pBatchVBFormat15;
    GFXVertexBuffer* pBatchVBFormat17;
    GFXVertexBuffer* pBatchVBFormat18;
    GFXVertexBuffer* pCurrentBatchVB;
    GFXIndexBuffer* pCurrentBatchIB;
    u32 eDisplayMode;                               // DisplayMode
    GFXLight aLights[kMaxLights];
    u32 iLightCount;
    // One light of aLightObjects as a shape sees it.
    struct ShapeLight {
        bool bTaken;      // not kept from shapes by its flags, and not black once faded
        GFXColor cColor;  // the colour scaled by the fade factor
        u32 iFlags;       // the light's flags
        u32 iType;        // the light's type
        Vector3 vPoint;   // a point light's position, a directional light's direction of travel
        float fRange;     // a point light's range
    };
    Array<ShapeLight> aShapeLights;                 // one per entry of aLightObjects while bShapeLightsReady
    // A record's place in a sorted list and the record; the sort's storage, kept from frame to frame.
    struct SortKey {
        u64 iKey;
        const RenderInfo* pRecord;
    };
    Array<SortKey> aSortKeys;
    Array<RenderInfo> aSortedRenderInfos;
    bool bShapeLightsReady = false;
    GFXColor iDefaultClearColor;
    u32 bBatching;
    u32 bReflectionPass;                            // the camera draw under way renders a reflection map
    u32 bRefractionPass;                            // the camera draw under way renders a refraction map
    u32 bFogOverridden;                             // the caller of the camera draw set the device's fog
    u32 bHeightFog;                                 // fog only below fHeightFogLimit
    float fHeightFogLimit;

private:
    // Sets up the terrain material for the display mode; the flat views light it with `flatLight` from the camera.
    void SetupTerrainMaterial(const Terrain& terrain, Object* camera, GFXLight& flatLight);
    // Draws one active node of the terrain's chunk tree through its object.
    void DrawTerrainNode(const Terrain& terrain, u32 entry, Object* camera, Object* object, bool mainView);
    // Draws a mesh vegetation layer's instances, the last first.
    void DrawVegetationMeshes(const TerrainVegetationLayer& layer, const GFXEntityAnchor* anchors, u32 count,
                              Object* camera);

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Steps of the frame.
    void CreateManagers();
    void DestroyManagers();
    void ResetFrameFlags();
    void SetFrameClearColor();
    void DrawActiveCameraView();
    // Steps of the off-screen views.
    u8 GetUpsideDownValue() const;
    void DrawRenderMap(Object* camera, GFXRenderTarget* target);
    bool DrawPixelBufferTiles(Scene* scene, u16 width, u16 height, GFXPixelBuffer* buffer, GFXRenderTarget* target);
    // Ends a frame that draws nothing: the queued HUD trees are let go all the same.
    bool EndUndrawnFrame(bool result);

    // Steps of the culling.
    bool PassesCommonTest(const Object* object) const;
    bool PassesPassRules(const Object* object) const;
    u32 FindCameraSector(const Object* camera) const;
    bool PassesSectorRule(const Object* object, u32 cameraSector) const;
    bool IsOccluded(const Object* object, const Vector3& eye) const;
    bool IsOccludedInView(const Object* object, bool mainView, const Vector3& eye) const;
    void NoteGoneOccluders(u32 cameraSector);
    u64 ComputeOccluderDepthMask(const Object* shape, const GFXMeshInstance* instance) const;
    void CullReflectors(const Vector3& eye);
    void CullShapes(const Vector3& eye, u32 cameraSector, bool mainView);
    void CullSfx(const Vector3& eye, u32 cameraSector, bool mainView);
    void CullLights(bool mainView);
    void CullProjectors();
    void AddShapeRenderInfos(Object* shape, const Vector3& eye, float screenSizeFactor);

    // Steps of the batching.
    enum BatchAppend { kBatchRoomLeft, kBatchFull, kBatchRefused };
    // AddToCurrentBatch, telling a subset that filled the batch from one that was not taken at all.
    BatchAppend AppendToCurrentBatch(GFXVertexBuffer* vertices, GFXIndexBuffer* indices, GFXVertexBuffer* colors);
    // The batch buffer a batch opened by a subset of that format is filled in; null when the device has none.
    GFXVertexBuffer* ChooseBatchVB(u8 format, bool colors) const;

    // Steps of the shape drawing.
    struct SubsetStreams;
    void DrawFlatShapes(Object* camera, bool shaded);
    void DrawOpaqueShapes(Object* camera, bool mainView);
    void DrawBlendedShapes(Object* camera);
    void SubmitOcclusionQueries();
    void DrawShapeRenderInfo(Object* camera, const RenderInfo& info, const RenderInfo* next, bool blended);
    bool JoinsBatch(const RenderInfo& info, const RenderInfo* next, const SubsetStreams& streams, bool blended) const;
    static bool IsBatchableSubset(const SubsetStreams& streams);
    SubsetStreams BatchStreams(const SubsetStreams& streams);
    void DrawPreparedSubset(const RenderInfo& info, const SubsetStreams& streams, bool blended);
    bool PrepareSubset(Object* camera, const RenderInfo& info, SubsetStreams& streams);
    void SetupSubsetFog(const GFXMaterial* material, const GFXMeshSubset* subset);
    void SetupSubsetOverrides(const RenderInfo& info, const SubsetStreams& streams);
    void DrawOutline(float opacity, float depthOffset, bool blended);
    void CleanUpShapeDrawing();
    // Drops the device's references to the last geometry and material drawn, so that a pass keeps nothing alive
    // past its end (a destroyed sea or terrain node would otherwise live on in the device until the next pass).
    void ReleaseDrawnGeometry();
    // Steps of the lighting.
    bool TakeLight(u32 index, u32 excludedFlag, GFXColor& colour) const;
    ShapeLight DescribeShapeLight(u32 index) const;
    void AddLightRecord(u32 type, const Vector3& position, float range, GFXColor colour);
    bool AddProjector(u32 index, const Box& box);
};

}  // namespace EngineCore
}  // namespace Veltane
