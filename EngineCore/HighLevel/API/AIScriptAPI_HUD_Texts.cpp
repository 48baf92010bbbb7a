#include "EngineCore/HighLevel/API/AIScriptAPI_HUD.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPIHUDConventions.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIHUDConventions Rules;

// Text metrics come in percent and are kept as fractions.
const float kPercentToFraction = 0.01f;

// The text properties belong to every component: no function here looks at the type its name mentions.

// Stores a byte of the text layout; a new value marks the layout stale.
void StoreLayoutByte(HUDElement& component, u8 HUDElement::*field, u8 value) {
    if (component.*field == value) return;
    component.*field = value;
    component.MarkTextGeometryStale();
}

// Sets a metric from a percent argument; a new value marks the layout stale.
int SetTextMetric(lua_State* state, float HUDElement::*field) {
    return Rules::SetOnComponent(state, [state, field](HUDElement& c) {
        const float value = Rules::GetNumber(state, 2) * kPercentToFraction;
        if (c.*field == value) return;
        c.*field = value;
        c.MarkTextGeometryStale();
    });
}

// Whether the text argument is the component's text. Scripts set the same text frame after frame: the script's own
// bytes are compared, by the length Lua keeps, before any engine text is built.
bool IsSameText(lua_State* state, const HUDElement& component, const char*& text) {
    u32 length = 0;
    text = Rules::GetString(state, 2, &length);
    // The component's text holds no NUL, so equal bytes also mean the script's text has none inside.
    return length == component.oText.GetLength() && (length == 0 || std::memcmp(text, component.oText.CStr(), length) == 0);
}

// Sets the text of a label, button or check box when it differs.
int SetText(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) {
        const char* text = nullptr;
        if (!IsSameText(state, c, text)) c.SetText(String(text));
    });
}

// Pushes the component's text; "" for none.
int PushText(lua_State* state) {
    const HUDElement* component = Rules::GetComponent(state, 1);
    Rules::PushString(state, component ? component->oText : String());
    return 1;
}

int SetTextAlignment(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) {
        StoreLayoutByte(c, &HUDElement::iTextAlignmentH, Rules::GetByte(state, 2));
        StoreLayoutByte(c, &HUDElement::iTextAlignmentV, Rules::GetByte(state, 3));
    });
}

int SetLayoutByte(lua_State* state, u8 HUDElement::*field) {
    return Rules::SetOnComponent(state, [state, field](HUDElement& c) {
        StoreLayoutByte(c, field, Rules::GetByte(state, 2));
    });
}

// Hands the named resource of `type` to a setter of the component, which takes its own reference; false when the
// handle does not resolve or the name finds nothing.
template <class T>
int SetNamedResource(lua_State* state, Resource::Type type, void (HUDElement::*setter)(T*)) {
    HUDElement* component = Rules::GetComponent(state, 1);
    Rules::PushBoolean(state, component && Rules::GiveNamedResource(*component, setter, type, Rules::GetText(state, 2)));
    return 1;
}

// Points a slot of the component at the action argument. An action that does not resolve (nil included) leaves
// the slot as it was: scripts cannot empty these slots.
int SetAction(lua_State* state, HUDAction* HUDElement::*slot) {
    HUDElement* component = Rules::GetComponent(state, 1);
    HUDAction* action = Rules::GetAction(state, 2);
    const bool set = component && action;
    if (set) component->*slot = action;
    Rules::PushBoolean(state, set);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Texts

int AIScriptAPI_HUD_setLabelText(lua_State* state) { return SetText(state); }

int AIScriptAPI_HUD_setCheckText(lua_State* state) { return SetText(state); }

int AIScriptAPI_HUD_setButtonText(lua_State* state) { return SetText(state); }

int AIScriptAPI_HUD_setEditText(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) {
        const char* text = nullptr;
        if (!IsSameText(state, c, text)) c.EditSetText(String(text));
    });
}

int AIScriptAPI_HUD_getLabelText(lua_State* state) { return PushText(state); }

int AIScriptAPI_HUD_getEditText(lua_State* state) { return PushText(state); }

// ---------------------------------------------------------------------------
// Metrics

int AIScriptAPI_HUD_setLabelTextHeight(lua_State* state) { return SetTextMetric(state, &HUDElement::fTextHeight); }

int AIScriptAPI_HUD_setEditTextHeight(lua_State* state) { return SetTextMetric(state, &HUDElement::fTextHeight); }

int AIScriptAPI_HUD_setButtonTextHeight(lua_State* state) { return SetTextMetric(state, &HUDElement::fTextHeight); }

// Answers like its siblings but stores nothing: a check box's text height comes from the other families or its
// template.
int AIScriptAPI_HUD_setCheckTextHeight(lua_State* state) {
    return Rules::SetOnComponent(state, [](HUDElement&) {});
}

int AIScriptAPI_HUD_setLabelTextLetterSpacing(lua_State* state) {
    return SetTextMetric(state, &HUDElement::fTextLetterSpacing);
}

int AIScriptAPI_HUD_setEditTextLetterSpacing(lua_State* state) {
    return SetTextMetric(state, &HUDElement::fTextLetterSpacing);
}

int AIScriptAPI_HUD_setCheckTextLetterSpacing(lua_State* state) {
    return SetTextMetric(state, &HUDElement::fTextLetterSpacing);
}

int AIScriptAPI_HUD_setButtonTextLetterSpacing(lua_State* state) {
    return SetTextMetric(state, &HUDElement::fTextLetterSpacing);
}

int AIScriptAPI_HUD_setLabelTextLineSpacing(lua_State* state) {
    return SetTextMetric(state, &HUDElement::fTextLineSpacing);
}

int AIScriptAPI_HUD_setEditTextLineSpacing(lua_State* state) {
    return SetTextMetric(state, &HUDElement::fTextLineSpacing);
}

int AIScriptAPI_HUD_setCheckTextLineSpacing(lua_State* state) {
    return SetTextMetric(state, &HUDElement::fTextLineSpacing);
}

int AIScriptAPI_HUD_setButtonTextLineSpacing(lua_State* state) {
    return SetTextMetric(state, &HUDElement::fTextLineSpacing);
}

// ---------------------------------------------------------------------------
// Alignment, case, encoding and direction

int AIScriptAPI_HUD_setLabelTextAlignment(lua_State* state) { return SetTextAlignment(state); }

int AIScriptAPI_HUD_setEditTextAlignment(lua_State* state) { return SetTextAlignment(state); }

int AIScriptAPI_HUD_setCheckTextAlignment(lua_State* state) { return SetTextAlignment(state); }

int AIScriptAPI_HUD_setButtonTextAlignment(lua_State* state) { return SetTextAlignment(state); }

int AIScriptAPI_HUD_setLabelTextCase(lua_State* state) { return SetLayoutByte(state, &HUDElement::iTextCase); }

int AIScriptAPI_HUD_setEditTextCase(lua_State* state) { return SetLayoutByte(state, &HUDElement::iTextCase); }

int AIScriptAPI_HUD_setCheckTextCase(lua_State* state) { return SetLayoutByte(state, &HUDElement::iTextCase); }

int AIScriptAPI_HUD_setButtonTextCase(lua_State* state) { return SetLayoutByte(state, &HUDElement::iTextCase); }

int AIScriptAPI_HUD_setLabelTextEncoding(lua_State* state) {
    return SetLayoutByte(state, &HUDElement::iTextEncoding);
}

int AIScriptAPI_HUD_setEditTextEncoding(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) {
        c.EditSetTextEncoding(static_cast<HUDElement::Encoding>(Rules::GetByte(state, 2)));
    });
}

int AIScriptAPI_HUD_setCheckTextEncoding(lua_State* state) {
    return SetLayoutByte(state, &HUDElement::iTextEncoding);
}

int AIScriptAPI_HUD_setButtonTextEncoding(lua_State* state) {
    return SetLayoutByte(state, &HUDElement::iTextEncoding);
}

int AIScriptAPI_HUD_setLabelTextDirection(lua_State* state) {
    return SetLayoutByte(state, &HUDElement::iTextDirection);
}

int AIScriptAPI_HUD_setEditTextDirection(lua_State* state) {
    return SetLayoutByte(state, &HUDElement::iTextDirection);
}

int AIScriptAPI_HUD_setCheckTextDirection(lua_State* state) {
    return SetLayoutByte(state, &HUDElement::iTextDirection);
}

int AIScriptAPI_HUD_setButtonTextDirection(lua_State* state) {
    return SetLayoutByte(state, &HUDElement::iTextDirection);
}

// ---------------------------------------------------------------------------
// Fonts and icons

int AIScriptAPI_HUD_setLabelFont(lua_State* state) {
    return SetNamedResource(state, Resource::kTypeFont, &HUDElement::LabelSetFont);
}

int AIScriptAPI_HUD_setEditFont(lua_State* state) {
    return SetNamedResource(state, Resource::kTypeFont, &HUDElement::EditSetFont);
}

int AIScriptAPI_HUD_setCheckFont(lua_State* state) {
    return SetNamedResource(state, Resource::kTypeFont, &HUDElement::CheckSetFont);
}

int AIScriptAPI_HUD_setButtonFont(lua_State* state) {
    return SetNamedResource(state, Resource::kTypeFont, &HUDElement::ButtonSetFont);
}

int AIScriptAPI_HUD_setLabelIcon(lua_State* state) {
    return SetNamedResource(state, Resource::kTypeTexture, &HUDElement::LabelSetIcon);
}

int AIScriptAPI_HUD_setCheckIcons(lua_State* state) {
    HUDElement* component = Rules::GetComponent(state, 1);
    if (!component) {
        Rules::PushBoolean(state, false);
        return 1;
    }
    // Each icon on its own: a name that finds nothing leaves its icon as it was.
    bool found = false;
    void (HUDElement::*const setters[])(GFXTexture*) = {&HUDElement::CheckSetCheckedIcon,
                                                        &HUDElement::CheckSetUncheckedIcon};
    for (int i = 0; i < 2; ++i) {
        if (Rules::GiveNamedResource(*component, setters[i], Resource::kTypeTexture, Rules::GetText(state, 2 + i))) {
            found = true;
        }
    }
    Rules::PushBoolean(state, found);
    return 1;
}

// ---------------------------------------------------------------------------
// Event actions

int AIScriptAPI_HUD_setButtonOnClickAction(lua_State* state) { return SetAction(state, &HUDElement::pPrimaryAction); }

int AIScriptAPI_HUD_setButtonOnClickedAction(lua_State* state) {
    return SetAction(state, &HUDElement::pSecondaryAction);
}

int AIScriptAPI_HUD_setCheckOnCheckedAction(lua_State* state) { return SetAction(state, &HUDElement::pPrimaryAction); }

int AIScriptAPI_HUD_setCheckOnUncheckedAction(lua_State* state) {
    return SetAction(state, &HUDElement::pSecondaryAction);
}

int AIScriptAPI_HUD_setEditOnChangedAction(lua_State* state) { return SetAction(state, &HUDElement::pSecondaryAction); }

// ---------------------------------------------------------------------------
// State and switches

int AIScriptAPI_HUD_getCheckState(lua_State* state) {
    const HUDElement* component = Rules::GetComponent(state, 1);
    Rules::PushBoolean(state, component && (component->iTypeFlags & HUDElement::kCheckFlagChecked));
    return 1;
}

int AIScriptAPI_HUD_setCheckState(lua_State* state) {
    HUDElement* component = Rules::GetComponent(state, 1);
    if (component) component->CheckSetChecked(Rules::GetBoolean(state, 2));
    return 0;
}

int AIScriptAPI_HUD_setEditSecure(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) { c.EditSetSecure(Rules::GetBoolean(state, 2)); });
}

int AIScriptAPI_HUD_setEditTextMaxLength(lua_State* state) {
    return Rules::SetOnComponent(state, [state](HUDElement& c) {
        const u16 length = static_cast<u16>(Rules::GetSignedInteger(state, 2));
        if (length == c.iEditMaxLength) return;
        c.iEditMaxLength = length;
        c.MarkTextGeometryStale();
    });
}

int AIScriptAPI_HUD_enableTextAntialiasing(lua_State* state) {
    HUDElement* component = Rules::GetComponent(state, 1);
    if (!component) return 0;
    if (Rules::GetBoolean(state, 2)) {
        component->iFlags |= HUDElement::kFlagTextAntialiasing;
    } else {
        component->iFlags &= ~u32(HUDElement::kFlagTextAntialiasing);
    }
    return 0;
}

}  // namespace EngineCore
}  // namespace Veltane
