#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

class Box;
class File;
class Object;
class Ray3;
class Scene;

// The navigation mesh of one scene: walkable points on a square grid of the
// horizontal plane, each linked to up to eight neighbours and grouped into
// connected clusters. Nodes are kept sorted by x, z and height so that a slice
// table and a binary search on z find a column without any other structure.
// Node indices change with every rebuild, load or clear of the mesh.
class SceneNavigationManager : public CategoryAllocated<16> {
public:
    static constexpr u32 kNone = 0xFFFFFFFFu;
    static constexpr u16 kFlagBorder = 0x0001;
    static constexpr u16 kFlagOccupied = 0x0100;
    static constexpr u16 kFlagDisabled = 0x0200;
    static constexpr u32 kLinkCount = 8;
    static constexpr u8 kFileVersion = 6;

    // One walkable point. Slots 0 to 3 link the axis neighbours at (0, -p), (0, +p), (+p, 0), (-p, 0); slots 4 to 7
    // the diagonal ones at (+p, -p), (+p, +p), (-p, -p), (-p, +p).
    struct Node {
        u16 iFlags;
        u8 iSelected;    // bit 0: selected in the editor
        u8 iSearchMark;  // open or closed mark of the path search
        u32 iCluster;
        float fF;
        float fG;
        float fH;
        Node* pParent;  // path search predecessor; null for the start
        Vector3 vPosition;
        u32 aLinks[kLinkCount];
    };

    // One x slice of the sorted nodes.
    struct LookupEntry {
        float fX;
        u32 iFirstNode;
        u32 iNodeCount;
    };

    // An empty mesh of precision 1.
    SceneNavigationManager();
    // Frees the mesh.
    virtual ~SceneNavigationManager();

    // Links the manager to its scene.
    void SetScene(Scene* scene) { pScene = scene; }
    // Empties the mesh and resets the search marks.
    virtual void Clear();
    // Reads the mesh from the section the caller opened; false (with an empty mesh and an error logged) when the
    // section is cut short or lists more than it holds.
    virtual bool Load(File& file);
    // Writes the mesh inside the section the caller opened; false when a write was lost.
    virtual bool Save(File& file);
    // Replaces this mesh by a copy of the other's, precision included.
    bool Copy(const SceneNavigationManager* other);

    // Returns the node nearest to the point within its x slice and column, or none on an empty mesh or for a point
    // that is not finite.
    u32 FindNearestNode(const Vector3& point) const;
    // Returns the cluster member nearest to the point; cluster none searches the whole mesh.
    u32 FindNearestNodeInCluster(const Vector3& point, u32 cluster) const;
    // Returns a random node, or none on an empty mesh.
    u32 FindRandomNode() const;
    // Returns a random member of the cluster; cluster none draws from the whole mesh.
    u32 FindRandomNodeInCluster(u32 cluster) const;
    // Writes the point of the mesh (nearest node or one of its links) nearest to the point; false on an empty mesh.
    bool FindNearestPoint(const Vector3& point, Vector3& out);
    // Returns the node's normal from its axis neighbours, (0, 1, 0) on flat ground or for a node that is not there.
    Vector3 GetNodeNormalVector(u32 node);
    // The mesh answers no ray casts: false.
    bool LaunchRay(const Ray3& ray) const;
    // Returns the grid spacing.
    float GetPrecision() const { return fPrecision; }
    // Returns the memory the nodes and lookup table take, as the editor reports it.
    u32 ComputeSystemMemoryUsed() const;
    // Appends the path from start to goal, goal first and start last; true when found or start equals goal. On
    // failure, or when either node is not in the mesh, the output is untouched.
    bool FindPath(u32 start, u32 goal, Array<u32>& path);

    // Changes the grid spacing, discarding the mesh, unless it is within 1e-6 of the present one.
    void SetPrecision(float precision);
    // Samples the shape object's surface on the grid and rebuilds; other objects are ignored.
    void Add(Object* object);
    // Appends an unlinked node at the position, as a sampling does; Remesh links it to its neighbours.
    bool AddNode(const Vector3& position) { return aNodes.Add(MakeNode(position)) != Array<Node>::kInvalidIndex; }
    // Deletes the nodes over the shape object and rebuilds; false for an object that is not a shape.
    bool Remove(Object* object);
    // Deletes the selected nodes and rebuilds.
    bool RemoveSelection();
    // Enables or disables every node inside the box, faces included.
    void EnableNodesInBox(const Box& box, bool enable);
    // Sorts, cleans, links and groups the nodes again; true.
    bool Remesh();
    // Rebuilds the x slices of the sorted nodes.
    void BuildLookupTable();
    // Rebuilds the clusters as the connected components of the links, each listed in depth-first order.
    void BuildClusterTable();
    // Floods the cluster of `node` into `cluster`, depth first over slots 0 to 7.
    void BuildClusterTableRecursive(Node* node, Array<u32>& cluster);
    // Returns false when a link names no node; with repair such links become none and the border flag is redone.
    bool CheckIntegrity(bool repair);
    // Nothing to build: true.
    bool BuildLODs() { return true; }
    // The rebuild's order: negative when a sorts before b, positive otherwise (never 0).
    static int NodeSortFunc(const Node* a, const Node* b);

    // Returns the number of nodes.
    u32 GetNodeCount() const { return aNodes.GetCount(); }
    // Returns whether the index names a node.
    bool IsValidNode(u32 node) const { return node < aNodes.GetCount(); }

    Scene* pScene;                 // the owning scene; not held
    Array<Node> aNodes;            // sorted by x, z and height after a rebuild or load
    Array<LookupEntry> aLookupTable;
    Array<Array<u32>> aClusters;   // node indices of each cluster, in flood order
    float fPrecision;
    Array<Node*> aOpenSet;         // the path search's binary heap on f
    u8 iOpenMark;
    u8 iClosedMark;

    static float fEpsilon;  // the sort's and rebuild's tolerance, p/4 of the last rebuild

private:
    SceneNavigationManager(const SceneNavigationManager&) = delete;
    SceneNavigationManager& operator=(const SceneNavigationManager&) = delete;

    // Returns a node with no flags, links or cluster at the position.
    static Node MakeNode(const Vector3& position);
    // Resets the search marks to their first values.
    void ResetMarks();
    // Sorts the nodes with NodeSortFunc, never reading outside the array whatever the comparator answers.
    void SortNodes();
    // Deletes the lower nodes of each column that lie within 1.6 p of the one above, and resets the others.
    void CleanNodes();
    // Links each node to its neighbours on the grid.
    void ConnectNodes();
    // Sets the border flag of every node missing an axis neighbour.
    void FindBorderNodes();
    // Reads the nodes, slices and clusters of a section of the given version; false when it is cut short.
    bool ReadMesh(File& file, u8 version);
    // Returns whether links, slices and clusters all fit the nodes.
    bool IsConsistent() const;
    // Heap operations of the path search.
    void PushOpen(Node* node);
    void RaiseOpen(Node* node);
    Node* PopOpen();
};

}  // namespace EngineCore
}  // namespace Veltane
