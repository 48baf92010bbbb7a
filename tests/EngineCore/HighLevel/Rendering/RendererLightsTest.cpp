// The lights and projectors the renderer hands the device for one subset of a
// shape object or one world-space box.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"

#include <gtest/gtest.h>

namespace RendererTest {
namespace {

using MeshTestSupport::MeshPtr;

// The corners of the box from `low` to `high`.
std::vector<Vector3> LightTestBoxCorners(const Vector3& low, const Vector3& high) {
    std::vector<Vector3> corners;
    // The three low bits of c choose the high side per axis, so all eight combinations come out
    // once: c = 5 (binary 101) gives high x, low y, high z.
    for (u32 c = 0; c < 8; ++c)
        corners.push_back(Vector3((c & 1) ? high.x : low.x, (c & 2) ? high.y : low.y, (c & 4) ? high.z : low.z));
    return corners;
}

// Subsets of the lit shape, by their boxes: one on the far side from +X, one reaching x = 1, one further out.
enum LitSubset : u32 { kFarSide = 0, kReachingOne = 1, kFurtherOut = 2 };

// A renderer world with one shape at the origin whose bounding sphere the tests set (centre 0, radius 1), and
// the lights and projectors they list.
struct LightWorld : RendererWorld {
    // The subsets are added in the order of LitSubset, because Subset() looks them up by that
    // index. The shape's sphere and box are set last, by hand, so the distances in the tests rest
    // on round numbers and not on the mesh's own extents.
    LightWorld() {
        pMesh = MeshTestSupport::NewMesh();
        MeshTestSupport::AddSubset(*pMesh, LightTestBoxCorners(Vector3(-0.5f, -0.05f, -0.05f), Vector3(-0.4f, 0.05f, 0.05f)), {});
        MeshTestSupport::AddSubset(*pMesh, LightTestBoxCorners(Vector3(0.9f, -0.05f, -0.05f), Vector3(1.0f, 0.05f, 0.05f)), {});
        // This box lies wholly outside the shape's sphere of radius 1. A light at x = 4.5 with
        // range 3 is only 2.9 from its face at x = 1.6, so a box test alone would take that light;
        // the case that uses it shows that the sphere test turns the light away first.
        MeshTestSupport::AddSubset(*pMesh, LightTestBoxCorners(Vector3(1.4f, -0.05f, -0.05f), Vector3(1.6f, 0.05f, 0.05f)), {});
        pMesh->ComputeBoundingVolumes();
        pShape = oScene.Add(Object::kTypeShape, Object::kStatusVisible);
        GiveMesh(pShape, pMesh.get());
        pShape->oBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), 1.0f);
        pShape->oBoundingBox = Box(Vector3(-1.0f, -1.0f, -1.0f), Vector3(1.0f, 1.0f, 1.0f));
    }
    GFXMeshSubset* Subset(u32 index) { return pMesh->GetSubsetAt(index); }
    // Lists a light of the type, flags and colour at the position, facing down -Z, with the fade factor.
    Object* AddLight(u32 type, u32 flags, GFXColor colour, const Vector3& position, float range = 1.0f,
                     float factor = 1.0f) {
        Object* light = oScene.Add(Object::kTypeLight, Object::kStatusVisible, position);
        ObjectLightAttributes* block = static_cast<ObjectLightAttributes*>(light->GetAttributes(Object::kTypeLight));
        // The type comes in as a plain number and is cast here, so a test can also pass a value
        // that is neither point nor directional.
        block->SetType(GFXLight::LightType(type));
        block->iFlags = flags;
        block->iColor = colour;
        block->fRange = range;
        // The light and its fade factor go into two parallel lists under the same index. Both must
        // grow together, and a test that clears one must clear the other.
        pRenderer->aLightObjects.Add(light);
        pRenderer->aLightFactors.Add(factor);
        return light;
    }
    // Lists a projector whose frustum holds everything and whose box is the given one.
    Object* AddProjector(u32 flags, const Box& box, float factor = 1.0f) {
        // The object is placed at the centre of the box, which later serves as the projector's own
        // position when the view matrix is checked.
        Object* projector = oScene.Add(Object::kTypeProjector, Object::kStatusVisible, box.GetCentre());
        ObjectProjectorAttributes* block = ProjectorBlock(projector);
        block->iFlags = flags;
        // With a zero normal the plane equation gives its constant term for every point, here 1,
        // so no point falls outside any plane and the frustum can't reject anything.
        for (Plane& plane : block->oFrustum.aPlanes) plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
        projector->oBoundingBox = box;
        pRenderer->aProjectorObjects.Add(projector);
        pRenderer->aProjectorFactors.Add(factor);
        return projector;
    }
    static ObjectProjectorAttributes* ProjectorBlock(Object* projector) {
        return static_cast<ObjectProjectorAttributes*>(projector->GetAttributes(Object::kTypeProjector));
    }
    // The lights the device was given, directional first.
    std::vector<GFXLight> Given() {
        // The lights are copied by value, so the result stays usable after Empty() and a later
        // setup. Point lights always follow directional ones, whatever order they were listed in.
        std::vector<GFXLight> lights;
        const GFXDevice::InputDatas& in = oDevice.oInputDatas;
        for (u32 i = 0; i < in.aDirectionalLights.GetCount(); ++i) lights.push_back(*in.aDirectionalLights[i]);
        for (u32 i = 0; i < in.aPointLights.GetCount(); ++i) lights.push_back(*in.aPointLights[i]);
        return lights;
    }
    // Called before a setup whose result is checked, so that the counts read afterwards come from
    // that setup alone.
    void Empty() {
        oDevice.RemoveAllLights();
        oDevice.RemoveAllProjectors();
    }

    MeshPtr pMesh;
    Object* pShape = nullptr;
};

// Plain u32 copies of the enum values, so that the case tables can hold them beside the odd type
// 0.
const u32 kPoint = GFXLight::kLightTypePoint, kDirectional = GFXLight::kLightTypeDirectional;
typedef ObjectLightAttributes LA;

// Each row lists a single light, runs one setup call and checks whether the light arrived, with
// which colour and in which form. The distance rows use a shape sphere of radius R = 1 and a light
// of range r: up to d = r it is taken outright, between that and d = r + R the subset's box
// decides, and beyond that it is dropped.
TEST(RendererLightsTest, ALightReachesWhatItsFlagsAndDistanceAllow) {
    struct Case {
        const char* pWhat;
        u32 iType, iFlags;
        GFXColor iColor;
        float fFactor;
        Vector3 vPosition;
        float fRange;
        bool bBox;        // the box form, for the box from -0.5 to 0.5
        u32 iSubset;      // the shape form's subset
        bool bTaken;
        GFXColor iGiven;  // the colour handed on
    };
    const Vector3 here(0.0f, 0.0f, 0.0f);
    // Worked distances: from x = 3 with range 3 the far side's box is 3.4 away, yet the light is
    // taken because d = r needs no box test. From x = 4 that box is 4.4 away and fails, while the
    // one ending at x = 1 is exactly 3 away and passes. In the box form the nearest corner to
    // (1.5, 1.5, 0) is (0.5, 0.5, 0), squared distance 2: within 1.5 squared (2.25), beyond 1.4
    // squared (1.96).
    const Case cases[] = {
        {"black adds nothing", kPoint, 0, 0x000000FFu, 1.0f, here, 5.0f, false, kReachingOne, false, 0},
        {"pure blue is not black", kDirectional, 0, 0x0000FF00u, 1.0f, here, 1.0f, false, kFarSide, true, 0x0000FF00u},
        {"scaled to black by its fade", kDirectional, 0, 0xFFFFFFFFu, 0.0f, here, 1.0f, false, kFarSide, false, 0},
        {"0x40 skips shapes", kDirectional, LA::kFlagNoShapes, 0xFFFFFFFFu, 1.0f, here, 1.0f, false, kFarSide, false,
         0},
        {"0x40 still lights boxes", kDirectional, LA::kFlagNoShapes, 0xFFFFFFFFu, 1.0f, here, 1.0f, true, 0, true,
         0xFFFFFFFFu},
        {"0x80 skips boxes", kDirectional, LA::kFlagNoBoxes, 0xFFFFFFFFu, 1.0f, here, 1.0f, true, 0, false, 0},
        {"0x80 still lights shapes", kDirectional, LA::kFlagNoBoxes, 0xFFFFFFFFu, 1.0f, here, 1.0f, false, kFarSide,
         true, 0xFFFFFFFFu},
        {"d = r: taken without the box test", kPoint, 0, 0xFFFFFFFFu, 1.0f, Vector3(3, 0, 0), 3.0f, false, kFarSide,
         true, 0xFFFFFFFFu},
        {"d = r + R: box tested, out of reach", kPoint, 0, 0xFFFFFFFFu, 1.0f, Vector3(4, 0, 0), 3.0f, false, kFarSide,
         false, 0},
        {"d = r + R: box tested, reached", kPoint, 0, 0xFFFFFFFFu, 1.0f, Vector3(4, 0, 0), 3.0f, false, kReachingOne,
         true, 0xFFFFFFFFu},
        {"beyond r + R: skipped before the box", kPoint, 0, 0xFFFFFFFFu, 1.0f, Vector3(4.5f, 0, 0), 3.0f, false,
         kFurtherOut, false, 0},
        {"a factor above 1 brightens", kDirectional, 0, 0x40404040u, 2.0f, here, 1.0f, false, kFarSide, true,
         0x80808080u},
        {"and saturates, alpha too", kDirectional, 0, 0x80808080u, 3.0f, here, 1.0f, false, kFarSide, true,
         0xFFFFFFFFu},
        {"the box form: squared distance within r^2", kPoint, 0, 0xFFFFFFFFu, 1.0f, Vector3(1.5f, 1.5f, 0), 1.5f, true,
         0, true, 0xFFFFFFFFu},
        {"the box form: beyond r^2", kPoint, 0, 0xFFFFFFFFu, 1.0f, Vector3(1.5f, 1.5f, 0), 1.4f, true, 0, false, 0},
        {"another type is skipped", 0, 0, 0xFFFFFFFFu, 1.0f, here, 1.0f, false, kFarSide, false, 0},
    };
    // Each shape case also as the shape pass runs it, from the lights described once beforehand.
    for (const Case& c : cases)
    for (const bool described : {false, true}) {
        // The lights described beforehand serve the shape form, so a box case runs only once.
        if (described && c.bBox) continue;
        SCOPED_TRACE(testing::Message() << c.pWhat << (described ? ", described beforehand" : ""));
        // A fresh world for each run keeps the light lists at one entry, which the counts of 0 or
        // 1 below depend on.
        LightWorld w;
        w.AddLight(c.iType, c.iFlags, c.iColor, c.vPosition, c.fRange, c.fFactor);
        w.Empty();
        // This has to follow AddLight, since it describes the lights listed at that moment.
        if (described) w.pRenderer->PrepareShapeLights();
        // The box form returns true even in the rows where no light is taken, so its result says
        // nothing about the number of lights.
        if (c.bBox)
            EXPECT_TRUE(w.pRenderer->SetupLighting(Box(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f))));
        else
            w.pRenderer->SetupLighting(w.pShape, w.Subset(c.iSubset));
        w.pRenderer->ForgetShapeLights();
        const std::vector<GFXLight> given = w.Given();
        // An assertion, not an expectation, because given[0] is read below and must exist.
        ASSERT_EQ(given.size(), c.bTaken ? 1u : 0u);
        EXPECT_EQ(w.pRenderer->iLightCount, c.bTaken ? 1u : 0u);
        if (!c.bTaken) continue;
        // The fade factor multiplies all four channels, alpha included: 0x40 times 2 gives 0x80,
        // and 0x80 times 3 would be 384 and stops at 0xFF.
        EXPECT_EQ(given[0].cColor, c.iGiven);
        EXPECT_EQ(given[0].iType, c.iType);
        if (c.iType == kPoint) {
            EXPECT_EQ(given[0].vPosition, c.vPosition);
            EXPECT_FLOAT_EQ(given[0].fRange, 1.0f / c.fRange) << "the inverse range";
        } else {
            // A directional light carries its direction in vPosition. The light object is never
            // rotated here, so its -Z is the world's.
            EXPECT_EQ(given[0].vPosition, Vector3(0.0f, 0.0f, -1.0f)) << "along the light's -Z";
        }
    }
}

// The restriction depends on the target object, so the same light is tried against a chain of
// three: parent, child and grandchild. The rows show that the parent itself doesn't count as its
// own descendant, that the parent-only flag wins when both are set, and that a descendants light
// without a parent reaches no object.
TEST(RendererLightsTest, ParentRestrictionsReachTheParentOrWhatLiesBelowIt) {
    LightWorld w;
    Object* parent = w.oScene.Add(Object::kTypeGroup, Object::kStatusVisible);
    Object* child = w.oScene.Add(Object::kTypeShape, Object::kStatusVisible);
    Object* grandchild = w.oScene.Add(Object::kTypeShape, Object::kStatusVisible);
    child->SetParent(parent, true);
    grandchild->SetParent(child, true);
    struct Case {
        u32 iFlags;
        bool bParented;
        bool aReaches[3];  // parent, child, grandchild
    };
    const Case cases[] = {
        {LA::kFlagParentOnly, true, {true, false, false}},
        {LA::kFlagParentDescendants, true, {false, true, true}},
        {LA::kFlagParentOnly | LA::kFlagParentDescendants, true, {true, false, false}},
        {LA::kFlagParentDescendants, false, {false, false, false}},
        {0, false, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.iFlags << (c.bParented ? " parented" : ""));
        // AddLight appends, so the light of the previous row must leave both lists first, or it
        // would be counted again.
        w.pRenderer->aLightObjects.RemoveAll(false);
        w.pRenderer->aLightFactors.RemoveAll(false);
        Object* light = w.AddLight(kDirectional, c.iFlags, 0xFFFFFFFFu, Vector3());
        if (c.bParented) light->SetParent(parent, true);
        Object* targets[3] = {parent, child, grandchild};
        // Targets 0 to 2 run without described lights and 3 to 5 repeat the same objects with
        // them.
        for (u32 t = 0; t < 6; ++t) {
            // The second round from the lights described beforehand, as the shape pass reads them.
            w.Empty();
            // Described once and then used for three different targets, so the parent check has to
            // be made for each target and can't be settled in the description.
            if (t == 3) w.pRenderer->PrepareShapeLights();
            // The lit shape's subset is borrowed for all targets. With a directional light no
            // distance matters, so only the flags and the parent chain decide.
            w.pRenderer->SetupLighting(targets[t % 3], w.Subset(kFarSide));
            EXPECT_EQ(w.Given().size(), c.aReaches[t % 3] ? 1u : 0u) << "target " << t;
        }
        w.pRenderer->ForgetShapeLights();
        w.Empty();
        EXPECT_TRUE(w.pRenderer->SetupLighting(Box(Vector3(-1, -1, -1), Vector3(1, 1, 1))));
        EXPECT_EQ(w.Given().size(), 1u) << "a box has no parent restriction";
    }
}

// Lights are taken in list order until 32 are in; a refused light uses up no place. The red
// channel numbers the candidates from 1 to 33, so the colours show which ones got in.
TEST(RendererLightsTest, TheFirst32TakenLightsWin) {
    LightWorld w;
    w.AddLight(kDirectional, LA::kFlagNoShapes, 0xFFFFFFFFu, Vector3());  // not taken, not counted
    for (u32 i = 0; i < 33; ++i) w.AddLight(kDirectional, 0, MakeGFXColor(u8(i + 1), 0, 0, 255), Vector3());
    w.Empty();
    w.pRenderer->SetupLighting(w.pShape, w.Subset(kFarSide));
    const std::vector<GFXLight> given = w.Given();
    ASSERT_EQ(given.size(), 32u);
    EXPECT_EQ(w.pRenderer->iLightCount, 32u);
    // Red 1 in the first place shows that the refused light left no gap, and red 32 in the last
    // that the 33rd candidate was the one dropped.
    for (u32 i = 0; i < 32; ++i) EXPECT_EQ(GetGFXColorRed(given[i].cColor), i + 1);
    // Each call starts the table again.
    w.Empty();
    w.pRenderer->SetupLighting(w.pShape, w.Subset(kFarSide));
    // The count would reach 64 here if it carried on from the previous call.
    EXPECT_EQ(w.pRenderer->iLightCount, 32u);
    EXPECT_EQ(w.Given()[0].cColor, MakeGFXColor(1, 0, 0, 255));
    // The lights described once for the shape pass give the same table, each in its place.
    w.Empty();
    w.pRenderer->PrepareShapeLights();
    w.pRenderer->SetupLighting(w.pShape, w.Subset(kFarSide));
    w.pRenderer->ForgetShapeLights();
    const std::vector<GFXLight> described = w.Given();
    ASSERT_EQ(described.size(), 32u);
    for (u32 i = 0; i < 32; ++i) EXPECT_EQ(described[i].cColor, given[i].cColor);
}

// Each row sets up one projector and asks both forms about the same extents, the shape and then
// its bounding box. A difference between bShape and bBox therefore comes from the flags and the
// parent, not from the geometry.
TEST(RendererLightsTest, ProjectorsReachWhatTheirBoxFrustumAndFlagsAllow) {
    typedef ObjectProjectorAttributes PA;
    // On x the centres are 0 and 2 and the widths 2 and 2, so the distance 2 equals half the sum
    // and still counts as overlap. The box below moves the centre to 2.01, which is just too far.
    const Box touching(Vector3(1.0f, -1.0f, -1.0f), Vector3(3.0f, 1.0f, 1.0f));  // centres 2 apart, sizes 2 + 2
    const Box apart(Vector3(1.01f, -1.0f, -1.0f), Vector3(3.01f, 1.0f, 1.0f));
    struct Case {
        const char* pWhat;
        u32 iFlags;
        Box oBox;
        bool bFrustumMisses;
        int iParent;  // -1 none, 0 the shape, 1 the shape's parent
        bool bShape, bBox;
    };
    // The parent flags only bind the shape form: with 0x02 the shape must be the projector's
    // parent, with 0x04 it must lie below that parent. The box form has no object to compare, so
    // those rows expect true for it.
    const Case cases[] = {
        {"overlap at exactly half the summed extents", 0, touching, false, -1, true, true},
        {"just apart", 0, apart, false, -1, false, false},
        {"outside the projector's frustum", 0, touching, true, -1, false, false},
        {"0x02 with the shape as parent", PA::kFlagParentOnly, touching, false, 0, true, true},
        {"0x02 with another parent", PA::kFlagParentOnly, touching, false, 1, false, true},
        {"0x04 below the parent", PA::kFlagParentDescendants, touching, false, 1, true, true},
        {"0x04 on the shape itself", PA::kFlagParentDescendants, touching, false, 0, false, true},
        {"0x08 no shapes", PA::kFlagNoShapes, touching, false, -1, false, true},
        {"0x10 no boxes", PA::kFlagNoBoxes, touching, false, -1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        LightWorld w;
        Object* parent = w.oScene.Add(Object::kTypeGroup, Object::kStatusVisible);
        // The shape hangs below the group, so a projector parented to the group has the shape as a
        // descendant.
        w.pShape->SetParent(parent, true);
        w.pShape->oBoundingBox = Box(Vector3(-1.0f, -1.0f, -1.0f), Vector3(1.0f, 1.0f, 1.0f));
        Object* projector = w.AddProjector(c.iFlags, c.oBox);
        if (c.iParent >= 0) projector->SetParent(c.iParent == 0 ? w.pShape : parent, true);
        // The box is set again after the parenting, so the overlap test sees exactly the extents
        // from the table.
        projector->oBoundingBox = c.oBox;
        // A constant of -1 with a zero normal puts every point outside this plane, and one such
        // plane is enough to reject the projector.
        if (c.bFrustumMisses) LightWorld::ProjectorBlock(projector)->oFrustum.aPlanes[3] = Plane(0.0f, 0.0f, 0.0f, -1.0f);
        w.Empty();
        // Unlike the box form of SetupLighting, the result here tells whether a projector was
        // handed on.
        EXPECT_EQ(w.pRenderer->SetupProjectors(w.pShape, w.Subset(kFarSide)), c.bShape);
        EXPECT_EQ(w.oDevice.oInputDatas.aProjectors.GetCount(), c.bShape ? 1u : 0u);
        w.Empty();
        EXPECT_EQ(w.pRenderer->SetupProjectors(w.pShape->oBoundingBox), c.bBox);
        EXPECT_EQ(w.oDevice.oInputDatas.aProjectors.GetCount(), c.bBox ? 1u : 0u);
    }
}

// Checks what the device receives for one accepted projector: colour, clip distances, blend mode,
// map, projection and view. The values are set after the update and before the setup call that
// passes them on.
TEST(RendererLightsTest, AProjectorIsHandedOnFromItsOwnPointOfView) {
    LightWorld w;
    GFXMaterial* map = NewMaterial();
    Object* projector = w.AddProjector(0, Box(Vector3(1.0f, -1.0f, -1.0f), Vector3(3.0f, 1.0f, 1.0f)), 0.5f);
    // The turn makes the view check meaningful: without it a view that only moved the position to
    // the origin would also map -Z to -Z.
    projector->oTransform.SetRotation(Quaternion().SetAngles(0.3f, 0.4f, 0.0f), kGlobalSpace);
    projector->Update(true);
    // The overlap test needs these extents, so the box is put back after the update of the turned
    // object.
    projector->oBoundingBox = Box(Vector3(1.0f, -1.0f, -1.0f), Vector3(3.0f, 1.0f, 1.0f));
    ObjectProjectorAttributes* block = LightWorld::ProjectorBlock(projector);
    // The update rebuilt the frustum from the projection: it holds everything again.
    for (Plane& plane : block->oFrustum.aPlanes) plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
    block->iColor = 0x11223380u;
    block->fMinClipDistance = 0.5f;
    block->fMaxClipDistance = 20.0f;
    block->iBlendMode = 2;
    // A recognisable value in one matrix element is enough to show that the block's own projection
    // is handed on.
    block->oProjectionMatrix.m[0] = 3.0f;
    block->SetMap(map, GFXMaterial::kTextureMapTypeTexture);
    // Gives up the test's own reference once the block has the map; after this the pointer is only
    // compared, not followed.
    map->Release();
    w.Empty();
    ASSERT_TRUE(w.pRenderer->SetupProjectors(w.pShape, w.Subset(kFarSide)));
    ASSERT_EQ(w.oDevice.oInputDatas.aProjectors.GetCount(), 1u);
    // A reference into the device's list, not a copy, so it has to be read before the projectors
    // are removed.
    const GFXDevice::Projector& given = w.oDevice.oInputDatas.aProjectors[0];
    // The fade works on alpha alone, 0x80 to 0x40, and leaves red, green and blue as they are,
    // whereas a light's fade scales every channel.
    EXPECT_EQ(given.cColor, 0x11223340u) << "alpha 128 times the fade 0.5";
    EXPECT_FLOAT_EQ(given.fFirstDistance, 0.5f);
    EXPECT_FLOAT_EQ(given.fSecondDistance, 20.0f);
    EXPECT_EQ(given.iBlendMode, 2);
    EXPECT_EQ(given.iMapType, GFXMaterial::kTextureMapTypeTexture);
    EXPECT_EQ(given.pMap, static_cast<Resource*>(map));
    EXPECT_FLOAT_EQ(given.mProjection.m[0], 3.0f);
    // The view takes the projector's own position to the origin and its -Z axis to -Z.
    const Vector3 eye = given.mFirst.TransformVector34(projector->oTransform.ComputeGlobalTranslation());
    EXPECT_NEAR(eye.GetLength(), 0.0f, 1e-5f);
    // A direction goes through the 3x3 part only, so the view's translation doesn't enter into it.
    const Vector3 ahead = given.mFirst.TransformVector33(-projector->oTransform.ComputeGlobalZAxis());
    EXPECT_NEAR((ahead - Vector3(0.0f, 0.0f, -1.0f)).GetLength(), 0.0f, 1e-5f);
}

}  // namespace
}  // namespace RendererTest
