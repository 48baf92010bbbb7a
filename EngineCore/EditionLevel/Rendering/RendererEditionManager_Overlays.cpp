// What the editor shows over everything else: object tags, the measured
// distance, the paint brush, the selection rubber band, the info box and the
// axis cross. The 3D parts are queued as draw queries; the 2D parts are drawn
// straight into the device's 2D mode after the queries.
#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <initializer_list>

namespace Veltane {
namespace EngineCore {

namespace {

const GFXColor kMeasureColour = 0x808022FF;
const GFXColor kBrushSphereColour = 0x80802244;
const GFXColor kRubberBandFill = 0x22222244;
const GFXColor kRubberBandFrame = 0xCCCCCCFF;
const GFXColor kInfoBoxFill = 0x00000080;
const GFXColor kWhite = 0xFFFFFFFF;
// The bit of the display filter that DrawBottomLeftAxis tests before it draws the cross.
const u32 kDisplayAxisCross = 0x200000;

// A null object gives null, and a null from GetAttributes is passed on, so callers need one test
// of the result before they read the camera.
const ObjectCameraAttributes* CameraOf(const Object* camera) {
    return camera ? static_cast<const ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
}

// Keeps x and y of the projected point and drops its depth. The result alone cannot tell whether
// the point is in view, so a caller that cares has to test the frustum first, as DrawObjectTags
// does.
Vector2 Project(const ObjectCameraAttributes* camera, const Vector3& p) {
    const Vector3 s = camera->oViewProjectionMatrix.TransformVector44(p);
    return Vector2(s.x, s.y);
}

// A text with the layout every editor label shares: no caret, no selection, mipmapped glyphs.
void DrawText(GFXDevice* device, const Vector2& min, const Vector2& max, const char* text, GFXColor colour,
              float height, float letterSpacing) {
    GFXFont* font = nullptr;
    device->GetDefaultFont(&font);
    device->Draw2DText(min, max, 0.0f, text, false, false, font, colour, 0, height, 0, 0, false, letterSpacing, 0.05f,
                       0xFFFF, 0xFFFFFFFF, 0xFFFF, 0xFFFF, 0.0f, 0.0f, 0.0f, 0.0f, true, nullptr);
}

// Closes the circle's vertices into a polyline of line queries; two vertices or fewer draw nothing.
template <class Vertex>
void QueueClosedPolyline(RendererEditionManager* manager, u32 count, Vertex vertexAt) {
    // This test also keeps count - 1 below from wrapping round when count is 0.
    if (count <= 2) return;
    for (u32 i = 1; i < count; ++i) manager->QueryDraw3DLine(vertexAt(i - 1), vertexAt(i), kMeasureColour);
    manager->QueryDraw3DLine(vertexAt(count - 1), vertexAt(0), kMeasureColour);
}

}  // namespace

bool RendererEditionManager::DrawObjectTags(Scene* scene) {
    if (!scene || scene->oTagObjects.GetCount() == 0) return true;
    SceneEditionManager* edition = scene->pEditionManager;
    const ObjectCameraAttributes* camera = CameraOf(scene->GetActiveCamera());
    if (!edition || !camera) return true;
    for (u32 i = 0; i < scene->oTagObjects.GetCount(); ++i) {
        const Object* object = scene->oTagObjects.GetValueAt(i);
        if (!object || !edition->TestObjectVisibility(object)) continue;
        // The tag sits at the middle of the bounding box, which is tested and projected without
        // the object's matrix and so has to be in world space already.
        const Vector3 centre = (object->oBoundingBox.min + object->oBoundingBox.max) * 0.5f;
        // Without this test the tag of an object out of view would still be projected and queued,
        // since Project drops the depth.
        if (!camera->GetFrustum().Contains(centre)) continue;
        // The query keeps the pointer to the key and not a copy of its characters, so the tag
        // table must keep this key until the queues are drawn.
        QueryDraw2DText(scene->oTagObjects.GetKeyAt(i).CStr(), Project(camera, centre), 0.03f, kWhite);
    }
    return true;
}

bool RendererEditionManager::DrawMeasureDistance(Scene* scene) {
    SceneEditionManager* edition = scene ? scene->pEditionManager : nullptr;
    // Mode 1 is the one in which the two measured points are shown; any other value queues
    // nothing.
    if (!edition || edition->GetMeasureMode() != 1) return true;
    const Vector3& start = edition->GetMeasureDistanceStart();
    const Vector3& end = edition->GetMeasureDistanceEnd();
    QueryDraw3DLine(start, end, kMeasureColour);
    // The length is in world units and is printed with two decimals at a fixed place low on the
    // screen: points (0,0,0) and (3,4,0) show 5.00.
    QueryDraw2DValueFloat((start - end).GetLength(), Vector2(0.0f, -0.75f), 0.05f, kMeasureColour);
    return true;
}

bool RendererEditionManager::DrawPaintTool(Scene* scene) {
    SceneEditionManager* edition = scene ? scene->pEditionManager : nullptr;
    if (!edition) return true;
    switch (edition->GetPaintMode()) {
        case 1:
            // The sphere and the circle share centre and radius. The sphere's low alpha, 0x44 of
            // 0xFF, lets the scene show through it, while the circle is opaque and faces along the
            // brush normal.
            QueryDraw3DSphere(edition->GetPaintBrushPosition(), edition->GetPaintBrushSize(), kBrushSphereColour);
            QueryDraw3DCircle(edition->GetPaintBrushPosition(), edition->GetPaintBrushNormal(),
                              edition->GetPaintBrushSize(), kMeasureColour);
            break;
        case 2:
        case 3:
        case 4:
            // The outlines are taken vertex by vertex from the edition manager, with no centre or
            // radius worked out here. Each one is skipped on its own when it has too few vertices,
            // so an outer circle can show without an inner one.
            QueueClosedPolyline(this, edition->GetPaintBrushInnerCircleVertexCount(),
                                [edition](u32 i) { return edition->GetPaintBrushInnerCircleVertexAt(i); });
            QueueClosedPolyline(this, edition->GetPaintBrushOuterCircleVertexCount(),
                                [edition](u32 i) { return edition->GetPaintBrushOuterCircleVertexAt(i); });
            break;
        default:  // the splat brush (mode 5) has no drawing of its own
            break;
    }
    return true;
}

bool RendererEditionManager::DrawSelectionRectangle(Scene* scene) {
    SceneEditionManager* edition = scene ? scene->pEditionManager : nullptr;
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    if (!edition || !device || edition->GetSelectionMode() != SceneEditionManager::kSelectionModeRectangle)
        return true;
    const Vector2& start = edition->GetRectangleSelectionStart();
    const Vector2& end = edition->GetRectangleSelectionEnd();
    device->Draw2DBegin();
    // The fill goes first and the frame second, so that the translucent fill does not tint the
    // frame.
    for (bool filled : {true, false})
        device->Draw2DRectangle(start, end, 0.0f, filled, filled ? kRubberBandFill : kRubberBandFrame, 0, nullptr, 0.0f,
                                0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 1);
    device->Draw2DEnd();
    return true;
}

bool RendererEditionManager::DrawInfoBox(Scene* scene) {
    SceneEditionManager* edition = scene ? scene->pEditionManager : nullptr;
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    // A size of 0 or 1 counts as no text, which keeps an empty box off the screen.
    if (!edition || !device || edition->GetInfoBoxText().GetSize() <= 1) return true;
    device->Draw2DBegin();
    // Fill, frame and then text: the order puts the text on top of both.
    for (bool filled : {true, false})
        device->Draw2DRoundRectangle(Vector2(-0.75f, -0.8f), Vector2(0.75f, -0.6f), 0.0f, filled,
                                     filled ? kInfoBoxFill : kRubberBandFrame, 0, nullptr, 0.0f, 0.0f, 0.0f, 0.0f,
                                     0.0f, 0.0f, 1.0f, 1.0f, 0, 1, 1, 0.05f);
    // The text area has the height of the box but ends 0.15 short of it on either side, which
    // keeps the text clear of the rounded corners.
    DrawText(device, Vector2(-0.6f, -0.8f), Vector2(0.6f, -0.6f), edition->GetInfoBoxText().CStr(), kWhite, 0.45f,
             0.05f);
    device->Draw2DEnd();
    return true;
}

bool RendererEditionManager::DrawBottomLeftAxis(Scene* scene) {
    SceneEditionManager* edition = scene ? scene->pEditionManager : nullptr;
    Object* cameraObject = scene ? scene->GetActiveCamera() : nullptr;
    const ObjectCameraAttributes* camera = CameraOf(cameraObject);
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    if (!edition || !camera || !device || !edition->TestDisplayFilter(kDisplayAxisCross)) return true;
    // When 2D mode cannot be entered nothing is drawn, and Draw2DEnd is not called for a Begin
    // that failed.
    if (!device->Draw2DBegin()) return true;
    Vector3 z = cameraObject->oTransform.GetZAxis(kGlobalSpace);
    // The cross stands at a point 35 units from the camera along its negative Z axis. As the
    // distance is fixed, the cross keeps its size wherever the camera goes; as the offsets added
    // to it are world axes, it turns when the camera turns.
    const Vector3 origin = cameraObject->oTransform.ComputeGlobalTranslation() - z.Normalize() * 35.0f;
    const Vector2 corner(-0.9f, -0.9f);
    // Projects a world offset from the cross's origin, then shifts the result on the screen. An
    // origin that projects to (0,0) therefore ends up at (-0.9,-0.9), and the axes move with it
    // undistorted.
    auto at = [&](const Vector3& offset) {
        const Vector2 p = Project(camera, origin + offset);
        return Vector2(p.x + corner.x, p.y + corner.y);
    };
    const Vector2 centre = at(Vector3(0.0f, 0.0f, 0.0f));
    const Vector3 axes[3] = {Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)};
    const char* labels[3] = {"X", "Y", "Z"};
    const GFXColor colours[3] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF};
    // The lines keep a colour of zero alpha: under the blending Draw2DBegin sets they leave no mark and only the
    // labels show, as editors have always drawn the cross.
    for (const Vector3& axis : axes) device->Draw2DLine(centre, at(axis), 0x00000000, 0xFF);
    for (u32 i = 0; i < 3; ++i) {
        // The label stands at one and a half times the length of the axis, beyond the end of its
        // line.
        const Vector2 label = at(axes[i] * 1.5f);
        // The text area is a square of side 0.05 around the label's point: a label at (-0.9,-0.9)
        // gets the area from (-0.925,-0.925) to (-0.875,-0.875).
        DrawText(device, Vector2(label.x - 0.025f, label.y - 0.025f), Vector2(label.x + 0.025f, label.y + 0.025f),
                 labels[i], colours[i], 1.0f, 0.0f);
    }
    device->Draw2DEnd();
    return true;
}

// Turns a size on the screen into a world length at the given point. The length grows in
// proportion to the distance from the camera, which is what keeps the joint axes of
// DrawObjectSkeleton the same size on the screen: size 0.1 with a doubled tangent of 1 gives 2 at
// distance 20 and 4 at distance 40.
float RendererEditionManager::ComputeGlobalSize(Object* cameraObject, const Vector3& point, float size) const {
    const ObjectCameraAttributes* camera = CameraOf(cameraObject);
    // With no camera the length is 0, and a line built from it has equal ends, which
    // ProcessDrawQuery leaves out.
    if (!camera) return 0.0f;
    const float distance = (point - cameraObject->oTransform.ComputeGlobalTranslation()).GetLength();
    return size * camera->fDoubledTangent * distance;
}

}  // namespace EngineCore
}  // namespace Veltane
