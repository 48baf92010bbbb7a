#include "EngineCore/LowLevel/Core/Transform.h"

#include <cmath>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Below this difference from 1 a scale component does not set scale-set.
const float kUnitScaleTolerance = 0.001f;
const float kOneThird = 0.33333334f;

const Vector3 kXAxis(1.0f, 0.0f, 0.0f);
const Vector3 kYAxis(0.0f, 1.0f, 0.0f);
const Vector3 kZAxis(0.0f, 0.0f, 1.0f);

// E(q)·v: TransformVector applies the transpose, so pass the conjugate.
Vector3 RotateByE(const Quaternion& q, const Vector3& v) {
    return q.GetConjugate().TransformVector(v);
}

// E(q)ᵀ·v, the inverse turn for a unit q.
Vector3 RotateByETransposed(const Quaternion& q, const Vector3& v) {
    return q.TransformVector(v);
}

// A flattened axis maps every local coordinate on it to 0, so no value can be
// recovered; 0 is the one that maps back to the point, and stays finite.
float Unscale(float v, float s) { return (s != 0.0f) ? v / s : 0.0f; }

}  // namespace

Transform::Transform()
    : flags(kDefaultFlags),
      parent(nullptr),
      translation(0.0f, 0.0f, 0.0f),
      rotation(0.0f, 0.0f, 0.0f, 1.0f),
      scale(1.0f, 1.0f, 1.0f),
      shear(0.0f, 0.0f, 0.0f),
      globalMatrix(Matrix44::Identity()),
      inverseGlobalMatrix(Matrix44::Identity()) {}

// ---------------------------------------------------------------------------
// Space conversions

void Transform::LocalToParent(Vector3& v, bool withTranslation, bool withRotation, bool withScale,
                              bool withShear) const {
    if (!v.IsZero()) {
        if (withScale && HasFlag(kScaleSet))
            v = v.Scale(scale);
        if (withShear && HasFlag(kShearSet)) {
            // Y first, so that X takes the sheared Y: the same product the
            // cached matrix is built with (column 2 gets the sheared column 1).
            v.y = v.y + shear.z * v.z;
            v.x = v.x + shear.x * v.y + shear.y * v.z;
        }
        if (withRotation && HasFlag(kRotationSet))
            v = RotateByE(rotation, v);
    }
    if (withTranslation && HasFlag(kTranslationSet))
        v += translation;
}

void Transform::ParentToLocal(Vector3& v, bool withTranslation, bool withRotation, bool withScale,
                              bool withShear) const {
    if (withTranslation && HasFlag(kTranslationSet))
        v -= translation;
    if (v.IsZero())
        return;
    if (withRotation && HasFlag(kRotationSet))
        v = RotateByETransposed(rotation, v);
    if (withShear && HasFlag(kShearSet)) {
        // Undo LocalToParent's shear: X with the still sheared Y, then Y.
        v.x = v.x - shear.x * v.y - shear.y * v.z;
        v.y = v.y - shear.z * v.z;
    }
    if (withScale && HasFlag(kScaleSet))
        v = Vector3(Unscale(v.x, scale.x), Unscale(v.y, scale.y), Unscale(v.z, scale.z));
}

void Transform::LocalToGlobal(Vector3& v, bool withTranslation, bool withRotation, bool withScale,
                              bool withShear) const {
    const Transform* pParent = GetParent();
    if (pParent == nullptr) {
        LocalToParent(v, withTranslation, withRotation, withScale, withShear);
        return;
    }
    // The same placement Update caches: the node's own part, then what it
    // takes from its ancestors, then its global position.
    LocalToParent(v, false, withRotation, withScale, withShear);
    if (HasFlag(kInheritScale))
        pParent->LocalToGlobal(v, false, withRotation, withScale, withShear);
    else if (withRotation && HasFlag(kInheritRotation))
        v = RotateByE(InheritedRotation(), v);
    if (withTranslation)
        v += ComputeGlobalTranslation();
}

void Transform::GlobalToLocal(Vector3& v, bool withTranslation, bool withRotation, bool withScale,
                              bool withShear) const {
    const Transform* pParent = GetParent();
    if (pParent == nullptr) {
        ParentToLocal(v, withTranslation, withRotation, withScale, withShear);
        return;
    }
    // LocalToGlobal's steps undone in reverse order. Each level removes its
    // own global position, so no ancestor sees this node's follow bits.
    if (withTranslation)
        v -= ComputeGlobalTranslation();
    if (HasFlag(kInheritScale))
        pParent->GlobalToLocal(v, false, withRotation, withScale, withShear);
    else if (withRotation && HasFlag(kInheritRotation))
        v = RotateByETransposed(InheritedRotation(), v);
    ParentToLocal(v, false, withRotation, withScale, withShear);
}

void Transform::GlobalToParent(Vector3& v, bool withTranslation, bool withRotation, bool withScale,
                               bool withShear) const {
    const Transform* pParent = GetParent();
    if (pParent != nullptr)
        pParent->GlobalToLocal(v, withTranslation, withRotation, withScale, withShear);
}

bool Transform::ParentPlacesTranslation(bool& bTurn, bool& bScale) const {
    if (GetParent() == nullptr)
        return false;
    // Following the parent's whole matrix places the offset by all of it,
    // which is what Update's product does whatever inherit-translation says.
    if (HasFlag(kInheritScale) && HasFlag(kTranslationFollowsRotation) && HasFlag(kTranslationFollowsScale)) {
        bTurn = bScale = true;
        return true;
    }
    if (!HasFlag(kInheritTranslation))
        return false;
    bTurn = HasFlag(kTranslationFollowsRotation);
    bScale = HasFlag(kTranslationFollowsScale);
    return true;
}

Vector3 Transform::ComputeGlobalTranslation() const {
    Vector3 t = translation;
    bool bTurn = false, bScale = false;
    if (ParentPlacesTranslation(bTurn, bScale))
        GetParent()->LocalToGlobal(t, true, bTurn, bScale, true);
    return t;
}

Quaternion Transform::InheritedRotation() const {
    Quaternion r;
    GetParent()->LocalToGlobal(r);
    return r;
}

Quaternion Transform::ComputeGlobalRotation() const {
    Quaternion r = rotation;
    const Transform* pParent = GetParent();
    if (pParent != nullptr && HasFlag(kInheritRotation)) {
        if (pParent->HasFlag(kRotationSet))
            r = r * pParent->rotation;
        const Transform* pGrandParent = pParent->GetParent();
        if (pGrandParent != nullptr && pParent->HasFlag(kInheritRotation))
            pGrandParent->LocalToGlobal(r);
    }
    return r;
}

Quaternion Transform::GetRotation(Space space) const {
    switch (space) {
    case kParentSpace:
        return rotation;
    case kGlobalSpace:
        return (GetParent() == nullptr) ? rotation : ComputeGlobalRotation();
    default:
        return Quaternion();
    }
}

void Transform::LocalToGlobal(Quaternion& r) const {
    if (HasFlag(kRotationSet))
        r = r * rotation;
    const Transform* pNode = this;
    while (pNode->GetParent() != nullptr && pNode->HasFlag(kInheritRotation)) {
        pNode = pNode->GetParent();
        if (pNode->HasFlag(kRotationSet))
            r = r * pNode->rotation;
    }
}

void Transform::GlobalToLocal(Quaternion& r) const {
    const Transform* pParent = GetParent();
    if (pParent != nullptr && HasFlag(kInheritRotation))
        pParent->GlobalToLocal(r);
    if (HasFlag(kRotationSet))
        r = r * rotation.GetFlipped();
}

void Transform::LocalToParent(Sphere& s) const {
    const float fSqrt3 = (float)std::sqrt(3.0);
    LocalToParent(s.centre, true, true, true, true);
    const float k = s.radius / fSqrt3;
    Vector3 u(k, k, k);
    LocalToParent(u, false, true, true, true);
    s.radius = u.GetLength();
}

void Transform::ParentToLocal(Sphere& s) const {
    const float fSqrt3 = (float)std::sqrt(3.0);
    ParentToLocal(s.centre, true, true, true, true);
    const float k = s.radius / fSqrt3;
    Vector3 u(k, k, k);
    ParentToLocal(u, false, false, true, true);
    s.radius = u.GetLength();
}

void Transform::LocalToGlobal(Sphere& s) const {
    LocalToGlobal(s.centre, true, true, true, true);
    float fMax = scale.x;
    if (scale.y > fMax)
        fMax = scale.y;
    if (scale.z > fMax)
        fMax = scale.z;
    s.radius = s.radius * fMax;
}

void Transform::GlobalToLocal(Sphere& s) const {
    const float fSqrt3 = (float)std::sqrt(3.0);
    GlobalToLocal(s.centre, true, true, true, true);
    const float k = s.radius / fSqrt3;
    Vector3 u(k, k, k);
    GlobalToLocal(u, false, false, true, true);
    s.radius = u.GetLength();
}

void Transform::LocalToParent(Ray3&) const {}
void Transform::ParentToLocal(Ray3&) const {}
void Transform::LocalToGlobal(Ray3&) const {}
void Transform::GlobalToLocal(Ray3&) const {}

// ---------------------------------------------------------------------------
// Update and queries

void Transform::Update() {
    rotation.Normalize();

    flags &= ~(kTranslationSet | kRotationSet | kScaleSet | kShearSet);
    if (!translation.IsZero())
        flags |= kTranslationSet;
    if (!rotation.IsIdentity())
        flags |= kRotationSet;
    if (std::fabs(scale.x - 1.0f) >= kUnitScaleTolerance || std::fabs(scale.y - 1.0f) >= kUnitScaleTolerance ||
        std::fabs(scale.z - 1.0f) >= kUnitScaleTolerance)
        flags |= kScaleSet;
    if (!shear.IsZero())
        flags |= kShearSet;

    Transform* pParent = GetParent();
    if (pParent == nullptr) {
        globalMatrix.CreateTransfo(translation, rotation, scale, shear);
    } else {
        if (!pParent->IsUpToDate())
            pParent->Update();
        if (HasFlag(kInheritScale)) {
            Matrix44 local;
            local.CreateTransfo(translation, rotation, scale, shear);
            globalMatrix.SetProduct(pParent->globalMatrix, local);
            if (!(HasFlag(kTranslationFollowsRotation) && HasFlag(kTranslationFollowsScale))) {
                const Vector3 t = ComputeGlobalTranslation();
                globalMatrix.m[12] = t.x;
                globalMatrix.m[13] = t.y;
                globalMatrix.m[14] = t.z;
            }
        } else {
            const Vector3 t = HasFlag(kInheritTranslation) ? ComputeGlobalTranslation() : translation;
            const Quaternion r = HasFlag(kInheritRotation) ? ComputeGlobalRotation() : rotation;
            globalMatrix.CreateTransfo(t, r, scale, shear);
        }
    }

    inverseGlobalMatrix.SetAffineInverse(globalMatrix);  // a singular matrix leaves the copy
    flags &= ~kDirty;
}

bool Transform::IsUpToDate() const {
    for (const Transform* pNode = this; pNode != nullptr; pNode = pNode->GetParent()) {
        if (pNode->HasFlag(kDirty))
            return false;
    }
    return true;
}

Vector3 Transform::GetXAxis(Space space) const {
    if (space == kGlobalSpace && GetParent() != nullptr)
        return ComputeGlobalXAxis();
    if ((space == kGlobalSpace || space == kParentSpace) && HasFlag(kRotationSet)) {
        const float x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
        return Vector3(w * w + x * x - y * y - z * z, 2.0f * (x * y - w * z), 2.0f * (x * z + w * y));
    }
    return kXAxis;
}

Vector3 Transform::GetYAxis(Space space) const {
    if (space == kGlobalSpace && GetParent() != nullptr)
        return ComputeGlobalYAxis();
    if ((space == kGlobalSpace || space == kParentSpace) && HasFlag(kRotationSet)) {
        const float x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
        return Vector3(2.0f * (x * y + w * z), w * w - x * x + y * y - z * z, 2.0f * (y * z - w * x));
    }
    return kYAxis;
}

Vector3 Transform::GetZAxis(Space space) const {
    if (space == kGlobalSpace && GetParent() != nullptr)
        return ComputeGlobalZAxis();
    if ((space == kGlobalSpace || space == kParentSpace) && HasFlag(kRotationSet)) {
        const float x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
        return Vector3(2.0f * (x * z - w * y), 2.0f * (y * z + w * x), w * w - x * x - y * y + z * z);
    }
    return kZAxis;
}

Vector3 Transform::ComputeGlobalAxis(const Vector3& axis) const {
    Vector3 v = axis;
    LocalToGlobal(v, false, true, false, true);
    return v;
}

Vector3 Transform::ComputeGlobalXAxis() const { return ComputeGlobalAxis(kXAxis); }
Vector3 Transform::ComputeGlobalYAxis() const { return ComputeGlobalAxis(kYAxis); }
Vector3 Transform::ComputeGlobalZAxis() const { return ComputeGlobalAxis(kZAxis); }

bool Transform::HasTranslation(Space space) const {
    if (space == kParentSpace)
        return HasFlag(kTranslationSet);
    if (space != kGlobalSpace)
        return false;
    for (const Transform* pNode = this; pNode != nullptr; pNode = pNode->GetParent()) {
        if (pNode->HasFlag(kTranslationSet))
            return true;
    }
    return false;
}

bool Transform::HasRotation(Space space) const {
    if (space == kParentSpace)
        return HasFlag(kRotationSet);
    if (space != kGlobalSpace)
        return false;
    for (const Transform* pNode = this; pNode != nullptr; pNode = pNode->GetParent()) {
        if (pNode->HasFlag(kRotationSet))
            return true;
    }
    return false;
}

float Transform::GetGlobalUniformScale() const {
    float s = (scale.x + scale.y + scale.z) * kOneThird;
    const Transform* pParent = GetParent();
    if (pParent != nullptr && HasFlag(kInheritScale))
        s = s * pParent->GetGlobalUniformScale();
    return s;
}

// ---------------------------------------------------------------------------
// Editing

void Transform::SetTranslation(const Vector3& v, Space space) {
    switch (space) {
    case kGlobalSpace: {
        translation = v;
        // Undo exactly what ComputeGlobalTranslation applies, so that the
        // node's global position reads back as v whatever its bits.
        bool bTurn = false, bScale = false;
        if (ParentPlacesTranslation(bTurn, bScale))
            GetParent()->GlobalToLocal(translation, true, bTurn, bScale, true);
        break;
    }
    case kParentSpace:
        translation = v;
        break;
    default:
        Translate(v, kLocalSpace);
        break;
    }
    flags |= kTranslationSet | kDirty;
}

void Transform::Translate(const Vector3& d, Space space) {
    switch (space) {
    case kGlobalSpace: {
        Vector3 local = d;
        bool bTurn = false, bScale = false;
        if (ParentPlacesTranslation(bTurn, bScale))
            GetParent()->GlobalToLocal(local, false, bTurn, bScale, true);
        translation += local;
        break;
    }
    case kParentSpace:
        translation += d;
        break;
    default:
        translation += RotateByE(rotation, d);
        break;
    }
    flags |= kTranslationSet | kDirty;
}

void Transform::RotationUnder(const Transform* newParent, Quaternion& r) {
    const Transform* pGrandParent = newParent->GetParent();
    if (pGrandParent != nullptr && newParent->HasFlag(kInheritRotation))
        pGrandParent->GlobalToLocal(r);
    if (newParent->HasFlag(kRotationSet))
        r = r * newParent->rotation.GetFlipped();
}

void Transform::SetRotation(const Quaternion& r, Space space) {
    switch (space) {
    case kGlobalSpace: {
        rotation = r;
        const Transform* pParent = GetParent();
        if (pParent != nullptr && HasFlag(kInheritRotation))
            RotationUnder(pParent, rotation);
        break;
    }
    case kParentSpace:
        rotation = r;
        break;
    default:
        Rotate(r, kLocalSpace);
        break;
    }
    flags |= kRotationSet | kDirty;
}

void Transform::Rotate(const Quaternion& r, Space space) {
    switch (space) {
    case kGlobalSpace: {
        const Transform* pParent = GetParent();
        if (pParent != nullptr && HasFlag(kInheritRotation)) {
            // Turn about the global axes: the node's global rotation is
            // rotation ⊗ P, and (rotation ⊗ P) ⊗ r = (rotation ⊗ P ⊗ r ⊗ P⁻¹) ⊗ P,
            // so r conjugated by the parent's global rotation P is composed
            // as in parent space. An identity r leaves the orientation alone.
            const Quaternion P = pParent->GetRotation(kGlobalSpace);
            rotation = rotation * (P * r * P.GetConjugate());
        } else {
            rotation = rotation * r;
        }
        break;
    }
    case kParentSpace:
        rotation = rotation * r;
        break;
    default:
        rotation = r * rotation;
        break;
    }
    flags |= kRotationSet | kDirty;
}

void Transform::RotateAround(const Vector3& pivot, const Quaternion& r, Space space) {
    const Vector3 v = translation - pivot;
    Quaternion R;
    switch (space) {
    case kParentSpace:
        R = r;
        break;
    case kGlobalSpace:
        if (GetParent() == nullptr) {
            R = r;
        } else {
            // A turn about a global axis, seen from the parent's frame: the
            // conjugation runs the other way from the local case, since G
            // maps parent axes to global ones.
            const Quaternion G = GetParent()->GetRotation(kGlobalSpace);
            R = G * (r * G.GetFlipped());
        }
        break;
    case kLocalSpace:
        R = rotation.GetFlipped() * (r * rotation);
        break;
    default:
        return;
    }
    SetTranslation(pivot + R.TransformVector(v), kParentSpace);
}

void Transform::Target(const Vector3& target, const Vector3& up, float factor, Space) {
    const Vector3 p = (GetParent() == nullptr) ? translation : ComputeGlobalTranslation();
    if (p == target || up.IsZero() || factor < 0.0f)
        return;

    // An up of unit length, the usual case, is already what normalising it would give.
    const Vector3 u = (up.GetSquaredLength() == 1.0f) ? up : up.GetNormalized();
    const Vector3 d = target - p;
    const Vector3 f = d.GetNormalized();
    // The side axis comes from the aim before its normalisation, (d × u) / |d × u| being (f × u) / |f × u|:
    // its square root then runs beside the aim's instead of after it. It vanishes where f × u would: for an aim
    // too short to normalise, or up (nearly) along the aim; an aim whose squared length overflows or is not a
    // number fails the second test as it fails to normalise.
    const float fAim = d.GetSquaredLength();
    const Vector3 side = d.Cross(u);
    const float fSide = side.GetSquaredLength();
    const bool bSideVanishes =
        !(fAim > Vector3::kNormalizeEpsilon) || !(fSide > Vector3::kNormalizeEpsilon * fAim);
    const Vector3 X = bSideVanishes ? Vector3() : side * (1.0f / Math::Sqrt(fSide));
    // Two perpendicular unit vectors: their cross product is one already.
    const Vector3 Y = X.Cross(f);
    // A factor of 1 or more aims exactly, without the blend's rounding. The
    // aim is then built in the stored rotation itself: copying a quaternion
    // just written field by field would wait for those four stores to land.
    Quaternion T;
    Quaternion& aim = (factor < 1.0f) ? T : rotation;
    aim.SetAxis(X, Y, -f);
    // With up along the aim the side axes vanish; the result still aims −Z
    // at the target (any roll) but comes out at less than unit length.
    if (bSideVanishes)
        aim.Normalize();

    if (factor < 1.0f) {
        SetRotation(Quaternion::Slerp(GetRotation(kGlobalSpace), T, factor), kGlobalSpace);
        return;
    }
    // What SetRotation does in global space, the rotation being in place.
    const Transform* pParent = GetParent();
    if (pParent != nullptr && HasFlag(kInheritRotation))
        RotationUnder(pParent, rotation);
    flags |= kRotationSet | kDirty;
}

void Transform::SetParent(Transform* newParent, bool keepGlobal) {
    if (newParent == GetParent() && (newParent != nullptr || !HasFlag(kHasParent)))
        return;
    for (const Transform* pNode = newParent; pNode != nullptr; pNode = pNode->GetParent()) {
        if (pNode == this) {
            Log::Error(kLogCategoryNone, "Transform::SetParent: the new parent is the node itself or one of its children");
            return;
        }
    }

    // The global placement: the fields of a root, else read off the cached matrix.
    Vector3 t = translation, s = scale, h = shear;
    Quaternion q = rotation;
    if (keepGlobal) {
        if (!IsUpToDate())
            Update();
        if (GetParent() != nullptr)
            globalMatrix.ExtractTransfo(t, q, s, h);  // on failure the fields stand
    }
    const Matrix44 global = globalMatrix;

    parent = newParent;
    if (newParent != nullptr)
        flags |= kHasParent;
    else
        flags &= ~kHasParent;
    flags |= kDirty;

    if (keepGlobal)
        TakeGlobalPlacement(global, t, q, s, h);
}

void Transform::TakeGlobalPlacement(const Matrix44& global, const Vector3& t, const Quaternion& q,
                                    const Vector3& s, const Vector3& h) {
    rotation = q;
    scale = s;
    shear = h;
    Transform* pParent = GetParent();
    if (pParent != nullptr && HasFlag(kInheritScale)) {
        // Update will cache parent · local, so local = parent⁻¹ · global; a
        // turned parent with unequal scale shears the node, which dividing
        // the scale axis by axis would lose.
        if (!pParent->IsUpToDate())
            pParent->Update();
        Matrix44 local;
        Vector3 unusedTranslation;
        if (!local.SetInverse(pParent->globalMatrix) ||
            !local.SetProduct(local, global).ExtractTransfo(unusedTranslation, rotation, scale, shear)) {
            // A flattened parent has no inverse: the best is to undo it part by part.
            RotationUnder(pParent, rotation);
            pParent->GlobalToLocal(scale, false, false, true, true);
            pParent->GlobalToLocal(shear, false, false, true, true);
        }
    } else if (pParent != nullptr && HasFlag(kInheritRotation)) {
        // Without inherit-scale only the ancestors' rotation reaches the node.
        RotationUnder(pParent, rotation);
    }
    // Through the global setter, so that the node's own inherit and follow
    // bits are undone exactly as Update will apply them.
    SetTranslation(t, kGlobalSpace);
    // The fields changed; let the conversions see them until the next Update.
    flags |= kTranslationSet | kRotationSet | kScaleSet | kShearSet;
}

}  // namespace EngineCore
}  // namespace Veltane
