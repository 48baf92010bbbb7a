#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

// The engine's axis-aligned bounding box, from its smallest corner to its
// largest. Objects, meshes, sensors, terrain chunks and curves keep their
// bounds in it.
class Box {
public:
    // Builds the box with both corners at the origin.
    constexpr Box() : min(), max() {}
    // Builds the box from its two corners.
    constexpr Box(const Vector3& vMin, const Vector3& vMax) : min(vMin), max(vMax) {}

    // Returns the midpoint of the two corners.
    Vector3 GetCentre() const { return (min + max) * 0.5f; }
    // Widens the box to take in `other`: the smaller minimum and the larger maximum on each axis.
    void Merge(const Box& other) {
        for (int i = 0; i < 3; ++i) {
            if (other.min[i] < min[i]) min[i] = other.min[i];
            if (other.max[i] > max[i]) max[i] = other.max[i];
        }
    }
    // Returns the half extents |max − min| / 2 per axis, whatever the order of the corners.
    Vector3 GetHalfExtents() const;
    // Returns the squared distance from the point to the box: 0 inside, else the sum over the axes of the squared
    // distance to the nearer face outside the slab.
    float GetSquaredDistanceTo(const Vector3& point) const;
    // True when the boxes overlap on every axis: their centres at most half their summed sizes apart; touching
    // boxes overlap.
    bool Overlaps(const Box& other) const;
    // Sets `placed` to the smallest axis-aligned box holding the eight corners placed by the affine matrix m
    // (its first three rows), found from the centre and half extents instead of corner by corner. Returns false,
    // leaving `placed` unset, when that box is not finite: infinite sides and NaN need the corners themselves.
    bool GetPlaced(const Matrix44& m, Box& placed) const;

    // True when triangle (a, b, c) overlaps the box; touching a face, an edge or a corner counts. Swapped corners
    // behave like the box they span.
    bool Intersect(const Vector3& a, const Vector3& b, const Vector3& c) const;
    // Returns the normalised plane of a face (0 upper x, 1 upper y, 2 upper z, 3 lower x, 4 lower y, 5 lower z),
    // with the normal pointing out of the box when `outward` and into it otherwise; (0, 1, 0, 0) for a face above 5.
    Plane GetPlane(unsigned char face, bool outward) const;

    Vector3 min;  // corner with the smallest coordinates
    Vector3 max;  // corner with the largest coordinates
};

// Returns 1 when the plane normal · x + d = 0 meets the box of half extents `halfExtents` centred on the origin,
// else 0.
int planeBoxOverlap(const float* normal, float d, const float* halfExtents);

}  // namespace EngineCore
}  // namespace Veltane
