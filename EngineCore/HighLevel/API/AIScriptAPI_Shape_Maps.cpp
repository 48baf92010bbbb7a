// The shape package's map rows: per-object map overrides, additional texture-coordinate moves, and the movie
// playing in a subset's base map.
#include <lua.hpp>

#include "EngineCore/HighLevel/API/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_ShapeSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Veltane {
namespace EngineCore {

namespace {

using namespace ShapeRules;

// The failure value of the movie getters.
const float kNoMovie = -1.0f;


// A map override asked for by a script: the kind and the looked-up resource (one reference held), or none.
struct MapOverride {
    // Written by ReadMapOverride together with pMap and never alone, since ApplyTo trusts the kind
    // to tell which class stands behind the pointer.
    u8 iKind = 0;
    // Owned by this struct. The struct is handed around by reference, because a plain copy would
    // release the same reference twice.
    Resource* pMap = nullptr;

    // Runs when the calling row's local goes out of scope, so the reference is given back on the
    // early returns too, and for a whole mesh only after the last slot has been served.
    ~MapOverride() {
        if (pMap) pMap->Release();
    }
    // Stores the override in the base map (effect false) or the effect map of a slot; none removes the slot's.
    void ApplyTo(GFXMeshInstance& instance, u32 slot, bool effect) const {
        // The kind restores the static type that was lost in the Resource pointer, and that type
        // decides which setter Apply calls. The casts are unchecked, so they hold only while the
        // kind matches the resource type the lookup was made with.
        switch (iKind) {
            case GFXMaterial::kTextureMapTypeTextureClip:
                Apply(instance, slot, effect, static_cast<GFXTextureClip*>(pMap));
                return;
            case GFXMaterial::kTextureMapTypeRenderMap:
                Apply(instance, slot, effect, static_cast<GFXRenderMap*>(pMap));
                return;
            case GFXMaterial::kTextureMapTypeMovie:
                Apply(instance, slot, effect, static_cast<MOVMovie*>(pMap));
                return;
            case GFXMaterial::kTextureMapTypePixelMap:
                Apply(instance, slot, effect, static_cast<GFXPixelMap*>(pMap));
                return;
            // A kind that GetMapResourceType accepts but that has no case above would be cast to a
            // texture here, so a new map kind needs its own case.
            default:
                // A texture, or no override at all: the texture operation with no texture.
                Apply(instance, slot, effect, static_cast<GFXTexture*>(pMap));
                return;
        }
    }

private:
    // Keeps the choice between the two maps in one place for all the pointer types; T must be the
    // concrete map class, not Resource, for the setter call to resolve.
    template <class T>
    static void Apply(GFXMeshInstance& instance, u32 slot, bool effect, T* map) {
        if (effect) instance.SetOverriddenEffectMap(slot, map);
        else instance.SetOverriddenBaseMap(slot, map);
    }
};

// Reads the name at `nameIndex` and the kind at `nameIndex + 1`, read only when the call passes exactly that many
// arguments (else a texture); false when nothing is to change: an unknown kind or a name not found.
bool ReadMapOverride(lua_State* state, int nameIndex, MapOverride& map) {
    const char* name = Rules::GetString(state, nameIndex);
    // An empty name asks for removal and counts as success: pMap stays null, and the caller goes
    // on to ApplyTo, which stores a null map. The kind argument is not looked at.
    if (!*name) return true;
    const int kindIndex = nameIndex + 1;
    // For a subset row the name is argument 3, so a kind is read only with 4 arguments in all;
    // with 5 the fourth is ignored and a texture is looked up. The cast keeps the low 8 bits, so
    // 257 is taken as kind 1.
    const u8 kind = lua_gettop(state) == kindIndex ? static_cast<u8>(Rules::GetSignedInteger(state, kindIndex))
                                                   : static_cast<u8>(GFXMaterial::kTextureMapTypeTexture);
    const Resource::Type type = GFXMaterial::GetMapResourceType(kind);
    // Leaves before the lookup, so no reference is taken for an unknown kind.
    if (type == Resource::kTypeNone) return false;
    map.pMap = Rules::GetResource(type, name);
    map.iKind = kind;
    // A name that finds nothing returns false, so the slot keeps the override it had. This differs
    // from the empty name, which clears it.
    return map.pMap != nullptr;
}

// Shared by the two subset rows, with the slot in argument 2, the name in 3 and the optional kind
// in 4. The checks run left to right: the instance must be known before it is dereferenced for the
// slot, and the resource is looked up only once the slot has been accepted.
int OverrideSubsetMap(lua_State* state, bool effect) {
    GFXMeshInstance* instance = GetMeshInstance(state);
    u32 slot = 0;
    MapOverride map;
    if (!instance || !GetWritableSlot(state, 2, *instance, slot) || !ReadMapOverride(state, 3, map)) return 0;
    map.ApplyTo(*instance, slot, effect);
    return 0;
}

// Without a slot argument the name moves to 2 and the kind to 3. The resource is looked up once
// and the same pointer goes to every subset, so a failed lookup changes no slot at all rather than
// some of them.
int OverrideMeshMap(lua_State* state, bool effect) {
    GFXMeshInstance* instance = GetMeshInstanceWithSubsets(state);
    MapOverride map;
    if (!instance || !ReadMapOverride(state, 2, map)) return 0;
    // GetMesh() is dereferenced without a test here, which is why the instance comes from
    // GetMeshInstanceWithSubsets and not from GetMeshInstance.
    for (u32 slot = 0; slot < instance->GetMesh()->GetSubsetCount(); ++slot) map.ApplyTo(*instance, slot, effect);
    return 0;
}

// Pointers to members let one helper serve the base map and the effect map setters alike. The bool
// they return is dropped, so a script gets no sign of a refused value.
typedef bool (GFXMeshInstance::*UVSetter)(u32 slot, const Vector2& value);
typedef bool (GFXMeshInstance::*UVRotationSetter)(u32 slot, const Vector3& value);

// Arguments 3 and 4 become the two components. They are read only after the slot is accepted, and
// are passed on without a range check.
int SetAdditionalUV(lua_State* state, UVSetter setter) {
    GFXMeshInstance* instance = GetMeshInstance(state);
    u32 slot = 0;
    if (instance && GetWritableSlot(state, 2, *instance, slot)) {
        (instance->*setter)(slot, Vector2(Rules::GetNumber(state, 3), Rules::GetNumber(state, 4)));
    }
    return 0;
}

// Works as SetAdditionalUV does with a third component, which is read through GetAngle and not
// GetNumber, so it follows the script API's angle rule.
int SetAdditionalUVRotation(lua_State* state, UVRotationSetter setter) {
    GFXMeshInstance* instance = GetMeshInstance(state);
    u32 slot = 0;
    if (instance && GetWritableSlot(state, 2, *instance, slot)) {
        (instance->*setter)(slot, Vector3(Rules::GetNumber(state, 3), Rules::GetNumber(state, 4),
                                          Rules::GetAngle(state, 5)));
    }
    return 0;
}

// The movie the slot of argument 2 plays in its base map: an overriding movie first, else the slot material's own
// movie; null without a slot material, under an overriding movie that is empty, or when neither is a movie.
MOVMovie* GetSlotMovie(lua_State* state) {
    // The instance is tested only through the material: a null instance gives a null material, and
    // the return below then protects the later dereferences.
    const GFXMeshInstance* instance = GetMeshInstance(state);
    const u32 slot = Rules::GetUnsignedInteger(state, 2);
    const GFXMaterial* material = instance ? GetSlotMaterial(*instance, slot) : nullptr;
    if (!material) return nullptr;
    // The override records may be fewer than the slots, so the index is checked first; a slot past
    // the end simply has no override.
    if (slot < instance->GetMaterialOverrideCount()) {
        const GFXMeshInstance::MaterialOverride& record = instance->GetMaterialOverrideAt(slot);
        // Returns even when pBaseMap is null, so an empty movie override hides the material's
        // movie. An override of another kind, such as a texture, does not end the search, and the
        // material's own movie is still found.
        if (record.iBaseMapKind == GFXMaterial::kTextureMapTypeMovie) return static_cast<MOVMovie*>(record.pBaseMap);
    }
    // The type test has to come before the cast, as the base map object may be of another class.
    if (material->GetBaseMapType() == GFXMaterial::kTextureMapTypeMovie) {
        return static_cast<MOVMovie*>(material->GetBaseMapObject());
    }
    return nullptr;
}

// Pushes a number on both paths, so the script receives one result whether or not a movie was
// found.
int PushMovieValue(lua_State* state, float (MOVMovie::*getter)() const) {
    const MOVMovie* movie = GetSlotMovie(state);
    Rules::PushNumber(state, movie ? (movie->*getter)() : kNoMovie);
    return 1;
}

}  // namespace

// In these script names Map0 is the slot's base map and Map1 its effect map; the flag passed on
// carries that difference.
int AIScriptAPI_shape_overrideMeshSubsetMaterialEffectMap0(lua_State* state) { return OverrideSubsetMap(state, false); }
int AIScriptAPI_shape_overrideMeshMaterialEffectMap0(lua_State* state) { return OverrideMeshMap(state, false); }
int AIScriptAPI_shape_overrideMeshSubsetMaterialEffectMap1(lua_State* state) { return OverrideSubsetMap(state, true); }
int AIScriptAPI_shape_overrideMeshMaterialEffectMap1(lua_State* state) { return OverrideMeshMap(state, true); }

int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0AdditionalUVOffset(lua_State* state) {
    return SetAdditionalUV(state, &GFXMeshInstance::SetAdditionalBaseMapUVOffset);
}
int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0AdditionalUVScale(lua_State* state) {
    return SetAdditionalUV(state, &GFXMeshInstance::SetAdditionalBaseMapUVScale);
}
int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0AdditionalUVRotation(lua_State* state) {
    return SetAdditionalUVRotation(state, &GFXMeshInstance::SetAdditionalBaseMapUVRotation);
}
int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap1AdditionalUVOffset(lua_State* state) {
    return SetAdditionalUV(state, &GFXMeshInstance::SetAdditionalEffectMapUVOffset);
}
int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap1AdditionalUVScale(lua_State* state) {
    return SetAdditionalUV(state, &GFXMeshInstance::SetAdditionalEffectMapUVScale);
}
int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap1AdditionalUVRotation(lua_State* state) {
    return SetAdditionalUVRotation(state, &GFXMeshInstance::SetAdditionalEffectMapUVRotation);
}

// The command goes to the movie object and names no slot, so it is not limited to the slot that
// was used to find the movie.
int AIScriptAPI_shape_playMeshSubsetMaterialEffectMap0Movie(lua_State* state) {
    if (MOVMovie* movie = GetSlotMovie(state)) movie->Play();
    return 0;
}

int AIScriptAPI_shape_pauseMeshSubsetMaterialEffectMap0Movie(lua_State* state) {
    if (MOVMovie* movie = GetSlotMovie(state)) movie->Pause();
    return 0;
}

int AIScriptAPI_shape_stopMeshSubsetMaterialEffectMap0Movie(lua_State* state) {
    if (MOVMovie* movie = GetSlotMovie(state)) movie->Stop();
    return 0;
}

int AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MovieBufferingProgress(lua_State* state) {
    return PushMovieValue(state, &MOVMovie::GetBufferringProgress);
}
int AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MoviePlaybackProgress(lua_State* state) {
    return PushMovieValue(state, &MOVMovie::GetPlaybackProgress);
}
int AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor(lua_State* state) {
    return PushMovieValue(state, &MOVMovie::GetPlaybackCursorInSeconds);
}

int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0MovieTransparentColor(lua_State* state) {
    MOVMovie* movie = GetSlotMovie(state);
    if (!movie) return 0;
    // The tolerance is read ahead of the colour because its sign picks the operation: -1 turns the
    // key off and arguments 3 to 5 are never read, while 0 still turns it on.
    const float tolerance = Rules::GetNumber(state, 6);
    if (tolerance < 0.0f) {
        movie->DisableTransparentColorKey();
        return 0;
    }
    // The tolerance travels as the fourth component of the packed colour, after the three colour
    // components, and goes through the same conversion as they do.
    movie->EnableTransparentColorKey(Rules::PackColor(Rules::ToUnitColorComponent(Rules::GetNumber(state, 3)),
                                                      Rules::ToUnitColorComponent(Rules::GetNumber(state, 4)),
                                                      Rules::ToUnitColorComponent(Rules::GetNumber(state, 5)),
                                                      Rules::ToUnitColorComponent(tolerance)));
    return 0;
}

}  // namespace EngineCore
}  // namespace Veltane
