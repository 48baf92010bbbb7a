#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"

namespace Veltane {
namespace EngineCore {

class GFXMaterial;
class GFXMesh;
class GFXVertexBuffer;
class Matrix44;
class Object;
class Quaternion;
class Renderer;
class Scene;
class Vector2;

// The editor's drawing beside the renderer: the grid under the scene and, over
// it, the gizmos, selection outlines, tool handles and the figures any part of
// the engine queued during the frame. Made by the renderer only in editing
// mode; it owns the meshes and materials every gizmo is built from, made once.
// The steps of Draw are virtual so that the renderer tests can record them.
class RendererEditionManager : public CategoryAllocated<0> {
public:
    enum InternalMesh : u8 {
        kBoxMeshA, kCameraGizmoMesh, kBoxMeshB, kArrowMeshZ, kConeMeshNegY, kSphereMesh, kScaleHandleMesh, kPinMesh,
        kCircleMesh, kLineMesh, kCylinderMesh, kDiskMesh, kConeMesh, kBoxMeshC, kBoxCornersMesh, kPyramidMesh,
        kInternalMeshCount
    };
    // The nine colours come as pairs, lit (colour as diffuse) then self-lit (colour as emissive).
    enum InternalMaterial : u8 {
        kLitRedMaterial, kSelfLitRedMaterial, kLitGreenMaterial, kSelfLitGreenMaterial, kLitBlueMaterial,
        kSelfLitBlueMaterial, kLitYellowMaterial, kSelfLitYellowMaterial, kLitCyanMaterial, kSelfLitCyanMaterial,
        kLitOrangeMaterial, kSelfLitOrangeMaterial, kLitPurpleMaterial, kSelfLitPurpleMaterial, kLitGreyMaterial,
        kSelfLitGreyMaterial, kLitDarkGreyMaterial, kSelfLitDarkGreyMaterial, kBlackMaterial, kDefaultMaterial,
        kInternalMaterialCount
    };
    enum QueryKind : u32 {
        kQuery3DLine = 0, kQuery3DFace, kQuery3DCircle, kQuery3DSphere, kQuery3DCylinder, kQuery3DAABox,
        kQuery3DAABoxCorners, kQuery2DRectangle, kQuery2DText, kQuery2DFloat, kQuery2DUnsigned, kQuery2DSigned,
        kQuery2DVector2, kQuery2DVector3
    };
    // One figure to draw this frame. Objects and texts are held by pointer, without a reference or a copy: they
    // must live until the next Draw has run. An object, when set, stands for the point beside it and is read
    // when the query is drawn.
    struct DrawQuery {
        u32 iKind;
        GFXColor iColor;
        Vector3 vA, vB, vC;  // points, centre and normal, minimum and maximum, 2D positions in x and y
        Object* pObjectA;
        Object* pObjectB;
        const char* pText;
        float fSize;  // radius, text size
        union {
            float f;
            u32 u;
            s32 i;
        } oValue;
    };
    typedef void (*PrepareDrawCallback)(RendererEditionManager* manager, void* userData);

    // A manager without renderer, its meshes and materials made.
    RendererEditionManager();
    // Releases the meshes, materials and terrain gizmo buffers.
    virtual ~RendererEditionManager();

    // Gives the manager its renderer.
    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    // Makes the 16 meshes and 20 materials; false (logged once) when one of them cannot be made.
    bool CreateInternalResources();
    // Releases every internal resource and terrain gizmo buffer.
    void DestroyInternalResources();
    // Whether every internal resource exists; Draw draws nothing otherwise.
    bool HasInternalResources() const { return bResourcesComplete != 0; }
    GFXMesh* GetInternalMesh(InternalMesh which) const { return apMeshes[which]; }
    GFXMaterial* GetInternalMaterial(InternalMaterial which) const { return apMaterials[which]; }

    // Adds a callback that Draw calls every frame, after those of a higher or equal priority; a pair already
    // registered keeps its place and priority. One added by a callback first runs in the next frame.
    void RegisterPrepareDrawCallback(PrepareDrawCallback callback, void* userData, u8 priority);
    // Removes the record of this callback and user data, if any; removed by a callback, it runs no more that frame.
    void UnregisterPrepareDrawCallback(PrepareDrawCallback callback, void* userData);
    u32 GetPrepareDrawCallbackCount() const { return aCallbacks.GetCount(); }

    // Draws the editor grid of the scene, under its geometry; true.
    virtual bool DrawGrid(Scene* scene);
    // Draws everything the editor shows over the scene seen from the camera, then empties the query queues;
    // false, drawing nothing and keeping the queues, in display mode 3.
    virtual bool Draw(Scene* scene, Object* camera);
    // Draws nothing; true.
    bool DrawObjectAxis(Object*) { return true; }
    // Makes the default light, white and shining from behind, above and right of the active camera of the current
    // scene, the device's only light, with a black ambient colour; nothing without a current scene or camera.
    void SetupDefaultLight();
    // The world size that covers `size` of the camera's view height at the point: 0 at the camera, growing
    // linearly with the distance.
    float ComputeGlobalSize(Object* camera, const Vector3& point, float size) const;

    // Queue a figure for this frame. An object given in place of a point is read when the figure is drawn.
    void QueryDraw3DLine(const Vector3& a, const Vector3& b, GFXColor colour);
    void QueryDraw3DLine(const Vector3& a, Object* b, GFXColor colour);
    void QueryDraw3DLine(Object* a, const Vector3& b, GFXColor colour);
    void QueryDraw3DLine(Object* a, Object* b, GFXColor colour);
    // Faces are kept in the queue but not drawn.
    void QueryDraw3DFace(const Vector3& a, const Vector3& b, const Vector3& c, GFXColor colour);
    // The normal is normalised here; (0, 0, 0) when it has no length.
    void QueryDraw3DCircle(const Vector3& centre, const Vector3& normal, float radius, GFXColor colour);
    void QueryDraw3DCircle(Object* centre, const Vector3& normal, float radius, GFXColor colour);
    void QueryDraw3DCylinder(const Vector3& a, const Vector3& b, float radius, GFXColor colour);
    void QueryDraw3DCylinder(const Vector3& a, Object* b, float radius, GFXColor colour);
    void QueryDraw3DCylinder(Object* a, const Vector3& b, float radius, GFXColor colour);
    void QueryDraw3DCylinder(Object* a, Object* b, float radius, GFXColor colour);
    void QueryDraw3DSphere(const Vector3& centre, float radius, GFXColor colour);
    void QueryDraw3DSphere(Object* centre, float radius, GFXColor colour);
    void QueryDraw3DAABox(const Vector3& min, const Vector3& max, GFXColor colour);
    void QueryDraw3DAABoxCorners(const Vector3& min, const Vector3& max, GFXColor colour);
    // 2D positions run from -1 to 1 with y up; a text's size is half the height of its box.
    void QueryDraw2DRectangle(const Vector2& a, const Vector2& b, GFXColor colour);
    // The text is not copied: it must live until the next Draw.
    void QueryDraw2DText(const char* text, const Vector2& position, float size, GFXColor colour);
    void QueryDraw2DValueFloat(float value, const Vector2& position, float size, GFXColor colour);
    void QueryDraw2DValueU32(u32 value, const Vector2& position, float size, GFXColor colour);
    void QueryDraw2DValueS32(s32 value, const Vector2& position, float size, GFXColor colour);
    void QueryDraw2DValueVector2(const Vector2& value, const Vector2& position, float size, GFXColor colour);
    void QueryDraw2DValueVector3(const Vector3& value, const Vector2& position, float size, GFXColor colour);
    // Writes the text a query of kinds 8 to 13 shows into the buffer and returns it (the stored text for kind 8).
    static const char* FormatQueryText(const DrawQuery& query, char* buffer, u32 size);
    const Array<DrawQuery, 0>& Get3DQueries() const { return a3DQueries; }
    // Empties both queues, keeping their storage, as the end of Draw does.
    void ClearQueries() {
        a3DQueries.RemoveAll(false);
        a2DQueries.RemoveAll(false);
    }
    const Array<DrawQuery, 0>& Get2DQueries() const { return a2DQueries; }
    // The colour buffers of the terrain mask preview, kept from frame to frame in the order they were made.
    const Array<GFXVertexBuffer*, 0>& GetTerrainGizmoBuffers() const { return aTerrainGizmoBuffers; }

    Renderer* pRenderer;  // not held
    Scene* pCurrentScene;  // the scene of the last Draw; not held

protected:
    // The steps of Draw, in their order. Those whose figures are not drawn yet do nothing and report success.
    virtual void SetupDrawState();
    virtual bool DrawColliderObjects(Object* camera, Scene* scene);
    virtual bool DrawReflectorObjects(Object* camera, Scene* scene);
    virtual bool DrawNavMesh(Scene* scene);
    virtual bool DrawObjectNavPath(Object* object, Scene* scene);
    virtual bool DrawTerrainGizmos(Scene* scene);
    virtual bool DrawPreviewObject(Object* camera, Object* preview);
    virtual bool DrawObjectGizmos(Scene* scene);
    // The object gizmo walks that DrawObjectGizmos runs, in its order; each true.
    virtual bool DrawCameraObjects(Scene* scene);
    virtual bool DrawHelperObjects(Scene* scene);
    virtual bool DrawLightObjects(Scene* scene);
    virtual bool DrawSensorObjects(Scene* scene);
    virtual bool DrawGroupObjects(Scene* scene);
    virtual bool DrawOccluderObjects(Scene* scene);
    virtual bool DrawSfxObjects(Scene* scene);
    virtual bool DrawProjectorObjects(Scene* scene);
    // One object's gizmo, called by its walk with the object's block present. DrawSensorObject stops, false, at
    // a sensor of unknown shape; DrawHelperObject is false without an active camera in the current scene.
    virtual bool DrawCameraObject(Object* object);
    virtual bool DrawHelperObject(Object* object);
    virtual bool DrawLightObject(Object* object);
    virtual bool DrawSensorObject(Object* object);
    virtual bool DrawGroupObject(Object* object);
    virtual bool DrawSfxObject(Object* object);
    virtual bool DrawProjectorObject(Object* object);
    // One collider's shape geometry again, solid and dull red over the camera light, written over the shape's
    // own surface without depth; one reflector's rectangle; one occluder's triangles. Each true.
    virtual bool DrawColliderObject(Object* camera, Object* object);
    virtual bool DrawReflectorObject(Object* camera, Object* object);
    virtual bool DrawOccluderObject(Object* object);
    // The walk every per-kind overlay shares. BeginObjectWalk is false when the scene is null or its display
    // filter bit is off; otherwise it sets colour writes on, depth test on, depth writes off and no skinning.
    // WalkObjects then calls `draw` for each object of the scene having one of the type bits (0: objects
    // without any block), visible with its ancestors, in view, and, unless typeBits is 0, not the active camera.
    typedef bool (*ObjectDrawing)(RendererEditionManager* manager, Object* object, void* data);
    bool BeginObjectWalk(Scene* scene, u32 displayFilterBit);
    void WalkObjects(Scene* scene, u32 typeBits, ObjectDrawing draw, void* data);
    // Both in one, for the walks that need nothing set in between; true.
    bool DrawObjectsOfKind(Scene* scene, u32 typeBits, u32 displayFilterBit, ObjectDrawing draw, void* data);
    // Every gizmo mesh goes through here: the first subset of the internal mesh, drawn with the model matrix.
    virtual void DrawGizmoMesh(InternalMesh which, const Matrix44& model);
    // Three circles of the scale's size around the centre, in the world YZ, XZ and XY planes whatever the
    // object's own rotation; the material is the caller's.
    void DrawRingSphere(const Vector3& centre, const Vector3& scale);
    virtual bool DrawSelectedObjectOutline(Object* camera, Object* object, GFXColor colour);
    virtual bool DrawObjectBoundingSphere(Object* object);
    // The overlays of a selected object, queued as lines and spheres. DrawObjectSkeleton is false for a visible
    // shape whose mesh has no skinned pose with a skeleton; the others are always true.
    virtual bool DrawObjectBoundingBoxes(Object* object);
    virtual bool DrawObjectSkeleton(Object* object);
    virtual bool DrawObjectRigidBody(Object* object);
    virtual bool DrawSectors(Scene* scene);
    virtual bool DrawObjectTags(Scene* scene);
    virtual void ClearDepthForTools();
    virtual bool DrawTranslationTool(const Vector3& position, const Quaternion& rotation, float scale, u8 axis,
                                     bool x, bool y, bool z);
    virtual bool DrawRotationTool(const Vector3& position, const Quaternion& rotation, float scale, u8 axis, bool x,
                                  bool y, bool z);
    virtual bool DrawScaleTool(const Vector3& position, const Quaternion& rotation, float scale, u8 axis, bool x,
                               bool y, bool z);
    virtual bool DrawGravityTool(const Vector3& position, const Quaternion& rotation, float scale, u8 axis, bool x,
                                 bool y, bool z);
    virtual bool DrawMeasureDistance(Scene* scene);
    virtual bool DrawPaintTool(Scene* scene);
    virtual bool ProcessDrawQuery(const DrawQuery& query);
    virtual bool DrawSelectionRectangle(Scene* scene);
    virtual bool DrawInfoBox(Scene* scene);
    virtual bool DrawBottomLeftAxis(Scene* scene);
    // Puts the internal materials back to full opacity after the frame's drawings.
    void RestoreMaterials();

private:
    struct CallbackRecord {
        PrepareDrawCallback pCallback;
        void* pUserData;
        u8 iPriority;
        u8 bAddedWhileRunning;  // registered during this frame's callbacks: first runs in the next frame
    };

    // Draw's step 8: each listed callback once, in list order.
    void RunPrepareDrawCallbacks();
    void DrawSelection(Scene* scene, Object* camera);
    void DrawToolHandles(Scene* scene);
    // Appends a query of the kind with its points and objects to the queue of its kind.
    void AddQuery(u32 kind, const Vector3& a, const Vector3& b, GFXColor colour, Object* objectA = nullptr,
                  Object* objectB = nullptr, float size = 0.0f);
    void AddValueQuery(u32 kind, const Vector2& position, float size, GFXColor colour, const Vector3& value,
                       u32 bits);
    // Draws the first subset of the internal mesh with the model matrix.
    void DrawInternalMesh(InternalMesh which, const Matrix44& model);

    GFXMesh* apMeshes[kInternalMeshCount];           // one reference each
    GFXMaterial* apMaterials[kInternalMaterialCount];  // one reference each
    Array<GFXVertexBuffer*, 0> aTerrainGizmoBuffers;  // one reference each
    Array<DrawQuery, 0> a3DQueries;
    Array<DrawQuery, 0> a2DQueries;
    Array<CallbackRecord, 0> aCallbacks;  // highest priority first, equal ones in registration order
    u8 bResourcesComplete;
    GFXLight oDefaultLight;  // filled by SetupDefaultLight, listed in the device while the handles draw
    u32 iNextCallback;       // while the callbacks run: the index of the next record to call
    u8 bRunningCallbacks;

    RendererEditionManager(const RendererEditionManager&) = delete;
    RendererEditionManager& operator=(const RendererEditionManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
