#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/LowLevel/Core/ContainerTestSupport.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ResourceTestSupport::LogRecorder;

// A namespace of its own: the test sources are built several to a unit.
namespace TerrainSectionTest {

// A terrain section described field by field, and written by the test in the layout of any version: the engine's
// writer is checked against it, and old versions are made with it.
struct AnchorDesc {
    Vector3 vPosition;
    s8 aAxes[9];
    u32 iColour;
    u8 iScale;  // written as a byte of its own before version 30
};
struct EntryDesc {
    u32 iKey;
    std::vector<AnchorDesc> aAnchors;
    s64 iAnchorCountOverride = -1;
};
struct ChunkDesc {
    u32 iFlags;
    int iColumn, iRow;
    std::vector<EntryDesc> aEntries;
    s64 iEntryCountOverride = -1;
};
struct SectionDesc {
    u8 iVersion = 36;
    u32 iFlags = 0x44;
    u8 iChunkSize = 16;
    u16 iChunkTextureSize = 512;
    bool bStoredBoxWrong = false;  // stores a zero box and counts, which the reader must not keep
    s64 iChunkCountOverride = -1;
    u32 iChunksSectionShrink = 0;  // bytes taken off the chunks section's stored size
    u32 iRootFlags = 0;            // the tree's root; its four leaves carry 0x02 (mesh needed)
    std::vector<ChunkDesc> aChunks;
    std::vector<u8> aMaterials, aVegetation, aRoads;
};

const int kSamples = 3;
const float kSide = 32.0f;

// Heights of one function over the whole terrain, so that the chunks' shared edges agree and saving changes none.
float SampleHeight(int column, int row, int i, int j) {
    const int gx = column * (kSamples - 1) + j, gz = row * (kSamples - 1) + i;
    return static_cast<float>(1 + (gx + 2 * gz) % 3);
}

Box ChunkBox(int column, int row) {
    return Box(Vector3(column * kSide, 1.0f, row * kSide), Vector3((column + 1) * kSide, 3.0f, (row + 1) * kSide));
}

Vector3 ChunkPosition(int column, int row) { return Vector3(column * kSide + 16.0f, 0.0f, row * kSide + 16.0f); }

class Writer {
public:
    void U8(u8 v) { aBytes.push_back(v); }
    void U16(u16 v) { Raw(&v, 2); }
    void U32(u32 v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void Vec(const Vector3& v) { F32(v.x), F32(v.y), F32(v.z); }
    void Str(const std::string& s) {
        U32(static_cast<u32>(s.size()));
        aBytes.insert(aBytes.end(), s.begin(), s.end());
    }
    void Raw(const void* p, size_t n) { aBytes.insert(aBytes.end(), (const u8*)p, (const u8*)p + n); }
    void Begin() {
        aOpen.push_back(aBytes.size());
        U32(0);
    }
    void End() {
        const size_t at = aOpen.back();
        aOpen.pop_back();
        const u32 size = static_cast<u32>(aBytes.size() - at - 4);
        std::memcpy(&aBytes[at], &size, 4);
    }
    void Section(const std::vector<u8>& content) {
        Begin();
        aBytes.insert(aBytes.end(), content.begin(), content.end());
        End();
    }

    std::vector<u8> aBytes;
    std::vector<size_t> aOpen;
};

// The geometry map record: 8-bit offsets from the chunk's lowest height, flat normals (x and z bytes).
void WriteMap(Writer& w, const ChunkDesc& c, bool borderOnly) {
    float low = 3.4028235e38f, high = 1.1754944e-38f;
    for (int e = 0; e < kSamples * kSamples; ++e) {
        const float h = SampleHeight(c.iColumn, c.iRow, e % kSamples, e / kSamples);
        low = h < low ? h : low;
        high = h > high ? h : high;
    }
    w.U8(1), w.U8(kSamples), w.U8(1), w.U8(borderOnly ? 0x09 : 0x01), w.U8(0);
    w.F32(low);
    w.U16(kSamples * kSamples);
    for (int e = 0; e < kSamples * kSamples; ++e) {
        const int i = e % kSamples, j = e / kSamples;
        w.U8(static_cast<u8>((SampleHeight(c.iColumn, c.iRow, i, j) - low) * 100.0f));
        const bool border = i == 0 || j == 0 || i == kSamples - 1 || j == kSamples - 1;
        if (!borderOnly || border) w.U8(0), w.U8(0);
    }
}

std::vector<u8> WriteRecord(const SectionDesc& d) {
    const u8 v = d.iVersion;
    Writer w;
    w.U8(v);
    w.Begin();  // chunks
    const u16 count = static_cast<u16>(d.iChunkCountOverride >= 0 ? d.iChunkCountOverride : d.aChunks.size());
    if (v >= 11) {
        w.Vec(d.bStoredBoxWrong ? Vector3() : Vector3(0.0f, 1.0f, 0.0f));
        w.Vec(d.bStoredBoxWrong ? Vector3() : Vector3(64.0f, 3.0f, 64.0f));
        w.U16(count);
        w.U16(d.bStoredBoxWrong ? 0 : 2), w.U16(d.bStoredBoxWrong ? 0 : 2);
        if (v > 30) w.U8(d.iChunkSize);
        if (v > 33) w.U16(d.iChunkTextureSize);
    } else {
        w.U16(count);
    }
    for (size_t k = 0; k < d.aChunks.size(); ++k) {
        const ChunkDesc& c = d.aChunks[k];
        w.U32(c.iFlags);
        w.Vec(ChunkPosition(c.iColumn, c.iRow));
        w.Vec(ChunkBox(c.iColumn, c.iRow).min), w.Vec(ChunkBox(c.iColumn, c.iRow).max);
        WriteMap(w, c, (d.iFlags & 0x40) != 0);
        w.Str("a" + std::to_string(k)), w.Str("n" + std::to_string(k));
        if (v > 17) w.Str("l" + std::to_string(k));
        w.U32(static_cast<u32>(c.iEntryCountOverride >= 0 ? c.iEntryCountOverride : c.aEntries.size()));
        for (const EntryDesc& e : c.aEntries) {
            w.U32(e.iKey);
            w.U32(static_cast<u32>(e.iAnchorCountOverride >= 0 ? e.iAnchorCountOverride : e.aAnchors.size()));
            for (const AnchorDesc& a : e.aAnchors) {
                w.Vec(a.vPosition);
                w.Raw(a.aAxes, 9);
                if (v < 30) w.U8(a.iScale);
                w.U32(a.iColour);
            }
        }
    }
    w.End();
    u32 chunksSize = 0;
    std::memcpy(&chunksSize, &w.aBytes[1], 4);
    chunksSize -= d.iChunksSectionShrink;
    std::memcpy(&w.aBytes[1], &chunksSize, 4);
    w.Section({0, 0});  // no geometry modifiers
    w.Section(d.aMaterials);
    w.Section(d.aVegetation);
    if (v > 31) w.Section(d.aRoads);
    if (v > 11) {  // the tree over 2 × 2 chunks: one root, its four leaves
        w.Begin();
        w.U16(1), w.U16(0), w.U16(5);
        w.U32(0xFFFFFFFFu), w.U32(0xFFFFFFFFu), w.U32(d.iRootFlags);
        w.Vec(Vector3(0.0f, 1.0f, 0.0f)), w.Vec(Vector3(64.0f, 3.0f, 64.0f));
        w.Str(""), w.Str("");
        if (v > 17) w.Str("");
        for (u32 child = 1; child <= 4; ++child) w.U32(child);
        for (u32 chunk : {0u, 2u, 1u, 3u}) w.U32(0), w.U32(chunk), w.U32(0x02);
        w.End();
    }
    if (v > 16) w.U32(d.iFlags);
    return w.aBytes;
}

// Wraps a record in the scene's section, as Scene::SaveTerrainData writes it.
std::vector<u8> Framed(const std::vector<u8>& record) {
    Writer w;
    w.Section(record);
    return w.aBytes;
}

AnchorDesc MakeAnchor(float x, u32 colour) {
    return AnchorDesc{Vector3(x, 0.5f, -x), {127, 0, 0, 0, 127, 0, 0, 0, 127}, colour, 0x40};
}

// 2 × 2 chunks with anchors on chunks 0 and 3, and chunk 1 carrying modified bits and one other.
SectionDesc GoldenDesc() {
    SectionDesc d;
    d.aChunks = {{0, 0, 0, {{1, {MakeAnchor(1.0f, 0x11223380u), MakeAnchor(2.0f, 0x445566FFu)}}}},
                 {0x11E, 1, 0, {}},
                 {0, 0, 1, {}},
                 {0, 1, 1, {{0, {MakeAnchor(3.0f, 0x778899AAu)}}, {5, {MakeAnchor(4.0f, 0x01020304u)}}}}};
    // A terrain that read no layer records writes empty ones: its colours and no layers.
    Writer m;
    for (u32 colour : {0x000000FFu, 0x404040FFu, 0x808080FFu, 0x000000FFu}) m.U32(colour);
    m.U16(0);
    d.aMaterials = m.aBytes;
    d.aVegetation = d.aRoads = {0, 0};
    return d;
}

// Builds the terrain GoldenDesc describes in the scene, through the terrain's own operations.
void BuildGolden(Scene& scene) {
    ASSERT_TRUE(scene.CreateTerrain());
    Terrain& terrain = *scene.pTerrain;
    const SectionDesc d = GoldenDesc();
    for (size_t k = 0; k < d.aChunks.size(); ++k) {
        const ChunkDesc& c = d.aChunks[k];
        u32 index = 0;
        ASSERT_TRUE(terrain.AddChunk(index));
        terrain.SetChunkBoundingBoxAt(index, ChunkBox(c.iColumn, c.iRow));
        terrain.SetChunkPositionAt(index, ChunkPosition(c.iColumn, c.iRow));
        TerrainChunk& chunk = terrain.GetChunkAt(index);
        chunk.iFlags = c.iFlags;
        ASSERT_TRUE(chunk.oGeometryMap.SetSize(kSamples));
        chunk.oGeometryMap.Clear(0.0f, Vector3(0.0f, 1.0f, 0.0f));
        for (int i = 0; i < kSamples; ++i)
            for (int j = 0; j < kSamples; ++j)
                chunk.oGeometryMap.SetHeight(u8(i), u8(j), SampleHeight(c.iColumn, c.iRow, i, j));
        terrain.SetChunkAlbedoMapNameAt(index, String(("a" + std::to_string(k)).c_str()));
        terrain.SetChunkNormalMapNameAt(index, String(("n" + std::to_string(k)).c_str()));
        terrain.SetChunkLightMapNameAt(index, String(("l" + std::to_string(k)).c_str()));
        for (const EntryDesc& e : c.aEntries) {
            ASSERT_TRUE(chunk.oVegetationTable.AddEmpty(e.iKey));
            for (const AnchorDesc& a : e.aAnchors) {
                TerrainChunk::EntityAnchor anchor = {};
                anchor.vPosition = a.vPosition;
                std::memcpy(anchor.aXAxis, a.aAxes, 3);
                std::memcpy(anchor.aYAxis, a.aAxes + 3, 3);
                std::memcpy(anchor.aZAxis, a.aAxes + 6, 3);
                anchor.iColor = a.iColour;
                chunk.oVegetationTable.Get(e.iKey)->aAnchors.Add(anchor);
            }
        }
    }
    terrain.iFlags = d.iFlags;
    terrain.SetChunkSize(d.iChunkSize);
    terrain.SetChunkTextureSize(d.iChunkTextureSize);
    terrain.RebuildChunkTree();
    // As a frame would: the root holds its mesh, as it does again once loaded.
    terrain.oChunkTree.BuildNodeMesh(terrain.oChunkTree.aRoots[0]);
}

std::vector<u8> SaveTerrain(Scene& scene, bool expectSaved = true) {
    FileTest::MemoryFile file(true);
    EXPECT_EQ(scene.SaveTerrainData(file), expectSaved);
    return file.Bytes();
}

// A new scene with the section loaded; the caller releases it.
Scene* LoadTerrain(const std::vector<u8>& framed) {
    Scene* scene = new Scene;
    FileTest::MemoryFile file(true);
    file.Load(framed);
    scene->LoadTerrainData(file, Scene::kFileVersion);
    EXPECT_LE(file.GetCursor(), framed.size());
    return scene;
}

// A heap that records the largest block asked of it and refuses any above 64 MiB.
struct RecordingHeap {
    static inline size_t iLargest = 0;
    static void* Alloc(size_t size) {
        iLargest = size > iLargest ? size : iLargest;
        return size > (64u << 20) ? nullptr : std::malloc(size);
    }
};

// The first byte at which two sections differ, or -1 when they are the same: what a failure prints.
long FirstDifference(const std::vector<u8>& a, const std::vector<u8>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

std::vector<u32> Anchored(const TerrainChunk& chunk) {
    std::vector<u32> keys;  // key, then the anchors' colours
    for (u32 e = 0; e < chunk.oVegetationTable.GetCount(); ++e) {
        keys.push_back(chunk.oVegetationTable.GetKeyAt(e));
        const Array<TerrainChunk::EntityAnchor, 22>& anchors = chunk.oVegetationTable.GetValueAt(e).aAnchors;
        for (u32 a = 0; a < anchors.GetCount(); ++a) keys.push_back(anchors[a].iColor);
    }
    return keys;
}

// The terrain queries and saves, whatever it was loaded from.
void ExpectUsable(Scene& scene, const std::string& what) {
    if (!scene.pTerrain) return;
    float height = 0.0f;
    scene.pTerrain->GetHeight(16.0f, 16.0f, height);
    Vector3 normal;
    scene.pTerrain->GetNormal(40.0f, 50.0f, normal);
    FileTest::MemoryFile out(true);
    EXPECT_TRUE(scene.SaveTerrainData(out)) << what;
    EXPECT_FALSE(out.HasWriteError()) << what;
}

TEST(TerrainSection, GoldenBytesAndRoundTrip) {
    ObjectTest::SharedFactory();
    Scene* scene = new Scene;
    BuildGolden(*scene);
    const std::vector<u8> golden = Framed(WriteRecord(GoldenDesc()));
    const std::vector<u8> saved = SaveTerrain(*scene);
    ASSERT_EQ(saved, golden);
    for (u32 c = 0; c < 4; ++c)
        EXPECT_EQ(scene->pTerrain->GetChunkAt(c).oGeometryMap.GetFlags() & 0x08, 0x08) << "flag 0x40 sets it";

    Scene* loaded = nullptr;
    {
        LogRecorder log(true);
        loaded = LoadTerrain(golden);
        EXPECT_TRUE(log.Has("3 Terrain loaded (4 chunks, 5 nodes, 2 levels)"));
    }
    ASSERT_NE(loaded->pTerrain, nullptr);
    Terrain& t = *loaded->pTerrain;
    ASSERT_EQ(t.GetChunkCount(), 4u);
    EXPECT_EQ(t.iFlags, 0x44u);
    EXPECT_EQ(t.iChunkSize, 16);
    EXPECT_EQ(t.iChunkTextureSize, 512);
    EXPECT_EQ(t.iChunkCountX, 2);
    EXPECT_EQ(t.iChunkCountZ, 2);
    EXPECT_EQ(t.oBoundingBox.max, Vector3(64.0f, 3.0f, 64.0f));
    EXPECT_EQ(t.GetChunkAt(1).iFlags, 0x100u) << "the modified bits are cleared on load";
    EXPECT_EQ(t.GetChunkAt(3).pObject->oTransform.ComputeGlobalTranslation(), ChunkPosition(1, 1));
    EXPECT_STREQ(t.GetChunkAt(2).oLightTextureName.CStr(), "l2");
    EXPECT_EQ(Anchored(t.GetChunkAt(0)), (std::vector<u32>{1, 0x11223380u, 0x445566FFu}));
    EXPECT_EQ(Anchored(t.GetChunkAt(3)), (std::vector<u32>{0, 0x778899AAu, 5, 0x01020304u}));
    EXPECT_EQ(t.GetChunkAt(0).oVegetationTable.GetValueAt(0).aAnchors[1].vPosition, Vector3(2.0f, 0.5f, -2.0f));
    EXPECT_EQ(t.GetChunkAt(0).oVegetationTable.GetValueAt(0).aAnchors[1].aZAxis[2], 127);
    float height = 0.0f;
    ASSERT_TRUE(t.GetHeight(48.0f, 16.0f, height));  // chunk 1's middle sample
    EXPECT_FLOAT_EQ(height, SampleHeight(1, 0, 1, 1));
    // Saved again, the section differs from the first only by the modified bits the load cleared.
    SectionDesc cleared = GoldenDesc();
    cleared.aChunks[1].iFlags = 0x100;
    const std::vector<u8> resaved = Framed(WriteRecord(cleared));
    EXPECT_EQ(FirstDifference(SaveTerrain(*loaded), resaved), -1);

    // Without flag 0x40 every normal is written: the one interior sample of each chunk adds its two bytes.
    scene->pTerrain->iFlags = 0x04;
    SectionDesc full = GoldenDesc();
    full.iFlags = 0x04;
    EXPECT_EQ(SaveTerrain(*scene), Framed(WriteRecord(full)));
    EXPECT_EQ(SaveTerrain(*scene).size(), golden.size() + 4 * 2);
    for (u32 c = 0; c < 4; ++c) EXPECT_EQ(scene->pTerrain->GetChunkAt(c).oGeometryMap.GetFlags() & 0x08, 0);

    // A newer version reads as this one, without a word.
    std::vector<u8> newer = golden;
    newer[4] = 37;
    LogRecorder quiet;
    Scene* again = LoadTerrain(newer);
    EXPECT_TRUE(quiet.Lines().empty());
    EXPECT_EQ(FirstDifference(SaveTerrain(*again), resaved), -1);
    again->Release();
    loaded->Release();
    scene->Release();
}

TEST(TerrainSection, EmptyTerrainsAndSections) {
    ObjectTest::SharedFactory();
    // No chunks: an all-zero box, counts 0, no records; read back the same.
    Scene* scene = new Scene;
    ASSERT_TRUE(scene->CreateTerrain());
    const std::vector<u8> bytes = SaveTerrain(*scene);
    Writer chunks;
    chunks.Vec(Vector3()), chunks.Vec(Vector3());
    chunks.U16(0), chunks.U16(0), chunks.U16(0), chunks.U8(32), chunks.U16(1024);
    const std::vector<u8> expected(chunks.aBytes);
    ASSERT_GT(bytes.size(), 9 + expected.size());
    EXPECT_EQ(std::vector<u8>(bytes.begin() + 9, bytes.begin() + 9 + expected.size()), expected);
    LogRecorder log(true);
    Scene* loaded = LoadTerrain(bytes);
    ASSERT_NE(loaded->pTerrain, nullptr);
    EXPECT_EQ(loaded->pTerrain->GetChunkCount(), 0u);
    EXPECT_EQ(loaded->pTerrain->oBoundingBox.max, Vector3());
    EXPECT_EQ(loaded->pTerrain->iChunkCountX + loaded->pTerrain->iChunkCountZ, 0);
    EXPECT_TRUE(log.Has("3 Terrain loaded (0 chunks, 0 nodes, 0 levels)"));
    EXPECT_EQ(SaveTerrain(*loaded), bytes);

    // An empty section gives no terrain, and a scene without one writes an empty section.
    Scene* bare = LoadTerrain({0, 0, 0, 0});
    EXPECT_EQ(bare->pTerrain, nullptr);
    EXPECT_EQ(SaveTerrain(*bare), (std::vector<u8>{0, 0, 0, 0}));
    bare->Release();
    loaded->Release();
    scene->Release();
}

TEST(TerrainSection, VersionGates) {
    ObjectTest::SharedFactory();
    const struct {
        u8 version;
        u32 flagsExpected;
        bool treeRead;
        u32 anchorColour;  // written 0x11223380 after the scale byte 0x40
    } cases[] = {{10, 0x10, false, 0x11223340u}, {16, 0x10, true, 0x11223340u}, {21, 0x34, true, 0x11223340u},
                 {22, 0x24, true, 0x11223340u},  {29, 0x24, true, 0x11223340u}, {30, 0x24, true, 0x11223380u},
                 {36, 0x24, true, 0x11223380u}};
    for (const auto& c : cases) {
        SectionDesc d = GoldenDesc();
        d.iVersion = c.version;
        d.iFlags = 0x24;
        d.bStoredBoxWrong = true;
        d.iRootFlags = 0x100;  // a bit the tree keeps as read: only a tree read from the record has it
        // Read by the terrain itself, which must take the record whole and exactly.
        FileTest::MemoryFile file(true);
        file.Load(WriteRecord(d));
        Terrain t;
        EXPECT_TRUE(t.Load(file)) << int(c.version);
        EXPECT_EQ(file.GetReadableSize(), 0u) << int(c.version);
        EXPECT_FALSE(file.HasReadError()) << int(c.version);
        ASSERT_EQ(t.GetChunkCount(), 4u) << int(c.version);
        EXPECT_EQ(t.iFlags, c.flagsExpected) << int(c.version);
        EXPECT_EQ(t.oBoundingBox.min, Vector3(0.0f, 1.0f, 0.0f)) << int(c.version) << ": computed from the chunks";
        EXPECT_EQ(t.oBoundingBox.max, Vector3(64.0f, 3.0f, 64.0f)) << int(c.version);
        EXPECT_EQ(t.iChunkCountX * 10 + t.iChunkCountZ, 22) << int(c.version);
        ASSERT_EQ(t.oChunkTree.GetNodeCount(), 5u) << int(c.version);
        EXPECT_EQ((t.oChunkTree.GetNodeAt(0).iFlags & 0x100) != 0, c.treeRead) << int(c.version);
        EXPECT_EQ(t.GetChunkAt(0).oVegetationTable.GetValueAt(0).aAnchors[0].iColor, c.anchorColour)
            << int(c.version);
        EXPECT_EQ(t.GetChunkAt(3).oVegetationTable.GetValueAt(1).aAnchors[0].vPosition, Vector3(4.0f, 0.5f, -4.0f))
            << int(c.version);
        EXPECT_STREQ(t.GetChunkAt(1).oLightTextureName.CStr(), c.version > 17 ? "l1" : "") << int(c.version);
        EXPECT_EQ(t.iChunkSize, c.version > 30 ? 16 : 32) << int(c.version) << ": stored from version 31";
    }
}

TEST(TerrainSection, LayerRecordsAreKeptByteForByte) {
    ObjectTest::SharedFactory();
    SectionDesc d = GoldenDesc();
    d.aChunks[1].iFlags = 0x100;  // no modified bits, which a load would clear
    d.aMaterials = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0xEE};
    d.aVegetation = {3, 0, 'v', 'e', 'g'};
    d.aRoads = {};  // an empty road record: no road layers, written back as it was
    const std::vector<u8> bytes = Framed(WriteRecord(d));
    Scene* scene = LoadTerrain(bytes);
    EXPECT_EQ(FirstDifference(SaveTerrain(*scene), bytes), -1);
    scene->Release();

    // A record kept from an older layout cannot be written under this version's number: the save fails.
    d.iVersion = 30;
    scene = LoadTerrain(Framed(WriteRecord(d)));
    LogRecorder log;
    SaveTerrain(*scene, false);
    EXPECT_TRUE(log.Has("Terrain vegetation layers read from a version 30 section cannot be written as version 36"));
    scene->Release();
}

TEST(TerrainSection, DamagedSectionsLoadCleanAndSave) {
    ObjectTest::SharedFactory();
    const std::vector<u8> record = WriteRecord(GoldenDesc());
    // Every cut of the section: what was read whole is kept, the tree is built when its record is lost.
    for (size_t cut = 0; cut < record.size(); ++cut) {
        Scene* scene = LoadTerrain(Framed(std::vector<u8>(record.begin(), record.begin() + cut)));
        EXPECT_EQ(scene->pTerrain == nullptr, cut == 0) << cut;
        if (scene->pTerrain && scene->pTerrain->GetChunkCount()) {
            EXPECT_NE(scene->pTerrain->oChunkTree.GetNodeCount(), 0u) << cut;
        }
        ExpectUsable(*scene, "cut at " + std::to_string(cut));
        scene->Release();
    }

    // Counts beyond the bytes, and a chunk repeating a vegetation key.
    const struct {
        const char* name;
        void (*damage)(SectionDesc&);
        u32 chunks;
        const char* logged;
    } cases[] = {
        {"65 535 chunks", [](SectionDesc& d) { d.iChunkCountOverride = 65535; }, 0, "0 of its 65535 chunks read"},
        {"4 G entries", [](SectionDesc& d) { d.aChunks[3].iEntryCountOverride = 0xFFFFFFFFu; }, 3,
         "3 of its 4 chunks read"},
        {"100 M anchors", [](SectionDesc& d) { d.aChunks[0].aEntries[0].iAnchorCountOverride = 100000000; }, 0,
         "0 of its 4 chunks read"},
        {"an anchor more than the record holds",
         [](SectionDesc& d) { d.aChunks[3].aEntries[1].iAnchorCountOverride = 2; }, 3, "3 of its 4 chunks read"},
        {"a record running past its section",
         [](SectionDesc& d) {
             d.aChunks[3].aEntries.clear();
             d.iChunksSectionShrink = 2;  // the last chunk's entry count straddles the section's end
         },
         3, "3 of its 4 chunks read"},
        {"a repeated key", [](SectionDesc& d) { d.aChunks[3].aEntries[1].iKey = 0; }, 4, nullptr},
    };
    for (const auto& c : cases) {
        SectionDesc d = GoldenDesc();
        c.damage(d);
        LogRecorder log;
        RecordingHeap::iLargest = 0;
        Scene* scene = nullptr;
        {
            ContainerTest::ScopedHeap heap(&RecordingHeap::Alloc, nullptr);
            scene = LoadTerrain(Framed(WriteRecord(d)));
        }
        EXPECT_LT(RecordingHeap::iLargest, 1u << 20) << c.name << ": nothing is reserved for what the bytes lack";
        ASSERT_NE(scene->pTerrain, nullptr) << c.name;
        EXPECT_EQ(scene->pTerrain->GetChunkCount(), c.chunks) << c.name;
        EXPECT_TRUE(LogRecorder::Matches(c.logged)) << c.name;
        ExpectUsable(*scene, c.name);
        if (!c.logged) {
            EXPECT_EQ(Anchored(scene->pTerrain->GetChunkAt(3)), (std::vector<u32>{0, 0x778899AAu}))
                << "the repeat's anchor is read past";
            EXPECT_EQ(scene->pTerrain->iFlags, 0x44u) << "the reader stays in step";
        }
        scene->Release();
    }

    // Chunks that make no grid: 300 on a diagonal span 300 × 300 cells, a tree of over 100 000 nodes; it is refused.
    SectionDesc diagonal = GoldenDesc();
    diagonal.iVersion = 10;  // no tree record: the tree is built from the chunks
    diagonal.aChunks.clear();
    for (int k = 0; k < 300; ++k) diagonal.aChunks.push_back(ChunkDesc{0, k, k, {}});
    {
        LogRecorder log;
        Scene* scene = LoadTerrain(Framed(WriteRecord(diagonal)));
        EXPECT_EQ(scene->pTerrain->GetChunkCount(), 300u);
        EXPECT_EQ(scene->pTerrain->oChunkTree.GetNodeCount(), 0u);
        EXPECT_TRUE(log.Has("Terrain quadtree cannot be built over 300 x 300 chunks (at most 65535 cells)"));
        float height = 0.0f;
        EXPECT_TRUE(scene->pTerrain->GetHeight(16.0f, 16.0f, height));
        EXPECT_FLOAT_EQ(height, SampleHeight(0, 0, 1, 1));
        scene->Release();
    }

    // 65 536 chunks cannot be counted in 16 bits: the save fails rather than store a count of 0.
    Scene* scene = new Scene;
    ASSERT_TRUE(scene->CreateTerrain());
    ASSERT_NE(scene->pTerrain->aChunks.AddEmpty(65536, true), (Array<TerrainChunk, 22>::kInvalidIndex));
    LogRecorder log;
    SaveTerrain(*scene, false);
    EXPECT_TRUE(log.Has("Terrain of 65536 chunks cannot be saved (at most 65535)"));
    FileTest::MemoryFile whole(true);
    EXPECT_FALSE(scene->Save(whole)) << "the scene's save fails with its terrain's";
    scene->Release();
}

TEST(TerrainSection, GeometryModifierKeepsItsHeightMapResource) {
    ObjectTest::SharedFactory();
    // A resource factory with every type's own creator (the node meshes are real meshes), over a temporary root.
    struct HeightMapWorld {
        HeightMapWorld() : sWork(oFolder / "work/") {
            Kernel::GetInstance()->SetWorkPath(String(sWork.c_str()));
            Kernel::GetInstance()->pResourceFactory = &oFactory;
        }
        ~HeightMapWorld() {
            Kernel::GetInstance()->pResourceFactory = nullptr;
            Kernel::GetInstance()->SetWorkPath(String());
        }
        ResourceTestSupport::TempFolder oFolder;
        std::string sWork;
        ResourceFactory oFactory;
    } world;
    TerrainHeightMap* map = nullptr;
    ASSERT_TRUE(TerrainHeightMap::Create(map));
    map->SetName(String("ridge"));
    ASSERT_TRUE(map->SetSize(3, 2));
    for (u16 e = 0; e < 6; ++e) map->SetValue(e % 3, e / 3, 1.5f * e);
    ASSERT_TRUE(ResourceTestSupport::WriteFile(world.sWork + "Resources/HeightMaps/ridge.hmp", "old"));
    ASSERT_TRUE(map->Save());
    map->Release();

    Scene* scene = new Scene;
    BuildGolden(*scene);
    Terrain& terrain = *scene->pTerrain;
    u32 index = 0;
    ASSERT_TRUE(terrain.AddGeometryModifier(index));
    Resource* ridge = world.oFactory.GetResource(Resource::kTypeHeightMap, String("ridge"));
    ASSERT_NE(ridge, nullptr);
    terrain.SetGeometryModifierResourceAt(index, 1, ridge);
    ridge->Release();
    terrain.AddGeometryModifierAffectedChunkAt(index, 2);
    terrain.GetChunkAt(1).iFlags = 0x100;  // no modified bits, which a load would clear
    const std::vector<u8> bytes = SaveTerrain(*scene);
    scene->Release();

    Scene* loaded = LoadTerrain(bytes);
    ASSERT_EQ(loaded->pTerrain->aGeometryModifiers.GetCount(), 1u);
    const Terrain::GeometryModifier& m = loaded->pTerrain->aGeometryModifiers[0];
    EXPECT_EQ(m.apResources[0], nullptr);
    ASSERT_NE(m.apResources[1], nullptr);
    EXPECT_EQ(m.apResources[1]->GetType(), Resource::kTypeHeightMap);
    EXPECT_STREQ(m.apResources[1]->GetName().CStr(), "ridge");
    const TerrainHeightMap* held = static_cast<const TerrainHeightMap*>(m.apResources[1]);
    EXPECT_EQ(held->GetWidth(), 3);
    EXPECT_EQ(held->GetValue(2, 1), 7.5f);
    EXPECT_EQ(m.aAffectedChunks.GetCount(), 1u);
    EXPECT_EQ(loaded->pTerrain->GetChunkCount(), 4u) << "the records after the modifiers stay in step";
    EXPECT_EQ(FirstDifference(SaveTerrain(*loaded), bytes), -1);
    loaded->Release();
}

}  // namespace TerrainSectionTest
