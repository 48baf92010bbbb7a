#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

class File;
class GFXMaterial;
class GFXTexture;
class Object;
class Terrain;

// The quadtree over a terrain's chunks that picks the level of detail. Its leaves are the chunks, each inner node
// stands for a square block of chunks and draws it with one mesh of the terrain's chunk size; every frame Update
// lists the nodes the camera needs by their size on screen.
class TerrainChunkTree {
public:
    // Index of no node: the parent of a root, the children of a leaf, the chunk of an inner node.
    static constexpr u32 kNoNode = 0xFFFFFFFFu;
    // Node flag bits; the others are kept as read.
    static constexpr u32 kNodeFlagMeshNeeded = 0x02;
    static constexpr u32 kNodeFlagAlbedoFailed = 0x04;
    static constexpr u32 kNodeFlagNormalFailed = 0x08;
    static constexpr u32 kNodeFlagLightFailed = 0x10;
    static constexpr u32 kNodeFlagTexturesFailed = kNodeFlagAlbedoFailed | kNodeFlagNormalFailed | kNodeFlagLightFailed;
    // Texture slots of a node.
    enum TextureSlot { kTextureAlbedo = 0, kTextureNormal = 1, kTextureLight = 2, kTextureCount = 3 };
    // Mesh resolutions the 16-bit indices can address: (R + 1)² + 4 (R + 1) vertices stay below 65 536.
    static constexpr u8 kMinMeshCells = 1;
    static constexpr u8 kMaxMeshCells = 253;

    // One node of the tree.
    struct Node {
        Node();
        u32 iParent;                              // kNoNode for a root
        u32 aChildren[4];                         // four consecutive indices, or kNoNode for a leaf
        u32 iChunkIndex;                          // the leaf's chunk; kNoNode for an inner node or a missing cell
        u32 iFlags;
        Box oBox;                                 // world box
        u8 iLevel;                                // 0 for a leaf, else child 0's level + 1
        Object* pObject;                          // carries the mesh; one reference held; null for a missing cell
        String aTextureNames[kTextureCount];      // empty for none
        GFXTexture* apTextures[kTextureCount];    // loaded textures, one reference each; null when not loaded
        u32 aTextureKeys[kTextureCount];          // CRC-32 the texture is shared under; 0 when not shared
        bool bLoadedBelow;                        // a mesh or texture may be held in the subtree; not stored

        // Returns whether the node has no children.
        bool IsLeaf() const { return aChildren[0] == kNoNode; }
        // Returns whether the node is a root.
        bool IsRoot() const { return iParent == kNoNode; }
    };
    // One node chosen for drawing this frame.
    struct ActiveNode {
        u32 iNode;
        float fSquaredDistance;                   // from the camera to the node object
        u32 iVisible;                             // 1 when the node's box is at least partly in the frustum
        GFXTexture* apTextures[kTextureCount];    // what to draw with; no reference held
        Vector2 vTextureOffset;                   // added to the mesh's texture coordinates after scaling
        Vector2 vTextureScale;                    // multiplies the mesh's texture coordinates
    };
    // A node texture shared between nodes whose files have one CRC-32.
    struct TextureInfo {
        GFXTexture* pTexture;                     // no reference held by the table
        u32 iUses;
    };

    // An empty tree with the default threshold and the node material, when the resource factory gives one.
    TerrainChunkTree();
    // Releases every node, the material and the pending download.
    ~TerrainChunkTree();

    // Releases every node's object and textures and frees the nodes; the shared texture table is emptied.
    void DestroyNodes();
    // Builds the nodes over the terrain's chunks, replacing any; false, with no nodes, without terrain or chunks.
    bool Build(Terrain* terrain);
    // Reads the tree's section (terrain section `version`), then builds the roots' meshes. A section that does not
    // describe a tree over the terrain's chunks is refused with a logged warning and the tree is built from the
    // chunks instead; false then.
    bool Load(File& file, u8 version, Terrain* terrain);
    // Recomputes the inner boxes and writes the section; false, with a logged error, when a count or index does not
    // fit its 16 bits or a write was lost.
    bool Save(File& file);
    // Recomputes every node's level and the depth.
    void UpdateLevels();
    // Recomputes the levels of a subtree; returns the node's.
    u8 UpdateNodeLevelRecursive(u32 node);
    // Recomputes every inner node's box from its children.
    void UpdateBoundingVolumes();
    // Recomputes the inner boxes of a subtree.
    void UpdateBoundingVolumesRecursive(u32 node);
    // Resets a node: mesh needed, level 0, no links, object or textures; the names stay.
    void InitNode(u32 node);
    // Registers every node's object with the scene's sectors.
    void UpdateNodesSectors();

    // Lists the nodes to draw from the camera, builds the meshes they lack and takes one texture step.
    void Update(Object* camera);
    // Refines a node: true when it or its descendants were listed, false when it is too small on screen.
    bool UpdateRecursive(u32 node, Object* camera);
    // Order of the active list: visible first, then nearest first.
    static int NodeSortFunc(const void* a, const void* b);
    // Drops the meshes and textures of a node and its subtree.
    void UnloadResourcesRecursive(u32 node);
    // Records that the node now holds a mesh or texture, so that the unloading walks visit its subtree; whoever
    // gives a node a texture calls it.
    void MarkNodeLoaded(u32 node);
    // Releases the textures the current terrain quality no longer allows.
    void HandleVisualQualityChange();
    // Returns whether the quality rule keeps textures off the node.
    bool IsNodeTextureSkipped(u32 node) const;
    // Returns the screen size (0 to 1) of a node seen from `position` with projection factor `factor`.
    float ComputeNodeScreenSize(u32 node, const Vector3& position, float factor) const;

    // Builds the node's mesh and hands it to its object; clears the mesh-needed flag. True.
    bool BuildNodeMesh(u32 node);
    // Detaches the node object's mesh and marks the mesh needed.
    void DestroyNodeMesh(u32 node);
    // Builds (load) or drops the mesh of the first node drawing that chunk.
    void EditionNeedsChunkMeshToBeLoaded(u32 chunk, bool load);
    // Returns the terrain height at a world position (inside the box), interpolated or of the sample at or before it.
    float GetVertexHeight(float x, float z, bool interpolate) const;
    // Returns the terrain normal at a world position, as GetVertexHeight.
    Vector3 GetVertexNormal(float x, float z, bool interpolate) const;

    // One texture loading step for a node; true when a texture was loaded: a root loads its textures from the pack
    // at once, another node downloads one with a data URL, else loads one from the pack once preloaded, sharing
    // textures of equal CRC-32.
    bool LoadNodeTextures(u32 node);
    // Gives the entry the textures of its node's nearest texture-ready ancestor, cropped to the node; returns the
    // node whose textures to load next, or kNoNode.
    u32 ChooseBestTexturesAndUVsForActiveNode(u32 entry);
    // Returns the shared texture recorded under the CRC-32, or null (always for 0).
    GFXTexture* SearchForTextureWithSameCrc32(u32 crc) const;
    // Counts one more use of the CRC-32's texture, recording it when new; nothing for 0.
    void RememberTextureWithCrc32(u32 crc, GFXTexture* texture);
    // Counts one use less, dropping the record at none; the texture is not released here.
    void ForgetTextureWithCrc32(u32 crc);
    // Release one loaded texture of the node, forgetting its shared key; the failure flags stay.
    void UnloadNodeAlbedoTexture(u32 node) { UnloadNodeTexture(node, kTextureAlbedo); }
    void UnloadNodeNormalTexture(u32 node) { UnloadNodeTexture(node, kTextureNormal); }
    void UnloadNodeLightTexture(u32 node) { UnloadNodeTexture(node, kTextureLight); }
    void UnloadNodeTexture(u32 node, u32 slot);
    // Rename one texture of the node: a new name unloads the texture and clears its failure flag.
    void SetNodeAlbedoMapNameAt(u32 node, const String& name) { SetNodeTextureNameAt(node, kTextureAlbedo, name); }
    void SetNodeNormalMapNameAt(u32 node, const String& name) { SetNodeTextureNameAt(node, kTextureNormal, name); }
    void SetNodeLightMapNameAt(u32 node, const String& name) { SetNodeTextureNameAt(node, kTextureLight, name); }
    void SetNodeTextureNameAt(u32 node, u32 slot, const String& name);
    // Applies the chunks' modified flags to their leaves and ancestors, clearing them on the chunks.
    void UpdateModificationFlags();

    // Returns the number of nodes.
    u32 GetNodeCount() const { return aNodes.GetCount(); }
    // Returns node `index`; it must exist.
    Node& GetNodeAt(u32 index) { return *aNodes[index]; }
    const Node& GetNodeAt(u32 index) const { return *aNodes[index]; }
    // Returns the share of active nodes whose textures are in place, 0 to 1.
    float GetLoadingProgress() const { return fLoadingProgress; }

    Terrain* pTerrain;                        // the owning terrain; set by Build and Load
    Box oBoundingBox;                         // copy of the terrain's box
    u32 iChunkCountX;
    u32 iChunkCountZ;
    float fChunkWidth;                        // world units along x per chunk, fractions kept
    Array<u32> aRoots;
    Array<Node*> aNodes;                      // each allocated by itself; a node index is a position here
    Array<ActiveNode> aActiveNodes;           // this frame's nodes to draw
    IntegerHashTable<TextureInfo> oTextures;  // shared node textures by CRC-32
    u32 iMinFramesBetweenTextureLoads;
    u32 iFramesSinceLastTextureLoad;
    Vector3 vCameraPosition;
    Frustum oCameraFrustum;
    float fLoadingProgress;
    float fNodeScreenSizeThreshold;           // copy of the terrain's threshold
    String oPendingDownload;                  // the one node texture being downloaded; empty when none
    GFXMaterial* pNodeMaterial;               // one reference held; null when the factory gave none
    u8 iTerrainQuality;                       // the game's terrain quality option, 0 to 4
    u8 iDepth;                                // number of levels; 0 for an empty tree

private:
    float fCameraFactor;                      // projection factor of this frame's camera
    TerrainChunkTree(const TerrainChunkTree&) = delete;
    TerrainChunkTree& operator=(const TerrainChunkTree&) = delete;

    // Copies the terrain's box, counts and threshold, and computes the chunk width.
    void CopyTerrainSettings(Terrain* terrain);
    // Allocates a node as InitNode leaves it and appends it; its index, or kNoNode when memory is short.
    u32 AddNode();
    // Builds a node over rows [z0, z1) and columns [x0, x1).
    void BuildRecursive(u32 node, u32 z0, u32 z1, u32 x0, u32 x1);
    // Makes the node a leaf of the chunk, or a missing cell when the chunk does not exist.
    void MakeLeaf(u32 node, u32 chunk, bool withLightName);
    // Gives an inner node a shape object at its box centre in x and z, y = 0.
    void CreateInnerObject(u32 node);
    // Reads the section into the empty tree; false when it does not describe a tree over the chunks.
    bool ReadSection(File& file, u8 version);
    // Applies the chunks' modified flags below a node.
    void UpdateModificationFlagsRecursive(u32 node);
    // Checks the links read: one walk from the roots meets every node once, within the grid's depth.
    bool CheckLinks() const;
    // Appends the entry of a node to the active list; nothing for a node without object.
    void AddActiveNode(u32 node);
    // Returns the camera's projection factor, 0 without camera block.
    static float ComputeCameraFactor(const Object* camera);
    // Returns the chunk under a world position and the fractions inside it; false without a chunk.
    bool LookupChunk(float x, float z, u32& chunk, float& u, float& v) const;
    // How ReadSurface reads a chunk's samples.
    enum SurfaceRead {
        // The sample at or before the position.
        kReadSampleAtOrBefore,
        // The bilinear surface between the four samples around the position.
        kReadInterpolated,
        // A node mesh's vertex: the sample it stands on, exactly, else the bilinear surface.
        kReadMeshVertex
    };
    // Writes the terrain height and normal at a world position, each when asked for (not null).
    void ReadSurface(float x, float z, SurfaceRead read, float* height, Vector3* normal) const;
    // Releases the node's object and textures and frees it.
    void DestroyNode(Node* node);
    // The three ways of LoadNodeTextures: a root's from the pack, a download, a shared pack texture.
    bool LoadRootTextures(u32 node);
    bool DownloadNodeTexture(u32 node);
    bool LoadSharedNodeTexture(u32 node);
    // Loads the node slot's texture from the cache once downloaded; false, the slot failed, when it cannot.
    bool LoadDownloadedTexture(u32 node, u32 slot);
    // Returns the URL of a node texture's cache file: the data URL, the texture folder, the escaped name.
    String BuildDownloadURL(const String& cacheName) const;
    // Gives the node slot the texture (its reference passes to the node) under the shared key.
    void TakeNodeTexture(u32 node, u32 slot, GFXTexture* texture, u32 key);
    // Returns whether the slot has a name, no texture and no failure.
    static bool IsSlotToLoad(const Node& node, u32 slot);
    // Returns the texture resource of that full name with one reference, or null.
    static GFXTexture* LoadTexture(const String& name);
};

}  // namespace EngineCore
}  // namespace Veltane
