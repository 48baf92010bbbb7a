/*
 * Finds what the mouse ray or the selection rectangle meets in the scene. ComputePickedObject
 * gathers candidates along oMouseRay, tests them with a pick shape that suits their kind and the
 * current selection filter, and lets Nearest keep the closest. The terrain then competes with that
 * winner, and the picked point, mesh subset and material follow from the result. Hit distances
 * stay squared until the picked point is placed. ToggleInRectangleSelection does not use the ray:
 * it builds a RectangleView from the active camera and toggles the nodes, chunks, road points or
 * objects whose reference points lie inside.
 */
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace Veltane {
namespace EngineCore {

namespace {

// A hit this close to the ray start (0.05 units, squared) is the eye or the handle the mouse sits on: passed over.
const float kNearestPickSquaredDistance = 0.0025f;
// The largest finite float, so that the first real hit is nearer than the starting value.
const float kNoHit = 3.4028235e38f;
// A squared direction length at or below this is no direction.
const float kZeroDirection = 1e-10f;
// Below this the three planes of a projector corner do not meet in one point.
const float kCornerDeterminant = 0.000001f;

// The selection filters under which each kind is picked, one bit per filter value.
constexpr u32 FilterBits(std::initializer_list<u32> filters) {
    // Filter values must stay below 32, the width of the mask. {0, 3} gives 1 + 8 = 9, and
    // Allows(9, 3) then finds bit 3 set.
    u32 bits = 0;
    for (u32 f : filters) bits |= 1u << f;
    return bits;
}
const u32 kShapeFilters = FilterBits({0, 5, 10, 12, 13, 14});
const u32 kLightFilters = FilterBits({0, 3});
const u32 kSensorFilters = FilterBits({0, 6});
const u32 kGroupFilters = FilterBits({0, 2});
const u32 kHelperFilters = FilterBits({0});
const u32 kSfxFilters = FilterBits({0, 4});
const u32 kCameraFilters = FilterBits({0, 1});
// Projectors: filter 0 and every value from this one up.
const u32 kFirstProjectorOnlyFilter = 15;

// The range test comes first because shifting a 32-bit value by 32 or more is undefined; such a
// filter allows nothing here.
bool Allows(u32 filters, u32 filter) { return filter < 32 && ((filters >> filter) & 1u) != 0; }

// The nearest hit so far; a hit counts beyond the start's dead zone and wins only when strictly nearer.
struct Nearest {
    // Squared, like the distances offered to it, so that comparing hits needs no square root.
    float fDistance = kNoHit;
    Object* pObject = nullptr;

    // On equal distances the object offered first stays. A NaN distance fails both comparisons and
    // is passed over.
    void Offer(bool hit, float distance, Object* object) {
        if (hit && distance > kNearestPickSquaredDistance && distance < fDistance) {
            fDistance = distance;
            pObject = object;
        }
    }
};

// The point where three planes meet; false when they do not meet in one point.
bool MeetingPoint(const Plane& p1, const Plane& p2, const Plane& p3, Vector3& point) {
    // A plane holds the points x with n.x + d = 0, and the cross products solve the three
    // equations at once. For the planes x = 2, y = 3 and z = 4 the d values are -2, -3 and -4, the
    // determinant is 1 and the point comes out as (2, 3, 4).
    const Vector3 n1 = p1.GetNormal(), n2 = p2.GetNormal(), n3 = p3.GetNormal();
    const Vector3 n2n3 = n2.Cross(n3);
    const float determinant = n1.Dot(n2n3);
    // Parallel or nearly parallel planes give a determinant close to zero; the division below
    // would throw the corner far away or to infinity.
    if (std::fabs(determinant) < kCornerDeterminant) return false;
    point = (n2n3 * -p1.d + n3.Cross(n1) * -p2.d + n1.Cross(n2) * -p3.d) * (1.0f / determinant);
    return true;
}

// Tests the twelve edges of a frustum, each a cylinder of radius 0.1. Corner c takes plane (c & 1) of the first
// pair, (c >> 1 & 1) of the second and (c >> 2 & 1) of the third; edges join corners one bit apart. An edge with a
// corner the planes do not define is not there to be picked.
void OfferFrustumEdges(const Frustum& frustum, const Ray3& ray, Object* object, Nearest& nearest) {
    Vector3 corners[8];
    bool defined[8];
    for (u32 c = 0; c < 8; ++c) {
        // Corner 5 is binary 101, so it joins planes 1, 2 and 5. This relies on the frustum
        // storing opposite planes next to each other.
        defined[c] = MeetingPoint(frustum.aPlanes[c & 1], frustum.aPlanes[2 + ((c >> 1) & 1)],
                                  frustum.aPlanes[4 + ((c >> 2) & 1)], corners[c]);
    }
    for (u32 c = 0; c < 8; ++c) {
        for (u32 bit = 1; bit < 8; bit <<= 1) {
            const u32 other = c | bit;
            // Skipping a bit that is already set visits an edge from its lower corner alone:
            // corner 1 leads to 3 and 5, while the edge between 0 and 1 was met from corner 0.
            if (other == c || !defined[c] || !defined[other]) continue;
            float distance = kNoHit;
            const bool hit = ray.Intersect(Cylinder(corners[c], corners[other], 0.1f), distance);
            nearest.Offer(hit, distance, object);
        }
    }
}

// The distance starts at kNoHit, so a hit that came without a distance could not win in Offer.
void OfferSphere(const Ray3& ray, const Vector3& centre, float radius, Object* object, Nearest& nearest) {
    float distance = kNoHit;
    const bool hit = ray.Intersect(Sphere(centre, radius), distance);
    nearest.Offer(hit, distance, object);
}

// Offers the sensors of an object one after the other under the same object. The pick tells which
// object was hit, not which of its sensors.
void OfferSensors(const ObjectSensorAttributes& sensors, const Ray3& ray, Object* object, Nearest& nearest) {
    for (u32 i = 0; i < sensors.GetSensorCount(); ++i) {
        float distance = kNoHit;
        bool hit = false;
        switch (sensors.GetSensorAt(i).iShapeType) {
            case kObjectSensorShapeSphere: hit = ray.Intersect(sensors.GetSensorSphereAt(i), distance); break;
            case kObjectSensorShapeCylinder: hit = ray.Intersect(sensors.GetSensorCylinderAt(i), distance); break;
            case kObjectSensorShapeBox: {
                // The box is the object's own: bring the ray into its frame (translation and rotation, not scale).
                Ray3 local = ray;
                // Both ends go through the same rigid move, which keeps lengths, so the distance
                // found in the local frame can be compared with those measured in the world.
                object->oTransform.GlobalToLocal(local.start, true, true, false, false);
                object->oTransform.GlobalToLocal(local.end, true, true, false, false);
                hit = local.Intersect(sensors.GetSensorLocalBoxScaledAt(i), distance);
                break;
            }
            // A sensor of another shape leaves hit false and cannot be picked.
            default: break;
        }
        nearest.Offer(hit, distance, object);
    }
}

Vector3 BoxCentre(const Box& box) { return (box.min + box.max) * 0.5f; }

// Drops the first entry equal to the value, or appends it.
void ToggleListed(Array<u32, 0>& list, u32 value) {
    // When the value is absent the search stops at the count, which the test below reads as not
    // found.
    u32 at = 0;
    while (at < list.GetCount() && list[at] != value) ++at;
    if (at < list.GetCount())
        list.RemoveAt(at, 1);
    else
        list.Add(value);
}

// What the active camera sees inside the selection rectangle.
struct RectangleView {
    // The frustum and the matrix are references into the camera's attributes, so a view must not
    // outlive them.
    const Frustum& oFrustum;
    const Matrix44& oViewProjection;
    float fMinX, fMaxX, fMinY, fMaxY;

    // The frustum planes face inwards, and a point lying on one still counts as inside. They are
    // tested first because a point behind the eye can project into the rectangle as well.
    bool Sees(const Vector3& point) const {
        for (const Plane& plane : oFrustum.aPlanes) {
            if (plane.GetDistance(point) < 0.0f) return false;
        }
        const Vector3 p = oViewProjection.TransformVector44(point);
        // The comparisons are strict, so a rectangle without width or height holds nothing. Its
        // limits must be in the same space as the projected point.
        return p.x > fMinX && p.x < fMaxX && p.y > fMinY && p.y < fMaxY && p.z > 0.0f && p.z < 1.0f;
    }
};

// The object kinds rectangle filters 0 to 7 visit.
const u32 kRectangleFilterTypes[8] = {SceneObjectIterator::kAllObjects, Object::kTypeCamera, Object::kTypeGroup,
                                      Object::kTypeLight,                Object::kTypeSfx,    Object::kTypeShape,
                                      Object::kTypeSensor,               Object::kTypeOccluder};

}  // namespace

// Finite ends are not enough. With a component difference of 1e20 the square is 1e40, past the
// float range, and the length becomes infinite, so the squared length is checked too.
bool SceneEditionManager::IsFiniteRay(const Ray3& ray) {
    const float values[6] = {ray.start.x, ray.start.y, ray.start.z, ray.end.x, ray.end.y, ray.end.z};
    for (float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return std::isfinite((ray.end - ray.start).GetSquaredLength());
}

// An object whose layer index lies past the layer table counts as not frozen.
bool SceneEditionManager::IsObjectOnFrozenLayer(const Object* object) const {
    const u16 layer = GetObjectLayer(object);
    return layer < aLayers.GetCount() && (aLayers[layer].iFlags & kLayerFlagFrozen) != 0;
}

// Writes its results to the pPicked, iPicked and vPickedPoint members. A frame with nothing under
// the mouse still moves the picked point, so that it can serve as a place in front of the camera.
void SceneEditionManager::ComputePickedObject() {
    if (!pScene) return;
    const Ray3& ray = oMouseRay;
    if (!IsFiniteRay(ray)) {
        // Nothing is picked, and the picked point stays where it was: there is no direction to put it along.
        pPickedObject = nullptr;
        pPickedMaterial = nullptr;
        iPickedMeshSubset = kNothingPicked;
        iPickedTerrainChunk = kNothingPicked;
        return;
    }
    const u32 filter = iSelectionFilter;
    // May be null. The active camera is left out of the candidates below, since the view starts
    // inside its own pick sphere.
    Object* camera = pScene->GetActiveCamera();

    aPickCandidates.RemoveAll(false);
    // This search just narrows the scene down to objects near the ray. The exact tests and the
    // choice by filter are made in the loop.
    SearchCollidingObjectsInFrustum(Object::kTypeAll, ray, aPickCandidates);

    Nearest nearest;
    for (u32 i = 0; i < aPickCandidates.GetCount(); ++i) {
        Object* object = aPickCandidates[i];
        if (!object || object == camera || !TestObjectVisibility(object) || IsObjectOnFrozenLayer(object)) continue;
        const u32 type = object->iType;
        const Vector3 position = object->oTransform.ComputeGlobalTranslation();

        // The type is a set of bits, so these tests are not exclusive: an object with a shape and
        // a sensor offers both, and the nearer hit counts.
        if ((type & Object::kTypeShape) && Allows(kShapeFilters, filter)) {
            const auto* shape = static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
            u32 subset = 0;
            float distance = kNoHit;
            // The subset found here is dropped, because a nearer object may still come. It is
            // asked for again once the winner is known.
            const bool hit = shape && shape->SearchNearestIntersectingMeshSubset(ray, subset, &distance, nullptr);
            nearest.Offer(hit, distance, object);
        }
        if ((type & Object::kTypeLight) && Allows(kLightFilters, filter)) {
            const auto* light = static_cast<const ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
            if (light && light->iLightType == GFXLight::kLightTypePoint) {
                OfferSphere(ray, position, 0.2f, object, nearest);
            } else if (light && light->iLightType == GFXLight::kLightTypeDirectional) {
                // A directional light is picked by a handle one unit long that runs against its Z
                // axis. Placed at the origin and facing +Z, its handle ends at (0, 0, -1).
                const Vector3 back = -object->oTransform.ComputeGlobalZAxis().GetNormalized();
                float distance = kNoHit;
                const bool hit = ray.Intersect(Cylinder(position, position + back, 0.2f), distance);
                nearest.Offer(hit, distance, object);
            }
        }
        if ((type & Object::kTypeSensor) && Allows(kSensorFilters, filter)) {
            const auto* sensors = static_cast<const ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
            if (sensors) OfferSensors(*sensors, ray, object, nearest);
        }
        if ((type & Object::kTypeGroup) && Allows(kGroupFilters, filter)) OfferSphere(ray, position, 0.1f, object, nearest);
        if ((type == 0 && Allows(kHelperFilters, filter)) || ((type & Object::kTypeSfx) && Allows(kSfxFilters, filter))) {
            // Sized by its distance from the eye so that it stays as easy to hit on screen; without an active camera
            // the ray's start stands for the eye.
            const Vector3 eye = camera ? camera->oTransform.ComputeGlobalTranslation() : ray.start;
            // At 40 units from the eye the radius is 1, at 4 units it is 0.1. The lower bound
            // keeps the sphere from shrinking to nothing when the eye sits on the object.
            const float radius = std::max(0.025f * (position - eye).GetLength(), 0.001f);
            OfferSphere(ray, BoxCentre(object->oBoundingBox), radius, object, nearest);
        }
        if ((type & Object::kTypeCamera) && Allows(kCameraFilters, filter)) OfferSphere(ray, position, 0.5f, object, nearest);
        // The filter values from 15 up have no place in the bit masks used above, hence the direct
        // comparison.
        if ((type & Object::kTypeProjector) && (filter == 0 || filter >= kFirstProjectorOnlyFilter)) {
            const auto* projector =
                static_cast<const ObjectProjectorAttributes*>(object->GetAttributes(Object::kTypeProjector));
            // Only the edges can be picked, so a click through the middle of a projector's volume
            // reaches what lies inside.
            if (projector) OfferFrustumEdges(projector->oFrustum, ray, object, nearest);
        }
    }

    iPickedTerrainChunk = kNothingPicked;
    bool terrainPicked = false;
    // The terrain is tested under every filter, so it hides objects behind it even when the filter
    // does not ask for terrain.
    if (const Terrain* terrain = pScene->pTerrain) {
        float distance = kNoHit;
        if (terrain->SearchNearestActiveNodeIntersection(ray, &distance) && distance > kNearestPickSquaredDistance &&
            distance < nearest.fDistance) {
            nearest.fDistance = distance;
            // The terrain lies in front of the best object, which therefore must not be reported
            // as picked.
            nearest.pObject = nullptr;
            terrainPicked = true;
        }
    }
    pPickedObject = nearest.pObject;

    Vector3 direction = ray.end - ray.start;
    // Start and end coincide: normalizing would divide by zero. With a zero direction the picked
    // point falls on the start.
    if (direction.GetSquaredLength() <= kZeroDirection)
        direction = Vector3(0.0f, 0.0f, 0.0f);
    else
        direction.Normalize();
    if (pPickedObject || terrainPicked) {
        // The square root turns the squared distance back into units: a stored 9 places the point
        // 3 units along the ray.
        vPickedPoint = ray.start + direction * Math::Sqrt(nearest.fDistance);
        // The chunk is looked up from the picked point, so the point has to be set first.
        if (terrainPicked) pScene->pTerrain->GetNearestChunk(iPickedTerrainChunk, vPickedPoint);
    } else if (camera) {
        // With nothing hit, the point goes 10 units from the camera along the ray. Without an
        // active camera it keeps its former value.
        vPickedPoint = camera->oTransform.ComputeGlobalTranslation() + direction * 10.0f;
    }

    pPickedMaterial = nullptr;
    iPickedMeshSubset = kNothingPicked;
    // The object may have won through another of its kinds, such as a sensor. Subset and material
    // are then set if the ray also meets its mesh.
    if (pPickedObject && (pPickedObject->iType & Object::kTypeShape)) {
        const auto* shape = static_cast<const ObjectShapeAttributes*>(pPickedObject->GetAttributes(Object::kTypeShape));
        u32 subset = 0, face = 0;
        if (shape && shape->SearchNearestIntersectingMeshSubset(ray, subset, nullptr, &face)) {
            iPickedMeshSubset = subset;
            // The face is not reset when nothing is hit, so it has a meaning only while
            // iPickedMeshSubset differs from kNothingPicked.
            iPickedMeshFace = face;
            const GFXMeshInstance* instance = shape->GetMeshInstance();
            // A subset without a material of its own leaves pPickedMaterial null.
            if (instance && subset < instance->GetMaterialCount()) pPickedMaterial = instance->GetMaterialAt(subset);
        }
    }
}

// Inverts the selection state of what lies inside the rectangle, so drawing the same rectangle
// twice brings the earlier state back for nodes, chunks and road points.
void SceneEditionManager::ToggleInRectangleSelection() {
    Object* camera = pScene ? pScene->GetActiveCamera() : nullptr;
    const auto* lens =
        camera ? static_cast<const ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
    // A lens implies a camera and a camera implies a scene, so pScene needs no further test below.
    if (!lens) return;
    // The user may drag in any direction. Sorting the corners turns a start of 0.4 and an end of
    // -0.2 into the range -0.2 to 0.4.
    const RectangleView view = {lens->GetFrustum(), lens->oViewProjectionMatrix,
                                std::min(vRectangleSelectionStart.x, vRectangleSelectionEnd.x),
                                std::max(vRectangleSelectionStart.x, vRectangleSelectionEnd.x),
                                std::min(vRectangleSelectionStart.y, vRectangleSelectionEnd.y),
                                std::max(vRectangleSelectionStart.y, vRectangleSelectionEnd.y)};
    const Terrain* terrain = pScene->pTerrain;

    switch (iSelectionFilter) {
        case kSelectionFilterNavigationNodes: {
            if (!pScene->pNavigationManager) return;
            auto& nodes = pScene->pNavigationManager->aNodes;
            for (u32 i = 0; i < nodes.GetCount(); ++i) {
                if (!view.Sees(nodes[i].vPosition)) continue;
                // The node's low bit and the index list describe the same selection and have to
                // flip together.
                nodes[i].iSelected ^= 1u;
                ToggleListed(aSelectedNavigationNodes, i);
            }
            return;
        }
        case kSelectionFilterTerrainChunks:
            if (!terrain) return;
            for (u32 i = 0; i < terrain->GetChunkCount(); ++i) {
                // A chunk is judged by the centre of its box alone; one that merely overlaps the
                // rectangle is left as it is.
                if (view.Sees(BoxCentre(terrain->GetChunkAt(i).oBoundingBox))) ToggleTerrainChunkSelection(i);
            }
            return;
        case kSelectionFilterTerrainRoadPoints:
            if (!terrain) return;
            for (u32 l = 0; l < terrain->aRoadLayers.GetCount(); ++l) {
                const TerrainRoadLayer& roads = terrain->aRoadLayers[l];
                for (u32 r = 0; r < roads.aCurves.GetCount(); ++r) {
                    const Curve3& road = roads.aCurves[r];
                    for (u32 p = 0; p < road.GetPointCount(); ++p) {
                        // A point a code cannot name (past the code's ranges) cannot be listed either.
                        const u32 code = EncodeTerrainRoadPoint(l, r, p);
                        if (code != kNoRoadPoint && view.Sees(road.GetPoint(p))) ToggleTerrainRoadPointSelection(code);
                    }
                }
            }
            return;
        default:
            break;
    }
    // The filter value indexes the type table directly, so values past the table's last entry must
    // leave before the lookup.
    if (iSelectionFilter > kSelectionFilterOccluders) return;

    SceneObjectIterator objects(pScene, kRectangleFilterTypes[iSelectionFilter]);
    while (Object* object = objects.GetNextObject()) {
        if (object == camera || !TestObjectVisibility(object) || IsObjectOnFrozenLayer(object)) continue;
        // Either point is enough, and one condition covers both. Two separate tests would toggle
        // an object twice and leave it unchanged.
        if (view.Sees(BoxCentre(object->oBoundingBox)) || view.Sees(object->oTransform.ComputeGlobalTranslation())) {
            ToggleObjectSelection(object);
        }
    }
}

}  // namespace EngineCore
}  // namespace Veltane
