// Scene file: Scene::Load(File&, version) of a version 33 file held in memory
// with 1 000 and 10 000 objects, a tenth of them inside groups of ten, beside
// the limit: Object::Load of the same object records, read from the same
// sections, into a plain array. The engine's figure must stay within twice
// the limit, and its time per object (1e9 / items_per_second) must stay flat
// from 1 000 to 10 000 objects: a quadratic insert would show there. The
// ratio is read off BM_SceneLoad against BM_ObjectRecordsIntoArray with the
// same argument.
#include <benchmark/benchmark.h>

#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

using namespace Veltane::EngineCore;

namespace {

// Objects per group; a tenth of the objects are in groups.
const u32 kGroupSize = 10;

// A binary File held in memory.
class MemoryFile : public File {
public:
    MemoryFile() { bBinary = true; }
    void Rewind() { iCursor = 0; }
    void Seek(u32 position) { iCursor = position; }
};

void Quiet(int, const char*) {}

// The saved body of a scene of `count` objects and, for the limit, where its object list starts.
struct Fixture {
    explicit Fixture(u32 count) {
        Kernel::GetInstance()->pObjectFactory = &oFactory;
        Log::SetMessageCallback(Quiet);
        Log::SetWarningCallback(Quiet);
        Scene* scene = new Scene;
        const u32 grouped = count / 10;
        for (u32 i = 0; i + grouped < count; ++i) {
            Object* object = oFactory.CreateObject(0u, 0);
            object->oTransform.SetTranslation(Vector3(float(i % 97), float(i % 13), 0.0f), kGlobalSpace);
            scene->AddObject(object, true);
            object->Release();
        }
        for (u32 g = 0; g < grouped / kGroupSize; ++g) {
            Object* group = oFactory.CreateObject(static_cast<u32>(Object::kTypeGroup), 0);
            for (u32 i = 0; i + 1 < kGroupSize; ++i) {
                Object* member = oFactory.CreateObject(0u, 0);
                group->GetGroupAttributes()->AddSubObject(member, false);
                member->Release();
            }
            scene->AddObject(group, true);
            group->Release();
        }
        iObjects = scene->oObjects.GetCount();
        // The settings sections come first: the object list starts where a scene without objects would end them.
        Scene* empty = new Scene;
        MemoryFile head;
        empty->Save(head);
        empty->Release();
        scene->Save(oFile);
        iListStart = head.GetStream().GetSize() - kBytesAfterEmptyList;
        scene->Release();
    }
    ~Fixture() {
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Kernel::GetInstance()->pObjectFactory = nullptr;
    }

    // What an empty scene writes after its object count: the count, the camera, the tags and six manager
    // sections.
    static constexpr u32 kBytesAfterEmptyList = 4 + 4 + 8 + 6 * 4;

    ObjectFactory oFactory;
    MemoryFile oFile;
    u32 iListStart = 0;
    u32 iObjects = 0;
};

void BM_SceneLoad(benchmark::State& state) {
    Fixture fixture(static_cast<u32>(state.range(0)));
    Scene* scene = new Scene;
    for (auto _ : state) {
        fixture.oFile.Rewind();
        if (!scene->Load(fixture.oFile, Scene::kFileVersion) || scene->oObjects.GetCount() != fixture.iObjects) {
            state.SkipWithError("the scene did not load whole");
            break;
        }
        state.PauseTiming();
        scene->Clear();
        state.ResumeTiming();
    }
    scene->Release();
    state.SetItemsProcessed(state.iterations() * fixture.iObjects);
}

void BM_ObjectRecordsIntoArray(benchmark::State& state) {
    Fixture fixture(static_cast<u32>(state.range(0)));
    std::vector<Object*> objects;
    for (auto _ : state) {
        MemoryFile& file = fixture.oFile;
        // Straight to the object list, which the scene reader reaches after the settings.
        file.Seek(fixture.iListStart);
        u32 count = 0;
        file >> count;
        objects.reserve(count);
        for (u32 i = 0; i < count; ++i) {
            file.BeginReadSection();
            Object* object = fixture.oFactory.CreateObject(0u, 0);
            object->Load(file);
            objects.push_back(object);
            file.EndReadSection();
        }
        state.PauseTiming();
        for (Object* object : objects) object->Release();
        objects.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * fixture.iObjects);
}

}  // namespace

BENCHMARK(BM_SceneLoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectRecordsIntoArray)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
