#pragma once

#include <cstddef>

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The script interpreter's memory: requests of up to 96 bytes come from three
// pools of fixed blocks (16, 32 and 96 bytes, 8192 blocks each, category
// "AI"); larger requests, and those a full pool cannot serve, are heap blocks
// that carry their size in front. The pools take no lock: the interpreters
// run on the main thread.
//
// The bytes the interpreters hold are counted, as the interpreter counts them itself. Inside a call into Lua a
// growth that would take them past the limit is refused: the script gets Lua's own "not enough memory" error, its
// call ends, and the state stays usable for the next one: a call that begins within kLUAMemoryCallReserve of the
// limit may take that much more, and no call takes the interpreters past the limit plus the reserve.

// The most bytes the interpreters may hold unless set otherwise.
constexpr u64 kLUAMemoryDefaultLimit = u64(1) << 30;
// What a call may take past the limit when it begins with nearly all taken, and no more.
constexpr u64 kLUAMemoryCallReserve = u64(64) << 10;

// Sets up the three pools unless they are already set up.
void LUAMemoryWrapper_Init();
// Frees the three pool arrays and clears the pools, if they are set up.
void LUAMemoryWrapper_Shutdown();
// Returns a block of `newSize` bytes holding the first min(oldSize, newSize) bytes of `block`, and gives `block`
// back; returns null and leaves `block` untouched when no block can be had.
void* LUAMemoryWrapper_realloc(void* block, u32 oldSize, u32 newSize);
// Gives back a block obtained with `size` bytes (null is ignored).
void LUAMemoryWrapper_free(void* block, u32 size);
// The interpreter's allocator function (lua_Alloc): frees for a new size of 0, reallocates otherwise; a shrink that
// cannot have a new block keeps the old one. Inside a LUAMemoryLimitScope that holds to the limit, a growth past it
// is refused.
void* LUAMemoryWrapper_alloc(void* userData, void* block, size_t oldSize, size_t newSize);
// Sets the most bytes the interpreters may hold (0 restores the default).
void LUAMemoryWrapper_SetLimit(u64 bytes);
// Returns the most bytes the interpreters may hold.
u64 LUAMemoryWrapper_GetLimit();
// Returns the bytes the interpreters hold through LUAMemoryWrapper_alloc.
u64 LUAMemoryWrapper_GetHeldBytes();

// Returns whether the pools are set up.
bool LUAMemoryWrapper_IsInitialized();
// Returns how many blocks of the pool with the given payload (16, 32 or 96) are handed out; 0 for other sizes.
u32 LUAMemoryWrapper_GetPoolUsedCount(u32 payloadSize);

// Holds the interpreters' growth to the limit, or lets it pass, for as long as it lives; then puts back what was
// there. Only inside a call into Lua does a protected call catch the error a refusal raises: the engine's own steps
// between calls (entering a nested call, binding "this", making room on the stack) are not protected, and a refusal
// there would reach the panic function, which ends the player, or unwind through the engine.
class LUAMemoryLimitScope {
public:
    explicit LUAMemoryLimitScope(bool enforced) : bWasEnforced(bEnforced), iWasHeldAtCallStart(iHeldAtCallStart) {
        if (enforced && !bEnforced) iHeldAtCallStart = iHeld;
        bEnforced = enforced;
    }
    ~LUAMemoryLimitScope() {
        bEnforced = bWasEnforced;
        iHeldAtCallStart = iWasHeldAtCallStart;
    }
    LUAMemoryLimitScope(const LUAMemoryLimitScope&) = delete;
    LUAMemoryLimitScope& operator=(const LUAMemoryLimitScope&) = delete;
    // Returns whether a growth past the ceiling is refused now.
    static bool IsEnforced() { return bEnforced; }
    // Returns the bytes the interpreters may hold in the call in progress: the limit, or for a call that began
    // within the reserve of it, what they held then plus the reserve, and never more than the limit plus the
    // reserve.
    static u64 GetCeiling();
    // Returns whether a growth was refused since the last time it was asked, and forgets it.
    static bool TakeRefusal() {
        const bool refused = bRefused;
        bRefused = false;
        return refused;
    }

private:
    friend void* LUAMemoryWrapper_alloc(void* userData, void* block, size_t oldSize, size_t newSize);
    friend u64 LUAMemoryWrapper_GetHeldBytes();

    static bool bEnforced;
    static bool bRefused;
    // As the interpreter counts a block: by the size it asked for, whatever the block that serves it.
    static u64 iHeld;
    static u64 iHeldAtCallStart;
    bool bWasEnforced;
    u64 iWasHeldAtCallStart;
};

}  // namespace EngineCore
}  // namespace Veltane
