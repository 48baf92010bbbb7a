// Curves and the editor's markers on llvmpipe: the curve vertices written
// into the curve buffer and where curves land in it, a curve in pixels, and
// the immediate-mode calls of the grid and the point lists.
#include "GFXDeviceImmediateTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "Support/GL/GLRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::ImmediateTestSupport;
using namespace Veltane::Testing;

namespace {

// Ctx supplies the enumerators compared with pContext's fields, which hold the state a draw has
// asked for. What reached GL is checked in two other ways: as call texts kept by GLRecorder, or as
// pixels read back from the frame.
typedef GFXDeviceContext Ctx;

// The recorder is not installed by the fixture. A test that wants to see calls installs it itself,
// after the set-up whose calls it does not want in the recording.
class GFXDeviceCurvesGLTest : public ImmediateTest {
protected:
    void SetUp() override { OpenWithCamera(64, 64); }
    void TearDown() override {
        // A failed ASSERT leaves the test body early, so the recorder comes off here, before the
        // base class tears down, rather than at the end of each test.
        GLRecorder::Uninstall();
        ImmediateTest::TearDown();
    }
};

// Point i lies at (i, i % 3, -i), so neighbours differ in every coordinate and x alone tells which
// point was written: point 4 is (4, 1, -4). A vertex that is off by one place therefore fails the
// position check.
void MakeTestCurve(GFXCurve& curve, Curve3::Type type, u32 points, GFXColor start, GFXColor end) {
    curve.oCurve.SetType(type);
    for (u32 i = 0; i < points; ++i) curve.oCurve.AddPoint(Vector3(float(i), float(i % 3), -float(i)));
    curve.SetStartColor(start);
    curve.SetEndColor(end);
}

TEST_F(GFXDeviceCurvesGLTest, BeginSetsTheLineStateOnTopOfTheContextAndEndLeavesIt) {
    pContext->eAlphaFunc = Ctx::kLessEqual;  // nothing curves ask for: it must survive, the context is not reset
    // The texture handle, the width of 3 and the reverse culling are put in place so that the
    // values expected after DrawCurveBegin can only come from DrawCurveBegin itself.
    pContext->aTextureStages[0].iTexture = oDevice.pDummyTexture->GetDeviceHandle();
    oDevice.oInputDatas.fDrawLineWidth = 3.0f;
    oDevice.oInputDatas.bDrawReverseCulling = true;
    ASSERT_TRUE(oDevice.DrawCurveBegin());
    EXPECT_TRUE(oDevice.bInCurve);
    // The width is checked twice, in the device's inputs and in the context, because a later draw
    // reads the former while GL gets the latter.
    EXPECT_EQ(1.0f, oDevice.oInputDatas.fDrawLineWidth);
    EXPECT_EQ(1.0f, pContext->fLineWidth);
    EXPECT_FALSE(oDevice.oInputDatas.bDrawReverseCulling);
    // Positions and colours come from the same buffer, so both sources must point at it before a
    // curve is drawn.
    EXPECT_EQ(oDevice.pCurveBuffer, oDevice.oInputDatas.pVertexSource);
    EXPECT_EQ(oDevice.pCurveBuffer, oDevice.oInputDatas.pColorSource);
    EXPECT_EQ(0u, pContext->aTextureStages[0].iTexture);
    EXPECT_TRUE(pContext->bDepthTest && pContext->bBlend);
    EXPECT_EQ(u32(Ctx::kSrcAlpha), pContext->eBlendSrc);
    EXPECT_FALSE(pContext->bLighting || pContext->bCullFace || pContext->bFog);
    EXPECT_EQ(u32(Ctx::kLessEqual), pContext->eAlphaFunc);
    ASSERT_TRUE(oDevice.DrawCurveEnd());
    EXPECT_FALSE(oDevice.bInCurve);
    EXPECT_EQ(oDevice.pCurveBuffer, oDevice.oInputDatas.pVertexSource) << "the sources stay";
}

TEST_F(GFXDeviceCurvesGLTest, VerticesRunFromTheStartColourTowardsTheEndAndStopShortOfIt) {
    ASSERT_TRUE(oDevice.DrawCurveBegin());
    GLRecorder::Install();
    // Colours are packed with red in the highest byte and alpha in the lowest: 0xFF0000FF is
    // opaque red.
    const GFXColor red = 0xFF0000FFu;
    const GFXColor blueFaint = 0x0000FF37u;  // alpha 55
    const struct Case {
        const char* pWhat;
        Curve3::Type eType;
        u32 iPoints;
        GFXColor cStart, cEnd;
        float fOpacity;
        u32 iNextBefore;
        // A strip goes in at the cursor only if it ends before 1024. From 1019 five vertices would
        // end exactly at 1024, so the strip starts at 0 instead; from 2 the same five land at 2 to
        // 6.
        u32 iFirst, iCount;  // where the strip lands; a count of 0: nothing drawn
        // For the spline types N is four samples for each span between points, plus one: 2 points
        // give 5, 3 give 9 and 300 give 1197. A poly-line has N equal to its point count.
        u32 iTotal;          // N: t = i / N
    } cases[] = {
        {"a two-point poly-line: start to the mid-way colour", Curve3::kCurveTypePolyLine, 2, red, blueFaint, 1.0f, 0,
         0, 2, 2},
        {"a two-point Bezier: t = 0 to 0.8", Curve3::kCurveTypeBezier, 2, red, blueFaint, 1.0f, 2, 2, 5, 5},
        {"opacity 0 keeps the start alpha", Curve3::kCurveTypeCatmullRom, 3, red, blueFaint, 0.0f, 7, 7, 9, 9},
        {"a curve that would end exactly at 1024 starts at 0", Curve3::kCurveTypeBSpline, 2, red, blueFaint, 1.0f,
         1024 - 5, 0, 5, 5},
        {"2000 points draw their first 1024", Curve3::kCurveTypePolyLine, 2000, red, blueFaint, 1.0f, 10, 0, 1024,
         2000},
        {"300 spline points draw the first 1024 of 1197 samples", Curve3::kCurveTypeBezier, 300, red, blueFaint,
         0.5f, 0, 0, 1024, 1197},
        {"both alphas 0 draw nothing", Curve3::kCurveTypePolyLine, 4, 0xFF000000u, 0x00FF0000u, 1.0f, 3, 3, 0, 0},
        {"one point draws nothing", Curve3::kCurveTypePolyLine, 1, red, blueFaint, 1.0f, 3, 3, 0, 0},
        {"an unknown type draws nothing", Curve3::Type(4), 4, red, blueFaint, 1.0f, 3, 3, 0, 0},
    };
    for (const Case& c : cases) {
        GFXCurve curve;
        MakeTestCurve(curve, c.eType, c.iPoints, c.cStart, c.cEnd);
        // Both cursors are moved together, as if earlier curves had filled the buffer up to this
        // vertex. That lets each case choose its starting place without drawing anything first.
        oDevice.iCurveNextVertex = c.iNextBefore;
        oDevice.iCurveFirstVertex = c.iNextBefore;
        // Dropping the calls of the previous case keeps the count of draw calls below to this
        // curve alone.
        GLRecorder::Clear();
        // DrawCurve answers true for the empty cases as well: a curve with nothing to show is not
        // a failure.
        ASSERT_TRUE(oDevice.DrawCurve(curve, false, c.fOpacity));
        EXPECT_TRUE(GLRecorder::GetCallsOf("glBufferDataARB").empty()) << c.pWhat << ": never a discard";
        const std::vector<std::string> draws = GLRecorder::GetCallsOf("glDrawArrays");
        if (c.iCount == 0) {
            EXPECT_TRUE(draws.empty()) << c.pWhat;
            // A curve that draws nothing must not use up room in the buffer, so the cursor stays
            // where it was.
            EXPECT_EQ(c.iNextBefore, oDevice.iCurveNextVertex) << c.pWhat;
            continue;
        }
        // The whole curve goes out as one call. Mode 0x3 is GL_LINE_STRIP, so consecutive vertices
        // are joined without being repeated.
        ASSERT_EQ((std::vector<std::string>{"glDrawArrays(0x3, " + std::to_string(c.iFirst) + ", " +
                                            std::to_string(c.iCount) + ")"}),
                  draws)
            << c.pWhat;
        // The next curve begins behind this strip. After a strip of 1024 the cursor stands at
        // 1024.
        EXPECT_EQ(c.iFirst + c.iCount, oDevice.iCurveNextVertex);
        // Short strips are checked vertex by vertex. Longer ones are sampled at every 101st
        // vertex, which gives eleven vertices, 0 to 1010, for a strip of 1024.
        for (u32 i = 0; i < c.iCount; i += (c.iCount > 20 ? 101 : 1)) {
            const std::string what = std::string(c.pWhat) + ", vertex " + std::to_string(i);
            const Vertex vertex = ReadImmediateVertex(oDevice.pCurveBuffer, c.iFirst + i);
            // t is divided by the full N, not by the number of vertices drawn, so a curve over the
            // limit is cut off and not squeezed. With 2000 points, vertex 1010 still has t =
            // 0.505.
            const float t = float(i) / float(c.iTotal);
            // A poly-line copies its control points unchanged and uses t for the colour alone; the
            // spline types evaluate the position at t too.
            const Vector3 expected =
                c.eType == Curve3::kCurveTypePolyLine ? curve.oCurve.GetPoint(i) : curve.oCurve.Evaluate(t);
            EXPECT_EQ(expected, vertex.oPosition) << what;
            // Red falls and blue rises with t; the alpha's change is scaled by the opacity.
            EXPECT_NEAR(255.0 * (1.0 - t), vertex.aRGBA[0], 1.0) << what;
            EXPECT_EQ(0, vertex.aRGBA[1]) << what;
            EXPECT_NEAR(255.0 * t, vertex.aRGBA[2], 1.0) << what;
            // Opacity weighs how far the alpha moves, not the alpha itself. At opacity 1 and t =
            // 0.5 it is 255 - 200 * 0.5 = 155; at opacity 0 it stays 255 along the whole curve.
            // The tolerance leaves room for rounding to a byte.
            EXPECT_NEAR(255.0 + c.fOpacity * (55.0 - 255.0) * t, vertex.aRGBA[3], 1.01) << what;
        }
    }
    // The two-point Bezier stops at t = 0.8: its last fifth is missing.
    GFXCurve bezier;
    MakeTestCurve(bezier, Curve3::kCurveTypeBezier, 2, red, blueFaint);
    // With the cursor at 0 the five samples land at 0 to 4, so vertex 4 read below is the last
    // one.
    oDevice.iCurveNextVertex = 0;
    ASSERT_TRUE(oDevice.DrawCurve(bezier, true, 1.0f));
    // The points are (0, 0, 0) and (1, 1, -1), and the last sample is i = 4 of N = 5, so the strip
    // ends at 0.8 of the way.
    EXPECT_EQ(Vector3(0.8f, 0.8f, -0.8f), ReadImmediateVertex(oDevice.pCurveBuffer, 4).oPosition);
    EXPECT_EQ(u32(Ctx::kOne), pContext->eBlendDst) << "additive";
    ASSERT_TRUE(oDevice.DrawCurveEnd());
}

TEST_F(GFXDeviceCurvesGLTest, ARedToBlueCurveInPixels) {
    // Opaque black underneath means that whatever red or blue is found in the frame was put there
    // by the curve.
    ClearAll(0x000000FFu);
    GFXCurve curve;
    curve.oCurve.SetType(Curve3::kCurveTypePolyLine);
    // Thirty-three points run from x = -1.6 to 1.6 in steps of 0.1, zigzagging between y = 0 and
    // 0.2. Point 16, at x = 0, has t = 16 / 33, so the colours change over near the middle.
    for (u32 i = 0; i <= 32; ++i) curve.oCurve.AddPoint(Vector3(-1.6f + 0.1f * float(i), 0.2f * float(i % 2), 0.0f));
    curve.SetStartColor(0xFF0000FFu);
    curve.SetEndColor(0x0000FFFFu);
    ASSERT_TRUE(oDevice.DrawCurveBegin());
    ASSERT_TRUE(oDevice.DrawCurve(curve, false, 1.0f));
    ASSERT_TRUE(oDevice.DrawCurveEnd());
    Dump("curve");
    const Device2DTestSupport::Bytes frame = ReadFrame();
    const Blob reddish = FindBlob(frame, 0, 160);
    const Blob bluish = FindBlob(frame, 2, 160);
    EXPECT_GT(reddish.iCount, 5u);
    EXPECT_GT(bluish.iCount, 5u);
    // Red stays above 160 while t is below about 0.37, which is up to point 12 at x = -0.4, so its
    // centre must lie left of -0.3. Blue passes 160 from point 21, at x = 0.5, on the other side.
    EXPECT_LT(reddish.fX, Project(Vector3(-0.3f, 0.0f, 0.0f)).x);
    EXPECT_GT(bluish.fX, Project(Vector3(0.3f, 0.0f, 0.0f)).x);
}

// A call of the recording, its name and numeric arguments.
struct GLCallText {
    std::string sName;
    std::vector<double> aArguments;
};

// Turns each recorded text such as "glVertex3f(1, 2, 3)" back into a name and numbers. strtod also
// reads the hexadecimal form used for enumerants, so 0x1 arrives as 1.
std::vector<GLCallText> ParsedGLCalls() {
    std::vector<GLCallText> calls;
    for (const std::string& text : GLRecorder::GetCalls()) {
        GLCallText call;
        const size_t open = text.find('(');
        call.sName = text.substr(0, open);
        const char* cursor = text.c_str() + open + 1;
        while (*cursor && *cursor != ')') {
            char* end = nullptr;
            const double value = std::strtod(cursor, &end);
            // An argument that is not a number does not move the cursor; without this exit the
            // loop would never end. The arguments read so far are kept.
            if (end == cursor) break;
            call.aArguments.push_back(value);
            cursor = end;
            while (*cursor == ',' || *cursor == ' ') ++cursor;
        }
        calls.push_back(call);
    }
    return calls;
}

// The lines between glBegin and glEnd, each with the colour in force.
struct RecordedGridLine {
    double aFrom[3], aTo[3];
    double aColour[3];
};

// Replays the recording the way GL would: a glColor4f stays in force until the next one, and every
// two glVertex3f calls make a line. glBegin is not looked at, so the caller has to check that the
// primitive really is GL_LINES.
std::vector<RecordedGridLine> RecordedGridLines() {
    std::vector<RecordedGridLine> lines;
    // No real colour is negative, so a line drawn before any glColor4f shows up as a mismatch in
    // the colour checks.
    double colour[3] = {-1, -1, -1};
    std::vector<double> pending;
    for (const GLCallText& call : ParsedGLCalls()) {
        if (call.sName == "glColor4f") {
            for (int i = 0; i < 3; ++i) colour[i] = call.aArguments[i];
            EXPECT_EQ(1.0, call.aArguments[3]);
        } else if (call.sName == "glVertex3f") {
            pending.insert(pending.end(), call.aArguments.begin(), call.aArguments.end());
            // Six numbers are two ends of three coordinates; after the first end there are only
            // three, and the line has to wait for the second.
            if (pending.size() < 6) continue;
            RecordedGridLine line;
            for (int i = 0; i < 3; ++i) {
                line.aFrom[i] = pending[i];
                line.aTo[i] = pending[3 + i];
                line.aColour[i] = colour[i];
            }
            lines.push_back(line);
            // Emptying the list makes the next vertex start a new line instead of continuing this
            // one, as GL_LINES does.
            pending.clear();
        }
    }
    return lines;
}

TEST_F(GFXDeviceCurvesGLTest, TheGridDrawsItsLinesAxesAndColoursInImmediateMode) {
    const double dark = 0.298039;  // 76 / 255 as the recording prints it
    oDevice.oInputDatas.mModel.SetIdentity();
    GLRecorder::Install();
    for (bool highlight : {false, true}) {
        GLRecorder::Clear();
        ASSERT_TRUE(oDevice.DrawGrid(1.0f, 20, highlight));
        const std::vector<std::string> begins = GLRecorder::GetCallsOf("glBegin");
        // One glBegin with mode 0x1, GL_LINES, covers grid and axes together, which is what allows
        // RecordedGridLines to pair the vertices blindly.
        ASSERT_EQ((std::vector<std::string>{"glBegin(0x1)"}), begins);
        const std::vector<RecordedGridLine> lines = RecordedGridLines();
        const u32 axisCount = highlight ? 5 : 4;
        // Each of the 20 cells adds eight lines and the axes follow: 164 lines in all, or 165 when
        // the highlight adds +y.
        ASSERT_EQ(20u * 8 + axisCount, lines.size()) << highlight;
        double extent = 0;
        for (u32 i = 0; i < 20 * 8; ++i) {
            const RecordedGridLine& line = lines[i];
            const u32 cell = i / 8 + 1;
            const double grey = cell % 10 == 0 ? dark : 0.4;
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(grey, line.aColour[c], 1e-6) << "line " << i;
            for (int c = 0; c < 3; ++c) extent = std::max({extent, std::abs(line.aFrom[c]), std::abs(line.aTo[c])});
            EXPECT_EQ(0.0, line.aFrom[1]);
            EXPECT_EQ(0.0, line.aTo[1]);
            // Every line starts on an axis, at the distance of its cell.
            EXPECT_EQ(double(cell), std::abs(line.aFrom[0]) + std::abs(line.aFrom[2])) << "line " << i;
        }
        // With a spacing of 1 and 20 cells the outermost lines reach exactly 20, and no line goes
        // beyond it.
        EXPECT_EQ(20.0, extent);
        // The axes from the origin: -x, -z, +x, +y when highlighted, +z.
        const double g = highlight ? 0.0 : dark;
        struct Axis {
            double aTo[3];
            double aColour[3];
        };
        std::vector<Axis> expected = {{{-20, 0, 0}, {dark, dark, dark}},
                                      {{0, 0, -20}, {dark, dark, dark}},
                                      {{20, 0, 0}, {highlight ? 1.0 : dark, g, g}}};
        // The order of these entries is the drawing order. +y must be added between +x and +z,
        // because the loop below compares the axes by index.
        if (highlight) expected.push_back({{0, 20, 0}, {0, 1, 0}});
        expected.push_back({{0, 0, 20}, {g, g, highlight ? 1.0 : dark}});
        for (u32 a = 0; a < axisCount; ++a) {
            const RecordedGridLine& line = lines[20 * 8 + a];
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(0.0, line.aFrom[c]) << "axis " << a << ", highlight " << highlight;
                EXPECT_EQ(expected[a].aTo[c], line.aTo[c]) << "axis " << a << ", highlight " << highlight;
                EXPECT_NEAR(expected[a].aColour[c], line.aColour[c], 1e-6) << "axis " << a << ", highlight " << highlight;
            }
        }
    }
    // Count 0: only the axes, of length 0.
    GLRecorder::Clear();
    ASSERT_TRUE(oDevice.DrawGrid(1.0f, 0, false));
    const std::vector<RecordedGridLine> axes = RecordedGridLines();
    ASSERT_EQ(4u, axes.size());
    for (const RecordedGridLine& line : axes)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(0.0, line.aTo[c]);
    // The colours went to GL directly: the context asks for its current colour again.
    EXPECT_EQ(0u, pContext->cCurrentColor);
    EXPECT_TRUE(pContext->bColorMaterial && pContext->bDepthTest);
    EXPECT_FALSE(pContext->bBlend || pContext->bLighting || pContext->bCullFace || pContext->bFog);
    // The colours went to GL directly: points of colour 0 after the grid still send their colour.
    GLRecorder::Clear();
    const float point[3] = {0.0f, 0.0f, 0.0f};
    // The colour asked for is 0, the very value the context holds after the grid. A comparison
    // with that value alone would skip the call, and the point would take on the last colour of
    // the grid.
    ASSERT_TRUE(oDevice.DrawPoints(point, 1, 12, 0, 1));
    EXPECT_EQ((std::vector<std::string>{"glColor4ub(0x0, 0x0, 0x0, 0x0)"}), GLRecorder::GetCallsOf("glColor4ub"));
}

TEST_F(GFXDeviceCurvesGLTest, PointsAreReadAtTheirStrideInTheirColourAndSize) {
    GLRecorder::Install();
    // Four floats a point: the fourth is not read.
    const float points[3][4] = {{1.0f, 2.0f, 3.0f, 99.0f}, {-1.5f, 0.25f, 8.0f, 99.0f}, {0.0f, -4.0f, 0.5f, 99.0f}};
    // The stride of 16 skips the fourth float. Read at a stride of 12, the second point would
    // begin with 99.
    ASSERT_TRUE(oDevice.DrawPoints(points, 3, 16, 0xFF00FFFFu, 7));
    // The size goes back to 1 after the points, so that other point draws do not inherit 7.
    EXPECT_EQ((std::vector<std::string>{"glPointSize(7)", "glPointSize(1)"}), GLRecorder::GetCallsOf("glPointSize"));
    EXPECT_EQ((std::vector<std::string>{"glVertex3f(1, 2, 3)", "glVertex3f(-1.5, 0.25, 8)", "glVertex3f(0, -4, 0.5)"}),
              GLRecorder::GetCallsOf("glVertex3f"));
    EXPECT_EQ((std::vector<std::string>{"glBegin(0x0)"}), GLRecorder::GetCallsOf("glBegin"));
    EXPECT_EQ(0xFF00FFFFu, pContext->cCurrentColor);
    EXPECT_EQ((std::vector<std::string>{"glColor4ub(0xFF, 0x0, 0xFF, 0xFF)"}), GLRecorder::GetCallsOf("glColor4ub"));
    // No point still sets and resets the size.
    GLRecorder::Clear();
    ASSERT_TRUE(oDevice.DrawPoints(points, 0, 12, 0xFF0000FFu, 5));
    EXPECT_EQ((std::vector<std::string>{"glPointSize(5)", "glPointSize(1)"}), GLRecorder::GetCallsOf("glPointSize"));
    EXPECT_TRUE(GLRecorder::GetCallsOf("glVertex3f").empty());
    GLRecorder::Uninstall();

    // GL not bound: false before anything is requested.
    for (u32 slot : {u32(kGLSlot_glColor4f), u32(kGLSlot_glVertex3f)}) {
        const GLProc saved = glDriver[slot];
        glDriver[slot] = nullptr;
        // The grid turns blending off and both calls change the current colour, so these two
        // values survive only if the call gave up before asking the context for anything.
        pContext->bBlend = true;
        pContext->cCurrentColor = 0x12345678u;
        if (slot == kGLSlot_glColor4f) EXPECT_FALSE(oDevice.DrawGrid(1.0f, 4, true));
        else EXPECT_FALSE(oDevice.DrawPoints(points, 3, 16, 0xFF0000FFu, 5));
        // The entry goes back before the checks, so that the driver table is whole again whatever
        // they find.
        glDriver[slot] = saved;
        EXPECT_TRUE(pContext->bBlend) << slot;
        EXPECT_EQ(0x12345678u, pContext->cCurrentColor) << slot;
    }
}

TEST_F(GFXDeviceCurvesGLTest, TheGridAndPointsInPixels) {
    // Looking down at the grid from above and to the side.
    AimCamera(Vector3(0.0f, 10.0f, 8.0f), Vector3(0.0f, 0.0f, 0.0f));
    ClearAll(0x000000FFu);
    // Twelve cells of 0.5 reach out to 6 units; the tenth, at distance 5, supplies the dark lines.
    ASSERT_TRUE(oDevice.DrawGrid(0.5f, 12, true));
    const float points[2][3] = {{-2.0f, 0.0f, 2.0f}, {2.0f, 0.0f, 2.0f}};
    ASSERT_TRUE(oDevice.DrawPoints(points, 2, 12, 0xFF00FFFFu, 5));
    Dump("grid");
    const Device2DTestSupport::Bytes frame = ReadFrame();
    // Lines are one pixel wide: count the pixels of each colour and find where they lie.
    auto where = [&](const std::vector<int>& colour) {
        Blob blob = {0.0f, 0.0f, 0};
        for (u32 y = 0; y < iHeight; ++y)
            for (u32 x = 0; x < iWidth; ++x)
                if (Pixel(frame, x, y) == colour) {
                    blob.fX += float(x);
                    blob.fY += float(y);
                    ++blob.iCount;
                }
        // A colour that is not in the frame keeps a count of 0 and a centre of (0, 0), without a
        // division by zero.
        if (blob.iCount) blob.fX /= float(blob.iCount), blob.fY /= float(blob.iCount);
        return blob;
    };
    const Vector2 origin = Project(Vector3(0.0f, 0.0f, 0.0f));
    // The grey of 0.4 is 0.4 * 255 = 102 in a byte. The match is exact, so a pixel blended with
    // its neighbour would not be counted.
    const Blob light = where({102, 102, 102, 255}), dark = where({76, 76, 76, 255});
    EXPECT_GT(light.iCount, 100u) << "the lines at 0.4";
    EXPECT_GT(dark.iCount, 10u) << "the tenth lines and the negative axes at 76 / 255";
    const Blob red = where({255, 0, 0, 255}), green = where({0, 255, 0, 255}), blue = where({0, 0, 255, 255});
    EXPECT_GT(red.fX, origin.x + 5.0f) << "+x to the right";
    // The camera sits at x = 0 and looks at the origin, so the +y axis falls on the origin's own
    // column. Rows count upwards: higher in the picture means a larger y.
    EXPECT_NEAR(origin.x, green.fX, 1.0f) << "+y straight up";
    EXPECT_GT(green.fY, origin.y + 5.0f) << "+y straight up";
    EXPECT_LT(blue.fY, origin.y - 5.0f) << "+z towards the camera, below the origin";
    // The point is 5 pixels wide, so the pixel at its projected centre is covered even when the
    // projection rounds to a neighbour.
    EXPECT_EQ((std::vector<int>{255, 0, 255, 255}), PixelAt(frame, Project(Vector3(2.0f, 0.0f, 2.0f))))
        << "a magenta point";
}

}  // namespace
