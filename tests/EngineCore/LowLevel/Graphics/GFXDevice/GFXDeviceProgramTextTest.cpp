#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXProgramTextWriter.h"
#include "GenericProgramTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

std::string ReadGolden(const std::string& name) {
    std::ifstream file(std::string(VELTANE_TEST_DATA) + "/programs/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Compares a text with its golden file line by line, so that a failure names the first line that differs; the
// golden files end in "END" without a newline, as the texts do.
void ExpectGolden(const char* text, const std::string& name) {
    ASSERT_NE(nullptr, text) << name;
    const std::string golden = ReadGolden(name);
    const std::vector<std::string> expected = Lines(golden);
    const std::vector<std::string> actual = Lines(text);
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i)
        ASSERT_EQ(expected[i], actual[i]) << name << " line " << i + 1;
    EXPECT_EQ(expected.size(), actual.size()) << name;
    EXPECT_EQ(golden, std::string(text)) << name;
}

bool HasLine(const char* text, const std::string& line) {
    for (const std::string& l : Lines(text))
        if (l == line) return true;
    return false;
}

size_t CountLinesStartingWith(const char* text, const std::string& prefix) {
    size_t count = 0;
    for (const std::string& l : Lines(text)) count += l.compare(0, prefix.size(), prefix) == 0;
    return count;
}

size_t CountLinesEndingWith(const char* text, const std::string& suffix) {
    size_t count = 0;
    for (const std::string& l : Lines(text))
        count += l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0;
    return count;
}

// A device without GL with the capabilities the texts depend on.
class ProgramTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        oDevice.oCaps.iMaxTextureUnits = 4;
        oDevice.oCaps.iVPMaxLocalParameters = 192;
        oDevice.oCaps.bVertexPrograms = true;
        oDevice.oCaps.bFragmentPrograms = true;
    }
    u32 VertexID(const GFXDevice::VPUConfig& config) const { return oDevice.GetGenericVertexProgramID(config); }
    u32 FragmentID(const GFXDevice::FPUConfig& config) const { return oDevice.GetGenericFragmentProgramID(config); }

    GFXDevice oDevice;
};

TEST_F(ProgramTextTest, VertexTextsMatchTheirGoldenFiles) {
    struct Case {
        const char* pGolden;
        u32 iUnits;
        u32 iIdentifier;
        u16 iBones;
    };
    const Case cases[] = {
        // Transform, emission, alpha 1.0, aTexCoord0 into every output.
        {"vp_identity.txt", 4, 0, 0},
        // Stage 0 the lightmap coordinates (set 0), stage 1 set 1, stage 2 set 2.
        {"vp_lightmap_second_set.txt", 4, 1u << 22 | 1u << 26, 0},
        // Sphere map on stage 2 and eye planes on stage 3 still ask for the eye position and normal.
        {"vp_two_units.txt", 2, 1u << 15 | 3u << 18 | 1u << 20, 0},
        // One directional and one point light per vertex, with height fog, vertex colour and stage 0 object planes
        // through a matrix.
        {"vp_lit_fog.txt", 4, 1u << 3 | 1u << 5 | 1u << 7 | 1u << 24 | 1u << 25 | 2u << 9 | 1u << 11, 0},
        // Two influences handed to per-pixel lighting with a tangent frame: 192 - 4 - 3 - 5 - 1 locals = 59 bones.
        {"vp_skinned_tangent_frame.txt", 4, 2u | 1u << 3 | 1u << 8 | 1u << 21, 59},
    };
    for (const Case& c : cases) {
        oDevice.oCaps.iMaxTextureUnits = c.iUnits;
        u16 palette = 0xFFFF;
        ExpectGolden(oDevice.GenGenericProgramString_ARBVP(c.iIdentifier, &palette), c.pGolden);
        EXPECT_EQ(c.iBones, palette) << c.pGolden;
    }
}

TEST_F(ProgramTextTest, PaletteTakesTheLocalsLeftAndStopsAt64Bones) {
    struct Case {
        u32 iLocals;
        u32 iIdentifier;
        u16 iBones;
        const char* pLine;
    };
    const Case cases[] = {
        {192, 4, 62, "PARAM mMat[] = { program.local[2..187] };"},  // 192 - 5 - 1 = 186 locals
        {300, 4, 64, "PARAM mMat[] = { program.local[2..193] };"},
        {9, 1, 1, "PARAM mMat[] = { program.local[2..4] };"},
        // Below three locals left there is no palette at all.
        {8, 1, 0, nullptr},
        // Per-vertex lights take their share: 192 - 4 - 3 - 5 - 1 - 2 - 3 - 2 = 172.
        {192, 4 | 1u << 3 | 1u << 5, 57, "PARAM mMat[] = { program.local[2..172] };"},
        // No skinning, no palette, whatever the locals.
        {300, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        oDevice.oCaps.iVPMaxLocalParameters = c.iLocals;
        u16 bones = 0xFFFF;
        const char* text = oDevice.GenGenericProgramString_ARBVP(c.iIdentifier, &bones);
        EXPECT_EQ(c.iBones, bones) << c.iLocals;
        if (c.pLine)
            EXPECT_TRUE(HasLine(text, c.pLine)) << c.pLine << "\n" << text;
        else
            EXPECT_EQ(0u, CountLinesStartingWith(text, "PARAM mMat")) << text;
    }
    // The size is optional.
    EXPECT_NE(nullptr, oDevice.GenGenericProgramString_ARBVP(4, nullptr));
}

TEST_F(ProgramTextTest, SkinningAppliesEveryInfluenceWithItsOwnWeight) {
    oDevice.oCaps.iVPMaxLocalParameters = 256;
    for (u32 influences = 1; influences <= 4; ++influences) {
        const char* text = oDevice.GenGenericProgramString_ARBVP(influences | 1u << 3, nullptr);
        EXPECT_EQ(influences, CountLinesStartingWith(text, "ARL a0.x,")) << influences;
        // Position and normal rows of every influence; the later ones accumulate by their weight.
        EXPECT_EQ(3 * influences, CountLinesEndingWith(text, "],   aPosition;")) << influences;
        EXPECT_EQ(3 * influences, CountLinesEndingWith(text, "],   aNormal;")) << influences;
        EXPECT_TRUE(HasLine(text, "MUL rObjPos,      rObjPos,            aWeight.x;"));
        const char components[] = "xyzw";
        for (u32 k = 1; k < influences; ++k) {
            EXPECT_TRUE(HasLine(text, std::string("ARL a0.x,       rTmp1.") + components[k] + ";"));
            EXPECT_TRUE(HasLine(text, std::string("MAD rObjPos,    rTmp3,              aWeight.") + components[k] +
                                          ",     rObjPos;"));
            EXPECT_TRUE(HasLine(text, std::string("MAD rTmp4,    rTmp3,              aWeight.") + components[k] +
                                          ",     rTmp4;"));
        }
    }
    // An identifier that names more than four influences reads only the four components there are.
    const char* text = oDevice.GenGenericProgramString_ARBVP(7, nullptr);
    EXPECT_EQ(4u, CountLinesStartingWith(text, "ARL a0.x,"));
}

TEST_F(ProgramTextTest, FragmentTextsMatchTheirGoldenFiles) {
    struct Case {
        const char* pGolden;
        u32 iIdentifier;
    };
    const Case cases[] = {
        // White surface, 2 x (ambient + vertex colour), alpha the ambient alpha.
        {"fp_vertex_color.txt", 0x100},
        // Lightmap on unit 0, base on 1, effect on 2; the lightmap joins the sum before the product.
        {"fp_modulate_lightmap.txt", 2 | 0x100 | 1u << 21},
        // The effect map read on the base unit, the base map on the effect unit.
        {"fp_distortion.txt", 5 | 0x100},
        // Two directional and one point light with a specular term, no normal map: the point light is named 2 and
        // reads locals 11 and 12.
        {"fp_lights_specular.txt", 1 | 0x100 | 2u << 10 | 1u << 12 | 1u << 17},
        // One point light through a two-channel normal map with a specular map, a Fresnel colour and opacity,
        // and the overlay effect.
        {"fp_normal_map_fresnel_overlay.txt",
         9 | 0x100 | 1u << 12 | 1u << 14 | 1u << 15 | 1u << 17 | 1u << 22 | 1u << 24 | 1u << 25},
    };
    for (const Case& c : cases) ExpectGolden(oDevice.GenGenericProgramString_ARBFP(c.iIdentifier), c.pGolden);
}

TEST_F(ProgramTextTest, FragmentAlphaFollowsTheFresnelModeAndTheBaseAlpha) {
    struct Case {
        const char* pName;
        u32 iIdentifier;
        std::vector<std::string> aLines;
    };
    const u32 base = 1 | 0x100;
    const Case cases[] = {
        {"texture alpha", base, {"MUL_SAT result.color.a, rOut0.a, uFPAmbient.a;"}},
        {"opacity", base | 1u << 24,
         {"MUL_SAT rOut0.a, rOut0.a, uFPAmbient.a;", "LRP result.color.a, rFresnelTerm.x, rOut0.a, uFPConstant1.z;"}},
        // Both bits are how the material stores the inverse mode.
        {"both bits: inverse", base | 1u << 24 | 1u << 26,
         {"MUL_SAT rOut0.a, rOut0.a, uFPAmbient.a;", "LRP result.color.a, rFresnelTerm.x, uFPConstant1.z, rOut0.a;"}},
        {"ambient", 6 | 0x100 | 1u << 23, {"MOV result.color.a, uFPAmbient.a;"}},
        {"ambient, opacity", 6 | 0x100 | 1u << 23 | 1u << 24,
         {"LRP result.color.a, rFresnelTerm.x, uFPAmbient.a, uFPConstant1.z;"}},
        {"ambient, inverse", 6 | 0x100 | 1u << 23 | 1u << 24 | 1u << 26,
         {"LRP result.color.a, rFresnelTerm.x, uFPConstant1.z, uFPAmbient.a;"}},
        {"overlay, ambient", 9 | 0x100 | 1u << 23,
         {"MOV rOut0.a, uFPAmbient.a;", "MOV result.color.a, uFPAmbient.a;", "MUL_SAT rOut0.rgb, rOut0, uFPConstant1.x;",
          "LRP  result.color.rgb, rOut0.a, rOut0, rOverlayMap;"}},
        {"overlay, inverse", 9 | 0x100 | 1u << 24 | 1u << 26,
         {"LRP rOut0.a, rFresnelTerm.x, uFPConstant1.z, rOut0.a;", "MOV result.color.a, rOut0.a;"}},
        {"burst by base alpha with intensity", 7 | 0x100 | 1u << 23 | 1u << 28,
         {"MUL rOut0.a, rOut0.w, uFPEffectParams.x;", "MAD_SAT rOut0.rgb, rOut0.w, rBurstMap, rOut0;",
          "MOV result.color.a, uFPAmbient.a;"}},
        {"burst", 7 | 0x100, {"ADD_SAT rOut0.rgb, rBurstMap, rOut0;", "MUL_SAT result.color.a, rOut0.a, uFPAmbient.a;"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = Lines(oDevice.GenGenericProgramString_ARBFP(c.iIdentifier));
        // The lines come in this order, right before the final colour.
        size_t at = 0;
        for (const std::string& line : c.aLines) {
            while (at < lines.size() && lines[at] != line) ++at;
            EXPECT_LT(at, lines.size()) << c.pName << ": " << line;
        }
        EXPECT_EQ("END", lines.back()) << c.pName;
    }
}

TEST_F(ProgramTextTest, TextureUnitsFollowTheLightmapAndTheSurfaceMaps) {
    struct Case {
        const char* pName;
        u32 iIdentifier;
        std::vector<std::string> aLines;
    };
    const u32 lit = 0x100 | 1u << 10 | 1u << 15 | 1u << 14 | 1u << 17;  // one light, normal and specular maps
    const Case cases[] = {
        {"no base: normal map on 0", lit,
         {"TEX rEyeSpaceNormal, fragment.texcoord[0], texture[0], 2D;",
          "TEX  rSpecularMap, fragment.texcoord[1], texture[1], 2D;"}},
        {"base only", lit | 1,
         {"TXP  rOut0, rBaseUV, texture[0], 2D;", "TEX rEyeSpaceNormal, fragment.texcoord[1], texture[1], 2D;",
          "TEX  rSpecularMap, fragment.texcoord[2], texture[2], 2D;"}},
        {"lightmap, decal, base UVs", lit | 4 | 1u << 21 | 1u << 18 | 1u << 19,
         {"TEX  rLightMap, fragment.texcoord[0], texture[0], 2D;", "TXP  rOut0, rBaseUV, texture[1], 2D;",
          "TXP  rTmp0, fragment.texcoord[2], texture[2], 2D;", "TEX rEyeSpaceNormal, rBaseUV, texture[3], 2D;",
          "TEX  rSpecularMap, rBaseUV, texture[4], 2D;"}},
        // Without lights the normal map is not read and the Fresnel term uses the interpolated normal.
        {"unlit Fresnel", 1 | 0x100 | 1u << 15 | 1u << 25,
         {"ATTRIB vNormal = fragment.texcoord[4];", "DP3_SAT rFresnelTerm.x, rEyeSpaceNormal, uFPConstant1.zzww;"}},
    };
    for (const Case& c : cases) {
        const char* text = oDevice.GenGenericProgramString_ARBFP(c.iIdentifier);
        for (const std::string& line : c.aLines) EXPECT_TRUE(HasLine(text, line)) << c.pName << ": " << line << "\n" << text;
    }
}

TEST_F(ProgramTextTest, LargestTextsComeOutWholePastTheOldFixedBuffer) {
    oDevice.oCaps.iVPMaxLocalParameters = 4096;
    const char* vertex = oDevice.GenGenericProgramString_ARBVP(VertexID(GenericProgramTable::LargestVertex()), nullptr);
    ASSERT_NE(nullptr, vertex);
    const size_t length = std::strlen(vertex);
    EXPECT_GT(length, 8192u);
    EXPECT_EQ(oDevice.oVertexProgramText.GetSize(), length + 1);
    EXPECT_EQ(0, std::strcmp(vertex + length - 4, "\nEND"));
    // Two sphere maps through matrices per stage and all six lights are all there.
    EXPECT_EQ(4u, CountLinesStartingWith(vertex, "RCP rTmp2,    uVPConstant0.y;"));
    EXPECT_EQ(3u, CountLinesStartingWith(vertex, "SUB rTmp4, uVPLight"));

    const char* fragment = oDevice.GenGenericProgramString_ARBFP(FragmentID(GenericProgramTable::LargestFragment()));
    ASSERT_NE(nullptr, fragment);
    const size_t fragmentLength = std::strlen(fragment);
    EXPECT_EQ(0, std::strcmp(fragment + fragmentLength - 4, "\nEND"));
    EXPECT_EQ(15u, CountLinesStartingWith(fragment, "PARAM  uFPLight"));
    EXPECT_TRUE(HasLine(fragment, "PARAM  uFPLight5Color = program.local[19];"));
    // The vertex text is still whole: each kind keeps its own storage.
    EXPECT_EQ(length, std::strlen(vertex));
}

TEST(GFXProgramTextWriterTest, LinesAreCutAtTheLineBufferAndTextsGrow) {
    Buffer storage;
    GFXProgramTextWriter writer(storage);
    const std::string longWord(400, 'x');
    writer.AddF("%s", longWord.c_str());
    for (int i = 0; i < 100; ++i) writer.Add("0123456789012345678901234567890123456789012345678901234567890123456789\n");
    const char* text = writer.Finish();
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(std::string(GFXProgramTextWriter::kLineSize - 1, 'x'), std::string(text, GFXProgramTextWriter::kLineSize - 1));
    EXPECT_EQ(GFXProgramTextWriter::kLineSize - 1 + 100 * 71, std::strlen(text));

    // A new text starts empty in the same storage.
    GFXProgramTextWriter again(storage);
    again.Add("END");
    EXPECT_STREQ("END", again.Finish());
}

}  // namespace
