/*
 * Checks how the log package turns its arguments into one line, and what the debug package's line
 * drawing and memory count do. LogHarness replaces the log's callbacks with functions that append
 * to a shared list, and LogOne clears that list, runs a script and returns the single line it
 * produced. Helper Lua functions supply object handles and raw keys that plain script text can't
 * make. The expected lines pin the number format, the length limits and the order in which pieces
 * are joined.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Debug.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Log.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "Support/ScriptAPI/ScriptAPIHarness.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;

namespace LogPackageTest {

// One line the log received: its level (M, W or E), category and text.
struct Line {
    char cLevel;
    int iCategory;
    std::string sText;
};

// The log callbacks are plain functions with no context argument, so the lines go to storage they
// can reach from anywhere. It outlives each harness, which is why it is cleared before use.
std::vector<Line>& Lines() {
    static std::vector<Line> lines;
    return lines;
}
void OnMessage(int category, const char* text) { Lines().push_back({'M', category, text}); }
void OnWarning(int category, const char* text) { Lines().push_back({'W', category, text}); }
void OnError(int category, const char* text) { Lines().push_back({'E', category, text}); }

std::vector<Object*>& Objects() {
    static std::vector<Object*> objects;
    return objects;
}

// object(i): a handle to the test's i-th object.
int PushObject(lua_State* state) {
    // An index outside the list makes at throw instead of reading past the end.
    const size_t index = static_cast<size_t>(lua_tonumber(state, 1));
    ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeObject, Objects().at(index));
    return 1;
}

// key(n): a light userdata of key n, whatever the handle table holds.
int PushKey(lua_State* state) {
    lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(lua_tonumber(state, 1))));
    return 1;
}

// A harness whose log lines keep their level and category, with objects of IDs 42 and 0 behind object(0) and
// object(1).
class LogHarness : public Harness {
public:
    // The base constructor has already run, so the Lua state exists for the two registrations and
    // these callbacks are set after anything the base set up.
    LogHarness() {
        Lines().clear();
        Log::SetMessageCallback(OnMessage);
        Log::SetWarningCallback(OnWarning);
        Log::SetErrorCallback(OnError);
        Objects() = {ObjectTest::NewObject(0, 42), ObjectTest::NewObject(0, 0)};
        lua_register(State(), "object", PushObject);
        lua_register(State(), "key", PushKey);
    }
    // This body runs before the base destructor, so the objects are released while the harness
    // still stands.
    ~LogHarness() {
        for (Object* object : Objects()) object->Release();
        Objects().clear();
    }
    // Runs `text` and returns the one line it logged.
    Line LogOne(const std::string& text) {
        // Clearing first makes the size check count this script's lines alone. A failed EXPECT
        // does not stop the function, so the '?' line keeps back() from being called on an empty
        // list.
        Lines().clear();
        EXPECT_TRUE(RunOnObject(text)) << text;
        EXPECT_EQ(Lines().size(), 1u) << text;
        return Lines().empty() ? Line{'?', -1, ""} : Lines().back();
    }
};

TEST(AIScriptAPI_Log, ArgumentsJoinIntoOneLineByTheirTypes) {
    LogHarness harness;
    const std::string long600(600, 'x');
    // A lone string is logged at full length, but among several arguments each is cut to 512
    // characters. Numbers get five decimals, so -0.000004 shows as -0.00000. A zero key or ID
    // prints as eight zeros without the 0x. Tables, functions and coroutines add nothing, and a
    // string ends at its first zero byte.
    struct Row {
        std::string sCall;
        char cLevel;
        std::string sLine;
    } rows[] = {
        {"log.message('" + long600 + "')", 'M', long600},
        {"log.message('a%sb')", 'M', "a%sb"},
        {"log.message(3)", 'M', "3.00000"},
        {"log.message('a', nil, true, 2.5)", 'M', "aniltrue2.50000"},
        {"log.message(false, -0.000004)", 'M', "false-0.00000"},
        {"log.warning()", 'W', ""},
        {"log.error('[', '" + long600 + "', ']')", 'E', "[" + std::string(512, 'x') + "]"},
        {"log.message('id ', object(0), ' ', object(1))", 'M', "id 0x0000002a 00000000"},
        {"log.message(key(0x1234), '/', key(0))", 'M', "0x00001234/00000000"},
        {"log.message('t', {}, print, coroutine.create(function() end))", 'M', "t"},
        {"log.message('s', 'x\\0y')", 'M', "sx"},
    };
    for (const Row& row : rows) {
        const Line line = harness.LogOne(row.sCall);
        EXPECT_EQ(line.cLevel, row.cLevel) << row.sCall;
        EXPECT_EQ(line.iCategory, kLogCategoryScripting) << row.sCall;
        EXPECT_EQ(line.sText, row.sLine) << row.sCall;
    }
}

TEST(AIScriptAPI_Log, ObjectsWithEditionDataAppendTheirName) {
    LogHarness harness;
    Object* named = Objects()[0];
    ASSERT_TRUE(named->CreateEditionData());
    named->pEditionData->oName = String("Crate");
    // With edition data present the name takes the place of the ID, even when it is empty:
    // object(1) adds nothing, not its eight zeros.
    ASSERT_TRUE(Objects()[1]->CreateEditionData());
    Objects()[1]->pEditionData->oName = String();
    EXPECT_EQ(harness.LogOne("log.message('<', object(0), '|', object(1), '>')").sText, "<Crate|>");
}

TEST(AIScriptAPI_Log, ALineStopsAtTheBufferWhateverItsArguments) {
    LogHarness harness;
    // Three strings of 512 take 1536 of the 2047 usable characters, the fourth is cut to the
    // remaining 511, and the later arguments find no room. The buffer's last byte is kept for the
    // terminating zero.
    const std::string text = harness.LogOne("local s = string.rep('y', 512) local n = {} "
                                            "for i = 1, 200 do n[i] = 123456.5 end "
                                            "log.message(s, s, s, s, s, unpack(n))")
                                 .sText;
    EXPECT_EQ(text.size(), kLogMessageBufferSize - 1);
    EXPECT_EQ(text, std::string(2047, 'y'));
    // A huge number is cut like any other text.
    EXPECT_EQ(harness.LogOne("local s = string.rep('z', 510) log.message(s, s, s, s, 1e300, 'tail', 5)").sText,
              std::string(2040, 'z') + "1000000");
}

TEST(AIScriptAPI_Debug, DrawLineDoesNothingAndMemoryIsTheAllocatorCount) {
    LogHarness harness;
    Lines().clear();
    // A call without results passes nothing to probe, which records an empty line. Both drawLine
    // calls must do so, with proper arguments and with a table.
    ASSERT_TRUE(harness.RunOnObject("probe(debug.drawLine(1, 2, 3, 4, 5, 6, 1, 0, 0, 1)) probe(debug.drawLine({}))"
                                    " probe(type(debug.getTotalMemoryUsed()))"));
    EXPECT_EQ(harness.TakeProbes(), (std::vector<std::string>{"", "", "'number'"}));
    EXPECT_TRUE(Lines().empty());

    lua_State* state = harness.State();
    const int top = lua_gettop(state);
    // The function is called straight from C++ so that no script runs between its reading and the
    // allocator's. The stack is then put back to its old height, since the result was left on it.
    ASSERT_EQ(AIScriptAPI_Debug_getTotalMemoryUsed(state), 1);
    EXPECT_EQ(lua_tonumber(state, -1), static_cast<double>(Memory::GetAllocSize()));
    lua_settop(state, top);
}

}  // namespace LogPackageTest
