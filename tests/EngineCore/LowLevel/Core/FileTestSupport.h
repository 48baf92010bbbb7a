#pragma once

#include "EngineCore/LowLevel/Core/File.h"

#include <string>
#include <vector>

namespace FileTest {

using namespace Veltane::EngineCore;

// A File worked in memory only: the tests set its mode and feed or rewind its
// data without going through the disk.
class MemoryFile : public File {
public:
    explicit MemoryFile(bool binary) { bBinary = binary; }

    // Puts the cursor back at the start, as a fresh load would.
    void Rewind() { iCursor = 0; }
    // Replaces the data by `bytes` and rewinds.
    void Load(const std::vector<u8>& bytes) {
        GetStream().SetDataSize(0);
        GetStream().WriteDataAt(static_cast<u32>(bytes.size()), bytes.data(), 0);
        iCursor = 0;
        bReadError = 0;
    }
    // Replaces the data by a text and rewinds.
    void Load(const std::string& text) { Load(std::vector<u8>(text.begin(), text.end())); }
    // Sets the text-token rule a load would take.
    void SetSeparators(const char* separators, bool skip) {
        oSeparators = separators;
        bSkipSeparators = skip;
    }

    // Returns the data.
    std::vector<u8> Bytes() const {
        const Buffer& data = GetStream();
        return std::vector<u8>(data.GetData(), data.GetData() + data.GetSize());
    }
    // Returns the data as text.
    std::string Text() const {
        const Buffer& data = GetStream();
        return std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
    }
};

}  // namespace FileTest
