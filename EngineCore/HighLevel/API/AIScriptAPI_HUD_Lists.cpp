/*
 * Lua entry points for list components: their rows, columns, selection, scrolling and look. Many
 * functions only pass a HUDElement member function to the helper for one kind of argument, such as
 * a percentage, a byte colour, a constant, a switch or an image. The helper also settles what the
 * script gets back: ChangeList and the helpers built on it push nothing, SetColor and SetImages
 * push a boolean, and PushCount pushes a number. Row and column indexes start at 0, and each row
 * keeps its texts and icons in two arrays indexed by column.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_HUD.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPIHUDConventions.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>
#include <initializer_list>

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIHUDConventions Rules;

// List metrics come in percent and are kept as fractions; so does the scroll position, as a share of the range.
const float kPercentToFraction = 0.01f;
// Undoes kPercentToFraction when the scroll position is handed back to a script.
const float kFractionToPercent = 100.0f;
// A range below this is no range: the rows fit.
const float kNoScrollRange = 0.000001f;
// Columns cannot be removed yet: the row texts and icons that would have to follow are kept by column index.
const char kColumnRemovalMissing[] = "TODO";

// No function here tests the component's type: on another component they set what only a list uses.

// Runs `change` on the component argument when it resolves; no result.
template <class Change>
int ChangeList(lua_State* state, Change change) {
    // Nothing is pushed, so the script cannot see whether the handle resolved; setters that should
    // report this use Rules::SetOnComponent instead.
    HUDElement* list = Rules::GetComponent(state, 1);
    if (list) change(*list);
    return 0;
}

// Hands a percent argument, as a fraction, to a plain setter; no result.
int SetMetric(lua_State* state, void (HUDElement::*setter)(float)) {
    // 5 percent reaches the setter as 0.05. There is no range test here, so negative values and
    // values above 100 are passed on as well.
    return ChangeList(state, [state, setter](HUDElement& l) {
        (l.*setter)(Rules::GetNumber(state, 2) * kPercentToFraction);
    });
}

// Hands a byte colour to each setter given; true when the handle resolved.
int SetColor(lua_State* state, void (HUDElement::*setter)(GFXColor), void (HUDElement::*also)(GFXColor) = nullptr) {
    return Rules::SetOnComponent(state, [state, setter, also](HUDElement& l) {
        // The colour is read once and given to both setters, so the two cannot end up different.
        const GFXColor colour = Rules::GetByteColor(state, 2);
        (l.*setter)(colour);
        if (also) (l.*also)(colour);
    });
}

// Hands the low byte of a constant argument to a setter; no result.
template <class Value>
int SetByte(lua_State* state, void (HUDElement::*setter)(Value)) {
    // Value is deduced from the setter's parameter, so each setter gets the cast to its own type
    // without naming it. The byte is not checked against the values that type defines.
    return ChangeList(state, [state, setter](HUDElement& l) { (l.*setter)(static_cast<Value>(Rules::GetByte(state, 2))); });
}

// Hands a switch argument to a setter; no result.
int SetSwitch(lua_State* state, void (HUDElement::*setter)(bool)) {
    return ChangeList(state, [state, setter](HUDElement& l) { (l.*setter)(Rules::GetBoolean(state, 2)); });
}

// Applies an image argument through a setter: an empty name removes the image, a name that finds a texture
// replaces it, any other name changes nothing. Returns whether the name was applied.
bool ApplyImage(lua_State* state, HUDElement& list, int index, void (HUDElement::*setter)(GFXTexture*)) {
    const String name = Rules::GetText(state, index);
    if (name.IsEmpty()) {
        (list.*setter)(nullptr);
        return true;
    }
    // Lookup and hand-over happen in one call, so there is no Release to write here. This works
    // for setters that take only the resource; setListItemIconAt also needs a row and a column and
    // does the steps itself.
    return Rules::GiveNamedResource(list, setter, Resource::kTypeTexture, name);
}

// Applies the image arguments from 2 on, each through its setter in turn; true when at least one was applied.
int SetImages(lua_State* state, std::initializer_list<void (HUDElement::*)(GFXTexture*)> setters) {
    HUDElement* list = Rules::GetComponent(state, 1);
    bool applied = false;
    int index = 2;
    for (auto setter : setters) {
        if (list && ApplyImage(state, *list, index, setter)) applied = true;
        // Moves on even when an image was not applied, so each setter keeps its own argument. If
        // arguments 2 and 4 name no texture and 3 does, only the second setter takes effect and
        // the result is still true.
        ++index;
    }
    Rules::PushBoolean(state, applied);
    return 1;
}

// Pushes a count of the list argument; 0 when the handle does not resolve.
int PushCount(lua_State* state, u32 (*count)(const HUDElement&)) {
    const HUDElement* list = Rules::GetComponent(state, 1);
    // The lambdas passed as count capture nothing, which is what lets them convert to a plain
    // function pointer; one with a capture would not compile.
    Rules::PushUnsigned(state, list ? count(*list) : 0);
    return 1;
}

// Returns the row of the list argument that an index argument names; null when either is out of reach.
const HUDElement::ListItem* GetItem(lua_State* state, int index) {
    const HUDElement* list = Rules::GetComponent(state, 1);
    const u32 item = Rules::GetUnsignedInteger(state, index);
    // With 4 rows, index 3 is the last one reached and 4 gives null. The result points into the
    // list's own array, so use it at once, before rows are added or removed.
    return list && item < list->aListItems.GetCount() ? &list->aListItems[item] : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Items

int AIScriptAPI_HUD_getListItemCount(lua_State* state) {
    return PushCount(state, [](const HUDElement& l) { return l.aListItems.GetCount(); });
}

int AIScriptAPI_HUD_addListItem(lua_State* state) {
    HUDElement* list = Rules::GetComponent(state, 1);
    if (!list) {
        lua_pushnil(state);
        return 1;
    }
    // The number from ListAddItem goes back to the script. An unresolved handle gives nil above
    // rather than 0, which would look like a row index.
    Rules::PushUnsigned(state, list->ListAddItem(Rules::GetText(state, 2), nullptr));
    return 1;
}

int AIScriptAPI_HUD_removeListItemAt(lua_State* state) {
    return ChangeList(state, [state](HUDElement& l) { l.ListRemoveItemAt(Rules::GetUnsignedInteger(state, 2)); });
}

int AIScriptAPI_HUD_removeListAllItems(lua_State* state) {
    return ChangeList(state, [](HUDElement& l) { l.ListRemoveAllItems(); });
}

int AIScriptAPI_HUD_selectListItemAt(lua_State* state) {
    return ChangeList(state, [state](HUDElement& l) {
        l.ListSelectItemAt(Rules::GetUnsignedInteger(state, 2), Rules::GetBoolean(state, 3));
    });
}

int AIScriptAPI_HUD_selectListAllItems(lua_State* state) {
    return ChangeList(state, [state](HUDElement& l) { l.ListSelectAllItems(Rules::GetBoolean(state, 2)); });
}

int AIScriptAPI_HUD_getListItemTextAt(lua_State* state) {
    const HUDElement::ListItem* item = GetItem(state, 2);
    const u32 column = Rules::GetUnsignedInteger(state, 3);
    // The column is tested against this row's own texts, not against the list's columns. An
    // unresolved list, a row or column out of reach and an empty cell all give the same empty
    // string.
    Rules::PushString(state, item && column < item->aTexts.GetCount() ? item->aTexts[column] : String());
    return 1;
}

int AIScriptAPI_HUD_getListItemIconAt(lua_State* state) {
    const HUDElement::ListItem* item = GetItem(state, 2);
    const u32 column = Rules::GetUnsignedInteger(state, 3);
    // Icons have an array of their own and therefore their own bound. The script receives the
    // texture's name, or an empty string when there is no icon to name.
    const GFXTexture* icon = item && column < item->aIcons.GetCount() ? item->aIcons[column] : nullptr;
    Rules::PushString(state, icon ? icon->GetName() : String());
    return 1;
}

int AIScriptAPI_HUD_setListItemTextAt(lua_State* state) {
    return ChangeList(state, [state](HUDElement& l) {
        // Row, column and text come in that order, matching the getter's row and column. They are
        // passed on as given, without a bounds test here.
        l.ListSetItemTextAt(Rules::GetUnsignedInteger(state, 2), Rules::GetUnsignedInteger(state, 3),
                            Rules::GetText(state, 4));
    });
}

int AIScriptAPI_HUD_setListItemIconAt(lua_State* state) {
    return ChangeList(state, [state](HUDElement& l) {
        const u32 item = Rules::GetUnsignedInteger(state, 2);
        // The row is tested before the lookup, so an index out of range never takes a reference to
        // a texture.
        if (item >= l.aListItems.GetCount()) return;
        Resource* icon = Rules::GetNamedResource(Resource::kTypeTexture, Rules::GetText(state, 4));
        // A name that finds no texture leaves the present icon in place.
        if (!icon) return;
        l.ListSetItemIconAt(item, Rules::GetUnsignedInteger(state, 3), static_cast<GFXTexture*>(icon));
        // Pairs with the lookup above, after the list has been given the icon. The early returns
        // hold no reference, so they have nothing to release.
        icon->Release();
    });
}

// ---------------------------------------------------------------------------
// Columns

int AIScriptAPI_HUD_getListColumnCount(lua_State* state) {
    return PushCount(state, [](const HUDElement& l) { return l.aListColumns.GetCount(); });
}

int AIScriptAPI_HUD_addListColumn(lua_State* state) {
    HUDElement* list = Rules::GetComponent(state, 1);
    // Unlike addListItem, an unresolved handle gives the number kInvalidIndex and not nil, so a
    // script has to compare the value instead of testing for nil.
    Rules::PushUnsigned(state, list ? list->ListAddColumn() : HUDElement::kInvalidIndex);
    return 1;
}

int AIScriptAPI_HUD_removeListColumnAt(lua_State* state) {
    return ChangeList(state, [](HUDElement&) { Log::Error(kLogCategoryScripting, kColumnRemovalMissing); });
}

int AIScriptAPI_HUD_setListColumnTextAlignmentAt(lua_State* state) {
    return ChangeList(state, [state](HUDElement& l) {
        const u32 column = Rules::GetUnsignedInteger(state, 2);
        // Argument 3 is the horizontal alignment and argument 4 the vertical one. Both are set on
        // every call, so a script that wants to change one has to pass the other too.
        l.ListSetColumnTextHorizontalAlignmentAt(column, static_cast<HUDElement::Alignment>(Rules::GetByte(state, 3)));
        l.ListSetColumnTextVerticalAlignmentAt(column, static_cast<HUDElement::Alignment>(Rules::GetByte(state, 4)));
    });
}

int AIScriptAPI_HUD_setListColumnWidthAt(lua_State* state) {
    return ChangeList(state, [state](HUDElement& l) {
        // 25 percent is passed on as 0.25. The widths of the columns are not made to add up to 100
        // percent here.
        l.ListSetColumnWidth(Rules::GetUnsignedInteger(state, 2), Rules::GetNumber(state, 3) * kPercentToFraction);
    });
}

// ---------------------------------------------------------------------------
// Selection and scrolling

int AIScriptAPI_HUD_enableListSelection(lua_State* state) { return SetSwitch(state, &HUDElement::ListEnableSelection); }

int AIScriptAPI_HUD_enableListSingleSelection(lua_State* state) {
    return SetSwitch(state, &HUDElement::ListEnableSingleSelection);
}

int AIScriptAPI_HUD_enableListSingleSelectionToggling(lua_State* state) {
    return SetSwitch(state, &HUDElement::ListEnableSingleSelectionToggling);
}

int AIScriptAPI_HUD_enableListSmoothScrolling(lua_State* state) {
    return SetSwitch(state, &HUDElement::ListEnableSmoothScrolling);
}

int AIScriptAPI_HUD_enableListMouseWheelHandling(lua_State* state) {
    return SetSwitch(state, &HUDElement::ListEnableMouseScrollWheel);
}

int AIScriptAPI_HUD_getListSelectedItemCount(lua_State* state) {
    return PushCount(state, [](const HUDElement& l) { return l.ListGetSelectedItemCount(); });
}

int AIScriptAPI_HUD_getListSelectedItemAt(lua_State* state) {
    const HUDElement* list = Rules::GetComponent(state, 1);
    // Argument 2 is a place within the selection, to be used together with
    // getListSelectedItemCount, and not a row index.
    Rules::PushUnsigned(state, list ? list->ListGetSelectedItemAt(Rules::GetUnsignedInteger(state, 2)) : 0);
    return 1;
}

int AIScriptAPI_HUD_setListOnSelectionChangedAction(lua_State* state) {
    // Unlike the text components' slots, an action that does not resolve (nil included) empties this one.
    return ChangeList(state, [state](HUDElement& l) { l.ListSetOnSelectionChangedAction(Rules::GetAction(state, 2)); });
}

int AIScriptAPI_HUD_getListVerticalScrollPos(lua_State* state) {
    const HUDElement* list = Rules::GetComponent(state, 1);
    // A list that does not resolve gets a range of 0, which takes the first branch below, so the
    // null pointer is not dereferenced there.
    const float range = list ? list->ListGetVScrollRange() : 0.0f;
    // The test avoids a division by zero or nearly zero. With a range of 2 and a position of 0.5
    // the script gets 25. The absolute value lets a negative range through, where a position of
    // the same sign still gives a positive percentage.
    Rules::PushNumber(state, std::fabs(range) < kNoScrollRange ? 0.0f
                                                                : kFractionToPercent * list->ListGetVScrollPos() / range);
    return 1;
}

int AIScriptAPI_HUD_setListVerticalScrollPos(lua_State* state) {
    return ChangeList(state, [state](HUDElement& l) {
        // Reverses the getter: 25 with a range of 2 gives a position of 0.5, and a range of 0
        // gives 0. The range is the one at the time of the call, so if it changes later the same
        // position stands for another percentage. Values outside 0 to 100 are not clamped here.
        l.ListSetVScrollPos(Rules::GetNumber(state, 2) * l.ListGetVScrollRange() * kPercentToFraction);
    });
}

// ---------------------------------------------------------------------------
// Metrics and text look

int AIScriptAPI_HUD_setListItemsHeight(lua_State* state) { return SetMetric(state, &HUDElement::ListSetItemsHeight); }

int AIScriptAPI_HUD_setListIconsHeight(lua_State* state) { return SetMetric(state, &HUDElement::ListSetIconsHeight); }

int AIScriptAPI_HUD_setListTextLeftMargin(lua_State* state) {
    return SetMetric(state, &HUDElement::ListSetTextLeftMargin);
}

int AIScriptAPI_HUD_setListTextRightMargin(lua_State* state) {
    return SetMetric(state, &HUDElement::ListSetTextRightMargin);
}

int AIScriptAPI_HUD_setListTextHeight(lua_State* state) { return SetMetric(state, &HUDElement::ListSetTextHeight); }

int AIScriptAPI_HUD_setListTextLetterSpacing(lua_State* state) {
    return SetMetric(state, &HUDElement::ListSetTextLetterSpacing);
}

int AIScriptAPI_HUD_setListTextLineSpacing(lua_State* state) {
    return SetMetric(state, &HUDElement::ListSetTextLineSpacing);
}

int AIScriptAPI_HUD_setListVerticalScrollBarWidth(lua_State* state) {
    return SetMetric(state, &HUDElement::ListSetVScrollBarWidth);
}

int AIScriptAPI_HUD_setListVerticalScrollBarArrowHeight(lua_State* state) {
    return SetMetric(state, &HUDElement::ListSetVScrollBarArrowsHeight);
}

int AIScriptAPI_HUD_setListTextFont(lua_State* state) {
    HUDElement* list = Rules::GetComponent(state, 1);
    // The name is looked up only when the list resolves. There is no branch for an empty name as
    // in ApplyImage, so the name goes to the lookup whatever it is.
    Rules::PushBoolean(state, list && Rules::GiveNamedResource(*list, &HUDElement::ListSetTextFont, Resource::kTypeFont,
                                                               Rules::GetText(state, 2)));
    return 1;
}

int AIScriptAPI_HUD_setListTextCase(lua_State* state) { return SetByte(state, &HUDElement::ListSetTextCase); }

int AIScriptAPI_HUD_setListTextEncoding(lua_State* state) { return SetByte(state, &HUDElement::ListSetTextEncoding); }

int AIScriptAPI_HUD_setListTextDirection(lua_State* state) {
    return SetByte(state, &HUDElement::ListSetTextDirection);
}

// ---------------------------------------------------------------------------
// Colours and images

int AIScriptAPI_HUD_setListItemsBackgroundColor(lua_State* state) {
    // Sets odd and even rows together, so it overwrites a colour set earlier for one of them. To
    // give them different colours, call this first and the single version afterwards.
    return SetColor(state, &HUDElement::ListSetItemsBackgroundColorOdd, &HUDElement::ListSetItemsBackgroundColorEven);
}

int AIScriptAPI_HUD_setListItemsBackgroundColorOdd(lua_State* state) {
    return SetColor(state, &HUDElement::ListSetItemsBackgroundColorOdd);
}

int AIScriptAPI_HUD_setListItemsBackgroundColorEven(lua_State* state) {
    return SetColor(state, &HUDElement::ListSetItemsBackgroundColorEven);
}

int AIScriptAPI_HUD_setListItemsBackgroundColorSelected(lua_State* state) {
    return SetColor(state, &HUDElement::ListSetItemsBackgroundColorSelected);
}

int AIScriptAPI_HUD_setListItemsForegroundColorSelected(lua_State* state) {
    return SetColor(state, &HUDElement::ListSetItemsForegroundColorSelected);
}

int AIScriptAPI_HUD_setListScrollBarBackgroundColor(lua_State* state) {
    return SetColor(state, &HUDElement::ListSetScrollBarBackgroundColor);
}

int AIScriptAPI_HUD_setListScrollBarForegroundColor(lua_State* state) {
    return SetColor(state, &HUDElement::ListSetScrollBarForegroundColor);
}

int AIScriptAPI_HUD_setListScrollBarArrowColor(lua_State* state) {
    return SetColor(state, &HUDElement::ListSetScrollBarArrowColor);
}

int AIScriptAPI_HUD_setListItemsBackgroundImage(lua_State* state) {
    // The answer of ApplyImage is dropped: this function and the one for selected rows give the
    // script no result, unlike the scroll bar images below.
    return ChangeList(state, [state](HUDElement& l) { ApplyImage(state, l, 2, &HUDElement::ListSetItemsBackgroundImage); });
}

int AIScriptAPI_HUD_setListItemsBackgroundImageSelected(lua_State* state) {
    return ChangeList(
        state, [state](HUDElement& l) { ApplyImage(state, l, 2, &HUDElement::ListSetItemsBackgroundImageSelected); });
}

int AIScriptAPI_HUD_setListScrollBarBackgroundImages(lua_State* state) {
    // The order in the braces is the order of the script's arguments: 2 is the top, 3 the middle
    // and 4 the bottom. Swapping two entries would swap the images scripts set.
    return SetImages(state, {&HUDElement::ListSetScrollBarBackgroundTopImage,
                             &HUDElement::ListSetScrollBarBackgroundMiddleImage,
                             &HUDElement::ListSetScrollBarBackgroundBottomImage});
}

int AIScriptAPI_HUD_setListScrollBarForegroundImages(lua_State* state) {
    return SetImages(state, {&HUDElement::ListSetScrollBarForegroundTopImage,
                             &HUDElement::ListSetScrollBarForegroundMiddleImage,
                             &HUDElement::ListSetScrollBarForegroundBottomImage});
}

int AIScriptAPI_HUD_setListScrollBarArrowImages(lua_State* state) {
    // With only two setters, the top arrow is argument 2 and the bottom arrow argument 3; an
    // argument 4 is not read.
    return SetImages(state, {&HUDElement::ListSetScrollBarArrowTopImage, &HUDElement::ListSetScrollBarArrowBottomImage});
}

}  // namespace EngineCore
}  // namespace Veltane
