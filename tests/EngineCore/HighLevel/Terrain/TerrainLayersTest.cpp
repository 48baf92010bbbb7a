/*
 * Tests the material and vegetation layers of a terrain, whose links to chunks are stored on both
 * sides. A layer lists the chunks it covers and keeps a mask for each, while a chunk keeps a table
 * of entries keyed by layer index. Adding, removing or swapping layers must therefore update both
 * sides, and removal renumbers the layers above the removed one. The tests compare the two sides
 * after such changes, then check the saved bytes and the reference counts of the textures and
 * models that vegetation layers hold.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ResourceTestSupport::LogRecorder;

// A namespace of its own: the test sources are built several to a unit.
namespace TerrainLayersTest {

// A terrain of `count` chunks (no grid needed by the layers).
void AddChunks(Terrain& terrain, u32 count) {
    // A failed ASSERT here leaves only this helper, not the test that called it, so the test would
    // go on with fewer chunks.
    for (u32 c = 0; c < count; ++c) {
        u32 index = 0;
        ASSERT_TRUE(terrain.AddChunk(index));
    }
}

// Lists the layer indices in the table's own order, so the comparisons in the tests depend on that
// order too.
std::vector<u32> Keys(const IntegerHashTable<TerrainChunk::MaterialInfos, 22>& table) {
    std::vector<u32> keys;
    for (u32 e = 0; e < table.GetCount(); ++e) keys.push_back(table.GetKeyAt(e));
    return keys;
}

std::vector<u32> List(const Array<u32, 22>& chunks) {
    std::vector<u32> list;
    for (u32 e = 0; e < chunks.GetCount(); ++e) list.push_back(chunks[e]);
    return list;
}

// Chunk c's material table holds L exactly when layer L lists c, and each layer's masks match its list.
void ExpectMaterialTablesMatchLists(const Terrain& t, const std::string& when) {
    // Checks every pair of chunk and layer in both directions: a table entry without a listing
    // fails just as a listing without an entry does. The masks are compared by number only, not by
    // their keys.
    for (u32 c = 0; c < t.GetChunkCount(); ++c) {
        for (u32 l = 0; l < t.aMaterialLayers.GetCount(); ++l) {
            bool listed = false;
            for (u32 e = 0; e < t.aMaterialLayers[l].aChunks.GetCount(); ++e) listed |= t.aMaterialLayers[l].aChunks[e] == c;
            EXPECT_EQ(t.GetChunkAt(c).oMaterialTable.Get(l) != nullptr, listed) << when << ": chunk " << c << " layer " << l;
        }
    }
    for (u32 l = 0; l < t.aMaterialLayers.GetCount(); ++l)
        EXPECT_EQ(t.aMaterialLayers[l].oMasks.GetCount(), t.aMaterialLayers[l].aChunks.GetCount()) << when;
}

TEST(TerrainMaterialLayers, InfluencesFollowTheChunksAndLayers) {
    ObjectTest::SharedFactory();
    Terrain t;
    AddChunks(t, 6);
    // Starts at 99 so that the 0 expected below must have been written by the call.
    u32 layer = 99;
    ASSERT_TRUE(t.AddMaterialLayer(layer));
    EXPECT_EQ(layer, 0u);
    // The tests below keep using this reference, which works because no layer is added or removed
    // after this point.
    const TerrainMaterialLayer& m = t.aMaterialLayers[0];
    EXPECT_EQ(m.iColor, 0xFFFFFFFFu);
    EXPECT_EQ(m.vUVScale.x, 1.0f);
    EXPECT_EQ(m.afHeightRange[0], -10000.0f);
    EXPECT_EQ(m.afSlopeRange[1], 1.0f);

    EXPECT_TRUE(t.AddChunkMaterialLayerInfluence(3, 0));
    // A refused repeat must leave a single list entry, mask and table entry, which the lines below
    // confirm.
    EXPECT_FALSE(t.AddChunkMaterialLayerInfluence(3, 0)) << "chunk 3 twice";
    EXPECT_EQ(List(m.aChunks), std::vector<u32>{3});
    ASSERT_EQ(m.oMasks.GetCount(), 1u);
    EXPECT_EQ(m.oMasks.Get(3)->GetSize(), 0) << "full coverage";
    EXPECT_EQ(Keys(t.GetChunkAt(3).oMaterialTable), std::vector<u32>{0});
    // Six chunks have the indices 0 to 5, so 6 is the first invalid one. The refused calls must
    // leave neither side changed.
    EXPECT_FALSE(t.AddChunkMaterialLayerInfluence(6, 0)) << "a chunk index equal to the count";
    EXPECT_FALSE(t.AddChunkMaterialLayerInfluence(2, 1)) << "a layer index equal to the count";
    EXPECT_EQ(List(m.aChunks), std::vector<u32>{3});
    EXPECT_TRUE(t.GetChunkAt(2).oMaterialTable.GetCount() == 0);

    t.RemoveChunkMaterialLayerInfluence(4, 0);  // not covered: nothing
    t.RemoveChunkMaterialLayerInfluence(3, 1);  // no such layer: nothing
    EXPECT_EQ(List(m.aChunks), std::vector<u32>{3});
    EXPECT_EQ(t.GetChunkAt(3).oMaterialTable.GetCount(), 1u);
    t.RemoveChunkMaterialLayerInfluence(3, 0);
    // The counts are unsigned, so a sum of 0 means that the list, the masks and the chunk's table
    // are all empty.
    EXPECT_EQ(m.aChunks.GetCount() + m.oMasks.GetCount() + t.GetChunkAt(3).oMaterialTable.GetCount(), 0u);

    // Setters store what they are given, and ignore a layer past the count.
    t.SetMaterialLayerSoftnessAt(0, -2.5f);
    // Only layer 0 exists, so this must not reach its softness, which stays at -2.5.
    t.SetMaterialLayerSoftnessAt(1, 9.0f);
    EXPECT_EQ(m.fSoftness, -2.5f);
    t.SetMaterialLayerUseTerrainUVSpaceAt(0, true);
    t.SetMaterialLayerDisappearUnderRoadsAt(0, true);
    // Both flags are on before this call. The 0x08 left afterwards is the one for disappearing
    // under roads, which shows that clearing one flag keeps the other.
    t.SetMaterialLayerUseTerrainUVSpaceAt(0, false);
    EXPECT_EQ(m.iFlags, 0x08);
    t.SetMaterialLayerHeightRangeAt(0, 1.0f, 2.0f, 3.0f, 4.0f);
    t.SetMaterialLayerSlopeRangeAt(1, 9.0f, 9.0f, 9.0f, 9.0f);
    EXPECT_EQ(m.afHeightRange[3], 4.0f);
    EXPECT_EQ(m.afSlopeRange[0], 0.0f);
}

// Chunk 5 is covered by all three layers, while chunks 2, 1 and 7 are each covered by one: grass,
// rock and sand in turn. A renumbering mistake therefore shows both where entries trade places and
// where an entry has to move to a free key.
TEST(TerrainMaterialLayers, RemovalAndSwapKeepTheTablesMatchingTheLists) {
    ObjectTest::SharedFactory();
    Terrain t;
    AddChunks(t, 8);
    const char* names[] = {"grass", "rock", "sand"};
    for (u32 l = 0; l < 3; ++l) {
        u32 index = 0;
        ASSERT_TRUE(t.AddMaterialLayer(index));
        t.SetMaterialLayerNameAt(index, String(names[l]));
        ASSERT_TRUE(t.AddChunkMaterialLayerInfluence(5, index));
    }
    ASSERT_TRUE(t.AddChunkMaterialLayerInfluence(1, 1));
    ASSERT_TRUE(t.AddChunkMaterialLayerInfluence(7, 2));
    // Gives this mask a size of its own so that it can be recognised after the layers are
    // renumbered.
    ASSERT_TRUE(t.aMaterialLayers[2].oMasks.Get(7)->SetSize(3));
    ASSERT_TRUE(t.AddChunkMaterialLayerInfluence(2, 0));
    EXPECT_EQ(Keys(t.GetChunkAt(5).oMaterialTable), (std::vector<u32>{0, 1, 2}));

    // Every swap, then every swap back: the tables follow the records.
    for (u32 a = 0; a < 3; ++a) {
        // Includes a equal to b, where nothing may change. Swapping the same pair twice restores
        // the starting order, so each pair is tried from the same state.
        for (u32 b = 0; b < 3; ++b) {
            t.SwapMaterialLayers(a, b);
            ExpectMaterialTablesMatchLists(t, "swap " + std::to_string(a) + " " + std::to_string(b));
            t.SwapMaterialLayers(a, b);
        }
    }
    // Sand is now layer 0 and grass layer 2, so chunk 7, covered by sand alone, has key 0 and
    // chunk 2, covered by grass alone, has key 2.
    t.SwapMaterialLayers(0, 2);
    EXPECT_STREQ(t.aMaterialLayers[0].oName.CStr(), "sand");
    EXPECT_EQ(Keys(t.GetChunkAt(7).oMaterialTable), std::vector<u32>{0});
    EXPECT_EQ(Keys(t.GetChunkAt(2).oMaterialTable), std::vector<u32>{2});
    t.SwapMaterialLayers(0, 3);  // out of range: nothing
    EXPECT_STREQ(t.aMaterialLayers[0].oName.CStr(), "sand");
    // Puts grass back at index 0, since the removal below expects the original order.
    t.SwapMaterialLayers(0, 2);

    t.RemoveMaterialLayerAt(3);  // out of range: nothing
    // Rock moves from 1 to 0 and sand from 2 to 1. Chunk 5 loses one of its three keys and keeps 0
    // and 1, and chunk 2, covered only by grass, ends with an empty table.
    t.RemoveMaterialLayerAt(0);
    ASSERT_EQ(t.aMaterialLayers.GetCount(), 2u);
    EXPECT_EQ(Keys(t.GetChunkAt(5).oMaterialTable), (std::vector<u32>{0, 1}));
    EXPECT_STREQ(t.aMaterialLayers[0].oName.CStr(), "rock");
    EXPECT_EQ(List(t.aMaterialLayers[0].aChunks), (std::vector<u32>{5, 1}));
    EXPECT_EQ(List(t.aMaterialLayers[1].aChunks), (std::vector<u32>{5, 7}));
    EXPECT_EQ(t.aMaterialLayers[1].oMasks.Get(7)->GetSize(), 3) << "the masks move with their layers";
    EXPECT_EQ(t.GetChunkAt(2).oMaterialTable.GetCount(), 0u);
    ExpectMaterialTablesMatchLists(t, "after removal");
    t.RemoveAllMaterialLayers();
    EXPECT_EQ(t.aMaterialLayers.GetCount() + t.GetChunkAt(5).oMaterialTable.GetCount(), 0u);
}

TEST(TerrainMaterialLayers, FullMasksSaveAsOneByteAndLargeIndicesRefuseTheSave) {
    ObjectTest::SharedFactory();
    Terrain t;
    AddChunks(t, 2);
    u32 layer = 0;
    ASSERT_TRUE(t.AddMaterialLayer(layer));
    ASSERT_TRUE(t.AddChunkMaterialLayerInfluence(1, 0));
    TerrainMaskMap* mask = t.aMaterialLayers[0].oMasks.Get(1);
    ASSERT_TRUE(mask->SetSize(4));
    // Fills all 4 x 4 cells with 255, which means the same full coverage as a mask of size 0.
    std::memset(mask->GetValues(), 255, 16);
    FileTest::MemoryFile file(true);
    ASSERT_TRUE(t.SaveTerrainMaterialLayers(file));
    const std::vector<u8> bytes = file.Bytes();
    // The record ends with the chunk list (count 1, chunk 1, the mask as the byte 0), the name and the colour.
    const std::vector<u8> tail = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    // Guards the subtraction from the end iterator on the next line, which needs at least 13
    // bytes.
    ASSERT_GT(bytes.size(), tail.size());
    EXPECT_EQ(std::vector<u8>(bytes.end() - tail.size(), bytes.end()), tail);
    // Saving also shrinks the mask held in memory, not just the bytes written.
    EXPECT_EQ(mask->GetSize(), 0);

    // A chunk index past 16 bits would be saved as another chunk.
    ASSERT_TRUE(TerrainMaskMap::AddChunk(t.aMaterialLayers[0].aChunks, t.aMaterialLayers[0].oMasks, 70000));
    // Must exist before the save so that it can catch the message logged by the refusal.
    LogRecorder log;
    FileTest::MemoryFile refused(true);
    EXPECT_FALSE(t.SaveTerrainMaterialLayers(refused));
    EXPECT_TRUE(log.Has("Terrain material layers cannot be saved: 70000 does not fit in 16 bits"));
}

// ---------------------------------------------------------------------------
// Vegetation layers

std::vector<u32> AnchorColours(const Terrain& t, u32 chunk, u32 layer) {
    // Gives an empty list both when the chunk has no entry for the layer and when the entry has no
    // anchors, so tests that care about the difference look at the table itself.
    std::vector<u32> colours;
    const TerrainChunk::VegetationInfos* entry = t.GetChunkAt(chunk).oVegetationTable.Get(layer);
    for (u32 a = 0; entry && a < entry->aAnchors.GetCount(); ++a) colours.push_back(entry->aAnchors[a].iColor);
    return colours;
}

TEST(TerrainVegetationLayers, InfluencesAndAnchors) {
    ObjectTest::SharedFactory();
    Terrain t;
    AddChunks(t, 5);
    u32 layer = 0;
    ASSERT_TRUE(t.AddVegetationLayer(layer));
    const TerrainVegetationLayer& g = t.aVegetationLayers[0];
    EXPECT_EQ(g.iGrassColor, 0x808080FFu);
    EXPECT_EQ(g.iGrassTextureFilteringMode, 1);
    EXPECT_EQ(g.fScaleRandomFactor, 0.7f);
    EXPECT_EQ(g.iMaxVisibleInstances, 1000000u);

    // The z axis points the negative way so that the packed bytes also show how a sign is stored.
    const Vector3 x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f), z(0.0f, 0.0f, -1.0f);
    // Anchors live in the chunk's entry for the layer, so the influence has to be added first.
    EXPECT_FALSE(t.AddChunkVegetationAnchor(2, 0, Vector3(), x, y, z, 0.5f, 0x11223360u)) << "no entry yet";
    EXPECT_TRUE(t.AddChunkVegetationLayerInfluence(2, 0));
    EXPECT_FALSE(t.AddChunkVegetationLayerInfluence(2, 0)) << "chunk 2 twice";
    EXPECT_FALSE(t.AddChunkVegetationLayerInfluence(5, 0)) << "a chunk index equal to the count";
    EXPECT_FALSE(t.AddChunkVegetationLayerInfluence(1, 1)) << "a layer index equal to the count";
    EXPECT_EQ(List(g.aChunks), std::vector<u32>{2});
    EXPECT_EQ(g.oMasks.Get(2)->GetSize(), 0);
    ASSERT_NE(t.GetChunkAt(2).oVegetationTable.Get(0), nullptr);
    EXPECT_EQ(t.GetChunkAt(2).oVegetationTable.Get(0)->aAnchors.GetCount(), 0u);
    EXPECT_EQ(t.GetChunkAt(1).oVegetationTable.GetCount(), 0u);

    // The scale replaces the colour's low byte: it is held to 0 to 1, multiplied by 255 and cut to
    // a whole number. So 0.5 gives 127.5 and then 127, 2.0 gives 255 and -0.1 gives 0.
    const struct {
        float scale;
        u8 alpha;
    } scales[] = {{0.5f, 127}, {2.0f, 255}, {1.0f, 255}, {-0.1f, 0}, {0.0f, 0}};
    for (const auto& s : scales) {
        ASSERT_TRUE(t.AddChunkVegetationAnchor(2, 0, Vector3(1.0f, 2.0f, 3.0f), x, y, z, s.scale, 0x11223360u));
        const TerrainChunk::EntityAnchor& a = t.GetChunkAt(2).oVegetationTable.Get(0)->aAnchors[0];
        // The 0x60 in the low byte of the given colour must not survive; with scale 0.5 the result
        // is 0x1122337F.
        EXPECT_EQ(a.iColor, 0x11223300u | s.alpha) << "scale " << s.scale;
        const s8 axes[9] = {a.aXAxis[0], a.aXAxis[1], a.aXAxis[2], a.aYAxis[0], a.aYAxis[1],
                            a.aYAxis[2], a.aZAxis[0], a.aZAxis[1], a.aZAxis[2]};
        // Axis components are stored as signed bytes scaled by 127, so -1 becomes -127 rather than
        // -128.
        EXPECT_EQ(std::vector<s8>(axes, axes + 9), (std::vector<s8>{127, 0, 0, 0, 127, 0, 0, 0, -127}));
        EXPECT_EQ(a.vPosition, Vector3(1.0f, 2.0f, 3.0f));
        // Empties the list so that the next scale's anchor is again at index 0.
        t.ClearChunkVegetationAnchorList(2, 0);
    }
    // Components past ±1 are held at the ends rather than wrapped.
    ASSERT_TRUE(t.AddChunkVegetationAnchor(2, 0, Vector3(), Vector3(3.0f, -3.0f, 0.5f), y, z, 1.0f, 0));
    const TerrainChunk::EntityAnchor& held = t.GetChunkAt(2).oVegetationTable.Get(0)->aAnchors[0];
    // Packs three components into one comparison. 3 and -3 are held to 127 and -127, and 0.5 gives
    // 63.5, which is cut to 63.
    EXPECT_EQ(held.aXAxis[0] * 10000 + held.aXAxis[1] * 100 + held.aXAxis[2], 127 * 10000 - 127 * 100 + 63);

    t.ClearChunkVegetationAnchorList(2, 0);
    EXPECT_EQ(t.GetChunkAt(2).oVegetationTable.Get(0)->aAnchors.GetCount(), 0u);
    EXPECT_EQ(List(g.aChunks), std::vector<u32>{2}) << "clearing keeps the influence";
    EXPECT_EQ(g.oMasks.GetCount(), 1u);
    t.RemoveChunkVegetationLayerInfluence(2, 0);
    // Unlike clearing the anchors, removing the influence drops the table entry, the list entry
    // and the mask.
    EXPECT_EQ(t.GetChunkAt(2).oVegetationTable.GetCount() + g.aChunks.GetCount() + g.oMasks.GetCount(), 0u);
}

TEST(TerrainVegetationLayers, RemovalAndSwapMoveTheAnchors) {
    ObjectTest::SharedFactory();
    Terrain t;
    AddChunks(t, 6);
    const Vector3 x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
    for (u32 l = 0; l < 2; ++l) {
        u32 index = 0;
        ASSERT_TRUE(t.AddVegetationLayer(index));
        t.aVegetationLayers[index].oName = String(l ? "trees" : "grass");
        ASSERT_TRUE(t.AddChunkVegetationLayerInfluence(4, index));
        // The product is taken before the shift, so the layers get 0x1000 and 0x2000. Scale 1 then
        // fills the low byte, giving 0x10FF and 0x20FF, which tell the anchors apart after a move.
        ASSERT_TRUE(t.AddChunkVegetationAnchor(4, index, Vector3(), x, y, z, 1.0f, 0x10u * (l + 1) << 8));
    }
    // Marks only chunk 4's entry for layer 1, so the checks below can tell whether the sort
    // position travels with the anchors.
    t.GetChunkAt(4).oVegetationTable.Get(1)->vLastSortPosition = Vector3(7.0f, 8.0f, 9.0f);

    // Layer 0 alone on chunk 1: a swap moves its anchors under 1.
    ASSERT_TRUE(t.AddChunkVegetationLayerInfluence(1, 0));
    ASSERT_TRUE(t.AddChunkVegetationAnchor(1, 0, Vector3(), x, y, z, 1.0f, 0xABCD00u));
    // Gives the layer some instances so that the swap has something to empty.
    t.aVegetationLayers[0].aInstances.AddEmpty(3, true);
    t.SwapVegetationLayers(0, 1);
    EXPECT_EQ(AnchorColours(t, 1, 1), std::vector<u32>{0xABCDFFu});
    // Asks the table directly, since an entry left behind without anchors would look the same to
    // AnchorColours.
    EXPECT_EQ(t.GetChunkAt(1).oVegetationTable.Get(0), nullptr);
    EXPECT_EQ(AnchorColours(t, 4, 0), std::vector<u32>{0x20FFu});
    EXPECT_EQ(AnchorColours(t, 4, 1), std::vector<u32>{0x10FFu});
    // Chunk 4 has entries under both keys, so a swap exchanges their anchors while each key keeps
    // its sort position. Removal, tested further down, moves the whole entry instead.
    EXPECT_EQ(t.GetChunkAt(4).oVegetationTable.Get(1)->vLastSortPosition, Vector3(7.0f, 8.0f, 9.0f))
        << "entries on both sides keep their own sort positions";
    EXPECT_STREQ(t.aVegetationLayers[0].oName.CStr(), "trees");
    EXPECT_EQ(t.aVegetationLayers[1].aInstances.GetCount(), 0u) << "the instance lists are emptied";
    t.SwapVegetationLayers(1, 2);  // out of range: nothing
    EXPECT_STREQ(t.aVegetationLayers[1].oName.CStr(), "grass");
    t.SwapVegetationLayers(0, 1);
    EXPECT_EQ(AnchorColours(t, 1, 0), std::vector<u32>{0xABCDFFu});

    // Removing layer 0 of two that both cover chunk 4: its entry for 1 becomes its entry for 0.
    t.RemoveVegetationLayerAt(2);  // out of range: nothing
    // Grass goes and trees becomes layer 0. Chunk 1 was covered by grass alone, so its table ends
    // empty.
    t.RemoveVegetationLayerAt(0);
    ASSERT_EQ(t.aVegetationLayers.GetCount(), 1u);
    EXPECT_STREQ(t.aVegetationLayers[0].oName.CStr(), "trees");
    ASSERT_EQ(t.GetChunkAt(4).oVegetationTable.GetCount(), 1u);
    EXPECT_EQ(AnchorColours(t, 4, 0), std::vector<u32>{0x20FFu});
    // The position was stored under key 1 and is now found under key 0, so renumbering carried it
    // along with the anchors.
    EXPECT_EQ(t.GetChunkAt(4).oVegetationTable.Get(0)->vLastSortPosition, Vector3(7.0f, 8.0f, 9.0f));
    EXPECT_EQ(t.GetChunkAt(1).oVegetationTable.GetCount(), 0u);
}

// A texture that counts nothing but its references.
class GrassTexture : public GFXTexture {};

TEST(TerrainVegetationLayers, RecordsByTypeAndReferencesBackAtBaseline) {
    ObjectTest::SharedFactory();
    GFXTexture* texture = new GrassTexture;
    texture->SetName(String("grass"));
    ObjectModel* model = new ObjectModel(String("tree"));
    {
        Terrain t;
        AddChunks(t, 1);
        for (u8 type : {0, 1, 2}) {
            u32 index = 0;
            ASSERT_TRUE(t.AddVegetationLayer(index));
            t.SetVegetationLayerTypeAt(index, type);
            t.SetVegetationLayerGrassTextureAt(index, texture);
            t.SetVegetationLayerMeshModelAt(index, model);
            // Setting the model it already holds must not add a reference.
            t.SetVegetationLayerMeshModelAt(index, model);  // held once
        }
        // One reference belongs to the test and one to each of the three layers.
        EXPECT_EQ(texture->GetRefCount(), 4u);
        EXPECT_EQ(model->GetRefCount(), 4u);
        // Type 0 names its texture, type 1 its model, type 2 nothing: its chunk count follows the scale factor.
        std::vector<std::vector<u8>> records;
        for (u32 l = 0; l < 3; ++l) {
            FileTest::MemoryFile file(true);
            EXPECT_TRUE(t.aVegetationLayers[l].Save(file));
            records.push_back(file.Bytes());
        }
        // The part common to all three types is 78 bytes. A name follows as a 4-byte length and
        // its characters, then the 2-byte chunk count and 4 more bytes, so the record naming
        // "grass" takes 93 bytes and the one of type 2 takes 84.
        const size_t fixed = 2 + 4 + 8 + 12 + 16 + 16 + 16 + 4;
        EXPECT_EQ(records[0].size(), fixed + 4 + 5 + 2 + 4);
        EXPECT_EQ(std::string(records[0].begin() + fixed + 4, records[0].begin() + fixed + 9), "grass");
        EXPECT_EQ(std::string(records[1].begin() + fixed + 4, records[1].begin() + fixed + 8), "tree");
        EXPECT_EQ(records[2].size(), fixed + 2 + 4);
        for (u32 l = 0; l < 3; ++l) {
            FileTest::MemoryFile file(true);
            file.Load(records[l]);
            // Lives for one pass only, so references it may take while loading are gone before the
            // counts are checked.
            TerrainVegetationLayer read;
            // Type 9 is none of the saved types, so the type read from the record has to decide
            // whether a name follows.
            read.iType = 9;
            EXPECT_TRUE(read.Load(file, 36)) << l;
            EXPECT_EQ(file.GetReadableSize(), 0u) << l;
        }
        // The counts must return to 1 here, while the terrain still exists, so the removal itself
        // has to release them.
        t.RemoveAllVegetationLayers();
        EXPECT_EQ(t.aVegetationLayers.GetCount(), 0u);
        EXPECT_EQ(texture->GetRefCount(), 1u);
        EXPECT_EQ(model->GetRefCount(), 1u);
    }
    // Drops the test's own references last, after the terrain has gone out of scope.
    texture->Release();
    model->Release();
}

}  // namespace TerrainLayersTest
