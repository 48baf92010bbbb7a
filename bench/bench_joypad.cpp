// The frame's joypad read: a game pad of 6 axes and 16 buttons (SDL's virtual
// game controller) read through the device layer into joypad 0, beside the
// limit, a plain loop making the same SDL calls the read makes: the 4 stick
// axes (X, Y, Z and Rz; the triggers are bound but not read while Z and Rz
// make the right stick) and the 16 buttons, with the same scaling. The ratio
// is read off against BM_PlainSDLJoystickLoop; the allocations counter must
// read 0.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kFramesPerIteration = 1000;

u32 gAllocations = 0;
Memory::HeapAllocFunction gPreviousAlloc = nullptr;

void* CountingAlloc(size_t size) {
    ++gAllocations;
    return gPreviousAlloc(size);
}

// A virtual game controller attached for the run, with a few axes and buttons pushed.
class VirtualPad {
public:
    VirtualPad() {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return;
        iIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 16, 0);
        pJoystick = iIndex >= 0 ? SDL_JoystickOpen(iIndex) : nullptr;
        if (!pJoystick) return;
        SDL_JoystickSetVirtualAxis(pJoystick, 0, -20000);
        SDL_JoystickSetVirtualAxis(pJoystick, 3, 12000);
        SDL_JoystickSetVirtualButton(pJoystick, 3, SDL_PRESSED);
        SDL_JoystickUpdate();
    }
    ~VirtualPad() {
        if (pJoystick) SDL_JoystickClose(pJoystick);
        if (iIndex >= 0) SDL_JoystickDetachVirtual(iIndex);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    }
    int iIndex = -1;
    SDL_Joystick* pJoystick = nullptr;
};

float Clamp(float value) { return value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value); }

void BM_JoypadReadThroughTheLayer(benchmark::State& state) {
    VirtualPad pad;
    INPDevice device;
    if (!pad.pJoystick || !device.EnableJoypadHandling()) {
        state.SkipWithError("no virtual game controller");
        return;
    }
    gAllocations = 0;
    gPreviousAlloc = Memory::SetHeapFunctions(CountingAlloc, free);
    for (auto _ : state) {
        for (u32 frame = 0; frame < kFramesPerIteration; ++frame) {
            device.oHID.Read(device);
            benchmark::DoNotOptimize(device.oJoypad0_ButtonStates);
        }
    }
    Memory::SetHeapFunctions(gPreviousAlloc, free);
    state.counters["allocations"] = static_cast<double>(gAllocations);
    state.counters["left_x"] = device.fJoypad0_LAxisX;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFramesPerIteration);
}

// The limit: the same SDL calls in a plain loop.
void BM_PlainSDLJoystickLoop(benchmark::State& state) {
    VirtualPad pad;
    if (!pad.pJoystick) {
        state.SkipWithError("no virtual game controller");
        return;
    }
    SDL_Joystick* joystick = pad.pJoystick;
    float sticks[4] = {};
    u16 buttons = 0;
    for (auto _ : state) {
        for (u32 frame = 0; frame < kFramesPerIteration; ++frame) {
            if (!SDL_JoystickGetAttached(joystick)) continue;
            sticks[0] = Clamp(static_cast<float>(SDL_JoystickGetAxis(joystick, 0) / 256) / 128.0f);
            sticks[1] = -Clamp(static_cast<float>(SDL_JoystickGetAxis(joystick, 1) / 256) / 128.0f);
            sticks[2] = Clamp(static_cast<float>(SDL_JoystickGetAxis(joystick, 2) / 256) / 128.0f);
            sticks[3] = -Clamp(static_cast<float>(SDL_JoystickGetAxis(joystick, 3) / 256 + 128) / 128.0f - 1.0f);
            for (int i = 0; i < 16; ++i)
                buttons = static_cast<u16>(SDL_JoystickGetButton(joystick, i) ? buttons | (1u << i) : buttons & ~(1u << i));
            benchmark::DoNotOptimize(buttons);
            benchmark::DoNotOptimize(sticks);
        }
    }
    state.counters["left_x"] = sticks[0];
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFramesPerIteration);
}

}  // namespace

BENCHMARK(BM_JoypadReadThroughTheLayer);
BENCHMARK(BM_PlainSDLJoystickLoop);
BENCHMARK_MAIN();
