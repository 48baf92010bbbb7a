#include "EngineCore/LowLevel/Core/RefCounter.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

RefCounter::~RefCounter() {}

void RefCounter::AddRef() { iRefCount.fetch_add(1, std::memory_order_relaxed); }

void RefCounter::Release() {
    // acq_rel: every owner's writes are visible to the thread that destroys the object.
    if (iRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

u32 RefCounter::GetRefCount() const { return iRefCount.load(std::memory_order_acquire); }

void* RefCounter::operator new(std::size_t size) noexcept {
    if (size > UINT32_MAX) return nullptr;
    return Memory::OptimizedMalloc(static_cast<u32>(size), 0, "EngineCore/LowLevel/Core/RefCounter", __LINE__);
}

void RefCounter::operator delete(void* object, std::size_t size) noexcept {
    if (object) Memory::OptimizedFree(object, static_cast<u32>(size));
}

}  // namespace EngineCore
}  // namespace Veltane
