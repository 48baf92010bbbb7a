/*
 * Turns HUD script arguments into engine objects and units, and results back into Lua values.
 * Handle arguments resolve through the common handle lookup with a HUD or user type, so a wrong
 * kind comes back null, which callers must test. Tags and resource names are looked up by text,
 * and positions are converted by a pair of inverse scales. Nothing is kept between calls.
 */
#include "EngineCore/HighLevel/API/ScriptAPIHUDConventions.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <lua.hpp>

#include <cstring>

namespace Veltane {
namespace EngineCore {

// Before C++17, a static constexpr member bound to a reference also needs this definition outside
// the class.
constexpr float ScriptAPIHUDConventions::kPercentToUnits;
constexpr float ScriptAPIHUDConventions::kUnitsToPercent;

HUDTree* ScriptAPIHUDConventions::GetCurrentUserTree() {
    const Game* game = GetGame();
    const GamePlayer* user = game ? game->GetCurrentPlayer() : nullptr;
    return user ? user->GetHUDTree() : nullptr;
}

HUDTree* ScriptAPIHUDConventions::GetLocalUserTree(lua_State* state, int index) {
    const GamePlayer* user = GetHandleAs<GamePlayer>(state, index, AIStack::kHandleTypeUser);
    return user && user->IsLocal() ? user->GetHUDTree() : nullptr;
}

HUDElement* ScriptAPIHUDConventions::GetComponent(lua_State* state, int index) {
    return GetHandleAs<HUDElement>(state, index, AIStack::kHandleTypeHUDComponent);
}

HUDAction* ScriptAPIHUDConventions::GetAction(lua_State* state, int index) {
    return GetHandleAs<HUDAction>(state, index, AIStack::kHandleTypeHUDAction);
}

HUDTimer* ScriptAPIHUDConventions::GetTimer(lua_State* state, int index) {
    return GetHandleAs<HUDTimer>(state, index, AIStack::kHandleTypeHUDTimer);
}

void ScriptAPIHUDConventions::PushComponent(lua_State* state, HUDElement* component) {
    PushHandle(state, AIStack::kHandleTypeHUDComponent, component);
}

const char* ScriptAPIHUDConventions::GetTag(lua_State* state, int index) {
    // Lua counts numbers as strings here, so 12 gives the tag "12", while nil gives null rather
    // than the "" of GetTagToFind.
    return lua_isstring(state, index) ? GetTagToFind(state, index) : nullptr;
}

const char* ScriptAPIHUDConventions::GetTagToFind(lua_State* state, int index) {
    u32 length = 0;
    const char* text = GetString(state, index, &length);
    // strlen stops at the first NUL but Lua's length does not, so "a\0b" compares 1 with 3 and is
    // refused.
    return std::strlen(text) == length ? text : nullptr;
}

Resource* ScriptAPIHUDConventions::GetNamedResource(Resource::Type type, const String& name) {
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    return factory ? factory->GetResource(type, name) : nullptr;
}

u8 ScriptAPIHUDConventions::GetByte(lua_State* state, int index) {
    // Values wrap rather than saturate: 256 gives 0 and 300 gives 44.
    return static_cast<u8>(GetUnsignedInteger(state, index));
}

Vector2 ScriptAPIHUDConventions::GetPosition(lua_State* state, int first) {
    // Maps 0..100 to -1..1, so 50 lands on 0; values outside that range are not clamped.
    return Vector2(GetNumber(state, first) * kPercentToUnits - 1.0f,
                   GetNumber(state, first + 1) * kPercentToUnits - 1.0f);
}

void ScriptAPIHUDConventions::PushPosition(lua_State* state, const Vector2& position) {
    // Inverse of GetPosition: -1 gives 0 and 0.5 gives 75.
    PushNumber(state, position.x * kUnitsToPercent + kUnitsToPercent);
    PushNumber(state, position.y * kUnitsToPercent + kUnitsToPercent);
}

}  // namespace EngineCore
}  // namespace Veltane
