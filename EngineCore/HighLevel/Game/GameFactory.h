#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class Game;

// The kernel's list of loaded games. It hands out the game of a name, loading
// it on first request, and drives all games at once. It holds no reference: a
// game leaves the list when it is destroyed. Main thread only.
class GameFactory {
public:
    // Folder under the work path that holds the game files.
    static constexpr const char* kGamesFolder = "Games/";

    // An empty list.
    GameFactory();
    // Dumps the list, then destroys every game still listed.
    ~GameFactory();

    // Returns the game of that name with one more reference, or the game loaded from its file with one reference;
    // null when it cannot be loaded.
    Game* GetGame(const String& name);
    // Takes the first occurrence of the game off the list, keeping the order; false when it is not listed.
    bool RemoveGame(Game* game);
    // Destroys every listed game, whatever references remain.
    void RemoveAllGames();
    // Runs every game in list order; false when at least one failed (the others still run).
    bool RunAllGames();
    // Pauses every game.
    void PauseAllGames();
    // Resumes every game.
    void ResumeAllGames();
    // Stops every game.
    void StopAllGames();
    // Stops and runs again every game.
    void RestartAllGames();
    // Returns the number of listed games.
    u32 GetGameCount() const { return aGames.GetCount(); }
    // Returns the game at a position below the count.
    Game* GetGameAt(u32 index) const { return aGames[index]; }
    // Returns the folder that holds the game files.
    const String& GetGamesFolder() const { return oGamesFolder; }
    // Writes the list with each game's reference count to the log.
    void DumpContent() const;

private:
    GameFactory(const GameFactory&) = delete;
    GameFactory& operator=(const GameFactory&) = delete;

    Array<Game*, 0> aGames;  // in order of loading, no references
    String oGamesFolder;
};

}  // namespace EngineCore
}  // namespace Veltane
