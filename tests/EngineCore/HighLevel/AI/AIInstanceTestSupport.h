#pragma once

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

#include "../Game/GameWorldTestSupport.h"
#include "AIStackTestSupport.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace AIInstanceTest {

using namespace Veltane::EngineCore;
using AIStackTest::Models;

using GameWorldTest::Number;

// What the scripts recorded through test.log, one entry per call.
inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// What test.act hands to C++: the test's action for that text.
inline std::function<void(const std::string&)>& Action() {
    static std::function<void(const std::string&)> action;
    return action;
}

// The "test" package: log(...) records its arguments joined by spaces; act(text) runs the test's action;
// running() answers the Lua name of the running instance's model, or "none"; fail() raises an error.
inline AIStackTest::TablePackage& TestPackage() {
    static AIStackTest::TablePackage package(
        "test",
        {AIStackTest::Function("log",
                               [](lua_State* s) {
                                   std::string line;
                                   for (int i = 1; i <= lua_gettop(s); ++i) {
                                       const char* text = lua_tostring(s, i);
                                       line += std::string(i > 1 ? " " : "") + (text ? text : luaL_typename(s, i));
                                   }
                                   Calls().push_back(line);
                                   return 0;
                               }),
         AIStackTest::Function("act",
                               [](lua_State* s) {
                                   const char* text = lua_tostring(s, 1);
                                   if (Action()) Action()(text ? text : "");
                                   return 0;
                               }),
         AIStackTest::Function("running",
                               [](lua_State* s) {
                                   AIInstance* running = AIInstance::GetRunningInstance();
                                   lua_pushstring(s, running ? running->GetModel()->GetLuaName().CStr() : "none");
                                   return 1;
                               }),
         AIStackTest::Function("fail", [](lua_State* s) { return luaL_error(s, "failed on purpose"); })});
    return package;
}

// A game being processed by the kernel, whose AI stack has the test package, and models whose members record.
struct AIWorld {
    AIWorld() {
        Crc32::Init();
        Calls().clear();
        Action() = nullptr;
        Kernel* kernel = Kernel::GetInstance();
        kernel->pSceneFactory = &oScenes;
        pGame = new Game;
        kernel->pCurrentGame = pGame;
        oAPI.RegisterPackage(&TestPackage());
        pGame->pAIStack->LoadAPI(&oAPI);
    }
    ~AIWorld() {
        Action() = nullptr;
        Kernel* kernel = Kernel::GetInstance();
        kernel->pCurrentGame = nullptr;
        pGame->Release();
        kernel->pSceneFactory = nullptr;
    }

    // A model whose handlers and state scripts log "<name>.<member>" followed by their arguments; `act` lists the
    // members that then call test.act with that text, `fail` those that then raise an error.
    AIModel* Recording(const std::string& name, std::initializer_list<const char*> handlers,
                       std::initializer_list<const char*> states, const char* initial = "",
                       std::initializer_list<const char*> act = {}, std::initializer_list<const char*> fail = {}) {
        AIModel* model = oModels.Model(name);
        for (const char* handler : handlers) {
            Models::HandlerScript(model, handler, Member(model, std::string("_Handler_") + handler, handler, act, fail));
        }
        for (const char* state : states) {
            AIState record;
            const std::string base = std::string(state);
            Script* scripts[3] = {Member(model, "_State_" + base + "_onEnter", base + "_onEnter", act, fail),
                                  Member(model, "_State_" + base + "_onLoop", base + "_onLoop", act, fail),
                                  Member(model, "_State_" + base + "_onLeave", base + "_onLeave", act, fail)};
            record.SetOnEnterScript(scripts[0]);
            record.SetOnLoopScript(scripts[1]);
            record.SetOnLeaveScript(scripts[2]);
            for (Script* script : scripts) script->Release();
            model->aStates.Add(String(state), record);
        }
        model->sInitialState = initial;
        return model;
    }
    // A member script declaring `function` of the model: it logs, then acts or fails when `act` or `fail` names it.
    static Script* Member(const AIModel* model, const std::string& suffix, const std::string& function,
                          std::initializer_list<const char*> act, std::initializer_list<const char*> fail) {
        const std::string label = Models::LuaName(model) + "." + function;
        std::string body = "test.log(\"" + label + "\", ...)";
        for (const char* acting : act) {
            if (function == acting) body += " test.act(\"" + label + "\")";
        }
        for (const char* failing : fail) {
            if (function == failing) body += " test.fail()";
        }
        return Models::Member(model, suffix, "function " + label + "(...) " + body + " end");
    }
    // Sets the flags of a handler of the model.
    static void SetHandlerFlags(AIModel* model, const char* handler, u8 flags) {
        u32 index = 0;
        if (model->aHandlers.SearchIndex(String(handler), index)) model->aHandlers.GetValueAt(index).iHandlerFlags = flags;
    }
    // Returns the index of a state of the model.
    static u32 StateIndex(const AIModel* model, const char* state) {
        u32 index = AIInstance::kNoState;
        model->aStates.SearchIndex(String(state), index);
        return index;
    }
    // Returns what was recorded since the last call, and forgets it.
    static std::vector<std::string> Take() {
        std::vector<std::string> calls;
        calls.swap(Calls());
        return calls;
    }

    SceneFactory oScenes;
    Game* pGame;
    ScriptAPI oAPI;
    Models oModels;
};

}  // namespace AIInstanceTest
