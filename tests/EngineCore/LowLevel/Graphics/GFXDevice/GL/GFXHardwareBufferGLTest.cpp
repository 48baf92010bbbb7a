// Vertex and index buffers mirrored into GL buffer objects on llvmpipe: what
// each lock uploads, read back from GL.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/BufferTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "Support/GL/GLRecorder.h"
#include "Support/GL/GLTestHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::BufferTestSupport;
using namespace Veltane::Testing;

namespace {

// Checks how vertex and index buffers keep a copy of their system memory in GL buffer objects, by
// recording the GL calls they make and by reading the bytes back from GL. The fixture puts its own
// device into the kernel, so buffers made by the test helpers reach it without being handed one.
// Most tests then go from creation through lock, write and unlock, and compare the recorded
// uploads with the locked range. The last two drive the device's create, update and destroy calls
// directly. Recorded calls depend on when the recorder is installed or cleared, so those lines
// must keep their place.
typedef GFXVertexBuffer VB;
typedef GFXIndexBuffer IB;

// An initialised OpenGL device on the harness context, reached through the kernel as buffers reach it.
class GFXHardwareBufferGLTest : public GLTest {
protected:
    // The base class goes first because it supplies the GL context. The device is marked ready by
    // setting its fields directly, and the old kernel pointer must be saved before it is
    // overwritten.
    void SetUp() override {
        GLTest::SetUp();
        oDevice.eDriver = GFXDevice::kDriverGL;
        oDevice.bInitialized = true;
        oDevice.oCaps.bVertexBufferObjects = true;
        pPrevious = Kernel::GetInstance()->pGFXDevice;
        Kernel::GetInstance()->pGFXDevice = &oDevice;
    }
    // Buffers held by a test body are locals, so they are released before this runs, while the
    // kernel still points at the device that lists them.
    void TearDown() override {
        Kernel::GetInstance()->pGFXDevice = pPrevious;
        // The harness owns the context: the device must not shut it down.
        oDevice.bInitialized = false;
        GLTest::TearDown();
    }

    // Returns the bytes GL holds in a buffer object.
    static std::vector<u8> ReadBack(GLenum target, u32 handle, u32 offset, u32 size) {
        // The vector is sized first because GL writes straight into its storage. The target is
        // left bound to 0 afterwards, not to whatever was bound before.
        std::vector<u8> bytes(size);
        GLCALL(glBindBufferARB)(target, handle);
        GLCALL(glGetBufferSubDataARB)(target, offset, size, bytes.data());
        GLCALL(glBindBufferARB)(target, 0);
        return bytes;
    }
    static GLint BufferParameter(GLenum target, u32 handle, GLenum parameter) {
        GLint value = 0;
        GLCALL(glBindBufferARB)(target, handle);
        GLCALL(glGetBufferParameterivARB)(target, parameter, &value);
        GLCALL(glBindBufferARB)(target, 0);
        return value;
    }
    // Returns the recorded uploads, without their data pointer.
    static std::vector<std::string> Uploads() {
        std::vector<std::string> uploads;
        // The data pointer differs from run to run, so the text is cut at its last comma and
        // closed again: a call with arguments 0x8892, 64, 64 and a pointer becomes
        // "glBufferSubDataARB(0x8892, 64, 64)".
        for (std::string call : GLRecorder::GetCallsOf("glBufferSubDataARB")) {
            uploads.push_back(call.substr(0, call.rfind(',')) + ")");
        }
        return uploads;
    }

    // GoogleTest builds a new fixture for each test, so the device's handle lists start afresh and
    // the counts below are exact.
    GFXDevice oDevice;
    GFXDevice* pPrevious = nullptr;
};

TEST_F(GFXHardwareBufferGLTest, AWriteLockUploadsExactlyItsRange) {
    // Installed before the buffer exists, so that the allocation of the mirror is recorded too.
    GLRecorder::Install();
    VertexBufferPtr buffer = MakeVertexBuffer(VB::kVertexFormatPNT0, 4);
    ASSERT_NE(nullptr, buffer);
    const u32 handle = buffer->GetHardwareBuffer();
    ASSERT_NE(0u, handle);
    EXPECT_EQ(1u, oDevice.aHardwareVertexBuffers.GetCount());
    // Creating the mirror sizes it with the static hint and uploads nothing.
    EXPECT_EQ(std::vector<std::string>{"glBufferDataARB(0x8892, 128, (nil), 0x88E4)"},
              GLRecorder::GetCallsOf("glBufferDataARB"));
    EXPECT_TRUE(Uploads().empty());

    ASSERT_TRUE(buffer->Lock(VB::kLockModeRead, 0, 0, 0));
    buffer->Unlock();
    EXPECT_TRUE(Uploads().empty());

    ASSERT_TRUE(buffer->Lock(VB::kLockModeWrite, 2, 2, 0));
    // Two vertices of 32 bytes make 64 bytes, filled with 1 to 64. Locking from vertex 2 puts the
    // upload at byte offset 2 * 32 = 64.
    for (u32 i = 0; i < 64; ++i) buffer->GetLockPointer()[i] = u8(i + 1);
    buffer->Unlock();
    EXPECT_EQ(std::vector<std::string>{"glBufferSubDataARB(0x8892, 64, 64)"}, Uploads());
    const std::vector<u8> system(buffer->GetVertexData(), buffer->GetVertexData() + 128);
    EXPECT_EQ(std::vector<u8>(system.begin() + 64, system.end()), ReadBack(GL_ARRAY_BUFFER_ARB, handle, 64, 64));

    // Read-write locks upload too; the recorded calls name the lock's own range.
    GLRecorder::Clear();
    ASSERT_TRUE(buffer->Lock(VB::kLockModeReadWrite, 1, 1, 0));
    buffer->Unlock();
    EXPECT_EQ(std::vector<std::string>{"glBufferSubDataARB(0x8892, 32, 32)"}, Uploads());

    // Releasing the buffer deletes its mirror and takes it off the device's list.
    buffer.reset();
    EXPECT_EQ(0u, oDevice.aHardwareVertexBuffers.GetCount());
    // GL no longer recognises a deleted name, so this shows that the object itself is gone and not
    // just its entry in the list.
    EXPECT_FALSE(GLCALL(glIsBufferARB)(handle));
}

TEST_F(GFXHardwareBufferGLTest, TheDiscardOptionKeepsTheBufferSizeAndHint) {
    VertexBufferPtr buffer = MakeVertexBuffer(VB::kVertexFormatPC, 8, VB::kUsageDynamic);
    const u32 handle = buffer->GetHardwareBuffer();
    ASSERT_NE(0u, handle);
    EXPECT_EQ(GL_STREAM_DRAW_ARB, BufferParameter(GL_ARRAY_BUFFER_ARB, handle, GL_BUFFER_USAGE_ARB));
    // Installed after creation, so the one glBufferDataARB call expected below can only come from
    // the discarding lock.
    GLRecorder::Install();
    ASSERT_TRUE(buffer->Lock(VB::kLockModeWrite, 0, 2, VB::kLockOptionDiscard));
    buffer->GetLockPointer()[5] = 0x5A;
    buffer->Unlock();
    // Discarding allocates the full 8 * 16 = 128 bytes again with no data, then unlocking uploads
    // just the two locked vertices, 32 bytes. The size must stay whole although the lock covers
    // only a part.
    EXPECT_EQ(std::vector<std::string>{"glBufferDataARB(0x8892, 128, (nil), 0x88E0)"},
              GLRecorder::GetCallsOf("glBufferDataARB"));
    EXPECT_EQ(std::vector<std::string>{"glBufferSubDataARB(0x8892, 0, 32)"}, Uploads());
    EXPECT_EQ(128, BufferParameter(GL_ARRAY_BUFFER_ARB, handle, GL_BUFFER_SIZE_ARB));
    EXPECT_EQ(GL_STREAM_DRAW_ARB, BufferParameter(GL_ARRAY_BUFFER_ARB, handle, GL_BUFFER_USAGE_ARB));
    // Only a byte inside the uploaded range is checked, since GL leaves the rest of the new
    // storage undefined.
    EXPECT_EQ(0x5A, ReadBack(GL_ARRAY_BUFFER_ARB, handle, 5, 1)[0]);
}

TEST_F(GFXHardwareBufferGLTest, LoadAndResizeUploadTheWholeBufferOnce) {
    VertexBufferPtr source = MakeVertexBuffer(VB::kVertexFormatPNT0, 3);
    // The values wrap at 256: byte 85 holds 255 and byte 86 holds 2.
    for (u32 i = 0; i < 96; ++i) source->GetVertexData()[i] = u8(3 * i);
    BlockFile file;
    ASSERT_TRUE(source->Save(file));

    GLRecorder::Install();
    VB* raw = nullptr;
    ASSERT_TRUE(VB::CreateEmpty(raw));
    // The smart pointer takes over the raw buffer, so it is released when the test ends.
    VertexBufferPtr loaded(raw);
    BlockFile input(file.Bytes());
    ASSERT_TRUE(loaded->Load(input));
    EXPECT_EQ(std::vector<std::string>{"glBufferSubDataARB(0x8892, 0, 96)"}, Uploads());
    EXPECT_EQ(std::vector<u8>(source->GetVertexData(), source->GetVertexData() + 96),
              ReadBack(GL_ARRAY_BUFFER_ARB, loaded->GetHardwareBuffer(), 0, 96));

    GLRecorder::Clear();
    ASSERT_TRUE(loaded->Resize(4));
    EXPECT_EQ(std::vector<std::string>{"glBufferSubDataARB(0x8892, 0, 128)"}, Uploads());
    // The handle is fetched again because resizing deletes the old buffer object; one kept from
    // before the resize would be stale.
    EXPECT_EQ(128, BufferParameter(GL_ARRAY_BUFFER_ARB, loaded->GetHardwareBuffer(), GL_BUFFER_SIZE_ARB));
    EXPECT_EQ(1u, GLRecorder::GetCallsOf("glDeleteBuffersARB").size());
    // Only the buffers alive now stay registered.
    EXPECT_EQ(2u, oDevice.aHardwareVertexBuffers.GetCount());
}

TEST_F(GFXHardwareBufferGLTest, WithoutBufferObjectsThereIsNoMirror) {
    oDevice.oCaps.bVertexBufferObjects = false;
    GLRecorder::Install();
    VertexBufferPtr vertices = MakeVertexBuffer(VB::kVertexFormatPNT0, 2);
    IndexBufferPtr indices = MakeIndexBuffer(2, {1, 2, 3});
    ASSERT_NE(nullptr, vertices);
    ASSERT_NE(nullptr, indices);
    EXPECT_EQ(0u, vertices->GetHardwareBuffer());
    EXPECT_EQ(0u, indices->GetHardwareBuffer());
    ASSERT_TRUE(vertices->Lock(VB::kLockModeWrite, 0, 0, 0));
    vertices->Unlock();
    // The recorder was running before both buffers were made, so creating, locking and unlocking
    // must all get by without a recorded GL call.
    EXPECT_TRUE(GLRecorder::GetCalls().empty());
    EXPECT_EQ(3u, indices->GetMaxIndex());
}

TEST_F(GFXHardwareBufferGLTest, IndexBuffersMirrorTheirWrittenRange) {
    GLRecorder::Install();
    IndexBufferPtr buffer = MakeIndexBuffer(2, {0, 0, 0, 0});
    const u32 handle = buffer->GetHardwareBuffer();
    ASSERT_NE(0u, handle);
    EXPECT_EQ(1u, oDevice.aHardwareIndexBuffers.GetCount());
    EXPECT_EQ(std::vector<std::string>{"glBufferDataARB(0x8893, 8, (nil), 0x88E4)"},
              GLRecorder::GetCallsOf("glBufferDataARB"));
    GLRecorder::Clear();
    ASSERT_TRUE(buffer->Lock(IB::kLockModeWrite, 1, 2, 0));
    // Two 16-bit indices, 7 and 9, low byte first. Index 1 starts at byte 2, hence the upload of 4
    // bytes at offset 2.
    const u8 indices[] = {7, 0, 9, 0};
    std::memcpy(buffer->GetLockPointer(), indices, 4);
    buffer->Unlock();
    EXPECT_EQ(std::vector<std::string>{"glBufferSubDataARB(0x8893, 2, 4)"}, Uploads());
    EXPECT_EQ((std::vector<u8>{7, 0, 9, 0}), ReadBack(GL_ELEMENT_ARRAY_BUFFER_ARB, handle, 2, 4));

    // Narrowing replaces the mirror by one of the new size holding every index.
    IndexBufferPtr wide = MakeIndexBuffer(4, {5, 6});
    // 5 and 6 fit in 16 bits, so the two indices shrink from 8 bytes to 4.
    ASSERT_TRUE(wide->Optimize());
    EXPECT_NE(0u, wide->GetHardwareBuffer());
    // One entry for each live buffer; a mirror left over from before the narrowing would make it
    // 3.
    EXPECT_EQ(2u, oDevice.aHardwareIndexBuffers.GetCount());
    EXPECT_EQ(4, BufferParameter(GL_ELEMENT_ARRAY_BUFFER_ARB, wide->GetHardwareBuffer(), GL_BUFFER_SIZE_ARB));
    EXPECT_EQ((std::vector<u8>{5, 0, 6, 0}), ReadBack(GL_ELEMENT_ARRAY_BUFFER_ARB, wide->GetHardwareBuffer(), 0, 4));
    buffer.reset();
    wide.reset();
    EXPECT_EQ(0u, oDevice.aHardwareIndexBuffers.GetCount());
}

TEST_F(GFXHardwareBufferGLTest, TheDeviceRefusesWhatItCannotMirror) {
    // A nonzero start value shows that a refused creation sets the handle to 0 and does not merely
    // leave it alone.
    u32 handle = 7;
    oDevice.bInitialized = false;
    EXPECT_FALSE(oDevice.CreateHardwareVertexBuffer(handle, 1, 32, 0));
    EXPECT_EQ(0u, handle);
    oDevice.bInitialized = true;
    oDevice.eDriver = GFXDevice::kDriverNone;
    handle = 7;
    EXPECT_FALSE(oDevice.CreateHardwareIndexBuffer(handle, 2, 32, 0));
    EXPECT_EQ(0u, handle);
    oDevice.eDriver = GFXDevice::kDriverGL;
    const u8 data[4] = {};
    GLRecorder::Install();
    EXPECT_FALSE(oDevice.UpdateHardwareVertexBuffer(0, 0, 4, data, 0));
    ASSERT_TRUE(oDevice.CreateHardwareVertexBuffer(handle, 1, 32, 0));
    EXPECT_FALSE(oDevice.UpdateHardwareVertexBuffer(handle, 0, 4, nullptr, 0));
    // Destroying handle 0 must not reach GL: the single delete counted below belongs to the real
    // handle.
    oDevice.DestroyHardwareVertexBuffer(0);
    oDevice.DestroyHardwareVertexBuffer(handle);
    EXPECT_EQ(1u, GLRecorder::GetCallsOf("glDeleteBuffersARB").size());
    EXPECT_EQ(0u, oDevice.aHardwareVertexBuffers.GetCount());
}

}  // namespace

namespace {

TEST_F(GFXHardwareBufferGLTest, OnlyUsageOneStreamsAndNamesLeaveKeepingTheOthersOrder) {
    struct Case {
        u32 iUsage;
        GLint eHint;
    };
    // Usage 2 would expose a test for any nonzero value, and 255 a test of the lowest bit; only a
    // comparison with 1 passes all four.
    const Case kCases[] = {{0, GL_STATIC_DRAW_ARB}, {1, GL_STREAM_DRAW_ARB}, {2, GL_STATIC_DRAW_ARB},
                           {255, GL_STATIC_DRAW_ARB}};
    std::vector<u32> names;
    for (const Case& c : kCases) {
        u32 handle = 0;
        ASSERT_TRUE(oDevice.CreateHardwareIndexBuffer(handle, 2, 16, c.iUsage));
        EXPECT_EQ(c.eHint, BufferParameter(GL_ELEMENT_ARRAY_BUFFER_ARB, handle, GL_BUFFER_USAGE_ARB)) << c.iUsage;
        names.push_back(handle);
    }
    ASSERT_EQ(4u, oDevice.aHardwareIndexBuffers.GetCount());
    oDevice.DestroyHardwareIndexBuffer(names[1]);
    // Destroying the same name twice must not remove another entry, so the count stays at 3.
    oDevice.DestroyHardwareIndexBuffer(names[1]);
    ASSERT_EQ(3u, oDevice.aHardwareIndexBuffers.GetCount());
    EXPECT_EQ(names[0], oDevice.aHardwareIndexBuffers[0]);
    // Removal closes the gap in order. Moving the last entry into the hole would put names[3] here
    // instead.
    EXPECT_EQ(names[2], oDevice.aHardwareIndexBuffers[1]);
    EXPECT_EQ(names[3], oDevice.aHardwareIndexBuffers[2]);
    for (u32 name : {names[0], names[2], names[3]}) oDevice.DestroyHardwareIndexBuffer(name);
    EXPECT_EQ(0u, oDevice.aHardwareIndexBuffers.GetCount());
}

}  // namespace
