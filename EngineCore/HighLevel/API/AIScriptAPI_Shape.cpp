/*
 * Lets scripts read and change how an object's mesh is drawn: its opacity, the material in each
 * subset slot, and the colours and values that override those materials. A call finds the mesh
 * instance, checks the slot, converts the Lua arguments and writes to the instance, not to the
 * material. Functions for one subset accept any slot that IsWritableSlot allows, while those for
 * the whole mesh loop over the mesh's real subset count. The helpers take member pointers, so the
 * colour channels share one path. The tables at the end also bind the effect-map, skeleton and
 * curve functions.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Shape.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>

#include "EngineCore/HighLevel/API/AIScriptAPI_ShapeSupport.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Veltane {
namespace EngineCore {

// Tells whether a subset slot may be written. The limit is the larger of the mesh's subset count
// and kMinSubsetIndexBound, so slots can be filled on an instance that has no mesh yet, or past
// the subsets its mesh has. A passing slot is therefore no proof that GetSubsetAt would accept the
// same index.
bool ShapeRules::IsWritableSlot(const GFXMeshInstance& instance, u32 slot) {
    const u32 subsets = instance.GetMesh() ? instance.GetMesh()->GetSubsetCount() : 0;
    // If the minimum were 8, a mesh of 12 subsets would take slots 0 to 11, and a mesh of 2
    // subsets would still take slot 7.
    return slot < std::max(subsets, AIScriptAPI_Shape::kMinSubsetIndexBound);
}

namespace {

using namespace ShapeRules;

// The override operations a colour row reaches, and the material colour an additional-colour row starts from.
typedef bool (GFXMeshInstance::*ColorOverride)(u32 slot, GFXColor color);
// This getter must name the same channel as the ColorOverride passed beside it. A mismatched pair
// would still compile, as the getters share one type, and would store one channel's sum in
// another.
typedef GFXColor (GFXMaterial::*MaterialColor)() const;

// The colour of arguments first to first + 2 with the factor at first + 3 as its fourth byte.
GFXColor GetOverrideColor(lua_State* state, int first) {
    // The factor goes through the same conversion as the three channels and travels inside the
    // packed colour, so the override setters need no separate weight. Subset functions pass 3 as
    // the first index; mesh functions, which have no slot argument, pass 2.
    return Rules::PackColor(Rules::ToUnitColorComponent(Rules::GetNumber(state, first)),
                            Rules::ToUnitColorComponent(Rules::GetNumber(state, first + 1)),
                            Rules::ToUnitColorComponent(Rules::GetNumber(state, first + 2)),
                            Rules::ToUnitColorComponent(Rules::GetNumber(state, first + 3)));
}

// The material a name argument asks for: false for a name that is given but not found; otherwise true, with
// `material` null for a nil or empty name (the slot is emptied) or holding the look-up's reference.
bool LookUpMaterial(lua_State* state, int index, GFXMaterial*& material) {
    // Cleared first so that the caller sees null on each path that finds nothing, and can test the
    // pointer before releasing it.
    material = nullptr;
    const char* name = Rules::GetString(state, index);
    // An empty name is a valid request, not a failure. Returning false here would take away the
    // scripts' way to empty a slot.
    if (!*name) return true;
    material = static_cast<GFXMaterial*>(Rules::GetResource(Resource::kTypeMaterial, name));
    // When a material is found, one reference passes to the caller, who must release it exactly
    // once.
    return material != nullptr;
}

// Overrides one colour channel of a single slot: the slot is argument 2, the colour arguments 3 to
// 5 and the factor argument 6.
int OverrideSubsetColor(lua_State* state, ColorOverride override) {
    GFXMeshInstance* instance = GetMeshInstance(state);
    u32 slot = 0;
    // The instance is tested first because GetWritableSlot takes it by reference. That call also
    // fills slot, so slot is used only after it has returned true.
    if (instance && GetWritableSlot(state, 2, *instance, slot)) (instance->*override)(slot, GetOverrideColor(state, 3));
    return 0;
}

// Overrides one colour channel on every subset of the mesh. It needs the look-up that ensures a
// mesh, because the loop reads the subset count through GetMesh() without testing it.
int OverrideMeshColor(lua_State* state, ColorOverride override) {
    GFXMeshInstance* instance = GetMeshInstanceWithSubsets(state);
    if (!instance) return 0;
    // Worked out once, as every subset gets the same colour.
    const GFXColor color = GetOverrideColor(state, 2);
    for (u32 slot = 0; slot < instance->GetMesh()->GetSubsetCount(); ++slot) (instance->*override)(slot, color);
    return 0;
}

// The slot material's colour (black, fourth byte 255, for an empty slot) plus the colour of the three arguments
// from `first` on, each channel saturated, as a full override.
GFXColor GetAdditionalColor(lua_State* state, int first, const GFXMeshInstance& instance, u32 slot,
                            MaterialColor materialColor) {
    // The sum starts from the material's own colour, not from an override set earlier, so repeated
    // calls do not pile up: adding 0.1 twice leaves the material colour plus 0.1, not plus 0.2.
    const GFXMaterial* material = GetSlotMaterial(instance, slot);
    const GFXColor base = material ? (material->*materialColor)() : MakeGFXColor(0, 0, 0, 255);
    const auto add = [&](u8 channel, int index) {
        // The sum is made in int and capped before the cast: 200 plus 100 gives 300 and is stored
        // as 255, where a bare cast to u8 would wrap it to 44.
        return static_cast<u8>(std::min(255, channel + Rules::ToUnitColorComponent(Rules::GetNumber(state, index))));
    };
    // The fourth byte of the material's colour is not carried over; 255 is written whatever it
    // held.
    return MakeGFXColor(add(GetGFXColorRed(base), first), add(GetGFXColorGreen(base), first + 1),
                        add(GetGFXColorBlue(base), first + 2), 255);
}

// Takes amounts to add in arguments 3 to 5 and no factor, unlike OverrideSubsetColor. The result
// lands in the same override, so whichever of the two ran last for a channel wins.
int SetSubsetAdditionalColor(lua_State* state, ColorOverride override, MaterialColor materialColor) {
    GFXMeshInstance* instance = GetMeshInstance(state);
    u32 slot = 0;
    if (!instance || !GetWritableSlot(state, 2, *instance, slot)) return 0;
    (instance->*override)(slot, GetAdditionalColor(state, 3, *instance, slot, materialColor));
    return 0;
}

int SetMeshAdditionalColor(lua_State* state, ColorOverride override, MaterialColor materialColor) {
    GFXMeshInstance* instance = GetMeshInstanceWithSubsets(state);
    if (!instance) return 0;
    // The colour is worked out anew for each slot, because each may hold a different material.
    // Moving it out of the loop, as OverrideMeshColor can do, would spread the first slot's
    // material colour over the whole mesh.
    for (u32 slot = 0; slot < instance->GetMesh()->GetSubsetCount(); ++slot) {
        (instance->*override)(slot, GetAdditionalColor(state, 2, *instance, slot, materialColor));
    }
    return 0;
}

// Clamps a blend factor to 0..1, NaN as 0.
float ClampFactor(float factor) { return factor > 0.0f ? std::min(factor, 1.0f) : 0.0f; }

// A value-and-weight override of the slot of argument 2: the value of argument 3 and the weight of argument 4,
// clamped to 0..1 when `clampWeight`, else as given.
int OverrideSubsetValue(lua_State* state, bool (GFXMeshInstance::*override)(u32, float, float), bool clampWeight) {
    GFXMeshInstance* instance = GetMeshInstance(state);
    u32 slot = 0;
    if (!instance || !GetWritableSlot(state, 2, *instance, slot)) return 0;
    // Only the weight is ever clamped; the value of argument 3 is passed on as given. With
    // clampWeight a weight of 1.5 becomes 1 and a NaN becomes 0; without it both reach the
    // instance unchanged.
    const float weight = Rules::GetNumber(state, 4);
    (instance->*override)(slot, Rules::GetNumber(state, 3), clampWeight ? ClampFactor(weight) : weight);
    return 0;
}

}  // namespace

int AIScriptAPI_shape_setMeshOpacity(lua_State* state) {
    if (GFXMeshInstance* instance = GetMeshInstance(state)) {
        // The opacity is kept as a colour component rather than as the script's number, so
        // getMeshOpacity may return a value slightly off the one set: on a scale of 0 to 255, 0.5
        // would fall between 127 and 128.
        instance->SetOpacity(Rules::ToUnitColorComponent(Rules::GetNumber(state, 2)));
    }
    return 0;
}

int AIScriptAPI_shape_getMeshOpacity(lua_State* state) {
    const GFXMeshInstance* instance = GetMeshInstance(state);
    // A missing instance answers 0, the same as a fully transparent mesh, so a script cannot tell
    // the two apart from this value.
    Rules::PushNumber(state, instance ? Rules::FromUnitColorComponent(instance->GetOpacity()) : 0.0f);
    return 1;
}

int AIScriptAPI_shape_getMeshSubsetCount(lua_State* state) {
    // The look-up that ensures a mesh is needed here, since the count is read through GetMesh()
    // with no further test.
    const GFXMeshInstance* instance = GetMeshInstanceWithMesh(state);
    Rules::PushUnsigned(state, instance ? instance->GetMesh()->GetSubsetCount() : 0);
    return 1;
}

int AIScriptAPI_shape_setMeshSubsetMaterial(lua_State* state) {
    GFXMeshInstance* instance = GetMeshInstance(state);
    u32 slot = 0;
    GFXMaterial* material = nullptr;
    // The material look-up comes last on purpose. It is the step that takes a reference, so an
    // early return for a missing instance or a bad slot has nothing to release. A name that is not
    // found leaves the slot as it was.
    if (!instance || !GetWritableSlot(state, 2, *instance, slot) || !LookUpMaterial(state, 3, material)) return 0;
    instance->SetMaterial(slot, material);
    // This gives back the look-up's reference, and only after the slot has been set. From here on
    // the material's life in the slot rests on the instance, and the local pointer must not be
    // used again.
    if (material) material->Release();
    return 0;
}

int AIScriptAPI_shape_getMeshSubsetMaterialName(lua_State* state) {
    const GFXMeshInstance* instance = GetMeshInstance(state);
    // Reading passes the raw index to GetSlotMaterial instead of going through GetWritableSlot; no
    // material at that index leads to nil rather than an empty string.
    const GFXMaterial* material = instance ? GetSlotMaterial(*instance, Rules::GetUnsignedInteger(state, 2)) : nullptr;
    if (material) Rules::PushString(state, material->GetName());
    else lua_pushnil(state);
    return 1;
}

int AIScriptAPI_shape_setMeshMaterial(lua_State* state) {
    GFXMeshInstance* instance = GetMeshInstanceWithSubsets(state);
    GFXMaterial* material = nullptr;
    // The name is resolved once for the whole mesh. If it is not found, no slot changes, so the
    // mesh is never left half switched.
    if (!instance || !LookUpMaterial(state, 2, material)) return 0;
    for (u32 slot = 0; slot < instance->GetMesh()->GetSubsetCount(); ++slot) instance->SetMaterial(slot, material);
    // One look-up took one reference, so there is one release after the loop, however many slots
    // were set.
    if (material) material->Release();
    return 0;
}

// Compares a slot's material name with the name in argument 3, byte for byte and so with case:
// "Wood" and "wood" differ. A slot without a material answers false, even for an empty name.
int AIScriptAPI_shape_compareMeshSubsetMaterial(lua_State* state) {
    const GFXMeshInstance* instance = GetMeshInstance(state);
    const GFXMaterial* material = instance ? GetSlotMaterial(*instance, Rules::GetUnsignedInteger(state, 2)) : nullptr;
    bool equal = false;
    if (material) {
        u32 length = 0;
        const char* name = Rules::GetString(state, 3, &length);
        const String& own = material->GetName();
        // The lengths are compared first, so "Wood" does not match "Woods" and memcmp stays within
        // both strings. Lua strings may hold zero bytes, which strcmp would take as the end. Two
        // empty names count as equal without calling memcmp.
        equal = own.GetLength() == length && (length == 0 || std::memcmp(own.CStr(), name, length) == 0);
    }
    Rules::PushBoolean(state, equal);
    return 1;
}

// The four subset colour functions differ only in the setter they pass. A further channel needs a
// setter with the ColorOverride signature, a function like these and a row in the table.
int AIScriptAPI_shape_overrideMeshSubsetMaterialEmissive(lua_State* state) {
    return OverrideSubsetColor(state, &GFXMeshInstance::SetOverriddenEmissive);
}
int AIScriptAPI_shape_overrideMeshSubsetMaterialAmbient(lua_State* state) {
    return OverrideSubsetColor(state, &GFXMeshInstance::SetOverriddenAmbient);
}
int AIScriptAPI_shape_overrideMeshSubsetMaterialDiffuse(lua_State* state) {
    return OverrideSubsetColor(state, &GFXMeshInstance::SetOverriddenDiffuse);
}
int AIScriptAPI_shape_overrideMeshSubsetMaterialSpecular(lua_State* state) {
    return OverrideSubsetColor(state, &GFXMeshInstance::SetOverriddenSpecular);
}

int AIScriptAPI_shape_overrideMeshSubsetMaterialOpacity(lua_State* state) {
    // The false leaves the weight of argument 4 unclamped, so a script can pass a factor outside 0
    // to 1.
    return OverrideSubsetValue(state, &GFXMeshInstance::SetOverriddenOpacity, false);
}

int AIScriptAPI_shape_overrideMeshSubsetMaterialOpacityThreshold(lua_State* state) {
    // The threshold is stored as the instance's alpha reference, with its weight unclamped as for
    // the opacity.
    return OverrideSubsetValue(state, &GFXMeshInstance::SetOverriddenAlphaRef, false);
}

int AIScriptAPI_shape_overrideMeshSubsetMaterialEffectIntensity(lua_State* state) {
    // Of the three value overrides this is the one that clamps its weight to 0..1; the intensity
    // itself is still passed on as given.
    return OverrideSubsetValue(state, &GFXMeshInstance::SetOverriddenEffectIntensity, true);
}

// The mesh-wide colour functions reach only the subsets the mesh has. A slot past the subset
// count, which the subset functions may write, keeps its earlier override.
int AIScriptAPI_shape_overrideMeshMaterialEmissive(lua_State* state) {
    return OverrideMeshColor(state, &GFXMeshInstance::SetOverriddenEmissive);
}
int AIScriptAPI_shape_overrideMeshMaterialAmbient(lua_State* state) {
    return OverrideMeshColor(state, &GFXMeshInstance::SetOverriddenAmbient);
}
int AIScriptAPI_shape_overrideMeshMaterialDiffuse(lua_State* state) {
    return OverrideMeshColor(state, &GFXMeshInstance::SetOverriddenDiffuse);
}
int AIScriptAPI_shape_overrideMeshMaterialSpecular(lua_State* state) {
    return OverrideMeshColor(state, &GFXMeshInstance::SetOverriddenSpecular);
}

int AIScriptAPI_shape_getMeshName(lua_State* state) {
    const GFXMeshInstance* instance = GetMeshInstanceWithMesh(state);
    // Without a mesh the script gets an empty string, not nil, unlike getMeshSubsetMaterialName
    // for an empty slot.
    Rules::PushString(state, instance ? instance->GetMesh()->GetName() : String());
    return 1;
}

int AIScriptAPI_shape_getMeshTriangleCount(lua_State* state) {
    const GFXMeshInstance* instance = GetMeshInstanceWithMesh(state);
    u32 count = 0;
    // The null test sits in the loop condition, so without a mesh no pass runs and 0 is pushed.
    for (u32 i = 0; instance && i < instance->GetMesh()->GetSubsetCount(); ++i) {
        // Each subset counts whole triangles of its own: two subsets of 4 and 5 vertices make 1 + 1.
        const GFXMeshSubset* subset = instance->GetMesh()->GetSubsetAt(i);
        // The index buffer decides when there is one, because indexed vertices are shared: a quad
        // of 4 vertices and 6 indices counts as 2 triangles, where its vertices alone would give
        // 1. A subset with neither buffer adds nothing.
        if (subset->GetIB()) count += subset->GetIB()->GetIndexCount() / 3;
        else if (subset->GetVB()) count += subset->GetVB()->GetVertexCount() / 3;
    }
    Rules::PushUnsigned(state, count);
    return 1;
}

int AIScriptAPI_shape_getMeshVertexCount(lua_State* state) {
    const GFXMeshInstance* instance = GetMeshInstanceWithMesh(state);
    u32 count = 0;
    for (u32 i = 0; instance && i < instance->GetMesh()->GetSubsetCount(); ++i) {
        const GFXVertexBuffer* buffer = instance->GetMesh()->GetSubsetAt(i)->GetVB();
        // Vertices are added up per subset, not per distinct buffer: two subsets that point to the
        // same buffer of 100 vertices give 200.
        if (buffer) count += buffer->GetVertexCount();
    }
    Rules::PushUnsigned(state, count);
    return 1;
}

// In the additional-colour functions the setter and the getter must name the same channel, since
// the getter supplies the base to which the script's amounts are added.
int AIScriptAPI_shape_setMeshSubsetAdditionalEmissive(lua_State* state) {
    return SetSubsetAdditionalColor(state, &GFXMeshInstance::SetOverriddenEmissive, &GFXMaterial::GetEmissiveColor);
}
int AIScriptAPI_shape_setMeshSubsetAdditionalAmbient(lua_State* state) {
    return SetSubsetAdditionalColor(state, &GFXMeshInstance::SetOverriddenAmbient, &GFXMaterial::GetAmbientColor);
}
int AIScriptAPI_shape_setMeshSubsetAdditionalDiffuse(lua_State* state) {
    return SetSubsetAdditionalColor(state, &GFXMeshInstance::SetOverriddenDiffuse, &GFXMaterial::GetDiffuseColor);
}
// The mesh-wide forms have no slot argument, so their three amounts are arguments 2 to 4.
int AIScriptAPI_shape_setMeshAdditionalEmissive(lua_State* state) {
    return SetMeshAdditionalColor(state, &GFXMeshInstance::SetOverriddenEmissive, &GFXMaterial::GetEmissiveColor);
}
int AIScriptAPI_shape_setMeshAdditionalAmbient(lua_State* state) {
    return SetMeshAdditionalColor(state, &GFXMeshInstance::SetOverriddenAmbient, &GFXMaterial::GetAmbientColor);
}
int AIScriptAPI_shape_setMeshAdditionalDiffuse(lua_State* state) {
    return SetMeshAdditionalColor(state, &GFXMeshInstance::SetOverriddenDiffuse, &GFXMaterial::GetDiffuseColor);
}

namespace {

// These argument lists are shared by several rows of the function table, so an edit to one changes
// the text of each row that uses it. They describe the stack order the functions read and must be
// changed together with it.
const char* const kSubsetColorArguments = "hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor";
const char* const kMeshColorArguments = "hObject, nRed, nGreen, nBlue, nFactor";
// Serves the opacity and the opacity threshold rows; the intensity row spells out its own list.
const char* const kSubsetValueArguments = "hObject, nSubsetIndex, nOpacity, nFactor";
const char* const kSubsetMapArguments = "hObject, nSubsetIndex, kMapName, sMapType";
const char* const kMeshMapArguments = "hObject, sMapName, kMapType";
const char* const kSubsetUVArguments = "hObject, nSubsetIndex, u, v";
const char* const kSubsetUVRotationArguments = "hObject, nSubsetIndex, nCenterU, nCenterV, nAngle";
const char* const kSubsetArguments = "hObject, nSubsetIndex";
// The additional-colour lists end at nBlue because those functions read no factor.
const char* const kAdditionalSubsetArguments = "hObject, nSubsetIndex, nRed, nGreen, nBlue";
const char* const kAdditionalMeshArguments = "hObject, nRed, nGreen, nBlue";
const char* const kJointSpaceArguments = "hObject, sJointName, kSpace";
const char* const kCurveColorArguments = "hObject, nCurveIndex, nRed, nGreen, nBlue";
// The one help text in the table; the other rows leave that field empty.
const char* const kCloneModifierHelp =
    "Call this function to link the transformations of the skeleton attached to the object with the ones of the "
    "specified master object.";

}  // namespace

// Binds each script name to its C++ function, with the names of its results and arguments as text.
// The two names need not agree: setSkeletonJointTranslation, setSkeletonJointRotation and
// setSkeletonJointUniformScale lead to functions ending in OLD, and setSkeletonJointScale shares
// its function with setSkeletonJointCustomScale. Renaming a first field breaks the scripts that
// call it, while renaming a C++ function does not. The empty record must stay last, as it marks
// the end.
const ScriptAPIFunctionDesc AIScriptAPI_Shape::aTheFunctions[] = {
    {"setMeshOpacity", AIScriptAPI_shape_setMeshOpacity, "", "hObject, nOpacity", "", 0},
    {"getMeshOpacity", AIScriptAPI_shape_getMeshOpacity, "nOpacity", "hObject", "", 0},
    {"getMeshSubsetCount", AIScriptAPI_shape_getMeshSubsetCount, "nCount", "hObject", "", 0},
    {"setMeshSubsetMaterial", AIScriptAPI_shape_setMeshSubsetMaterial, "", "hObject, nSubsetIndex, sMaterialName", "",
     0},
    {"getMeshSubsetMaterialName", AIScriptAPI_shape_getMeshSubsetMaterialName, "sMaterialName", kSubsetArguments, "",
     0},
    {"setMeshMaterial", AIScriptAPI_shape_setMeshMaterial, "", "hObject, sMaterialName", "", 0},
    {"compareMeshSubsetMaterial", AIScriptAPI_shape_compareMeshSubsetMaterial, "bEqual",
     "hObject, nSubsetIndex, sMaterialName", "", 0},
    {"overrideMeshSubsetMaterialEmissive", AIScriptAPI_shape_overrideMeshSubsetMaterialEmissive, "",
     kSubsetColorArguments, "", 0},
    {"overrideMeshSubsetMaterialAmbient", AIScriptAPI_shape_overrideMeshSubsetMaterialAmbient, "",
     kSubsetColorArguments, "", 0},
    {"overrideMeshSubsetMaterialDiffuse", AIScriptAPI_shape_overrideMeshSubsetMaterialDiffuse, "",
     kSubsetColorArguments, "", 0},
    {"overrideMeshSubsetMaterialSpecular", AIScriptAPI_shape_overrideMeshSubsetMaterialSpecular, "",
     kSubsetColorArguments, "", 0},
    {"overrideMeshSubsetMaterialOpacity", AIScriptAPI_shape_overrideMeshSubsetMaterialOpacity, "",
     kSubsetValueArguments, "", 0},
    {"overrideMeshSubsetMaterialOpacityThreshold", AIScriptAPI_shape_overrideMeshSubsetMaterialOpacityThreshold, "",
     kSubsetValueArguments, "", 0},
    {"overrideMeshSubsetMaterialEffectIntensity", AIScriptAPI_shape_overrideMeshSubsetMaterialEffectIntensity, "",
     "hObject, nSubsetIndex, nIntensity, nFactor", "", 0},
    {"overrideMeshMaterialEmissive", AIScriptAPI_shape_overrideMeshMaterialEmissive, "", kMeshColorArguments, "", 0},
    {"overrideMeshMaterialAmbient", AIScriptAPI_shape_overrideMeshMaterialAmbient, "", kMeshColorArguments, "", 0},
    {"overrideMeshMaterialDiffuse", AIScriptAPI_shape_overrideMeshMaterialDiffuse, "", kMeshColorArguments, "", 0},
    {"overrideMeshMaterialSpecular", AIScriptAPI_shape_overrideMeshMaterialSpecular, "", kMeshColorArguments, "", 0},
    {"overrideMeshSubsetMaterialEffectMap0", AIScriptAPI_shape_overrideMeshSubsetMaterialEffectMap0, "",
     kSubsetMapArguments, "", 0},
    {"overrideMeshMaterialEffectMap0", AIScriptAPI_shape_overrideMeshMaterialEffectMap0, "", kMeshMapArguments, "", 0},
    {"overrideMeshSubsetMaterialEffectMap1", AIScriptAPI_shape_overrideMeshSubsetMaterialEffectMap1, "",
     kSubsetMapArguments, "", 0},
    {"overrideMeshMaterialEffectMap1", AIScriptAPI_shape_overrideMeshMaterialEffectMap1, "", kMeshMapArguments, "", 0},
    {"setMeshSubsetMaterialEffectMap0AdditionalUVOffset",
     AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0AdditionalUVOffset, "", kSubsetUVArguments, "", 0},
    {"setMeshSubsetMaterialEffectMap0AdditionalUVScale",
     AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0AdditionalUVScale, "", kSubsetUVArguments, "", 0},
    {"setMeshSubsetMaterialEffectMap0AdditionalUVRotation",
     AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0AdditionalUVRotation, "", kSubsetUVRotationArguments, "", 0},
    {"setMeshSubsetMaterialEffectMap1AdditionalUVOffset",
     AIScriptAPI_shape_setMeshSubsetMaterialEffectMap1AdditionalUVOffset, "", kSubsetUVArguments, "", 0},
    {"setMeshSubsetMaterialEffectMap1AdditionalUVScale",
     AIScriptAPI_shape_setMeshSubsetMaterialEffectMap1AdditionalUVScale, "", kSubsetUVArguments, "", 0},
    {"setMeshSubsetMaterialEffectMap1AdditionalUVRotation",
     AIScriptAPI_shape_setMeshSubsetMaterialEffectMap1AdditionalUVRotation, "", kSubsetUVRotationArguments, "", 0},
    {"playMeshSubsetMaterialEffectMap0Movie", AIScriptAPI_shape_playMeshSubsetMaterialEffectMap0Movie, "",
     kSubsetArguments, "", 0},
    {"pauseMeshSubsetMaterialEffectMap0Movie", AIScriptAPI_shape_pauseMeshSubsetMaterialEffectMap0Movie, "",
     kSubsetArguments, "", 0},
    {"stopMeshSubsetMaterialEffectMap0Movie", AIScriptAPI_shape_stopMeshSubsetMaterialEffectMap0Movie, "",
     kSubsetArguments, "", 0},
    {"getMeshSubsetMaterialEffectMap0MovieBufferingProgress",
     AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MovieBufferingProgress, "nProgress", kSubsetArguments, "", 0},
    {"getMeshSubsetMaterialEffectMap0MoviePlaybackProgress",
     AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MoviePlaybackProgress, "nProgress", kSubsetArguments, "", 0},
    {"getMeshSubsetMaterialEffectMap0MoviePlaybackCursor",
     AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor, "nCursor", kSubsetArguments, "", 0},
    {"setMeshSubsetMaterialEffectMap0MovieTransparentColor",
     AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0MovieTransparentColor, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue, nTolerance", "", 0},
    {"getMeshName", AIScriptAPI_shape_getMeshName, "sName", "hObject", "", 0},
    {"getMeshTriangleCount", AIScriptAPI_shape_getMeshTriangleCount, "nCount", "hObject", "", 0},
    {"getMeshVertexCount", AIScriptAPI_shape_getMeshVertexCount, "nCount", "hObject", "", 0},
    {"getSkeletonName", AIScriptAPI_shape_getSkeletonName, "sName", "hObject", "", 0},
    {"getSkeletonJointCount", AIScriptAPI_shape_getSkeletonJointCount, "nCount", "hObject", "", 0},
    {"getSkeletonJointNameAt", AIScriptAPI_shape_getSkeletonJointNameAt, "sName", "hObject, iJointIndex", "", 0},
    {"overrideSkeletonJointTranslation", AIScriptAPI_shape_overrideSkeletonJointTranslation, "",
     "hObject, sJointName, tx, ty, tz, kSpace, nFactor", "", 0},
    {"overrideSkeletonJointRotation", AIScriptAPI_shape_overrideSkeletonJointRotation, "",
     "hObject, sJointName, rx, ry, rz, kSpace, nFactor", "", 0},
    {"setSkeletonJointCustomScale", AIScriptAPI_shape_setSkeletonJointCustomScale, "",
     "hObject, sJointName, sx, sy, sz", "", 0},
    {"getSkeletonJointTranslation", AIScriptAPI_shape_getSkeletonJointTranslation, "x, y, z", kJointSpaceArguments,
     "", 0},
    {"getSkeletonJointRotation", AIScriptAPI_shape_getSkeletonJointRotation, "x, y, z", kJointSpaceArguments, "", 0},
    {"getSkeletonJointXAxis", AIScriptAPI_shape_getSkeletonJointXAxis, "x, y, z", kJointSpaceArguments, "", 0},
    {"getSkeletonJointYAxis", AIScriptAPI_shape_getSkeletonJointYAxis, "x, y, z", kJointSpaceArguments, "", 0},
    {"getSkeletonJointZAxis", AIScriptAPI_shape_getSkeletonJointZAxis, "x, y, z", kJointSpaceArguments, "", 0},
    {"getSkeletonJointParentJointName", AIScriptAPI_shape_getSkeletonJointParentJointName, "sParent",
     "hObject, sJointName", "", 0},
    {"addSkeletonCloneModifier", AIScriptAPI_shape_addSkeletonCloneModifier, "", "hObject, hMasterObject",
     kCloneModifierHelp, 0},
    {"addCurve", AIScriptAPI_shape_addCurve, "bOK", "hObject, kCurveType", "", 0},
    {"removeCurve", AIScriptAPI_shape_removeCurve, "", "hObject, nCurveIndex", "", 0},
    {"getCurveCount", AIScriptAPI_shape_getCurveCount, "nCount", "hObject", "", 0},
    {"addCurvePoint", AIScriptAPI_shape_addCurvePoint, "", "hObject, nCurveIndex, x, y, z", "", 0},
    {"removeCurvePoint", AIScriptAPI_shape_removeCurvePoint, "", "hObject, nCurveIndex, nPointIndex", "", 0},
    {"getCurvePointCount", AIScriptAPI_shape_getCurvePointCount, "nCount", "hObject, nCurveIndex", "", 0},
    {"getCurvePoint", AIScriptAPI_shape_getCurvePoint, "x, y, z", "hObject, nCurveIndex, nPointIndex", "", 0},
    {"setCurvePoint", AIScriptAPI_shape_setCurvePoint, "", "hObject, nCurveIndex, nPointIndex, x, y, z", "", 0},
    {"setCurveStartColor", AIScriptAPI_shape_setCurveStartColor, "", kCurveColorArguments, "", 0},
    {"setCurveEndColor", AIScriptAPI_shape_setCurveEndColor, "", kCurveColorArguments, "", 0},
    {"setCurveStartOpacity", AIScriptAPI_shape_setCurveStartOpacity, "", "hObject, nCurveIndex, nOpacity", "", 0},
    {"setCurveEndOpacity", AIScriptAPI_shape_setCurveEndOpacity, "", "hObject, nCurveIndex, nOpacity", "", 0},
    {"getCurveStartColor", AIScriptAPI_shape_getCurveStartColor, "r, g, b", "hObject, nCurveIndex", "", 0},
    {"getCurveEndColor", AIScriptAPI_shape_getCurveEndColor, "r, g, b", "hObject, nCurveIndex", "", 0},
    {"evaluateCurve", AIScriptAPI_shape_evaluateCurve, "x, y, z, r, g, b, a", "hObject, nCurveIndex, nFactor", "", 0},
    {"setSkeletonJointTranslation", AIScriptAPI_shape_setSkeletonJointRuntimeTranslationOLD, "",
     "hObject, sJointName, tx, ty, tz", "", 1},
    {"setSkeletonJointRotation", AIScriptAPI_shape_setSkeletonJointRuntimeRotationOLD, "",
     "hObject, sJointName, rx, ry, rz", "", 1},
    {"setSkeletonJointUniformScale", AIScriptAPI_shape_setSkeletonJointRuntimeUniformScaleOLD, "",
     "hObject, sJointName, nScale", "", 1},
    {"setSkeletonJointScale", AIScriptAPI_shape_setSkeletonJointCustomScale, "", "hObject, sJointName, sx, sy, sz",
     "", 1},
    {"setMeshSubsetAdditionalEmissive", AIScriptAPI_shape_setMeshSubsetAdditionalEmissive, "",
     kAdditionalSubsetArguments, "", 1},
    {"setMeshSubsetAdditionalAmbient", AIScriptAPI_shape_setMeshSubsetAdditionalAmbient, "",
     kAdditionalSubsetArguments, "", 1},
    {"setMeshSubsetAdditionalDiffuse", AIScriptAPI_shape_setMeshSubsetAdditionalDiffuse, "",
     kAdditionalSubsetArguments, "", 1},
    {"setMeshAdditionalEmissive", AIScriptAPI_shape_setMeshAdditionalEmissive, "", kAdditionalMeshArguments, "", 1},
    {"setMeshAdditionalAmbient", AIScriptAPI_shape_setMeshAdditionalAmbient, "", kAdditionalMeshArguments, "", 1},
    {"setMeshAdditionalDiffuse", AIScriptAPI_shape_setMeshAdditionalDiffuse, "", kAdditionalMeshArguments, "", 1},
    {}};
// The values come from the Curve3 and GFXMaterial enumerators instead of literal numbers, so
// scripts that use the names follow a change to the enumerators, while scripts that wrote the
// numbers do not.
const ScriptAPIConstantDesc AIScriptAPI_Shape::aTheConstants[] = {
    ScriptAPIConstantDesc::Number("kCurveTypePolyLine", Curve3::kCurveTypePolyLine),
    ScriptAPIConstantDesc::Number("kCurveTypeBSpline", Curve3::kCurveTypeBSpline),
    ScriptAPIConstantDesc::Number("kCurveTypeBezier", Curve3::kCurveTypeBezier),
    ScriptAPIConstantDesc::Number("kCurveTypeCatmullRom", Curve3::kCurveTypeCatmullRom),
    ScriptAPIConstantDesc::Number("kMapTypeTexture", GFXMaterial::kTextureMapTypeTexture),
    ScriptAPIConstantDesc::Number("kMapTypeTextureClip", GFXMaterial::kTextureMapTypeTextureClip),
    ScriptAPIConstantDesc::Number("kMapTypeRenderMap", GFXMaterial::kTextureMapTypeRenderMap),
    ScriptAPIConstantDesc::Number("kMapTypePixelMap", GFXMaterial::kTextureMapTypePixelMap),
    ScriptAPIConstantDesc::Number("kMapTypeMovie", GFXMaterial::kTextureMapTypeMovie),
    {}};
AIScriptAPI_Shape oAIScriptAPI_Shape;

}  // namespace EngineCore
}  // namespace Veltane
