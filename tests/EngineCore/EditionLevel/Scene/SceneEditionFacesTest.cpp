/*
 * Checks how faces of a previewed shape are selected and highlighted, and how its mesh is split
 * into the selected faces and the rest. A test gives the manager a shape, sets the picked subset
 * and toggles triangles by index; the manager keeps the face list and fills a highlight buffer on
 * its temporary preview object. ExplodeMeshFromSelection works from that same state, so those
 * steps come before it. Results are read back as triangle corners, which lets indexed and plain
 * meshes be compared with the same cube.
 */
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "tests/EngineCore/EditionLevel/Scene/EditionWorldTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace EditionWorldTest;

namespace {

using Manager = SceneEditionManager;

// Answers null for an object without shape attributes, a shape without a mesh or an index past the
// last subset, so callers can probe freely.
GFXMeshSubset* SubsetOf(const Object* object, u32 index) {
    const auto* shape = static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    return shape && shape->GetMesh() && index < shape->GetMesh()->GetSubsetCount()
               ? shape->GetMesh()->GetSubsetAt(index)
               : nullptr;
}

// The highlight buffer of the face preview.
GFXVertexBuffer* Highlight(Manager& m) {
    // The getter answers null once a preview has ended, although the manager keeps the object for
    // later, so there is no highlight between previews.
    GFXMeshSubset* subset = m.GetTemporaryPreviewObject() ? SubsetOf(m.GetTemporaryPreviewObject(), 0) : nullptr;
    return subset ? subset->GetVB() : nullptr;
}

// Every byte of a buffer's storage, with its count in use.
std::vector<u8> StoredBytes(const GFXVertexBuffer& vb) {
    // Covers the full capacity and not just the vertices in use, so bytes left behind by a removed
    // face show up as a difference.
    std::vector<u8> bytes(vb.GetVertexData(), vb.GetVertexData() + vb.GetVertexCount() * vb.GetStride());
    // The buffers compared here hold 8 vertices, so the count fits in one byte.
    bytes.push_back(u8(vb.GetUsedVertexCount()));
    return bytes;
}

// Keeps the order of the manager's list, so the comparisons also check the order in which faces
// were added.
std::vector<u32> SelectedFaces(const Manager& m) {
    std::vector<u32> faces;
    for (u32 i = 0; i < m.aSelectedFaces.GetCount(); ++i) faces.push_back(m.aSelectedFaces[i]);
    return faces;
}

// The corner positions of a subset read as a triangle list (through its indices when it has some).
std::vector<Vector3> Corners(const GFXMeshSubset& subset) {
    GFXMeshSubset::TriangleReader reader(subset, GFXMeshSubset::TriangleReader::kAccessIndicesRequired);
    std::vector<Vector3> corners;
    // A reader that failed to lock gives an empty list, which then fails against the expected
    // triangles.
    for (u32 t = 0; reader.IsLocked() && t < reader.GetTriangleCount(); ++t) {
        Vector3 c[3];
        EXPECT_TRUE(reader.GetCorners(t, c));
        corners.insert(corners.end(), c, c + 3);
    }
    return corners;
}

std::vector<Vector3> CubeTriangles(std::vector<u32> triangles) {
    std::vector<Vector3> corners;
    for (u32 t : triangles) {
        // Triangle t takes entries 3t to 3t + 2 of the index list: triangle 3 reads entries 9 to
        // 11, which are corners 4, 6 and 7.
        for (u32 k = 0; k < 3; ++k) corners.push_back(CubeCorners()[CubeIndices()[t * 3 + k]]);
    }
    return corners;
}

TEST(SceneEditionFaces, PreviewStartsOnShapesOnly) {
    EditionWorld e;
    Manager& m = e.M();
    auto cube = CubeMesh(false);
    Object* a = e.AddShape(cube.get(), Vector3(1, 2, 3));
    Object* b = e.AddShape(cube.get(), Vector3());
    Object* light = e.Add(Object::kTypeLight, Vector3());
    m.SetTemporaryPreviewObject(nullptr);
    EXPECT_EQ(m.pTemporaryPreviewObject, nullptr) << "nothing to end";
    // A light has no mesh to highlight, so no preview starts and no working copy is made.
    m.SetTemporaryPreviewObject(light);
    EXPECT_EQ(m.GetPreviewObject(), nullptr);
    EXPECT_EQ(m.pTemporaryPreviewObject, nullptr);

    m.SetTemporaryPreviewObject(a);
    ASSERT_EQ(m.GetPreviewObject(), a);
    Object* copy = m.GetTemporaryPreviewObject();
    ASSERT_NE(copy, nullptr);
    GFXVertexBuffer* highlight = Highlight(m);
    ASSERT_NE(highlight, nullptr);
    // The capacity comes from the vertex count of the first subset, 36 for the plain cube, while
    // the count in use starts at zero and grows by three for each face.
    EXPECT_EQ(highlight->GetVertexCount(), 36u) << "room for what the first subset holds";
    EXPECT_EQ(highlight->GetUsedVertexCount(), 0u);
    EXPECT_EQ(highlight->GetVertexFormat(), GFXVertexBuffer::kVertexFormatPNT0);
    EXPECT_EQ(copy->oTransform.ComputeGlobalTranslation(), Vector3(1, 2, 3));

    // Toggles take effect for the picked subset alone, so it is set before the first one.
    m.iPickedMeshSubset = 0;
    // Faces past the 12 triangles of the plain cube, one whose corners wrap round to 2, 3 and 4.
    for (u32 face : {12u, 0xFFFFFFFFu, 0x55555556u}) m.ToggleObjectFaceSelection(0, face);
    EXPECT_TRUE(SelectedFaces(m).empty());
    EXPECT_EQ(highlight->GetUsedVertexCount(), 0u);
    // Gives the calls below a selection to lose: the same shape and the light must keep it,
    // another shape must drop it.
    m.ToggleObjectFaceSelection(0, 4);
    m.SetTemporaryPreviewObject(a);
    EXPECT_EQ(SelectedFaces(m), std::vector<u32>{4}) << "the same shape keeps its faces";
    m.SetTemporaryPreviewObject(light);
    EXPECT_EQ(SelectedFaces(m), std::vector<u32>{4}) << "a light changes nothing";
    m.SetTemporaryPreviewObject(b);
    EXPECT_EQ(m.GetPreviewObject(), b);
    EXPECT_TRUE(SelectedFaces(m).empty()) << "another shape empties them";
    EXPECT_EQ(m.GetTemporaryPreviewObject(), copy) << "the working copy is reused";
    // Ending a preview hides the working copy from the getters but does not destroy it, which is
    // why the last check reads the field directly.
    m.SetTemporaryPreviewObject(nullptr);
    EXPECT_EQ(m.GetPreviewObject(), nullptr);
    EXPECT_EQ(m.GetTemporaryPreviewObject(), nullptr);
    EXPECT_EQ(m.pTemporaryPreviewObject, copy) << "kept for the next preview";
}

TEST(SceneEditionFaces, TogglingFacesInAndOut) {
    EditionWorld e;
    Manager& m = e.M();
    auto cube = CubeMesh(true);  // 8 vertices: the highlight buffer holds two faces
    // A second, identical subset makes subset 1 a real one, so the toggle on it below is refused
    // because it is not the picked one and not because it does not exist.
    MeshTestSupport::AddSubset(*cube, CubeCorners(), CubeIndices());
    Object* shape = e.AddShape(cube.get(), Vector3());
    m.SetTemporaryPreviewObject(shape);
    m.iPickedMeshSubset = 0;
    GFXVertexBuffer* highlight = Highlight(m);
    ASSERT_NE(highlight, nullptr);
    // Snapshots are taken with no face and later with one face, so that each removal can be
    // compared with the state before the matching addition.
    const std::vector<u8> empty = StoredBytes(*highlight);

    m.ToggleObjectFaceSelection(0, 3);
    ASSERT_EQ(highlight->GetUsedVertexCount(), 3u);
    const std::vector<Vector3> corners = CubeTriangles({3});
    const float* v = reinterpret_cast<const float*>(highlight->GetVertexData());
    // A vertex is eight floats here: three of position, three of normal and two of texture
    // coordinates, hence the step of 8.
    for (u32 k = 0; k < 3; ++k, v += 8) {
        EXPECT_EQ(Vector3(v[0], v[1], v[2]), corners[k]) << "position " << k;
        EXPECT_EQ(Vector3(v[3], v[4], v[5]), Vector3(0, 0, 1)) << "normal " << k;
        EXPECT_EQ(v[6], corners[k].x) << "texture coordinates " << k;
        EXPECT_EQ(v[7], corners[k].y);
    }
    const std::vector<u8> one = StoredBytes(*highlight);
    m.ToggleObjectFaceSelection(0, 7);
    EXPECT_EQ(SelectedFaces(m), (std::vector<u32>{3, 7}));
    // Two faces use 6 of the 8 vertices. A third would need 9, so the toggle is dropped whole and
    // neither the list nor the buffer changes.
    m.ToggleObjectFaceSelection(0, 9);
    EXPECT_EQ(SelectedFaces(m), (std::vector<u32>{3, 7})) << "no room for a third face";
    EXPECT_EQ(highlight->GetUsedVertexCount(), 6u);
    // The last face is taken out and the storage must match the earlier snapshot, so the freed
    // vertices have to return to their former bytes and not merely fall out of the count.
    m.ToggleObjectFaceSelection(0, 7);
    EXPECT_EQ(StoredBytes(*highlight), one) << "toggled out, byte for byte";
    // Face 3 is selected at this point, so a toggle that overlooked the subset number would remove
    // it.
    m.ToggleObjectFaceSelection(1, 3);
    EXPECT_EQ(SelectedFaces(m), std::vector<u32>{3}) << "another subset is ignored";
    // Tripling 0x55555556 gives 0x100000002, which wraps to 2 in 32 bits. A limit applied to the
    // first corner alone would accept it, so the face number itself has to be checked against 12.
    for (u32 face : {12u, 0xFFFFFFFFu, 0x55555556u}) {
        m.ToggleObjectFaceSelection(0, face);
        EXPECT_EQ(SelectedFaces(m), std::vector<u32>{3}) << "face " << face;
    }
    m.ToggleObjectFaceSelection(0, 3);
    EXPECT_EQ(StoredBytes(*highlight), empty);
    EXPECT_TRUE(SelectedFaces(m).empty());
}

TEST(SceneEditionFaces, IndicesPastTheVerticesAreIgnored) {
    EditionWorld e;
    Manager& m = e.M();
    MeshTestSupport::MeshPtr mesh = MeshTestSupport::NewMesh();
    // Three faces over 8 vertices: the first is good, the second uses vertex 99 and the third uses
    // 70000 % 65536, which is 4464. One bad corner is enough to refuse a face.
    MeshTestSupport::AddSubset(*mesh, CubeCorners(), {0, 1, 2, 0, 2, 99, 70000 % 65536, 1, 2});
    Object* shape = e.AddShape(mesh.get(), Vector3());
    m.SetTemporaryPreviewObject(shape);
    m.iPickedMeshSubset = 0;
    for (u32 face = 0; face < 3; ++face) m.ToggleObjectFaceSelection(0, face);
    EXPECT_EQ(SelectedFaces(m), std::vector<u32>{0});
    EXPECT_EQ(Highlight(m)->GetUsedVertexCount(), 3u);
}

TEST(SceneEditionFaces, SplittingTheSelection) {
    // Each round builds a new world and cube, because a successful split rewrites the subset of
    // the previewed shape.
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        EditionWorld e;
        Manager& m = e.M();
        auto cube = CubeMesh(indexed);
        Object* shape = e.AddShape(cube.get(), Vector3());
        // A pointer value that is not null and is never followed: finding null afterwards proves
        // that the failed call cleared the output.
        GFXMesh* rest = reinterpret_cast<GFXMesh*>(1);
        GFXMesh* selection = reinterpret_cast<GFXMesh*>(1);
        EXPECT_FALSE(m.ExplodeMeshFromSelection(&rest, &selection, String("Rest"), String("Selection")));
        EXPECT_EQ(rest, nullptr);

        m.SetTemporaryPreviewObject(shape);
        m.iPickedMeshSubset = 0;
        EXPECT_FALSE(m.ExplodeMeshFromSelection(&rest, &selection, String("Rest"), String("Selection")))
            << "no face";
        EXPECT_EQ(selection, nullptr);
        m.ToggleObjectFaceSelection(0, 0);
        // Faces 0 and 5 are not neighbours, so the remainder has to be gathered from two runs, 1
        // to 4 and 6 to 11, with its order kept.
        m.ToggleObjectFaceSelection(0, 5);
        ASSERT_EQ(SelectedFaces(m), (std::vector<u32>{0, 5}));
        EXPECT_FALSE(m.ExplodeMeshFromSelection(&rest, &selection, String(""), String("Selection")))
            << "an empty name";
        EXPECT_EQ(rest, nullptr);
        EXPECT_EQ(selection, nullptr);
        EXPECT_FALSE(m.ExplodeMeshFromSelection(&rest, &selection, String("Rest"), String()));
        EXPECT_EQ(rest, nullptr);
        EXPECT_EQ(selection, nullptr);

        ASSERT_TRUE(m.ExplodeMeshFromSelection(&rest, &selection, String("Rest"), String("Selection")));
        ASSERT_NE(rest, nullptr);
        ASSERT_NE(selection, nullptr);
        EXPECT_EQ(Corners(*selection->GetSubsetAt(0)), CubeTriangles({0, 5}));
        EXPECT_EQ(Corners(*rest->GetSubsetAt(0)), CubeTriangles({1, 2, 3, 4, 6, 7, 8, 9, 10, 11}));
        EXPECT_EQ(selection->GetSubsetAt(0)->GetVB()->GetVertexFormat(), GFXVertexBuffer::kVertexFormatPNT0);
        const GFXMeshSubset* picked = SubsetOf(shape, 0);
        // The split also changes its source: the indexed cube goes from 8 shared vertices to 36
        // plain ones, 12 triangles of 3, with the same triangles in the same order.
        EXPECT_EQ(picked->GetIB(), nullptr) << "the preview subset is a plain triangle list now";
        EXPECT_EQ(picked->GetVB()->GetVertexCount(), 36u);
        EXPECT_EQ(Corners(*picked), CubeTriangles({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        // The caller holds a reference to both new meshes and has to release them.
        rest->Release();
        selection->Release();
    }
}

// Indices RemoveIB refuses to expand, or a subset that is no triangle list: the split would read the vertices as
// triangles they are not. It fails, leaving the preview subset as it was and making no mesh.
TEST(SceneEditionFaces, ASubsetThatCannotBeSplitIsLeftAlone) {
    // Both cases begin with a good triangle, 0, 3, 2, so a face can be selected and the failure
    // comes from the subset and not from an empty selection.
    const struct {
        const char* name;
        std::vector<u32> indices;
        GFXMeshSubset::PrimitiveType type;
    } cases[] = {
        {"an index past the vertices", {0, 3, 2, 0, 2, 1, 4, 5, 99}, GFXMeshSubset::kPrimitiveTypeTriangleList},
        {"a triangle strip", {0, 3, 2, 1, 5, 6}, GFXMeshSubset::kPrimitiveTypeTriangleStrip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditionWorld e;
        Manager& m = e.M();
        MeshTestSupport::MeshPtr mesh = MeshTestSupport::NewMesh();
        GFXMeshSubset* subset = MeshTestSupport::AddSubset(*mesh, CubeCorners(), c.indices);
        Object* shape = e.AddShape(mesh.get(), Vector3());
        m.SetTemporaryPreviewObject(shape);
        m.iPickedMeshSubset = 0;
        m.ToggleObjectFaceSelection(0, 0);
        ASSERT_EQ(SelectedFaces(m), std::vector<u32>{0});
        // The type is set after the toggle, so the face is already selected when the strip case
        // takes effect.
        subset->SetPrimitiveType(c.type);
        // Keeping the pointers as well as the bytes catches a buffer that was replaced by an equal
        // one, not just one that was edited in place.
        const GFXVertexBuffer* vertices = subset->GetVB();
        const std::vector<u8> before = StoredBytes(*vertices);
        const GFXIndexBuffer* indices = subset->GetIB();

        GFXMesh* rest = reinterpret_cast<GFXMesh*>(1);
        GFXMesh* selection = reinterpret_cast<GFXMesh*>(1);
        EXPECT_FALSE(m.ExplodeMeshFromSelection(&rest, &selection, String("Rest"), String("Selection")));
        EXPECT_EQ(rest, nullptr);
        EXPECT_EQ(selection, nullptr);
        EXPECT_EQ(subset->GetIB(), indices) << "the indices stay";
        EXPECT_EQ(subset->GetVB(), vertices);
        EXPECT_EQ(StoredBytes(*subset->GetVB()), before);
        EXPECT_EQ(subset->GetIB()->GetIndexCount(), c.indices.size());
    }
}

TEST(SceneEditionFaces, PickedSubsetOfAnotherFormat) {
    EditionWorld e;
    Manager& m = e.M();
    // The first subset has colours and three texture sets and room for one face; the picked one is the plain cube.
    MeshTestSupport::MeshPtr mesh = MeshTestSupport::NewMesh();
    auto coloured = BufferTestSupport::MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPNCT0T1T2, 3);
    // This subset comes first and so decides the highlight buffer: 3 vertices, room for one face,
    // in a format that differs from that of the picked subset.
    mesh->CreateSubset()->SetVB(coloured.get());
    std::vector<Vector3> corners;
    for (u32 index : CubeIndices()) corners.push_back(CubeCorners()[index]);
    MeshTestSupport::AddSubset(*mesh, corners, {});
    Object* shape = e.AddShape(mesh.get(), Vector3());
    m.SetTemporaryPreviewObject(shape);
    m.iPickedMeshSubset = 1;
    m.ToggleObjectFaceSelection(1, 2);
    m.ToggleObjectFaceSelection(1, 4);
    EXPECT_EQ(SelectedFaces(m), std::vector<u32>{2}) << "one face fills the highlight buffer";
    // Reading triangle 2 back intact shows that the vertex was converted between the two formats
    // and not copied byte for byte.
    EXPECT_EQ(Corners(*SubsetOf(m.GetTemporaryPreviewObject(), 0)), CubeTriangles({2}))
        << "positions land where the highlight format keeps them";

    // Taking face 2 out frees the single place, so face 7 now fits where face 4 was refused.
    m.ToggleObjectFaceSelection(1, 2);
    m.ToggleObjectFaceSelection(1, 7);
    GFXMesh* rest = nullptr;
    GFXMesh* selection = nullptr;
    ASSERT_TRUE(m.ExplodeMeshFromSelection(&rest, &selection, String("Rest"), String("Selection")));
    // The new mesh does not inherit the coloured format of the first subset.
    EXPECT_EQ(selection->GetSubsetAt(0)->GetVB()->GetVertexFormat(), GFXVertexBuffer::kVertexFormatPNT0);
    EXPECT_EQ(Corners(*selection->GetSubsetAt(0)), CubeTriangles({7}));
    // The picked cube has 12 triangles and one was taken, which leaves 11, or 33 corners.
    EXPECT_EQ(Corners(*rest->GetSubsetAt(0)).size(), 33u);
    rest->Release();
    selection->Release();
}

}  // namespace
