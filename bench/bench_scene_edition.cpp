// The editor's flat display modes ask, every frame, each shape's layer and the
// layer's colour and whether the editor shows it: BM_LayerQueries runs
// SceneEditionManager::GetObjectLayer, GetLayerColor and TestObjectVisibility
// over 4 000 objects on 16 layers, beside the limit BM_PlainLayerQueries, a
// plain loop reading the same fields (layer, status, type bits) from an array
// of structs. The ratio is read off the two; the allocations per pass are
// counted in BM_LayerQueries's "blocks" counter (target 0).
// BM_LoadLayers reads the scene file's edition section of those 4 000 objects
// back into the manager after Clear, as loading a scene does.
// BM_ToggleAndWalk toggles 1 000 and 10 000 objects into the selection, each
// toggle recomputing the tool constraints over the whole selection, then walks
// it with GetFirstSelectedObject and GetNextSelectedObject; its limit
// BM_PlainToggleAndWalk does the same appends, flag writes and mask ANDs on a
// std::vector.
#include <benchmark/benchmark.h>

#include <vector>

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "bench/BenchAllocations.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kObjectCount = 4000;
const u16 kLayerCount = 16;
// Shapes mostly, some lights and helpers, as a level's objects are.
const u32 kTypes[] = {Object::kTypeShape, Object::kTypeShape, Object::kTypeShape, Object::kTypeLight, 0};

// An editing-mode scene of 4 000 objects spread over 16 layers.
struct EditedScene {
    explicit EditedScene(u32 count = kObjectCount) {
        Kernel* kernel = Kernel::GetInstance();
        kernel->iMode = Kernel::kModeEditor;
        pFactory = new ObjectFactory;
        kernel->pObjectFactory = pFactory;
        pScene = new Scene;
        pEdition = pScene->GetEditionManager();
        u16 index = 0;
        while (pEdition->GetLayerCount() < kLayerCount) pEdition->AddLayer(index);
        for (u32 i = 0; i < count; ++i) {
            Object* object = pFactory->CreateObject(kTypes[i % 5], 0);
            pScene->AddObject(object, true);
            object->Release();
            pEdition->SetObjectLayer(object, static_cast<u16>(i % kLayerCount));
            aObjects.push_back(object);
        }
    }
    ~EditedScene() {
        pScene->Release();
        delete pFactory;
        Kernel::GetInstance()->pObjectFactory = nullptr;
        Kernel::GetInstance()->iMode = Kernel::kModeRuntime;
    }
    ObjectFactory* pFactory;
    Scene* pScene;
    SceneEditionManager* pEdition;
    std::vector<Object*> aObjects;
};

void BM_LayerQueries(benchmark::State& state) {
    EditedScene edited;
    const SceneEditionManager& edition = *edited.pEdition;
    BenchAllocations::gBlocks = 0;
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, nullptr);
    for (auto _ : state) {
        u32 sum = 0;
        for (const Object* object : edited.aObjects) {
            const u16 layer = edition.GetObjectLayer(object);
            sum += edition.GetLayerColor(layer) + (edition.TestObjectVisibility(object) ? 1 : 0);
        }
        benchmark::DoNotOptimize(sum);
    }
    Memory::SetHeapFunctions(previous, nullptr);
    state.counters["blocks"] = double(BenchAllocations::gBlocks.load()) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_LayerQueries)->Unit(benchmark::kMicrosecond);

// The limit: the fields the queries read, side by side in one array.
struct PlainObject {
    u16 iLayer;
    u32 iStatus;
    u32 iType;
    bool bParentVisible;
};

void BM_PlainLayerQueries(benchmark::State& state) {
    EditedScene edited;
    std::vector<PlainObject> objects;
    for (const Object* object : edited.aObjects) {
        objects.push_back({object->pEditionData->iLayer, object->iStatusFlags, object->iType, true});
    }
    std::vector<GFXColor> colours;
    for (u16 l = 0; l < kLayerCount; ++l) colours.push_back(edited.pEdition->GetLayerColor(l));
    const u32 filter = edited.pEdition->GetDisplayFilter();
    for (auto _ : state) {
        u32 sum = 0;
        for (const PlainObject& object : objects) {
            const bool shown = (object.iStatus & Object::kStatusVisible) && object.bParentVisible &&
                               (object.iType ? (filter & (object.iType << 1)) != 0 : (filter & 1) != 0);
            sum += colours[object.iLayer] + (shown ? 1 : 0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_PlainLayerQueries)->Unit(benchmark::kMicrosecond);

// A binary File held in memory.
class MemoryFile : public File {
public:
    MemoryFile() { bBinary = true; }
    void Rewind() { iCursor = 0; }
};

void BM_LoadLayers(benchmark::State& state) {
    EditedScene edited;
    SceneEditionManager& edition = *edited.pEdition;
    MemoryFile file;
    edition.Save(file);
    for (auto _ : state) {
        edition.Clear();
        file.Rewind();
        if (!edition.Load(file)) state.SkipWithError("load failed");
    }
    if (edition.GetLayerObjectCount(kLayerCount - 1) != kObjectCount / kLayerCount) state.SkipWithError("lost");
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_LoadLayers)->Unit(benchmark::kMicrosecond);

void BM_ToggleAndWalk(benchmark::State& state) {
    const u32 count = u32(state.range(0));
    EditedScene edited(count);
    SceneEditionManager& edition = *edited.pEdition;
    edition.SetGroupMode(SceneEditionManager::kGroupModeSingleObjects);
    u32 walked = 0;
    for (auto _ : state) {
        edition.ClearObjectSelection(false);
        for (Object* object : edited.aObjects) edition.ToggleObjectSelection(object);
        walked = 0;
        for (Object* o = edition.GetFirstSelectedObject(Object::kTypeAll, false); o;
             o = edition.GetNextSelectedObject(o, Object::kTypeAll, false)) {
            ++walked;
        }
    }
    if (walked != count) state.SkipWithError("walk lost objects");
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ToggleAndWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The limit: the selection as a std::vector, the same flag writes and the same mask ANDs per toggle.
void BM_PlainToggleAndWalk(benchmark::State& state) {
    const u32 count = u32(state.range(0));
    EditedScene edited(count);
    u32 walked = 0;
    for (auto _ : state) {
        std::vector<Object*> selection;
        for (Object* object : edited.aObjects) object->pEditionData->iFlags &= ~3u;
        for (Object* object : edited.aObjects) {
            selection.push_back(object);
            object->pEditionData->iFlags |= 1u;
            u32 allowed = 0x1FF;
            for (const Object* selected : selection) allowed &= selected->pEditionData->iToolAxisMask;
            benchmark::DoNotOptimize(allowed);
        }
        walked = 0;
        for (Object* object : selection) walked += object != nullptr;
    }
    if (walked != count) state.SkipWithError("walk lost objects");
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PlainToggleAndWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
