#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstddef>
#include <cstdint>

namespace Veltane {
namespace EngineCore {

// Routes `new` and `delete` of a class through the engine allocator, in one
// memory category. A failed allocation makes `new` give null without running
// the constructor. Deleting through a base with a virtual destructor hands the
// allocator the size of the object actually made, so its totals stay exact.
template <u8 CATEGORY>
class CategoryAllocated {
public:
    // The memory category the class's instances are counted in.
    static const u8 kMemoryCategory = CATEGORY;

    // Allocates an instance from the engine allocator; null when the heap refuses.
    static void* operator new(std::size_t size) noexcept {
        if (size > UINT32_MAX) return nullptr;
        return Memory::OptimizedMalloc(static_cast<u32>(size), CATEGORY, "EngineCore/LowLevel/Core/CategoryAllocated",
                                       __LINE__);
    }
    // Gives an instance's memory back with the size it was allocated with.
    static void operator delete(void* object, std::size_t size) noexcept {
        if (object) Memory::OptimizedFree(object, static_cast<u32>(size));
    }
    // Constructs in storage the caller already owns.
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    // Matches the placement form; nothing to free.
    static void operator delete(void*, void*) noexcept {}
};

}  // namespace EngineCore
}  // namespace Veltane
