#pragma once

#include <cstddef>

#include "EngineCore/LowLevel/Core/Types.h"

// The image codec's own records, declared as the codec names them.
struct jpeg_common_struct;
struct backing_store_struct;

namespace Veltane {
namespace EngineCore {

// The system-dependent half of the image codec's memory manager: every block
// is a size-prefixed block of category "Textures", and all the memory the
// codec asks for counts as available, so it never needs a backing store.

// Returns a size-prefixed block of `size` bytes, or null for 0 bytes or when the heap refuses.
void* JPGMemoryWrapper_malloc(u32 size);
// Frees a block from JPGMemoryWrapper_malloc (null is ignored).
void JPGMemoryWrapper_free(void* block);

// Returns JPGMemoryWrapper_malloc(size); null when the size does not fit in 32 bits.
void* jpeg_get_small(jpeg_common_struct* info, size_t size);
// Frees a block from jpeg_get_small.
void jpeg_free_small(jpeg_common_struct* info, void* object, size_t size);
// Returns JPGMemoryWrapper_malloc(size); null when the size does not fit in 32 bits.
void* jpeg_get_large(jpeg_common_struct* info, size_t size);
// Frees a block from jpeg_get_large.
void jpeg_free_large(jpeg_common_struct* info, void* object, size_t size);
// Returns `maxBytesNeeded`: everything the codec asks for is available.
long jpeg_mem_available(jpeg_common_struct* info, long minBytesNeeded, long maxBytesNeeded, long alreadyAllocated);
// Raises the codec's "Backing store not supported" error through the context's error exit; does not return.
void jpeg_open_backing_store(jpeg_common_struct* info, backing_store_struct* store, long totalBytesNeeded);
// Returns 0, the codec's memory limit.
long jpeg_mem_init(jpeg_common_struct* info);
// Does nothing.
void jpeg_mem_term(jpeg_common_struct* info);

}  // namespace EngineCore
}  // namespace Veltane
