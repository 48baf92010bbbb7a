#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <atomic>
#include <cstddef>

namespace Veltane {
namespace EngineCore {

// The base of every object that several owners share. The creator holds the
// first reference; each further owner calls AddRef and every owner calls
// Release when it lets go. The last Release runs the whole destructor chain
// once and gives the memory back to the engine allocator.
//
// Objects released this way are created with `new`: the class routes that
// through the engine allocator, and the matching delete hands back the size
// of the object actually created (the compiler passes the derived size
// through the virtual destructor), so the allocator's totals return exactly
// to where they were. The count is atomic because resources built on worker
// threads are shared with the main thread.
class RefCounter {
public:
    // Starts with one reference, the creator's.
    RefCounter() : iRefCount(1) {}
    // A copy is a new object: it starts with its creator's one reference.
    RefCounter(const RefCounter&) : iRefCount(1) {}
    // Assignment copies the object's content, never its owners.
    RefCounter& operator=(const RefCounter&) { return *this; }
    // Derived classes release what they hold; the base does nothing more.
    virtual ~RefCounter();

    // Adds one owner.
    void AddRef();
    // Removes one owner; the last one destroys the object and frees its memory.
    void Release();
    // Returns the number of owners.
    u32 GetRefCount() const;

    // Allocates a shared object from the engine allocator; null when the heap refuses (the constructor is then skipped).
    static void* operator new(std::size_t size) noexcept;
    // Gives a shared object's memory back with the size it was allocated with.
    static void operator delete(void* object, std::size_t size) noexcept;
    // Constructs in storage the caller already owns.
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    // Matches the placement form; nothing to free.
    static void operator delete(void*, void*) noexcept {}

private:
    std::atomic<u32> iRefCount;
};

// Makes `field` hold one reference to `object` (null: none): nothing when it already holds that object,
// otherwise the object it held is released first.
template <class T>
void HoldReference(T*& field, T* object) {
    if (field == object) return;
    if (field) field->Release();
    field = object;
    if (object) object->AddRef();
}

// Releases what `field` holds and clears it; nothing when it is null.
template <class T>
void DropReference(T*& field) {
    HoldReference(field, static_cast<T*>(nullptr));
}

}  // namespace EngineCore
}  // namespace Veltane
