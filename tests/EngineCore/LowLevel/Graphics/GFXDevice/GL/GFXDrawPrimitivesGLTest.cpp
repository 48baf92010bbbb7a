// Primitive drawing on llvmpipe: how the stream table and the programs reach
// GL (over the recording layer), which draw call each index source takes, and
// the pixels of the same square drawn every way the device can draw it.
#include "GFXDeviceGLTestSupport.h"

#include "EngineCore/LowLevel/Graphics/BufferTestSupport.h"
#include "Support/GL/LogCapture.h"
#include "Support/GL/PNGWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::BufferTestSupport;
using namespace Veltane::EngineCore::DeviceGLTestSupport;
using namespace Veltane::Testing;

namespace {

typedef GFXDeviceContext Ctx;
typedef GFXDevice Dev;

// With a 64 pixel viewport, clip coordinates -0.5 to 0.5 cover pixels 16 to 48. The probes of the
// last test are worked out from that, so changing the side means computing them again.
const u16 kDrawFrameSide = 64;
// The generic attributes that SetupStreams points with glVertexAttribPointerARB, as the first test
// records them. An attribute added there has to be added here too, or ExpectNothingLeftBound will
// not notice when it stays enabled.
const GLuint kAttributes[] = {1, 5, 6};

// Spells a number as the recorded calls do, with upper-case digits, so the result can be pasted
// into an expected call: 0x8620 becomes "0x8620" and 0 becomes "0x0".
std::string Hex(u32 value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value);
    return text;
}

// Goes through %p, so a null pointer reads "(nil)" and an address has lower-case digits, as glibc
// prints them. The literal "(nil)" and "0xc" in the expected calls depend on the same spelling.
std::string Pointer(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof(text), "%p", pointer);
    return text;
}

// The slots a driver without buffer objects leaves unbound.
class WithoutBufferObjects {
public:
    // Each slot's old entry is saved at its distance from the first slot before the slot is
    // emptied. The range includes both ends and relies on the buffer object slots being numbered
    // consecutively.
    WithoutBufferObjects() {
        for (u32 slot = kGLSlot_glBindBufferARB; slot <= kGLSlot_glGetBufferParameterivARB; ++slot) {
            aSaved[slot - kGLSlot_glBindBufferARB] = glDriver[slot];
            glDriver[slot] = nullptr;
        }
    }
    // Puts the entries back, so the object has to go out of scope before anything else in the test
    // calls a buffer function.
    ~WithoutBufferObjects() {
        for (u32 slot = kGLSlot_glBindBufferARB; slot <= kGLSlot_glGetBufferParameterivARB; ++slot)
            glDriver[slot] = aSaved[slot - kGLSlot_glBindBufferARB];
    }

private:
    // One more than the difference of the two slots, because the last slot is saved as well.
    GLProc aSaved[kGLSlot_glGetBufferParameterivARB - kGLSlot_glBindBufferARB + 1];
};

// Shared ground for the drawing tests. They fill the context's stream table and program requests,
// run a set-up or a whole DrawPrimitives, then compare the recorded calls or GL's own state with
// what the table asked for.
class GFXDrawPrimitivesGLTest : public DeviceGLTest {
protected:
    // The base class comes first because the lines after it write into the context. The viewport
    // gets the size that ReadFrame reads back, and smooth shading is needed for the colour
    // gradients of the square.
    void SetUp() override {
        DeviceGLTest::SetUp();
        pContext->iViewportWidth = kDrawFrameSide;
        pContext->iViewportHeight = kDrawFrameSide;
        pContext->eShadeModel = Ctx::kShadeSmooth;
    }
    // The device holds plain pointers to vertex and index buffers that were locals of the test and
    // are already destroyed here, so they are cleared before the base class tears the device down.
    // The programs are deleted before that step too.
    void TearDown() override {
        oDevice.oInputDatas.pVertexSource = nullptr;
        oDevice.oInputDatas.pIndexSource = nullptr;
        for (GLuint program : aPrograms) Direct<void (*)(GLsizei, const GLuint*)>("glDeleteProgramsARB")(1, &program);
        DeviceGLTest::TearDown();
    }

    // Points one stream at a component of the buffer: into its GL buffer, or into its memory.
    void SetStream(u32 stream, const GFXVertexBuffer& buffer, u32 component, bool fromBuffer) {
        // A null address marks a stream that lives in a GL buffer, and buffer name 0 marks one
        // that lives in memory. The offset is the same in both cases: it counts from the start of
        // the buffer or is added to the address. The table does not own the memory, so the vertex
        // buffer must outlive the draws that use it.
        pContext->apStreamData[stream] = fromBuffer ? nullptr : buffer.GetVertexData();
        pContext->aiStreamBuffer[stream] = fromBuffer ? buffer.GetHardwareBuffer() : 0;
        pContext->aiStreamStride[stream] = buffer.GetStride();
        pContext->aiStreamOffset[stream] = buffer.GetComponentOffset(component);
    }

    // Returns the name of a compiled program and records it for TearDown to delete. The target is
    // left with no program bound, so a test has to request the program through the context to have
    // it used.
    u32 Compile(GLenum target, const char* text) {
        GLuint name = 0;
        GLCALL(glGenProgramsARB)(1, &name);
        GLCALL(glBindProgramARB)(target, name);
        GLCALL(glProgramStringARB)(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(text)), text);
        // GL reports position -1 when it accepted the text; another value is the offset of the
        // first error. The program text is printed with the failure.
        EXPECT_EQ(-1, GetInteger(GL_PROGRAM_ERROR_POSITION_ARB)) << text;
        GLCALL(glBindProgramARB)(target, 0);
        aPrograms.push_back(name);
        return name;
    }

    // Returns 64 * 64 * 4 = 16384 bytes of RGBA, bottom row first as GL delivers them. Pixel (x,
    // y) starts at byte (y * 64 + x) * 4. The pack alignment is put back to 4, which is GL's
    // default.
    static Bytes ReadFrame() {
        Bytes frame(size_t(kDrawFrameSide) * kDrawFrameSide * 4);
        GLCALL(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
        GLCALL(glReadPixels)(0, 0, kDrawFrameSide, kDrawFrameSide, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        GLCALL(glPixelStorei)(GL_PACK_ALIGNMENT, 4);
        return frame;
    }

    // Closed streams leave no array enabled and no array buffer bound; a draw leaves on only the arrays it drew
    // with (`drawn`), for the next draw to keep or switch off, and may leave its element buffer bound. Programs
    // stay bound for the next draw: only those the context asks for are on, and a target without one is off.
    void ExpectNothingLeftBound(const std::vector<GLenum>& drawn = {}) {
        for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY}) {
            const bool on = std::find(drawn.begin(), drawn.end(), array) != drawn.end();
            EXPECT_EQ(on, GLCALL(glIsEnabled)(array)) << std::hex << array;
        }
        // Texture coordinate arrays are enabled per client unit, so each unit has to be selected
        // before it can be asked. The walk ends at the driver's unit count or the context's stage
        // count, whichever is smaller.
        for (u32 unit = 0; unit < oDevice.oCaps.iMaxTextureUnits && unit < Ctx::kMaxTextureStages; ++unit) {
            GLCALL(glClientActiveTextureARB)(GL_TEXTURE0 + unit);
            EXPECT_FALSE(GLCALL(glIsEnabled)(GL_TEXTURE_COORD_ARRAY)) << "unit " << unit;
        }
        // The probe selected units behind the context's back.
        Ctx::ForgetTextureBindings_GL();
        auto getAttribute = Direct<void (*)(GLuint, GLenum, GLint*)>("glGetVertexAttribivARB");
        for (GLuint attribute : kAttributes) {
            // Starts at a value GL does not report, so a query that wrote nothing fails the check
            // instead of passing as disabled.
            GLint enabled = -1;
            getAttribute(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB, &enabled);
            EXPECT_EQ(0, enabled) << "attribute " << attribute;
        }
        // After a draw the buffer bindings may legitimately stay, so they are compared with zero
        // only when the caller expects every array to be closed. Tests that care about the element
        // buffer after a draw check it themselves.
        if (drawn.empty()) {
            EXPECT_EQ(0, GetInteger(GL_ARRAY_BUFFER_BINDING_ARB));
            EXPECT_EQ(0, GetInteger(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB));
        }
        const struct {
            GLenum eTarget;
            u32 iRequested;
        } programs[] = {{GL_VERTEX_PROGRAM_ARB, pContext->iVertexProgram},
                        {GL_FRAGMENT_PROGRAM_ARB, pContext->iFragmentProgram}};
        // The enable flag has to agree with the request in both directions. The binding is
        // compared only for a requested program, because switching a target off can leave its last
        // program bound.
        for (const auto& program : programs) {
            EXPECT_EQ(program.iRequested != 0, GLCALL(glIsEnabled)(program.eTarget)) << std::hex << program.eTarget;
            if (program.iRequested == 0) continue;
            GLint bound = -1;
            GLCALL(glGetProgramivARB)(program.eTarget, GL_PROGRAM_BINDING_ARB, &bound);
            EXPECT_EQ(GLint(program.iRequested), bound);
        }
    }

    std::vector<GLuint> aPrograms;
};

// Records one set-up and one closing of a full stream table and compares the complete call lists,
// so an extra call or a changed order fails as well as a lost one.
TEST_F(GFXDrawPrimitivesGLTest, StreamsBindInOrderFromBuffersOrFromMemory) {
    // One GL buffer holds every stream interleaved: one name and stride, a different offset per stream.
    const u32 stride = 80;
    u32 buffer = 0;
    ASSERT_TRUE(oDevice.CreateHardwareVertexBuffer(buffer, 0, stride * 4, 0));
    for (u32 stream = 0; stream < Ctx::kStreamCount; ++stream) {
        pContext->aiStreamBuffer[stream] = buffer;
        pContext->aiStreamStride[stream] = stride;
        // The offset tells which stream a recorded pointer call belongs to: offset 0x30 is 48, so
        // stream 6, and 0x28 is 40, so stream 5. Position is stream 0 and therefore shows as
        // "(nil)".
        pContext->aiStreamOffset[stream] = stream * 8;
    }
    // Two textured stages make two units take coordinates. Unit 0 gets the lightmap stream at 0x28
    // and unit 1 the first coordinate set at 0x18. The names only have to be nonzero, since
    // SetupStreams binds no texture.
    pContext->aTextureStages[0].iTexture = 1;
    pContext->aTextureStages[1].iTexture = 2;
    const std::string bind = GLRecorder::FormatUnsignedCall("glBindBufferARB", {GL_ARRAY_BUFFER_ARB, buffer});
    // Installed after the buffer was made, so the calls that created it do not appear in the list.
    GLRecorder::Install();
    pContext->SetupStreams();
    // The buffer is bound once for all the streams it holds.
    EXPECT_EQ((std::vector<std::string>{
                  bind, "glVertexAttribPointerARB(0x1, 4, 0x1401, 0x1, 80, 0x30)", "glEnableVertexAttribArrayARB(0x1)",
                  "glNormalPointer(0x1406, 80, 0x8)", "glEnableClientState(0x8075)",
                  "glVertexAttribPointerARB(0x6, 4, 0x1406, 0x0, 80, 0x40)", "glEnableVertexAttribArrayARB(0x6)",
                  "glClientActiveTextureARB(0x84C0)", "glTexCoordPointer(2, 0x1406, 80, 0x28)",
                  "glEnableClientState(0x8078)",
                  "glClientActiveTextureARB(0x84C1)", "glTexCoordPointer(2, 0x1406, 80, 0x18)",
                  "glEnableClientState(0x8078)",
                  "glVertexAttribPointerARB(0x5, 4, 0x1401, 0x0, 80, 0x38)", "glEnableVertexAttribArrayARB(0x5)",
                  "glColorPointer(4, 0x1401, 80, 0x10)", "glEnableClientState(0x8076)",
                  "glVertexPointer(3, 0x1406, 80, (nil))", "glEnableClientState(0x8074)"}),
              GLRecorder::GetCalls());
    GLRecorder::Clear();
    // Closing unbinds the element buffer too: none was bound by this context, but GL's binding is not known.
    pContext->CloseStreams();
    // Arrays are switched off in the order they were set up, except that both buffer targets are
    // unbound before the position array goes off last.
    EXPECT_EQ((std::vector<std::string>{
                  "glDisableVertexAttribArrayARB(0x1)", "glDisableClientState(0x8075)",
                  "glDisableVertexAttribArrayARB(0x6)", "glClientActiveTextureARB(0x84C0)",
                  "glDisableClientState(0x8078)", "glClientActiveTextureARB(0x84C1)", "glDisableClientState(0x8078)",
                  "glDisableVertexAttribArrayARB(0x5)", "glDisableClientState(0x8076)", "glBindBufferARB(0x8892, 0x0)",
                  "glBindBufferARB(0x8893, 0x0)", "glDisableClientState(0x8074)"}),
              GLRecorder::GetCalls());
    ExpectNothingLeftBound();

    // From memory: the address plus the offset, with no buffer bound; streams without a source are skipped, and
    // without a textured stage no unit takes coordinates.
    const float vertices[8] = {};
    // Empties the table filled above, so the position stream set next is the only one with a
    // source and no stage has a texture.
    pContext->Reset();
    pContext->apStreamData[Ctx::kStreamPosition] = vertices;
    pContext->aiStreamStride[Ctx::kStreamPosition] = 16;
    // Four bytes are one float, which is why the expected address is vertices + 1.
    pContext->aiStreamOffset[Ctx::kStreamPosition] = 4;
    GLRecorder::Clear();
    pContext->SetupStreams();
    EXPECT_EQ((std::vector<std::string>{"glBindBufferARB(0x8892, 0x0)",
                                        "glVertexPointer(3, 0x1406, 16, " + Pointer(vertices + 1) + ")",
                                        "glEnableClientState(0x8074)"}),
              GLRecorder::GetCalls());
    pContext->CloseStreams();
    GLRecorder::Uninstall();
    oDevice.DestroyHardwareVertexBuffer(buffer);
}

// GL stores the bound array buffer with an array at the moment its pointer is set. A later bind
// therefore does not disturb the array, and the context can skip both the bind and the pointer
// while the table stays the same.
TEST_F(GFXDrawPrimitivesGLTest, ArrayPointersStayUntilTheArraysAreClosed) {
    u32 buffer = 0;
    ASSERT_TRUE(oDevice.CreateHardwareVertexBuffer(buffer, 0, 64, 0));
    pContext->aiStreamBuffer[Ctx::kStreamPosition] = buffer;
    pContext->aiStreamStride[Ctx::kStreamPosition] = 16;
    pContext->aiStreamBuffer[Ctx::kStreamTexCoord0] = buffer;
    pContext->aiStreamStride[Ctx::kStreamTexCoord0] = 16;
    pContext->aiStreamOffset[Ctx::kStreamTexCoord0] = 12;
    pContext->aTextureStages[0].iTexture = 1;
    // Only these calls are compared. Enable and disable calls are left out of the lists and
    // checked through glIsEnabled instead.
    const std::vector<std::string> sent = {"glBindBufferARB", "glClientActiveTextureARB", "glTexCoordPointer",
                                           "glVertexPointer"};
    pContext->SetupStreams();
    GLRecorder::Install();
    // The set-up before the recorder was installed already pointed the arrays, so this one must
    // send none of the four calls.
    pContext->SetupStreams();
    EXPECT_TRUE(CallsStartingWith(sent).empty()) << ::testing::PrintToString(GLRecorder::GetCalls());

    // The arrays keep their buffers whatever is bound later; only a deleted buffer, or letting the GL context
    // go, closes them, and the next draw points them again.
    const u8 bytes[4] = {};
    u32 other = 0;
    const std::string bind = GLRecorder::FormatUnsignedCall("glBindBufferARB", {GL_ARRAY_BUFFER_ARB, buffer});
    const std::string texCoords = "glTexCoordPointer(2, 0x1406, 16, 0xc)";
    const std::string positions = "glVertexPointer(3, 0x1406, 16, (nil))";
    // The cases run in order and share one extra buffer: the first makes it, the second fills it
    // and the fourth deletes it, so they cannot be reordered freely. An empty list means the
    // arrays must survive the action. Making the context current again also requires the texture
    // unit to be selected anew, which deleting a buffer does not.
    const struct {
        const char* pName;
        std::function<void()> fOutside;
        std::vector<std::string> aResent;
    } kCases[] = {
        {"another buffer made", [&] { ASSERT_TRUE(oDevice.CreateHardwareVertexBuffer(other, 0, 64, 0)); }, {}},
        {"a buffer filled", [&] { ASSERT_TRUE(oDevice.UpdateHardwareVertexBuffer(other, 0, 4, bytes, 0)); }, {}},
        {"textures bound",
         [] {
             GLCALL(glClientActiveTextureARB)(GL_TEXTURE1);
             Ctx::ForgetTextureBindings_GL();
         },
         {}},
        {"a buffer deleted", [&] { oDevice.DestroyHardwareVertexBuffer(other); },
         {bind, texCoords, positions}},
        {"the context made current again", [&] { ASSERT_TRUE(Ctx::MakeCurrent(pContext)); },
         {bind, "glClientActiveTextureARB(0x84C0)", texCoords, positions}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pName);
        c.fOutside();
        // Unbinds the array buffer and tells the contexts about it. An array that survived must
        // still read from its own buffer, and an array pointed again must be preceded by a new
        // bind, or it would take its offset as a memory address.
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, 0);
        Ctx::ForgetBufferBindings_GL();
        // Drops the calls made by the action itself, so that what remains comes from the set-up
        // alone.
        GLRecorder::Clear();
        pContext->SetupStreams();
        EXPECT_EQ(c.aResent, CallsStartingWith(sent));
        EXPECT_TRUE(GLCALL(glIsEnabled)(GL_VERTEX_ARRAY));
        // Asks GL which buffer the position array captured, which is independent of the buffer
        // bound to the target now.
        EXPECT_EQ(GLint(buffer), GetInteger(GL_VERTEX_ARRAY_BUFFER_BINDING_ARB));
    }
    GLRecorder::Uninstall();
    pContext->CloseStreams();
    pContext->aTextureStages[0].iTexture = 0;
    oDevice.DestroyHardwareVertexBuffer(buffer);
}

// Draws the same triangle repeatedly and counts binds of the element target, 0x8893. A repeated
// draw must send none, while a draw after an outside change must send exactly one.
TEST_F(GFXDrawPrimitivesGLTest, TheElementBufferStaysUntilBuffersAreTouchedOutside) {
    u32 vertices = 0, indices = 0, other = 0;
    ASSERT_TRUE(oDevice.CreateHardwareVertexBuffer(vertices, 0, 48, 0));
    ASSERT_TRUE(oDevice.CreateHardwareIndexBuffer(indices, 2, 6, 0));
    const u16 triangle[3] = {0, 1, 2};
    ASSERT_TRUE(oDevice.UpdateHardwareIndexBuffer(indices, 0, sizeof(triangle), triangle, 0));
    pContext->aiStreamBuffer[Ctx::kStreamPosition] = vertices;
    pContext->aiStreamStride[Ctx::kStreamPosition] = 12;
    auto draw = [&] { pContext->DrawIndexedPrimitiveBuffer(GL_TRIANGLES, 0, 3, GL_UNSIGNED_SHORT, indices, 0, 2); };
    const std::string bind = GLRecorder::FormatUnsignedCall("glBindBufferARB", {GL_ELEMENT_ARRAY_BUFFER_ARB, indices});
    // This draw is not recorded. It performs the first bind, so the recorded draw after it shows
    // whether the binding is remembered.
    draw();
    GLRecorder::Install();
    draw();
    EXPECT_TRUE(CallsStartingWith({"glBindBufferARB(0x8893"}).empty())
        << ::testing::PrintToString(GLRecorder::GetCalls());

    // Each outside change leaves GL with another element buffer, or none, behind the context's back.
    const u8 bytes[2] = {};
    // These cases also share one buffer in sequence: made, filled, then deleted. The draw between
    // them binds the triangle's indices again, so each action starts from the same state.
    const struct {
        const char* pName;
        std::function<void()> fOutside;
    } kCases[] = {
        {"another index buffer made", [&] { ASSERT_TRUE(oDevice.CreateHardwareIndexBuffer(other, 2, 6, 0)); }},
        {"an index buffer filled", [&] { ASSERT_TRUE(oDevice.UpdateHardwareIndexBuffer(other, 0, 2, bytes, 0)); }},
        {"an index buffer deleted", [&] { oDevice.DestroyHardwareIndexBuffer(other); }},
        {"a bind told to the contexts",
         [&] {
             GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
             Ctx::ForgetBufferBindings_GL();
         }},
        {"the context made current again", [&] { ASSERT_TRUE(Ctx::MakeCurrent(pContext)); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pName);
        c.fOutside();
        GLRecorder::Clear();
        draw();
        EXPECT_EQ((std::vector<std::string>{bind}), CallsStartingWith({"glBindBufferARB(0x8893"}));
        // The recorded call shows what the context sent; this shows that GL ended up with the
        // right buffer.
        EXPECT_EQ(GLint(indices), GetInteger(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB));
    }

    // Indices from memory unbind it first, and closing the streams leaves none bound.
    GLRecorder::Clear();
    // With an element buffer bound, GL would read the address of the indices as an offset into
    // that buffer. The zero bind therefore has to come before the draw call.
    pContext->DrawIndexedPrimitivePointer(GL_TRIANGLES, 0, 3, GL_UNSIGNED_SHORT, triangle, 0, 2);
    EXPECT_EQ((std::vector<std::string>{"glBindBufferARB(0x8893, 0x0)"}), CallsStartingWith({"glBindBufferARB(0x8893"}));
    // Binds the index buffer once more, so that closing the streams has something to unbind.
    draw();
    pContext->CloseStreams();
    GLRecorder::Uninstall();
    ExpectNothingLeftBound();
    oDevice.DestroyHardwareIndexBuffer(indices);
    oDevice.DestroyHardwareVertexBuffer(vertices);
}

// Runs SetupStreams alone, without drawing, and watches which arrays change between one table and
// the next. Both streams come from memory, so no buffer bind is mixed into the lists.
TEST_F(GFXDrawPrimitivesGLTest, ArraysStayOnForTheNextDrawWhichSwitchesOffWhatItDoesNotUse) {
    VertexBufferPtr vertices = MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPC, 4);
    SetStream(Ctx::kStreamPosition, *vertices, GFXVertexBuffer::kComponentPosition, false);
    SetStream(Ctx::kStreamColor, *vertices, GFXVertexBuffer::kComponentColor, false);
    const std::vector<std::string> switches = {"glEnableClientState", "glDisableClientState"};
    GLRecorder::Install();
    pContext->SetupStreams();
    EXPECT_EQ((std::vector<std::string>{"glEnableClientState(0x8076)", "glEnableClientState(0x8074)"}),
              CallsStartingWith(switches));

    GLRecorder::Clear();
    pContext->SetupStreams();
    EXPECT_TRUE(GLRecorder::GetCalls().empty()) << "the same streams again send nothing";
    // Moves the stream by one float. Nothing is drawn from the moved pointer, so it does not
    // matter that the last vertex would now run past its position.
    pContext->aiStreamOffset[Ctx::kStreamPosition] += 4;
    pContext->SetupStreams();
    const u8* moved = vertices->GetVertexData() + pContext->aiStreamOffset[Ctx::kStreamPosition];
    EXPECT_EQ((std::vector<std::string>{"glVertexPointer(3, 0x1406, " + std::to_string(vertices->GetStride()) + ", " +
                                        Pointer(moved) + ")"}),
              GLRecorder::GetCalls())
        << "a stream moved is pointed again, and nothing else";

    // A stream with neither an address nor a buffer counts as absent, so the next set-up has to
    // switch its array off.
    pContext->apStreamData[Ctx::kStreamColor] = nullptr;
    GLRecorder::Clear();
    pContext->SetupStreams();
    EXPECT_EQ((std::vector<std::string>{"glDisableClientState(0x8076)"}), CallsStartingWith(switches));
    // Finding the text at position 0 makes rfind a test for a prefix. The disable has to be the
    // very first call, ahead of what the set-up sends for the remaining stream.
    EXPECT_EQ(0u, GLRecorder::GetCalls()[0].rfind("glDisableClientState(0x8076)", 0)) << "off before the set-up";
    ExpectNothingLeftBound({GL_VERTEX_ARRAY});

    // Letting the GL context go, even to make it current again, closes what the draws left on.
    EXPECT_TRUE(Ctx::MakeCurrent(pContext));
    ExpectNothingLeftBound();
    GLRecorder::Clear();
    pContext->SetupStreams();
    // The colour stream still has no source, so only the position array comes back.
    EXPECT_EQ((std::vector<std::string>{"glEnableClientState(0x8074)"}), CallsStartingWith(switches));
    GLRecorder::Uninstall();
    pContext->CloseStreams();
    ExpectNothingLeftBound();
}

// Draws the same indexed triangle before each way of ending the drawing, and checks the state
// twice: arrays and element buffer still on after the draw, everything closed after the end.
TEST_F(GFXDrawPrimitivesGLTest, TheEndOfTheDrawingLeavesNoArrayOrBufferOn) {
    VertexBufferPtr vertices = MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPC, 3);
    ASSERT_TRUE(vertices && vertices->GetHardwareBuffer() != 0);
    IndexBufferPtr indices = MakeIndexBuffer(2, {0, 1, 2});
    const u32 program = Compile(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n");
    const struct {
        const char* pName;
        std::function<bool()> fEnd;
        bool bScene;  // the end closes a scene, which also lets its programs go
    } kEnds[] = {{"the frame's end", [&] { return oDevice.EndScene(); }, true},
                 {"presenting", [&] { return oDevice.Swap(); }, false},
                 {"a reset of the device", [&] { return oDevice.Reset(); }, false}};
    for (const auto& end : kEnds) {
        SCOPED_TRACE(end.pName);
        if (end.bScene) {
            ASSERT_TRUE(oDevice.BeginScene(false));
        }
        // The streams and the program are requested afresh in each round, since the end of a scene
        // withdraws the program.
        SetStream(Ctx::kStreamPosition, *vertices, GFXVertexBuffer::kComponentPosition, true);
        SetStream(Ctx::kStreamColor, *vertices, GFXVertexBuffer::kComponentColor, true);
        pContext->iVertexProgram = program;
        oDevice.oInputDatas.pVertexSource = vertices.get();
        oDevice.oInputDatas.pIndexSource = indices.get();
        oDevice.oInputDatas.iPrimitiveType = Dev::kPrimitiveTriangleList;
        oDevice.DrawPrimitives();
        // The buffers are taken out of the device before the end is tried, so the end works
        // without a vertex or index source.
        oDevice.oInputDatas.pVertexSource = nullptr;
        oDevice.oInputDatas.pIndexSource = nullptr;
        // Kept for the next draw...
        ExpectNothingLeftBound({GL_VERTEX_ARRAY, GL_COLOR_ARRAY});
        EXPECT_EQ(GLint(indices->GetHardwareBuffer()), GetInteger(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB));
        // ...and gone when the drawing ends.
        ASSERT_TRUE(end.fEnd());
        // Only the end of the scene clears the program request. After the other two the request
        // stands, and ExpectNothingLeftBound then demands that the program is still enabled and
        // bound.
        EXPECT_EQ(end.bScene, pContext->iVertexProgram == 0);
        ExpectNothingLeftBound();
    }
    // Presenting and resetting leave the request in the context, so it is withdrawn before
    // TearDown deletes the program.
    pContext->iVertexProgram = 0;
}

// Checks which coordinate stream each texture unit receives. Units are walked from stage 0 and the
// walk ends at the first stage without a texture, so textured stages behind a gap get no
// coordinates.
TEST_F(GFXDrawPrimitivesGLTest, TextureCoordinatesFollowTheLightmapStream) {
    // Only the address matters: nothing is drawn, so GL does not read these values.
    static const float kMemory[64] = {};
    struct Case {
        const char* pName;
        bool abTextured[4];
        bool bLightMap;
        bool bSecondSet;
        std::vector<int> aiUnitStreams;  // per unit walked: the stream it takes, -1 none
    };
    // Streams 3 and 4 are the first and second coordinate sets and 5 is the lightmap's. A lightmap
    // takes unit 0 and pushes the sets one unit up. A second set that is not there is replaced by
    // the first, and without a lightmap the third unit returns to the first set.
    const Case kCases[] = {
        {"lightmap, three textured stages", {true, true, true, false}, true, true, {5, 3, 4}},
        {"no lightmap, three textured stages", {true, true, true, false}, false, true, {3, 4, 3}},
        {"lightmap without a second set", {true, true, true, false}, true, false, {5, 3, 3}},
        {"one textured stage", {true, false, true, true}, false, true, {3}},
        {"stage 0 without a texture", {false, true, true, true}, true, true, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pName);
        pContext->Reset();
        for (u32 stage = 0; stage < 4; ++stage) pContext->aTextureStages[stage].iTexture = c.abTextured[stage] ? 9 : 0;
        for (u32 stream : {Ctx::kStreamTexCoord0, Ctx::kStreamTexCoord1, Ctx::kStreamLightMapTexCoord}) {
            const bool present = stream == Ctx::kStreamTexCoord0 ||
                                 (stream == Ctx::kStreamTexCoord1 && c.bSecondSet) ||
                                 (stream == Ctx::kStreamLightMapTexCoord && c.bLightMap);
            pContext->apStreamData[stream] = present ? kMemory : nullptr;
            pContext->aiStreamStride[stream] = 8;
            // Gives each stream its own address within the same memory: stream 3 is expected at
            // byte 12, stream 4 at 16 and stream 5 at 20, so the recorded pointer tells which
            // stream a unit took.
            pContext->aiStreamOffset[stream] = stream * 4;
        }
        std::vector<std::string> expected;
        for (size_t unit = 0; unit < c.aiUnitStreams.size(); ++unit) {
            expected.push_back(GLRecorder::FormatUnsignedCall("glClientActiveTextureARB", {u32(GL_TEXTURE0 + unit)}));
            expected.push_back("glTexCoordPointer(2, 0x1406, 8, " +
                               Pointer(reinterpret_cast<const u8*>(kMemory) + c.aiUnitStreams[unit] * 4) + ")");
        }
        GLRecorder::Install();
        pContext->SetupStreams();
        EXPECT_EQ(expected, CallsStartingWith({"glClientActiveTextureARB(", "glTexCoordPointer("}));
        pContext->CloseStreams();
        GLRecorder::Uninstall();
        ExpectNothingLeftBound();
    }
}

// Uploads a pending range of parameters to both programs, once with the range call and once with
// that driver slot emptied, which forces one call per vector. Both rounds must leave the same
// vectors in GL.
TEST_F(GFXDrawPrimitivesGLTest, PendingProgramParametersUploadOnceAsOneRange) {
    const u32 vertexProgram =
        Compile(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n");
    const u32 fragmentProgram =
        Compile(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, program.local[1];\nEND\n");
    auto getLocal = Direct<void (*)(GLenum, GLuint, GLfloat*)>("glGetProgramLocalParameterfvARB");
    for (bool ranges : {true, false}) {
        SCOPED_TRACE(ranges ? "with parameter ranges" : "one parameter per call");
        const GLProc savedRanges = glDriver[kGLSlot_glProgramLocalParameters4fvEXT];
        if (!ranges) glDriver[kGLSlot_glProgramLocalParameters4fvEXT] = nullptr;
        // The rounds use different values, so what the first round uploaded cannot pass for the
        // second. The last component of vector 3 is 10 + 3 + 0.75 = 13.75 in the first round and
        // 23.75 in the second.
        const float base = ranges ? 10.0f : 20.0f;
        for (u32 i = 0; i < 8; ++i)
            for (u32 k = 0; k < 4; ++k) pContext->afVPParams[i][k] = pContext->afFPParams[i][k] = base + i + k * 0.25f;
        pContext->iVertexProgram = vertexProgram;
        pContext->iFragmentProgram = fragmentProgram;
        // The end is exclusive: 3 to 7 means vectors 3, 4, 5 and 6, which is the count of 4 in the
        // range call. The fragment range, 1 to 2, is the single vector 1.
        pContext->iVPParamFirst = 3;
        pContext->iVPParamEnd = 7;
        pContext->iFPParamFirst = 1;
        pContext->iFPParamEnd = 2;

        GLRecorder::Install();
        pContext->SetupShaders();
        pContext->CloseShaders();
        // Every expectation is the start of its call: the parameters' address is left out.
        std::vector<std::string> expected = {"glEnable(0x8620)", "glBindProgramARB(0x8620, " + Hex(vertexProgram) + ")"};
        if (ranges) {
            expected.push_back("glProgramLocalParameters4fvEXT(0x8620, 0x3, 4, ");
        } else {
            for (u32 i = 3; i < 7; ++i) expected.push_back("glProgramLocalParameter4fvARB(0x8620, " + Hex(i) + ", ");
        }
        expected.push_back("glEnable(0x8804)");
        expected.push_back("glBindProgramARB(0x8804, " + Hex(fragmentProgram) + ")");
        expected.push_back(ranges ? "glProgramLocalParameters4fvEXT(0x8804, 0x1, 1, "
                                  : "glProgramLocalParameter4fvARB(0x8804, 0x1, ");
        // Closing goes in reverse, the fragment program before the vertex program, and unbinds
        // each target before disabling it.
        for (const char* call : {"glBindProgramARB(0x8804, 0x0)", "glDisable(0x8804)", "glBindProgramARB(0x8620, 0x0)",
                                 "glDisable(0x8620)"})
            expected.push_back(call);
        const std::vector<std::string>& calls = GLRecorder::GetCalls();
        ASSERT_EQ(expected.size(), calls.size()) << ::testing::PrintToString(calls);
        // A recorded call passes when it begins with the expected text, since the address at its
        // end differs from run to run.
        for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(0u, calls[i].rfind(expected[i], 0)) << calls[i];
        // A first vector above the end stands for an empty range. The set-up has to leave it so,
        // or the same parameters would be pending again for the next draw.
        EXPECT_EQ(0xFFFFFFFFu, pContext->iVPParamFirst);
        EXPECT_EQ(0u, pContext->iVPParamEnd);
        EXPECT_EQ(0xFFFFFFFFu, pContext->iFPParamFirst);

        // Nothing is pending any more: a second draw uploads nothing.
        GLRecorder::Clear();
        pContext->SetupShaders();
        pContext->CloseShaders();
        EXPECT_TRUE(CallsStartingWith({"glProgramLocalParameter"}).empty());
        GLRecorder::Uninstall();
        glDriver[kGLSlot_glProgramLocalParameters4fvEXT] = savedRanges;

        // GL holds vectors 3 to 6, and not 7.
        GLCALL(glBindProgramARB)(GL_VERTEX_PROGRAM_ARB, vertexProgram);
        // Vector 7 is checked although it lies outside the range. The context's copy of it is not
        // zero, so an upload one vector too long would replace the zero GL starts with.
        for (u32 i = 3; i <= 7; ++i) {
            GLfloat value[4] = {};
            getLocal(GL_VERTEX_PROGRAM_ARB, i, value);
            EXPECT_EQ(i < 7 ? base + i + 0.75f : 0.0f, value[3]) << "vector " << i;
        }
        GLCALL(glBindProgramARB)(GL_VERTEX_PROGRAM_ARB, 0);
        pContext->iVertexProgram = pContext->iFragmentProgram = 0;
        ExpectNothingLeftBound();
    }
}

// Follows one context through a sequence of draws without closing the programs in between, and
// compares the complete list of calls each SetupShaders sends.
TEST_F(GFXDrawPrimitivesGLTest, ProgramsStayBoundAndEachReceivesOnlyTheParametersThatChanged) {
    const char* const kVertexText = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n";
    const u32 first = Compile(GL_VERTEX_PROGRAM_ARB, kVertexText);
    const u32 second = Compile(GL_VERTEX_PROGRAM_ARB, kVertexText);
    const u32 fragment = Compile(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, program.local[1];\nEND\n");
    // Gives the sixteen components the distinct values 12 to 27, so a vector uploaded to the wrong
    // place shows in the comparison at the end.
    for (u32 i = 3; i < 7; ++i)
        for (u32 k = 0; k < 4; ++k) pContext->afVPParams[i][k] = float(i * 4 + k);
    for (u32 k = 0; k < 4; ++k) pContext->afFPParams[1][k] = 0.25f * float(k);
    // Each step writes its parameters the way the device does before every draw, so the ranges are pending again.
    struct Step {
        const char* pName;
        u32 iVertexProgram;
        u32 iFragmentProgram;
        std::function<void()> fChange;
        std::vector<std::string> aExpected;  // call prefixes, in order
    };
    auto none = [] {};
    // The steps build on each other and must keep their order. Changing vector 5 sends that vector
    // alone; changing 3 and 6 sends one range of four, with the unchanged 4 and 5 inside it. What
    // was sent is remembered per program, so returning to the first costs only a bind. With no
    // programs the targets are disabled but stay bound, so the step after needs just the enables,
    // while making the context current again forgets everything.
    const Step kSteps[] = {
        {"first draw", first, fragment, none,
         {"glEnable(0x8620)", "glBindProgramARB(0x8620, " + Hex(first) + ")",
          "glProgramLocalParameters4fvEXT(0x8620, 0x3, 4, ", "glEnable(0x8804)",
          "glBindProgramARB(0x8804, " + Hex(fragment) + ")", "glProgramLocalParameters4fvEXT(0x8804, 0x1, 1, "}},
        {"the same draw again", first, fragment, none, {}},
        {"one vector changed in the middle", first, fragment, [&] { pContext->afVPParams[5][2] = -1.0f; },
         {"glProgramLocalParameters4fvEXT(0x8620, 0x5, 1, "}},
        {"the first and the last changed", first, fragment,
         [&] { pContext->afVPParams[3][0] = -2.0f; pContext->afVPParams[6][3] = -3.0f; },
         {"glProgramLocalParameters4fvEXT(0x8620, 0x3, 4, "}},
        {"another program has received nothing yet", second, fragment, none,
         {"glBindProgramARB(0x8620, " + Hex(second) + ")", "glProgramLocalParameters4fvEXT(0x8620, 0x3, 4, "}},
        {"back to the first, which holds them", first, fragment, none,
         {"glBindProgramARB(0x8620, " + Hex(first) + ")"}},
        {"no programs", 0, 0, none, {"glDisable(0x8620)", "glDisable(0x8804)"}},
        {"still none", 0, 0, none, {}},
        {"the first once more", first, fragment, none,
         {"glEnable(0x8620)", "glEnable(0x8804)"}},
        {"after the context was made current again", first, fragment, [&] { Ctx::MakeCurrent(pContext); },
         {"glEnable(0x8620)", "glBindProgramARB(0x8620, " + Hex(first) + ")",
          "glProgramLocalParameters4fvEXT(0x8620, 0x3, 4, ", "glEnable(0x8804)",
          "glBindProgramARB(0x8804, " + Hex(fragment) + ")", "glProgramLocalParameters4fvEXT(0x8804, 0x1, 1, "}},
    };
    GLRecorder::Install();
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.pName);
        // The change comes before the recorder is cleared, because making the context current may
        // send calls that do not belong to the set-up.
        step.fChange();
        pContext->iVertexProgram = step.iVertexProgram;
        pContext->iFragmentProgram = step.iFragmentProgram;
        // The full ranges are marked pending in every step, so a shorter upload, or none, is the
        // result of comparing the values with those the program already received.
        pContext->iVPParamFirst = 3;
        pContext->iVPParamEnd = 7;
        pContext->iFPParamFirst = 1;
        pContext->iFPParamEnd = 2;
        GLRecorder::Clear();
        pContext->SetupShaders();
        const std::vector<std::string>& calls = GLRecorder::GetCalls();
        ASSERT_EQ(step.aExpected.size(), calls.size()) << ::testing::PrintToString(calls);
        for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(0u, calls[i].rfind(step.aExpected[i], 0)) << calls[i];
    }
    GLRecorder::Uninstall();

    // GL holds the last values of both programs, the changed ones included.
    auto getLocal = Direct<void (*)(GLenum, GLuint, GLfloat*)>("glGetProgramLocalParameterfvARB");
    // One array serves to check both programs: the first got the changed vectors 5, 3 and 6 as
    // they changed, and the second got the whole range after those changes.
    for (u32 program : {first, second}) {
        GLCALL(glBindProgramARB)(GL_VERTEX_PROGRAM_ARB, program);
        for (u32 i = 3; i < 7; ++i) {
            GLfloat value[4] = {};
            getLocal(GL_VERTEX_PROGRAM_ARB, i, value);
            EXPECT_EQ(0, std::memcmp(value, pContext->afVPParams[i], sizeof(value))) << program << ", vector " << i;
        }
    }
    // The loop above left the second program bound behind the context's back. The first is the one
    // the context last used, so GL is brought back in line before closing.
    GLCALL(glBindProgramARB)(GL_VERTEX_PROGRAM_ARB, first);
    pContext->CloseShaders();
    pContext->iVertexProgram = pContext->iFragmentProgram = 0;
}

// Sends one indexed draw per case through DrawPrimitives. The ranged call is expected for 16-bit
// indices whose count and largest index are within the driver's limits and whose largest index is
// known; otherwise the plain call is.
TEST_F(GFXDrawPrimitivesGLTest, EachIndexSourceTakesItsDrawCall) {
    const u32 maxIndices = oDevice.oCaps.iMaxElementsIndices;
    const u32 maxVertices = oDevice.oCaps.iMaxElementsVertices;
    ASSERT_TRUE(oDevice.oCaps.bDrawRangeElements);
    // Keeps the cases with three indices below the count limit, so that they test only the
    // condition they are named after.
    ASSERT_GT(maxIndices, 3u);
    // Two more than the limit, so that the widest case, whose largest index is the limit plus one,
    // still refers to a vertex that exists.
    VertexBufferPtr vertices = MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPC, maxVertices + 2);
    ASSERT_NE(nullptr, vertices);
    SetStream(Ctx::kStreamPosition, *vertices, GFXVertexBuffer::kComponentPosition, false);

    // `count` indices, all 0 but the second, which is `wide`.
    auto indices = [](u32 count, u32 wide) {
        std::vector<u32> list(count, 0);
        list[1] = wide;
        return list;
    };
    struct Case {
        const char* pName;
        u32 iIndexSize;
        u32 iUsage;
        std::vector<u32> aIndices;
        bool bHardware;
        std::string sDraw;  // the start of the one draw call
    };
    // In the expected calls 0x4 is the triangle list, 0x1403 a 16-bit and 0x1405 a 32-bit index.
    // "(nil)" is offset 0 in the bound buffer. The last case ends at "0x" because indices in
    // memory are passed by an address that changes from run to run.
    const Case kCases[] = {
        {"16-bit at both limits", 2, GFXIndexBuffer::kUsageStatic, indices(maxIndices, maxVertices), true,
         "glDrawRangeElementsEXT(0x4, 0x0, " + Hex(maxVertices) + ", " + std::to_string(maxIndices) +
             ", 0x1403, (nil))"},
        {"16-bit, one index too many", 2, GFXIndexBuffer::kUsageStatic, indices(maxIndices + 1, 1), true,
         "glDrawElements(0x4, " + std::to_string(maxIndices + 1) + ", 0x1403, (nil))"},
        {"16-bit, a range one vertex too wide", 2, GFXIndexBuffer::kUsageStatic, indices(3, maxVertices + 1), true,
         "glDrawElements(0x4, 3, 0x1403, (nil))"},
        {"16-bit, largest index not computed", 2, GFXIndexBuffer::kUsageDynamic, indices(3, 2), true,
         "glDrawElements(0x4, 3, 0x1403, (nil))"},
        {"32-bit", 4, GFXIndexBuffer::kUsageStatic, indices(3, 2), true, "glDrawElements(0x4, 3, 0x1405, (nil))"},
        {"16-bit from memory", 2, GFXIndexBuffer::kUsageStatic, indices(3, 2), false,
         "glDrawRangeElementsEXT(0x4, 0x0, 0x2, 3, 0x1403, 0x"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pName);
        // Set before the index buffer is made, because this decides whether it gets a GL buffer or
        // stays in memory. The check below confirms that the case really tests what it claims.
        oDevice.oCaps.bVertexBufferObjects = c.bHardware;
        IndexBufferPtr buffer = MakeIndexBuffer(c.iIndexSize, c.aIndices, c.iUsage);
        ASSERT_NE(nullptr, buffer);
        ASSERT_EQ(c.bHardware, buffer->GetHardwareBuffer() != 0);
        oDevice.oInputDatas.pVertexSource = vertices.get();
        oDevice.oInputDatas.pIndexSource = buffer.get();
        oDevice.oInputDatas.iPrimitiveType = Dev::kPrimitiveTriangleList;
        GLRecorder::Install();
        oDevice.DrawPrimitives();
        const std::vector<std::string> draws = CallsStartingWith({"glDraw"});
        ASSERT_EQ(1u, draws.size());
        EXPECT_EQ(0u, draws[0].rfind(c.sDraw, 0)) << draws[0];
        // Indices in a buffer are drawn with that buffer bound, and it stays bound; indices in memory with none
        // (the buffer of the case before was deleted, so GL's binding is no longer known).
        const u32 elementBuffer = c.bHardware ? buffer->GetHardwareBuffer() : 0;
        EXPECT_EQ((std::vector<std::string>{"glBindBufferARB(0x8893, " + Hex(elementBuffer) + ")"}),
                  CallsStartingWith({"glBindBufferARB(0x8893"}));
        EXPECT_EQ(GLint(elementBuffer), GetInteger(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB));
        GLRecorder::Uninstall();
        ExpectNothingLeftBound({GL_VERTEX_ARRAY});
        // The index buffer is destroyed at the end of this round, so the device must not keep
        // pointing at it.
        oDevice.oInputDatas.pIndexSource = nullptr;
    }
    oDevice.oCaps.bVertexBufferObjects = true;
}

// Checks which range of vertices DrawPrimitives takes without an index source, and that a draw it
// has to refuse still applies the state.
TEST_F(GFXDrawPrimitivesGLTest, NonIndexedRangesAndWhatDrawsNothing) {
    VertexBufferPtr vertices = MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPC, 12);
    VertexBufferPtr other = MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPC, 12);
    SetStream(Ctx::kStreamPosition, *vertices, GFXVertexBuffer::kComponentPosition, false);
    // Fewer than the 12 vertices the buffer holds, so the plain draw shows that it counts the used
    // ones.
    vertices->SetUsedVertexCount(9);
    // The next vertex is the exclusive end of a range. In 2D, 2 to 6 gives first 2 and count 4;
    // for particles, 5 to 11 gives first 5 and count 6.
    oDevice.i2DFirstVertex = 2;
    oDevice.i2DNextVertex = 6;
    oDevice.iParticleFirstVertex = 5;
    oDevice.iParticleNextVertex = 11;
    struct Case {
        const char* pName;
        std::function<void(Dev&)> fSetUp;
        std::vector<std::string> aDraws;
        const char* pWarning;
    };
    // The 2D range applies only while the vertex source is the 2D buffer itself; with another one
    // the used vertices are drawn. The particle range applies without that comparison. A null
    // warning means that nothing at all may be logged.
    const Case kCases[] = {
        {"the vertices to draw", [](Dev&) {}, {"glDrawArrays(0x5, 0, 9)"}, nullptr},
        {"2D begun on its own buffer", [&](Dev& d) { d.bIn2D = true; d.p2DRenderingBuffer = vertices.get(); },
         {"glDrawArrays(0x5, 2, 4)"}, nullptr},
        {"2D begun on another buffer", [&](Dev& d) { d.bIn2D = true; d.p2DRenderingBuffer = other.get(); },
         {"glDrawArrays(0x5, 0, 9)"}, nullptr},
        {"particles begun, whatever the source", [](Dev& d) { d.bInParticles = true; },
         {"glDrawArrays(0x5, 5, 6)"}, nullptr},
        {"a primitive type past quads", [](Dev& d) { d.oInputDatas.iPrimitiveType = 6; }, {},
         "Unsupported Primitive Type"},
        {"no vertex source", [](Dev& d) { d.oInputDatas.pVertexSource = nullptr; }, {}, nullptr},
    };
    u32 viewportX = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pName);
        // A new viewport each time, so that an applied state shows as a sent viewport.
        pContext->iViewportX = ++viewportX;
        pContext->iViewportWidth = pContext->iViewportHeight = 1;
        // Everything a case may change is set back first, so no case inherits the 2D or particle
        // state of the one before.
        oDevice.oInputDatas.pVertexSource = vertices.get();
        oDevice.oInputDatas.iPrimitiveType = Dev::kPrimitiveTriangleStrip;
        oDevice.bIn2D = oDevice.bInParticles = false;
        oDevice.p2DRenderingBuffer = nullptr;
        c.fSetUp(oDevice);
        LogCapture log;
        GLRecorder::Install();
        oDevice.DrawPrimitives();
        EXPECT_EQ(c.aDraws, CallsStartingWith({"glDraw"}));
        // The state is applied whether or not anything is drawn.
        EXPECT_FALSE(GLRecorder::GetCallsOf("glViewport").empty());
        GLRecorder::Uninstall();
        if (c.pWarning) {
            ASSERT_EQ(1u, log.GetLines().size());
            EXPECT_EQ('W', log.GetLines()[0].cKind);
            EXPECT_EQ(c.pWarning, log.GetLines()[0].sText);
        } else {
            EXPECT_TRUE(log.GetLines().empty());
        }
        // The position array is expected on even after the cases that draw nothing.
        ExpectNothingLeftBound({GL_VERTEX_ARRAY});
    }
    pContext->iViewportX = 0;
    pContext->iViewportWidth = pContext->iViewportHeight = kDrawFrameSide;
    oDevice.bIn2D = oDevice.bInParticles = false;
    oDevice.p2DRenderingBuffer = nullptr;
}

// Draws one square as four primitive types, with and without indices, from four kinds of source:
// 32 pictures. The first is checked against computed colours and the others are compared with it.
TEST_F(GFXDrawPrimitivesGLTest, TheSameSquareEveryWayIsTheSamePicture) {
    // Red follows x and green follows y, so every way of cutting the square into triangles shades it alike.
    struct Corner {
        float fX, fY;
        u8 aColor[4];
    };
    // The corners run counter-clockwise from the lower left. Their coordinates are half the clip
    // range, so the square fills pixels 16 to 48 in both directions.
    const Corner kCorners[4] = {{-0.5f, -0.5f, {0, 0, 64, 255}},
                                {0.5f, -0.5f, {255, 0, 64, 255}},
                                {0.5f, 0.5f, {255, 255, 64, 255}},
                                {-0.5f, 0.5f, {0, 255, 64, 255}}};
    struct Shape {
        const char* pName;
        u32 iType;
        std::vector<u32> aCorners;  // corners in drawing order; indexed draws keep the four corners and index them
    };
    // Fan and quads take the corners around the edge. The strip swaps the last two, since its
    // second triangle reuses the last two vertices of the first: 0, 1, 3 and then 1, 3, 2. That
    // cuts the square along the other diagonal than the list does.
    const Shape kShapes[] = {{"list", Dev::kPrimitiveTriangleList, {0, 1, 2, 0, 2, 3}},
                             {"strip", Dev::kPrimitiveTriangleStrip, {0, 1, 3, 2}},
                             {"fan", Dev::kPrimitiveTriangleFan, {0, 1, 2, 3}},
                             {"quads", Dev::kPrimitiveQuadList, {0, 1, 2, 3}}};
    // Plain memory only turns the capability off, while the variant without buffer objects also
    // empties the driver's slots, so a draw that still called a buffer function would go through a
    // null pointer.
    enum Source { kBuffers, kMemory, kNoBufferObjects, kBuffersAndProgram };
    const char* const kSourceNames[] = {"buffers", "memory", "memory, no buffer objects", "buffers and a program"};
    const u32 program = Compile(GL_VERTEX_PROGRAM_ARB,
                                "!!ARBvp1.0\nMOV result.position, vertex.position;\n"
                                "MOV result.color, vertex.color;\nEND\n");

    Bytes reference;
    for (const Shape& shape : kShapes) {
        for (bool indexed : {false, true}) {
            for (Source source : {kBuffers, kMemory, kNoBufferObjects, kBuffersAndProgram}) {
                SCOPED_TRACE(std::string(shape.pName) + (indexed ? ", indexed, " : ", ") + kSourceNames[source]);
                const bool fromBuffers = source == kBuffers || source == kBuffersAndProgram;
                oDevice.oCaps.bVertexBufferObjects = fromBuffers;
                // Without indices the vertices are written out in drawing order, six for the list.
                // With indices the buffer holds the four corners once and the index buffer carries
                // the order.
                const std::vector<u32> order = indexed ? std::vector<u32>{0, 1, 2, 3} : shape.aCorners;
                VertexBufferPtr vertices = MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPC, u32(order.size()));
                ASSERT_TRUE(vertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0));
                for (size_t i = 0; i < order.size(); ++i) {
                    const Corner& corner = kCorners[order[i]];
                    const float position[3] = {corner.fX, corner.fY, 0.0f};
                    // Position and colour are placed by the buffer's own stride and component
                    // offsets, so the test does not depend on how the format lays them out.
                    u8* vertex = vertices->GetLockPointer() + i * vertices->GetStride();
                    std::memcpy(vertex + vertices->GetComponentOffset(GFXVertexBuffer::kComponentPosition), position,
                                sizeof(position));
                    std::memcpy(vertex + vertices->GetComponentOffset(GFXVertexBuffer::kComponentColor), corner.aColor,
                                4);
                }
                vertices->Unlock();
                IndexBufferPtr indices = indexed ? MakeIndexBuffer(2, shape.aCorners) : nullptr;
                ASSERT_EQ(fromBuffers, vertices->GetHardwareBuffer() != 0);

                SetStream(Ctx::kStreamPosition, *vertices, GFXVertexBuffer::kComponentPosition, fromBuffers);
                SetStream(Ctx::kStreamColor, *vertices, GFXVertexBuffer::kComponentColor, fromBuffers);
                pContext->iVertexProgram = source == kBuffersAndProgram ? program : 0;
                oDevice.oInputDatas.pVertexSource = vertices.get();
                oDevice.oInputDatas.pIndexSource = indices.get();
                oDevice.oInputDatas.iPrimitiveType = shape.iType;
                // The low byte of the colour is alpha, so this clears to opaque black, which the
                // probes outside the square expect.
                pContext->Clear(true, false, false, 0x000000FF);
                {
                    // Lives only for the draw call. The slots have to be back before the state
                    // checks and before later rounds make buffers again.
                    std::unique_ptr<WithoutBufferObjects> unbound;
                    if (source == kNoBufferObjects) unbound.reset(new WithoutBufferObjects);
                    oDevice.DrawPrimitives();
                }
                oDevice.oInputDatas.pVertexSource = nullptr;
                oDevice.oInputDatas.pIndexSource = nullptr;
                ExpectNothingLeftBound({GL_VERTEX_ARRAY, GL_COLOR_ARRAY});
                const Bytes frame = ReadFrame();
                // The first round, a list drawn from buffers without indices, becomes the
                // reference. Its colours follow from the pixel centres: at 32, (32.5 - 16) / 32 *
                // 255 gives 131; at 16, 0.5 / 32 * 255 gives 4; at 47 it gives 251. Pixel 50 is
                // already past the right edge at 48.
                if (reference.empty()) {
                    reference = frame;
                    // Pixel centres sit half a pixel in: (32, 32) is a little past the middle of the square, whose
                    // corners keep their colours; outside it is clear.
                    EXPECT_TRUE(oHarness.CheckProbes({{32, 32, {131, 131, 64, 255}},
                                                      {16, 16, {4, 4, 64, 255}},
                                                      {47, 16, {251, 4, 64, 255}},
                                                      {47, 47, {251, 251, 64, 255}},
                                                      {8, 8, {0, 0, 0, 255}},
                                                      {50, 32, {0, 0, 0, 255}}}));
                    continue;
                }
                // Keeps the largest difference over all pixels and channels. One step is allowed,
                // because interpolating over differently cut triangles may round a colour the
                // other way.
                int worst = 0;
                for (size_t i = 0; i < frame.size(); ++i) worst = std::max(worst, std::abs(frame[i] - reference[i]));
                EXPECT_LE(worst, 1);
            }
        }
    }
    pContext->iVertexProgram = 0;
    // The last rounds changed the capability, so it is switched back on before the fixture is torn
    // down.
    oDevice.oCaps.bVertexBufferObjects = true;
}

}  // namespace
