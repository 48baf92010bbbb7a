/*
 * Checks how values on a Lua stack turn into engine values: numbers into integers and colour
 * bytes, other values into booleans or text, and light userdata into engine pointers. The number,
 * colour and text tests call the conversions directly or on a bare Lua state. The handle tests use
 * a Harness, because a handle is just a key, carried as the pointer value of a light userdata,
 * into a table kept by the game's AIStack. Resetting that stack restarts the keys at 1, so a key
 * depends on the order in which handles are made.
 */
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"

#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;

namespace {

typedef ScriptAPIConventions Rules;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both conversions drop the fraction, so -2.9 gives -2. The signed one stops at the ends of its
// range. The unsigned one stops at 4294967295 above, but a negative value keeps the bits of its
// signed result: -1 gives 4294967295, and -1e10 stops at INT32_MIN, whose bits read as 2147483648.
// NaN gives INT32_MIN when signed but 0 when unsigned.
TEST(ScriptAPIConventions, IntegersSaturateAndWrapAsTheProcessorDoes) {
    struct Case {
        double fValue;
        s32 iSigned;
        u32 iUnsigned;
    };
    const Case kCases[] = {
        {kNaN, INT32_MIN, 0u},
        {1e10, INT32_MAX, 4294967295u},
        {-1e10, INT32_MIN, 2147483648u},
        {-1.0, -1, 4294967295u},
        {2.9, 2, 2u},
        {-2.9, -2, 4294967294u},
        {4294967296.0, INT32_MAX, 4294967295u},
        {4294967295.5, INT32_MAX, 4294967295u},
        {2147483648.0, INT32_MAX, 2147483648u},
        {2147483647.9, INT32_MAX, 2147483647u},
        {-2147483648.0, INT32_MIN, 2147483648u},
        {0.0, 0, 0u},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Rules::ToSignedInteger(c.fValue), c.iSigned) << c.fValue;
        EXPECT_EQ(Rules::ToUnsignedInteger(c.fValue), c.iUnsigned) << c.fValue;
    }
}

TEST(ScriptAPIConventions, ColoursTakeLowBytesOrClampedUnits) {
    struct ByteCase {
        double fValue;
        u8 iByte;
    };
    const ByteCase kBytes[] = {{256.0, 0}, {-1.0, 255}, {255.9, 255}, {0.0, 0}, {511.0, 255}, {kNaN, 0}};
    for (const ByteCase& c : kBytes) EXPECT_EQ(Rules::ToByteColorComponent(c.fValue), c.iByte) << c.fValue;
    struct UnitCase {
        float fValue;
        u8 iByte;
    };
    const UnitCase kUnits[] = {{1.5f, 255},  {1000.0f, 255}, {-0.2f, 0}, {0.5f, 127},
                               {1.0f, 255},  {0.0f, 0},      {std::nanf(""), 0}};
    for (const UnitCase& c : kUnits) EXPECT_EQ(Rules::ToUnitColorComponent(c.fValue), c.iByte) << c.fValue;
    EXPECT_FLOAT_EQ(Rules::FromUnitColorComponent(255), 1.0f);
    // The comparison is exact, so the result has to come from multiplying by 1/255; dividing 51 by
    // 255 may round differently.
    EXPECT_EQ(Rules::FromUnitColorComponent(51), 51 * (1.0f / 255.0f));
    EXPECT_EQ(Rules::PackColor(1, 2, 3, 4), 0x01020304u);

    lua_State* state = luaL_newstate();
    for (double component : {256.0, -1.0, 1.0, 2.0}) lua_pushnumber(state, component);
    // The first component lands in the top byte: 256, -1, 1 and 2 become 00, FF, 01 and 02.
    EXPECT_EQ(Rules::GetByteColor(state, 1), 0x00FF0102u);
    // Emptied so that the next components start at index 1 and index 4 holds nothing; a leftover
    // fourth value would be read as alpha.
    lua_settop(state, 0);
    for (double component : {1.5, -0.2, 0.5}) lua_pushnumber(state, component);
    EXPECT_EQ(Rules::GetUnitColor(state, 1), 0xFF007FFFu) << "alpha 255 when none is given";
    lua_close(state);
}

// Truth follows Lua, not C: 0 and the empty string are true, while nil, false and a missing
// argument are false. Text comes from strings and numbers; a boolean, table or light userdata
// reads as an empty string.
TEST(ScriptAPIConventions, BooleansAndStringsReadLikeLua) {
    lua_State* state = luaL_newstate();
    struct Case {
        std::function<void(lua_State*)> fPush;
        bool bBoolean;
        std::string sString;
    };
    const Case kCases[] = {
        {[](lua_State* s) { lua_pushnumber(s, 0); }, true, "0"},
        {[](lua_State* s) { lua_pushstring(s, ""); }, true, ""},
        {[](lua_State* s) { lua_pushnil(s); }, false, ""},
        {[](lua_State* s) { lua_pushboolean(s, 0); }, false, ""},
        {[](lua_State* s) { lua_pushboolean(s, 1); }, true, ""},
        {[](lua_State* s) { lua_newtable(s); }, true, ""},
        {[](lua_State* s) { lua_pushnumber(s, 2.5); }, true, "2.5"},
        {[](lua_State* s) { lua_pushlightuserdata(s, reinterpret_cast<void*>(1)); }, true, ""},
    };
    for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i) {
        lua_settop(state, 0);
        kCases[i].fPush(state);
        EXPECT_EQ(Rules::GetBoolean(state, 1), kCases[i].bBoolean) << "case " << i;
        // Starts at a length no case expects, so a length left unwritten for an empty result is
        // noticed.
        u32 length = 99;
        EXPECT_EQ(Rules::GetString(state, 1, &length), kCases[i].sString) << "case " << i;
        EXPECT_EQ(length, kCases[i].sString.size());
    }
    EXPECT_FALSE(Rules::GetBoolean(state, 5)) << "a missing argument is false";
    // EXPECT_STREQ tells null from an empty string, so a missing argument has to give readable
    // text.
    EXPECT_STREQ(Rules::GetString(state, 5), "");
    lua_settop(state, 0);
    lua_pushstring(state, "2.9");
    EXPECT_EQ(Rules::GetUnsignedInteger(state, 1), 2u) << "numeric texts count as numbers";
    EXPECT_FLOAT_EQ(Rules::GetNumber(state, 1), 2.9f);
    lua_close(state);
}

TEST(ScriptAPIConventions, HandlesAreNewKeysPerCallAndStaleOnesNameWhatTheKeyNamesNext) {
    Harness harness;
    ASSERT_TRUE(harness.RunOnObject("probe(ai.getLinkedObject(), ai.getLinkedObject(), ai.getLinkedObject())"));
    ASSERT_TRUE(harness.RunOnObject("kept = ai.getLinkedObject() probe(ai.getLinkedObject() == ai.getLinkedObject())"));
    ASSERT_TRUE(harness.RunOnObject("probe(kept)"));
    ASSERT_TRUE(harness.RunOnObject("local t = ai.set('tTable') probe(kept, t)"));
    const std::vector<std::string> kExpected = {"h2#1, h2#2, h2#3", "false", "h?#1", "h8#1, h8#1"};
    EXPECT_EQ(harness.TakeProbes(), kExpected);
}

TEST(ScriptAPIConventions, OnlyLiveLightUserdataKeysOfTheRightKindResolve) {
    Harness harness;
    AIStack& stack = *harness.pGame->pAIStack;
    lua_State* state = harness.State();
    stack.Reset();
    const u32 object = stack.CreateTemporaryHandle(AIStack::kHandleTypeObject, harness.pObject);
    const u32 user = stack.CreateTemporaryHandle(AIStack::kHandleTypeUser, harness.pLocalUser);
    // The cases below count on this numbering: the text "1" spells the live object key, and 3 is
    // the first key not handed out.
    ASSERT_EQ(object, 1u);
    struct Case {
        const char* pName;
        std::function<void(lua_State*)> fPush;
        bool bResolves;
    };
    // The key above 2^32-1 has 1, the live object key, in its low 32 bits, so a look-up that cut
    // the pointer to 32 bits would wrongly find the object. Numbers and texts equal to the key are
    // refused too: the Lua type counts, not just the value.
    const Case kCases[] = {
        {"the object's key", [&](lua_State* s) { lua_pushlightuserdata(s, reinterpret_cast<void*>(uintptr_t{object})); },
         true},
        {"a user's key", [&](lua_State* s) { lua_pushlightuserdata(s, reinterpret_cast<void*>(uintptr_t{user})); },
         false},
        {"a key not in the table", [](lua_State* s) { lua_pushlightuserdata(s, reinterpret_cast<void*>(3)); }, false},
        {"key 0", [](lua_State* s) { lua_pushlightuserdata(s, nullptr); }, false},
        {"above 2^32-1 with a live key below",
         [&](lua_State* s) { lua_pushlightuserdata(s, reinterpret_cast<void*>((uintptr_t{1} << 32) | object)); },
         false},
        {"the number of the key", [&](lua_State* s) { lua_pushnumber(s, object); }, false},
        {"the text of the key", [](lua_State* s) { lua_pushstring(s, "1"); }, false},
        {"a boolean", [](lua_State* s) { lua_pushboolean(s, 1); }, false},
        {"a table", [](lua_State* s) { lua_newtable(s); }, false},
        {"nil", [](lua_State* s) { lua_pushnil(s); }, false},
    };
    for (const Case& c : kCases) {
        const int top = lua_gettop(state);
        c.fPush(state);
        EXPECT_EQ(Rules::GetHandle(state, -1, AIStack::kHandleTypeObject), c.bResolves ? harness.pObject : nullptr)
            << c.pName;
        lua_settop(state, top);
    }
}

// For each kind of thing, freeing it must clear its entries in the handle table, so that a script
// still holding a key gets null instead of a dangling pointer.
TEST(ScriptAPIConventions, AThingFreedDuringACallLeavesItsHandlesNamingNothing) {
    Harness harness;
    AIStack& stack = *harness.pGame->pAIStack;
    AIInstance* instance = harness.ObjectInstance();
    struct Case {
        const char* pName;
        u32 iType;
        std::function<void*()> fMake;
        std::function<void(void*)> fFree;
    };
    // Objects, users and scenes go when their one reference is released. The table, hashtable and
    // XML object belong to variables of the harness's AI instance, and go when the variable is
    // given another type.
    const Case kCases[] = {
        {"object", AIStack::kHandleTypeObject, [] { return static_cast<void*>(ObjectTest::NewObject(0)); },
         [](void* thing) { static_cast<Object*>(thing)->Release(); }},
        {"user", AIStack::kHandleTypeUser, [] { return static_cast<void*>(new GamePlayer); },
         [](void* thing) { static_cast<GamePlayer*>(thing)->Release(); }},
        {"scene", AIStack::kHandleTypeScene, [] { return static_cast<void*>(new Scene); },
         [](void* thing) { static_cast<Scene*>(thing)->Release(); }},
        {"table", AIStack::kHandleTypeTable,
         [&] { return static_cast<void*>(Harness::Variable(instance, "tTable")->GetTableValue()); },
         [&](void*) { Harness::Variable(instance, "tTable")->SetType(AIVariable::kTypeNil); }},
        {"hashtable", AIStack::kHandleTypeHashTable,
         [&] { return static_cast<void*>(Harness::Variable(instance, "htHash")->GetHashTableValue()); },
         [&](void*) { Harness::Variable(instance, "htHash")->SetNumberValue(1.0f); }},
        {"xml", AIStack::kHandleTypeXML,
         [&] { return static_cast<void*>(Harness::Variable(instance, "xXML")->GetXMLObjectValue()); },
         [&](void*) { Harness::Variable(instance, "xXML")->SetType(AIVariable::kTypeNil); }},
    };
    lua_State* state = harness.State();
    for (const Case& c : kCases) {
        stack.Reset();
        void* thing = c.fMake();
        ASSERT_NE(thing, nullptr) << c.pName;
        const u32 kept = stack.CreateTemporaryHandle(AIStack::kHandleTypeObject, harness.pObject);
        const u32 key = stack.CreateTemporaryHandle(c.iType, thing);
        // A second key on the same thing: clearing just the first match would leave this one
        // dangling.
        const u32 later = stack.CreateTemporaryHandle(c.iType, thing);
        // From here on `thing` is dangling and must not be read; the checks below use the keys
        // alone.
        c.fFree(thing);
        for (u32 freed : {key, later}) {
            lua_pushlightuserdata(state, reinterpret_cast<void*>(uintptr_t{freed}));
            EXPECT_EQ(Rules::GetHandle(state, -1, c.iType), nullptr) << c.pName;
            lua_pop(state, 1);
        }
        lua_pushlightuserdata(state, reinterpret_cast<void*>(uintptr_t{kept}));
        EXPECT_EQ(Rules::GetHandle(state, -1, AIStack::kHandleTypeObject), harness.pObject) << "others stay";
        lua_pop(state, 1);
    }
}

}  // namespace
