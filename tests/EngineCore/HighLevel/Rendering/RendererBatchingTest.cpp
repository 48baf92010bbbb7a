// Geometry batching: the batch buffers' memory copies after each append, and
// the shape pass's decision to join, draw and clear batches, through the
// recording seam.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "EngineCore/LowLevel/Graphics/BufferTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace RendererBatchingTest {
using namespace RendererTest;
namespace {

using BufferTestSupport::GetFloats;
using BufferTestSupport::IndexBufferPtr;
using BufferTestSupport::VertexBufferPtr;
using MeshTestSupport::MeshPtr;
typedef GFXVertexBuffer VB;

// A format-1 buffer of `count` vertices: vertex i at (i, 2i, 3i) with the normal (0, 0, 1) and uv (i, -i).
VertexBufferPtr Vertices(u32 count, u32 format = VB::kVertexFormatPNT0) {
    // Vertex 0 lies at the origin with uv (0, 0) and would look the same under a scale or a
    // rotation, so the transform checks read vertex 1.
    VertexBufferPtr buffer = BufferTestSupport::MakeVertexBuffer(format, count);
    for (u32 i = 0; i < count; ++i) {
        const float f = float(i);
        BufferTestSupport::SetFloats(*buffer, i, VB::kComponentPosition, {f, 2 * f, 3 * f});
        BufferTestSupport::SetFloats(*buffer, i, VB::kComponentNormal, {0, 0, 1});
        BufferTestSupport::SetFloats(*buffer, i, VB::kComponentTexCoord0, {f, -f});
    }
    return buffer;
}

// `count` indices cycling over the first `vertices` vertices, last first.
IndexBufferPtr Indices(u32 count, u32 vertices) {
    // Six indices over 4 vertices come out as 3, 2, 1, 0, 3, 2. `vertices` must not be 0 when
    // `count` is positive, because of the modulo.
    std::vector<u32> indices;
    for (u32 i = 0; i < count; ++i) indices.push_back(vertices - 1 - i % vertices);
    return BufferTestSupport::MakeIndexBuffer(2, indices);
}

// The colour sits at a byte offset inside the vertex, so it is copied out with memcpy rather than
// read through a GFXColor pointer, which would break the aliasing rules.
GFXColor ColorAt(VB& buffer, u32 vertex) {
    GFXColor colour;
    std::memcpy(&colour, BufferTestSupport::ComponentAt(buffer, vertex, VB::kComponentColor), 4);
    return colour;
}

// A renderer world whose device starts with the identity as its model matrix. Appends carry
// vertices through the device's model matrix, so without a SetModel call the batch holds the
// source positions unchanged.
struct BatchWorld : RendererWorld {
    BatchWorld() { SetModel(Matrix44::Identity()); }
    void SetModel(const Matrix44& m) { oDevice.SetModelMatrix(&m, nullptr); }
    Renderer& R() { return *pRenderer; }
};

// ---------------------------------------------------------------------------------------------------------------
// The buffers and the copy

TEST(RendererBatchingTest, TheBuffersOfTheDevicesLayout) {
    // The renderer comes with its batch buffers already made: one for indices and one for each of
    // the two layouts in use, without and with colours. The reversed pair stays null until the
    // device asks for it.
    BatchWorld w;
    Renderer& r = w.R();
    ASSERT_NE(r.pBatchIB, nullptr);
    ASSERT_NE(r.pBatchVBFormat1, nullptr);
    ASSERT_NE(r.pBatchVBFormat15, nullptr);
    EXPECT_EQ(r.pBatchVBFormat17, nullptr);
    EXPECT_EQ(r.pBatchVBFormat18, nullptr);
    EXPECT_EQ(r.pBatchIB->GetIndexCount(), 1024u);
    EXPECT_EQ(r.pBatchIB->GetIndexSize(), 2);
    EXPECT_EQ(r.pBatchIB->GetUsedIndexCount(), 0u);
    EXPECT_EQ(r.pBatchVBFormat1->GetVertexCount(), 1024u);
    EXPECT_EQ(r.pBatchVBFormat1->GetUsedVertexCount(), 0u);
    EXPECT_EQ(r.pBatchVBFormat15->GetVertexFormat(), VB::kVertexFormatPNCT0);
    EXPECT_EQ(r.pBatchVBFormat1->GetUsage(), VB::kUsageDynamic);

    // A subset of a format the device has no buffer for is not taken, and opens nothing.
    VertexBufferPtr reversed = Vertices(4, VB::kVertexFormatT0NP);
    EXPECT_FALSE(r.AddToCurrentBatch(reversed.get(), nullptr, nullptr));
    EXPECT_EQ(r.pCurrentBatchVB, nullptr);

    r.DestroyBatchingBuffers();
    EXPECT_EQ(r.pBatchIB, nullptr);
    EXPECT_EQ(r.pBatchVBFormat1, nullptr);
    EXPECT_EQ(r.pBatchVBFormat15, nullptr);
    VertexBufferPtr plain = Vertices(4);
    EXPECT_FALSE(r.AddToCurrentBatch(plain.get(), nullptr, nullptr)) << "no buffer, no batch";
    EXPECT_EQ(r.pCurrentBatchVB, nullptr);

    // A device that wants the reversed layouts gets those.
    w.oDevice.bRequestReversedVertexFormats = true;
    // The layouts are picked while the buffers are created, so the flag has to be set before this
    // call. The same T0NP vertices that were refused above are then accepted.
    ASSERT_TRUE(r.CreateBatchingBuffers());
    EXPECT_EQ(r.pBatchVBFormat1, nullptr);
    ASSERT_NE(r.pBatchVBFormat17, nullptr);
    ASSERT_NE(r.pBatchVBFormat18, nullptr);
    EXPECT_EQ(r.pBatchVBFormat18->GetVertexFormat(), VB::kVertexFormatT0CNP);
    EXPECT_TRUE(r.AddToCurrentBatch(reversed.get(), nullptr, nullptr));
    EXPECT_EQ(r.pCurrentBatchVB, r.pBatchVBFormat17);
    r.ClearCurrentBatch();
}

// Appends one subset repeatedly and compares the answers with the fill counts. True means the
// batch can take more. False means it has to be drawn and cleared first, and it comes both when
// the subset was taken and brought the batch to its limit and when the subset was not taken; the
// used counts tell the two apart.
TEST(RendererBatchingTest, CountsAndAnswersOfAppends) {
    struct Case {
        const char* pWhat;
        u32 iVertices, iIndices;  // of each subset; 0 indices: none
        u32 iSubsets;
        // May be one shorter than iSubsets; the missing last answer then counts as false.
        std::vector<bool> aAnswers;
        u32 iUsedVertices, iUsedIndices;
    };
    // A batch counts as full at 768 although 1024 fit: 24 x 32 = 768 vertices or 3 x 256 = 768
    // indices. In the last case the first 900 indices are over 768 but under 1024, so they are
    // copied and the answer is still false; another 900 would make 1800, so the counts stay at 31
    // and 900.
    const Case cases[] = {
        {"three of 30 and 30", 30, 30, 3, {true, true, true}, 90, 90},
        {"reaching 768 vertices", 32, 0, 24, std::vector<bool>(23, true), 768, 0},
        {"indices reach 768", 8, 256, 3, {true, true, false}, 24, 768},
        {"900 indices: full at once, the next does not fit", 31, 900, 2, {false, false}, 31, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        BatchWorld w;
        Renderer& r = w.R();
        VertexBufferPtr vertices = Vertices(c.iVertices);
        IndexBufferPtr indices = c.iIndices ? Indices(c.iIndices, c.iVertices) : nullptr;
        std::vector<bool> answers;
        for (u32 i = 0; i < c.iSubsets; ++i) answers.push_back(r.AddToCurrentBatch(vertices.get(), indices.get(), nullptr));
        std::vector<bool> expected = c.aAnswers;
        if (expected.size() < answers.size()) expected.push_back(false);
        EXPECT_EQ(answers, expected);
        // A false answer does not close the batch: its buffers stay current, contents included,
        // until ClearCurrentBatch, so they can still be drawn.
        ASSERT_EQ(r.pCurrentBatchVB, r.pBatchVBFormat1);
        EXPECT_EQ(r.pCurrentBatchIB, c.iIndices ? r.pBatchIB : nullptr);
        EXPECT_EQ(r.pBatchVBFormat1->GetUsedVertexCount(), c.iUsedVertices);
        EXPECT_EQ(r.pBatchIB->GetUsedIndexCount(), c.iUsedIndices);
        r.ClearCurrentBatch();
        EXPECT_EQ(r.pBatchVBFormat1->GetUsedVertexCount(), 0u);
        EXPECT_EQ(r.pBatchIB->GetUsedIndexCount(), 0u);
        EXPECT_EQ(r.pCurrentBatchVB, nullptr);
        EXPECT_EQ(r.pCurrentBatchIB, nullptr);
    }
}

TEST(RendererBatchingTest, IndicesAreOffsetAndANonIndexedBatchDeindexes) {
    BatchWorld w;
    Renderer& r = w.R();
    VertexBufferPtr quad = Vertices(4);
    IndexBufferPtr quadIndices = BufferTestSupport::MakeIndexBuffer(2, {0, 1, 2, 0, 2, 3});
    VertexBufferPtr triangle = Vertices(3);

    // Indexed first: the next subset's indices are offset by the vertices before it; a non-indexed one counts
    // its vertices.
    EXPECT_TRUE(r.AddToCurrentBatch(quad.get(), quadIndices.get(), nullptr));
    // Without indices of its own the triangle gets consecutive ones. The quad took vertices 0 to
    // 3, so the triangle becomes 4, 5, 6, and the second quad starts at 7: 0, 1, 2, 0, 2, 3 turns
    // into 7, 8, 9, 7, 9, 10.
    EXPECT_TRUE(r.AddToCurrentBatch(triangle.get(), nullptr, nullptr));
    EXPECT_TRUE(r.AddToCurrentBatch(quad.get(), quadIndices.get(), nullptr));
    std::vector<u32> written = BufferTestSupport::IndicesOf(*r.pBatchIB);
    written.resize(r.pBatchIB->GetUsedIndexCount());
    EXPECT_EQ(written, (std::vector<u32>{0, 1, 2, 0, 2, 3, 4, 5, 6, 7, 8, 9, 7, 9, 10}));
    r.ClearCurrentBatch();

    // Non-indexed first: no index buffer, and the quad's vertices come in index order.
    EXPECT_TRUE(r.AddToCurrentBatch(triangle.get(), nullptr, nullptr));
    // The first subset settles whether the batch is indexed until it is cleared. With no index
    // buffer current, the quad has to be unrolled into one vertex per index: 3 + 6 = 9.
    EXPECT_EQ(r.pCurrentBatchIB, nullptr);
    EXPECT_TRUE(r.AddToCurrentBatch(quad.get(), quadIndices.get(), nullptr));
    VB& batch = *r.pBatchVBFormat1;
    EXPECT_EQ(batch.GetUsedVertexCount(), 9u);
    EXPECT_EQ(r.pBatchIB->GetUsedIndexCount(), 0u);
    const u32 order[] = {0, 1, 2, 0, 1, 2, 0, 2, 3};
    for (u32 i = 0; i < 9; ++i) {
        const float f = float(order[i]);
        EXPECT_EQ(GetFloats(batch, i, VB::kComponentPosition, 3), (std::vector<float>{f, 2 * f, 3 * f})) << i;
        EXPECT_EQ(GetFloats(batch, i, VB::kComponentTexCoord0, 2), (std::vector<float>{f, -f})) << i;
    }
    r.ClearCurrentBatch();

    // An index naming no vertex of its subset is not copied at all.
    IndexBufferPtr bad = BufferTestSupport::MakeIndexBuffer(2, {0, 1, 4});
    // The quad has vertices 0 to 3, so 4 is one past the end. The two good indices before it must
    // leave no trace either: no batch opens and the count stays at 0.
    EXPECT_FALSE(r.AddToCurrentBatch(quad.get(), bad.get(), nullptr));
    EXPECT_EQ(r.pCurrentBatchVB, nullptr);
    EXPECT_EQ(batch.GetUsedVertexCount(), 0u);
}

TEST(RendererBatchingTest, VerticesAreCarriedToWorldSpace) {
    Matrix44 scaled = Matrix44::Identity();
    // Elements 0, 5 and 10 scale and 12 to 14 translate: (1, 2, 3) becomes (2, 4, 6), then (3, 4,
    // 6).
    scaled.m[0] = scaled.m[5] = scaled.m[10] = 2.0f;
    scaled.m[12] = 1.0f;
    // A quarter turn about x.
    Matrix44 turned = Matrix44::Identity();
    // Sends y to z and z to -y, so vertex 1 goes to (1, -3, 2) and its normal to (0, -1, 0). The
    // table takes both from the matrix's own transform functions, which the batch has to agree
    // with.
    turned.m[5] = 0.0f, turned.m[6] = 1.0f, turned.m[9] = -1.0f, turned.m[10] = 0.0f;
    Matrix44 moved = Matrix44::Identity();
    moved.m[12] = 10.0f, moved.m[13] = 20.0f, moved.m[14] = 30.0f;
    // The translation over w: w = 2 halves it.
    Matrix44 movedOverW = moved;
    // The translation alone is divided, not the vertex: x is 1 + 10 / 2 = 6, where dividing the
    // whole sum would give 5.5.
    movedOverW.m[15] = 2.0f;
    struct Case {
        const char* pWhat;
        Matrix44 mModel;
        Vector3 vPosition, vNormal;  // of source vertex 1, at (1, 2, 3) with normal (0, 0, 1)
    };
    const Case cases[] = {
        {"uniform scale 2: normals renormalised", scaled, Vector3(3, 4, 6), Vector3(0, 0, 1)},
        {"a rotation turns the normals and keeps them", turned, turned.TransformVector34(Vector3(1, 2, 3)),
         turned.TransformVector33(Vector3(0, 0, 1))},
        {"a translation moves positions only", moved, Vector3(11, 22, 33), Vector3(0, 0, 1)},
        {"a translation over w", movedOverW, Vector3(6, 12, 18), Vector3(0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        BatchWorld w;
        w.SetModel(c.mModel);
        VertexBufferPtr vertices = Vertices(2);
        ASSERT_TRUE(w.R().AddToCurrentBatch(vertices.get(), nullptr, nullptr));
        VB& batch = *w.R().pBatchVBFormat1;
        const std::vector<float> p = GetFloats(batch, 1, VB::kComponentPosition, 3);
        const std::vector<float> n = GetFloats(batch, 1, VB::kComponentNormal, 3);
        EXPECT_NEAR(p[0], c.vPosition.x, 1e-5f);
        EXPECT_NEAR(p[1], c.vPosition.y, 1e-5f);
        EXPECT_NEAR(p[2], c.vPosition.z, 1e-5f);
        // Under scale 2 a normal that was not renormalised would arrive as (0, 0, 2).
        EXPECT_NEAR(n[0], c.vNormal.x, 1e-6f);
        EXPECT_NEAR(n[1], c.vNormal.y, 1e-6f);
        EXPECT_NEAR(n[2], c.vNormal.z, 1e-6f);
        EXPECT_EQ(GetFloats(batch, 1, VB::kComponentTexCoord0, 2), (std::vector<float>{1, -1}));
        w.R().ClearCurrentBatch();
    }

    // A rotation keeps its normals as the matrix gives them: a slightly off one is not renormalised.
    BatchWorld w;
    Matrix44 nearlyRigid = Matrix44::Identity();
    nearlyRigid.m[1] = 1e-7f;  // determinant still 1, 3x3 no longer the identity
    w.SetModel(nearlyRigid);
    VertexBufferPtr slanted = Vertices(1);
    // Half a unit long, so that renormalising would show as 1.0 instead of the 0.5 expected below.
    BufferTestSupport::SetFloats(*slanted, 0, VB::kComponentNormal, {0, 0, 0.5f});
    ASSERT_TRUE(w.R().AddToCurrentBatch(slanted.get(), nullptr, nullptr));
    EXPECT_FLOAT_EQ(GetFloats(*w.R().pBatchVBFormat1, 0, VB::kComponentNormal, 3)[2], 0.5f);
    w.R().ClearCurrentBatch();
    // Under a scale it is.
    w.SetModel(scaled);
    ASSERT_TRUE(w.R().AddToCurrentBatch(slanted.get(), nullptr, nullptr));
    EXPECT_FLOAT_EQ(GetFloats(*w.R().pBatchVBFormat1, 0, VB::kComponentNormal, 3)[2], 1.0f);
    w.R().ClearCurrentBatch();
}

TEST(RendererBatchingTest, ColoursComeFromTheColourBufferOrTheSubsetsOwnVertices) {
    BatchWorld w;
    Renderer& r = w.R();
    VertexBufferPtr plain = Vertices(2);
    VertexBufferPtr colours = BufferTestSupport::MakeVertexBuffer(VB::kVertexFormatC, 2);
    const GFXColor red = 0xFF0000FFu, green = 0x00FF00FFu;
    std::memcpy(BufferTestSupport::ComponentAt(*colours, 0, VB::kComponentColor), &red, 4);
    std::memcpy(BufferTestSupport::ComponentAt(*colours, 1, VB::kComponentColor), &green, 4);
    // The plain vertices have no colour component, yet they go to the buffer of format 15: the
    // colour buffer passed beside them decides the destination and supplies one colour per vertex.
    EXPECT_TRUE(r.AddToCurrentBatch(plain.get(), nullptr, colours.get()));
    EXPECT_EQ(r.pCurrentBatchVB, r.pBatchVBFormat15);
    EXPECT_EQ(ColorAt(*r.pBatchVBFormat15, 0), red);
    EXPECT_EQ(ColorAt(*r.pBatchVBFormat15, 1), green);
    r.ClearCurrentBatch();

    // Format 15 without a colour buffer: its own colours.
    VertexBufferPtr coloured = Vertices(2, VB::kVertexFormatPNCT0);
    std::memcpy(BufferTestSupport::ComponentAt(*coloured, 1, VB::kComponentColor), &green, 4);
    EXPECT_TRUE(r.AddToCurrentBatch(coloured.get(), nullptr, nullptr));
    EXPECT_EQ(r.pCurrentBatchVB, r.pBatchVBFormat15);
    EXPECT_EQ(ColorAt(*r.pBatchVBFormat15, 1), green);
    EXPECT_EQ(GetFloats(*r.pBatchVBFormat15, 1, VB::kComponentPosition, 3), (std::vector<float>{1, 2, 3}));
    r.ClearCurrentBatch();
}

TEST(RendererBatchingTest, ClosedBatchesAndRefusedLocksChangeNothing) {
    BatchWorld w;
    Renderer& r = w.R();
    // Clearing a closed batch leaves the buffers' counts alone.
    r.pBatchVBFormat1->SetUsedVertexCount(5);
    r.pBatchIB->SetUsedIndexCount(7);
    r.ClearCurrentBatch();
    EXPECT_EQ(r.pBatchVBFormat1->GetUsedVertexCount(), 5u);
    EXPECT_EQ(r.pBatchIB->GetUsedIndexCount(), 7u);
    r.pBatchVBFormat1->SetUsedVertexCount(0);
    r.pBatchIB->SetUsedIndexCount(0);

    // An open batch whose buffer refuses its lock keeps its counts and does not take the subset.
    VertexBufferPtr vertices = Vertices(4);
    IndexBufferPtr indices = Indices(6, 4);
    ASSERT_TRUE(r.AddToCurrentBatch(vertices.get(), indices.get(), nullptr));
    // Without index memory the next append fails while a batch is open. The vertex count must stay
    // at 4 rather than 8, and the batch stays current so that what it already holds can still be
    // drawn.
    r.pBatchIB->FreeIndexData();
    EXPECT_FALSE(r.AddToCurrentBatch(vertices.get(), indices.get(), nullptr));
    EXPECT_EQ(r.pBatchVBFormat1->GetUsedVertexCount(), 4u);
    EXPECT_EQ(r.pCurrentBatchVB, r.pBatchVBFormat1);
    r.ClearCurrentBatch();

    // A source that refuses its lock opens nothing.
    VertexBufferPtr empty = Vertices(4);
    empty->FreeVertexData();
    EXPECT_FALSE(r.AddToCurrentBatch(empty.get(), nullptr, nullptr));
    EXPECT_EQ(r.pCurrentBatchVB, nullptr);
    EXPECT_EQ(r.pBatchVBFormat1->GetUsedVertexCount(), 0u);
}

// ---------------------------------------------------------------------------------------------------------------
// Joining, drawing and clearing in the shape pass

// Small shapes in a row sharing what the test gives, as render list entries marked batchable.
struct BatchPass : RendererWorld {
    BatchPass() {
        pCamera = AddCamera();
        SetupCamera(pCamera);
        // Run enters the shape pass directly instead of through Draw, so the camera and the scene
        // are put in place by hand.
        pRenderer->pScene = oScene.pScene;
        oMesh = MeshTestSupport::QuadMesh();
        oBig = MeshTestSupport::NewMesh();
        // What counts here is the size: 900 indices are over 768 and fill an empty batch at once,
        // and 31 vertices cannot be mistaken for a number of quads, which come in multiples of 4.
        MeshTestSupport::AddSubset(*oBig, std::vector<Vector3>(31, Vector3(0, 0, 0)), std::vector<u32>(900, 0));
        oBig->ComputeBoundingVolumes();
        pMaterial = NewMaterial();
    }
    ~BatchPass() { pMaterial->Release(); }
    // Adds a shape to the scene and a hand-filled entry for it to the opaque or the blended list.
    // With the default arguments the entries share one mesh and one material and can join, so a
    // test changes just the property that should keep them apart.
    RenderInfo& Add(bool blended = false, GFXMesh* mesh = nullptr, GFXMaterial* material = nullptr) {
        // The shapes stand 3 units apart at z = -5, so none has an identity matrix, and a shape
        // drawn alone can be told from a batch by its matrix.
        Object* shape = oScene.Add(Object::kTypeShape, Object::kStatusVisible, Vector3(3.0f * float(iShapes++), 0, -5));
        GFXMeshInstance* instance = GiveMesh(shape, mesh ? mesh : oMesh.get(), {material ? material : pMaterial});
        RenderInfo info = RenderInfo();
        info.iFlags = RenderInfo::kFlagBatchable;
        info.iVertexFormat = VB::kVertexFormatPNT0;
        info.pObject = shape;
        info.pMeshInstance = instance;
        info.pMaterial = instance->GetMaterialAt(0);
        info.fScreenSize = 0.5f;
        info.fOpacity = 1.0f;
        Array<RenderInfo>& list = blended ? pRenderer->aShapeRenderInfosWithAlpha : pRenderer->aShapeRenderInfos;
        list.Add(info);
        return list[list.GetCount() - 1];
    }
    // Draws the lists; for each draw, the number of vertices it draws from a batch buffer (0: drawn alone).
    std::vector<u32> Run() {
        pRenderer->aDraws.clear();
        // The qualified call runs the base class's pass, whatever the recording class overrides.
        pRenderer->Renderer::DrawShapeObjects(pCamera, false);
        std::vector<u32> draws;
        for (const DrawState& d : pRenderer->aDraws) {
            const bool batch = d.pVertices == pRenderer->pBatchVBFormat1 || d.pVertices == pRenderer->pBatchVBFormat15;
            draws.push_back(batch ? d.iUsedVertices : 0);
            if (batch) {
                // The vertices were transformed when they were appended; an object's matrix on top
                // would move them twice.
                EXPECT_TRUE(d.mModel == Matrix44::Identity()) << "batches are drawn in world space";
            }
        }
        EXPECT_EQ(pRenderer->pCurrentBatchVB, nullptr) << "every batch is drawn and cleared";
        EXPECT_FALSE(pRenderer->bBatching);
        return draws;
    }

    Object* pCamera = nullptr;
    MeshPtr oMesh;
    MeshPtr oBig;
    GFXMaterial* pMaterial = nullptr;
    u32 iShapes = 0;
};

TEST(RendererBatchingTest, RunsSharingAMaterialAreDrawnOnce) {
    BatchPass w;
    for (int i = 0; i < 3; ++i) w.Add();
    GFXMaterial* other = NewMaterial();
    w.Add(false, nullptr, other);
    w.Add(false, nullptr, other);
    // The change of material ends the first run: 3 x 4 = 12 vertices, then 2 x 4 = 8.
    EXPECT_EQ(w.Run(), (std::vector<u32>{12, 8}));
    // The batch's captured draw: its indices, counted from each quad's first vertex.
    EXPECT_EQ(w.pRenderer->aDraws[0].pIndices, w.pRenderer->pBatchIB);
    EXPECT_EQ(w.pRenderer->aDraws[0].pMaterial, w.pMaterial);
    EXPECT_EQ(w.pRenderer->aDraws[1].pMaterial, other);
    other->Release();
}

TEST(RendererBatchingTest, WhatEndsOrKeepsApartARun) {
    {
        SCOPED_TRACE("neighbours with and without a colour buffer");
        BatchPass w;
        w.Add();
        RenderInfo& coloured = w.Add();
        coloured.iFlags |= RenderInfo::kFlagColorVB;
        w.Add();
        // The flag differs between each two neighbours, and an entry with nobody to join is drawn
        // directly rather than through a batch, hence three zeros.
        EXPECT_EQ(w.Run(), (std::vector<u32>{0, 0, 0}));
    }
    {
        SCOPED_TRACE("a projector ends the pending batch, which takes its subset");
        BatchPass w;
        w.Add();
        const RenderInfo& projected = w.Add();
        w.Add();
        Object* projector = w.oScene.Add(Object::kTypeProjector, Object::kStatusVisible);
        ObjectProjectorAttributes* block =
            static_cast<ObjectProjectorAttributes*>(projector->GetAttributes(Object::kTypeProjector));
        // With a zero normal a plane gives the same distance, 1, for every point, so the frustum
        // does not tell the shapes apart and the bounding box set below has to.
        for (Plane& plane : block->oFrustum.aPlanes) plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
        projector->oBoundingBox = projected.pObject->oBoundingBox;
        w.pRenderer->aProjectorObjects.Add(projector);
        w.pRenderer->aProjectorFactors.Add(1.0f);
        // The middle quad still joins the first, 4 + 4 = 8, but the batch is drawn before the
        // third can be added, which leaves that one alone.
        EXPECT_EQ(w.Run(), (std::vector<u32>{8, 0}));
        EXPECT_TRUE(w.pRenderer->aDraws[0].bProjectors);
    }
    {
        SCOPED_TRACE("blended neighbours merge only with equal opacities");
        BatchPass w;
        for (const u8 opacity : {128, 128, 200, 200, 200}) w.Add(true).pMeshInstance->SetOpacity(opacity);
        // Equal neighbours give 2 x 4 = 8 and 3 x 4 = 12 vertices. The batch is drawn with the one
        // opacity its members share, as a fraction of 255.
        EXPECT_EQ(w.Run(), (std::vector<u32>{8, 12}));
        EXPECT_FLOAT_EQ(w.pRenderer->aDraws[0].fOpacity, 128.0f / 255.0f);
        EXPECT_FLOAT_EQ(w.pRenderer->aDraws[1].fOpacity, 200.0f / 255.0f);
    }
    {
        SCOPED_TRACE("a subset that does not fit is drawn alone after the pending batch");
        BatchPass w;
        // 21 is the smallest number of quads that keeps the big mesh out: 20 quads hold 120
        // indices, and 120 + 900 = 1020 still fits into 1024.
        for (int i = 0; i < 21; ++i) w.Add();
        w.Add(false, w.oBig.get());
        w.Add(false, w.oBig.get());
        w.Add();
        // 21 quads hold 126 indices: 900 more do not fit. The second big one fills a batch of its own at once.
        EXPECT_EQ(w.Run(), (std::vector<u32>{84, 0, 31, 0}));
        // In order: 21 quads as 84 vertices, the first big mesh alone, the second as a batch of 31
        // vertices, and the last quad alone because the batch before it was already full.
        const std::vector<DrawState>& draws = w.pRenderer->aDraws;
        EXPECT_EQ(draws[1].iUsedIndices, 900u);
        EXPECT_FALSE(draws[1].mModel == Matrix44::Identity()) << "drawn alone with its own matrix";
    }
}

}  // namespace
}  // namespace RendererBatchingTest
