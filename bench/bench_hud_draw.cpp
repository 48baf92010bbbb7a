// The HUD's frame, RendererHUDManager::Draw, over 50, 500 and 2 000
// elements on a device that only counts its 2D calls, beside its limit: a
// plain loop over a flat array holding, for the same elements, the boxes,
// colours and texts the manager computes, making the same calls. The
// elements come in groups of ten: a container holding a container holding a
// container (three deep), which holds three labels and four buttons, all
// with a text. Target: within 2x of the limit, the expected calls per element
// (2 for a container, 3 for a label or button: 2.7), and no heap block once
// warm ("allocs/frame").
//
// Lists: a full-screen list showing 10 rows of 3 text columns, holding 10 and
// 10 000 items, beside the label path: the same 30 texts as labels with
// backgrounds in a container. Target: per drawn cell ("ns/cell") within 1.2x
// of the label path, flat in the item count, no heap block per frame.
//
// Off-screen output: 200 labels, 50 of them moved into one output drawn into a render map, beside the same 200 on
// screen (the limit, inOutput:0); inOutput:1 measures the output's bracket (its scene, 2D bracket and clear). Target:
// inOutput:50 within 1.2x of the limit plus that bracket, no heap block per frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "BenchAllocations.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Veltane::EngineCore;

namespace {

using BenchAllocations::CountingAlloc;
std::atomic<u64>& gAllocations = BenchAllocations::gBlocks;

const u32 kGroupSize = 10;
const u32 kLabelsPerGroup = 3;
const u32 kButtonsPerGroup = 4;

// A device that draws nothing: it counts the 2D calls and reads one argument of each, so that they are made.
class CountingDevice : public GFXDevice {
public:
    bool Draw2DBegin() override { return true; }
    bool Draw2DEnd() override { return true; }
    bool Draw2DRectangle(const Vector2& a, const Vector2&, float, bool, GFXColor colour, u8, const GFXTexture*, float,
                         float, float, float, float, float, float, float, u8, u8, u8) override {
        return Count(a.x, colour);
    }
    bool Draw2DEllipsoid(const Vector2& a, const Vector2&, float, bool, GFXColor colour, u8, const GFXTexture*, float,
                         float, float, float, float, float, float, float, u8, u8, u8) override {
        return Count(a.x, colour);
    }
    bool Draw2DRoundRectangle(const Vector2& a, const Vector2&, float, bool, GFXColor colour, u8, const GFXTexture*,
                              float, float, float, float, float, float, float, float, u8, u8, u8, float) override {
        return Count(a.x, colour);
    }
    bool Draw2DText(const Vector2& a, const Vector2&, float, const char* text, bool, bool, GFXFont*, GFXColor colour,
                    u8, float, u8, u8, bool, float, float, u16, GFXColor, u16, u16, float, float, float, float, bool,
                    GFXVertexBuffer*) override {
        return Count(a.x + float(text[0]), colour);
    }
    // An output's bracket: a scene drawn into the map's texture, which this device accepts without drawing.
    bool BeginScene(bool) override { return true; }
    bool EndScene() override { return true; }
    bool EnableRenderToTexture(GFXTexture*, GFXTexture*) override { return true; }
    bool DisableRenderToTexture() override { return true; }

    u64 iCalls = 0;
    float fSum = 0.0f;

private:
    bool Count(float x, GFXColor colour) {
        ++iCalls;
        fSum += x + float(colour & 0xFF);
        return true;
    }
};

// One call of the limit's flat array: what the manager passes for a shape or a text.
struct FlatCall {
    bool bText;
    bool bFilled;
    Vector2 oMin, oMax;
    GFXColor oColor;
    const char* pText;
};

// A kernel with the counting device, a 320 x 240 main render target and a renderer; a tree of `count` elements.
class HUDScene {
public:
    explicit HUDScene(u32 count) {
        Crc32::Init();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = &oResources;
        kernel->pGFXDevice = &oDevice;
        pTarget = GFXRenderTarget::CreateWindowTarget();
        pTarget->pDeviceContext->iWidth = 320;
        pTarget->pDeviceContext->iHeight = 240;
        kernel->pMainRenderTarget = pTarget;
        oDevice.oInputDatas.pRenderTarget = pTarget;
        pRenderer = new Renderer;
        pTree = new HUDTree;
        for (u32 g = 0; g < count / kGroupSize; ++g) AddGroup(g, count / kGroupSize);
    }
    ~HUDScene() {
        pTree->Release();
        delete pRenderer;
        oDevice.oInputDatas.pRenderTarget = nullptr;
        Kernel* kernel = Kernel::GetInstance();
        kernel->pMainRenderTarget = nullptr;
        pTarget->Release();
        kernel->pGFXDevice = nullptr;
        kernel->pResourceFactory = nullptr;
    }
    // One frame: the tree queued and drawn.
    void DrawFrame() {
        RendererHUDManager* hud = pRenderer->GetHUDManager();
        hud->DrawTree(pTree);
        hud->Draw();
    }
    // The calls of one frame in their order, as the manager makes them.
    std::vector<FlatCall> Flatten() const {
        std::vector<FlatCall> calls;
        for (u32 i = 0; i < pTree->aRootElements.GetCount(); ++i)
            FlattenElement(pTree->aRootElements[i], Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), calls);
        return calls;
    }

    ResourceFactory oResources;
    CountingDevice oDevice;
    GFXRenderTarget* pTarget;
    Renderer* pRenderer;
    HUDTree* pTree;

private:
    // A group in a cell of a grid covering the screen: three containers nested, then its labels and buttons.
    void AddGroup(u32 index, u32 groups) {
        u32 side = 1;
        while (side * side < groups) ++side;
        const float cell = 2.0f / float(side);
        HUDElement* outer =
            Add(HUDElement::kTypeContainer,
                Vector2(-1.0f + cell * (float(index % side) + 0.5f), -1.0f + cell * (float(index / side) + 0.5f)),
                Vector2(cell * 0.9f, cell * 0.9f));
        HUDElement* middle = Add(HUDElement::kTypeContainer, Vector2(0.0f, 0.0f), Vector2(1.8f, 1.8f));
        outer->ContainerAddChild(middle);
        HUDElement* inner = Add(HUDElement::kTypeContainer, Vector2(0.0f, 0.0f), Vector2(1.8f, 1.8f));
        middle->ContainerAddChild(inner);
        for (u32 i = 0; i < kLabelsPerGroup + kButtonsPerGroup; ++i) {
            const bool label = i < kLabelsPerGroup;
            HUDElement* element = Add(label ? HUDElement::kTypeLabel : HUDElement::kTypeButton,
                                      Vector2(-0.75f + 0.25f * float(i), 0.0f), Vector2(0.2f, 0.5f));
            element->SetText(String(label ? "SCORE" : "OK"));
            inner->ContainerAddChild(element);
        }
    }
    HUDElement* Add(HUDElement::Type type, const Vector2& position, const Vector2& size) {
        HUDElement* element = pTree->CreateElement(type, nullptr);
        element->oPosition = position;
        element->oSize = size;
        return element;
    }
    // The boxes and colours of the elements of this scene (opaque, centred, unturned, no shadow), in drawing order.
    static void FlattenElement(const HUDElement* element, const Vector2& offset, const Vector2& scale,
                               std::vector<FlatCall>& calls) {
        const float cx = scale.x * element->oPosition.x + offset.x;
        const float cy = scale.y * element->oPosition.y + offset.y;
        const float hw = scale.x * element->oSize.x * 0.5f;
        const float hh = scale.y * element->oSize.y * 0.5f;
        const Vector2 min(cx - hw, cy - hh), max(cx + hw, cy + hh);
        calls.push_back({false, true, min, max, element->oBackgroundColor, nullptr});
        if (!element->oText.IsEmpty())
            calls.push_back({true, false, min, max, element->oForegroundColor, element->oText.CStr()});
        calls.push_back({false, false, min, max, element->oBorderColor, nullptr});
        for (u32 i = 0; i < element->aChildren.GetCount(); ++i)
            FlattenElement(element->aChildren[i], Vector2(cx, cy), Vector2(hw, hh), calls);
    }
};

void BM_RendererHUDManagerDraw(benchmark::State& state) {
    HUDScene scene(u32(state.range(0)));
    scene.DrawFrame();
    scene.oDevice.iCalls = 0;
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, std::free);
    gAllocations = 0;
    for (auto _ : state) scene.DrawFrame();
    Memory::SetHeapFunctions(previous, std::free);
    benchmark::DoNotOptimize(scene.oDevice.fSum);
    const double frames = double(state.iterations());
    state.counters["allocs/frame"] = double(gAllocations.load()) / frames;
    state.counters["calls/element"] = double(scene.oDevice.iCalls) / frames / double(state.range(0));
    state.counters["ns/element"] =
        benchmark::Counter(double(state.range(0)) * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The limit: the same calls, their arguments read from a flat array.
void BM_FlatArrayLimit(benchmark::State& state) {
    HUDScene scene(u32(state.range(0)));
    const std::vector<FlatCall> calls = scene.Flatten();
    // Hidden from the optimiser, as the renderer's device pointer is: the calls stay virtual, not inlined.
    GFXDevice* device = &scene.oDevice;
    benchmark::DoNotOptimize(device);
    for (auto _ : state) {
        device->Draw2DBegin();
        for (const FlatCall& call : calls) {
            if (call.bText) {
                device->Draw2DText(call.oMin, call.oMax, 0.0f, call.pText, false, false, nullptr, call.oColor, 0, 0.5f,
                                   0, 0, false, 0.0f, 0.0f, 0xFFFF, 0xFFFFFFFFu, 0xFFFF, 0xFFFF, 0.0f, 0.0f, 0.0f, 0.0f,
                                   false, nullptr);
            } else {
                device->Draw2DRectangle(call.oMin, call.oMax, 0.0f, call.bFilled, call.oColor, 0, nullptr, 0.0f, 0.0f,
                                        0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 1);
            }
        }
        device->Draw2DEnd();
    }
    benchmark::DoNotOptimize(scene.oDevice.fSum);
    const double frames = double(state.iterations());
    state.counters["calls/element"] = double(calls.size()) / double(state.range(0));
    state.counters["ns/element"] =
        benchmark::Counter(double(state.range(0)) * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const u32 kShownRows = 10;
const u32 kColumns = 3;
const u32 kCells = kShownRows * kColumns;

// Frames of a scene drawn with the heap counted, and the counters per drawn cell.
void DrawCellFrames(benchmark::State& state, HUDScene& scene) {
    scene.DrawFrame();
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, std::free);
    gAllocations = 0;
    for (auto _ : state) scene.DrawFrame();
    Memory::SetHeapFunctions(previous, std::free);
    benchmark::DoNotOptimize(scene.oDevice.fSum);
    const double frames = double(state.iterations());
    state.counters["allocs/frame"] = double(gAllocations.load()) / frames;
    state.counters["ns/cell"] =
        benchmark::Counter(double(kCells) * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HUDListDraw(benchmark::State& state) {
    HUDScene scene(0);
    HUDElement* list = scene.pTree->CreateElement(HUDElement::kTypeList, nullptr);
    list->oSize = Vector2(2.0f, 2.0f);
    list->ListSetItemsHeight(1.0f / float(kShownRows));
    for (u32 c = 1; c < kColumns; ++c) list->ListAddColumn();
    for (u32 c = 0; c < kColumns; ++c) list->ListSetColumnWidth(c, 1.0f / float(kColumns));
    for (u32 i = 0; i < u32(state.range(0)); ++i) {
        const u32 row = list->ListAddItem(String("CELL"), nullptr);
        for (u32 c = 1; c < kColumns; ++c) list->ListSetItemTextAt(row, c, String("CELL"));
    }
    // Half way down: the rows drawn are in the middle of the items.
    list->ListSetVScrollPos(0.5f);
    DrawCellFrames(state, scene);
}

// The label path: the same cells as labels with their backgrounds, in a container.
void BM_HUDListLabelPath(benchmark::State& state) {
    HUDScene scene(0);
    HUDElement* box = scene.pTree->CreateElement(HUDElement::kTypeContainer, nullptr);
    box->oSize = Vector2(2.0f, 2.0f);
    for (u32 r = 0; r < kShownRows; ++r) {
        for (u32 c = 0; c < kColumns; ++c) {
            HUDElement* label = scene.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
            label->oPosition = Vector2(-1.0f + (2.0f * c + 1.0f) / kColumns, 1.0f - (2.0f * r + 1.0f) / kShownRows);
            label->oSize = Vector2(2.0f / kColumns, 2.0f / kShownRows);
            label->oBorderColor = 0;
            label->SetText(String("CELL"));
            box->ContainerAddChild(label);
        }
    }
    DrawCellFrames(state, scene);
}

const u32 kOutputLabels = 200;

// 200 labels with a text over the screen, the first `state.range(0)` of them moved into the output "panel"; each
// frame draws the outputs, then the screen, as the renderer's frame does.
void BM_HUDOffscreenOutputDraw(benchmark::State& state) {
    HUDScene scene(0);
    scene.oDevice.oCaps.bFramebufferObjects = true;
    Resource* map = scene.oResources.CreatePersistantResource(Resource::kTypeRenderMap, String("panel"));
    for (u32 i = 0; i < kOutputLabels; ++i) {
        HUDElement* label = scene.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
        label->oPosition = Vector2(-0.95f + 0.1f * float(i % 20), -0.95f + 0.2f * float(i / 20));
        label->oSize = Vector2(0.08f, 0.15f);
        label->SetText(String("SCORE"));
        if (i < u32(state.range(0))) scene.pTree->SetElementOffscreenOutput(label, String("panel"));
    }
    RendererHUDManager* hud = scene.pRenderer->GetHUDManager();
    auto frame = [&] {
        hud->DrawTree(scene.pTree);
        hud->DrawOffscreenOutputs();
        hud->Draw();
    };
    frame();
    scene.oDevice.iCalls = 0;
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, std::free);
    gAllocations = 0;
    for (auto _ : state) frame();
    Memory::SetHeapFunctions(previous, std::free);
    benchmark::DoNotOptimize(scene.oDevice.fSum);
    const double frames = double(state.iterations());
    state.counters["allocs/frame"] = double(gAllocations.load()) / frames;
    state.counters["calls/frame"] = double(scene.oDevice.iCalls) / frames;
    state.counters["outputs"] = double(scene.pTree->oOffscreenOutputs.GetCount());
    map->Release();
}

}  // namespace

BENCHMARK(BM_HUDOffscreenOutputDraw)->ArgName("inOutput")->Arg(0)->Arg(1)->Arg(50);
BENCHMARK(BM_HUDListDraw)->ArgName("items")->Arg(10)->Arg(10000);
BENCHMARK(BM_HUDListLabelPath);
BENCHMARK(BM_RendererHUDManagerDraw)->Arg(50)->Arg(500)->Arg(2000);
BENCHMARK(BM_FlatArrayLimit)->Arg(50)->Arg(500)->Arg(2000);

BENCHMARK_MAIN();
