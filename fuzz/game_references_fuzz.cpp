// Reads arbitrary bytes as the additional reference sections of a game file:
// the resource references, then the object model references. The first byte
// is the game file version; the rest is the file. Whatever the bytes, the
// reader stays inside the data, keeps no empty name and no entry twice, and
// what it kept is written and read back unchanged.
//
// The seeds in fuzz/corpus/game_references were written by Game itself: build
// this file with -DGAME_REFERENCES_FUZZ_WRITE_SEEDS (no fuzzer) and run it with
// the corpus folder as its argument.

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/LowLevel/Core/File.h"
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

template <class T>
void CheckUniqueAndNamed(const Array<T>& list, const String& (*name)(const T&)) {
    for (u32 i = 0; i < list.GetCount(); ++i) {
        Check(!name(list[i]).IsEmpty());
        for (u32 j = 0; j < i; ++j) Check(!(list[i] == list[j]));
    }
}

const String& ResourceName(const ResourceRef& reference) { return reference.oName; }
const String& ModelName(const String& name) { return name; }

bool SameLists(const Game& a, const Game& b) {
    if (a.aAdditionalResourceReferences.GetCount() != b.aAdditionalResourceReferences.GetCount()) return false;
    if (a.aAdditionalObjectModelReferences.GetCount() != b.aAdditionalObjectModelReferences.GetCount()) return false;
    for (u32 i = 0; i < a.aAdditionalResourceReferences.GetCount(); ++i) {
        if (!(a.aAdditionalResourceReferences[i] == b.aAdditionalResourceReferences[i])) return false;
    }
    for (u32 i = 0; i < a.aAdditionalObjectModelReferences.GetCount(); ++i) {
        if (!(a.aAdditionalObjectModelReferences[i] == b.aAdditionalObjectModelReferences[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 16)) return 0;
    FuzzFile file(data + 1, static_cast<u32>(size - 1));
    Game* game = new Game;
    if (!game) return 0;
    const bool loaded =
        game->LoadAdditionalResourcesReferences(file, data[0]) && game->LoadAdditionalModelsReferences(file, data[0]);
    Check(file.GetCursor() <= file.GetStream().GetSize());
    CheckUniqueAndNamed(game->aAdditionalResourceReferences, ResourceName);
    CheckUniqueAndNamed(game->aAdditionalObjectModelReferences, ModelName);
    if (loaded) {
        FuzzFile saved;
        game->SaveAdditionalResourcesReferences(saved);
        game->SaveAdditionalModelsReferences(saved);
        saved.Rewind();
        Game* copy = new Game;
        if (copy) {
            Check(copy->LoadAdditionalResourcesReferences(saved, Game::kAdditionalModelsVersion));
            Check(copy->LoadAdditionalModelsReferences(saved, Game::kAdditionalModelsVersion));
            Check(SameLists(*game, *copy));
            copy->Release();
        }
    }
    game->Release();
    return 0;
}

#ifdef GAME_REFERENCES_FUZZ_WRITE_SEEDS

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    Game* game = new Game;
    FuzzFile empty;
    game->SaveAdditionalResourcesReferences(empty);
    game->SaveAdditionalModelsReferences(empty);
    game->AddAdditionalResourceReference(Resource::kTypeTexture, String("Rock"));
    game->AddAdditionalResourceReference(Resource::kTypeMesh, String("Rock"));
    game->AddAdditionalResourceReference(Resource::kTypeAIModel, String("Folder/Hero"));
    game->AddAdditionalObjectModelReference(String("Tree"));
    game->AddAdditionalObjectModelReference(String("Bush"));
    FuzzFile full;
    game->SaveAdditionalResourcesReferences(full);
    game->SaveAdditionalModelsReferences(full);
    game->Release();
    const bool saved = SaveSeed(folder + "/empty-v7", 7, empty) && SaveSeed(folder + "/full-v7", 7, full) &&
                       SaveSeed(folder + "/full-v5", 5, full) && SaveSeed(folder + "/full-v4", 4, full);
    return saved ? 0 : 1;
}

#endif
