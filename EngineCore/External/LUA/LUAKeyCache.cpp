/*
 * Keeps Lua strings for C names in the Lua registry, so a repeated name is pushed by reference
 * instead of being built again. A slot is found by the name's address, then confirmed by its text.
 * Push needs a state that shares the registry Add used.
 */
#include "EngineCore/External/LUA/LUAKeyCache.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>

namespace Veltane {
namespace EngineCore {

LUAKeyCache::LUAKeyCache() { Clear(); }

// Takes no state, so it resets the slots without touching the registry.
void LUAKeyCache::Clear() {
    for (Slot& slot : aSlots) {
        slot.pName = nullptr;
        slot.sText.Empty();
        slot.iRef = LUA_NOREF;
    }
}

static_assert(LUAKeyCache::kSlotCount == 64, "HomeSlot keeps the top six bits of the hash");

u32 LUAKeyCache::HomeSlot(const char* name) {
    // Names are often neighbours in memory: a multiplicative hash spreads close addresses over the slots.
    const u64 address = static_cast<u64>(reinterpret_cast<uintptr_t>(name));
    return static_cast<u32>((address * 0x9E3779B97F4A7C15ull) >> 58);
}

u32 LUAKeyCache::FindSlot(const char* name) const {
    const u32 home = HomeSlot(name);
    for (u32 i = 0; i < kProbeCount; ++i) {
        // Wraps at the end: home 63 with offset 1 gives slot 0.
        const u32 index = (home + i) % kSlotCount;
        if (aSlots[index].pName == name) return index;
    }
    return kSlotCount;
}

u32 LUAKeyCache::FindKey(const char* name) const {
    if (!name) return kSlotCount;
    const u32 index = FindSlot(name);
    // The text at that address may have changed since it was cached.
    if (index == kSlotCount || std::strcmp(name, aSlots[index].sText.CStr()) != 0) return kSlotCount;
    return index;
}

// Leaves one value on the stack on true, and nothing on false.
bool LUAKeyCache::Push(lua_State* state, const char* name) const {
    const u32 index = FindKey(name);
    if (index == kSlotCount) return false;
    lua_rawgeti(state, LUA_REGISTRYINDEX, aSlots[index].iRef);
    return true;
}

bool LUAKeyCache::Has(const char* name) const { return FindKey(name) != kSlotCount; }

void LUAKeyCache::Add(lua_State* state, const char* name) {
    if (!name) return;
    // These two calls can raise a Lua memory error, so they run before any slot changes.
    lua_pushstring(state, name);
    const int ref = luaL_ref(state, LUA_REGISTRYINDEX);
    u32 index = FindSlot(name);
    if (index == kSlotCount) {
        const u32 home = HomeSlot(name);
        // Stays the choice when no probed slot is free, which evicts the entry there.
        index = home;
        for (u32 i = 0; i < kProbeCount; ++i) {
            if (!aSlots[(home + i) % kSlotCount].pName) {
                index = (home + i) % kSlotCount;
                break;
            }
        }
    }
    Slot& slot = aSlots[index];
    // Also reached when the same address now holds other text.
    if (slot.pName) luaL_unref(state, LUA_REGISTRYINDEX, slot.iRef);
    slot.pName = name;
    slot.sText = name;
    slot.iRef = ref;
}

}  // namespace EngineCore
}  // namespace Veltane
