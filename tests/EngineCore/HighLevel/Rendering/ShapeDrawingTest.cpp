// The shape pass through the recording seam: the device state at each draw,
// outlines and the blended pre-pass, the order of the pass's steps and its
// clean-up, billboards, the editor's flat views, and the skinning joints.
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "EngineCore/LowLevel/Graphics/BufferTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace RendererTest {
namespace {

using MeshTestSupport::MeshPtr;
using MeshTestSupport::SkeletonPtr;

// A mesh of one quad subset whose file carries a tangent block, read by the mesh's own reader.
MeshPtr TangentQuadMesh() {
    MeshTestSupport::Bytes b;
    // The calls append to one byte stream, so their order is the layout the mesh reader walks
    // through; a value moved or left out shifts everything behind it.
    b.Header(9).U32(0).Vec(0, 0, 0).F32(1.5f).Vec(-1, -1, 0).Vec(1, 1, 0);
    // The two flags announce the index block and the tangent block written next. Flags and blocks
    // have to change together, or the reader takes one block for another.
    b.U32(1).U32(GFXMeshSubset::kFlagHasIB | GFXMeshSubset::kFlagHasTangentSpace).U32(0);
    // Four corners make two triangles, 0-1-2 and 0-2-3, which share the diagonal from 0 to 2. The
    // tangent count of 4 matches the corners, one for each vertex.
    b.QuadVertices(MeshTestSupport::QuadCorners()).Indices16({0, 1, 2, 0, 2, 3}).Tangents(4);
    b.Vec(-1, -1, 0).Vec(1, 1, 0);
    bool loaded = false;
    MeshPtr mesh = MeshTestSupport::LoadMeshBytes(b.v, &loaded);
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function returning a
    // mesh cannot do.
    EXPECT_TRUE(loaded);
    return mesh;
}

// A mesh of one subset with `vertices` vertices along a line (0 to 1 in x) and the indices 0, 1, 2.
MeshPtr LineMesh(u32 vertices) {
    MeshPtr mesh = MeshTestSupport::NewMesh();
    std::vector<Vector3> positions;
    // x is i / vertices, so the last vertex stops short of 1: three vertices give (0, 0), (1/3, 1)
    // and (2/3, 0). The alternating y keeps the triangle from being flat and puts the bottom of
    // the box at y = 0.
    for (u32 i = 0; i < vertices; ++i) positions.push_back(Vector3(float(i) / float(vertices), float(i % 2), 0.0f));
    // The indices name the first three vertices whatever the count, so a test can vary the number
    // of vertices while the triangle drawn keeps its three indices.
    MeshTestSupport::AddSubset(*mesh, positions, {0, 1, 2});
    mesh->ComputeBoundingVolumes();
    return mesh;
}

// The renderer world with a camera set up, and the shapes and render lists a test makes.
struct ShapePass : RendererWorld {
    ShapePass() {
        pCamera = AddCamera();
        SetupCamera(pCamera);
        // The tests set their screen-size limits on oScene.pScene. The renderer has to look at
        // that same scene, or the limits would not reach the pass.
        pRenderer->pScene = oScene.pScene;
    }
    ~ShapePass() {
        // This body runs before the RendererWorld base is torn down, so the materials are given up
        // while the device and the renderer still exist.
        for (GFXMaterial* material : aMaterials) material->Release();
    }
    // A material kept until the end of the test.
    GFXMaterial* Material() {
        // The list holds the reference NewMaterial returned, and the destructor releases it once.
        // Callers get a plain pointer and must not release it themselves.
        aMaterials.push_back(NewMaterial());
        return aMaterials.back();
    }
    // A visible shape drawing the mesh with the material (null: none).
    Object* AddShape(GFXMesh* mesh, GFXMaterial* material, const Vector3& position = Vector3(0, 0, -5)) {
        Object* shape = oScene.Add(Object::kTypeShape, Object::kStatusVisible, position);
        // IDs count up from 200 within one ShapePass (200, 201, ...), so no two shapes made here
        // share one.
        shape->SetID(200 + iNextShape++);
        GiveMesh(shape, mesh, {material});
        return shape;
    }
    // A render list entry for the shape's subset, as the culling would make it.
    RenderInfo Info(Object* shape, float screenSize, u32 subset = 0, float fade = 1.0f) {
        // iPriority is not set here and keeps what RenderInfo() gives it; a test that wants the
        // occluder priority writes it into the returned entry.
        RenderInfo info = RenderInfo();
        info.pObject = shape;
        // The entry points at the shape's own mesh instance. Tests therefore also call Info just
        // to reach that instance, and an override set on it after the entry was made still counts
        // at the draw.
        info.pMeshInstance = static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape))->GetMeshInstance();
        // The material is looked up now, unlike the overrides: giving the instance another
        // material later would not change an entry already made.
        info.pMaterial = info.pMeshInstance->GetMaterialAt(subset);
        info.iSubset = subset;
        info.fScreenSize = screenSize;
        info.fOpacity = fade;
        return info;
    }
    // Runs the shape pass over the lists as they stand, recording its draws and steps.
    void Run(bool mainView = true) {
        // Clearing both records makes what a test reads belong to this run alone. Trace() is a
        // free function and not a member of the world, so its steps would otherwise carry over
        // from one ShapePass to the next.
        pRenderer->aDraws.clear();
        Trace().clear();
        // The qualified name calls Renderer's own DrawShapeObjects directly, even if the recording
        // renderer overrides it.
        pRenderer->Renderer::DrawShapeObjects(pCamera, mainView);
    }
    std::vector<DrawState>& Draws() { return pRenderer->aDraws; }
    GFXDevice::InputDatas& In() { return oDevice.oInputDatas; }

    Object* pCamera = nullptr;
    std::vector<GFXMaterial*> aMaterials;
    u32 iNextShape = 0;
};

// ---------------------------------------------------------------------------------------------------------------
// Device state at each draw

TEST(ShapeDrawingTest, TheDeviceStateOfADrawFollowsTheSubsetAndItsScreenSize) {
    // Each case gets a world of its own with one shape and one list entry. fSetup prepares the
    // scene, the device or the instance, and fCheck looks at the single draw that results.
    struct Case {
        const char* pWhat;
        float fScreenSize;
        // Runs after the shape exists but before its list entry is made and the pass runs, so it
        // may change the mesh, the material or the instance.
        std::function<void(ShapePass&, Object*)> fSetup;
        std::function<void(ShapePass&, Object*, const DrawState&)> fCheck;
    };
    // Colours are written red, green, blue, alpha from the high byte down: here red 0x80, green
    // 0x40, blue 0x20 and alpha 255. The specular blend case mixes these with the override.
    const GFXColor kMaterialSpecular = 0x804020FFu;
    const float kInfinity = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    auto lodMesh = [](ShapePass&, Object* shape) {
        GFXMeshSubset* subset =
            static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape))->GetMeshInstance()->GetMesh()->GetSubsetAt(0);
        // The buffers are told apart by length: 3 indices in the full one, 4 in this level and 2
        // in the next. A level takes over when the size is below its threshold, not at it: 0.3 is
        // below 0.5 but not below 0.2, so 4 indices are drawn.
        subset->AddLOD(BufferTestSupport::MakeIndexBuffer(2, {0, 1, 2, 0}).get(), 0.5f);
        subset->AddLOD(BufferTestSupport::MakeIndexBuffer(2, {0, 1}).get(), 0.2f);
    };
    auto indexCount = [](u32 expected) {
        return [expected](ShapePass&, Object*, const DrawState& d) {
            ASSERT_NE(d.pIndices, nullptr);
            EXPECT_EQ(d.pIndices->GetIndexCount(), expected);
        };
    };
    // Normal mapping fades between the two sizes. With t = (size - minimum) / (fade - minimum),
    // the limits 0.2 and 0.4 give t = 0.5 at size 0.3.
    auto fades = [](float minimum, float fade) {
        return [minimum, fade](ShapePass& w, Object*) {
            w.oScene.pScene->fNormalMappingMinScreenSize = minimum;
            w.oScene.pScene->fNormalMappingFadeScreenSize = fade;
        };
    };
    // The weight in y is how far the map is faded out, 1 - t: 1 at the minimum size, 0 at the fade
    // size. Below the minimum the tangents are gone and the weight is 0 again, so the weight alone
    // does not tell "fully on" from "off".
    auto normalMap = [](bool tangents, float weight) {
        return [tangents, weight](ShapePass&, Object*, const DrawState& d) {
            EXPECT_EQ(d.pTangents != nullptr, tangents);
            EXPECT_FLOAT_EQ(d.vNormalMapIntensity.x, 0.0f);
            EXPECT_FLOAT_EQ(d.vNormalMapIntensity.y, weight);
        };
    };
    // The override's alpha says how much of it replaces the material's specular. Alpha 0 leaves
    // the material's colour, and the size fade then works through black with alpha 255 * (1 - t):
    // 255 below the minimum, 127.5 cut to 127 halfway, 0 past the fade size.
    auto specular = [kMaterialSpecular](GFXColor overridden, float minimum = 0.2f, float fade = 0.4f) {
        return [kMaterialSpecular, overridden, minimum, fade](ShapePass& w, Object* shape) {
            w.oScene.pScene->fSpecularLightingMinScreenSize = minimum;
            w.oScene.pScene->fSpecularLightingFadeScreenSize = fade;
            GFXMeshInstance* instance =
                static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape))->GetMeshInstance();
            // The material needs a specular colour other than black, because a partly transparent
            // override is blended with it before the fade.
            instance->GetMaterialAt(0)->SetSpecularColor(kMaterialSpecular);
            instance->SetOverriddenSpecular(0, overridden);
        };
    };
    auto specularIs = [](GFXColor expected) {
        return [expected](ShapePass&, Object*, const DrawState& d) { EXPECT_EQ(d.iSpecular, expected); };
    };
    auto perPixel = [](bool capable) {
        return [capable](ShapePass& w, Object*) {
            // The size has to be above this limit, not equal to it: 0.3 lights per pixel and 0.25
            // does not.
            w.oScene.pScene->fPerPixelLightingMinScreenSize = 0.25f;
            // Both program capabilities are switched together, so the cases compare a device with
            // both against one with neither.
            w.oDevice.oCaps.bVertexPrograms = w.oDevice.oCaps.bFragmentPrograms = capable;
        };
    };
    auto perPixelIs = [](bool expected) {
        return [expected](ShapePass&, Object*, const DrawState& d) { EXPECT_EQ(d.bPerPixel, expected); };
    };
    const bool kTangents = true;
    // Sizes on a boundary use the same float literal as the limit they meet, so the equality is
    // exact; a computed size could land on either side. In the 128-alpha case, 0x804020 and
    // 0x20C0E0 mix about evenly to 0x508080, half of that is 0x284040, and the integer steps end
    // at 0x294141. The infinite cases reach inf / inf, which is NaN, and a NaN t leaves the
    // override as it was set.
    const Case cases[] = {
        {"no level reached: the full buffer", 0.6f, lodMesh, indexCount(3)},
        {"the first threshold at the size: the full buffer", 0.5f, lodMesh, indexCount(3)},
        {"between the thresholds: the first level", 0.3f, lodMesh, indexCount(4)},
        {"at the second threshold: still the first level", 0.2f, lodMesh, indexCount(4)},
        {"below every threshold: the last level", 0.1f, lodMesh, indexCount(2)},
        {"normal map at its minimum size: kept, fully faded", 0.2f, fades(0.2f, 0.4f), normalMap(kTangents, 1.0f)},
        {"normal map halfway", 0.3f, fades(0.2f, 0.4f), normalMap(kTangents, 0.5f)},
        {"normal map at its fade size: fully on", 0.4f, fades(0.2f, 0.4f), normalMap(kTangents, 0.0f)},
        {"normal map below its minimum: tangents dropped", 0.1f, fades(0.2f, 0.4f), normalMap(!kTangents, 0.0f)},
        {"normal map minimum = fade: t taken as 0", 0.3f, fades(0.3f, 0.3f), normalMap(kTangents, 1.0f)},
        {"specular alpha 0 below the minimum: black, alpha 255", 0.1f, specular(0), specularIs(0x000000FFu)},
        {"specular alpha 0 halfway: alpha 127", 0.3f, specular(0), specularIs(0x0000007Fu)},
        {"specular alpha 0 past the fade size: unchanged", 0.5f, specular(0), specularIs(0)},
        {"specular alpha 128 halfway: integer blend, then toward black", 0.3f, specular(0x20C0E080u),
         specularIs(0x294141FFu)},
        {"specular alpha 255 below the minimum: black", 0.1f, specular(0xFFFFFFFFu), specularIs(0x000000FFu)},
        {"specular minimum -inf: t is NaN, no fade", 0.3f, specular(0x20C0E080u, -kInfinity), specularIs(0x20C0E080u)},
        {"specular minimum NaN: no fade", 0.3f, specular(0x20C0E080u, kNaN), specularIs(0x20C0E080u)},
        {"specular size and fade +inf: no fade", kInfinity, specular(0x20C0E080u, 0.2f, kInfinity),
         specularIs(0x20C0E080u)},
        {"per-pixel above its minimum", 0.3f, perPixel(true), perPixelIs(true)},
        {"per-pixel at its minimum: off", 0.25f, perPixel(true), perPixelIs(false)},
        {"per-pixel without the capability: off", 0.3f, perPixel(false), perPixelIs(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        ShapePass w;
        // The mesh is chosen by the label's first six letters, so a normal map case must keep a
        // label starting with "normal" to get the quad with tangents. The level cases need the
        // line mesh, since they count on its 3 indices and the quad has 6.
        const bool tangentCase = std::string(c.pWhat).compare(0, 6, "normal") == 0;
        MeshPtr mesh = tangentCase ? TangentQuadMesh() : LineMesh(3);
        Object* shape = w.AddShape(mesh.get(), w.Material());
        // Setup has to come before Info and Run: the entry takes its material from the instance as
        // it stands, and the pass reads the limits and capabilities while it draws.
        c.fSetup(w, shape);
        w.pRenderer->aShapeRenderInfos.Add(w.Info(shape, c.fScreenSize));
        w.Run();
        ASSERT_EQ(w.Draws().size(), 1u);
        c.fCheck(w, shape, w.Draws()[0]);
    }
}

// Two shapes share one mesh and one material, and only the second one's instance carries
// overrides. The first draw shows the neutral values, the second that each override arrives from
// the instance.
TEST(ShapeDrawingTest, OverridesOpacityAndDepthOffsetReachTheDevice) {
    ShapePass w;
    MeshPtr mesh = LineMesh(3);
    GFXMaterial* material = w.Material();
    material->SetDepthOffset(3);
    Object* plain = w.AddShape(mesh.get(), material);
    Object* overridden = w.AddShape(mesh.get(), material);
    // The entry itself is thrown away; it only leads to the instance. The entries that are drawn
    // are made below, once all overrides are set.
    GFXMeshInstance* instance = w.Info(overridden, 1.0f).pMeshInstance;
    GFXTexture* base = nullptr;
    GFXTexture* effect = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(base) && GFXTexture::CreateEmpty(effect));
    instance->SetOpacity(128);
    instance->SetOverriddenEmissive(0, 0x11111111u);
    instance->SetOverriddenAmbient(0, 0x22222222u);
    instance->SetOverriddenDiffuse(0, 0x33333333u);
    instance->SetOverriddenBaseMap(0, base);
    instance->SetOverriddenEffectMap(0, effect);
    instance->SetOverriddenOpacity(0, 0.5f, 1.0f);
    instance->SetOverriddenAlphaRef(0, 0.3f, 0.6f);
    instance->SetOverriddenEffectIntensity(0, 0.7f, 0.8f);
    // One component other than 0 is enough for the offset to count as in use.
    instance->SetAdditionalBaseMapUVOffset(0, Vector2(0.0f, 0.1f));
    // Only z decides whether there is a turn. The base map has 0.5, 0.5 in x and y but 0 in z and
    // gets none, while the effect map's z of 0.01 gives it one.
    instance->SetAdditionalBaseMapUVRotation(0, Vector3(0.5f, 0.5f, 0.0f));
    instance->SetAdditionalEffectMapUVRotation(0, Vector3(0.0f, 0.0f, 0.01f));
    // The test gives up its own references here. Further down, the two pointers are only compared
    // with the recorded ones.
    base->Release();
    effect->Release();
    w.pRenderer->aShapeRenderInfos.Add(w.Info(plain, 1.0f));
    w.pRenderer->aShapeRenderInfos.Add(w.Info(overridden, 1.0f));
    w.Run();
    ASSERT_EQ(w.Draws().size(), 2u);

    const DrawState& neutral = w.Draws()[0];
    EXPECT_EQ(neutral.pMaterial, material);
    EXPECT_EQ(neutral.iPass, u32(GFXDevice::kDrawPassAll));
    EXPECT_FALSE(neutral.bWireframe || neutral.bInvertCulling);
    EXPECT_FLOAT_EQ(neutral.fOpacity, 1.0f);
    EXPECT_FLOAT_EQ(neutral.fDepthOffset, 3.0f);
    EXPECT_FLOAT_EQ(neutral.fLineWidth, 1.0f);
    // The four colours are or-ed together, so the result is 0 only if each of them is 0.
    EXPECT_EQ(neutral.iEmissive | neutral.iAmbient | neutral.iDiffuse | neutral.iSpecular, 0u);
    EXPECT_EQ(neutral.pBaseMap, nullptr);
    EXPECT_EQ(neutral.pEffectMap, nullptr);
    // An instance without overrides sends 1 in x and 0 in y for all three pairs.
    for (const Vector2& pair : {neutral.vOpacity, neutral.vAlphaRef, neutral.vEffectIntensity}) {
        EXPECT_FLOAT_EQ(pair.x, 1.0f);
        EXPECT_FLOAT_EQ(pair.y, 0.0f);
    }
    // The three flags stand for offset, scale and turn, in that order.
    EXPECT_EQ(std::vector<bool>(neutral.abBaseMapUV, neutral.abBaseMapUV + 3), (std::vector<bool>{false, true, false}));

    const DrawState& d = w.Draws()[1];
    // The instance's opacity is a byte and the device's a fraction: 128 / 255 is about 0.502. The
    // list entry's own fade is 1 here and changes nothing.
    EXPECT_FLOAT_EQ(d.fOpacity, 128.0f / 255.0f);
    EXPECT_EQ(d.iEmissive, 0x11111111u);
    EXPECT_EQ(d.iAmbient, 0x22222222u);
    EXPECT_EQ(d.iDiffuse, 0x33333333u);
    EXPECT_EQ(d.pBaseMap, static_cast<Resource*>(base));
    EXPECT_EQ(d.iBaseMapKind, GFXMaterial::kTextureMapTypeTexture);
    EXPECT_EQ(d.pEffectMap, static_cast<Resource*>(effect));
    EXPECT_FLOAT_EQ(d.vOpacity.x, 0.5f);
    EXPECT_FLOAT_EQ(d.vOpacity.y, 1.0f);
    EXPECT_FLOAT_EQ(d.vAlphaRef.x, 0.3f);
    EXPECT_FLOAT_EQ(d.vAlphaRef.y, 0.6f);
    EXPECT_FLOAT_EQ(d.vEffectIntensity.x, 0.7f);
    EXPECT_FLOAT_EQ(d.vEffectIntensity.y, 0.8f);
    EXPECT_EQ(std::vector<bool>(d.abBaseMapUV, d.abBaseMapUV + 3), (std::vector<bool>{true, true, false}))
        << "an offset in use, the scale always, no turn below 1e-6";
    // The effect map was given a turn but no offset, so its flags differ from the base map's in
    // both places, which would show the two sets being swapped.
    EXPECT_EQ(std::vector<bool>(d.abEffectMapUV, d.abEffectMapUV + 3), (std::vector<bool>{false, true, true}));
}

// Height fog compares the bottom of the shape's box with the limit. The box starts at 0: with a
// limit of 0.5 it lies below and is fogged by height, with a limit of 0 it does not and loses fog
// altogether, though its material asks for it. Height fog never brings fog to a material without
// it in these cases.
TEST(ShapeDrawingTest, FogFollowsTheMaterialAndTheHeightLimit) {
    struct Case {
        bool bMaterialFog, bHeightFog;
        float fLimit;
        bool bFog, bByHeight;
    };
    // The line mesh's box starts at y = 0.
    const Case cases[] = {
        {true, false, 0.0f, true, false}, {false, false, 0.0f, false, false}, {true, true, 0.5f, true, true},
        {true, true, 0.0f, false, false}, {false, true, 0.5f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bMaterialFog << c.bHeightFog << c.fLimit);
        ShapePass w;
        MeshPtr mesh = LineMesh(3);
        GFXMaterial* material = w.Material();
        material->SetUseFog(c.bMaterialFog);
        w.pRenderer->aShapeRenderInfos.Add(w.Info(w.AddShape(mesh.get(), material), 1.0f));
        // These are set on the renderer itself after the shape is in the list and before the run,
        // since the pass decides about fog at each draw.
        w.pRenderer->bHeightFog = c.bHeightFog;
        w.pRenderer->fHeightFogLimit = c.fLimit;
        w.Run();
        ASSERT_EQ(w.Draws().size(), 1u);
        EXPECT_EQ(w.Draws()[0].bFog, c.bFog);
        EXPECT_EQ(w.Draws()[0].bHeightFog, c.bByHeight);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Outlines and blended subsets

TEST(ShapeDrawingTest, AnOutlineDrawsTheSubsetAgainInWideInvertedWireframe) {
    // The material asks for an outline, so one list entry yields two draws: the subset itself,
    // then the same geometry with the renderer's outline material.
    ShapePass w;
    MeshPtr mesh = LineMesh(3);
    GFXMaterial* material = w.Material();
    material->SetUseOutline(true);
    material->SetDepthOffset(3);
    Object* shape = w.AddShape(mesh.get(), material);
    // An emissive override on the instance makes the later check for 0 mean something: the first
    // draw has it, the outline must not take it over.
    w.Info(shape, 1.0f).pMeshInstance->SetOverriddenEmissive(0, 0x445566FFu);
    w.pRenderer->aShapeRenderInfos.Add(w.Info(shape, 1.0f));
    w.Run();
    ASSERT_EQ(w.Draws().size(), 2u);
    const DrawState& outline = w.Draws()[1];
    EXPECT_EQ(outline.pMaterial, w.pRenderer->pOutlineMaterial);
    EXPECT_TRUE(outline.bWireframe);
    EXPECT_TRUE(outline.bInvertCulling);
    EXPECT_FLOAT_EQ(outline.fLineWidth, 4.0f);
    // One less than the 3 set on the material, so the outline and its subset do not share a depth
    // offset.
    EXPECT_FLOAT_EQ(outline.fDepthOffset, 2.0f);
    EXPECT_EQ(outline.pVertices, w.Draws()[0].pVertices) << "the same geometry";
    EXPECT_EQ(outline.iEmissive, 0u);
    EXPECT_EQ(outline.vOpacity.x, w.Draws()[0].vOpacity.x) << "an opaque outline keeps the subset's opacity pair";
    EXPECT_EQ(outline.vOpacity.y, w.Draws()[0].vOpacity.y);
}

// A blended subset may be drawn twice: first depth without colour in a single pass, then colour
// without depth. That takes at least 8 vertices, a material that writes depth and a device with
// the capabilities; each later case takes away one of these and falls back to one draw.
TEST(ShapeDrawingTest, BlendedSubsetsFillTheirDepthFirstOnlyWithEightVertices) {
    struct Case {
        const char* pWhat;
        u32 iVertices;
        bool bWritesDepth, bCapable;
        // The four lists run in parallel: entry i of each belongs to draw i, and their length is
        // the number of draws expected.
        std::vector<u32> aPasses;         // of the draws made
        std::vector<bool> aColorWrites;
        std::vector<bool> aDepthWrites;
        std::vector<bool> aProjectors;
    };
    const u32 P1 = GFXDevice::kDrawPassSingle, P15 = GFXDevice::kDrawPassAll;
    const Case cases[] = {
        {"8 vertices: pre-pass", 8, true, true, {P1, P15}, {false, true}, {true, false}, {false, true}},
        {"7 vertices: one draw writing depth", 7, true, true, {P15}, {true}, {true}, {true}},
        {"no depth writes: one draw without", 8, false, true, {P15}, {true}, {false}, {true}},
        {"a device that does not allow it", 8, true, false, {P15}, {true}, {true}, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        ShapePass w;
        w.oDevice.oCaps.bHardwareRendering = w.oDevice.oCaps.bVertexPrograms = c.bCapable;
        MeshPtr mesh = LineMesh(c.iVertices);
        GFXMaterial* material = w.Material();
        material->SetUseDepthWrite(c.bWritesDepth);
        // On in every case, so that the vertex count, the depth writes and the device alone
        // decide.
        material->SetUseZShellForTransparency(true);
        Object* shape = w.AddShape(mesh.get(), material);
        // The instance's opacity multiplies the entry's fade of 0.5: 0.5 * 128 / 255 is about
        // 0.251, and the pre-pass carries the same value as the colour draw.
        w.Info(shape, 1.0f).pMeshInstance->SetOpacity(128);
        // A projector that reaches the shape, so that the pre-pass has one to switch off.
        Object* projector = w.oScene.Add(Object::kTypeProjector, Object::kStatusVisible);
        ObjectProjectorAttributes* block =
            static_cast<ObjectProjectorAttributes*>(projector->GetAttributes(Object::kTypeProjector));
        // With a zero normal a plane gives the same value for every point, here 1, so the frustum
        // shuts nothing out wherever the shape stands.
        for (Plane& plane : block->oFrustum.aPlanes) plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
        // The projector takes over the shape's box, so the two overlap exactly.
        projector->oBoundingBox = shape->oBoundingBox;
        // Objects and factors are parallel lists; each projector needs an entry in both at the
        // same place.
        w.pRenderer->aProjectorObjects.Add(projector);
        w.pRenderer->aProjectorFactors.Add(1.0f);
        // Starting from false, a draw recorded with projectors shows that the pass itself switched
        // them on.
        w.In().bDrawProjectors = false;
        // The list with alpha leads to the blended part of the pass; the same entry in the opaque
        // list would not get the pre-pass this test is about.
        w.pRenderer->aShapeRenderInfosWithAlpha.Add(w.Info(shape, 1.0f, 0, 0.5f));
        w.Run();
        std::vector<u32> passes;
        std::vector<bool> colours, depths, projectors;
        for (const DrawState& d : w.Draws()) {
            passes.push_back(d.iPass);
            colours.push_back(d.bColorWrite);
            depths.push_back(d.bDepthWrite);
            projectors.push_back(d.bProjectors);
            EXPECT_FLOAT_EQ(d.fOpacity, 0.5f * 128.0f / 255.0f) << "fade times instance opacity";
            EXPECT_TRUE(d.bDepthTest);
        }
        EXPECT_EQ(passes, c.aPasses);
        EXPECT_EQ(colours, c.aColorWrites);
        EXPECT_EQ(depths, c.aDepthWrites);
        EXPECT_EQ(projectors, c.aProjectors);
    }
}

TEST(ShapeDrawingTest, ABlendedOutlineDropsTheOpacityPairs) {
    ShapePass w;
    MeshPtr mesh = LineMesh(3);
    GFXMaterial* material = w.Material();
    material->SetUseOutline(true);
    Object* shape = w.AddShape(mesh.get(), material);
    // The 1 in y differs from the neutral 0, so the first draw proves that the override arrived
    // before the second is checked for having dropped it.
    w.Info(shape, 1.0f).pMeshInstance->SetOverriddenOpacity(0, 0.5f, 1.0f);
    w.pRenderer->aShapeRenderInfosWithAlpha.Add(w.Info(shape, 1.0f));
    w.Run();
    ASSERT_EQ(w.Draws().size(), 2u);
    EXPECT_FLOAT_EQ(w.Draws()[0].vOpacity.y, 1.0f);
    // A neutral pair of 1 and 0 would add up to 1. A sum of 0 shows that the outline's pairs are
    // cleared, not put back to neutral.
    EXPECT_FLOAT_EQ(w.Draws()[1].vOpacity.x + w.Draws()[1].vOpacity.y, 0.0f);
    EXPECT_FLOAT_EQ(w.Draws()[1].vAlphaRef.x + w.Draws()[1].vAlphaRef.y, 0.0f);
}

// ---------------------------------------------------------------------------------------------------------------
// Order of the pass, its clean-up and the editor's views

TEST(ShapeDrawingTest, QueriesGoOutRightAfterTheOccluders) {
    // Each case spells out the opaque list as a string and compares the whole trace. The queries
    // go out once, just before the first entry without the occluder priority, or after the last
    // entry if there is none.
    struct Case {
        const char* pWhat;
        // In list order: 'o' an occluder's subset filling the tested depth (the occluder priority), 'a' an
        // occluder's alpha-tested subset (its material's priority), '-' another shape's.
        std::string aOpaque;
        bool bBlended, bMainView;
        std::vector<std::string> aTrace;
    };
    // The steps that follow the opaque shapes in a main view. The render map case writes out its
    // own trace, since it has no shadows and names its view differently.
    const std::vector<std::string> tail = {"DrawOcean 100 main", "Shadows Draw 100"};
    // The head comes in by value and grows into the full trace: the opaque part, the tail, then
    // one more draw if the case has a blended shape.
    auto with = [&](std::vector<std::string> head, bool blended = false) {
        head.insert(head.end(), tail.begin(), tail.end());
        if (blended) head.push_back("Draw");
        return head;
    };
    // In "oa-" the first entry draws, the queries follow, and the alpha-tested subset comes after
    // them although its instance is an occluder too. An empty list still sends the queries.
    const Case cases[] = {
        {"occluders first", "oo--", true, true, with({"Draw", "Draw", "SubmitQueries", "Draw", "Draw"}, true)},
        {"no occluder", "-", false, true, with({"SubmitQueries", "Draw"})},
        {"only occluders: after the last", "oo", false, true, with({"Draw", "Draw", "SubmitQueries"})},
        {"an alpha-tested occluder subset: after the queries", "oa-", false, true,
         with({"Draw", "SubmitQueries", "Draw", "Draw"})},
        {"empty list", "", true, true, with({"SubmitQueries"}, true)},
        {"a render map: no queries, no shadows", "o-", true, false, {"Draw", "Draw", "DrawOcean 100 map", "Draw"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        ShapePass w;
        MeshPtr mesh = LineMesh(3);
        GFXMaterial* material = w.Material();
        for (const char kind : c.aOpaque) {
            Object* shape = w.AddShape(mesh.get(), material);
            RenderInfo info = w.Info(shape, 1.0f);
            // Both 'o' and 'a' mark the instance as an occluder, but only 'o' gets the priority.
            // This separates the two and shows that the entry's priority places the queries, not
            // the flag on the instance.
            if (kind != '-') info.pMeshInstance->SetInstanceFlags(GFXMeshInstance::kInstanceFlagOccluder);
            if (kind == 'o') info.iPriority = Renderer::kOccluderPriority;
            // The pass draws the list as it stands and does not sort it here, so the string has to
            // name the 'o' entries first.
            w.pRenderer->aShapeRenderInfos.Add(info);
        }
        if (c.bBlended) w.pRenderer->aShapeRenderInfosWithAlpha.Add(w.Info(w.AddShape(mesh.get(), material), 1.0f));
        w.Run(c.bMainView);
        EXPECT_EQ(Trace(), c.aTrace);
    }
}

TEST(ShapeDrawingTest, ThePassLeavesTheDeviceClean) {
    ShapePass w;
    MeshPtr mesh = LineMesh(3);
    GFXMaterial* material = w.Material();
    // Only with this does the light reach the draw, and the checks afterwards need a draw that
    // really had one.
    material->SetDynLightingReceiver(true);
    Object* shape = w.AddShape(mesh.get(), material);
    Object* light = w.oScene.Add(Object::kTypeLight, Object::kStatusVisible);
    ObjectLightAttributes* attributes = static_cast<ObjectLightAttributes*>(light->GetAttributes(Object::kTypeLight));
    attributes->SetType(GFXLight::kLightTypeDirectional);
    w.pRenderer->aLightObjects.Add(light);
    // Lights and their factors are parallel lists, as with the projectors.
    w.pRenderer->aLightFactors.Add(1.0f);
    w.pRenderer->aShapeRenderInfos.Add(w.Info(shape, 1.0f));
    w.oDevice.oCaps.bVertexPrograms = w.oDevice.oCaps.bFragmentPrograms = true;
    // An ambient colour that is not black, so that finding 0x000000FF afterwards shows the pass
    // has reset it.
    w.In().cAmbientColor = 0x404040FFu;
    w.Run();
    ASSERT_EQ(w.Draws().size(), 1u);
    // The draw had its light and its material, so the empty lists and null pointers below are the
    // work of the clean-up and not a state never filled.
    EXPECT_EQ(w.Draws()[0].aLights.size(), 1u);
    EXPECT_EQ(w.Draws()[0].pMaterial, material);
    GFXDevice::InputDatas& in = w.In();
    // The counts are unsigned, and a small sum of 0 means that both lists are empty.
    EXPECT_EQ(in.aDirectionalLights.GetCount() + in.aPointLights.GetCount(), 0u);
    EXPECT_EQ(in.aProjectors.GetCount(), 0u);
    EXPECT_EQ(in.cAmbientColor, 0x000000FFu);
    EXPECT_TRUE(in.bUsePerPixelLighting) << "the device's capability";
    EXPECT_EQ(in.pVertexSource, nullptr);
    EXPECT_EQ(in.pIndexSource, nullptr);
    EXPECT_EQ(in.pMaterial, nullptr);
    EXPECT_EQ(in.pOverriddenBaseMap, nullptr);
}

TEST(ShapeDrawingTest, BillboardsFaceTheCamera) {
    ShapePass w;
    MeshPtr mesh = LineMesh(3);
    // With x and y away from 0, the line from an eye on the Z axis to the shape is not the Z axis
    // itself, so facing the eye and facing along the view are different results.
    const Vector3 position(3.0f, 1.0f, -5.0f);
    for (u32 flag : {u32(GFXMeshInstance::kInstanceFlagPointBillboard), u32(GFXMeshInstance::kInstanceFlagAxisBillboard)}) {
        SCOPED_TRACE(flag);
        Object* shape = w.AddShape(mesh.get(), w.Material(), position);
        GFXMeshInstance* instance = w.Info(shape, 1.0f).pMeshInstance;
        instance->SetInstanceFlags(flag);
        // The shape gets a rotation of its own. A point billboard's facing has to ignore it, while
        // an axis billboard has to keep the Y axis it gives.
        shape->oTransform.SetRotation(Quaternion().SetAngles(0.0f, 0.0f, 0.7f), kGlobalSpace);
        shape->Update(true);
        ASSERT_TRUE(w.pRenderer->SetupModelMatrix(w.pCamera, shape, instance));
        const Matrix44& model = w.In().mModel;
        // The image of the origin is the matrix's translation: turning toward the camera must not
        // move the shape.
        const Vector3 origin = model.TransformVector34(Vector3(0.0f, 0.0f, 0.0f));
        EXPECT_NEAR((origin - position).GetLength(), 0.0f, 1e-5f);
        // The billboard's Z runs from the eye through it; an axis billboard keeps Z square to its own Y axis.
        const Vector3 z = model.TransformVector33(Vector3(0.0f, 0.0f, 1.0f)).GetNormalized();
        const Vector3 away = (position - w.pCamera->oTransform.ComputeGlobalTranslation()).GetNormalized();
        if (flag == GFXMeshInstance::kInstanceFlagPointBillboard) {
            // Both vectors have length 1, so a dot product of 1 means that they point the same
            // way.
            EXPECT_NEAR(z.Dot(away), 1.0f, 1e-5f);
        } else {
            const Vector3 axis = shape->oTransform.ComputeGlobalYAxis();
            // The transformed Y axis is not normalized first, so this checks its length as well as
            // its direction.
            EXPECT_NEAR(model.TransformVector33(Vector3(0.0f, 1.0f, 0.0f)).Dot(axis), 1.0f, 1e-5f);
            EXPECT_NEAR(z.Dot(axis), 0.0f, 1e-5f);
            // Bound to its axis, the billboard can only turn as far toward the eye as the axis
            // lets it. Above 0.5 means within 60 degrees, enough to tell the front from the back.
            EXPECT_GT(z.Dot(away), 0.5f);
        }
    }
}

TEST(ShapeDrawingTest, TheEditorsFlatViewsDrawEveryObjectInItsColour) {
    for (u32 mode : {u32(Renderer::kDisplayModeFlatWireframe), u32(Renderer::kDisplayModeFlatShaded)}) {
        for (bool layers : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (layers ? " with layers" : ""));
            const bool shaded = mode == Renderer::kDisplayModeFlatShaded;
            ShapePass w;
            SceneEditionManager* edition = nullptr;
            if (layers) {
                edition = new SceneEditionManager;
                edition->SetScene(w.oScene.pScene);
                w.oScene.pScene->pEditionManager = edition;
                u16 index = 0;
                // Three layers are added so that number 3 exists; the colour and the object below
                // use that number directly and not the returned index.
                for (int i = 0; i < 3; ++i) ASSERT_TRUE(edition->AddLayer(index));
                ASSERT_TRUE(edition->SetLayerColor(3, 0xAABBCCFFu));
            }
            MeshPtr mesh = LineMesh(3);
            Object* first = w.AddShape(mesh.get(), w.Material());
            Object* second = w.AddShape(mesh.get(), w.Material());
            if (edition) {
                // The first object is on no layer, the second on layer 3.
                ASSERT_TRUE(first->CreateEditionData() && second->CreateEditionData());
                // Both objects have edition data but only the second is given a layer, so the
                // first shows that data without a layer still means the plain colour.
                ASSERT_TRUE(edition->SetObjectLayer(second, 3));
            }
            // The flat views take their shapes from aShapeObjects. No render list entry is made in
            // this test, and both shapes are drawn all the same.
            w.pRenderer->aShapeObjects.Add(first);
            w.pRenderer->aShapeObjects.Add(second);
            w.pRenderer->eDisplayMode = mode;
            w.Run();
            ASSERT_EQ(w.Draws().size(), 2u);
            const GFXColor plain = shaded ? 0x222222FFu : 0x191933FFu;
            // Without layers both objects get the mode's plain colour; with them the second gets
            // its layer's.
            const GFXColor colours[2] = {plain, layers ? 0xAABBCCFFu : plain};
            for (u32 i = 0; i < 2; ++i) {
                const DrawState& d = w.Draws()[i];
                EXPECT_EQ(d.bWireframe, !shaded);
                EXPECT_EQ(d.pMaterial, w.pRenderer->pGeometryMaterial);
                // The material is shared: what it held at each draw shows in the draws' order only for the last.
                EXPECT_TRUE(d.bColorWrite && d.bDepthTest && d.bDepthWrite);
                if (!shaded) {
                    EXPECT_TRUE(d.aLights.empty());
                }
            }
            GFXMaterial* flat = w.pRenderer->pGeometryMaterial;
            // The shaded view puts the object's colour in the diffuse and the wireframe view in
            // the emissive, and the other one is black. After the run the shared material holds
            // the second object's colour, hence colours[1].
            EXPECT_EQ(shaded ? flat->GetDiffuseColor() : flat->GetEmissiveColor(), colours[1]);
            EXPECT_EQ(shaded ? flat->GetEmissiveColor() : flat->GetDiffuseColor(), 0x000000FFu);
            if (shaded) {
                // The camera looks down -Z with Y up: its light comes along -Z - X / 2 - Y / 2.
                ASSERT_EQ(w.Draws()[0].aLights.size(), 1u);
                const GFXLight& light = w.Draws()[0].aLights[0];
                EXPECT_EQ(light.iType, u32(GFXLight::kLightTypeDirectional));
                EXPECT_EQ(light.cColor, 0xFFFFFFFFu);
                const Vector3 expected = Vector3(-0.5f, -0.5f, -1.0f).GetNormalized();
                // For a directional light vPosition holds a direction, and the pass hands it on
                // with length 1.
                EXPECT_NEAR((light.vPosition - expected).GetLength(), 0.0f, 1e-5f);
            }
            EXPECT_EQ(w.In().aDirectionalLights.GetCount(), 0u) << "the stack light is gone from the device";
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Skinning

TEST(ShapeDrawingTest, SkinningHandsOnTheSubsetsJointsInTheirSlots) {
    Crc32::Init();
    auto skeletonOf = [](std::vector<const char*> names) {
        GFXSkeleton* skeleton = nullptr;
        // The lambda returns a value, so the fatal ASSERT form cannot be used in it.
        EXPECT_TRUE(GFXSkeleton::Create(skeleton));
        for (const char* name : names) EXPECT_TRUE(skeleton->AddEmptyJoint(String(name)));
        skeleton->ComputeAbsoluteValues();
        return SkeletonPtr(skeleton);
    };
    SkeletonPtr small = skeletonOf({"Hip", "Knee"});
    // A joint's index is its place in the list: Hip 0, Knee 1, Foot 2, Toe 3. The first two agree
    // with the small skeleton, the last two lie past its end.
    SkeletonPtr large = skeletonOf({"Hip", "Knee", "Foot", "Toe"});
    ShapePass w;
    MeshPtr mesh = LineMesh(3);
    GFXMeshSubset* subset = mesh->GetSubsetAt(0);
    // The slots are in another order than the skeleton's joints, and one name is in neither
    // skeleton. With the large skeleton's indices they read 1, 255, 0, 2, 3, so a list built in
    // joint order or with the gaps closed up would fail.
    for (const char* name : {"Knee", "Missing", "Hip", "Foot", "Toe"})
        ASSERT_TRUE(subset->AddInfluencingJoint(String(name)));
    // The small skeleton is in place before the shape is made, so the instance's pose has 2
    // joints. The indices taken from the large one afterwards do not change that.
    mesh->SetSkeleton(small.get());
    // A damaged mesh: its subset names joints the pose does not have (indices 2 and 3 of the larger skeleton).
    subset->ComputeInfluencingJointsIndices(large.get());
    Object* shape = w.AddShape(mesh.get(), w.Material());
    GFXMeshInstance* instance = w.Info(shape, 1.0f).pMeshInstance;
    GFXSkinningData* pose = instance->GetSkinningData();
    ASSERT_NE(pose, nullptr);
    ASSERT_EQ(pose->GetJointCount(), 2u);
    // Vertices name joints by their slot in the subset's list: every slot keeps its place, and a joint the pose
    // refuses (255, or past the pose's joints) is the identity there.
    const u32 count = subset->GetInfluencingJointCount();
    ASSERT_EQ(count, 5u);
    // A pose that differs from the identity in every joint, so that a refused slot cannot pass for one.
    for (u32 j = 0; j < 2; ++j) pose->GetJointAt(j).mSkinningMatrix.m[12] = float(j + 1);
    w.pRenderer->SetupSkinning(mesh.get(), instance, subset);
    // A reference to the device's own list, so the last check sees what the second SetupSkinning
    // call does to it.
    const Array<const Matrix44*>& joints = w.In().aSkinningMatrices;
    ASSERT_EQ(joints.GetCount(), count);
    const Matrix44 identity = Matrix44::Identity();
    u32 refused = 0;
    for (u32 slot = 0; slot < count; ++slot) {
        const u8 index = subset->GetInfluencingJointAt(slot).iJointIndex;
        ASSERT_NE(joints[slot], nullptr);
        if (index < 2) {
            // The addresses are compared: the list points into the pose and does not hold copies,
            // so the pose has to stay alive as long as the device uses the list.
            EXPECT_EQ(joints[slot], &pose->GetJointAt(index).mSkinningMatrix) << "slot " << slot;
            continue;
        }
        ++refused;
        EXPECT_EQ(0, std::memcmp(joints[slot]->m, identity.m, sizeof(identity.m))) << "slot " << slot;
    }
    // Slots 1, 3 and 4 are refused, with the indices 255, 2 and 3; slots 0 and 2 lead to joints 1
    // and 0 of the pose.
    EXPECT_EQ(refused, 3u) << "255 and the two indices past the pose's joints";

    // An instance without skinning data draws unskinned, with the list emptied.
    w.pRenderer->SetupSkinning(mesh.get(), nullptr, subset);
    EXPECT_EQ(joints.GetCount(), 0u);
}

}  // namespace
}  // namespace RendererTest
