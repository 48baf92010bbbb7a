#pragma once

#include <string>
#include <vector>

namespace Veltane {
namespace EngineCore {
class AIModel;
class Game;
}  // namespace EngineCore

namespace Test {

// A game built in code for engine-to-engine tests, free of any test framework so that the peer program runs it
// too. Its users run the model "Listener": the handler onPing(...) records its arguments, onRun runs Lua text of
// the test. Once entered, its current user stands in the scene "Hall".
class ListenerGame {
public:
    static const char kModel[];
    static const char kScene[];

    // Builds the game; a game manager attaches (and so starts) it.
    ListenerGame();
    // Releases the game and its model; the game manager must have let it go.
    ~ListenerGame();

    // Once the game is attached: opens record() in its Lua state, makes it the kernel's current game and puts the
    // current user into the scene. False when the game has no current user.
    bool Enter();
    // Runs `lua` as the body of a handler of the current user's Listener; false when it fails.
    bool Run(const std::string& lua);
    // Delivers the queued AI messages after updating the users of the current scene, as the game's frame does.
    void Flush();
    // Returns what onPing recorded since the last call, a line per call: its arguments as "1.5, 'x', true".
    static std::vector<std::string> TakeLines();

    EngineCore::Game* pGame;

private:
    ListenerGame(const ListenerGame&) = delete;
    ListenerGame& operator=(const ListenerGame&) = delete;

    EngineCore::AIModel* pModel;
};

}  // namespace Test
}  // namespace Veltane
