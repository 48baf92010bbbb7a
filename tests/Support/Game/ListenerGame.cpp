/*
 * Builds a small game whose AI model has two Lua handlers, and lets a test drive them and read
 * back what they recorded. onPing passes its arguments to the host function record, which adds a
 * line to a shared list; onRun calls a global function that Run fills with the test's Lua text.
 * Enter comes before both, as it registers record and sets up the current player's scene.
 */
#include "Support/Game/ListenerGame.h"

#include <cstdio>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/HighLevel/AI/AIStackTestSupport.h"

namespace Veltane {
namespace Test {

using namespace EngineCore;

namespace {

const char kRunGlobal[] = "__listener_run";

// One list for the whole process: Lua calls Record as a plain C function, with no ListenerGame to
// write to.
std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}

// record(...): one line of its arguments.
int Record(lua_State* state) {
    std::string line;
    char number[32];
    for (int i = 1; i <= lua_gettop(state); ++i) {
        if (i > 1) line += ", ";
        switch (lua_type(state, i)) {
            case LUA_TNUMBER:
                // Nine significant digits tell any two floats apart, while 1.5 still prints as
                // 1.5.
                std::snprintf(number, sizeof(number), "%.9g", lua_tonumber(state, i));
                line += number;
                break;
            case LUA_TSTRING:
                line += std::string("'") + lua_tostring(state, i) + "'";
                break;
            case LUA_TBOOLEAN:
                line += lua_toboolean(state, i) ? "true" : "false";
                break;
            default:
                line += luaL_typename(state, i);
        }
    }
    Lines().push_back(line);
    return 0;
}

AIInstance* CurrentInstance(const Game* game) {
    GamePlayer* player = game->GetCurrentPlayer();
    AIController* controller = player ? player->GetAIController() : nullptr;
    return controller && controller->GetAIInstanceCount() ? controller->GetAIInstanceAt(0) : nullptr;
}

}  // namespace

const char ListenerGame::kModel[] = "Listener";
const char ListenerGame::kScene[] = "Hall";

ListenerGame::ListenerGame() : pGame(new Game), pModel(nullptr) {
    Crc32::Init();
    Lines().clear();
    pGame->oName = "Listening";
    AIModel::Create(pModel);
    pModel->SetName(String(kModel));
    const std::string lua = AIStackTest::Models::LuaName(pModel);
    AIStackTest::Models::HandlerScript(
        pModel, "onPing",
        AIStackTest::Models::Member(pModel, "_Handler_onPing", "function " + lua + ".onPing(...) record(...) end"));
    AIStackTest::Models::HandlerScript(
        pModel, "onRun",
        AIStackTest::Models::Member(pModel, "_Handler_onRun",
                                    "function " + lua + ".onRun(...) return " + kRunGlobal + "(...) end"));
    pGame->AddPlayerMainAIModel(pModel);
}

ListenerGame::~ListenerGame() {
    // The kernel must not go on pointing at a game that is being released; another current game is
    // left alone.
    if (Kernel::GetInstance()->pCurrentGame == pGame) Game::ClearKernelCurrentGame();
    pGame->Release();
    pModel->Release();
}

bool ListenerGame::Enter() {
    lua_register(pGame->pAIStack->GetLuaState(), "record", Record);
    pGame->MakeKernelCurrentGame();
    if (!CurrentInstance(pGame)) return false;
    pGame->AddReferencedScene(String(kScene), 0);
    const Game::SceneRef* reference = pGame->oReferencedScenes.Get(Crc32::Compute(kScene));
    if (!reference || !reference->pScene) return false;
    reference->pScene->iFlags |= Scene::kFlagLoaded;
    pGame->SetCurrentPlayerScene(reference->pScene);
    return true;
}

bool ListenerGame::Run(const std::string& lua) {
    AIInstance* instance = CurrentInstance(pGame);
    // The line break before "end" keeps a trailing "--" comment in the text from swallowing it.
    // The function is a global, so each Run replaces the body while onRun stays as built.
    const std::string set = std::string(kRunGlobal) + "=function(...) " + lua + "\nend";
    // The handler is not called when RunCommand fails, or the body of an earlier Run would run
    // instead.
    return instance && pGame->pAIStack->RunCommand(set.c_str()) && instance->CallHandler("onRun", 0, nullptr);
}

void ListenerGame::Flush() {
    // As in the game's frame: the users of the current scene first (the session may have renamed the local one).
    pGame->UpdateCurrentPlayerScenePlayerList();
    pGame->pMessageManager->FlushAIMessages();
}

std::vector<std::string> ListenerGame::TakeLines() {
    // The swap leaves the shared list empty, so each line is returned once.
    std::vector<std::string> lines;
    lines.swap(Lines());
    return lines;
}

}  // namespace Test
}  // namespace Veltane
