// Configuration files are written by users and by other programs. Any bytes
// must load into at most the table's 64 entries, and the table must save and
// load again within the same bound.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ClientCore/Engine/Config.h"

using Veltane::ClientCore::Config;
using Veltane::EngineCore::String;
using Veltane::EngineCore::s32;

namespace {

// One file per process, reused by every input and removed at exit; in memory where the system offers it,
// since each input writes and reads it several times.
std::string sInputPath;

void RemoveInput() { unlink(sInputPath.c_str()); }

const std::string& InputPath() {
    if (sInputPath.empty()) {
        std::string name = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        name += "/veltane-config-fuzz-XXXXXX";
        const int descriptor = mkstemp(&name[0]);
        if (descriptor < 0) return sInputPath;
        close(descriptor);
        sInputPath = name;
        atexit(RemoveInput);
    }
    return sInputPath;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (InputPath().empty()) return 0;
    FILE* file = fopen(InputPath().c_str(), "wb");
    if (!file) return 0;
    if (size) fwrite(data, 1, size, file);
    fclose(file);

    s32 value = 0;
    {
        Config config(true, String(InputPath().c_str()));
        if (config.GetEntryCount() < 0 || config.GetEntryCount() > Config::kMaxEntries) __builtin_trap();
        config.GetIntValue(String("RenderLevel"), value);
        config.SetIntValue(String("RenderLevel"), value);
        config.Save();
    }
    Config reread(true, String(InputPath().c_str()));
    if (reread.GetEntryCount() > Config::kMaxEntries) __builtin_trap();
    return 0;
}
