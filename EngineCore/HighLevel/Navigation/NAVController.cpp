/*
 * Moves an object along the navigation mesh one frame at a time. SetCurrentNode places the owner,
 * SetTargetNode merely records a goal, and the next frame searches the path, which is then
 * consumed from its end as nodes are reached. Nodes are held as indices into the scene's mesh, so
 * they are checked again each frame before use. A change of position on the mesh has to keep the
 * occupied flags in step with the previous, current and next indices.
 */
#include "EngineCore/HighLevel/Navigation/NAVController.h"

#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// The largest finite float: as the default maximum it leaves a path of finite length uncut.
const float kMaxFloat = 3.4028235e38f;
const float kDefaultAcceleration = 1.0f;
const float kDefaultSpeedLimit = 10.0f;
const float kMinFrameTime = 1e-6f;
const float kMinSegment = 1e-6f;
const float kNormalizeEpsilon = 1e-10f;

}  // namespace

NAVController::NAVController()
    : pOwner(nullptr),
      fSpeed(0.0f),
      fProgress(0.0f),
      iPreviousNode(kNone),
      iCurrentNode(kNone),
      iNextNode(kNone),
      iTargetNode(kNone),
      fAcceleration(kDefaultAcceleration),
      fSpeedLimit(kDefaultSpeedLimit),
      fDistanceToTarget(0.0f),
      fYOffset(0.0f),
      fPathMaxLength(kMaxFloat),
      iCluster(kNone) {}

NAVController::~NAVController() {
    // Reinit reaches the mesh through the owner and its scene, so both must still be alive here
    // unless pOwner is null. Called from a destructor, it runs this class's version and not an
    // override.
    Reinit();
    aPath.RemoveAll(true);
}

SceneNavigationManager* NAVController::GetMesh() const {
    return pOwner && pOwner->pScene ? pOwner->pScene->pNavigationManager : nullptr;
}

void NAVController::MarkOccupied(SceneNavigationManager* mesh, u32 node, bool occupied) const {
    // Indices go stale when the mesh is rebuilt or the object changes scene: one past the nodes names none.
    if (!mesh || !mesh->IsValidNode(node)) return;
    // A single bit without a count or an owner: clearing it frees the node whoever marked it.
    u16& flags = mesh->aNodes[node].iFlags;
    if (occupied) flags |= SceneNavigationManager::kFlagOccupied;
    else flags &= static_cast<u16>(~SceneNavigationManager::kFlagOccupied);
}

Vector3 NAVController::NodePosition(u32 node) const { return GetMesh()->aNodes[node].vPosition; }

bool NAVController::Load(File& file) {
    const bool entered = file.BeginReadSection();
    file.EndReadSection();
    return entered;
}

bool NAVController::Save(File& file) {
    file.BeginWriteSection();
    file.EndWriteSection();
    return !file.HasWriteError();
}

bool NAVController::Reinit() {
    if (SceneNavigationManager* mesh = GetMesh()) {
        // The flags are cleared while the indices still say which nodes were held; they are
        // overwritten below.
        MarkOccupied(mesh, iPreviousNode, false);
        MarkOccupied(mesh, iCurrentNode, false);
        MarkOccupied(mesh, iNextNode, false);
    }
    fSpeed = 0.0f;
    fSpeedLimit = kDefaultSpeedLimit;
    fAcceleration = kDefaultAcceleration;
    fPathMaxLength = kMaxFloat;
    iTargetNode = iPreviousNode = iCurrentNode = iNextNode = kNone;
    aPath.RemoveAll(true);
    vVelocity = Vector3();
    return true;
}

bool NAVController::RunOneFrame(float frameTime) {
    if (frameTime > kMinFrameTime) RunOneFramePathFinding(frameTime);
    return true;
}

void NAVController::SetCurrentNode(u32 node) {
    SceneNavigationManager* mesh = GetMesh();
    if (node == iCurrentNode || !mesh) return;
    if (!mesh->IsValidNode(node)) node = kNone;
    // The old marks go before the new one is set, because the new node may be one of those held so
    // far.
    MarkOccupied(mesh, iPreviousNode, false);
    MarkOccupied(mesh, iCurrentNode, false);
    MarkOccupied(mesh, iNextNode, false);
    MarkOccupied(mesh, node, true);
    iCurrentNode = node;
    iPreviousNode = iNextNode = iTargetNode = kNone;
    fSpeed = fProgress = fDistanceToTarget = 0.0f;
    vVelocity = Vector3();
    iCluster = kNone;
    aPath.RemoveAll(false);
    if (node == kNone) return;
    pOwner->oTransform.SetTranslation(mesh->aNodes[node].vPosition, kGlobalSpace);
    pOwner->oTransform.Translate(Vector3(0.0f, fYOffset, 0.0f), kGlobalSpace);
    iCluster = mesh->aNodes[node].iCluster;
}

void NAVController::SetNearestCurrentNode() {
    if (SceneNavigationManager* mesh = GetMesh()) SetCurrentNode(mesh->FindNearestNode(pOwner->oTransform.translation));
}

bool NAVController::SetTargetNode(u32 node) {
    if (node == iTargetNode) return true;
    SceneNavigationManager* mesh = GetMesh();
    if (!mesh) return false;
    // Nodes of one cluster are joined by links, so a goal out of reach is turned down without a
    // search. A refusal also drops the former target and path, which stops the walk.
    const bool inCluster = mesh->IsValidNode(node) && iCluster != kNone && mesh->aNodes[node].iCluster == iCluster;
    iTargetNode = inCluster ? node : kNone;
    vVelocity = Vector3();
    fDistanceToTarget = fSpeed = fProgress = 0.0f;
    aPath.RemoveAll(false);
    return inCluster;
}

void NAVController::SetYOffset(float offset) {
    // An offset that is not finite, or a move to it that is not, would leave the object's height NaN or infinite
    // for good: it is refused.
    if (offset == fYOffset || !std::isfinite(offset - fYOffset)) return;
    const float old = fYOffset;
    fYOffset = offset;
    if (GetMesh()) pOwner->oTransform.Translate(Vector3(0.0f, offset - old, 0.0f), kGlobalSpace);
}

void NAVController::SetPathMaxLength(float length) {
    fPathMaxLength = length;
    LimitCurrentPathLength();
}

void NAVController::LimitCurrentPathLength() {
    if (!GetMesh() || aPath.GetCount() == 0) return;
    const u32 count = aPath.GetCount();
    // The path ends with the node nearest the owner, so lengths are added from the back, and one
    // node is kept even when the first segment is too long. With unit steps, path D C B A and a
    // maximum of 2.5, the sums are 1, 2 and 3: D is cut and C becomes the target.
    u32 kept = 1;
    float total = 0.0f;
    for (u32 i = count - 1; i > 0; --i) {
        total += (NodePosition(aPath[i - 1]) - NodePosition(aPath[i])).GetLength();
        if (total > fPathMaxLength) break;
        ++kept;
    }
    aPath.RemoveAt(0, count - kept);
    iTargetNode = aPath[0];
}

Vector3 NAVController::ComputeNextPosition(u32 next) {
    if (next == iCurrentNode) return NodePosition(iCurrentNode);
    fProgress = fProgress < 0.0f ? 0.0f : fProgress > 1.0f ? 1.0f : fProgress;
    const Vector3 p1 = NodePosition(iCurrentNode);
    const Vector3 p2 = NodePosition(next);
    // The curve needs a point on either side of the segment. Without a previous node, or without
    // one after the next, the segment's own end stands in for it. Height is interpolated linearly
    // instead, which keeps it between the two nodes where a Catmull-Rom curve could overshoot.
    const Vector3 p0 = iPreviousNode != kNone ? NodePosition(iPreviousNode) : p1;
    const Vector3 p3 = aPath.GetCount() >= 2 ? NodePosition(aPath[aPath.GetCount() - 2]) : p2;
    return Vector3(Math::EvaluateCatmullRom(p0.x, p1.x, p2.x, p3.x, fProgress), p1.y + (p2.y - p1.y) * fProgress,
                   Math::EvaluateCatmullRom(p0.z, p1.z, p2.z, p3.z, fProgress));
}

void NAVController::RunOneFramePathFinding(float frameTime) {
    // Arrival is noticed here, in the frame after the target became the current node. An idle
    // controller, with both at kNone, also leaves this way.
    if (iTargetNode == iCurrentNode) {
        fDistanceToTarget = 0.0f;
        iTargetNode = kNone;
        fSpeed = 0.0f;
        return;
    }
    SceneNavigationManager* mesh = GetMesh();
    if (!mesh || iCurrentNode == kNone || iTargetNode == kNone) return;
    // The mesh may have been rebuilt under held indices: whatever no longer names a node is let go.
    if (!mesh->IsValidNode(iCurrentNode) || !mesh->IsValidNode(iTargetNode)) {
        SetCurrentNode(kNone);
        return;
    }
    for (u32 i = 0; i < aPath.GetCount(); ++i) {
        // One stale index spoils the whole path; emptying it also ends this loop and makes the
        // search below run in the same frame.
        if (!mesh->IsValidNode(aPath[i])) aPath.RemoveAll(false);
    }
    if (!mesh->IsValidNode(iPreviousNode)) iPreviousNode = kNone;
    if (!mesh->IsValidNode(iNextNode)) iNextNode = kNone;

    if (aPath.GetCount() == 0 && mesh->FindPath(iCurrentNode, iTargetNode, aPath)) {
        LimitCurrentPathLength();
        fProgress = 0.0f;
        // The search puts the start node last. The owner already stands there, so it is dropped to
        // leave the next node to reach at the end. A path cut down to the start alone becomes
        // empty here.
        aPath.RemoveAt(aPath.GetCount() - 1, 1);
    }
    if (aPath.GetCount() == 0) return;

    const u32 last = aPath[aPath.GetCount() - 1];
    if (last != iNextNode) {
        iNextNode = last;
        MarkOccupied(mesh, iNextNode, true);
    }
    fSpeed = fSpeed + 0.5f * fAcceleration * frameTime;
    if (fSpeed > fSpeedLimit) fSpeed = fSpeedLimit;

    if (fSpeed > 0.0f) {
        float travel = fSpeed * frameTime;
        Vector3 a = NodePosition(iCurrentNode);
        Vector3 b = NodePosition(iNextNode);
        float remaining = (1.0f - fProgress) * (b - a).GetLength();
        // One frame may pass several nodes. With nodes 1 apart, progress 0.75 and a travel of 0.5,
        // the 0.25 left is used up, the next node becomes current, and the other 0.25 becomes
        // progress on the following segment.
        while (remaining < travel) {
            aPath.RemoveAt(aPath.GetCount() - 1, 1);
            iPreviousNode = iCurrentNode;
            iCurrentNode = iNextNode;
            fProgress = 0.0f;
            MarkOccupied(mesh, iPreviousNode, false);
            MarkOccupied(mesh, iCurrentNode, true);
            if (aPath.GetCount() != 0) {
                iNextNode = aPath[aPath.GetCount() - 1];
                MarkOccupied(mesh, iNextNode, true);
            }
            // When the path has run out, iNextNode still names the node just reached, so this
            // equality marks the end of the walk.
            if (iCurrentNode == iNextNode) {
                travel = 0.0f;
                break;
            }
            travel -= remaining;
            a = NodePosition(iCurrentNode);
            b = NodePosition(iNextNode);
            remaining = (b - a).GetLength();
        }
        const float segment = (b - a).GetLength();
        fProgress += segment < kMinSegment ? 0.0f : travel / segment;
        if (fProgress > 1.0f) fProgress = 1.0f;
        if (travel > 0.0f) {
            Vector3 position = ComputeNextPosition(iNextNode);
            position.y += fYOffset;
            // Taken before the owner is moved, as it needs the old position. The velocity points
            // at the new place and has length fSpeed, or is zero when the two nearly coincide.
            const Vector3 toward = position - pOwner->oTransform.ComputeGlobalTranslation();
            const float squared = toward.GetSquaredLength();
            vVelocity = squared > kNormalizeEpsilon ? toward * (fSpeed / Math::Sqrt(squared)) : Vector3();
            pOwner->oTransform.SetTranslation(position, kGlobalSpace);
        }
    }
    // A straight line, not the length of path left, and it includes the owner's height offset.
    fDistanceToTarget = (pOwner->oTransform.translation - NodePosition(iTargetNode)).GetLength();
}

}  // namespace EngineCore
}  // namespace Veltane
