/*
 * Pins down what GFXVertexBuffer does with vertex data in main memory: layouts, locks, saved
 * blocks, resizing, copies between formats and the passes that rewrite components. The usual path
 * is to make a buffer, write components through the support helpers, run one operation and read
 * the bytes back. Blocks written out by hand fix the file format, so that a change made to both
 * Save and Load still shows. The kernel's device pointer is shared by the whole process and
 * decides whether loading reverses a format, so a test that sets it must put it back.
 */
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/ContainerTestSupport.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/BufferTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::BufferTestSupport;
using ContainerTest::AllocTotals;
using ContainerTest::ScopedHeap;
using Veltane::EngineCore::ResourceTestSupport::LogRecorder;

namespace {

typedef GFXVertexBuffer VB;
// The offset reported for a component that a format does not have; tests must check for it before
// adding an offset to a vertex address.
const u8 X = VB::kNoComponent;

struct FormatRow {
    u32 iFormat;
    u8 iStride;
    u8 aOffsets[VB::kComponentCount];  // position, normal, tex 0, tex 1, tex 2, colour, weights, joints, tangent
};

// Rows 0 and 22 lie just outside the known formats 1 to 21 and expect stride 0 with no components.
// Format 17 holds the components of format 1 in reverse: texture set at 0, normal at 0 + 8 = 8,
// position at 8 + 12 = 20, stride 32. Format 16 does the same for format 6.
const FormatRow kFormats[] = {
    {0, 0, {X, X, X, X, X, X, X, X, X}},        {1, 32, {0, 12, 24, X, X, X, X, X, X}},
    {2, 40, {0, 12, 24, X, X, X, 32, 36, X}},   {3, 4, {X, X, X, X, X, 0, X, X, X}},
    {4, 16, {X, X, X, X, X, X, X, X, 0}},       {5, 16, {0, X, X, X, X, 12, X, X, X}},
    {6, 24, {0, X, 16, X, X, 12, X, X, X}},     {7, 8, {X, X, 0, X, X, X, X, X, X}},
    {8, 44, {0, 12, 28, 36, X, 24, X, X, X}},   {9, 40, {0, 12, 24, 32, X, X, X, X, X}},
    {10, 48, {0, 12, 24, 32, X, X, 40, 44, X}}, {11, 52, {0, 12, 28, 36, 44, 24, X, X, X}},
    {12, 44, {0, 12, 28, X, X, 24, 36, 40, X}}, {13, 52, {0, 12, 28, 36, X, 24, 44, 48, X}},
    {14, 60, {0, 12, 28, 36, 44, 24, 52, 56, X}}, {15, 36, {0, 12, 28, X, X, 24, X, X, X}},
    {16, 24, {12, X, 0, X, X, 8, X, X, X}},     {17, 32, {20, 8, 0, X, X, X, X, X, X}},
    {18, 36, {24, 12, 0, X, X, 8, X, X, X}},    {19, 16, {4, X, X, X, X, 0, X, X, X}},
    {20, 20, {0, X, 12, X, X, X, X, X, X}},     {21, 20, {8, X, 0, X, X, X, X, X, X}},
    {22, 0, {X, X, X, X, X, X, X, X, X}},
};

// Fills every byte of a buffer with a pattern that differs from vertex to vertex.
void FillPattern(VB& buffer, u8 seed) {
    const u32 size = buffer.GetVertexCount() * buffer.GetStride();
    // The value wraps at 256. Since 7 is odd, it repeats only after 256 bytes, so neighbouring
    // vertices differ for each stride in the table.
    for (u32 i = 0; i < size; ++i) buffer.GetVertexData()[i] = u8(seed + i * 7);
}


// The block of two format-1 vertices whose 16 floats are 1, 2, ... 16.
std::vector<u8> GoldenFormat1Block() {
    // After the marker of four 0xff bytes and a byte of 1 come the count 2 (lowest byte first),
    // the stride 0x20 = 32 and the format 1. These 11 bytes and 64 bytes of floats make 75.
    std::vector<u8> bytes = {0xff, 0xff, 0xff, 0xff, 0x01, 0x02, 0x00, 0x00, 0x00, 0x20, 0x01};
    for (int i = 1; i <= 16; ++i) PutFloat(bytes, float(i));
    return bytes;
}

// The older block (no marker) of one colour vertex whose stride says format 3 while its format byte says 9.
const std::vector<u8> kOlderColorBlock = {0x01, 0x00, 0x00, 0x00, 0x04, 0x09, 0x11, 0x22, 0x33, 0x44};

// Points the kernel at a device for the life of the object.
class ScopedDevice {
public:
    // The old pointer is read in the initialiser list, before the body overwrites it, and the
    // device is fully built by the time the kernel sees it.
    ScopedDevice() : pPrevious(Kernel::GetInstance()->pGFXDevice) { Kernel::GetInstance()->pGFXDevice = &oDevice; }
    // Runs before the member device is destroyed, so the kernel is never left with a pointer to a
    // dead one. Nested objects restore correctly as long as they end in reverse order.
    ~ScopedDevice() { Kernel::GetInstance()->pGFXDevice = pPrevious; }
    GFXDevice oDevice;

private:
    GFXDevice* pPrevious;
};

TEST(GFXVertexBufferTest, FormatTableGivesStridesAndOffsets) {
    for (const FormatRow& row : kFormats) {
        SCOPED_TRACE(row.iFormat);
        VB* raw = nullptr;
        const bool known = row.iFormat >= 1 && row.iFormat <= 21;
        LogRecorder log;
        // An unknown format makes Create return false, yet it still hands back an object, with
        // stride 0 and no data. The result alone therefore does not tell whether there is
        // something to release.
        EXPECT_EQ(known, VB::Create(row.iFormat, VB::kUsageStatic, 3, raw));
        VertexBufferPtr buffer(raw);
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(row.iStride, buffer->GetStride());
        EXPECT_EQ(row.iStride, VB::GetFormatStride(row.iFormat));
        for (u32 c = 0; c < VB::kComponentCount; ++c) EXPECT_EQ(row.aOffsets[c], buffer->GetComponentOffset(c)) << c;
        EXPECT_EQ(known, buffer->GetVertexData() != nullptr);
        // Every component lies inside the vertex.
        static const u32 kSizes[] = {12, 12, 8, 8, 8, 4, 4, 4, 16};
        // Catches a table row whose offsets agree with the code but run past the stride. In format
        // 14 the joints start at 56 and take 4 bytes, which ends exactly at the stride of 60.
        for (u32 c = 0; c < VB::kComponentCount; ++c) {
            if (row.aOffsets[c] != X) {
                EXPECT_LE(row.aOffsets[c] + kSizes[c], row.iStride) << c;
            }
        }
    }
}

TEST(GFXVertexBufferTest, ChangeVertexFormatReversesOnlyItsTwoLayouts) {
    VertexBufferPtr buffer = MakeVertexBuffer(VB::kVertexFormatPNT0, 2);
    // Vertex 1 is filled and not vertex 0, so that the conversion must also step from vertex to
    // vertex correctly.
    SetFloats(*buffer, 1, VB::kComponentPosition, {1, 2, 3});
    SetFloats(*buffer, 1, VB::kComponentNormal, {4, 5, 6});
    SetFloats(*buffer, 1, VB::kComponentTexCoord0, {7, 8});
    ASSERT_TRUE(buffer->ChangeVertexFormat(VB::kVertexFormatT0NP));
    EXPECT_EQ(17, buffer->GetVertexFormat());
    EXPECT_EQ(32, buffer->GetStride());
    // The position moves from offset 0 to 20 while the stride stays 32. Code that keeps an offset
    // across the call would read the texture set as a position.
    EXPECT_EQ(20, buffer->GetComponentOffset(VB::kComponentPosition));
    EXPECT_EQ((std::vector<float>{1, 2, 3}), GetFloats(*buffer, 1, VB::kComponentPosition, 3));
    EXPECT_EQ((std::vector<float>{4, 5, 6}), GetFloats(*buffer, 1, VB::kComponentNormal, 3));
    EXPECT_EQ((std::vector<float>{7, 8}), GetFloats(*buffer, 1, VB::kComponentTexCoord0, 2));

    VertexBufferPtr colored = MakeVertexBuffer(VB::kVertexFormatPCT0, 1);
    SetFloats(*colored, 0, VB::kComponentPosition, {1, 2, 3});
    std::memcpy(ComponentAt(*colored, 0, VB::kComponentColor), "\x11\x22\x33\x44", 4);
    SetFloats(*colored, 0, VB::kComponentTexCoord0, {5, 6});
    ASSERT_TRUE(colored->ChangeVertexFormat(VB::kVertexFormatT0CP));
    EXPECT_EQ(24, colored->GetStride());
    EXPECT_EQ(12, colored->GetComponentOffset(VB::kComponentPosition));
    EXPECT_EQ((std::vector<float>{1, 2, 3}), GetFloats(*colored, 0, VB::kComponentPosition, 3));
    // The colour moves as a block of four bytes; the order within it is not reversed, unlike the
    // order of the components.
    EXPECT_EQ(0, std::memcmp(ComponentAt(*colored, 0, VB::kComponentColor), "\x11\x22\x33\x44", 4));
    EXPECT_EQ((std::vector<float>{5, 6}), GetFloats(*colored, 0, VB::kComponentTexCoord0, 2));

    // The accepted pairs are 1 to 17 and 6 to 16. The refused ones include those targets swapped,
    // the way back from 17 to 1, and a change to the same format, which is a failure and not a
    // silent success.
    const struct {
        u32 iFrom;
        u32 iTo;
    } kRefused[] = {{1, 16}, {6, 17}, {2, 17}, {17, 1}, {1, 1}, {15, 18}};
    for (const auto& request : kRefused) {
        VertexBufferPtr other = MakeVertexBuffer(request.iFrom, 1);
        FillPattern(*other, 3);
        // A refusal must leave both the format and the bytes alone, so the vertex is copied first
        // and compared afterwards.
        const std::vector<u8> before(other->GetVertexData(), other->GetVertexData() + other->GetStride());
        EXPECT_FALSE(other->ChangeVertexFormat(request.iTo)) << request.iFrom << " -> " << request.iTo;
        EXPECT_EQ(request.iFrom, other->GetVertexFormat());
        EXPECT_EQ(before, std::vector<u8>(other->GetVertexData(), other->GetVertexData() + other->GetStride()));
    }
}

TEST(GFXVertexBufferTest, LockCoversTheRangeAndRefusesWhatLiesOutside) {
    LogRecorder log;
    VB* raw = nullptr;
    ASSERT_TRUE(VB::CreateEmpty(raw));
    VertexBufferPtr empty(raw);
    // With no vertices even a count of 0 is refused, so a caller cannot take a successful lock on
    // an empty buffer for granted.
    EXPECT_FALSE(empty->Lock(VB::kLockModeRead, 0, 0, 0));
    EXPECT_TRUE(log.Has("1 Locking an empty vertex buffer"));

    VertexBufferPtr buffer = MakeVertexBuffer(VB::kVertexFormatPNT0, 4);
    ASSERT_TRUE(buffer->Lock(VB::kLockModeWrite, 0, 0, 0));
    EXPECT_EQ(buffer->GetVertexData(), buffer->GetLockPointer());
    buffer->Unlock();
    // Unlock clears the pointer and the mode, so an address taken from GetLockPointer belongs to
    // the time between the two calls.
    EXPECT_EQ(nullptr, buffer->GetLockPointer());
    EXPECT_EQ(VB::kLockModeNone, buffer->GetLockMode());
    // A count of 0 takes the vertices from `first` to the end, never past it.
    ASSERT_TRUE(buffer->Lock(VB::kLockModeRead, 3, 0, 0));
    // Vertex 3 starts at 3 * 32 = 96 bytes; the lock pointer is already moved to the first locked
    // vertex.
    EXPECT_EQ(buffer->GetVertexData() + 96, buffer->GetLockPointer());
    buffer->Unlock();
    // The buffer has four vertices, so first = 4 is already outside, even with a count of 0. In
    // the last two rows first + count wraps in 32 bits, to 1 and to 0, and a plain check of that
    // sum against 4 would accept them.
    const struct {
        u32 iFirst;
        u32 iCount;
    } kOutside[] = {{4, 0}, {3, 2}, {5, 0}, {0xFFFFFFFF, 2}, {1, 0xFFFFFFFF}};
    for (const auto& range : kOutside) {
        EXPECT_FALSE(buffer->Lock(VB::kLockModeWrite, range.iFirst, range.iCount, 0)) << range.iFirst;
        EXPECT_EQ(nullptr, buffer->GetLockPointer());
    }
}

TEST(GFXVertexBufferTest, SavesTheGoldenBlockAndLoadsItBack) {
    VertexBufferPtr buffer = MakeVertexBuffer(VB::kVertexFormatPNT0, 2);
    for (u32 v = 0; v < 2; ++v) {
        // Vertex 0 gets 1 to 8 and vertex 1 gets 9 to 16, so each float names its own place in the
        // block.
        const float base = float(v * 8);
        SetFloats(*buffer, v, VB::kComponentPosition, {base + 1, base + 2, base + 3});
        SetFloats(*buffer, v, VB::kComponentNormal, {base + 4, base + 5, base + 6});
        SetFloats(*buffer, v, VB::kComponentTexCoord0, {base + 7, base + 8});
    }
    // Saving and loading are each checked against the hand-written bytes and not against each
    // other, so a mistake common to both cannot cancel out.
    EXPECT_EQ(GoldenFormat1Block(), SaveBlock(*buffer));

    VertexBufferPtr loaded = LoadBlock<VB>(GoldenFormat1Block());
    EXPECT_EQ(2u, loaded->GetVertexCount());
    EXPECT_EQ(2u, loaded->GetUsedVertexCount());
    EXPECT_EQ(1, loaded->GetVertexFormat());
    EXPECT_EQ((std::vector<float>{9, 10, 11}), GetFloats(*loaded, 1, VB::kComponentPosition, 3));
    EXPECT_EQ((std::vector<float>{15, 16}), GetFloats(*loaded, 1, VB::kComponentTexCoord0, 2));
}

TEST(GFXVertexBufferTest, OlderAndEmptyBlocks) {
    // The stride of 4 wins over the format byte of 9: a format-9 vertex would need 40 bytes, while
    // 4 is the stride of the colour-only format 3.
    VertexBufferPtr color = LoadBlock<VB>(kOlderColorBlock);
    ASSERT_NE(nullptr, color->GetVertexData());
    EXPECT_EQ(VB::kVertexFormatC, color->GetVertexFormat());
    EXPECT_EQ(0, color->GetComponentOffset(VB::kComponentColor));
    EXPECT_EQ(X, color->GetComponentOffset(VB::kComponentTexCoord1));
    EXPECT_EQ(0, std::memcmp(color->GetVertexData(), "\x11\x22\x33\x44", 4));
    // Saving writes the newer form, with the format it really has.
    const std::vector<u8> saved = SaveBlock(*color);
    // The same vertex in the marked form: marker, a byte of 1, count 1, stride 4, then format 3 in
    // place of the 9 that was read.
    EXPECT_EQ((std::vector<u8>{0xff, 0xff, 0xff, 0xff, 1, 1, 0, 0, 0, 4, 3, 0x11, 0x22, 0x33, 0x44}), saved);

    // A count of 0 is valid in both forms and loads as a buffer without data, although stride and
    // format are given.
    for (const std::vector<u8>& block : {std::vector<u8>{0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 0, 0x20, 1},
                                         std::vector<u8>{0, 0, 0, 0, 0x20, 1}}) {
        VertexBufferPtr empty = LoadBlock<VB>(block);
        EXPECT_EQ(0u, empty->GetVertexCount());
        EXPECT_EQ(nullptr, empty->GetVertexData());
        LogRecorder log;
        BlockFile file;
        // Save has to lock the data first, and an empty buffer cannot be locked. It fails before
        // writing, so the file has no header without vertices behind it.
        EXPECT_FALSE(empty->Save(file));
        EXPECT_TRUE(file.Bytes().empty());
        EXPECT_TRUE(log.Has("2 Could not lock vertex buffer data while attempting to save it"));
    }
}

TEST(GFXVertexBufferTest, EveryFormatSurvivesSaveLoadSave) {
    for (u32 format = 1; format <= 21; ++format) {
        SCOPED_TRACE(format);
        VertexBufferPtr buffer = MakeVertexBuffer(format, 5);
        // The format number is the seed, so each format gets different bytes. They are arbitrary
        // as floats, and the data must go through as bits, without any conversion.
        FillPattern(*buffer, u8(format));
        const std::vector<u8> first = SaveBlock(*buffer);
        VertexBufferPtr loaded = LoadBlock<VB>(first);
        EXPECT_EQ(format, loaded->GetVertexFormat());
        // Compares header and data together, so a wrong count, stride or format shows as well as a
        // changed byte.
        EXPECT_EQ(first, SaveBlock(*loaded));
    }
}

// Cut anywhere, a block is refused with nothing held, and nothing past the file is read.
TEST(GFXVertexBufferTest, EveryTruncationIsRefused) {
    const std::vector<u8> golden = GoldenFormat1Block();
    for (const std::vector<u8>* block : {&golden, &kOlderColorBlock}) {
        // Stops one byte short of the full block, which would load. The golden block gives 75
        // cuts, 0 to 74 bytes long, through its marker, its header and its floats; the older one
        // gives 10.
        for (size_t size = 0; size < block->size(); ++size) {
            SCOPED_TRACE(size);
            LogRecorder log;
            const std::vector<u8> cut(block->begin(), block->begin() + size);
            VertexBufferPtr buffer = LoadBlock<VB>(cut, false);
            EXPECT_EQ(0u, buffer->GetVertexCount());
            EXPECT_EQ(nullptr, buffer->GetVertexData());
            // A refusal must also be reported: a cut file that loads as an empty buffer without a
            // message would look like a valid block of count 0.
            EXPECT_FALSE(log.Lines().empty());
        }
    }
}

TEST(GFXVertexBufferTest, RefusesBlocksItCannotHold) {
    // Both forms of the block are covered. An older block cannot carry a count of 2^32 - 1, since
    // those four bytes are the marker, so 2^32 - 2 is its largest. Times 32 it would wrap in 32
    // bits to 0xFFFFFFC0, which is why the size must be worked out in something wider.
    const struct {
        const char* pName;
        std::vector<u8> aBytes;
        const char* pError;
    } kBlocks[] = {
        // A format-2 block of stride 4 would send every weight access 32 bytes past its vertex.
        {"stride below the format's", {0xff, 0xff, 0xff, 0xff, 1, 1, 0, 0, 0, 4, 2, 1, 2, 3, 4},
         "3 Vertex buffer block has stride 4 where vertex format 2 needs 40"},
        {"older block, stride above the format's", {1, 0, 0, 0, 44, 1},
         "3 Vertex buffer block has stride 44 where vertex format 1 needs 32"},
        {"unknown format", {0xff, 0xff, 0xff, 0xff, 1, 1, 0, 0, 0, 0, 22},
         "3 Vertex buffer block has unknown vertex format 22"},
        {"no format", {0xff, 0xff, 0xff, 0xff, 1, 1, 0, 0, 0, 0, 0}, "3 Vertex buffer block has unknown vertex format 0"},
        {"count of 2^32 - 1", {0xff, 0xff, 0xff, 0xff, 1, 0xff, 0xff, 0xff, 0xff, 0x20, 1},
         "3 Vertex buffer block of 4294967295 vertices of 32 bytes is too large"},
        {"older count of 2^32 - 2", {0xfe, 0xff, 0xff, 0xff, 0x20, 1},
         "3 Vertex buffer block of 4294967294 vertices of 32 bytes is too large"},
        {"cut inside the marked header", {0xff, 0xff, 0xff, 0xff, 1, 2, 0}, "3 Vertex buffer block is cut inside its header"},
        // The count is weighed against the bytes left before anything is reserved: 0x07FFFFFF vertices of 32
        // bytes fit 32 bits, and would reserve and clear 4 GB for a file of a few bytes.
        {"count 0x07FFFFFF, 4 bytes behind", {0xff, 0xff, 0xff, 0xff, 1, 0xff, 0xff, 0xff, 0x07, 0x20, 1, 1, 2, 3, 4},
         "3 Vertex buffer block of 134217727 vertices of 32 bytes is longer than the 4 bytes left"},
        {"older count one above its data", {2, 0, 0, 0, 4, 3, 1, 2, 3, 4},
         "3 Vertex buffer block of 2 vertices of 4 bytes is longer than the 4 bytes left"},
    };
    for (const auto& block : kBlocks) {
        SCOPED_TRACE(block.pName);
        LogRecorder log;
        // Starts with three valid vertices, to show that a failed load drops the old content too
        // and does not leave it beside a refused block.
        VertexBufferPtr buffer = MakeVertexBuffer(VB::kVertexFormatPNT0, 3);
        BlockFile file(block.aBytes);
        // Taken after the buffer and the file exist, so the totals change only by what Load itself
        // allocates or frees.
        const AllocTotals before;
        EXPECT_FALSE(buffer->Load(file));
        EXPECT_TRUE(log.Has(block.pError)) << (log.Lines().empty() ? "" : log.Lines()[0]);
        EXPECT_EQ(0u, buffer->GetVertexCount());
        EXPECT_EQ(0, buffer->GetStride());
        EXPECT_EQ(nullptr, buffer->GetVertexData());
        EXPECT_FALSE(buffer->Lock(VB::kLockModeRead, 0, 0, 0));
        // Nothing was allocated for the refused block; the old data was freed.
        EXPECT_EQ(before.iCount - 1, Memory::GetAllocCount());
    }
}

TEST(GFXVertexBufferTest, ResizeKeepsZeroFillsEmptiesAndSurvivesARefusedHeap) {
    VertexBufferPtr buffer = MakeVertexBuffer(VB::kVertexFormatPC, 3);
    FillPattern(*buffer, 1);
    // Three format-5 vertices of 16 bytes are 48 bytes.
    const std::vector<u8> old(buffer->GetVertexData(), buffer->GetVertexData() + 48);

    {
        ScopedHeap heap = ScopedHeap::Failing(0);
        LogRecorder log;
        EXPECT_FALSE(buffer->Resize(10));
        EXPECT_TRUE(log.Has("2 Not enougth memory to allocate vertex buffer data"));
    }
    // The count and the bytes survive, so the new block must be obtained before the old one is
    // given up or the count is changed.
    EXPECT_EQ(3u, buffer->GetVertexCount());
    EXPECT_EQ(old, std::vector<u8>(buffer->GetVertexData(), buffer->GetVertexData() + 48));

    ASSERT_TRUE(buffer->Resize(5));
    EXPECT_EQ(5u, buffer->GetUsedVertexCount());
    std::vector<u8> grown = old;
    // Five vertices take 80 bytes: the 48 old ones in front, then 32 zero bytes for the two new
    // vertices.
    grown.resize(80, 0);
    EXPECT_EQ(grown, std::vector<u8>(buffer->GetVertexData(), buffer->GetVertexData() + 80));
    ASSERT_TRUE(buffer->Resize(2));
    // Shrinking to two vertices keeps the first 2 * 16 = 32 bytes and drops vertex 2.
    EXPECT_EQ(std::vector<u8>(old.begin(), old.begin() + 32),
              std::vector<u8>(buffer->GetVertexData(), buffer->GetVertexData() + 32));
    // Resizing to 0 is a success that frees the data, and the buffer is then in the same state as
    // one that was loaded empty.
    ASSERT_TRUE(buffer->Resize(0));
    EXPECT_EQ(0u, buffer->GetVertexCount());
    EXPECT_EQ(0u, buffer->GetUsedVertexCount());
    EXPECT_EQ(nullptr, buffer->GetVertexData());
}

TEST(GFXVertexBufferTest, CopyRangeConvertsBetweenFormats) {
    VertexBufferPtr source = MakeVertexBuffer(VB::kVertexFormatPNT0T1, 3);
    for (u32 v = 0; v < 3; ++v) {
        const float b = float(10 * v);
        SetFloats(*source, v, VB::kComponentPosition, {b + 1, b + 2, b + 3});
        SetFloats(*source, v, VB::kComponentNormal, {0, 0, 1});
        SetFloats(*source, v, VB::kComponentTexCoord0, {b + 4, b + 5});
        SetFloats(*source, v, VB::kComponentTexCoord1, {b + 6, b + 7});
    }
    // 9 -> 1: position, normal and the first set arrive; the second set has nowhere to go.
    VertexBufferPtr plain = MakeVertexBuffer(VB::kVertexFormatPNT0, 4);
    // The numbers are the first source vertex, the first target vertex and the count: source
    // vertices 1 and 2 land in target vertices 2 and 3.
    ASSERT_TRUE(plain->CopyRange(source.get(), 1, 2, 2, nullptr));
    // Target vertex 1 lies in front of the range and must still be zero. Eight floats from the
    // position cover a whole format-1 vertex of 32 bytes.
    EXPECT_EQ((std::vector<float>(8, 0.0f)), GetFloats(*plain, 1, VB::kComponentPosition, 8));
    EXPECT_EQ((std::vector<float>{11, 12, 13, 0, 0, 1, 14, 15}), GetFloats(*plain, 2, VB::kComponentPosition, 8));
    EXPECT_EQ((std::vector<float>{21, 22, 23, 0, 0, 1, 24, 25}), GetFloats(*plain, 3, VB::kComponentPosition, 8));

    // 1 -> 2: the target's own weights and joint indices stay.
    VertexBufferPtr skinned = MakeVertexBuffer(VB::kVertexFormatPNT0W, 1);
    // Weights at offset 32 and joints at 36 lie side by side, so one copy of 8 bytes fills both
    // and one comparison checks both.
    std::memcpy(ComponentAt(*skinned, 0, VB::kComponentWeights), "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    ASSERT_TRUE(skinned->CopyRange(plain.get(), 3, 0, 1, nullptr));
    EXPECT_EQ((std::vector<float>{21, 22, 23, 0, 0, 1, 24, 25}), GetFloats(*skinned, 0, VB::kComponentPosition, 8));
    EXPECT_EQ(0, std::memcmp(ComponentAt(*skinned, 0, VB::kComponentWeights), "\x01\x02\x03\x04\x05\x06\x07\x08", 8));

    // A transform moves positions as points and turns normals by its 3x3 part, unnormalised.
    Matrix44 transform;
    // This gives x' = 100 - 2y, y' = 200 + 2x and z' = 300 + 2z: a quarter turn, a scale of 2 and
    // a shift. The signs and the swapped axes show up a matrix that is read transposed.
    transform.SetIdentity();
    transform.m[0] = 0, transform.m[1] = 2, transform.m[4] = -2, transform.m[5] = 0, transform.m[10] = 2;
    transform.m[12] = 100, transform.m[13] = 200, transform.m[14] = 300;
    ASSERT_TRUE(plain->CopyRange(source.get(), 0, 0, 3, &transform));
    for (u32 v = 0; v < 3; ++v) {
        const float b = float(10 * v);
        EXPECT_EQ((std::vector<float>{100 - 2 * (b + 2), 200 + 2 * (b + 1), 300 + 2 * (b + 3)}),
                  GetFloats(*plain, v, VB::kComponentPosition, 3));
        // The normal (0, 0, 1) becomes (0, 0, 2): the shift does not touch it, and its length is
        // not brought back to 1, so a scaling transform leaves scaled normals.
        EXPECT_EQ((std::vector<float>{0, 0, 2}), GetFloats(*plain, v, VB::kComponentNormal, 3));
        EXPECT_EQ((std::vector<float>{b + 4, b + 5}), GetFloats(*plain, v, VB::kComponentTexCoord0, 2));
    }
    // The same format with a transform copies whole vertices, then moves them.
    VertexBufferPtr same = MakeVertexBuffer(VB::kVertexFormatPNT0T1, 3);
    ASSERT_TRUE(same->CopyRange(source.get(), 0, 0, 3, &transform));
    // Source vertex 1 is at (11, 12, 13), which gives 100 - 24 = 76, 200 + 22 = 222 and 300 + 26 =
    // 326.
    EXPECT_EQ((std::vector<float>{100 - 24, 200 + 22, 300 + 26}), GetFloats(*same, 1, VB::kComponentPosition, 3));
    EXPECT_EQ((std::vector<float>{16, 17}), GetFloats(*same, 1, VB::kComponentTexCoord1, 2));

    // Ranges outside either buffer and a missing source fail without a write.
    const std::vector<u8> before(plain->GetVertexData(), plain->GetVertexData() + 4 * 32);
    // Source vertices 2 and 3 are asked for where there are three, so the source range fails; in
    // the next call target vertices 3 and 4 are asked for where there are four.
    EXPECT_FALSE(plain->CopyRange(source.get(), 2, 0, 2, nullptr));
    EXPECT_FALSE(plain->CopyRange(source.get(), 0, 3, 2, nullptr));
    EXPECT_FALSE(plain->CopyRange(nullptr, 0, 0, 1, nullptr));
    // A refused copy must not leave the source locked.
    EXPECT_EQ(nullptr, source->GetLockPointer());
    EXPECT_EQ(before, std::vector<u8>(plain->GetVertexData(), plain->GetVertexData() + 4 * 32));
    // A count of 0 copies nothing.
    EXPECT_TRUE(plain->CopyRange(source.get(), 0, 0, 0, nullptr));
    EXPECT_EQ(before, std::vector<u8>(plain->GetVertexData(), plain->GetVertexData() + 4 * 32));
}

TEST(GFXVertexBufferTest, OptimizeSkinningDataSortsWeightsWithTheirJoints) {
    // In the first vertex weights 100 and 50 move to the front and take joints 5 and 7 with them.
    // The joints left beside zero weights end up as 0 and 4 and not as the original 4 and 6, so a
    // joint with zero weight carries no meaning after sorting.
    const struct {
        u8 aWeights[4];
        u8 aJoints[4];
        u8 aSortedWeights[4];
        u8 aSortedJoints[4];
    } kVertices[] = {
        {{0, 100, 0, 50}, {4, 5, 6, 7}, {100, 50, 0, 0}, {5, 7, 0, 4}},
        // Already in order: not rewritten, so the joint beside a zero weight stays.
        {{90, 0, 0, 0}, {1, 2, 3, 4}, {90, 0, 0, 0}, {1, 2, 3, 4}},
        // Equal weights keep their order.
        {{10, 20, 20, 0}, {1, 2, 3, 4}, {20, 20, 10, 0}, {2, 3, 1, 4}},
    };
    VertexBufferPtr buffer = MakeVertexBuffer(VB::kVertexFormatPNT0W, 3);
    for (u32 v = 0; v < 3; ++v) {
        std::memcpy(ComponentAt(*buffer, v, VB::kComponentWeights), kVertices[v].aWeights, 4);
        std::memcpy(ComponentAt(*buffer, v, VB::kComponentJointIndices), kVertices[v].aJoints, 4);
    }
    ASSERT_TRUE(buffer->OptimizeSkinningData());
    for (u32 v = 0; v < 3; ++v) {
        EXPECT_EQ(0, std::memcmp(ComponentAt(*buffer, v, VB::kComponentWeights), kVertices[v].aSortedWeights, 4)) << v;
        EXPECT_EQ(0, std::memcmp(ComponentAt(*buffer, v, VB::kComponentJointIndices), kVertices[v].aSortedJoints, 4))
            << v;
    }
    // The third vertex has three weights above zero and sets the figure for the whole buffer.
    // Calculating it again from the sorted data must agree.
    EXPECT_EQ(3, buffer->GetMaxSkinningWeights());
    EXPECT_TRUE(buffer->CalculateSkinningMaxWeights());
    EXPECT_EQ(3, buffer->GetMaxSkinningWeights());

    // Loading counts the weights of what it read.
    VertexBufferPtr twoWeights = MakeVertexBuffer(VB::kVertexFormatPNT0W, 2);
    std::memcpy(ComponentAt(*twoWeights, 1, VB::kComponentWeights), "\x00\x07\x00\x00", 4);
    // Vertex 1 has a single weight, but it sits in the second slot, and the result is 2. The
    // figure is how many slots must be read to reach the last weight in use, not how many are
    // above zero.
    EXPECT_EQ(2, LoadBlock<VB>(SaveBlock(*twoWeights))->GetMaxSkinningWeights());
    VertexBufferPtr noWeights = MakeVertexBuffer(VB::kVertexFormatPNT0W, 2);
    EXPECT_EQ(0, LoadBlock<VB>(SaveBlock(*noWeights))->GetMaxSkinningWeights());
}

TEST(GFXVertexBufferTest, FixedPointRoundTripsAndSaturates) {
    // Fixed point here counts steps of 1/65536, so 1.5 becomes 98304. The values reach up to both
    // ends of the signed 32-bit range, -32768 and just below 32768, and down to a number smaller
    // than one step.
    const float kValues[] = {0.0f, 1.5f, -2.25f, 123.456f, -0.00001f, 32767.99f, -32768.0f, 1e-3f};
    for (u32 format = 1; format <= 21; ++format) {
        SCOPED_TRACE(format);
        VertexBufferPtr buffer = MakeVertexBuffer(format, 2);
        FillPattern(*buffer, 9);
        // Every float component gets the test values; the byte components keep their pattern.
        static const u32 kFloats[] = {3, 3, 2, 2, 2, 0, 0, 0, 4};
        // Runs on across components and vertices, so that neighbouring floats get different values
        // from the list of eight.
        u32 n = 0;
        for (u32 v = 0; v < 2; ++v)
            for (u32 c = 0; c < VB::kComponentCount; ++c)
                if (kFloats[c] && buffer->GetComponentOffset(c) != X)
                    for (u32 k = 0; k < kFloats[c]; ++k)
                        std::memcpy(ComponentAt(*buffer, v, c) + 4 * k, &kValues[n++ % 8], 4);
        const std::vector<u8> before(buffer->GetVertexData(), buffer->GetVertexData() + 2 * buffer->GetStride());

        ASSERT_TRUE(buffer->SetUseFixedPointValues(true));
        EXPECT_TRUE(buffer->IsUsingFixedPointValues());
        // The call must notice that the data is already converted; doing it again would take the
        // fixed-point integers for floats and destroy them.
        ASSERT_TRUE(buffer->SetUseFixedPointValues(true));  // a second call changes nothing
        ASSERT_TRUE(buffer->SetUseFixedPointValues(false));
        EXPECT_FALSE(buffer->IsUsingFixedPointValues());
        // Each component is made of 4-byte units, floats or groups of four bytes, so the data can
        // be checked in steps of 4.
        for (u32 i = 0; i < 2 * buffer->GetStride(); i += 4) {
            float was, is;
            std::memcpy(&was, before.data() + i, 4);
            std::memcpy(&is, buffer->GetVertexData() + i, 4);
            // The position of this unit within its vertex; the loop below looks for a float
            // component whose range contains it. In format 2, byte 32 belongs to the weights, so
            // it must come back bit for bit and not just nearly.
            const u32 component = i % buffer->GetStride();
            bool isFloat = false;
            for (u32 c = 0; c < VB::kComponentCount; ++c) {
                const u8 offset = buffer->GetComponentOffset(c);
                if (kFloats[c] && offset != X && component >= offset && component < offset + 4 * kFloats[c])
                    isFloat = true;
            }
            if (isFloat)
                EXPECT_NEAR(was, is, 1.0 / 65536) << "byte " << i;
            else
                EXPECT_EQ(0, std::memcmp(before.data() + i, buffer->GetVertexData() + i, 4)) << "byte " << i;
        }
    }

    // Values beyond the range stop at its ends and NaN becomes 0. The fifth row is -1.99999 steps
    // and gives -1: the fraction is cut off towards zero, where rounding would give -2.
    const struct {
        float fValue;
        s32 iFixed;
    } kEdges[] = {{1e10f, INT32_MAX},
                  {-1e10f, INT32_MIN},
                  {std::numeric_limits<float>::quiet_NaN(), 0},
                  {std::numeric_limits<float>::infinity(), INT32_MAX},
                  {-1.99999f / 65536, -1},
                  {1.5f, 98304}};
    for (const auto& edge : kEdges) {
        VertexBufferPtr buffer = MakeVertexBuffer(VB::kVertexFormatT0, 1);
        SetFloats(*buffer, 0, VB::kComponentTexCoord0, {edge.fValue, 0});
        ASSERT_TRUE(buffer->SetUseFixedPointValues(true));
        s32 fixed;
        // The converted value sits in the bytes of the former float, so it is read as an integer
        // and not through GetFloats.
        std::memcpy(&fixed, buffer->GetVertexData(), 4);
        EXPECT_EQ(edge.iFixed, fixed) << edge.fValue;
    }
}

TEST(GFXVertexBufferTest, AnalyzeColorValuesReadsColourAndAlphaBytes) {
    // Alpha counts as used when a vertex has a value other than 255, and colour when one of the
    // three bytes after it is not 0. In the second row the alpha of 254 in vertex 1 is enough, so
    // the scan must go beyond the first vertex.
    const struct {
        std::vector<u8> aColors;  // four bytes a vertex, alpha first
        bool bColor;
        bool bAlpha;
    } kCases[] = {
        {{255, 0, 0, 0, 255, 0, 0, 0}, false, false},
        {{255, 0, 0, 0, 254, 0, 0, 0}, false, true},
        {{255, 0, 0, 1, 255, 0, 0, 0}, true, false},
        {{255, 0, 9, 0, 0, 0, 0, 0}, true, true},
    };
    for (const auto& row : kCases) {
        VertexBufferPtr buffer = MakeVertexBuffer(VB::kVertexFormatPNCT0, 2);
        std::memcpy(ComponentAt(*buffer, 0, VB::kComponentColor), row.aColors.data(), 4);
        std::memcpy(ComponentAt(*buffer, 1, VB::kComponentColor), row.aColors.data() + 4, 4);
        // Both start as true, so a false result must have been written by the call.
        bool color = true, alpha = true;
        ASSERT_TRUE(buffer->AnalyzeColorValues(color, alpha));
        EXPECT_EQ(row.bColor, color);
        EXPECT_EQ(row.bAlpha, alpha);
    }
    VertexBufferPtr colorless = MakeVertexBuffer(VB::kVertexFormatPNT0, 1);
    bool color = true, alpha = true;
    // A format without colours is no error: the call succeeds and reports neither colour nor
    // alpha.
    EXPECT_TRUE(colorless->AnalyzeColorValues(color, alpha));
    EXPECT_FALSE(color || alpha);
}

TEST(GFXVertexBufferTest, FlipTexCoordsMirrorsTheFirstSetOnly) {
    VertexBufferPtr buffer = MakeVertexBuffer(VB::kVertexFormatPNT0T1, 1);
    SetFloats(*buffer, 0, VB::kComponentTexCoord0, {0.25f, 0.75f});
    SetFloats(*buffer, 0, VB::kComponentTexCoord1, {0.25f, 0.75f});
    // The flags stand for u and v, and a flipped coordinate becomes 1 minus itself: v goes from
    // 0.75 to 0.25. These values are exact in binary, so the results can be compared for equality.
    ASSERT_TRUE(buffer->FlipTexCoords(false, true));
    EXPECT_EQ((std::vector<float>{0.25f, 0.25f}), GetFloats(*buffer, 0, VB::kComponentTexCoord0, 2));
    // Works on the result of the first flip: u becomes 0.75 while v keeps its 0.25.
    ASSERT_TRUE(buffer->FlipTexCoords(true, false));
    EXPECT_EQ((std::vector<float>{0.75f, 0.25f}), GetFloats(*buffer, 0, VB::kComponentTexCoord0, 2));
    EXPECT_EQ((std::vector<float>{0.25f, 0.75f}), GetFloats(*buffer, 0, VB::kComponentTexCoord1, 2));
}

TEST(GFXVertexBufferTest, ADeviceAskingForReversedFormatsConvertsWhatLoads) {
    ScopedDevice device;
    // The flag is looked at when a block is loaded: format 1 arrives as 17 and format 6 as 16,
    // with the same component values at new offsets.
    device.oDevice.bRequestReversedVertexFormats = true;
    LogRecorder log;
    VertexBufferPtr loaded = LoadBlock<VB>(GoldenFormat1Block());
    EXPECT_EQ(17, loaded->GetVertexFormat());
    EXPECT_EQ((std::vector<float>{9, 10, 11}), GetFloats(*loaded, 1, VB::kComponentPosition, 3));
    EXPECT_TRUE(log.Lines().empty());

    VertexBufferPtr colored = MakeVertexBuffer(VB::kVertexFormatPCT0, 1);
    EXPECT_EQ(16, LoadBlock<VB>(SaveBlock(*colored))->GetVertexFormat());
    // The colour-only format has a single component, so there is nothing to reverse; it stays 3
    // and, unlike format 9 below, logs no warning.
    EXPECT_EQ(3, LoadBlock<VB>(kOlderColorBlock)->GetVertexFormat());
    EXPECT_TRUE(log.Lines().empty());

    VertexBufferPtr other = MakeVertexBuffer(VB::kVertexFormatPNT0T1, 1);
    VertexBufferPtr kept = LoadBlock<VB>(SaveBlock(*other));
    // A format without a reversed partner is kept as it is with a message. The load still
    // succeeds, so code on such a device must go by the buffer's own format.
    EXPECT_EQ(9, kept->GetVertexFormat());
    EXPECT_TRUE(log.Has("3 Could not find suitable reversed vertex format"));

    // Without a device, or a device that does not ask, formats stay as loaded; without a mirror either.
    device.oDevice.bRequestReversedVertexFormats = false;
    VertexBufferPtr plain = LoadBlock<VB>(GoldenFormat1Block());
    EXPECT_EQ(1, plain->GetVertexFormat());
    EXPECT_EQ(0u, plain->GetHardwareBuffer());
}

TEST(GFXVertexBufferTest, CompressionIsNotSupported) {
    VertexBufferPtr buffer = MakeVertexBuffer(VB::kVertexFormatPNT0, 1);
    // Both calls report failure, so callers must be ready to go on with the vertex data as it
    // stands.
    EXPECT_FALSE(buffer->CompressVertexData());
    EXPECT_FALSE(buffer->DecompressVertexData());
}

}  // namespace
