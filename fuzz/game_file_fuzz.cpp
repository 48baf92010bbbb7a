// Reads arbitrary bytes as a whole game file: the engine file header, then
// the body of the version it names, as Game::Load reads a file it opened.
// Whatever the bytes, the reader stays inside the data; a game it accepts is
// written, read back and written again, and both writings are the same bytes.
//
// Main AI and object model names are not looked up (no resource or object
// model factory is installed), so no input reaches the disk; scenes are
// referenced through a scene factory.
//
// The seeds in fuzz/corpus/game_file are written by Game::Save through
// fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

// Writes the game as a whole file of the current version.
void WriteGame(Game* game, u8 kind, FuzzFile& out) {
    Resource::WriteFileHeader(out, kind, Game::kGameFileVersion);
    game->Save(out);
    out.Rewind();
}

// Reads a whole file into the game; false when the header or the body is refused.
bool ReadGame(Game* game, FuzzFile& in, u8& kind) {
    u8 version = 0;
    if (!Resource::ReadFileHeader(in, kind, version)) return false;
    const bool loaded = game->Load(in, version);
    Check(in.GetCursor() <= in.GetStream().GetSize());
    return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static SceneFactory* scenes = [] {
        Crc32::Init();
        SceneFactory* factory = new SceneFactory;
        Kernel::GetInstance()->pSceneFactory = factory;
        return factory;
    }();
    (void)scenes;

    FuzzFile file(data, static_cast<u32>(size));
    Game* game = new Game;
    if (!game) return 0;
    u8 kind = 0;
    if (ReadGame(game, file, kind)) {
        FuzzFile first;
        WriteGame(game, kind, first);
        Game* copy = new Game;
        if (copy) {
            u8 copyKind = 0;
            Check(ReadGame(copy, first, copyKind));
            Check(copyKind == kind);
            FuzzFile second;
            WriteGame(copy, copyKind, second);
            Check(SameBytes(first, second));
            copy->Release();
        }
    }
    game->Release();
    return 0;
}
