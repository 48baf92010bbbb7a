/*
 * Lua entry points that create, find, destroy, read and change HUD components, and build parts of
 * the HUD from templates. A component is named by a handle that is resolved anew on each call; one
 * that does not resolve changes nothing and gives nil, false or no result. Most setters pass a
 * small lambda to Rules::SetOnComponent, which runs it on the resolved component. Values arrive in
 * script units such as percent, degrees and bytes and are converted on the way in. Containers form
 * a tree through pParent, and setComponentContainer refuses moves that would close a loop in it.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_HUD.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPIHUDConventions.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIHUDConventions Rules;

// Angles come in degrees; components keep radians.
const float kDegreesToRadians = 0.017453292f;
// Corner radii come in hundredths of the component's size, and a rounded corner spans at most half of it.
const float kCornerRadiusUnit = 0.01f;
// Caps what a script can ask for: 30 gives a radius of 0.3, while 80 gives 0.8 and is cut to 0.5.
const float kMaxCornerRadius = 0.5f;

// The points of a component, in its own units, that the screen-space getters and matchers name.
const Vector2 kCenter(0.0f, 0.0f);
// A component spans -1 to 1 on both axes around its centre, with y pointing up, so both bottom
// corners have y at -1.
const Vector2 kBottomLeft(-1.0f, -1.0f);
const Vector2 kTopLeft(-1.0f, 1.0f);
const Vector2 kBottomRight(1.0f, -1.0f);
const Vector2 kTopRight(1.0f, 1.0f);

// Pushes a byte field of the component argument; nil for an unresolved handle.
int PushComponentByte(lua_State* state, u8 HUDElement::*field) {
    const HUDElement* component = Rules::GetComponent(state, 1);
    if (component) {
        Rules::PushUnsigned(state, component->*field);
    } else {
        lua_pushnil(state);
    }
    return 1;
}

// Pushes where a point of the component lies on screen, in percent; two nils for an unresolved handle.
int PushScreenSpacePoint(lua_State* state, const Vector2& point) {
    const HUDElement* component = Rules::GetComponent(state, 1);
    // The tree is needed as well as the component, because the conversion takes its aspect ratio.
    // Two nils keep the result count the same as on success, for scripts that assign x and y
    // together.
    if (!component || !component->pTree) {
        lua_pushnil(state);
        lua_pushnil(state);
        return 2;
    }
    Rules::PushPosition(state, component->LocalToGlobal(point, component->pTree->fViewportAspectRatioInverse));
    return 2;
}

// Moves the component onto a point of the other component on screen, when both resolve.
int MatchScreenSpacePoint(lua_State* state, void (HUDElement::*match)(const HUDElement*)) {
    HUDElement* component = Rules::GetComponent(state, 1);
    const HUDElement* other = Rules::GetComponent(state, 2);
    if (component && other) (component->*match)(other);
    return 0;
}

// Returns the event action slot of an event type, or null for a type without one.
HUDAction** GetEventActionSlot(HUDElement& component, u32 eventType) {
    // The address of the field is returned, not the action in it, so the caller can replace or
    // empty the slot. Scripts pass these numbers, so renumbering a case changes what they bind;
    // note that right is 3 and left is 4.
    switch (eventType) {
        case 1:
            return &component.pOnKeyUpAction;
        case 2:
            return &component.pOnKeyDownAction;
        case 3:
            return &component.pOnKeyRightAction;
        case 4:
            return &component.pOnKeyLeftAction;
        case 5:
            return &component.pOnMouseEnterAction;
        case 6:
            return &component.pOnMouseLeaveAction;
        case 7:
            return &component.pOnGainFocusAction;
        case 8:
            return &component.pOnLoseFocusAction;
        default:
            return nullptr;
    }
}

// Returns whether `component` may go into `container`: a container of the same tree that is neither the component
// itself nor inside it.
bool CanContain(const HUDElement& container, const HUDElement& component) {
    if (container.iType != HUDElement::kTypeContainer || container.pTree != component.pTree) return false;
    // The walk starts at the container itself, which catches a component put into itself, and
    // climbs to the root. With A holding B and B holding C, moving A into C visits C, B and then
    // A, and is refused. It ends only because the parent chain has no loop, the very rule this
    // test keeps.
    for (const HUDElement* above = &container; above; above = above->pParent) {
        if (above == &component) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Templates and the tree

int AIScriptAPI_HUD_checkValidity(lua_State* state) {
    const HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    Rules::PushBoolean(state, tree && tree->CheckValidity());
    return 1;
}

int AIScriptAPI_HUD_newTemplateInstance(lua_State* state) {
    // The user only has to be local: the instance is built in the current user's HUD.
    const String name = Rules::GetText(state, 2);
    HUDTree* tree = Rules::GetCurrentUserTree();
    if (!Rules::GetLocalUserTree(state, 1) || name.IsEmpty() || !tree) {
        Rules::PushBoolean(state, false);
        return 1;
    }
    // The lookup hands over a reference, which is released below whether or not the build
    // succeeds, but only after the tree has used the template. Asking for kTypeHUDTemplate is what
    // makes the static_cast below valid.
    Resource* resource = Rules::GetNamedResource(Resource::kTypeHUDTemplate, name);
    // A prefix without text builds nothing: the tree refuses a null instance name.
    const char* prefix = lua_isstring(state, 3) ? Rules::GetString(state, 3) : nullptr;
    const bool built = resource && tree->InstanciateTemplate(static_cast<HUDTemplate*>(resource), prefix);
    if (resource) resource->Release();
    Rules::PushBoolean(state, built);
    return 1;
}

int AIScriptAPI_HUD_destroyTemplateInstance(lua_State* state) {
    HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    if (tree) tree->DestroyTemplateInstance(Rules::GetString(state, 2));
    return 0;
}

int AIScriptAPI_HUD_newComponent(lua_State* state) {
    HUDTree* tree = Rules::GetCurrentUserTree();
    const HUDElement::Type type = static_cast<HUDElement::Type>(Rules::GetByte(state, 2));
    // The tag is optional: with only two arguments on the stack, a null tag reaches CreateElement.
    const char* tag = lua_gettop(state) > 2 ? Rules::GetTag(state, 3) : nullptr;
    Rules::PushComponent(state, tree ? tree->CreateElement(type, tag) : nullptr);
    return 1;
}

int AIScriptAPI_HUD_getComponent(lua_State* state) {
    const HUDTree* tree = Rules::GetCurrentUserTree();
    const char* tag = Rules::GetTagToFind(state, 2);
    // The map returns a pointer to its stored element pointer, or null when the tag is absent, so
    // it is tested before it is dereferenced below. Without a usable tag the map is not searched.
    HUDElement* const* component = tree && tag ? tree->oTaggedElements.Get(String(tag)) : nullptr;
    Rules::PushComponent(state, component ? *component : nullptr);
    return 1;
}

int AIScriptAPI_HUD_getComponentCount(lua_State* state) {
    const HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    Rules::PushUnsigned(state, tree ? tree->oElements.GetCount() : 0);
    return 1;
}

int AIScriptAPI_HUD_getComponentAt(lua_State* state) {
    const HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    const u32 index = Rules::GetUnsignedInteger(state, 2);
    // Indexes start at 0: with 3 components, 0 to 2 give a component and 3 gives nil. The bound is
    // tested first, so GetValueAt is not called with an index out of range.
    Rules::PushComponent(state, tree && index < tree->oElements.GetCount() ? tree->oElements.GetValueAt(index) : nullptr);
    return 1;
}

int AIScriptAPI_HUD_destroyComponent(lua_State* state) {
    HUDTree* tree = Rules::GetCurrentUserTree();
    HUDElement* component = Rules::GetComponent(state, 1);
    if (tree && component) tree->DestroyElement(component);
    return 0;
}

// ---------------------------------------------------------------------------
// Reading properties

int AIScriptAPI_HUD_getComponentType(lua_State* state) { return PushComponentByte(state, &HUDElement::iType); }

int AIScriptAPI_HUD_getComponentZOrder(lua_State* state) { return PushComponentByte(state, &HUDElement::iZOrder); }

int AIScriptAPI_HUD_getComponentContainer(lua_State* state) {
    const HUDElement* component = Rules::GetComponent(state, 1);
    // Nil covers two cases here: a handle that does not resolve and a component without a
    // container.
    Rules::PushComponent(state, component ? component->pParent : nullptr);
    return 1;
}

int AIScriptAPI_HUD_isComponentVisible(lua_State* state) {
    const HUDElement* component = Rules::GetComponent(state, 1);
    // Tests the component's own flag only; the containers above it are not consulted.
    Rules::PushBoolean(state, component && (component->iFlags & HUDElement::kFlagVisible));
    return 1;
}

int AIScriptAPI_HUD_isComponentActive(lua_State* state) {
    const HUDElement* component = Rules::GetComponent(state, 1);
    Rules::PushBoolean(state, component && (component->iFlags & HUDElement::kFlagActive));
    return 1;
}

int AIScriptAPI_HUD_getComponentTag(lua_State* state) {
    const HUDElement* component = Rules::GetComponent(state, 1);
    // Tags are looked up through the tree, not on the component, so a component without a tree
    // gives nil.
    const char* tag = component && component->pTree ? component->pTree->GetElementTag(component) : nullptr;
    if (tag) {
        lua_pushstring(state, tag);
    } else {
        lua_pushnil(state);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Setters

int AIScriptAPI_HUD_setComponentOrigin(lua_State* state) {
    HUDElement* component = Rules::GetComponent(state, 1);
    // Unlike the setters that go through SetOnComponent, this one gives the script no result.
    if (component) component->iOrigin = Rules::GetByte(state, 2);
    return 0;
}

int AIScriptAPI_HUD_setComponentPosition(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) { c.oPosition = Rules::GetPosition(state, 2); });
}

int AIScriptAPI_HUD_setComponentSize(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) {
        // A size is a length, so it takes no -1 offset as a point does: 100 percent becomes 2
        // units, the full span from -1 to 1, and 50 percent becomes 1.
        c.SetSize(Vector2(Rules::GetNumber(state, 2) * Rules::kPercentToUnits,
                          Rules::GetNumber(state, 3) * Rules::kPercentToUnits));
    });
}

int AIScriptAPI_HUD_setComponentRotation(lua_State* state) {
    // 90 degrees become about 1.5708 radians. Full turns are not folded back: 450 degrees are
    // stored as about 7.854.
    return Rules::SetOnComponent(state,
                                 [state](HUDElement& c) { c.fRotation = Rules::GetNumber(state, 2) * kDegreesToRadians; });
}

int AIScriptAPI_HUD_setComponentOpacity(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) { c.SetOpacity(Rules::GetByte(state, 2)); });
}

int AIScriptAPI_HUD_setComponentVisible(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) { c.SetVisible(Rules::GetBoolean(state, 2)); });
}

int AIScriptAPI_HUD_setComponentActive(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) { c.SetActive(Rules::GetBoolean(state, 2)); });
}

int AIScriptAPI_HUD_setComponentBackgroundColor(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) { c.oBackgroundColor = Rules::GetByteColor(state, 2); });
}

int AIScriptAPI_HUD_setComponentForegroundColor(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) { c.oForegroundColor = Rules::GetByteColor(state, 2); });
}

int AIScriptAPI_HUD_setComponentBorderColor(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) { c.oBorderColor = Rules::GetByteColor(state, 2); });
}

int AIScriptAPI_HUD_setComponentFillMode(lua_State* state) {
    // The byte is stored as given, without a test that it names a known mode. The blend mode and
    // shape type below are handled the same way.
    return Rules::SetOnComponent(state, [state](HUDElement& c) { c.iFillMode = Rules::GetByte(state, 2); });
}

int AIScriptAPI_HUD_setComponentBlendMode(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) { c.iBlendMode = Rules::GetByte(state, 2); });
}

int AIScriptAPI_HUD_setComponentShapeType(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) { c.iShapeType = Rules::GetByte(state, 2); });
}

int AIScriptAPI_HUD_setComponentShapeRoundRectangleCornerRadius(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) {
        const float radius = Rules::GetByte(state, 2) * kCornerRadiusUnit;
        c.fShapeRoundRectangleCornerRadius = radius < kMaxCornerRadius ? radius : kMaxCornerRadius;
    });
}

int AIScriptAPI_HUD_setComponentOpacityWaveModifier(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) {
        // The wave type is argument 2; arguments 3 to 6 are passed on in that order without any
        // scaling.
        c.SetOpacityWaveMod(static_cast<Wave::Type>(Rules::GetByte(state, 2)), Rules::GetNumber(state, 3),
                            Rules::GetNumber(state, 4), Rules::GetNumber(state, 5), Rules::GetNumber(state, 6));
    });
}

int AIScriptAPI_HUD_setComponentZOrder(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) { c.SetZOrder(Rules::GetByte(state, 2)); });
}

int AIScriptAPI_HUD_setComponentAspectInvariant(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) {
        const bool invariant = Rules::GetBoolean(state, 2);
        // Setting the present value again stops here. This spares the text a new layout, and it is
        // also what makes the toggle below correct: flipping the bit is the right change only when
        // it differs from the request.
        if (invariant == ((c.iFlags & HUDElement::kFlagAspectInvariant) != 0)) return;
        c.iFlags ^= HUDElement::kFlagAspectInvariant;
        // The text is laid out against the width, which the flag measures differently.
        c.MarkTextGeometryStale();
    });
}

int AIScriptAPI_HUD_setComponentIgnoredByMouse(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) {
        if (Rules::GetBoolean(state, 2)) {
            c.iFlags |= HUDElement::kFlagIgnoredByMouse;
        } else {
            c.iFlags &= ~static_cast<u32>(HUDElement::kFlagIgnoredByMouse);
        }
    });
}

int AIScriptAPI_HUD_setComponentBackgroundImageUVOffset(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) {
        // UV values are taken as given, with no percent conversion, so a script passes 0.5 and not
        // 50 for an offset of 0.5. The scale below follows the same rule.
        c.oBackgroundImageUVOffset = Vector2(Rules::GetNumber(state, 2), Rules::GetNumber(state, 3));
    });
}

int AIScriptAPI_HUD_setComponentBackgroundImageUVScale(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) {
        c.oBackgroundImageUVScale = Vector2(Rules::GetNumber(state, 2), Rules::GetNumber(state, 3));
    });
}

int AIScriptAPI_HUD_setComponentBackgroundImageAddressingMode(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) {
        c.iBackgroundImageAddressingModeU = Rules::GetByte(state, 2);
        c.iBackgroundImageAddressingModeV = Rules::GetByte(state, 3);
    });
}

int AIScriptAPI_HUD_setComponentContainer(lua_State* state) {
    HUDElement* component = Rules::GetComponent(state, 1);
    HUDElement* container = Rules::GetComponent(state, 2);
    // A component inside itself would make the walks through containers loop: such a move is refused.
    const bool allowed = component && container && CanContain(*container, *component);
    // The script gets false when either handle does not resolve, the target is not a container,
    // the trees differ or the move would close a loop; in each case the component stays where it
    // was.
    if (allowed) container->ContainerAddChild(component);
    Rules::PushBoolean(state, allowed);
    return 1;
}

int AIScriptAPI_HUD_setComponentOffscreenOutput(lua_State* state) {
    HUDElement* component = Rules::GetComponent(state, 1);
    // Only a component without a container can be moved to another output, and the tree has the
    // last word. The chain stops at the first failed test, so pTree is known to be set before it
    // is used.
    const bool moved = component && !component->pParent && component->pTree &&
                       component->pTree->SetElementOffscreenOutput(component, Rules::GetText(state, 2));
    Rules::PushBoolean(state, moved);
    return 1;
}

int AIScriptAPI_HUD_setComponentBackgroundImage(lua_State* state) {
    HUDElement* component = Rules::GetComponent(state, 1);
    if (!component) {
        Rules::PushBoolean(state, false);
        return 1;
    }
    const String name = Rules::GetText(state, 2);
    // An empty name asks for the image to be removed and counts as success. A name that finds no
    // texture keeps the present image and gives false.
    if (name.IsEmpty()) {
        component->SetBackgroundImage(nullptr);
        Rules::PushBoolean(state, true);
        return 1;
    }
    Resource* texture = Rules::GetNamedResource(Resource::kTypeTexture, name);
    if (texture) {
        component->SetBackgroundImage(static_cast<GFXTexture*>(texture));
        // Gives back the lookup's reference once the component has been handed the texture.
        texture->Release();
    }
    // Only the pointer's value is compared. The reference is already released, so nothing should
    // be read through it here.
    Rules::PushBoolean(state, texture != nullptr);
    return 1;
}

int AIScriptAPI_HUD_addComponentEventHandler(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) {
        HUDAction** slot = GetEventActionSlot(c, Rules::GetUnsignedInteger(state, 2));
        // An action that does not resolve empties the slot, which lets a script remove a handler.
        // An event type outside 1 to 8 has no slot and changes nothing.
        if (slot) *slot = Rules::GetAction(state, 3);
    });
}

// ---------------------------------------------------------------------------
// Screen space

int AIScriptAPI_HUD_getComponentScreenSpaceCenter(lua_State* state) { return PushScreenSpacePoint(state, kCenter); }

int AIScriptAPI_HUD_getComponentScreenSpaceBottomLeftCorner(lua_State* state) {
    return PushScreenSpacePoint(state, kBottomLeft);
}

int AIScriptAPI_HUD_getComponentScreenSpaceTopLeftCorner(lua_State* state) {
    return PushScreenSpacePoint(state, kTopLeft);
}

int AIScriptAPI_HUD_getComponentScreenSpaceBottomRightCorner(lua_State* state) {
    return PushScreenSpacePoint(state, kBottomRight);
}

int AIScriptAPI_HUD_getComponentScreenSpaceTopRightCorner(lua_State* state) {
    return PushScreenSpacePoint(state, kTopRight);
}

int AIScriptAPI_HUD_matchComponentScreenSpaceCenter(lua_State* state) {
    // Argument 1 is the component that moves and argument 2 the one it is lined up with. No result
    // is pushed, so the script is not told when a handle did not resolve.
    return MatchScreenSpacePoint(state, &HUDElement::MatchElementScreenSpaceCenter);
}

int AIScriptAPI_HUD_matchComponentScreenSpaceBottomLeftCorner(lua_State* state) {
    return MatchScreenSpacePoint(state, &HUDElement::MatchElementScreenSpaceBottomLeftCorner);
}

int AIScriptAPI_HUD_matchComponentScreenSpaceTopLeftCorner(lua_State* state) {
    return MatchScreenSpacePoint(state, &HUDElement::MatchElementScreenSpaceTopLeftCorner);
}

int AIScriptAPI_HUD_matchComponentScreenSpaceBottomRightCorner(lua_State* state) {
    return MatchScreenSpacePoint(state, &HUDElement::MatchElementScreenSpaceBottomRightCorner);
}

int AIScriptAPI_HUD_matchComponentScreenSpaceTopRightCorner(lua_State* state) {
    return MatchScreenSpacePoint(state, &HUDElement::MatchElementScreenSpaceTopRightCorner);
}

}  // namespace EngineCore
}  // namespace Veltane
