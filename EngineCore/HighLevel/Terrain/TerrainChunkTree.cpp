/*
 * Selects each frame which squares of a terrain are drawn, and at what detail, and loads their
 * meshes and textures bit by bit. Nodes form quadtrees in one array and refer to each other by
 * index: a leaf shares its chunk's object, an inner node gets its own object and a coarser mesh.
 * Build or Load must run once the terrain's chunks exist, and before Update. Update walks down
 * from the roots, fills and sorts aActiveNodes, builds the meshes still needed, and spends a
 * limited texture budget on the first entries that lack textures. Until theirs arrive, those
 * entries borrow an ancestor's.
 */
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Veltane {
namespace EngineCore {

namespace {

// A failure to load is remembered for the running session only: a tree read from a file tries each
// of its textures again.
const u32 kNodeFlagsClearedOnLoad = TerrainChunkTree::kNodeFlagTexturesFailed;
// Indexed by texture slot, so the order must stay albedo, normal, light, the same as the slotBits
// table in UpdateModificationFlagsRecursive.
const u32 kFailedFlagOfSlot[TerrainChunkTree::kTextureCount] = {
    TerrainChunkTree::kNodeFlagAlbedoFailed, TerrainChunkTree::kNodeFlagNormalFailed,
    TerrainChunkTree::kNodeFlagLightFailed};
// Bytes of the smallest node record: parent, chunk index and flags.
const u32 kLeafRecordSize = 12;
// The tree's counts and indices are stored in 16 bits.
const u32 kMaxStoredIndex = 0xFFFF;
// Node texture files: ".dds" in the pack and in the download cache.
const char kSharedExtension[] = "dds";
// Carries its dot because it is appended straight to the texture name, whereas kSharedExtension is
// handed to BuildResourcePath without one.
const char kDownloadExtension[] = ".dds";
// The last terrain section version whose inner nodes carry no light map name.
const u8 kLastVersionWithoutLightNames = 17;
// How far a node mesh's skirt hangs below its border.
const float kSkirtDrop = 10.0f;
// ScreenSize divides by the camera's distance. Below this value it skips the division and takes 0
// for the quotient.
const float kMinCameraDistance = 1e-6f;
const u32 kMeshInstanceFlagTerrain = 1;
// Quality levels of the game option: 4 keeps every textured level.
const u8 kMaxTerrainQuality = 4;

// Number of levels Build makes over a square of `side` chunks: each split halves the side, rounding up.
u32 DepthOfSide(u32 side) {
    // A side of 5 goes 5, 3, 2, 1 and gives 4 levels. Rounding up follows the larger half of each
    // split in BuildRecursive, so this is the deepest path a built tree can have. CheckLinks uses
    // it as the limit for a tree read from a file.
    u32 depth = 1;
    while (side > 1) {
        side = (side + 1) / 2;
        ++depth;
    }
    return depth;
}

// Run after an object got a new position or a new mesh. The transform is brought up to date before
// the bounding box is recomputed.
void UpdateMovedObject(Object* object) {
    object->oTransform.Update();
    object->OnUpdate();
    object->UpdateBoundingBox();
}

// Clamps a fraction into 0..1; NaN goes to 0.
float ClampFraction(float f) { return f >= 0.0f ? (f <= 1.0f ? f : 1.0f) : 0.0f; }

// How far before a sample, in samples, a position still counts as on it. A mesh vertex meant to stand on a sample
// lands a rounding error to one side or the other when the cell is no exact binary fraction (16 units over 5
// cells): taken as the sample before, it would draw that sample's height and spike the ground.
const float kSampleTolerance = 1e-3f;

// Index of the sample at or before a fraction (0..1) of a chunk's `size` samples.
u8 SampleAtOrBefore(float fraction, u32 size) {
    // With 33 samples, fraction 0.5 gives 16.001 and so sample 16, and fraction 1 is caught by the
    // clamp and gives 32. The size must be at least 1, since size - 1 would wrap around at 0.
    // ReadSurface checks that before calling.
    const float position = fraction * static_cast<float>(size - 1) + kSampleTolerance;
    return position >= static_cast<float>(size - 1) ? static_cast<u8>(size - 1) : static_cast<u8>(position);
}

// Whether a fraction (0..1) of a chunk's `size` samples stands on `sample`, the sample SampleAtOrBefore gives for
// it, rather than between that sample and the next.
bool IsOnSample(float fraction, u32 size, u8 sample) {
    // Testing one side is enough: SampleAtOrBefore never returns a sample more than the tolerance
    // above the position. Position 16.4 against sample 16 leaves 0.4, so it lies between two
    // samples.
    return fraction * static_cast<float>(size - 1) - static_cast<float>(sample) <= kSampleTolerance;
}

// Cell of a coordinate across [low, low + extent) of `count` cells, clamped into the grid.
u32 GridCell(float value, float low, float extent, u32 count) {
    // Value 25 in an extent of 40 from 0 with 4 cells gives 2.5, so cell 2. The negated test below
    // also sends NaN to cell 0, and the upper clamp comes before the cast, so a huge float is
    // never converted. The count must not be 0.
    const float cell = extent > 0.0f ? (value - low) / extent * static_cast<float>(count) : 0.0f;
    if (!(cell >= 0.0f)) return 0;
    return cell >= static_cast<float>(count - 1) ? count - 1 : static_cast<u32>(cell);
}

// The active entry order as a strict ordering: visible first, then nearest, NaN distances last. Inline, so that
// the sort's comparisons cost no call.
inline bool NodeComesFirst(const TerrainChunkTree::ActiveNode& a, const TerrainChunkTree::ActiveNode& b) {
    // std::sort needs a consistent strict ordering. Without the NaN rule at the end, a NaN
    // distance would compare as equal to every number and break it. Two NaN distances count as
    // equal.
    if (a.iVisible != b.iVisible) return a.iVisible > b.iVisible;
    if (a.fSquaredDistance < b.fSquaredDistance) return true;
    return std::isnan(b.fSquaredDistance) && !std::isnan(a.fSquaredDistance);
}

// Screen size of a box seen from `position` with projection factor `factor`, clamped to 0..1.
inline float ScreenSize(const Box& box, const Vector3& position, float factor) {
    // The size is the box's diagonal over the distance to its centre, times the factor: a diagonal
    // of 20 seen from 100 away with factor 2 gives 0.4.
    const float d = (box.GetCentre() - position).GetLength();
    const float g = (box.max - box.min).GetLength();
    const float s = (std::fabs(d) >= kMinCameraDistance ? g / d : 0.0f) * factor;
    if (s <= 0.0f) return 0.0f;
    return s >= 1.0f ? 1.0f : s;
}

}  // namespace

// A new node asks for a mesh but holds nothing yet. The mesh is built when Update first puts the
// node in the active list, or at once for the roots of a loaded tree.
TerrainChunkTree::Node::Node()
    : iParent(kNoNode),
      aChildren{kNoNode, kNoNode, kNoNode, kNoNode},
      iChunkIndex(kNoNode),
      iFlags(kNodeFlagMeshNeeded),
      iLevel(0),
      pObject(nullptr),
      apTextures{nullptr, nullptr, nullptr},
      aTextureKeys{0, 0, 0},
      bLoadedBelow(false) {}

// Creates the one material that all node meshes share. The tree itself stays empty until Build or
// Load is called.
TerrainChunkTree::TerrainChunkTree()
    : pTerrain(nullptr),
      iChunkCountX(0),
      iChunkCountZ(0),
      fChunkWidth(0.0f),
      iMinFramesBetweenTextureLoads(1),
      iFramesSinceLastTextureLoad(0),
      fLoadingProgress(0.0f),
      fNodeScreenSizeThreshold(0.5f),
      pNodeMaterial(nullptr),
      iTerrainQuality(0),
      iDepth(0),
      fCameraFactor(0.0f) {
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    pNodeMaterial =
        factory ? static_cast<GFXMaterial*>(factory->CreateTemporaryResource(Resource::kTypeMaterial)) : nullptr;
    if (pNodeMaterial) {
        pNodeMaterial->SetDynLightingShadowCaster(true);
        pNodeMaterial->SetDynLightingShadowReceiver(true);
        pNodeMaterial->SetPreLightingReceiver(true);
        pNodeMaterial->SetPreLightingType(2);
    }
}

// The active entries hold texture pointers without a reference of their own, so the list is
// emptied before the nodes release those textures.
TerrainChunkTree::~TerrainChunkTree() {
    aRoots.RemoveAll(true);
    aActiveNodes.RemoveAll(true);
    DestroyNodes();
    if (pNodeMaterial) pNodeMaterial->Release();
    pNodeMaterial = nullptr;
    oPendingDownload = String();
    oTextures.RemoveAll(true);
}

// Gives back the references the node holds on its object and textures, then deletes it. It leaves
// oTextures alone, so a caller that destroys nodes with loaded textures must clear that table
// itself, as DestroyNodes does. The failure paths of Build and BuildRecursive destroy nodes that
// have loaded nothing yet.
void TerrainChunkTree::DestroyNode(Node* node) {
    if (node->pObject) node->pObject->Release();
    for (u32 slot = 0; slot < kTextureCount; ++slot) {
        if (node->apTextures[slot]) node->apTextures[slot]->Release();
        node->aTextureNames[slot] = String();
    }
    delete node;
}

void TerrainChunkTree::DestroyNodes() {
    for (u32 n = 0; n < aNodes.GetCount(); ++n) DestroyNode(aNodes[n]);
    aNodes.RemoveAll(true);
    // The table keeps plain pointers without references. Left filled, it would hand textures
    // released above to the next node with the same CRC.
    oTextures.RemoveAll(false);
}

// ---------------------------------------------------------------------------
// Structure and build

void TerrainChunkTree::InitNode(u32 index) {
    if (index >= aNodes.GetCount()) return;
    Node& node = *aNodes[index];
    node.iFlags = kNodeFlagMeshNeeded;
    node.iLevel = 0;
    node.iParent = node.iChunkIndex = kNoNode;
    for (u32& child : node.aChildren) child = kNoNode;
    node.pObject = nullptr;
    for (u32 slot = 0; slot < kTextureCount; ++slot) {
        node.apTextures[slot] = nullptr;
        node.aTextureKeys[slot] = 0;
    }
}

// Returns the new node's index, or kNoNode when either the node or its array slot cannot be
// allocated. The array stores pointers to separately allocated nodes, so a Node reference held by
// a caller stays valid while more nodes are added.
u32 TerrainChunkTree::AddNode() {
    Node* node = new (std::nothrow) Node;
    if (!node) return kNoNode;
    const u32 index = aNodes.Add(node);
    if (index == Array<Node*>::kInvalidIndex) {
        delete node;
        return kNoNode;
    }
    return index;
}

// Takes a copy of the terrain's grid and settings. Of these, Update refreshes only the bounding
// box each frame: a change in chunk counts, chunk width or threshold reaches the tree through the
// next Build or Load.
void TerrainChunkTree::CopyTerrainSettings(Terrain* terrain) {
    pTerrain = terrain;
    oBoundingBox = terrain->oBoundingBox;
    iChunkCountX = terrain->iChunkCountX;
    iChunkCountZ = terrain->iChunkCountZ;
    // An empty grid gives width 0, and so does a box whose width is negative or not finite.
    // LookupChunk then answers fraction 0 instead of dividing by it.
    const float width = iChunkCountX ? (oBoundingBox.max.x - oBoundingBox.min.x) / static_cast<float>(iChunkCountX)
                                     : 0.0f;
    // Fractions kept: truncated, chunks 7.5 wide read their heights 7 units a chunk, further off with every column
    // (the last ones took their border sample across most of the chunk) and away from their collision grids and
    // node meshes' boxes. Whole widths are the same either way.
    fChunkWidth = width > 0.0f && std::isfinite(width) ? width : 0.0f;
    fNodeScreenSizeThreshold = terrain->fNodeScreenSizeThreshold;
}

// Throws away the former tree and makes a new one from the chunk grid. Returns false, with no
// nodes left, when there is no terrain, no chunk, or too many cells.
bool TerrainChunkTree::Build(Terrain* terrain) {
    aRoots.RemoveAll(false);
    aActiveNodes.RemoveAll(false);
    DestroyNodes();
    iDepth = 0;
    pTerrain = terrain;
    if (!terrain || terrain->GetChunkCount() == 0) return false;
    CopyTerrainSettings(terrain);

    const u32 nx = iChunkCountX, nz = iChunkCountZ;
    if (nx && nz) {
        const bool alongZ = nx < nz;
        const u32 side = alongZ ? nx : nz;
        // A long grid is cut into squares along its longer side, one root each: 4 columns by 8
        // rows gives side 4 and two roots, over rows 0 to 3 and 4 to 7.
        const u32 rootCount = alongZ ? nz / nx : nx / nz;
        // Every cell of the roots' squares becomes a leaf. Chunks that are no grid (on a diagonal, n chunks span
        // n × n cells) would make millions of nodes: more cells than a terrain can hold chunks is refused.
        if (static_cast<u64>(side) * side * rootCount > kMaxStoredIndex) {
            Log::ErrorF(kLogCategoryLoadSave, "Terrain quadtree cannot be built over %u x %u chunks (at most %u cells)",
                        nx, nz, kMaxStoredIndex);
            return false;
        }
        for (u32 r = 0; r < rootCount; ++r) {
            // The array is empty at this point, so the first root gets index 0. UpdateLevels reads
            // the depth from node 0, and CheckLinks demands the same layout of a loaded tree.
            const u32 root = AddNode();
            if (root == kNoNode) continue;
            if (aRoots.Add(root) == Array<u32>::kInvalidIndex) {
                // The root was the last node appended, so removing it shifts no other index.
                DestroyNode(aNodes[root]);
                aNodes.RemoveAt(root, 1);
                continue;
            }
            if (alongZ) BuildRecursive(root, r * side, (r + 1) * side, 0, side);
            else BuildRecursive(root, 0, side, r * side, (r + 1) * side);
        }
    }
    UpdateLevels();
    Log::MessageF(kLogCategoryNone, "Terrain quadtree built : %d nodes (total depth : %d)",
                  static_cast<int>(aNodes.GetCount()), static_cast<int>(iDepth));
    return true;
}

// Fills a leaf from its chunk: box, texture names and the chunk's own object, on which the leaf
// takes a reference for DestroyNode to give back. The node must not hold an object yet, because
// the pointer is overwritten. BuildRecursive passes false for withLightName, so leaves of a built
// tree start with an empty light name; ReadSection passes true.
void TerrainChunkTree::MakeLeaf(u32 index, u32 chunk, bool withLightName) {
    Node& node = *aNodes[index];
    // A grid with missing cells (an L of three chunks spans 2 × 2) has no chunk here: the cell stays empty.
    if (!pTerrain || chunk >= pTerrain->GetChunkCount()) {
        node.iChunkIndex = kNoNode;
        node.oBox = Box();
        return;
    }
    const TerrainChunk& source = pTerrain->GetChunkAt(chunk);
    node.iChunkIndex = chunk;
    node.oBox = source.oBoundingBox;
    node.aTextureNames[kTextureAlbedo] = source.oAlbedoTextureName;
    node.aTextureNames[kTextureNormal] = source.oNormalTextureName;
    node.aTextureNames[kTextureLight] = withLightName ? source.oLightTextureName : String();
    node.pObject = source.pObject;
    if (node.pObject) node.pObject->AddRef();
}

// The object stands at the box's centre in x and z but at height 0, because the mesh vertices
// store x and z relative to the object and y as the ground's actual height. The node's box must be
// known before this is called.
void TerrainChunkTree::CreateInnerObject(u32 index) {
    Node& node = *aNodes[index];
    ObjectFactory* factory = Kernel::GetInstance()->pObjectFactory;
    node.pObject = factory ? factory->CreateObject(Object::kTypeShape, 0) : nullptr;
    if (!node.pObject) return;
    const Vector3 centre = node.oBox.GetCentre();
    node.pObject->oTransform.SetTranslation(Vector3(centre.x, 0.0f, centre.z), kGlobalSpace);
}

// Splits the cells of rows z0 up to but not including z1, and columns x0 up to but not including
// x1, into four until one cell is left. An odd span gives its larger half to the upper part: 3
// becomes 1 and 2.
void TerrainChunkTree::BuildRecursive(u32 index, u32 z0, u32 z1, u32 x0, u32 x1) {
    if (z0 + 1 >= z1 && x0 + 1 >= x1) {
        // Chunks are numbered row by row: column 3 of row 2 in a grid 8 chunks wide is chunk 19.
        MakeLeaf(index, x0 + z0 * iChunkCountX, false);
        return;
    }
    const u32 zm = z0 + (z1 - z0) / 2, xm = x0 + (x1 - x0) / 2;
    // The four children are appended one after the other, so they stand at consecutive indices.
    const u32 first = aNodes.GetCount();
    for (u32 c = 0; c < 4; ++c) {
        const u32 child = AddNode();
        if (child == kNoNode) {
            // Without all four the node is an empty cell that draws nothing.
            while (c-- > 0) {
                // Children are removed from the last one added back to the first, so each is the
                // array's last element when it goes and no remaining index shifts.
                DestroyNode(aNodes[first + c]);
                aNodes.RemoveAt(first + c, 1);
                aNodes[index]->aChildren[c] = kNoNode;
            }
            return;
        }
        aNodes[child]->iParent = index;
        aNodes[index]->aChildren[c] = child;
    }
    // Among the children, the odd ones take the upper z half and the last two take the upper x
    // half.
    BuildRecursive(first + 0, z0, zm, x0, xm);
    BuildRecursive(first + 1, zm, z1, x0, xm);
    BuildRecursive(first + 2, z0, zm, xm, x1);
    BuildRecursive(first + 3, zm, z1, xm, x1);
    // The box is merged only once the four subtrees have theirs, and the object comes after it
    // because it is placed at the box's centre.
    UpdateBoundingVolumesRecursive(index);
    CreateInnerObject(index);
}

// Levels count up from the leaves at 0, following each node's first child. Over 4 × 4 chunks the
// root gets level 2 and the depth is 3.
void TerrainChunkTree::UpdateLevels() {
    for (u32 r = 0; r < aRoots.GetCount(); ++r) UpdateNodeLevelRecursive(aRoots[r]);
    iDepth = aRoots.GetCount() && aNodes.GetCount() ? static_cast<u8>(aNodes[0]->iLevel + 1) : 0;
}

u8 TerrainChunkTree::UpdateNodeLevelRecursive(u32 index) {
    Node& node = *aNodes[index];
    if (node.IsLeaf()) {
        node.iLevel = 0;
        return 0;
    }
    for (u32 child : node.aChildren) UpdateNodeLevelRecursive(child);
    node.iLevel = static_cast<u8>(aNodes[node.aChildren[0]]->iLevel + 1);
    return node.iLevel;
}

void TerrainChunkTree::UpdateBoundingVolumes() {
    for (u32 r = 0; r < aRoots.GetCount(); ++r) UpdateBoundingVolumesRecursive(aRoots[r]);
}

void TerrainChunkTree::UpdateBoundingVolumesRecursive(u32 index) {
    Node& node = *aNodes[index];
    if (node.IsLeaf()) return;
    // The first child that has ground replaces the old box instead of being merged into it, so
    // repeated calls do not let the box keep what the children no longer cover. When all children
    // are empty cells, the node keeps the box it had.
    bool first = true;
    for (u32 child : node.aChildren) {
        UpdateBoundingVolumesRecursive(child);
        // Inner nodes have no chunk index either, so an empty cell is told apart by being a leaf
        // as well.
        const Node& c = *aNodes[child];
        // An empty cell has no ground to enclose.
        if (c.IsLeaf() && c.iChunkIndex == kNoNode) continue;
        if (first) node.oBox = c.oBox;
        else node.oBox.Merge(c.oBox);
        first = false;
    }
}

// Reports each node's object and box to the scene's sector manager. Does nothing when the terrain
// has no scene or the scene has no such manager.
void TerrainChunkTree::UpdateNodesSectors() {
    Scene* scene = pTerrain ? pTerrain->pScene : nullptr;
    SceneSectorManager* sectors = scene ? scene->pSectorManager : nullptr;
    if (!sectors) return;
    for (u32 n = 0; n < aNodes.GetCount(); ++n) {
        if (aNodes[n]->pObject) sectors->UpdateObject(aNodes[n]->pObject, &aNodes[n]->oBox);
    }
}

// ---------------------------------------------------------------------------
// The tree's section

bool TerrainChunkTree::Save(File& file) {
    // The inner nodes' boxes go into the file, so they are merged afresh from the leaves first.
    UpdateBoundingVolumes();
    if (aRoots.GetCount() > kMaxStoredIndex || aNodes.GetCount() > kMaxStoredIndex) {
        Log::ErrorF(kLogCategoryLoadSave, "Terrain quadtree of %u nodes cannot be saved (at most %u)",
                    aNodes.GetCount(), kMaxStoredIndex);
        return false;
    }
    file << static_cast<u16>(aRoots.GetCount());
    for (u32 r = 0; r < aRoots.GetCount(); ++r) file << static_cast<u16>(aRoots[r]);
    file << static_cast<u16>(aNodes.GetCount());
    for (u32 n = 0; n < aNodes.GetCount(); ++n) {
        const Node& node = *aNodes[n];
        file << node.iParent << node.iChunkIndex << node.iFlags;
        // A leaf's record ends here after three 4-byte values, the 12 bytes of kLeafRecordSize.
        // The rest comes back from its chunk through MakeLeaf. Inner nodes and empty cells go on
        // with box, names and children.
        if (node.iChunkIndex != kNoNode) continue;
        file << node.oBox.min << node.oBox.max;
        for (const String& name : node.aTextureNames) file << name;
        for (u32 child : node.aChildren) file << child;
    }
    return !file.HasWriteError();
}

// The terrain's chunks must be loaded first, because leaves are checked against them and filled
// from them. False means that the section was not used, not that there is no tree: when a terrain
// is given, Build is tried in its place.
bool TerrainChunkTree::Load(File& file, u8 version, Terrain* terrain) {
    aRoots.RemoveAll(false);
    aActiveNodes.RemoveAll(false);
    DestroyNodes();
    iDepth = 0;
    pTerrain = terrain;
    if (!terrain) return false;
    CopyTerrainSettings(terrain);
    if (!ReadSection(file, version)) {
        Log::Warning(kLogCategoryLoadSave, "Terrain quadtree section refused: the tree is built from the chunks");
        // Build clears the nodes and roots that a refused section may have left half read.
        Build(terrain);
        return false;
    }
    UpdateLevels();
    // Roots get their mesh and textures at once, since they are the last source an entry can
    // borrow textures from while finer ones load. Other nodes wait for Update.
    for (u32 r = 0; r < aRoots.GetCount(); ++r) {
        BuildNodeMesh(aRoots[r]);
        LoadNodeTextures(aRoots[r]);
    }
    return true;
}

bool TerrainChunkTree::ReadSection(File& file, u8 version) {
    u16 rootCount = 0;
    file >> rootCount;
    // The count is compared with the bytes left before anything is allocated, at 2 bytes a root.
    // The node count is held to 12 bytes a node in the same way.
    if (file.HasReadError() || static_cast<u64>(rootCount) * 2 > file.GetReadableSize()) return false;
    for (u32 r = 0; r < rootCount; ++r) {
        u16 root = 0;
        file >> root;
        aRoots.Add(root);
    }
    u16 nodeCount = 0;
    file >> nodeCount;
    if (file.HasReadError() || aRoots.GetCount() != rootCount ||
        static_cast<u64>(nodeCount) * kLeafRecordSize > file.GetReadableSize())
        return false;
    const u32 chunkCount = pTerrain->GetChunkCount();
    for (u32 n = 0; n < nodeCount; ++n) {
        const u32 index = AddNode();
        if (index == kNoNode) return false;
        Node& node = *aNodes[index];
        file >> node.iParent >> node.iChunkIndex >> node.iFlags;
        // Whatever the file says, no mesh exists yet, so the node must ask for one.
        node.iFlags = (node.iFlags & ~kNodeFlagsClearedOnLoad) | kNodeFlagMeshNeeded;
        if (node.iChunkIndex == kNoNode) {
            file >> node.oBox.min >> node.oBox.max;
            file >> node.aTextureNames[kTextureAlbedo] >> node.aTextureNames[kTextureNormal];
            if (version > kLastVersionWithoutLightNames) file >> node.aTextureNames[kTextureLight];
            for (u32& child : node.aChildren) file >> child;
        } else if (node.iChunkIndex >= chunkCount) {
            return false;
        }
        if (file.HasReadError()) return false;
    }
    // Child and parent indices come from the file and are used as array subscripts by every walk
    // over the tree, so they are checked before objects are made or any recursion starts. The
    // second loop can then tell leaves from inner nodes by their links.
    if (!CheckLinks()) return false;
    for (u32 n = 0; n < aNodes.GetCount(); ++n) {
        Node& node = *aNodes[n];
        if (node.iChunkIndex != kNoNode) {
            MakeLeaf(n, node.iChunkIndex, true);
        } else if (!node.IsLeaf()) {
            CreateInnerObject(n);
            if (node.pObject) UpdateMovedObject(node.pObject);
        }
    }
    return true;
}

bool TerrainChunkTree::CheckLinks() const {
    const u32 count = aNodes.GetCount();
    if ((count == 0) != (aRoots.GetCount() == 0)) return false;
    // A terrain with chunks needs a tree over them to be drawn.
    if (count == 0) return pTerrain->GetChunkCount() == 0;
    // UpdateLevels takes node 0 for the first root when it computes the depth.
    if (aRoots[0] != 0) return false;
    const u32 side = iChunkCountX < iChunkCountZ ? iChunkCountX : iChunkCountZ;
    // Bounds how deep a chain of nodes may go, and with it the recursion of the other methods. For
    // a smaller grid side of 5, a node on the fourth level may have no children.
    const u32 maxDepth = DepthOfSide(side ? side : 1);
    // One walk from the roots must meet every node exactly once: a node met twice is shared or on a cycle.
    Array<u8> depths;
    if (depths.AddEmpty(count, false) == Array<u8>::kInvalidIndex) return false;
    std::memset(depths.GetData(), 0, count);
    Array<u32> stack;
    u32 met = 0;
    for (u32 r = 0; r < aRoots.GetCount(); ++r) {
        const u32 root = aRoots[r];
        if (root >= count || aNodes[root]->iParent != kNoNode || depths[root]) return false;
        depths[root] = 1;
        stack.Add(root);
        while (stack.GetCount()) {
            // The walk keeps its own stack and counts depths from 1, so that 0 in the depth table
            // means a node not met yet.
            const u32 index = stack[stack.GetCount() - 1];
            stack.RemoveAt(stack.GetCount() - 1, 1);
            ++met;
            const Node& node = *aNodes[index];
            if (node.iChunkIndex != kNoNode) {
                if (!node.IsLeaf()) return false;
                continue;
            }
            if (node.IsLeaf()) {
                // A cell left empty has all four children missing.
                for (u32 child : node.aChildren) {
                    if (child != kNoNode) return false;
                }
                continue;
            }
            const u32 first = node.aChildren[0];
            // The four children must stand at consecutive indices, as BuildRecursive appends them.
            // Comparing count - first with 4 avoids computing first + 3, which could wrap around
            // for a huge index.
            if (first >= count || count - first < 4 || depths[index] >= maxDepth) return false;
            for (u32 c = 0; c < 4; ++c) {
                const u32 child = first + c;
                // The child must also name this node as its parent, because MarkNodeLoaded and the
                // search for borrowed textures climb by iParent.
                if (node.aChildren[c] != child || depths[child] || aNodes[child]->iParent != index) return false;
                depths[child] = static_cast<u8>(depths[index] + 1);
                stack.Add(child);
            }
        }
    }
    // Fewer nodes met than exist means that some hang on no root, and the section is refused.
    return met == count;
}

// ---------------------------------------------------------------------------
// Level of detail

float TerrainChunkTree::ComputeCameraFactor(const Object* camera) {
    // Without camera attributes the factor is 0, which makes every screen size 0. With a positive
    // threshold the tree is then drawn by its roots alone.
    const ObjectCameraAttributes* attributes =
        static_cast<const ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
    return attributes ? attributes->fInverseDoubledTangent : 0.0f;
}

float TerrainChunkTree::ComputeNodeScreenSize(u32 index, const Vector3& position, float factor) const {
    return ScreenSize(aNodes[index]->oBox, position, factor);
}

// Adds an entry that starts with the node's own textures at offset 0 and scale 1. The pointers are
// borrowed without a reference, which holds because the list is rebuilt on each Update. The camera
// position and frustum must already be set for the frame.
void TerrainChunkTree::AddActiveNode(u32 index) {
    const Node& node = *aNodes[index];
    // A node without object (an empty cell, or an object that could not be made) has nothing to draw.
    if (!node.pObject) return;
    ActiveNode entry;
    entry.iNode = index;
    entry.fSquaredDistance = (node.pObject->oTransform.ComputeGlobalTranslation() - vCameraPosition).GetSquaredLength();
    // A node outside the frustum stays in the list and is only marked. It sorts behind the visible
    // ones but still gets its mesh and textures.
    entry.iVisible = oCameraFrustum.Intersect(node.oBox) != Frustum::kOutside ? 1 : 0;
    for (u32 slot = 0; slot < kTextureCount; ++slot) entry.apTextures[slot] = node.apTextures[slot];
    entry.vTextureOffset = Vector2(0.0f, 0.0f);
    entry.vTextureScale = Vector2(1.0f, 1.0f);
    aActiveNodes.Add(entry);
}

// The steps depend on their order: camera data feeds the selection, a change of quality drops
// textures before entries copy their pointers, and sorting comes before loading, so that the
// limited loads go to the first entries.
void TerrainChunkTree::Update(Object* camera) {
    if (!pTerrain || !camera) return;
    vCameraPosition = camera->oTransform.ComputeGlobalTranslation();
    fCameraFactor = ComputeCameraFactor(camera);
    if (const ObjectCameraAttributes* attributes =
            static_cast<const ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)))
        oCameraFrustum = attributes->GetFrustum();
    oBoundingBox = pTerrain->oBoundingBox;

    if (const Game* game = Kernel::GetInstance()->pCurrentGame) {
        // A script may set any number: levels past 4 mean every level keeps its textures.
        const u32 option = game->GetOption(Game::kOptionTerrainsQuality) & 0xFF;
        // The option is cut to its low byte first: 9 becomes 4, while 256 becomes 0.
        const u8 quality = static_cast<u8>(option > kMaxTerrainQuality ? kMaxTerrainQuality : option);
        if (quality != iTerrainQuality) {
            iTerrainQuality = quality;
            HandleVisualQualityChange();
        }
    }

    aActiveNodes.RemoveAll(false);
    const u32 chunkCount = pTerrain->GetChunkCount();
    if (aActiveNodes.GetCapacity() < chunkCount) aActiveNodes.Grow(chunkCount - aActiveNodes.GetCapacity());
    // UpdateRecursive returns false when the root is too small on screen and it has added nothing.
    // The root then stands for its whole square, so no part of it is left undrawn.
    for (u32 r = 0; r < aRoots.GetCount(); ++r) {
        if (!UpdateRecursive(aRoots[r], camera)) AddActiveNode(aRoots[r]);
    }
    // Puts visible and near entries first. Meshes and textures are handed out in this order below,
    // so what the viewer sees best is completed first.
    std::sort(aActiveNodes.GetData(), aActiveNodes.GetData() + aActiveNodes.GetCount(),
              [](const ActiveNode& a, const ActiveNode& b) { return NodeComesFirst(a, b); });

    // A finished download gives up the single pending slot even if the node that asked for it is
    // no longer active. When that node comes up again, DownloadNodeTexture finds the file in the
    // cache and loads it.
    if (!oPendingDownload.IsEmpty() && Kernel::GetInstance()->GetCacheFileStatus(oPendingDownload) >= 1.0f)
        oPendingDownload = String();
    // Counted before the loop: with a minimum of 1, a load sets the counter to 0, the later
    // entries of this frame wait, and the next frame counts 1 and may load again.
    ++iFramesSinceLastTextureLoad;

    const u32 entries = aActiveNodes.GetCount();
    if (entries == 0) {
        // Nothing to draw counts as fully loaded, and the division by the number of entries is
        // avoided.
        fLoadingProgress = 1.0f;
        return;
    }
    u32 waiting = 0;
    for (u32 e = 0; e < entries; ++e) {
        const u32 index = aActiveNodes[e].iNode;
        Node& node = *aNodes[index];
        if (node.iFlags & kNodeFlagMeshNeeded) BuildNodeMesh(index);
        bool ready = true;
        for (u32 slot = 0; slot < kTextureCount; ++slot)
            ready = ready && (node.aTextureNames[slot].IsEmpty() || node.apTextures[slot]);
        if (ready) continue;
        // An entry that lacks a texture borrows an ancestor's for now, and the call names the
        // ancestor that should load next. When it names none, the node loads its own, unless the
        // quality level skips it or an earlier load failed. In that case it keeps what it borrowed
        // and does not count as waiting.
        u32 target = ChooseBestTexturesAndUVsForActiveNode(e);
        if (target == kNoNode) {
            if (IsNodeTextureSkipped(index) || (node.iFlags & kNodeFlagTexturesFailed)) continue;
            target = index;
        }
        if (iFramesSinceLastTextureLoad < iMinFramesBetweenTextureLoads) ++waiting;
        else if (LoadNodeTextures(target)) iFramesSinceLastTextureLoad = 0;
        else ++waiting;
    }
    // With 12 entries of which 3 still wait, progress is 0.75.
    fLoadingProgress = 1.0f - static_cast<float>(waiting) / static_cast<float>(entries);
}

// True means that this subtree has put its entries in the list; false means that it added nothing
// and the caller must cover the area. With a threshold of 0.5, a node of size 0.6 whose children
// all measure 0.3 is added itself. If one child is refined, the others are added whole, so the
// area is covered without gaps or overlaps.
bool TerrainChunkTree::UpdateRecursive(u32 index, Object* camera) {
    const Node& node = *aNodes[index];
    if (ScreenSize(node.oBox, vCameraPosition, fCameraFactor) < fNodeScreenSizeThreshold) return false;
    bool refined[4] = {false, false, false, false};
    bool any = false;
    for (u32 c = 0; c < 4; ++c) {
        if (node.aChildren[c] == kNoNode) continue;
        refined[c] = UpdateRecursive(node.aChildren[c], camera);
        any = any || refined[c];
    }
    if (!any) {
        AddActiveNode(index);
        // This node is drawn in place of everything below it, so the meshes and textures held
        // there are dropped.
        if (!node.IsLeaf()) {
            for (u32 child : node.aChildren) UnloadResourcesRecursive(child);
        }
        return true;
    }
    for (u32 c = 0; c < 4; ++c) {
        if (!refined[c]) AddActiveNode(node.aChildren[c]);
    }
    return true;
}

// Same order as the sort in Update, in the three-way form that a C-style sort expects. Asking both
// ways round tells equal entries, which give 0, from those that come later.
int TerrainChunkTree::NodeSortFunc(const void* a, const void* b) {
    const ActiveNode& x = *static_cast<const ActiveNode*>(a);
    const ActiveNode& y = *static_cast<const ActiveNode*>(b);
    if (NodeComesFirst(x, y)) return -1;
    return NodeComesFirst(y, x) ? 1 : 0;
}

void TerrainChunkTree::UnloadResourcesRecursive(u32 index) {
    Node& node = *aNodes[index];
    // A subtree that has held nothing since it was last unloaded has nothing to drop: every frame walks the
    // whole terrain otherwise. Its nodes keep the mesh-needed flag they got when they were made or unloaded.
    if (!node.bLoadedBelow) return;
    // MarkNodeLoaded flags the ancestors of each node that holds something, so stopping at an
    // unflagged node misses nothing below it.
    node.bLoadedBelow = false;
    DestroyNodeMesh(index);
    for (u32 slot = 0; slot < kTextureCount; ++slot) UnloadNodeTexture(index, slot);
    if (node.IsLeaf()) return;
    for (u32 child : node.aChildren) UnloadResourcesRecursive(child);
}

// Climbs until it meets a node already flagged, since that node's ancestors are flagged too.
// Anything that gives a node a mesh or texture must call this, or UnloadResourcesRecursive would
// pass the node by.
void TerrainChunkTree::MarkNodeLoaded(u32 index) {
    for (u32 n = index; n != kNoNode && !aNodes[n]->bLoadedBelow; n = aNodes[n]->iParent) aNodes[n]->bLoadedBelow = true;
}

bool TerrainChunkTree::IsNodeTextureSkipped(u32 index) const {
    const Node& node = *aNodes[index];
    const u8 quality = iTerrainQuality > kMaxTerrainQuality ? kMaxTerrainQuality : iTerrainQuality;
    if (quality == kMaxTerrainQuality || node.IsRoot() || node.IsLeaf()) return false;
    // At quality 2 the step is 3: inner levels 3 and 6 keep their textures, while 1, 2, 4 and 5
    // borrow from above. At quality 0 the step is 5. Roots and leaves are never skipped, and the
    // clamp above keeps the step from reaching 0.
    return node.iLevel % (5 - quality) != 0;
}

// Also drops what a node with a failed texture still holds, since such a node is not used as a
// source for its descendants. Must run before the active list is filled, because entries borrow
// these pointers.
void TerrainChunkTree::HandleVisualQualityChange() {
    for (u32 n = 0; n < aNodes.GetCount(); ++n) {
        if (!IsNodeTextureSkipped(n) && !(aNodes[n]->iFlags & kNodeFlagTexturesFailed)) continue;
        for (u32 slot = 0; slot < kTextureCount; ++slot) UnloadNodeTexture(n, slot);
    }
}

// ---------------------------------------------------------------------------
// Node meshes and the surface lookup

bool TerrainChunkTree::BuildNodeMesh(u32 index) {
    // Builds a grid of N × N vertices over the node's box plus four skirt strips of N vertices. It
    // returns true and clears the mesh-needed flag on every path. After a failed allocation, this
    // keeps Update from trying again each frame until something sets the flag anew.
    Node& node = *aNodes[index];
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    GFXMesh* mesh = factory ? static_cast<GFXMesh*>(factory->CreateTemporaryResource(Resource::kTypeMesh)) : nullptr;
    GFXMeshSubset* subset = mesh ? mesh->CreateSubset() : nullptr;
    if (mesh && !subset) {
        mesh->Release();
        mesh = nullptr;
    }
    if (!mesh) {
        node.iFlags &= ~kNodeFlagMeshNeeded;
        return true;
    }
    // Vertices are stored relative to this point in x and z. A leaf uses its chunk's object, which
    // need not stand where an inner node's object would.
    const Vector3 centre = node.pObject ? node.pObject->oTransform.ComputeGlobalTranslation() : node.oBox.GetCentre();
    // The cell count is a byte of the file: 0 would divide by zero, and past 253 the vertices outgrow 16-bit
    // indices. The stored value stays as it is.
    const u8 stored = pTerrain ? pTerrain->iChunkSize : 32;
    // At 253 cells the mesh has 254 × 254 + 4 × 254 = 65532 vertices, which 16-bit indices still
    // reach. One more cell would need 66045.
    const u32 R = stored < kMinMeshCells ? kMinMeshCells : (stored > kMaxMeshCells ? kMaxMeshCells : stored);
    const u32 N = R + 1;
    // The mesh spans its node's box: the cells are the node's extent over R along each axis, fractions kept, and
    // the grid is centred whatever the parity of R. A whole number of units a cell left a mesh narrower than its
    // node (a leaf 16 wide at R = 32 shrank to a point); the x extent used along z left half of a node over 1 × 2
    // chunks bare (a side of chunks that is no power of two makes such nodes); and an odd R, started R / 2 cells
    // back, left half a cell bare at the terrain's first border and between nodes of different levels. Square
    // nodes whose widths are whole multiples of an even R get the same vertices either way.
    const float stepX = (node.oBox.max.x - node.oBox.min.x) / static_cast<float>(R);
    const float stepZ = (node.oBox.max.z - node.oBox.min.z) / static_cast<float>(R);
    // For a box 16 wide and 5 cells, the step is 3.2 and the grid runs from -8 to 8.
    const float startX = -stepX * (static_cast<float>(R) * 0.5f);
    const float startZ = -stepZ * (static_cast<float>(R) * 0.5f);
    const float lowest = pTerrain ? pTerrain->oBoundingBox.min.y : 0.0f;
    const float inverseR = 1.0f / static_cast<float>(R);

    GFXVertexBuffer* vb = nullptr;
    GFXIndexBuffer* ib = nullptr;
    // For 32 cells this is 33 × 33 + 4 × 33 = 1221 vertices. The matching index count is 6 × 1024
    // for the grid and 24 × 32 for the skirts, 6912 in all.
    if (!GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPNT0, GFXVertexBuffer::kUsageStatic, N * N + 4 * N, vb)) {
        if (vb) vb->Release();
        mesh->Release();
        node.iFlags &= ~kNodeFlagMeshNeeded;
        return true;
    }
    if (!GFXIndexBuffer::Create(GFXIndexBuffer::kIndexSize16, GFXIndexBuffer::kUsageStatic, 6 * R * R + 24 * R, ib)) {
        if (ib) ib->Release();
        vb->Release();
        mesh->Release();
        node.iFlags &= ~kNodeFlagMeshNeeded;
        return true;
    }

    const bool vbLocked = vb->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
    if (vbLocked && ib->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
        float* vertex = reinterpret_cast<float*>(vb->GetLockPointer());
        auto put = [&](u32 at, float x, float y, float z, const Vector3& n, float u, float v) {
            float* p = vertex + at * 8;
            p[0] = x, p[1] = y, p[2] = z, p[3] = n.x, p[4] = n.y, p[5] = n.z, p[6] = u, p[7] = v;
        };
        // The skirt covers the cracks that open where neighbours of different detail meet. It
        // stops at the terrain's lowest point: a border height of 25 gives 15 when the lowest
        // point is 3, but 18 when it is 18.
        auto skirtY = [&](float h) { return h - kSkirtDrop > lowest ? h - kSkirtDrop : lowest; };
        for (u32 j = 0; j < N; ++j) {
            for (u32 i = 0; i < N; ++i) {
                const float x = startX + i * stepX, z = startZ + j * stepZ;
                float h = 0.0f;
                Vector3 n;
                ReadSurface(centre.x + x, centre.z + z, kReadMeshVertex, &h, &n);
                // The first texture coordinate runs along z and the second along x.
                // ChooseBestTexturesAndUVsForActiveNode builds its offsets in the same order, and
                // the two must change together.
                put(j + i * N, x, h, z, n, j * inverseR, i * inverseR);
            }
        }
        // Strips 0 and 1 follow the low and high z borders, 2 and 3 the low and high x borders.
        // Each skirt vertex hangs straight below a border vertex and takes its normal and texture
        // coordinates, so the skirt continues the look of the edge.
        const float edgeX = startX + R * stepX, edgeZ = startZ + R * stepZ;
        for (u32 k = 0; k < N; ++k) {
            const float alongX = startX + k * stepX, alongZ = startZ + k * stepZ, t = k * inverseR;
            struct { float x, z, u, v; } skirts[4] = {{alongX, startZ, 0.0f, t},
                                                      {alongX, edgeZ, 1.0f, t},
                                                      {startX, alongZ, t, 0.0f},
                                                      {edgeX, alongZ, t, 1.0f}};
            for (u32 s = 0; s < 4; ++s) {
                float h = 0.0f;
                Vector3 n;
                ReadSurface(centre.x + skirts[s].x, centre.z + skirts[s].z, kReadMeshVertex, &h, &n);
                put(N * N + s * N + k, skirts[s].x, skirtY(h), skirts[s].z, n, skirts[s].u, skirts[s].v);
            }
        }
        u16* out = reinterpret_cast<u16*>(ib->GetLockPointer());
        // The first argument counts along x and the second along z, as the vertices were written
        // above. The skirt strips follow the grid in the vertex buffer.
        auto G = [N](u32 i, u32 j) { return static_cast<u16>(j + i * N); };
        auto S = [N](u32 strip, u32 k) { return static_cast<u16>(N * N + strip * N + k); };
        auto tri = [&out](u16 a, u16 b, u16 c) { *out++ = a, *out++ = b, *out++ = c; };
        for (u32 a = 0; a < R; ++a) {
            for (u32 b = 0; b < R; ++b) {
                // Two triangles share the cell's diagonal, both wound so that their normals point
                // up.
                tri(G(b, a), G(b, a + 1), G(b + 1, a + 1));
                tri(G(b + 1, a + 1), G(b + 1, a), G(b, a));
            }
        }
        // The skirt triangles are wound to face outwards, so strips on opposite sides use opposite
        // orders. Copying the order of one strip to the one facing it would turn it inwards.
        for (u32 k = 0; k < R; ++k) {
            tri(G(k, 0), S(0, k + 1), S(0, k));
            tri(S(0, k + 1), G(k, 0), G(k + 1, 0));
        }
        for (u32 k = 0; k < R; ++k) {
            tri(G(k, R), S(1, k), S(1, k + 1));
            tri(S(1, k + 1), G(k + 1, R), G(k, R));
        }
        for (u32 k = 0; k < R; ++k) {
            tri(G(0, k), S(2, k), S(2, k + 1));
            tri(S(2, k + 1), G(0, k + 1), G(0, k));
        }
        for (u32 k = 0; k < R; ++k) {
            tri(G(R, k), S(3, k + 1), S(3, k));
            tri(G(R, k + 1), S(3, k + 1), G(R, k));
        }
        ib->Unlock();
    }
    if (vbLocked) vb->Unlock();
    subset->SetVB(vb);
    subset->SetIB(ib);
    mesh->ComputeBoundingVolumes();

    // An object that already has a mesh instance only has its mesh replaced; otherwise one is
    // created. A node without an object leaves the new mesh unused, and it goes with the releases
    // below.
    if (node.pObject) {
        ObjectShapeAttributes* shape =
            static_cast<ObjectShapeAttributes*>(node.pObject->GetAttributes(Object::kTypeShape));
        if (shape) {
            if (!shape->GetMeshInstance()) shape->CreateMeshInstance(mesh);
            else shape->GetMeshInstance()->SetMesh(mesh);
            if (GFXMeshInstance* instance = shape->GetMeshInstance()) {
                instance->SetMaterial(0, pNodeMaterial);
                instance->SetInstanceFlags(instance->GetInstanceFlags() | kMeshInstanceFlagTerrain);
            }
            UpdateMovedObject(node.pObject);
        }
    }
    ib->Release();
    vb->Release();
    mesh->Release();
    node.iFlags &= ~kNodeFlagMeshNeeded;
    MarkNodeLoaded(index);
    return true;
}

// Takes the mesh off the object and asks for a new one, so Update rebuilds it if the node becomes
// active again.
void TerrainChunkTree::DestroyNodeMesh(u32 index) {
    Node& node = *aNodes[index];
    ObjectShapeAttributes* shape =
        node.pObject ? static_cast<ObjectShapeAttributes*>(node.pObject->GetAttributes(Object::kTypeShape)) : nullptr;
    if (shape && shape->GetMeshInstance()) shape->GetMeshInstance()->SetMesh(nullptr);
    node.iFlags |= kNodeFlagMeshNeeded;
}

// Searches the nodes one by one for the leaf of that chunk and builds or drops its mesh at once,
// without waiting for Update.
void TerrainChunkTree::EditionNeedsChunkMeshToBeLoaded(u32 chunk, bool load) {
    for (u32 n = 0; n < aNodes.GetCount(); ++n) {
        if (aNodes[n]->iChunkIndex != chunk) continue;
        if (load) BuildNodeMesh(n);
        else DestroyNodeMesh(n);
        return;
    }
}

bool TerrainChunkTree::LookupChunk(float x, float z, u32& chunk, float& u, float& v) const {
    const u32 nx = iChunkCountX, nz = iChunkCountZ;
    if (!pTerrain || nx == 0 || nz == 0) return false;
    // For a terrain that starts at 0 with 8 chunks 7.5 wide, x = 20 falls in column 2, which
    // begins at 15, and u is 5 / 7.5 = 0.667. Positions outside the terrain are clamped to the
    // border chunk and its nearest edge.
    const u32 col = GridCell(x, oBoundingBox.min.x, std::fabs(oBoundingBox.max.x - oBoundingBox.min.x), nx);
    const u32 row = GridCell(z, oBoundingBox.min.z, std::fabs(oBoundingBox.max.z - oBoundingBox.min.z), nz);
    chunk = col + row * nx;
    // A grid with missing cells has fewer chunks than columns × rows.
    if (chunk >= pTerrain->GetChunkCount()) return false;
    const float cs = fChunkWidth;
    u = cs > 0.0f ? ClampFraction((x - oBoundingBox.min.x - col * cs) / cs) : 0.0f;
    v = cs > 0.0f ? ClampFraction((z - oBoundingBox.min.z - row * cs) / cs) : 0.0f;
    return true;
}

float TerrainChunkTree::GetVertexHeight(float x, float z, bool interpolate) const {
    float height = 0.0f;
    ReadSurface(x, z, interpolate ? kReadInterpolated : kReadSampleAtOrBefore, &height, nullptr);
    return height;
}

Vector3 TerrainChunkTree::GetVertexNormal(float x, float z, bool interpolate) const {
    Vector3 normal;
    ReadSurface(x, z, interpolate ? kReadInterpolated : kReadSampleAtOrBefore, nullptr, &normal);
    return normal;
}

// Common path of the height and normal queries and of the mesh builder, so drawn and queried
// ground come from the same maps. Either output may be null. Where no chunk is found, the height
// is 0 and the normal points up.
void TerrainChunkTree::ReadSurface(float x, float z, SurfaceRead read, float* height, Vector3* normal) const {
    u32 chunk = 0;
    float u = 0.0f, v = 0.0f;
    if (!LookupChunk(x, z, chunk, u, v)) {
        if (height) *height = 0.0f;
        if (normal) *normal = Vector3(0.0f, 1.0f, 0.0f);
        return;
    }
    const TerrainGeometryMap& map = pTerrain->GetChunkAt(chunk).oGeometryMap;
    const u32 M = map.GetSize();
    bool interpolate = read == kReadInterpolated;
    u8 i = 0, j = 0;
    // The map's first index runs along z and its second along x, hence v before u. On a map of 17
    // samples under a mesh of 32 cells, the second vertex of a chunk stands at position 0.5 and is
    // interpolated, while the third stands on sample 1 and takes it as it is.
    if (M && !interpolate) {
        i = SampleAtOrBefore(v, M);
        j = SampleAtOrBefore(u, M);
        // A mesh finer than its samples: a vertex between two takes the ground the height queries give, or the
        // drawn ground would be a staircase that nothing standing on the queried ground stands on. A vertex on a
        // sample keeps that sample as it is.
        interpolate = read == kReadMeshVertex && !(IsOnSample(v, M, i) && IsOnSample(u, M, j));
    }
    if (interpolate) {
        if (height) *height = map.GetInterpolatedHeight(v, u);
        if (normal) *normal = map.GetInterpolatedNormal(v, u);
    } else {
        if (height) *height = M ? map.GetHeight(i, j) : 0.0f;
        if (normal) *normal = M ? map.GetNormal(i, j) : Vector3();
    }
}

// ---------------------------------------------------------------------------
// Node textures

bool TerrainChunkTree::LoadNodeTextures(u32 index) {
    // Chooses the way to load: roots read from the pack at once, other nodes download when the
    // terrain has a data address and use the pack otherwise. True means that at least one texture
    // was taken, which is what restarts the wait in Update.
    if (index >= aNodes.GetCount()) return false;
    if (aNodes[index]->IsRoot()) return LoadRootTextures(index);
    if (pTerrain && !pTerrain->oDatasURL.IsEmpty()) return DownloadNodeTexture(index);
    return LoadSharedNodeTexture(index);
}

// A slot with a failed flag is passed over until the flag is cleared by a new name, a change to
// the chunk's map, or a reload of the tree.
bool TerrainChunkTree::IsSlotToLoad(const Node& node, u32 slot) {
    return !node.apTextures[slot] && !node.aTextureNames[slot].IsEmpty() && !(node.iFlags & kFailedFlagOfSlot[slot]);
}

// The caller owns the returned reference. A resource of another type found under the name is
// released and counts as not found.
GFXTexture* TerrainChunkTree::LoadTexture(const String& name) {
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    Resource* resource = factory ? factory->GetResource(Resource::kTypeTexture, name) : nullptr;
    if (resource && resource->GetType() != Resource::kTypeTexture) {
        resource->Release();
        resource = nullptr;
    }
    return static_cast<GFXTexture*>(resource);
}

// Hands the caller's reference to the node, whose slot must be empty. The key is the CRC under
// which the texture is shared, or 0 for one that oTextures does not count.
void TerrainChunkTree::TakeNodeTexture(u32 index, u32 slot, GFXTexture* texture, u32 key) {
    Node& node = *aNodes[index];
    node.apTextures[slot] = texture;
    node.aTextureKeys[slot] = key;
    MarkNodeLoaded(index);
}

// Tries all three slots in one call, whereas the other two loaders stop after the first texture
// they take.
bool TerrainChunkTree::LoadRootTextures(u32 index) {
    Node& node = *aNodes[index];
    const String& pack = Kernel::GetInstance()->GetPackName();
    bool loaded = false;
    for (u32 slot = 0; slot < kTextureCount; ++slot) {
        if (!IsSlotToLoad(node, slot)) continue;
        GFXTexture* texture = LoadTexture(pack + node.aTextureNames[slot]);
        if (!texture) {
            node.iFlags |= kFailedFlagOfSlot[slot];
            continue;
        }
        TakeNodeTexture(index, slot, texture, 0);
        loaded = true;
    }
    return loaded;
}

// Only one download is under way at a time, remembered in oPendingDownload. A slot claims it when
// free, and later calls for the same slot collect the result. Slots with another name pass without
// being marked as failed and try again later.
bool TerrainChunkTree::DownloadNodeTexture(u32 index) {
    Node& node = *aNodes[index];
    Kernel* kernel = Kernel::GetInstance();
    for (u32 slot = 0; slot < kTextureCount; ++slot) {
        if (!IsSlotToLoad(node, slot)) continue;
        const String& name = node.aTextureNames[slot];
        // The name comes from the scene file and becomes a cache file name: it must stay inside the cache folder.
        if (!FileUtils::StaysInsideFolder(name.CStr())) {
            Log::ErrorF(kLogCategoryLoadSave, "Refused terrain texture name '%s': it leaves the cache folder",
                        name.CStr());
            node.iFlags |= kFailedFlagOfSlot[slot];
            continue;
        }
        const String cacheName = name + kDownloadExtension;
        if (oPendingDownload.IsEmpty()) {
            oPendingDownload = cacheName;
            // A negative status at this first look means that the file has not been requested yet,
            // so a download is started. Below 1 it is still arriving, and from 1 on it can be
            // loaded in this same call.
            const float status = kernel->GetCacheFileStatus(cacheName);
            if (status < 0.0f) {
                kernel->AddCacheFile(cacheName, BuildDownloadURL(cacheName), String(), false);
                continue;
            }
            if (status < 1.0f) continue;
            oPendingDownload = String();
            if (LoadDownloadedTexture(index, slot)) return true;
            continue;
        }
        // Only the texture whose cache file is the pending one takes its result: "a" is not "ab".
        if (oPendingDownload != cacheName) continue;
        const float status = kernel->GetCacheFileStatus(cacheName);
        // Here the file was already asked for in an earlier call, so a negative status means that
        // the download failed. The slot is marked, and the next download may start.
        if (status < 0.0f) {
            oPendingDownload = String();
            node.iFlags |= kFailedFlagOfSlot[slot];
        } else if (status >= 1.0f) {
            oPendingDownload = String();
            if (LoadDownloadedTexture(index, slot)) return true;
        }
    }
    return false;
}

// Looks the texture up by its bare name, without the pack prefix that the other loaders add. Key 0
// keeps it out of the sharing by CRC.
bool TerrainChunkTree::LoadDownloadedTexture(u32 index, u32 slot) {
    Node& node = *aNodes[index];
    GFXTexture* texture = LoadTexture(node.aTextureNames[slot]);
    if (!texture) {
        node.iFlags |= kFailedFlagOfSlot[slot];
        return false;
    }
    TakeNodeTexture(index, slot, texture, 0);
    return true;
}

String TerrainChunkTree::BuildDownloadURL(const String& cacheName) const {
    String url = pTerrain ? pTerrain->oDatasURL : String();
    url += ResourceFactory::kResourcesRoot;
    url += ResourceFactory::GetTypeFolder(Resource::kTypeTexture);
    // Every byte outside the unreserved set is escaped; slashes stay, they separate the name's folders.
    static const char kHex[] = "0123456789ABCDEF";
    const char* text = cacheName.CStr();
    for (u32 i = 0; i < cacheName.GetLength(); ++i) {
        // The byte must be unsigned: a negative value would index outside kHex once shifted. A
        // space, 0x20, becomes %20, so "a b.dds" is sent as "a%20b.dds".
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            const char one[2] = {static_cast<char>(c), 0};
            url += one;
        } else {
            const char escaped[4] = {'%', kHex[c >> 4], kHex[c & 15], 0};
            url += escaped;
        }
    }
    return url;
}

// Takes at most one texture per call from the pack. Nodes whose files give the same CRC share one
// texture instead of loading it again.
bool TerrainChunkTree::LoadSharedNodeTexture(u32 index) {
    Node& node = *aNodes[index];
    Kernel* kernel = Kernel::GetInstance();
    FileManager* files = kernel->GetFileManager();
    const String& pack = kernel->GetPackName();
    for (u32 slot = 0; slot < kTextureCount; ++slot) {
        if (!IsSlotToLoad(node, slot)) continue;
        const String& name = node.aTextureNames[slot];
        String path;
        if (!ResourceFactory::BuildResourcePath(Resource::kTypeTexture, pack, name, kSharedExtension, path)) {
            node.iFlags |= kFailedFlagOfSlot[slot];
            continue;
        }
        const u32 crc = File::GetCRC(path);
        if (GFXTexture* shared = SearchForTextureWithSameCrc32(crc)) {
            // The table holds no reference, so each node that shares the texture takes its own and
            // releases it in UnloadNodeTexture.
            shared->AddRef();
            TakeNodeTexture(index, slot, shared, crc);
            RememberTextureWithCrc32(crc, shared);
            return true;
        }
        // The frame never waits on the disk: the file is read by the file manager's thread first.
        if (files) {
            // A file still being read is no failure: the slot stays unmarked and is tried again on
            // a later frame.
            if (files->IsFilePreloading(path)) continue;
            const FileManager::FileEntry* preloaded = files->GetPreloadedFile(path);
            if (!preloaded || preloaded->bDone.load(std::memory_order_acquire)) {
                files->PreloadFile(path);
                continue;
            }
        }
        GFXTexture* texture = LoadTexture(pack + name);
        if (!texture) {
            node.iFlags |= kFailedFlagOfSlot[slot];
            continue;
        }
        TakeNodeTexture(index, slot, texture, crc);
        RememberTextureWithCrc32(crc, texture);
        return true;
    }
    return false;
}

// Climbs to the nearest ancestor whose textures are all there and lends them to the entry. Returns
// the node that should load next, or kNoNode when the ancestors leave nothing to load.
u32 TerrainChunkTree::ChooseBestTexturesAndUVsForActiveNode(u32 entryIndex) {
    ActiveNode& entry = aActiveNodes[entryIndex];
    const Node& node = *aNodes[entry.iNode];
    if (node.IsRoot()) return kNoNode;
    // Each unready ancestor on the way up replaces the one below it, so the coarsest is returned
    // and detail arrives from coarse to fine. With a ready root above unready nodes of levels 2
    // and 3, the level 3 node is returned.
    u32 next = kNoNode;
    for (u32 p = node.iParent; p != kNoNode; p = aNodes[p]->iParent) {
        const Node& ancestor = *aNodes[p];
        if (IsNodeTextureSkipped(p) || (ancestor.iFlags & kNodeFlagTexturesFailed)) continue;
        bool ready = true;
        for (u32 slot = 0; slot < kTextureCount; ++slot)
            ready = ready && (ancestor.aTextureNames[slot].IsEmpty() || ancestor.apTextures[slot]);
        if (!ready) {
            next = p;
            continue;
        }
        for (u32 slot = 0; slot < kTextureCount; ++slot) entry.apTextures[slot] = ancestor.apTextures[slot];
        // The node shows its own part of the ancestor's textures. In an ancestor from 0 to 40 both
        // ways, a node at z 10 to 20 and x 20 to 30 gets offset (0.25, 0.5) and scale (0.25,
        // 0.25).
        const Box& A = ancestor.oBox;
        const Box& B = node.oBox;
        const float az = std::fabs(A.max.z - A.min.z), ax = std::fabs(A.max.x - A.min.x);
        entry.vTextureOffset = Vector2(az > 0.0f ? (B.min.z - A.min.z) / az : 0.0f,
                                       ax > 0.0f ? (B.min.x - A.min.x) / ax : 0.0f);
        entry.vTextureScale = Vector2(az > 0.0f ? std::fabs(B.max.z - B.min.z) / az : 1.0f,
                                      ax > 0.0f ? std::fabs(B.max.x - B.min.x) / ax : 1.0f);
        return next;
    }
    return next;
}

// CRC 0 stands for no CRC and never matches. The pointer comes back without an added reference.
GFXTexture* TerrainChunkTree::SearchForTextureWithSameCrc32(u32 crc) const {
    if (crc == 0) return nullptr;
    const TextureInfo* info = oTextures.Get(crc);
    return info ? info->pTexture : nullptr;
}

// Counts how many node slots use the texture, so the entry can go when the last of them lets go.
void TerrainChunkTree::RememberTextureWithCrc32(u32 crc, GFXTexture* texture) {
    if (crc == 0) return;
    if (TextureInfo* info = oTextures.Get(crc)) {
        ++info->iUses;
        return;
    }
    TextureInfo info;
    info.pTexture = texture;
    info.iUses = 1;
    oTextures.Add(crc, info);
}

void TerrainChunkTree::ForgetTextureWithCrc32(u32 crc) {
    TextureInfo* info = crc ? oTextures.Get(crc) : nullptr;
    if (!info) return;
    if (--info->iUses == 0) oTextures.Remove(crc);
}

void TerrainChunkTree::UnloadNodeTexture(u32 index, u32 slot) {
    Node& node = *aNodes[index];
    if (!node.apTextures[slot]) return;
    // The table entry is given up before the reference is released, so oTextures never keeps a
    // pointer to a texture whose last user is gone.
    if (node.aTextureKeys[slot]) ForgetTextureWithCrc32(node.aTextureKeys[slot]);
    node.aTextureKeys[slot] = 0;
    node.apTextures[slot]->Release();
    node.apTextures[slot] = nullptr;
}

// The same name changes nothing, so a loaded texture stays and a failed one stays marked. A new
// name drops the old texture and clears the mark, so that the next load is tried.
void TerrainChunkTree::SetNodeTextureNameAt(u32 index, u32 slot, const String& name) {
    if (index >= aNodes.GetCount() || slot >= kTextureCount) return;
    Node& node = *aNodes[index];
    if (node.aTextureNames[slot] == name) return;
    node.aTextureNames[slot] = name;
    UnloadNodeTexture(index, slot);
    node.iFlags &= ~kFailedFlagOfSlot[slot];
}

// Carries edits from the chunks to the tree: each leaf collects its chunk's modified bits, clears
// them, and passes the change up to its root.
void TerrainChunkTree::UpdateModificationFlags() {
    if (!pTerrain) return;
    for (u32 r = 0; r < aRoots.GetCount(); ++r) UpdateModificationFlagsRecursive(aRoots[r]);
}

void TerrainChunkTree::UpdateModificationFlagsRecursive(u32 index) {
    Node& leaf = *aNodes[index];
    if (!leaf.IsLeaf()) {
        for (u32 child : leaf.aChildren) UpdateModificationFlagsRecursive(child);
        return;
    }
    if (leaf.iChunkIndex >= pTerrain->GetChunkCount()) return;
    TerrainChunk& source = pTerrain->GetChunkAt(leaf.iChunkIndex);
    const u32 slotBits[kTextureCount] = {TerrainChunk::kFlagAlbedoMapModified, TerrainChunk::kFlagNormalMapModified,
                                         TerrainChunk::kFlagLightMapModified};
    const u32 modified = source.iFlags & (TerrainChunk::kFlagGeometryModified | slotBits[0] | slotBits[1] | slotBits[2]);
    if (!modified) return;
    // Cleared on the chunk directly: clearing through the terrain would not call back here anyway.
    source.iFlags &= ~modified;
    const String* names[kTextureCount] = {&source.oAlbedoTextureName, &source.oNormalTextureName,
                                          &source.oLightTextureName};
    // The old mesh stays on the object until Update next finds the node active and rebuilds it.
    if (modified & TerrainChunk::kFlagGeometryModified) leaf.iFlags |= kNodeFlagMeshNeeded;
    for (u32 slot = 0; slot < kTextureCount; ++slot) {
        if (!(modified & slotBits[slot])) continue;
        UnloadNodeTexture(index, slot);
        leaf.aTextureNames[slot] = *names[slot];
        leaf.iFlags &= ~kFailedFlagOfSlot[slot];
    }
    // Ancestors cover the same ground, so their meshes are rebuilt and their textures for the
    // changed slots are dropped to be loaded again. They keep their own texture names; only the
    // leaf takes the chunk's.
    for (u32 p = leaf.iParent; p != kNoNode; p = aNodes[p]->iParent) {
        Node& ancestor = *aNodes[p];
        if (modified & TerrainChunk::kFlagGeometryModified) ancestor.iFlags |= kNodeFlagMeshNeeded;
        for (u32 slot = 0; slot < kTextureCount; ++slot) {
            if (!(modified & slotBits[slot])) continue;
            ancestor.iFlags &= ~kFailedFlagOfSlot[slot];
            UnloadNodeTexture(p, slot);
        }
    }
}

}  // namespace EngineCore
}  // namespace Veltane
