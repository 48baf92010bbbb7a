#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// Lua strings kept in a state's registry for the names the engine looks up on
// every call (model tables, handler names, "this"). Pushing a name as a fresh
// string makes Lua measure, hash and intern it each time; a cached key is one
// registry read. Keys are found by the address the name comes from and its
// text is compared with the cached copy on every use, so a name that moved or
// changed is simply not found. Pushing a cached key allocates nothing and runs no Lua code.
class LUAKeyCache {
public:
    // Slots in the cache; a name sits in one of kProbeCount slots from the one its address picks.
    static const u32 kSlotCount = 64;
    static const u32 kProbeCount = 4;

    // An empty cache.
    LUAKeyCache();

    // Forgets every key without touching a state: for a state that was closed.
    void Clear();
    // Pushes the interned key of `name` and answers true when the cache holds it; pushes nothing otherwise.
    bool Push(lua_State* state, const char* name) const;
    // Returns whether the cache holds a key for `name`.
    bool Has(const char* name) const;
    // Interns `name` and keeps it in the registry of `state`, dropping the key it displaces. Raises Lua errors
    // (short of memory) and may run the collector: call it inside a protected call only.
    void Add(lua_State* state, const char* name);

private:
    struct Slot {
        const char* pName;  // the address the name came from; null for a free slot
        String sText;       // the name as it was cached
        int iRef;           // registry slot of the interned string
    };

    // Returns the slot the name's address picks first.
    static u32 HomeSlot(const char* name);
    // Returns the slot holding `name`'s address, or kSlotCount.
    u32 FindSlot(const char* name) const;
    // Returns the slot holding `name`'s address and text, or kSlotCount.
    u32 FindKey(const char* name) const;

    Slot aSlots[kSlotCount];
};

}  // namespace EngineCore
}  // namespace Veltane
