#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

class Resource;
class Terrain;

// The quadtree over a terrain's chunks that picks the level of detail. It builds no nodes yet: the node list is
// what resource searches read, and Build leaves it empty.
class TerrainChunkTree {
public:
    // Parent index of a root node.
    static constexpr u32 kNoParent = 0xFFFFFFFFu;
    // Texture slots of a node.
    enum TextureSlot { kTextureAlbedo = 0, kTextureNormal = 1, kTextureLight = 2, kTextureCount = 3 };

    // One node: its parent and its textures, loaded or only named.
    struct Node {
        Node() : iParent(kNoParent), apTextures{nullptr, nullptr, nullptr} {}
        u32 iParent;                           // kNoParent for a root
        Resource* apTextures[kTextureCount];   // loaded textures, not held here; null when not loaded
        String aTextureNames[kTextureCount];   // texture names; empty for none
    };

    // An empty tree with the default threshold.
    TerrainChunkTree() : fNodeScreenSizeThreshold(0.5f) {}

    // Builds the nodes over the terrain's chunks; false, with no nodes, until the tree is built.
    bool Build(Terrain* terrain) {
        (void)terrain;
        aNodes.RemoveAll(true);
        return false;
    }
    // Rebuilds or reloads what depends on modified chunks and clears their flags; nothing without nodes.
    void UpdateModificationFlags(Terrain* terrain) { (void)terrain; }

    Array<Node> aNodes;               // the nodes, parents before children
    Box oBoundingBox;                 // copy of the terrain's box
    float fNodeScreenSizeThreshold;   // copy of the terrain's threshold
};

}  // namespace EngineCore
}  // namespace Veltane
