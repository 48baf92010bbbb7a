/*
 * Derives a projector's view volume from its lens settings and its owner's placement, and holds
 * the map it projects. A lens setter stores its value, then rebuilds the projection matrix and
 * from it the frustum planes; corners and the bounding box are worked out from those planes on
 * request. The lens setters need an owner, because the frustum is placed by the owner's inverse
 * global matrix. The map is a counted reference paired with a kind, and the two have to change
 * together.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// Records of this version and older carry no projector fields.
const u8 kLastVersionWithoutProjector = 37;

const GFXColor kDefaultColor = 0x7F7F7FFFu;
const float kDefaultMinClipDistance = 0.1f;
const float kDefaultMaxClipDistance = 50.0f;
const float kDefaultFieldOfView = 0.5235988f;  // π/6
const float kDefaultOrthoSize = 2.0f;
const float kMinFieldOfView = 0.001f;
const float kMaxFieldOfView = 6.2831855f;  // 2π
const float kMinClipDistance = 0.001f;
// Three planes whose normals' triple product is smaller than this have no single meeting point.
const float kParallelPlanes = 0.000001f;

// The corners of the frustum as one plane of each opposite pair (right/left, bottom/top, far/near).
const u8 kCornerPlanes[8][3] = {{1, 2, 5}, {0, 2, 5}, {0, 3, 5}, {1, 3, 5},
                                {1, 2, 4}, {0, 2, 4}, {0, 3, 4}, {1, 3, 4}};

// A kind counts as a map kind when the material code has a resource type for it. The same test
// guards taking and dropping the map's reference, which keeps the two balanced.
bool IsMapKind(u8 kind) { return GFXMaterial::GetMapResourceType(kind) != Resource::kTypeNone; }

// The point where three planes meet; false when they do not meet in one point.
bool MeetingPoint(const Plane& a, const Plane& b, const Plane& c, Vector3& point) {
    // Each plane satisfies normal · point + d = 0, and the cross products solve the three
    // equations at once. Planes with normals along x, y and z and d of -1, -2 and -3 have
    // denominator 1 and meet at (1, 2, 3).
    const Vector3 na = a.GetNormal(), nb = b.GetNormal(), nc = c.GetNormal();
    const Vector3 bc = nb.Cross(nc);
    const float denominator = na.Dot(bc);
    // Written as a negated comparison so that a NaN denominator is refused as well.
    if (!(std::fabs(denominator) >= kParallelPlanes)) return false;
    point = (bc * a.d + nc.Cross(na) * b.d + na.Cross(nb) * c.d) * (-1.0f / denominator);
    return true;
}

// The fields of the record, read whole before any is taken.
struct ProjectorRecord {
    // These fields have no initial values, so none may be used until the read is known to have
    // succeeded.
    u32 iFlags;
    float fMinClipDistance, fMaxClipDistance, fAspect, fFieldOfView, fOrthoSize;
    GFXColor iColor;
    u8 iBlendMode, iMapType;
    String oMapName;
};

}  // namespace

// The matrix stays identity for now, as rebuilding it also rebuilds the frustum, which needs an
// owner.
ObjectProjectorAttributes::ObjectProjectorAttributes()
    : iFlags(0),
      fMinClipDistance(kDefaultMinClipDistance),
      fMaxClipDistance(kDefaultMaxClipDistance),
      fAspect(1.0f),
      fFieldOfView(kDefaultFieldOfView),
      fOrthoSize(kDefaultOrthoSize),
      iColor(kDefaultColor),
      iBlendMode(0),
      iMapType(0),
      oProjectionMatrix(Matrix44::Identity()),
      pMap(nullptr) {
    // Until the block has an owner, every plane is the ground plane facing up.
    for (Plane& plane : oFrustum.aPlanes) plane = Plane(0.0f, 1.0f, 0.0f, 0.0f);
}

ObjectProjectorAttributes::~ObjectProjectorAttributes() { SetMapAsUnknown(); }

// Map ---------------------------------------------------------------------------------------------------------------

void ObjectProjectorAttributes::SetMapAsUnknown() {
    // The kind is tested before it is reset below, since it tells whether a reference is held.
    if (pMap && IsMapKind(iMapType)) pMap->Release();
    pMap = nullptr;
    iMapType = GFXMaterial::kTextureMapTypeNone;
}

void ObjectProjectorAttributes::SetMap(Resource* map, u8 mapType) {
    // Setting the same map again must not go through the release below, which could drop its last
    // reference before the new one is taken. A null map passes on and clears both the map and the
    // kind.
    if (map && map == pMap) return;
    SetMapAsUnknown();
    // A kind without a resource type leaves the projector with no map at all.
    if (!map || !IsMapKind(mapType)) return;
    map->AddRef();
    pMap = map;
    iMapType = mapType;
}

// The kind given here has to match the map's class, because Save stores it and Load uses it to
// choose the resource type for the lookup by name. The same holds for the four setters that
// follow.
void ObjectProjectorAttributes::SetMapAsTexture(GFXTexture* map) {
    SetMap(static_cast<Resource*>(map), GFXMaterial::kTextureMapTypeTexture);
}

void ObjectProjectorAttributes::SetMapAsTextureClip(GFXTextureClip* map) {
    SetMap(static_cast<Resource*>(map), GFXMaterial::kTextureMapTypeTextureClip);
}

void ObjectProjectorAttributes::SetMapAsRenderMap(GFXRenderMap* map) {
    SetMap(static_cast<Resource*>(map), GFXMaterial::kTextureMapTypeRenderMap);
}

void ObjectProjectorAttributes::SetMapAsMovie(MOVMovie* map) {
    SetMap(static_cast<Resource*>(map), GFXMaterial::kTextureMapTypeMovie);
}

void ObjectProjectorAttributes::SetMapAsPixelMap(GFXPixelMap* map) {
    SetMap(static_cast<Resource*>(map), GFXMaterial::kTextureMapTypePixelMap);
}

// Projection --------------------------------------------------------------------------------------------------------

void ObjectProjectorAttributes::SetOrthographic(bool orthographic) {
    // The field of view and the orthographic size are separate fields, so switching back and forth
    // loses neither.
    if (orthographic) iFlags |= kFlagOrthographic;
    else iFlags &= ~static_cast<u32>(kFlagOrthographic);
    OnProjectionChanged();
}

void ObjectProjectorAttributes::SetOrthoSize(float size) {
    fOrthoSize = size;
    OnProjectionChanged();
}

void ObjectProjectorAttributes::SetAspect(float aspect) {
    fAspect = aspect;
    OnProjectionChanged();
}

void ObjectProjectorAttributes::SetPerspFov(float fieldOfView) {
    // The negated test also sends NaN to the lower limit. An angle of 0 becomes 0.001 and one of 7
    // becomes 6.2831855.
    if (!(fieldOfView > kMinFieldOfView)) fieldOfView = kMinFieldOfView;
    else if (fieldOfView > kMaxFieldOfView) fieldOfView = kMaxFieldOfView;
    fFieldOfView = fieldOfView;
    OnProjectionChanged();
}

void ObjectProjectorAttributes::SetClipMin(float distance) {
    // Zero and negative distances are raised to 0.001, which keeps the near plane in front of the
    // projector.
    fMinClipDistance = distance < kMinClipDistance ? kMinClipDistance : distance;
    OnProjectionChanged();
}

void ObjectProjectorAttributes::SetClipMax(float distance) {
    fMaxClipDistance = distance;
    OnProjectionChanged();
}

void ObjectProjectorAttributes::OnProjectionChanged() {
    UpdateProjectionMatrix();
    // The owner's box is derived from the frustum just rebuilt, so it is marked stale.
    pOwner->iStateFlags |= Object::kStateBoundingBoxOutOfDate;
}

void ObjectProjectorAttributes::UpdateProjectionMatrix() {
    if (iFlags & kFlagOrthographic) {
        // The size is the full height, and the aspect widens it: size 2 with aspect 1.5 spans
        // (-1.5, -1) to (1.5, 1).
        const float halfHeight = fOrthoSize * 0.5f;
        const float halfWidth = fOrthoSize * fAspect * 0.5f;
        oProjectionMatrix.CreateOrtho(Vector2(-halfWidth, -halfHeight), Vector2(halfWidth, halfHeight),
                                      fMinClipDistance, fMaxClipDistance);
    } else {
        // The aspect multiplies the angle itself, not its tangent: 0.5235988 with aspect 1.5 gives
        // about 0.785.
        oProjectionMatrix.CreatePersp(fFieldOfView * fAspect, fFieldOfView, fMinClipDistance, fMaxClipDistance);
    }
    // Comes last because the planes are taken from the matrix just built.
    UpdateFrustum();
}

void ObjectProjectorAttributes::UpdateFrustum() {
    oFrustum.Setup(pOwner->oTransform.inverseGlobalMatrix, oProjectionMatrix);
}

void ObjectProjectorAttributes::OnObjectUpdate() {
    // Only the planes are renewed here; the projection matrix does not depend on the owner's
    // transform.
    if (pOwner) UpdateFrustum();
}

void ObjectProjectorAttributes::OnObjectChanged() {
    if (pOwner) UpdateProjectionMatrix();
}

bool ObjectProjectorAttributes::ComputeFrustumCorner(u32 index, Vector3& corner) const {
    if (index >= 8) return false;
    // Corners 0 to 3 lie on the near plane and 4 to 7 on the far one. Index 0 takes planes 1, 2
    // and 5, the left, bottom and near ones.
    const u8* planes = kCornerPlanes[index];
    return MeetingPoint(oFrustum.aPlanes[planes[0]], oFrustum.aPlanes[planes[1]], oFrustum.aPlanes[planes[2]], corner);
}

bool ObjectProjectorAttributes::ComputeBoundingBox(Box& box) const {
    bool started = false;
    for (u32 index = 0; index < 8; ++index) {
        Vector3 corner;
        // A corner whose planes do not meet in one point is skipped, and the box is made from the
        // rest.
        if (!ComputeFrustumCorner(index, corner)) continue;
        if (started) {
            box.Merge(Box(corner, corner));
        } else {
            // The first corner found replaces whatever the caller's box held, so old contents
            // never widen the result.
            box = Box(corner, corner);
            started = true;
        }
    }
    // A frustum without a single corner (a flat projection) is taken as the owner's position.
    if (!started) {
        const Vector3 position = pOwner ? pOwner->oTransform.ComputeGlobalTranslation() : Vector3();
        box = Box(position, position);
    }
    return true;
}

// Record, copy and references ---------------------------------------------------------------------------------------

bool ObjectProjectorAttributes::Load(File& file, u8 version) {
    // Such a record has no section to enter, so the defaults stay and the load counts as a
    // success.
    if (version <= kLastVersionWithoutProjector) return true;
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        Log::Warning(kLogCategoryLoadSave, "Could not read projector attributes");
        return false;
    }
    ProjectorRecord record;
    file >> record.iFlags >> record.fMinClipDistance >> record.fMaxClipDistance >> record.fAspect >>
        record.fFieldOfView >> record.fOrthoSize >> record.iColor >> record.iBlendMode >> record.iMapType >>
        record.oMapName;
    // Closed before the error check, so that both ways out leave the section.
    file.EndReadSection();
    // A record cut short leaves the projector as it was.
    if (file.HasReadError()) {
        Log::Warning(kLogCategoryLoadSave, "Could not read projector attributes");
        return false;
    }

    // Must run before the kind is overwritten, because the old map is released according to the
    // old kind.
    SetMapAsUnknown();
    iFlags = record.iFlags;
    fMinClipDistance = record.fMinClipDistance;
    fMaxClipDistance = record.fMaxClipDistance;
    fAspect = record.fAspect;
    fFieldOfView = record.fFieldOfView;
    fOrthoSize = record.fOrthoSize;
    iColor = record.iColor;
    iBlendMode = record.iBlendMode;
    iMapType = record.iMapType;
    const Resource::Type type = GFXMaterial::GetMapResourceType(iMapType);
    if (type != Resource::kTypeNone && !record.oMapName.IsEmpty()) {
        // The lookup's reference becomes the block's; a missing map leaves the kind without map.
        pMap = Resource::GetPackResource(type, record.oMapName);
        if (!pMap) Log::WarningF(kLogCategoryLoadSave, "Could not load projector map : '%s'", record.oMapName.CStr());
    }
    // One rebuild serves all the fields taken above. Without an owner it waits for
    // OnObjectChanged.
    if (pOwner) UpdateProjectionMatrix();
    return true;
}

bool ObjectProjectorAttributes::Save(File& file) {
    if (!file.BeginWriteSection()) return false;
    // Order and types must match the reads in Load, which has no field names to go by.
    file << iFlags << fMinClipDistance << fMaxClipDistance << fAspect << fFieldOfView << fOrthoSize << iColor
         << iBlendMode << iMapType;
    // An empty name is written when there is no map, so the record keeps the same fields either
    // way.
    file << (pMap && IsMapKind(iMapType) ? pMap->GetNameForSave() : String());
    file.EndWriteSection();
    return true;
}

bool ObjectProjectorAttributes::Copy(const Object& source) {
    const ObjectAttributes* block = source.GetAttributes(Object::kTypeProjector);
    if (!block || block == this) return true;
    const ObjectProjectorAttributes& other = *static_cast<const ObjectProjectorAttributes*>(block);
    fMinClipDistance = other.fMinClipDistance;
    fMaxClipDistance = other.fMaxClipDistance;
    fAspect = other.fAspect;
    fFieldOfView = other.fFieldOfView;
    fOrthoSize = other.fOrthoSize;
    iColor = other.iColor;
    iBlendMode = other.iBlendMode;
    iFlags = other.iFlags;
    // The matrix and planes are taken as they stand, so the frustum describes the source's
    // placement until this block is next updated with its own owner.
    oProjectionMatrix = other.oProjectionMatrix;
    oFrustum = other.oFrustum;
    if (!IsMapKind(other.iMapType)) SetMapAsUnknown();
    else if (other.pMap != pMap) SetMap(other.pMap, other.iMapType);
    return true;
}

bool ObjectProjectorAttributes::SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references,
                                                          bool onlyModified, bool skipModels) const {
    if (!pMap || !IsMapKind(iMapType)) return false;
    const bool appended = Resource::ListReference(pMap, type, references, onlyModified);
    // Both searches run before their results are combined; joined directly by ||, a listed map
    // would keep its own references from being searched.
    const bool mapAppended = pMap->SearchReferencedResources(type, references, onlyModified, skipModels);
    return mapAppended || appended;
}

}  // namespace EngineCore
}  // namespace Veltane
