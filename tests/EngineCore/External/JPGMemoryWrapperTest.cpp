/*
 * Checks the libjpeg memory hooks by calling them directly, with no image decoded. The first test
 * compares allocator totals before and after a set of allocations and frees; the second turns the
 * codec's error callback into a C++ exception to read its code.
 */
#include "EngineCore/External/JPG/JPGMemoryWrapper.h"

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;

namespace {
struct ErrorExitCalled {
    int iCode;
};
// libjpeg expects error_exit not to return, so throwing hands control back to the test.
void ThrowingErrorExit(j_common_ptr info) { throw ErrorExitCalled{info->err->msg_code}; }
}  // namespace

TEST(JPGMemoryWrapper, BlocksAreSizePrefixedAndAlwaysAvailable) {
    const u32 count = Memory::GetAllocCount();
    const u32 size = Memory::GetAllocSize();
    EXPECT_EQ(JPGMemoryWrapper_malloc(0), nullptr);
    EXPECT_EQ(jpeg_get_small(nullptr, 0), nullptr);
    // 2^32 is one past the largest 32-bit value, so null is expected, as for zero bytes.
    EXPECT_EQ(jpeg_get_large(nullptr, size_t(1) << 32), nullptr);

    void* small = jpeg_get_small(nullptr, 40);
    void* large = jpeg_get_large(nullptr, 70000);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(Memory::GetHeaderWord(small), 40u);
    EXPECT_EQ(Memory::GetHeaderWord(large), 70000u);
    std::memset(large, 0, 70000);
    jpeg_free_small(nullptr, small, 40);
    jpeg_free_large(nullptr, large, 70000);
    JPGMemoryWrapper_free(nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);

    // The maximum request comes back whole, with the 555 bytes already allocated not subtracted.
    EXPECT_EQ(jpeg_mem_available(nullptr, 10, 123456789, 555), 123456789);
    EXPECT_EQ(jpeg_mem_init(nullptr), 0);
    jpeg_mem_term(nullptr);
}

TEST(JPGMemoryWrapper, BackingStoreRaisesTheCodecError) {
    jpeg_error_mgr errors;
    std::memset(&errors, 0, sizeof(errors));
    errors.error_exit = &ThrowingErrorExit;
    jpeg_decompress_struct decoder;
    std::memset(&decoder, 0, sizeof(decoder));
    decoder.err = &errors;
    // Stays -1 if nothing is thrown, which fails the final check.
    int code = -1;
    try {
        jpeg_open_backing_store(reinterpret_cast<j_common_ptr>(&decoder), nullptr, 1 << 20);
    } catch (const ErrorExitCalled& called) {
        code = called.iCode;
    }
    EXPECT_EQ(code, 49);  // "Backing store not supported"
}
