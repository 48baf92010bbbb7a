/*
 * Builds and queries a graph of walkable points lying on a regular grid. Shapes are sampled with
 * vertical segments, and Remesh turns the loose points into sorted columns with eight-way links, x
 * slices and clusters of connected nodes. Queries lean on that state: nearest-node lookups need
 * the slices and the sort order, FindPath needs the links. A node is known by its index in aNodes,
 * which a rebuild can change, so indices kept elsewhere may go stale. FindPath writes its search
 * state into the nodes themselves, so two searches must not run on one mesh at the same time.
 */
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"

#include <cmath>
#include <limits>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Timer.h"

namespace Veltane {
namespace EngineCore {

namespace {

using Node = SceneNavigationManager::Node;

// Search marks come in pairs, an even one for open and the odd one after it for closed. 0 is the
// mark of a node no search has touched, so the pairs start above it.
const u8 kFirstMark = 2;
const u8 kLastClosedMark = 255;
// The cost of one step, whatever the grid precision; 14 to 10 approximates the square root of two
// for a diagonal.
const float kAxisCost = 10.0f;
const float kDiagonalCost = 14.0f;
// Slots below this are the four axis links, the rest diagonals. ConnectNodes numbers them so, and
// step costs and border detection rely on it.
const u32 kAxisSlots = 4;
const u32 kNodeMemory = 72;  // what one node costs the editor's memory figure
const u32 kLookupEntryBytes = 12;
const float kColumnCleanHeight = 1.6f;  // in grid steps: a floor this far below another is kept
const float kColumnEpsilon = 1e-6f;
const float kNormalizeEpsilon = 1e-10f;

// Record sizes of the mesh section: version 3 and older hold four links, 4 and 5 eight, 6 adds the cluster.
const u32 kNodeBytesFourLinks = 30;
const u32 kNodeBytesEightLinks = 46;
const u32 kNodeBytesWithCluster = 50;
const u32 kClusterCountBytes = 4;

u32 NodeRecordBytes(u8 version) {
    // Two bytes of flags, three floats of position and four 4-byte links make 30; four more links
    // make 46, and the cluster index makes 50. A change to the record in Save or ReadMesh must be
    // matched here, or the size check on the node count is wrong.
    if (version <= 3) return kNodeBytesFourLinks;
    if (version <= 5) return kNodeBytesEightLinks;
    return kNodeBytesWithCluster;
}

bool NearlyEqual(float a, float b) { return std::fabs(a - b) <= SceneNavigationManager::fEpsilon; }

// The unit vector from a to b, zero for points that coincide.
Vector3 Direction(const Vector3& from, const Vector3& to) {
    const Vector3 d = to - from;
    const float squared = d.GetSquaredLength();
    return squared > kNormalizeEpsilon ? d * (1.0f / Math::Sqrt(squared)) : Vector3();
}

bool CountFits(const File& file, u32 count, u32 entryBytes, const char* what) {
    // Runs before memory is set aside for a count read from the file. The product is taken in 64
    // bits because in 32 it could wrap: 0x40000000 entries of 4 bytes would come out as 0 and seem
    // to fit.
    if (static_cast<u64>(count) * entryBytes <= file.GetReadableSize()) return true;
    Log::ErrorF(kLogCategoryLoadSave, "Navigation mesh lists %u %s, more than its section holds", count, what);
    return false;
}

// Announces a rebuild phase and restarts its timer.
void BeginPhase(Timer& timer, const char* message) {
    Log::Message(kLogCategoryDebug, message);
    if (Kernel* kernel = Kernel::GetInstance()) kernel->RefreshEditorUI();
    timer.Reset();
}

// Reports the phase's whole seconds.
void EndPhase(Timer& timer, const char* format) {
    timer.Update();
    Log::MessageF(kLogCategoryDebug, format, static_cast<int>(timer.GetElapsed()));
    if (Kernel* kernel = Kernel::GetInstance()) kernel->RefreshEditorUI();
}

// The first and last grid lines that cover [low, high] on one axis.
void GridRange(float low, float high, float precision, float& first, float& last) {
    // Lines are multiples of the precision counted from the world origin, not from the box, so
    // samples of different objects fall on the same columns. With precision 0.5, the range -0.3 to
    // 2.2 gives -0.5 and 2.5.
    first = std::floor(low / precision) * precision;
    last = std::ceil(high / precision) * precision;
}

// Returns whether the vertical segment hits the shape; the distance from its top in `distance`.
bool HitsShape(const ObjectShapeAttributes* shape, const Vector3& top, float length, float& distance) {
    u32 subset = 0;
    float squared = 0.0f;
    if (!shape->SearchNearestIntersectingMeshSubset(Ray3(top, top - Vector3(0.0f, length, 0.0f)), subset, &squared,
                                                    nullptr))
        return false;
    // The shape reports a squared distance; callers subtract the plain one from the top to get the
    // height of the hit.
    distance = Math::Sqrt(squared);
    return true;
}

}  // namespace

// The tolerance for calling two coordinates equal, a quarter of a grid step. It is static because
// the sort comparator has no mesh to ask, and is therefore shared by all meshes: Remesh sets it
// from its own precision before the steps that compare positions.
float SceneNavigationManager::fEpsilon = 0.25f;

SceneNavigationManager::SceneNavigationManager()
    : pScene(nullptr), fPrecision(1.0f), iOpenMark(kFirstMark), iClosedMark(kFirstMark + 1) {}

SceneNavigationManager::~SceneNavigationManager() {
    aOpenSet.RemoveAll(true);
    aClusters.RemoveAll(true);
    aLookupTable.RemoveAll(true);
    aNodes.RemoveAll(true);
}

void SceneNavigationManager::ResetMarks() {
    iOpenMark = kFirstMark;
    iClosedMark = kFirstMark + 1;
}

void SceneNavigationManager::Clear() {
    aNodes.RemoveAll(true);
    aLookupTable.RemoveAll(true);
    aClusters.RemoveAll(true);
    aOpenSet.RemoveAll(true);
    ResetMarks();
}

SceneNavigationManager::Node SceneNavigationManager::MakeNode(const Vector3& position) {
    // Zeroing covers the flags and search fields, but links and cluster need kNone, since 0 is a
    // valid index.
    Node node = {};
    node.iCluster = kNone;
    node.vPosition = position;
    for (u32 slot = 0; slot < kLinkCount; ++slot) node.aLinks[slot] = kNone;
    return node;
}

// ---------------------------------------------------------------------------------------------------------------
// Scene file section

bool SceneNavigationManager::Load(File& file) {
    Clear();
    u8 version = 0;
    file >> version;
    if (file.HasReadError() || !ReadMesh(file, version)) {
        Log::Error(kLogCategoryLoadSave, "Navigation mesh section is damaged: the scene has no navigation mesh");
        Clear();
        return false;
    }
    // Links, slices and clusters of an older file are rebuilt, so what counts from it is the node
    // positions and, from version 3 on, the precision. Before that the mesh's present precision
    // stands.
    if (version < kFileVersion) {
        Remesh();
    } else if (!IsConsistent()) {
        Log::Warning(kLogCategoryLoadSave, "Navigation mesh links, slices or clusters do not fit its nodes: rebuilt");
        Remesh();
    }
    return true;
}

bool SceneNavigationManager::ReadMesh(File& file, u8 version) {
    if (version > 2) file >> fPrecision;
    u32 count = 0;
    file >> count;
    if (file.HasReadError() || !CountFits(file, count, NodeRecordBytes(version), "nodes")) return false;
    // The array gets its full size at once, so the loop below fills entries in place and no node
    // is added one by one.
    if (aNodes.AddEmpty(count, false) == Array<Node>::kInvalidIndex) return false;
    const u32 links = version <= 3 ? kAxisSlots : kLinkCount;
    for (u32 i = 0; i < count; ++i) {
        Node node = MakeNode(Vector3());
        file >> node.iFlags >> node.vPosition.x >> node.vPosition.y >> node.vPosition.z;
        for (u32 slot = 0; slot < links; ++slot) file >> node.aLinks[slot];
        if (version > 5) file >> node.iCluster;
        // Occupied and disabled describe a running scene, so saved values are dropped; otherwise
        // nodes could stay taken by walkers that are not there.
        node.iFlags &= static_cast<u16>(~(kFlagOccupied | kFlagDisabled));
        aNodes[i] = node;
    }
    if (version >= 2) {
        file >> count;
        if (file.HasReadError() || !CountFits(file, count, kLookupEntryBytes, "slices")) return false;
        for (u32 i = 0; i < count; ++i) {
            LookupEntry entry = {};
            file >> entry.fX >> entry.iFirstNode >> entry.iNodeCount;
            aLookupTable.Add(entry);
        }
    }
    if (version >= 6) {
        file >> count;
        // A cluster takes at least its own 4-byte member count, which bounds the number of
        // clusters; each member list is then checked by itself before it is allocated.
        if (file.HasReadError() || !CountFits(file, count, kClusterCountBytes, "clusters")) return false;
        for (u32 k = 0; k < count && !file.HasReadError(); ++k) {
            u32 members = 0;
            file >> members;
            if (file.HasReadError() || !CountFits(file, members, sizeof(u32), "cluster nodes")) return false;
            Array<u32> cluster;
            if (cluster.AddEmpty(members, false) == Array<u32>::kInvalidIndex) return false;
            for (u32 m = 0; m < members; ++m) file >> cluster[m];
            aClusters.Add(cluster);
        }
    }
    return !file.HasReadError();
}

// Checks what queries index without looking: links, cluster indices, slice ranges and cluster
// members must stay inside their arrays. An empty slice is refused because FindNearestNode
// computes its last node as first + count - 1. The sum is taken in 64 bits so that a huge first
// node cannot wrap back into range.
bool SceneNavigationManager::IsConsistent() const {
    const u32 count = aNodes.GetCount();
    for (u32 i = 0; i < count; ++i) {
        for (u32 slot = 0; slot < kLinkCount; ++slot) {
            if (aNodes[i].aLinks[slot] != kNone && aNodes[i].aLinks[slot] >= count) return false;
        }
        if (aNodes[i].iCluster != kNone && aNodes[i].iCluster >= aClusters.GetCount()) return false;
    }
    for (u32 e = 0; e < aLookupTable.GetCount(); ++e) {
        const LookupEntry& entry = aLookupTable[e];
        if (entry.iNodeCount == 0 || static_cast<u64>(entry.iFirstNode) + entry.iNodeCount > count) return false;
    }
    if (count != 0 && aLookupTable.GetCount() == 0) return false;
    for (u32 k = 0; k < aClusters.GetCount(); ++k) {
        for (u32 m = 0; m < aClusters[k].GetCount(); ++m) {
            if (aClusters[k][m] >= count) return false;
        }
    }
    return true;
}

// Field order and widths must match ReadMesh, which has no tags to go by. Search marks, parents
// and costs are left out, as they mean nothing after the search that wrote them.
bool SceneNavigationManager::Save(File& file) {
    file << kFileVersion << fPrecision << aNodes.GetCount();
    for (u32 i = 0; i < aNodes.GetCount(); ++i) {
        const Node& node = aNodes[i];
        file << node.iFlags << node.vPosition.x << node.vPosition.y << node.vPosition.z;
        for (u32 slot = 0; slot < kLinkCount; ++slot) file << node.aLinks[slot];
        file << node.iCluster;
    }
    file << aLookupTable.GetCount();
    for (u32 e = 0; e < aLookupTable.GetCount(); ++e) {
        file << aLookupTable[e].fX << aLookupTable[e].iFirstNode << aLookupTable[e].iNodeCount;
    }
    file << aClusters.GetCount();
    for (u32 k = 0; k < aClusters.GetCount(); ++k) {
        file << aClusters[k].GetCount();
        for (u32 m = 0; m < aClusters[k].GetCount(); ++m) file << aClusters[k][m];
    }
    return !file.HasWriteError();
}

bool SceneNavigationManager::Copy(const SceneNavigationManager* other) {
    // Copying onto itself must stop here, since Clear below would empty the source; it counts as a
    // success, a null source as a failure.
    if (!other || other == this) return other != nullptr;
    Clear();
    fPrecision = other->fPrecision;
    if (!aNodes.Copy(other->aNodes) || !aLookupTable.Copy(other->aLookupTable) || !aClusters.Copy(other->aClusters))
        return false;
    // The records come whole, search fields included: marks that match this mesh's restarted ones would pass for
    // open or closed nodes, and parents point into the other mesh. The copy starts with no search behind it.
    for (u32 i = 0; i < aNodes.GetCount(); ++i) {
        Node& node = aNodes[i];
        node.iSearchMark = 0;
        node.fF = node.fG = node.fH = 0.0f;
        node.pParent = nullptr;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Queries

u32 SceneNavigationManager::FindNearestNode(const Vector3& point) const {
    const u32 slices = aLookupTable.GetCount();
    // A point that is not finite is near no node: NaN would settle on whatever node the comparisons fall to.
    if (slices == 0 || !(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z))) return kNone;
    // Slices are in ascending x, and a point beyond the last keeps this default. Between two
    // slices the nearer wins: with slices at 3 and 4, x = 3.4 takes the first, while 3.5, an exact
    // tie, takes the second.
    u32 slice = slices - 1;
    if (point.x <= aLookupTable[0].fX) {
        slice = 0;
    } else {
        for (u32 i = 0; i + 1 < slices; ++i) {
            const float left = aLookupTable[i].fX;
            const float right = aLookupTable[i + 1].fX;
            if (left <= point.x && point.x <= right) {
                slice = std::fabs(left - point.x) < std::fabs(right - point.x) ? i : i + 1;
                break;
            }
        }
    }
    u32 lo = aLookupTable[slice].iFirstNode;
    u32 hi = lo + aLookupTable[slice].iNodeCount - 1;
    u32 found = lo;
    // Nodes of a slice run in ascending z, so this is a binary search. Past the two end tests the
    // point lies strictly between lo and hi, and halving keeps it so until they are neighbours.
    // The nearer then wins, lo on a tie: between z = 2 and z = 3, a point at 2.4 gives the node at
    // 2.
    for (;;) {
        if (point.z <= aNodes[lo].vPosition.z) {
            found = lo;
            break;
        }
        if (point.z >= aNodes[hi].vPosition.z) {
            found = hi;
            break;
        }
        if (hi <= lo + 1) {  // also a one-node slice the tests above could not settle (a NaN z)
            found = std::fabs(aNodes[lo].vPosition.z - point.z) > std::fabs(aNodes[hi].vPosition.z - point.z) ? hi : lo;
            break;
        }
        const u32 mid = lo + (hi - lo) / 2;
        if (point.z <= aNodes[mid].vPosition.z) hi = mid;
        else lo = mid;
    }
    // Floors of the same column follow the node found: the one nearest in height wins.
    const Vector3& column = aNodes[found].vPosition;
    u32 best = found;
    float bestDy = std::fabs(column.y - point.y);
    for (u32 k = found + 1; k < aNodes.GetCount(); ++k) {
        const Vector3& p = aNodes[k].vPosition;
        if (std::fabs(p.x - column.x) > kColumnEpsilon || std::fabs(p.z - column.z) > kColumnEpsilon) break;
        const float dy = std::fabs(p.y - point.y);
        if (dy < bestDy) {
            best = k;
            bestDy = dy;
        }
    }
    return best;
}

u32 SceneNavigationManager::FindNearestNodeInCluster(const Vector3& point, u32 cluster) const {
    // Without a cluster the sliced search serves. Within one, the members are in no spatial order,
    // so each has to be measured.
    if (cluster == kNone) return FindNearestNode(point);
    if (cluster >= aClusters.GetCount()) return kNone;
    const Array<u32>& members = aClusters[cluster];
    u32 best = kNone;
    // In double: a point far out (1e20 away) squares past the float range, and every member would then be at an
    // infinite distance, nearer than none. NaN stays nearer than nothing.
    double bestDistance = std::numeric_limits<double>::infinity();
    for (u32 m = 0; m < members.GetCount(); ++m) {
        const Vector3& at = aNodes[members[m]].vPosition;
        const double dx = double(at.x) - point.x, dy = double(at.y) - point.y, dz = double(at.z) - point.z;
        const double d = dx * dx + dy * dy + dz * dz;
        if (d < bestDistance) {
            best = members[m];
            bestDistance = d;
        }
    }
    return best;
}

u32 SceneNavigationManager::FindRandomNode() const {
    if (aNodes.GetCount() == 0) return kNone;
    // Scaling by count - 1 keeps the index in range even for a draw of exactly 1, and the cast
    // rounds down: among 5 nodes a draw of 0.6 gives 2.4, thus node 2.
    return static_cast<u32>(static_cast<float>(aNodes.GetCount() - 1) * Math::Rand());
}

u32 SceneNavigationManager::FindRandomNodeInCluster(u32 cluster) const {
    if (cluster == kNone) return FindRandomNode();
    if (aNodes.GetCount() == 0 || cluster >= aClusters.GetCount() || aClusters[cluster].GetCount() == 0) return kNone;
    const Array<u32>& members = aClusters[cluster];
    return members[static_cast<u32>(static_cast<float>(members.GetCount() - 1) * Math::Rand())];
}

bool SceneNavigationManager::FindNearestPoint(const Vector3& point, Vector3& out) {
    const u32 n = FindNearestNode(point);
    if (n == kNone) return false;
    const Node& node = aNodes[n];
    out = node.vPosition;
    float best = (point - out).GetLength();
    for (u32 slot = 0; slot < kLinkCount; ++slot) {
        if (node.aLinks[slot] == kNone) continue;
        const Vector3& m = aNodes[node.aLinks[slot]].vPosition;
        // Projects the point on the link and clamps the result to its ends. For a link from the
        // origin to (1, 0, 0) and the point (0.3, 0.5, 0), t is 0.3 and the candidate (0.3, 0, 0)
        // lies 0.5 away, nearer than the node at about 0.58. For a link of no length the direction
        // is zero and the candidate is the node itself.
        const Vector3 d = Direction(node.vPosition, m);
        const float t = (point - node.vPosition).Dot(d);
        const Vector3 candidate = t < 0.0f ? node.vPosition : t > (m - node.vPosition).GetLength() ? m : node.vPosition + d * t;
        const float distance = (point - candidate).GetLength();
        if (distance < best) {
            best = distance;
            out = candidate;
        }
    }
    return true;
}

Vector3 SceneNavigationManager::GetNodeNormalVector(u32 index) {
    const Vector3 up(0.0f, 1.0f, 0.0f);
    if (!IsValidNode(index)) return up;
    const Node& node = aNodes[index];
    // The axis neighbours in turning order, -z, +x, +z, -x and back to -z, so that consecutive
    // entries span a corner. In this order the cross products on level ground point up; reversing
    // it would turn the normal over. Corners with a missing neighbour add nothing, and a node
    // without a full corner gets the plain up vector.
    static const u32 kAround[] = {0, 2, 1, 3, 0};
    Vector3 sum;
    for (u32 k = 0; k + 1 < sizeof(kAround) / sizeof(kAround[0]); ++k) {
        const u32 a = node.aLinks[kAround[k]];
        const u32 b = node.aLinks[kAround[k + 1]];
        if (a == kNone || b == kNone) continue;
        sum += Direction(aNodes[a].vPosition, node.vPosition).Cross(Direction(node.vPosition, aNodes[b].vPosition));
    }
    if (sum.x == 0.0f && sum.y == 0.0f && sum.z == 0.0f) return up;
    return sum.GetNormalized();
}

bool SceneNavigationManager::LaunchRay(const Ray3&) const { return false; }

u32 SceneNavigationManager::ComputeSystemMemoryUsed() const {
    return aNodes.GetCount() * kNodeMemory + aLookupTable.GetCount() * kLookupEntryBytes;
}

// ---------------------------------------------------------------------------------------------------------------
// Path search

void SceneNavigationManager::PushOpen(Node* node) {
    // A binary heap by f, smallest at the root, parent of i at (i - 1) / 2. The data pointer is
    // fetched after the add, which may move the array.
    u32 i = aOpenSet.Add(node);
    Node** heap = aOpenSet.GetData();
    // Among equal f the newest node rises.
    while (i > 0) {
        const u32 parent = (i - 1) / 2;
        if (!(node->fF <= heap[parent]->fF)) break;
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = node;
}

void SceneNavigationManager::RaiseOpen(Node* node) {
    Node** heap = aOpenSet.GetData();
    // The heap keeps no positions in the nodes, so the entry is found by a linear scan. Its f has
    // just dropped, so it can only need to move towards the root. Unlike a new node, it does not
    // pass a parent of equal f.
    u32 i = 0;
    while (i < aOpenSet.GetCount() && heap[i] != node) ++i;
    if (i == aOpenSet.GetCount()) return;
    while (i > 0) {
        const u32 parent = (i - 1) / 2;
        if (!(node->fF < heap[parent]->fF)) break;
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = node;
}

SceneNavigationManager::Node* SceneNavigationManager::PopOpen() {
    // The caller must have checked that the heap is not empty, as count - 1 would wrap. The last
    // entry fills the gap at the root and sinks, the smaller child moving up at each step. On
    // equal children the right one is taken, and the sinking entry also goes below a child of
    // equal f.
    Node** heap = aOpenSet.GetData();
    Node* root = heap[0];
    const u32 count = aOpenSet.GetCount() - 1;
    Node* moved = heap[count];
    aOpenSet.RemoveAt(count, 1);
    if (count == 0) return root;
    u32 i = 0;
    for (;;) {
        const u32 first = 2 * i + 1;
        if (first >= count) break;
        u32 child = first;
        if (first + 1 < count && heap[first + 1]->fF <= heap[first]->fF) child = first + 1;
        if (moved->fF < heap[child]->fF) break;
        heap[i] = heap[child];
        i = child;
    }
    heap[i] = moved;
    return root;
}

// On success the nodes are appended goal first and start last, behind whatever the array already
// holds, so callers pass an empty one. When start and goal are the same node it returns true and
// adds nothing.
bool SceneNavigationManager::FindPath(u32 start, u32 goal, Array<u32>& path) {
    // Indices held by controllers and scripts go stale when the mesh changes: one past the nodes names none.
    if (!IsValidNode(start) || !IsValidNode(goal)) return false;
    if (start == goal) return true;

    // A new pair of marks makes those of earlier searches count as untouched, without a pass over
    // the nodes. The pairs run 4 and 5, 6 and 7, and so on; when the closed mark reaches 255,
    // nodes are wiped to 0 and the search runs with 2 and 3, before the byte could wrap.
    iOpenMark += 2;
    iClosedMark += 2;
    if (iClosedMark == kLastClosedMark) {
        for (u32 i = 0; i < aNodes.GetCount(); ++i) aNodes[i].iSearchMark = 0;
        ResetMarks();
    }

    // Open set and parent links hold pointers into this array, so nodes must not be added or
    // removed while a search runs.
    Node* nodes = aNodes.GetData();
    Node* goalNode = nodes + goal;
    Node* startNode = nodes + start;
    startNode->fG = startNode->fH = startNode->fF = 0.0f;
    startNode->pParent = nullptr;
    aOpenSet.RemoveAll(false);
    PushOpen(startNode);

    // Ends once the goal has been opened, without waiting for it to be popped. An empty heap means
    // no route; a disabled goal ends that way too, since disabled nodes are not opened. The start
    // node's own disabled flag is not looked at.
    while (goalNode->iSearchMark != iOpenMark) {
        if (aOpenSet.GetCount() == 0) return false;
        Node* current = PopOpen();
        current->iSearchMark = iClosedMark;
        for (u32 slot = 0; slot < kLinkCount; ++slot) {
            const u32 link = current->aLinks[slot];
            if (link == kNone) continue;
            Node* n = nodes + link;
            if (n->iSearchMark == iClosedMark || (n->iFlags & kFlagDisabled)) continue;
            const float g = current->fG + (slot < kAxisSlots ? kAxisCost : kDiagonalCost);
            if (n->iSearchMark == iOpenMark) {
                // A cheaper way to a node already waiting: its f falls, so the heap must be put in
                // order at once. The estimate fH depends on the node and the goal alone and can
                // stay.
                if (g < n->fG) {
                    n->pParent = current;
                    n->fG = g;
                    n->fF = g + n->fH;
                    RaiseOpen(n);
                }
            } else {
                n->pParent = current;
                n->fG = g;
                // The estimate is the distance along x plus that along z, in world units, times
                // the axis cost: a node 3 and 4 units off gets 70. Height plays no part.
                n->fH = kAxisCost * (std::fabs(n->vPosition.x - goalNode->vPosition.x) +
                                     std::fabs(n->vPosition.z - goalNode->vPosition.z));
                n->fF = g + n->fH;
                n->iSearchMark = iOpenMark;
                PushOpen(n);
            }
        }
    }

    // Parents lead from the goal back to the start, whose null parent ends the walk. NAVController
    // takes its next node from the end of the array and relies on this order.
    for (const Node* n = goalNode; n; n = n->pParent) path.Add(static_cast<u32>(n - nodes));
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Editing

void SceneNavigationManager::SetPrecision(float precision) {
    if (std::fabs(precision - fPrecision) < 1e-6f) return;
    fPrecision = precision;
    // Nodes laid out on the old step would not sit one new step apart and could not be linked, so
    // the mesh is emptied and its objects have to be added again.
    Clear();
}

void SceneNavigationManager::Add(Object* object) {
    if (!object || !object->IsKindOf(Object::kTypeShape)) return;
    const auto* shape = static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    if (!shape) return;
    Log::Message(kLogCategoryDebug, "Navigation mesh : adding object...");
    const Box& box = object->oBoundingBox;
    const float d = (box.max - box.min).GetLength();
    // The segment starts one box diagonal above the centre and is two diagonals long, so it passes
    // through the box's full height. For a box from (0, 0, 0) to (3, 4, 0) the diagonal is 5 and
    // the centre height 2: it runs from 7 down to -3. The hit nearest the top becomes the node, so
    // one object gives a grid column at most one.
    const float top = (box.min.y + box.max.y) * 0.5f + d;
    float firstX, lastX, firstZ, lastZ;
    GridRange(box.min.x, box.max.x, fPrecision, firstX, lastX);
    GridRange(box.min.z, box.max.z, fPrecision, firstZ, lastZ);
    // Counting steps from the first line keeps every sample an exact multiple of p, so the rebuild can link them.
    const s64 stepsX = static_cast<s64>(std::lround((lastX - firstX) / fPrecision));
    const s64 stepsZ = static_cast<s64>(std::lround((lastZ - firstZ) / fPrecision));
    for (s64 ix = 0; ix <= stepsX; ++ix) {
        for (s64 iz = 0; iz <= stepsZ; ++iz) {
            const float x = firstX + static_cast<float>(ix) * fPrecision;
            const float z = firstZ + static_cast<float>(iz) * fPrecision;
            float distance = 0.0f;
            if (HitsShape(shape, Vector3(x, top, z), 2.0f * d, distance)) aNodes.Add(MakeNode(Vector3(x, top - distance, z)));
        }
    }
    Log::Message(kLogCategoryDebug, "Navigation mesh : object added");
    // The new nodes were merely appended, without links, slices or clusters; the rebuild merges
    // them with those already there.
    Remesh();
}

bool SceneNavigationManager::Remove(Object* object) {
    if (!object || !object->IsKindOf(Object::kTypeShape)) return false;
    const auto* shape = static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    if (!shape) return false;
    const Box& box = object->oBoundingBox;
    const float d = (box.max - box.min).GetLength();
    const float top = (box.min.y + box.max.y) * 0.5f + d;
    u32 kept = 0;
    for (u32 i = 0; i < aNodes.GetCount(); ++i) {
        float distance = 0.0f;
        const Vector3& p = aNodes[i].vPosition;
        // Casts the same vertical segment as Add, but at the node's own column. The node's height
        // is not compared, so nodes on other floors of that column go as well.
        if (HitsShape(shape, Vector3(p.x, top, p.z), 2.0f * d, distance)) continue;
        aNodes[kept++] = aNodes[i];
    }
    aNodes.RemoveAt(kept, aNodes.GetCount() - kept);
    return Remesh();
}

bool SceneNavigationManager::RemoveSelection() {
    // Runs backwards, so that removing a node does not shift those still to be looked at.
    for (u32 i = aNodes.GetCount(); i-- > 0;) {
        if (aNodes[i].iSelected & 1) aNodes.RemoveAt(i, 1);
    }
    return Remesh();
}

void SceneNavigationManager::EnableNodesInBox(const Box& box, bool enable) {
    for (u32 i = 0; i < aNodes.GetCount(); ++i) {
        Node& node = aNodes[i];
        const Vector3& p = node.vPosition;
        // The faces of the box count as inside. Links stay as they are, since FindPath skips
        // disabled nodes by their flag, so no rebuild is needed. A later rebuild makes the nodes
        // anew and loses the flag.
        const bool inside = p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y &&
                            p.z >= box.min.z && p.z <= box.max.z;
        if (!inside) continue;
        if (enable) node.iFlags &= static_cast<u16>(~kFlagDisabled);
        else node.iFlags |= kFlagDisabled;
    }
}

// Orders by x, then z, both ascending, with coordinates within a quarter step taken as equal, so
// that small deviations do not split a column. Slices, the search by z, column cleaning and the
// neighbour scan depend on this order. It does not return 0.
int SceneNavigationManager::NodeSortFunc(const Node* a, const Node* b) {
    const Vector3& pa = a->vPosition;
    const Vector3& pb = b->vPosition;
    if (pa.x < pb.x - fEpsilon) return -1;
    if (pa.x > pb.x + fEpsilon) return 1;
    if (pa.z < pb.z - fEpsilon) return -1;
    if (pa.z > pb.z + fEpsilon) return 1;
    // Within a column, top to bottom.
    return pa.y > pb.y - fEpsilon ? -1 : 1;
}

void SceneNavigationManager::SortNodes() {
    // The comparator is no strict order (within a column two close heights both sort first), which a quicksort may
    // answer by running off the array: a merge sort only ever compares elements it holds.
    const u32 count = aNodes.GetCount();
    if (count < 2) return;
    Array<Node> scratch;
    if (scratch.AddEmpty(count, false) == Array<Node>::kInvalidIndex) return;
    Node* from = aNodes.GetData();
    Node* to = scratch.GetData();
    // Merges runs of 1, 2, 4 and so on, swapping the two buffers after each pass. Five nodes need
    // three passes, so the result ends in the scratch array and is copied back below.
    for (u32 width = 1; width < count; width *= 2) {
        for (u32 left = 0; left < count; left += 2 * width) {
            const u32 middle = left + width < count ? left + width : count;
            const u32 right = middle + width < count ? middle + width : count;
            u32 i = left, j = middle, k = left;
            while (i < middle && j < right) to[k++] = NodeSortFunc(&from[i], &from[j]) < 0 ? from[i++] : from[j++];
            while (i < middle) to[k++] = from[i++];
            while (j < right) to[k++] = from[j++];
        }
        Node* swap = from;
        from = to;
        to = swap;
    }
    if (from != aNodes.GetData()) {
        for (u32 i = 0; i < count; ++i) aNodes[i] = from[i];
    }
}

// Keeps the top node of a column and drops those less than 1.6 grid steps below it; the next one
// kept becomes the new reference. With precision 1 and heights 5, 4 and 3, the 4 goes and the 3
// stays, as 5 is not below 4.6. It needs sorted nodes, because leaving the column ends the inner
// loop.
void SceneNavigationManager::CleanNodes() {
    const float drop = kColumnCleanHeight * fPrecision;
    const u32 count = aNodes.GetCount();
    Array<u8> deleted;
    if (deleted.AddEmpty(count, false) == Array<u8>::kInvalidIndex) return;
    for (u32 i = 0; i < count; ++i) deleted[i] = 0;
    for (u32 i = 0; i < count; ++i) {
        if (deleted[i]) continue;
        Node& node = aNodes[i];
        // Everything but the position is reset. Links held indices from before the sort, and
        // ConnectNodes writes just the slots it finds a neighbour for, so old ones would survive.
        node = MakeNode(node.vPosition);
        for (u32 j = i + 1; j < count; ++j) {
            if (deleted[j]) continue;
            const Vector3& p = aNodes[j].vPosition;
            if (!NearlyEqual(p.x, node.vPosition.x) || !NearlyEqual(p.z, node.vPosition.z)) break;
            if (node.vPosition.y < p.y + drop) deleted[j] = 1;
        }
    }
    u32 kept = 0;
    for (u32 i = 0; i < count; ++i) {
        if (!deleted[i]) aNodes[kept++] = aNodes[i];
    }
    aNodes.RemoveAt(kept, count - kept);
}

void SceneNavigationManager::ConnectNodes() {
    const float p = fPrecision;
    // Signed, so that the backward scan can pass 0 and end at -1.
    const s64 count = aNodes.GetCount();
    for (s64 i = 0; i < count; ++i) {
        Node& node = aNodes[static_cast<u32>(i)];
        node.iFlags &= static_cast<u16>(~kFlagBorder);
        const Vector3 a = node.vPosition;
        u32 filled = 0;
        // Returns false when the scan in this direction must stop.
        auto consider = [&](s64 j) {
            const Vector3& b = aNodes[static_cast<u32>(j)].vPosition;
            // Neighbours must differ in height by less than one grid step; a steeper one is passed
            // over, but the scan goes on, as another floor of its column may fit.
            if (std::fabs(a.y - b.y) >= p) return true;
            u32 slot = kNone;
            // Slots: 0 is -z, 1 is +z, 2 is +x and 3 is -x; 4 and 5 are the diagonals at +x
            // towards -z and +z, 6 and 7 those at -x in the same order. FindPath and
            // GetNodeNormalVector read the slots by these numbers.
            if (NearlyEqual(b.z, a.z)) {
                if (NearlyEqual(b.x, a.x + p)) slot = 2;
                else if (NearlyEqual(b.x, a.x - p)) slot = 3;
            } else if (NearlyEqual(b.x, a.x)) {
                if (NearlyEqual(b.z, a.z + p)) slot = 1;
                else if (NearlyEqual(b.z, a.z - p)) slot = 0;
            } else if (NearlyEqual(b.x, a.x + p)) {
                if (NearlyEqual(b.z, a.z + p)) slot = 5;
                else if (NearlyEqual(b.z, a.z - p)) slot = 4;
            } else if (NearlyEqual(b.x, a.x - p)) {
                if (NearlyEqual(b.z, a.z + p)) slot = 7;
                else if (NearlyEqual(b.z, a.z - p)) slot = 6;
            } else {
                // This x is neither the node's own nor one step away. As nodes are sorted by x,
                // going further this way leads away from possible neighbours.
                return false;
            }
            if (slot != kNone) {
                node.aLinks[slot] = static_cast<u32>(j);
                ++filled;
            }
            return true;
        };
        for (s64 j = i + 1; j < count && filled < kLinkCount; ++j) {
            if (!consider(j)) break;
        }
        for (s64 j = i - 1; j >= 0 && filled < kLinkCount; --j) {
            if (!consider(j)) break;
        }
    }
}

void SceneNavigationManager::FindBorderNodes() {
    for (u32 i = 0; i < aNodes.GetCount(); ++i) {
        Node& node = aNodes[i];
        // One missing axis neighbour makes a border node; missing diagonals do not. ConnectNodes
        // has cleared the flag before.
        for (u32 slot = 0; slot < kAxisSlots; ++slot) {
            if (node.aLinks[slot] == kNone) node.iFlags |= kFlagBorder;
        }
    }
}

// The order of the steps matters. Cleaning needs sorted columns, linking needs the final indices
// that cleaning leaves, borders and clusters are read off the links, and slices need the sorted,
// cleaned array. Nodes are renumbered and their flags reset, so whoever adds, removes or loads
// nodes calls this last, and holders of indices must check them again.
bool SceneNavigationManager::Remesh() {
    Timer timer;
    BeginPhase(timer, "Navigation mesh : sorting nodes...");
    fEpsilon = fPrecision * 0.25f;
    SortNodes();
    EndPhase(timer, "Navigation mesh : sorted nodes in %ds");
    BeginPhase(timer, "Navigation mesh : cleaning nodes...");
    CleanNodes();
    EndPhase(timer, "Navigation mesh : cleaned nodes in %ds");
    BeginPhase(timer, "Navigation mesh : connecting nodes...");
    ConnectNodes();
    EndPhase(timer, "Navigation mesh : connected nodes in %ds");
    BeginPhase(timer, "Navigation mesh : finding border nodes...");
    FindBorderNodes();
    EndPhase(timer, "Navigation mesh : found border nodes in %ds");
    BeginPhase(timer, "Navigation mesh : building lookup table...");
    BuildLookupTable();
    EndPhase(timer, "Navigation mesh : built lookup table in %ds");
    BeginPhase(timer, "Navigation mesh : building clusters table...");
    BuildClusterTable();
    EndPhase(timer, "Navigation mesh : built clusters table in %ds");
    BeginPhase(timer, "Navigation mesh : checking integrity...");
    CheckIntegrity(true);
    EndPhase(timer, "Navigation mesh : checked integrity in %ds");
    Log::MessageF(kLogCategoryDebug, "Navigation mesh updated : %d nodes (%dKo+%dKo)", static_cast<int>(aNodes.GetCount()),
                  static_cast<int>(aNodes.GetCount() * kNodeMemory / 1024),
                  static_cast<int>(aLookupTable.GetCount() * kLookupEntryBytes / 1024));
    if (Kernel* kernel = Kernel::GetInstance()) kernel->RefreshEditorUI();
    return true;
}

void SceneNavigationManager::BuildLookupTable() {
    aLookupTable.RemoveAll(false);
    const float tolerance = fPrecision * 0.25f;
    for (u32 i = 0; i < aNodes.GetCount(); ++i) {
        const float x = aNodes[i].vPosition.x;
        // A slice is a run of nodes whose x stays within a quarter step of its first node's. With
        // precision 1, x values 0, 0.1 and 1 give the slice at 0 with two nodes and the slice at
        // 1, starting at node 2, with one. The array must be sorted, or one column would be split
        // over several slices.
        if (i > 0 && x <= aLookupTable[aLookupTable.GetCount() - 1].fX + tolerance) {
            ++aLookupTable[aLookupTable.GetCount() - 1].iNodeCount;
        } else {
            const LookupEntry entry = {x, i, 1};
            aLookupTable.Add(entry);
        }
    }
}

void SceneNavigationManager::BuildClusterTable() {
    aClusters.RemoveAll(false);
    // kNone serves as the mark for not yet visited, so old cluster numbers must go before the fill
    // starts.
    for (u32 i = 0; i < aNodes.GetCount(); ++i) aNodes[i].iCluster = kNone;
    for (u32 i = 0; i < aNodes.GetCount(); ++i) {
        if (aNodes[i].iCluster != kNone) continue;
        // The number is given before the cluster is stored, because the fill passes it on from
        // node to node; the Add below then puts the list at that same index. A node without links
        // forms a cluster of its own.
        aNodes[i].iCluster = aClusters.GetCount();
        Array<u32> cluster;
        cluster.Add(i);
        BuildClusterTableRecursive(&aNodes[i], cluster);
        aClusters.Add(cluster);
    }
}

void SceneNavigationManager::BuildClusterTableRecursive(Node* node, Array<u32>& cluster) {
    // An explicit stack of (node, next slot): a cluster can be as deep as it is large, more than a thread's stack.
    struct Frame {
        Node* pNode;
        u32 iSlot;
    };
    Array<Frame> stack;
    stack.Add(Frame{node, 0});
    while (stack.GetCount() != 0) {
        Frame& frame = stack[stack.GetCount() - 1];
        if (frame.iSlot == kLinkCount) {
            stack.RemoveAt(stack.GetCount() - 1, 1);
            continue;
        }
        // The slot is advanced before the neighbour is pushed, so that the frame goes on with its
        // next link when it comes back on top. The push comes last in the loop because it may move
        // the stack and leave the frame reference dangling.
        const u32 link = frame.pNode->aLinks[frame.iSlot++];
        if (link == kNone || link >= aNodes.GetCount() || aNodes[link].iCluster != kNone) continue;
        // Numbering a node as soon as it is found keeps it from being listed or pushed twice when
        // several links lead to it.
        aNodes[link].iCluster = frame.pNode->iCluster;
        cluster.Add(link);
        stack.Add(Frame{&aNodes[link], 0});
    }
}

// The result tells how the mesh was found: false when a link pointed past the nodes, even if it
// has been repaired. Repair empties such a slot and works out the border flag afresh, since a lost
// axis link turns the node into a border node.
bool SceneNavigationManager::CheckIntegrity(bool repair) {
    // An empty slot is sound: only a link past the nodes is a fault.
    bool sound = true;
    for (u32 i = 0; i < aNodes.GetCount(); ++i) {
        Node& node = aNodes[i];
        bool broken = false;
        for (u32 slot = 0; slot < kLinkCount; ++slot) {
            if (node.aLinks[slot] == kNone || node.aLinks[slot] < aNodes.GetCount()) continue;
            broken = true;
            if (repair) node.aLinks[slot] = kNone;
        }
        sound = sound && !broken;
        if (broken && repair) {
            node.iFlags &= static_cast<u16>(~kFlagBorder);
            for (u32 slot = 0; slot < kAxisSlots; ++slot) {
                if (node.aLinks[slot] == kNone) node.iFlags |= kFlagBorder;
            }
        }
    }
    return sound;
}

}  // namespace EngineCore
}  // namespace Veltane
