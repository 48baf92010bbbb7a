/*
 * Checks the camera attributes of an engine object: default values, the projection and view
 * matrices, the frustum, versioned loading and saving, copying, and the counted reference to a
 * render map. Tests of plain values build a bare ObjectCameraAttributes, while those that need a
 * placement or an owner create an Object and reach its camera block through CameraOf.
 * RecordOfVersion builds the byte records that the load tests read back, and Effects reads the
 * matching fields in the same order. Expected matrices are rebuilt from the engine's own
 * CreatePersp and CreatePerspTile, so the tests pin down which inputs ComputeMatrices picks rather
 * than the perspective formula itself.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Graphics/BufferTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace {

using namespace Veltane::EngineCore;
using BufferTestSupport::BlockFile;
using MaterialTestSupport::MaterialWorld;
using ResourceTestSupport::LogRecorder;

// In radians, as it goes straight into std::tan below; it equals 22 degrees. It is the default
// field of view, so tests that never set the field build their expected matrices from it.
const float kFov = 0.38397244f;

// The cast is unchecked, so the object must have been created with kTypeCamera.
ObjectCameraAttributes* CameraOf(Object* object) {
    return static_cast<ObjectCameraAttributes*>(object->GetAttributes(Object::kTypeCamera));
}

// Element-wise equality within a tolerance; the same non-finite value on both sides counts as equal.
::testing::AssertionResult Near(const Matrix44& a, const Matrix44& b, float tolerance) {
    for (int i = 0; i < 16; ++i) {
        // The equality test has to come first: two equal infinities subtract to NaN, and NaN <=
        // tolerance is false. With a tolerance of 0 the elements must compare equal, though 0 and
        // -0 still match.
        const bool same = a.m[i] == b.m[i] || (std::isnan(a.m[i]) && std::isnan(b.m[i])) ||
                          std::fabs(a.m[i] - b.m[i]) <= tolerance;
        // Stops at the first differing element, so the message names the lowest failing index and
        // later ones may differ too.
        if (!same) return ::testing::AssertionFailure() << "element " << i << ": " << a.m[i] << " vs " << b.m[i];
    }
    return ::testing::AssertionSuccess();
}

// The projected (x, y) of a point in camera space, after the perspective divide.
Vector2 Project(const Matrix44& projection, const Vector3& p) {
    // The fourth component of 1 makes this a point, so the matrix's translation column takes part.
    // Nothing guards the division, so p needs a depth that gives a non-zero w; the caller uses z =
    // -10, ahead of the camera.
    const Vector4 clip = projection.TransformVector44(Vector4(p, 1.0f));
    return Vector2(clip.x / clip.w, clip.y / clip.w);
}

TEST(ObjectCameraAttributesTest, DefaultsAndBox) {
    ObjectCameraAttributes camera;
    EXPECT_FLOAT_EQ(kFov, camera.fFieldOfView);
    EXPECT_EQ(1.0f, camera.fAspectRatioScale);
    EXPECT_FLOAT_EQ(0.1f, camera.fNearDistance);
    EXPECT_EQ(1000.0f, camera.fFarDistance);
    EXPECT_EQ(Matrix44::Identity(), camera.oProjectionMatrix);
    EXPECT_EQ(Matrix44::Identity(), camera.oInverseViewProjectionMatrix);
    // Both tangents start at 2, which are not reciprocals of each other: they are plain initial
    // values until OnObjectUpdate derives them from the field of view.
    EXPECT_EQ(2.0f, camera.fDoubledTangent);
    EXPECT_EQ(2.0f, camera.fInverseDoubledTangent);
    for (const Plane& plane : camera.oFrustum.aPlanes) EXPECT_EQ(Vector3(0, 1, 0), plane.GetNormal());
    EXPECT_EQ(nullptr, camera.GetRenderMap());
    EXPECT_EQ(0.0f, camera.fVelocityBlurFactor);
    EXPECT_EQ(FLT_MAX, camera.fDepthBlurFocusRangeMax);
    EXPECT_FLOAT_EQ(0.01f, camera.fDistortionAmplitude);
    EXPECT_FLOAT_EQ(0.15f, camera.fDistortionFrequency);
    EXPECT_EQ(1.0f, camera.fDistortionTiling);
    // Starts out non-zero so that the zeros checked below can only come from ComputeBoundingBox
    // overwriting both corners.
    Box box(Vector3(1, 2, 3), Vector3(4, 5, 6));
    EXPECT_TRUE(camera.ComputeBoundingBox(box));
    EXPECT_EQ(Vector3(), box.min);
    EXPECT_EQ(Vector3(), box.max);
}

// The projection for each screen: the aspect used (1 / a on a screen on its side) and the turn of the image.
TEST(ObjectCameraAttributesTest, ProjectionFollowsTheScreen) {
    struct Case {
        const char* sName;
        float fAspect;
        s16 iRotation;
        float fScale;
        float fUsedAspect;  // what CreatePersp's first value is built from
        float fTurnDegrees;
    };
    // With a = 4/3, the upright screen gives a first perspective value of 1.3333 * 0.38397 =
    // 0.512, and a quarter turn gives 0.75 * 0.38397 = 0.288. The angle is matched as given, not
    // wrapped: 270 is not treated as -90 and yields the upright projection.
    const Case cases[] = {
        {"upright", 4.0f / 3.0f, 0, 1.0f, 4.0f / 3.0f, 0},
        {"aspect scale multiplies", 4.0f / 3.0f, 0, 2.0f, 4.0f / 3.0f, 0},
        {"quarter turn swaps the aspect", 4.0f / 3.0f, 90, 1.0f, 3.0f / 4.0f, 90},
        {"quarter turn back", 4.0f / 3.0f, -90, 1.0f, 3.0f / 4.0f, -90},
        {"half turn keeps the aspect", 4.0f / 3.0f, 180, 1.0f, 4.0f / 3.0f, 180},
        {"270 turns nothing", 4.0f / 3.0f, 270, 1.0f, 4.0f / 3.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        ObjectCameraAttributes camera;
        camera.fAspectRatioScale = c.fScale;
        camera.ComputeMatrices(c.fAspect, c.iRotation);
        Matrix44 plain;
        // The aspect scale multiplies the width value alone; the second value stays at the field
        // of view. The 0.1 and 1000 repeat the camera's default distances, so a change to those
        // defaults must be made here too.
        plain.CreatePersp(c.fUsedAspect * kFov * c.fScale, kFov, 0.1f, 1000.0f);
        // A point up and to the right lands where the plain projection puts it, turned about Z as the engine's
        // rotations turn.
        const Vector3 point(1.0f, 2.0f, -10.0f);
        const Vector2 plainAt = Project(plain, point);
        Quaternion q;
        // SetAngles takes radians, while the table and ComputeMatrices use degrees.
        q.SetAngles(0.0f, 0.0f, c.fTurnDegrees * 3.14159265f / 180.0f);
        Matrix44 turn;
        turn.CreateTransfo(Vector3(), q);
        // The turn is applied after the perspective divide, to the flat image point with z = 0.
        // Comparing this with the camera's own projection shows that the turn acts on the finished
        // image and leaves the view direction alone.
        const Vector3 turned = turn.TransformVector33(Vector3(plainAt.x, plainAt.y, 0.0f));
        const Vector2 got = Project(camera.oProjectionMatrix, point);
        EXPECT_NEAR(turned.x, got.x, 1e-4f);
        EXPECT_NEAR(turned.y, got.y, 1e-4f);
    }
}

TEST(ObjectCameraAttributesTest, ZeroAspectOnItsSideStaysZero) {
    ObjectCameraAttributes camera;
    // The 90 degree turn is what matters here, since an upright screen uses the aspect as it is
    // and never needs its inverse.
    camera.ComputeMatrices(0.0f, 90);
    // Aspect 0 gives a width term of 0, turned into the second row; 1 / 0 would have made it infinite.
    EXPECT_EQ(0.0f, camera.oProjectionMatrix.m[0]);
    EXPECT_EQ(0.0f, camera.oProjectionMatrix.m[1]);
}

TEST(ObjectCameraAttributesTest, TileWithinToleranceTakesThePlainPerspective) {
    struct Case {
        const char* sName;
        Vector4 oTile;
        bool bPlain;
    };
    // The tile holds the offset in x and y and the scale in z and w. 1.0000005f is stored as about
    // 1.00000048, which differs from 1 yet lies inside the tolerance; its expected matrix is built
    // without any tile, so the tiny excess must not show up in the result.
    const Case cases[] = {
        {"default", Vector4(0, 0, 1, 1), true},
        {"scale 1.0000005 is within 1e-6 of 1", Vector4(0, 0, 1, 1.0000005f), true},
        {"offset", Vector4(0.5f, 0, 0.5f, 1), false},
        {"scale", Vector4(0, 0, 1, 0.5f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        ObjectCameraAttributes camera;
        camera.oProjectionTile = c.oTile;
        camera.ComputeMatrices(1.0f, 0);
        Matrix44 expected;
        // Aspect and aspect scale are both 1 here, so the width value is just the field of view.
        // The comparison below uses tolerance 0, which is possible because both sides come from
        // the same builder with the same inputs.
        if (c.bPlain) expected.CreatePersp(kFov, kFov, 0.1f, 1000.0f);
        else expected.CreatePerspTile(kFov, kFov, 0.1f, 1000.0f, c.oTile.x, c.oTile.y, c.oTile.z, c.oTile.w);
        EXPECT_TRUE(Near(expected, camera.oProjectionMatrix, 0.0f));
    }
}

TEST(ObjectCameraAttributesTest, Tangents) {
    struct Case {
        float fFov, fDoubled, fInverse;
    };
    // For the default angle the doubled tangent is about 0.80805 and its inverse about 1.23754. An
    // angle of 0 has tangent 0, and the inverse is then defined as 0 instead of dividing by zero.
    const Case cases[] = {{kFov, 2.0f * std::tan(kFov), 1.0f / (2.0f * std::tan(kFov))}, {0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        ObjectCameraAttributes camera;
        camera.fFieldOfView = c.fFov;
        camera.OnObjectUpdate();  // without an owner: nothing
        // Still the initial 2 for both angles, even though the field of view was just set: a block
        // without an owner skips the calculation.
        EXPECT_EQ(2.0f, camera.fDoubledTangent);
        Object* object = ObjectTest::NewObject(Object::kTypeCamera);
        ObjectCameraAttributes* block = CameraOf(object);
        block->fFieldOfView = c.fFov;
        block->OnObjectUpdate();
        EXPECT_FLOAT_EQ(c.fDoubled, block->fDoubledTangent);
        EXPECT_FLOAT_EQ(c.fInverse, block->fInverseDoubledTangent);
        object->Release();
    }
}

// A moved and turned camera, alone and under a turned and moved parent: the view undoes the placement and the
// frustum holds what is ahead.
TEST(ObjectCameraAttributesTest, ViewAndFrustumFollowThePlacement) {
    for (bool underParent : {false, true}) {
        SCOPED_TRACE(underParent ? "under a parent" : "alone");
        Object* parent = ObjectTest::NewObject(Object::kTypeGroup);
        Object* object = ObjectTest::NewObject(Object::kTypeCamera);
        // The camera's own placement is set after it joins the group and in parent space, so in
        // this pass its global placement combines both turns and both translations.
        if (underParent) {
            Quaternion turn;
            turn.SetAngles(0.0f, 1.2f, 0.4f);
            parent->oTransform.SetRotation(turn, kParentSpace);
            parent->oTransform.SetTranslation(Vector3(-4, 0, 7), kParentSpace);
            ASSERT_TRUE(parent->GetGroupAttributes()->AddSubObject(object, false));
        }
        Quaternion turn;
        turn.SetAngles(0.3f, 0.5f, 0.0f);
        object->oTransform.SetRotation(turn, kParentSpace);
        object->oTransform.SetTranslation(Vector3(1, 2, 3), kParentSpace);
        // Has to run before ComputeMatrices: the view is the inverse of the global matrix, which
        // must first take in the local transforms set above.
        object->Update(true);
        ObjectCameraAttributes* camera = CameraOf(object);
        camera->ComputeMatrices(4.0f / 3.0f, 0);

        EXPECT_TRUE(Near(Matrix44::Identity(), camera->oViewMatrix * camera->oInverseViewMatrix, 1e-5f));
        EXPECT_TRUE(Near(Matrix44::Identity(), camera->oViewMatrix * object->oTransform.globalMatrix, 1e-5f));
        // Exact equality fixes the order of the product: projection on the left, view on the
        // right, so a point goes through the view first. The inverse below gets a looser 1e-3,
        // because near and far distances of 0.1 and 1000 make the inversion lose precision.
        EXPECT_TRUE(Near(camera->oProjectionMatrix * camera->oViewMatrix, camera->oViewProjectionMatrix, 0.0f));
        EXPECT_TRUE(Near(Matrix44::Identity(),
                         camera->oViewProjectionMatrix * camera->oInverseViewProjectionMatrix, 1e-3f));

        const Vector3 eye = object->oTransform.ComputeGlobalTranslation();
        // The camera looks down its negative Z axis.
        const Vector3 forward = -object->oTransform.ComputeGlobalZAxis();
        const Vector3 side = object->oTransform.ComputeGlobalXAxis();
        EXPECT_TRUE(camera->GetFrustum().IntersectFast(Sphere(eye + forward * 10.0f, 0.1f)));
        EXPECT_FALSE(camera->GetFrustum().IntersectFast(Sphere(eye - forward * 10.0f, 0.1f)));
        // 50 to the side at a depth of 10 is about 79 degrees off the axis, far outside the view,
        // whereas the sphere 10 straight ahead lies between the near and far distances.
        EXPECT_FALSE(camera->GetFrustum().IntersectFast(Sphere(eye + forward * 10.0f + side * 50.0f, 0.1f)));
        object->Release();
        parent->Release();
    }
}

// Record values distinct from both the defaults and the camera they are loaded into.
const float kRecordEffects[8] = {0.11f, 0.12f, 0.13f, 0.14f, 0.15f, 0.16f, 0.17f, 0.18f};

// The block's section as a writer of `version` left it: only the fields that version carries.
std::vector<u8> RecordOfVersion(u8 version, const char* renderMap) {
    BlockFile file;
    file.BeginWriteSection();
    // The thresholds add up: a version 36 record holds the perspective, the map name and the
    // effects, in that order. The literals must stay floats, since their type decides how many
    // bytes are written.
    if (version >= 19) file << 0.5f << 0.25f << 250.0f;
    if (version >= 27) file << String(renderMap);
    if (version >= 36) {
        for (float value : kRecordEffects) file << value;
    }
    if (version >= 39) file << 0.19f;
    file.EndWriteSection();
    // Written after the section is closed, so it is not part of the camera's data. Reading it back
    // after Load shows that the reader stopped exactly at the section's end.
    file << 0xABCDu;  // the next block's data
    return file.Bytes();
}

float Effects(const ObjectCameraAttributes& c, int i) {
    // The order must match the order in which the record stores kRecordEffects, since entry i is
    // compared with value i. i must be from 0 to 7. The velocity blur factor is left out because
    // it arrives later, with version 39.
    const float values[8] = {c.fMotionBlurFactor,  c.fDepthBlurFactor,   c.fDepthBlurFocusRangeMin,
                             c.fDepthBlurFocusRangeMax, c.fDistortionFactor, c.fDistortionAmplitude,
                             c.fDistortionFrequency, c.fDistortionTiling};
    return values[i];
}

TEST(ObjectCameraAttributesTest, RecordByVersion) {
    struct Case {
        u8 iVersion;
        bool bPerspective, bRenderMap, bEffects, bVelocity;
    };
    // Each threshold is tested from both sides: 18 and 19, 26 and 27, 35 and 36, 38 and 39. An
    // off-by-one in a version check therefore fails one of each pair.
    const Case cases[] = {
        {18, false, false, false, false}, {19, true, false, false, false}, {26, true, false, false, false},
        {27, true, true, false, false},   {35, true, true, false, false},  {36, true, true, true, false},
        {38, true, true, true, false},    {39, true, true, true, true},
    };
    MaterialWorld world;
    GFXRenderMap* previous = world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "Previous");
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.iVersion));
        ObjectCameraAttributes camera;
        // 0.9 and 900 occur neither among the defaults nor in the record, so a field that an old
        // version does not carry must be seen to keep its value, not to fall back to its default.
        camera.fFieldOfView = 0.9f;
        camera.fNearDistance = 0.9f;
        camera.fFarDistance = 900.0f;
        camera.SetRenderMap(previous);
        camera.fMotionBlurFactor = camera.fDepthBlurFactor = camera.fDepthBlurFocusRangeMin = 0.9f;
        camera.fDepthBlurFocusRangeMax = camera.fDistortionFactor = camera.fDistortionAmplitude = 0.9f;
        camera.fDistortionFrequency = camera.fDistortionTiling = camera.fVelocityBlurFactor = 0.9f;

        BlockFile file(RecordOfVersion(c.iVersion, "Glass"));
        // The version is handed to Load separately and is not stored in the section. Version 18
        // has an empty section, and loading it still succeeds.
        ASSERT_TRUE(camera.Load(file, c.iVersion));
        u32 next = 0;
        file >> next;
        EXPECT_EQ(0xABCDu, next);

        EXPECT_EQ(c.bPerspective ? 0.5f : 0.9f, camera.fFieldOfView);
        EXPECT_EQ(c.bPerspective ? 0.25f : 0.9f, camera.fNearDistance);
        EXPECT_EQ(c.bPerspective ? 250.0f : 900.0f, camera.fFarDistance);
        // Fatal on purpose, because the next check dereferences the map.
        ASSERT_NE(nullptr, camera.GetRenderMap());
        EXPECT_STREQ(c.bRenderMap ? "Glass" : "Previous", camera.GetRenderMap()->GetName().CStr());
        for (int i = 0; i < 8; ++i) EXPECT_EQ(c.bEffects ? kRecordEffects[i] : 0.9f, Effects(camera, i)) << i;
        EXPECT_EQ(c.bVelocity ? 0.19f : 0.9f, camera.fVelocityBlurFactor);
    }
}

TEST(ObjectCameraAttributesTest, SaveWritesWhatLoadReads) {
    MaterialWorld world;
    ObjectCameraAttributes source;
    source.fFieldOfView = 0.5f;
    source.fFarDistance = 77.0f;
    source.fDistortionTiling = 3.0f;
    source.fVelocityBlurFactor = 0.4f;
    source.SetRenderMap(world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "Glass"));
    BlockFile file;
    ASSERT_TRUE(source.Save(file));
    // Save must produce the version 39 layout. The 4 bytes subtracted are the trailing marker that
    // RecordOfVersion adds and Save does not. The field values differ, but the sizes agree because
    // both records name the map "Glass".
    EXPECT_EQ(RecordOfVersion(39, "Glass").size() - 4, file.Bytes().size());

    ObjectCameraAttributes copy;
    BlockFile in(file.Bytes());
    ASSERT_TRUE(copy.Load(in, 39));
    EXPECT_EQ(0.5f, copy.fFieldOfView);
    EXPECT_EQ(77.0f, copy.fFarDistance);
    EXPECT_EQ(3.0f, copy.fDistortionTiling);
    EXPECT_EQ(0.4f, copy.fVelocityBlurFactor);
    // The record carries just the map's name, so equal pointers show that Load resolved it to the
    // same shared resource.
    EXPECT_EQ(source.GetRenderMap(), copy.GetRenderMap());

    // Without a map the name is empty and loading it changes nothing.
    ObjectCameraAttributes plain;
    BlockFile none;
    ASSERT_TRUE(plain.Save(none));
    BlockFile noneIn(none.Bytes());
    ASSERT_TRUE(copy.Load(noneIn, 39));
    EXPECT_EQ(source.GetRenderMap(), copy.GetRenderMap());
}

TEST(ObjectCameraAttributesTest, BadRecordsLeaveTheCamera) {
    struct Case {
        const char* sName;
        std::vector<u8> aBytes;
    };
    std::vector<u8> cut = RecordOfVersion(39, "Glass");
    // Ten bytes cover the 4-byte marker and reach 6 bytes into the section, so its stated length
    // exceeds what is left.
    cut.resize(cut.size() - 10);
    // The last case has 8 bytes in total, fewer than the 12 that the three perspective floats
    // alone would take.
    const Case cases[] = {
        {"no section", {1, 2}},
        {"section longer than the data", cut},
        {"fields past the data", {4, 0, 0, 0, 0, 0, 0, 63}},
    };
    MaterialWorld world;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        LogRecorder log;
        ObjectCameraAttributes camera;
        BlockFile file(c.aBytes);
        EXPECT_FALSE(camera.Load(file, 39));
        // The cut record still begins with 0.5 for the field of view, so finding the default here
        // means that a failed load stores nothing from the part it could have read.
        EXPECT_FLOAT_EQ(kFov, camera.fFieldOfView);
        EXPECT_EQ(nullptr, camera.GetRenderMap());
        EXPECT_TRUE(LogRecorder::Has("Could not read camera attributes"));
    }
}

TEST(ObjectCameraAttributesTest, MissingRenderMapWarnsAndKeepsThePrevious) {
    MaterialWorld world;
    GFXRenderMap* previous = world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "Previous");
    ObjectCameraAttributes camera;
    camera.SetRenderMap(previous);
    LogRecorder log;
    BlockFile file(RecordOfVersion(39, "missing map"));
    // A map that cannot be found is not a failed load: the result is true and the other fields are
    // taken from the record, as the 0.5 below shows.
    EXPECT_TRUE(camera.Load(file, 39));
    EXPECT_TRUE(LogRecorder::Has("3 Could not load render map : 'missing map'"));
    EXPECT_EQ(previous, camera.GetRenderMap());
    EXPECT_EQ(0.5f, camera.fFieldOfView);
}

// Every holder of the map counts once: set, change, the same again, copy and destruction.
TEST(ObjectCameraAttributesTest, RenderMapReferences) {
    MaterialWorld world;
    GFXRenderMap* a = world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "A");
    GFXRenderMap* b = world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "B");
    // Counts are compared with these starting values because the maps may already be held
    // elsewhere, for instance by the world that supplied them.
    const u32 aBase = a->GetRefCount(), bBase = b->GetRefCount();
    Object* source = ObjectTest::NewObject(Object::kTypeCamera);
    Object* target = ObjectTest::NewObject(Object::kTypeCamera);
    CameraOf(source)->SetRenderMap(a);
    EXPECT_EQ(aBase + 1, a->GetRefCount());
    // Setting the map already held must leave the count unchanged, neither adding a second
    // reference nor dropping the first.
    CameraOf(source)->SetRenderMap(a);
    EXPECT_EQ(aBase + 1, a->GetRefCount());
    CameraOf(target)->SetRenderMap(b);
    EXPECT_EQ(bBase + 1, b->GetRefCount());

    CameraOf(source)->fAspectRatioScale = 3.0f;
    CameraOf(source)->oProjectionTile = Vector4(0.5f, 0.5f, 0.5f, 0.5f);
    CameraOf(source)->fNearDistance = 2.0f;
    CameraOf(source)->fDistortionFactor = 0.7f;
    CameraOf(target)->fAspectRatioScale = 1.5f;
    // Copy swaps the target's reference from b to a, so a is held twice and b is back at its base.
    // The distances and effects come across, but the aspect scale stays at the target's 1.5 and
    // the tile's z at 1 instead of the source's 0.5.
    EXPECT_TRUE(CameraOf(target)->Copy(*source));
    EXPECT_EQ(aBase + 2, a->GetRefCount());
    EXPECT_EQ(bBase, b->GetRefCount());
    EXPECT_EQ(2.0f, CameraOf(target)->fNearDistance);
    EXPECT_EQ(0.7f, CameraOf(target)->fDistortionFactor);
    EXPECT_EQ(1.5f, CameraOf(target)->fAspectRatioScale);
    EXPECT_EQ(1.0f, CameraOf(target)->oProjectionTile.z);

    // The target still holds a, so only the source's share moves over to b.
    CameraOf(source)->SetRenderMap(b);
    EXPECT_EQ(aBase + 1, a->GetRefCount());
    EXPECT_EQ(bBase + 1, b->GetRefCount());
    source->Release();
    target->Release();
    EXPECT_EQ(aBase, a->GetRefCount());
    EXPECT_EQ(bBase, b->GetRefCount());
}

TEST(ObjectCameraAttributesTest, SearchAddsTheRenderMapOnce) {
    MaterialWorld world;
    GFXRenderMap* map = world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "Glass");
    ObjectCameraAttributes camera;
    Array<ResourceRef> references;
    // Without a map there is nothing to report, even when every type is asked for.
    EXPECT_FALSE(camera.SearchReferencedResources(Resource::kTypeAll, references, false, false));
    camera.SetRenderMap(map);
    struct Case {
        const char* sName;
        Resource::Type eType;
        bool bOnlyModified, bModified;
        bool bFound;
    };
    // The order matters: the last case marks the shared map as modified and nothing clears the
    // flag, so a case expecting an unmodified map must come before it.
    const Case cases[] = {
        {"another type", Resource::kTypeMaterial, false, false, false},
        {"not modified, only modified ones asked", Resource::kTypeAll, true, false, false},
        {"every type", Resource::kTypeAll, false, false, true},
        {"render maps", Resource::kTypeRenderMap, false, false, true},
        {"modified", Resource::kTypeRenderMap, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        if (c.bModified) map->SetFlags(Resource::kFlagModified);
        Array<ResourceRef> found;
        EXPECT_EQ(c.bFound, camera.SearchReferencedResources(c.eType, found, c.bOnlyModified, false));
        ASSERT_EQ(c.bFound ? 1u : 0u, found.GetCount());
        if (c.bFound) {
            EXPECT_EQ(u8(Resource::kTypeRenderMap), found[0].iType);
            EXPECT_STREQ("Glass", found[0].oName.CStr());
            // The array already lists the map, so a second search adds nothing and returns false:
            // the result tells whether this call added a reference, not whether the camera has
            // one.
            EXPECT_FALSE(camera.SearchReferencedResources(c.eType, found, c.bOnlyModified, false));
            EXPECT_EQ(1u, found.GetCount());
        }
    }
}

}  // namespace
