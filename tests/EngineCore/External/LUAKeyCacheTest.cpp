#include "EngineCore/External/LUA/LUAKeyCache.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace Veltane::EngineCore;

namespace {

struct Adding {
    LUAKeyCache* pCache;
    const char* pName;
};

// Adds a key the way the engine does: inside a protected call.
void Add(lua_State* state, LUAKeyCache& cache, const char* name) {
    Adding adding = {&cache, name};
    ASSERT_EQ(lua_cpcall(
                  state,
                  [](lua_State* s) {
                      const Adding* a = static_cast<const Adding*>(lua_touserdata(s, 1));
                      a->pCache->Add(s, a->pName);
                      return 0;
                  },
                  &adding),
              0);
}

// What Push answers for the name: its key's text, or "(none)" when nothing was pushed.
std::string Pushed(lua_State* state, const LUAKeyCache& cache, const char* name) {
    const int top = lua_gettop(state);
    if (!cache.Push(state, name)) return lua_gettop(state) == top ? "(none)" : "(pushed on a miss)";
    std::string text = lua_tostring(state, -1);
    lua_settop(state, top);
    return text;
}

TEST(LUAKeyCache, FindsNamesByAddressAndTextOnly) {
    lua_State* state = luaL_newstate();
    LUAKeyCache cache;
    char name[] = "onInit";
    EXPECT_EQ(Pushed(state, cache, name), "(none)");
    Add(state, cache, name);
    EXPECT_EQ(Pushed(state, cache, name), "onInit");
    EXPECT_EQ(Pushed(state, cache, "onInit"), "(none)") << "the same text at another address";
    EXPECT_EQ(Pushed(state, cache, nullptr), "(none)");

    // A buffer that now holds another name, shorter or longer, has no key until it is added again.
    std::memcpy(name, "onLoo", 6);
    EXPECT_EQ(Pushed(state, cache, name), "(none)");
    Add(state, cache, name);
    EXPECT_EQ(Pushed(state, cache, name), "onLoo");
    char longer[] = "onInit";
    Add(state, cache, longer);
    longer[5] = '\0';
    EXPECT_EQ(Pushed(state, cache, longer), "(none)");

    // More names than slots: every name still answers its own text or nothing.
    char names[3 * LUAKeyCache::kSlotCount][8];
    for (u32 i = 0; i < 3 * LUAKeyCache::kSlotCount; ++i) {
        std::snprintf(names[i], sizeof names[i], "n%u", i);
        Add(state, cache, names[i]);
    }
    int found = 0;
    for (u32 i = 0; i < 3 * LUAKeyCache::kSlotCount; ++i) {
        const std::string text = Pushed(state, cache, names[i]);
        if (text == "(none)") continue;
        EXPECT_EQ(text, names[i]);
        ++found;
    }
    EXPECT_GE(found, static_cast<int>(LUAKeyCache::kSlotCount / 2)) << "the slots are used";
    EXPECT_LE(found, static_cast<int>(LUAKeyCache::kSlotCount));
    EXPECT_EQ(lua_gettop(state), 0);

    cache.Clear();
    EXPECT_EQ(Pushed(state, cache, names[0]), "(none)");
    lua_close(state);
}

}  // namespace
