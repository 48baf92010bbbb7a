#pragma once

#include <atomic>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class GFXParticleSystem;
class GFXVertexBuffer;
class Scene;

// One particle, as the simulation keeps it and the particle drawing reads it.
struct GFXParticle {
    float fAge;           // 0 at birth; 8 per second over the instance's life time factor
    Vector3 oPosition;    // the owner's space for object-space systems, else world space
    float fSize;
    GFXColor iColor;
    Vector3 oVelocity;    // units per second, in the position's space
    u8 iLife;             // the particle dies once its age exceeds this
    s8 iGravity;          // -127 to 127
    u8 iSizeFactor;       // 127 to 254; sizes are the key sizes x this / 255
    u16 iRotationAngle;   // 0 to 65534, counted modulo 65535
    s8 iSpin;             // share and sense of the system's rotation speed
};

// One running particle emitter. The live particles sit in two arrays of one
// block: the front array, which the renderer draws, and the back array, which
// an update works on, so that an update can run on the particle updater's
// worker while the main thread draws the last result. The pending and done
// bits of the state word hand the back array over: the main thread fills it
// and sets pending, the update sets done as its last act, and the main
// thread takes the result back on its next frame.
class GFXParticleSystemInstance : public GFXRenderable, public CategoryAllocated<0> {
public:
    // State bits.
    enum State : u32 {
        kStatePaused = 0x02,
        kStateStopped = 0x04,
        kStateUpdatePending = 0x08,
        kStateUpdateDone = 0x10,
    };
    // Grid points per side of the isosurface grid.
    static constexpr u32 kIsosurfaceGridSize = 32;
    // Vertices of the isosurface vertex buffer.
    static constexpr u32 kIsosurfaceMaxVertices = 32768;
    // The field value the isosurface follows.
    static constexpr float kIsosurfaceThreshold = 0.9f;

    // One point of the isosurface grid.
    struct IsosurfaceGridPoint {
        float fValue;
        Vector3 oPosition;
        Vector3 oNormal;
    };
    // The eight corners of one grid cell, in corner order.
    struct IsosurfaceGridCell {
        const Vector3* apPositions[8];
        const float* apValues[8];
        const Vector3* apNormals[8];
    };

    // The marching-cubes triangles of each corner index: edge numbers three by three, ended by -1.
    static const s8 aTrianglesTable[256][16];
    // The two corners each cell edge joins, the first being the one interpolated from.
    static const u8 aEdgeCorners[12][2];

    // No system, no particles, neutral placement and factors.
    GFXParticleSystemInstance();
    // Waits for a pending update, frees the particles and the isosurface and releases the system.
    ~GFXParticleSystemInstance() override;

    // Switches to another system (nothing when unchanged); a system without auto-start leaves the instance
    // paused and stopped with no particle.
    void SetParticleSystem(GFXParticleSystem* system);
    // Returns the system, or null.
    GFXParticleSystem* GetParticleSystem() const { return pSystem; }
    // Clears paused.
    void Play();
    // Sets paused: live particles go on, none is born.
    void Pause();
    // No particle, paused and stopped; the next frame restarts.
    void Stop();
    // Returns the state bits.
    u32 GetState() const { return iState.load(std::memory_order_acquire); }
    // Returns whether the instance is neither paused nor stopped.
    bool IsPlaying() const { return (GetState() & (kStatePaused | kStateStopped)) == 0; }

    // The per-frame step on the main thread: takes a finished update's result, then launches the next update on
    // the updater's worker or runs it here. True when live particles exist afterwards.
    bool RunOneFrame(float dt, const Scene* scene);
    // Restarts: waits for a pending update, empties the particles and emits the initially alive ones.
    void Reinit();
    // One update of the back array by `dt` seconds: birth, motion, collisions, ageing, size, colour and spin. Runs
    // on the updater's worker or on the main thread, from the placement taken when the update was launched.
    void UpdateParticles(float dt, const Scene* scene);
    // Emits into the back array the particles due after `dt` more seconds.
    void CreateSomeParticles(float dt);
    // Emits one particle at the end of the back array; the caller keeps room for it.
    void CreateOneParticle();
    // Allocates the block for the system's maximum count; false, with capacity 0, when there is none.
    bool CreateParticleList();
    // Waits for a pending update, frees the block and clears both counts and the hand-over bits.
    void DestroyParticleList();
    // Refits the world box to the front array: sides that grew move at once, sides that shrink by `blend`.
    void UpdateBoundingBox(float blend);

    // Writes the instance section (version, system name, translation, orientation); false when it cannot begin.
    bool Save(File& file) const;
    // Reads the instance section: looks the system up in the current pack and takes it as SetParticleSystem
    // would; the placement is read in every case. True only when a system was found.
    bool Load(File& file);
    // Appends the system for the particle system type or every type (only when modified, with `onlyModified`),
    // unless listed already, then asks the system for its own; true when either appended.
    bool SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references,
                                   bool onlyModified) const;

    // The isosurface of systems that ask for one.
    // Reserves the vertex array and the grid and creates the vertex buffer; nothing unless the system asks.
    bool CreateIsosurface();
    // Waits for a pending update, releases the vertex buffer and frees the vertex array and the grid.
    void DestroyIsosurface();
    // Rebuilds the vertex array from the back array's particles.
    void UpdateIsosurface(float dt);
    // Returns the corner index of a cell: bit c set when corner c's value is at least `threshold`.
    u8 IsosurfaceIndexCube(const IsosurfaceGridCell& cell, float threshold) const;
    // Appends the triangles of one cell (position, then normal, per vertex) to the vertex array.
    void IsosurfaceCalculateIntersection(const IsosurfaceGridCell& cell, int index, float threshold);
    // Copies the vertex array into the vertex buffer; nothing when the array is empty or there is no buffer.
    void UpdateIsosurfaceVB();
    // Returns the isosurface vertex buffer, or null.
    GFXVertexBuffer* GetIsosurfaceVB() const { return pIsosurfaceVB; }
    // Returns the isosurface vertex array: position, normal, position, normal, ...
    const Array<Vector3, 0>& GetIsosurfaceVertices() const { return aIsosurfaceVertices; }

    // Returns the particles the renderer draws.
    const GFXParticle* GetParticles() const { return pFrontParticles; }
    // Returns the number of particles the renderer draws.
    u16 GetParticleCount() const { return iParticleCount; }
    // Returns the number of records of each array.
    u16 GetCapacity() const { return iCapacity; }
    // Returns the world box of the particles.
    const Box& GetBoundingBox() const { return oBoundingBox; }
    // Returns the seconds subtracted from the generation time before emission.
    float GetGenerationDelay() const { return fGenerationDelay; }
    // Returns the frame time gathered for the next update.
    float GetPendingTime() const { return fPendingTime; }

    // Placement and factors; the owner and the script API write them on the main thread.
    Vector3 oTranslation;              // emitter position in the owner's space
    Quaternion oOrientation;           // emitter orientation about the translation
    float fGenerationRateFactor;       // 0 to 1
    float fUniformScale;               // 0 or more
    float fLifeTimeFactor;             // 0.0001 or more
    const Transform* pObjectTransform; // the owner's transform, not owned; null for a free instance

private:
    GFXParticleSystemInstance(const GFXParticleSystemInstance&) = delete;
    GFXParticleSystemInstance& operator=(const GFXParticleSystemInstance&) = delete;

    // What an update reads of the main thread's data, copied when it is launched: the placement, the factors
    // and the owner's transform with its ancestors, so that moving objects and script calls never race it.
    struct UpdateInputs {
        Vector3 oTranslation;
        Quaternion oOrientation;
        float fGenerationRateFactor = 1.0f;
        float fUniformScale = 1.0f;
        float fLifeTimeFactor = 1.0f;
        const Transform* pTransform = nullptr;  // the first of aTransforms, or null
        Array<Transform, 0> aTransforms;        // the owner's transform, then each ancestor, linked to each other
    };

    // Sets or clears state bits without undoing a change the other thread makes at the same time.
    void SetStateBits(u32 bits) { iState.fetch_or(bits, std::memory_order_acq_rel); }
    void ClearStateBits(u32 bits) { iState.fetch_and(~bits, std::memory_order_acq_rel); }
    bool HasState(u32 bits) const { return (GetState() & bits) != 0; }
    // True while an update is launched and not finished and a worker may still run it.
    bool IsUpdateInFlight() const;
    // Waits in 1 ms sleeps while an update is in flight.
    void WaitForPendingUpdate() const;
    // Copies the placement, the factors and the owner's transform chain for the next update.
    void TakeUpdateInputs();
    // Takes a finished update's result into the front array.
    void TakeUpdateResult(float dt);
    // Launches the update of the back array: on the updater's worker when possible, else here, taking its result
    // at once with the frame's `dt`.
    void LaunchUpdate(const Scene* scene, float dt);
    // The particle loop of one update.
    void MoveParticles(float dt, const Scene* scene);
    // Returns a point of the owner's space in world space through the update's copy of the transform.
    Vector3 ToWorld(const Vector3& v, bool withTranslation, bool withScale) const;
    // Copies the back array's records to the front array and sets the live count.
    void PublishBackArray();

    std::atomic<u32> iState;
    GFXParticleSystem* pSystem;       // holds a reference
    GFXParticle* pFrontParticles;     // first half of the block
    u16 iCapacity;
    u16 iParticleCount;               // valid records of the front array
    float fGenerationTime;
    float fGenerationDelay;
    Box oBoundingBox;
    GFXParticle* pBackParticles;      // second half of the block
    u16 iBackCount;
    float fPendingTime;
    UpdateInputs oInputs;
    GFXVertexBuffer* pIsosurfaceVB;   // holds a reference
    Array<Vector3, 0> aIsosurfaceVertices;
    Array<IsosurfaceGridPoint, 0> aIsosurfaceGrid;
};

}  // namespace EngineCore
}  // namespace Veltane
