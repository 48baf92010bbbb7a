/*
 * Checks a shape object's attributes from the outside: the mesh instance and its flag bit, the
 * section they are saved to and loaded from, the curves, ray picks, the bounding box and the
 * search for referenced resources. Several tests run a table of cases, with a fresh ShapeObject
 * per case wherever a case changes the object, so no case depends on the one before. Tests that
 * use meshes declare their MaterialWorld first, so it outlives the meshes and objects declared
 * after it. Picks and boxes depend on the owner's cached matrices, so those tests call Place
 * before they query. An allocation failure is staged by swapping the process-wide heap functions
 * for a short scope.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/BufferTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using BufferTestSupport::BlockFile;
using MaterialTestSupport::MaterialWorld;
using MeshTestSupport::MeshPtr;
using ResourceTestSupport::LogRecorder;

// The cast is unchecked, so the object must have been created as kTypeShape.
ObjectShapeAttributes* ShapeOf(Object* object) {
    return static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
}

// A shape object, released with the test.
struct ShapeObject {
    ShapeObject() : pObject(ObjectTest::NewObject(Object::kTypeShape)) {}
    // Gives back the one reference taken at construction. Use a ShapeObject in place: a copy would
    // release the same object a second time.
    ~ShapeObject() { pObject->Release(); }
    // Goes straight to the attributes, so object->Load(...) is a call on the shape. The owning
    // object itself is reached through pObject.
    ObjectShapeAttributes* operator->() const { return ShapeOf(pObject); }
    ObjectShapeAttributes& Shape() const { return *ShapeOf(pObject); }
    // Places the object and brings its cached matrices up to date.
    void Place(const Vector3& translation, const Quaternion& rotation, const Vector3& scale) {
        pObject->oTransform.SetTranslation(translation, kParentSpace);
        pObject->oTransform.SetRotation(rotation, kParentSpace);
        pObject->oTransform.scale = scale;
        // Scale is assigned as a plain field, which marks nothing by itself, so the dirty flag is
        // set by hand before Update rebuilds the matrices from the new values.
        pObject->oTransform.flags |= Transform::kDirty;
        pObject->Update(true);
    }
    Object* pObject;
};

// The 2x2 quad in z = 0 facing +z, its bounds computed, registered under `name` in the kernel's factory.
MeshPtr NamedQuad(const char* name) {
    MeshPtr mesh = MeshTestSupport::QuadMesh();
    mesh->ComputeBoundingVolumes();
    // Named before it is registered, so that an instance record, which is loaded later in some
    // tests, can lead back to this very mesh.
    mesh->SetName(String(name));
    Kernel::GetInstance()->pResourceFactory->AddPersistantResource(mesh.get());
    return mesh;
}

// A heap that refuses blocks of one size: the seam through which a mesh instance cannot be had.
size_t gRefusedSize = 0;
// Only an exact match of the size fails; other requests go on to malloc, so arrays and strings
// keep working while the seam is active. A different type of the same size would be refused as
// well.
void* RefusingAlloc(size_t size) { return size == gRefusedSize ? nullptr : std::malloc(size); }
struct NoMeshInstances {
    NoMeshInstances() {
        // The size is set before the hook goes in, so the hook refuses the right blocks from its
        // first call.
        gRefusedSize = sizeof(GFXMeshInstance);
        pPrevious = Memory::SetHeapFunctions(RefusingAlloc, std::free);
    }
    // Puts the earlier allocation function back. gRefusedSize keeps its value, which no longer
    // matters once RefusingAlloc is not installed. The free function is std::free both during and
    // after the scope, so blocks from the earlier allocator must be ones std::free accepts.
    ~NoMeshInstances() { Memory::SetHeapFunctions(pPrevious, std::free); }
    Memory::HeapAllocFunction pPrevious;
};

// The has-instance bit follows the instance through every operation that makes or drops it.
TEST(ObjectShapeAttributesTest, MeshInstanceBitFollowsTheInstance) {
    MaterialWorld world;
    MeshPtr quad = NamedQuad("Quad");
    ShapeObject other;
    ASSERT_TRUE(other->CreateMeshInstance(quad.get()));
    struct Case {
        const char* sName;
        std::function<bool(ObjectShapeAttributes&)> fOperation;
        bool bResult, bInstance;
        GFXMesh* pMesh;
    };
    // The comma expressions drop whatever the call gives and report true, so these operations fit
    // the same signature as those that can fail. An expected instance with a null mesh means an
    // instance that exists but has no mesh, which still sets the bit.
    const Case cases[] = {
        {"create on a mesh", [&](ObjectShapeAttributes& s) { return s.CreateMeshInstance(quad.get()); }, true, true,
         quad.get()},
        {"create empty", [](ObjectShapeAttributes& s) { return s.CreateMeshInstance(nullptr); }, true, true, nullptr},
        {"destroy", [](ObjectShapeAttributes& s) { return s.DestroyMeshInstance(), true; }, true, false, nullptr},
        {"reset keeps an empty instance", [](ObjectShapeAttributes& s) { return s.ResetMeshInstance(), true; }, true,
         true, nullptr},
        {"copy from a null instance changes nothing",
         [](ObjectShapeAttributes& s) { return s.CopyMeshInstance(nullptr); }, true, true, quad.get()},
        {"copy another object's shape", [&](ObjectShapeAttributes& s) { return s.Copy(*other.pObject); }, true, true,
         quad.get()},
        {"create without memory",
         [&](ObjectShapeAttributes& s) {
             // Lives until the lambda returns, after the result of CreateMeshInstance is known, so
             // the checks that follow run on the normal heap again.
             NoMeshInstances seam;
             return s.CreateMeshInstance(quad.get());
         },
         false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        ShapeObject object;
        // Each case starts with an instance on the quad, so there is something to lose: the case
        // without memory shows that a failed create also gives up the old instance.
        ASSERT_TRUE(object->CreateMeshInstance(quad.get()));
        EXPECT_EQ(c.bResult, c.fOperation(object.Shape()));
        EXPECT_EQ(c.bInstance, object->GetMeshInstance() != nullptr);
        // The pointer and the bit are compared with the same expectation, so a change that updates
        // just one of them fails here.
        EXPECT_EQ(c.bInstance, (object->GetFlags() & ObjectShapeAttributes::kFlagHasMeshInstance) != 0);
        EXPECT_EQ(c.pMesh, object->GetMesh());
    }
    // An object without an instance takes one through a copy.
    ShapeObject empty;
    EXPECT_TRUE(empty->Copy(*other.pObject));
    EXPECT_EQ(quad.get(), empty->GetMesh());
    // Compares the whole flags value, not just the bit, so the copy may bring no other flag with
    // it.
    EXPECT_EQ(ObjectShapeAttributes::kFlagHasMeshInstance, empty->GetFlags());
}

// The block's section for a record of `version`: the flags byte from version 29, then the instance record of an
// instance on `mesh` as the instance writes it; a marker of the next block's data follows.
std::vector<u8> ShapeRecord(u8 version, u8 flags, GFXMesh* mesh) {
    BlockFile file;
    file.BeginWriteSection();
    if (version >= 29) file << flags;
    // The flags decide what is written even when their byte is left out. A version 28 record is
    // therefore built with flags 2: no byte, just the instance. The curves bit adds no data, so
    // flags 4 and flags 0 give sections of equal length.
    if (flags & ObjectShapeAttributes::kFlagHasMeshInstance) {
        GFXMeshInstance instance;
        instance.SetMesh(mesh);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(instance.Save(file));
    }
    file.EndWriteSection();
    // Written after the section is closed, so a loader reads this value next only if it stops
    // exactly at the section's end.
    file << 0xABCDu;
    return file.Bytes();
}

// Loading replaces what the object held: a record without the instance bit removes an instance
// that was there before.
TEST(ObjectShapeAttributesTest, RecordsOfVersions28And29) {
    MaterialWorld world;
    MeshPtr quad = NamedQuad("Quad");
    struct Case {
        const char* sName;
        u8 iVersion, iFlags;
        bool bStartWithInstance;
        bool bInstance;
        u8 iLoadedFlags;
    };
    // For version 28 the loaded flags must be 2 although the record holds no such byte, so the
    // loader has to supply the bit itself. Flags 4 come back as 4 while the curve count stays 0,
    // since the record holds no curves.
    const Case cases[] = {
        {"28 has no flags byte and always an instance", 28, 2, false, true, 2},
        {"29 with an instance", 29, 2, false, true, 2},
        {"29 with curves only", 29, 4, false, false, 4},
        {"29 without an instance drops the current one", 29, 0, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        ShapeObject object;
        // An empty instance is enough here, as the case only asks whether it is gone after the
        // load.
        if (c.bStartWithInstance) object->CreateMeshInstance(nullptr);
        BlockFile file(ShapeRecord(c.iVersion, c.iFlags, quad.get()));
        EXPECT_TRUE(object->Load(file, c.iVersion));
        u32 next = 0;
        file >> next;
        EXPECT_EQ(0xABCDu, next);
        EXPECT_EQ(c.bInstance, object->GetMeshInstance() != nullptr);
        // Compares pointers: the record must resolve to the registered quad itself, not to an
        // equal mesh.
        EXPECT_EQ(c.bInstance ? quad.get() : nullptr, object->GetMesh());
        EXPECT_EQ(c.iLoadedFlags, object->GetFlags());
        EXPECT_EQ(0u, object->GetCurveCount());
    }
}

// Save brings the flags in line with the instance and curves the object really has, then the bytes
// are loaded into a second object to see that both agree.
TEST(ObjectShapeAttributesTest, SaveKeepsTheFlagsTrue) {
    MaterialWorld world;
    MeshPtr quad = NamedQuad("Quad");
    struct Case {
        const char* sName;
        bool bInstance, bCurve, bRemoveCurve;
        u8 iSavedFlags;
    };
    // The instance bit is 2 and the curves bit is 4, so an object with both saves 2 + 4 = 6.
    const Case cases[] = {
        {"nothing", false, false, false, 0},
        {"curves only save as flags 4", false, true, false, 4},
        {"a removed curve leaves the bit until saved", false, true, true, 0},
        {"instance and curves", true, true, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        ShapeObject object;
        if (c.bInstance) object->CreateMeshInstance(quad.get());
        if (c.bCurve) {
            ASSERT_NE(nullptr, object->AddCurve());
        }
        if (c.bRemoveCurve) {
            object->RemoveCurveAt(0);
            // Removing the last curve does not clear the bit. It stays at 4 until Save recomputes
            // it, after which the object's own flags read 0, as checked below.
            EXPECT_EQ(ObjectShapeAttributes::kFlagHasCurves, object->GetFlags());
        }
        BlockFile file;
        ASSERT_TRUE(object->Save(file));
        EXPECT_EQ(c.iSavedFlags, object->GetFlags());
        // The reference record ends with a four-byte marker that Save does not write, hence the
        // subtraction. Equal sizes also show that curves add no bytes to the section.
        EXPECT_EQ(ShapeRecord(40, c.iSavedFlags, quad.get()).size() - 4, file.Bytes().size());

        ShapeObject loaded;
        BlockFile in(file.Bytes());
        EXPECT_TRUE(loaded->Load(in, 40));
        EXPECT_EQ(c.iSavedFlags, loaded->GetFlags());
        EXPECT_EQ(c.bInstance ? quad.get() : nullptr, loaded->GetMesh());
    }
}

// A section of length zero is a successful load that changes nothing: the instance, the curve and
// flags 2 + 4 = 6 all stay. This differs from a flags byte of 0, which drops the instance.
TEST(ObjectShapeAttributesTest, EmptySectionKeepsTheState) {
    MaterialWorld world;
    MeshPtr quad = NamedQuad("Quad");
    ShapeObject object;
    object->CreateMeshInstance(quad.get());
    object->AddCurve();
    BlockFile file;
    file.BeginWriteSection();
    file.EndWriteSection();
    BlockFile in(file.Bytes());
    EXPECT_TRUE(object->Load(in, 40));
    EXPECT_EQ(quad.get(), object->GetMesh());
    EXPECT_EQ(6, object->GetFlags());
    EXPECT_EQ(1u, object->GetCurveCount());
}

TEST(ObjectShapeAttributesTest, FailedLoadsLeaveNoInstance) {
    MaterialWorld world;
    MeshPtr quad = NamedQuad("Quad");
    struct Case {
        const char* sName;
        std::vector<u8> aBytes;
        bool bNoMemory;
        const char* sWarning;
    };
    // The warning tells the two kinds of failure apart: the section could not be read at all, or
    // it was read but its instance could not be loaded or made.
    const Case cases[] = {
        {"no section", {3, 0}, false, "3 Could not read shape attributes"},
        {"an instance record cut short", {2, 0, 0, 0, 2, 0xFF}, false, "3 Could not load mesh instance data"},
        {"an instance that cannot be made", ShapeRecord(40, 2, quad.get()), true,
         "3 Could not load mesh instance data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        ShapeObject object;
        object->CreateMeshInstance(quad.get());
        LogRecorder log;
        BlockFile file(c.aBytes);
        bool loaded;
        if (c.bNoMemory) {
            // The seam covers the load alone and ends with this block, so the checks below can
            // allocate freely.
            NoMeshInstances seam;
            loaded = object->Load(file, 40);
        } else {
            loaded = object->Load(file, 40);
        }
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(LogRecorder::Has(c.sWarning));
        // Selects the cases that got as far as the instance. There the old instance must be gone
        // and its bit with it, instead of a half-loaded one staying behind. For the two-byte case
        // only the result and the warning are checked.
        if (c.aBytes.size() > 2) {
            EXPECT_EQ(nullptr, object->GetMeshInstance());
            EXPECT_EQ(0, object->GetFlags());
        }
    }
}

TEST(ObjectShapeAttributesTest, CurvesAreOwnedInOrder) {
    ShapeObject object;
    GFXCurve* first = object->AddCurve();
    GFXCurve* second = object->AddCurve();
    GFXCurve* third = object->AddCurve();
    // Fatal, because the next lines use these pointers.
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(0xFFFFFFFFu, first->GetStartColor());
    EXPECT_EQ(0xFFFFFFFFu, first->GetEndColor());
    // With three curves the valid indices are 0 to 2, so an index equal to the count is ignored
    // rather than removing the last one.
    object->RemoveCurveAt(3);
    EXPECT_EQ(3u, object->GetCurveCount());
    object->RemoveCurveAt(1);
    ASSERT_EQ(2u, object->GetCurveCount());
    EXPECT_EQ(first, object->GetCurveAt(0));
    // Taking out index 1 moves the third curve from 2 to 1 and keeps the order; the pointers to
    // the remaining curves stay valid.
    EXPECT_EQ(third, object->GetCurveAt(1));
}

// Picks --------------------------------------------------------------------------------------------------------------

// A world ray straight down -z through local (x, y) of an owner placed with `world`.
Ray3 DownThrough(const Matrix44& world, float x, float y) {
    // Both ends go through the owner's matrix, so the ray meets the local plane z = 0 at (x, y)
    // however the owner is placed, 5 local units from its start.
    return Ray3(world.TransformVector34(Vector3(x, y, 5)), world.TransformVector34(Vector3(x, y, -5)));
}

TEST(ObjectShapeAttributesTest, PickDistancesAreInWorldUnits) {
    MaterialWorld world;
    MeshPtr quad = NamedQuad("Quad");
    ShapeObject object;
    object->CreateMeshInstance(quad.get());
    Quaternion turn;
    turn.SetAngles(0.0f, 0.0f, 0.7f);
    object.Place(Vector3(3, -1, 2), turn, Vector3(2, 2, 2));
    // The point (0.2, 0.3) lies off the diagonal x = y that the quad's two triangles share, so
    // exactly one triangle is hit and one distance is listed.
    const Ray3 ray = DownThrough(object.pObject->oTransform.globalMatrix, 0.2f, 0.3f);

    // Distances come back squared and in world units: 5 local units times scale 2 is 10, and 10
    // squared is 100. A value left in local space would be 25.
    Array<u32> subsets, triangles;
    Array<float> distances;
    ASSERT_TRUE(object->SearchIntersectingMeshSubsets(ray, subsets, &distances, &triangles));
    ASSERT_EQ(1u, distances.GetCount());
    EXPECT_EQ(0u, subsets[0]);
    EXPECT_NEAR(4.0f * 25.0f, distances[0], 1e-3f);  // 5 local units down, scaled by 2

    // Both start at 9, which is not the expected subset, so a search that reports success without
    // writing the subset is caught.
    u32 subset = 9, triangle = 9;
    float distance = 0.0f;
    ASSERT_TRUE(object->SearchNearestIntersectingMeshSubset(ray, subset, &distance, &triangle));
    EXPECT_EQ(0u, subset);
    EXPECT_NEAR(100.0f, distance, 1e-3f);
    // Without lists only the subsets are listed.
    Array<u32> only;
    EXPECT_TRUE(object->SearchIntersectingMeshSubsets(ray, only, nullptr, nullptr));
    EXPECT_EQ(1u, only.GetCount());
}

TEST(ObjectShapeAttributesTest, NearestHitKeepsTheFirstOfEqualDistances) {
    MaterialWorld world;
    MeshPtr mesh = MeshTestSupport::NewMesh();
    std::vector<Vector3> raised = MeshTestSupport::QuadCorners();
    // The third subset lies one unit above the other two, which coincide. That gives both a tie
    // and a nearer hit that comes late in the order.
    for (Vector3& p : raised) p.z = 1.0f;
    MeshTestSupport::AddSubset(*mesh, MeshTestSupport::QuadCorners(), {0, 1, 2, 0, 2, 3});
    MeshTestSupport::AddSubset(*mesh, MeshTestSupport::QuadCorners(), {0, 1, 2, 0, 2, 3});
    MeshTestSupport::AddSubset(*mesh, raised, {0, 1, 2, 0, 2, 3});
    mesh->ComputeBoundingVolumes();
    ShapeObject object;
    object->CreateMeshInstance(mesh.get());
    object.Place(Vector3(), Quaternion(), Vector3(1, 1, 1));
    struct Case {
        const char* sName;
        Vector3 oStart, oEnd;
        u32 iSubset, iTriangle;
    };
    // The first ray starts at z = 0.5, below the raised subset, and runs down the diagonal, so
    // both triangles of subsets 0 and 1 are hit at the same distance and the first found must
    // stay. The second starts at z = 5: the raised subset is 4 away, the others 5, so subset 2
    // wins although it is tested last.
    const Case cases[] = {
        // The diagonal from (-1, -1) to (1, 1) is shared by both triangles of every subset.
        {"equal distances: first subset, first triangle", Vector3(0.5f, 0.5f, 0.5f), Vector3(0.5f, 0.5f, -5),
         0, 0},
        {"a later, nearer hit wins", Vector3(0.5f, -0.5f, 5), Vector3(0.5f, -0.5f, -5), 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        u32 subset = 9, triangle = 9;
        ASSERT_TRUE(object->SearchNearestIntersectingMeshSubset(Ray3(c.oStart, c.oEnd), subset, nullptr, &triangle));
        EXPECT_EQ(c.iSubset, subset);
        EXPECT_EQ(c.iTriangle, triangle);
    }
}

TEST(ObjectShapeAttributesTest, PicksThatHitNothingWriteNothing) {
    MaterialWorld world;
    MeshPtr quad = NamedQuad("Quad");
    struct Case {
        const char* sName;
        bool bMesh;
        Vector3 oScale;
        float fX;
    };
    // The quad spans -1 to 1, so x = 3 passes beside it. With scale 0 on x the world matrix has no
    // inverse, so the ray cannot be taken into local space and the pick has to answer false.
    const Case cases[] = {
        {"no instance", false, Vector3(1, 1, 1), 0.2f},
        {"a miss", true, Vector3(1, 1, 1), 3.0f},
        {"an owner flattened to scale 0", true, Vector3(0, 1, 1), 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        ShapeObject object;
        if (c.bMesh) object->CreateMeshInstance(quad.get());
        object.Place(Vector3(), Quaternion(), c.oScale);
        const Ray3 ray(Vector3(c.fX, 0.3f, 5), Vector3(c.fX, 0.3f, -5));
        Array<u32> subsets;
        EXPECT_FALSE(object->SearchIntersectingMeshSubsets(ray, subsets, nullptr, nullptr));
        // The 7s are markers. A pick that finds nothing must leave them alone, so a caller's
        // earlier values survive a miss.
        u32 subset = 7, triangle = 7;
        float distance = 7.0f;
        EXPECT_FALSE(object->SearchNearestIntersectingMeshSubset(ray, subset, &distance, &triangle));
        EXPECT_EQ(7u, subset);
        EXPECT_EQ(7.0f, distance);
        EXPECT_EQ(7u, triangle);
    }
}

// Box ----------------------------------------------------------------------------------------------------------------

::testing::AssertionResult BoxNear(const Box& expected, const Box& got) {
    // Reports the first axis on which either end is off by more than 1e-5, which leaves room for
    // rounding in the turned case.
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(expected.min[i] - got.min[i]) > 1e-5f || std::fabs(expected.max[i] - got.max[i]) > 1e-5f) {
            return ::testing::AssertionFailure()
                   << "axis " << i << ": [" << got.min[i] << ", " << got.max[i] << "] instead of ["
                   << expected.min[i] << ", " << expected.max[i] << "]";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(ObjectShapeAttributesTest, BoxFromMeshSkinningAndCurves) {
    MaterialWorld world;
    MeshPtr quad = NamedQuad("Quad");
    // A skinned quad whose one joint stands at z = 3: its pose widens the box.
    MeshPtr skinned = NamedQuad("Skinned");
    GFXSkeleton* skeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(skeleton));
    skeleton->AddEmptyJoint(String("Root"));
    skeleton->GetJointAt(0).vTranslation = Vector3(0.5f, 0.5f, 3.0f);
    // Needed after the joint's translation is changed, so that the absolute pose matches z = 3
    // before the mesh takes the skeleton.
    skeleton->ComputeAbsoluteValues();
    skinned->SetSkeleton(skeleton);
    // Gives back the reference from Create; from here on the mesh keeps the skeleton alive.
    skeleton->Release();

    // Half the quad's diagonal: a corner at (1, 1) is sqrt(1 + 1) from the centre, and a turn of
    // 45 degrees puts it on an axis.
    const float r = std::sqrt(2.0f);
    struct Case {
        const char* sName;
        GFXMesh* pMesh;
        std::vector<std::vector<Vector3>> aCurves;
        bool bTurned;
        bool bFound;
        Box oExpected;
    };
    // In the skinned case the joint's x and y of 0.5 lie inside the quad, so only z grows, from 0
    // to 3. With curves, the point (4, 0, 2) pushes x to 4 and z to 2 while y stays -1 to 1.
    // Without a mesh, the points alone give the box.
    const Case cases[] = {
        {"mesh turned 45 degrees", quad.get(), {}, true, true, Box(Vector3(-r, -r, 0), Vector3(r, r, 0))},
        {"skinning pose widens", skinned.get(), {}, false, true, Box(Vector3(-1, -1, 0), Vector3(1, 1, 3))},
        {"curves widen, an empty one is no part", quad.get(), {{}, {Vector3(0, 0, 2), Vector3(4, 0, 2)}}, false,
         true, Box(Vector3(-1, -1, 0), Vector3(4, 1, 2))},
        {"curves only", nullptr, {{Vector3(2, 2, 2), Vector3(3, 2, 2)}, {}, {Vector3(2, 5, 4)}}, false, true,
         Box(Vector3(2, 2, 2), Vector3(3, 5, 4))},
        {"empty curves only", nullptr, {{}}, false, false, Box()},
        {"neither", nullptr, {}, false, false, Box()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        ShapeObject object;
        if (c.pMesh) object->CreateMeshInstance(c.pMesh);
        for (const std::vector<Vector3>& points : c.aCurves) {
            // Added even when the list of points is empty, which is how the cases get a curve
            // without points.
            GFXCurve* curve = object->AddCurve();
            for (const Vector3& p : points) curve->oCurve.AddPoint(p);
        }
        Quaternion turn;
        if (c.bTurned) turn.SetAngles(0.0f, 0.0f, 3.14159265f / 4.0f);
        object.Place(Vector3(), turn, Vector3(1, 1, 1));
        // Starts away from every expected result. When nothing is found the box must still be
        // overwritten with a default Box, unlike the picks, which leave their outputs alone.
        Box box(Vector3(9, 9, 9), Vector3(9, 9, 9));
        EXPECT_EQ(c.bFound, object->ComputeBoundingBox(box));
        EXPECT_TRUE(BoxNear(c.oExpected, box));
    }
    // Through the owner's whole transform: moved and scaled.
    ShapeObject placed;
    placed->CreateMeshInstance(quad.get());
    placed.Place(Vector3(10, 0, 0), Quaternion(), Vector3(2, 3, 1));
    Box box;
    EXPECT_TRUE(placed->ComputeBoundingBox(box));
    // On x, -1 to 1 times 2 plus 10 gives 8 to 12; on y, times 3 gives -3 to 3.
    EXPECT_TRUE(BoxNear(Box(Vector3(8, -3, 0), Vector3(12, 3, 0)), box));
}

TEST(ObjectShapeAttributesTest, ReinitPutsTheSkinningPoseBack) {
    MaterialWorld world;
    MeshPtr skinned = NamedQuad("Skinned");
    GFXSkeleton* skeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(skeleton));
    skeleton->AddEmptyJoint(String("Root"));
    skeleton->ComputeAbsoluteValues();
    skinned->SetSkeleton(skeleton);
    skeleton->Release();
    ShapeObject object;
    object->CreateMeshInstance(skinned.get());
    GFXSkinningData* skinning = object->GetMeshInstance()->GetSkinningData();
    ASSERT_NE(nullptr, skinning);
    // The joint is changed only between Lock in write mode and Unlock, and the lock is released
    // before Reinit touches the same data.
    skinning->Lock(GFXSkinningData::kLockModeWrite);
    skinning->GetJointAt(0).vLocalTranslation = Vector3(0, 0, 7);
    skinning->Unlock();
    object.pObject->Reinit();
    // Reads through the pointer taken before Reinit, so the pose must be reset in place: the joint
    // returns from z = 7 to the skeleton's zero translation.
    EXPECT_EQ(Vector3(), skinning->GetJointAt(0).vLocalTranslation);
}

// References ---------------------------------------------------------------------------------------------------------

TEST(ObjectShapeAttributesTest, SearchListsMeshSkeletonMaterialAndMapsOnce) {
    MaterialWorld world;
    MeshPtr mesh = MeshTestSupport::NewMesh();
    MeshTestSupport::AddSubset(*mesh, MeshTestSupport::QuadCorners(), {0, 1, 2});
    MeshTestSupport::AddSubset(*mesh, MeshTestSupport::QuadCorners(), {0, 2, 3});
    mesh->SetName(String("Hero"));
    GFXSkeleton* skeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(skeleton));
    skeleton->SetName(String("HeroBones"));
    skeleton->AddEmptyJoint(String("Root"));
    mesh->SetSkeleton(skeleton);
    skeleton->Release();
    GFXMaterial* material = world.NewMaterial("Skin");
    material->SetBaseMap(world.Get<GFXTexture>(Resource::kTypeTexture, "SkinColour"));
    material->SetEffectMap(world.Get<GFXTexture>(Resource::kTypeTexture, "SkinGlow"));

    ShapeObject object;
    Array<ResourceRef> references;
    // With no instance there is nothing to refer to, so the search reports false.
    EXPECT_FALSE(object->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    object->CreateMeshInstance(mesh.get());
    object->GetMeshInstance()->SetMaterial(0, material);
    // Both subsets share one material, so the walk meets it and its maps twice, yet each may be
    // listed once.
    object->GetMeshInstance()->SetMaterial(1, material);

    EXPECT_TRUE(object->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    std::vector<std::string> listed;
    for (u32 i = 0; i < references.GetCount(); ++i) {
        // The type number is put before the name, so a resource listed under the wrong type fails
        // the comparison too.
        listed.push_back(std::to_string(references[i].iType) + " " + references[i].oName.CStr());
    }
    EXPECT_EQ((std::vector<std::string>{"2 Hero", "11 HeroBones", "3 Skin", "1 SkinColour", "1 SkinGlow"}), listed);
    // The same list is passed again: everything is already in it, nothing is added, and the result
    // is false.
    EXPECT_FALSE(object->SearchReferencedResources(Resource::kTypeAll, references, false, false));

    struct Case {
        const char* sName;
        Resource::Type eType;
        bool bOnlyModified;
        std::vector<std::string> aListed;
    };
    // The type filter limits what is listed, not what is walked: a search for textures still goes
    // through the material, which it leaves out of the list.
    const Case cases[] = {
        {"meshes", Resource::kTypeMesh, false, {"2 Hero"}},
        {"skeletons", Resource::kTypeSkeleton, false, {"11 HeroBones"}},
        {"textures reach through the material", Resource::kTypeTexture, false, {"1 SkinColour", "1 SkinGlow"}},
        {"only modified: the modified material", Resource::kTypeAll, true, {"3 Skin"}},
    };
    // Marks the material and clears the mesh, so that the modified-only case can tell them apart.
    // It must still reach the material through the unmodified mesh's instance.
    material->SetFlags(Resource::kFlagModified);
    mesh->ClearFlags(Resource::kFlagModified);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        Array<ResourceRef> found;
        object->SearchReferencedResources(c.eType, found, c.bOnlyModified, false);
        std::vector<std::string> got;
        for (u32 i = 0; i < found.GetCount(); ++i) {
            got.push_back(std::to_string(found[i].iType) + " " + found[i].oName.CStr());
        }
        EXPECT_EQ(c.aListed, got);
    }
}

}  // namespace
