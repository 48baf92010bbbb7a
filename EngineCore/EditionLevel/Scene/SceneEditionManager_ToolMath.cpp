/*
 * Turns the mouse ray into a picked tool handle, and a drag between two such rays into a
 * translation, a rotation, a scaling or a drop onto the ground. FindToolFrame places the tool at
 * the last selected object or, without one, at a road point. The picking code tests the ray
 * against handles built on that frame and leaves its choice in iToolSelectedAxis, once
 * bToolConstraints has allowed it. The drag methods read that axis and only return a value,
 * leaving the object as it is, so picking has to come before dragging.
 */
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// Values of iToolSelectedAxis: 0 is no handle, 1 to 3 are X, Y and Z, and 4 is all three at once.
// Code that indexes with axis - 1 has to rule out 0 and 4 first.
const u8 kNoToolAxis = 0;
const u8 kAllToolAxes = 4;
// The tool is an eighth of its distance to the eye, so it keeps one size on screen.
const float kToolScalePerDistance = 0.125f;
const float kUniformHandleRadius = 0.175f;
const float kAxisHandleRadius = 0.1f;
// Turns and scalings move by this much per unit of the mouse ray's far end.
const float kDragRate = 0.0001f;
// A uniform scaling never shrinks below a tenth in one step.
const float kSmallestUniformScaleStep = -0.9f;
// The height range searched for the ground outside every sector.
const float kDefaultGroundTop = 250.0f;
const float kDefaultGroundSpan = 300.0f;

const Vector3 kWorldAxes[3] = {Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)};

// Any axis other than 1 or 2 yields Z, so callers must deal with 0 and 4 before they ask.
Vector3 GlobalAxis(const Object& object, u8 axis) {
    switch (axis) {
        case 1: return object.oTransform.ComputeGlobalXAxis();
        case 2: return object.oTransform.ComputeGlobalYAxis();
        default: return object.oTransform.ComputeGlobalZAxis();
    }
}

// Climbs the parent links, so a grandchild counts as well as a child. The status flag is tested
// before pParent is followed.
bool IsBelow(const Object* object, const Object* ancestor) {
    for (const Object* o = object; o && (o->iStatusFlags & Object::kStatusHasParent); o = o->pParent) {
        if (o->pParent == ancestor) return true;
    }
    return false;
}

// The part of the drag's far-end move `length` that counts, signed by which way it goes along `direction`.
float Signed(float length, const Vector3& direction, const Vector3& move) {
    // The whole length counts, not its projection: a move of (3, 4, 0) along X gives 5. A move at
    // right angles counts as positive.
    return direction.Dot(move) < 0.0f ? -length : length;
}

}  // namespace

// A selected object wins over a road point. On false the axes are not filled in, and roadPoint is
// true merely because no object was found, so callers must test the result before using either.
bool SceneEditionManager::FindToolFrame(float scale, Vector3& centre, Vector3 axes[3], bool& roadPoint) const {
    const Object* object = GetLastSelectedObject(Object::kTypeAll, false);
    roadPoint = !object;
    if (object) {
        centre = object->oTransform.ComputeGlobalTranslation();
        // The gravity option forces world axes in every tool mode, while the world axis setting
        // does so for translation alone.
        const bool worldAxes = iToolOption == kToolOptionGravity ||
                               (iToolMode == kToolModeTranslation && iTranslationToolAxisMode == kTranslationAxesWorld);
        for (u8 k = 0; k < 3; ++k) axes[k] = (worldAxes ? kWorldAxes[k] : GlobalAxis(*object, u8(k + 1))) * scale;
        return true;
    }
    const u32 code = GetLastSelectedTerrainRoadPoint();
    if (code == kNoRoadPoint || !FindRoadPoint(code, centre)) return false;
    for (u8 k = 0; k < 3; ++k) axes[k] = kWorldAxes[k] * scale;
    return true;
}

void SceneEditionManager::ComputeToolScale() {
    Vector3 centre, axes[3];
    bool roadPoint;
    // A frame of scale 1 will do because only its centre is used here. A centre 40 units from the
    // ray's start gives a tool scale of 5.
    if (iToolMode == kToolModeNone || !FindToolFrame(1.0f, centre, axes, roadPoint)) {
        fToolScale = 1.0f;
        return;
    }
    // A mouse ray that is not finite, or a tool too far away to measure, keeps the last size: the handles are
    // drawn with it every frame, and a scale that is not finite would give them no matrix at all.
    const float scale = kToolScalePerDistance * (centre - oMouseRay.start).GetLength();
    if (IsFiniteRay(oMouseRay) && std::isfinite(scale)) fToolScale = scale;
}

void SceneEditionManager::ComputeToolSelectedAxis() {
    iToolSelectedAxis = kNoToolAxis;
    Vector3 centre, axes[3];
    bool roadPoint;
    const float s = fToolScale;
    // A ray that misses the sphere of radius s around the centre picks nothing, and the handle
    // tests are skipped.
    if (IsFiniteRay(oMouseRay) && FindToolFrame(s, centre, axes, roadPoint) && oMouseRay.Intersect(Sphere(centre, s))) {
        // Around a road point only the translation tool has handles.
        const bool handles = roadPoint ? iToolMode == kToolModeTranslation
                                       : iToolMode >= kToolModeTranslation && iToolMode <= kToolModeScale;
        // The uniform handle is tested before the axes because their cylinders start at the same
        // centre and would otherwise claim the ray.
        if (handles && !roadPoint && iToolMode == kToolModeScale &&
            oMouseRay.Intersect(Sphere(centre, kUniformHandleRadius * s))) {
            iToolSelectedAxis = kAllToolAxes;
        }
        // The first hit ends the search, so where handles overlap X wins over Y and Y over Z,
        // whichever is nearer to the eye.
        for (u8 k = 0; handles && iToolSelectedAxis == kNoToolAxis && k < 3; ++k) {
            if (oMouseRay.Intersect(Cylinder(centre, centre + axes[k], kAxisHandleRadius * s))) {
                iToolSelectedAxis = u8(k + 1);
            }
        }
    }
    ConstrainToolSelectedAxis();
}

void SceneEditionManager::ConstrainToolSelectedAxis() {
    if (iToolSelectedAxis == kNoToolAxis) return;
    if (iToolMode == kToolModeScale) {
        const Object* object = GetLastSelectedObject(Object::kTypeAll, false);
        // This bit turns a pick of any single scale handle into a uniform scaling. It has to
        // happen before the flags are read, since a uniform scaling needs all three of them.
        if (object && object->pEditionData &&
            (object->pEditionData->iToolAxisMask & ObjectEditionData::kToolAxisUniformScale)) {
            iToolSelectedAxis = kAllToolAxes;
        }
    }
    // Other modes have no flags, so they must leave before the mode is used as an index below.
    if (iToolMode < kToolModeTranslation || iToolMode > kToolModeScale) {
        iToolSelectedAxis = kNoToolAxis;
        return;
    }
    const u32* flags = bToolConstraints + (iToolMode - 1) * 3;
    bool allowed = iToolSelectedAxis == kAllToolAxes ? flags[0] && flags[1] && flags[2] : flags[iToolSelectedAxis - 1];
    // Option 1 moves only in the horizontal plane.
    if (iToolMode == kToolModeTranslation && iToolSelectedAxis == 2 && iToolOption == kToolOptionGravity) {
        allowed = false;
    }
    if (!allowed) iToolSelectedAxis = kNoToolAxis;
}

// The scale comes first because the hit tests size the handles with fToolScale.
void SceneEditionManager::ComputeToolAxisOnMouseRay() {
    ComputeToolScale();
    ComputeToolSelectedAxis();
}

// Carries the move of the ray's far end back to the tool's depth by similar triangles. With a
// reach of 1000 and the centre 10 units from the eye, a far-end move of 100 shifts the object by
// 1.
Vector3 SceneEditionManager::ComputeTranslationVector(const Ray3& a, const Ray3& b) const {
    if (iToolSelectedAxis == kNoToolAxis || iToolSelectedAxis == kAllToolAxes) return Vector3();
    Vector3 centre, axes[3];
    bool roadPoint;
    if (!FindToolFrame(1.0f, centre, axes, roadPoint)) return Vector3();
    const float reach = (a.end - a.start).GetLength();
    // A ray of no length says nothing about depth.
    if (!(reach > 0.0f)) return Vector3();
    const Object* object = GetLastSelectedObject(Object::kTypeAll, false);
    const bool objectAxes = object && iTranslationToolAxisMode == kTranslationAxesObject;
    const Vector3 direction = objectAxes ? GlobalAxis(*object, iToolSelectedAxis) : kWorldAxes[iToolSelectedAxis - 1];
    const Vector3 move = b.end - a.end;
    const float amount = move.GetLength() * (a.start - centre).GetLength() / reach;
    return direction * Signed(amount, direction, move);
}

Quaternion SceneEditionManager::ComputeRotationQuaternion(const Ray3& a, const Ray3& b, const Vector3&) const {
    Quaternion result;
    const Object* object = GetLastSelectedObject(Object::kTypeAll, false);
    if (!object || iToolSelectedAxis == kNoToolAxis || iToolSelectedAxis == kAllToolAxes) return result;
    const Vector3 w = GlobalAxis(*object, iToolSelectedAxis);
    const Vector3 move = b.end - a.end;
    float angle = kDragRate * move.GetLength();
    Vector3 n = a.end - a.start;
    n.Normalize();
    // The object's own axis w only decides the sign of the angle. The quaternion itself turns
    // about the coordinate axis of the same index.
    if (move.Dot(n.Cross(w)) > 0.0f) angle = -angle;
    result.SetAxisAngle(kWorldAxes[iToolSelectedAxis - 1], angle);
    return result;
}

// Returns factors around 1, so no drag means (1, 1, 1). `direction` matters only for a uniform
// scaling, where no single axis can tell growing from shrinking.
Vector3 SceneEditionManager::ComputeScaleVector(const Ray3& a, const Ray3& b, const Vector3& direction) const {
    Vector3 result(1.0f, 1.0f, 1.0f);
    const Object* object = GetLastSelectedObject(Object::kTypeAll, false);
    if (!object || iToolSelectedAxis == kNoToolAxis) return result;
    const Vector3 along = iToolSelectedAxis == kAllToolAxes ? direction : GlobalAxis(*object, iToolSelectedAxis);
    const Vector3 move = b.end - a.end;
    float amount = Signed(kDragRate * move.GetLength(), along, move);
    if (iToolSelectedAxis == kAllToolAxes) {
        // A far-end move of 20000 against `direction` gives -2, which is raised to -0.9 and so to
        // factors of 0.1.
        if (amount < kSmallestUniformScaleStep) amount = kSmallestUniformScaleStep;
        return result + Vector3(amount, amount, amount);
    }
    result[iToolSelectedAxis - 1] += amount;
    return result;
}

// Slides the object horizontally with the mouse, then looks straight down at the new place for
// ground to stand on. The mouse's vertical move is ignored, as height comes from the ground alone.
Vector3 SceneEditionManager::ComputeGravityVector(const Ray3& a, const Ray3& b) const {
    Vector3 result;
    const Object* object = GetLastSelectedObject(Object::kTypeAll, false);
    if (!object || iToolSelectedAxis == kNoToolAxis) return result;
    const float reach = (a.start - a.end).GetLength();
    // Written as a negation so that a reach that is not a number returns here too.
    if (!(reach > 0.0f)) return result;
    const Vector3 p = object->oTransform.ComputeGlobalTranslation();
    const float k = (a.start - p).GetLength() / reach;
    const Vector3 move = b.end - a.end;
    if (iToolSelectedAxis == 1 || iToolSelectedAxis == kAllToolAxes) result.x = k * move.x;
    if (iToolSelectedAxis == 3 || iToolSelectedAxis == kAllToolAxes) result.z = k * move.z;

    float top = kDefaultGroundTop, span = kDefaultGroundSpan;
    const SceneSectorManager* sectors = pScene ? pScene->pSectorManager : nullptr;
    const u32 sector = sectors ? sectors->FindSector(p) : SceneSectorManager::kNoSector;
    if (sector != SceneSectorManager::kNoSector) {
        const Box& box = sectors->GetSector(sector).oBox;
        top = box.max.y;
        span = box.max.y - box.min.y;
    }
    // The ray starts at `top`, so a hit's distance subtracted from `top` is the ground's height.
    // Outside every sector it runs from 250 down to -50.
    const Ray3 down(Vector3(p.x + result.x, top, p.z + result.z), Vector3(p.x + result.x, top - span, p.z + result.z));

    bool hit = false;
    float nearest = 0.0f;
    auto keep = [&](float sqrDistance) {
        const float distance = Math::Sqrt(sqrDistance);
        if (!hit || distance < nearest) nearest = distance;
        hit = true;
    };
    for (u32 i = 0; pScene && i < pScene->oObjects.GetCount(); ++i) {
        const Object* other = pScene->oObjects.GetValueAt(i);
        // The object, its descendants and the rest of the selection are left out, or the object
        // could come to rest on itself or on what is being moved.
        if (other == object || !(other->iType & Object::kTypeShape) || IsObjectSelected(other) ||
            IsBelow(other, object)) {
            continue;
        }
        const ObjectShapeAttributes* shape =
            static_cast<const ObjectShapeAttributes*>(other->GetAttributes(Object::kTypeShape));
        u32 subset;
        float sqrDistance;
        if (shape && shape->SearchNearestIntersectingMeshSubset(down, subset, &sqrDistance, nullptr)) keep(sqrDistance);
    }
    float sqrDistance;
    if (pScene && pScene->pTerrain && pScene->pTerrain->SearchNearestActiveNodeIntersection(down, &sqrDistance)) {
        keep(sqrDistance);
    }
    // With no ground below, the horizontal move stands and the height is unchanged.
    if (!hit) return result;

    float height = object->oBoundingBox.max.y - object->oBoundingBox.min.y;
    const ObjectShapeAttributes* shape =
        static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    if (const GFXMesh* mesh = shape ? shape->GetMesh() : nullptr) {
        Vector3 low = mesh->GetBoundingBox().min, high = mesh->GetBoundingBox().max;
        object->oTransform.LocalToGlobal(low, true, true, true, true);
        object->oTransform.LocalToGlobal(high, true, true, true, true);
        height = high.y - low.y;
    }
    // Ground height plus half the object's height is where its centre should be, and subtracting
    // the present centre gives the move. With top 250, nearest 240, height 4 and the centre at 20,
    // that is 10 + 2 - 20 = -8.
    result.y = (top - nearest) + height * 0.5f - object->oBoundingBox.GetCentre().y;
    return result;
}

}  // namespace EngineCore
}  // namespace Veltane
