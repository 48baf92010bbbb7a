// Keyboard input: 10^6 key events (press and release of letters, each press
// followed by its text) handed to the SDL layer as the window's event watch
// receives them, queued by the input device and drained with
// PeekNextKeyboardEvent in batches of the queue's 64 slots, beside the limit:
// the same 4-byte records copied through a plain 64-slot ring buffer. The
// ratio is read off BM_SDLKeyEventsThroughTheDevice against
// BM_PlainRingBuffer; the allocations counter must read 0.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kKeyEventCount = 1000000;
const u32 kBatch = INPDevice::kQueueCapacity;

// The events of one batch: 32 letters pressed, typed and released.
struct KeyBatch {
    SDL_Event aEvents[kBatch / 2 * 3];
    KeyBatch() {
        std::memset(aEvents, 0, sizeof(aEvents));
        for (u32 i = 0; i < kBatch / 2; ++i) {
            const u32 letter = i % 26;
            SDL_Event* press = &aEvents[i * 3];
            press[0].type = SDL_KEYDOWN;
            press[0].key.keysym.scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + letter);
            press[0].key.keysym.sym = static_cast<SDL_Keycode>('a' + letter);
            press[1].type = SDL_TEXTINPUT;
            press[1].text.text[0] = static_cast<char>('a' + letter);
            press[2] = press[0];
            press[2].type = SDL_KEYUP;
        }
    }
};

u32 gAllocations = 0;
Memory::HeapAllocFunction gPreviousAlloc = nullptr;

void* CountingAlloc(size_t size) {
    ++gAllocations;
    return gPreviousAlloc(size);
}

void BM_SDLKeyEventsThroughTheDevice(benchmark::State& state) {
    INPDevice device;
    device.EnableKeyboardHandling();
    const KeyBatch batch;
    gAllocations = 0;
    gPreviousAlloc = Memory::SetHeapFunctions(CountingAlloc, free);
    u64 checksum = 0;
    for (auto _ : state) {
        for (u32 done = 0; done < kKeyEventCount; done += kBatch) {
            for (const SDL_Event& event : batch.aEvents) device.oPlatform.HandleEvent(event);
            while (const INPDevice::KeyboardEvent* event = device.PeekNextKeyboardEvent())
                checksum += event->iCharacter + event->iKey + event->iDown;
        }
    }
    Memory::SetHeapFunctions(gPreviousAlloc, free);
    benchmark::DoNotOptimize(checksum);
    state.counters["allocations"] = static_cast<double>(gAllocations);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kKeyEventCount);
}

// The limit: 4-byte records pushed into and popped from a fixed ring of 64 slots.
void BM_PlainRingBuffer(benchmark::State& state) {
    INPDevice::KeyboardEvent records[kBatch];
    for (u32 i = 0; i < kBatch; ++i) {
        records[i].iCharacter = static_cast<u16>('a' + i % 26);
        records[i].iKey = static_cast<u8>(i % 26);
        records[i].iDown = static_cast<u8>(i & 1);
    }
    INPDevice::KeyboardEvent ring[kBatch];
    u32 head = 0;
    u32 count = 0;
    u64 checksum = 0;
    for (auto _ : state) {
        for (u32 done = 0; done < kKeyEventCount; done += kBatch) {
            for (u32 i = 0; i < kBatch; ++i) {
                ring[(head + count) % kBatch] = records[i];
                ++count;
                benchmark::ClobberMemory();
            }
            while (count) {
                const INPDevice::KeyboardEvent event = ring[head];
                head = (head + 1) % kBatch;
                --count;
                checksum += event.iCharacter + event.iKey + event.iDown;
            }
        }
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kKeyEventCount);
}

}  // namespace

BENCHMARK(BM_SDLKeyEventsThroughTheDevice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRingBuffer)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
