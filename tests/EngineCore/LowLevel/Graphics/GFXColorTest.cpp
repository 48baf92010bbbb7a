/*
 * Pins down the colour word: red in the top byte, alpha in the lowest, streamed lowest byte first,
 * with float channels clamped and truncated to bytes.
 */
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Core/FileTestSupport.h"

using namespace Veltane::EngineCore;

TEST(GFXColor, ChannelsPackRedHighAndStreamAlphaFirst) {
    const GFXColor colour = MakeGFXColor(0x11, 0x22, 0x33, 0x44);
    EXPECT_EQ(colour, 0x11223344u);
    EXPECT_EQ(GetGFXColorRed(colour), 0x11);
    EXPECT_EQ(GetGFXColorGreen(colour), 0x22);
    EXPECT_EQ(GetGFXColorBlue(colour), 0x33);
    EXPECT_EQ(GetGFXColorAlpha(colour), 0x44);

    FileTest::MemoryFile file(true);
    file << colour;
    EXPECT_EQ(file.Bytes(), (std::vector<u8>{0x44, 0x33, 0x22, 0x11}));
    file.Rewind();
    GFXColor read = 0;
    file >> read;
    EXPECT_EQ(read, colour);
}

TEST(GFXColor, FloatChannelsScaleBy255) {
    EXPECT_FLOAT_EQ(GFXColorChannelToFloat(255), 1.0f);
    EXPECT_FLOAT_EQ(GFXColorChannelToFloat(51), 0.2f);
    struct Case {
        float value;
        u8 expected;
    };
    // 0.5 x 255 is 127.5 and gives 127, so the conversion drops the fraction; values outside 0 to
    // 1 end at 0 or 255.
    const Case cases[] = {{1.0f, 255}, {0.0f, 0}, {0.5f, 127}, {2.0f, 255}, {-1.0f, 0}};
    for (const Case& c : cases) EXPECT_EQ(GFXColorChannelFromFloat(c.value), c.expected) << c.value;
    // Each byte must survive the trip through float although the way back truncates.
    for (u32 v = 0; v < 256; ++v) EXPECT_EQ(GFXColorChannelFromFloat(GFXColorChannelToFloat(u8(v))), v);
}
