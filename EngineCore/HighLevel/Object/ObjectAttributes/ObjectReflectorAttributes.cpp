/*
 * Holds a reflector's two render maps and the settings of its passes, moves them to and from
 * object records, and derives the mirror plane and box from the owner's transform. A map slot
 * changes only through HoldMap, so a filled slot owns one reference; the setters, Load, Copy and
 * the destructor all end there. Load reads into a ReflectorRecord and commits it once the record
 * has been read whole. The plane and box are worked out anew at each call, so nothing here has to
 * follow the owner's moves.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// Records from these versions on carry the field.
const u8 kFirstVersionWithRefractionMap = 28;
const u8 kFirstVersionWithPassSettings = 32;
const u8 kFirstVersionWithFogParameters = 34;
// A vector this short has no direction.
const float kNoLength = 1e-10f;

// Moves the slot's single reference from the old map to the new one; null just empties the slot.
// The equality test matters: without it, setting the map already held could release its last
// reference before AddRef runs.
void HoldMap(GFXRenderMap*& slot, GFXRenderMap* map) {
    if (slot == map) return;
    if (slot) slot->Release();
    slot = map;
    if (map) map->AddRef();
}

// Makes the named render map the slot's; an empty name leaves the slot, a missing map too, with a warning.
void LoadMap(GFXRenderMap*& slot, const String& name) {
    if (name.IsEmpty()) return;
    Resource* map = Resource::GetPackResource(Resource::kTypeRenderMap, name);
    if (!map) {
        Log::WarningF(kLogCategoryLoadSave, "Could not load render map : '%s'", name.CStr());
        return;
    }
    // The lookup's own reference is given back after HoldMap has taken the slot's. When the slot
    // already held this map, HoldMap adds nothing and the Release still balances the lookup.
    HoldMap(slot, static_cast<GFXRenderMap*>(map));
    map->Release();
}

// No map is written as an empty name, which LoadMap later takes as nothing to load.
String MapNameForSave(const GFXRenderMap* map) { return map ? map->GetNameForSave() : String(); }

// The fields of a record, read whole before any is taken.
struct ReflectorRecord {
    float fReflectionFarClip, fRefractionFarClip;
    GFXColor cReflectionClearColor, cRefractionClearColor, cReflectionFogColor, cRefractionFogColor;
    float fReflectionFogDensity, fRefractionFogDensity;
    String oReflectionMapName, oRefractionMapName;
    u32 iFogParameterFlags;
    float fReflectionFogParameter, fRefractionFogParameter;
};

}  // namespace

ObjectReflectorAttributes::ObjectReflectorAttributes() {}

ObjectReflectorAttributes::~ObjectReflectorAttributes() {
    HoldMap(pReflectionRenderMap, nullptr);
    HoldMap(pRefractionRenderMap, nullptr);
}

void ObjectReflectorAttributes::SetReflectionRenderMap(GFXRenderMap* map) { HoldMap(pReflectionRenderMap, map); }

void ObjectReflectorAttributes::SetRefractionRenderMap(GFXRenderMap* map) { HoldMap(pRefractionRenderMap, map); }

Plane ObjectReflectorAttributes::GetPlane() const {
    if (!pOwner) return Plane();
    Vector3 normal = pOwner->oTransform.ComputeGlobalZAxis() * -1.0f;
    // The limit is compared with the squared length, so an axis shorter than about 1e-5 gives a
    // zero normal instead of a division by almost nothing.
    const float squared = normal.Dot(normal);
    normal = squared > kNoLength ? normal * (1.0f / std::sqrt(squared)) : Vector3();
    const Vector3 position = pOwner->oTransform.ComputeGlobalTranslation();
    // The distance makes normal.Dot(p) plus it zero at the owner's position: normal (0, 0, -1) at
    // (0, 0, 5) gives 5, and -5 + 5 = 0.
    return Plane(normal, -normal.Dot(position));
}

bool ObjectReflectorAttributes::ComputeBoundingBox(Box& box) const {
    if (!pOwner) {
        box = Box();
        return false;
    }
    // The owner's scale enters twice: in the corners and again in the transform.
    const Vector3& scale = pOwner->oTransform.scale;
    box = PlaceLocalBox(Box(Vector3(-scale.x, -scale.y, 0.0f), Vector3(scale.x, scale.y, 0.0f)));
    return true;
}

bool ObjectReflectorAttributes::Load(File& file, u8 version) {
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        Log::Warning(kLogCategoryLoadSave, "Could not read reflector attributes");
        return false;
    }
    // Reads do not stop at the section's end: a record shorter than its version says would take the fields it
    // lacks from the next block of the object.
    const u32 recordStart = file.GetCursor();
    const u32 recordSize = file.GetCurrentSectionSize();
    // The record starts from the block's current values, so a field that an older version lacks
    // keeps them. The initialisers go by position and must follow the struct's declaration order.
    ReflectorRecord record{fReflectionFarClip,     fRefractionFarClip,     cReflectionClearColor,
                           cRefractionClearColor,  cReflectionFogColor,    cRefractionFogColor,
                           fReflectionFogDensity,  fRefractionFogDensity,  String(),
                           String(),               iFogParameterFlags,     fReflectionFogParameter,
                           fRefractionFogParameter};
    file >> record.fReflectionFarClip;
    if (version >= kFirstVersionWithPassSettings) {
        file >> record.fRefractionFarClip >> record.cReflectionClearColor >> record.cRefractionClearColor >>
            record.cReflectionFogColor >> record.cRefractionFogColor >> record.fReflectionFogDensity >>
            record.fRefractionFogDensity;
    } else {
        // Older records have one far clip for both passes.
        record.fRefractionFarClip = record.fReflectionFarClip;
    }
    file >> record.oReflectionMapName;
    // The version tests are independent of each other: a version 30 record has this second name,
    // but a single far clip and no fog parameters.
    if (version >= kFirstVersionWithRefractionMap) file >> record.oRefractionMapName;
    if (version >= kFirstVersionWithFogParameters)
        file >> record.iFogParameterFlags >> record.fReflectionFogParameter >> record.fRefractionFogParameter;
    // Measured before the section is closed, while the cursor still marks the last byte read. A
    // 40-byte section starting at 100 with the cursor at 144 has used 44 bytes and is refused; a
    // section with bytes left over is accepted.
    const bool overran = u64(file.GetCursor()) - recordStart > recordSize;
    file.EndReadSection();
    // A record cut short leaves the block as it was.
    if (file.HasReadError() || overran) {
        Log::Warning(kLogCategoryLoadSave, "Could not read reflector attributes");
        return false;
    }

    fReflectionFarClip = record.fReflectionFarClip;
    fRefractionFarClip = record.fRefractionFarClip;
    cReflectionClearColor = record.cReflectionClearColor;
    cRefractionClearColor = record.cRefractionClearColor;
    cReflectionFogColor = record.cReflectionFogColor;
    cRefractionFogColor = record.cRefractionFogColor;
    fReflectionFogDensity = record.fReflectionFogDensity;
    fRefractionFogDensity = record.fRefractionFogDensity;
    iFogParameterFlags = record.iFogParameterFlags;
    fReflectionFogParameter = record.fReflectionFogParameter;
    fRefractionFogParameter = record.fRefractionFogParameter;
    // The maps come last, once the record is accepted. A name that cannot be found only warns, and
    // the load still succeeds.
    LoadMap(pReflectionRenderMap, record.oReflectionMapName);
    LoadMap(pRefractionRenderMap, record.oRefractionMapName);
    return true;
}

bool ObjectReflectorAttributes::Save(File& file) {
    if (!file.BeginWriteSection()) return false;
    // The fields must keep the order in which Load reads a record of version 34 or later, since
    // nothing in the record names them.
    file << fReflectionFarClip << fRefractionFarClip << cReflectionClearColor << cRefractionClearColor
         << cReflectionFogColor << cRefractionFogColor << fReflectionFogDensity << fRefractionFogDensity;
    file << MapNameForSave(pReflectionRenderMap) << MapNameForSave(pRefractionRenderMap);
    file << iFogParameterFlags << fReflectionFogParameter << fRefractionFogParameter;
    file.EndWriteSection();
    return true;
}

bool ObjectReflectorAttributes::Copy(const Object& source) {
    const ObjectAttributes* block = source.GetAttributes(Object::kTypeReflector);
    // A source without a reflector block is no failure: this block simply keeps its settings.
    // Copying from itself stops here too.
    if (!block || block == this) return true;
    const ObjectReflectorAttributes& other = *static_cast<const ObjectReflectorAttributes*>(block);
    HoldMap(pReflectionRenderMap, other.pReflectionRenderMap);
    HoldMap(pRefractionRenderMap, other.pRefractionRenderMap);
    fReflectionFarClip = other.fReflectionFarClip;
    fRefractionFarClip = other.fRefractionFarClip;
    cReflectionClearColor = other.cReflectionClearColor;
    cRefractionClearColor = other.cRefractionClearColor;
    cReflectionFogColor = other.cReflectionFogColor;
    cRefractionFogColor = other.cRefractionFogColor;
    fReflectionFogDensity = other.fReflectionFogDensity;
    fRefractionFogDensity = other.fRefractionFogDensity;
    return true;
}

bool ObjectReflectorAttributes::SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references,
                                                          bool onlyModified, bool) const {
    if (type != Resource::kTypeRenderMap && type != Resource::kTypeAll) return false;
    // Both calls run before the results are joined; putting them straight into the || would skip
    // the refraction map whenever the reflection map was listed.
    const bool reflection = Resource::ListReference(pReflectionRenderMap, type, references, onlyModified);
    const bool refraction = Resource::ListReference(pRefractionRenderMap, type, references, onlyModified);
    return reflection || refraction;
}

}  // namespace EngineCore
}  // namespace Veltane
