/*
 * Finds games by name in a plain array, loads the missing ones, and passes run, pause, resume,
 * stop and restart on to the listed games in turn. The array holds bare pointers, so lifetime
 * rests with the reference counts: GetGame gives its caller a reference, and the release that
 * destroys a game also takes its entry off the array. RemoveAllGames relies on that link, as it
 * loops until the array is empty.
 */
#include "EngineCore/HighLevel/Game/GameFactory.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSeparator = "========================";

}  // namespace

GameFactory::GameFactory() : oGamesFolder(kGamesFolder) {}

GameFactory::~GameFactory() {
    // Dumped before the removal, so that the log still shows which games were left and how many
    // references each had.
    DumpContent();
    RemoveAllGames();
    oGamesFolder.Empty();
    aGames.RemoveAll(true);
}

Game* GameFactory::GetGame(const String& name) {
    for (u32 i = 0; i < aGames.GetCount(); ++i) {
        if (aGames[i]->oName == name) {
            // The caller owes one Release for each successful call, whether the game was found
            // here or loaded below.
            aGames[i]->AddRef();
            return aGames[i];
        }
    }
    Game* game = new Game;
    if (!game) {
        Log::Error(kLogCategoryGame, "Not enougth memory to allocate Game");
        return nullptr;
    }
    game->oName = name;
    // Not listed yet, so a failed game's destructor finds nothing to remove.
    if (!game->Load()) {
        game->Release();
        return nullptr;
    }
    if (aGames.Add(game) == Array<Game*, 0>::kInvalidIndex) {
        game->Release();
        return nullptr;
    }
    // The reference from construction passes to the caller; the list adds none of its own.
    return game;
}

bool GameFactory::RemoveGame(Game* game) {
    for (u32 i = 0; i < aGames.GetCount(); ++i) {
        if (aGames[i] == game) {
            // Only the entry goes: the game is not released here, since it may already be inside
            // its destructor.
            aGames.RemoveAt(i, 1);
            return true;
        }
    }
    return false;
}

void GameFactory::RemoveAllGames() {
    // Each release that destroys the game takes it off the list through its destructor; one that does not only
    // drops a holder's reference, and the same game comes round again.
    while (aGames.GetCount()) aGames[0]->Release();
}

bool GameFactory::RunAllGames() {
    bool result = true;
    for (u32 i = 0; i < aGames.GetCount(); ++i) {
        if (!aGames[i]->Run()) result = false;
    }
    return result;
}

void GameFactory::PauseAllGames() {
    for (u32 i = 0; i < aGames.GetCount(); ++i) aGames[i]->Pause();
}

void GameFactory::ResumeAllGames() {
    for (u32 i = 0; i < aGames.GetCount(); ++i) aGames[i]->Resume();
}

void GameFactory::StopAllGames() {
    for (u32 i = 0; i < aGames.GetCount(); ++i) aGames[i]->Stop();
}

void GameFactory::RestartAllGames() {
    for (u32 i = 0; i < aGames.GetCount(); ++i) {
        // Each game is stopped and run again before the next one is touched.
        aGames[i]->Stop();
        aGames[i]->Run();
    }
}

void GameFactory::DumpContent() const {
    Log::Message(kLogCategoryNone, kSeparator);
    Log::Message(kLogCategoryNone, "Dumping Game Factory :");
    Log::Message(kLogCategoryNone, kSeparator);
    Log::MessageF(kLogCategoryNone, "Games (%d) :", static_cast<int>(aGames.GetCount()));
    for (u32 i = 0; i < aGames.GetCount(); ++i) {
        const Game* game = aGames[i];
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%d)", game->oName.IsEmpty() ? "Unknown" : game->oName.CStr(),
                      static_cast<int>(game->GetRefCount()));
    }
    Log::Message(kLogCategoryNone, kSeparator);
}

}  // namespace EngineCore
}  // namespace Veltane
