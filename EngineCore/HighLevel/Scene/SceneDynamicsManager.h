#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

struct dxGeom;
struct dxJointGroup;
struct dxSpace;
struct dxTriMeshData;
struct dxWorld;

namespace Veltane {
namespace EngineCore {

class DYNController;
class File;
class GFXMesh;
class Object;
class ObjectColliderAttributes;
class Ray3;
class Scene;

// Drops the triangles of less than 1e-6 area from a collision mesh's index list (whole triples only; one or two
// trailing indices stay), logging their number once with the mesh's name; a triangle naming a vertex past the list
// is dropped too. The vertices are left as they are.
void CheckGeometry(const GFXMesh* mesh, Array<Vector3, 13>& vertices, Array<s32, 13>& indices);

// The rigid-body world of one scene: one world, one collision space, one
// group of contact joints and one ray. Each scene frame it builds the bodies
// its objects' dynamics controllers wait for, hands their settings over,
// steps the world at a fixed step (turning collisions into contacts whose
// surface comes from the two controllers) and lets the controllers
// interpolate their objects between the last two steps. The physics library
// itself is started once for the whole program. Main thread only; two
// managers never step at once.
//
// Besides the bodies it keeps static collision geometry, triangle meshes
// without body in the same space: one per triangle-list subset of each
// collider object's mesh, following its object, and one per terrain chunk,
// built when the scene is reinitialised. Ray queries test only that geometry.
class SceneDynamicsManager : public CategoryAllocated<13> {
public:
    // One static collision geometry.
    struct ODEStaticGeom : CategoryAllocated<13> {
        Object* pObject;           // the collider object, one reference held; null for a terrain chunk
        dxGeom* pGeom;             // the triangle mesh in the manager's space, without body
        dxTriMeshData* pMeshData;  // built over the two arrays, which live as long as it does
        Array<Vector3, 13> aVertices;
        Array<s32, 13> aIndices;   // three per triangle
        u32 iPartIndex;            // the mesh subset it was made from, or the chunk index
        bool bPlacementRefused;    // its object's placement was last refused (warned once until it is usable)
    };
    // Static geometry keyed by geometry id or chunk index; ascending keys are the order rays test them in.
    typedef IntegerHashTable<ODEStaticGeom*, 13> StaticGeomTable;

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
    // Empties the manager, then destroys the ray, contact group, space and world. Object geometry is gone by then:
    // the scene takes its objects out first.
    virtual ~SceneDynamicsManager();

    // Links the manager to its scene.
    void SetScene(Scene* scene) { pScene = scene; }
    // Empties the controller lists and frees their storage, and removes the terrain geometry; the world, the
    // settings and the object geometry stay.
    virtual void Clear();
    // Empties the controller lists, rebuilds the terrain geometry, then restores the default step, iterations and
    // accumulator.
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

    // Builds the static geometry of a shape-and-collider object, one per triangle-list subset of its mesh, placed
    // at its world position and rotation, after removing what it had; each holds a reference on the object and
    // its id goes to the object's collider block.
    void CreateObjectStaticGeom(Object* object);
    // Destroys every static geometry of a collider object, releasing the references they held.
    void RemoveObjectStaticGeom(Object* object);
    // The same for the geometries that the object's collider block lists; the block may already be detached from
    // the object, as it is while it is destroyed.
    void RemoveObjectStaticGeom(Object* object, ObjectColliderAttributes& collider);
    // Moves one object geometry to its object's world position and rotation; an unknown id is ignored.
    void UpdateStaticGeom(u32 id);
    // Builds the geometry of one chunk of the scene's terrain, when the terrain takes part in collisions.
    void CreateTerrainStaticGeom(u32 chunk);
    // Destroys the geometry of one chunk, if it has one.
    void RemoveTerrainStaticGeom(u32 chunk);
    // Destroys the geometry of every terrain chunk; object geometry goes with its objects.
    void ODEClearSceneStaticGeom();
    // Builds the geometry of every chunk of the scene's terrain.
    void ODERebuildSceneStaticGeom();
    // Returns the geometry of an id, or null.
    const ODEStaticGeom* GetObjectStaticGeom(u32 id) const;
    // Returns the geometry of a chunk, or null.
    const ODEStaticGeom* GetTerrainStaticGeom(u32 chunk) const;
    // Returns the object geometry table.
    const StaticGeomTable& GetObjectStaticGeoms() const { return oObjectStaticGeoms; }
    // Returns the terrain geometry table.
    const StaticGeomTable& GetTerrainStaticGeoms() const { return oTerrainStaticGeoms; }

    // Casts the segment at the object geometry; true on a hit, with the nearest hit's object, point, normal,
    // distance from the start and the surface id of its subset's material (0 when there is none). False, nothing
    // written, without geometry or for a segment of 1e-6 or less or without direction; false with the distance
    // set to the largest float when nothing is hit.
    bool LaunchRayOnObjectStaticGeom(const Ray3& ray, Object*& object, Vector3& point, Vector3& normal,
                                     float& distance, u8& surfaceID);
    // The same among the object geometries whose material has that surface id.
    bool LaunchRayOnObjectStaticGeomWithSurfaceID(const Ray3& ray, Object*& object, Vector3& point, Vector3& normal,
                                                  float& distance, u8 surfaceID);
    // The same against the terrain geometry, giving the chunk index and surface id 0.
    bool LaunchRayOnTerrainStaticGeom(const Ray3& ray, u32& chunk, Vector3& point, Vector3& normal, float& distance,
                                      u8& surfaceID);
    // Casts the ray from `origin` along `direction`, `length` long, at the object geometry; true, with the normal
    // of the contact, for the first geometry in table order that it touches (not the nearest). False, nothing
    // written, for a direction without length or values that are not finite.
    virtual bool LaunchRayOnObjectStaticGeomFast(const Vector3& origin, const Vector3& direction, float length,
                                                 Vector3& normal);
    // Returns the object geometry lock, which a particle update with collider collisions holds around its casts.
    Thread::Mutex& GetMutex() { return oObjectGeomMutex; }

    // Returns the world, or null.
    dxWorld* GetODEWorld() const { return pWorld; }
    // Returns the collision space, or null.
    dxSpace* GetODESpace() const { return pSpace; }
    // Returns the ray the queries share, or null.
    dxGeom* GetODERay() const { return pRay; }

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

    // The surface filter of CastSegment that lets every geometry through.
    static constexpr int kAnySurface = -1;
    // Casts the segment at the table's geometries (those of surface id `surfaceID` only, when it is 0 to 255);
    // returns the nearest hit's geometry, its point and normal written, or null. Nothing is written when the query
    // cannot run; the distance is set to the largest float when it runs and hits nothing.
    const ODEStaticGeom* CastSegment(const StaticGeomTable& table, const Ray3& ray, int surfaceID, Vector3& point,
                                     Vector3& normal, float& distance);
    // Puts the ray back at the origin, along +z, with length 0.
    void ParkRay();
    // Makes a geometry in the space from the lists, holding a reference on `object` when there is one; null, with
    // nothing held, when memory is short.
    ODEStaticGeom* CreateStaticGeom(Object* object, u32 part, const Array<Vector3, 13>& vertices,
                                    const Array<s32, 13>& indices);
    // Destroys a geometry and its record; the reference on its object is the caller's to release.
    static void DestroyStaticGeom(ODEStaticGeom* record);
    // Returns an id that no object geometry of this manager has.
    u32 NewStaticGeomID();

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
    StaticGeomTable oObjectStaticGeoms;   // by geometry id
    StaticGeomTable oTerrainStaticGeoms;  // by chunk index
    Thread::Mutex oObjectGeomMutex;       // held while object geometry is made or removed
    Thread::Mutex oTerrainGeomMutex;      // held while terrain geometry is made or removed
};

}  // namespace EngineCore
}  // namespace Veltane
