#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

// A ring queue of fixed capacity. Every slot of its block holds a constructed
// T for the block's whole life: pushing assigns to a slot, popping destroys
// and rebuilds it, so a popped String gives its text back at once. It never
// grows by itself: a push onto a full queue is refused. No lock: owners that
// share a queue between threads guard it themselves.
template <class T>
class Queue {
public:
    // Makes a queue without storage.
    Queue() : pData(nullptr), iCount(0), iCapacity(0), iHead(0) {}
    // Destroys every slot and frees the block.
    ~Queue() { ReleaseStorage(); }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Returns the number of queued elements.
    u32 GetCount() const { return iCount; }
    // Returns the number of slots.
    u32 GetCapacity() const { return iCapacity; }
    // Returns whether a push would be refused.
    bool IsFull() const { return iCount == iCapacity; }

    // Empties the queue and gives it exactly `slots` slots; without storage when the block cannot be had.
    void SetCapacity(u32 slots) {
        Empty();
        if (slots == iCapacity) return;
        ReleaseStorage();
        if (slots == 0) return;
        const u64 bytes = static_cast<u64>(slots) * sizeof(T);
        if (bytes > UINT32_MAX - Memory::kBlockHeaderSize) return;
        T* block = static_cast<T*>(Memory::OptimizedMallocWithHeader(static_cast<u32>(bytes), slots, 0,
                                                                     "EngineCore/LowLevel/Core/Queue", 85));
        if (!block) return;
        for (u32 i = 0; i < slots; ++i) Memory::ConstructObject(block + i);
        pData = block;
        iCapacity = slots;
    }

    // Assigns `value` to the slot behind the newest element; false, with nothing changed, when the queue is full.
    bool Push(const T& value) {
        if (iCount == iCapacity) return false;
        pData[Slot(iCount)] = value;
        ++iCount;
        return true;
    }

    // Returns the oldest element, or null when the queue is empty.
    T* GetFront() { return iCount ? pData + iHead : nullptr; }
    // Returns the element `i` places behind the oldest (0 the oldest), or null when `i` is not below the count.
    T* GetAt(u32 i) { return i < iCount ? pData + Slot(i) : nullptr; }

    // Removes the oldest element, leaving its slot default-constructed; nothing when empty.
    void Pop() {
        if (!iCount) return;
        Rebuild(pData + iHead);
        --iCount;
        // A compare rather than a division: input queues pop every event they carry.
        if (++iHead == iCapacity) iHead = 0;
    }

    // Removes every element, leaving their slots default-constructed; storage and capacity stay.
    void Empty() {
        for (u32 i = 0; i < iCount; ++i) Rebuild(pData + Slot(i));
        iCount = 0;
        iHead = 0;
    }

private:
    static_assert(alignof(T) <= Memory::kBlockHeaderSize, "the block header keeps slots 16-byte aligned, no more");

    // Returns the slot of the element `i` places behind the oldest; `i` is below the capacity, so one wrap at most
    // (a subtraction, not a division: frame-time averages walk the ring every frame). 64-bit so that large
    // capacities cannot wrap.
    u32 Slot(u32 i) const {
        const u64 slot = static_cast<u64>(iHead) + i;
        return static_cast<u32>(slot < iCapacity ? slot : slot - iCapacity);
    }

    // Destroys a slot's element and default-constructs it again.
    static void Rebuild(T* slot) {
        slot->~T();
        Memory::ConstructObject(slot);
    }

    // Destroys every slot, frees the block and zeroes the fields.
    void ReleaseStorage() {
        if (pData) {
            const u32 slots = Memory::GetHeaderWord(pData);
            for (u32 i = 0; i < slots; ++i) pData[i].~T();
            Memory::OptimizedFreeWithHeader(pData, slots * static_cast<u32>(sizeof(T)));
        }
        pData = nullptr;
        iCount = iCapacity = iHead = 0;
    }

    T* pData;
    u32 iCount;
    u32 iCapacity;
    u32 iHead;
};

}  // namespace EngineCore
}  // namespace Veltane
