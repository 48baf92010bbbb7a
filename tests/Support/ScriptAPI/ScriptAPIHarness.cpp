/*
 * Builds a small game around a script API so that tests can run Lua text inside an AI handler and
 * see what it did. RunOn stores the text as a global Lua function and calls the handler that
 * forwards to it; what the text gives to probe, and the calls that reach the host services,
 * collect in static lists. Sweep calls each function of each API package with many argument lists
 * from such a handler and returns the problems as text. The lists and the kernel's callbacks
 * belong to the process, so two harnesses alive together would disturb each other.
 */
#include "ScriptAPIHarness.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/AI/AIState.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"

namespace ScriptAPITest {

namespace {

const char kRunHandler[] = "onRun";
const char kProbeHandler[] = "onProbe";
const char kProbeState[] = "Probed";
// The onRun script calls this global and RunOn assigns it, so both must use the same name.
const char kRunGlobal[] = "__harness_run";

// The functions allowed to raise Lua errors: ai.set with its alias, and Lua's own string functions.
const std::set<std::string>& FunctionsThatRaise() {
    // Names have the "package.function" form that SweepAll builds. An error from a function
    // missing here is reported as a problem.
    static const std::set<std::string> names = {
        "ai.set",       "ai.setBaseVariable", "string.format", "string.lower", "string.upper",
        "string.len",   "string.sub",         "string.char",   "string.rep",   "string.byte",
        "string.dump",  "string.find",        "string.gfind",  "string.gsub",
    };
    return names;
}

std::vector<std::string>& Probes() {
    // Lua calls Probe as a plain C function without a harness, so the lines go to a static list,
    // which the constructor empties.
    static std::vector<std::string> probes;
    return probes;
}

// Gives a value a text that tests can compare. Strings are quoted, so the number 5 gives 5 and the
// string gives '5'; a kind without a case of its own, such as a table, gives only its type name.
std::string DescribeValue(lua_State* state, int index) {
    char text[64];
    switch (lua_type(state, index)) {
        case LUA_TNIL:
            return "nil";
        case LUA_TBOOLEAN:
            return lua_toboolean(state, index) ? "true" : "false";
        case LUA_TNUMBER:
            std::snprintf(text, sizeof(text), "%.9g", lua_tonumber(state, index));
            return text;
        case LUA_TSTRING: {
            // The type was tested first because lua_tolstring would turn a number on the stack
            // into a string in place. The length keeps NUL bytes inside the text.
            size_t length = 0;
            const char* value = lua_tolstring(state, index, &length);
            return "'" + std::string(value, length) + "'";
        }
        case LUA_TLIGHTUSERDATA: {
            const uintptr_t key = reinterpret_cast<uintptr_t>(lua_touserdata(state, index));
            // Key 12 prints as "h?#12" when it has no entry, "h3#12" when its entry has type 3,
            // and "h3#12:gone" when that entry's pointer is null.
            const AIStack::Handle* entry = ScriptAPIConventions::GetHandleEntry(state, index);
            if (!entry) {
                std::snprintf(text, sizeof(text), "h?#%llu", static_cast<unsigned long long>(key));
            } else {
                std::snprintf(text, sizeof(text), "h%u#%llu%s", entry->iType, static_cast<unsigned long long>(key),
                              entry->pPointer ? "" : ":gone");
            }
            return text;
        }
        default:
            return luaL_typename(state, index);
    }
}

// probe(...): records its arguments.
int Probe(lua_State* state) {
    std::string line;
    // Arguments are joined in order, as in "1, 'a', nil". A call without arguments still records
    // an empty line, so it can be counted.
    for (int i = 1; i <= lua_gettop(state); ++i) line += (i > 1 ? ", " : "") + DescribeValue(state, i);
    Probes().push_back(line);
    return 0;
}

// Host services, each recording its call.
void Record(const std::string& call) { Harness::ClientCalls().push_back(call); }
// The third string is left out of the record, which reads "cacheAddFile(NAME, URL, stream)" for a
// streamed file.
void CacheAddFile(const String& name, const String& url, const String&, bool stream, void*) {
    Record(std::string("cacheAddFile(") + name.CStr() + ", " + url.CStr() + (stream ? ", stream)" : ")"));
}
float CacheGetFileStatus(const String& name, void*) {
    Record(std::string("cacheGetFileStatus(") + name.CStr() + ")");
    // The same status for any name: files added or created earlier do not change it.
    return -1.0f;
}
bool CacheCreateFile(const String& name, const Buffer&, void*) {
    Record(std::string("cacheCreateFile(") + name.CStr() + ")");
    // Reports success without keeping the buffer, so a later status request does not find the
    // file.
    return true;
}
bool CacheDeleteFile(const String& name, void*) {
    Record(std::string("cacheDeleteFile(") + name.CStr() + ")");
    return true;
}
bool CacheSendFile(const String& name, const String& url, void*) {
    Record(std::string("cacheSendFile(") + name.CStr() + ", " + url.CStr() + ")");
    return true;
}
void CacheClear(void*) { Record("cacheClear()"); }
bool PackLaunch(const String& pack, const String& configuration, void*) {
    Record(std::string("packLaunch(") + pack.CStr() + ", " + configuration.CStr() + ")");
    return true;
}
void OpenURL(const String& url, const String& target, void*) {
    Record(std::string("openURL(") + url.CStr() + ", " + target.CStr() + ")");
}
// The record holds the URL and the login; the third string is dropped, so a test cannot check it
// here.
void NetworkAuthenticate(const String& url, const String& login, const String&, void*) {
    Record(std::string("networkAuthenticate(") + url.CStr() + ", " + login.CStr() + ")");
}
void NetworkDisconnect(void*) { Record("networkDisconnect()"); }
void NetworkCreateHost(u16 port, void*) { Record("networkCreateHost(" + std::to_string(port) + ")"); }
void NetworkSearchLANServer(u16 port, void*) { Record("networkSearchLANServer(" + std::to_string(port) + ")"); }

// A handler or state script of a model declaring `function` with `body`.
Script* Member(const AIModel* model, const std::string& suffix, const std::string& function, const std::string& body) {
    // For the function onRun and the body "return 1" the script is "function NAME.onRun(...)
    // return 1 end", NAME being the model's Lua name. The body can use "..." for the handler's
    // arguments.
    return AIStackTest::Models::Member(
        model, suffix, "function " + AIStackTest::Models::LuaName(model) + "." + function + "(...) " + body + " end");
}

}  // namespace

const char* const Harness::kOtherTableName = "tOther";
// The position is the type: BuildModel casts the index to AIVariable::Type, so a reordered entry
// would get another type. SweepAll also looks up tTable, htHash and xXML by name.
const char* const Harness::kVariableNames[8] = {"vNil", "nNumber", "sString", "bBoolean",
                                                "tTable", "hObject", "htHash", "xXML"};

Harness::Harness() : pPreviousAPI(nullptr) {
    // Comes first because the scene is looked up below by the CRC of its name.
    Crc32::Init();
    // The lists outlive a harness, so what an earlier one recorded is dropped here.
    Probes().clear();
    ClientCalls().clear();
    Kernel* kernel = Kernel::GetInstance();
    // Kept for the destructor to put back. The scene factory is not kept: the destructor sets it
    // to null.
    pPreviousAPI = kernel->pAIScriptAPI;
    kernel->pAIScriptAPI = &oAPI;
    kernel->pSceneFactory = &oScenes;
    pGame = new Game;
    // The kernel holds its own reference, as it does for a running game: a game that stops or restarts in a test
    // releases the kernel's, not the harness's.
    pGame->MakeKernelCurrentGame();
    InstallClientCallbacks();
    // Needs pGame, whose AI stack owns the Lua state that probe is registered in.
    OpenGlobals();

    pObjectModel = BuildModel("ObjectAI");
    pUserModel = BuildModel("UserAI");

    pGame->AddReferencedScene(String("HarnessScene"), 0);
    // The key is the CRC of the name, so this text must match the one given to AddReferencedScene.
    pScene = pGame->oReferencedScenes.Get(Crc32::Compute("HarnessScene"))->pScene;
    // Set by hand, as this scene is made in code, and before the object is put in it.
    pScene->iFlags |= Scene::kFlagLoaded;
    pObject = ObjectTest::NewObject(0, kObjectID);
    pObject->CreateAIController();
    // This has to stay the first instance added: ObjectInstance takes the one at index 0.
    pObject->GetAIController()->AddAIInstance(pObjectModel);
    pScene->RestoreObject(pObject);

    pLocalUser = BuildUser(kLocalUserID, true);
    pRemoteUser = BuildUser(kRemoteUserID, false);
    pGame->iCurrentPlayerID = kLocalUserID;
    // Started now, so that the values the tests reach stay where they are: starting rebuilds them.
    RunOnObject("");
    RunOnUser("");
}

Harness::~Harness() {
    Kernel* kernel = Kernel::GetInstance();
    // Lets go of the kernel's reference first; the harness's own keeps the game alive until its
    // users are released below.
    Game::ClearKernelCurrentGame();
    pObject->Release();
    // BuildUser left the users in this map, and they are released from it. The map is emptied
    // before the game goes, so the game is left with no pointers to them.
    for (u32 i = 0; i < pGame->oPlayers.GetCount(); ++i) pGame->oPlayers.GetValueAt(i)->Release();
    pGame->oPlayers.RemoveAll(true);
    pGame->Release();
    kernel->pSceneFactory = nullptr;
    kernel->pAIScriptAPI = pPreviousAPI;
    // The kernel is shared and outlives the harness, so the callbacks set by
    // InstallClientCallbacks are taken out one by one. A service added there needs its line here
    // too.
    kernel->SetCacheAddFileCallback(nullptr, nullptr);
    kernel->SetCacheGetFileStatusCallback(nullptr, nullptr);
    kernel->SetCacheCreateFileCallback(nullptr, nullptr);
    kernel->SetCacheDeleteFileCallback(nullptr, nullptr);
    kernel->SetCacheSendFileCallback(nullptr, nullptr);
    kernel->SetCacheClearCallback(nullptr, nullptr);
    kernel->SetPackLaunchCallback(nullptr, nullptr);
    kernel->SetOpenURLCallback(nullptr, nullptr);
    kernel->SetNetworkAuthenticateCallback(nullptr, nullptr);
    kernel->SetNetworkDisconnectCallback(nullptr, nullptr);
    kernel->SetNetworkCreateHostCallback(nullptr, nullptr);
    kernel->SetNetworkSearchLANServerCallback(nullptr, nullptr);
}

bool Harness::MayRaise(const std::string& function) { return FunctionsThatRaise().count(function) != 0; }

std::vector<std::string>& Harness::ClientCalls() {
    // Static because the host services are free functions without a harness. The constructor
    // empties it; a test that wants only the newest calls clears it itself.
    static std::vector<std::string> calls;
    return calls;
}

void Harness::InstallClientCallbacks() {
    Kernel* kernel = Kernel::GetInstance();
    kernel->SetCacheAddFileCallback(CacheAddFile, nullptr);
    kernel->SetCacheGetFileStatusCallback(CacheGetFileStatus, nullptr);
    kernel->SetCacheCreateFileCallback(CacheCreateFile, nullptr);
    kernel->SetCacheDeleteFileCallback(CacheDeleteFile, nullptr);
    kernel->SetCacheSendFileCallback(CacheSendFile, nullptr);
    kernel->SetCacheClearCallback(CacheClear, nullptr);
    kernel->SetPackLaunchCallback(PackLaunch, nullptr);
    kernel->SetOpenURLCallback(OpenURL, nullptr);
    kernel->SetNetworkAuthenticateCallback(NetworkAuthenticate, nullptr);
    kernel->SetNetworkDisconnectCallback(NetworkDisconnect, nullptr);
    kernel->SetNetworkCreateHostCallback(NetworkCreateHost, nullptr);
    kernel->SetNetworkSearchLANServerCallback(NetworkSearchLANServer, nullptr);
}

void Harness::OpenGlobals() {
    lua_State* state = State();
    // Must be there before a handler runs, since the scripts of BuildModel call probe by this
    // name.
    lua_register(state, "probe", Probe);
}

// Builds a model whose effects can be observed: onRun forwards to the text of RunOn, onProbe
// records its arguments, and entering the state records the state's name. The object and the users
// get models of the same shape, so a test text can use the same variable names on either.
AIModel* Harness::BuildModel(const char* name) {
    AIModel* model = oModels.Model(name);
    for (u32 kind = 0; kind < 8; ++kind) {
        AIVariableTemplate variable;
        variable.oInitValue.SetType(static_cast<AIVariable::Type>(kind));
        model->aVariables.Add(String(kVariableNames[kind]), variable);
    }
    // A second table, so that a text can work on two different tables of one instance.
    AIVariableTemplate other;
    other.oInitValue.SetType(AIVariable::kTypeTable);
    model->aVariables.Add(String(kOtherTableName), other);
    // The script looks the global up at each call, which lets RunOn change the text without
    // building the model again. The "return" passes on the results.
    AIStackTest::Models::HandlerScript(model, kRunHandler,
                                       Member(model, std::string("_Handler_") + kRunHandler, kRunHandler,
                                              std::string("return ") + kRunGlobal + "(...)"));
    AIStackTest::Models::HandlerScript(
        model, kProbeHandler,
        Member(model, std::string("_Handler_") + kProbeHandler, kProbeHandler, "probe(...)"));
    AIState state;
    const std::string base = kProbeState;
    // Only onEnter leaves a trace: the line 'Probed', quotes included, as DescribeValue writes a
    // string. The loop and leave scripts exist but do nothing.
    Script* scripts[3] = {Member(model, "_State_" + base + "_onEnter", base + "_onEnter", "probe('" + base + "')"),
                          Member(model, "_State_" + base + "_onLoop", base + "_onLoop", ""),
                          Member(model, "_State_" + base + "_onLeave", base + "_onLeave", "")};
    state.SetOnEnterScript(scripts[0]);
    state.SetOnLoopScript(scripts[1]);
    state.SetOnLeaveScript(scripts[2]);
    // Drops the references Member returned; the state relies on those its setters took.
    for (Script* script : scripts) script->Release();
    model->aStates.Add(String(kProbeState), state);
    return model;
}

GamePlayer* Harness::BuildUser(u32 id, bool local) {
    GamePlayer* user = new GamePlayer;
    user->SetID(id);
    user->SetGame(pGame);
    user->SetLocal(local);
    user->GetAIController()->AddAIInstance(pUserModel);
    // The map's key is the user's own ID. The map is also how the destructor finds the users, so
    // one left out of it would never be released.
    pGame->oPlayers.Add(id, user);
    return user;
}

AIInstance* Harness::ObjectInstance() const { return pObject->GetAIController()->GetAIInstanceAt(0); }

AIInstance* Harness::UserInstance() const { return pLocalUser->GetAIController()->GetAIInstanceAt(0); }

// The model turns the name into an index and the instance holds its own value at that same index.
// A name the model does not have gives null.
AIVariable* Harness::Variable(AIInstance* instance, const char* name) {
    u32 index = 0;
    if (!instance->GetModel()->aVariables.SearchIndex(String(name), index)) return nullptr;
    return instance->GetVariableAt(index);
}

lua_State* Harness::State() const { return pGame->pAIStack->GetLuaState(); }

// Runs the text as the body of onRun. For "probe(1)" it first defines __harness_run as a function
// with that body, then calls the handler, which calls the function. When the definition fails, it
// returns false and no handler runs.
bool Harness::RunOn(AIInstance* instance, const std::string& text) {
    // The line break before "end" keeps a Lua comment at the end of the text from swallowing it.
    if (!RunCommand(std::string(kRunGlobal) + "=function(...) " + text + "\nend")) return false;
    return instance->CallHandler(kRunHandler, 0, nullptr);
}

bool Harness::RunOnObject(const std::string& text) { return RunOn(ObjectInstance(), text); }

bool Harness::RunOnUser(const std::string& text) { return RunOn(UserInstance(), text); }

bool Harness::RunCommand(const std::string& text) { return pGame->pAIStack->RunCommand(text.c_str()); }

void Harness::Step(float seconds) {
    // Time passes before the flush, so a delayed message that falls due within these seconds can
    // go out in the same call.
    pGame->pMessageManager->UpdateAIPendingMessages(seconds);
    pGame->pMessageManager->FlushAIMessages();
}

std::vector<std::string> Harness::TakeProbes() {
    std::vector<std::string> probes;
    // The swap hands the lines over and leaves the list empty, so the next call returns only what
    // was recorded since.
    probes.swap(Probes());
    return probes;
}

// ---------------------------------------------------------------------------
// The sweep

namespace {

// What one sweep needs inside the handler.
struct SweepRun {
    Harness* pHarness;
    std::vector<std::string> aProblems;
    // The distinct result counts seen for each function, from calls that did not raise. More than
    // one entry means that the count varied with the arguments.
    std::map<std::string, std::set<int>> aResultCounts;
    // The result count each scene-side function's record names.
    std::map<std::string, int> aNamedCounts;
    // A camera, a light and a group holding one member, outside the scene, so that the rows of those packages
    // also meet objects of their own kind; held until what the sweep queued is delivered.
    std::vector<Object*> aKindObjects;
};

// The packages whose functions push exactly the results their record's returns text names.
bool IsSceneSide(const std::string& package) {
    // Functions of packages outside this set are still checked for a steady result count, but not
    // against their returns text.
    static const std::set<std::string> names = {
        "animation", "camera", "dynamics", "group", "light",  "music", "navigation", "object",
        "pixelmap",  "projector", "scene", "sensor", "sfx",   "shape", "sound",
    };
    return names.count(package) != 0;
}

// The number of names in a returns text ("x, y, z" names three; "" none).
int CountNames(const char* returns) {
    // A null or empty text is handled apart, because counting commas and adding one would give it
    // one name.
    if (!returns || !*returns) return 0;
    int count = 1;
    for (const char* c = returns; *c; ++c) count += (*c == ',');
    return count;
}

// Points to the run on Sweep's stack while the handler runs. SweepAll and SweepFunction are
// reached through Lua and have no other way to it.
SweepRun* pSweep = nullptr;

// The key travels as the pointer's value. It is a number, not an address to read from.
void PushKey(lua_State* state, uintptr_t key) { lua_pushlightuserdata(state, reinterpret_cast<void*>(key)); }

// The argument lists of the sweep, each pushing its values and returning how many it pushed.
std::vector<std::function<int(lua_State*)>> SweepArguments(const std::vector<u32>& handles, u32 destroyed) {
    // Functions rather than stored values, because lua_pcall takes its arguments off the stack and
    // each call needs them pushed again.
    std::vector<std::function<int(lua_State*)>> lists;
    lists.push_back([](lua_State*) { return 0; });
    lists.push_back([](lua_State* s) {
        for (int i = 0; i < 4; ++i) lua_pushnil(s);
        return 4;
    });
    // A stale key, a key beyond 32 bits whose low bits are live, and every kind of handle in every position.
    std::vector<uintptr_t> keys = {999999u, (uintptr_t{1} << 32) | 1u, destroyed};
    for (u32 key : handles) keys.push_back(key);
    // Each key is tried alone and then in four positions, so that a function expecting a handle
    // after its first argument meets one there too.
    for (uintptr_t key : keys) {
        lists.push_back([key](lua_State* s) {
            PushKey(s, key);
            return 1;
        });
        lists.push_back([key](lua_State* s) {
            for (int i = 0; i < 4; ++i) PushKey(s, key);
            return 4;
        });
    }
    // 4294967296 is one more than a 32-bit unsigned integer can hold, and 1e300 is beyond the
    // range of a float. NaN fails both "less than" and "greater than" tests.
    const double numbers[] = {std::numeric_limits<double>::quiet_NaN(), -1.0, 4294967296.0, 1e300, -1e300};
    for (double number : numbers) {
        lists.push_back([number](lua_State* s) {
            for (int i = 0; i < 5; ++i) lua_pushnumber(s, number);
            return 5;
        });
    }
    // The path and format text replaces exactly twelve bytes, so the length stays 5000. With the
    // NUL at 2500, code reading a C string sees 2500 characters, while code using the length sees
    // them all.
    std::string hostile(5000, 'a');
    hostile.replace(0, 12, "../../%s%n%s");
    hostile[2500] = '\0';
    lists.push_back([hostile](lua_State* s) {
        for (int i = 0; i < 4; ++i) lua_pushlstring(s, hostile.data(), hostile.size());
        return 4;
    });
    // The same table twice, so a function taking a source and a target gets one table as both.
    lists.push_back([](lua_State* s) {
        lua_newtable(s);
        lua_pushvalue(s, -1);
        return 2;
    });
    // A variable's name first, so that ai.set reaches its stores.
    for (const char* name : Harness::kVariableNames) {
        // Each variable name meets each key, so a variable of one type is offered handles of the
        // others.
        for (uintptr_t key : keys) {
            lists.push_back([name, key](lua_State* s) {
                lua_pushstring(s, name);
                PushKey(s, key);
                return 2;
            });
        }
        lists.push_back([name, hostile](lua_State* s) {
            lua_pushstring(s, name);
            lua_pushlstring(s, hostile.data(), hostile.size());
            return 2;
        });
    }
    return lists;
}

// Calls `function` with each argument list in a protected call, recording errors and result counts.
void SweepFunction(lua_State* state, const std::string& name, ScriptAPIFunction function,
                   const std::vector<std::function<int(lua_State*)>>& lists) {
    // One protected call for each list: an error ends that call only and the sweep goes on.
    for (const auto& push : lists) {
        // The results are what lies above this height afterwards, since lua_pcall removes the
        // function and its arguments. From a top of 3, two results make 5, and 5 - 3 = 2 is
        // recorded.
        const int top = lua_gettop(state);
        lua_pushcfunction(state, function);
        const int count = push(state);
        const int status = lua_pcall(state, count, LUA_MULTRET, 0);
        if (status != 0) {
            // An error from a function allowed to raise is neither a problem nor a result count.
            if (!Harness::MayRaise(name)) {
                const char* error = lua_tostring(state, -1);
                pSweep->aProblems.push_back(name + " raised: " + (error ? error : "?"));
            }
        } else {
            pSweep->aResultCounts[name].insert(lua_gettop(state) - top);
        }
        // Drops the results or the error message. Otherwise they would pile up on the stack from
        // one list to the next.
        lua_settop(state, top);
    }
}

// The global the sweep's handler calls: builds the handles, then calls every record.
int SweepAll(lua_State* state) {
    Harness& harness = *pSweep->pHarness;
    AIStack* stack = harness.pGame->pAIStack;
    AIInstance* instance = harness.ObjectInstance();
    // One handle of every kind the harness has.
    std::vector<u32> handles = {
        stack->CreateTemporaryHandle(AIStack::kHandleTypeObject, harness.pObject),
        stack->CreateTemporaryHandle(AIStack::kHandleTypeUser, harness.pLocalUser),
        stack->CreateTemporaryHandle(AIStack::kHandleTypeUser, harness.pRemoteUser),
        stack->CreateTemporaryHandle(AIStack::kHandleTypeScene, harness.pScene),
        stack->CreateTemporaryHandle(AIStack::kHandleTypeTable, Harness::Variable(instance, "tTable")->GetTableValue()),
        stack->CreateTemporaryHandle(AIStack::kHandleTypeHashTable,
                                     Harness::Variable(instance, "htHash")->GetHashTableValue()),
        stack->CreateTemporaryHandle(AIStack::kHandleTypeXML, Harness::Variable(instance, "xXML")->GetXMLObjectValue()),
        stack->CreateTemporaryHandle(AIStack::kHandleTypeServer, reinterpret_cast<void*>(uintptr_t{0x1234})),
    };
    // A component, an action and a timer of the local user's HUD, which the hud functions may destroy on the way.
    HUDTree* hud = harness.pLocalUser->GetHUDTree();
    // The sweep may destroy this element through its handle, so later functions can meet the
    // handle after its element is gone.
    handles.push_back(stack->CreateTemporaryHandle(AIStack::kHandleTypeHUDComponent,
                                                   hud->CreateElement(HUDElement::kTypeContainer, nullptr)));
    // The kinds whose rows test the type, a movie with a clip among them.
    for (HUDElement::Type type : {HUDElement::kTypeMovie, HUDElement::kTypeSlider, HUDElement::kTypeProgress,
                                  HUDElement::kTypeEdit, HUDElement::kTypeList}) {
        HUDElement* component = hud->CreateElement(type, nullptr);
        MOVMovie* clip = nullptr;
        if (component && type == HUDElement::kTypeMovie && MOVMovie::Create(clip)) {
            component->MovieSetClip(clip);
            // Gives up the reference from Create; from here the component's own has to keep the
            // clip.
            clip->Release();
        }
        handles.push_back(stack->CreateTemporaryHandle(AIStack::kHandleTypeHUDComponent, component));
    }
    handles.push_back(stack->CreateTemporaryHandle(AIStack::kHandleTypeHUDAction, hud->CreateAction(nullptr)));
    handles.push_back(stack->CreateTemporaryHandle(AIStack::kHandleTypeHUDTimer, hud->CreateTimer(nullptr)));
    for (Object* object : pSweep->aKindObjects)
        handles.push_back(stack->CreateTemporaryHandle(AIStack::kHandleTypeObject, object));
    // Tests can add handles of their own as pairs of type and pointer, and these join every list
    // built from the keys.
    for (const auto& extra : harness.aSweepHandles) handles.push_back(stack->CreateTemporaryHandle(extra.first, extra.second));
    Object* doomed = ObjectTest::NewObject(0);
    const u32 destroyed = stack->CreateTemporaryHandle(AIStack::kHandleTypeObject, doomed);
    // Released only after its handle was made, so the key once named a real object that is now
    // gone, unlike the made-up 999999.
    doomed->Release();

    // Built once for all functions: what one function does to an object behind a handle is what
    // the next ones find.
    const auto lists = SweepArguments(handles, destroyed);
    const ScriptAPI& api = harness.oAPI;
    for (u32 p = 0; p < api.GetPackageCount(); ++p) {
        const ScriptAPIPackage* package = api.GetPackageAt(p);
        for (u32 f = 0; f < package->GetFunctionsCount(); ++f) {
            const ScriptAPIFunctionDesc* record = package->GetFunctionAt(f);
            const std::string name = std::string(package->GetName()) + "." + record->pName;
            // Stored before the calls, under the name SweepFunction uses for the counts, so that
            // Sweep can match the two.
            if (IsSceneSide(package->GetName())) pSweep->aNamedCounts[name] = CountNames(record->pReturns);
            SweepFunction(state, name, record->pFunction, lists);
        }
    }
    return 0;
}

}  // namespace

// Returns an empty list when no check failed. Calls that reached the host services stay in
// ClientCalls afterwards.
std::vector<std::string> Harness::Sweep() {
    SweepRun run;
    run.pHarness = this;
    run.aKindObjects = {ObjectTest::NewObject(Object::kTypeCamera), ObjectTest::NewObject(Object::kTypeLight),
                        ObjectTest::NewObject(Object::kTypeGroup)};
    Object* member = ObjectTest::NewObject(0);
    // back() is the group, so the group must stay the last of the kind objects.
    run.aKindObjects.back()->GetGroupAttributes()->AddSubObject(member, false);
    member->Release();  // the group holds it
    pSweep = &run;
    lua_register(State(), "__harness_sweep", SweepAll);
    // A failed handler is added as a problem, and the checks below still run on the counts
    // gathered until then.
    if (!RunOnObject("__harness_sweep()")) run.aProblems.push_back("the sweep's handler failed");
    pSweep = nullptr;
    for (const auto& entry : run.aResultCounts) {
        // Lua's own string functions answer as many results as their arguments ask for (byte, find).
        const bool luaOwn = entry.first.compare(0, 7, "string.") == 0 && MayRaise(entry.first);
        // Counts of {1, 2} are reported here; {2} alone passes, whatever the arguments were.
        if (entry.second.size() > 1 && !luaOwn) {
            run.aProblems.push_back(entry.first + " returned different result counts");
        }
        // A function that raised on every list has no entry and is not compared. For the returns
        // text "x, y, z", a count of 2 is reported as 2 where the record names 3. When counts
        // differ, the smallest is compared, since a set is ordered.
        const auto named = run.aNamedCounts.find(entry.first);
        if (named != run.aNamedCounts.end() && *entry.second.begin() != named->second) {
            run.aProblems.push_back(entry.first + " returned " + std::to_string(*entry.second.begin()) +
                                    " results where its record names " + std::to_string(named->second));
        }
    }
    // What the sweep queued is delivered, so that delivery meets the hostile values too.
    Step(1e6f);
    for (Object* object : run.aKindObjects) object->Release();
    return run.aProblems;
}

}  // namespace ScriptAPITest
