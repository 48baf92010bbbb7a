/*
 * Checks how a mesh is written to bytes, read back, queried and stamped for changes. Files are put
 * together field by field with the Bytes helper, in current and older layouts, then read by
 * LoadMeshBytes and compared through the mesh's accessors or by saving again. Broken and truncated
 * files must fail, leave no subsets behind and log a reason. The remaining tests cover the link to
 * a skeleton, bounding volumes, change stamps, and ray and box queries, mostly on a quad with
 * corners at -1 and 1 in the plane z = 0.
 */
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::MeshTestSupport;
using Veltane::EngineCore::ResourceTestSupport::LogRecorder;

namespace {

const float kSqrt2 = 1.41421354f;  // the float whose bytes are f3 04 b5 3f
// The sum is 8 for the header, 4 for the mesh flags, 40 for sphere and box, 4 for the subset
// count, 8 for the subset's first two words, 161 for the vertex and index blocks and 24 for the
// subset's box.
const u32 kGoldenSize = 249;

// The quad's file, written field by field.
std::vector<u8> GoldenQuadFile() {
    // Building the bytes by hand keeps the expectation independent of Save. If writing and reading
    // changed in the same way, a round trip would still pass, but this comparison would not.
    Bytes b;
    b.Header(GFXMesh::kFileVersion).U32(0);
    b.Vec(0, 0, 0).F32(kSqrt2).Vec(-1, -1, 0).Vec(1, 1, 0);
    b.U32(1);
    b.U32(GFXMeshSubset::kFlagHasIB | GFXMeshSubset::kFlagHasNoNullAreaPolygon).U32(0);
    b.QuadVertices(QuadCorners()).Indices16({0, 1, 2, 0, 2, 3});
    b.Vec(-1, -1, 0).Vec(1, 1, 0);
    return b.v;
}

std::vector<u32> ToVector(const Array<u32, 0>& array) {
    return std::vector<u32>(array.GetData(), array.GetData() + array.GetCount());
}

TEST(GFXMeshTest, GoldenQuadSavesLoadsAndAnswersARay) {
    MeshWorld world;
    MeshPtr mesh = QuadMesh();
    // The name decides the path that the file is saved to and later found under.
    mesh->SetName(String("Quad"));
    ASSERT_TRUE(mesh->Save());
    const std::string written = FileManagerTestSupport::ReadFile(world.PathOf(Resource::kTypeMesh, "Quad"));
    const std::vector<u8> golden = GoldenQuadFile();
    ASSERT_EQ(kGoldenSize, golden.size());
    ASSERT_EQ(std::string(golden.begin(), golden.end()), written);
    const u8 head[] = {0x03, 0x00, 0x00, 0x00, 0x51, 0x6d, 0x58, 0x09};
    const u8 radius[] = {0xf3, 0x04, 0xb5, 0x3f};
    EXPECT_EQ(std::string(head, head + 8), written.substr(0, 8));
    EXPECT_EQ(std::string(radius, radius + 4), written.substr(24, 4));  // after flags and centre
    EXPECT_FALSE(mesh->HasBeenModified());

    GFXMesh* loaded = static_cast<GFXMesh*>(world.oFactory.GetResource(Resource::kTypeMesh, String("Quad")));
    ASSERT_NE(nullptr, loaded);
    MeshPtr hold(loaded);
    // Saving the loaded mesh must give the same bytes, so nothing is lost or added in a round
    // trip.
    EXPECT_EQ(golden, SaveMeshBytes(*loaded));

    Array<u32, 0> subsets, triangles;
    // At (0.5, -0.5) x is greater than y, which is the half of the quad covered by triangle 0.
    // Triangle 1 lies on the other side of the diagonal x = y and must not be reported.
    ASSERT_TRUE(loaded->SearchIntersectingSubsets(Ray3(Vector3(0.5f, -0.5f, 5), Vector3(0.5f, -0.5f, -5)), subsets,
                                                  nullptr, &triangles));
    EXPECT_EQ(std::vector<u32>({0}), ToVector(subsets));
    EXPECT_EQ(std::vector<u32>({0}), ToVector(triangles));
}

// Older files, written by hand as each version laid them out, with one subset over the quad.
struct OlderFile {
    const char* name;
    u8 version;
    u32 flags;                                // subset flags as stored
    std::vector<std::string> joints;          // names (version 6) or their CRCs (later)
    u32 tangentCount;                         // the tangent block's vertices, written from version 8 with bit 4
    std::vector<std::vector<u16>> levels;     // written with bit 1
    u32 expectedFlags;
    std::vector<std::string> expectedJoints;
    bool expectTangents;
    u32 expectedLevels;
};

// Writes the sections in the order and under the conditions of the given version: the sphere from
// 3, the mesh and subset boxes from 9, a string in version 1, joints from 6 and tangents from 8. A
// flag whose version has no such section is still written, so the loader has to clear it by
// itself.
std::vector<u8> WriteOlderFile(const OlderFile& c) {
    Bytes b;
    b.Header(c.version).U32(0);
    // These volumes do not fit the quad on purpose. After loading, they show whether the stored
    // values were kept or new ones were computed from the vertices.
    if (c.version >= 3) b.Vec(7, 7, 7).F32(0.5f);
    if (c.version >= 9) b.Vec(7, 7, 7).Vec(8, 8, 8);
    b.U32(1).U32(c.flags).U32(0).QuadVertices(QuadCorners());
    if (c.flags & GFXMeshSubset::kFlagHasIB) b.Indices16({0, 1, 2, 0, 2, 3});
    if (c.version == 1) b.Str("dropped");
    if (c.version >= 8 && (c.flags & GFXMeshSubset::kFlagHasTangentSpace)) b.Tangents(c.tangentCount);
    if (c.flags & GFXMeshSubset::kFlagHasLOD) {
        b.U32(u32(c.levels.size()));
        for (const std::vector<u16>& level : c.levels) b.F32(0.5f).Indices16(level);
    }
    if ((c.flags & GFXMeshSubset::kFlagHasSkinningInfos) && c.version >= 6) {
        b.U32(u32(c.joints.size()));
        // Version 6 stores the joint's name and later versions its CRC; both must end up as the
        // same key.
        for (const std::string& joint : c.joints) c.version == 6 ? b.Str(joint) : b.U32(ZlibKey(joint));
    }
    if (c.version >= 9) b.Vec(-2, -2, -2).Vec(2, 2, 2);
    return b.v;
}

TEST(GFXMeshTest, OlderVersionsLoadWhatTheirVersionHolds) {
    Crc32::Init();
    const u32 IB = GFXMeshSubset::kFlagHasIB, LOD = GFXMeshSubset::kFlagHasLOD,
              SKIN = GFXMeshSubset::kFlagHasSkinningInfos, TAN = GFXMeshSubset::kFlagHasTangentSpace;
    // Expected flags follow the sections that survive. Version 5 loses the skinning flag because
    // it has no joint list, and version 7 loses the tangent flag because it has no block. Three
    // tangents for four vertices are read and then dropped, since the subset's box behind them
    // must still be found. Of the two levels in the last row, the empty one disappears and one
    // remains.
    const OlderFile cases[] = {
        {"mesh 2: volumes computed", 2, IB, {}, 0, {}, IB, {}, false, 0},
        {"mesh 8: stored sphere replaced", 8, IB, {}, 0, {}, IB, {}, false, 0},
        {"mesh 9: stored volumes kept", 9, IB, {}, 0, {}, IB, {}, false, 0},
        {"subset 1: string dropped", 1, IB, {}, 0, {}, IB, {}, false, 0},
        {"subset 5: no joint list", 5, IB | SKIN, {"Hip"}, 0, {}, IB, {}, false, 0},
        {"subset 6: names become CRCs", 6, IB | SKIN, {"Hip", "Knee"}, 0, {}, IB | SKIN, {"Hip", "Knee"}, false, 0},
        {"subset 7: no tangent block", 7, IB | SKIN | TAN, {"Hip"}, 4, {}, IB | SKIN, {"Hip"}, false, 0},
        {"subset 8: tangents of the vertex count", 8, IB | TAN, {}, 4, {}, IB | TAN, {}, true, 0},
        {"subset 8: tangents of another count dropped", 8, IB | TAN, {}, 3, {}, IB, {}, false, 0},
        {"subset 9: empty level skipped", 9, IB | LOD, {}, 0, {{}, {0, 1, 2}}, IB | LOD, {}, false, 1},
    };
    for (const OlderFile& c : cases) {
        SCOPED_TRACE(c.name);
        bool loaded = false;
        MeshPtr mesh = LoadMeshBytes(WriteOlderFile(c), &loaded);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(1u, mesh->GetSubsetCount());
        const GFXMeshSubset& subset = *mesh->GetSubsetAt(0);
        EXPECT_EQ(c.expectedFlags, subset.GetFlags());
        ASSERT_EQ(c.expectedJoints.size(), subset.GetInfluencingJointCount());
        for (u32 i = 0; i < c.expectedJoints.size(); ++i) {
            EXPECT_EQ(ZlibKey(c.expectedJoints[i]), subset.GetInfluencingJointAt(i).iNameCrc);
            // No skeleton is attached, so the keys are known but not yet matched to joints.
            EXPECT_EQ(GFXMeshSubset::kNoJointIndex, subset.GetInfluencingJointAt(i).iJointIndex);
        }
        EXPECT_EQ(c.expectTangents, subset.GetTangentVB() != nullptr);
        EXPECT_EQ(c.expectedLevels, subset.GetLODCount());
        EXPECT_EQ(4u, subset.GetVB()->GetVertexCount());
        // From version 9 the stored volumes are kept although they do not fit the quad. Before
        // that they are computed from the vertices, and the sphere stored by version 8 is replaced
        // too.
        if (c.version >= 9) {
            EXPECT_EQ(Sphere(Vector3(7, 7, 7), 0.5f), mesh->GetBoundingSphere());
            EXPECT_EQ(Vector3(8, 8, 8), mesh->GetBoundingBox().max);
            EXPECT_EQ(Vector3(-2, -2, -2), subset.GetBoundingBox().min);
        } else {
            EXPECT_EQ(Sphere(Vector3(0, 0, 0), kSqrt2), mesh->GetBoundingSphere());
            EXPECT_EQ(Vector3(-1, -1, 0), mesh->GetBoundingBox().min);
            EXPECT_EQ(Vector3(1, 1, 0), mesh->GetBoundingBox().max);
            EXPECT_EQ(Vector3(-1, -1, 0), subset.GetBoundingBox().min);
        }
        // This demands an unmodified mesh from version 9 on. For older versions the condition
        // holds whatever their state is.
        EXPECT_FALSE(mesh->HasBeenModified() && c.version >= 9);
    }
}

TEST(GFXMeshTest, SaveWritesFlagsThatMatchTheSectionsAndEmptyBuffersAsEmptyBlocks) {
    // A level list that loading emptied is not written, nor its flag.
    const OlderFile onlyEmptyLevel = {"", 9, GFXMeshSubset::kFlagHasIB | GFXMeshSubset::kFlagHasLOD, {}, 0, {{}},
                                      0, {}, false, 0};
    MeshPtr mesh = LoadMeshBytes(WriteOlderFile(onlyEmptyLevel));
    ASSERT_EQ(1u, mesh->GetSubsetCount());
    // Loading skips the empty level but leaves the flag set, so flag and list disagree until the
    // mesh is saved.
    EXPECT_NE(0u, mesh->GetSubsetAt(0)->GetFlags() & GFXMeshSubset::kFlagHasLOD);
    bool loaded = false;
    MeshPtr again = LoadMeshBytes(SaveMeshBytes(*mesh), &loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(0u, again->GetSubsetAt(0)->GetFlags() & GFXMeshSubset::kFlagHasLOD);
    // The hand-written file had volumes around (7, 7, 7) and no null-area flag. Matching the
    // golden bytes means that saving has replaced the volumes and added the flag as well as
    // dropped the level flag.
    EXPECT_EQ(GoldenQuadFile(), SaveMeshBytes(*again));

    // Vertices and flagged indices that are empty are written as blocks of count 0, so the file stays readable.
    MeshPtr empty = NewMesh();
    GFXMeshSubset* subset = empty->CreateSubset();
    subset->SetVB(BufferTestSupport::MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPNT0, 0).get());
    subset->SetIB(BufferTestSupport::MakeIndexBuffer(2, {}).get());
    // A full subset follows the empty one. If an empty block were left out while its flag stayed,
    // the reader would take these bytes for the first subset's data.
    AddSubset(*empty, QuadCorners(), {0, 1, 2});
    MeshPtr reread = LoadMeshBytes(SaveMeshBytes(*empty), &loaded);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(2u, reread->GetSubsetCount());
    EXPECT_EQ(0u, reread->GetSubsetAt(0)->GetVB()->GetVertexCount());
    EXPECT_EQ(0u, reread->GetSubsetAt(0)->GetIB()->GetIndexCount());
    EXPECT_EQ(3u, reread->GetSubsetAt(1)->GetIB()->GetIndexCount());
}

TEST(GFXMeshTest, EveryTruncationOfTheGoldenFileFailsCleanly) {
    const std::vector<u8> golden = GoldenQuadFile();
    // Tries the prefixes of 0 to 248 bytes, so the cut falls inside every field as well as between
    // fields.
    for (u32 size = 0; size < golden.size(); ++size) {
        SCOPED_TRACE(size);
        LogRecorder log;
        // Starts as true, so the check fails if loading does not report its result.
        bool loaded = true;
        MeshPtr mesh = LoadMeshBytes(std::vector<u8>(golden.begin(), golden.begin() + size), &loaded);
        EXPECT_FALSE(loaded);
        // Subsets read before the cut must not stay in the mesh.
        EXPECT_EQ(0u, mesh->GetSubsetCount());
        // Below the header's eight bytes the header reader refuses the file.
        if (size >= 8) {
            EXPECT_FALSE(LogRecorder::Lines().empty());
        }
    }
    // The whole file loads, which shows that the failures above come from the missing bytes and
    // not from the contents.
    bool loaded = false;
    LoadMeshBytes(golden, &loaded);
    EXPECT_TRUE(loaded);
}

TEST(GFXMeshTest, BadCountsIndicesAndBlocksAreRefused) {
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        const char* error;
    };
    // Both helpers return the builder they were given, so calls can be chained and a case can stop
    // at exactly the field it wants to spoil.
    const auto quadSubset = [](Bytes& b, u32 flags) -> Bytes& {
        return b.U32(1).U32(flags).U32(0).QuadVertices(QuadCorners());
    };
    const auto head = [](Bytes& b) -> Bytes& { return b.Header(9).U32(0).Vec(0, 0, 0).F32(1).Vec(0, 0, 0).Vec(0, 0, 0); };
    std::vector<Case> cases;
    {
        Bytes b;
        // The file ends right after the count, so nothing stands behind the four billion subsets.
        // The count has to be refused with its own message; the next two cases do the same for
        // levels and joints.
        head(b).U32(0xFFFFFFFF);
        cases.push_back({"subset count 2^32 - 1", b.v, "declares 4294967295 subsets"});
    }
    {
        Bytes b;
        quadSubset(head(b), GFXMeshSubset::kFlagHasLOD).U32(0xFFFFFFFF);
        cases.push_back({"level count 2^32 - 1", b.v, "declares 4294967295 levels"});
    }
    {
        Bytes b;
        quadSubset(head(b), GFXMeshSubset::kFlagHasSkinningInfos).U32(0xFFFFFFFF);
        cases.push_back({"joint count 2^32 - 1", b.v, "4294967295 joints"});
    }
    {
        Bytes b;
        quadSubset(head(b), GFXMeshSubset::kFlagHasSkinningInfos).U32(256);
        // The list is complete, with 256 keys and the box after it, so the limit of 255 is what
        // refuses it and not a lack of bytes.
        for (u32 i = 0; i < 256; ++i) b.U32(i);
        b.Vec(0, 0, 0).Vec(0, 0, 0);
        cases.push_back({"joint list of 256, over 255", b.v, "256 joints, more than 255"});
    }
    {
        Bytes b;
        // Four vertices allow the indices 0 to 3, so 4 is the first value out of range.
        quadSubset(head(b), GFXMeshSubset::kFlagHasIB).Indices16({0, 1, 4}).Vec(0, 0, 0).Vec(0, 0, 0);
        cases.push_back({"index 4 of 4 vertices", b.v, "index past its 4 vertices"});
    }
    {
        Bytes b;
        // Indices of a level go through the same check against the vertex count as the main list.
        quadSubset(head(b), GFXMeshSubset::kFlagHasLOD).U32(1).F32(1).Indices16({3, 2, 9}).Vec(0, 0, 0).Vec(0, 0, 0);
        cases.push_back({"level index 9 of 4 vertices", b.v, "index past its 4 vertices"});
    }
    {
        Bytes b;
        head(b).U32(1).U32(0).U32(0).U32(0xFFFFFFFF).U8(1).U32(1).U8(32).U8(99);
        // Adds bytes behind the block's header, so the file does not end directly at the unknown
        // format.
        b.v.resize(b.v.size() + 64);
        cases.push_back({"vertex format 99", b.v, "subset 0 cannot be read"});
    }
    {
        Bytes b;
        // Both the count and the index size are bad here. The expected message names the size, so
        // the size has to be judged before the count is used.
        quadSubset(head(b), GFXMeshSubset::kFlagHasIB).U32(0xFFFFFFFF).U8(1).U32(3).U8(3);
        b.v.resize(b.v.size() + 64);
        cases.push_back({"index size 3", b.v, "unsupported index size 3"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        bool loaded = true;
        MeshPtr mesh = LoadMeshBytes(c.bytes, &loaded);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(0u, mesh->GetSubsetCount());
        // Matching the message makes sure that the file was refused for the intended reason and
        // not for a slip in building it.
        EXPECT_TRUE(LogRecorder::Has(c.error));
    }
}

TEST(GFXMeshTest, SkinnedMeshFindsItsSkeletonOrLetsGoOfTheFlag) {
    MeshWorld world;
    GFXSkeleton* rig = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(rig));
    SkeletonPtr holdRig(rig);
    rig->SetName(String("Rig"));
    ASSERT_TRUE(rig->AddEmptyJoint(String("Hip")));
    ASSERT_TRUE(rig->AddEmptyJoint(String("Knee")));
    // The mesh files below store a skeleton by name, so the rig has to exist as a saved resource
    // before they are loaded.
    ASSERT_TRUE(rig->Save());
    u32 kneeIndex = 0;
    ASSERT_TRUE(rig->SearchJointIndex(ZlibKey("Knee"), kneeIndex));

    const struct {
        const char* skeleton;
        bool found;
    } cases[] = {{"Rig", true}, {"Missing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skeleton);
        Bytes b;
        b.Header(9).U32(GFXMesh::kMeshFlagSkinned | 0x100).Vec(0, 0, 0).F32(2).Vec(-1, -1, 0).Vec(1, 1, 0).U32(1);
        b.U32(GFXMeshSubset::kFlagHasSkinningInfos).U32(0).QuadVertices(QuadCorners());
        // The rig has a joint called Knee but none called Toe. The skeleton's name is the last
        // item of the file, so the joints can be matched after the subsets have been read.
        b.U32(2).U32(ZlibKey("Knee")).U32(ZlibKey("Toe")).Vec(-1, -1, 0).Vec(1, 1, 0).Str(c.skeleton);
        LogRecorder log;
        bool loaded = false;
        MeshPtr mesh = LoadMeshBytes(b.v, &loaded);
        // A skeleton that cannot be found does not fail the mesh: it loads without the skinned
        // flag and with unmatched joints, and a line is logged.
        ASSERT_TRUE(loaded);
        EXPECT_EQ(c.found, mesh->GetSkeleton() != nullptr);
        // Flag bits other than the skinned one are carried as they are.
        EXPECT_EQ(c.found ? 0x101u : 0x100u, mesh->GetMeshFlags());
        EXPECT_EQ(!c.found, LogRecorder::Has("3 Could not load skeleton"));
        const GFXMeshSubset& subset = *mesh->GetSubsetAt(0);
        EXPECT_EQ(c.found ? kneeIndex : GFXMeshSubset::kNoJointIndex, subset.GetInfluencingJointAt(0).iJointIndex);
        // Toe stays unmatched even when the rig is found.
        EXPECT_EQ(GFXMeshSubset::kNoJointIndex, subset.GetInfluencingJointAt(1).iJointIndex);
    }

    // An imported skeleton is named in the file without its import prefix.
    GFXSkeleton* imported = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(imported));
    SkeletonPtr holdImported(imported);
    imported->SetName(String("@@ImPOrT@@Rig"));
    MeshPtr mesh = QuadMesh();
    mesh->SetSkeleton(imported);
    EXPECT_EQ(u32(GFXMesh::kMeshFlagSkinned), mesh->GetMeshFlags());
    const std::vector<u8> bytes = SaveMeshBytes(*mesh);
    Bytes tail;
    tail.Str("Rig");
    ASSERT_GT(bytes.size(), tail.v.size());
    // The file ends with the skeleton's name, so comparing the last bytes with the encoded "Rig"
    // shows that the prefix was cut off.
    EXPECT_EQ(tail.v, std::vector<u8>(bytes.end() - tail.v.size(), bytes.end()));
    mesh->SetSkeleton(nullptr);
    EXPECT_EQ(0u, mesh->GetMeshFlags());
    // The remaining reference is holdImported; the mesh gave its own back when the skeleton was
    // set to null.
    EXPECT_EQ(1u, imported->GetRefCount());
}

TEST(GFXMeshTest, AWeightedInfluencePastTheSubsetsJointsTakesJointZeroAtLoad) {
    // Two joints. Influences of weight 0 keep whatever they name; 255 with a weight is past the joints too.
    const struct {
        // The stored weights and joints, then the joints expected after loading. In the first row
        // joint 2 carries weight 55 and becomes 0, while 9 and 255 have no weight and stay. In the
        // second row 255 and 7 carry weight and become 0. That makes three changed influences, the
        // number in the warning.
        u8 aWeights[4], aJoints[4], aLoaded[4];
    } vertices[] = {
        {{200, 55, 0, 0}, {1, 2, 9, 255}, {1, 0, 9, 255}},
        {{100, 100, 55, 0}, {255, 0, 7, 3}, {0, 0, 0, 3}},
        {{255, 0, 0, 0}, {1, 200, 255, 4}, {1, 200, 255, 4}},
        {{0, 0, 0, 0}, {254, 254, 254, 254}, {254, 254, 254, 254}},
    };
    const u32 count = u32(sizeof(vertices) / sizeof(vertices[0]));
    // The third file is the damaged one with its joint list emptied by hand, the skinning flag kept: the device
    // draws such a subset unskinned, so its indices are left as stored, without a warning.
    for (int file = 0; file < 3; ++file) {
        // File 0 is damaged, file 1 holds indices that need no change, and file 2 is the damaged
        // one without its joint list.
        const bool damaged = file != 1, jointless = file == 2;
        SCOPED_TRACE(jointless ? "flagged skinned without joints" : damaged ? "damaged" : "sound");
        MeshPtr mesh = NewMesh();
        GFXMeshSubset* subset = mesh->CreateSubset();
        auto buffer = BufferTestSupport::MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPNT0W, count);
        for (u32 v = 0; v < count; ++v) {
            std::memcpy(BufferTestSupport::ComponentAt(*buffer, v, GFXVertexBuffer::kComponentWeights),
                        vertices[v].aWeights, 4);
            std::memcpy(BufferTestSupport::ComponentAt(*buffer, v, GFXVertexBuffer::kComponentJointIndices),
                        damaged ? vertices[v].aJoints : vertices[v].aLoaded, 4);
        }
        subset->SetVB(buffer.get());
        ASSERT_TRUE(subset->AddInfluencingJoint(String("Hip")));
        ASSERT_TRUE(subset->AddInfluencingJoint(String("Knee")));

        LogRecorder log;
        bool loaded = false;
        std::vector<u8> bytes = SaveMeshBytes(*mesh);
        if (jointless) {
            // The joint list: its count of 2, then the two joints' keys, each a little-endian u32.
            std::vector<u8> list;
            for (u32 word : {2u, Crc32::Compute(String("Hip")), Crc32::Compute(String("Knee"))})
                for (u32 shift = 0; shift < 32; shift += 8) list.push_back(u8(word >> shift));
            // Finds the list by its twelve bytes instead of a fixed offset, so the test does not
            // depend on the sizes of the sections before it.
            auto at = std::search(bytes.begin(), bytes.end(), list.begin(), list.end());
            ASSERT_NE(bytes.end(), at);
            *at = 0;
            // The count's low byte has just gone from 2 to 0 and its other three bytes were 0
            // already. Removing the eight bytes of the two keys leaves a valid, empty list.
            bytes.erase(at + 4, at + 12);
        }
        MeshPtr read = LoadMeshBytes(bytes, &loaded);
        ASSERT_TRUE(loaded) << "a damaged influence does not cost the mesh";
        ASSERT_EQ(jointless ? 0u : 2u, read->GetSubsetAt(0)->GetInfluencingJointCount());
        GFXVertexBuffer& readBuffer = *read->GetSubsetAt(0)->GetVB();
        for (u32 v = 0; v < count; ++v) {
            const u8* joints = BufferTestSupport::ComponentAt(readBuffer, v, GFXVertexBuffer::kComponentJointIndices);
            // Without joints the indices must come back as they were stored. Otherwise the
            // corrected ones are expected, which for the sound file equal its own.
            const u8* stored = jointless ? vertices[v].aJoints : vertices[v].aLoaded;
            const std::vector<u8> expected(stored, stored + 4);
            EXPECT_EQ(expected, std::vector<u8>(joints, joints + 4)) << "vertex " << v;
        }
        if (damaged && !jointless) {
            ASSERT_EQ(1u, LogRecorder::Lines().size()) << "one warning for the subset";
            EXPECT_TRUE(LogRecorder::Has("3 Mesh subset has 3 vertex influences past its 2 joints: they take joint 0"));
        } else {
            EXPECT_TRUE(LogRecorder::Lines().empty());
        }
    }
}

TEST(GFXMeshTest, BoundingVolumesFollowTheVertices) {
    MeshPtr cube = NewMesh();
    std::vector<Vector3> corners;
    // The three low bits of i choose the signs of x, y and z: i = 5 gives (1, -1, 1). Eight values
    // cover the eight corners.
    for (int i = 0; i < 8; ++i) corners.push_back(Vector3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1));
    AddSubset(*cube, corners, {});
    cube->ComputeBoundingVolumes();
    EXPECT_EQ(Vector3(0, 0, 0), cube->GetBoundingSphere().centre);
    // The distance from the centre to a corner is the square root of 1 + 1 + 1.
    EXPECT_FLOAT_EQ(std::sqrt(3.0f), cube->GetBoundingSphere().radius);
    EXPECT_TRUE(cube->HasBeenModified());

    // Saving recomputes them from vertices that moved.
    MeshPtr quad = QuadMesh();
    // Moves corner 2 from (1, 1, 0) to (3, 3, 0) directly in the buffer. The box then runs from -1
    // to 3 in x and y, which puts the centre of the sphere at (1, 1, 0).
    BufferTestSupport::SetFloats(*quad->GetSubsetAt(0)->GetVB(), 2, GFXVertexBuffer::kComponentPosition, {3, 3, 0});
    SaveMeshBytes(*quad);
    EXPECT_EQ(Vector3(3, 3, 0), quad->GetBoundingBox().max);
    EXPECT_EQ(Vector3(3, 3, 0), quad->GetSubsetAt(0)->GetBoundingBox().max);
    EXPECT_EQ(Vector3(1, 1, 0), quad->GetBoundingSphere().centre);

    LogRecorder log;
    MeshPtr none = NewMesh();
    none->ComputeBoundingVolumes();
    // With no subset to widen it, the box is left with this very large minimum. The sphere falls
    // back to a tiny radius at the origin, and the log tells that it happened.
    EXPECT_EQ(Vector3(9999999, 9999999, 9999999), none->GetBoundingBox().min);
    EXPECT_EQ(Sphere(Vector3(0, 0, 0), 0.01f), none->GetBoundingSphere());
    EXPECT_TRUE(LogRecorder::Has("0 Mesh '' has no subsets"));
}

// The renderer knows a mesh by its address and its change stamp: every edit of what the mesh draws, in place or by a
// buffer older than the mesh, gives it a newer stamp, reading it gives none, and a mesh made later never repeats it.
TEST(GFXMeshTest, EveryEditOfWhatTheMeshDrawsGivesItANewerChangeStamp) {
    // These buffers have to be made before the mesh. Putting one of them in must still raise the
    // stamp, which taking the newest stamp among the buffers in use would not do.
    auto olderVertices = BufferTestSupport::MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPNT0, 4);
    auto olderIndices = BufferTestSupport::MakeIndexBuffer(2, {0, 1, 2});
    MeshPtr mesh = QuadMesh();
    // Fetches the subset anew on each call, since the last edit destroys the subsets.
    auto subset = [&mesh] { return mesh->GetSubsetAt(0); };
    auto lock = [](auto* buffer, u32 mode) {
        ASSERT_TRUE(buffer->Lock(mode, 0, 0, GFXVertexBuffer::kLockOptionNone));
        buffer->Unlock();
    };
    // The rows run in order on the same mesh and build on each other. The levels must be added
    // before their indices are written or one of them is removed, and destroying the subsets comes
    // last because the other rows need them.
    const struct {
        const char* pName;
        bool bNewer;
        std::function<void()> Apply;
    } kEdits[] = {
        {"vertices locked to read", false, [&] { lock(subset()->GetVB(), GFXVertexBuffer::kLockModeRead); }},
        {"vertices locked to write", true, [&] { lock(subset()->GetVB(), GFXVertexBuffer::kLockModeWrite); }},
        {"indices locked to write", true, [&] { lock(subset()->GetIB(), GFXIndexBuffer::kLockModeReadWrite); }},
        {"vertices in use", true, [&] { subset()->GetVB()->SetUsedVertexCount(3); }},
        {"indices in use", true, [&] { subset()->GetIB()->SetUsedIndexCount(3); }},
        {"an older vertex buffer", true, [&] { subset()->SetVB(olderVertices.get()); }},
        {"an older index buffer", true, [&] { subset()->SetIB(olderIndices.get()); }},
        {"lines instead", true, [&] { subset()->SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeLineList); }},
        {"a level of detail added", true, [&] { subset()->AddLOD(olderIndices.get(), 0.5f); }},
        {"a second level added", true, [&] { subset()->AddLOD(olderIndices.get(), 0.25f); }},
        {"the levels' indices written", true, [&] { lock(olderIndices.get(), GFXIndexBuffer::kLockModeWrite); }},
        {"one of two levels removed", true, [&] { subset()->RemoveLOD(0); }},
        {"the levels removed", true, [&] { subset()->RemoveAllLOD(); }},
        {"a subset added", true, [&] { mesh->CreateSubset(); }},
        {"the subsets destroyed", true, [&] { mesh->DestroyAllSubsets(); }},
    };
    for (const auto& edit : kEdits) {
        const u64 before = mesh->ComputeChangeStamp();
        edit.Apply();
        EXPECT_EQ(mesh->ComputeChangeStamp() > before, edit.bNewer) << edit.pName;
        // Together with the line above, this pins the read-only row to an unchanged stamp: not
        // newer, and not older either.
        EXPECT_GE(mesh->ComputeChangeStamp(), before) << edit.pName;
    }
    const u64 last = mesh->ComputeChangeStamp();
    // A new mesh may be given the address of a destroyed one, so the stamp has to tell them apart.
    EXPECT_GT(NewMesh()->ComputeChangeStamp(), last) << "a mesh made later";
}

TEST(GFXMeshTest, RayQueriesListEveryHitWithinTheStoredSphere) {
    // Two quads of one subset, at z = 0 and z = -1, both facing +z.
    MeshPtr mesh = NewMesh();
    std::vector<Vector3> corners = QuadCorners();
    for (const Vector3& c : QuadCorners()) corners.push_back(Vector3(c.x, c.y, -1));
    // Triangles 0 and 1 form the upper quad, 2 and 3 the lower one. The ray passes through the
    // first triangle of both, hence 0 and 2 below.
    AddSubset(*mesh, corners, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
    mesh->ComputeBoundingVolumes();
    const Ray3 down(Vector3(0.5f, -0.5f, 5), Vector3(0.5f, -0.5f, -5));

    Array<u32, 0> subsets, triangles;
    Array<float, 0> distances;
    ASSERT_TRUE(mesh->SearchIntersectingSubsets(down, subsets, &distances, &triangles));
    EXPECT_EQ(std::vector<u32>({0, 0}), ToVector(subsets));
    EXPECT_EQ(std::vector<u32>({0, 2}), ToVector(triangles));
    ASSERT_EQ(2u, distances.GetCount());
    // Distances are squared: from z = 5 it is 5 units to the upper quad and 6 to the lower one,
    // giving 25 and 36. The three arrays run in parallel, so subset 0 appears once for each hit.
    EXPECT_FLOAT_EQ(25.0f, distances[0]);
    EXPECT_FLOAT_EQ(36.0f, distances[1]);

    Array<u32, 0> once;
    // Without the distance and triangle arrays a subset is listed once, however many of its
    // triangles are hit.
    ASSERT_TRUE(mesh->SearchIntersectingSubsets(down, once, nullptr, nullptr));
    EXPECT_EQ(1u, once.GetCount());
    Array<u32, 0> none;
    // This ray starts below both quads and leads away from them.
    EXPECT_FALSE(mesh->SearchIntersectingSubsets(Ray3(Vector3(0.5f, -0.5f, -5), Vector3(0.5f, -0.5f, -6)), none,
                                                 nullptr, nullptr));

    // The stored sphere decides, even when it no longer encloses the triangles.
    const OlderFile farSphere = {"", 9, GFXMeshSubset::kFlagHasIB, {}, 0, {}, 0, {}, false, 0};
    MeshPtr stored = LoadMeshBytes(WriteOlderFile(farSphere));
    Array<u32, 0> missed;
    EXPECT_FALSE(stored->SearchIntersectingSubsets(down, missed, nullptr, nullptr));
    EXPECT_EQ(0u, missed.GetCount());
}

TEST(GFXMeshTest, BoxQueryReturnsTheCornersOfTheTrianglesItOverlaps) {
    MeshPtr mesh = QuadMesh();
    mesh->ComputeBoundingVolumes();
    Array<Vector3, 0> corners;
    // The box surrounds (0.5, -0.5, 0) and stays on the side of the diagonal where x is greater
    // than y. It therefore overlaps triangle 0 alone, whose three corners are returned in index
    // order.
    ASSERT_TRUE(mesh->SearchIntersectingTriangles(Box(Vector3(0.4f, -0.6f, -0.1f), Vector3(0.6f, -0.4f, 0.1f)),
                                                  corners));
    ASSERT_EQ(3u, corners.GetCount());
    EXPECT_EQ(Vector3(-1, -1, 0), corners[0]);
    EXPECT_EQ(Vector3(1, -1, 0), corners[1]);
    EXPECT_EQ(Vector3(1, 1, 0), corners[2]);
    Array<Vector3, 0> far;
    EXPECT_FALSE(mesh->SearchIntersectingTriangles(Box(Vector3(5, 5, 5), Vector3(6, 6, 6)), far));
    EXPECT_EQ(0u, far.GetCount());
}

}  // namespace
