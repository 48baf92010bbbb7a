// Reads arbitrary bytes as the engine file header every resource, game, scene
// and model file begins with. Whatever the bytes, the reader stays inside the
// data, and a header it accepts is one the engine writes back byte for byte.
//
// The seeds in fuzz/corpus/resource_header were written by the engine's own
// header writer: build this file with -DRESOURCE_HEADER_FUZZ_WRITE_SEEDS (no
// fuzzer) and run it with the corpus folder as its argument.

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Veltane::EngineCore;

namespace {

// Bytes of a whole header: the magic's length, the three magic characters, the version.
const u32 kHeaderSize = 8;

// A binary File over bytes held in memory, as a loader sees a file it opened.
class MemoryFile : public File {
public:
    MemoryFile() { bBinary = true; }
    MemoryFile(const uint8_t* data, size_t size) : MemoryFile() {
        if (size) GetStream().WriteDataAt(static_cast<u32>(size), data, 0);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    MemoryFile input(data, size);
    u8 kind = 0, version = 0;
    if (!Resource::ReadFileHeader(input, kind, version)) return 0;
    if (size < kHeaderSize || input.GetCursor() != kHeaderSize) std::abort();
    if (kind < Resource::kHeaderKindP || kind > Resource::kHeaderKindX) std::abort();
    MemoryFile output;
    Resource::WriteFileHeader(output, kind, version);
    if (output.GetStream().GetSize() != kHeaderSize || std::memcmp(output.GetStream().GetData(), data, kHeaderSize))
        std::abort();
    return 0;
}

#ifdef RESOURCE_HEADER_FUZZ_WRITE_SEEDS

namespace {

bool SaveSeed(const std::string& path, const MemoryFile& file) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const Buffer& bytes = file.GetStream();
    const bool written = std::fwrite(bytes.GetData(), 1, bytes.GetSize(), f) == bytes.GetSize();
    return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    struct Seed {
        const char* pName;
        u8 iKind;
        u8 iVersion;
        bool bBody;
    };
    const Seed seeds[] = {
        {"kind1", Resource::kHeaderKindP, 0, false},
        {"kind2", Resource::kHeaderKindI, 7, false},
        {"kind3-body", Resource::kHeaderKindX, 255, true},
    };
    for (const Seed& seed : seeds) {
        MemoryFile file;
        Resource::WriteFileHeader(file, seed.iKind, seed.iVersion);
        if (seed.bBody) file << String("Rock") << 42u;
        if (!SaveSeed(folder + "/" + seed.pName, file)) {
            std::fprintf(stderr, "cannot write %s\n", seed.pName);
            return 1;
        }
    }
    return 0;
}

#endif
