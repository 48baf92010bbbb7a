/*
 * Checks when GFXVertexBuffer::Compare calls two vertices equal, and so fit to be welded into one.
 * The first test is driven by a table: a row changes one float or byte of vertex 1, then the
 * buffer is locked for reading and compared in both directions. The second covers formats that
 * Compare turns down altogether and the lock it depends on: without one, or outside its range,
 * vertices are never equal.
 */
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/BufferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Veltane::EngineCore;

namespace {

// A change made to vertex 1 of two otherwise identical vertices.
struct CompareCase {
    const char* sName;
    u32 iFormat;
    u32 iComponent;  // the component changed
    u32 iByte;       // the byte (for colours and skinning bytes) or float within it
    float fDelta;    // added to that float; for bytes, any non-zero value flips the byte
    bool bEqual;
};

TEST(GFXVertexBufferCompareTest, TolerancesPerComponentAndFormat) {
    typedef GFXVertexBuffer VB;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const CompareCase cases[] = {
        {"identical format 1", VB::kVertexFormatPNT0, VB::kComponentPosition, 0, 0.0f, true},
        {"x apart by 0.0001 stays apart", VB::kVertexFormatPNT0, VB::kComponentPosition, 0, 0.0001f, false},
        {"x apart by 0.00009 welds", VB::kVertexFormatPNT0, VB::kComponentPosition, 0, 0.00009f, true},
        {"z apart by 0.0001 stays apart", VB::kVertexFormatPNT0, VB::kComponentPosition, 2, 0.0001f, false},
        {"normals 0.002 apart stay apart", VB::kVertexFormatPNT0, VB::kComponentNormal, 1, 0.002f, false},
        {"normals 0.0009 apart weld", VB::kVertexFormatPNT0, VB::kComponentNormal, 1, 0.0009f, true},
        {"texture v 0.001 apart stays apart", VB::kVertexFormatPNT0, VB::kComponentTexCoord0, 1, 0.001f, false},
        {"second texture set 0.002 apart", VB::kVertexFormatPNT0T1, VB::kComponentTexCoord1, 0, 0.002f, false},
        {"second texture set 0.0005 apart", VB::kVertexFormatPNT0T1, VB::kComponentTexCoord1, 0, 0.0005f, true},
        {"format 2, one weight byte", VB::kVertexFormatPNT0W, VB::kComponentWeights, 3, 1.0f, false},
        {"format 2, one joint byte", VB::kVertexFormatPNT0W, VB::kComponentJointIndices, 2, 1.0f, false},
        {"format 10, one weight byte", VB::kVertexFormatPNT0T1W, VB::kComponentWeights, 0, 1.0f, false},
        {"format 10, one joint byte", VB::kVertexFormatPNT0T1W, VB::kComponentJointIndices, 3, 1.0f, false},
        {"format 10 identical", VB::kVertexFormatPNT0T1W, VB::kComponentPosition, 0, 0.0f, true},
        {"format 5, one colour byte", VB::kVertexFormatPC, VB::kComponentColor, 0, 1.0f, false},
        {"format 16 reversed, x 0.00005", VB::kVertexFormatT0CP, VB::kComponentPosition, 0, 0.00005f, true},
        {"format 17 reversed, normal 0.01", VB::kVertexFormatT0NP, VB::kComponentNormal, 2, 0.01f, false},
        {"NaN never welds", VB::kVertexFormatPNT0, VB::kComponentPosition, 1, nan, false},
    };
    for (const CompareCase& c : cases) {
        auto buffer = BufferTestSupport::MakeVertexBuffer(c.iFormat, 3);
        ASSERT_TRUE(buffer) << c.sName;
        u8* at = BufferTestSupport::ComponentAt(*buffer, 1, c.iComponent);
        if (c.iComponent == VB::kComponentColor || c.iComponent == VB::kComponentWeights ||
            c.iComponent == VB::kComponentJointIndices) {
            // Flipping the lowest bit changes the byte by one, the smallest difference there is,
            // and that must already keep the vertices apart.
            at[c.iByte] ^= 0x01;
        } else if (c.fDelta != 0.0f) {
            float value;
            // Copied through memcpy because the component is reached by a byte pointer, which
            // promises neither the alignment nor the type of a float.
            std::memcpy(&value, at + 4 * c.iByte, 4);
            value += c.fDelta;
            std::memcpy(at + 4 * c.iByte, &value, 4);
        }
        // The change is written before the lock; Compare then works on the locked range, here the
        // whole buffer.
        ASSERT_TRUE(buffer->Lock(VB::kLockModeRead, 0, 0, 0));
        EXPECT_EQ(c.bEqual, buffer->Compare(0, 1)) << c.sName;
        EXPECT_EQ(c.bEqual, buffer->Compare(1, 0)) << c.sName << " (symmetric)";
        // The NaN row is left out because a NaN is not equal even to itself, and vertex 1 now
        // holds one.
        if (!std::isnan(c.fDelta)) { EXPECT_TRUE(buffer->Compare(1, 1)) << c.sName << " (itself)"; }
        // Past the count is never equal and never read.
        EXPECT_FALSE(buffer->Compare(0, 3)) << c.sName;
        // The largest index checks for wrap-around: index + 1 becomes 0 here, so a bound test
        // written that way would let it through.
        EXPECT_FALSE(buffer->Compare(0xFFFFFFFF, 0)) << c.sName;
        buffer->Unlock();
    }
}

TEST(GFXVertexBufferCompareTest, UnweldedFormatsAndUnlockedBuffersAreNeverEqual) {
    typedef GFXVertexBuffer VB;
    // For these formats Compare gives false even for a vertex and itself, so false means "do not
    // weld" and not "the data differs".
    for (u32 format : {4u, 8u, 11u, 12u, 13u, 14u, 15u, 18u, 20u, 21u}) {
        auto buffer = BufferTestSupport::MakeVertexBuffer(format, 2);
        ASSERT_TRUE(buffer->Lock(VB::kLockModeRead, 0, 0, 0));
        EXPECT_FALSE(buffer->Compare(0, 1)) << "format " << format;
        EXPECT_FALSE(buffer->Compare(0, 0)) << "format " << format;
        buffer->Unlock();
    }
    auto buffer = BufferTestSupport::MakeVertexBuffer(VB::kVertexFormatPNT0, 2);
    EXPECT_FALSE(buffer->Compare(0, 1)) << "unlocked";
    // A lock of the first vertex only: the second lies outside it.
    ASSERT_TRUE(buffer->Lock(VB::kLockModeRead, 0, 1, 0));
    EXPECT_TRUE(buffer->Compare(0, 0));
    EXPECT_FALSE(buffer->Compare(0, 1));
    buffer->Unlock();
}

}  // namespace
