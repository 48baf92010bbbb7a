#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

class GFXParticleSystem;
class GFXParticleSystemInstance;
class GFXPolygonTrail;
class GFXPolygonTrailInstance;

// The sfx block: particle emitters and polygon trails that follow the owner.
// The block owns the instances, links each to the owner's transform, runs
// them every frame, gives the owner's box from them and keeps them in the
// object record.
class ObjectSfxAttributes : public ObjectAttributes, public CategoryAllocated<0> {
public:
    // Emitters and trails one record holds at most: each count is one byte.
    static const u32 kMaxRecordedInstances = 255;
    // Records up to this version hold emitters only.
    static const u8 kLastVersionWithoutTrails = 24;

    // A block without emitters or trails.
    ObjectSfxAttributes();
    // Destroys every emitter, then every trail.
    ~ObjectSfxAttributes() override;

    // Appends the emitters of the record and, from version 25 on, its trails to those the block has; an instance
    // whose resource cannot be found is dropped, its record read all the same. False only when the section
    // cannot be opened.
    bool Load(File& file, u8 version) override;
    // Writes the emitters and trails, at most 255 of each with a warning for the rest; false only when the section
    // cannot be opened.
    bool Save(File& file) override;
    // Replaces the emitters and trails by new ones of the source's resources, placements and anchors; true.
    bool Copy(const Object& source) override;
    // Asks every emitter, then every trail, for its resources; true when any appended.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const override;
    // Restarts every emitter, then every trail.
    void OnObjectReinit() override;
    // Runs every emitter (one that changed marks the owner's box out of date), then every trail.
    void OnObjectRunOneFrame(float frameTime) override;
    // The emitters' world points widened by their live particles, and the trails' anchors; false, with the box
    // untouched, when the block has neither.
    bool ComputeBoundingBox(Box& box) const override;

    // Makes an emitter of the system (may be null) linked to the owner and appends it; null when memory is short.
    GFXParticleSystemInstance* CreateParticleEmitter(GFXParticleSystem* system);
    // Makes a trail of the polygon trail (may be null) linked to the owner and appends it; null when memory is
    // short.
    GFXPolygonTrailInstance* CreatePolygonTrail(GFXPolygonTrail* trail);
    // Destroys the emitter at the index, the later ones moving down; the caller keeps the index below the count.
    void DestroyParticleEmitterAt(u32 index);
    // Destroys the trail at the index, as DestroyParticleEmitterAt does.
    void DestroyPolygonTrailAt(u32 index);
    // Destroys every emitter, from the front.
    void DestroyAllParticleEmitters();
    // Destroys every trail, from the front.
    void DestroyAllPolygonTrails();

    // Returns the number of emitters.
    u32 GetParticleEmitterCount() const { return aParticleEmitters.GetCount(); }
    // Returns the emitter at the index; the caller keeps the index below the count.
    GFXParticleSystemInstance* GetParticleEmitterAt(u32 index) const { return aParticleEmitters[index]; }
    // Returns the number of trails.
    u32 GetPolygonTrailCount() const { return aPolygonTrails.GetCount(); }
    // Returns the trail at the index; the caller keeps the index below the count.
    GFXPolygonTrailInstance* GetPolygonTrailAt(u32 index) const { return aPolygonTrails[index]; }

private:
    // Links an instance to the owner's transform, and appends it; false, with the instance destroyed, when the
    // list cannot grow.
    bool AppendEmitter(GFXParticleSystemInstance* emitter);
    bool AppendTrail(GFXPolygonTrailInstance* trail);

    Array<GFXParticleSystemInstance*> aParticleEmitters;  // owned, in creation order
    Array<GFXPolygonTrailInstance*> aPolygonTrails;       // owned, in creation order
};

}  // namespace EngineCore
}  // namespace Veltane
