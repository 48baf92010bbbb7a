#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The allocation hooks of the audio and video stream libraries: every block is
// a size-prefixed block of category "Sounds", with the C heap's contract.

// Returns a block of `size` bytes, or null for 0 bytes or when the heap refuses.
void* OGGMemoryWrapper_malloc(u32 size);
// Returns a zeroed block of count × size bytes, or null when the product is 0, exceeds 32 bits, or the heap refuses.
void* OGGMemoryWrapper_calloc(u32 count, u32 size);
// Returns a block of `size` bytes holding the start of `block` and frees `block`; size 0 frees `block` and returns
// null; on failure returns null and leaves `block` untouched.
void* OGGMemoryWrapper_realloc(void* block, u32 size);
// Frees a block from these functions (null is ignored).
void OGGMemoryWrapper_free(void* block);

}  // namespace EngineCore
}  // namespace Veltane
