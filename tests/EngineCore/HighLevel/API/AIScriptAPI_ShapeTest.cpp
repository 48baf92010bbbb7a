/*
 * Checks the script package "shape" from the Lua side: its table of rows and constants, then what
 * the material, colour, map, movie and curve rows do to real objects. The fixture builds three
 * objects and registers a Lua helper that fetches them by index. Most tests walk a list of Lua
 * snippets, run each one through the fixture, and compare the probed text or the state left in the
 * mesh instance or the curves. Movie controls are watched through a recording movie whose call log
 * is shared by all its instances, so it has to be cleared before each new expectation. Some lists
 * reset the state for each case, while the movie and curve lists build on what earlier cases left.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Shape.h"

#include "EngineCore/HighLevel/API/ObjectPackageTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace ShapePackageTest {

using namespace Veltane::EngineCore;
using MaterialTestSupport::MaterialWorld;
using MeshTestSupport::MeshPtr;
using ObjectPackageTest::Objects;
using ObjectPackageTest::PushObject;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

typedef GFXMeshInstance::MaterialOverride Override;

// A movie that records which of its controls a row reached, under its own name.
struct RecordingMovie : MOVMovie {
    // One list serves every instance and outlives each test, which is why entries carry the
    // movie's name and why callers clear it first.
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> calls;
        return calls;
    }
    // The fixture installs this as the creator for movie resources, so a movie asked for by name,
    // from C++ or from Lua, comes out as a recorder.
    static bool Make(Resource*& resource) { return (resource = new RecordingMovie) != nullptr; }
    // Reports success without reading anything, so any movie name can be opened, such as "Own" or
    // "Other".
    bool Load() override { return true; }
    void Record(const std::string& what) const { Calls().push_back(std::string(GetName().CStr()) + " " + what); }
    bool Play() override {
        Record("play");
        return true;
    }
    void Pause() override { Record("pause"); }
    void Stop() override { Record("stop"); }
    // The three readings differ from one another, so a probed 0.25, 0.75 or 2.5 shows which getter
    // a row called.
    float GetPlaybackProgress() const override { return 0.25f; }
    float GetBufferringProgress() const override { return 0.75f; }
    float GetPlaybackCursorInSeconds() const override { return 2.5f; }
    void EnableTransparentColorKey(GFXColor key) override {
        // The longest text is "key " plus eight hex digits and the terminator, 13 bytes, which
        // fits the buffer.
        char text[32];
        std::snprintf(text, sizeof(text), "key %08X", key);
        Record(text);
    }
    void DisableTransparentColorKey() override { Record("no key"); }
};

// The script harness with three objects the Lua helper obj(i) hands out:
// 0, a shape drawing a mesh of two plain subsets of 4 and 5 vertices, slot 0 holding the material "Grey" (every
//    colour byte 128), registered with "Blank" (an empty name) and "Film" (whose base map is the movie "Own");
// 1, a light; 2, a shape without a mesh instance.
class ShapePackage : public ::testing::Test {
protected:
    void SetUp() override {
        // The creator has to be in place before "Own" is fetched for the Film material below, or
        // that movie would not be a recorder.
        oWorld.oFactory.SetResourceCreator(Resource::kTypeMovie, RecordingMovie::Make);
        RecordingMovie::Calls().clear();
        pMesh = MeshTestSupport::NewMesh();
        MeshTestSupport::AddSubset(*pMesh, MeshTestSupport::QuadCorners(), {});
        std::vector<Vector3> five = MeshTestSupport::QuadCorners();
        // The fifth corner gives the subsets different sizes, so the vertex count of 9 can only be
        // the sum 4 + 5.
        five.push_back(Vector3(0, 2, 0));
        MeshTestSupport::AddSubset(*pMesh, five, {});
        pMesh->SetName(String("TwoSubsets"));
        pGrey = NewMaterial("Grey");
        // Walks over pointers to the three colour setters, which share one signature, and calls
        // each on the same material.
        for (auto set : {&GFXMaterial::SetEmissiveColor, &GFXMaterial::SetAmbientColor, &GFXMaterial::SetDiffuseColor})
            (pGrey->*set)(0x80808080u);
        pBlank = NewMaterial("");
        pFilm = NewMaterial("Film");
        pFilm->SetBaseMapMovie(oWorld.Get<MOVMovie>(Resource::kTypeMovie, "Own"));

        // The order of these three calls fixes the indices that obj(i) and Shape(i) use throughout
        // the tests.
        Objects().push_back(ObjectTest::NewObject(Object::kTypeShape));
        Objects().push_back(ObjectTest::NewObject(Object::kTypeLight));
        Objects().push_back(ObjectTest::NewObject(Object::kTypeShape));
        // Instance() on the next line dereferences the mesh instance, so a failure here has to
        // leave SetUp at once.
        ASSERT_TRUE(Shape(0)->CreateMeshInstance(pMesh.get()));
        Instance().SetMaterial(0, pGrey);
        lua_register(oHarness.State(), "obj", PushObject);
    }
    void TearDown() override {
        // The object list is shared beyond this fixture. Leaving entries in it would shift the
        // indices of the next test and hand out released objects.
        for (Object* object : Objects()) object->Release();
        Objects().clear();
    }

    // Registers the material with the factory as well, so that the Lua rows can find it by its
    // name, as in setMeshSubsetMaterial(h, 1, 'Film').
    GFXMaterial* NewMaterial(const char* name) {
        GFXMaterial* material = oWorld.NewMaterial(name);
        oWorld.oFactory.AddPersistantResource(material);
        return material;
    }
    static ObjectShapeAttributes* Shape(int object) {
        // The cast holds only for an object that has shape attributes. Index 1 starts as a light,
        // so Shape(1) may be used only after addCurve has given it some.
        return static_cast<ObjectShapeAttributes*>(Objects()[object]->GetAttributes(Object::kTypeShape));
    }
    // Dereferences without a check, which works for object 0 because SetUp gave it a mesh
    // instance.
    static GFXMeshInstance& Instance() { return *Shape(0)->GetMeshInstance(); }
    static const Override& OverrideAt(u32 slot) { return Instance().GetMaterialOverrideAt(slot); }
    // Runs Lua on the object's AI with h bound to obj(0); returns the lines probed.
    std::vector<std::string> Run(const std::string& lua) {
        // A script that fails is reported with its text, and the probes are still returned, so the
        // caller's own comparison runs too. Each probe call yields one string with its values
        // joined by ", ".
        EXPECT_TRUE(oHarness.RunOnObject("local h = obj(0)\n" + lua)) << lua;
        return oHarness.TakeProbes();
    }

    MaterialWorld oWorld;
    Harness oHarness;
    MeshPtr pMesh;
    GFXMaterial* pGrey = nullptr;
    GFXMaterial* pBlank = nullptr;
    GFXMaterial* pFilm = nullptr;
};

// Scripts see the rows by name, while the checks below address them by position, so inserting or
// moving a row means changing the list and the literal indices 43, 50 and 66 to 69 together.
TEST(AIScriptAPI_Shape, TheTableListsEveryRowInOrder) {
    const char* const names[] = {
        "setMeshOpacity", "getMeshOpacity", "getMeshSubsetCount", "setMeshSubsetMaterial",
        "getMeshSubsetMaterialName", "setMeshMaterial", "compareMeshSubsetMaterial",
        "overrideMeshSubsetMaterialEmissive", "overrideMeshSubsetMaterialAmbient", "overrideMeshSubsetMaterialDiffuse",
        "overrideMeshSubsetMaterialSpecular", "overrideMeshSubsetMaterialOpacity",
        "overrideMeshSubsetMaterialOpacityThreshold", "overrideMeshSubsetMaterialEffectIntensity",
        "overrideMeshMaterialEmissive", "overrideMeshMaterialAmbient", "overrideMeshMaterialDiffuse",
        "overrideMeshMaterialSpecular", "overrideMeshSubsetMaterialEffectMap0", "overrideMeshMaterialEffectMap0",
        "overrideMeshSubsetMaterialEffectMap1", "overrideMeshMaterialEffectMap1",
        "setMeshSubsetMaterialEffectMap0AdditionalUVOffset", "setMeshSubsetMaterialEffectMap0AdditionalUVScale",
        "setMeshSubsetMaterialEffectMap0AdditionalUVRotation", "setMeshSubsetMaterialEffectMap1AdditionalUVOffset",
        "setMeshSubsetMaterialEffectMap1AdditionalUVScale", "setMeshSubsetMaterialEffectMap1AdditionalUVRotation",
        "playMeshSubsetMaterialEffectMap0Movie", "pauseMeshSubsetMaterialEffectMap0Movie",
        "stopMeshSubsetMaterialEffectMap0Movie", "getMeshSubsetMaterialEffectMap0MovieBufferingProgress",
        "getMeshSubsetMaterialEffectMap0MoviePlaybackProgress", "getMeshSubsetMaterialEffectMap0MoviePlaybackCursor",
        "setMeshSubsetMaterialEffectMap0MovieTransparentColor", "getMeshName", "getMeshTriangleCount",
        "getMeshVertexCount", "getSkeletonName", "getSkeletonJointCount", "getSkeletonJointNameAt",
        "overrideSkeletonJointTranslation", "overrideSkeletonJointRotation", "setSkeletonJointCustomScale",
        "getSkeletonJointTranslation", "getSkeletonJointRotation", "getSkeletonJointXAxis", "getSkeletonJointYAxis",
        "getSkeletonJointZAxis", "getSkeletonJointParentJointName", "addSkeletonCloneModifier", "addCurve",
        "removeCurve", "getCurveCount", "addCurvePoint", "removeCurvePoint", "getCurvePointCount", "getCurvePoint",
        "setCurvePoint", "setCurveStartColor", "setCurveEndColor", "setCurveStartOpacity", "setCurveEndOpacity",
        "getCurveStartColor", "getCurveEndColor", "evaluateCurve", "setSkeletonJointTranslation",
        "setSkeletonJointRotation", "setSkeletonJointUniformScale", "setSkeletonJointScale",
        "setMeshSubsetAdditionalEmissive", "setMeshSubsetAdditionalAmbient", "setMeshSubsetAdditionalDiffuse",
        "setMeshAdditionalEmissive", "setMeshAdditionalAmbient", "setMeshAdditionalDiffuse"};
    // The loop below indexes this list and the package's table with the same counter, so both
    // lengths are asserted before it runs.
    ASSERT_EQ(sizeof(names) / sizeof(names[0]), 76u);
    const AIScriptAPI_Shape& package = oAIScriptAPI_Shape;
    EXPECT_STREQ(package.GetName(), "shape");
    ASSERT_EQ(package.GetFunctionsCount(), 76u);
    for (u32 i = 0; i < 76; ++i) {
        const ScriptAPIFunctionDesc* record = package.GetFunctionAt(i);
        EXPECT_STREQ(record->pName, names[i]) << i;
        // The flag is set on the last ten rows, 66 to 75, from setSkeletonJointTranslation to
        // setMeshAdditionalDiffuse.
        EXPECT_EQ(record->iFlag, i >= 66 ? 1u : 0u) << names[i];
        // Only row 50, addSkeletonCloneModifier, has a help text. The others must hold an empty
        // string rather than null, because the first character is read.
        EXPECT_EQ(record->pHelp[0] != 0, i == 50) << names[i];
    }
    // Three rows keep the C functions of their older names; row 69 shares row 43's.
    EXPECT_EQ(package.GetFunctionAt(66)->pFunction, &AIScriptAPI_shape_setSkeletonJointRuntimeTranslationOLD);
    EXPECT_EQ(package.GetFunctionAt(67)->pFunction, &AIScriptAPI_shape_setSkeletonJointRuntimeRotationOLD);
    EXPECT_EQ(package.GetFunctionAt(68)->pFunction, &AIScriptAPI_shape_setSkeletonJointRuntimeUniformScaleOLD);
    // Row 43 is setSkeletonJointCustomScale and row 69 is setSkeletonJointScale, two names for one
    // C function.
    EXPECT_EQ(package.GetFunctionAt(69)->pFunction, package.GetFunctionAt(43)->pFunction);
    std::set<ScriptAPIFunction> functions;
    for (u32 i = 0; i < 76; ++i) functions.insert(package.GetFunctionAt(i)->pFunction);
    // 76 rows with exactly one shared pair leave 75 distinct functions, so a second row wired to
    // another row's function by mistake would lower the count.
    EXPECT_EQ(functions.size(), 75u);

    // The order is that of the package's table, not of the values: kMapTypePixelMap (5) comes
    // before kMapTypeMovie (4).
    const std::pair<const char*, float> constants[] = {
        {"kCurveTypePolyLine", 0}, {"kCurveTypeBSpline", 1},   {"kCurveTypeBezier", 2},
        {"kCurveTypeCatmullRom", 3}, {"kMapTypeTexture", 1},   {"kMapTypeTextureClip", 2},
        {"kMapTypeRenderMap", 3},  {"kMapTypePixelMap", 5},    {"kMapTypeMovie", 4}};
    ASSERT_EQ(package.GetConstantsCount(), 9u);
    for (u32 i = 0; i < 9; ++i) {
        EXPECT_STREQ(package.GetConstantAt(i)->pName, constants[i].first) << i;
        EXPECT_EQ(package.GetConstantAt(i)->oValue.fNumber, constants[i].second) << constants[i].first;
    }
}

// Each case gives a Lua snippet and either the text it should probe, a check on the mesh instance,
// or both. Colours are compared as 0xRRGGBBAA, with each component clamped to 0..1, scaled by 255
// and cut to a whole number, so 0.5 becomes 127 (0x7F).
TEST_F(ShapePackage, MaterialsAndColours) {
    struct Case {
        const char* pLua;
        const char* pProbe;                    // what the Lua probes, or null
        std::function<void()> fCheck;          // what the instance holds afterwards
    };
    // In the first case opacity 2 clamps to 1, -1 clamps to 0, and 0/0, a NaN in Lua, also ends as
    // 0. In the compare case nil and '' both match the nameless material in slot 1, but nil
    // matches neither the empty slot 3 nor slot 9 past the list. 'Grey\0' differs from 'Grey', so
    // the length of the Lua string counts and not just the text up to the first zero byte.
    const Case cases[] = {
        {"shape.setMeshOpacity(h, 2) local a = shape.getMeshOpacity(h)\n"
         "shape.setMeshOpacity(h, -1) local b = shape.getMeshOpacity(h)\n"
         "shape.setMeshOpacity(h, 0.5) shape.setMeshOpacity(h, 0/0) probe(a, b, shape.getMeshOpacity(h))",
         "1, 0, 0", [] { EXPECT_EQ(Instance().GetOpacity(), 0); }},
        {"shape.setMeshSubsetMaterial(h, 3, '')", nullptr,
         [this] {
             // Writing to slot 3 grows the list from one entry to four even though the name is
             // empty. Slot 0 keeps its material and the new slots hold null.
             ASSERT_EQ(Instance().GetMaterialCount(), 4u);
             EXPECT_EQ(Instance().GetMaterialAt(0), pGrey);
             for (u32 i = 1; i < 4; ++i) EXPECT_EQ(Instance().GetMaterialAt(i), nullptr) << i;
         }},
        {"shape.setMeshSubsetMaterial(h, 1, 'Film') shape.setMeshMaterial(h, 'missing')\n"
         "probe(shape.getMeshSubsetMaterialName(h, 0), shape.getMeshSubsetMaterialName(h, 1),\n"
         "      shape.getMeshSubsetMaterialName(h, 2))",
         "'Grey', 'Film', nil", nullptr},
        {"shape.setMeshSubsetMaterial(h, 2, 'Film') shape.setMeshMaterial(h, '')", nullptr,
         [this] {
             // Only the mesh's two subsets are emptied; slot 2 lies beyond them.
             ASSERT_EQ(Instance().GetMaterialCount(), 3u);
             // An empty name clears a slot, whereas the unknown name 'missing' in the case before
             // left the slots as they were.
             EXPECT_EQ(Instance().GetMaterialAt(0), nullptr);
             EXPECT_EQ(Instance().GetMaterialAt(1), nullptr);
             EXPECT_EQ(Instance().GetMaterialAt(2), pFilm);
         }},
        {"-- Blank\nshape.setMeshSubsetMaterial(h, 3, '')\n"
         "probe(shape.compareMeshSubsetMaterial(h, 1, nil), shape.compareMeshSubsetMaterial(h, 1, ''),\n"
         "      shape.compareMeshSubsetMaterial(h, 0, nil), shape.compareMeshSubsetMaterial(h, 0, 'Grey'),\n"
         "      shape.compareMeshSubsetMaterial(h, 0, 'Gre'), shape.compareMeshSubsetMaterial(h, 0, 'Grey\\0'),\n"
         "      shape.compareMeshSubsetMaterial(h, 3, nil), shape.compareMeshSubsetMaterial(h, 9, nil))",
         "true, true, false, true, false, false, false, false", nullptr},
        {"probe(shape.getMeshSubsetCount(h), shape.getMeshTriangleCount(h), shape.getMeshVertexCount(h),\n"
         "      shape.getMeshName(h))",
         "2, 2, 9, 'TwoSubsets'", nullptr},
        {"shape.setMeshSubsetAdditionalDiffuse(h, 0, 1, 0, 0) shape.setMeshSubsetAdditionalDiffuse(h, 0, 1, 0, 0)\n"
         "shape.setMeshSubsetAdditionalEmissive(h, 1, 1, 0, 0.5)",
         nullptr,
         [] {
             // The sum starts from Grey's diffuse: red is 128 + 255, held at 255, while green and
             // blue stay at 128 (0x80). The last byte comes out as FF although Grey's own is 0x80.
             EXPECT_EQ(OverrideAt(0).iDiffuseColor, 0xFF8080FFu) << "twice as once";
             // Slot 1 has no material in this case. Blue 0.5 gives 0x7F in the third byte.
             EXPECT_EQ(OverrideAt(1).iEmissiveColor, 0xFF007FFFu) << "an empty slot starts from black";
         }},
        {"shape.setMeshAdditionalAmbient(h, 0.5, 0.5, 0.5)", nullptr,
         [] {
             // The overrides were cleared before the case, so both records come from the single
             // whole-mesh call.
             ASSERT_EQ(Instance().GetMaterialOverrideCount(), 2u);
             EXPECT_EQ(OverrideAt(0).iAmbientColor, 0xFFFFFFFFu) << "128 + 127 saturates at 255";
             // Slot 1 has no material, so its sum is 0 + 127 = 0x7F in each colour byte.
             EXPECT_EQ(OverrideAt(1).iAmbientColor, 0x7F7F7FFFu);
         }},
        {"shape.overrideMeshSubsetMaterialEffectIntensity(h, 0, 3, 2) shape.overrideMeshSubsetMaterialOpacity(h, 0, 3, 2)\n"
         "shape.overrideMeshSubsetMaterialOpacityThreshold(h, 1, -1, 0/0)",
         nullptr,
         [] {
             EXPECT_EQ(OverrideAt(0).fEffectIntensity, 3.0f);
             // The weight of 2 is clamped to 1 for the effect intensity, but the opacity row below
             // stores the same 2 unchanged. The two rows follow different rules, and scripts can
             // see the difference.
             EXPECT_EQ(OverrideAt(0).fEffectIntensityWeight, 1.0f);
             EXPECT_EQ(OverrideAt(0).fOpacity, 3.0f);
             EXPECT_EQ(OverrideAt(0).fOpacityWeight, 2.0f);
             // A threshold below zero is stored as given.
             EXPECT_EQ(OverrideAt(1).fOpacityThreshold, -1.0f);
         }},
        {"shape.overrideMeshMaterialDiffuse(h, 0, 1, 0, 1) shape.overrideMeshSubsetMaterialSpecular(h, 1, 1, 2, -1, 0.5)",
         nullptr,
         [] {
             ASSERT_EQ(Instance().GetMaterialOverrideCount(), 2u) << "whole-mesh rows loop over the subsets";
             EXPECT_EQ(OverrideAt(0).iDiffuseColor, 0x00FF00FFu);
             EXPECT_EQ(OverrideAt(1).iDiffuseColor, 0x00FF00FFu);
             // The arguments 1, 2, -1, 0.5 become FF, FF, 00 and 7F: values outside 0..1 are
             // clamped before they are scaled.
             EXPECT_EQ(OverrideAt(1).iSpecularColor, 0xFFFF007Fu);
         }},
        // Subset indices at or past the bound (the larger of 256 and the subset count) change nothing.
        {"for _, i in ipairs({-1, 2^32, 256}) do\n"
         "  shape.setMeshSubsetMaterial(h, i, 'Grey') shape.overrideMeshSubsetMaterialDiffuse(h, i, 1, 1, 1, 1)\n"
         "  shape.overrideMeshSubsetMaterialOpacity(h, i, 1, 1) shape.setMeshSubsetAdditionalDiffuse(h, i, 1, 1, 1)\n"
         "  shape.overrideMeshSubsetMaterialEffectMap0(h, i, 'T') end\n"
         "shape.overrideMeshSubsetMaterialAmbient(h, 255, 1, 1, 1, 1)",
         nullptr,
         [] {
             // The three refused indices must not grow the list, so it still has just the slot
             // that the loop below filled before the script ran.
             EXPECT_EQ(Instance().GetMaterialCount(), 1u);
             // The mesh has two subsets, so the bound is 256. The last call of the script writes
             // to index 255, which stretches the list to 256 records.
             EXPECT_EQ(Instance().GetMaterialOverrideCount(), 256u) << "255 lies below the bound";
         }},
        // Getters on what is not a shape with a mesh give their failure results.
        {"local l, n = obj(1), obj(2)\n"
         "probe(shape.getMeshOpacity(l), shape.getMeshSubsetCount(n), shape.getMeshSubsetMaterialName(l, 0),\n"
         "      shape.compareMeshSubsetMaterial(7, 0, 'Grey'), shape.getMeshName(n), shape.getMeshTriangleCount('x'),\n"
         "      shape.getMeshVertexCount(l))",
         "0, 0, nil, false, '', 0, 0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pLua);
        // Each case starts from slot 0 holding Grey, no overrides; a "Blank" case has a material without name in
        // slot 1.
        Instance().ClearMaterials();
        Instance().SetMaterial(0, pGrey);
        // The marker is searched for in the whole Lua text. The case that wants it carries it in a
        // Lua comment on a line of its own, which the script ignores.
        if (std::string(c.pLua).find("Blank") != std::string::npos) Instance().SetMaterial(1, pBlank);
        // Starting from no overrides makes the asserted counts the work of the case's own script.
        // The mesh opacity is not reset, so a new case that reads it has to set it first.
        Instance().ClearOverrides();
        const std::vector<std::string> probes = Run(c.pLua);
        // A null expectation means that the probes are not compared, not that there must be none.
        if (c.pProbe) { EXPECT_THAT(probes, ElementsAre(c.pProbe)); }
        if (c.fCheck) c.fCheck();
    }
}

// Checks which map an override ends up with, how it counts references to that map, and how the
// extra UV transforms are stored.
TEST_F(ShapePackage, MapOverrides) {
    GFXPixelMap* first = oWorld.Get<GFXPixelMap>(Resource::kTypePixelMap, "P");
    GFXPixelMap* second = oWorld.Get<GFXPixelMap>(Resource::kTypePixelMap, "Q");
    // Taken before any override exists, so it counts only the references held elsewhere. The later
    // checks are relative to it and do not depend on how many those are.
    const u32 held = first->GetRefCount();
    struct Case {
        const char* pLua;
        // The numbers are those of the kMapType constants, with 0 for a map that is not
        // overridden.
        u8 iBaseKind, iEffectKind;
        const char* pBaseName;  // the base map's name, or null for none
        Resource::Type eBaseType;
    };
    // Without a kind argument the name is loaded as a texture. Kind 257 acts as 1, which is its
    // low byte, while the unknown kind 6 and the name 'missing' both leave the earlier render map
    // 'R' in place. An empty name takes the override away, so the kind goes back to 0.
    const Case cases[] = {
        {"shape.overrideMeshSubsetMaterialEffectMap0(h, 0, 'T')", 1, 0, "T", Resource::kTypeTexture},
        // The kind is read only from exactly four arguments.
        {"shape.overrideMeshSubsetMaterialEffectMap0(h, 0, 'M', shape.kMapTypeMovie, nil)", 1, 0, "M",
         Resource::kTypeTexture},
        {"shape.overrideMeshSubsetMaterialEffectMap0(h, 0, 'M', shape.kMapTypeMovie)", 4, 0, "M", Resource::kTypeMovie},
        {"shape.overrideMeshSubsetMaterialEffectMap0(h, 0, 'C', 257)", 1, 0, "C", Resource::kTypeTexture},
        {"shape.overrideMeshSubsetMaterialEffectMap0(h, 0, 'C', 2)", 2, 0, "C", Resource::kTypeTextureClip},
        {"shape.overrideMeshSubsetMaterialEffectMap0(h, 0, 'R', 3) shape.overrideMeshSubsetMaterialEffectMap0(h, 0, 'T', 6)\n"
         "shape.overrideMeshSubsetMaterialEffectMap0(h, 0, 'missing', 1)",
         3, 0, "R", Resource::kTypeRenderMap},
        {"shape.overrideMeshSubsetMaterialEffectMap1(h, 0, 'R', 3) shape.overrideMeshSubsetMaterialEffectMap1(h, 0, '', 3)",
         0, 0, nullptr, Resource::kTypeNone},
        {"shape.overrideMeshMaterialEffectMap1(h, 'T', shape.kMapTypeTexture) shape.overrideMeshMaterialEffectMap0(h, 'P', 5)",
         5, 1, "P", Resource::kTypePixelMap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pLua);
        Instance().ClearOverrides();
        Run(c.pLua);
        // OverrideAt(0) needs a record to exist. The case that removes its map again still leaves
        // the record in the list, only without a map.
        ASSERT_GE(Instance().GetMaterialOverrideCount(), 1u);
        const Override& record = OverrideAt(0);
        EXPECT_EQ(record.iBaseMapKind, c.iBaseKind);
        EXPECT_EQ(record.iEffectMapKind, c.iEffectKind);
        // Fatal on purpose, because the name check below dereferences the map whenever a name is
        // expected.
        ASSERT_EQ(record.pBaseMap != nullptr, c.pBaseName != nullptr);
        if (c.pBaseName) {
            EXPECT_STREQ(record.pBaseMap->GetName().CStr(), c.pBaseName);
            EXPECT_EQ(record.pBaseMap->GetType(), c.eBaseType);
        }
    }
    // This reads what the last case left, since overrides are cleared at the start of each round
    // and not at its end. That case has to remain a whole-mesh one.
    EXPECT_EQ(Instance().GetMaterialOverrideCount(), 2u) << "the whole-mesh rows reach both subsets";

    // A pixel-map override holds one reference and lets go of the one it replaces.
    Instance().ClearOverrides();
    // The last case put 'P' on both subsets. Clearing the overrides must give back both
    // references.
    EXPECT_EQ(first->GetRefCount(), held);
    Run("shape.overrideMeshSubsetMaterialEffectMap0(h, 0, 'P', shape.kMapTypePixelMap)");
    EXPECT_EQ(first->GetRefCount(), held + 1);
    const u32 secondHeld = second->GetRefCount();
    Run("shape.overrideMeshSubsetMaterialEffectMap0(h, 0, 'Q', shape.kMapTypePixelMap)");
    EXPECT_EQ(first->GetRefCount(), held);
    EXPECT_EQ(second->GetRefCount(), secondHeld + 1);

    Run("shape.setMeshSubsetMaterialEffectMap0AdditionalUVRotation(h, 0, 0.5, 0.5, 90)\n"
        "shape.setMeshSubsetMaterialEffectMap0AdditionalUVOffset(h, 0, 0.25, -1)\n"
        "shape.setMeshSubsetMaterialEffectMap1AdditionalUVScale(h, 1, 2, 3)\n"
        "shape.setMeshSubsetMaterialEffectMap1AdditionalUVRotation(h, 1, 0, 1, -180)");
    EXPECT_EQ(OverrideAt(0).vBaseMapUVRotation.x, 0.5f);
    EXPECT_EQ(OverrideAt(0).vBaseMapUVRotation.y, 0.5f);
    // The third argument is an angle in degrees and is stored in radians: 90 becomes 1.5707964.
    // The first two are kept as given.
    EXPECT_EQ(OverrideAt(0).vBaseMapUVRotation.z, 1.5707964f);
    EXPECT_EQ(OverrideAt(0).vBaseMapUVOffset.x, 0.25f);
    EXPECT_EQ(OverrideAt(0).vBaseMapUVOffset.y, -1.0f);
    EXPECT_EQ(OverrideAt(1).vEffectMapUVScale.y, 3.0f);
    // The expected value is written as a float product so that it rounds like the stored one,
    // which allows an exact comparison.
    EXPECT_EQ(OverrideAt(1).vEffectMapUVRotation.z, -180.0f * 0.017453292f);
}

// Finds out which movie the rows reach: that of a movie override if the slot has one, otherwise
// that of the slot's material.
TEST_F(ShapePackage, MovieRowsDriveTheSlotsMovie) {
    // Slot 1 gets the material with the movie while slot 0 keeps Grey, which has none and serves
    // as a failing target further down.
    Instance().SetMaterial(1, pFilm);
    const char* const drive =
        "shape.playMeshSubsetMaterialEffectMap0Movie(h, 1)\n"
        "probe(shape.getMeshSubsetMaterialEffectMap0MoviePlaybackProgress(h, 1))";
    struct Case {
        const char* pSetUp;
        const char* pDriven;  // the movie that plays, or null
    };
    // Overrides are not cleared between the cases, so the order matters. 'Other' takes over in the
    // second, the empty name removes it in the third, and in the fourth the texture override 'T'
    // does not hide the material's own movie.
    const Case cases[] = {
        {"", "Own play"},
        {"shape.overrideMeshSubsetMaterialEffectMap0(h, 1, 'Other', shape.kMapTypeMovie)", "Other play"},
        {"shape.overrideMeshSubsetMaterialEffectMap0(h, 1, '', shape.kMapTypeMovie)", "Own play"},
        {"shape.overrideMeshSubsetMaterialEffectMap0(h, 1, 'T')", "Own play"},
    };
    for (const Case& c : cases) {
        // Without this the log would still hold the previous case's entry, and the match on a
        // single call would fail.
        RecordingMovie::Calls().clear();
        EXPECT_THAT(Run(std::string(c.pSetUp) + "\n" + drive), ElementsAre("0.25")) << c.pSetUp;
        EXPECT_THAT(RecordingMovie::Calls(), ElementsAre(c.pDriven)) << c.pSetUp;
    }

    RecordingMovie::Calls().clear();
    EXPECT_THAT(Run("shape.pauseMeshSubsetMaterialEffectMap0Movie(h, 1) shape.stopMeshSubsetMaterialEffectMap0Movie(h, 1)\n"
                    "shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor(h, 1, 1, 1, 1, -0.5)\n"
                    "shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor(h, 1, 1, 1, 1, 0)\n"
                    "shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor(h, 1, 0, 0.5, 1, 0.1)\n"
                    "probe(shape.getMeshSubsetMaterialEffectMap0MovieBufferingProgress(h, 1),\n"
                    "      shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor(h, 1))"),
                ElementsAre("0.75, 2.5"));
    // The last argument of the colour row decides what happens: -0.5 turns the key off, while 0
    // still sets one, with a zero last byte. For 0, 0.5, 1, 0.1 the bytes are 00, 7F, FF and 19,
    // since 0.1 * 255 = 25.5 is cut to 25.
    EXPECT_THAT(RecordingMovie::Calls(),
                ElementsAre("Own pause", "Own stop", "Own no key", "Own key FFFFFF00", "Own key 007FFF19"));

    // No movie: slot 0's material has none, slot 2 is past the list, obj(1) is no shape, obj(2) has no instance.
    RecordingMovie::Calls().clear();
    // Each target fails at a different step on the way to a movie, yet all three getters must
    // answer -1 and no script may raise an error.
    for (const char* target : {"h, 0", "h, 2", "obj(1), 1", "obj(2), 1", "nil, 1"}) {
        const std::string args = target;
        EXPECT_THAT(Run("shape.playMeshSubsetMaterialEffectMap0Movie(" + args + ")\n"
                        "shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor(" + args + ", 1, 1, 1, 0)\n"
                        "probe(shape.getMeshSubsetMaterialEffectMap0MovieBufferingProgress(" + args + "),\n"
                        "      shape.getMeshSubsetMaterialEffectMap0MoviePlaybackProgress(" + args + "),\n"
                        "      shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor(" + args + "))"),
                    ElementsAre("-1, -1, -1"))
            << target;
    }
    // The scripts above also called the play and colour rows, so an empty log shows that neither
    // reached any movie.
    EXPECT_THAT(RecordingMovie::Calls(), IsEmpty());
}

TEST_F(ShapePackage, Curves) {
    Object* light = Objects()[1];
    // The curve type is stored unchecked, so 7 is accepted. The row returns the new curve's index.
    // Object 2 gets index 0, which counts as true in Lua, so the variable taken shows that the
    // result was not nil even without a mesh instance.
    EXPECT_THAT(Run("local l = obj(1)\n"
                    "local first = shape.addCurve(l, 7)\n"
                    "local taken = false if shape.addCurve(obj(2), 0) then taken = true end\n"
                    "probe(first, shape.addCurve(l, shape.kCurveTypeCatmullRom), taken, shape.getCurveCount(l))"),
                ElementsAre("0, 1, true, 2"));
    ASSERT_TRUE(light->IsKindOf(Object::kTypeShape | Object::kTypeLight)) << "the light became a shape too";
    // Works only because the addCurve calls above gave the light its shape attributes.
    ObjectShapeAttributes* curves = Shape(1);
    EXPECT_EQ(curves->GetCurveAt(0)->oCurve.GetType(), 7);
    EXPECT_EQ(curves->GetCurveAt(1)->oCurve.GetType(), Curve3::kCurveTypeCatmullRom);

    struct Case {
        const char* pLua;
        const char* pProbe;
    };
    // The cases share one light and build on each other, so they cannot be reordered: curve 0 has
    // no points, then one, then three, then two. On curve 1 a t of 3 clamps to 1 and gives the
    // last point (10, 0, 0), while a NaN acts as 0 and gives the first point with the white start
    // colour. Reading a point outside the list gives 0, 0, 0.
    const Case cases[] = {
        // No points: the origin, with the colour at t (white to white).
        {"probe(shape.evaluateCurve(l, 0, 0.5))", "0, 0, 0, 1, 1, 1, 1"},
        {"shape.addCurvePoint(l, 0, 1, 2, 3) probe(shape.evaluateCurve(l, 0, 0.7))", "1, 2, 3, 1, 1, 1, 1"},
        {"shape.addCurvePoint(l, 0, 4, 5, 6) shape.addCurvePoint(l, 0, 7, 8, 9)\n"
         "probe(shape.getCurvePointCount(l, 0), shape.getCurvePointCount(l, 5), shape.getCurvePointCount(l, -1))\n"
         "probe(shape.getCurvePoint(l, 0, 9)) probe(shape.getCurvePoint(l, 0, 2)) probe(shape.getCurvePoint(l, 2, 0))",
         "3, 0, 0; 0, 0, 0; 7, 8, 9; 0, 0, 0"},
        {"shape.setCurveStartOpacity(l, 0, 0.5) shape.setCurveStartColor(l, 0, 1, 0, 0) probe(shape.getCurveStartColor(l, 0))",
         "1, 0, 0"},
        {"shape.setCurveEndColor(l, 1, 0, 0, 0) shape.setCurveEndOpacity(l, 1, 0)\n"
         "probe(shape.evaluateCurve(l, 1, 0.5)) probe(shape.getCurveEndColor(l, 1))",
         "0, 0, 0, 0.5, 0.5, 0.5, 0.5; 0, 0, 0"},
        {"shape.addCurvePoint(l, 1, 0, 0, 0) shape.addCurvePoint(l, 1, 10, 0, 0)\n"
         "probe(select('#', shape.evaluateCurve(l, 1, 3)), shape.evaluateCurve(l, 1, 3))\n"
         "probe(shape.evaluateCurve(l, 1, 1)) probe(shape.evaluateCurve(l, 1, 0/0))",
         "7, 10, 0, 0, 0, 0, 0, 0; 10, 0, 0, 0, 0, 0, 0; 0, 0, 0, 1, 1, 1, 1"},
        // The removed first point leaves the old last one behind the count: an index at the count reads nothing.
        {"shape.setCurvePoint(l, 0, 1, -5, 20, 0) shape.setCurvePoint(l, 0, 3, 99, 99, 99) shape.removeCurvePoint(l, 0, 0)\n"
         "probe(shape.getCurvePointCount(l, 0), shape.getCurvePoint(l, 0, 0)) probe(shape.getCurvePoint(l, 0, 2))",
         "2, -5, 20, 0; 0, 0, 0"},
        {"probe(shape.getCurveCount(obj(0)), shape.evaluateCurve(obj(0), 0, 0.5))", "0, 0, 0, 0, 0, 0, 0, 0"},
        {"probe(shape.addCurve(nil, 0), shape.getCurveCount(7), shape.getCurveStartColor(l, 9))", "nil, 0, 0, 0, 0"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> probes = Run(std::string("local l = obj(1)\n") + c.pLua);
        std::string joined;
        // Several probe calls in one case become a single text with "; " between the lines, so
        // their number and order are compared too.
        for (const std::string& line : probes) joined += (joined.empty() ? "" : "; ") + line;
        EXPECT_EQ(joined, c.pProbe) << c.pLua;
    }
    // The opacity was set first: 0.5 * 255 cuts to 127, the low byte 7F. Setting red afterwards
    // replaces only the upper three bytes.
    EXPECT_EQ(curves->GetCurveAt(0)->GetStartColor(), 0xFF00007Fu) << "the opacity byte survives the colour";
    // Point edits update the object's box, which holds the curve's points.
    EXPECT_GE(light->oBoundingBox.max.y, 20.0f);
    // The 20 in y comes from the point moved to (-5, 20, 0) on curve 0, the 10 in x from the last
    // point of curve 1.
    EXPECT_GE(light->oBoundingBox.max.x, 10.0f);
    // A point index at the count is refused before anything moves: the object's box is not rebuilt.
    const Vector3 untouched(-1234.0f, 0.0f, 0.0f);
    // Plants a corner that no curve point would produce. A rebuild of the box would overwrite it,
    // so finding it unchanged shows that none took place.
    light->oBoundingBox.min = untouched;
    Run("local l = obj(1) shape.setCurvePoint(l, 0, shape.getCurvePointCount(l, 0), 1, 2, 3)");
    EXPECT_EQ(untouched.x, light->oBoundingBox.min.x);

    // An emptied shape keeps its has-curves flag: the rows fail only on the index.
    EXPECT_THAT(Run("local l = obj(1) shape.removeCurve(l, 1) shape.removeCurve(l, 0) shape.removeCurve(l, 0)\n"
                    "probe(shape.getCurveCount(l), shape.evaluateCurve(l, 0, 0.5))"),
                ElementsAre("0, 0, 0, 0, 0, 0, 0, 0"));
    // The third removeCurve call met an empty list and changed nothing. The evaluation above gave
    // seven zeros, unlike a curve that exists but has no points, which still gives its colour.
    EXPECT_TRUE(curves->GetFlags() & ObjectShapeAttributes::kFlagHasCurves);
}

// Lets the harness run its general sweep over the package, with an object that has something for
// the rows to work on.
TEST_F(ShapePackage, TheSweepFindsNoBrokenRule) {
    // The harness's own object becomes a shape drawing the mesh with materials and a curve, so that the sweep
    // reaches past the requirement tests.
    Object* object = oHarness.pObject;
    // The attributes have to be created before they can be fetched and cast on the next line.
    object->CreateAttributes(Object::kTypeShape);
    ObjectShapeAttributes* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    ASSERT_TRUE(shape->CreateMeshInstance(pMesh.get()));
    // Film carries a movie in its base map, so slot 0 offers the movie rows a target as well as
    // the material rows.
    shape->GetMeshInstance()->SetMaterial(0, pFilm);
    // One point is enough for index 0 to be valid in the rows that take a curve and a point.
    shape->AddCurve()->oCurve.AddPoint(Vector3(1, 2, 3));
    // The sweep returns the rules it found broken, so an empty list is the passing result and a
    // failure prints the entries.
    EXPECT_THAT(oHarness.Sweep(), IsEmpty());
}

}  // namespace ShapePackageTest
