// The context menu's costs. Every frame of an embedding host asks whether to
// show the menu: with the game running, the HUD's cursor shown over the window
// and the right button up, DisplayMenuContext beside its limit, an empty
// function called the same way. Target: under 50 ns a call and no allocation.
// Once, at the first show, the menu reads its labels: the decoding, parsing
// and conversion of a 4 KB label text, in microseconds, and the share of the
// parsing and conversion alone.

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "BenchAllocations.h"
#include "ClientCore/Engine/MenuContext.h"
#include "ClientGameBenchSupport.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

using namespace Veltane::EngineCore;
using Veltane::ClientCore::ClientEngine;
using Veltane::ClientCore::MenuContext;

namespace {

const size_t kLabelTextSize = 4096;

using BenchAllocations::CountingAlloc;

// The virtual mouse's right button.
const u8 kRightButton = 1;

u32 CountShows(const MenuContext::Item*, u32, void*, void* user) {
    ++*static_cast<int*>(user);
    return 0;
}

// Called the way the frame calls DisplayMenuContext, doing nothing.
[[gnu::noinline]] void EmptyMenuCheck(ClientEngine* engine) { benchmark::DoNotOptimize(engine); }

// The embedding host's client with its game running, over its input window; null when it could not start.
ClientEngine* StartClient() {
    static ClientEngine* engine = [] {
        ClientEngine* client = ClientGameBench::StartClient(ClientEngine::kClientTypeEmbedded);
        if (!client) return client;
        client->SetInputContainer(GFXDeviceGL_EGL::GetHeadlessWindow(), 0, 0, 64, 64);
        GamePlayer* user = client->GetGame()->GetCurrentPlayer();
        HUDTree* hud = user ? user->GetHUDTree() : nullptr;
        if (!hud) return static_cast<ClientEngine*>(nullptr);
        hud->bCursorVisible = 1;
        hud->bMouseInsideWindow = 1;
        // The measured call must get as far as the button: with the button down it shows the menu.
        INPDevice* input = Kernel::GetInstance()->pINPDevice;
        int shown = 0;
        client->GetMenuContext()->SetPopUpFunction(&CountShows, &shown);
        input->EnableVirtualMouseHandling();
        input->SetVirtualMouseButtonState(kRightButton, true);
        client->DisplayMenuContext();
        input->SetVirtualMouseButtonState(kRightButton, false);
        if (shown != 1) return static_cast<ClientEngine*>(nullptr);
        return client;
    }();
    return engine;
}

template <class Check>
void MeasureChecks(benchmark::State& state, Check check) {
    ClientEngine* client = StartClient();
    if (!client) {
        state.SkipWithError("the client could not start the game");
        return;
    }
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, nullptr);
    BenchAllocations::gBlocks = 0;
    for (auto _ : state) check(client);
    state.counters["allocations"] = double(BenchAllocations::gBlocks.load()) / double(state.iterations());
    Memory::SetHeapFunctions(previous, nullptr);
}

void BM_DisplayMenuContext(benchmark::State& state) {
    MeasureChecks(state, [](ClientEngine* client) { client->DisplayMenuContext(); });
}

void BM_EmptyFunction(benchmark::State& state) {
    MeasureChecks(state, [](ClientEngine* client) { EmptyMenuCheck(client); });
}

u32 ChooseNothing(const MenuContext::Item*, u32, void*, void*) { return 0; }

// A 4 KB replacement text of entities and Latin-1 letters whose three labels fill it.
String LabelText() {
    std::string text;
    const char* const pieces[] = {"Plein &eacute;cran ", "Muet&nbsp;", "R\xE9glages ", "&euro; "};
    for (size_t label = 0; label < MenuContext::kItemCount; ++label) {
        const size_t end = (label + 1) * kLabelTextSize / MenuContext::kItemCount - 1;
        for (size_t piece = 0; text.size() < end; ++piece) text += pieces[piece % 4];
        text.resize(end);
        text += '|';
    }
    return String(text.c_str());
}

void BM_FirstShowOf4KBLabels(benchmark::State& state) {
    ClientEngine engine;
    engine.SetContextMenuLocalization(LabelText());
    for (auto _ : state) {
        MenuContext menu;
        menu.SetPopUpFunction(&ChooseNothing, nullptr);
        menu.InitControls(&engine);
        menu.ShowMenuContext(nullptr);
        benchmark::DoNotOptimize(menu.GetLabel(MenuContext::kItemOptions).GetLength());
    }
}

// The menu's own share of the first show: the labels read from the decoded text and converted to UTF-8.
void BM_ParseAndConvert4KBLabels(benchmark::State& state) {
    String decoded = LabelText();
    decoded.HTMLDecode();
    for (auto _ : state) {
        String labels[MenuContext::kItemCount];
        MenuContext::ParseLabels(decoded, labels);
        for (const String& label : labels) benchmark::DoNotOptimize(MenuContext::Latin1ToUTF8(label).GetLength());
    }
}

}  // namespace

BENCHMARK(BM_DisplayMenuContext);
BENCHMARK(BM_EmptyFunction);
BENCHMARK(BM_FirstShowOf4KBLabels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAndConvert4KBLabels)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
