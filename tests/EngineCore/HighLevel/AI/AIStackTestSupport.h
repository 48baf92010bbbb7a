#pragma once

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/API/ScriptAPI.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "tests/Support/Lua/LuaChunkWriter.h"

#include <lua.hpp>

#include <string>
#include <vector>

namespace AIStackTest {

using namespace Veltane::EngineCore;

// Every log line while it lives, as "M text", "W text" or "E text".
class LogLines {
public:
    LogLines() {
        Lines().clear();
        Log::SetMessageCallback(RecordMessage);
        Log::SetWarningCallback(RecordWarning);
        Log::SetErrorCallback(RecordError);
    }
    ~LogLines() {
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    // Returns how many lines hold `text`.
    static int Count(const std::string& text) {
        int count = 0;
        for (const std::string& line : Lines()) count += line.find(text) != std::string::npos;
        return count;
    }
    static bool Has(const std::string& text) { return Count(text) > 0; }
    // All lines, one per row, for failure messages.
    static std::string All() {
        std::string all;
        for (const std::string& line : Lines()) all += line + "\n";
        return all;
    }

private:
    static void RecordMessage(int, const char* text) { Lines().push_back(std::string("M ") + text); }
    static void RecordWarning(int, const char* text) { Lines().push_back(std::string("W ") + text); }
    static void RecordError(int, const char* text) { Lines().push_back(std::string("E ") + text); }
};

// A package whose records the test gives.
class TablePackage : public ScriptAPIPackage {
public:
    TablePackage(const char* name, std::vector<ScriptAPIFunctionDesc> functions,
                 std::vector<ScriptAPIConstantDesc> constants = {})
        : pName(name), aFunctions(std::move(functions)), aConstants(std::move(constants)) {}
    const char* GetName() const override { return pName; }
    u32 GetFunctionsCount() const override { return static_cast<u32>(aFunctions.size()); }
    u32 GetConstantsCount() const override { return static_cast<u32>(aConstants.size()); }
    const ScriptAPIFunctionDesc* GetFunctionAt(u32 index) const override { return &aFunctions[index]; }
    const ScriptAPIConstantDesc* GetConstantAt(u32 index) const override { return &aConstants[index]; }

private:
    const char* pName;
    std::vector<ScriptAPIFunctionDesc> aFunctions;
    std::vector<ScriptAPIConstantDesc> aConstants;
};

// What the recording functions received, as "name(type, type)".
inline std::vector<std::string>& Received() {
    static std::vector<std::string> received;
    return received;
}

inline int Record(lua_State* state, const char* name) {
    std::string call = std::string(name) + "(";
    for (int i = 1; i <= lua_gettop(state); ++i) call += std::string(i > 1 ? ", " : "") + luaL_typename(state, i);
    Received().push_back(call + ")");
    return 0;
}

inline ScriptAPIFunctionDesc Function(const char* name, ScriptAPIFunction function) {
    return {name, function, "", "", "", 0};
}

// The "ai" package that the generated glue calls, every function recording its arguments.
inline TablePackage& RecordingAIPackage() {
    static TablePackage package(
        "ai", {Function("set", [](lua_State* s) { return Record(s, "set"); }),
               Function("getLinkedObject", [](lua_State* s) { return Record(s, "getLinkedObject"); }),
               Function("getLinkedUser", [](lua_State* s) { return Record(s, "getLinkedUser"); }),
               Function("sendEvent", [](lua_State* s) { return Record(s, "sendEvent"); }),
               Function("postEvent", [](lua_State* s) { return Record(s, "postEvent"); }),
               Function("postStateChange", [](lua_State* s) { return Record(s, "postStateChange"); }),
               Function("sendStateChange", [](lua_State* s) { return Record(s, "sendStateChange"); }),
               Function("setBaseVariable", [](lua_State* s) { return Record(s, "setBaseVariable"); })});
    return package;
}

// A chunk compiled under a name, as the byte code of a "lub" file holds it.
inline std::string Compile(const std::string& text, const char* name) {
    return LuaChunkTest::CompileToChunk(text, name);
}

// A script resource whose byte code (or, without byte code, text) the test gives.
class TestScript : public Script {
public:
    // A script named `name` holding `text` compiled under that name.
    static TestScript* Compiled(const std::string& name, const std::string& text) {
        return WithByteCode(name, Compile(text, name.c_str()));
    }
    // A script holding these bytes as its byte code.
    static TestScript* WithByteCode(const std::string& name, const std::string& bytes) {
        TestScript* script = Named(name);
        script->oByteCode.AddData(static_cast<u32>(bytes.size()), reinterpret_cast<const u8*>(bytes.data()));
        return script;
    }
    // A script holding only source text.
    static TestScript* Text(const std::string& name, const std::string& text) {
        TestScript* script = Named(name);
        script->SetText(String(text.c_str()));
        return script;
    }

private:
    static TestScript* Named(const std::string& name) {
        TestScript* script = new TestScript;
        script->SetName(String(name.c_str()));
        return script;
    }
};

// Makes AI models with compiled members, and releases them at the end.
struct Models {
    ~Models() {
        for (AIModel* model : aModels) model->Release();
    }
    AIModel* Model(const std::string& name) {
        AIModel* model = nullptr;
        AIModel::Create(model);
        model->SetName(String(name.c_str()));
        aModels.push_back(model);
        return model;
    }
    static void Variable(AIModel* model, const std::string& name) {
        model->aVariables.Add(String(name.c_str()), AIVariableTemplate());
    }
    // Adds a handler whose script, named as the model's scripts are, declares it with `body`.
    static void Handler(AIModel* model, const std::string& name, const std::string& body) {
        HandlerScript(model, name,
                      Member(model, "_Handler_" + name, "function " + LuaName(model) + "." + name + "()" + body + "end"));
    }
    // Adds a handler running `script`, taking over the caller's reference.
    static void HandlerScript(AIModel* model, const std::string& name, Script* script) {
        AIHandler handler;
        handler.SetScript(script);
        script->Release();
        model->aHandlers.Add(String(name.c_str()), handler);
    }
    static void Function(AIModel* model, const std::string& name, const std::string& body) {
        AIFunction function;
        Script* script = Member(model, "_Function_" + name, "function " + LuaName(model) + "." + name + "()" + body + "end");
        function.SetScript(script);
        script->Release();
        model->aFunctions.Add(String(name.c_str()), function);
    }
    // Adds a state whose loop script holds `loopBody` and whose enter and leave scripts are empty.
    static void State(AIModel* model, const std::string& name, const std::string& loopBody) {
        AIState state;
        const std::string prefix = "function " + LuaName(model) + "." + name;
        Script* scripts[3] = {Member(model, "_State_" + name + "_onEnter", prefix + "_onEnter()end"),
                              Member(model, "_State_" + name + "_onLoop", prefix + "_onLoop()" + loopBody + "end"),
                              Member(model, "_State_" + name + "_onLeave", prefix + "_onLeave()end")};
        state.SetOnEnterScript(scripts[0]);
        state.SetOnLoopScript(scripts[1]);
        state.SetOnLeaveScript(scripts[2]);
        for (Script* script : scripts) script->Release();
        model->aStates.Add(String(name.c_str()), state);
    }
    static std::string LuaName(const AIModel* model) { return model->GetLuaName().CStr(); }
    static Script* Member(const AIModel* model, const std::string& suffix, const std::string& text) {
        return TestScript::Compiled(std::string(model->GetName().CStr()) + suffix, text);
    }

    std::vector<AIModel*> aModels;
};

// Runs `text` in the stack's state and returns what it returns, as text ("nil" for nil, "error: ..." on error).
inline std::string Eval(AIStack& stack, const std::string& text) {
    lua_State* state = stack.GetLuaState();
    const int top = lua_gettop(state);
    std::string result;
    if (luaL_loadbuffer(state, text.data(), text.size(), "=eval") != 0 || lua_pcall(state, 0, 1, 0) != 0) {
        result = std::string("error: ") + lua_tostring(state, -1);
    } else if (lua_isnil(state, -1)) {
        result = "nil";
    } else if (lua_isboolean(state, -1)) {
        result = lua_toboolean(state, -1) ? "true" : "false";
    } else {
        const char* text = lua_tostring(state, -1);
        result = text ? text : luaL_typename(state, -1);
    }
    lua_settop(state, top);
    return result;
}

}  // namespace AIStackTest
