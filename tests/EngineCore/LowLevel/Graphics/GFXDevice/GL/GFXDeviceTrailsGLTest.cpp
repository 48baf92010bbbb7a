// LayingTrail drawing on llvmpipe: the strips written into the trail buffer (colour
// and width by age, v with and without texture wrapping, the seam pair),
// where strips are cut and drawn, the limits of the buffer and the break
// list, and a ribbon in pixels.
#include "GFXDeviceImmediateTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "Support/GL/GLRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::ImmediateTestSupport;
using namespace Veltane::Testing;

namespace {

// Segments are laid every frame of 0.125 s and live 0.5 s, so the ages of four segments give t = 1, 0.75, 0.5, 0.25
// exactly, oldest first.
const float kTrailFrame = 0.125f;
const float kTrailLifeTime = 0.5f;
const GFXColor kTrailRed = 0xFF0000FFu;
const GFXColor kTrailGreen = 0x00FF00FFu;
const GFXColor kTrailBlue = 0x0000FFFFu;

// A trail instance laying one segment a frame, segment k from (k, 0, 0) to (k, 1, 0).
class LayingTrail {
public:
    explicit LayingTrail(u16 capacity, float lifeTime = kTrailLifeTime) {
        GFXPolygonTrail::Create(pTrail);
        pTrail->SetUseAutoStart(true);
        pTrail->SetSegmentMaxCount(capacity);
        pTrail->SetSegmentGenerationStep(kTrailFrame / 2.0f);
        pTrail->SetSegmentLifeTime(lifeTime);
        pTrail->SetSegmentStartColor(kTrailRed);
        pTrail->SetSegmentMiddleColor(kTrailGreen);
        pTrail->SetSegmentEndColor(kTrailBlue);
        pTrail->SetSegmentEndSpacing(1.0f);
        oInstance.SetPolygonTrail(pTrail);
        oInstance.RunOneFrame(0.0f);  // makes the ring
    }
    ~LayingTrail() { pTrail->Release(); }
    LayingTrail(const LayingTrail&) = delete;
    LayingTrail& operator=(const LayingTrail&) = delete;

    // Lays `count` segments, one a frame; with `paused`, the trail is paused after each.
    void Lay(u32 count, bool paused = false) {
        for (u32 i = 0; i < count; ++i, ++iLaid) {
            oInstance.oAnchor0 = Vector3(float(iLaid), 0.0f, 0.0f);
            oInstance.oAnchor1 = Vector3(float(iLaid), 1.0f, 0.0f);
            oInstance.RunOneFrame(kTrailFrame);
            if (paused) {
                oInstance.Pause();
                oInstance.Play();
            }
        }
    }

    GFXPolygonTrail* pTrail = nullptr;
    GFXPolygonTrailInstance oInstance;
    u32 iLaid = 0;
};

class GFXDeviceTrailsGLTest : public ImmediateTest {
protected:
    void SetUp() override {
        OpenWithCamera(64, 64);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(oDevice.DrawTrailBegin());
        GLRecorder::Install();
    }
    void TearDown() override {
        GLRecorder::Uninstall();
        oDevice.DrawTrailEnd();
        ImmediateTest::TearDown();
    }
    // The vertices of the last call, from its first strip on.
    std::vector<Vertex> Written(u32 count) const {
        std::vector<Vertex> vertices;
        for (u32 i = 0; i < count; ++i) vertices.push_back(ReadImmediateVertex(oDevice.pTrailBuffer, iCallStart + i));
        return vertices;
    }
    bool Draw(const LayingTrail& trail, float opacity = 1.0f) {
        GLRecorder::Clear();
        const bool drawn = oDevice.DrawTrail(&trail.oInstance, opacity);
        iCallStart = GLRecorder::GetCallsOf("glDrawArrays").empty() ? oDevice.iTrailFirstVertex : FirstDrawStart();
        return drawn;
    }
    static u32 FirstDrawStart() {
        const std::string call = GLRecorder::GetCallsOf("glDrawArrays").front();
        return u32(std::stoul(call.substr(call.find(", ") + 2)));
    }
    u32 iCallStart = 0;
};

TEST_F(GFXDeviceTrailsGLTest, ColourAndWidthFollowTheAgeAlongTheRamps) {
    const struct Case {
        const char* pWhat;
        float fMiddleTime;
        float fEndSpacing;
        float fOpacity;
        // Per segment, oldest first (t = 1, 0.75, 0.5, 0.25): how far edge A moved towards B, and the colour.
        float afClosing[4];
        GFXColor aColours[4];
    } cases[] = {
        {"end spacing 0 closes the oldest to the midpoint; middle time 0 never uses the start colour", 0.0f, 0.0f,
         1.0f, {0.5f, 0.375f, 0.25f, 0.125f}, {kTrailBlue, 0x003FBFFFu, 0x007F7FFFu, 0x00BF3FFFu}},
        // At t = 1 the ramp from the middle colour has no length left: its end colour, not 0 / 0.
        {"end spacing 1 keeps the width; middle time 1 runs from start to middle", 1.0f, 1.0f, 1.0f,
         {0.0f, 0.0f, 0.0f, 0.0f}, {kTrailBlue, 0x3FBF00FFu, 0x7F7F00FFu, 0xBF3F00FFu}},
        {"end spacing 2 widens with age; opacity 0.5 halves alpha", 0.0f, 2.0f, 0.5f,
         {-0.5f, -0.375f, -0.25f, -0.125f}, {0x0000FF7Fu, 0x003FBF7Fu, 0x007F7F7Fu, 0x00BF3F7Fu}},
    };
    for (const Case& c : cases) {
        LayingTrail trail(8);
        trail.pTrail->SetSegmentMiddleTime(c.fMiddleTime);
        trail.pTrail->SetSegmentEndSpacing(c.fEndSpacing);
        trail.Lay(4);
        ASSERT_EQ(4u, trail.oInstance.GetSegmentCount()) << c.pWhat;
        ASSERT_TRUE(Draw(trail, c.fOpacity));
        const std::vector<Vertex> vertices = Written(8);
        for (u32 s = 0; s < 4; ++s) {
            const std::string what = std::string(c.pWhat) + ", segment " + std::to_string(s);
            const Vertex& a = vertices[2 * s];
            const Vertex& b = vertices[2 * s + 1];
            EXPECT_FLOAT_EQ(c.afClosing[s], a.oPosition.y) << what;
            EXPECT_FLOAT_EQ(1.0f - c.afClosing[s], b.oPosition.y) << what;
            EXPECT_FLOAT_EQ(float(s), a.oPosition.x) << what;
            const GFXColor colour = c.aColours[s];
            const std::vector<int> expected = {int(colour >> 24), int(colour >> 16) & 0xFF, int(colour >> 8) & 0xFF,
                                               int(colour) & 0xFF};
            for (int channel = 0; channel < 4; ++channel) {
                EXPECT_NEAR(expected[channel], a.aRGBA[channel], 1) << what << ", channel " << channel;
                EXPECT_EQ(a.aRGBA[channel], b.aRGBA[channel]) << what;
            }
            EXPECT_EQ(0.0f, a.fU);
            EXPECT_EQ(1.0f, b.fU);
        }
    }
}

TEST_F(GFXDeviceTrailsGLTest, VRunsAlongTheTrailOrStaysOnTheRingWithASeamPair) {
    {
        // Without wrapping: i / count, the texture sliding along as segments come and go.
        LayingTrail trail(8);
        trail.Lay(4);
        ASSERT_TRUE(Draw(trail));
        const std::vector<Vertex> vertices = Written(8);
        for (u32 i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(float(i / 2) / 4.0f, vertices[i].fV) << i;
    }
    {
        // With wrapping on a ring that has not wrapped: ring index / capacity.
        LayingTrail trail(8);
        trail.pTrail->SetUseTextureWrapping(true);
        trail.Lay(3);
        ASSERT_TRUE(Draw(trail));
        const std::vector<Vertex> vertices = Written(6);
        for (u32 i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(float(i / 2) / 8.0f, vertices[i].fV) << i;
    }
    {
        // A wrapped ring of 4 with 6 laid: records 2 and 3, record 0 again at v = 1, then records 0 and 1.
        LayingTrail trail(4, 10.0f);
        trail.pTrail->SetUseTextureWrapping(true);
        trail.Lay(6);
        ASSERT_EQ(2u, trail.oInstance.GetFirstSegment());
        ASSERT_TRUE(Draw(trail));
        const std::vector<std::string> draws = GLRecorder::GetCallsOf("glDrawArrays");
        ASSERT_EQ(1u, draws.size());
        EXPECT_EQ("glDrawArrays(0x5, " + std::to_string(iCallStart) + ", 10)", draws[0]);
        const std::vector<Vertex> vertices = Written(10);
        const float v[10] = {0.5f, 0.5f, 0.75f, 0.75f, 1.0f, 1.0f, 0.0f, 0.0f, 0.25f, 0.25f};
        const float x[10] = {2, 2, 3, 3, 4, 4, 4, 4, 5, 5};  // record 0 holds the fifth segment laid
        for (u32 i = 0; i < 10; ++i) {
            EXPECT_FLOAT_EQ(v[i], vertices[i].fV) << i;
            EXPECT_FLOAT_EQ(x[i], vertices[i].oPosition.x) << i;
        }
        // The seam is a quad of no area: the pair at v = 1 lies where the pair at v = 0 does.
        EXPECT_EQ(vertices[4].oPosition, vertices[6].oPosition);
        EXPECT_EQ(vertices[5].oPosition, vertices[7].oPosition);
        EXPECT_EQ(Bytes4(vertices[4].aRGBA), Bytes4(vertices[6].aRGBA));
    }
}

TEST_F(GFXDeviceTrailsGLTest, StripsAreCutAtPausesAndPlacedInTheBuffer) {
    {
        // A pause gives two strips that share no vertex: no quad bridges the gap.
        LayingTrail trail(8, 10.0f);
        trail.Lay(1);
        trail.Lay(1, true);
        trail.Lay(2);
        ASSERT_TRUE(Draw(trail));
        const u32 s = iCallStart;
        EXPECT_EQ((std::vector<std::string>{"glDrawArrays(0x5, " + std::to_string(s) + ", 4)",
                                            "glDrawArrays(0x5, " + std::to_string(s + 4) + ", 4)"}),
                  GLRecorder::GetCallsOf("glDrawArrays"));
        EXPECT_EQ(s + 8, oDevice.iTrailNextVertex);
    }
    {
        // A pause on the newest segment draws nothing more.
        LayingTrail trail(8, 10.0f);
        trail.Lay(3);
        trail.oInstance.Pause();
        ASSERT_TRUE(Draw(trail));
        EXPECT_EQ(1u, GLRecorder::GetCallsOf("glDrawArrays").size());
        EXPECT_EQ(iCallStart + 6, oDevice.iTrailNextVertex);
    }
    {
        // One live segment is written, not drawn.
        LayingTrail trail(8, 10.0f);
        trail.Lay(1);
        oDevice.iTrailNextVertex = 100;
        ASSERT_TRUE(Draw(trail));
        EXPECT_TRUE(GLRecorder::GetCallsOf("glDrawArrays").empty());
        EXPECT_EQ(100u, oDevice.iTrailFirstVertex);
        EXPECT_EQ(100u, oDevice.iTrailNextVertex);
        EXPECT_EQ(Vector3(0.0f, 1.0f, 0.0f), ReadImmediateVertex(oDevice.pTrailBuffer, 101).oPosition);
    }
    {
        // A strip that would end exactly at 2048 starts at 0, discarding; one that ends below is appended.
        LayingTrail trail(8, 10.0f);
        trail.Lay(4);
        const struct {
            u32 iNextBefore, iStart;
            bool bDiscard;
        } placements[] = {{2048 - 10, 0, true}, {2048 - 11, 2048 - 11, false}};
        for (const auto& p : placements) {
            oDevice.iTrailNextVertex = p.iNextBefore;
            ASSERT_TRUE(Draw(trail));
            EXPECT_EQ("glDrawArrays(0x5, " + std::to_string(p.iStart) + ", 8)", GLRecorder::GetCallsOf("glDrawArrays")[0]);
            EXPECT_EQ(p.bDiscard, !GLRecorder::GetCallsOf("glBufferDataARB").empty()) << p.iNextBefore;
        }
    }
    {
        // No live segment: nothing.
        LayingTrail trail(8);
        oDevice.iTrailNextVertex = 7;
        ASSERT_TRUE(Draw(trail));
        EXPECT_TRUE(GLRecorder::GetCalls().empty());
        EXPECT_EQ(7u, oDevice.iTrailNextVertex);
        EXPECT_TRUE(oDevice.DrawTrail(nullptr, 1.0f));
    }
}

TEST_F(GFXDeviceTrailsGLTest, ALongRingDrawsItsNewest1023SegmentsAndManyPausesAreAllDrawn) {
    {
        LayingTrail trail(3000, 1000.0f);
        trail.Lay(3000);
        ASSERT_EQ(3000u, trail.oInstance.GetSegmentCount());
        oDevice.iTrailNextVertex = 500;
        ASSERT_TRUE(Draw(trail));
        EXPECT_EQ((std::vector<std::string>{"glDrawArrays(0x5, 0, 2046)"}), GLRecorder::GetCallsOf("glDrawArrays"));
        EXPECT_FLOAT_EQ(3000.0f - 1023.0f, ReadImmediateVertex(oDevice.pTrailBuffer, 0).oPosition.x) << "the oldest drawn";
        EXPECT_FLOAT_EQ(2999.0f, ReadImmediateVertex(oDevice.pTrailBuffer, 2045).oPosition.x) << "the newest";
        EXPECT_FLOAT_EQ(1022.0f / 1023.0f, ReadImmediateVertex(oDevice.pTrailBuffer, 2045).fV);
    }
    {
        // 300 paused segments: more strip ends than one list holds; every strip is drawn, in order.
        LayingTrail trail(300, 1000.0f);
        trail.Lay(300, true);
        oDevice.iTrailNextVertex = 0;
        ASSERT_TRUE(Draw(trail));
        const std::vector<std::string> draws = GLRecorder::GetCallsOf("glDrawArrays");
        ASSERT_EQ(300u, draws.size());
        for (u32 i = 0; i < draws.size(); ++i)
            EXPECT_EQ("glDrawArrays(0x5, " + std::to_string(2 * i) + ", 2)", draws[i]) << i;
        for (u32 i = 0; i < 600; i += 97)
            EXPECT_FLOAT_EQ(float(i / 2), ReadImmediateVertex(oDevice.pTrailBuffer, i).oPosition.x) << i;
    }
}

TEST_F(GFXDeviceTrailsGLTest, ARibbonNarrowsWithAge) {
    GLRecorder::Uninstall();
    // Segments across the view from x = -1.5 (oldest) to 1.5, each one unit tall, closing to a line with age.
    LayingTrail trail(16, 0.5f * 13);
    trail.pTrail->SetSegmentEndSpacing(0.0f);
    trail.pTrail->SetSegmentStartColor(0xFFFFFFFFu);
    trail.pTrail->SetSegmentMiddleColor(0xFFFFFFFFu);
    trail.pTrail->SetSegmentEndColor(0xFFFFFFFFu);
    for (u32 i = 0; i < 13; ++i) {
        trail.oInstance.oAnchor0 = Vector3(-1.5f + 0.25f * float(i), -0.5f, 0.0f);
        trail.oInstance.oAnchor1 = Vector3(-1.5f + 0.25f * float(i), 0.5f, 0.0f);
        trail.oInstance.RunOneFrame(0.5f);
    }
    ClearAll(0x000000FFu);
    ASSERT_TRUE(oDevice.DrawTrail(&trail.oInstance, 1.0f));
    Dump("trail");
    const Device2DTestSupport::Bytes frame = ReadFrame();
    // The lit height of a column.
    auto height = [&](float worldX) {
        const u32 x = u32(Project(Vector3(worldX, 0.0f, 0.0f)).x);
        u32 lit = 0;
        for (u32 y = 0; y < iHeight; ++y) lit += Pixel(frame, x, y)[0] > 128 ? 1 : 0;
        return lit;
    };
    const u32 old = height(-1.2f), middle = height(0.0f), young = height(1.4f);
    EXPECT_LT(old, middle);
    EXPECT_LT(middle, young);
    const float full = Project(Vector3(0.0f, 0.5f, 0.0f)).y - Project(Vector3(0.0f, -0.5f, 0.0f)).y;
    EXPECT_NEAR(full, float(young), 3.0f) << "the newest segments keep nearly the whole width";
}

}  // namespace
