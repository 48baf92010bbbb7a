// Reads arbitrary bytes as the options section of a game file, with devices
// and a renderer in the kernel so that every option that is read is also
// applied. The first byte is the game file version; the rest is the file.
// Whatever the bytes, the reader stays inside the data and leaves no section
// open, and every option it applies lands in one of the 32 slots.
//
// The seeds in fuzz/corpus/game_options were written by Game itself: build this
// file with -DGAME_OPTIONS_FUZZ_WRITE_SEEDS (no fuzzer) and run it with the
// corpus folder as its argument.

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SaveSeed;

namespace {

void CheckOption(Game*, u32 option, u32, void*) { Check(option < Game::kOptionCount); }

// The devices the options drive, installed in the kernel for the process's life.
struct Devices {
    Devices() {
        oGFXDevice.oCaps.iMaxAnisotropy = 8;
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = &oGFXDevice;
        kernel->pINPDevice = &oINPDevice;
        kernel->pSNDDevice = &oSNDDevice;
        kernel->pMainRenderer = &oRenderer;
    }
    GFXDevice oGFXDevice;
    INPDevice oINPDevice;
    SNDDevice oSNDDevice;
    Renderer oRenderer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Devices devices;
    if (size == 0 || size > (1u << 16)) return 0;
    FuzzFile file(data + 1, static_cast<u32>(size - 1));
    Game* game = new Game;
    if (!game) return 0;
    game->SetOptionCallback(CheckOption, nullptr);
    game->LoadOptionsData(file, data[0]);
    Check(file.GetCursor() <= file.GetStream().GetSize());
    Check(!file.EndReadSection());
    game->Release();
    return 0;
}

#ifdef GAME_OPTIONS_FUZZ_WRITE_SEEDS

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    Game* game = new Game;
    FuzzFile defaults;
    game->SaveOptionsData(defaults);
    // Every applied option at a value of its own, invalid shadow values included.
    const u32 values[][2] = {{1, 4}, {4, 3}, {11, 1}, {12, 2}, {16, 7}, {17, 300}, {19, 2}, {21, 0}};
    for (const auto& v : values) game->SetOption(v[0], v[1], false);
    FuzzFile changed;
    game->SaveOptionsData(changed);
    game->Release();
    const bool saved = SaveSeed(folder + "/defaults-v12", 12, defaults) &&
                       SaveSeed(folder + "/changed-v13", 13, changed) && SaveSeed(folder + "/changed-v11", 11, changed);
    return saved ? 0 : 1;
}

#endif
