#pragma once

// Templates filled with every field off its default, shared by the template
// tests, the seed writer of its fuzz target and its benchmark.

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"

#include <cstdio>

namespace HUDTemplateTest {

using namespace Veltane::EngineCore;

// Every element type a template can hold.
const HUDElement::Type kEveryType[] = {
    HUDElement::kTypeContainer, HUDElement::kTypeButton,   HUDElement::kTypeList,         HUDElement::kTypeLabel,
    HUDElement::kTypePicture,   HUDElement::kTypeEdit,     HUDElement::kTypeMovie,        HUDElement::kTypeProgress,
    HUDElement::kTypeVideoCapture, HUDElement::kTypeSlider, HUDElement::kTypeRenderMap,   HUDElement::kTypeWebView,
    HUDElement::kTypePixelMap,  HUDElement::kTypeCheck};

// A float that no default takes, different for each seed and field.
inline float Value(u32 seed, u32 field) { return 0.125f * float(seed % 64) + 0.0078125f * float(field + 1); }

// Text settings off every default.
inline void FillText(HUDTemplate::TextDesc& text, u32 seed, const char* what) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%s text %u", what, seed);
    text.oText = buffer;
    text.fHeight = Value(seed, 1);
    text.fLetterSpacing = Value(seed, 2);
    text.fLineSpacing = Value(seed, 3);
    text.iCase = HUDElement::kCaseFixed;
    text.iEncoding = HUDElement::kEncodingUTF8;
    text.iAlignmentH = HUDElement::kAlignRight;
    text.iAlignmentV = HUDElement::kAlignTop;
}

// Sets every field the element's file record holds off its default, resource references aside.
inline void FillElement(HUDTemplate::ElementDesc& e, u32 seed) {
    e.iOrigin = HUDElement::kOriginBottomRight;
    e.iFlags = 0x3B;
    e.oPosition = Vector2(Value(seed, 4), -Value(seed, 5));
    e.oSize = Vector2(Value(seed, 6), Value(seed, 7));
    e.fRotation = Value(seed, 8);
    e.iOpacity = 0x80;
    e.iFillMode = 2;
    e.iBlendMode = 1;
    e.iShapeType = 1;
    e.iZOrder = u8(seed);
    e.fCornerRadius = Value(seed, 9);
    e.oBackgroundColor = 0x11223344;
    e.oForegroundColor = 0x55667788;
    e.oBorderColor = 0x99AABBCC;
    e.oBackgroundImageUVOffset = Vector2(Value(seed, 10), Value(seed, 11));
    e.oBackgroundImageUVScale = Vector2(Value(seed, 12), Value(seed, 13));
    e.iBackgroundImageAddressingModeU = 0;
    e.iBackgroundImageAddressingModeV = 2;
    e.oOnGainFocusAction = "gain";
    e.oOnLoseFocusAction = "lose";
    e.oOnMouseEnterAction = "enter";
    e.oOnMouseLeaveAction = "leave";
    switch (e.iType) {
        case HUDElement::kTypeButton:
            FillText(e.oButton, seed, "button");
            e.oButtonOnClickAction = "click";
            e.oButtonOnClickedAction = "clicked";
            break;
        case HUDElement::kTypeLabel:
            FillText(e.oLabel, seed, "label");
            break;
        case HUDElement::kTypeEdit:
            FillText(e.oEdit, seed, "edit");
            e.oEditOnChangedAction = "changed";
            break;
        case HUDElement::kTypeCheck:
            FillText(e.oCheck, seed, "check");
            e.oCheckOnCheckedAction = "checked";
            e.oCheckOnUncheckedAction = "unchecked";
            break;
        case HUDElement::kTypeProgress:
            e.iProgressValue = 77;
            e.iProgressType = 3;
            break;
        case HUDElement::kTypeSlider:
            e.iSliderType = 2;
            e.iSliderMin = -300;
            e.iSliderMax = 300;
            e.iSliderValue = -12;
            e.oSliderOnChangedAction = "slid";
            break;
        case HUDElement::kTypeList:
            e.fListTextHeight = Value(seed, 14);
            e.fListTextLetterSpacing = Value(seed, 15);
            e.fListTextLineSpacing = Value(seed, 16);
            e.iListTextCase = HUDElement::kCaseFixed;
            e.iListTextEncoding = HUDElement::kEncodingUTF8;
            e.fListTextLeftMargin = Value(seed, 17);
            e.fListTextRightMargin = Value(seed, 18);
            e.oListOnSelectionChangedAction = "selected";
            e.iListFlags = 0x1F;
            e.fListItemsHeight = Value(seed, 19);
            e.oListItemsBackgroundColorOdd = 0x01020304;
            e.oListItemsBackgroundColorEven = 0x05060708;
            e.oListItemsBackgroundColorSelected = 0x090A0B0C;
            e.oListItemsForegroundColorSelected = 0x0D0E0F10;
            e.oListScrollBarBackgroundColor = 0x11121314;
            e.oListScrollBarForegroundColor = 0x15161718;
            e.oListScrollBarArrowColor = 0x191A1B1C;
            e.fListVScrollBarWidth = Value(seed, 20);
            e.fListVScrollBarArrowsHeight = Value(seed, 21);
            break;
        default:
            break;
    }
}

// Appends an action of `count` commands (the code of each, and for every other one a number and a string
// argument) with an annotation; false when the tag is refused.
inline bool AddAction(HUDTemplate& hud, const String& tag, u32 count) {
    HUDTemplate::ActionDesc* action = hud.CreateAction(tag);
    if (!action) return false;
    for (u32 i = 0; i < count; ++i) {
        char command[64];
        if (i % 2)
            std::snprintf(command, sizeof(command), "<%u><1,4>%u.25<2,5>hello", 1 + i % 55, i % 10);
        else
            std::snprintf(command, sizeof(command), "<%u>", 1 + i % 55);
        action->aCommands.Add(String(command));
    }
    action->oAnnotation = "why this action";
    return true;
}

// Fills a template with one element of each type ("c1" to "c15", by type number), the picture inside the
// container, two actions ("b" and "aa", so that key order differs from name order) with two commands each,
// a timer and an initial action. No resource is named.
inline void FillEveryType(HUDTemplate& hud) {
    for (HUDElement::Type type : kEveryType) {
        char tag[8];
        std::snprintf(tag, sizeof(tag), "c%u", unsigned(type));
        HUDTemplate::ElementDesc* element = hud.CreateElement(String(tag), type);
        FillElement(*element, type);
        if (type == HUDElement::kTypePicture) element->oParentTag = "c1";
    }
    AddAction(hud, String("b"), 2);
    AddAction(hud, String("aa"), 2);
    HUDTemplate::TimerDesc* timer = hud.CreateTimer(String("tick"));
    timer->iPeriod = 250;
    timer->oTickAction = "b";
    hud.oInitialAction = "aa";
}

}  // namespace HUDTemplateTest
