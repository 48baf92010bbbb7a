#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Space.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

class Ray3;

// Places one node of the scene hierarchy: translation, rotation, scale and
// shear relative to an optional parent, flags saying which of these are in
// use and which of the parent's are inherited, and the cached local-to-global
// matrix with its inverse. Conversions always read the current fields; the
// cached matrices reflect the last Update. Transforms belong to the scene
// thread and are used without locks.
class Transform {
public:
    // Flag bits.
    static constexpr u32 kHasParent = 0x1;
    static constexpr u32 kDirty = 0x2;
    static constexpr u32 kTranslationSet = 0x4;
    static constexpr u32 kRotationSet = 0x8;
    static constexpr u32 kScaleSet = 0x10;
    static constexpr u32 kShearSet = 0x20;
    static constexpr u32 kInheritTranslation = 0x10000;
    static constexpr u32 kInheritRotation = 0x20000;
    static constexpr u32 kInheritScale = 0x40000;
    static constexpr u32 kTranslationFollowsRotation = 0x80000;
    static constexpr u32 kTranslationFollowsScale = 0x100000;
    // All five inheritance bits and dirty: the state a scene object starts in.
    static constexpr u32 kDefaultFlags = 0x1f0002;

    // Builds a root transform with kDefaultFlags, no parent and neutral values; matrices are identity.
    Transform();

    // Local → parent space: scale, shear, rotation, then translation, as the switches and presence bits allow.
    void LocalToParent(Vector3& v, bool withTranslation, bool withRotation, bool withScale, bool withShear) const;
    // Parent → local space: undoes translation, rotation, shear and scale (a zero scale component gives 0).
    void ParentToLocal(Vector3& v, bool withTranslation, bool withRotation, bool withScale, bool withShear) const;
    // Local → global space as the cached matrix places it: the parent's whole map under inherit-scale, else
    // only the inherited rotations; then the global position.
    void LocalToGlobal(Vector3& v, bool withTranslation, bool withRotation, bool withScale, bool withShear) const;
    // Global → local space; the inverse of LocalToGlobal with the same switches.
    void GlobalToLocal(Vector3& v, bool withTranslation, bool withRotation, bool withScale, bool withShear) const;
    // Global → parent space (the parent's GlobalToLocal); unchanged without a parent.
    void GlobalToParent(Vector3& v, bool withTranslation, bool withRotation, bool withScale, bool withShear) const;
    // Returns the node's origin in global space, the translation column of the matrix Update caches.
    Vector3 ComputeGlobalTranslation() const;
    // Returns the node's orientation in global space (its rotation when it has no parent).
    Quaternion ComputeGlobalRotation() const;
    // Returns the rotation seen from the space: parent: rotation; global: the global rotation; local: identity.
    Quaternion GetRotation(Space space) const;
    // Turns a rotation relative to the node into a global one.
    void LocalToGlobal(Quaternion& r) const;
    // Turns a global rotation into one relative to the node (up to the quaternion's sign).
    void GlobalToLocal(Quaternion& r) const;
    // Converts a bounding sphere from local to parent space.
    void LocalToParent(Sphere& s) const;
    // Converts a bounding sphere from parent to local space.
    void ParentToLocal(Sphere& s) const;
    // Converts a bounding sphere from local to global space; the radius takes the node's own largest scale.
    void LocalToGlobal(Sphere& s) const;
    // Converts a bounding sphere from global to local space.
    void GlobalToLocal(Sphere& s) const;
    // Does nothing: rays are not converted by transforms.
    void LocalToParent(Ray3& r) const;
    // Does nothing: rays are not converted by transforms.
    void ParentToLocal(Ray3& r) const;
    // Does nothing: rays are not converted by transforms.
    void LocalToGlobal(Ray3& r) const;
    // Does nothing: rays are not converted by transforms.
    void GlobalToLocal(Ray3& r) const;

    // Rebuilds the presence bits and both cached matrices (stale ancestors first) and clears dirty.
    void Update();
    // True when neither this node nor any ancestor is dirty.
    bool IsUpToDate() const;
    // Returns the local X axis seen in the space (not normalised; shear enters, scale does not).
    Vector3 GetXAxis(Space space) const;
    // Returns the local Y axis seen in the space.
    Vector3 GetYAxis(Space space) const;
    // Returns the local Z axis seen in the space.
    Vector3 GetZAxis(Space space) const;
    // Returns the X axis in global space through the ancestors.
    Vector3 ComputeGlobalXAxis() const;
    // Returns the Y axis in global space through the ancestors.
    Vector3 ComputeGlobalYAxis() const;
    // Returns the Z axis in global space through the ancestors.
    Vector3 ComputeGlobalZAxis() const;
    // True when the node is moved, seen from the space (global: it or an ancestor).
    bool HasTranslation(Space space) const;
    // True when the node is turned, seen from the space (global: it or an ancestor).
    bool HasRotation(Space space) const;
    // Returns the mean of the scale components, multiplied along inherited ancestors.
    float GetGlobalUniformScale() const;

    // Sets the translation given in the space (local: moves along the node's axes).
    void SetTranslation(const Vector3& v, Space space);
    // Moves the translation by d given in the space.
    void Translate(const Vector3& d, Space space);
    // Sets the rotation given in the space (local: composes as Rotate).
    void SetRotation(const Quaternion& r, Space space);
    // Composes the rotation with r about the axes of the space.
    void Rotate(const Quaternion& r, Space space);
    // Swings the translation about pivot by r as seen in the space; the rotation stays.
    void RotateAround(const Vector3& pivot, const Quaternion& r, Space space);
    // Turns local −Z toward the global target and local Y toward up; factor < 1 turns part of the way.
    void Target(const Vector3& target, const Vector3& up, float factor, Space space);
    // Moves the node under newParent, optionally keeping its global matrix; refuses a cycle.
    void SetParent(Transform* newParent, bool keepGlobal);

    u32 flags;
    Transform* parent;
    Vector3 translation;
    Quaternion rotation;
    Vector3 scale;
    Vector3 shear;
    Matrix44 globalMatrix;
    Matrix44 inverseGlobalMatrix;

private:
    bool HasFlag(u32 bit) const { return (flags & bit) != 0; }
    // The parent, when the has-parent bit is set and the link is present.
    const Transform* GetParent() const { return HasFlag(kHasParent) ? parent : nullptr; }
    Transform* GetParent() { return HasFlag(kHasParent) ? parent : nullptr; }
    // Expresses a global rotation relative to newParent's global rotation.
    static void RotationUnder(const Transform* newParent, Quaternion& r);
    Vector3 ComputeGlobalAxis(const Vector3& axis) const;
    // True when the parent places this node's translation; then whether it turns and scales it.
    bool ParentPlacesTranslation(bool& bTurn, bool& bScale) const;
    // The global rotation the node takes from its ancestors (a parent is required).
    Quaternion InheritedRotation() const;
    // Sets the fields so that the next Update caches `global` under the current parent.
    void TakeGlobalPlacement(const Matrix44& global, const Vector3& t, const Quaternion& q, const Vector3& s,
                             const Vector3& h);
};

}  // namespace EngineCore
}  // namespace Veltane
