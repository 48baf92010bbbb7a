// The pack reader on arbitrary files: checking, loading with the game-name
// search, and every kind of read of every entry, whole and in windows, on the
// main thread's path and the worker's.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

using namespace Veltane::EngineCore;

namespace {

// The one file every input is written to, removed at exit.
struct Scratch {
    std::string sPath;
    FileManager oManager;
    Buffer oOut;

    Scratch() {
        Crc32::Init();
        const char* base = getenv("TMPDIR");
        sPath = std::string(base && *base ? base : "/tmp") + "/pak_file_fuzzXXXXXX";
        const int descriptor = mkstemp(&sPath[0]);
        if (descriptor >= 0) close(descriptor);
        oOut.Reserve(FileManager::kPackReadBufferSize);
    }
    ~Scratch() { remove(sPath.c_str()); }
};

void ReadEveryEntry(PakFile& pak, Buffer& out) {
    for (u32 i = 0; i < pak.GetEntryCount(); ++i) {
        const String name = pak.GetEntryAt(i).sName;
        Buffer whole;
        u32 realSize = 0;
        pak.OpenFile(name, &whole, realSize, 0, 0);
        Buffer window;
        pak.OpenFile(name, &window, realSize, 0, 5000);
        pak.OpenFile(name, &window, realSize, 4097, 100);
        pak.GetCRCFile(name);
        PakFile::StaticName staticName;
        staticName.Set(name.GetLength(), name.GetBuffer());
        pak.StaticOpenFile(staticName, &out, 0, 0);
        pak.StaticOpenFile(staticName, &out, 0, 64);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    FILE* file = fopen(scratch.sPath.c_str(), "wb");
    if (!file) return 0;
    const bool written = size == 0 || fwrite(data, 1, size, file) == size;
    if (fclose(file) != 0 || !written) return 0;

    const String path(scratch.sPath.c_str());
    PakFile::IsValid(path, false, 0);
    PakFile* pak = new PakFile;
    String gameName("Games/");
    if (pak->LoadPakFile(path, false, &gameName, "gam", 0)) {
        pak->SetUsePakSystem(true);
        scratch.oManager.AddPakFile(pak);
        ReadEveryEntry(*pak, scratch.oOut);
    }
    // Destroying the pack takes it off the manager's list.
    delete pak;
    return 0;
}
