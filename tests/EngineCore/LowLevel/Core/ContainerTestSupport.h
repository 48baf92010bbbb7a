#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ContainerTest {

using Veltane::EngineCore::Memory;

// An element that counts what a container does to it: constructions,
// assignments and destructions, and the values it destroyed, in order.
struct Tracked {
    static inline int iConstructions = 0;
    static inline int iAssignments = 0;
    static inline int iDestructions = 0;
    static inline std::vector<int> aDestroyed;

    static void Reset() {
        iConstructions = iAssignments = iDestructions = 0;
        aDestroyed.clear();
    }

    Tracked() : iValue(-1) { ++iConstructions; }
    Tracked(int value) : iValue(value) { ++iConstructions; }
    Tracked(const Tracked& other) : iValue(other.iValue) { ++iConstructions; }
    Tracked& operator=(const Tracked& other) {
        iValue = other.iValue;
        ++iAssignments;
        return *this;
    }
    ~Tracked() {
        ++iDestructions;
        aDestroyed.push_back(iValue);
        iValue = -2;
    }
    bool operator==(const Tracked& other) const { return iValue == other.iValue; }

    int iValue;
};

// Heap that refuses every allocation once its allowance is spent (-1: never).
struct LimitedHeap {
    static inline int iAllowance = -1;
    static void* Alloc(size_t size) {
        if (iAllowance == 0) return nullptr;
        if (iAllowance > 0) --iAllowance;
        return std::malloc(size);
    }
};

// Heap that remembers the largest block asked of it; workers may ask too.
struct LargestRequestHeap {
    static inline std::atomic<size_t> sLargest{0};
    static void* Alloc(size_t size) {
        for (size_t seen = sLargest.load(); size > seen && !sLargest.compare_exchange_weak(seen, size);) {
        }
        return std::malloc(size);
    }
};

// Heap that overwrites every block it frees, so that a read after free shows.
struct PoisoningHeap {
    static void Free(void* pointer) {
        // Through a volatile pointer: a plain memset right before free is a dead store the compiler drops.
        static void* (*volatile fill)(void*, int, size_t) = &std::memset;
        if (pointer) fill(pointer, 0xDD, malloc_usable_size(pointer));
        std::free(pointer);
    }
};

// Installs heap functions for the life of the object, then restores the C heap.
class ScopedHeap {
public:
    ScopedHeap(Memory::HeapAllocFunction alloc, Memory::HeapFreeFunction release)
        : pPrevious(Memory::SetHeapFunctions(alloc, release)) {}
    ScopedHeap(const ScopedHeap&) = delete;
    ScopedHeap& operator=(const ScopedHeap&) = delete;
    ~ScopedHeap() {
        Memory::SetHeapFunctions(pPrevious, nullptr);
        LimitedHeap::iAllowance = -1;
    }

    // A heap that grants `allowance` more allocations, then fails.
    static ScopedHeap Failing(int allowance) {
        LimitedHeap::iAllowance = allowance;
        return ScopedHeap(&LimitedHeap::Alloc, nullptr);
    }
    // A heap that poisons what it frees.
    static ScopedHeap Poisoning() { return ScopedHeap(&std::malloc, &PoisoningHeap::Free); }
    // A heap that records the largest request from now on (LargestRequestHeap::sLargest).
    static ScopedHeap RecordingLargest() {
        LargestRequestHeap::sLargest = 0;
        return ScopedHeap(&LargestRequestHeap::Alloc, nullptr);
    }

private:
    Memory::HeapAllocFunction pPrevious;
};

// Remembers the allocator's totals; Unchanged() tells whether they are back.
struct AllocTotals {
    AllocTotals() : iCount(Memory::GetAllocCount()), iSize(Memory::GetAllocSize()) {}
    unsigned CountDelta() const { return Memory::GetAllocCount() - iCount; }
    unsigned SizeDelta() const { return Memory::GetAllocSize() - iSize; }
    unsigned iCount;
    unsigned iSize;
};

// The string pools take their block arrays at their first request and keep
// them: take them before measuring the allocator's totals.
inline void WarmStringPools() {
    Veltane::EngineCore::String a("0123456789"), b("0123456789012345678901234"), c("01234567890123456789012345678901234567890123456789");
}

}  // namespace ContainerTest
