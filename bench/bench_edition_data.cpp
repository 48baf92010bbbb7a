// Edition files: EditionData::Save then Load of 10 000 entries, the sixteen
// value types in turn (strings of eight characters, arrays of four elements),
// through a file in a fresh temporary folder, beside the limit: a plain loop
// that writes the same bytes into a std::vector and parses them back into a
// std::map. The ratio is read off BM_EditionDataSaveLoad against
// BM_PlainVectorMap. BM_EditionDataLoadInMemory and BM_EditionDataSaveInMemory
// run the same reader and writer without the disk, and BM_AddEntry adds the
// 10 000 names alone, in the order Load meets them: AddEntry's share of the
// load is BM_AddEntry against BM_EditionDataLoadInMemory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "EngineCore/EditionLevel/EditionData.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "bench/BenchTempHome.h"

using namespace Veltane::EngineCore;

namespace {

// 10 000 is 16 × 625, so each value type fills exactly 625 entries and no type weighs more than
// another.
const u32 kEntryCount = 10000;
const u32 kArrayLength = 4;

const u8 kTypes[] = {
    EditionData::kTypeString,       EditionData::kTypeUInt8,         EditionData::kTypeUInt16,
    EditionData::kTypeUInt32,       EditionData::kTypeInt8,          EditionData::kTypeInt16,
    EditionData::kTypeInt32,        EditionData::kTypeFloat32,       EditionData::kTypeArrayOfString,
    EditionData::kTypeArrayOfUInt8, EditionData::kTypeArrayOfUInt16, EditionData::kTypeArrayOfUInt32,
    EditionData::kTypeArrayOfInt8,  EditionData::kTypeArrayOfInt16,  EditionData::kTypeArrayOfInt32,
    EditionData::kTypeArrayOfFloat32,
};
const u32 kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);

// The zero padding makes text order equal number order: "Entry.00042" sorts before "Entry.00100".
// The std::map in the plain loop therefore walks the entries in the same order as their index.
std::string EntryName(u32 i) {
    char name[32];
    std::snprintf(name, sizeof(name), "Entry.%05u", i);
    return name;
}

// Gives kArrayLength consecutive values from seed, each cut to the width of T. With T = u8 and
// seed 265 the elements are 9, 10, 11 and 12.
template <class T>
Array<T> Numbers(u32 seed) {
    Array<T> values;
    for (u32 i = 0; i < kArrayLength; ++i) values.Add(static_cast<T>(seed + i));
    return values;
}

// The table the engine saves: entry i holds a value of type kTypes[i % 16].
void FillTable(EditionData& data) {
    Array<String> texts;
    for (u32 i = 0; i < kArrayLength; ++i) texts.Add(String("text-abc"));
    for (u32 i = 0; i < kEntryCount; ++i) {
        const String name(EntryName(i).c_str());
        data.AddEntry(name);
        // No default is needed, since kTypes holds just the sixteen types handled here. Entry 20,
        // for example, takes kTypes[4] and is set as an Int8.
        switch (kTypes[i % kTypeCount]) {
            case EditionData::kTypeString: data.SetEntryValueAsString(name, "text-abc"); break;
            case EditionData::kTypeUInt8: data.SetEntryValueAsUInt8(name, u8(i)); break;
            case EditionData::kTypeUInt16: data.SetEntryValueAsUInt16(name, u16(i)); break;
            case EditionData::kTypeUInt32: data.SetEntryValueAsUInt32(name, i); break;
            case EditionData::kTypeInt8: data.SetEntryValueAsInt8(name, s8(i)); break;
            case EditionData::kTypeInt16: data.SetEntryValueAsInt16(name, s16(i)); break;
            case EditionData::kTypeInt32: data.SetEntryValueAsInt32(name, s32(i)); break;
            case EditionData::kTypeFloat32: data.SetEntryValueAsFloat32(name, float(i)); break;
            case EditionData::kTypeArrayOfString: data.SetEntryValueAsArrayOfString(name, texts); break;
            case EditionData::kTypeArrayOfUInt8: data.SetEntryValueAsArrayOfUInt8(name, Numbers<u8>(i)); break;
            case EditionData::kTypeArrayOfUInt16: data.SetEntryValueAsArrayOfUInt16(name, Numbers<u16>(i)); break;
            case EditionData::kTypeArrayOfUInt32: data.SetEntryValueAsArrayOfUInt32(name, Numbers<u32>(i)); break;
            case EditionData::kTypeArrayOfInt8: data.SetEntryValueAsArrayOfInt8(name, Numbers<s8>(i)); break;
            case EditionData::kTypeArrayOfInt16: data.SetEntryValueAsArrayOfInt16(name, Numbers<s16>(i)); break;
            case EditionData::kTypeArrayOfInt32: data.SetEntryValueAsArrayOfInt32(name, Numbers<s32>(i)); break;
            case EditionData::kTypeArrayOfFloat32: data.SetEntryValueAsArrayOfFloat32(name, Numbers<float>(i)); break;
        }
    }
}

void BM_EditionDataSaveLoad(benchmark::State& state) {
    BenchTempHome folder("bench-edition");
    const String path((folder.Folder() + "/table.edf").c_str());
    EditionData data;
    FillTable(data);
    // The table lives outside the loop, so from the second pass on Load is given one that still
    // holds the entries of the pass before.
    EditionData loaded;
    for (auto _ : state) {
        if (!data.Save(path) || !loaded.Load(path)) state.SkipWithError("save or load failed");
    }
    // Checked once after the loop, outside the timing, so it speaks for the last load.
    if (loaded.GetEntryCount() != kEntryCount) state.SkipWithError("entries lost");
    state.SetItemsProcessed(state.iterations() * kEntryCount);
}
BENCHMARK(BM_EditionDataSaveLoad)->Unit(benchmark::kMicrosecond);

// A binary File held in memory.
class MemoryFile : public File {
public:
    // The benchmarks open no file by path, so the binary mode is set here, before SaveContent or
    // LoadContent sees the object.
    MemoryFile() { bBinary = true; }
    // Moves the cursor alone; the bytes stay, so one saved image can be loaded again and again.
    void Rewind() { iCursor = 0; }
    // Drops the content and the cursor together: with the size alone reset, the next save would
    // start from the old position.
    void Clear() {
        GetStream().SetDataSize(0);
        iCursor = 0;
    }
};

void BM_EditionDataLoadInMemory(benchmark::State& state) {
    EditionData data;
    FillTable(data);
    MemoryFile file;
    data.SaveContent(file);
    EditionData loaded;
    for (auto _ : state) {
        // Needed on the first pass too, because the save above used the same cursor.
        file.Rewind();
        // Emptying the table is timed here as it is in BM_AddEntry, so the cost stands on both
        // sides of that comparison.
        loaded.RemoveAllEntries();
        if (!loaded.LoadContent(file)) state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations() * kEntryCount);
}
BENCHMARK(BM_EditionDataLoadInMemory)->Unit(benchmark::kMicrosecond);

void BM_EditionDataSaveInMemory(benchmark::State& state) {
    EditionData data;
    FillTable(data);
    MemoryFile file;
    for (auto _ : state) {
        // Without this each pass would write on from the end of the pass before.
        file.Clear();
        data.SaveContent(file);
    }
    state.SetItemsProcessed(state.iterations() * kEntryCount);
}
BENCHMARK(BM_EditionDataSaveInMemory)->Unit(benchmark::kMicrosecond);

void BM_AddEntry(benchmark::State& state) {
    EditionData data;
    FillTable(data);
    // The names are built ahead of the loop so that formatting them is not timed.
    std::vector<String> names;
    for (u32 i = 0; i < data.GetEntryCount(); ++i) names.push_back(String(EntryName(i).c_str()));
    EditionData table;
    for (auto _ : state) {
        // Each AddEntry then meets a name the table does not hold, as it does in a load into an
        // emptied table.
        table.RemoveAllEntries();
        for (const String& name : names) table.AddEntry(name);
    }
    state.SetItemsProcessed(state.iterations() * kEntryCount);
}
BENCHMARK(BM_AddEntry)->Unit(benchmark::kMicrosecond);

// The limit: the same records kept plainly, written into a vector and parsed into a map.
struct PlainValue {
    // The type decides which one of the fields below is written and read back; the others are
    // ignored.
    u8 iType = 0;
    // Holds a scalar of any width in 32 bits. The writer keeps its low bytes and the reader fills
    // the rest with zeros: 305 stored as a UInt8 comes back as 49.
    u32 iScalar = 0;
    std::string sText;
    std::vector<std::string> aTexts;
    std::vector<u32> aNumbers;
};

// Bytes per element of a number array. The default covers the 32-bit integers and floats; string
// arrays never get here, as the callers test for them first.
u32 ElementSize(u8 type) {
    switch (type) {
        case EditionData::kTypeArrayOfUInt8:
        case EditionData::kTypeArrayOfInt8: return 1;
        case EditionData::kTypeArrayOfUInt16:
        case EditionData::kTypeArrayOfInt16: return 2;
        default: return 4;
    }
}

u32 ScalarSize(u8 type) {
    switch (type) {
        case EditionData::kTypeUInt8:
        case EditionData::kTypeInt8: return 1;
        case EditionData::kTypeUInt16:
        case EditionData::kTypeInt16: return 2;
        default: return 4;
    }
}

struct PlainWriter {
    std::vector<u8>& out;
    // Appends the low size bytes of value, lowest first: Raw(0x1234, 2) adds 0x34, then 0x12. The
    // size must not exceed 4, or the shift would reach the width of u32.
    void Raw(u32 value, u32 size) {
        for (u32 i = 0; i < size; ++i) out.push_back(u8(value >> (8 * i)));
    }
    // A four-byte length, then the characters without a terminator, so "QmX" takes 7 bytes.
    void Text(const std::string& text) {
        Raw(u32(text.size()), 4);
        out.insert(out.end(), text.begin(), text.end());
    }
};

struct PlainReader {
    const u8* p;
    // Mirrors PlainWriter::Raw and moves p past what it read. Each byte is widened to u32 before
    // the shift, because a promoted int could overflow at 24 bits.
    u32 Raw(u32 size) {
        u32 value = 0;
        for (u32 i = 0; i < size; ++i) value |= u32(p[i]) << (8 * i);
        p += size;
        return value;
    }
    std::string Text() {
        const u32 size = Raw(4);
        std::string text(reinterpret_cast<const char*>(p), size);
        p += size;
        return text;
    }
};

void WritePlain(const std::map<std::string, PlainValue>& table, std::vector<u8>& out) {
    PlainWriter w{out};
    w.Text("QmX");
    w.Raw(1, 1);
    w.Raw(u32(table.size()), 4);
    for (const auto& entry : table) {
        // Kept as an index, not a pointer, since the appends below may move the vector's storage.
        const size_t sizeAt = out.size();
        w.Raw(0, 4);
        w.Text(entry.first);
        const PlainValue& v = entry.second;
        w.Raw(v.iType, 1);
        // The order of the tests matters: both string types are taken out first, then every type
        // from kTypeArrayOfUInt8 up counts as a number array and the rest as scalars. ReadPlain
        // must branch in the same way.
        if (v.iType == EditionData::kTypeString) {
            w.Text(v.sText);
        } else if (v.iType == EditionData::kTypeArrayOfString) {
            w.Raw(u32(v.aTexts.size()), 4);
            for (const std::string& text : v.aTexts) w.Text(text);
        } else if (v.iType >= EditionData::kTypeArrayOfUInt8) {
            w.Raw(u32(v.aNumbers.size()), 4);
            for (u32 n : v.aNumbers) w.Raw(n, ElementSize(v.iType));
        } else {
            w.Raw(v.iScalar, ScalarSize(v.iType));
        }
        // The size leaves out its own four bytes. For entry 0 it is 15 for the name, 1 for the
        // type and 12 for the text, 28 in all.
        const u32 size = u32(out.size() - sizeAt - 4);
        std::memcpy(&out[sizeAt], &size, 4);
    }
}

void ReadPlain(const std::vector<u8>& in, std::map<std::string, PlainValue>& table) {
    PlainReader r{in.data()};
    // The signature and the byte after it are read only to move past them.
    r.Text();
    r.Raw(1);
    const u32 count = r.Raw(4);
    for (u32 i = 0; i < count; ++i) {
        const u32 size = r.Raw(4);
        // Taken right after the size field, because the size counts from there.
        const u8* end = r.p + size;
        std::string name = r.Text();
        PlainValue& v = table[std::move(name)];
        v.iType = u8(r.Raw(1));
        if (v.iType == EditionData::kTypeString) {
            v.sText = r.Text();
        } else if (v.iType == EditionData::kTypeArrayOfString) {
            v.aTexts.resize(r.Raw(4));
            for (std::string& text : v.aTexts) text = r.Text();
        } else if (v.iType >= EditionData::kTypeArrayOfUInt8) {
            v.aNumbers.resize(r.Raw(4));
            for (u32& n : v.aNumbers) n = r.Raw(ElementSize(v.iType));
        } else {
            v.iScalar = r.Raw(ScalarSize(v.iType));
        }
        // The stored size, not the fields read, decides where the next record starts; for a record
        // from WritePlain the two agree.
        r.p = end;
    }
}

void BM_PlainVectorMap(benchmark::State& state) {
    std::map<std::string, PlainValue> table;
    for (u32 i = 0; i < kEntryCount; ++i) {
        PlainValue& v = table[EntryName(i)];
        v.iType = kTypes[i % kTypeCount];
        if (v.iType == EditionData::kTypeString) v.sText = "text-abc";
        if (v.iType == EditionData::kTypeArrayOfString) v.aTexts.assign(kArrayLength, "text-abc");
        // These tests lean on the numeric order of the type constants, as WritePlain does. Numbers
        // are kept at full width here and cut only on writing. An iScalar given to a string entry
        // is never written.
        if (v.iType > EditionData::kTypeArrayOfString)
            for (u32 k = 0; k < kArrayLength; ++k) v.aNumbers.push_back(i + k);
        if (v.iType < EditionData::kTypeArrayOfString) v.iScalar = i;
    }
    std::vector<u8> bytes;
    std::map<std::string, PlainValue> loaded;
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so later passes write without growing it, while
        // clearing the map frees its nodes and each pass allocates them again.
        bytes.clear();
        WritePlain(table, bytes);
        loaded.clear();
        ReadPlain(bytes, loaded);
        benchmark::DoNotOptimize(loaded.size());
    }
    if (loaded.size() != kEntryCount) state.SkipWithError("entries lost");
    state.SetItemsProcessed(state.iterations() * kEntryCount);
}
BENCHMARK(BM_PlainVectorMap)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
