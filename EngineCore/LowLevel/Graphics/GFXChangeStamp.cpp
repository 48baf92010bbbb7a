#include "EngineCore/LowLevel/Graphics/GFXChangeStamp.h"

#include <atomic>

namespace Veltane {
namespace EngineCore {

namespace {

// 64 bits never wrap: a stamp taken every nanosecond lasts five centuries.
std::atomic<u64> gLastStamp{0};

}  // namespace

// Meshes load on worker threads as well as the main thread.
u64 GFXChangeStamp::Take() { return gLastStamp.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace EngineCore
}  // namespace Veltane
