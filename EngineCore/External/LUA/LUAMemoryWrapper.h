#pragma once

#include <cstddef>

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The script interpreter's memory: requests of up to 96 bytes come from three
// pools of fixed blocks (16, 32 and 96 bytes, 8192 blocks each, category
// "AI"); larger requests, and those a full pool cannot serve, are heap blocks
// that carry their size in front. The pools take no lock: the interpreters
// run on the main thread.

// Sets up the three pools unless they are already set up.
void LUAMemoryWrapper_Init();
// Frees the three pool arrays and clears the pools, if they are set up.
void LUAMemoryWrapper_Shutdown();
// Returns a block of `newSize` bytes holding the first min(oldSize, newSize) bytes of `block`, and gives `block`
// back; returns null and leaves `block` untouched when no block can be had.
void* LUAMemoryWrapper_realloc(void* block, u32 oldSize, u32 newSize);
// Gives back a block obtained with `size` bytes (null is ignored).
void LUAMemoryWrapper_free(void* block, u32 size);
// The interpreter's allocator function (lua_Alloc): frees for a new size of 0, reallocates otherwise; a shrink that
// cannot have a new block keeps the old one.
void* LUAMemoryWrapper_alloc(void* userData, void* block, size_t oldSize, size_t newSize);

// Returns whether the pools are set up.
bool LUAMemoryWrapper_IsInitialized();
// Returns how many blocks of the pool with the given payload (16, 32 or 96) are handed out; 0 for other sizes.
u32 LUAMemoryWrapper_GetPoolUsedCount(u32 payloadSize);

}  // namespace EngineCore
}  // namespace Veltane
