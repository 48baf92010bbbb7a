#include "EngineCore/External/JPG/JPGMemoryWrapper.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <jerror.h>

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

namespace {
const u8 kCategoryTextures = 23;
const char* const kSourcePath = "EngineCore/External/JPG/JPGMemoryWrapper";

void* GetBlock(size_t size) {
    // The block's size word is 32 bits: a larger request fails like a full heap.
    if (size > UINT32_MAX) return nullptr;
    return JPGMemoryWrapper_malloc(static_cast<u32>(size));
}
}  // namespace

void* JPGMemoryWrapper_malloc(u32 size) {
    if (size == 0) return nullptr;
    return Memory::OptimizedMallocWithHeader(size, size, kCategoryTextures, kSourcePath, __LINE__);
}

void JPGMemoryWrapper_free(void* block) {
    if (!block) return;
    Memory::OptimizedFreeWithHeader(block, Memory::GetHeaderWord(block));
}

void* jpeg_get_small(jpeg_common_struct*, size_t size) { return GetBlock(size); }

void jpeg_free_small(jpeg_common_struct*, void* object, size_t) { JPGMemoryWrapper_free(object); }

void* jpeg_get_large(jpeg_common_struct*, size_t size) { return GetBlock(size); }

void jpeg_free_large(jpeg_common_struct*, void* object, size_t) { JPGMemoryWrapper_free(object); }

long jpeg_mem_available(jpeg_common_struct*, long, long maxBytesNeeded, long) { return maxBytesNeeded; }

void jpeg_open_backing_store(jpeg_common_struct* info, backing_store_struct*, long) {
    ERREXIT(info, JERR_NO_BACKING_STORE);
    // The codec's error exit never returns; should one return, stop here
    // rather than hand the codec a backing store that does not exist.
    std::abort();
}

long jpeg_mem_init(jpeg_common_struct*) { return 0; }

void jpeg_mem_term(jpeg_common_struct*) {}

}  // namespace EngineCore
}  // namespace Veltane

// libjpeg's memory manager calls its system-dependent half by these C names.
// Defining them here puts every block of the codec into the engine allocator:
// the definitions in the program take the place of the library's own.
extern "C" {
void* jpeg_get_small(jpeg_common_struct* info, size_t size) {
    return Veltane::EngineCore::jpeg_get_small(info, size);
}
void jpeg_free_small(jpeg_common_struct* info, void* object, size_t size) {
    Veltane::EngineCore::jpeg_free_small(info, object, size);
}
void* jpeg_get_large(jpeg_common_struct* info, size_t size) {
    return Veltane::EngineCore::jpeg_get_large(info, size);
}
void jpeg_free_large(jpeg_common_struct* info, void* object, size_t size) {
    Veltane::EngineCore::jpeg_free_large(info, object, size);
}
size_t jpeg_mem_available(jpeg_common_struct* info, size_t minBytesNeeded, size_t maxBytesNeeded,
                          size_t alreadyAllocated) {
    return size_t(Veltane::EngineCore::jpeg_mem_available(info, long(minBytesNeeded), long(maxBytesNeeded),
                                                          long(alreadyAllocated)));
}
void jpeg_open_backing_store(jpeg_common_struct* info, backing_store_struct* store, long totalBytesNeeded) {
    Veltane::EngineCore::jpeg_open_backing_store(info, store, totalBytesNeeded);
}
long jpeg_mem_init(jpeg_common_struct* info) { return Veltane::EngineCore::jpeg_mem_init(info); }
void jpeg_mem_term(jpeg_common_struct* info) { Veltane::EngineCore::jpeg_mem_term(info); }
}
