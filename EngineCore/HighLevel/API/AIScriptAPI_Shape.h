#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

namespace Veltane {
namespace EngineCore {

// The "shape" script package: scripts reach the drawable side of a shape object. They read its mesh, swap and
// compare its subsets' materials, override their colours, opacity, threshold, effect intensity and maps for this
// object alone (the shared material stays as it is), move the maps' texture coordinates, drive a movie playing in
// a subset's base map, read and steer the joints of its skeleton, and build, colour and sample coloured 3D curves.
// A handle that names no object of the kind a row needs gives the row its failure values; no row raises a Lua
// error or logs.
class AIScriptAPI_Shape : public ScriptAPIStaticPackage<AIScriptAPI_Shape> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "shape";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 76;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 9;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
    // The least subset index a setter refuses on a mesh of fewer subsets: the material and override lists grow up
    // to the index, so an index from a script (-1 reads as 4294967295) is bounded before they do.
    static constexpr u32 kMinSubsetIndexBound = 256;
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Shape oAIScriptAPI_Shape;

// The script functions, one per record but for row 69, which shares row 43's, as Lua calls them: each returns the
// number of results it pushed.
// Mesh, materials and colour overrides (AIScriptAPI_Shape.cpp).
int AIScriptAPI_shape_setMeshOpacity(lua_State* state);
int AIScriptAPI_shape_getMeshOpacity(lua_State* state);
int AIScriptAPI_shape_getMeshSubsetCount(lua_State* state);
int AIScriptAPI_shape_setMeshSubsetMaterial(lua_State* state);
int AIScriptAPI_shape_getMeshSubsetMaterialName(lua_State* state);
int AIScriptAPI_shape_setMeshMaterial(lua_State* state);
int AIScriptAPI_shape_compareMeshSubsetMaterial(lua_State* state);
int AIScriptAPI_shape_overrideMeshSubsetMaterialEmissive(lua_State* state);
int AIScriptAPI_shape_overrideMeshSubsetMaterialAmbient(lua_State* state);
int AIScriptAPI_shape_overrideMeshSubsetMaterialDiffuse(lua_State* state);
int AIScriptAPI_shape_overrideMeshSubsetMaterialSpecular(lua_State* state);
int AIScriptAPI_shape_overrideMeshSubsetMaterialOpacity(lua_State* state);
int AIScriptAPI_shape_overrideMeshSubsetMaterialOpacityThreshold(lua_State* state);
int AIScriptAPI_shape_overrideMeshSubsetMaterialEffectIntensity(lua_State* state);
int AIScriptAPI_shape_overrideMeshMaterialEmissive(lua_State* state);
int AIScriptAPI_shape_overrideMeshMaterialAmbient(lua_State* state);
int AIScriptAPI_shape_overrideMeshMaterialDiffuse(lua_State* state);
int AIScriptAPI_shape_overrideMeshMaterialSpecular(lua_State* state);
int AIScriptAPI_shape_getMeshName(lua_State* state);
int AIScriptAPI_shape_getMeshTriangleCount(lua_State* state);
int AIScriptAPI_shape_getMeshVertexCount(lua_State* state);
int AIScriptAPI_shape_setMeshSubsetAdditionalEmissive(lua_State* state);
int AIScriptAPI_shape_setMeshSubsetAdditionalAmbient(lua_State* state);
int AIScriptAPI_shape_setMeshSubsetAdditionalDiffuse(lua_State* state);
int AIScriptAPI_shape_setMeshAdditionalEmissive(lua_State* state);
int AIScriptAPI_shape_setMeshAdditionalAmbient(lua_State* state);
int AIScriptAPI_shape_setMeshAdditionalDiffuse(lua_State* state);
// Map overrides and movie maps (AIScriptAPI_Shape_Maps.cpp).
int AIScriptAPI_shape_overrideMeshSubsetMaterialEffectMap0(lua_State* state);
int AIScriptAPI_shape_overrideMeshMaterialEffectMap0(lua_State* state);
int AIScriptAPI_shape_overrideMeshSubsetMaterialEffectMap1(lua_State* state);
int AIScriptAPI_shape_overrideMeshMaterialEffectMap1(lua_State* state);
int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0AdditionalUVOffset(lua_State* state);
int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0AdditionalUVScale(lua_State* state);
int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0AdditionalUVRotation(lua_State* state);
int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap1AdditionalUVOffset(lua_State* state);
int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap1AdditionalUVScale(lua_State* state);
int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap1AdditionalUVRotation(lua_State* state);
int AIScriptAPI_shape_playMeshSubsetMaterialEffectMap0Movie(lua_State* state);
int AIScriptAPI_shape_pauseMeshSubsetMaterialEffectMap0Movie(lua_State* state);
int AIScriptAPI_shape_stopMeshSubsetMaterialEffectMap0Movie(lua_State* state);
int AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MovieBufferingProgress(lua_State* state);
int AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MoviePlaybackProgress(lua_State* state);
int AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor(lua_State* state);
int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0MovieTransparentColor(lua_State* state);
// Skeleton joints (AIScriptAPI_Shape_Joints.cpp).
int AIScriptAPI_shape_getSkeletonName(lua_State* state);
int AIScriptAPI_shape_getSkeletonJointCount(lua_State* state);
int AIScriptAPI_shape_getSkeletonJointNameAt(lua_State* state);
int AIScriptAPI_shape_overrideSkeletonJointTranslation(lua_State* state);
int AIScriptAPI_shape_overrideSkeletonJointRotation(lua_State* state);
int AIScriptAPI_shape_setSkeletonJointCustomScale(lua_State* state);
int AIScriptAPI_shape_getSkeletonJointTranslation(lua_State* state);
int AIScriptAPI_shape_getSkeletonJointRotation(lua_State* state);
int AIScriptAPI_shape_getSkeletonJointXAxis(lua_State* state);
int AIScriptAPI_shape_getSkeletonJointYAxis(lua_State* state);
int AIScriptAPI_shape_getSkeletonJointZAxis(lua_State* state);
int AIScriptAPI_shape_getSkeletonJointParentJointName(lua_State* state);
int AIScriptAPI_shape_addSkeletonCloneModifier(lua_State* state);
int AIScriptAPI_shape_setSkeletonJointRuntimeTranslationOLD(lua_State* state);
int AIScriptAPI_shape_setSkeletonJointRuntimeRotationOLD(lua_State* state);
int AIScriptAPI_shape_setSkeletonJointRuntimeUniformScaleOLD(lua_State* state);
// Curves (AIScriptAPI_Shape_Curves.cpp).
int AIScriptAPI_shape_addCurve(lua_State* state);
int AIScriptAPI_shape_removeCurve(lua_State* state);
int AIScriptAPI_shape_getCurveCount(lua_State* state);
int AIScriptAPI_shape_addCurvePoint(lua_State* state);
int AIScriptAPI_shape_removeCurvePoint(lua_State* state);
int AIScriptAPI_shape_getCurvePointCount(lua_State* state);
int AIScriptAPI_shape_getCurvePoint(lua_State* state);
int AIScriptAPI_shape_setCurvePoint(lua_State* state);
int AIScriptAPI_shape_setCurveStartColor(lua_State* state);
int AIScriptAPI_shape_setCurveEndColor(lua_State* state);
int AIScriptAPI_shape_setCurveStartOpacity(lua_State* state);
int AIScriptAPI_shape_setCurveEndOpacity(lua_State* state);
int AIScriptAPI_shape_getCurveStartColor(lua_State* state);
int AIScriptAPI_shape_getCurveEndColor(lua_State* state);
int AIScriptAPI_shape_evaluateCurve(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
