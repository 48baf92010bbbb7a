// Keyboard input: 10^6 key events (press and release of letters, each press
// followed by its text: three SDL events for every two key events) handed to
// the SDL layer, queued by the input device and drained with
// PeekNextKeyboardEvent in batches of the queue's 64 slots, beside the limit:
// the same 4-byte records copied through a plain 64-slot ring buffer. The
// ratios are read off against BM_PlainRingBuffer; the allocations counters must
// read 0 and the queued_share counters 1.
//
// The layer is measured two ways. BM_SDLKeyEventsInlinedIntoTheFeedingLoop has
// the layer's handling of each event laid out in the loop that feeds it: the
// layer's own work, with no call per event. BM_SDLKeyEventsThroughTheDevice
// makes one out-of-line call per SDL event, as the window's event watch
// receives them; that call is SDL's dispatch into the watch, as SDL_PushEvent
// is SDL's cost, and the difference between the two figures is what it costs.
//
// Two more figures place it. BM_OneCallPerSDLEventIntoAPlainRing is the floor
// of any layer fed by a watch: the same events each handed to an out-of-line
// function that only queues a fixed record for each key event into a plain ring
// kept in memory, drained the same way. BM_SDLPushEventThroughTheWatch is the
// whole road a key takes in the player: SDL's own SDL_PushEvent with the
// layer's handler as its event watch, and SDL's queue flushed after each batch,
// as the host's loop would drain it.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Input/INPDevice_SDLTyping.h"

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

// The device fed by `handOver(layer, event)` for each SDL event.
template <class HandOver>
void RunKeyEventsThroughTheDevice(benchmark::State& state, HandOver handOver) {
    INPDevice device;
    device.EnableKeyboardHandling();
    const KeyBatch batch;
    gAllocations = 0;
    gPreviousAlloc = Memory::SetHeapFunctions(CountingAlloc, free);
    u64 checksum = 0;
    for (auto _ : state) {
        for (u32 done = 0; done < kKeyEventCount; done += kBatch) {
            for (const SDL_Event& event : batch.aEvents) handOver(device.oPlatform, event);
            while (const INPDevice::KeyboardEvent* event = device.PeekNextKeyboardEvent())
                checksum += event->iCharacter + event->iKey + event->iDown;
        }
    }
    Memory::SetHeapFunctions(gPreviousAlloc, free);
    // Checked once, outside the timing: 1 when every key event of a batch came through into the queue.
    for (const SDL_Event& event : batch.aEvents) handOver(device.oPlatform, event);
    u32 queued = 0;
    while (device.PeekNextKeyboardEvent()) ++queued;
    benchmark::DoNotOptimize(checksum);
    state.counters["allocations"] = static_cast<double>(gAllocations);
    state.counters["queued_share"] = static_cast<double>(queued) / kBatch;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kKeyEventCount);
}

void BM_SDLKeyEventsThroughTheDevice(benchmark::State& state) {
    RunKeyEventsThroughTheDevice(state, [](INPDevice_SDL& layer, const SDL_Event& event) { layer.HandleEvent(event); });
}

void BM_SDLKeyEventsInlinedIntoTheFeedingLoop(benchmark::State& state) {
    RunKeyEventsThroughTheDevice(state,
                                 [](INPDevice_SDL& layer, const SDL_Event& event) { layer.HandleEventInline(event); });
}

// A ring of records in memory, as the device keeps its queue.
struct PlainRing {
    INPDevice::KeyboardEvent aSlots[kBatch];
    u32 iHead = 0;
    u32 iCount = 0;
};

// All a watch-fed layer cannot avoid: one call per SDL event and one queued record per key event.
__attribute__((noinline)) void QueueFixedRecord(PlainRing& ring, const SDL_Event& event) {
    if (event.type == SDL_TEXTINPUT || ring.iCount == kBatch) return;
    ring.aSlots[(ring.iHead + ring.iCount) % kBatch] = INPDevice::KeyboardEvent{'a', 0, event.type == SDL_KEYDOWN};
    ++ring.iCount;
}

void BM_OneCallPerSDLEventIntoAPlainRing(benchmark::State& state) {
    const KeyBatch batch;
    PlainRing ring;
    u64 checksum = 0;
    for (auto _ : state) {
        for (u32 done = 0; done < kKeyEventCount; done += kBatch) {
            for (const SDL_Event& event : batch.aEvents) QueueFixedRecord(ring, event);
            while (ring.iCount) {
                const INPDevice::KeyboardEvent event = ring.aSlots[ring.iHead];
                ring.iHead = (ring.iHead + 1) % kBatch;
                --ring.iCount;
                checksum += event.iCharacter + event.iKey + event.iDown;
            }
        }
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kKeyEventCount);
}

int HandEventToTheLayer(void* device, SDL_Event* event) {
    static_cast<INPDevice*>(device)->oPlatform.HandleEvent(*event);
    return 0;
}

void BM_SDLPushEventThroughTheWatch(benchmark::State& state) {
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    INPDevice device;
    device.EnableKeyboardHandling();
    KeyBatch batch;
    SDL_AddEventWatch(HandEventToTheLayer, &device);
    u64 checksum = 0;
    u64 queued = 0;
    for (auto _ : state) {
        for (u32 done = 0; done < kKeyEventCount; done += kBatch) {
            for (SDL_Event& event : batch.aEvents) SDL_PushEvent(&event);
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            while (const INPDevice::KeyboardEvent* event = device.PeekNextKeyboardEvent()) {
                checksum += event->iCharacter + event->iKey + event->iDown;
                ++queued;
            }
        }
    }
    SDL_DelEventWatch(HandEventToTheLayer, &device);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    benchmark::DoNotOptimize(checksum);
    // 1 when every key event came through SDL into the device's queue.
    state.counters["queued_share"] =
        static_cast<double>(queued) / (static_cast<double>(state.iterations()) * kKeyEventCount);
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

BENCHMARK(BM_SDLKeyEventsInlinedIntoTheFeedingLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SDLKeyEventsThroughTheDevice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRingBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneCallPerSDLEventIntoAPlainRing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SDLPushEventThroughTheWatch)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
