// The HUD input pass (HUDTree::UpdateFromInput) on trees of 50 and 2000
// elements, with the pointer moving, a key held and five keyboard events
// queued before every pass, beside its limit: the element search under the
// cursor (HUDTree::FindUnderCursorElement) on the same tree plus a loop over
// the device's 256 key flags. Target: the pass within 1.5x of the limit and no
// allocation per pass. The "allocs_per_pass" counter counts the engine heap's
// allocations during the timed passes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <random>

#include "BenchAllocations.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

using namespace Veltane::EngineCore;

namespace {

// One element in this many is a container holding the next kChildren elements.
const u32 kContainerEvery = 10;
const u32 kChildren = 4;
const u32 kQueuedEvents = 5;
// Pointer positions visited in turn.
const u32 kPointerPositions = 64;

using BenchAllocations::CountingAlloc;
std::atomic<u64>& gAllocations = BenchAllocations::gBlocks;

// A device, a game and a tree of `count` buttons, labels, lists and containers spread over the screen.
struct InputWorld {
    explicit InputWorld(u32 count) {
        oDevice.EnableKeyboardHandling();
        oDevice.EnableMouseHandling();
        oDevice.bMouseInsideWindow = true;
        oDevice.ExternalSetKeyState(INPDevice::kKeyA, true);
        Kernel* kernel = Kernel::GetInstance();
        kernel->pINPDevice = &oDevice;
        pGame = new Game;
        kernel->pCurrentGame = pGame;
        pTree = new HUDTree;
        std::mt19937 random(53);
        std::uniform_real_distribution<float> place(-1.0f, 1.0f);
        std::uniform_real_distribution<float> size(0.05f, 0.3f);
        const HUDElement::Type leaves[] = {HUDElement::kTypeButton, HUDElement::kTypeLabel, HUDElement::kTypeList};
        HUDElement* container = nullptr;
        u32 children = 0;
        for (u32 i = 0; i < count; ++i) {
            const bool isContainer = i % kContainerEvery == 0;
            HUDElement* e = pTree->CreateElement(isContainer ? HUDElement::kTypeContainer : leaves[i % 3], nullptr);
            e->iFlags |= HUDElement::kFlagActive | HUDElement::kFlagFocusable;
            e->oPosition = Vector2(place(random), place(random));
            e->oSize = Vector2(size(random), size(random));
            e->SetZOrder(u8(random()));
            if (e->iType == HUDElement::kTypeList) {
                for (u32 row = 0; row < 12; ++row) e->ListAddItem(String("row"), nullptr);
            }
            if (isContainer) {
                container = e;
                children = 0;
            } else if (container && children < kChildren) {
                e->oPosition = Vector2(place(random) * 0.5f, place(random) * 0.5f);
                e->oSize = Vector2(size(random) * 2.0f, size(random) * 2.0f);
                container->ContainerAddChild(e);
                ++children;
            }
        }
        for (u32 i = 0; i < kPointerPositions; ++i) aPointer[i] = Vector2(place(random), place(random));
    }
    ~InputWorld() {
        pTree->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pCurrentGame = nullptr;
        kernel->pINPDevice = nullptr;
        pGame->Release();
    }
    // Moves the pointer to the next position.
    const Vector2& MovePointer(u32 pass) {
        oDevice.vMousePos = aPointer[pass % kPointerPositions];
        return oDevice.vMousePos;
    }
    void QueueEvents() {
        for (u32 i = 0; i < kQueuedEvents; ++i) {
            const INPDevice::KeyboardEvent event = {u16('a' + i), u8(INPDevice::kKeyA + i), u8(i & 1)};
            oDevice.PushKeyboardEvent(&event);
        }
    }

    INPDevice oDevice;
    Game* pGame;
    HUDTree* pTree;
    Vector2 aPointer[kPointerPositions];
};

void SetAllocationsPerPass(benchmark::State& state, u64 allocations) {
    state.counters["allocs_per_pass"] = double(allocations) / double(state.iterations());
}

void BM_HUDTreeUpdateFromInput(benchmark::State& state) {
    InputWorld world(u32(state.range(0)));
    // One pass first, so that the event list has its storage.
    world.QueueEvents();
    world.pTree->UpdateFromInput();
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(&CountingAlloc, nullptr);
    gAllocations = 0;
    u32 pass = 0;
    for (auto _ : state) {
        world.MovePointer(pass++);
        world.QueueEvents();
        world.pTree->UpdateFromInput();
        benchmark::DoNotOptimize(world.pTree->pUnderCursorElement);
    }
    const u64 allocations = gAllocations.load();
    Memory::SetHeapFunctions(previous, nullptr);
    SetAllocationsPerPass(state, allocations);
}

void BM_LimitFindUnderCursorAndKeyFlags(benchmark::State& state) {
    InputWorld world(u32(state.range(0)));
    u32 pass = 0;
    for (auto _ : state) {
        const Vector2& cursor = world.MovePointer(pass++);
        HUDTree::SubElement sub = HUDTree::kSubElementNone;
        int item = -1;
        benchmark::DoNotOptimize(world.pTree->FindUnderCursorElement(cursor, sub, item));
        u32 down = 0;
        for (u32 key = 0; key < INPDevice::kKeyCount; ++key) down += world.oDevice.IsKeyDown(key);
        benchmark::DoNotOptimize(down);
    }
}

}  // namespace

BENCHMARK(BM_HUDTreeUpdateFromInput)->Arg(50)->Arg(2000);
BENCHMARK(BM_LimitFindUnderCursorAndKeyFlags)->Arg(50)->Arg(2000);

BENCHMARK_MAIN();
