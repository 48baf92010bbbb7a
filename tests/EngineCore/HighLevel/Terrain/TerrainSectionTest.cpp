/*
 * Checks the terrain's section of a scene file against a second writer kept here, so the engine's
 * reader and writer are not compared merely with each other. A SectionDesc describes the section,
 * WriteRecord lays it out for a chosen version, and BuildGolden makes the same terrain through
 * engine calls. Saving that terrain must give the described bytes, and loading them must give it
 * back. Other tests change the version, cut the bytes or damage a count, then look at what was
 * kept, logged and allocated.
 */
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
    // Three signed bytes for each of the x, y and z axes, in that order; 127 stands for a
    // full-length component.
    s8 aAxes[9];
    u32 iColour;
    u8 iScale;  // written as a byte of its own before version 30
};
// One entry of a chunk's vegetation table. The key is the index of a vegetation layer, and the
// anchors are the instances placed for it.
struct EntryDesc {
    u32 iKey;
    std::vector<AnchorDesc> aAnchors;
    // When 0 or more, it is written as the count in place of the real one, while the anchors that
    // follow stay the same. This is how a count is made to disagree with its bytes.
    s64 iAnchorCountOverride = -1;
};
// A chunk is given by its place in the grid; its position, box and heights are all computed from
// the column and row.
struct ChunkDesc {
    u32 iFlags;
    int iColumn, iRow;
    std::vector<EntryDesc> aEntries;
    s64 iEntryCountOverride = -1;
};
// Layer records, each field as the engine stores it; masks as their records' bytes.
typedef std::vector<std::pair<u32, std::vector<u8>>> ChunkMasks;
// Many values differ from what a terrain holds when an old version does not store the field, such
// as operator 3 against 0 or softness 0.75 against 0. A field that was skipped or misplaced
// therefore shows up.
struct MaterialDesc {
    u8 iFirst = 0x5A, iOperator = 3, iFlags = 0x8C;
    std::string sAlbedo = "rockAlbedo", sNormal = "rockNormal";
    float afUV[4] = {0.25f, 0.5f, 2.0f, 4.0f};  // offset, then scale
    float afSlope[4] = {0.1f, 0.9f, 0.2f, 0.3f};
    float afHeight[4] = {-5.0f, 50.0f, 1.0f, 2.0f};
    float fSoftness = 0.75f;
    u16 iRelaxing = 7;
    ChunkMasks aChunks;
    std::string sName = "rock";
    u32 iColour = 0x11223344u;
};
// As with the material layer, the values differ from the defaults the version test expects: a wind
// amplitude of 0.6 against 0.2, for example.
struct VegetationDesc {
    u8 iType = 0, iFlags = 0x06;
    u32 iColour = 0x102030FFu;
    float afSize[2] = {1.5f, 2.5f};
    float fView = 80.0f, fAlphaRef = 0.4f, fDensity = 0.3f;
    float afSlope[4] = {0.05f, 0.95f, 0.5f, 0.6f};
    float afHeight[4] = {-1.0f, 30.0f, 3.0f, 4.0f};
    float afWind[2] = {0.6f, 2.0f};
    float afMixes[2] = {0.25f, 0.125f};
    float fScaleRandom = 0.35f;
    std::string sResource;  // the texture's or model's name, for types 0 and 1
    ChunkMasks aChunks;
    std::string sName = "grass";
};
// The widths 3 and 12 differ from a new layer's 2 and 8, so the version that starts to store them
// can be told apart.
struct RoadDesc {
    std::string sName = "north";
    u8 iFirst = 9, iFlags = 0x05;
    std::string sMap1 = "asphalt", sMap2 = "";
    float fValue = 1.25f;
    u32 iColour = 0xA0B0C0D0u;
    float fInner = 3.0f, fOuter = 12.0f;
    std::vector<std::pair<u8, std::vector<Vector3>>> aCurves;  // stored type, points
    // Already in stored form, 16 bits wide, while the terrain's own index list holds the full
    // number.
    std::vector<u16> aIndices;
};

// The whole section, with version 36 as its default layout. The overrides and the shrink change
// just the stored counts or sizes, not the content, so one description serves for both sound and
// damaged files.
struct SectionDesc {
    u8 iVersion = 36;
    // Bit 0x40 asks for normals on the chunks' border samples alone; WriteRecord passes it on to
    // WriteMap.
    u32 iFlags = 0x44;
    u8 iChunkSize = 16;
    u16 iChunkTextureSize = 512;
    bool bStoredBoxWrong = false;  // stores a zero box and counts, which the reader must not keep
    s64 iChunkCountOverride = -1;
    u32 iChunksSectionShrink = 0;  // bytes taken off the chunks section's stored size
    u32 iRootFlags = 0;            // the tree's root; its four leaves carry 0x02 (mesh needed)
    std::vector<ChunkDesc> aChunks;
    u32 aColours[4] = {0x010203FFu, 0x404142FFu, 0x818283FFu, 0x0A0B0CFFu};  // emissive, ambient, diffuse, specular
    std::vector<MaterialDesc> aMaterialLayers;
    std::vector<VegetationDesc> aVegetationLayers;
    std::vector<RoadDesc> aRoadLayers;
    bool bRawLayers = false;  // the three records below are written as they stand
    std::vector<u8> aMaterials, aVegetation, aRoads;
};

// Three samples a side over 32 units put the samples 16 apart, so a chunk's middle sample lies at
// its centre.
const int kSamples = 3;
const float kSide = 32.0f;

// Heights of one function over the whole terrain, so that the chunks' shared edges agree and saving changes none.
float SampleHeight(int column, int row, int i, int j) {
    // Neighbours share their edge samples, so a chunk advances the global grid by 2 and not by 3:
    // column 0 with j = 2 and column 1 with j = 0 both give gx = 2.
    const int gx = column * (kSamples - 1) + j, gz = row * (kSamples - 1) + i;
    // Gives heights of 1, 2 or 3, the range of ChunkBox. In chunk (1, 0) the middle sample has gx
    // = 3 and gz = 1, so 5 % 3 = 2 and the height is 3.
    return static_cast<float>(1 + (gx + 2 * gz) % 3);
}

// The height range is the exact range of SampleHeight, so a box computed from the samples and this
// one agree.
Box ChunkBox(int column, int row) {
    return Box(Vector3(column * kSide, 1.0f, row * kSide), Vector3((column + 1) * kSide, 3.0f, (row + 1) * kSide));
}

Vector3 ChunkPosition(int column, int row) { return Vector3(column * kSide + 16.0f, 0.0f, row * kSide + 16.0f); }

// Builds a byte record by appending. Numbers are copied in the machine's own byte order, so the
// expected files hold on a little-endian machine.
class Writer {
public:
    void U8(u8 v) { aBytes.push_back(v); }
    void U16(u16 v) { Raw(&v, 2); }
    void U32(u32 v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    // The comma operator runs its operands from left to right, so the components land in the order
    // x, y, z. The chained writes further down depend on the same rule.
    void Vec(const Vector3& v) { F32(v.x), F32(v.y), F32(v.z); }
    void Str(const std::string& s) {
        U32(static_cast<u32>(s.size()));
        aBytes.insert(aBytes.end(), s.begin(), s.end());
    }
    void Raw(const void* p, size_t n) { aBytes.insert(aBytes.end(), (const u8*)p, (const u8*)p + n); }
    // Leaves four bytes for a size that is not known yet and remembers where they are. Each Begin
    // needs its End; the positions form a stack, so sections may nest.
    void Begin() {
        aOpen.push_back(aBytes.size());
        U32(0);
    }
    void End() {
        const size_t at = aOpen.back();
        aOpen.pop_back();
        // The stored size leaves out its own four bytes: a section of two bytes takes six in the
        // record and stores 2.
        const u32 size = static_cast<u32>(aBytes.size() - at - 4);
        std::memcpy(&aBytes[at], &size, 4);
    }
    // Frames content that was built in a writer of its own, so its positions need not be known
    // here.
    void Section(const std::vector<u8>& content) {
        Begin();
        aBytes.insert(aBytes.end(), content.begin(), content.end());
        End();
    }

    std::vector<u8> aBytes;
    // Start offsets of the sections still open, innermost last.
    std::vector<size_t> aOpen;
};

// The geometry map record: 8-bit offsets from the chunk's lowest height, flat normals (x and z bytes).
void WriteMap(Writer& w, const ChunkDesc& c, bool borderOnly) {
    // The lowest height has to be known before any sample is written, because the record stores it
    // first and the samples as offsets from it.
    float low = 3.4028235e38f, high = 1.1754944e-38f;
    for (int e = 0; e < kSamples * kSamples; ++e) {
        const float h = SampleHeight(c.iColumn, c.iRow, e % kSamples, e / kSamples);
        low = h < low ? h : low;
        high = h > high ? h : high;
    }
    // In the fourth byte, 0x08 tells the reader that normals follow for border samples alone; it
    // must match the choice made in the loop below.
    w.U8(1), w.U8(kSamples), w.U8(1), w.U8(borderOnly ? 0x09 : 0x01), w.U8(0);
    w.F32(low);
    w.U16(kSamples * kSamples);
    for (int e = 0; e < kSamples * kSamples; ++e) {
        // The first index runs fastest: e = 5 gives i = 2 and j = 1, the last sample along z and
        // the middle one along x.
        const int i = e % kSamples, j = e / kSamples;
        // Offsets count hundredths of a unit: a height of 3 over a lowest height of 1 is stored as
        // 200. Heights from 1 to 3 therefore fit in a byte.
        w.U8(static_cast<u8>((SampleHeight(c.iColumn, c.iRow, i, j) - low) * 100.0f));
        const bool border = i == 0 || j == 0 || i == kSamples - 1 || j == kSamples - 1;
        // With 3 × 3 samples the centre alone is no border sample, so the border form saves two
        // bytes a chunk.
        if (!borderOnly || border) w.U8(0), w.U8(0);
    }
}

// Writes the chunks a layer covers. Versions without masks store just the chunk numbers, and a
// reader must take such chunks as fully covered.
void WriteChunkMasks(Writer& w, const ChunkMasks& chunks, bool withMasks) {
    w.U16(static_cast<u16>(chunks.size()));
    for (const auto& entry : chunks) {
        w.U16(static_cast<u16>(entry.first));
        // The mask goes in as it stands, its size byte first: {0} is a full mask and takes one
        // byte.
        if (withMasks) w.Raw(entry.second.data(), entry.second.size());
    }
}

// The three layer records in the layout of version v.
std::vector<u8> MaterialRecord(const SectionDesc& d, u8 v) {
    Writer w;
    // No colours before version 4, three from 4 to 25, and from 26 the emissive colour in front of
    // them.
    if (v >= 4) {
        if (v >= 26) w.U32(d.aColours[0]);
        w.U32(d.aColours[1]), w.U32(d.aColours[2]), w.U32(d.aColours[3]);
    }
    w.U16(static_cast<u16>(d.aMaterialLayers.size()));
    for (const MaterialDesc& m : d.aMaterialLayers) {
        w.U8(m.iFirst);
        if (v >= 6) w.U8(m.iOperator);
        w.U8(m.iFlags), w.Str(m.sAlbedo), w.Str(m.sNormal);
        for (float f : m.afUV) w.F32(f);
        // Up to version 3 three more words stand here. Their odd values would be easy to spot in a
        // neighbouring field if the reader did not step over them.
        if (v <= 3) w.U32(0xDEAD0001u), w.U32(0xDEAD0002u), w.U32(0xDEAD0003u);
        // The slope range came in two steps: version 7 stores its first three numbers and version
        // 8 adds the fourth.
        if (v >= 7) w.F32(m.afSlope[0]), w.F32(m.afSlope[1]), w.F32(m.afSlope[2]);
        if (v >= 8) w.F32(m.afSlope[3]);
        if (v >= 24) {
            for (float f : m.afHeight) w.F32(f);
            w.F32(m.fSoftness);
        }
        if (v >= 25) w.U16(m.iRelaxing);
        WriteChunkMasks(w, m.aChunks, v >= 28);
        if (v >= 15) w.Str(m.sName);
        if (v >= 16) w.U32(m.iColour);
    }
    return w.aBytes;
}

// Same idea as the material record, but with gates of its own: the masks are stored from version
// 27 here, and from 28 for material layers.
std::vector<u8> VegetationRecord(const SectionDesc& d, u8 v) {
    Writer w;
    w.U16(static_cast<u16>(d.aVegetationLayers.size()));
    for (const VegetationDesc& g : d.aVegetationLayers) {
        w.U8(g.iType), w.U8(g.iFlags), w.U32(g.iColour), w.F32(g.afSize[0]), w.F32(g.afSize[1]);
        w.F32(g.fView), w.F32(g.fAlphaRef), w.F32(g.fDensity);
        // The slope limits are stored from version 2, and the second pair of slope numbers not
        // before 21.
        if (v >= 2) w.F32(g.afSlope[0]), w.F32(g.afSlope[1]);
        if (v >= 21) w.F32(g.afSlope[2]), w.F32(g.afSlope[3]);
        if (v >= 29)
            for (float f : g.afHeight) w.F32(f);
        if (v >= 3) w.F32(g.afWind[0]), w.F32(g.afWind[1]);
        if (v >= 20) w.F32(g.afMixes[0]), w.F32(g.afMixes[1]);
        if (v >= 33) w.F32(g.fScaleRandom);
        // Types above 1 have no name field at all. For types 0 and 1 an empty name still takes its
        // four length bytes.
        if (g.iType <= 1) w.Str(g.sResource);
        WriteChunkMasks(w, g.aChunks, v >= 27);
        if (v >= 36) w.Str(g.sName);
    }
    return w.aBytes;
}

// Road layers exist from version 32, which WriteRecord checks; inside the record the one gate is
// for the two widths, stored from 35.
std::vector<u8> RoadRecord(const SectionDesc& d, u8 v) {
    Writer w;
    w.U16(static_cast<u16>(d.aRoadLayers.size()));
    for (const RoadDesc& r : d.aRoadLayers) {
        w.Str(r.sName), w.U8(r.iFirst), w.U8(r.iFlags), w.Str(r.sMap1), w.Str(r.sMap2), w.F32(r.fValue);
        w.U32(r.iColour);
        if (v > 34) w.F32(r.fInner), w.F32(r.fOuter);
        w.U16(static_cast<u16>(r.aCurves.size()));
        for (const auto& curve : r.aCurves) {
            // A curve is its type byte, a 16-bit point count and the points. The damage test finds
            // the type byte by value and overwrites the two count bytes after it.
            w.U8(curve.first), w.U16(static_cast<u16>(curve.second.size()));
            for (const Vector3& p : curve.second) w.Vec(p);
        }
        w.U16(static_cast<u16>(r.aIndices.size()));
        for (u16 index : r.aIndices) w.U16(index);
    }
    return w.aBytes;
}

// Lays out the whole record: the version byte, then framed sections for chunks, geometry
// modifiers, material layers, vegetation layers, roads and tree, and last the flags. Sections a
// version does not know are left out with their size fields.
std::vector<u8> WriteRecord(const SectionDesc& d) {
    const u8 v = d.iVersion;
    Writer w;
    w.U8(v);
    w.Begin();  // chunks
    // The override replaces the number alone; the loop below still writes the chunks that are
    // described.
    const u16 count = static_cast<u16>(d.iChunkCountOverride >= 0 ? d.iChunkCountOverride : d.aChunks.size());
    if (v >= 11) {
        w.Vec(d.bStoredBoxWrong ? Vector3() : Vector3(0.0f, 1.0f, 0.0f));
        w.Vec(d.bStoredBoxWrong ? Vector3() : Vector3(64.0f, 3.0f, 64.0f));
        w.U16(count);
        w.U16(d.bStoredBoxWrong ? 0 : 2), w.U16(d.bStoredBoxWrong ? 0 : 2);
        // The chunk size is stored from version 31 and the texture size from 34; earlier files
        // leave the terrain with its defaults.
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
        // Names carry the chunk's index, so a name read into the wrong chunk does not pass.
        w.Str("a" + std::to_string(k)), w.Str("n" + std::to_string(k));
        if (v > 17) w.Str("l" + std::to_string(k));
        w.U32(static_cast<u32>(c.iEntryCountOverride >= 0 ? c.iEntryCountOverride : c.aEntries.size()));
        for (const EntryDesc& e : c.aEntries) {
            w.U32(e.iKey);
            w.U32(static_cast<u32>(e.iAnchorCountOverride >= 0 ? e.iAnchorCountOverride : e.aAnchors.size()));
            for (const AnchorDesc& a : e.aAnchors) {
                w.Vec(a.vPosition);
                w.Raw(a.aAxes, 9);
                // Before version 30 a scale byte stands between the axes and the colour, so an old
                // anchor is one byte longer.
                if (v < 30) w.U8(a.iScale);
                w.U32(a.iColour);
            }
        }
    }
    w.End();
    u32 chunksSize = 0;
    // The chunks section's size follows the version byte, at offsets 1 to 4. Shrinking it here,
    // after End has filled it in, makes the last record run past the stated end while its bytes
    // remain.
    std::memcpy(&chunksSize, &w.aBytes[1], 4);
    chunksSize -= d.iChunksSectionShrink;
    std::memcpy(&w.aBytes[1], &chunksSize, 4);
    w.Section({0, 0});  // no geometry modifiers
    w.Section(d.bRawLayers ? d.aMaterials : MaterialRecord(d, v));
    w.Section(d.bRawLayers ? d.aVegetation : VegetationRecord(d, v));
    if (v > 31) w.Section(d.bRawLayers ? d.aRoads : RoadRecord(d, v));
    if (v > 11) {  // the tree over 2 × 2 chunks: one root, its four leaves
        w.Begin();
        // One root, which is node 0, and five nodes in all.
        w.U16(1), w.U16(0), w.U16(5);
        // The root has neither parent nor chunk, which all-one words express, and then its flags.
        // The four leaves below store the same three fields.
        w.U32(0xFFFFFFFFu), w.U32(0xFFFFFFFFu), w.U32(d.iRootFlags);
        w.Vec(Vector3(0.0f, 1.0f, 0.0f)), w.Vec(Vector3(64.0f, 3.0f, 64.0f));
        w.Str(""), w.Str("");
        if (v > 17) w.Str("");
        for (u32 child = 1; child <= 4; ++child) w.U32(child);
        // Leaves are ordered down a column first: chunks 0 to 3 are (0, 0), (1, 0), (0, 1) and (1,
        // 1), so leaf 2 holds chunk 2, at column 0 and row 1. Each names node 0 as its parent.
        for (u32 chunk : {0u, 2u, 1u, 3u}) w.U32(0), w.U32(chunk), w.U32(0x02);
        w.End();
    }
    // The flags close the record. A reader that took one byte too many or too few from anything
    // unframed before them would get them wrong, which is why several tests look at them.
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
    // The axes are the unit axes, and z is the negated x, so swapped coordinates are noticed. The
    // scale byte 0x40 shows up in the colours that versions before 30 give.
    return AnchorDesc{Vector3(x, 0.5f, -x), {127, 0, 0, 0, 127, 0, 0, 0, 127}, colour, 0x40};
}

// 2 × 2 chunks with anchors on chunks 0 and 3, and chunk 1 carrying modified bits and one other; a material layer
// over chunks 3 and 1 (a painted mask on 1), a grass layer over chunk 3 and a mesh layer over chunks 0 and 3, and a
// road layer with one curve and an index past 16 bits.
const std::vector<u8> kPaintedMask = {2, 0, 64, 128, 255};
SectionDesc GoldenDesc() {
    SectionDesc d;
    d.aChunks = {{0, 0, 0, {{1, {MakeAnchor(1.0f, 0x11223380u), MakeAnchor(2.0f, 0x445566FFu)}}}},
                 {0x11E, 1, 0, {}},
                 {0, 0, 1, {}},
                 {0, 1, 1, {{0, {MakeAnchor(3.0f, 0x778899AAu)}}, {1, {MakeAnchor(4.0f, 0x01020304u)}}}}};
    d.aMaterialLayers.resize(1);
    // Chunk 3 is listed before chunk 1, so a reader or writer that sorted the list would change
    // the bytes. Chunk 3 has the full mask, chunk 1 the painted one.
    d.aMaterialLayers[0].aChunks = {{3, {0}}, {1, kPaintedMask}};
    d.aVegetationLayers.resize(2);
    d.aVegetationLayers[0].aChunks = {{3, {0}}};
    // The second layer takes the other type whose record has a name field; both names are empty
    // here.
    d.aVegetationLayers[1].iType = 1;
    d.aVegetationLayers[1].sName = "shrubs";
    d.aVegetationLayers[1].aChunks = {{0, {0}}, {3, kPaintedMask}};
    d.aRoadLayers.resize(1);
    d.aRoadLayers[0].aCurves = {{3, {Vector3(0.0f, 2.0f, 0.0f), Vector3(10.0f, 2.0f, 5.0f), Vector3(20.0f, 2.5f, 0.0f)}}};
    // 70000 does not fit in 16 bits; 70000 - 65536 leaves 4464, the number that is stored.
    d.aRoadLayers[0].aIndices = {static_cast<u16>(70000), 12};
    return d;
}

// Gives the terrain GoldenDesc's layers through its own operations.
void BuildGoldenLayers(Terrain& terrain, const SectionDesc& d) {
    // The colours are set in the order the current version stores them, emissive first.
    terrain.SetMaterialEmissive(d.aColours[0]);
    terrain.SetMaterialAmbient(d.aColours[1]);
    terrain.SetMaterialDiffuse(d.aColours[2]);
    terrain.SetMaterialSpecular(d.aColours[3]);
    // Puts a stored mask into a map: the first byte is the side, the cells follow. For side 0
    // there is nothing to copy. An ASSERT that fails here leaves just the lambda, not the function
    // around it.
    auto paint = [](TerrainMaskMap* mask, const std::vector<u8>& record) {
        ASSERT_NE(mask, nullptr);
        ASSERT_TRUE(mask->SetSize(record[0]));
        if (record[0]) std::memcpy(mask->GetValues(), record.data() + 1, record.size() - 1);
    };
    for (const MaterialDesc& m : d.aMaterialLayers) {
        u32 l = 0;
        ASSERT_TRUE(terrain.AddMaterialLayer(l));
        terrain.aMaterialLayers[l].iFirstByte = m.iFirst;
        terrain.SetMaterialLayerOperatorAt(l, static_cast<Terrain::Operator>(m.iOperator));
        // Clears 0x04 and 0x08 so that the two setters below have to supply them: 0x8C becomes
        // 0x80 here and 0x8C again afterwards.
        terrain.aMaterialLayers[l].iFlags = m.iFlags & ~0x0C;
        terrain.SetMaterialLayerUseTerrainUVSpaceAt(l, (m.iFlags & 0x04) != 0);
        terrain.SetMaterialLayerDisappearUnderRoadsAt(l, (m.iFlags & 0x08) != 0);
        terrain.SetMaterialLayerAlbedoMapNameAt(l, String(m.sAlbedo.c_str()));
        terrain.SetMaterialLayerNormalMapNameAt(l, String(m.sNormal.c_str()));
        terrain.SetMaterialLayerUVOffsetAt(l, Vector2(m.afUV[0], m.afUV[1]));
        terrain.SetMaterialLayerUVScaleAt(l, Vector2(m.afUV[2], m.afUV[3]));
        terrain.SetMaterialLayerSlopeRangeAt(l, m.afSlope[0], m.afSlope[1], m.afSlope[2], m.afSlope[3]);
        terrain.SetMaterialLayerHeightRangeAt(l, m.afHeight[0], m.afHeight[1], m.afHeight[2], m.afHeight[3]);
        terrain.SetMaterialLayerSoftnessAt(l, m.fSoftness);
        terrain.SetMaterialLayerRelaxingIterationsAt(l, m.iRelaxing);
        terrain.SetMaterialLayerNameAt(l, String(m.sName.c_str()));
        terrain.SetMaterialLayerColorAt(l, m.iColour);
        for (const auto& entry : m.aChunks) {
            // The influence comes first, because it is what creates the layer's mask for the
            // chunk; paint then fills that mask.
            ASSERT_TRUE(terrain.AddChunkMaterialLayerInfluence(entry.first, l));
            paint(terrain.aMaterialLayers[l].oMasks.Get(entry.first), entry.second);
        }
    }
    for (const VegetationDesc& g : d.aVegetationLayers) {
        u32 l = 0;
        ASSERT_TRUE(terrain.AddVegetationLayer(l));
        terrain.SetVegetationLayerTypeAt(l, g.iType);
        // Written directly, since the flags are compared as a whole byte.
        terrain.aVegetationLayers[l].iFlags = g.iFlags;
        terrain.SetVegetationLayerGrassColorAt(l, g.iColour);
        terrain.SetVegetationLayerGrassSizeAt(l, Vector2(g.afSize[0], g.afSize[1]));
        terrain.SetVegetationLayerGrassViewDistanceAt(l, g.fView);
        terrain.SetVegetationLayerGrassAlphaRefAt(l, g.fAlphaRef);
        terrain.SetVegetationLayerGrassDensityAt(l, g.fDensity);
        terrain.SetVegetationLayerGrassSlopeRangeAt(l, g.afSlope[0], g.afSlope[1], g.afSlope[2], g.afSlope[3]);
        terrain.SetVegetationLayerGrassHeightRangeAt(l, g.afHeight[0], g.afHeight[1], g.afHeight[2], g.afHeight[3]);
        terrain.SetVegetationLayerGrassWindAmplitudeAt(l, g.afWind[0]);
        terrain.SetVegetationLayerGrassWindSpeedAt(l, g.afWind[1]);
        terrain.SetVegetationLayerGrassAlbedoMapMixAt(l, g.afMixes[0]);
        terrain.SetVegetationLayerGrassLightMapMixAt(l, g.afMixes[1]);
        terrain.SetVegetationLayerScaleRandomFactorAt(l, g.fScaleRandom);
        terrain.aVegetationLayers[l].oName = String(g.sName.c_str());
        for (const auto& entry : g.aChunks) {
            // The chunk may hold its anchors for the layer already: they are put back into the new entry.
            IntegerHashTable<TerrainChunk::VegetationInfos, 22>& table = terrain.GetChunkAt(entry.first).oVegetationTable;
            Array<TerrainChunk::EntityAnchor, 22> anchors;
            // The anchors are swapped out and back, so the entry can be made afresh without losing
            // them. Layer 0 is put back before layer 1, the order in which GoldenDesc lists chunk
            // 3's keys.
            if (table.Get(l)) anchors.Swap(table.Get(l)->aAnchors);
            table.Remove(l);
            ASSERT_TRUE(terrain.AddChunkVegetationLayerInfluence(entry.first, l));
            table.Get(l)->aAnchors.Swap(anchors);
            paint(terrain.aVegetationLayers[l].oMasks.Get(entry.first), entry.second);
        }
    }
    for (const RoadDesc& r : d.aRoadLayers) {
        u32 l = 0;
        ASSERT_TRUE(terrain.AddRoadLayer(l));
        TerrainRoadLayer& layer = terrain.aRoadLayers[l];
        terrain.SetRoadLayerNameAt(l, String(r.sName.c_str()));
        layer.iFirstByte = r.iFirst, layer.iFlags = r.iFlags, layer.fValue = r.fValue, layer.iColor = r.iColour;
        layer.oFirstMapName = String(r.sMap1.c_str()), layer.oSecondMapName = String(r.sMap2.c_str());
        terrain.SetRoadLayerInnerWidthAt(l, r.fInner);
        terrain.SetRoadLayerOuterWidthAt(l, r.fOuter);
        for (const auto& curve : r.aCurves) {
            u32 c = 0;
            // The curve keeps the type the terrain gives it, Catmull-Rom, which GoldenDesc
            // describes as stored type 3.
            ASSERT_TRUE(terrain.AddRoadLayerCurveAt(l, c));
            for (const Vector3& p : curve.second) ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(l, c, p));
        }
        // 70 000 is stored as its low 16 bits.
        layer.aIndices.Add(70000u);
        layer.aIndices.Add(12u);
    }
}

// Builds the terrain GoldenDesc describes in the scene, through the terrain's own operations.
void BuildGolden(Scene& scene) {
    // Chunks come first, then the layers, whose influences name chunks by index. The tree is built
    // last, over the finished boxes and heights.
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
        // Set directly, so that chunk 1 carries the modified bits that a load has to clear.
        chunk.iFlags = c.iFlags;
        ASSERT_TRUE(chunk.oGeometryMap.SetSize(kSamples));
        // All normals point straight up and the heights are changed afterwards without recomputing
        // them, so the stored x and z bytes are the zeros that WriteMap writes.
        chunk.oGeometryMap.Clear(0.0f, Vector3(0.0f, 1.0f, 0.0f));
        for (int i = 0; i < kSamples; ++i)
            for (int j = 0; j < kSamples; ++j)
                chunk.oGeometryMap.SetHeight(u8(i), u8(j), SampleHeight(c.iColumn, c.iRow, i, j));
        terrain.SetChunkAlbedoMapNameAt(index, String(("a" + std::to_string(k)).c_str()));
        terrain.SetChunkNormalMapNameAt(index, String(("n" + std::to_string(k)).c_str()));
        terrain.SetChunkLightMapNameAt(index, String(("l" + std::to_string(k)).c_str()));
        for (const EntryDesc& e : c.aEntries) {
            // The entry is made before any vegetation layer exists; BuildGoldenLayers later moves
            // its anchors into the entry the layer makes.
            ASSERT_TRUE(chunk.oVegetationTable.AddEmpty(e.iKey));
            for (const AnchorDesc& a : e.aAnchors) {
                TerrainChunk::EntityAnchor anchor = {};
                anchor.vPosition = a.vPosition;
                // The nine axis bytes are cut into threes, matching the single run of nine that
                // the record holds.
                std::memcpy(anchor.aXAxis, a.aAxes, 3);
                std::memcpy(anchor.aYAxis, a.aAxes + 3, 3);
                std::memcpy(anchor.aZAxis, a.aAxes + 6, 3);
                anchor.iColor = a.iColour;
                chunk.oVegetationTable.Get(e.iKey)->aAnchors.Add(anchor);
            }
        }
    }
    BuildGoldenLayers(terrain, d);
    terrain.iFlags = d.iFlags;
    terrain.SetChunkSize(d.iChunkSize);
    terrain.SetChunkTextureSize(d.iChunkTextureSize);
    terrain.RebuildChunkTree();
    // As a frame would: the root holds its mesh, as it does again once loaded.
    terrain.oChunkTree.BuildNodeMesh(terrain.oChunkTree.aRoots[0]);
}

// Returns the framed section as the scene writes it. The bytes are returned even when the save is
// expected to fail.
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
    // The scene version is the current one throughout; the terrain's own version is the first byte
    // inside the frame.
    scene->LoadTerrainData(file, Scene::kFileVersion);
    // Whatever the content, the reader must not move past the end of the bytes.
    EXPECT_LE(file.GetCursor(), framed.size());
    return scene;
}

// A heap that records the largest block asked of it and refuses any above 64 MiB.
struct RecordingHeap {
    // Static, so it lasts from one load to the next; a test sets it to 0 before each load it
    // measures.
    static inline size_t iLargest = 0;
    static void* Alloc(size_t size) {
        // Recorded before the limit is applied, so a request that is then refused still counts.
        iLargest = size > iLargest ? size : iLargest;
        return size > (64u << 20) ? nullptr : std::malloc(size);
    }
};

// The first byte at which two sections differ, or -1 when they are the same: what a failure prints.
long FirstDifference(const std::vector<u8>& a, const std::vector<u8>& b) {
    // Compares the common length first. When one is the start of the other, the answer is the
    // shorter length: 10 and 12 bytes that agree give 10.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

std::vector<u32> Anchored(const TerrainChunk& chunk) {
    // Flattens the table to one list that a test can compare at once. An entry without anchors
    // leaves just its key, so {0, 0x778899AA, 1} means that key 1 is empty.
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
    // A section may rightly load as no terrain, and then there is nothing to query.
    if (!scene.pTerrain) return;
    float height = 0.0f;
    // The queries' answers are not checked, since a cut section may have lost the chunk under the
    // point; they have to return. The save must succeed.
    scene.pTerrain->GetHeight(16.0f, 16.0f, height);
    Vector3 normal;
    scene.pTerrain->GetNormal(40.0f, 50.0f, normal);
    FileTest::MemoryFile out(true);
    EXPECT_TRUE(scene.SaveTerrainData(out)) << what;
    EXPECT_FALSE(out.HasWriteError()) << what;
}

// The engine's bytes are first compared with the test's own. After that the same golden bytes
// serve for loading, saving again, the other flag setting and a newer version number.
TEST(TerrainSection, GoldenBytesAndRoundTrip) {
    ObjectTest::SharedFactory();
    Scene* scene = new Scene;
    BuildGolden(*scene);
    const std::vector<u8> golden = Framed(WriteRecord(GoldenDesc()));
    const std::vector<u8> saved = SaveTerrain(*scene);
    // Stops here on a difference, because the steps below measure against these bytes.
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
    // Chunk 1 was written with 0x11E; the load clears 0x1E and keeps 0x100.
    EXPECT_EQ(t.GetChunkAt(1).iFlags, 0x100u) << "the modified bits are cleared on load";
    EXPECT_EQ(t.GetChunkAt(3).pObject->oTransform.ComputeGlobalTranslation(), ChunkPosition(1, 1));
    EXPECT_STREQ(t.GetChunkAt(2).oLightTextureName.CStr(), "l2");
    EXPECT_EQ(Anchored(t.GetChunkAt(0)), (std::vector<u32>{1, 0x11223380u, 0x445566FFu}));
    EXPECT_EQ(Anchored(t.GetChunkAt(3)), (std::vector<u32>{0, 0x778899AAu, 1, 0x01020304u}));
    // The second anchor was made with x = 2, so its z is -2; this shows that the reader stepped
    // over the first one exactly.
    EXPECT_EQ(t.GetChunkAt(0).oVegetationTable.GetValueAt(0).aAnchors[1].vPosition, Vector3(2.0f, 0.5f, -2.0f));
    EXPECT_EQ(t.GetChunkAt(0).oVegetationTable.GetValueAt(0).aAnchors[1].aZAxis[2], 127);
    float height = 0.0f;
    ASSERT_TRUE(t.GetHeight(48.0f, 16.0f, height));  // chunk 1's middle sample
    EXPECT_FLOAT_EQ(height, SampleHeight(1, 0, 1, 1));
    // Saved again, the section differs from the first only by the modified bits the load cleared.
    SectionDesc cleared = GoldenDesc();
    // The expected bytes are written anew with 0x100 for chunk 1, since the golden ones still hold
    // the bits that are gone.
    cleared.aChunks[1].iFlags = 0x100;
    const std::vector<u8> resaved = Framed(WriteRecord(cleared));
    EXPECT_EQ(FirstDifference(SaveTerrain(*loaded), resaved), -1);

    // Without flag 0x40 every normal is written: the one interior sample of each chunk adds its two bytes.
    scene->pTerrain->iFlags = 0x04;
    SectionDesc full = GoldenDesc();
    full.iFlags = 0x04;
    EXPECT_EQ(SaveTerrain(*scene), Framed(WriteRecord(full)));
    // Four chunks each gain the two normal bytes of their centre sample, 8 bytes in all.
    EXPECT_EQ(SaveTerrain(*scene).size(), golden.size() + 4 * 2);
    // Saving also updates the flag in the maps in memory, here taking 0x08 away again.
    for (u32 c = 0; c < 4; ++c) EXPECT_EQ(scene->pTerrain->GetChunkAt(c).oGeometryMap.GetFlags() & 0x08, 0);

    // A newer version reads as this one, without a word.
    std::vector<u8> newer = golden;
    // Byte 4 is the version, after the frame's four size bytes; 37 is one above the version
    // written here.
    newer[4] = 37;
    LogRecorder quiet;
    Scene* again = LoadTerrain(newer);
    EXPECT_TRUE(quiet.Lines().empty());
    EXPECT_EQ(FirstDifference(SaveTerrain(*again), resaved), -1);
    again->Release();
    loaded->Release();
    scene->Release();
}

// Two kinds of empty are kept apart: a terrain without chunks still has a full record, while no
// terrain at all is a section of size 0.
TEST(TerrainSection, EmptyTerrainsAndSections) {
    ObjectTest::SharedFactory();
    // No chunks: an all-zero box, counts 0, no records; read back the same.
    Scene* scene = new Scene;
    ASSERT_TRUE(scene->CreateTerrain());
    const std::vector<u8> bytes = SaveTerrain(*scene);
    Writer chunks;
    chunks.Vec(Vector3()), chunks.Vec(Vector3());
    // The chunk count, the two grid counts, then a new terrain's chunk size and texture size, 32
    // and 1024.
    chunks.U16(0), chunks.U16(0), chunks.U16(0), chunks.U8(32), chunks.U16(1024);
    const std::vector<u8> expected(chunks.aBytes);
    // Makes sure the range taken below lies inside the bytes.
    ASSERT_GT(bytes.size(), 9 + expected.size());
    // The chunks section's content starts at 9: four bytes of frame, one of version and four of
    // the section's size.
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
    // Versions 10 and 16 store no flags and expect 0x10; 21 stores 0x24 and gets 0x10 added,
    // giving 0x34; from 22 on the stored 0x24 stands. Before 30 the scale byte takes the place of
    // the colour's low byte, so 0x11223380 reads as 0x11223340.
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
        // Zeros are stored for the box and the grid counts, so the right values below can come
        // only from the chunks themselves.
        d.bStoredBoxWrong = true;
        d.iRootFlags = 0x100;  // a bit the tree keeps as read: only a tree read from the record has it
        // Read by the terrain itself, which must take the record whole and exactly.
        FileTest::MemoryFile file(true);
        file.Load(WriteRecord(d));
        Terrain t;
        EXPECT_TRUE(t.Load(file)) << int(c.version);
        // Nothing may be left over: one byte too few read would show here, and one too many as a
        // read error.
        EXPECT_EQ(file.GetReadableSize(), 0u) << int(c.version);
        EXPECT_FALSE(file.HasReadError()) << int(c.version);
        ASSERT_EQ(t.GetChunkCount(), 4u) << int(c.version);
        EXPECT_EQ(t.iFlags, c.flagsExpected) << int(c.version);
        EXPECT_EQ(t.oBoundingBox.min, Vector3(0.0f, 1.0f, 0.0f)) << int(c.version) << ": computed from the chunks";
        EXPECT_EQ(t.oBoundingBox.max, Vector3(64.0f, 3.0f, 64.0f)) << int(c.version);
        // Packs both grid counts into one number: 2 × 10 + 2 is 22.
        EXPECT_EQ(t.iChunkCountX * 10 + t.iChunkCountZ, 22) << int(c.version);
        // Five nodes in either case, whether the tree was read or built, so the node count cannot
        // tell the two apart; the root's flag below does.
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

TEST(TerrainSection, LayerRecordsFollowTheirVersions) {
    ObjectTest::SharedFactory();
    // Many of these versions stand on both sides of a gate, such as 27 and 28 for the material
    // masks or 34 and 35 for the road widths.
    for (u8 v : {2, 3, 4, 5, 6, 7, 8, 14, 15, 16, 20, 21, 24, 25, 26, 27, 28, 29, 32, 33, 34, 35, 36}) {
        SCOPED_TRACE(int(v));
        SectionDesc d = GoldenDesc();
        d.iVersion = v;
        d.aRoadLayers[0].aCurves[0].first = 1;  // a B-spline on file still loads as a road
        FileTest::MemoryFile file(true);
        file.Load(WriteRecord(d));
        Terrain t;
        LogRecorder log;
        EXPECT_TRUE(t.Load(file));
        EXPECT_EQ(file.GetReadableSize(), 0u);
        // Versions up to 16 have no flags word, so bit 0x40 can be there from 17 on.
        EXPECT_EQ(t.iFlags & 0x40, v > 16 ? 0x40u : 0u) << "the reader stays in step";

        // The section's colours: none before 4, then three, then the emissive from 26.
        const u32 defaults[4] = {0x000000FFu, 0x404040FFu, 0x808080FFu, 0x000000FFu};
        const u32 colours[4] = {t.iMaterialEmissive, t.iMaterialAmbient, t.iMaterialDiffuse, t.iMaterialSpecular};
        // Index 0 is the emissive colour. At version 5, for example, it has its default while the
        // other three come from the file.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(colours[k], (v >= 26 || (k && v >= 4)) ? d.aColours[k] : defaults[k]) << k;

        ASSERT_EQ(t.aMaterialLayers.GetCount(), 1u);
        const TerrainMaterialLayer& m = t.aMaterialLayers[0];
        const MaterialDesc& md = d.aMaterialLayers[0];
        EXPECT_EQ(m.iFirstByte, md.iFirst);
        EXPECT_EQ(m.iOperator, v >= 6 ? md.iOperator : 0);
        EXPECT_EQ(m.iFlags, md.iFlags);
        EXPECT_STREQ(m.oAlbedoMapName.CStr(), "rockAlbedo");
        EXPECT_STREQ(m.oNormalMapName.CStr(), "rockNormal");
        EXPECT_EQ(m.vUVScale.y, 4.0f);
        EXPECT_EQ(m.afSlopeRange[2], v >= 7 ? 0.2f : 0.0f);
        EXPECT_EQ(m.afSlopeRange[3], v >= 8 ? 0.3f : 0.0f);
        EXPECT_EQ(m.afHeightRange[0], v >= 24 ? -5.0f : -10000.0f);
        EXPECT_EQ(m.fSoftness, v >= 24 ? 0.75f : 0.0f);
        EXPECT_EQ(m.iRelaxingIterations, v >= 25 ? 7 : 0);
        ASSERT_EQ(m.aChunks.GetCount(), 2u);
        // Chunks 3 and 1 in that order give 3 × 10 + 1 = 31; the opposite order would give 13.
        EXPECT_EQ(m.aChunks[0] * 10 + m.aChunks[1], 31u);
        ASSERT_NE(m.oMasks.Get(1), nullptr);
        EXPECT_EQ(m.oMasks.Get(1)->GetSize(), v >= 28 ? 2 : 0) << "before 28 every chunk is fully covered";
        EXPECT_STREQ(m.oName.CStr(), v >= 15 ? "rock" : "");
        EXPECT_EQ(m.iColor, v >= 16 ? md.iColour : 0xFFFFFFFFu);
        // The load must also enter the layer in the tables of the chunks it names, and in no
        // others.
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(t.GetChunkAt(c).oMaterialTable.Get(0) != nullptr, c == 1 || c == 3) << "chunk " << c;

        ASSERT_EQ(t.aVegetationLayers.GetCount(), 2u);
        const TerrainVegetationLayer& g = t.aVegetationLayers[0];
        EXPECT_EQ(g.iFlags, 0x06);
        EXPECT_EQ(g.iGrassColor, 0x102030FFu);
        EXPECT_EQ(g.vGrassSize.y, 2.5f);
        EXPECT_EQ(g.fGrassDensity, 0.3f);
        EXPECT_EQ(g.afGrassSlopeRange[1], v >= 2 ? 0.95f : 1.0f);
        EXPECT_EQ(g.afGrassSlopeRange[3], v >= 21 ? 0.6f : 0.0f);
        EXPECT_EQ(g.afGrassHeightRange[1], v >= 29 ? 30.0f : 10000.0f);
        EXPECT_EQ(g.fGrassWindAmplitude, v >= 3 ? 0.6f : 0.2f);
        EXPECT_EQ(g.fGrassWindSpeed, v >= 3 ? 2.0f : 1.0f);
        EXPECT_EQ(g.fGrassLightMapMix, v >= 20 ? 0.125f : 0.0f);
        EXPECT_EQ(g.fScaleRandomFactor, v >= 33 ? 0.35f : 0.7f);
        EXPECT_STREQ(g.oName.CStr(), v >= 36 ? "grass" : "");
        EXPECT_STREQ(t.aVegetationLayers[1].oName.CStr(), v >= 36 ? "shrubs" : "");
        EXPECT_EQ(t.aVegetationLayers[1].iType, 1);
        // Layer 1 gives chunk 3 the painted 2 × 2 mask; before version 27 no mask is stored and
        // the size is 0.
        EXPECT_EQ(t.aVegetationLayers[1].oMasks.Get(3)->GetSize(), v >= 27 ? 2 : 0);
        // The anchors read with the chunks stay under their layers (before 30 their alpha is the scale byte).
        EXPECT_EQ(Anchored(t.GetChunkAt(3)),
                  (v >= 30 ? std::vector<u32>{0, 0x778899AAu, 1, 0x01020304u}
                           : std::vector<u32>{0, 0x77889940u, 1, 0x01020340u}));

        ASSERT_EQ(t.aRoadLayers.GetCount(), v > 31 ? 1u : 0u);
        // Versions up to 31 have no road section, so there is nothing further to check for them.
        if (v <= 31) continue;
        const TerrainRoadLayer& r = t.aRoadLayers[0];
        EXPECT_STREQ(r.oName.CStr(), "north");
        EXPECT_EQ(r.iFlags, 0x05);
        EXPECT_STREQ(r.oFirstMapName.CStr(), "asphalt");
        EXPECT_EQ(r.fValue, 1.25f);
        EXPECT_EQ(r.iColor, 0xA0B0C0D0u);
        EXPECT_EQ(r.fInnerWidth, v > 34 ? 3.0f : 2.0f);
        EXPECT_EQ(r.fOuterWidth, v > 34 ? 12.0f : 8.0f);
        ASSERT_EQ(r.aCurves.GetCount(), 1u);
        EXPECT_EQ(r.aCurves[0].GetType(), Curve3::kCurveTypeCatmullRom);
        ASSERT_EQ(r.aCurves[0].GetPointCount(), 3u);
        EXPECT_EQ(r.aCurves[0].GetPoint(2), Vector3(20.0f, 2.5f, 0.0f));
        ASSERT_EQ(r.aIndices.GetCount(), 2u);
        EXPECT_EQ(r.aIndices[0], 4464u) << "70 000 was stored as its low 16 bits";
    }
}

// Damages one thing in the layer records of a good section and checks that the layers, their masks
// and the chunks' tables still agree with each other after the load. The terrain must then save to
// bytes that load and save unchanged.
TEST(TerrainSection, DamagedLayerRecordsLoadCleanAndSaveWhatWasLoaded) {
    ObjectTest::SharedFactory();
    const struct {
        const char* name;
        // A plain function pointer, which a lambda without captures converts to; it edits the
        // description before it is written.
        void (*damage)(SectionDesc&);
        const char* logged;
        std::vector<u32> materialChunks;  // of material layer 0, when it is read
        std::vector<u32> chunk3Anchors;   // keys and colours of chunk 3's vegetation
    } cases[] = {
        {"a material chunk past the grid",
         [](SectionDesc& d) { d.aMaterialLayers[0].aChunks.insert(d.aMaterialLayers[0].aChunks.begin(), {7, kPaintedMask}); },
         "Terrain material layers name chunks that are not loaded: dropped", {3, 1}, {0, 0x778899AAu, 1, 0x01020304u}},
        {"a material chunk twice", [](SectionDesc& d) { d.aMaterialLayers[0].aChunks.push_back({3, kPaintedMask}); },
         nullptr, {3, 1}, {0, 0x778899AAu, 1, 0x01020304u}},
        {"a vegetation chunk past the grid",
         [](SectionDesc& d) { d.aVegetationLayers[1].aChunks.push_back({4, kPaintedMask}); },
         "Terrain vegetation layers name chunks that are not loaded: dropped", {3, 1}, {0, 0x778899AAu, 1, 0x01020304u}},
        {"a vegetation chunk twice", [](SectionDesc& d) { d.aVegetationLayers[0].aChunks.push_back({3, kPaintedMask}); },
         nullptr, {3, 1}, {0, 0x778899AAu, 1, 0x01020304u}},
        {"a chunk's key past the layers", [](SectionDesc& d) { d.aChunks[3].aEntries[1].iKey = 2; },
         "Terrain chunks hold vegetation of layers that do not exist: dropped", {3, 1}, {0, 0x778899AAu, 1}},
        {"65 535 material layers", [](SectionDesc&) {},
         "material layers section is damaged: 65535 layers cannot fit", {}, {0, 0x778899AAu, 1, 0x01020304u}},
        {"a curve of 65 535 points", [](SectionDesc& d) { d.aRoadLayers[0].aCurves[0].first = 0xEE; },
         "Terrain road layers section is damaged: 0 of its 1 layers read", {3, 1}, {0, 0x778899AAu, 1, 0x01020304u}},
    };
    for (const auto& c : cases) {
        SectionDesc d = GoldenDesc();
        c.damage(d);
        std::vector<u8> record = WriteRecord(d);
        // Two cases are made by hand: a layer count and a point count that the bytes cannot hold.
        if (std::string(c.name) == "65 535 material layers") {
            const std::vector<u8> materials = MaterialRecord(d, 36);
            // The material record is written once more by itself to find where it lies inside the
            // whole.
            const auto at = std::search(record.begin(), record.end(), materials.begin(), materials.end());
            ASSERT_NE(at, record.end());
            // Four colours of four bytes come first in version 36, so the 16-bit layer count is at
            // offsets 16 and 17.
            at[16] = 0xFF, at[17] = 0xFF;
        } else if (std::string(c.name) == "a curve of 65 535 points") {
            const std::vector<u8> roads = RoadRecord(d, 36);
            // The case set the curve's type to 0xEE as a marker. The search starts at the road
            // record, and the two bytes after the marker are the point count.
            const auto at = std::find(std::search(record.begin(), record.end(), roads.begin(), roads.end()), record.end(),
                                      0xEE);
            ASSERT_NE(at, record.end());
            at[1] = 0xFF, at[2] = 0xFF;
        }
        LogRecorder log;
        RecordingHeap::iLargest = 0;
        Scene* scene = nullptr;
        {
            // The block keeps the recording heap to the load alone, so the saves further down do
            // not count.
            ContainerTest::ScopedHeap heap(&RecordingHeap::Alloc, nullptr);
            scene = LoadTerrain(Framed(record));
        }
        // Under 1 MiB. Room for 65535 material layers would take about 2 MiB for their eight slope
        // and height floats alone, so a reader that trusted the count would fail here.
        EXPECT_LT(RecordingHeap::iLargest, 1u << 20) << c.name;
        ASSERT_NE(scene->pTerrain, nullptr) << c.name;
        Terrain& t = *scene->pTerrain;
        EXPECT_TRUE(LogRecorder::Matches(c.logged)) << c.name;
        EXPECT_EQ(t.iFlags, 0x44u) << c.name << ": the reader stays in step";
        EXPECT_EQ(t.GetChunkCount(), 4u) << c.name;
        std::vector<u32> listed;
        // When the material layers were refused there is no layer 0, and the list stays empty as
        // the case expects.
        for (u32 e = 0; t.aMaterialLayers.GetCount() && e < t.aMaterialLayers[0].aChunks.GetCount(); ++e)
            listed.push_back(t.aMaterialLayers[0].aChunks[e]);
        EXPECT_EQ(listed, c.materialChunks) << c.name;
        for (u32 l = 0; l < t.aMaterialLayers.GetCount(); ++l) {
            // A chunk that is dropped or repeated must not leave a mask without its list entry, or
            // an entry without its mask.
            EXPECT_EQ(t.aMaterialLayers[l].oMasks.GetCount(), t.aMaterialLayers[l].aChunks.GetCount()) << c.name;
            // Chunk 1 has the painted mask of side 2; a layer without that chunk passes.
            EXPECT_EQ(t.aMaterialLayers[l].oMasks.Get(1) ? t.aMaterialLayers[l].oMasks.Get(1)->GetSize() : 2, 2)
                << c.name;
            EXPECT_EQ(t.aMaterialLayers[l].oMasks.Get(3) ? t.aMaterialLayers[l].oMasks.Get(3)->GetSize() : 0, 0)
                << c.name << ": the first entry keeps its own mask";
        }
        for (u32 l = 0; l < t.aVegetationLayers.GetCount(); ++l) {
            EXPECT_EQ(t.aVegetationLayers[l].oMasks.GetCount(), t.aVegetationLayers[l].aChunks.GetCount()) << c.name;
        }
        if (t.aVegetationLayers.GetCount()) {
            // The repeated entry brought a painted mask of side 2, so a size of 0 shows that it
            // did not replace the first.
            EXPECT_EQ(t.aVegetationLayers[0].oMasks.Get(3)->GetSize(), 0) << c.name << ": the first entry keeps its mask";
        }
        EXPECT_EQ(Anchored(t.GetChunkAt(3)), c.chunk3Anchors) << c.name;
        // What was loaded saves, and reads back to the same bytes.
        const std::vector<u8> saved = SaveTerrain(*scene);
        // Compared with its own first save and not with the damaged bytes, since what the load
        // dropped is not written again.
        Scene* again = LoadTerrain(saved);
        EXPECT_EQ(FirstDifference(SaveTerrain(*again), saved), -1) << c.name;
        again->Release();
        scene->Release();
    }
}

// Goes through each possible cut of a good section, then through false counts, chunks that form no
// proper grid, and more chunks than the format can count.
TEST(TerrainSection, DamagedSectionsLoadCleanAndSave) {
    ObjectTest::SharedFactory();
    const std::vector<u8> record = WriteRecord(GoldenDesc());
    // Every cut of the section: what was read whole is kept, the tree is built when its record is lost.
    for (size_t cut = 0; cut < record.size(); ++cut) {
        // Framed stores the size of the shortened record, so the frame is right and the damage
        // lies inside it.
        Scene* scene = LoadTerrain(Framed(std::vector<u8>(record.begin(), record.begin() + cut)));
        // Cut 0 is an empty section and gives no terrain; from cut 1 on there is a version byte,
        // and a terrain is made.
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
        // Chunks before the damaged one are kept and the rest is lost: damage in chunk 3 leaves 3,
        // damage in chunk 0 leaves none.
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
             // Without entries the chunk's last field is its four-byte entry count, so taking 2
             // bytes off the section cuts that field in half.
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
        // The count of 100 million anchors, at 12 bytes of position alone, would ask for more than
        // 1 GB if it were believed.
        EXPECT_LT(RecordingHeap::iLargest, 1u << 20) << c.name << ": nothing is reserved for what the bytes lack";
        ASSERT_NE(scene->pTerrain, nullptr) << c.name;
        EXPECT_EQ(scene->pTerrain->GetChunkCount(), c.chunks) << c.name;
        EXPECT_TRUE(LogRecorder::Matches(c.logged)) << c.name;
        ExpectUsable(*scene, c.name);
        // The repeated key is the one case without a message. Chunk 3 then has key 0 twice on file
        // and key 1 not at all, and layer 1, which lists the chunk, gives it an empty entry for
        // key 1.
        if (!c.logged) {
            EXPECT_EQ(Anchored(scene->pTerrain->GetChunkAt(3)), (std::vector<u32>{0, 0x778899AAu, 1}))
                << "the repeat's anchor is read past; the layer's own entry is empty";
            EXPECT_EQ(scene->pTerrain->iFlags, 0x44u) << "the reader stays in step";
        }
        scene->Release();
    }

    // Chunks that make no grid: 300 on a diagonal span 300 × 300 cells, a tree of over 100 000 nodes; it is refused.
    SectionDesc diagonal = GoldenDesc();
    diagonal.iVersion = 10;  // no tree record: the tree is built from the chunks
    diagonal.aChunks.clear();
    // Chunk k lies at column k and row k, so 300 chunks span 300 × 300 = 90000 cells, over the
    // limit of 65535.
    for (int k = 0; k < 300; ++k) diagonal.aChunks.push_back(ChunkDesc{0, k, k, {}});
    {
        LogRecorder log;
        Scene* scene = LoadTerrain(Framed(WriteRecord(diagonal)));
        // The chunks are kept although no tree can be built over them.
        EXPECT_EQ(scene->pTerrain->GetChunkCount(), 300u);
        EXPECT_EQ(scene->pTerrain->oChunkTree.GetNodeCount(), 0u);
        EXPECT_TRUE(log.Has("Terrain quadtree cannot be built over 300 x 300 chunks (at most 65535 cells)"));
        float height = 0.0f;
        // A height can still be found without the tree. The point (16, 16) is chunk 0's middle
        // sample, whose height is 1.
        EXPECT_TRUE(scene->pTerrain->GetHeight(16.0f, 16.0f, height));
        EXPECT_FLOAT_EQ(height, SampleHeight(0, 0, 1, 1));
        scene->Release();
    }

    // 65 536 chunks cannot be counted in 16 bits: the save fails rather than store a count of 0.
    Scene* scene = new Scene;
    ASSERT_TRUE(scene->CreateTerrain());
    // Added straight to the array, since the count is all that this check needs.
    ASSERT_NE(scene->pTerrain->aChunks.AddEmpty(65536, true), (Array<TerrainChunk, 22>::kInvalidIndex));
    LogRecorder log;
    SaveTerrain(*scene, false);
    EXPECT_TRUE(log.Has("Terrain of 65536 chunks cannot be saved (at most 65535)"));
    FileTest::MemoryFile whole(true);
    // The scene's own save has to pass the failure on, so that a file without its terrain does not
    // count as saved.
    EXPECT_FALSE(scene->Save(whole)) << "the scene's save fails with its terrain's";
    scene->Release();
}

// A modifier holds resources in numbered slots, and the file must bring back the right one in the
// right slot. The height map goes through a real file and a real factory for this.
TEST(TerrainSection, GeometryModifierKeepsItsHeightMapResource) {
    ObjectTest::SharedFactory();
    // A resource factory with every type's own creator (the node meshes are real meshes), over a temporary root.
    struct HeightMapWorld {
        // The folder is declared before the path, and members are built in that order, so the path
        // can be made from it.
        HeightMapWorld() : sWork(oFolder / "work/") {
            Kernel::GetInstance()->SetWorkPath(String(sWork.c_str()));
            Kernel::GetInstance()->pResourceFactory = &oFactory;
        }
        ~HeightMapWorld() {
            // The kernel's pointer is cleared before the factory it points to is destroyed,
            // because members go after the destructor's body.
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
    // Value e is 1.5 × e, row by row: the last, e = 5, lies at (2, 1) and is 7.5, which is looked
    // up after the load.
    for (u16 e = 0; e < 6; ++e) map->SetValue(e % 3, e / 3, 1.5f * e);
    // A file with other content is already there, so the save has to replace it.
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
    // Slot 1 is filled and slot 0 stays empty, so a reader that packed the slots together would be
    // noticed.
    terrain.SetGeometryModifierResourceAt(index, 1, ridge);
    // Gives up the test's own reference; the terrain must hold one of its own for the save below.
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
    // The loaded terrain has to write the same bytes again, modifier included.
    EXPECT_EQ(FirstDifference(SaveTerrain(*loaded), bytes), -1);
    loaded->Release();
}

}  // namespace TerrainSectionTest
