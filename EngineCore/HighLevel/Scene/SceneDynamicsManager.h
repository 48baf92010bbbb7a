#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

struct dxGeom;
struct dxJointGroup;
struct dxSpace;
struct dxWorld;

namespace Veltane {
namespace EngineCore {

class DYNController;
class File;
class Scene;

// The rigid-body world of one scene: one world, one collision space, one
// group of contact joints and one ray. Each scene frame it builds the bodies
// its objects' dynamics controllers wait for, hands their settings over,
// steps the world at a fixed step (turning collisions into contacts whose
// surface comes from the two controllers) and lets the controllers
// interpolate their objects between the last two steps. The physics library
// itself is started once for the whole program. Main thread only; two
// managers never step at once.
class SceneDynamicsManager : public CategoryAllocated<13> {
public:
    // The fixed step a manager starts with, in seconds.
    static constexpr float kDefaultFixedTimeStep = 1.0f / 120.0f;
    // The solver iterations per step a manager starts with.
    static constexpr u32 kDefaultIterationsPerStep = 10;
    // The most solver iterations per step.
    static constexpr u32 kMaxIterationsPerStep = 100;
    // Frames this short, in seconds, are never simulated.
    static constexpr float kShortestFrame = 0.001f;
    // A longer frame counts as this many seconds.
    static constexpr float kLongestFrame = 0.1f;
    // A frame never runs more steps than this, whatever the step: a tiny step would otherwise hold the frame for
    // ever.
    static constexpr u32 kMaxStepsPerFrame = 1000;
    // Contact points made for one pair of geometries at most.
    static constexpr int kMaxContactsPerPair = 16;

    // The surface of the contacts between two bodies.
    struct ContactSurface {
        float fFriction;
        float fSoftness;
        float fBounce;
        float fBounceThreshold;
    };

    // Installs the engine's memory functions into the physics library, then starts it; only the first call of
    // the process starts it. The kernel calls it at start-up; a manager made before that calls it itself.
    static void Init();
    // Closes the physics library when it was started and no manager is alive; the kernel calls it at shut-down.
    static void Shutdown();

    // Makes the world, space, contact group and ray with the default settings; none of them when the world cannot
    // be made.
    SceneDynamicsManager();
    // Empties the manager, then destroys the ray, contact group, space and world.
    virtual ~SceneDynamicsManager();

    // Links the manager to its scene.
    void SetScene(Scene* scene) { pScene = scene; }
    // Empties the controller lists and frees their storage; the world and the settings stay.
    virtual void Clear();
    // Empties the controller lists, then restores the default step, iterations and accumulator.
    virtual void Reinit();
    // Steps the world by `frameTime` seconds of the scene's frame.
    virtual void RunOneFrame(float frameTime);

    // Stores the fixed step; a step that is not a positive finite number is refused with a warning.
    void SetFixedTimeStep(float step);
    // Returns the fixed step in seconds.
    float GetFixedTimeStep() const { return fFixedTimeStep; }
    // Stores the solver iterations per step, 0 as 1 and above 100 as 100.
    void SetIterationsPerStep(u32 iterations);
    // Returns the solver iterations per step.
    u32 GetIterationsPerStep() const { return iIterationsPerStep; }
    // Returns the simulated time received but not yet stepped.
    float GetStepAccumulator() const { return fStepAccumulator; }

    // Writes the manager's one byte, 1; true.
    bool Save(File& file);
    // Reads and ignores the manager's one byte; true.
    bool Load(File& file);
    // Logs the physics library's build configuration, one piece a line.
    void PrintODEConfiguration() const;

    // Rebuilds the controller lists from the scene's dynamics objects, in ascending object ID; true when there is
    // any.
    bool UpdateObjectCaches();
    // Builds the pending bodies and joints, then hands the changed settings over.
    void UpdateObjectsBeforeODE();
    // StepBeforeODE of every controller.
    void UpdateObjectsJustBeforeODE(float step);
    // StepAfterODE of every controller.
    void UpdateObjectsJustAfterODE(float step);
    // UpdateAfterODE of every controller.
    void UpdateObjectsAfterODE(float alpha);
    // Returns the surface of contacts touching one controller (`second` null) or two: the smaller friction and bounce
    // threshold, the larger softness and bounce.
    static ContactSurface MixContactSurfaces(const DYNController& first, const DYNController* second);
    // Returns the controllers stepped in the last frame that stepped, in ascending object ID.
    const Array<DYNController*, 13>& GetSteppedControllers() const { return aControllers; }
    // Turns a pair of overlapping geometries into contact joints; the library calls it from the collision pass.
    static void ODENearCollisionCallback(void* data, dxGeom* first, dxGeom* second);

    // Casts the segment from `origin` along the unit `direction`, `length` long, at the static collision geometry
    // of the scene's colliders; true, with the contact normal, for the first one hit. Colliders have no static
    // geometry yet, so nothing is hit.
    virtual bool LaunchRayOnObjectStaticGeomFast(const Vector3& origin, const Vector3& direction, float length,
                                                 Vector3& normal);
    // Returns the lock that a particle update with collider collisions holds around all its ray casts.
    Thread::Mutex& GetMutex() { return oMutex; }

    // Returns the world, or null.
    dxWorld* GetODEWorld() const { return pWorld; }
    // Returns the collision space, or null.
    dxSpace* GetODESpace() const { return pSpace; }

    Scene* pScene;  // the owning scene; not held

    // The world, space and contact group of the manager inside RunOneFrame; null at every other time.
    static dxWorld* pODECurrentWorld;
    static dxSpace* pODECurrentSpace;
    static dxJointGroup* pODECurrentJointGroup;

private:
    SceneDynamicsManager(const SceneDynamicsManager&) = delete;
    SceneDynamicsManager& operator=(const SceneDynamicsManager&) = delete;

    // Runs the fixed steps while the accumulator holds one.
    void RunSteps();
    // Empties the three controller lists and frees their storage.
    void ClearControllerLists();

    float fStepAccumulator;  // seconds
    float fFixedTimeStep;    // seconds
    u32 iIterationsPerStep;
    Array<DYNController*, 13> aControllers;              // stepped this frame, ascending object ID
    Array<DYNController*, 13> aControllersAwaitingBody;
    Array<DYNController*, 13> aControllersAwaitingJoints;
    dxWorld* pWorld;
    dxSpace* pSpace;
    dxJointGroup* pContactGroup;
    dxGeom* pRay;
    Thread::Mutex oMutex;
};

}  // namespace EngineCore
}  // namespace Veltane
