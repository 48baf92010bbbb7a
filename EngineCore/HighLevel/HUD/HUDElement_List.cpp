#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <climits>
#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// Content no taller than this (in list heights) fits the list: there is nothing to scroll.
const float kContentFitsHeight = 1.000001f;
// Smooth scrolling goes this share of the remaining distance per second...
const float kSmoothScrollRate = 5.0f;
// ...over at most this long a step, so the first step after a pause goes half the way.
const float kMaxSmoothScrollStep = 0.1f;

const char kColumnTooFarWarning[] = "List column %u refused: a list keeps texts and icons for columns below %u";

// Rows shorter than this share of the list's height show nowhere: a list filling a screen of a thousand lines
// would give them less than a pixel, and a row height of 0 would otherwise count every row as visible.
const float kMinVisibleItemsHeight = 1.0f / 1024.0f;

// Returns a row count from a float: the fraction dropped, NaN and negatives 0, and values beyond an int's range
// held at its largest (a row height of 1e300 is infinite as a float and makes the division NaN or infinite).
int ToRowIndex(float rows) {
    if (!(rows > 0.0f)) return 0;
    return rows >= float(INT_MAX) ? INT_MAX : int(rows);
}

// Returns whether a script's column can be given texts and icons; warns when it cannot.
bool IsListColumnKept(u32 column) {
    if (column < HUDElement::kMaxListColumn) return true;
    Log::WarningF(kLogCategoryHUD, kColumnTooFarWarning, column, HUDElement::kMaxListColumn);
    return false;
}

}  // namespace

// Selection -------------------------------------------------------------------------------------------------------

bool HUDElement::ListSelectItemAt(u32 index, bool select) {
    if (index >= aListItems.GetCount()) return false;
    ListItem& item = aListItems[index];
    const bool selected = (item.iFlags & kListItemSelected) != 0;
    if (selected == select) return false;
    if (iTypeFlags & kListFlagSingleSelection) {
        if (select) {
            for (u32 i = 0; i < aListItems.GetCount(); ++i) aListItems[i].iFlags &= ~u32(kListItemSelected);
            item.iFlags |= kListItemSelected;
            return true;
        }
        if (iTypeFlags & kListFlagTogglingDisabled) return false;
        item.iFlags &= ~u32(kListItemSelected);
        return true;
    }
    if (select) {
        item.iFlags |= kListItemSelected;
    } else {
        item.iFlags &= ~u32(kListItemSelected);
    }
    return true;
}

bool HUDElement::ListToggleSelectItemAt(u32 index) {
    if (index >= aListItems.GetCount()) return false;
    return ListSelectItemAt(index, (aListItems[index].iFlags & kListItemSelected) == 0);
}

void HUDElement::ListSelectAllItems(bool select) {
    const u32 count = aListItems.GetCount();
    if (select && (iTypeFlags & kListFlagSingleSelection)) {
        // Selecting each row in turn would clear all the others every time and leave the last row alone selected:
        // one clearing pass gives the same at the cost of one.
        if (count == 0) return;
        for (u32 i = 0; i < count; ++i) aListItems[i].iFlags &= ~u32(kListItemSelected);
        aListItems[count - 1].iFlags |= kListItemSelected;
        return;
    }
    for (u32 i = 0; i < count; ++i) ListSelectItemAt(i, select);
}

u32 HUDElement::ListGetSelectedItemCount() const {
    u32 count = 0;
    for (u32 i = 0; i < aListItems.GetCount(); ++i) {
        if (aListItems[i].iFlags & kListItemSelected) ++count;
    }
    return count;
}

u32 HUDElement::ListGetSelectedItemAt(u32 n) const {
    for (u32 i = 0; i < aListItems.GetCount(); ++i) {
        if (!(aListItems[i].iFlags & kListItemSelected)) continue;
        if (n == 0) return i;
        --n;
    }
    return kInvalidIndex;
}

void HUDElement::ListEnableSelection(bool enable) {
    SetTypeFlag(kListFlagSelectionDisabled, !enable);
    if (enable) return;
    for (u32 i = 0; i < aListItems.GetCount(); ++i) ListSelectItemAt(i, false);
}

// Cells and columns ------------------------------------------------------------------------------------------------

void HUDElement::ListSetItemTextAt(u32 item, u32 column, const String& text) {
    if (item >= aListItems.GetCount() || !IsListColumnKept(column)) return;
    Array<String>& texts = aListItems[item].aTexts;
    // All the missing entries in one allocation, so that a refused one leaves the row as it was.
    if (texts.GetCount() <= column && texts.AddEmpty(column + 1 - texts.GetCount(), true) == Array<String>::kInvalidIndex)
        return;
    if (!(texts[column] == text)) texts[column] = text;
}

void HUDElement::ListSetItemIconAt(u32 item, u32 column, GFXTexture* icon) {
    if (item >= aListItems.GetCount() || !IsListColumnKept(column)) return;
    Array<GFXTexture*>& icons = aListItems[item].aIcons;
    const u32 count = icons.GetCount();
    if (count <= column) {
        if (icons.AddEmpty(column + 1 - count, false) == Array<GFXTexture*>::kInvalidIndex) return;
        for (u32 i = count; i <= column; ++i) icons[i] = nullptr;
    }
    SetCountedReference(icons[column], icon);
}

void HUDElement::ListSetColumnWidth(u32 column, float width) {
    if (column < aListColumns.GetCount()) aListColumns[column].fWidth = width;
}

void HUDElement::ListSetColumnTextHorizontalAlignmentAt(u32 column, Alignment alignment) {
    if (column < aListColumns.GetCount()) aListColumns[column].iTextAlignmentH = alignment;
}

void HUDElement::ListSetColumnTextVerticalAlignmentAt(u32 column, Alignment alignment) {
    if (column < aListColumns.GetCount()) aListColumns[column].iTextAlignmentV = alignment;
}

// Settings --------------------------------------------------------------------------------------------------------

void HUDElement::ListSetItemsBackgroundImage(GFXTexture* texture) {
    SetCountedReference(pListItemsBackgroundImage, texture);
}

void HUDElement::ListSetItemsBackgroundImageSelected(GFXTexture* texture) {
    SetCountedReference(pListItemsBackgroundImageSelected, texture);
}

void HUDElement::ListSetScrollBarArrowTopImage(GFXTexture* texture) {
    SetCountedReference(pListScrollBarArrowTopImage, texture);
}

void HUDElement::ListSetScrollBarArrowBottomImage(GFXTexture* texture) {
    SetCountedReference(pListScrollBarArrowBottomImage, texture);
}

void HUDElement::ListSetScrollBarBackgroundTopImage(GFXTexture* texture) {
    SetCountedReference(pListScrollBarBackgroundTopImage, texture);
}

void HUDElement::ListSetScrollBarBackgroundMiddleImage(GFXTexture* texture) {
    SetCountedReference(pListScrollBarBackgroundMiddleImage, texture);
}

void HUDElement::ListSetScrollBarBackgroundBottomImage(GFXTexture* texture) {
    SetCountedReference(pListScrollBarBackgroundBottomImage, texture);
}

void HUDElement::ListSetScrollBarForegroundTopImage(GFXTexture* texture) {
    SetCountedReference(pListScrollBarForegroundTopImage, texture);
}

void HUDElement::ListSetScrollBarForegroundMiddleImage(GFXTexture* texture) {
    SetCountedReference(pListScrollBarForegroundMiddleImage, texture);
}

void HUDElement::ListSetScrollBarForegroundBottomImage(GFXTexture* texture) {
    SetCountedReference(pListScrollBarForegroundBottomImage, texture);
}

void HUDElement::ListSetTextFont(GFXFont* font) { SetCountedReference(pFont, font); }

// Scrolling -------------------------------------------------------------------------------------------------------

float HUDElement::ListGetContentHeight() const { return float(aListItems.GetCount()) * fListItemsHeight; }

float HUDElement::ListGetVScrollRange() const {
    const float content = ListGetContentHeight();
    return content > kContentFitsHeight ? 1.0f - 1.0f / content : 0.0f;
}

float HUDElement::ListClampVScrollPos(float position) const {
    const float range = ListGetVScrollRange();
    if (!(position > 0.0f)) return 0.0f;
    return position >= range ? range : position;
}

void HUDElement::ListSetVScrollPos(float position) {
    fListVScrollTarget = ListClampVScrollPos(position);
    if (!(iTypeFlags & kListFlagSmoothScrolling)) fListVScrollPos = fListVScrollTarget;
}

void HUDElement::ListScrollUp() {
    const float content = ListGetContentHeight();
    if (content <= kContentFitsHeight) return;
    // From the target, so that steps taken during a smooth scroll add up.
    ListSetVScrollPos(fListVScrollTarget - fListItemsHeight / content);
}

void HUDElement::ListScrollDown() {
    const float content = ListGetContentHeight();
    if (content <= kContentFitsHeight) return;
    ListSetVScrollPos(fListVScrollTarget + fListItemsHeight / content);
}

void HUDElement::ListUpdateVScrollPos() {
    if (fListVScrollPos == fListVScrollTarget) return;
    oListScrollTimer.Update();
    const float elapsed = oListScrollTimer.GetElapsed();
    const float step = elapsed < kMaxSmoothScrollStep ? elapsed : kMaxSmoothScrollStep;
    fListVScrollPos += kSmoothScrollRate * step * (fListVScrollTarget - fListVScrollPos);
    oListScrollTimer.Reset();
}

int HUDElement::ListGetFirstVisibleItem(float& hidden) const {
    hidden = 0.0f;
    if (aListItems.GetCount() == 0 || !(fListItemsHeight >= kMinVisibleItemsHeight)) return -1;
    const float range = ListGetVScrollRange();
    const float position = fListVScrollPos;
    if (range == 0.0f || position == 0.0f) return 0;
    const float scrolled = position / range * (ListGetContentHeight() - 1.0f);
    hidden = std::fmod(scrolled, fListItemsHeight) / fListItemsHeight;
    if (!(hidden >= 0.0f)) hidden = 0.0f;
    return ToRowIndex(scrolled / fListItemsHeight);
}

int HUDElement::ListGetLastVisibleItem(float& hidden) const {
    hidden = 0.0f;
    const int last = int(aListItems.GetCount()) - 1;
    if (last < 0 || !(fListItemsHeight >= kMinVisibleItemsHeight)) return -1;
    const float range = ListGetVScrollRange();
    const float position = fListVScrollPos;
    if (range == 0.0f || position == range) return last;
    const float bottom = (position / range * (ListGetContentHeight() - 1.0f) + 1.0f) / fListItemsHeight;
    const int row = ToRowIndex(bottom);
    if (row > last) return last;
    hidden = float(row) + 1.0f - bottom;
    if (!(hidden >= 0.0f)) hidden = 0.0f;
    return row;
}

// Scroll bar geometry ---------------------------------------------------------------------------------------------

Vector2 HUDElement::ListGetItemsMin() const { return Vector2(0.0f, 0.0f); }

Vector2 HUDElement::ListGetItemsMax() const { return Vector2(1.0f - fListVScrollBarWidth, 1.0f); }

Vector2 HUDElement::ListGetVScrollBarBackgroundMin() const {
    return Vector2(1.0f - fListVScrollBarWidth, fListVScrollBarArrowsHeight);
}

Vector2 HUDElement::ListGetVScrollBarBackgroundMax() const { return Vector2(1.0f, 1.0f - fListVScrollBarArrowsHeight); }

Vector2 HUDElement::ListGetVScrollBarTopArrowMin() const {
    return Vector2(1.0f - fListVScrollBarWidth, 1.0f - fListVScrollBarArrowsHeight);
}

Vector2 HUDElement::ListGetVScrollBarTopArrowMax() const { return Vector2(1.0f, 1.0f); }

Vector2 HUDElement::ListGetVScrollBarBottomArrowMin() const { return Vector2(1.0f - fListVScrollBarWidth, 0.0f); }

Vector2 HUDElement::ListGetVScrollBarBottomArrowMax() const { return Vector2(1.0f, fListVScrollBarArrowsHeight); }

Vector2 HUDElement::ListGetVScrollBarForegroundMin() const {
    const float content = ListGetContentHeight();
    const float shown = content > kContentFitsHeight ? 1.0f / content : 1.0f;
    const float track = 1.0f - 2.0f * fListVScrollBarArrowsHeight;
    return Vector2(1.0f - fListVScrollBarWidth,
                   1.0f - fListVScrollBarArrowsHeight - track * fListVScrollPos - track * shown);
}

Vector2 HUDElement::ListGetVScrollBarForegroundMax() const {
    const float track = 1.0f - 2.0f * fListVScrollBarArrowsHeight;
    return Vector2(1.0f, 1.0f - fListVScrollBarArrowsHeight - track * fListVScrollPos);
}

}  // namespace EngineCore
}  // namespace Veltane
