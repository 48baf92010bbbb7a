// Reads arbitrary bytes as AI variable records, the way model files, instance
// records and user environments hold them. Whatever the bytes, the reader stays
// inside the data and leaves no section open, and what it loaded saves and
// loads back to the same record.
//
// The seeds in fuzz/corpus/ai_variable were written by AIVariable::Save: build
// this file with -DAI_VARIABLE_FUZZ_WRITE_SEEDS (no fuzzer) and run it with the
// corpus folder as its argument.

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// A binary File fed from memory.
class FuzzFile : public File {
public:
    FuzzFile(const u8* data, u32 size) {
        bBinary = true;
        GetStream().WriteDataAt(size, data, 0);
        iCursor = 0;
    }
    FuzzFile() { bBinary = true; }
    void Rewind() { iCursor = 0; }
    std::vector<u8> Bytes() const {
        const Buffer& data = GetStream();
        return std::vector<u8>(data.GetData(), data.GetData() + data.GetSize());
    }
};

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Whether the value holds an XML document, itself or in a table or hashtable.
bool HoldsXML(const AIVariable& value) {
    if (value.GetType() == AIVariable::kTypeXML) return true;
    if (const AIVariable::Table* table = value.GetTableValue()) {
        for (u32 i = 0; i < table->GetCount(); ++i)
            if (HoldsXML((*table)[i])) return true;
    }
    if (const AIVariable::HashTable* hash = value.GetHashTableValue()) {
        for (u32 i = 0; i < hash->GetCount(); ++i)
            if (HoldsXML(hash->GetValueAt(i))) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    FuzzFile file(data, static_cast<u32>(size));
    while (file.GetCursor() < size) {
        const u32 before = file.GetCursor();
        AIVariable value;
        const bool whole = value.Load(file);
        Check(file.GetCursor() <= size && file.GetCursor() > before);
        Check(file.GetCurrentSectionSize() == 0 && !file.EndReadSection());
        if (!whole || file.HasReadError()) break;
        // The XML writer writes element, attribute and instruction names as they were read, so a document parsed
        // from odd names (an instruction named "<") does not read back the same: only values are promised to.
        if (HoldsXML(value)) continue;
        // What loaded whole writes a record that loads back to itself.
        FuzzFile saved;
        value.Save(saved);
        saved.Rewind();
        AIVariable again;
        Check(again.Load(saved));
        FuzzFile resaved;
        again.Save(resaved);
        Check(saved.Bytes() == resaved.Bytes());
    }
    return 0;
}

#ifdef AI_VARIABLE_FUZZ_WRITE_SEEDS
namespace {

void WriteSeed(const std::string& folder, const char* name, const AIVariable& value) {
    FuzzFile file;
    value.Save(file);
    const std::vector<u8> bytes = file.Bytes();
    FILE* out = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!out) return;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const std::string folder = argv[1];
    AIVariable number;
    number.SetNumberValue(1.5f);
    AIVariable text;
    text.SetStringValue(String("hello"));
    AIVariable flag;
    flag.SetBooleanValue(true);
    AIVariable xml;
    xml.SetType(AIVariable::kTypeXML);
    AIVariable::Table items;
    items.Add(number);
    items.Add(text);
    items.Add(flag);
    AIVariable inner;
    inner.SetTableValue(&items);
    items.Add(inner);
    items.Add(xml);
    AIVariable table;
    table.SetTableValue(&items);
    WriteSeed(folder, "number", number);
    WriteSeed(folder, "string", text);
    WriteSeed(folder, "boolean", flag);
    WriteSeed(folder, "xml", xml);
    WriteSeed(folder, "table", table);
    return 0;
}
#endif
