#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class HUDAction;
class HUDElement;
class HUDTimer;
class HUDTree;

// What the hud package adds to the common script rules: the three ways to a
// user's HUD tree, component, action and timer handles, and the package's
// units (percent positions and sizes, bytes). Like the common rules, none of
// these raises a Lua error or logs.
class ScriptAPIHUDConventions : public ScriptAPIConventions {
public:
    // Script percentages to HUD units and back: a position p is stored as p x 0.02 - 1, a size s as s x 0.02.
    static constexpr float kPercentToUnits = 0.02f;
    static constexpr float kUnitsToPercent = 50.0f;

    // Returns the HUD tree of the game's current user, or null when there is no game, no such user or no tree.
    static HUDTree* GetCurrentUserTree();
    // Returns the HUD tree of the user a user handle argument names, when that user plays on this machine; null
    // for anything else, a remote user included.
    static HUDTree* GetLocalUserTree(lua_State* state, int index);
    // Returns the component a component handle argument names; null for anything else or a destroyed component.
    static HUDElement* GetComponent(lua_State* state, int index);
    // Returns the action an action handle argument names; null for anything else or a destroyed action.
    static HUDAction* GetAction(lua_State* state, int index);
    // Returns the timer a timer handle argument names; null for anything else or a destroyed timer.
    static HUDTimer* GetTimer(lua_State* state, int index);
    // Pushes a new handle to a component, or nil for null.
    static void PushComponent(lua_State* state, HUDElement* component);
    // Has `change` change the component argument when it resolves, then pushes whether it resolved.
    template <class Change>
    static int SetOnComponent(lua_State* state, Change change) {
        HUDElement* component = GetComponent(state, 1);
        if (component) change(*component);
        PushBoolean(state, component != nullptr);
        return 1;
    }

    // Returns the text of a tag argument; null for a value without text, and for a text with a NUL inside, which
    // no tag can hold.
    static const char* GetTag(lua_State* state, int index);
    // Returns the text of a tag to look up: "" for a value without text; null for a text with a NUL inside, which
    // names nothing.
    static const char* GetTagToFind(lua_State* state, int index);
    // Returns the resource of the kernel's factory of that type and name with a reference the caller releases;
    // null when there is no factory or no such resource.
    static Resource* GetNamedResource(Resource::Type type, const String& name);
    // Hands the named resource of `type` to a setter of the component, which takes a reference of its own; false,
    // with nothing changed, when the name finds nothing.
    template <class T, class Element>
    static bool GiveNamedResource(Element& component, void (Element::*setter)(T*), Resource::Type type,
                                  const String& name) {
        Resource* resource = GetNamedResource(type, name);
        if (!resource) return false;
        (component.*setter)(static_cast<T*>(resource));
        resource->Release();
        return true;
    }

    // Returns the low 8 bits of an unsigned integer argument: opacities, z-orders, origins, types and modes.
    static u8 GetByte(lua_State* state, int index);
    // Returns two percent arguments from `first` on as a position in HUD units.
    static Vector2 GetPosition(lua_State* state, int first);
    // Pushes a position in HUD units as two percentages, x then y.
    static void PushPosition(lua_State* state, const Vector2& position);
};

}  // namespace EngineCore
}  // namespace Veltane
