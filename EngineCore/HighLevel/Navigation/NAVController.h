#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

class File;
class Object;
class SceneNavigationManager;

// Walks its object over the scene's navigation mesh: from the node it stands
// on to a target node of the same cluster, along an A* path followed on a
// Catmull-Rom curve, accelerating up to a speed limit. The nodes it holds
// (previous, current, next) carry the mesh's occupied flag. Its part of the
// object record is an empty section.
class NAVController : public CategoryAllocated<0> {
public:
    static constexpr u32 kNone = 0xFFFFFFFFu;

    // An idle controller without owner, node or path.
    NAVController();
    // Lets go of its nodes and frees the path.
    virtual ~NAVController();

    // Moves the owner for a frame of `frameTime` seconds; true.
    virtual bool RunOneFrame(float frameTime);
    // Lets go of its nodes and resets speed, limits, nodes and path; true.
    virtual bool Reinit();
    // Skips the controller's section of an object record; false when it cannot be entered.
    bool Load(File& file);
    // Writes the controller's empty section; false when the file lost a write.
    bool Save(File& file);

    // Puts the owner on the node (none lets go of every node), clearing target and path.
    void SetCurrentNode(u32 node);
    // Puts the owner on the node nearest to its translation.
    void SetNearestCurrentNode();
    // Makes the node the target when it lies in the current node's cluster; returns whether it is the target.
    bool SetTargetNode(u32 node);
    // Changes the height above the mesh, moving the owner by the difference; an offset that is not finite is refused.
    void SetYOffset(float offset);
    // Stores the longest path kept and cuts the present path to it.
    void SetPathMaxLength(float length);
    // Keeps the nearest part of the path that is no longer than the maximum; its far end becomes the target.
    void LimitCurrentPathLength();
    // Returns the point of the path curve at the present progress towards the next node.
    Vector3 ComputeNextPosition(u32 next);

    Object* pOwner;          // set by the object right after construction
    Array<u32> aPath;        // the target first, the next node to reach last
    float fSpeed;
    float fProgress;         // share of the segment from the current to the next node covered
    u32 iPreviousNode;
    u32 iCurrentNode;
    u32 iNextNode;
    u32 iTargetNode;
    float fAcceleration;     // half of it is gained per second
    float fSpeedLimit;
    Vector3 vVelocity;
    float fDistanceToTarget;
    float fYOffset;
    float fPathMaxLength;
    u32 iCluster;

private:
    NAVController(const NAVController&) = delete;
    NAVController& operator=(const NAVController&) = delete;

    // The owner's scene's mesh, or null when the owner is in no scene.
    SceneNavigationManager* GetMesh() const;
    // Sets or clears the occupied flag of a node that is in the mesh.
    void MarkOccupied(SceneNavigationManager* mesh, u32 node, bool occupied) const;
    // Follows the path for a frame.
    void RunOneFramePathFinding(float frameTime);
    // Returns the node's position; the caller has checked the index.
    Vector3 NodePosition(u32 node) const;
};

}  // namespace EngineCore
}  // namespace Veltane
