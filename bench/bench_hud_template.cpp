// HUDTemplate::LoadContent of N elements of every type in turn (no resource
// names) and 1 000 actions of ten commands, from an in-memory File, beside
// its limit: the same fields read with a plain byte cursor into arrays of
// structs. Records are saved in key order, so the cost per element should
// stay flat from 10^3 to 10^4 elements; the runs without actions show the
// elements' share alone. The engine's figure also counts the heap
// allocations per element. The shared-tag runs load N elements that all
// carry one tag, which load as the tag with 0 to N-1 zeros appended, beside
// the same load with N tags of their own: a cost per element that stays near
// that of distinct tags shows the tag rule is no longer quadratic (the
// appended zeros themselves, N²/2 characters, are the remaining difference).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTemplateTestSupport.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kActionCount = 1000;
const u32 kCommandsPerAction = 10;

// The machines these run on are shared: the fastest of several runs shows what each path can do.
double Fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }
const int kRepetitions = 5;

// A binary File held in memory.
class MemoryFile : public File {
public:
    MemoryFile() { bBinary = true; }
    void Rewind() { iCursor = 0; }
};

// Gives every element record of the file the tag `shared`: the element tags written were all "e" and 6 digits.
void ShareOneTag(u32 count, MemoryFile& file) {
    Buffer& stream = file.GetStream();
    char* bytes = reinterpret_cast<char*>(stream.GetData());
    const u32 size = stream.GetSize();
    char record[12];
    u32 from = 0;
    for (u32 i = 0; i < count; ++i) {
        // The tag's u32 length (7, little-endian) and its characters.
        std::snprintf(record + 4, sizeof(record) - 4, "e%06u", i);
        record[0] = 7;
        record[1] = record[2] = record[3] = 0;
        char* at = std::search(bytes + from, bytes + size, record, record + 11);
        if (at == bytes + size) std::abort();
        std::memcpy(at + 4, "eshared", 7);
        from = u32(at - bytes) + 11;
    }
}

// Writes a template of `count` elements and `actionCount` actions into `file`, after the header; with
// `sharedTag` every element record carries the same tag.
void WriteTemplate(u32 count, u32 actionCount, MemoryFile& file, bool sharedTag = false) {
    HUDTemplate* hud = nullptr;
    if (!HUDTemplate::Create(hud)) std::abort();
    const u32 typeCount = sizeof(HUDTemplateTest::kEveryType) / sizeof(HUDTemplateTest::kEveryType[0]);
    char tag[16];
    for (u32 i = 0; i < count; ++i) {
        std::snprintf(tag, sizeof(tag), "e%06u", i);
        HUDTemplate::ElementDesc* element = hud->CreateElement(String(tag), HUDTemplateTest::kEveryType[i % typeCount]);
        HUDTemplateTest::FillElement(*element, i);
    }
    for (u32 i = 0; i < actionCount; ++i) {
        std::snprintf(tag, sizeof(tag), "a%06u", i);
        HUDTemplateTest::AddAction(*hud, String(tag), kCommandsPerAction);
    }
    Resource::WriteFileHeader(file, Resource::kHeaderKindX, HUDTemplate::kFileVersion);
    if (!hud->SaveContent(file)) std::abort();
    hud->Release();
    if (sharedTag) ShareOneTag(count, file);
}

u64 gAllocations = 0;
Memory::HeapAllocFunction gPreviousAlloc = nullptr;

void* CountingAlloc(size_t size) {
    ++gAllocations;
    return gPreviousAlloc(size);
}

// Loads the template of state.range(0) elements and state.range(1) actions; every element shares one tag when
// state.range(2) is not 0.
void BM_HUDTemplateLoad_Engine(benchmark::State& state) {
    const u32 count = u32(state.range(0));
    MemoryFile file;
    WriteTemplate(count, u32(state.range(1)), file, state.range(2) != 0);
    const u32 headerSize = 8;
    u64 allocations = 0;
    for (auto _ : state) {
        file.Rewind();
        HUDTemplate* hud = nullptr;
        gAllocations = 0;
        gPreviousAlloc = Memory::SetHeapFunctions(CountingAlloc, nullptr);
        if (!HUDTemplate::Create(hud)) std::abort();
        u8 kind = 0, version = 0;
        const bool loaded = Resource::ReadFileHeader(file, kind, version) && file.GetCursor() == headerSize &&
                            hud->LoadContent(file, version);
        Memory::SetHeapFunctions(gPreviousAlloc, nullptr);
        allocations += gAllocations;
        if (!loaded || hud->aElements.GetCount() != count) {
            state.SkipWithError("the template did not load");
            hud->Release();
            return;
        }
        state.PauseTiming();
        hud->Release();
        state.ResumeTiming();
    }
    state.counters["allocs/element"] =
        benchmark::Counter(double(allocations) / double(count), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

// The limit's records: every field a template holds, in plain structs.
struct PlainText {
    std::string text;
    float height, letterSpacing, lineSpacing;
    u8 textCase, encoding, alignH, alignV;
    std::string font;
};
struct PlainElement {
    std::string tag, parent;
    u8 type, origin, opacity, fill, blend, shape, zOrder, addressU, addressV;
    u32 flags, colours[3];
    float position[2], size[2], rotation, corner, uvOffset[2], uvScale[2];
    std::string image, events[4];
    PlainText text;
    std::string actions[2], icons[2], resource;
    u8 progress[2], sliderType, listFlags, listCase, listEncoding;
    s16 slider[3];
    float list[6], scrollBar[2];
    std::string listFont, listImages[10];
    u32 listColours[7];
};
struct PlainAction {
    std::string tag, annotation;
    std::vector<std::string> commands;
};

// Reads little-endian fields one after the other; the file is the engine's own, so nothing is checked.
struct Cursor {
    const u8* p;
    u8 U8() { return *p++; }
    u16 U16() {
        u16 v = u16(p[0] | p[1] << 8);
        p += 2;
        return v;
    }
    u32 U32() {
        u32 v = u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
        p += 4;
        return v;
    }
    float F32() {
        const u32 v = U32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    void Str(std::string& s) {
        const u32 n = U32();
        s.assign(reinterpret_cast<const char*>(p), n);
        p += n;
    }
    void Text(PlainText& t) {
        Str(t.text);
        t.height = F32();
        t.letterSpacing = F32();
        t.lineSpacing = F32();
        t.textCase = U8();
        t.encoding = U8();
        t.alignH = U8();
        t.alignV = U8();
    }
};

void ReadElement(Cursor& c, PlainElement& e) {
    c.Str(e.tag);
    e.type = c.U8();
    c.Str(e.parent);
    e.flags = c.U32();
    e.origin = c.U8();
    e.position[0] = c.F32();
    e.position[1] = c.F32();
    e.size[0] = c.F32();
    e.size[1] = c.F32();
    e.rotation = c.F32();
    c.F32();
    e.opacity = c.U8();
    e.fill = c.U8();
    e.blend = c.U8();
    e.shape = c.U8();
    e.zOrder = c.U8();
    e.corner = c.F32();
    for (u32& colour : e.colours) colour = c.U32();
    c.Str(e.image);
    e.uvOffset[0] = c.F32();
    e.uvOffset[1] = c.F32();
    e.uvScale[0] = c.F32();
    e.uvScale[1] = c.F32();
    e.addressU = c.U8();
    e.addressV = c.U8();
    for (std::string& event : e.events) c.Str(event);
    switch (e.type) {
        case HUDElement::kTypeButton:
            c.Text(e.text);
            c.Str(e.text.font);
            c.Str(e.actions[0]);
            c.Str(e.actions[1]);
            break;
        case HUDElement::kTypeList:
            e.listFlags = c.U8();
            e.list[0] = c.F32();
            e.list[1] = c.F32();
            e.list[2] = c.F32();
            e.listCase = c.U8();
            e.listEncoding = c.U8();
            e.list[3] = c.F32();
            e.list[4] = c.F32();
            c.Str(e.listFont);
            c.Str(e.actions[0]);
            e.list[5] = c.F32();
            c.Str(e.listImages[0]);
            c.Str(e.listImages[1]);
            for (u32& colour : e.listColours) colour = c.U32();
            for (u32 i = 2; i < 10; ++i) c.Str(e.listImages[i]);
            e.scrollBar[0] = c.F32();
            e.scrollBar[1] = c.F32();
            break;
        case HUDElement::kTypeLabel:
            c.Text(e.text);
            c.Str(e.text.font);
            break;
        case HUDElement::kTypeEdit:
            c.Text(e.text);
            c.Str(e.text.font);
            c.Str(e.actions[0]);
            break;
        case HUDElement::kTypeMovie:
        case HUDElement::kTypeRenderMap:
        case HUDElement::kTypePixelMap:
            c.Str(e.resource);
            break;
        case HUDElement::kTypeProgress:
            e.progress[0] = c.U8();
            e.progress[1] = c.U8();
            break;
        case HUDElement::kTypeSlider:
            e.sliderType = c.U8();
            for (s16& value : e.slider) value = s16(c.U16());
            c.Str(e.actions[0]);
            c.Str(e.icons[0]);
            break;
        case HUDElement::kTypeCheck:
            c.Text(e.text);
            c.Str(e.text.font);
            c.Str(e.actions[0]);
            c.Str(e.actions[1]);
            c.Str(e.icons[0]);
            c.Str(e.icons[1]);
            break;
        default:
            break;
    }
}

// The limit: the same bytes read into fresh arrays of plain structs.
void BM_HUDTemplateLoad_PlainCursor(benchmark::State& state) {
    const u32 count = u32(state.range(0));
    MemoryFile file;
    WriteTemplate(count, u32(state.range(1)), file);
    const u8* data = file.GetStream().GetData();
    for (auto _ : state) {
        Cursor c{data + 8};
        std::string initial;
        c.U32();
        c.Str(initial);
        c.U32();
        std::vector<PlainElement> elements(c.U32());
        for (PlainElement& element : elements) ReadElement(c, element);
        c.U32();
        std::vector<PlainAction> actions(c.U16());
        for (PlainAction& action : actions) {
            c.Str(action.tag);
            action.commands.resize(c.U16());
            for (std::string& command : action.commands) c.Str(command);
            c.Str(action.annotation);
        }
        c.U32();
        const u16 timers = c.U16();
        if (elements.size() != count || actions.size() != u32(state.range(1)) || timers != 0) {
            state.SkipWithError("the limit misread the file");
            return;
        }
        benchmark::DoNotOptimize(elements.data());
        benchmark::DoNotOptimize(actions.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

}  // namespace

BENCHMARK(BM_HUDTemplateLoad_Engine)
    ->Args({1000, kActionCount, 0})->Args({10000, kActionCount, 0})->Args({1000, 0, 0})->Args({10000, 0, 0})
    ->Args({1000, 0, 1})->Args({4000, 0, 0})->Args({4000, 0, 1})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_HUDTemplateLoad_PlainCursor)
    ->Args({1000, kActionCount})->Args({10000, kActionCount})->Args({1000, 0})->Args({10000, 0})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Fastest);

BENCHMARK_MAIN();
