#include "EngineCore/External/OGG/OGGMemoryWrapper.h"

#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

namespace {
const u8 kCategorySounds = 20;
const char* const kSourcePath = "EngineCore/External/OGG/OGGMemoryWrapper";
}  // namespace

void* OGGMemoryWrapper_malloc(u32 size) {
    if (size == 0) return nullptr;
    return Memory::OptimizedMallocWithHeader(size, size, kCategorySounds, kSourcePath, __LINE__);
}

void* OGGMemoryWrapper_calloc(u32 count, u32 size) {
    // A product that wrapped around 32 bits would hand out a block far smaller
    // than the caller goes on to fill; refuse it as the C heap does.
    const u64 total = static_cast<u64>(count) * size;
    if (total == 0 || total > UINT32_MAX) return nullptr;
    void* block = OGGMemoryWrapper_malloc(static_cast<u32>(total));
    if (block) std::memset(block, 0, static_cast<size_t>(total));
    return block;
}

void* OGGMemoryWrapper_realloc(void* block, u32 size) {
    void* newBlock = nullptr;
    if (size > 0) {
        newBlock = OGGMemoryWrapper_malloc(size);
        if (!newBlock) return nullptr;
    }
    if (!block) return newBlock;
    const u32 oldSize = Memory::GetHeaderWord(block);
    const u32 copySize = oldSize < size ? oldSize : size;
    if (copySize) std::memcpy(newBlock, block, copySize);
    OGGMemoryWrapper_free(block);
    return newBlock;
}

void OGGMemoryWrapper_free(void* block) {
    if (!block) return;
    Memory::OptimizedFreeWithHeader(block, Memory::GetHeaderWord(block));
}

}  // namespace EngineCore
}  // namespace Veltane
