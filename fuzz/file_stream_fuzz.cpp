// Reads arbitrary bytes through the File stream as a loader would: numbers,
// strings, bounded strings, vectors, waves, times, nested sections, raw and
// compressed blocks. The data drives its own reading: each step first reads an
// operation byte, then the value that operation names. Whatever the bytes, no
// read may leave the data and the cursor must stay inside it.
//
// The seeds in fuzz/corpus/file_stream were written by File itself: build this
// file with -DFILE_STREAM_FUZZ_WRITE_SEEDS (no fuzzer) and run it with the
// corpus folder as its argument.

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Wave.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// The first byte of an input: bit 0 binary, bit 1 skip separators, bit 2 use " \n" as separators.
const u8 kModeBinary = 1;
const u8 kModeSkipSeparators = 2;
const u8 kModeSeparators = 4;

// Largest block a step asks for: bounds the fuzzer's own buffers, not the reader's.
const u32 kMaxBlockSize = 1u << 16;
// Enough steps for deep nesting, few enough to stay fast.
const u32 kMaxSteps = 4096;

enum Operation : u8 {
    kOpU8,
    kOpS16,
    kOpU32,
    kOpFloat,
    kOpString,
    kOpSecureString,
    kOpVector2,
    kOpVector3,
    kOpQuaternion,
    kOpWave,
    kOpFileTime,
    kOpBeginSection,
    kOpEndSection,
    kOpRawBlock,
    kOpCompressedBlock,
    kOpSectionSize,
    kOpCount
};

// A File fed from memory.
class FuzzFile : public File {
public:
    FuzzFile(const u8* data, u32 size, u8 mode) {
        bBinary = (mode & kModeBinary) != 0;
        bSkipSeparators = (mode & kModeSkipSeparators) != 0;
        if (mode & kModeSeparators) oSeparators = " \n";
        GetStream().WriteDataAt(size, data, 0);
        iCursor = 0;
    }
    void SetBinary(bool binary) { bBinary = binary; }
};

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void RunStep(FuzzFile& file, u8 op, std::vector<u8>& block) {
    switch (op % kOpCount) {
        case kOpU8: { unsigned char v; file >> v; break; }
        case kOpS16: { short v; file >> v; break; }
        case kOpU32: { unsigned int v; file >> v; break; }
        case kOpFloat: { float v; file >> v; break; }
        case kOpString: {
            String s;
            file >> s;
            Check(s.GetLength() <= file.GetStream().GetSize());
            break;
        }
        case kOpSecureString: {
            String s;
            file.GetSecureString(s, op);
            break;
        }
        case kOpVector2: { Vector2 v; file >> v; break; }
        case kOpVector3: { Vector3 v; file >> v; break; }
        case kOpQuaternion: { Quaternion v; file >> v; break; }
        case kOpWave: { Wave v; file >> v; break; }
        case kOpFileTime: { FileUtils::FileTime v; file >> v; break; }
        case kOpBeginSection: file.BeginReadSection(); break;
        case kOpEndSection: file.EndReadSection(); break;
        case kOpRawBlock: {
            unsigned short size = 0;
            file >> size;
            block.assign(size, 0);
            file.ReadBuffer(block.data(), 1, size);
            break;
        }
        case kOpCompressedBlock: {
            unsigned short elementSize = 0, count = 0;
            file >> elementSize >> count;
            const u32 size = static_cast<u32>(elementSize % 8 + 1) * count;
            if (size > kMaxBlockSize) break;
            block.assign(size, 0xAA);
            file.ReadCompressedBuffer(block.data(), elementSize % 8 + 1, count);
            break;
        }
        case kOpSectionSize: (void)file.GetCurrentSectionSize(); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    FuzzFile file(data + 1, static_cast<u32>(size - 1), data[0]);
    std::vector<u8> block;
    for (u32 step = 0; step < kMaxSteps && file.GetCursor() < file.GetStream().GetSize(); ++step) {
        unsigned char op = 0;
        file >> op;
        RunStep(file, op, block);
        Check(file.GetCursor() <= file.GetStream().GetSize());
    }
    // Closing every section still open must stay inside the data.
    while (file.EndReadSection()) Check(file.GetCursor() <= file.GetStream().GetSize());
    return 0;
}

#ifdef FILE_STREAM_FUZZ_WRITE_SEEDS

namespace {

// A File that writes a seed: the mode byte, then operation bytes and values.
class SeedFile : public File {
public:
    explicit SeedFile(bool binary) {
        bBinary = binary;
        const unsigned char mode = binary ? kModeBinary : kModeSeparators | kModeSkipSeparators;
        GetStream().WriteDataAt(1, &mode, 0);
        iCursor = 1;
    }
    void Op(Operation op) {
        const unsigned char byte = static_cast<unsigned char>(op);
        WriteBytes(&byte, 1);
    }
    bool Save(const std::string& path) const {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool written = std::fwrite(GetStream().GetData(), 1, GetStream().GetSize(), f) == GetStream().GetSize();
        return std::fclose(f) == 0 && written;
    }
};

void WriteScalars(SeedFile& f) {
    f.Op(kOpU8);
    f << static_cast<unsigned char>(200);
    f.Op(kOpS16);
    f << static_cast<short>(-2);
    f.Op(kOpU32);
    f << 258u;
    f.Op(kOpFloat);
    f << 1.0f;
    f.Op(kOpString);
    f << String("abc");
    f.Op(kOpString);
    f << String();
    f.Op(kOpSecureString);  // a bound of kOpSecureString: the name is longer
    f << String("too long for the bound");
}

void WriteComposites(SeedFile& f) {
    Wave wave;
    wave.iType = Wave::kWaveTypeSinus;
    wave.fAmplitude = 2.0f;
    f.Op(kOpVector2);
    f << Vector2(1.0f, 2.0f);
    f.Op(kOpVector3);
    f << Vector3(1.0f, 2.0f, 3.0f);
    f.Op(kOpQuaternion);
    f << Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    f.Op(kOpWave);
    f << wave;
    f.Op(kOpFileTime);
    f << FileUtils::FileTime{2009, 1, 0, 1, 0, 0, 0, 0};
}

void WriteSections(SeedFile& f) {
    f.Op(kOpBeginSection);
    f.BeginWriteSection();
    f.Op(kOpU32);
    f << 7u;
    f.Op(kOpBeginSection);
    f.BeginWriteSection();
    f.Op(kOpString);
    f << String("inner");
    f.Op(kOpEndSection);
    f.EndWriteSection();
    f.Op(kOpSectionSize);
    f.Op(kOpEndSection);
    f.EndWriteSection();
}

void WriteBlocks(SeedFile& f) {
    std::vector<u8> raw(100);
    for (u32 i = 0; i < raw.size(); ++i) raw[i] = static_cast<u8>(i % 7);
    f.Op(kOpRawBlock);
    f << static_cast<unsigned short>(raw.size());
    f.WriteBuffer(raw.data(), 1, static_cast<u32>(raw.size()));
    f.Op(kOpCompressedBlock);
    // Element size 4 is stored as 3 (the reader adds one), 25 elements.
    f << static_cast<unsigned short>(3) << static_cast<unsigned short>(25);
    f.WriteCompressedBuffer(raw.data(), 4, 25);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    struct Seed {
        const char* name;
        bool binary;
        void (*write)(SeedFile&);
    };
    const Seed seeds[] = {{"scalars", true, WriteScalars},   {"composites", true, WriteComposites},
                          {"sections", true, WriteSections}, {"blocks", true, WriteBlocks},
                          {"text", false, WriteComposites}};
    for (const Seed& seed : seeds) {
        SeedFile f(seed.binary);
        seed.write(f);
        if (!f.Save(folder + "/" + seed.name)) return 1;
    }
    return 0;
}

#endif
