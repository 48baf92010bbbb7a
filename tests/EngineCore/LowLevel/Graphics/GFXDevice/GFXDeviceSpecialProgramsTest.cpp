/*
 * Checks which ARB program texts a GFXDevice hands out under given capabilities; the caps are set
 * by hand and no GL context is opened here. SetUp starts from generous limits, and a test then
 * lowers some of them and walks the numbers 0 to 45. A null pointer means the capabilities rule
 * the program out, while a number past the end gives an empty string, so the two answers must not
 * be mixed up.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace Veltane::EngineCore;

namespace {

// A device whose capabilities run every fixed program.
class SpecialProgramsTest : public ::testing::Test {
protected:
    void SetUp() override {
        oDevice.oCaps.bTextureRectangle = true;
        oDevice.oCaps.iFPMaxAluInstructions = 1024;
        oDevice.oCaps.iFPMaxTexInstructions = 64;
        oDevice.oCaps.iGLVersion = 21;
    }
    GFXDevice oDevice;
};

TEST_F(SpecialProgramsTest, RectangleVariantsNeedRectangleTextures) {
    // 29, 38 and 40 are also in the second generation list of the next test, so either missing
    // capability is enough to refuse them.
    const std::set<u32> rect = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 20, 21, 23, 24, 25, 27, 28, 29, 31, 38, 40, 43};
    oDevice.oCaps.bTextureRectangle = false;
    for (u32 number = 0; number <= 45; ++number) {
        const char* text = oDevice.GenSpecialProgramString_ARBFP(number);
        if (rect.count(number))
            EXPECT_EQ(nullptr, text) << number;
        else
            EXPECT_NE(nullptr, text) << number;
    }
}

TEST_F(SpecialProgramsTest, SecondGenerationProgramsNeedRoomAndVersion) {
    const std::set<u32> fp2 = {29, 35, 36, 37, 38, 39, 40};
    struct Case {
        const char* pName;
        u32 iAlu;
        u32 iTex;
        u32 iVersion;
    };
    // One limit is lowered per case and the other two keep their SetUp values, so a refusal can be
    // traced to that limit.
    const Case cases[] = {{"96 ALU instructions", 96, 64, 21}, {"8 TEX instructions", 1024, 8, 21}, {"GL 1.3", 1024, 64, 13}};
    for (const Case& c : cases) {
        oDevice.oCaps.iFPMaxAluInstructions = c.iAlu;
        oDevice.oCaps.iFPMaxTexInstructions = c.iTex;
        oDevice.oCaps.iGLVersion = c.iVersion;
        for (u32 number = 0; number <= 45; ++number) {
            if (fp2.count(number))
                EXPECT_EQ(nullptr, oDevice.GenSpecialProgramString_ARBFP(number)) << c.pName << " " << number;
            else
                EXPECT_NE(nullptr, oDevice.GenSpecialProgramString_ARBFP(number)) << c.pName << " " << number;
        }
    }
}

TEST_F(SpecialProgramsTest, NumbersPastTheLibraryGiveTheEmptyText) {
    EXPECT_STREQ("", oDevice.GenSpecialProgramString_ARBVP(6));
    EXPECT_STREQ("", oDevice.GenSpecialProgramString_ARBFP(46));
    // Read as a signed number this would be -1, so the bound check has to compare unsigned.
    EXPECT_STREQ("", oDevice.GenSpecialProgramString_ARBFP(0xFFFFFFFF));
    // The two blur directions share their fragment text; only the vertex program differs.
    EXPECT_STREQ(oDevice.GenSpecialProgramString_ARBFP(6), oDevice.GenSpecialProgramString_ARBFP(8));
    EXPECT_STREQ(oDevice.GenSpecialProgramString_ARBFP(7), oDevice.GenSpecialProgramString_ARBFP(9));
    EXPECT_STRNE(oDevice.GenSpecialProgramString_ARBVP(1), oDevice.GenSpecialProgramString_ARBVP(2));
    // 27 and 28 yield this bare header only with rectangle textures on, and 37 and 39 only within
    // the SetUp limits; otherwise the answer is null.
    for (u32 number : {26u, 27u, 28u, 37u, 39u})
        EXPECT_STREQ("!!ARBfp1.0\n", oDevice.GenSpecialProgramString_ARBFP(number)) << number;
}

}  // namespace
