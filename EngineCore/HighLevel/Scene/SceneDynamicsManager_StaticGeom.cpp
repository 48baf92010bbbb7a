// The static collision geometry of a scene's dynamics manager (collider objects' meshes and terrain chunks'
// grids, as triangle meshes without body) and the ray queries that test it.

#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include <ode/ode.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Veltane {
namespace EngineCore {

static_assert(sizeof(dTriIndex) == sizeof(s32), "the index lists are handed to the library as they are");
static_assert(sizeof(Vector3) == 3 * sizeof(float), "the vertex lists are handed to the library as they are");

namespace {

// A triangle of less area than this does not collide.
const float kLeastTriangleArea = 1e-6f;
// A segment this long or shorter casts nothing.
const float kShortestSegment = 1e-6f;
// A direction whose squared length is this or less has none; the library aborts on such a ray.
const float kLeastSquaredDirection = 1e-10f;
// A rotation whose squared length is this or less cannot be normalised.
const double kLeastRotation = 1e-12;
// Bytes between two vertices and between two triangles of the lists handed to the library.
const int kVertexStride = static_cast<int>(sizeof(Vector3));
const int kTriangleStride = static_cast<int>(3 * sizeof(s32));
// dCollide's flags for the Fast query: one contact, any one.
const int kAnyOneContact = 1 | CONTACTS_UNIMPORTANT;
const char kImportPrefix[] = "@@ImPOrT@@";

// The last object geometry id handed out, by any manager: an id names one geometry, never an address.
std::atomic<u32> sLastStaticGeomID(0);

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A point the library can place a geometry at: the bound the bodies use, which NaN fails too.
bool IsUsablePoint(const Vector3& v) {
    const float limit = DYNController::kFarthestCoordinate;
    return std::fabs(v.x) < limit && std::fabs(v.y) < limit && std::fabs(v.z) < limit;
}

bool IsUsableRotation(const dQuaternion q) {
    const double squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    return std::isfinite(squared) && squared > kLeastRotation;
}

// Whether two library boxes (min x, max x, min y, max y, min z, max z) overlap on all three axes.
bool BoxesOverlap(const dReal a[6], const dReal b[6]) {
    for (int axis = 0; axis < 6; axis += 2) {
        if (a[axis] > b[axis + 1] || b[axis] > a[axis + 1]) return false;
    }
    return true;
}

// The collider block of an object that has the collider bit, or null.
ObjectColliderAttributes* ColliderOf(const Object* object) {
    if (!object || !object->IsKindOf(Object::kTypeCollider)) return nullptr;
    return static_cast<ObjectColliderAttributes*>(object->GetAttributes(Object::kTypeCollider));
}

// The mesh instance of an object's shape, or null.
const GFXMeshInstance* MeshInstanceOf(const Object* object) {
    if (!object || !object->IsKindOf(Object::kTypeShape)) return nullptr;
    const ObjectShapeAttributes* shape =
        static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    return shape ? shape->GetMeshInstance() : nullptr;
}

// The surface id of an object geometry: that of the material its object's mesh instance uses for the subset;
// false when there is none.
bool SurfaceIDOf(const SceneDynamicsManager::ODEStaticGeom& record, u8& id) {
    const GFXMeshInstance* instance = MeshInstanceOf(record.pObject);
    if (!instance || record.iPartIndex >= instance->GetMaterialCount()) return false;
    const GFXMaterial* material = instance->GetMaterialAt(record.iPartIndex);
    if (!material) return false;
    id = material->GetSurfaceID();
    return true;
}

// The name a collision mesh is reported by: its resource name without the import prefix.
const char* ReportedName(const GFXMesh* mesh) {
    const char* name = mesh ? mesh->GetName().CStr() : "";
    const size_t prefix = sizeof(kImportPrefix) - 1;
    return std::strncmp(name, kImportPrefix, prefix) == 0 ? name + prefix : name;
}

// Places an object geometry at its object's world position and rotation, the rotation handed over as (−w, x, y,
// z). A placement that is not a usable number stays out of the library, which would carry it into every box test;
// the geometry stays where it was, with one warning until the placement is usable again.
void PlaceAtObject(SceneDynamicsManager::ODEStaticGeom& record) {
    const Object& object = *record.pObject;
    const Vector3 position = object.oTransform.ComputeGlobalTranslation();
    dQuaternion q;
    DYNController::ToODEQuaternion(object.oTransform.ComputeGlobalRotation(), q);
    if (!IsUsablePoint(position) || !IsUsableRotation(q)) {
        if (!record.bPlacementRefused) {
            Log::WarningF(kLogCategoryDebug, "Collision mesh of object %u: unusable placement kept out of the "
                          "simulation", object.GetID());
        }
        record.bPlacementRefused = true;
        return;
    }
    record.bPlacementRefused = false;
    dGeomSetPosition(record.pGeom, position.x, position.y, position.z);
    dGeomSetQuaternion(record.pGeom, q);
}

// Reads a triangle-list subset into the work lists: every vertex position with the object's scale and shear (no
// rotation, no translation), and its indices, or the vertices in order without an index buffer that can be read.
// False, with a warning, for a subset without vertices or with an index past them (a mesh made at run time has
// not been through the mesh reader's check); false, silently, when the vertex buffer is missing or unreadable.
bool ReadSubset(const GFXMesh& mesh, const GFXMeshSubset& subset, const Transform& transform,
                Array<Vector3, 13>& vertices, Array<s32, 13>& indices) {
    const GFXVertexBuffer* buffer = subset.GetVB();
    if (!buffer) return false;
    if (buffer->GetVertexCount() == 0) {
        Log::WarningF(kLogCategoryDebug, "Cannot build collision mesh '%s' from a subset without vertices",
                      ReportedName(&mesh));
        return false;
    }
    GFXMeshSubset::TriangleReader reader(subset, GFXMeshSubset::TriangleReader::kAccessIndicesOrConsecutive);
    if (!reader.IsLocked()) return false;
    const u32 vertexCount = reader.GetVertexCount();
    const u32 cornerCount = reader.GetCornerCount();
    // Indices are handed over as signed 32-bit numbers.
    if (vertexCount > static_cast<u32>(INT32_MAX) || !vertices.Grow(vertexCount) || !indices.Grow(cornerCount))
        return false;
    for (u32 v = 0; v < vertexCount; ++v) {
        Vector3 position = reader.GetPosition(v);
        transform.LocalToGlobal(position, false, false, true, true);
        vertices.Add(position);
    }
    for (u32 c = 0; c < cornerCount; ++c) {
        const u32 vertex = reader.GetCornerVertex(c);
        if (vertex >= vertexCount) {
            Log::WarningF(kLogCategoryDebug, "Cannot build collision mesh '%s' : index %u past its %u vertices",
                          ReportedName(&mesh), vertex, vertexCount);
            return false;
        }
        indices.Add(static_cast<s32>(vertex));
    }
    return true;
}

// The triangles of a chunk's grid, as in its terrain's drawing: N × N vertices row by row spanning the chunk's box,
// centred on the chunk's position, and two triangles a cell, column by column. False for a grid of fewer than 2
// samples a side. The spacing is the box's width over N − 1, fractions kept (chunks are square, as the terrain's
// lookup takes them), and the grid is centred whatever the parity of N − 1: whole units a sample made the ground
// of a chunk 16 wide with 33 samples a point (nothing to stand on) and shrank a chunk 20 wide with 9 samples to 16
// units, its samples standing where the ground is not drawn; half a sample off centre put every height half a
// sample beside the drawn one. Boxes whose width is a whole multiple of an even N − 1 get the same vertices.
bool ReadChunkGrid(const TerrainChunk& chunk, Array<Vector3, 13>& vertices, Array<s32, 13>& indices) {
    const TerrainGeometryMap& map = chunk.oGeometryMap;
    const u32 n = map.GetSize();
    if (n < 2) return false;
    const u32 cells = n - 1;
    const Box& box = chunk.oBoundingBox;
    const float spacing = std::fabs(box.max.x - box.min.x) / static_cast<float>(cells);
    const float half = static_cast<float>(cells) * 0.5f;
    if (!vertices.Grow(n * n) || !indices.Grow(6 * cells * cells)) return false;
    for (u32 a = 0; a < n; ++a) {
        for (u32 b = 0; b < n; ++b) {
            vertices.Add(Vector3(spacing * (static_cast<float>(b) - half),
                                 map.GetHeight(static_cast<u8>(a), static_cast<u8>(b)),
                                 spacing * (static_cast<float>(a) - half)));
        }
    }
    for (u32 c = 0; c < cells; ++c) {
        for (u32 r = 0; r < cells; ++r) {
            const s32 v = static_cast<s32>(r * n + c);
            const s32 row = static_cast<s32>(n);
            const s32 corners[6] = {v, v + row + 1, v + 1, v + row + 1, v, v + row};
            for (s32 corner : corners) indices.Add(corner);
        }
    }
    return true;
}

bool AllFinite(const Array<Vector3, 13>& vertices) {
    for (u32 i = 0; i < vertices.GetCount(); ++i) {
        if (!IsFinite(vertices[i])) return false;
    }
    return true;
}

}  // namespace

void CheckGeometry(const GFXMesh* mesh, Array<Vector3, 13>& vertices, Array<s32, 13>& indices) {
    const u32 vertexCount = vertices.GetCount();
    u32 removed = 0;
    u32 p = 0;
    while (p + 3 <= indices.GetCount()) {
        float corners[9];
        bool inside = true;
        for (u32 k = 0; k < 3; ++k) {
            const u32 vertex = static_cast<u32>(indices[p + k]);
            if (vertex >= vertexCount) {
                inside = false;
                break;
            }
            corners[3 * k] = vertices[vertex].x;
            corners[3 * k + 1] = vertices[vertex].y;
            corners[3 * k + 2] = vertices[vertex].z;
        }
        if (inside && !(Math::Calculate3DPolygonArea(corners, 3) < kLeastTriangleArea)) {
            p += 3;
            continue;
        }
        indices.RemoveAt(p, 3);
        ++removed;
    }
    if (removed) {
        Log::WarningF(kLogCategoryNone, "%d null area polygon(s) detected in collision mesh '%s' : ignored.",
                      static_cast<int>(removed), ReportedName(mesh));
    }
}

// ---------------------------------------------------------------------------
// Records

SceneDynamicsManager::ODEStaticGeom* SceneDynamicsManager::CreateStaticGeom(Object* object, u32 part,
                                                                             const Array<Vector3, 13>& vertices,
                                                                             const Array<s32, 13>& indices) {
    ODEStaticGeom* record = new ODEStaticGeom;
    if (!record) return nullptr;
    record->pObject = nullptr;
    record->pGeom = nullptr;
    record->iPartIndex = part;
    record->bPlacementRefused = false;
    record->pMeshData = dGeomTriMeshDataCreate();
    if (!record->pMeshData || !record->aVertices.Copy(vertices) || !record->aIndices.Copy(indices)) {
        DestroyStaticGeom(record);
        return nullptr;
    }
    dGeomTriMeshDataBuildSingle(record->pMeshData, record->aVertices.GetData(), kVertexStride,
                                static_cast<int>(record->aVertices.GetCount()),
                                record->aIndices.GetData(),
                                static_cast<int>(record->aIndices.GetCount()), kTriangleStride);
    record->pGeom = dCreateTriMesh(pSpace, record->pMeshData, nullptr, nullptr, nullptr);
    if (object) {
        object->AddRef();
        record->pObject = object;
    }
    return record;
}

void SceneDynamicsManager::DestroyStaticGeom(ODEStaticGeom* record) {
    if (record->pMeshData) dGeomTriMeshDataDestroy(record->pMeshData);
    if (record->pGeom) {
        dGeomTriMeshClearTCCache(record->pGeom);
        dGeomDestroy(record->pGeom);
    }
    delete record;
}

u32 SceneDynamicsManager::NewStaticGeomID() {
    for (;;) {
        const u32 id = sLastStaticGeomID.fetch_add(1, std::memory_order_relaxed) + 1;
        // 0 is no id; after 2^32 geometries the counter wraps onto ids that may still be alive.
        if (id != 0 && !oObjectStaticGeoms.Get(id)) return id;
    }
}

const SceneDynamicsManager::ODEStaticGeom* SceneDynamicsManager::GetObjectStaticGeom(u32 id) const {
    ODEStaticGeom* const* record = oObjectStaticGeoms.Get(id);
    return record ? *record : nullptr;
}

const SceneDynamicsManager::ODEStaticGeom* SceneDynamicsManager::GetTerrainStaticGeom(u32 chunk) const {
    ODEStaticGeom* const* record = oTerrainStaticGeoms.Get(chunk);
    return record ? *record : nullptr;
}

// ---------------------------------------------------------------------------
// Object geometry

void SceneDynamicsManager::CreateObjectStaticGeom(Object* object) {
    if (!object || !object->IsKindOf(Object::kTypeShape | Object::kTypeCollider)) return;
    ObjectColliderAttributes* collider = ColliderOf(object);
    if (!collider) return;
    if (collider->GetSceneStaticGeomIDCount()) RemoveObjectStaticGeom(object);
    const GFXMeshInstance* instance = MeshInstanceOf(object);
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh) return;

    oObjectGeomMutex.Lock();
    for (u32 i = 0; i < mesh->GetSubsetCount(); ++i) {
        const GFXMeshSubset* subset = mesh->GetSubsetAt(i);
        if (!subset) continue;
        if (subset->GetPrimitiveType() != GFXMeshSubset::kPrimitiveTypeTriangleList) {
            Log::Warning(kLogCategoryDebug, "Cannot build collision mesh from non triangle mesh primitives");
            continue;
        }
        Array<Vector3, 13> vertices;
        Array<s32, 13> indices;
        if (!ReadSubset(*mesh, *subset, object->oTransform, vertices, indices)) continue;
        if (!AllFinite(vertices)) {
            Log::WarningF(kLogCategoryDebug, "Cannot build collision mesh '%s' : its scaled vertices are not numbers",
                          ReportedName(mesh));
            continue;
        }
        if (indices.GetCount() && !(subset->GetFlags() & GFXMeshSubset::kFlagHasNoNullAreaPolygon))
            CheckGeometry(mesh, vertices, indices);
        // One or two indices past the last whole triangle make no triangle, and the library aborts on them.
        const u32 partial = indices.GetCount() % 3;
        indices.RemoveAt(indices.GetCount() - partial, partial);
        if (indices.GetCount() == 0) continue;
        ODEStaticGeom* record = CreateStaticGeom(object, i, vertices, indices);
        if (!record) continue;
        PlaceAtObject(*record);
        const u32 id = NewStaticGeomID();
        if (!oObjectStaticGeoms.Add(id, record)) {
            DestroyStaticGeom(record);
            object->Release();
            continue;
        }
        collider->AddSceneStaticGeomID(id);
    }
    oObjectGeomMutex.Unlock();
}

void SceneDynamicsManager::RemoveObjectStaticGeom(Object* object) {
    if (ObjectColliderAttributes* collider = ColliderOf(object)) RemoveObjectStaticGeom(object, *collider);
}

void SceneDynamicsManager::RemoveObjectStaticGeom(Object* object, ObjectColliderAttributes& collider) {
    if (!object) return;
    oObjectGeomMutex.Lock();
    // The references the geometries hold may be the object's last but one: it stays alive until the end.
    object->AddRef();
    while (collider.GetSceneStaticGeomIDCount()) {
        const u32 id = collider.GetSceneStaticGeomIDAt(0);
        u32 index = 0;
        if (oObjectStaticGeoms.SearchIndex(id, index)) {
            ODEStaticGeom* record = oObjectStaticGeoms.GetValueAt(index);
            oObjectStaticGeoms.RemoveAt(index);
            Object* holder = record->pObject;
            DestroyStaticGeom(record);
            if (holder) holder->Release();
        }
        collider.RemoveSceneStaticGeomID(id);
    }
    object->Release();
    oObjectGeomMutex.Unlock();
}

void SceneDynamicsManager::UpdateStaticGeom(u32 id) {
    ODEStaticGeom* const* record = oObjectStaticGeoms.Get(id);
    if (record && (*record)->pObject && (*record)->pGeom) PlaceAtObject(**record);
}

// ---------------------------------------------------------------------------
// Terrain geometry

void SceneDynamicsManager::CreateTerrainStaticGeom(u32 chunk) {
    const Terrain* terrain = pScene ? pScene->pTerrain : nullptr;
    if (!terrain || !(terrain->iFlags & Terrain::kFlagCollisions)) return;
    RemoveTerrainStaticGeom(chunk);
    if (chunk >= terrain->GetChunkCount()) return;
    const TerrainChunk& source = terrain->GetChunkAt(chunk);
    if (!source.pObject) return;
    const Vector3 position = source.pObject->oTransform.ComputeGlobalTranslation();

    oTerrainGeomMutex.Lock();
    Array<Vector3, 13> vertices;
    Array<s32, 13> indices;
    if (ReadChunkGrid(source, vertices, indices)) {
        if (!AllFinite(vertices) || !IsUsablePoint(position)) {
            Log::WarningF(kLogCategoryDebug, "Cannot build collision mesh of terrain chunk %u : its heights or "
                          "position are not numbers", chunk);
        } else if (ODEStaticGeom* record = CreateStaticGeom(nullptr, chunk, vertices, indices)) {
            // Chunk geometry keeps the library's identity rotation.
            dGeomSetPosition(record->pGeom, position.x, position.y, position.z);
            if (!oTerrainStaticGeoms.Add(chunk, record)) DestroyStaticGeom(record);
        }
    }
    oTerrainGeomMutex.Unlock();
}

void SceneDynamicsManager::RemoveTerrainStaticGeom(u32 chunk) {
    oTerrainGeomMutex.Lock();
    u32 index = 0;
    if (oTerrainStaticGeoms.SearchIndex(chunk, index)) {
        DestroyStaticGeom(oTerrainStaticGeoms.GetValueAt(index));
        oTerrainStaticGeoms.RemoveAt(index);
    }
    oTerrainGeomMutex.Unlock();
}

void SceneDynamicsManager::ODEClearSceneStaticGeom() {
    while (oTerrainStaticGeoms.GetCount()) RemoveTerrainStaticGeom(oTerrainStaticGeoms.GetKeyAt(0));
    oTerrainStaticGeoms.RemoveAll(true);
}

void SceneDynamicsManager::ODERebuildSceneStaticGeom() {
    if (!pWorld || !pSpace || !pScene || !pScene->pTerrain) return;
    const u32 count = pScene->pTerrain->GetChunkCount();
    for (u32 i = 0; i < count; ++i) CreateTerrainStaticGeom(i);
}

// ---------------------------------------------------------------------------
// Ray queries

void SceneDynamicsManager::ParkRay() {
    dGeomRaySet(pRay, 0, 0, 0, 0, 0, 1);
    dGeomRaySetLength(pRay, 0);
}

const SceneDynamicsManager::ODEStaticGeom* SceneDynamicsManager::CastSegment(const StaticGeomTable& table,
                                                                             const Ray3& ray, int surfaceID,
                                                                             Vector3& point, Vector3& normal,
                                                                             float& distance) {
    if (!pRay || table.GetCount() == 0) return nullptr;
    const Vector3 d = ray.end - ray.start;
    const float squared = d.GetSquaredLength();
    // A segment too short to have a direction would hand the library a zero one, on which it aborts.
    if (!(squared > kLeastSquaredDirection) || !std::isfinite(squared) || !IsFinite(ray.start)) return nullptr;
    const Vector3 direction = d * (1.0f / std::sqrt(squared));
    const float length = (ray.start - ray.end).GetLength();
    if (!(length > kShortestSegment)) return nullptr;

    dGeomRaySet(pRay, ray.start.x, ray.start.y, ray.start.z, direction.x, direction.y, direction.z);
    dGeomRaySetLength(pRay, length);
    dReal rayBox[6];
    dGeomGetAABB(pRay, rayBox);
    distance = FLT_MAX;
    const ODEStaticGeom* hit = nullptr;
    dContactGeom contacts[kMaxContactsPerPair];
    dContactGeom best = {};
    for (u32 i = 0; i < table.GetCount(); ++i) {
        const ODEStaticGeom* record = table.GetValueAt(i);
        if (!record || !record->pGeom) continue;
        u8 id = 0;
        if (surfaceID >= 0 && (!SurfaceIDOf(*record, id) || id != surfaceID)) continue;
        dReal box[6];
        dGeomGetAABB(record->pGeom, box);
        if (!BoxesOverlap(rayBox, box)) continue;
        const int count = dCollide(pRay, record->pGeom, kMaxContactsPerPair, contacts, sizeof(dContactGeom));
        for (int c = 0; c < count; ++c) {
            const float depth = static_cast<float>(contacts[c].depth);
            // A tie keeps the earlier hit: the smaller key, then the library's first contact.
            if (!(depth < distance)) continue;
            distance = depth;
            hit = record;
            best = contacts[c];
        }
    }
    ParkRay();
    if (hit) {
        point = Vector3(static_cast<float>(best.pos[0]), static_cast<float>(best.pos[1]),
                        static_cast<float>(best.pos[2]));
        normal = Vector3(static_cast<float>(best.normal[0]), static_cast<float>(best.normal[1]),
                         static_cast<float>(best.normal[2]));
    }
    return hit;
}

bool SceneDynamicsManager::LaunchRayOnObjectStaticGeom(const Ray3& ray, Object*& object, Vector3& point,
                                                       Vector3& normal, float& distance, u8& surfaceID) {
    const ODEStaticGeom* hit = CastSegment(oObjectStaticGeoms, ray, kAnySurface, point, normal, distance);
    if (!hit) return false;
    object = hit->pObject;
    u8 id = 0;
    surfaceID = SurfaceIDOf(*hit, id) ? id : 0;
    return true;
}

bool SceneDynamicsManager::LaunchRayOnObjectStaticGeomWithSurfaceID(const Ray3& ray, Object*& object,
                                                                    Vector3& point, Vector3& normal,
                                                                    float& distance, u8 surfaceID) {
    const ODEStaticGeom* hit = CastSegment(oObjectStaticGeoms, ray, surfaceID, point, normal, distance);
    if (!hit) return false;
    object = hit->pObject;
    return true;
}

bool SceneDynamicsManager::LaunchRayOnTerrainStaticGeom(const Ray3& ray, u32& chunk, Vector3& point,
                                                        Vector3& normal, float& distance, u8& surfaceID) {
    const ODEStaticGeom* hit = CastSegment(oTerrainStaticGeoms, ray, kAnySurface, point, normal, distance);
    if (!hit) return false;
    chunk = hit->iPartIndex;
    surfaceID = 0;
    return true;
}

bool SceneDynamicsManager::LaunchRayOnObjectStaticGeomFast(const Vector3& origin, const Vector3& direction,
                                                           float length, Vector3& normal) {
    if (!pRay) return false;
    bool touched = false;
    // The library normalises the direction itself, and aborts on one without length.
    const float squared = direction.GetSquaredLength();
    if (oObjectStaticGeoms.GetCount() && squared > kLeastSquaredDirection && std::isfinite(squared) &&
        IsFinite(origin) && std::isfinite(length) && length >= 0.0f) {
        dGeomRaySet(pRay, origin.x, origin.y, origin.z, direction.x, direction.y, direction.z);
        dGeomRaySetLength(pRay, length);
        dReal rayBox[6];
        dGeomGetAABB(pRay, rayBox);
        dContactGeom contact;
        for (u32 i = 0; i < oObjectStaticGeoms.GetCount() && !touched; ++i) {
            const ODEStaticGeom* record = oObjectStaticGeoms.GetValueAt(i);
            if (!record || !record->pGeom) continue;
            dReal box[6];
            dGeomGetAABB(record->pGeom, box);
            if (!BoxesOverlap(rayBox, box)) continue;
            if (dCollide(pRay, record->pGeom, kAnyOneContact, &contact, sizeof(dContactGeom)) <= 0) continue;
            normal = Vector3(static_cast<float>(contact.normal[0]), static_cast<float>(contact.normal[1]),
                             static_cast<float>(contact.normal[2]));
            touched = true;
        }
    }
    ParkRay();
    return touched;
}

}  // namespace EngineCore
}  // namespace Veltane
