// The player program's start-up reads a configuration file that users and
// other programs write, and a command line. The bytes are both: the whole
// input as the file, and its NUL-separated parts as the words.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ClientCore/Player/Host/PlayerHost.h"

using Veltane::ClientCore::PlayerHost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlayerHost::Settings settings;
    if (size) {
        FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
        if (!file) return 0;
        PlayerHost::GetConfigResolution(file, settings);
        fclose(file);
    }

    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<const char*> words;
    for (size_t start = 0; start < text.size();) {
        words.push_back(text.c_str() + start);
        start += strlen(text.c_str() + start) + 1;
    }
    if (!PlayerHost::ParseOptions(int(words.size()), words.data(), settings)) return 0;
    if (settings.iMode < PlayerHost::kModePlayer || settings.iMode > PlayerHost::kModeAbout) __builtin_trap();
    if (!settings.bHasPack && !settings.sPack.empty()) __builtin_trap();
    const PlayerHost::Rect rect = PlayerHost::ComputeWindowRect(1024, 768, settings.iWindowWidth, settings.iWindowHeight);
    if (settings.iWindowWidth == 0 && rect.iRight - rect.iLeft != 512) __builtin_trap();
    return 0;
}
