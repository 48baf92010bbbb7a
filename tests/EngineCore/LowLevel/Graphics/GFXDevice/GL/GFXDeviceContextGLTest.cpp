/*
 * Runs a GFXDeviceContext against a live GL context and checks it from two sides: the calls an
 * apply sends, as GLRecorder logged them, and the state GL reports afterwards. A test writes
 * fields or requests on the context, clears the recorder, calls ApplyChanges and compares the log
 * with a list of call texts. The context leaves out what it believes GL already holds, so many
 * steps expect few calls or none. That belief is dropped through the static Forget functions or by
 * making a context current, and tests that change GL directly rely on this. The last test covers a
 * recorded draw, which can be repeated until something else happens to the context.
 */
#include <algorithm>
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Core/Quaternion.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_DetectCaps.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "Support/GL/GLRecorder.h"
#include "Support/GL/GLTestHarness.h"
#include "Support/GL/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::Testing;

namespace {

typedef GFXDeviceContext Ctx;

// An expected call ending in "(" or ", " matches any further arguments (pointers differ from run to run).
void ExpectCalls(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    // A size mismatch returns from this helper here, so the loop cannot index past the end of the
    // shorter list. It does not end the calling test, which goes on after the failure.
    ASSERT_EQ(expected.size(), actual.size()) << ::testing::PrintToString(actual);
    for (size_t i = 0; i < expected.size(); ++i) {
        // An empty expected text has no last character to read, so it gets a zero and falls
        // through to the exact comparison.
        const char last = expected[i].empty() ? '\0' : expected[i].back();
        // Searching backwards from position 0 can match only at the very start, which makes it a
        // prefix test: "glLoadMatrixf(" accepts that call with whatever pointer follows. The
        // trailing blank is the one after a comma, as in "glFogfv(0xB66, ".
        if (last == '(' || last == ' ')
            EXPECT_EQ(0u, actual[i].rfind(expected[i], 0)) << i << ": " << actual[i];
        else
            EXPECT_EQ(expected[i], actual[i]) << i;
    }
}

// Filters the log by function name. The result keeps the order in which the calls were made, not
// the order of the names, so step lists can be compared with it one by one.
std::vector<std::string> CallsNamed(const std::vector<std::string>& names) {
    std::vector<std::string> calls;
    for (const std::string& call : GLRecorder::GetCalls()) {
        for (const std::string& name : names) {
            // The opening bracket is compared too, so that one name does not pick up a longer one:
            // "glLightf" is tested as the nine characters "glLightf(", which "glLightfv(" does not
            // match.
            if (call.compare(0, name.size() + 1, name + "(") == 0) calls.push_back(call);
        }
    }
    return calls;
}

// One change to a context and the calls the apply after it must send.
struct ContextApplyStep {
    const char* pName;
    // Runs just before the apply. The steps capture the test's locals by reference, so a list of
    // them must not outlive the test body that built it.
    std::function<void()> fChange;
    std::vector<std::string> aSent;  // of the calls `sentOf` picks, by the apply after the change
};

// Makes each change in turn, applies and compares the calls sent with the step's.
void RunContextApplySteps(Ctx* context, const std::vector<ContextApplyStep>& steps,
                          const std::function<std::vector<std::string>()>& sentOf) {
    // The steps share one context and are cumulative: each starts from what the steps before it
    // left in the context and in GL. Moving or removing one can change what later steps must send.
    GLRecorder::Install();
    for (const ContextApplyStep& step : steps) {
        SCOPED_TRACE(step.pName);
        step.fChange();
        // Clearing after the change, not before it, keeps out the calls that the change itself
        // makes, such as a direct glDisable or a MakeCurrent. What remains is the work of this
        // apply.
        GLRecorder::Clear();
        context->ApplyChanges();
        ExpectCalls(step.aSent, sentOf());
    }
    GLRecorder::Uninstall();
}

// Reads one integer of GL state. The buffer has room for four because some queries write more than
// one value; the first alone is returned, and a boolean state comes back as 0 or 1.
GLint GetInteger(GLenum name) {
    GLint value[4] = {};
    GLCALL(glGetIntegerv)(name, value);
    return value[0];
}

// The full pair of matrix loads: select the projection stack and load it, then select the
// model-view stack and load that. The loads end in an open bracket because their argument is a
// pointer.
const std::vector<std::string> kMatrixCalls = {"glMatrixMode(0x1701)", "glLoadMatrixf(", "glMatrixMode(0x1700)",
                                               "glLoadMatrixf("};
// The current colour and the two material colours that are sent together with each other: a change
// of cMaterialAmbient alone already brings both glMaterialfv calls.
const std::vector<std::string> kMaterialColorCalls = {"glColor4ub(", "glMaterialfv(0x408, 0x1200, ",
                                                      "glMaterialfv(0x408, 0x1201, "};

// Gives each test a reset context with a device behind it. The context comes from the harness's
// render target, while the device is a plain member of the fixture whose capabilities are filled
// from the live GL; the context only holds a pointer to it.
class GFXDeviceContextGLTest : public GLTest {
protected:
    // The base class goes first because the capability query needs the GL context and the render
    // target comes from the harness. The capabilities must be in place before the stage count is
    // taken from them, and the context is reset last so that a test starts from its defaults.
    void SetUp() override {
        GLTest::SetUp();
        ASSERT_TRUE(GFXDeviceGL_DetectCaps(&oDevice.oCaps, nullptr, false));
        pContext = oHarness.GetRenderTarget()->GetDeviceContext();
        pContext->pDevice = &oDevice;
        pContext->Reset();
        // The number of texture units the first apply is expected to touch, at most eight: a
        // driver with 32 units gives 8, one with 4 gives 4.
        iStages = oDevice.oCaps.iMaxTextureUnits < 8 ? oDevice.oCaps.iMaxTextureUnits : 8;
    }
    // Takes the device back from the context before the base class tears down, so that nothing
    // done there can reach the device through it.
    void TearDown() override {
        pContext->pDevice = nullptr;
        GLTest::TearDown();
    }

    // A 1 x 1 texture of the target, left bound to unit 0.
    GLuint MakeTexture(GLenum target) {
        GLuint name = 0;
        GLCALL(glGenTextures)(1, &name);
        // The texture is bound straight through GL, past the context. The caller hands the name to
        // a stage and deletes it at the end of the test.
        GLCALL(glBindTexture)(target, name);
        const u8 pixel[4] = {255, 255, 255, 255};
        GLCALL(glTexImage2D)(target, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return name;
    }

    // Only the capabilities are filled in by the fixture. A test that calls the device's own
    // texture functions also has to name the driver.
    GFXDevice oDevice;
    Ctx* pContext = nullptr;
    u32 iStages = 0;
};

// Checks three applies in turn: the first after a reset sends the whole default state, the next
// sends nothing, and one with a single dirty bit raised sends that state's call. The test needs at
// least one texture unit.
TEST_F(GFXDeviceContextGLTest, TheFirstApplySendsTheDefaultsThenOnlyWhatChanged) {
    ASSERT_GT(iStages, 0u);
    GLRecorder::Install();
    pContext->ApplyChanges();
    std::vector<std::string> expected = kMatrixCalls;
    // The list fixes the order as well as the content, so reordering the sends in ApplyChanges
    // fails here even where GL would end up in the same state. Calls that pass a pointer are cut
    // off after the comma.
    const std::vector<std::string> states = {
        "glDisable(0xBE2)", "glBlendFunc(0x302, 0x303)", "glDisable(0xBC0)", "glAlphaFunc(0x204, 0)",
        "glDisable(0xB57)", "glColorMask(0x1, 0x1, 0x1, 0x1)", "glDisable(0xB44)", "glCullFace(0x405)",
        "glDisable(0xB71)", "glDepthFunc(0x203)", "glDepthMask(0x0)", "glDisable(0xB60)", "glFogf(0xB62, 0)",
        "glFogfv(0xB66, ", "glDisable(0xB50)", "glDisable(0xBA1)", "glDisable(0x2A02)", "glDisable(0x8037)",
        "glDisable(0x2A01)", "glPolygonOffset(0, 0)", "glLineWidth(1)", "glDisable(0xB20)", "glShadeModel(0x1D00)",
        "glPolygonMode(0x408, 0x1B02)", "glColor4ub(0x0, 0x0, 0x0, 0xFF)", "glMaterialfv(0x408, 0x1600, ",
        "glMaterialfv(0x408, 0x1200, ", "glMaterialfv(0x408, 0x1201, ", "glMaterialfv(0x408, 0x1202, ",
        "glMateriali(0x408, 0x1601, 64)"};
    expected.insert(expected.end(), states.begin(), states.end());
    // Each unit is selected before its own calls, which act on the active unit. For k = 2 the
    // selecting call carries GL_TEXTURE0 + 2, that is 0x84C2.
    for (u32 k = 0; k < iStages; ++k) {
        // A stage never given a texture is a rectangle stage, unbound and off.
        const std::vector<std::string> stage = {GLRecorder::FormatUnsignedCall("glActiveTextureARB", {GL_TEXTURE0 + k}),
                                                "glBindTexture(0x84F5, 0x0)", "glDisable(0xDE1)", "glDisable(0x84F5)",
                                                "glDisable(0x8513)"};
        expected.insert(expected.end(), stage.begin(), stage.end());
    }
    // After several stages the last unit would still be active, so the apply ends by selecting
    // unit 0 again. With a single stage unit 0 is the active one already, and no extra call is
    // expected.
    if (iStages > 1) expected.push_back("glActiveTextureARB(0x84C0)");
    ExpectCalls(expected, GLRecorder::GetCalls());
    // An apply takes the stage count back to zero. This is why tests that want stages applied
    // again set the count before each further apply.
    EXPECT_EQ(0u, pContext->iTextureStageCount);
    // Lists the bits that may stay raised after an apply: the stage count, the top bit, which the
    // constant masks out, and the two stencil bits. A leftover in any other bit fails the test.
    EXPECT_EQ(0u, pContext->iDirtyFlags & ~Ctx::kDirtyStageCount & 0x7FFFFFFFu & ~(Ctx::kDirtyStencilTest | Ctx::kDirtyStencilWrite));

    // GL now holds what was asked for.
    EXPECT_EQ(GL_SRC_ALPHA, GetInteger(GL_BLEND_SRC));
    // These read the state back from GL itself, so a call that was logged but had no effect would
    // show up here.
    EXPECT_EQ(GL_ONE_MINUS_SRC_ALPHA, GetInteger(GL_BLEND_DST));
    EXPECT_EQ(GL_GREATER, GetInteger(GL_ALPHA_TEST_FUNC));
    EXPECT_EQ(GL_BACK, GetInteger(GL_CULL_FACE_MODE));
    EXPECT_EQ(GL_LEQUAL, GetInteger(GL_DEPTH_FUNC));
    EXPECT_EQ(GL_FLAT, GetInteger(GL_SHADE_MODEL));
    EXPECT_EQ(GL_FALSE, GetInteger(GL_DEPTH_WRITEMASK));

    // Nothing was touched since the last apply, so the log has to stay completely empty, matrices
    // and texture units included.
    GLRecorder::Clear();
    pContext->ApplyChanges();
    EXPECT_TRUE(GLRecorder::GetCalls().empty()) << ::testing::PrintToString(GLRecorder::GetCalls());

    // A render state changed alone still reaches GL past the nothing-changed shortcut,
    // though the stencil bits, recorded and never sent, stay raised.
    const struct {
        // Each row raises its bit in one of the two flag words and leaves the other at zero. The
        // value behind the bit stays at its default.
        u32 iBits, iBits2;
        const char* pCall;
    } kAlone[] = {{Ctx::kDirtyBlend, 0, "glDisable(0xBE2)"},
                  {Ctx::kDirtyPolygonOffsetValue, 0, "glPolygonOffset(0, 0)"},
                  {Ctx::kDirtyLineWidth, 0, "glLineWidth(1)"},
                  {0, Ctx::kDirty2LineSmooth, "glDisable(0xB20)"}};
    for (const auto& row : kAlone) {
        GLRecorder::Clear();
        // The bit is added without changing the field, so the same default goes out a second time:
        // a raised bit is enough to send these states, whether or not the value differs from the
        // last one sent.
        pContext->iDirtyFlags |= row.iBits;
        pContext->iDirtyFlags2 |= row.iBits2;
        pContext->ApplyChanges();
        const std::vector<std::string> calls = GLRecorder::GetCalls();
        // Looks for the call anywhere in the log instead of comparing the whole log, since other
        // calls beside it are allowed here.
        EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), row.pCall)) << row.pCall;
    }
}

// Walks through changes of viewport, matrices and colours and expects just the calls each one
// needs. Apart from colour material, which goes through Request, the fields are written directly
// with no dirty bit raised, so the apply itself must notice the new values.
TEST_F(GFXDeviceContextGLTest, TransformsAndColoursAreSentWhenChangedOrNoLongerKnown) {
    // The apply of an untouched reset context sends no glViewport, as the test above shows.
    // Setting a size and applying it once gives the first two steps a known viewport to change.
    pContext->iViewportWidth = pContext->iViewportHeight = 4;
    pContext->ApplyChanges();
    Matrix44 moved = Matrix44::Identity();
    // Element 12 is the x move in GL's column-major layout, so this matrix shifts x by 0.5 and
    // does nothing else.
    moved.m[12] = 0.5f;
    const std::vector<std::string> kProjection = {"glMatrixMode(0x1701)", "glLoadMatrixf(", "glMatrixMode(0x1700)"};
    // The model-view stack stays selected after the projection's load: the next load selects nothing.
    const std::vector<std::string> kModelView = {"glLoadMatrixf("};
    const std::vector<std::string> kColor = {"glColor4ub("};
    const std::vector<std::string> kMaterial = {"glMaterialfv(0x408, 0x1200, ", "glMaterialfv(0x408, 0x1201, "};
    static const u8 kColours[4] = {};
    const std::vector<std::string> kViewport = {"glViewport(1, 0, 4, 4)"};
    // What the last step must send once everything is in doubt. The viewport text carries the
    // values left by the first two steps, x at 1 and width at 2, so it has to change with them.
    std::vector<std::string> all = {"glViewport(1, 0, 2, 4)"};
    all.insert(all.end(), kMatrixCalls.begin(), kMatrixCalls.end());
    all.insert(all.end(), kMaterialColorCalls.begin(), kMaterialColorCalls.end());
    // glMultMatrixf is watched although no step expects it: a model-view sent as a load followed
    // by a multiplication would fail the steps.
    const std::vector<std::string> watched = {"glViewport", "glMatrixMode", "glLoadMatrixf", "glMultMatrixf",
                                              "glColor4ub", "glMaterialfv"};
    const std::vector<ContextApplyStep> kSteps = {
        {"the viewport moved", [&] { pContext->iViewportX = 1; }, kViewport},
        {"the viewport narrowed", [&] { pContext->iViewportWidth = 2; }, {"glViewport(1, 0, 2, 4)"}},
        {"the projection", [&] { pContext->mProjection = moved; }, kProjection},
        {"the view", [&] { pContext->mView = moved; }, kModelView},
        {"the model", [&] { pContext->mModel = moved; }, kModelView},
        {"the current colour", [&] { pContext->cCurrentColor = 0x102030FFu; }, kColor},
        {"the material ambient", [&] { pContext->cMaterialAmbient = 0x405060FFu; }, kMaterial},
        {"nothing", [] {}, {}},
        // Colour material takes the material from the current colour; once off, GL's material is not ours.
        {"colour material on", [&] { pContext->Request(pContext->bColorMaterial, true, Ctx::kDirtyColorMaterial); },
         kMaterialColorCalls},
        {"colour material still on", [] {}, kMaterialColorCalls},
        {"colour material off", [&] { pContext->Request(pContext->bColorMaterial, false, Ctx::kDirtyColorMaterial); },
         kMaterialColorCalls},
        {"nothing after colour material", [] {}, {}},
        // A draw from a colour array leaves the current colour undefined.
        {"a draw with colours", [&] {
             // No primitive is drawn here. Setting up the colour stream and closing it is enough
             // for the context to treat GL's current colour as lost, and taking the pointer away
             // again makes the next apply need that colour.
             pContext->apStreamData[Ctx::kStreamColor] = kColours;
             pContext->SetupStreams();
             pContext->CloseStreams();
             pContext->apStreamData[Ctx::kStreamColor] = nullptr;
         }, kColor},
        // A draw from a colour array has no use for the current colour: it waits for a draw without one.
        {"a colour array for the next draw", [&] {
             // The new colour is held back while the array is set. It goes out in the following
             // step, and it is the value read back from GL at the end of the test.
             pContext->cCurrentColor = 0x112233FFu;
             pContext->apStreamData[Ctx::kStreamColor] = kColours;
         }, {}},
        {"the colour array gone", [&] { pContext->apStreamData[Ctx::kStreamColor] = nullptr; }, kColor},
        {"the context made current again", [&] { ASSERT_TRUE(Ctx::MakeCurrent(pContext)); }, all},
    };
    RunContextApplySteps(pContext, kSteps, [&] { return CallsNamed(watched); });
    // GL holds the last values sent.
    GLint viewport[4] = {};
    // Read after the recorder is gone, to confirm that the calls left GL with the values of the
    // last steps and not just with the right call names.
    GLCALL(glGetIntegerv)(GL_VIEWPORT, viewport);
    EXPECT_EQ(1, viewport[0]);
    float matrix[16] = {};
    GLCALL(glGetFloatv)(GL_PROJECTION_MATRIX, matrix);
    EXPECT_EQ(0.5f, matrix[12]);
    GLCALL(glGetFloatv)(GL_MODELVIEW_MATRIX, matrix);
    // The view and the model each move x by 0.5, and the product of two moves adds them up: 0.5 +
    // 0.5 = 1.0.
    EXPECT_EQ(1.0f, matrix[12]);
    float colour[4] = {};
    GLCALL(glGetFloatv)(GL_CURRENT_COLOR, colour);
    // The colour word keeps red in its top byte. For 0x112233FF that is 0x11, or 17, and 17 / 255
    // is about 0.067.
    EXPECT_NEAR(0x11 / 255.0f, colour[0], 1e-6f);
}

// The model-view is loaded as one product: GL must end up holding, bit for bit, what loading the view and
// multiplying by the model gives, for turns, scales, mirrors and moves, and for matrices with a projective row.
TEST_F(GFXDeviceContextGLTest, TheModelViewLoadedIsGLsOwnProductOfViewAndModel) {
    pContext->iViewportWidth = pContext->iViewportHeight = 4;
    // The fixed seed gives the same matrices on each run with the same standard library, so the
    // index in the trace is enough to find a failing pair again.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> entry(-3.0f, 3.0f), angle(-3.14159f, 3.14159f), scale(0.05f, 4.0f);
    // The affine kind is a turn and a move with its three axes then scaled; the other kind fills
    // all sixteen entries at random, which also makes its last row projective.
    auto randomMatrix = [&](bool affine) {
        Matrix44 m;
        if (affine) {
            Quaternion turn;
            turn.SetAngles(angle(random), angle(random), angle(random));
            m.CreateTransfo(Vector3(entry(random), entry(random), entry(random)), turn);
            // The second scale is negative, so each affine matrix contains a mirror. The factors
            // are applied to the upper three entries of the first three columns, which leaves the
            // move and the last row as they were.
            const float k[3] = {scale(random), -scale(random), scale(random)};
            for (u32 c = 0; c < 3; ++c)
                for (u32 r = 0; r < 3; ++r) m.m[4 * c + r] *= k[c];
        } else {
            for (float& e : m.m) e = entry(random);
        }
        return m;
    };
    for (u32 i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        // The two remainders mix the kinds in all four ways: at i = 0 only the view is affine, at
        // 1 only the model, at 2 both and at 3 neither.
        pContext->mView = randomMatrix(i % 2 == 0);
        pContext->mModel = randomMatrix(i % 3 != 0);
        pContext->ApplyChanges();
        float loaded[16], multiplied[16];
        // The context's own result is read first, because the reference is then built on the same
        // model-view stack and overwrites it.
        GLCALL(glGetFloatv)(GL_MODELVIEW_MATRIX, loaded);
        GLCALL(glMatrixMode)(GL_MODELVIEW);
        GLCALL(glLoadMatrixf)(pContext->mView.m);
        GLCALL(glMultMatrixf)(pContext->mModel.m);
        GLCALL(glGetFloatv)(GL_MODELVIEW_MATRIX, multiplied);
        // Comparing bytes allows no rounding difference at all, not even the sign of a zero. It
        // also means that when the check passes, GL again holds exactly the matrix the context
        // last loaded.
        ASSERT_EQ(0, std::memcmp(loaded, multiplied, sizeof(loaded)));
    }
}

// Gives the context enum values it cannot translate. They have to be dropped without a call, while
// the rest of the apply goes on as usual.
TEST_F(GFXDeviceContextGLTest, ValuesOutsideTheTablesSendNothingAndClearTheirBit) {
    // Sends the defaults first, so that calls seen later come from the changes below and not from
    // the reset.
    pContext->ApplyChanges();
    pContext->eAlphaFunc = Ctx::kCullFront;  // not a comparison
    pContext->eBlendSrc = Ctx::kSrcColor;     // names no source factor
    pContext->eShadeModel = 0x30;
    // The fields were written directly, so their bits are raised by hand to make the apply look at
    // them.
    pContext->iDirtyFlags |= Ctx::kDirtyAlphaFunc | Ctx::kDirtyBlendSrc | Ctx::kDirtyShadeModel;
    Ctx::TextureStage& stage = pContext->aTextureStages[0];
    // Marks the stage's texture as an ordinary 2D one. With 0 here the stage uses the rectangle
    // target instead, which accepts fewer parameters.
    stage.bPowerOfTwo = 1;
    stage.iTexture = MakeTexture(GL_TEXTURE_2D);
    stage.eTexGen = 0x21;
    stage.eAddressU = 0x40;
    pContext->iTextureStageCount = 1;
    GLRecorder::Install();
    pContext->ApplyChanges();
    EXPECT_TRUE(CallsNamed({"glAlphaFunc", "glBlendFunc", "glShadeModel", "glTexGeni", "glTexGenfv"}).empty());
    EXPECT_EQ(0u, pContext->iDirtyFlags & (Ctx::kDirtyAlphaFunc | Ctx::kDirtyBlendSrc | Ctx::kDirtyShadeModel));
    // The stage keeps dirty bits of its own, and its texture generation bit is used up in the same
    // way even though no glTexGen call went out.
    EXPECT_EQ(0u, stage.iDirtyFlags & Ctx::kStageTexGen);
    // Only T gets a wrap mode (GL_REPEAT); S's value is outside the table.
    const std::vector<std::string> parameters = CallsNamed({"glTexParameteri"});
    ASSERT_FALSE(parameters.empty());
    EXPECT_EQ("glTexParameteri(0xDE1, 0x2803, 10497)", parameters[0]);
    // The values that could not be translated do not stop the stage itself: its texture is still
    // switched on.
    EXPECT_TRUE(GLCALL(glIsEnabled)(GL_TEXTURE_2D));
    GLCALL(glDeleteTextures)(1, &stage.iTexture);
}

// Requests made on a stage that has no texture yet must not get lost. They wait in the stage's
// dirty bits and go out with the first apply that finds a texture.
TEST_F(GFXDeviceContextGLTest, AStageWithoutTextureSendsNothingMoreAndStaysDirty) {
    pContext->ApplyChanges();
    Ctx::TextureStage& stage = pContext->aTextureStages[1];
    stage.bPowerOfTwo = 1;
    stage.iDirtyFlags = 0xFFFFFFFFu;
    stage.eTexGen = Ctx::kTexGenSphere;
    // The stage under test is stage 1, so the count has to be 2 for the apply to reach it.
    pContext->iTextureStageCount = 2;
    GLRecorder::Install();
    pContext->ApplyChanges();
    // Only calls that would configure or enable the stage are looked for. Unbinding it or
    // switching it off is not ruled out here.
    EXPECT_TRUE(CallsNamed({"glTexEnvi", "glTexEnvfv", "glTexGeni", "glTexParameteri", "glEnable"}).empty());
    EXPECT_EQ(0xFFFFFFFFu, stage.iDirtyFlags);

    // Given a texture, the stage sends its requests and its bits are spent.
    stage.iTexture = MakeTexture(GL_TEXTURE_2D);
    pContext->iTextureStageCount = 2;
    GLRecorder::Clear();
    pContext->ApplyChanges();
    // Sphere mapping generates the S and T coordinates, one mode call each. R takes no part, and
    // the check below finds it switched off.
    EXPECT_EQ(2u, CallsNamed({"glTexGeni"}).size());
    EXPECT_EQ(0u, stage.iDirtyFlags & (Ctx::kStageTexGen | Ctx::kStageColorOp | Ctx::kStageTextureMatrix));
    // Enables and texture environment belong to the active unit, so unit 1 must be selected before
    // the state of stage 1 can be read.
    GLCALL(glActiveTextureARB)(GL_TEXTURE1);
    EXPECT_TRUE(GLCALL(glIsEnabled)(GL_TEXTURE_GEN_S));
    EXPECT_FALSE(GLCALL(glIsEnabled)(GL_TEXTURE_GEN_R));
    // The query function is looked up by name and returns its result through a pointer. The lambda
    // turns that into a plain value to compare, read from the unit selected above.
    EXPECT_EQ(GL_REPLACE, [] { GLint v = 0; reinterpret_cast<void (*)(GLenum, GLenum, GLint*)>(
                                   GFXDeviceGL_EGL::GetProcAddress("glGetTexEnviv"))(GL_TEXTURE_ENV, GL_COMBINE_RGB, &v);
                               return v; }());
    // Selects unit 0 again, the unit an apply over several stages leaves active.
    GLCALL(glActiveTextureARB)(GL_TEXTURE0);
    GLCALL(glDeleteTextures)(1, &stage.iTexture);
}

// Checks both sides of the binding record: while it holds, a repeated stage costs no binding
// calls, and once other code has bound textures, the stage must restore all it needs.
TEST_F(GFXDeviceContextGLTest, AnUnchangedBindingIsNotSentAgainUntilTexturesAreBoundOutsideTheContext) {
    Ctx::TextureStage& stage = pContext->aTextureStages[0];
    stage.bPowerOfTwo = 1;
    stage.iTexture = MakeTexture(GL_TEXTURE_2D);
    pContext->iTextureStageCount = 1;
    pContext->ApplyChanges();
    const std::vector<std::string> bindingCalls = {"glBindTexture", "glEnable", "glDisable", "glActiveTextureARB"};
    GLRecorder::Install();
    // The apply above used up the count. Without setting it again stage 0 would not be part of
    // this apply, and the empty log would prove nothing.
    pContext->iTextureStageCount = 1;
    pContext->ApplyChanges();
    EXPECT_TRUE(CallsNamed(bindingCalls).empty()) << ::testing::PrintToString(GLRecorder::GetCalls());

    // The device's own texture work binds on unit 0 and leaves 2D texturing off after an update: each time
    // the stage's texture must come back, bound and enabled.
    const u8 texel[4] = {1, 2, 3, 4};
    // Filled in by the creation below and then used by the update and by the final destruction.
    u32 other = 0;
    u32 uploadBuffer = 0;
    const u32 kRGBA = 3;
    // The fixture leaves the driver unset, so it is named here before the device's texture
    // functions are called.
    oDevice.eDriver = GFXDevice::kDriverGL;
    // The order matters: the update works on the texture that the first entry creates.
    const std::vector<std::function<void()>> outsideWork = {
        [&] { ASSERT_TRUE(oDevice.CreateHardwareTexture2D(other, kRGBA, 1, 1, 1, 0, texel, kRGBA, uploadBuffer, 0)); },
        [&] { ASSERT_TRUE(oDevice.UpdateHardwareTexture2D(other, 0, 0, 0, 1, 1, 1, texel, kRGBA, uploadBuffer)); },
        // Another unit selected with the forgetting: the stage's unit must be selected again.
        [&] { Ctx::ForgetTextureBindings_GL(); GLCALL(glActiveTextureARB)(GL_TEXTURE1); },
    };
    for (size_t i = 0; i < outsideWork.size(); ++i) {
        outsideWork[i]();
        pContext->iTextureStageCount = 1;
        pContext->ApplyChanges();
        // The active unit is checked first, because the two queries after it report on whichever
        // unit is active. Had the apply left another one selected, they would say nothing about
        // stage 0.
        EXPECT_EQ(GL_TEXTURE0, GetInteger(GL_ACTIVE_TEXTURE_ARB)) << i;
        EXPECT_EQ(GLint(stage.iTexture), GetInteger(GL_TEXTURE_BINDING_2D)) << i;
        EXPECT_TRUE(GLCALL(glIsEnabled)(GL_TEXTURE_2D)) << i;
    }
    GLRecorder::Uninstall();
    oDevice.DestroyHardwareTexture2D(other, uploadBuffer);
    GLCALL(glDeleteTextures)(1, &stage.iTexture);
}

// In GL the filter and wrap settings belong to the texture and not to the unit. When two stages
// share a texture, whichever was applied last decides, so a stage cannot rely on having sent its
// own values earlier.
TEST_F(GFXDeviceContextGLTest, TextureParametersAreSentWhenTheTextureLastReceivedOthers) {
    ASSERT_GE(iStages, 2u);
    Ctx::TextureStage& first = pContext->aTextureStages[0];
    Ctx::TextureStage& second = pContext->aTextureStages[1];
    first.bPowerOfTwo = second.bPowerOfTwo = 1;
    first.iTexture = MakeTexture(GL_TEXTURE_2D);
    first.eMinFilter = Ctx::kMinNearest;
    // The minification value whose step below expects GL_LINEAR on the texture.
    const u32 kMinLinear = 0x1A;
    auto getTexParameteriv = reinterpret_cast<void (*)(GLenum, GLenum, GLint*)>(
        GFXDeviceGL_EGL::GetProcAddress("glGetTexParameteriv"));
    struct Step {
        const char* pName;
        std::function<void()> fChange;
        // Goes into the context's stage count before the apply. Inside this struct it is separate
        // from the fixture's member of the same name.
        u32 iStages;     // stages applied
        bool bSent;      // whether parameters reach GL
        GLint iFilter;   // the texture's minification filter afterwards
    };
    // The fourth and fifth steps show the sharing. Stage 0 wants linear and stage 1 nearest, so
    // with both applied in order the texture ends at nearest. Stage 0 then comes back alone with
    // unchanged fields, yet it must send its parameters again to get linear.
    const Step kSteps[] = {
        {"first apply", [] {}, 1, true, GL_NEAREST},
        {"the same sampling again", [] {}, 1, false, GL_NEAREST},
        {"another filter", [&] { first.eMinFilter = kMinLinear; }, 1, true, GL_LINEAR},
        {"the same texture through another unit with its own filter",
         [&] { second.iTexture = first.iTexture; second.eMinFilter = Ctx::kMinNearest; }, 2, true, GL_NEAREST},
        {"back to the first unit alone, whose record no longer holds", [] {}, 1, true, GL_LINEAR},
        {"after textures were bound outside the contexts", [] { Ctx::ForgetTextureBindings_GL(); }, 1, true,
         GL_LINEAR},
    };
    GLRecorder::Install();
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.pName);
        step.fChange();
        GLRecorder::Clear();
        pContext->iTextureStageCount = step.iStages;
        pContext->ApplyChanges();
        EXPECT_EQ(step.bSent, !CallsNamed({"glTexParameteri"}).empty());
        GLint filter = 0;
        // The filter is read through the texture bound to unit 0. In the step with two stages both
        // units hold the same texture, so this one query is enough.
        GLCALL(glActiveTextureARB)(GL_TEXTURE0);
        getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        EXPECT_EQ(step.iFilter, filter);
    }
    GLRecorder::Uninstall();
    // Both stages name the same texture. It is taken out of the second one and deleted once,
    // through the first.
    second.iTexture = 0;
    GLCALL(glDeleteTextures)(1, &first.iTexture);
}

// Rectangle textures have no mipmaps and do not accept a repeating wrap. The context has to
// replace such requests with ones the target takes instead of passing them on.
TEST_F(GFXDeviceContextGLTest, RectangleStagesSendOnlyWhatTheirTargetAccepts) {
    Ctx::TextureStage& stage = pContext->aTextureStages[0];
    stage.bPowerOfTwo = 0;
    stage.iTexture = MakeTexture(GL_TEXTURE_RECTANGLE_ARB);
    stage.eAddressU = Ctx::kWrapRepeat;
    stage.eAddressV = Ctx::kWrapClampBorder;
    stage.eMinFilter = Ctx::kMinLinearMipLinear;
    // No stage count is set here, because the first apply after a reset covers the stages by
    // itself.
    pContext->ApplyChanges();
    // GL answers a parameter the target does not accept with an error, so a clean error state
    // covers the V wrap as well, which is not read back below.
    EXPECT_TRUE(oHarness.CheckNoGLError());
    GLint value = 0;
    auto getTexParameteriv = reinterpret_cast<void (*)(GLenum, GLenum, GLint*)>(
        GFXDeviceGL_EGL::GetProcAddress("glGetTexParameteriv"));
    getTexParameteriv(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(GL_CLAMP_TO_EDGE, value);
    getTexParameteriv(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, &value);
    // The request asked for filtering between mipmaps; the linear part of it is kept and the
    // mipmap part is dropped.
    EXPECT_EQ(GL_LINEAR, value);
    GLCALL(glDeleteTextures)(1, &stage.iTexture);
}

// Two directional lights and one point light become lights 0, 1 and 2 in that order. The second
// half repeats the check with a vertex program set, where fewer terms are sent.
TEST_F(GFXDeviceContextGLTest, LightsAreNumberedDirectionalFirstUnderTheMaterialDiffuse) {
    auto getLightfv =
        reinterpret_cast<void (*)(GLenum, GLenum, GLfloat*)>(GFXDeviceGL_EGL::GetProcAddress("glGetLightfv"));
    pContext->bLighting = true;
    pContext->cMaterialDiffuse = 0x808080FFu;
    pContext->aDirectionalLights.Add({255, 128, 0, {0.0f, 0.0f, 1.0f}});
    pContext->aDirectionalLights.Add({0, 0, 255, {1.0f, 0.0f, 0.0f}});
    pContext->aPointLights.Add({255, 255, 255, {1.0f, 2.0f, 3.0f}, 0.5f});
    GLRecorder::Install();
    pContext->ApplyChanges();
    for (GLenum light = GL_LIGHT0; light < GL_LIGHT0 + 8; ++light)
        EXPECT_EQ(light < GL_LIGHT0 + 3, GLCALL(glIsEnabled)(light) == GL_TRUE) << light - GL_LIGHT0;
    float diffuse[4] = {};
    getLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    // A light's colour is multiplied by the material's diffuse. The material's 0x80 is 128 / 255,
    // about 0.502: red at 255 keeps 0.502, green at 128 gives 0.502 * 0.502 = 0.252, and blue
    // stays 0.
    EXPECT_NEAR(0.502f, diffuse[0], 0.001f);
    EXPECT_NEAR(0.252f, diffuse[1], 0.001f);
    EXPECT_EQ(0.0f, diffuse[2]);
    // Alpha carries the light's attenuation, which is zero for a directional light, and not the
    // alpha of the material.
    EXPECT_EQ(0.0f, diffuse[3]);
    float position[4] = {};
    getLightfv(GL_LIGHT1, GL_POSITION, position);
    // The fourth component tells GL the kind of light: 0 makes the vector a direction, 1 makes it
    // a place.
    EXPECT_EQ(0.0f, position[3]);
    getLightfv(GL_LIGHT2, GL_POSITION, position);
    EXPECT_EQ(1.0f, position[3]);
    getLightfv(GL_LIGHT2, GL_QUADRATIC_ATTENUATION, position);
    EXPECT_EQ(0.5f, position[0]);
    // Three lights with three attenuation terms each: constant, linear and quadratic.
    EXPECT_EQ(3u * 3u, CallsNamed({"glLightf"}).size());

    // A vertex program takes the fixed-function terms as parameters: only colour and position go.
    pContext->aDirectionalLights.RemoveAll(false);
    pContext->aPointLights.RemoveAll(false);
    pContext->aDirectionalLights.Add({255, 128, 0, {0.0f, 0.0f, 1.0f}});
    pContext->iVertexProgram = 1;
    // Without this the context could leave out settings it believes GL still holds, and the counts
    // below would depend on the first half of the test.
    Ctx::ForgetLightSettings_GL();
    GLRecorder::Clear();
    pContext->ApplyChanges();
    EXPECT_TRUE(CallsNamed({"glLightf"}).empty());
    // One light remains and takes two vector calls, its diffuse colour and its position.
    EXPECT_EQ(2u, CallsNamed({"glLightfv"}).size());
    EXPECT_FALSE(GLCALL(glIsEnabled)(GL_LIGHT1));
    pContext->iVertexProgram = 0;
}

// Each step changes one thing about two lights, light 0 directional and light 1 a point light, and
// expects only the calls that depend on it. The first apply happens before the steps, so the
// opening step can expect silence.
TEST_F(GFXDeviceContextGLTest, LightsAreSentWhenChangedOrNoLongerKnown) {
    pContext->bLighting = true;
    pContext->cMaterialDiffuse = 0xFFFFFFFFu;
    pContext->aDirectionalLights.Add({255, 255, 255, {0.0f, 0.0f, 1.0f}});
    pContext->aPointLights.Add({255, 255, 255, {1.0f, 2.0f, 3.0f}, 0.5f});
    pContext->ApplyChanges();
    Matrix44 moved = Matrix44::Identity();
    moved.m[12] = 0.5f;
    // A quarter turn about z, moved as well.
    Matrix44 turned = moved;
    // With column-major storage the x axis now goes to y and the y axis to -x, while the move of
    // 0.5 copied from `moved` stays.
    turned.m[0] = turned.m[5] = 0.0f;
    turned.m[1] = 1.0f;
    turned.m[4] = -1.0f;
    // Light 1's fixed-function terms, as sent for attenuation `a`.
    auto terms = [](const char* a) {
        return std::vector<std::string>{"glLightfv(0x4001, 0x1200, ", "glLightfv(0x4001, 0x1202, ",
                                        "glLightf(0x4001, 0x1207, 1)",
                                        std::string("glLightf(0x4001, 0x1208, ") + a + ")",
                                        std::string("glLightf(0x4001, 0x1209, ") + a + ")"};
    };
    // Everything an apply sends when no light setting is known: the two light model calls, both
    // lights in full, and a glDisable for each remaining light up to kMaxLights. The order is part
    // of the expectation.
    std::vector<std::string> all = {"glLightModeli(0xB51, 0)", "glLightModelfv(0xB53, ", "glEnable(0x4000)",
                                    "glLightfv(0x4000, 0x1201, ", "glLightfv(0x4000, 0x1203, ",
                                    "glLightfv(0x4000, 0x1200, ", "glLightfv(0x4000, 0x1202, ",
                                    "glLightf(0x4000, 0x1207, 1)", "glLightf(0x4000, 0x1208, 0)",
                                    "glLightf(0x4000, 0x1209, 0)", "glEnable(0x4001)", "glLightfv(0x4001, 0x1201, ",
                                    "glLightfv(0x4001, 0x1203, "};
    const std::vector<std::string> pointTerms = terms("0.5");
    all.insert(all.end(), pointTerms.begin(), pointTerms.end());
    for (u32 light = 2; light < Ctx::kMaxLights; ++light)
        all.push_back(GLRecorder::FormatUnsignedCall("glDisable", {GL_LIGHT0 + light}));
    const std::vector<ContextApplyStep> kSteps = {
        {"nothing", [] {}, {}},
        {"a colour", [&] { pContext->aPointLights[0].iRed = 0; }, {"glLightfv(0x4001, 0x1201, "}},
        {"the material diffuse", [&] { pContext->cMaterialDiffuse = 0x808080FFu; },
         {"glLightfv(0x4000, 0x1201, ", "glLightfv(0x4001, 0x1201, "}},
        {"a position", [&] { pContext->aPointLights[0].afPosition[2] = 4.0f; }, {"glLightfv(0x4001, 0x1203, "}},
        // GL keeps positions under the model-view they were sent with; a direction meets only its first three
        // columns, which a model moved without turning keeps.
        {"the model's place", [&] { pContext->mModel = moved; }, {"glLightfv(0x4001, 0x1203, "}},
        {"the model's turn", [&] { pContext->mModel = turned; },
         {"glLightfv(0x4000, 0x1203, ", "glLightfv(0x4001, 0x1203, "}},
        {"the view", [&] { pContext->mView = turned; },
         {"glLightfv(0x4000, 0x1203, ", "glLightfv(0x4001, 0x1203, "}},
        // A place that is not finite reaches a direction as NaN: the next finite place sends it again.
        {"a place not finite", [&] { pContext->mModel.m[13] = std::numeric_limits<float>::infinity(); },
         {"glLightfv(0x4000, 0x1203, ", "glLightfv(0x4001, 0x1203, "}},
        {"a finite place again", [&] { pContext->mModel.m[13] = 0.0f; },
         {"glLightfv(0x4000, 0x1203, ", "glLightfv(0x4001, 0x1203, "}},
        // A point light's attenuation rides in its diffuse alpha as well.
        {"an attenuation", [&] { pContext->aPointLights[0].fAttenuation = 0.25f; },
         [&] {
             // The diffuse colour goes out first and then the whole group of fixed-function terms,
             // including the ones whose values did not change.
             std::vector<std::string> sent = {"glLightfv(0x4001, 0x1201, "};
             const std::vector<std::string> quarter = terms("0.25");
             sent.insert(sent.end(), quarter.begin(), quarter.end());
             return sent;
         }()},
        {"a light fewer", [&] { pContext->aPointLights.RemoveAll(false); }, {"glDisable(0x4001)"}},
        {"the directional light's model turned alone", [&] { pContext->mModel = moved; },
         {"glLightfv(0x4000, 0x1203, "}},
        {"a light back",
         [&] { pContext->aPointLights.Add({255, 255, 255, {1.0f, 2.0f, 3.0f}, 0.5f}); },
         {"glEnable(0x4001)", "glLightfv(0x4001, 0x1201, ", "glLightfv(0x4001, 0x1203, ", "glLightfv(0x4001, 0x1200, ",
          "glLightfv(0x4001, 0x1202, ", "glLightf(0x4001, 0x1207, 1)", "glLightf(0x4001, 0x1208, 0.5)",
          "glLightf(0x4001, 0x1209, 0.5)"}},
        // Under a vertex program the fixed-function terms are not sent; without one they must be.
        {"lights sent under a vertex program",
         [&] {
             pContext->iVertexProgram = 1;
             // Light 0 is switched off directly in GL. The context finds out only because its
             // record is dropped on the next line, and the expected glEnable shows that it then
             // repairs the light.
             GLCALL(glDisable)(GL_LIGHT0);
             Ctx::ForgetLightSettings_GL();
         },
         [&] {
             std::vector<std::string> sent = {"glLightModeli(0xB51, 0)",    "glLightModelfv(0xB53, ",
                                              "glEnable(0x4000)",           "glLightfv(0x4000, 0x1201, ",
                                              "glLightfv(0x4000, 0x1203, ", "glEnable(0x4001)",
                                              "glLightfv(0x4001, 0x1201, ", "glLightfv(0x4001, 0x1203, "};
             // The lights beyond the two in use count as unknown as well, so each of them is
             // switched off again.
             for (u32 light = 2; light < Ctx::kMaxLights; ++light)
                 sent.push_back(GLRecorder::FormatUnsignedCall("glDisable", {GL_LIGHT0 + light}));
             return sent;
         }()},
        {"no vertex program", [&] { pContext->iVertexProgram = 0; },
         [&] {
             // These are the five calls per light that were held back under the vertex program.
             // The colours and positions sent then are still valid and are not repeated.
             std::vector<std::string> sent = {"glLightfv(0x4000, 0x1200, ", "glLightfv(0x4000, 0x1202, ",
                                              "glLightf(0x4000, 0x1207, 1)", "glLightf(0x4000, 0x1208, 0)",
                                              "glLightf(0x4000, 0x1209, 0)"};
             sent.insert(sent.end(), pointTerms.begin(), pointTerms.end());
             return sent;
         }()},
        {"lights set outside",
         [&] {
             pContext->cMaterialDiffuse = 0xFFFFFFFFu;
             pContext->mModel = Matrix44::Identity();
             pContext->mView = Matrix44::Identity();
             // Breaks GL's state behind the context once more, this time without a vertex program,
             // so the complete list has to follow.
             GLCALL(glDisable)(GL_LIGHT0);
             Ctx::ForgetLightSettings_GL();
         },
         all},
        {"the context made current again", [&] { ASSERT_TRUE(Ctx::MakeCurrent(pContext)); }, all},
    };
    // The light calls, and the enables and disables of lights.
    RunContextApplySteps(pContext, kSteps, [] {
        // Lights are recognised by a first argument that starts with 0x40, as in 0x4000 for light
        // 0. The light model calls have other arguments and are picked by their first twelve
        // characters, "glLightModel". Other enables and disables are left out.
        std::vector<std::string> sent;
        for (const std::string& call : CallsNamed({"glEnable", "glDisable", "glLightfv", "glLightf", "glLightModeli",
                                                   "glLightModelfv"}))
            if (call.find("(0x40") != std::string::npos || call.compare(0, 12, "glLightModel") == 0)
                sent.push_back(call);
        return sent;
    });
    EXPECT_TRUE(GLCALL(glIsEnabled)(GL_LIGHT0));
    EXPECT_TRUE(GLCALL(glIsEnabled)(GL_LIGHT1));
    EXPECT_FALSE(GLCALL(glIsEnabled)(GL_LIGHT2));
}

// Clear has to work whatever write masks are set, and must put the masks and the clear colour back
// afterwards.
TEST_F(GFXDeviceContextGLTest, ClearTouchesOnlyTheChosenBuffers) {
    auto readPixels = GLCALL(glReadPixels);
    // Starts from green with a depth of 0.25, then closes some colour channels and the depth mask,
    // so that a clear which simply used the current state would be noticed.
    GLCALL(glClearColor)(0.0f, 1.0f, 0.0f, 1.0f);
    GLCALL(glClearDepth)(0.25);
    GLCALL(glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLCALL(glColorMask)(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    GLCALL(glDepthMask)(GL_FALSE);
    GLCALL(glClearColor)(0.5f, 0.5f, 0.5f, 0.5f);

    // The second flag selects the depth buffer. Depth must reach 1 although writing it was
    // switched off and GL's clear depth was 0.25, and the green must survive although a red clear
    // colour is passed in.
    pContext->Clear(false, true, false, 0xFF0000FFu);
    float depth = 0.0f;
    readPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_FLOAT_EQ(1.0f, depth);
    EXPECT_TRUE(oHarness.CheckProbes({{1, 1, {0, 255, 0, 255}}}));
    GLboolean masks[4] = {};
    GLCALL(glGetBooleanv)(GL_COLOR_WRITEMASK, masks);
    // The uneven pattern of on and off would reveal masks that were restored to a default instead
    // of to their former values.
    EXPECT_EQ((std::vector<int>{1, 0, 1, 0}), (std::vector<int>{masks[0], masks[1], masks[2], masks[3]}));
    GLCALL(glGetBooleanv)(GL_DEPTH_WRITEMASK, masks);
    EXPECT_FALSE(masks[0]);
    float clearColour[4] = {};
    GLCALL(glGetFloatv)(GL_COLOR_CLEAR_VALUE, clearColour);
    EXPECT_EQ(0.5f, clearColour[0]);

    // Opens all channels before the colour half of the test, where the first flag selects the
    // colour buffer and the pixel must turn red.
    GLCALL(glColorMask)(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    pContext->Clear(true, false, false, 0xFF0000FFu);
    EXPECT_TRUE(oHarness.CheckProbes({{1, 1, {255, 0, 0, 255}}}));
}

// Beginning a scene twice, or ending one that is not open, returns false and leaves the flag as it
// was.
TEST_F(GFXDeviceContextGLTest, ScenesOpenAndCloseOnce) {
    EXPECT_FALSE(pContext->EndScene());
    EXPECT_TRUE(pContext->BeginScene());
    EXPECT_FALSE(pContext->BeginScene());
    EXPECT_EQ(Ctx::kFlagInScene, pContext->iFlags);
    EXPECT_TRUE(pContext->EndScene());
    EXPECT_FALSE(pContext->EndScene());
    EXPECT_EQ(0u, pContext->iFlags);
}

// Switching away applies the old context's defaults while it is still current and only then moves
// to the new one, so whoever uses the old GL context next finds it in a known state.
TEST_F(GFXDeviceContextGLTest, SwitchingContextsLeavesTheOldOneAtItsDefaults) {
    GFXRenderTarget* other =
        GFXRenderTarget::Create(GFXDeviceGL_EGL::Create(16, 16, GFXDeviceGL_EGL::kProfileCompatibility));
    ASSERT_NE(nullptr, other);
    other->GetDeviceContext()->pDevice = &oDevice;
    ASSERT_EQ(pContext, Ctx::GetCurrent());
    GLRecorder::Install();
    // Setting the context that is current already succeeds without a single GL call.
    EXPECT_TRUE(Ctx::SetCurrent(pContext));
    EXPECT_TRUE(GLRecorder::GetCalls().empty());

    pContext->bBlend = true;
    // Assigns the flags instead of adding to them, so that blending is the one bit raised for this
    // apply.
    pContext->iDirtyFlags = Ctx::kDirtyBlend;
    pContext->ApplyChanges();
    pContext->bBlend = true;  // requested again but not sent: the switch resets it first
    GLRecorder::Clear();
    EXPECT_TRUE(Ctx::SetCurrent(other->GetDeviceContext()));
    EXPECT_EQ(other->GetDeviceContext(), Ctx::GetCurrent());
    EXPECT_TRUE(other->GetDrawable()->IsCurrent());
    const std::vector<std::string> flushes = CallsNamed({"glFlush"});
    EXPECT_EQ(1u, flushes.size());
    EXPECT_FALSE(pContext->bBlend);
    // The old context's defaults, then the new context's: a projection and a model-view each.
    EXPECT_EQ(4u, CallsNamed({"glLoadMatrixf"}).size());

    // Going back makes it possible to ask the first GL context itself: blending was on when it was
    // left, and the defaults sent during the switch turned it off.
    EXPECT_TRUE(Ctx::SetCurrent(pContext));
    EXPECT_FALSE(GLCALL(glIsEnabled)(GL_BLEND));
    // Releasing a target whose context is not current must leave the current one alone.
    other->Release();
    EXPECT_EQ(pContext, Ctx::GetCurrent());
}

// The bad enable leaves GL_INVALID_ENUM, 0x0500, pending. The first check logs it and thereby
// takes it out of GL, so the second finds nothing and the log still holds one text.
TEST_F(GFXDeviceContextGLTest, APendingErrorIsLoggedAsAWarning) {
    LogCapture log;
    GLCALL(glEnable)(0xFFFF);
    Ctx::__glRealCheckError();
    EXPECT_EQ((std::vector<std::string>{"OpenGL error : 0x00000500"}), log.GetTexts());
    Ctx::__glRealCheckError();
    EXPECT_EQ(1u, log.GetTexts().size());
}

}  // namespace

namespace {

// The words of the requested state a test changes after a recorded draw: many, so that a redraw must copy the
// whole state back rather than a few words; and the values they had at the call.
void ScribbleOverStages(Ctx& context, float value) {
    for (Ctx::TextureStage& stage : context.aTextureStages) {
        for (auto& plane : stage.afTexGenPlanes)
            for (float& coefficient : plane) coefficient = value;
    }
}

// Exact comparison is right here because the values were written and copied, not computed. A
// single coefficient that was not put back makes it return false.
bool StagesHold(const Ctx& context, float value) {
    for (const Ctx::TextureStage& stage : context.aTextureStages) {
        for (const auto& plane : stage.afTexGenPlanes)
            for (float coefficient : plane)
                if (coefficient != value) return false;
    }
    return true;
}

}  // namespace

// Follows the required order: ask for the recording, draw, change state as a clean-up would, then
// settle. After that CanRedraw holds, and a repeat puts the state of the draw back in BeginRedraw,
// lets the caller change something, and draws in EndRedraw.
TEST_F(GFXDeviceContextGLTest, ARecordedDrawCanBeMadeAgainWhileNothingHappenedToTheContext) {
    ScribbleOverStages(*pContext, 1.0f);
    pContext->ApplyChanges();
    pContext->RecordNextDraw();
    // A draw of zero vertices paints nothing but still makes its GL call, which is all the log
    // comparison below needs.
    pContext->DrawPrimitive(GL_TRIANGLES, 0, 0);
    const float fogNear = pContext->fFogNear;
    // The clean-up after the draw; a redraw puts each of these words back, however many there are.
    ScribbleOverStages(*pContext, 2.0f);
    pContext->fFogNear = fogNear + 5.0f;
    // Settling accepts the changes made since the draw as its clean-up. It has to come after them,
    // because a field written later ends the recording, as the "field" case below shows.
    ASSERT_TRUE(pContext->SettleRecordedDraw());
    EXPECT_TRUE(pContext->CanRedraw());

    GLRecorder::Install();
    GLRecorder::Clear();
    pContext->BeginRedraw();
    EXPECT_TRUE(StagesHold(*pContext, 1.0f));
    EXPECT_EQ(fogNear, pContext->fFogNear);
    // A change made between the two redraw calls takes effect in the repeated draw. Only the model
    // differs from what GL holds, so a single matrix load comes before the draw.
    pContext->mModel.m[12] = 3.0f;
    pContext->EndRedraw();
    ExpectCalls({"glLoadMatrixf(", "glDrawArrays(0x4, 0, 0)"}, GLRecorder::GetCalls());
    GLRecorder::Uninstall();
    // A repeat does not use up the recording: after another clean-up and settling it can be made
    // once more.
    ScribbleOverStages(*pContext, 2.0f);
    pContext->fFogNear = fogNear + 5.0f;
    ASSERT_TRUE(pContext->SettleRecordedDraw());
    EXPECT_TRUE(pContext->CanRedraw());

    // Anything that happens to the context ends it: an operation, a request, a field written, a record
    // forgotten, another context made current.
    const std::vector<std::pair<const char*, std::function<void()>>> ends = {
        {"operation", [this] { pContext->Flush(false); }},
        {"request", [this] { pContext->Request(pContext->bFog, !pContext->bFog, Ctx::kDirtyFog); }},
        {"field", [this] { pContext->aTextureStages[7].iMaxAnisotropy ^= 1; }},
        {"forgotten", [] { Ctx::ForgetProgramBindings_GL(); }},
        {"current", [this] { Ctx::MakeCurrent(pContext); }},
    };
    for (const auto& end : ends) {
        // Each case ended the recording of the one before it, so each starts with a new one.
        pContext->RecordNextDraw();
        pContext->DrawPrimitive(GL_TRIANGLES, 0, 0);
        ASSERT_TRUE(pContext->SettleRecordedDraw());
        // Makes sure that a redraw was possible just before the event, so that the refusal
        // afterwards can be put down to the event alone.
        ASSERT_TRUE(pContext->CanRedraw()) << end.first;
        end.second();
        EXPECT_FALSE(pContext->CanRedraw()) << end.first;
    }
    // A clean-up of a few words: those alone are copied back.
    pContext->fFogNear = fogNear;
    pContext->RecordNextDraw();
    pContext->DrawPrimitive(GL_TRIANGLES, 0, 0);
    // A single word differs from the state at the draw this time, in contrast to the many that
    // ScribbleOverStages changed above.
    pContext->fFogNear = fogNear + 1.0f;
    ASSERT_TRUE(pContext->SettleRecordedDraw());
    ASSERT_TRUE(pContext->CanRedraw());
    pContext->BeginRedraw();
    EXPECT_EQ(fogNear, pContext->fFogNear);
    pContext->EndRedraw();
    // A draw not asked to be recorded, or an operation after the recorded one, leaves nothing to settle.
    pContext->RecordNextDraw();
    pContext->DrawPrimitive(GL_TRIANGLES, 0, 0);
    // The extra apply comes between the draw and the settling, so the last thing that happened to
    // the context is no longer the recorded draw.
    pContext->ApplyChanges();
    EXPECT_FALSE(pContext->SettleRecordedDraw());
    EXPECT_FALSE(pContext->CanRedraw());
}
