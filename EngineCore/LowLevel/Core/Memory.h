#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <cstring>
#include <new>

namespace Veltane {
namespace EngineCore {

// The one allocation facade of the engine: a thin layer over the C heap that
// keeps an allocation count and a byte total. Categories, source files and
// lines are passed by every caller for the record and otherwise ignored.
class Memory {
public:
    // Heap functions behind the facade; tests replace them to simulate failure.
    typedef void* (*HeapAllocFunction)(size_t size);
    typedef void (*HeapFreeFunction)(void* pointer);

    // Bytes reserved in front of a block that carries a size or count word, so
    // that what follows it stays 16-byte aligned.
    static const u32 kBlockHeaderSize = 16;

    // Allocates `size` bytes from the heap; counts it on success, returns null and changes nothing on failure.
    static void* OptimizedMalloc(u32 size, u8 category, const char* sourceFile, u32 line);
    // Lowers the totals by one block of `size` bytes, then frees `pointer` (null is ignored by the heap).
    static void OptimizedFree(void* pointer, u32 size);

    // Resizes a block from `oldSize` to `newSize` bytes, keeping the first min(old, new) bytes; the block may
    // move. Returns the block, or null with the old block untouched when the heap refuses.
    static void* OptimizedRealloc(void* block, u32 oldSize, u32 newSize, u8 category, const char* sourceFile, u32 line);

    // Allocates a block of `payloadSize` bytes behind a header holding `word`; returns the payload or null.
    static void* OptimizedMallocWithHeader(u32 payloadSize, u32 word, u8 category, const char* sourceFile, u32 line);
    // Returns the word stored in front of a payload made by OptimizedMallocWithHeader.
    static u32 GetHeaderWord(const void* payload) {
        u32 word;
        std::memcpy(&word, static_cast<const u8*>(payload) - kBlockHeaderSize, sizeof(word));
        return word;
    }
    // Resizes a payload made by OptimizedMallocWithHeader and stores `word` in its header; null, with the old
    // payload untouched, when the heap refuses.
    static void* OptimizedReallocWithHeader(void* payload, u32 oldPayloadSize, u32 newPayloadSize, u32 word,
                                            u8 category, const char* sourceFile, u32 line);
    // Frees a payload made by OptimizedMallocWithHeader; `payloadSize` is the size it was made with.
    static void OptimizedFreeWithHeader(void* payload, u32 payloadSize);

    // Returns the number of blocks currently allocated through the facade.
    static u32 GetAllocCount();
    // Returns the number of bytes currently allocated through the facade.
    static u32 GetAllocSize();
    // Returns 0: the maximum count is not tracked.
    static u32 GetMaxAllocCount();
    // Returns 0: the maximum size is not tracked.
    static u32 GetMaxAllocSize();

    // Does nothing: categories are not tracked.
    static void RegisterCategory(u8 category, const char* name);
    // Returns 0.
    static u32 GetCategoryCount();
    // Returns null.
    static const char* GetCategoryName(u8 category);
    // Returns 0.
    static u32 GetCategoryAllocSize(u8 category);
    // Returns 0.
    static u32 GetCategoryMaxAllocSize(u8 category);
    // Returns 0.
    static u32 GetCategoryAllocCount(u8 category);
    // Returns 0.
    static u32 GetCategoryMaxAllocCount(u8 category);
    // Does nothing; called when device memory is created.
    static void AddDeviceAlloc(u8 category, u32 size);
    // Does nothing; called when device memory is destroyed.
    static void RemoveDeviceAlloc(u8 category, u32 size);
    // Does nothing; called at kernel shutdown.
    static void DumpMemoryLeaks();
    // Does nothing; called after writing data the graphics device will read.
    static void SynchronizeDataCacheRange(const void* start, u32 size);
    // Does nothing.
    static void SynchronizeDataCache();

    // Replaces the heap functions behind the facade and returns the previous allocation function. While other
    // functions than the C heap's are installed, resizing is done by allocating, copying and freeing through them.
    static HeapAllocFunction SetHeapFunctions(HeapAllocFunction allocFunction, HeapFreeFunction freeFunction);

    // Default-constructs a T in place (a plain type is left as the storage held it); nothing for null.
    template <class T>
    static void ConstructObject(T* object) {
        // The global placement form: a class with an operator new of its own must not hide it.
        if (object) ::new (static_cast<void*>(object)) T;
    }

    // Allocates one T; runs its default constructor when `construct` is set. False, with a null object, on failure.
    // The owner destroys it and frees it with OptimizedFree(object, sizeof(T)).
    template <class T>
    static bool Alloc(T*& object, bool construct, const char* sourceFile, u32 line, u8 category) {
        static_assert(alignof(T) <= kBlockHeaderSize, "the heap aligns blocks to 16 bytes");
        object = static_cast<T*>(OptimizedMalloc(static_cast<u32>(sizeof(T)), category, sourceFile, line));
        if (!object) return false;
        if (construct) ConstructObject(object);
        return true;
    }

    // Destroys an object made by Alloc and frees its block; nothing for null. The pointer is left null.
    template <class T>
    static void Free(T*& object) {
        if (!object) return;
        object->~T();
        OptimizedFree(object, static_cast<u32>(sizeof(T)));
        object = nullptr;
    }

    // Allocates `count` elements behind a header holding the count; constructs them when `construct` is set.
    // A count of 0 gives true with a null array and allocates nothing; a failure gives false with a null array.
    // The owner frees it with OptimizedFreeWithHeader(array, GetHeaderWord(array) * sizeof(T)).
    template <class T>
    static bool AllocArray(T*& array, u32 count, bool construct, const char* sourceFile, u32 line, u8 category) {
        static_assert(alignof(T) <= kBlockHeaderSize, "the header keeps elements 16-byte aligned, no more");
        array = nullptr;
        if (count == 0) return true;
        const u64 bytes = static_cast<u64>(count) * sizeof(T);
        if (bytes > UINT32_MAX - kBlockHeaderSize) return false;
        array = static_cast<T*>(OptimizedMallocWithHeader(static_cast<u32>(bytes), count, category, sourceFile, line));
        if (!array) return false;
        if (construct) {
            for (u32 i = 0; i < count; ++i) ConstructObject(array + i);
        }
        return true;
    }
};

}  // namespace EngineCore
}  // namespace Veltane
