/*
 * Derives a camera's matrices and frustum from its perspective settings and its owner's placement,
 * and stores, loads and copies its settings. ComputeMatrices builds the projection and then calls
 * OnObjectUpdate, which works out everything that depends on the view; a call to OnObjectUpdate
 * alone reuses the last projection. Load and Copy change settings without touching the matrices,
 * so ComputeMatrices must run afterwards for a new perspective to show. The render map is held by
 * one reference, which changes only in SetRenderMap. Load and Save share one field order, and
 * older record versions carry fewer of the fields.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cfloat>
#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// First record versions that carry each group of fields.
const u8 kFirstVersionWithPerspective = 19;
const u8 kFirstVersionWithRenderMap = 27;
const u8 kFirstVersionWithEffects = 36;
const u8 kFirstVersionWithVelocityBlur = 39;

// This is a half angle: the full vertical opening is twice as much, 44 degrees by default.
const float kDefaultFieldOfView = 0.38397244f;  // 22 degrees
const float kDefaultNearDistance = 0.1f;
const float kDefaultFarDistance = 1000.0f;
const float kDefaultDistortionAmplitude = 0.01f;
const float kDefaultDistortionFrequency = 0.15f;
// Below this an aspect ratio, a tile offset or a tile scale's distance from 1 counts as none, and a tangent
// is too small to invert.
const float kSmall = 1e-6f;
// Screen rotations, in degrees, that turn the projection.
const s16 kQuarterTurn = 90;
const s16 kHalfTurn = 180;

bool IsDefaultTile(const Vector4& tile) {
    // Offsets near 0 and scales near 1 mean the whole view, which needs no tile projection.
    return std::fabs(tile.x) < kSmall && std::fabs(tile.y) < kSmall && std::fabs(tile.z - 1.0f) < kSmall &&
           std::fabs(tile.w - 1.0f) < kSmall;
}

// The turn about Z that a rotated screen puts in front of the projection; false for a rotation that turns nothing.
bool ScreenTurn(s16 rotation, Matrix44& turn) {
    float angle;
    // Only 90, 180 and -90 are recognised; 270 or -180 counts as no turn and leaves the output
    // matrix untouched.
    if (rotation == kQuarterTurn) angle = Math::kHalfPi;
    else if (rotation == kHalfTurn) angle = Math::kPi;
    else if (rotation == -kQuarterTurn) angle = -Math::kHalfPi;
    else return false;
    Quaternion q;
    q.SetAngles(0.0f, 0.0f, angle);
    turn.CreateTransfo(Vector3(), q);  // the identity for a quaternion within 1e-6 of it
    return true;
}

// The values of the record that a version carries, read before any is taken.
struct CameraRecord {
    // Numbers of a group the version lacks stay unset, so each use must repeat the version test
    // that guarded its read.
    float fFieldOfView, fNearDistance, fFarDistance;
    String oRenderMapName;
    float aEffects[8];  // motion blur to distortion tiling, in record order
    float fVelocityBlurFactor;
};

}  // namespace

ObjectCameraAttributes::ObjectCameraAttributes()
    : fFieldOfView(kDefaultFieldOfView),
      fAspectRatioScale(1.0f),
      fNearDistance(kDefaultNearDistance),
      fFarDistance(kDefaultFarDistance),
      oProjectionMatrix(Matrix44::Identity()),
      oViewMatrix(Matrix44::Identity()),
      oInverseViewMatrix(Matrix44::Identity()),
      oViewProjectionMatrix(Matrix44::Identity()),
      oInverseViewProjectionMatrix(Matrix44::Identity()),
      fDoubledTangent(2.0f),
      fInverseDoubledTangent(2.0f),
      fVelocityBlurFactor(0.0f),
      fMotionBlurFactor(0.0f),
      fDepthBlurFactor(0.0f),
      fDepthBlurFocusRangeMin(0.0f),
      fDepthBlurFocusRangeMax(FLT_MAX),
      fDistortionFactor(0.0f),
      fDistortionAmplitude(kDefaultDistortionAmplitude),
      fDistortionFrequency(kDefaultDistortionFrequency),
      fDistortionTiling(1.0f),
      oProjectionTile(0.0f, 0.0f, 1.0f, 1.0f),
      pRenderMap(nullptr) {
    // Until the camera is first set up, every plane is the ground plane facing up.
    for (Plane& plane : oFrustum.aPlanes) plane = Plane(0.0f, 1.0f, 0.0f, 0.0f);
}

ObjectCameraAttributes::~ObjectCameraAttributes() { SetRenderMap(nullptr); }

void ObjectCameraAttributes::SetRenderMap(GFXRenderMap* renderMap) {
    // Without this test, setting the current map again could release its last reference before
    // AddRef takes a new one.
    if (renderMap == pRenderMap) return;
    if (pRenderMap) pRenderMap->Release();
    pRenderMap = renderMap;
    if (pRenderMap) pRenderMap->AddRef();
}

// Matrices ----------------------------------------------------------------------------------------------------------

void ObjectCameraAttributes::ComputeMatrices(float aspectRatio, s16 rotation) {
    // A screen on its side swaps width and height.
    if (rotation == kQuarterTurn || rotation == -kQuarterTurn) {
        // A 16:9 ratio, about 1.778, becomes 0.5625; a ratio near zero gives 0 instead of a
        // division by it.
        aspectRatio = std::fabs(aspectRatio) < kSmall ? 0.0f : 1.0f / aspectRatio;
    }
    // Width and height are angles in radians: a 16:9 screen with the default settings gives about
    // 0.683 by 0.384. The aspect-ratio scale changes the width alone.
    const float width = aspectRatio * (fFieldOfView * fAspectRatioScale);
    const float height = fFieldOfView;
    if (IsDefaultTile(oProjectionTile)) {
        oProjectionMatrix.CreatePersp(width, height, fNearDistance, fFarDistance);
    } else {
        oProjectionMatrix.CreatePerspTile(width, height, fNearDistance, fFarDistance, oProjectionTile.x,
                                          oProjectionTile.y, oProjectionTile.z, oProjectionTile.w);
    }
    Matrix44 turn;
    // The turn multiplies from the left, just as the projection does with the view below, so it
    // acts on the already projected picture.
    if (ScreenTurn(rotation, turn)) oProjectionMatrix = turn * oProjectionMatrix;
    // The combined matrices and the frustum depend on the projection, so they are refreshed at
    // once. Without an owner this call does nothing and only the projection has changed.
    OnObjectUpdate();
}

void ObjectCameraAttributes::OnObjectUpdate() {
    if (!pOwner) return;
    const Transform& transform = pOwner->oTransform;
    // Both the flag and the pointer must be set for the parent chain to be followed; otherwise the
    // object's own rotation and translation are used as the world ones.
    const bool hasParent = (transform.flags & Transform::kHasParent) && transform.parent;
    const Quaternion rotation = hasParent ? transform.ComputeGlobalRotation() : transform.rotation;
    const Vector3 translation = hasParent ? transform.ComputeGlobalTranslation() : transform.translation;

    // The view undoes the placement: the inverse turn, then the position brought back through it.
    const Quaternion inverse = rotation.GetFlipped();
    Matrix44 turn;
    turn.CreateTransfo(Vector3(), inverse);
    // For an unturned, unscaled camera at (0, 0, 5) the translation becomes (0, 0, -5), which
    // brings the camera's own position to the origin.
    oViewMatrix.CreateTransfo(-turn.TransformVector33(translation), inverse, transform.scale);
    oInverseViewMatrix.SetInverse(oViewMatrix);
    // The order matters from the view matrix on: this product needs the new view, the inverse
    // below needs this product, and the frustum needs the view and projection in their final
    // state.
    oViewProjectionMatrix = oProjectionMatrix * oViewMatrix;
    oInverseViewProjectionMatrix.SetInverse(oViewProjectionMatrix);

    fDoubledTangent = 2.0f * Math::Tan(fFieldOfView);
    // At 22 degrees the doubled tangent is about 0.808 and its inverse about 1.238.
    fInverseDoubledTangent = std::fabs(fDoubledTangent) < kSmall ? 0.0f : 1.0f / fDoubledTangent;
    oFrustum.Setup(oViewMatrix, oProjectionMatrix);
}

bool ObjectCameraAttributes::ComputeBoundingBox(Box& box) const {
    box = Box();
    return true;
}

// Record, copy and references ---------------------------------------------------------------------------------------

bool ObjectCameraAttributes::Load(File& file, u8 version) {
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        Log::Warning(kLogCategoryLoadSave, "Could not read camera attributes");
        return false;
    }
    CameraRecord record;
    // The tests follow the record order, and each version keeps the groups of earlier ones:
    // version 30 has the perspective and the render map name but no effects or velocity blur, and
    // 39 or later has everything. Below 19 no field is read and Load can still succeed.
    if (version >= kFirstVersionWithPerspective) file >> record.fFieldOfView >> record.fNearDistance >> record.fFarDistance;
    if (version >= kFirstVersionWithRenderMap) file >> record.oRenderMapName;
    if (version >= kFirstVersionWithEffects) {
        for (float& value : record.aEffects) file >> value;
    }
    if (version >= kFirstVersionWithVelocityBlur) file >> record.fVelocityBlurFactor;
    file.EndReadSection();
    // A record cut short leaves the camera as it was.
    if (file.HasReadError()) {
        Log::Warning(kLogCategoryLoadSave, "Could not read camera attributes");
        return false;
    }

    if (version >= kFirstVersionWithPerspective) {
        fFieldOfView = record.fFieldOfView;
        fNearDistance = record.fNearDistance;
        fFarDistance = record.fFarDistance;
    }
    // An empty name keeps the current map. So does a failed lookup, which costs a warning but does
    // not make Load fail.
    if (version >= kFirstVersionWithRenderMap && !record.oRenderMapName.IsEmpty()) {
        Kernel* kernel = Kernel::GetInstance();
        ResourceFactory* factory = kernel->pResourceFactory;
        Resource* map = factory ? factory->GetResource(Resource::kTypeRenderMap,
                                                       kernel->GetPackName() + record.oRenderMapName)
                                : nullptr;
        if (map) {
            // The cast relies on the resource type asked for above. If this map is already the
            // current one, SetRenderMap does nothing and the Release below drops just the extra
            // reference.
            SetRenderMap(static_cast<GFXRenderMap*>(map));
            map->Release();  // the camera holds its own reference
        } else {
            Log::WarningF(kLogCategoryLoadSave, "Could not load render map : '%s'", record.oRenderMapName.CStr());
        }
    }
    if (version >= kFirstVersionWithEffects) {
        // The indices follow the order in which Save writes these fields, so a change of order
        // must be made in both places.
        fMotionBlurFactor = record.aEffects[0];
        fDepthBlurFactor = record.aEffects[1];
        fDepthBlurFocusRangeMin = record.aEffects[2];
        fDepthBlurFocusRangeMax = record.aEffects[3];
        fDistortionFactor = record.aEffects[4];
        fDistortionAmplitude = record.aEffects[5];
        fDistortionFrequency = record.aEffects[6];
        fDistortionTiling = record.aEffects[7];
    }
    if (version >= kFirstVersionWithVelocityBlur) fVelocityBlurFactor = record.fVelocityBlurFactor;
    return true;
}

bool ObjectCameraAttributes::Save(File& file) {
    if (!file.BeginWriteSection()) return false;
    // No version is tested here, so the surrounding record must be marked 39 or later for Load to
    // read every group back.
    file << fFieldOfView << fNearDistance << fFarDistance;
    // Without a map an empty name is still written, which keeps the fields after it in their
    // places.
    file << (pRenderMap ? pRenderMap->GetNameForSave() : String());
    file << fMotionBlurFactor << fDepthBlurFactor << fDepthBlurFocusRangeMin << fDepthBlurFocusRangeMax
         << fDistortionFactor << fDistortionAmplitude << fDistortionFrequency << fDistortionTiling;
    file << fVelocityBlurFactor;
    return file.EndWriteSection();
}

// A new effect setting has to be added here as well as in Load and Save, or copied cameras will
// lack it.
void ObjectCameraAttributes::CopyEffects(const ObjectCameraAttributes& source) {
    fVelocityBlurFactor = source.fVelocityBlurFactor;
    fMotionBlurFactor = source.fMotionBlurFactor;
    fDepthBlurFactor = source.fDepthBlurFactor;
    fDepthBlurFocusRangeMin = source.fDepthBlurFocusRangeMin;
    fDepthBlurFocusRangeMax = source.fDepthBlurFocusRangeMax;
    fDistortionFactor = source.fDistortionFactor;
    fDistortionAmplitude = source.fDistortionAmplitude;
    fDistortionFrequency = source.fDistortionFrequency;
    fDistortionTiling = source.fDistortionTiling;
}

bool ObjectCameraAttributes::Copy(const Object& source) {
    const ObjectAttributes* block = source.GetAttributes(Object::kTypeCamera);
    // A source without a camera block is not an error; this camera then keeps its settings.
    if (!block || block == this) return true;
    // The cast holds as long as the creator installed for the camera bit returns this class or one
    // derived from it.
    const ObjectCameraAttributes& other = *static_cast<const ObjectCameraAttributes*>(block);
    fFieldOfView = other.fFieldOfView;
    fNearDistance = other.fNearDistance;
    fFarDistance = other.fFarDistance;
    SetRenderMap(other.pRenderMap);
    CopyEffects(other);
    return true;
}

bool ObjectCameraAttributes::SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references,
                                                       bool onlyModified, bool) const {
    if (!pRenderMap) return false;
    // The render map is the only resource a camera names, so a search for another single type ends
    // here.
    if (type != Resource::kTypeAll && type != Resource::kTypeRenderMap) return false;
    if (onlyModified && !pRenderMap->HasBeenModified()) return false;
    return references.AddIfNotPresent(
        ResourceRef{static_cast<u8>(Resource::kTypeRenderMap), pRenderMap->GetName()});
}

}  // namespace EngineCore
}  // namespace Veltane
