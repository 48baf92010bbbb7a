#include "EngineCore/HighLevel/AI/AIStack.h"

#include "EngineCore/External/LUA/LUAChunkCheck.h"
#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"

#include "../Game/GameWorldTestSupport.h"
#include "AIStackTestSupport.h"
#include "tests/Support/Lua/LuaChunkWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using namespace Veltane::EngineCore;
using namespace AIStackTest;

namespace {

u32 PoolBlocksInUse() {
    return LUAMemoryWrapper_GetPoolUsedCount(16) + LUAMemoryWrapper_GetPoolUsedCount(32) +
           LUAMemoryWrapper_GetPoolUsedCount(96);
}

// A Lua expression and the text it must give.
struct EvalCase {
    const char* pExpression;
    const char* pExpected;
};

// The stack that the test package's nested function calls back into, and the instance it sets up.
AIStack* gStack = nullptr;
AIInstance* gNestedInstance = nullptr;

// A package of functions that misbehave in the ways a script package can, and constants of every kind.
TablePackage& TestPackage() {
    static TablePackage package(
        "test",
        // Indexes nil while it runs, as a package function with a fault would.
        {Function("fail",
                  [](lua_State* s) {
                      lua_pushnil(s);
                      lua_pushnil(s);
                      lua_gettable(s, -2);
                      return 0;
                  }),
         // Leaves values behind without returning them.
         Function("leave",
                  [](lua_State* s) {
                      lua_pushnumber(s, 1);
                      lua_pushnumber(s, 2);
                      return 0;
                  }),
         // Calls into another instance in the middle of its own work, then reads its arguments again.
         Function("nested",
                  [](lua_State* s) {
                      const int before = lua_gettop(s);
                      gStack->SetupAIInstance(gNestedInstance);
                      gStack->CallFunction(gNestedInstance->GetModel()->GetLuaNamespaces(),
                                           gNestedInstance->GetModel()->GetLuaName().CStr(), "onInit", 0, nullptr);
                      Received().push_back("nested kept " + std::to_string(lua_gettop(s)) + " of " +
                                           std::to_string(before) + ", first " + luaL_typename(s, 1));
                      return 0;
                  })},
        {{"kHalf", ScriptAPIConstantDesc::kTypeNumber, {0.5f}, 0},
         {"kName", ScriptAPIConstantDesc::kTypeString, {0.0f}, 0},
         {"kOdd", 7, {1.0f}, 0}});
    return package;
}

// A stack with the recording ai package and the test package, whose Lua stack holds two values of the caller's
// own, so that every test also shows that calls leave the stack as they found it.
struct Host {
    Host() {
        Received().clear();
        TablePackage& test = TestPackage();
        const_cast<ScriptAPIConstantDesc*>(test.GetConstantAt(1))->oValue.pString = "veltane";
        oAPI.RegisterPackage(&RecordingAIPackage());
        oAPI.RegisterPackage(&test);
        oStack.LoadAPI(&oAPI);
        gStack = &oStack;
        lua_pushstring(State(), "caller's");
        lua_pushnumber(State(), 7);
    }
    ~Host() {
        EXPECT_EQ(lua_gettop(State()), kCallerValues) << "the stack is left as it was found";
        gStack = nullptr;
        gNestedInstance = nullptr;
    }
    lua_State* State() { return oStack.GetLuaState(); }
    bool Call(AIModel* model, const char* function, u8 argc = 0, const AIVariable* args = nullptr) {
        return oStack.CallFunction(model->GetLuaNamespaces(), model->GetLuaName().CStr(), function, argc, args);
    }
    // Registers the model if needed, sets up an instance of it and calls `function`.
    bool Run(AIModel* model, const char* function) {
        if (!oStack.IsAIModelRegistered(model)) oStack.RegisterAIModel(model);
        AIInstance instance(model);
        return oStack.SetupAIInstance(&instance) && Call(model, function);
    }

    static constexpr int kCallerValues = 2;
    ScriptAPI oAPI;
    AIStack oStack;
    Models oModels;
};

TEST(AIStack, OpensBaseAndStringOnlyAndAllocatesThroughItsPools) {
    LUAMemoryWrapper_Init();
    const u32 before = PoolBlocksInUse();
    {
        AIStack stack;
        EXPECT_GT(PoolBlocksInUse(), before) << "the state allocates through the wrapper";
        const EvalCase kCases[] = {
            {"return type(io)", "nil"},
            {"return type(os)", "nil"},
            {"return type(math)", "nil"},
            {"return type(table)", "nil"},
            {"return type(require)", "nil"},
            {"return type(dofile)", "nil"},
            {"return type(loadfile)", "nil"},
            {"return string.format('%d-%s', 3, 'x')", "3-x"},
            {"return loadstring('return 1 + 1')()", "2"},
            {"return load(function() local p = piece; piece = nil; return p end)()", "nil"},
            {"piece = 'return 40 + 2'; return load(function() local p = piece; piece = nil; return p end)()", "42"},
            // Byte code is refused whichever way it comes.
            {"return select(2, loadstring(string.dump(function() end)))", "binary chunks are not accepted"},
            {"local d = string.dump(function() end); "
             "return select(2, load(function() local p = d; d = nil; return p end))",
             "binary chunks are not accepted"},
        };
        // Errors raised by a library function carry the caller's position in front: only the end is compared.
        for (const auto& c : kCases) {
            const std::string result = Eval(stack, c.pExpression);
            const std::string expected = c.pExpected;
            EXPECT_TRUE(result.size() >= expected.size() &&
                        result.compare(result.size() - expected.size(), expected.size(), expected) == 0)
                << c.pExpression << " gave " << result;
        }
        EXPECT_GT(stack.GetGCCount(), 0u);
        EXPECT_EQ(stack.GetGCThreshold(), 2 * stack.GetGCCount());
    }
    EXPECT_EQ(PoolBlocksInUse(), before) << "closing the state gives every block back";
    LUAMemoryWrapper_Shutdown();
}

TEST(AIStack, LoadsPackagesWithTheirConstantsAndReloadsThemOnReinit) {
    // A package far longer than a fixed list would hold.
    const u32 kLongPackageSize = 1500;
    std::vector<std::string> names;
    for (u32 i = 0; i < kLongPackageSize; ++i) names.push_back("f" + std::to_string(i));
    std::vector<ScriptAPIFunctionDesc> functions;
    for (const std::string& name : names) functions.push_back(Function(name.c_str(), [](lua_State*) { return 0; }));
    TablePackage longPackage("long", functions);

    Host host;
    host.oAPI.RegisterPackage(&longPackage);
    EXPECT_FALSE(host.oAPI.RegisterPackage(&longPackage)) << "a package is registered once";
    host.oStack.LoadAPI(&host.oAPI);
    const EvalCase kCases[] = {
        {"return type(test.kHalf) .. ' ' .. test.kHalf", "number 0.5"},
        {"return test.kName", "veltane"},
        {"return type(test.kOdd)", "nil"},
        {"return type(ai.set)", "function"},
        {"return type(long.f1499)", "function"},
    };
    for (const auto& c : kCases) EXPECT_EQ(Eval(host.oStack, c.pExpression), c.pExpected) << c.pExpression;

    lua_settop(host.State(), 0);
    ASSERT_TRUE(host.oStack.Reinit());
    for (const auto& c : kCases) EXPECT_EQ(Eval(host.oStack, c.pExpression), c.pExpected) << "after Reinit";

    AIStack bare;
    EXPECT_EQ(Eval(bare, "return type(ai)"), "nil") << "no API, no package";
    lua_pushstring(host.State(), "caller's");
    lua_pushnumber(host.State(), 7);
}

TEST(AIStack, HandlesCountFromOneInEveryCallAndObjectsArriveAsTheirKeys) {
    GameWorldTest::World world;
    Host host;
    int thing = 0;
    EXPECT_EQ(host.oStack.CreateTemporaryHandle(AIStack::kHandleTypeObject, &thing), 1u);
    EXPECT_EQ(host.oStack.CreateTemporaryHandle(AIStack::kHandleTypeObject, &thing), 2u) << "the same thing twice";
    EXPECT_EQ(host.oStack.CreateTemporaryHandle(AIStack::kHandleTypeScene, &thing), 3u);
    ASSERT_NE(host.oStack.GetHandle(3), nullptr);
    EXPECT_EQ(host.oStack.GetHandle(3)->iType, AIStack::kHandleTypeScene);
    EXPECT_EQ(host.oStack.GetHandle(4), nullptr);
    EXPECT_EQ(host.oStack.GetHandle(0), nullptr);

    AIModel* model = host.oModels.Model("Probe");
    Models::HandlerScript(model, "onHit",
                          TestScript::Compiled("Probe_Handler_onHit", "function Probe.onHit(...) ai.set(...) end"));
    ASSERT_TRUE(host.oStack.RegisterAIModel(model));

    Object* present = world.ObjectWithAI(0x80000001u, nullptr);
    Object* destroyed = world.ObjectWithAI(0x80000002u, nullptr);
    AIVariable args[6];
    args[0].SetObjectValue(0, present->GetID());
    args[1].SetNumberValue(2.5f);
    args[3].SetStringValue(String("text"));
    args[4].SetBooleanValue(true);
    args[5].SetObjectValue(0, destroyed->GetID());
    world.DestroyRuntimeObject(destroyed);

    AIInstance instance(model);
    host.oStack.CreateTemporaryHandle(AIStack::kHandleTypeObject, &thing);
    ASSERT_TRUE(host.oStack.SetupAIInstance(&instance));
    EXPECT_EQ(host.oStack.GetHandle(1), nullptr) << "a call starts with an empty handle table";
    EXPECT_EQ(host.oStack.GetAIInstance(), &instance);
    ASSERT_TRUE(host.Call(model, "onHit", 6, args));
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0], "set(userdata, number, nil, string, boolean, nil)");
    ASSERT_NE(host.oStack.GetHandle(1), nullptr) << "the object became handle 1";
    EXPECT_EQ(host.oStack.GetHandle(1)->pPointer, present);
    EXPECT_EQ(host.oStack.GetHandle(2), nullptr) << "the destroyed object got no handle";

    // The handler sees the key itself as the light userdata's value.
    Received().clear();
    lua_State* state = host.State();
    lua_getfield(state, LUA_GLOBALSINDEX, "Probe");
    lua_pushcfunction(state, [](lua_State* s) {
        Received().push_back("key " + std::to_string(reinterpret_cast<uintptr_t>(lua_touserdata(s, 1))));
        return 0;
    });
    lua_setfield(state, -2, "onHit");
    lua_pop(state, 1);
    ASSERT_TRUE(host.oStack.SetupAIInstance(&instance));
    ASSERT_TRUE(host.Call(model, "onHit", 1, args));
    EXPECT_EQ(Received(), std::vector<std::string>{"key 1"}) << "keys restart at 1 in every call";

    host.oStack.AddCallstackDescr(1, "text", '|');
    host.oStack.AddCallstackDescr(2, 0.5f, ',');
    EXPECT_EQ(std::string(host.oStack.GetCallstackDescr().CStr()), "|1|text,2,0.500000");
    host.oStack.ClearCallstackDescr();
    EXPECT_TRUE(host.oStack.GetCallstackDescr().IsEmpty());

    host.oStack.Reset();
    EXPECT_EQ(lua_gettop(state), 0);
    EXPECT_EQ(host.oStack.CreateTemporaryHandle(AIStack::kHandleTypeObject, &thing), 1u);
    lua_pushstring(state, "caller's");
    lua_pushnumber(state, 7);
}

// Emptying a tree sweeps the handle tables once: it costs the tree and the handles, not the handles times the depth.
// A chain far deeper than any script's (sections are no element levels) with a handle to every node shows it; the
// bound only catches the quadratic sweep, which takes minutes here.
TEST(AIStack, TheXMLSweepCostsTheTreeAndTheHandlesOnly) {
    Host host;
    XMLObject xml;
    XMLNode* root = xml.GetDocument()->AppendChild("r", nullptr);
    XMLNode* kept = root->AppendChild("kept", nullptr);
    XMLNode* doomed = root->AppendChild("doomed", nullptr);
    const u32 keptKey = host.oStack.CreateTemporaryHandle(AIStack::kHandleTypeXMLElement, kept);
    std::vector<u32> keys;
    XMLNode* tip = doomed;
    for (u32 i = 0; i < 300000; ++i) {
        keys.push_back(host.oStack.CreateTemporaryHandle(AIStack::kHandleTypeXMLElement, tip));
        XMLNode* section = XMLNode::CreateNode("#CDATA", nullptr);
        section->SetType(XMLNode::kTypeCDATA);
        ASSERT_EQ(tip, tip->AppendChild(section)->Parent());
        tip = section;
    }
    const auto began = std::chrono::steady_clock::now();
    AIStack::ForgetXMLHandlesInto(doomed);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    // Only a hang bound: done once, this takes well under a second; the quadratic walk it replaced ran for
    // many minutes at this size. How fast it is belongs to the benchmarks.
    EXPECT_LT(took.count(), 300.0) << "hang bound";
    for (const u32 key : keys) ASSERT_EQ(host.oStack.GetHandle(key)->pPointer, nullptr) << key;
    EXPECT_EQ(host.oStack.GetHandle(keptKey)->pPointer, kept);
}

TEST(AIStack, RegistersModelsWithTheirGlueAndScripts) {
    Host host;
    LogLines log;
    AIModel* enemy = host.oModels.Model("Enemy");
    Models::Variable(enemy, "life");
    Models::Variable(enemy, "speed");
    Models::State(enemy, "Idle", "");
    Models::Handler(enemy, "onInit", " this.life(nil) this.sendEvent('e', nil, 3) this.life() ");
    ASSERT_TRUE(host.oStack.RegisterAIModel(enemy)) << log.All();
    EXPECT_TRUE(log.Has("M Registered AIModel 'Enemy'"));
    EXPECT_EQ(enemy->GetRefCount(), 2u) << "the registry holds a reference";
    EXPECT_EQ(Eval(host.oStack,
                   "local n = '' for _, k in ipairs({'life', 'speed', 'getObject', 'getUser', 'sendEvent', "
                   "'postEvent', 'postStateChange', 'sendStateChange', 'setBaseVariable', 'Idle', 'onInit', "
                   "'Idle_onEnter', 'Idle_onLoop', 'Idle_onLeave'}) do n = n .. type(Enemy[k]):sub(1, 1) end "
                   "return n"),
              std::string(14, 'f'));
    EXPECT_EQ(Eval(host.oStack, "local c = 0 for _ in pairs(Enemy) do c = c + 1 end return c"), "14");

    // Nil arguments keep their place through the glue.
    ASSERT_TRUE(host.Run(enemy, "onInit"));
    EXPECT_EQ(Received(), (std::vector<std::string>{"set(string, nil)", "sendEvent(string, nil, number)",
                                                    "set(string)"}));
    Received().clear();
    EXPECT_EQ(Eval(host.oStack, "this.Idle(1) this.getObject() this.setBaseVariable('a') return ''"), "");
    EXPECT_EQ(Received(), (std::vector<std::string>{"sendStateChange(string, number)", "getLinkedObject()",
                                                    "setBaseVariable(string, nil)"}));

    // Registering again runs everything again, then refuses; the first registration stays.
    log.Lines().clear();
    EXPECT_FALSE(host.oStack.RegisterAIModel(enemy));
    EXPECT_TRUE(log.Has("W Failed Registering AIModel 'Enemy'"));
    EXPECT_EQ(enemy->GetRefCount(), 2u);

    // Models of one folder share its table.
    AIModel* orc = host.oModels.Model("Monsters/Orc");
    Models::Handler(orc, "onInit", " ai.set('orc', print ~= nil) ");
    AIModel* troll = host.oModels.Model("Monsters/Troll");
    Models::Function(troll, "roar", "");
    ASSERT_TRUE(host.oStack.RegisterAIModel(orc));
    ASSERT_TRUE(host.oStack.RegisterAIModel(troll));
    EXPECT_TRUE(log.Has("M Registered AIModel 'Monsters.Orc'"));
    EXPECT_EQ(Eval(host.oStack, "return type(Monsters.Orc.onInit) .. type(Monsters.Troll.roar) .. type(Orc)"),
              "functionfunctionnil");
    Received().clear();
    ASSERT_TRUE(host.Run(orc, "onInit"));
    EXPECT_EQ(Received(), std::vector<std::string>{"set(string, boolean)"})
        << "the chunk ran in its folder's table, its functions with the ordinary globals";

    // Names longer than any fixed buffer.
    const std::string longName(300, 'L');
    AIModel* tall = host.oModels.Model(longName);
    Models::Variable(tall, longName);
    ASSERT_TRUE(host.oStack.RegisterAIModel(tall));
    AIInstance instance(tall);
    ASSERT_TRUE(host.oStack.SetupAIInstance(&instance));
    Received().clear();
    EXPECT_EQ(Eval(host.oStack, "this." + longName + "(5) return ''"), "");
    EXPECT_EQ(Received(), std::vector<std::string>{"set(string, number)"});

    // Unregistering keeps the tables; Reinit forgets them with the registrations.
    host.oStack.UnregisterAIModel(enemy);
    EXPECT_FALSE(host.oStack.IsAIModelRegistered(enemy));
    EXPECT_EQ(enemy->GetRefCount(), 1u);
    EXPECT_EQ(Eval(host.oStack, "return type(Enemy)"), "table");
    lua_settop(host.State(), 0);
    ASSERT_TRUE(host.oStack.Reinit());
    EXPECT_FALSE(host.oStack.IsAIModelRegistered(orc));
    EXPECT_EQ(orc->GetRefCount(), 1u);
    EXPECT_EQ(Eval(host.oStack, "return type(Monsters)"), "nil");
    lua_pushstring(host.State(), "caller's");
    lua_pushnumber(host.State(), 7);
}

// Calls keep the names they looked up before, yet must follow what the names and the tables hold now.
TEST(AIStack, CallsFollowNamesAndTablesThatChangeBetweenCalls) {
    Host host;
    AIModel* orc = host.oModels.Model("Orc");
    Models::Variable(orc, "life");
    Models::Handler(orc, "onInit", " this.life(1) ");
    Models::Handler(orc, "onLoop", " this.life(true) ");
    ASSERT_TRUE(host.oStack.RegisterAIModel(orc));
    AIInstance instance(orc);

    // The same buffer naming another handler, then the same text at another address.
    char member[] = "onInit";
    ASSERT_TRUE(host.oStack.SetupAIInstance(&instance) && host.Call(orc, member));
    std::memcpy(member, "onLoop", sizeof member);
    ASSERT_TRUE(host.oStack.SetupAIInstance(&instance) && host.Call(orc, member));
    const std::string copy = "onInit";
    ASSERT_TRUE(host.oStack.SetupAIInstance(&instance) && host.Call(orc, copy.c_str()));
    EXPECT_EQ(Received(), (std::vector<std::string>{"set(string, number)", "set(string, boolean)",
                                                    "set(string, number)"}));

    // A script that replaces the model's table, or drops "this", is followed by the next call.
    Received().clear();
    EXPECT_EQ(Eval(host.oStack, "Orc = {onInit = function() this.life('new') end, life = Orc.life} this = nil "
                                "return ''"),
              "");
    ASSERT_TRUE(host.oStack.SetupAIInstance(&instance) && host.Call(orc, "onInit"));
    EXPECT_EQ(Eval(host.oStack, "return tostring(rawequal(this, Orc))"), "true");
    EXPECT_EQ(Received(), std::vector<std::string>{"set(string, string)"});

    // A new state knows none of the old state's keys.
    ASSERT_TRUE(host.oStack.Reinit());
    ASSERT_TRUE(host.oStack.RegisterAIModel(orc));
    Received().clear();
    ASSERT_TRUE(host.oStack.SetupAIInstance(&instance) && host.Call(orc, copy.c_str()));
    EXPECT_EQ(Received(), std::vector<std::string>{"set(string, number)"});
    lua_pushstring(host.State(), "caller's");
    lua_pushnumber(host.State(), 7);
}

// A call through the names a registration keeps (the path an instance takes) reads the globals as they are now:
// after a first call has kept the member's name, a script that replaces what a name leads to is followed at once.
TEST(AIStack, CallsThroughKeptNamesFollowWhatScriptsReplace) {
    struct ReplaceCase {
        const char* pModel;
        const char* pScript;    // run after a first call; it also clears the global "mark"
        bool bCalls;            // the second set-up and call run
        const char* pMark;      // what the second call leaves in "mark"
        const char* pThisIs;    // the expression "this" must equal after it, or null
        const char* pWarning;   // the warning the second call logs, or null
    };
    const ReplaceCase cases[] = {
        {"Orc", "Orc.onInit = function() mark = 'member' end", true, "member", "Orc", nullptr},
        {"Orc", "Orc = {onInit = function() mark = 'table' end}", true, "table", "Orc", nullptr},
        {"Orc", "Orc.onInit = nil", false, "nil", "Orc", "Error calling 'Orc.onInit'"},
        {"Orc", "Orc = nil", false, "nil", nullptr, "Error calling 'Orc.onInit'"},
        {"Orc", "Orc = 5", false, "nil", nullptr, "Error calling 'Orc.onInit'"},
        {"Monsters/Orc", "Monsters = {Orc = {onInit = function() mark = 'namespace' end}}", true, "namespace",
         "Monsters.Orc", nullptr},
        {"Monsters/Orc", "Monsters.Orc = {onInit = function() mark = 'inner' end}", true, "inner", "Monsters.Orc",
         nullptr},
        {"Monsters/Orc", "Monsters.Orc = nil", false, "nil", nullptr, "Error calling 'Monsters.Orc.onInit'"},
        {"Monsters/Orc", "Monsters = 5", false, "nil", nullptr, "Unable to bind this to AIModel 'Monsters.Orc'"},
    };
    for (const ReplaceCase& test : cases) {
        SCOPED_TRACE(std::string(test.pModel) + ": " + test.pScript);
        Host host;
        LogLines log;
        AIModel* orc = host.oModels.Model(test.pModel);
        Models::Handler(orc, "onInit", " mark = 'old' ");
        ASSERT_TRUE(host.oStack.RegisterAIModel(orc));
        AIInstance instance(orc);
        ASSERT_TRUE(host.oStack.SetupAIInstance(&instance) && host.oStack.CallFunction(orc, 0, "onInit", 0, nullptr));
        ASSERT_EQ(Eval(host.oStack, "return tostring(mark)"), "old");

        ASSERT_EQ(Eval(host.oStack, std::string(test.pScript) + " mark = nil return ''"), "");
        EXPECT_EQ(host.oStack.SetupAIInstance(&instance) && host.oStack.CallFunction(orc, 0, "onInit", 0, nullptr),
                  test.bCalls);
        EXPECT_EQ(Eval(host.oStack, "return tostring(mark)"), test.pMark);
        if (test.pThisIs) {
            EXPECT_EQ(Eval(host.oStack, std::string("return tostring(rawequal(this, ") + test.pThisIs + "))"), "true");
        }
        EXPECT_EQ(LogLines::Count("W "), test.pWarning ? 1 : 0) << LogLines::All();
        if (test.pWarning) {
            EXPECT_TRUE(LogLines::Has(test.pWarning)) << LogLines::All();
        }
    }
}

// A second call after one set-up: a metatable the first call put on the globals is honoured by the second.
TEST(AIStack, ACallWithoutSetUpSeesGlobalsChangedByTheCallBefore) {
    Host host;
    LogLines log;
    AIModel* orc = host.oModels.Model("Orc");
    Models::Handler(orc, "onInit",
                    " Orc = nil setmetatable(_G, {__index = function(_, k) error('no global ' .. k, 0) end}) ");
    ASSERT_TRUE(host.oStack.RegisterAIModel(orc));
    AIInstance instance(orc);
    ASSERT_TRUE(host.oStack.SetupAIInstance(&instance) && host.oStack.CallFunction(orc, 0, "onInit", 0, nullptr));
    EXPECT_FALSE(host.oStack.CallFunction(orc, 0, "onInit", 0, nullptr));
    EXPECT_TRUE(LogLines::Has("Error calling 'Orc.onInit': no global Orc")) << LogLines::All();
    EXPECT_EQ(lua_gettop(host.State()), Host::kCallerValues);
    ASSERT_TRUE(host.oStack.RunCommand("setmetatable(_G, nil)"));
}

// What a registration keeps goes with it: a slot naming another member, a renamed model, a new state and an
// unregistered model each lead the next call to what the names are now.
TEST(AIStack, KeptNamesGiveWayToRenamingReinitAndUnregistering) {
    Host host;
    AIModel* orc = host.oModels.Model("Orc");
    Models::Handler(orc, "onInit", " mark = 'init' ");
    Models::Handler(orc, "onLoop", " mark = 'loop' ");
    ASSERT_TRUE(host.oStack.RegisterAIModel(orc));
    AIInstance instance(orc);
    const auto callInSlot = [&](const char* member) {
        return host.oStack.SetupAIInstance(&instance) && host.oStack.CallFunction(orc, 0, member, 0, nullptr) ?
                   Eval(host.oStack, "return tostring(mark)") :
                   std::string("failed");
    };

    // One slot, two members in turn: the slot keeps the name it was last given.
    EXPECT_EQ(callInSlot("onInit"), "init");
    EXPECT_EQ(callInSlot("onLoop"), "loop");
    EXPECT_EQ(callInSlot("onInit"), "init");

    // The set-up binding reaches anything that looks at the state before the call: a command, or the state.
    ASSERT_EQ(Eval(host.oStack, "this = nil return ''"), "");
    ASSERT_TRUE(host.oStack.SetupAIInstance(&instance));
    EXPECT_TRUE(host.oStack.RunCommand("assert(rawequal(this, Orc))"));
    ASSERT_EQ(Eval(host.oStack, "this = nil return ''"), "");
    ASSERT_TRUE(host.oStack.SetupAIInstance(&instance));
    lua_getfield(host.State(), LUA_GLOBALSINDEX, "this");
    lua_getfield(host.State(), LUA_GLOBALSINDEX, "Orc");
    EXPECT_TRUE(lua_rawequal(host.State(), -1, -2));
    lua_pop(host.State(), 2);
    // And an unregistered model keeps the binding it was set up with.
    ASSERT_EQ(Eval(host.oStack, "this = nil return ''"), "");
    ASSERT_TRUE(host.oStack.SetupAIInstance(&instance));
    host.oStack.UnregisterAIModel(orc);
    EXPECT_EQ(Eval(host.oStack, "return tostring(rawequal(this, Orc))"), "true");
    EXPECT_FALSE(host.oStack.IsAIModelRegistered(orc));

    // Renamed while registered: the call looks for the new name.
    ASSERT_TRUE(host.oStack.RegisterAIModel(orc));
    EXPECT_EQ(callInSlot("onInit"), "init");
    orc->SetName(String("Troll"));
    ASSERT_EQ(Eval(host.oStack, "Troll = {onInit = function() mark = 'troll' end} return ''"), "");
    EXPECT_EQ(callInSlot("onInit"), "troll");
    EXPECT_EQ(Eval(host.oStack, "return tostring(rawequal(this, Troll))"), "true");
    // Renamed between the set-up and the call: the set-up's binding stands, the call finds the new name.
    ASSERT_TRUE(host.oStack.SetupAIInstance(&instance));
    orc->SetName(String("Orc"));
    EXPECT_TRUE(host.oStack.CallFunction(orc, 0, "onInit", 0, nullptr));
    EXPECT_EQ(Eval(host.oStack, "return tostring(mark) .. tostring(rawequal(this, Troll))"), "inittrue");

    // A new state: registered again, the model's members are found in it.
    ASSERT_TRUE(host.oStack.Reinit());
    lua_pushstring(host.State(), "caller's");
    lua_pushnumber(host.State(), 7);
    ASSERT_TRUE(host.oStack.RegisterAIModel(orc));
    EXPECT_EQ(callInSlot("onLoop"), "loop");
}

// A dot inside a model's or a folder's name is part of the name: registration builds the very table that calls
// then find, and splits nothing into tables of its own.
TEST(AIStack, DottedNamesNameTheSameTableForRegistrationAndCalls) {
    const struct {
        const char* pModel;
        const char* pTable;    // the model's table, as a Lua expression
        const char* pStrays;   // tables a split at the dots would have made
        const char* pKept;     // the type of the handler after registering again: a folder's model starts afresh
    } kCases[] = {
        {"Orc.v2", "rawget(_G, 'Orc.v2')", "return type(Orc)", "function"},
        {"Monsters/Orc.v2", "rawget(_G, 'Monsters')['Orc.v2']", "return type(Monsters.Orc)", "nil"},
        {"Old.Monsters/Orc", "rawget(_G, 'Old.Monsters').Orc", "return type(Old)", "nil"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pModel);
        Host host;
        AIModel* model = host.oModels.Model(c.pModel);
        ASSERT_TRUE(host.oStack.RegisterAIModel(model));
        ASSERT_EQ(Eval(host.oStack, std::string(c.pTable) + ".onInit = function() ai.set('dotted') end return ''"), "");
        AIInstance instance(model);
        ASSERT_TRUE(host.oStack.SetupAIInstance(&instance) && host.Call(model, "onInit"));
        EXPECT_EQ(Received(), std::vector<std::string>{"set(string)"});
        EXPECT_EQ(Eval(host.oStack, std::string("return tostring(rawequal(this, ") + c.pTable + "))"), "true");
        EXPECT_EQ(Eval(host.oStack, c.pStrays), "nil");
        host.oStack.UnregisterAIModel(model);
        ASSERT_TRUE(host.oStack.RegisterAIModel(model));
        EXPECT_EQ(Eval(host.oStack, std::string("return type(") + c.pTable + ".onInit)"), c.pKept);
    }
}

TEST(AIStack, FailedRegistrationsWarnAgainAtEveryTry) {
    Host host;
    AIModel* model = host.oModels.Model("Broken");
    Script* script = TestScript::WithByteCode("Broken_Handler_onInit", std::string("\x1bLua\x51\x00garbage", 12));
    Models::HandlerScript(model, "onInit", script);
    for (int attempt = 0; attempt < 2; ++attempt) {
        LogLines log;
        EXPECT_FALSE(host.Run(model, "onInit"));
        EXPECT_EQ(log.Count("W LUA Error ! Unable to load buffer"), 1) << log.All();
        EXPECT_EQ(log.Count("W Failed Registering AIModel 'Broken'"), 1);
        EXPECT_FALSE(host.oStack.IsAIModelRegistered(model));
        EXPECT_EQ(Kernel::GetInstance()->GetLastAIErrorScript(), script);
    }
    Kernel::GetInstance()->SetLastAIErrorScript(nullptr);
}

// Hand-made compiled chunks that Lua would load, one crashing its error message and one reading a table's address,
// and a chunk longer than any script needs are refused at registration with one line each, and the stack goes on.
TEST(AIStack, RefusesHandMadeCompiledChunks) {
    Host host;
    std::string oversized = LuaChunkTest::ForLoopOnTableChunk();
    oversized.resize(LUAChunkCheck::kMaxChunkSize + 1, '\0');
    const struct {
        const char* pModel;
        std::string sChunk;
        const char* pReason;
    } kCases[] = {{"Nameless", LuaChunkTest::NamelessLocalChunk(), "bad local name"},
                  {"Leaky", LuaChunkTest::ForLoopOnTableChunk(), "no FORPREP before it"},
                  {"Huge", oversized, "chunk too large (4194305 bytes, at most 4194304 for a script)"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pModel);
        AIModel* model = host.oModels.Model(c.pModel);
        const std::string scriptName = std::string(c.pModel) + "_Handler_onInit";
        Models::HandlerScript(model, "onInit", TestScript::WithByteCode(scriptName, c.sChunk));
        LogLines log;
        EXPECT_FALSE(host.Run(model, "onInit"));
        EXPECT_EQ(log.Count("W Script '" + scriptName + "': compiled chunk refused: "), 1) << log.All();
        EXPECT_EQ(log.Count(c.pReason), 1) << log.All();
        EXPECT_EQ(log.Count(std::string("W Failed Registering AIModel '") + c.pModel + "'"), 1) << log.All();
        EXPECT_FALSE(host.oStack.IsAIModelRegistered(model));
        EXPECT_EQ(Eval(host.oStack, "return type(leak)"), "nil");
    }
    AIModel* sound = host.oModels.Model("Sound");
    Models::Handler(sound, "onInit", " ai.set('ok') ");
    EXPECT_TRUE(host.Run(sound, "onInit"));
    EXPECT_EQ(Received(), std::vector<std::string>{"set(string)"});
    Kernel::GetInstance()->SetLastAIErrorScript(nullptr);
}

// The chunk names of a model's scripts put the model and the member in front of a run-time error.
TEST(AIStack, RunTimeErrorsNameTheModelAndTheMember) {
    Host host;
    const std::string kTwelfthLine = std::string(11, '\n') + "(nil)()";
    AIModel* orc = host.oModels.Model("Orc");
    Models::Handler(orc, "onInit", kTwelfthLine);
    Models::State(orc, "Idle", " local t t.x = 1 ");
    Models::Function(orc, "hit", " return 1 + {} ");
    Models::Handler(orc, "onFail", " test.fail() ");
    AIModel* boss = host.oModels.Model("Boss_State");
    Models::Handler(boss, "onInit", " (nil)() ");
    AIModel* fromText = host.oModels.Model("Plain");
    Models::HandlerScript(fromText, "onInit",
                          TestScript::Text("Plain_Handler_onInit", "function Plain.onInit()\n(nil)() end"));
    // Chunks named the two other ways Lua knows.
    AIModel* named = host.oModels.Model("Named");
    for (const char* name : {"=Named_Handler_onEquals", "@Scripts/Named_Handler_onAt.lua"}) {
        const std::string member = name[0] == '=' ? "onEquals" : "onAt";
        Models::HandlerScript(named, member, TestScript::Compiled(name, "function Named." + member + "() (nil)() end"));
    }

    const struct {
        AIModel* pModel;
        const char* pFunction;
        const char* pExpected;
    } kCases[] = {
        {orc, "onInit", "[Handler] Orc.onInit (line 12): attempt to call a nil value"},
        {orc, "Idle_onLoop", "[State] Orc.Idle_onLoop (line 1): attempt to index local 't' (a nil value)"},
        {orc, "hit", "[Function] Orc.hit (line 1): attempt to perform arithmetic on a table value"},
        {boss, "onInit", "[Handler] Boss_State.onInit (line 1): attempt to call a nil value"},
        // A package function's message carries no position.
        {orc, "onFail", "Error calling 'Orc.onFail': attempt to index a nil value"},
        // A missing function is an ordinary error.
        {orc, "onMissing", "Error calling 'Orc.onMissing': attempt to call a nil value"},
        // Text loads without a name, as the glue does.
        {fromText, "onInit", "?\"] (Line 2): attempt to call a nil value"},
        {named, "onEquals", "[Handler] Named.onEquals (line 1): attempt to call a nil value"},
        {named, "onAt", "[Handler] Scripts/Named.onAt.lua (line 1): attempt to call a nil value"},
    };
    for (const auto& c : kCases) {
        LogLines log;
        EXPECT_FALSE(host.Run(c.pModel, c.pFunction)) << c.pExpected;
        EXPECT_TRUE(log.Has(c.pExpected)) << log.All();
    }

    LogLines log;
    EXPECT_FALSE(host.oStack.RunCommand("local t\nt.x = 1"));
    EXPECT_TRUE(log.Has("?\"] (Line 2): attempt to index local 't' (a nil value)")) << log.All();
    EXPECT_FALSE(host.oStack.RunCommand("this is not lua"));
    EXPECT_TRUE(log.Has("W [string \"?\"]:1:")) << "a compile error is Lua's own message";
}

TEST(AIStack, HostileScriptsFailWithALogLineAndLeaveTheStackAsFound) {
    const struct {
        const char* pName;
        const char* pModel;       // the model registered and called
        const char* pPrepare;     // run before the first good call, or null
        const char* pBefore;      // run after a first good call, or null for a model refused at once
        const char* pLoadScript;  // the top level of a further handler script, or null
        const char* pExpected[2];  // log lines hold these
    } kCases[] = {
        {"namespace removed", "Monsters/Orc", nullptr, "Monsters = nil", nullptr,
         {"Unable to bind this to AIModel 'Monsters.Orc': attempt to index a nil value", ""}},
        {"namespace a number", "Monsters/Orc", nullptr, "Monsters = 5", nullptr,
         {"Unable to bind this to AIModel 'Monsters.Orc': attempt to index a number value", ""}},
        {"raising _G", "Orc", nullptr,
         "this = nil setmetatable(_G, {__index = function(_, k) error('no ' .. k) end, "
         "__newindex = function(_, k) error('read-only ' .. k, 0) end})",
         nullptr, {"Unable to bind this to AIModel 'Orc': read-only this", ""}},
        // The thread's globals replaced by a table whose metatable hides the model, the table
        // made before the good calls, so that only setfenv comes after them.
        {"raising globals through setfenv", "Orc",
         "hidden = setmetatable({}, {__newindex = _G, __index = function(_, k) "
         "if k == 'Orc' then error('no Orc', 0) end return _G[k] end})",
         "setfenv(0, hidden)", nullptr, {"Unable to bind this to AIModel 'Orc': no Orc", ""}},
        // The member is read raw: a metatable on the model's table is never consulted.
        {"raising model table", "Orc", nullptr,
         "Orc.onInit = nil setmetatable(Orc, {__index = function(_, k) error(k) end})", nullptr, {"Error calling 'Orc.onInit': attempt to call a nil value", ""}},
        {"model named like a package", "ai", nullptr, nullptr, nullptr, {"Failed Registering AIModel 'ai'", ""}},
        {"folder named like a base function", "print/Orc", nullptr, nullptr, nullptr,
         {"Failed Registering AIModel 'print.Orc'", ""}},
        {"error while registering", "Orc", nullptr, nullptr, "error('broken at load')",
         {"Error running script 'Orc_Handler_onBoom': [string \"Orc_Handler_onBoom\"]:1: broken at load",
          "Failed Registering AIModel 'Orc'"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pName);
        Host host;
        AIModel* model = host.oModels.Model(c.pModel);
        Models::Variable(model, "life");
        // Values left by a package function and returned by the handler are dropped.
        Models::Handler(model, "onInit", " test.leave() return 1, 2, 3 ");
        if (c.pLoadScript) {
            Models::HandlerScript(model, "onBoom", TestScript::Compiled("Orc_Handler_onBoom", c.pLoadScript));
        }
        if (c.pPrepare) {
            ASSERT_TRUE(host.oStack.RunCommand(c.pPrepare));
        }
        if (c.pBefore) {
            // Twice: the second set-up finds the globals as the first left them.
            ASSERT_TRUE(host.Run(model, "onInit"));
            ASSERT_TRUE(host.Run(model, "onInit"));
            ASSERT_TRUE(host.oStack.RunCommand(c.pBefore));
        }
        LogLines log;
        EXPECT_FALSE(c.pBefore ? host.Run(model, "onInit") : host.oStack.RegisterAIModel(model));
        for (const char* expected : c.pExpected) EXPECT_TRUE(log.Has(expected)) << log.All();
        EXPECT_EQ(lua_gettop(host.State()), Host::kCallerValues);
        EXPECT_EQ(Eval(host.oStack, "return type(rawget(_G, 'ai').set)"), "function") << "the ai package is untouched";
    }
}

// Pushing a string may run out of memory or start the collector: arguments holding one ask for a protected push.
TEST(AIStack, ArgumentsHoldingAStringAskForAProtectedPush) {
    AIVariable number, text, flag;
    number.SetNumberValue(1.0f);
    text.SetStringValue(String("s"));
    flag.SetBooleanValue(true);
    const struct {
        std::vector<AIVariable> aValues;
        bool bMayRaise;
    } kCases[] = {
        {{}, false}, {{number}, false}, {{flag, number}, false}, {{text}, true}, {{number, flag, text}, true},
    };
    for (const auto& c : kCases) {
        const AIVariableArguments arguments(static_cast<u8>(c.aValues.size()), c.aValues.data());
        EXPECT_EQ(arguments.GetCount(), c.aValues.size());
        EXPECT_EQ(arguments.PushMayRaise(), c.bMayRaise) << c.aValues.size() << " values";
    }
    EXPECT_FALSE(AIVariableArguments(2, nullptr).PushMayRaise());
    EXPECT_EQ(AIVariableArguments(2, nullptr).GetCount(), 0) << "no values, nothing to push";
}

// A call made on a stack that is nearly full grows it before pushing its arguments; the values below stay.
TEST(AIStack, CallsOnANearlyFullStackMakeRoomFirst) {
    Host host;
    AIModel* orc = host.oModels.Model("Orc");
    Models::HandlerScript(orc, "onInit",
                          TestScript::Compiled("Orc_Handler_onInit", "function Orc.onInit(...) ai.set(...) end"));
    ASSERT_TRUE(host.oStack.RegisterAIModel(orc));
    AIInstance instance(orc);
    ASSERT_TRUE(host.oStack.SetupAIInstance(&instance) && host.oStack.CallFunction(orc, 0, "onInit", 0, nullptr));
    lua_State* state = host.State();
    const int filled = 200;
    ASSERT_TRUE(lua_checkstack(state, filled));
    for (int i = 0; i < filled; ++i) lua_pushinteger(state, i);
    std::vector<AIVariable> args(100);
    for (AIVariable& arg : args) arg.SetNumberValue(1.0f);
    Received().clear();
    ASSERT_TRUE(host.oStack.SetupAIInstance(&instance));
    EXPECT_TRUE(host.oStack.CallFunction(orc, 0, "onInit", static_cast<u8>(args.size()), args.data()));
    std::string expected = "set(number";
    for (size_t i = 1; i < args.size(); ++i) expected += ", number";
    EXPECT_EQ(Received(), (std::vector<std::string>{expected + ")"}));
    ASSERT_EQ(lua_gettop(state), Host::kCallerValues + filled);
    EXPECT_EQ(lua_tointeger(state, -1), filled - 1);
    lua_pop(state, filled);
}

// Evaluates `text` as Eval does, in a state holding only Lua's own base library.
std::string EvalInPlainLua(const std::string& text) {
    lua_State* state = luaL_newstate();
    lua_pushcfunction(state, luaopen_base);
    lua_call(state, 0, 0);
    std::string result;
    if (luaL_loadbuffer(state, text.data(), text.size(), "=eval") != 0 || lua_pcall(state, 0, 1, 0) != 0) {
        result = std::string("error: ") + lua_tostring(state, -1);
    } else {
        const char* value = lua_tostring(state, -1);
        result = value ? value : luaL_typename(state, -1);
    }
    lua_close(state);
    return result;
}

// The stack keeps its own setmetatable and setfenv, which tell it when the globals may have changed: to scripts
// they are the library's, results and messages alike.
TEST(AIStack, SetmetatableAndSetfenvAnswerAsTheLibrarys) {
    Host host;
    const char* const kExpressions[] = {
        "local t = {} return tostring(setmetatable(t, {__index = {a = 'A'}}) == t) .. t.a",
        "return select(2, pcall(function() setmetatable(1, {}) end))",
        "return select(2, pcall(function() setmetatable({}, 1) end))",
        "return select(2, pcall(function() setmetatable(setmetatable({}, {__metatable = 'x'}), {}) end))",
        "local f = function() return x end return tostring(setfenv(f, {x = 'env'}) == f) .. f()",
        "local function f() setfenv(1, {y = 'one'}) return y end return f()",
        "return select(2, pcall(function() setfenv(-1, {}) end))",
        "return select(2, pcall(function() setfenv(50, {}) end))",
        "return select(2, pcall(function() setfenv(print, {}) end))",
        "return select(2, pcall(function() setfenv(1, 2) end))",
        "return select(2, pcall(function() setfenv() end))",
        "local g = _G local t = setmetatable({}, {__index = g}) setfenv(0, t) "
        "local r = tostring(getfenv(0) == t) g.setfenv(0, g) return r",
    };
    for (const char* expression : kExpressions) {
        EXPECT_EQ(Eval(host.oStack, expression), EvalInPlainLua(expression)) << expression;
    }
    EXPECT_EQ(Eval(host.oStack, "return tostring(getfenv(0) == _G)"), "true");
}

TEST(AIStack, CollectorErrorsAndNestedCallsAreContained) {
    Host host;
    LogLines log;
    // A finaliser that raises, run by a full collection the engine asks for. Scripts cannot make one (newproxy is
    // withheld), so the test gives a script function to an object of its own.
    lua_State* state = host.State();
    lua_newuserdata(state, 1);
    lua_newtable(state);
    ASSERT_EQ(luaL_loadbuffer(state, "error('gc')", 11, "?"), 0);
    lua_setfield(state, -2, "__gc");
    lua_setmetatable(state, -2);
    lua_pop(state, 1);
    host.oStack.CallGC();
    EXPECT_TRUE(log.Has("Error while collecting LUA garbage: [string \"?\"]:1: gc")) << log.All();

    // A script function that calls into another instance keeps its own arguments.
    AIModel* inner = host.oModels.Model("Inner");
    Models::Handler(inner, "onInit", " ai.set('inner') ");
    AIModel* outer = host.oModels.Model("Outer");
    Models::Handler(outer, "onInit", " test.nested('a', 'b') ");
    ASSERT_TRUE(host.oStack.RegisterAIModel(inner));
    AIInstance innerInstance(inner);
    gNestedInstance = &innerInstance;
    ASSERT_TRUE(host.Run(outer, "onInit"));
    EXPECT_EQ(Received(), (std::vector<std::string>{"set(string)", "nested kept 2 of 2, first string"}));
}

}  // namespace
