// Objects: 10^6 creations and releases of a dummy object through the object
// factory, beside the limit: the same object allocated with malloc, built in
// place, destroyed and freed. While the pool has room the factory makes no
// allocator call at all; the counter "allocs" reports the engine allocator
// calls per pair (0 expected). The ratio is read off BM_FactoryCreateRelease
// against BM_MallocConstructDestroyFree.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;

namespace {

const int kPairs = 1000000;

void BM_FactoryCreateRelease(benchmark::State& state) {
    ObjectFactory factory;
    Kernel::GetInstance()->pObjectFactory = &factory;
    u32 allocations = 0;
    for (auto _ : state) {
        const u32 before = Memory::GetAllocCount();
        for (int i = 0; i < kPairs; ++i) {
            Object* object = factory.CreateObject(0u, static_cast<u32>(i) + 1);
            benchmark::DoNotOptimize(object);
            object->Release();
        }
        allocations += Memory::GetAllocCount() - before;
    }
    state.counters["allocs"] = benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kPairs);
    Kernel::GetInstance()->pObjectFactory = nullptr;
}
BENCHMARK(BM_FactoryCreateRelease)->Unit(benchmark::kMillisecond);

void BM_MallocConstructDestroyFree(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            void* memory = std::malloc(sizeof(Object));
            Object* object = ::new (memory) Object;
            object->SetID(static_cast<u32>(i) + 1);
            benchmark::DoNotOptimize(object);
            object->~Object();
            std::free(memory);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_MallocConstructDestroyFree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
