#pragma once

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/API/AIScriptAPI.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"

#include "EngineCore/HighLevel/AI/AIStackTestSupport.h"

#include <set>
#include <utility>
#include <string>
#include <vector>

struct lua_State;

namespace ScriptAPITest {

using namespace Veltane::EngineCore;

// A game built in code for testing script packages, with the kernel's registry of every package opened in its
// Lua state:
// - a local user (the current one) and a remote user, each running the user model "UserAI";
// - a loaded scene holding an object that runs the object model "ObjectAI";
// - both models have one variable of each of the eight kinds (kVariableNames) and a second table, a handler
//   "onProbe" and a state
//   "Probed" whose enter script reports through probe, and a handler that runs the test's Lua text.
// Lua text runs as a real handler of either model. The global function probe(...) (not a package) records its
// arguments with their kinds. The harness captures the log, records the host calls the kernel makes, and steps
// AI message frames on a clock the test controls. Free of any test framework, so fuzz targets use it too.
class Harness {
public:
    // The users' IDs.
    static constexpr u32 kLocalUserID = 1;
    static constexpr u32 kRemoteUserID = 2;
    // The scene object's ID.
    static constexpr u32 kObjectID = 7;
    // The variables of both models, in the order of the kinds nil, number, string, boolean, table, object,
    // hashtable and xml.
    static const char* const kVariableNames[8];
    // A second table variable of both models.
    static const char* const kOtherTableName;

    // Builds the game and makes it the kernel's current game.
    Harness();
    // Takes everything down and leaves the kernel as it found it.
    ~Harness();

    // Runs `text` as the body of a handler of the object's AI (function(...) text end); false when it does not
    // compile or raises an error.
    bool RunOnObject(const std::string& text);
    // The same on the local user's AI.
    bool RunOnUser(const std::string& text);
    // Runs `text` as a command outside any AI instance.
    bool RunCommand(const std::string& text);
    // Ages the delayed AI messages by `seconds`, then flushes the queue once.
    void Step(float seconds);

    // Returns what probe recorded since the last call, one line per call, and forgets it. Each argument reads:
    // nil, true, false, a number (%.9g), a string in quotes, a handle as h<type>#<key> (h<type>#<key>:gone when
    // its thing was freed, h?#<key> for a key the handle table does not hold), or a Lua type name.
    std::vector<std::string> TakeProbes();
    // Returns the host calls recorded so far, as "name(arguments)".
    static std::vector<std::string>& ClientCalls();

    // Calls every function of every registered package inside a handler of the object's AI, with no arguments,
    // nils, stale, foreign and destroyed handles, NaN, -1, 2^32, +-1e300, a long hostile string and a table.
    // Returns what broke a rule: a Lua error outside the functions allowed to raise one, a function that
    // returned different result counts, or a function of a scene-side package whose result count is not the
    // number of names in its record's returns text.
    std::vector<std::string> Sweep();
    // Returns whether a function ("package.name") may raise a Lua error: ai.set, its alias and Lua's own string
    // functions.
    static bool MayRaise(const std::string& function);

    // Returns the object's instance of ObjectAI.
    AIInstance* ObjectInstance() const;
    // Returns the local user's instance of UserAI.
    AIInstance* UserInstance() const;
    // Returns a variable of an instance by name, or null.
    static AIVariable* Variable(AIInstance* instance, const char* name);
    // Returns the Lua state of the game.
    lua_State* State() const;

    AIScriptAPI oAPI;
    SceneFactory oScenes;
    // Things of further kinds (handle type, pointer) that the sweep hands out beside its own; the test keeps them.
    std::vector<std::pair<u32, void*>> aSweepHandles;
    Game* pGame;
    Scene* pScene;
    Object* pObject;
    GamePlayer* pLocalUser;
    GamePlayer* pRemoteUser;
    AIModel* pObjectModel;
    AIModel* pUserModel;
    AIStackTest::LogLines oLog;

private:
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Makes a model with the eight variables, the probe handler and state, and the handler that runs test text.
    AIModel* BuildModel(const char* name);
    // Makes a user with an instance of the user model.
    GamePlayer* BuildUser(u32 id, bool local);
    // Installs the recording host callbacks.
    void InstallClientCallbacks();
    // Runs `text` through the instance's run handler.
    bool RunOn(AIInstance* instance, const std::string& text);
    // Opens the global helpers in the Lua state.
    void OpenGlobals();

    AIScriptAPI* pPreviousAPI;
    AIStackTest::Models oModels;
};

}  // namespace ScriptAPITest
