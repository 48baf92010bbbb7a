// Object records: Object::Load of N records (half lights, half dummies, a
// tenth of them inside groups of ten) from an in-memory File into objects made
// by the object factory, beside the limit: the same fields read with a plain
// byte cursor into an array of structs, nested records included. Both run for
// N = 1000, 4000, 10000 and 20000, so that the cost per object (items per
// second) can be compared across sizes, below and well past the factory's
// pool of 4096. The counter "allocs" reports the engine allocator's calls per
// object loaded: each light block is one; objects past the pool come from
// spare blocks that the factory keeps once made. The ratio is read off
// BM_ObjectLoad/N against BM_PlainCursor/N.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;

namespace {

// Members of each group.
const u32 kGroupSize = 10;

// A binary File over bytes held in memory.
class MemoryFile : public File {
public:
    MemoryFile() { bBinary = true; }
    void Rewind() { iCursor = 0; }
};

Object* MakeLeaf(ObjectFactory& factory, u32 index) {
    if (index % 2) return factory.CreateObject(0u, index + 1);
    Object* object = factory.CreateObject(static_cast<u32>(Object::kTypeLight), index + 1);
    auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
    light->iLightType = GFXLight::kLightTypePoint;
    light->iColor = 0x11223344u + index;
    object->oTransform.translation = Vector3(float(index), 1.0f, 2.0f);
    return object;
}

// Writes `count` objects as top-level records: a tenth of them as members of groups of kGroupSize.
u32 WriteRecords(ObjectFactory& factory, u32 count, MemoryFile& file) {
    const u32 grouped = count / 10;
    u32 records = 0;
    u32 index = 0;
    for (; index < count - grouped; ++index, ++records) {
        Object* leaf = MakeLeaf(factory, index);
        leaf->Save(file);
        leaf->Release();
    }
    while (index < count) {
        Object* group = factory.CreateObject(static_cast<u32>(Object::kTypeGroup), 0x100000 + index);
        for (u32 i = 0; i < kGroupSize && index < count; ++i, ++index) {
            Object* leaf = MakeLeaf(factory, index);
            group->GetGroupAttributes()->AddSubObject(leaf, false);
            leaf->Release();
        }
        group->Save(file);
        group->Release();
        ++records;
    }
    file.Rewind();
    return records;
}

void BM_ObjectLoad(benchmark::State& state) {
    ObjectFactory factory;
    Kernel::GetInstance()->pObjectFactory = &factory;
    const u32 count = static_cast<u32>(state.range(0));
    MemoryFile file;
    const u32 records = WriteRecords(factory, count, file);
    std::vector<Object*> objects(records);
    u64 allocations = 0;
    for (auto _ : state) {
        file.Rewind();
        const u32 before = Memory::GetAllocCount();
        for (u32 i = 0; i < records; ++i) {
            objects[i] = factory.CreateObject(0u, 0);
            objects[i]->Load(file);
        }
        allocations += Memory::GetAllocCount() - before;
        state.PauseTiming();
        for (Object* object : objects) object->Release();
        state.ResumeTiming();
    }
    state.counters["allocs"] = benchmark::Counter(double(allocations) / double(count), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * count);
    Kernel::GetInstance()->pObjectFactory = nullptr;
}
BENCHMARK(BM_ObjectLoad)->Arg(1000)->Arg(4000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// The fields of one record as a plain reader keeps them.
struct PlainRecord {
    u32 iType, iVersion, iID, iStatus;
    float aSettings[4];
    u32 iTransformFlags;
    float aTransform[13];
    u32 iLightType, iColour, iLightFlags;
    u32 iParent;
};

struct Cursor {
    const u8* p;
    u32 U32() {
        u32 v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    float F32() {
        float v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
};

// Reads one record and, for a group, its members after it; returns the record's index.
u32 ReadPlain(Cursor& c, std::vector<PlainRecord>& out, u32 parent) {
    PlainRecord r = {};
    r.iType = c.U32();
    r.iVersion = *c.p;
    c.p += 4;
    r.iID = c.U32();
    r.iStatus = c.U32();
    for (float& v : r.aSettings) v = c.F32();
    r.iTransformFlags = c.U32();
    for (float& v : r.aTransform) v = c.F32();
    c.p += c.U32();  // model name
    c.p += c.U32();  // edition section
    r.iParent = parent;
    const u32 self = static_cast<u32>(out.size());
    out.push_back(r);
    if (r.iType & Object::kTypeGroup) {
        c.U32();  // section size
        const u32 members = c.U32();
        for (u32 i = 0; i < members; ++i) {
            c.U32();
            ReadPlain(c, out, self);
        }
    }
    if (r.iType & Object::kTypeLight) {
        c.U32();
        out[self].iLightType = c.U32();
        out[self].iColour = c.U32();
        out[self].iLightFlags = c.U32();
    }
    return self;
}

void BM_PlainCursor(benchmark::State& state) {
    ObjectFactory factory;
    Kernel::GetInstance()->pObjectFactory = &factory;
    const u32 count = static_cast<u32>(state.range(0));
    MemoryFile file;
    const u32 records = WriteRecords(factory, count, file);
    std::vector<PlainRecord> out;
    for (auto _ : state) {
        out.clear();
        out.reserve(count + records);
        Cursor c = {file.GetStream().GetData()};
        for (u32 i = 0; i < records; ++i) ReadPlain(c, out, 0xFFFFFFFFu);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    Kernel::GetInstance()->pObjectFactory = nullptr;
}
BENCHMARK(BM_PlainCursor)->Arg(1000)->Arg(4000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
