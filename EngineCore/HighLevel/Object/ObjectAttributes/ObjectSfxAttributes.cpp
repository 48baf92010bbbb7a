#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Widens the box by a point; the first point of all sets it.
void AddPoint(Box& box, bool& found, const Vector3& point) {
    if (found) {
        box.Merge(Box(point, point));
    } else {
        box = Box(point, point);
        found = true;
    }
}

// The number of instances a record holds of a list, with one warning when the list holds more.
u8 RecordedCount(u32 count, const char* what) {
    if (count <= ObjectSfxAttributes::kMaxRecordedInstances) return u8(count);
    Log::WarningF(kLogCategoryLoadSave, "Too many %s to save: only the first %u are saved", what,
                  ObjectSfxAttributes::kMaxRecordedInstances);
    return u8(ObjectSfxAttributes::kMaxRecordedInstances);
}

// Reads a list's count and its instance records, handing each loaded instance to `append`; false when the list
// stopped short. It stops, with one logged error, where the section holds no more records or a record cannot be
// entered (the cursor stays), so that neither the bytes after the section are read as records nor one error is
// logged per counted instance. The instances' own operator new gives null, not an exception, when the engine heap
// refuses: without an instance its record cannot be read past, so the list stops there too.
template <class Instance, class Append>
bool LoadInstanceList(File& file, const char* what, Append append) {
    u8 count = 0;
    file >> count;
    for (u32 i = 0; i < count; ++i) {
        if (file.GetReadableSize() == 0) {
            Log::ErrorF(kLogCategoryLoadSave, "Sfx attributes count more %s than they hold", what);
            return false;
        }
        Instance* instance = new Instance;
        if (!instance) return false;
        const u32 at = file.GetCursor();
        if (instance->Load(file)) {
            append(instance);
            continue;
        }
        delete instance;
        if (file.GetCursor() == at) return false;
    }
    return true;
}

}  // namespace

ObjectSfxAttributes::ObjectSfxAttributes() {}

ObjectSfxAttributes::~ObjectSfxAttributes() {
    DestroyAllParticleEmitters();
    DestroyAllPolygonTrails();
}

// Instances ----------------------------------------------------------------------------------------------------------

bool ObjectSfxAttributes::AppendEmitter(GFXParticleSystemInstance* emitter) {
    emitter->pObjectTransform = pOwner ? &pOwner->oTransform : nullptr;
    if (aParticleEmitters.Add(emitter) != Array<GFXParticleSystemInstance*>::kInvalidIndex) return true;
    delete emitter;
    return false;
}

bool ObjectSfxAttributes::AppendTrail(GFXPolygonTrailInstance* trail) {
    trail->pObjectTransform = pOwner ? &pOwner->oTransform : nullptr;
    if (aPolygonTrails.Add(trail) != Array<GFXPolygonTrailInstance*>::kInvalidIndex) return true;
    delete trail;
    return false;
}

GFXParticleSystemInstance* ObjectSfxAttributes::CreateParticleEmitter(GFXParticleSystem* system) {
    GFXParticleSystemInstance* emitter = new GFXParticleSystemInstance;
    if (!emitter) {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate particle emitter");
        return nullptr;
    }
    emitter->SetParticleSystem(system);
    return AppendEmitter(emitter) ? emitter : nullptr;
}

GFXPolygonTrailInstance* ObjectSfxAttributes::CreatePolygonTrail(GFXPolygonTrail* trail) {
    GFXPolygonTrailInstance* instance = new GFXPolygonTrailInstance;
    if (!instance) {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate polygon trail");
        return nullptr;
    }
    instance->SetPolygonTrail(trail);
    return AppendTrail(instance) ? instance : nullptr;
}

void ObjectSfxAttributes::DestroyParticleEmitterAt(u32 index) {
    if (index >= aParticleEmitters.GetCount()) return;
    delete aParticleEmitters[index];
    aParticleEmitters.RemoveAt(index, 1);
}

void ObjectSfxAttributes::DestroyPolygonTrailAt(u32 index) {
    if (index >= aPolygonTrails.GetCount()) return;
    delete aPolygonTrails[index];
    aPolygonTrails.RemoveAt(index, 1);
}

void ObjectSfxAttributes::DestroyAllParticleEmitters() {
    while (aParticleEmitters.GetCount()) DestroyParticleEmitterAt(0);
}

void ObjectSfxAttributes::DestroyAllPolygonTrails() {
    while (aPolygonTrails.GetCount()) DestroyPolygonTrailAt(0);
}

// Frame and box ------------------------------------------------------------------------------------------------------

void ObjectSfxAttributes::OnObjectRunOneFrame(float frameTime) {
    const Scene* scene = pOwner ? pOwner->pScene : nullptr;
    for (u32 i = 0; i < aParticleEmitters.GetCount(); ++i)
        if (aParticleEmitters[i]->RunOneFrame(frameTime, scene) && pOwner)
            pOwner->iStateFlags |= Object::kStateBoundingBoxOutOfDate;
    for (u32 i = 0; i < aPolygonTrails.GetCount(); ++i) aPolygonTrails[i]->RunOneFrame(frameTime);
}

void ObjectSfxAttributes::OnObjectReinit() {
    for (u32 i = 0; i < aParticleEmitters.GetCount(); ++i) aParticleEmitters[i]->Reinit();
    for (u32 i = 0; i < aPolygonTrails.GetCount(); ++i) aPolygonTrails[i]->Reinit();
}

bool ObjectSfxAttributes::ComputeBoundingBox(Box& box) const {
    if (!pOwner) return false;
    const Transform& transform = pOwner->oTransform;
    bool found = false;
    for (u32 i = 0; i < aParticleEmitters.GetCount(); ++i) {
        const GFXParticleSystemInstance& emitter = *aParticleEmitters[i];
        Vector3 point = emitter.oTranslation;
        transform.LocalToGlobal(point, true, true, true, true);
        AddPoint(box, found, point);
        // The particle box is kept in world space already.
        if (emitter.GetParticleCount() > 0) box.Merge(emitter.GetBoundingBox());
    }
    for (u32 i = 0; i < aPolygonTrails.GetCount(); ++i) {
        const GFXPolygonTrailInstance& trail = *aPolygonTrails[i];
        for (Vector3 point : {trail.oAnchor0, trail.oAnchor1}) {
            transform.LocalToGlobal(point, true, true, true, true);
            AddPoint(box, found, point);
        }
    }
    return found;
}

// Record, copy, references -------------------------------------------------------------------------------------------

bool ObjectSfxAttributes::Save(File& file) {
    if (!file.BeginWriteSection()) return false;
    // A count byte must match the records after it: a list longer than a byte can count is cut, not wrapped.
    const u8 emitters = RecordedCount(aParticleEmitters.GetCount(), "particle emitters");
    file << emitters;
    for (u32 i = 0; i < emitters; ++i) aParticleEmitters[i]->Save(file);
    const u8 trails = RecordedCount(aPolygonTrails.GetCount(), "polygon trails");
    file << trails;
    for (u32 i = 0; i < trails; ++i) aPolygonTrails[i]->Save(file);
    file.EndWriteSection();
    return true;
}

bool ObjectSfxAttributes::Load(File& file, u8 version) {
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        Log::Warning(kLogCategoryLoadSave, "Could not read sfx attributes");
        return false;
    }
    // The trail list after a list cut short cannot be found: the section's end skips it with the rest.
    const bool emittersRead = LoadInstanceList<GFXParticleSystemInstance>(
        file, "particle emitters", [this](GFXParticleSystemInstance* emitter) { AppendEmitter(emitter); });
    if (emittersRead && version > kLastVersionWithoutTrails && file.GetReadableSize()) {
        LoadInstanceList<GFXPolygonTrailInstance>(file, "polygon trails",
                                                  [this](GFXPolygonTrailInstance* trail) { AppendTrail(trail); });
    }
    file.EndReadSection();
    return true;
}

bool ObjectSfxAttributes::Copy(const Object& source) {
    const ObjectAttributes* block = source.GetAttributes(Object::kTypeSfx);
    if (!block || block == this) return true;
    const ObjectSfxAttributes& from = *static_cast<const ObjectSfxAttributes*>(block);
    DestroyAllParticleEmitters();
    DestroyAllPolygonTrails();
    for (u32 i = 0; i < from.aParticleEmitters.GetCount(); ++i) {
        const GFXParticleSystemInstance& original = *from.aParticleEmitters[i];
        if (GFXParticleSystemInstance* emitter = CreateParticleEmitter(original.GetParticleSystem())) {
            emitter->oTranslation = original.oTranslation;
            emitter->oOrientation = original.oOrientation;
        }
    }
    for (u32 i = 0; i < from.aPolygonTrails.GetCount(); ++i) {
        const GFXPolygonTrailInstance& original = *from.aPolygonTrails[i];
        if (GFXPolygonTrailInstance* trail = CreatePolygonTrail(original.GetPolygonTrail())) {
            trail->oAnchor0 = original.oAnchor0;
            trail->oAnchor1 = original.oAnchor1;
        }
    }
    return true;
}

bool ObjectSfxAttributes::SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references,
                                                    bool onlyModified, bool) const {
    bool appended = false;
    for (u32 i = 0; i < aParticleEmitters.GetCount(); ++i)
        appended |= aParticleEmitters[i]->SearchReferencedResources(type, references, onlyModified);
    for (u32 i = 0; i < aPolygonTrails.GetCount(); ++i)
        appended |= aPolygonTrails[i]->SearchReferencedResources(type, references, onlyModified);
    return appended;
}

}  // namespace EngineCore
}  // namespace Veltane
