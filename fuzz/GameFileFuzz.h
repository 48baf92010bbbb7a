#pragma once

// What the fuzz targets of the game file's sections share: a binary File fed
// from memory, and the writer of a seed (the version byte, then the file).

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace GameFileFuzz {

using namespace Veltane::EngineCore;

// A binary File fed from memory.
class FuzzFile : public File {
public:
    FuzzFile(const u8* data, u32 size) {
        bBinary = true;
        GetStream().WriteDataAt(size, data, 0);
        iCursor = 0;
    }
    FuzzFile() { bBinary = true; }
    // Puts the cursor back at the start, as a fresh load would.
    void Rewind() { iCursor = 0; }
};

// Stops the run, as a finding, when a property the target checks does not hold.
inline void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Returns whether two files hold the same bytes.
inline bool SameBytes(const File& a, const File& b) {
    const Buffer& x = a.GetStream();
    const Buffer& y = b.GetStream();
    return x.GetSize() == y.GetSize() && std::memcmp(x.GetData(), y.GetData(), x.GetSize()) == 0;
}

// Writes a seed: the game file version, then the bytes of the file.
inline bool SaveSeed(const std::string& path, u8 version, const File& file) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const Buffer& bytes = file.GetStream();
    const bool written = std::fputc(version, f) != EOF &&
                         std::fwrite(bytes.GetData(), 1, bytes.GetSize(), f) == bytes.GetSize();
    return std::fclose(f) == 0 && written;
}

}  // namespace GameFileFuzz
