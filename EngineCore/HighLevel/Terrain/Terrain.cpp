/*
 * Keeps a terrain as a flat array of chunks laid out row by row along x, plus the geometry
 * modifiers, material layers and vegetation layers that go with it. ComputeBoundingBox derives the
 * overall box and the grid counts from the chunk boxes, and the chunk lookup and the neighbour
 * methods turn those counts into array indices. Changes to chunks therefore reach the lookups and
 * the chunk tree once RebuildChunkTree has run. Height, normal and ray queries are answered by the
 * tree. The modifiers hold counted references to resources and are saved and loaded as a versioned
 * file section.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>
#include <initializer_list>

namespace Veltane {
namespace EngineCore {

namespace {

// Chunks whose sides differ by less than this are taken as the same column or row.
const float kGridTolerance = 0.5f;
// Extents below this make Fraction return 0, which keeps it from dividing by zero or almost zero.
const float kFlatExtent = 1e-6f;
// Beyond this |y| of its direction a ray is taken as vertical.
const float kVerticalRay = 0.99f;
const float kLargestFloat = 3.4028235e38f;
const float kSmallestNormalFloat = 1.1754944e-38f;
// Counts and chunk indices of the terrain section are stored in 16 bits.
const u32 kMaxStored16 = 0xFFFF;
// The last terrain section versions whose modifier records lack the option byte, the softness, the resources and
// the chunk masks.
const u8 kLastVersionWithoutModifierOption = 18;
const u8 kLastVersionWithoutModifierSoftness = 13;
const u8 kLastVersionWithoutModifierResources = 9;
const u8 kLastVersionWithoutModifierMasks = 12;
const float kTwoPi = 6.2831855f;
// A placeholder until SetChunkBoundingBoxAt is called. Chunks that still have it share the same
// sides, so ComputeBoundingBox counts them as one column and one row.
const Box kNewChunkBox(Vector3(-16.0f, -16.0f, -16.0f), Vector3(16.0f, 16.0f, 16.0f));

bool Matches(u32 requested, u32 type) { return requested == Resource::kTypeAll || requested == type; }

// The type is narrowed to one byte, and AddIfNotPresent keeps a resource used in several places
// from being listed twice.
bool AddReference(Array<ResourceRef>& references, u32 type, const String& name) {
    ResourceRef reference;
    reference.iType = static_cast<u8>(type);
    reference.oName = name;
    return references.AddIfNotPresent(reference);
}

// Both ends are inclusive, so a point on the border of two boxes lies in both. A NaN coordinate
// fails the comparisons and lies in none.
bool ContainsHorizontally(const Box& box, float x, float z) {
    return x >= box.min.x && x <= box.max.x && z >= box.min.z && z <= box.max.z;
}

bool Contains(const Box& box, float x, float y, float z) {
    return x >= box.min.x && x <= box.max.x && y >= box.min.y && y <= box.max.y && z >= box.min.z && z <= box.max.z;
}

// Fraction of `value` across [low, high]; 0 across a flat extent.
float Fraction(float value, float low, float high) {
    // For example, 8 across [-16, 16] gives 24 / 32 = 0.75. The result is not clamped: a value
    // outside the range gives less than 0 or more than 1.
    const float extent = high - low;
    return std::fabs(extent) < kFlatExtent ? 0.0f : (value - low) / extent;
}

// Grid cell of a fraction, clamped to the last cell: a point on the maximum face belongs to the last column.
u32 Cell(float fraction, u32 count) {
    // With a count of 4, fraction 0.75 gives cell 3, and fraction 1 gives 4, which is clamped to
    // 3. The count must not be 0, since count - 1 would wrap around.
    const float cell = fraction * static_cast<float>(count);
    // The negated test sends NaN to cell 0 along with the negative values; `cell < 0` would let it
    // through to the cast.
    if (!(cell >= 0.0f)) return 0;
    // Compared as floats before the cast, because converting a float too large for u32 is
    // undefined.
    const u32 value = cell >= static_cast<float>(count) ? count : static_cast<u32>(cell);
    return value < count ? value : count - 1;
}

}  // namespace

Terrain::Terrain()
    : iMaterialEmissive(0x000000FFu),
      iMaterialAmbient(0x404040FFu),
      iMaterialDiffuse(0x808080FFu),
      iMaterialSpecular(0x000000FFu),
      iChunkCountX(0),
      iChunkCountZ(0),
      iChunkSize(32),
      iTextureFilteringMode(1),
      iChunkTextureSize(1024),
      iFlags(0),
      fNodeScreenSizeThreshold(0.5f),
      pScene(nullptr) {
    // An empty terrain's tree still runs its update: nothing to draw, nothing to wait for.
    oChunkTree.pTerrain = this;
}

// Takes the contents down through the same removal methods that callers use, so whatever those
// release is released here too.
Terrain::~Terrain() {
    pScene = nullptr;
    RemoveAllChunks();
    // The chunks are gone first, so these removals have no chunk to update.
    RemoveAllMaterialLayers();
    RemoveAllVegetationLayers();
    // Goes through RemoveGeometryModifierAt, which gives back the resource references the
    // modifiers hold.
    RemoveAllGeometryModifiers();
    oDatasURL = String();
    aVisibleChunks.RemoveAll(true);
}

// Outside the terrain's box `height` is left untouched, and SearchActiveNodeProjectedCirclePoints
// relies on that. The box is the one from the last ComputeBoundingBox, so chunks added since then
// are not covered.
bool Terrain::GetHeight(float x, float z, float& height) const {
    if (!ContainsHorizontally(oBoundingBox, x, z)) return false;
    height = oChunkTree.GetVertexHeight(x, z, true);
    return true;
}

bool Terrain::GetNormal(float x, float z, Vector3& normal) const {
    if (!ContainsHorizontally(oBoundingBox, x, z)) return false;
    normal = oChunkTree.GetVertexNormal(x, z, true);
    return true;
}

bool Terrain::GetHeightAndNormal(float x, float z, float& height, Vector3& normal) const {
    if (!ContainsHorizontally(oBoundingBox, x, z)) return false;
    height = oChunkTree.GetVertexHeight(x, z, true);
    normal = oChunkTree.GetVertexNormal(x, z, true);
    return true;
}

// Tests the ray against the mesh of each active tree node and keeps the smallest distance in
// `best` across the nodes. `distance` may be null and is written only on a hit.
bool Terrain::SearchNearestActiveNodeIntersection(const Ray3& ray, float* distance) const {
    Vector3 direction = ray.end - ray.start;
    // A ray too short to normalize gets a zero direction. Its y of 0 does not count as vertical,
    // so all active nodes are searched.
    direction = direction.GetSquaredLength() > Vector3::kNormalizeEpsilon ? direction.GetNormalized() : Vector3();
    // A nearly vertical ray meets one node at most.
    const bool vertical = std::fabs(direction.y) > kVerticalRay;
    float best = kLargestFloat;
    bool found = false;
    Array<u32, 0> subsets;
    Array<float, 0> distances;
    const Array<TerrainChunkTree::ActiveNode>& active = oChunkTree.aActiveNodes;
    for (u32 e = 0; e < active.GetCount(); ++e) {
        const Object* object = oChunkTree.GetNodeAt(active[e].iNode).pObject;
        const ObjectShapeAttributes* shape =
            object ? static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape)) : nullptr;
        const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
        const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
        // Passing this test also proves that `object` is not null, which the translation below
        // depends on.
        if (!mesh) continue;
        // Only the translation moves the ray into the node's frame: node meshes are never turned or scaled.
        const Vector3 offset = object->oTransform.ComputeGlobalTranslation();
        // Both arrays are reused from node to node without giving up their memory, and must be
        // emptied so that hits of an earlier node are not read again.
        subsets.RemoveAll(false);
        distances.RemoveAll(false);
        // Both ends move by the same offset, so the ray keeps its direction and length and the
        // distances of different nodes can be compared.
        if (!mesh->SearchIntersectingSubsets(Ray3(ray.start - offset, ray.end - offset), subsets, &distances, nullptr))
            continue;
        for (u32 d = 0; d < distances.GetCount(); ++d) best = distances[d] < best ? distances[d] : best;
        if (distance) *distance = best;
        found = true;
        if (vertical) return true;
    }
    return found;
}

// Appends `count` points on a horizontal circle, each put at the terrain's height; points already
// in the array stay. With a count of 4 the offsets from the centre are (r, 0), (0, r), (-r, 0) and
// (0, -r) in x and z. The first point is not repeated at the end.
bool Terrain::SearchActiveNodeProjectedCirclePoints(const Vector3& centre, float radius, u32 count,
                                                    Array<Vector3>& points) {
    // Fewer than three points enclose no area. This also keeps a count of 0 away from the division
    // below.
    if (count <= 2) return false;
    const float step = kTwoPi * (1.0f / static_cast<float>(count));
    for (u32 i = 0; i < count; ++i) {
        const float angle = static_cast<float>(i) * step;
        Vector3 point(std::cos(angle) * radius + centre.x, centre.y, std::sin(angle) * radius + centre.z);
        // The result is ignored on purpose: a point beyond the terrain keeps the height of the
        // centre.
        GetHeight(point.x, point.z, point.y);
        points.Add(point);
    }
    return true;
}

// Builds a flat quad at height 0 facing up, replacing what the array held; the unnamed float has
// no effect. With centre (10, 20) and size (4, 8) the halves are 2 and 4, so x runs from 16 to 24
// and z from 8 to 12.
bool Terrain::ComputeSplatVertices(const Vector2& centre, const Vector2& size, float,
                                   Array<GFXVertexV1N1T2>& vertices) {
    vertices.RemoveAll(false);
    const Vector2 half(size.x * 0.5f, size.y * 0.5f);
    // The second component of each vector runs along x, the first along z.
    const struct {
        float x, z, u, v;
    } corners[4] = {{centre.y - half.y, centre.x - half.x, -1.0f, -1.0f},
                    {centre.y + half.y, centre.x - half.x, -1.0f, 1.0f},
                    {centre.y + half.y, centre.x + half.x, 1.0f, 1.0f},
                    {centre.y - half.y, centre.x + half.x, 1.0f, -1.0f}};
    // The first texture coordinate runs from -1 to 1 along z and the second along x, so the middle
    // of the quad is at (0, 0).
    for (const auto& corner : corners) {
        GFXVertexV1N1T2 vertex;
        vertex.vPosition = Vector3(corner.x, 0.0f, corner.z);
        vertex.vNormal = Vector3(0.0f, 1.0f, 0.0f);
        vertex.vTexCoord0 = Vector2(corner.u, corner.v);
        vertex.vTexCoord1 = Vector2(0.0f, 0.0f);
        vertices.Add(vertex);
    }
    return vertices.GetCount() != 0;
}

void Terrain::SetDatasURL(const String& url) {
    oDatasURL = url;
    // Ends the URL in a slash so that a name can be appended directly. An empty URL stays empty,
    // since a lone slash would mean the root.
    if (!oDatasURL.IsEmpty() && oDatasURL[oDatasURL.GetLength() - 1] != '/') oDatasURL += '/';
}

void Terrain::SetNodeScreenSizeThreshold(float threshold) {
    fNodeScreenSizeThreshold = threshold;
    // The tree works with a copy of its own, so the two values must be changed together.
    oChunkTree.fNodeScreenSizeThreshold = threshold;
}

// Gathers references from the tree's nodes, the geometry modifiers, the material layers and the
// vegetation layers. Where a resource object is at hand, `onlyModified` asks that object; where
// only a name is stored, nothing can tell whether it was modified, so names are left out of such a
// search.
bool Terrain::SearchReferencedResources(u32 type, Array<ResourceRef>& references, bool onlyModified,
                                        bool skipAuthoringSources) const {
    bool found = false;
    for (u32 r = 0; r < oChunkTree.aRoots.GetCount(); ++r) {
        for (const GFXTexture* texture : oChunkTree.GetNodeAt(oChunkTree.aRoots[r]).apTextures) {
            if (!texture || !Matches(type, Resource::kTypeTexture)) continue;
            if (!onlyModified || texture->HasBeenModified())
                found |= AddReference(references, Resource::kTypeTexture, texture->GetName());
        }
    }
    if (!(iFlags & kFlagNoChunkTreeNodeTextureNamesInSearch)) {
        for (u32 n = 0; n < oChunkTree.GetNodeCount(); ++n) {
            // Roots were covered by the loop above, through their textures instead of their names.
            if (oChunkTree.GetNodeAt(n).IsRoot()) continue;
            for (const String& name : oChunkTree.GetNodeAt(n).aTextureNames) {
                if (!name.IsEmpty() && Matches(type, Resource::kTypeTexture) && !onlyModified)
                    found |= AddReference(references, Resource::kTypeTexture, name);
            }
        }
    }
    // Height maps of modifiers and the maps of material layers are the authoring sources.
    // Vegetation below is searched whatever this argument says.
    if (!skipAuthoringSources) {
        for (u32 m = 0; m < aGeometryModifiers.GetCount(); ++m) {
            for (const Resource* resource : aGeometryModifiers[m].apResources) {
                if (!resource || !Matches(type, Resource::kTypeHeightMap)) continue;
                if (!onlyModified || resource->HasBeenModified())
                    found |= AddReference(references, Resource::kTypeHeightMap, resource->GetName());
            }
        }
        for (u32 l = 0; l < aMaterialLayers.GetCount(); ++l) {
            for (const String* name : {&aMaterialLayers[l].oAlbedoMapName, &aMaterialLayers[l].oNormalMapName}) {
                if (!name->IsEmpty() && Matches(type, Resource::kTypeTexture) && !onlyModified)
                    found |= AddReference(references, Resource::kTypeTexture, *name);
            }
        }
    }
    for (u32 l = 0; l < aVegetationLayers.GetCount(); ++l) {
        const TerrainVegetationLayer& layer = aVegetationLayers[l];
        if (layer.iType == TerrainVegetationLayer::kTypeGrass && layer.pGrassTexture &&
            Matches(type, Resource::kTypeTexture) && (!onlyModified || layer.pGrassTexture->HasBeenModified())) {
            found |= AddReference(references, Resource::kTypeTexture, layer.pGrassTexture->GetName());
        } else if (layer.iType == TerrainVegetationLayer::kTypeMesh && layer.pModel) {
            found |= layer.pModel->SearchReferencedResources(static_cast<Resource::Type>(type), references,
                                                             onlyModified, onlyModified);
        }
    }
    return found;
}

// Lists the models of the mesh vegetation layers and then searches each model in turn, so models
// nested in them are found too. The model of a layer of another type is ignored.
bool Terrain::SearchReferencedObjectModels(u32 objectType, Array<ObjectModel*>& models) const {
    bool found = false;
    for (u32 l = 0; l < aVegetationLayers.GetCount(); ++l) {
        ObjectModel* model = aVegetationLayers[l].pModel;
        if (aVegetationLayers[l].iType != TerrainVegetationLayer::kTypeMesh || !model) continue;
        found |= models.AddIfNotPresent(model);
        found |= model->SearchReferencedObjectModels(static_cast<Object::Type>(objectType), models);
    }
    return found;
}

// Appends a chunk with a placeholder box. The overall box, the grid counts and the tree do not
// know it until RebuildChunkTree runs. `index` is written only on success.
bool Terrain::AddChunk(u32& index) {
    const u32 added = aChunks.AddEmpty(1, true);
    if (added == Array<TerrainChunk, 22>::kInvalidIndex) return false;
    TerrainChunk& chunk = aChunks[added];
    chunk.iFlags = 0;
    chunk.oBoundingBox = kNewChunkBox;
    ObjectFactory* factory = Kernel::GetInstance()->pObjectFactory;
    // Without a factory the chunk has no object, which is why the methods that use pObject test it
    // first.
    chunk.pObject = factory ? factory->CreateObject(Object::kTypeShape | Object::kTypeCollider, 0) : nullptr;
    index = added;
    return true;
}

// The overall box, the grid counts and the tree still describe the removed chunk until
// RebuildChunkTree runs.
void Terrain::RemoveChunkAt(u32 index) {
    if (index < aChunks.GetCount()) aChunks.RemoveAt(index, 1);
}

void Terrain::RemoveAllChunks() {
    // Runs from the last chunk to the first, so no removal disturbs the indices still to come. The
    // test comes before the decrement takes effect in the body: with 3 chunks, i takes 2, 1 and 0.
    for (u32 i = aChunks.GetCount(); i-- > 0;) aChunks.RemoveAt(i, 1);
}

void Terrain::SetChunkBoundingBoxAt(u32 index, const Box& box) {
    if (index < aChunks.GetCount()) aChunks[index].oBoundingBox = box;
}

void Terrain::SetChunkMeshAt(u32 index, GFXMesh* mesh) {
    if (index < aChunks.GetCount()) aChunks[index].SetMesh(mesh);
}

// The position is in global space, the same space GetNearestChunk measures in.
void Terrain::SetChunkPositionAt(u32 index, const Vector3& position) {
    if (index < aChunks.GetCount() && aChunks[index].pObject)
        aChunks[index].pObject->oTransform.SetTranslation(position, kGlobalSpace);
}

void Terrain::SetChunkAlbedoMapNameAt(u32 index, const String& name) {
    if (index < aChunks.GetCount()) aChunks[index].SetAlbedoTextureName(name);
}

void Terrain::SetChunkNormalMapNameAt(u32 index, const String& name) {
    if (index < aChunks.GetCount()) aChunks[index].SetNormalTextureName(name);
}

void Terrain::SetChunkLightMapNameAt(u32 index, const String& name) {
    if (index < aChunks.GetCount()) aChunks[index].SetLightTextureName(name);
}

void Terrain::SetChunkGeometryModifiedFlagAt(u32 index, bool on) {
    if (index >= aChunks.GetCount()) return;
    // Setting the flag is passed on to the tree at once, while clearing it changes just the chunk.
    // The three map flags below work the same way.
    aChunks[index].SetGeometryModified(on);
    if (on) oChunkTree.UpdateModificationFlags();
}

void Terrain::SetChunkAlbedoMapModifiedFlagAt(u32 index, bool on) {
    if (index >= aChunks.GetCount()) return;
    aChunks[index].SetAlbedoMapModified(on);
    if (on) oChunkTree.UpdateModificationFlags();
}

void Terrain::SetChunkNormalMapModifiedFlagAt(u32 index, bool on) {
    if (index >= aChunks.GetCount()) return;
    aChunks[index].SetNormalMapModified(on);
    if (on) oChunkTree.UpdateModificationFlags();
}

void Terrain::SetChunkLightMapModifiedFlagAt(u32 index, bool on) {
    if (index >= aChunks.GetCount()) return;
    aChunks[index].SetLightMapModified(on);
    if (on) oChunkTree.UpdateModificationFlags();
}

// Counts columns and rows by how often a chunk pushes the box outwards. Three by two chunks of
// side 32, stored along x first, raise max.x to 64 and 96, then max.z to 64, giving 3 and 2. This
// needs an order in which each new column or row lies beyond those before it: columns visited as
// 0, 2, 1 would count as 2.
void Terrain::ComputeBoundingBox() {
    if (aChunks.GetCount() == 0) {
        // Counts of 0 make GetContainingChunk and the neighbour methods return false.
        oBoundingBox = Box();
        iChunkCountX = iChunkCountZ = 0;
        return;
    }
    oBoundingBox = aChunks[0].oBoundingBox;
    iChunkCountX = iChunkCountZ = 1;
    for (u32 c = 1; c < aChunks.GetCount(); ++c) {
        const Box& box = aChunks[c].oBoundingBox;
        // The tolerance keeps small differences between chunks of one column from counting as
        // another column. Heights below have no tolerance because nothing is counted from them.
        if (box.max.x > oBoundingBox.max.x + kGridTolerance) { oBoundingBox.max.x = box.max.x; ++iChunkCountX; }
        if (box.min.x < oBoundingBox.min.x - kGridTolerance) { oBoundingBox.min.x = box.min.x; ++iChunkCountX; }
        if (box.min.y < oBoundingBox.min.y) oBoundingBox.min.y = box.min.y;
        if (box.max.y > oBoundingBox.max.y) oBoundingBox.max.y = box.max.y;
        if (box.max.z > oBoundingBox.max.z + kGridTolerance) { oBoundingBox.max.z = box.max.z; ++iChunkCountZ; }
        if (box.min.z < oBoundingBox.min.z - kGridTolerance) { oBoundingBox.min.z = box.min.z; ++iChunkCountZ; }
    }
}

// Takes the chunk's vertical extent from its height samples again, and walks all chunks only when
// the overall box may change.
void Terrain::UpdateChunkBoundingBoxAt(u32 index) {
    if (index >= aChunks.GetCount()) return;
    Box& box = aChunks[index].oBoundingBox;
    const float oldMin = box.min.y, oldMax = box.max.y;
    box.min.y = aChunks[index].oGeometryMap.ComputeMinHeight();
    box.max.y = aChunks[index].oGeometryMap.ComputeMaxHeight();
    const Box& all = oBoundingBox;
    // The overall box changes if the chunk now sticks out of it, or if the chunk held its limit
    // and has moved inwards. With an overall maximum of 50, a chunk falling from 50 to 40 causes a
    // recount, while one rising from 30 to 35 does not. Exact comparison works because the overall
    // limits are copies of chunk limits.
    if (box.min.y < all.min.y || (oldMin == all.min.y && box.min.y > all.min.y) || box.max.y > all.max.y ||
        (oldMax == all.max.y && box.max.y < all.max.y)) {
        ComputeBoundingBox();
        // The tree keeps its own copy of the box, updated here without a rebuild.
        oChunkTree.oBoundingBox = oBoundingBox;
    }
}

void Terrain::RebuildChunkTree() {
    // Must come before Build, so that the tree is built from a terrain whose box and counts are
    // current.
    ComputeBoundingBox();
    oChunkTree.Build(this);
}

// Computes the chunk index from the point's share of the overall box instead of searching, which
// assumes chunks of equal size stored row by row. With x from -64 to 64 and 4 columns, x = 20
// gives 0.65625 and column 2; in row 1 that is chunk 2 + 1 * 4 = 6.
bool Terrain::GetContainingChunk(u32& index, const Vector3& point, bool ignoreHeight) const {
    if (aChunks.GetCount() == 0 || iChunkCountX == 0 || iChunkCountZ == 0) return false;
    // The centre height lies inside the box, so the vertical part of the test passes when height
    // is ignored.
    const float y = ignoreHeight ? oBoundingBox.GetCentre().y : point.y;
    if (!Contains(oBoundingBox, point.x, y, point.z)) return false;
    const u32 column = Cell(Fraction(point.x, oBoundingBox.min.x, oBoundingBox.max.x), iChunkCountX);
    const u32 row = Cell(Fraction(point.z, oBoundingBox.min.z, oBoundingBox.max.z), iChunkCountZ);
    // The index is kept within 16 bits; the box test below turns down a chunk that does not hold
    // the point.
    const u32 candidate = (column + row * iChunkCountX) % 65536u;
    // A grid with missing cells has fewer chunks than columns × rows.
    if (candidate >= aChunks.GetCount()) return false;
    const Box& box = aChunks[candidate].oBoundingBox;
    // In a grid with gaps or another order the computed chunk may lie elsewhere, so its own box
    // has the last word.
    if (!Contains(box, point.x, ignoreHeight ? box.GetCentre().y : point.y, point.z)) return false;
    index = candidate;
    return true;
}

// Measures to the chunks' object positions, not to their boxes, and a chunk without an object
// counts as lying at the origin. Squared distances give the same order without a square root. On a
// tie the lower index wins.
bool Terrain::GetNearestChunk(u32& index, const Vector3& point) const {
    if (aChunks.GetCount() == 0) return false;
    u32 best = 0;
    float bestDistance = 0.0f;
    for (u32 c = 0; c < aChunks.GetCount(); ++c) {
        const Object* object = aChunks[c].pObject;
        const Vector3 position = object ? object->oTransform.ComputeGlobalTranslation() : Vector3();
        const float distance = (position - point).GetSquaredLength();
        if (c == 0 || distance < bestDistance) {
            best = c;
            bestDistance = distance;
        }
    }
    index = best;
    return true;
}

// Without a count along X the grid has no shape: no chunk has a neighbour.
bool Terrain::GetChunkNAdjacentChunk(u32 i, u32& neighbour) const {
    // N is one step up along x, S one step down, E one row further along z and W one row back.
    // With 4 chunks per row and 8 in all, chunk 1 has N 2, S 0 and E 5. Chunk 3 has no N, because
    // 4 starts the next row.
    const u32 nx = iChunkCountX, n = aChunks.GetCount();
    if (nx == 0 || !(i + 1 < n && (i + 1) % nx != 0)) return false;
    neighbour = i + 1;
    return true;
}

bool Terrain::GetChunkSAdjacentChunk(u32 i, u32& neighbour) const {
    const u32 nx = iChunkCountX;
    // A chunk whose index is a multiple of the row length starts its row; stepping back from it
    // would land at the end of the previous row.
    if (nx == 0 || !(i != 0 && i % nx != 0)) return false;
    neighbour = i - 1;
    return true;
}

bool Terrain::GetChunkEAdjacentChunk(u32 i, u32& neighbour) const {
    const u32 nx = iChunkCountX, n = aChunks.GetCount();
    // Comparing with the chunk count, not with the row count, also covers a last row that is not
    // full.
    if (nx == 0 || !(i + nx < n)) return false;
    neighbour = i + nx;
    return true;
}

bool Terrain::GetChunkWAdjacentChunk(u32 i, u32& neighbour) const {
    const u32 nx = iChunkCountX;
    // Ruling out the first row first keeps the unsigned subtraction below from wrapping around.
    if (nx == 0 || !(i >= nx)) return false;
    neighbour = i - nx;
    return true;
}

bool Terrain::GetChunkNEAdjacentChunk(u32 i, u32& neighbour) const {
    const u32 nx = iChunkCountX, n = aChunks.GetCount();
    // A diagonal needs both conditions: another row, and a column that does not run over the row's
    // end. With 4 per row and 8 chunks, chunk 1 gives 6 and chunk 3 gives none.
    if (nx == 0 || !(i + nx + 1 < n && (i + 1) % nx != 0)) return false;
    neighbour = i + nx + 1;
    return true;
}

bool Terrain::GetChunkNWAdjacentChunk(u32 i, u32& neighbour) const {
    const u32 nx = iChunkCountX;
    if (nx == 0 || !((i + 1) % nx != 0 && i >= nx)) return false;
    neighbour = i - nx + 1;
    return true;
}

bool Terrain::GetChunkSEAdjacentChunk(u32 i, u32& neighbour) const {
    const u32 nx = iChunkCountX, n = aChunks.GetCount();
    if (nx == 0 || !(i + nx - 1 < n && i % nx != 0)) return false;
    neighbour = i + nx - 1;
    return true;
}

bool Terrain::GetChunkSWAdjacentChunk(u32 i, u32& neighbour) const {
    const u32 nx = iChunkCountX;
    if (nx == 0 || !(i >= nx && i % nx != 0)) return false;
    neighbour = i - nx - 1;
    return true;
}

// Gives two samples that meet on a border the same height and normal, so that no crack or lighting
// seam shows. Heights 10 and 14 both become 12; the normals are added and brought back to unit
// length. Both results are computed before anything is written, since each needs the old values of
// both maps.
void Terrain::UnifySamples(TerrainGeometryMap& own, u8 i, u8 j, TerrainGeometryMap& other, u8 ni, u8 nj) {
    const Vector3 normal = TerrainGeometryMap::UnitNormal(own.GetNormal(i, j) + other.GetNormal(ni, nj));
    const float height = (other.GetHeight(ni, nj) + own.GetHeight(i, j)) * 0.5f;
    own.SetNormal(i, j, normal);
    other.SetNormal(ni, nj, normal);
    own.SetHeight(i, j, height);
    other.SetHeight(ni, nj, height);
}

// Evens out the chunk's four edges with its direct neighbours, writing to the neighbours' maps as
// well. Chunk boxes are not recomputed here; UpdateChunkBoundingBoxAt does that.
void Terrain::UnifyChunkBorders(u32 k) {
    if (k >= aChunks.GetCount()) return;
    TerrainGeometryMap& own = aChunks[k].oGeometryMap;
    const u8 size = own.GetSize();
    // An empty map has no edge, and size - 1 below would wrap around.
    if (size == 0) return;
    // Neighbours are addressed with this map's size: one of another size (an empty one too) is left out rather
    // than read or written past its samples.
    TerrainGeometryMap* n = nullptr;
    TerrainGeometryMap* s = nullptr;
    TerrainGeometryMap* e = nullptr;
    TerrainGeometryMap* w = nullptr;
    auto sameSize = [&](bool (Terrain::*adjacent)(u32, u32&) const) -> TerrainGeometryMap* {
        u32 index = 0;
        if (!(this->*adjacent)(k, index) || aChunks[index].oGeometryMap.GetSize() != size) return nullptr;
        return &aChunks[index].oGeometryMap;
    };
    n = sameSize(&Terrain::GetChunkNAdjacentChunk);
    s = sameSize(&Terrain::GetChunkSAdjacentChunk);
    e = sameSize(&Terrain::GetChunkEAdjacentChunk);
    w = sameSize(&Terrain::GetChunkWAdjacentChunk);
    const u8 last = static_cast<u8>(size - 1);
    for (u32 i = 0; i <= last; ++i) {
        // Only edge samples are acted on: inner rows visit their two ends, in the same order as a full walk.
        const bool edgeRow = i == 0 || i == last;
        // In an inner row j goes from 0 straight to `last` and then past the end. With a size of
        // 33 this visits 128 samples instead of 1089.
        for (u32 j = 0; j <= last; j = (edgeRow || j == last) ? j + 1 : last) {
            const u8 zi = static_cast<u8>(i), xj = static_cast<u8>(j);
            // The first sample index runs along z and the second along x, so this chunk's last
            // column meets the first column of N. A corner can pass through two of these lines,
            // and their order decides its value: height 0 with 4 from N gives 2, then with 6 from
            // E gives 4.
            if (n && xj == last) UnifySamples(own, zi, last, *n, zi, 0);
            if (s && xj == 0) UnifySamples(own, zi, 0, *s, zi, last);
            if (e && zi == last) UnifySamples(own, last, xj, *e, 0, xj);
            if (w && zi == 0) UnifySamples(own, 0, xj, *w, last, xj);
        }
    }
}

void Terrain::UnifyChunksBorders() {
    // Each shared border is met twice, once from either side. Away from the corners the second
    // visit averages equal heights and leaves them as they are.
    for (u32 k = 0; k < aChunks.GetCount(); ++k) UnifyChunkBorders(k);
}

void Terrain::RemoveGeometryModifierAt(u32 index) {
    if (index >= aGeometryModifiers.GetCount()) return;
    // The references must be given back before the removal, while the slots still exist.
    // LoadGeometryModifiers also uses this method to drop a record it could not finish.
    for (Resource* resource : aGeometryModifiers[index].apResources) {
        if (resource) resource->Release();
    }
    aGeometryModifiers.RemoveAt(index, 1);
}

// ---------------------------------------------------------------------------
// Geometry modifiers

Terrain::GeometryModifier::GeometryModifier()
    : iOption(0),
      iType(0),
      iOperatorType(0),
      fAmount(1.0f),
      fSoftness(0.5f),
      fHeightMin(kSmallestNormalFloat),
      fHeightMax(kLargestFloat),
      fDotMin(kSmallestNormalFloat),
      fDotMax(kLargestFloat),
      afParameters{0, 0, 0, 0, 0, 0, 0, 0},
      apResources{nullptr, nullptr} {}

bool Terrain::AddGeometryModifier(u32& index) {
    const u32 added = aGeometryModifiers.AddEmpty(1, true);
    if (added == Array<GeometryModifier, 22>::kInvalidIndex) return false;
    index = added;
    return true;
}

void Terrain::RemoveAllGeometryModifiers() {
    // Removes one by one instead of emptying the array, so that the resource references are
    // released.
    for (u32 i = aGeometryModifiers.GetCount(); i-- > 0;) RemoveGeometryModifierAt(i);
}

void Terrain::SetGeometryModifierTypeAt(u32 index, u8 type) {
    SetField(aGeometryModifiers, index, &GeometryModifier::iType, type);
}

void Terrain::SetGeometryModifierOperatorTypeAt(u32 index, u8 type) {
    SetField(aGeometryModifiers, index, &GeometryModifier::iOperatorType, type);
}

void Terrain::SetGeometryModifierAmountAt(u32 index, float amount) {
    SetField(aGeometryModifiers, index, &GeometryModifier::fAmount, amount);
}

void Terrain::SetGeometryModifierSoftnessAt(u32 index, float softness) {
    SetField(aGeometryModifiers, index, &GeometryModifier::fSoftness, softness);
}

void Terrain::SetGeometryModifierHeightMinAt(u32 index, float value) {
    SetField(aGeometryModifiers, index, &GeometryModifier::fHeightMin, value);
}

void Terrain::SetGeometryModifierHeightMaxAt(u32 index, float value) {
    SetField(aGeometryModifiers, index, &GeometryModifier::fHeightMax, value);
}

void Terrain::SetGeometryModifierDotMinAt(u32 index, float value) {
    SetField(aGeometryModifiers, index, &GeometryModifier::fDotMin, value);
}

void Terrain::SetGeometryModifierDotMaxAt(u32 index, float value) {
    SetField(aGeometryModifiers, index, &GeometryModifier::fDotMax, value);
}

void Terrain::SetGeometryModifierParameterAt(u32 index, u8 parameter, float value) {
    // An index or parameter number out of range is ignored, so nothing is written past the array.
    if (index < aGeometryModifiers.GetCount() && parameter < kGeometryModifierParameterCount)
        aGeometryModifiers[index].afParameters[parameter] = value;
}

void Terrain::SetGeometryModifierResourceAt(u32 index, u8 slot, Resource* resource) {
    if (index >= aGeometryModifiers.GetCount() || slot >= kGeometryModifierResourceCount) return;
    Resource*& held = aGeometryModifiers[index].apResources[slot];
    // Setting the same resource again must do nothing: the release below comes before AddRef and
    // could otherwise drop its last reference. A null resource empties the slot.
    if (held == resource) return;
    if (held) held->Release();
    held = resource;
    if (held) held->AddRef();
}

void Terrain::AddGeometryModifierAffectedChunkAt(u32 index, u32 chunk) {
    if (index >= aGeometryModifiers.GetCount()) return;
    // The chunk list and the masks belong together, so both are handed over and changed in one
    // call.
    TerrainMaskMap::AddChunk(aGeometryModifiers[index].aAffectedChunks, aGeometryModifiers[index].oChunkMasks, chunk);
}

void Terrain::RemoveGeometryModifierAffectedChunkAt(u32 index, u32 chunk) {
    if (index >= aGeometryModifiers.GetCount()) return;
    TerrainMaskMap::RemoveChunk(aGeometryModifiers[index].aAffectedChunks, aGeometryModifiers[index].oChunkMasks,
                                chunk);
}

void Terrain::RemoveGeometryModifierAllAffectedChunksAt(u32 index) {
    if (index >= aGeometryModifiers.GetCount()) return;
    aGeometryModifiers[index].aAffectedChunks.RemoveAll(false);
    aGeometryModifiers[index].oChunkMasks.RemoveAll(false);
}

// Writes the modifiers as one section. The order of the fields must match LoadGeometryModifiers,
// and a new field needs a new version test there.
bool Terrain::SaveGeometryModifiers(File& file) {
    // Starting from the modifier count lets one comparison cover the count and the chunk lists.
    // 65535 still fits, 65536 is refused before anything is written.
    u32 largest = aGeometryModifiers.GetCount();
    for (u32 m = 0; m < aGeometryModifiers.GetCount(); ++m)
        largest = LargestStoredValue(aGeometryModifiers[m].aAffectedChunks, largest);
    // Counts and chunk indices are stored in 16 bits: a larger one would be saved wrong.
    if (largest > kMaxStored16) {
        Log::ErrorF(kLogCategoryLoadSave, "Terrain geometry modifiers cannot be saved: %u does not fit in 16 bits",
                    largest);
        return false;
    }
    if (!file.BeginWriteSection()) return false;
    file << static_cast<u16>(aGeometryModifiers.GetCount());
    for (u32 m = 0; m < aGeometryModifiers.GetCount(); ++m) {
        GeometryModifier& modifier = aGeometryModifiers[m];
        file << modifier.iType << modifier.iOperatorType << modifier.iOption << modifier.fAmount << modifier.fSoftness
             << modifier.fHeightMin << modifier.fHeightMax << modifier.fDotMin << modifier.fDotMax;
        for (float parameter : modifier.afParameters) file << parameter;
        for (const Resource* resource : modifier.apResources) {
            // A type of 0 marks an empty slot, and no name follows it.
            file << static_cast<u8>(resource ? u32(resource->GetType()) : 0u);
            if (resource) file << resource->GetName();
        }
        TerrainMaskMap::SaveChunkList(file, modifier.aAffectedChunks, modifier.oChunkMasks);
    }
    // The section is closed first, whether or not a write failed, and then the error state is
    // checked.
    return file.EndWriteSection() && !file.HasWriteError();
}

// Appends the stored modifiers to those already present. On damage it returns false but keeps the
// records read completely before it.
bool Terrain::LoadGeometryModifiers(File& file, u8 version) {
    if (!file.BeginReadSection()) {
        // The section entered as far as the data goes is left again, so that the caller's reading goes on.
        file.EndReadSection();
        Log::Error(kLogCategoryLoadSave, "Terrain geometry modifiers section is damaged");
        return false;
    }
    // Bytes of the smallest record of this version: fields, resource type bytes and the chunk count.
    const u32 recordBytes = 2 + (version > kLastVersionWithoutModifierOption ? 1 : 0) + 4 +
                            (version > kLastVersionWithoutModifierSoftness ? 4 : 0) + 16 + 32 +
                            (version > kLastVersionWithoutModifierResources ? 2 : 0) + 2;
    u16 count = 0;
    file >> count;
    // Checks the count against the bytes left before anything is added, so a damaged count cannot
    // cause thousands of modifiers to be made. A record takes at least 63 bytes in the newest
    // layout and 56 in version 9.
    bool whole = !file.HasReadError() && static_cast<u64>(count) * recordBytes <= file.GetReadableSize();
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    for (u32 m = 0; m < count && whole; ++m) {
        u32 index = 0;
        if (!AddGeometryModifier(index)) break;
        GeometryModifier& modifier = aGeometryModifiers[index];
        file >> modifier.iType >> modifier.iOperatorType;
        // In older versions the byte is not there. Skipping the read keeps the following fields
        // aligned and leaves the option at its initial value; the softness below is treated
        // likewise.
        if (version > kLastVersionWithoutModifierOption) file >> modifier.iOption;
        file >> modifier.fAmount;
        if (version > kLastVersionWithoutModifierSoftness) file >> modifier.fSoftness;
        file >> modifier.fHeightMin >> modifier.fHeightMax >> modifier.fDotMin >> modifier.fDotMax;
        for (float& parameter : modifier.afParameters) file >> parameter;
        for (Resource*& slot : modifier.apResources) {
            if (version <= kLastVersionWithoutModifierResources) break;
            u8 type = 0;
            file >> type;
            if (type == 0) continue;
            String name;
            file >> name;
            // The type byte comes from the file, so its range is checked before it is cast. The
            // slot stays null if the type is out of range, the read failed or there is no factory.
            if (!file.HasReadError() && factory && type < ResourceFactory::kTypeCount)
                slot = factory->GetResource(static_cast<Resource::Type>(type), name);
        }
        if (!TerrainMaskMap::LoadChunkList(file, version > kLastVersionWithoutModifierMasks, modifier.aAffectedChunks,
                                           modifier.oChunkMasks))
            whole = false;
        // A record cut short is dropped whole: the modifiers kept are those read completely.
        if (file.HasReadError() || !whole) {
            // Also releases a resource this record had already obtained. Clearing `whole` ends the
            // loop, since the position in the file can no longer be relied on.
            RemoveGeometryModifierAt(index);
            whole = false;
        }
    }
    // The section is left on damage too, so the caller can go on reading what follows it.
    file.EndReadSection();
    if (!whole) Log::Error(kLogCategoryLoadSave, "Terrain geometry modifiers section is damaged");
    return whole;
}

}  // namespace EngineCore
}  // namespace Veltane
