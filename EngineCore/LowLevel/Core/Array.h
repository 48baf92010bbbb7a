#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdint>
#include <cstring>

namespace Veltane {
namespace EngineCore {

template <class K, class V, u8 C>
class HashTable;

// The engine's growable sequence: elements of T in one block from the engine
// allocator, booked under category C. The block carries its capacity in a
// header word. Elements are relocated as raw bytes (on growth, insertion and
// removal), never through T's copy operations, so every element type must
// survive having its bytes moved. The array never logs; a failed allocation
// leaves it exactly as it was.
template <class T, u8 C = 0>
class Array {
public:
    // Returned by the appending members when nothing could be added.
    static constexpr u32 kInvalidIndex = 0xFFFFFFFFu;

    // Makes an empty array without a block.
    Array() : pData(nullptr), iCount(0), iCapacity(0) {}
    // Makes a copy of another array, element by element.
    Array(const Array& other) : pData(nullptr), iCount(0), iCapacity(0) { Copy(other); }
    // Destroys every element and frees the block.
    ~Array() { RemoveAll(true); }
    // Makes this array a copy of another, element by element.
    Array& operator=(const Array& other) {
        Copy(other);
        return *this;
    }

    // Returns the number of live elements.
    u32 GetCount() const { return iCount; }
    // Returns the number of element slots in the block.
    u32 GetCapacity() const { return iCapacity; }
    // Returns the first element, or null when there is no block.
    T* GetData() { return pData; }
    // Returns the first element, or null when there is no block.
    const T* GetData() const { return pData; }
    // Returns the element at an index below the count.
    T& operator[](u32 index) { return pData[index]; }
    // Returns the element at an index below the count.
    const T& operator[](u32 index) const { return pData[index]; }

    // Adds `count` slots to the capacity, or the default step when `count` is 0; false when no block can be had.
    bool Grow(u32 count) {
        const u64 wanted = count ? static_cast<u64>(iCapacity) + count : NextCapacity(iCapacity);
        if (wanted > kMaxCapacity) return false;
        return ResizeBlock(static_cast<u32>(wanted));
    }

    // Appends a copy of `element` (which may be one of this array's own); returns its index or kInvalidIndex.
    u32 Add(const T& element) {
        const T* source = &element;
        if (iCount >= iCapacity && !GrowByStep(source)) return kInvalidIndex;
        const u32 index = iCount++;
        Memory::ConstructObject(pData + index);
        pData[index] = *source;
        return index;
    }

    // Appends `count` elements, constructed when `construct` is set; returns the first index (the count when
    // `count` is 0) or kInvalidIndex, with nothing added, when the block cannot grow.
    u32 AddEmpty(u32 count, bool construct) {
        const u32 first = iCount;
        if (count == 0) return first;
        const u64 needed = static_cast<u64>(iCount) + count;
        if (needed > iCapacity) {
            // The capacity the default steps would reach, taken in one allocation.
            const u64 capacity = CapacityForCount(iCapacity, needed);
            if (capacity == 0) return kInvalidIndex;
            if (!ResizeBlock(static_cast<u32>(capacity))) return kInvalidIndex;
        }
        iCount = static_cast<u32>(needed);
        if (construct) {
            for (u32 i = first; i < iCount; ++i) Memory::ConstructObject(pData + i);
        }
        return first;
    }

    // Inserts a copy of `element` before `index` (the count appends); false when the index is past the count
    // or the block cannot grow, with nothing changed.
    bool InsertAt(u32 index, const T& element) {
        if (index > iCount) return false;
        if (index == iCount) return Add(element) != kInvalidIndex;
        const T* source = &element;
        if (iCount >= iCapacity && !GrowByStep(source)) return false;
        source = static_cast<const T*>(ShiftedAddress(source, index));
        OpenSlot(index);
        Memory::ConstructObject(pData + index);
        pData[index] = *source;
        return true;
    }

    // Destroys `count` elements from `index` on and closes the gap; nothing unless the range lies inside the array.
    void RemoveAt(u32 index, u32 count) {
        if (count == 0 || static_cast<u64>(index) + count > iCount) return;
        for (u32 i = index; i < index + count; ++i) pData[i].~T();
        const u32 tail = iCount - index - count;
        if (tail) std::memmove(static_cast<void*>(pData + index), pData + index + count, sizeof(T) * tail);
        iCount -= count;
    }

    // Destroys every element; with `freeMemory` also frees the block, otherwise keeps it for reuse.
    void RemoveAll(bool freeMemory) {
        for (u32 i = 0; i < iCount; ++i) pData[i].~T();
        iCount = 0;
        if (freeMemory) {
            FreeBlock(pData);
            pData = nullptr;
            iCapacity = 0;
        }
    }

    // Appends `element` unless an equal one is present; true when it was added.
    bool AddIfNotPresent(const T& element) {
        for (u32 i = 0; i < iCount; ++i) {
            if (pData[i] == element) return false;
        }
        return Add(element) != kInvalidIndex;
    }

    // Makes this array hold copies of the source's elements in order; a block too small is replaced by one of
    // exactly the source's count. False, with this array unchanged, when that block cannot be had.
    bool Copy(const Array& source) {
        if (&source == this) return true;
        T* block = nullptr;
        if (source.iCount > iCapacity) {
            block = AllocateBlock(source.iCount);
            if (!block) return false;
        }
        CopyInto(source, block);
        return true;
    }

    // Exchanges the elements and blocks of two arrays; neither array object moves, so pointers to them stay good.
    void Swap(Array& other) {
        T* data = pData;
        const u32 count = iCount;
        const u32 capacity = iCapacity;
        pData = other.pData;
        iCount = other.iCount;
        iCapacity = other.iCapacity;
        other.pData = data;
        other.iCount = count;
        other.iCapacity = capacity;
    }

private:
    template <class K, class V, u8 C2>
    friend class HashTable;

    static_assert(alignof(T) <= Memory::kBlockHeaderSize, "the block header keeps elements 16-byte aligned, no more");

    // Largest capacity whose block size still fits the allocator's 32-bit sizes.
    static constexpr u64 kMaxCapacity = (UINT32_MAX - Memory::kBlockHeaderSize) / sizeof(T);

    // Returns the capacity after one default step: 4 from empty, doubling below 1024, then 1024 more.
    static u64 NextCapacity(u64 capacity) {
        if (capacity == 0) return 4;
        if (capacity < 1024) return capacity * 2;
        return capacity + 1024;
    }

    // Returns the capacity that default steps from `capacity` reach first at or above `count`; 0 when too large.
    static u64 CapacityForCount(u64 capacity, u64 count) {
        while (capacity < count && capacity < 1024) capacity = NextCapacity(capacity);
        if (capacity < count) capacity += (count - capacity + 1023) / 1024 * 1024;
        return capacity > kMaxCapacity ? 0 : capacity;
    }

    // Allocates a block for `capacity` elements with the capacity in its header; null on failure.
    static T* AllocateBlock(u32 capacity) {
        if (capacity == 0 || capacity > kMaxCapacity) return nullptr;
        return static_cast<T*>(Memory::OptimizedMallocWithHeader(capacity * static_cast<u32>(sizeof(T)), capacity, C,
                                                                 "EngineCore/LowLevel/Core/Array", 29));
    }

    // Frees a block made by AllocateBlock, with the size rebuilt from its header; nothing for null.
    static void FreeBlock(T* block) {
        if (block) Memory::OptimizedFreeWithHeader(block, Memory::GetHeaderWord(block) * static_cast<u32>(sizeof(T)));
    }

    // Moves the live elements into `block` bitwise and keeps it; returns the old block, which the caller frees.
    T* AdoptBlock(T* block, u32 capacity) {
        if (iCount) std::memcpy(static_cast<void*>(block), pData, sizeof(T) * iCount);
        T* oldBlock = pData;
        pData = block;
        iCapacity = capacity;
        return oldBlock;
    }

    // Resizes the block to `capacity` elements, moving them bitwise (the heap may remap a large block rather
    // than copy it); false, with the array untouched, when the heap refuses.
    bool ResizeBlock(u32 capacity) {
        T* block = static_cast<T*>(Memory::OptimizedReallocWithHeader(
            pData, iCapacity * static_cast<u32>(sizeof(T)), capacity * static_cast<u32>(sizeof(T)), capacity, C,
            "EngineCore/LowLevel/Core/Array", 29));
        if (!block) return false;
        pData = block;
        iCapacity = capacity;
        return true;
    }

    // Grows by the default step; false when it cannot. `element` may be one of this array's own: it is
    // pointed at its new place, since the old block is gone once the block has moved.
    bool GrowByStep(const T*& element) {
        const u64 capacity = NextCapacity(iCapacity);
        if (capacity > kMaxCapacity) return false;
        const uintptr_t offset = reinterpret_cast<uintptr_t>(element) - reinterpret_cast<uintptr_t>(pData);
        const bool own = pData && offset < static_cast<uintptr_t>(iCount) * sizeof(T);
        if (!ResizeBlock(static_cast<u32>(capacity))) return false;
        if (own) element = reinterpret_cast<const T*>(reinterpret_cast<const u8*>(pData) + offset);
        return true;
    }

    // Returns where the object at `address` will be once OpenSlot(index) has run: one slot higher when it lies in
    // the elements that move, unchanged otherwise.
    const void* ShiftedAddress(const void* address, u32 index) const {
        if (!pData) return address;
        const uintptr_t at = reinterpret_cast<uintptr_t>(address);
        const uintptr_t from = reinterpret_cast<uintptr_t>(pData + index);
        const uintptr_t end = reinterpret_cast<uintptr_t>(pData + iCount);
        if (at >= from && at < end) return static_cast<const u8*>(address) + sizeof(T);
        return address;
    }

    // Moves the elements from `index` up one slot bitwise and counts the new slot, which holds no element yet.
    // The block must have room.
    void OpenSlot(u32 index) {
        if (pData && index < iCount) {
            u8* from = reinterpret_cast<u8*>(pData) + sizeof(T) * index;
            std::memmove(from + sizeof(T), from, sizeof(T) * (iCount - index));
        }
        ++iCount;
    }

    // Destroys the elements, adopts `block` when it is not null, then appends copies of the source's elements.
    void CopyInto(const Array& source, T* block) {
        RemoveAll(false);
        if (block) {
            FreeBlock(pData);
            pData = block;
            iCapacity = source.iCount;
        }
        for (u32 i = 0; i < source.iCount; ++i) {
            Memory::ConstructObject(pData + i);
            pData[i] = source.pData[i];
            iCount = i + 1;
        }
    }

    T* pData;
    u32 iCount;
    u32 iCapacity;
};

}  // namespace EngineCore
}  // namespace Veltane
