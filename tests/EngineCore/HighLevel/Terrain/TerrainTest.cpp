/*
 * Checks a terrain's chunk grid, its point and neighbour look-ups, its bounding boxes, the
 * resources it reports and the blending of borders between chunks. Tests place chunks by hand
 * through the small helpers, and ComputeBoundingBox then derives the terrain's box and chunk
 * counts, on which the grid look-ups depend. Chunk numbers follow the order of adding, so a grid
 * has to be filled along X first and then along Z. Each test calls ObjectTest::SharedFactory
 * before it creates a terrain. Output arguments often start at a marker such as 99, which shows
 * whether a failed query left them alone.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// Equals the default iChunkSize, so a cell is as wide as a fresh chunk's box.
const float kSide = 32.0f;

// Adds a chunk covering grid cell (column, row) of side 32, heights from 0 to 1.
u32 AddCellChunk(Terrain& terrain, int column, int row, float low = 0.0f, float high = 1.0f) {
    u32 index = 0;
    EXPECT_TRUE(terrain.AddChunk(index));
    // Replaces the box a fresh chunk starts with. The chunk counts do not follow from this call;
    // they need a later ComputeBoundingBox.
    terrain.SetChunkBoundingBoxAt(index, Box(Vector3(column * kSide, low, row * kSide),
                                             Vector3((column + 1) * kSide, high, (row + 1) * kSide)));
    return index;
}

// A terrain of nx × nz cells in index order.
void BuildGrid(Terrain& terrain, int nx, int nz) {
    // Rows run in the outer loop, so a cell's index is row * nx + column: with nx = 3, column 1 of
    // row 1 is chunk 4. The neighbour and containing-chunk tests rely on this numbering.
    for (int row = 0; row < nz; ++row)
        for (int column = 0; column < nx; ++column) AddCellChunk(terrain, column, row);
    // Must come after the last chunk is placed, because it derives iChunkCountX and iChunkCountZ
    // from the chunk boxes.
    terrain.ComputeBoundingBox();
}

// A resource whose modified state the test sets.
class SearchedResource : public Resource {
public:
    SearchedResource(Type type, const char* name, bool modified) : Resource(type), bModified(modified) {
        SetName(String(name));
    }
    bool HasBeenModified() const override { return bModified; }
    bool bModified;
};

// A texture whose modified state the test sets.
class SearchedTexture : public GFXTexture {
public:
    SearchedTexture(const char* name, bool modified) : bModified(modified) { SetName(String(name)); }
    bool HasBeenModified() const override { return bModified; }
    bool bModified;
};

// Turns each reference into its type number, a space and its name, such as "23 heights". Array
// order is kept, so comparing two lists checks the order of the search as well as its content.
std::vector<std::string> Listed(const Array<ResourceRef>& references) {
    std::vector<std::string> names;
    for (u32 r = 0; r < references.GetCount(); ++r)
        names.push_back(std::to_string(references[r].iType) + " " + references[r].oName.CStr());
    return names;
}

// Fills a chunk's map of side n with one height and one normal.
void FillChunkMap(Terrain& terrain, u32 index, u8 n, float height, const Vector3& normal) {
    TerrainGeometryMap& map = terrain.GetChunkAt(index).oGeometryMap;
    // A failed ASSERT returns from this helper only. The calling test carries on, with the map not
    // cleared to the given height.
    ASSERT_TRUE(map.SetSize(n));
    map.Clear(height, normal);
}

}  // namespace

TEST(Terrain, NewTerrainAndFreshChunk) {
    ObjectTest::SharedFactory();
    Terrain terrain;
    EXPECT_EQ(terrain.GetChunkCount(), 0u);
    EXPECT_EQ(terrain.oBoundingBox.min, Vector3());
    EXPECT_EQ(terrain.oBoundingBox.max, Vector3());
    const struct {
        const char* name;
        u32 value, expected;
    } fields[] = {{"count x", terrain.iChunkCountX, 0},         {"count z", terrain.iChunkCountZ, 0},
                  {"chunk size", terrain.iChunkSize, 32},       {"filtering", terrain.iTextureFilteringMode, 1},
                  {"texture size", terrain.iChunkTextureSize, 1024}, {"flags", terrain.iFlags, 0},
                  {"emissive", terrain.iMaterialEmissive, 0x000000FFu}, {"ambient", terrain.iMaterialAmbient, 0x404040FFu},
                  {"diffuse", terrain.iMaterialDiffuse, 0x808080FFu},   {"specular", terrain.iMaterialSpecular, 0x000000FFu}};
    for (const auto& field : fields) EXPECT_EQ(field.value, field.expected) << field.name;
    EXPECT_EQ(terrain.fNodeScreenSizeThreshold, 0.5f);

    // A missing final slash is added, a present one is not doubled, and an empty URL stays empty
    // instead of becoming a lone slash.
    const struct {
        const char* given;
        const char* stored;
    } urls[] = {{"http://host/terrain", "http://host/terrain/"}, {"http://host/terrain/", "http://host/terrain/"},
                {"", ""}};
    for (const auto& url : urls) {
        terrain.SetDatasURL(String(url.given));
        EXPECT_STREQ(terrain.GetDatasURL().CStr(), url.stored) << url.given;
    }

    // Starts at a value AddChunk cannot give for a first chunk, so reading 0 afterwards proves
    // that the index was written.
    u32 index = 99;
    ASSERT_TRUE(terrain.AddChunk(index));
    EXPECT_EQ(index, 0u);
    const TerrainChunk& chunk = terrain.GetChunkAt(0);
    EXPECT_EQ(chunk.iFlags, 0u);
    // A fresh chunk has a cube of side 32 centred on the origin, hence 16 either way on each axis.
    EXPECT_EQ(chunk.oBoundingBox.min, Vector3(-16.0f, -16.0f, -16.0f));
    EXPECT_EQ(chunk.oBoundingBox.max, Vector3(16.0f, 16.0f, 16.0f));
    ASSERT_NE(chunk.pObject, nullptr);
    EXPECT_TRUE(chunk.pObject->IsKindOf(0x90));
    EXPECT_FALSE(chunk.pObject->IsKindOf(Object::kTypeCamera));
}

TEST(Terrain, GridCountsFollowTheChunkBoxes) {
    ObjectTest::SharedFactory();
    Terrain square;
    BuildGrid(square, 2, 2);
    EXPECT_EQ(square.iChunkCountX, 2);
    EXPECT_EQ(square.iChunkCountZ, 2);
    EXPECT_EQ(square.oBoundingBox.max, Vector3(64.0f, 1.0f, 64.0f));

    Terrain shuffled;  // columns 0, 2, 1: column 1 no longer extends the box
    AddCellChunk(shuffled, 0, 0);
    AddCellChunk(shuffled, 2, 0);
    AddCellChunk(shuffled, 1, 0);
    shuffled.ComputeBoundingBox();
    // The largest x goes from 32 to 96 with the second chunk, and the third chunk's 64 lies inside
    // that. Only two chunks extend the box, so three chunks give a count of 2; the count depends
    // on the order of adding.
    EXPECT_EQ(shuffled.iChunkCountX, 2);

    Terrain overlapping;
    AddCellChunk(overlapping, 0, 0);
    u32 index = 0;
    overlapping.AddChunk(index);
    // The right side ends at 32.4, only 0.4 past the first chunk's 32, which stays under the 0.5
    // needed for a new column.
    overlapping.SetChunkBoundingBoxAt(index, Box(Vector3(0.4f, 0.0f, 0.0f), Vector3(32.4f, 1.0f, 32.0f)));
    overlapping.ComputeBoundingBox();
    EXPECT_EQ(overlapping.iChunkCountX, 1) << "less than 0.5 past the box adds no column";

    Terrain none;
    none.ComputeBoundingBox();
    EXPECT_EQ(none.iChunkCountX, 0);
}

// Grids 3 chunks across, numbered 0 1 2 / 3 4 5 / 6 7 8 (the 3 × 2 grid stops at 5).
TEST(Terrain, NeighboursInThreeByTwoAndThreeByThreeGrids) {
    ObjectTest::SharedFactory();
    Terrain threeByTwo, threeByThree;
    BuildGrid(threeByTwo, 3, 2);
    BuildGrid(threeByThree, 3, 3);
    // All eight neighbour queries share this signature, so one table can drive them through a
    // member pointer.
    typedef bool (Terrain::*Query)(u32, u32&) const;
    // Marks a case where no neighbour is expected, and is also the starting value of the output.
    const u32 kNo = 0xFFFFFFFFu;
    // With three chunks across, N adds 1 to the index and S takes 1 away, both along X, while E
    // adds 3 and W takes 3 away, both along Z. Diagonals add the two steps: 0 NE is 0 + 3 + 1 = 4.
    // Some refusals concern an index that exists but lies in the wrong row: 2 N would be 3, and 3
    // SE would be 5. Others leave the grid, such as 4 E, which would be 7 of 6 chunks.
    const struct {
        const char* name;
        Query query;
        u32 chunk, expected, rows = 2;
    } cases[] = {{"2 N", &Terrain::GetChunkNAdjacentChunk, 2, kNo},   {"0 N", &Terrain::GetChunkNAdjacentChunk, 0, 1},
                 {"3 S", &Terrain::GetChunkSAdjacentChunk, 3, kNo},   {"4 S", &Terrain::GetChunkSAdjacentChunk, 4, 3},
                 {"3 SE", &Terrain::GetChunkSEAdjacentChunk, 3, kNo}, {"1 SE", &Terrain::GetChunkSEAdjacentChunk, 1, 3},
                 {"4 NE", &Terrain::GetChunkNEAdjacentChunk, 4, kNo}, {"0 NE", &Terrain::GetChunkNEAdjacentChunk, 0, 4},
                 {"4 W", &Terrain::GetChunkWAdjacentChunk, 4, 1},     {"1 W", &Terrain::GetChunkWAdjacentChunk, 1, kNo},
                 {"1 E", &Terrain::GetChunkEAdjacentChunk, 1, 4},     {"4 E", &Terrain::GetChunkEAdjacentChunk, 4, kNo},
                 {"4 NW", &Terrain::GetChunkNWAdjacentChunk, 4, 2},   {"5 NW", &Terrain::GetChunkNWAdjacentChunk, 5, kNo},
                 {"5 SW", &Terrain::GetChunkSWAdjacentChunk, 5, 1},   {"3 SW", &Terrain::GetChunkSWAdjacentChunk, 3, kNo},
                 // Chunk 6 lies inside the 3 x 3 grid, but past chunk 2's edge: only the edge rule refuses it.
                 {"3 x 3: 2 NE", &Terrain::GetChunkNEAdjacentChunk, 2, kNo, 3},
                 {"3 x 3: 1 NE", &Terrain::GetChunkNEAdjacentChunk, 1, 5, 3}};
    for (const auto& c : cases) {
        const Terrain& terrain = c.rows == 3 ? threeByThree : threeByTwo;
        // Reset for each case, so a refused query passes only if the output still holds kNo
        // afterwards.
        u32 neighbour = kNo;
        EXPECT_EQ((terrain.*c.query)(c.chunk, neighbour), c.expected != kNo) << c.name;
        EXPECT_EQ(neighbour, c.expected) << c.name;
    }
    // Chunk 1 exists, yet the queries must refuse: without a count along X there is no row length
    // to tell edges by, and a step of 0 along Z would lead from chunk 0 back to itself.
    Terrain shapeless;  // chunks but no computed count along X
    AddCellChunk(shapeless, 0, 0);
    AddCellChunk(shapeless, 1, 0);
    u32 neighbour = kNo;
    EXPECT_FALSE(shapeless.GetChunkNAdjacentChunk(0, neighbour));
    EXPECT_FALSE(shapeless.GetChunkSAdjacentChunk(1, neighbour));
    EXPECT_FALSE(shapeless.GetChunkEAdjacentChunk(0, neighbour));
}

TEST(Terrain, ContainingAndNearestChunks) {
    ObjectTest::SharedFactory();
    Terrain terrain;
    BuildGrid(terrain, 2, 2);
    u32 index = 99;
    // The last argument decides whether height is ignored. At y = 500 the point is far above the
    // boxes, so it is found only with true, in column 1 of row 0. The failed call must leave index
    // at 99.
    EXPECT_FALSE(terrain.GetContainingChunk(index, Vector3(40.0f, 500.0f, 10.0f), false));
    EXPECT_EQ(index, 99u);
    EXPECT_TRUE(terrain.GetContainingChunk(index, Vector3(40.0f, 500.0f, 10.0f), true));
    EXPECT_EQ(index, 1u);
    // x = 10 falls in column 0 and z = 40 in row 1, which gives 1 * 2 + 0 = 2.
    EXPECT_TRUE(terrain.GetContainingChunk(index, Vector3(10.0f, 0.5f, 40.0f), false));
    EXPECT_EQ(index, 2u);
    // The maximum faces belong to the last column and row.
    EXPECT_TRUE(terrain.GetContainingChunk(index, Vector3(64.0f, 0.5f, 64.0f), false));
    EXPECT_EQ(index, 3u);
    EXPECT_TRUE(terrain.GetContainingChunk(index, Vector3(64.0f, 0.5f, 0.0f), false));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(terrain.GetContainingChunk(index, Vector3(64.1f, 0.5f, 0.0f), false));

    Terrain lShaped;  // three chunks of a 2 × 2 grid: the missing cell finds nothing
    AddCellChunk(lShaped, 0, 0);
    AddCellChunk(lShaped, 1, 0);
    AddCellChunk(lShaped, 0, 1);
    lShaped.ComputeBoundingBox();
    index = 99;
    // The point falls in column 1 of row 1, which would be chunk 3, while the valid indices end at
    // 2. The look-up has to fail instead of reading past the chunks.
    EXPECT_FALSE(lShaped.GetContainingChunk(index, Vector3(50.0f, 0.5f, 50.0f), false));
    EXPECT_EQ(index, 99u);

    Terrain pair;
    pair.AddChunk(index);
    pair.AddChunk(index);
    // Nearness is measured here from the chunk positions. Both are 1 away from the origin; from x
    // = 0.5 the distances are 1.5 and 0.5, so chunk 1 wins.
    pair.SetChunkPositionAt(0, Vector3(-1.0f, 0.0f, 0.0f));
    pair.SetChunkPositionAt(1, Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(pair.GetNearestChunk(index, Vector3()));
    EXPECT_EQ(index, 0u) << "a tie goes to the lower index";
    EXPECT_TRUE(pair.GetNearestChunk(index, Vector3(0.5f, 0.0f, 0.0f)));
    EXPECT_EQ(index, 1u);
    Terrain empty;
    index = 99;
    EXPECT_FALSE(empty.GetNearestChunk(index, Vector3()));
    EXPECT_EQ(index, 99u);
}

TEST(Terrain, LoweringTheHighestChunkLowersTheTerrainBox) {
    ObjectTest::SharedFactory();
    Terrain terrain;
    BuildGrid(terrain, 2, 1);
    FillChunkMap(terrain, 0, 3, 2.0f, Vector3(0.0f, 1.0f, 0.0f));
    FillChunkMap(terrain, 1, 3, 9.0f, Vector3(0.0f, 1.0f, 0.0f));
    // Changing a geometry map does not by itself refresh any box, so each chunk is updated after
    // its heights are set.
    terrain.UpdateChunkBoundingBoxAt(0);
    terrain.UpdateChunkBoundingBoxAt(1);
    EXPECT_EQ(terrain.oBoundingBox.max.y, 9.0f);
    terrain.GetChunkAt(1).oGeometryMap.Clear(-3.0f, Vector3(0.0f, 1.0f, 0.0f));
    terrain.UpdateChunkBoundingBoxAt(1);
    EXPECT_EQ(terrain.GetChunkAt(1).oBoundingBox.max.y, 1.1754944e-38f);
    // The terrain's top falls from 9 to chunk 0's height of 2. A box that only grew to take in the
    // changed chunk would stay at 9, so the other chunks have to be considered again. The chunk
    // tree's box must follow too.
    EXPECT_EQ(terrain.oBoundingBox.max.y, 2.0f);
    EXPECT_EQ(terrain.oBoundingBox.min.y, -3.0f);
    EXPECT_EQ(terrain.oChunkTree.oBoundingBox.max.y, 2.0f);
    EXPECT_EQ(terrain.oBoundingBox.max.x, 64.0f) << "x and z stay";
}

TEST(Terrain, ReferencedResourcesFollowTypeModifiedOnlyAndFlags) {
    ObjectTest::SharedFactory();
    // Built anew for every case, so flags and references from one search cannot affect the next.
    struct Setup {
        Terrain terrain;
        Setup() {
            // One root over 2 × 2 leaves.
            BuildGrid(terrain, 2, 2);
            EXPECT_TRUE(terrain.oChunkTree.Build(&terrain));
            TerrainChunkTree::Node& root = terrain.oChunkTree.GetNodeAt(0);
            root.apTextures[TerrainChunkTree::kTextureAlbedo] = new SearchedTexture("root", true);
            root.apTextures[TerrainChunkTree::kTextureLight] = new SearchedTexture("rootPlain", false);
            // A name without a loaded texture. The root's appears in none of the expected lists,
            // whereas the one given to node 1 below does.
            root.aTextureNames[TerrainChunkTree::kTextureNormal] = String("rootNameOnly");
            terrain.oChunkTree.GetNodeAt(1).aTextureNames[TerrainChunkTree::kTextureNormal] = String("nodeNormal");
            u32 layer = 0;
            EXPECT_TRUE(terrain.AddMaterialLayer(layer));
            terrain.SetMaterialLayerAlbedoMapNameAt(layer, String("matAlbedo"));
            terrain.SetMaterialLayerNormalMapNameAt(layer, String("matNormal"));
            Terrain::GeometryModifier modifier;
            modifier.apResources[1] = new SearchedResource(Resource::kTypeHeightMap, "heights", true);
            terrain.aGeometryModifiers.Add(modifier);
            EXPECT_TRUE(terrain.AddVegetationLayer(layer));
            SearchedTexture* grass = new SearchedTexture("grass", false);
            terrain.SetVegetationLayerGrassTextureAt(layer, grass);
            // Gives back the creating reference; the layer holds its own, which keeps the texture
            // alive for the search.
            grass->Release();
        }
    };
    const struct {
        const char* name;
        u32 type;
        bool modifiedOnly, skipAuthoring;
        u32 flags;
        std::vector<std::string> expected;
    } cases[] = {
        {"everything", Resource::kTypeAll, false, false, 0,
         {"1 root", "1 rootPlain", "1 nodeNormal", "23 heights", "1 matAlbedo", "1 matNormal", "1 grass"}},
        {"modified textures: no bare names", Resource::kTypeTexture, true, false, 0, {"1 root"}},
        {"height maps only", Resource::kTypeHeightMap, false, false, 0, {"23 heights"}},
        {"height maps, authoring skipped", Resource::kTypeHeightMap, false, true, 0, {}},
        {"0x80 keeps only root textures of the tree", Resource::kTypeTexture, false, true, 0x80,
         {"1 root", "1 rootPlain", "1 grass"}},
        {"meshes", Resource::kTypeMesh, false, false, 0, {}},
    };
    // The return value must be true exactly when something is listed. Asking for modified
    // resources only drops bare names, as there is no loaded object whose state could be asked,
    // and also drops the unmodified rootPlain and grass.
    for (const auto& c : cases) {
        Setup setup;
        setup.terrain.iFlags = c.flags;
        Array<ResourceRef> references;
        EXPECT_EQ(setup.terrain.SearchReferencedResources(c.type, references, c.modifiedOnly, c.skipAuthoring),
                  !c.expected.empty())
            << c.name;
        EXPECT_EQ(Listed(references), c.expected) << c.name;
    }

    Terrain terrain;
    ObjectModel* model = new ObjectModel(String("tree"));
    for (u32 layer = 0; layer < 2; ++layer) {
        // Writes the new layer's index into the loop variable itself. The loop works because that
        // index equals the number of layers added before, 0 and then 1.
        EXPECT_TRUE(terrain.AddVegetationLayer(layer));
        terrain.SetVegetationLayerTypeAt(layer, TerrainVegetationLayer::kTypeMesh);
        terrain.SetVegetationLayerMeshModelAt(layer, model);
    }
    model->Release();
    Array<ObjectModel*> models;
    EXPECT_TRUE(terrain.SearchReferencedObjectModels(Object::kTypeAll, models));
    // Two layers share the model, but it is reported once.
    ASSERT_EQ(models.GetCount(), 1u);
    EXPECT_EQ(models[0], model);
}

TEST(Terrain, UnifiedBordersMeetHalfway) {
    ObjectTest::SharedFactory();
    const Vector3 leftNormal = Vector3(0.6f, 0.8f, 0.0f), rightNormal = Vector3(0.0f, 0.8f, 0.6f);
    Terrain pair;
    BuildGrid(pair, 2, 1);
    FillChunkMap(pair, 0, 3, 10.0f, leftNormal);
    FillChunkMap(pair, 1, 3, 20.0f, rightNormal);
    const TerrainGeometryMap& left = pair.GetChunkAt(0).oGeometryMap;
    const TerrainGeometryMap& right = pair.GetChunkAt(1).oGeometryMap;
    // Read before the borders are unified, since sample (0, 0) of the right map lies on the shared
    // border and will change. Taking the normals from the maps instead of the constants includes
    // any rounding done when they were stored.
    const Vector3 sum = (left.GetNormal(0, 0) + right.GetNormal(0, 0)).Normalize();
    pair.UnifyChunksBorders();
    for (u8 i = 0; i < 3; ++i) {
        // The second sample index runs along X, so the left chunk's last column meets the right
        // chunk's first: (10 + 20) / 2 = 15. Columns away from the border keep their heights.
        EXPECT_EQ(left.GetHeight(i, 2), 15.0f) << i;
        EXPECT_EQ(right.GetHeight(i, 0), 15.0f) << i;
        EXPECT_EQ(left.GetHeight(i, 0), 10.0f) << "far edge " << i;
        EXPECT_EQ(right.GetHeight(i, 2), 20.0f) << "far edge " << i;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(left.GetNormal(i, 2)[k], sum[k], 1.0f / 127.0f) << i;
            // The two sides must match exactly, not just within the tolerance, or the lighting
            // would show a seam.
            EXPECT_EQ(left.GetNormal(i, 2)[k], right.GetNormal(i, 0)[k]) << i;
        }
    }

    // 2 × 2 chunks of 3 × 3 samples: the inner corner is pulled together step by step, not to one value.
    Terrain square;
    BuildGrid(square, 2, 2);
    const float heights[] = {0.0f, 4.0f, 8.0f, 12.0f};
    for (u32 c = 0; c < 4; ++c) FillChunkMap(square, c, 3, heights[c], Vector3(0.0f, 1.0f, 0.0f));
    square.UnifyChunksBorders();
    auto height = [&](u32 chunk, u8 i, u8 j) { return square.GetChunkAt(chunk).oGeometryMap.GetHeight(i, j); };
    // The corner values match averaging in pairs, chunk by chunk, along X and then along Z. From
    // 0, 4, 8, 12: 0-1 gives 2, 0-2 gives 5, 1-0 gives 3.5, 1-3 gives 7.75, 2-3 gives 6.375, 2-0
    // gives 4.9375, 3-2 gives 5.65625 and 3-1 gives 6.703125. Another visiting order would change
    // these numbers.
    EXPECT_EQ(height(0, 2, 2), 4.9375f);
    EXPECT_EQ(height(1, 2, 0), 6.703125f);
    EXPECT_EQ(height(2, 0, 2), 5.65625f);
    EXPECT_EQ(height(3, 0, 0), 6.703125f);
    // Away from the corner a sample has one partner only, so visiting the pair again from the
    // other side changes nothing: (0 + 4) / 2 stays 2.
    EXPECT_EQ(height(0, 1, 2), 2.0f) << "edge 0-1 away from the corner";
    EXPECT_EQ(height(2, 1, 2), 10.0f) << "edge 2-3 away from the corner";
    EXPECT_EQ(height(0, 2, 1), 4.0f) << "edge 0-2 away from the corner";
    EXPECT_EQ(height(3, 0, 1), 8.0f) << "edge 1-3 away from the corner";
    EXPECT_EQ(height(0, 0, 0), 0.0f) << "outer corner";

    Terrain single;
    BuildGrid(single, 1, 1);
    FillChunkMap(single, 0, 3, 7.0f, leftNormal);
    // With no neighbours every sample has to keep its height, edges included.
    single.UnifyChunksBorders();
    for (u8 i = 0; i < 3; ++i)
        for (u8 j = 0; j < 3; ++j) EXPECT_EQ(single.GetChunkAt(0).oGeometryMap.GetHeight(i, j), 7.0f);

    // A neighbour of another size is left out, not read or written past its samples.
    Terrain mixed;
    BuildGrid(mixed, 2, 1);
    FillChunkMap(mixed, 0, 5, 10.0f, leftNormal);
    FillChunkMap(mixed, 1, 2, 20.0f, rightNormal);
    mixed.UnifyChunksBorders();
    // Maps of 5 and 2 samples a side have no matching border samples, so both keep their heights
    // instead of meeting at 15.
    EXPECT_EQ(mixed.GetChunkAt(0).oGeometryMap.GetHeight(4, 4), 10.0f);
    EXPECT_EQ(mixed.GetChunkAt(1).oGeometryMap.GetHeight(1, 0), 20.0f);
}
