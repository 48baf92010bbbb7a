#pragma once
// Counts the heap blocks the engine asks for while a benchmark runs, for the "no allocation per frame" figures:
// install CountingAlloc with Memory::SetHeapFunctions, read gBlocks, put the previous function back.
#include "EngineCore/LowLevel/Core/Types.h"

#include <atomic>
#include <cstdlib>

namespace BenchAllocations {

// Blocks handed out through CountingAlloc since the benchmark last set it to 0.
inline std::atomic<Veltane::EngineCore::u64> gBlocks{0};

// A heap allocation function that counts each block before taking it from malloc.
inline void* CountingAlloc(size_t size) {
    gBlocks.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}

}  // namespace BenchAllocations
