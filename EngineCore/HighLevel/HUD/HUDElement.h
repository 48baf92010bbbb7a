#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Wave.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

class GFXFont;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class GFXVertexBuffer;
class HUDAction;
class HUDTree;
class MOVMovie;

// One component of a user's HUD: a box placed in its parent container's space
// (the viewport's for a top-level element) with colours, images, a text and
// the data of its type. Its local space spans -1 to +1 on both axes, y up.
// Only its tree creates and destroys it; the tree owns the actions it points
// at, while the textures, fonts, movies and maps it shows are counted
// references of its own.
class HUDElement {
public:
    // Element types, as the scripts' kComponentType constants number them (there is no 9).
    enum Type : u8 {
        kTypeNone = 0,
        kTypeContainer = 1,
        kTypeButton = 2,
        kTypeList = 3,
        kTypeLabel = 4,
        kTypePicture = 5,
        kTypeEdit = 6,
        kTypeMovie = 7,
        kTypeProgress = 8,
        kTypeVideoCapture = 10,
        kTypeSlider = 11,
        kTypeRenderMap = 12,
        kTypeWebView = 13,
        kTypePixelMap = 14,
        kTypeCheck = 15
    };
    // Bits of iFlags.
    enum Flag : u32 {
        kFlagVisible = 0x01,
        kFlagActive = 0x02,
        kFlagFocusable = 0x04,
        kFlagAspectInvariant = 0x08,  // the width is measured against the viewport height
        kFlagTextAntialiasing = 0x10,
        kFlagIgnoredByMouse = 0x20
    };
    // Which point of the box the position anchors.
    enum Origin : u8 {
        kOriginCenter = 0,
        kOriginLeft = 1,
        kOriginRight = 2,
        kOriginTop = 3,
        kOriginBottom = 4,
        kOriginTopLeft = 5,
        kOriginTopRight = 6,
        kOriginBottomLeft = 7,
        kOriginBottomRight = 8
    };
    // Text alignments.
    enum Alignment : u8 { kAlignCenter = 0, kAlignLeft = 1, kAlignRight = 2, kAlignJustify = 3, kAlignTop = 4 };
    // Text cases.
    enum Case : u8 { kCaseVariable = 0, kCaseFixed = 1 };
    // Text encodings.
    enum Encoding : u8 { kEncodingASCII = 0, kEncodingUTF8 = 1 };
    // Text directions.
    enum Direction : u8 { kDirectionLeftToRight = 0, kDirectionRightToLeft = 1 };
    // Bits of iTypeFlags; their meaning depends on the type.
    enum TypeFlag : u8 {
        kListFlagSingleSelection = 0x02,
        kListFlagSmoothScrolling = 0x04,
        kListFlagSelectionDisabled = 0x08,
        kListFlagMouseWheel = 0x10,
        kListFlagTogglingDisabled = 0x20,
        kCheckFlagChecked = 0x02,
        kEditFlagSecure = 0x02
    };
    // Bits of ListItem::iFlags.
    enum ListItemFlag : u32 { kListItemSelected = 0x02 };

    // The web view and edit-selection fields' value for none.
    static constexpr u16 kNone16 = 0xFFFF;
    // The longest text an edit box takes: its cursor is 16-bit.
    static constexpr u32 kMaxEditTextLength = 0xFFFF;
    // What the list operations answer when a row or column cannot be added.
    static constexpr u32 kInvalidIndex = 0xFFFFFFFF;
    // The row texts and icons are kept for columns below this: a column index from a script is any 32-bit number,
    // and growing a row up to it would take gigabytes.
    static constexpr u32 kMaxListColumn = 1024;
    // Side of the web browser instance a web view asks for, in pixels.
    static constexpr u16 kWebViewSize = 512;

    // One list row: a text and an icon (counted) per column; either may be shorter than the column count.
    struct ListItem {
        u32 iFlags;
        Array<String> aTexts;
        Array<GFXTexture*> aIcons;
    };
    // One list column.
    struct ListColumn {
        float fWidth;  // fraction of the item area's width
        u8 iTextAlignmentH;
        u8 iTextAlignmentV;
    };

    // An element of no type with every default; its list scroll timer is started.
    HUDElement();
    // Leaves its parent, releases every counted reference and service, then has its tree destroy its children,
    // last first.
    ~HUDElement();

    // Undoes the current type's set-up, then stores the type and applies its own set-up (flags are only ever set).
    void SetType(Type type);

    // Holds `object` in `field` with one reference: nothing when it is already held, else the old one is released
    // and the new one, when not null, referenced.
    template <class T>
    static void SetCountedReference(T*& field, T* object);

    // Sets the background image (counted).
    void SetBackgroundImage(GFXTexture* texture);
    // Sets a picture's image (counted).
    void PictureSetImage(GFXTexture* texture);
    // Sets a movie element's clip (counted).
    void MovieSetClip(MOVMovie* movie);
    // Stores a movie element's on-stop action (no reference).
    void MovieSetOnStopAction(HUDAction* action) { pSecondaryAction = action; }
    // Sets the render map shown (counted).
    void RenderMapSetRenderMap(GFXRenderMap* map);
    // Sets the pixel map shown (counted).
    void PixelMapSetPixelMap(GFXPixelMap* map);

    // Stores the z-order; a new value re-sorts the tree.
    void SetZOrder(u8 zOrder);
    // Stores the opacity; 0 takes the focus away from this element.
    void SetOpacity(u8 opacity);
    // Shows or hides the element; hiding takes the focus away from it.
    void SetVisible(bool visible);
    // Activates or deactivates the element; deactivating takes the focus away from it.
    void SetActive(bool active);
    // Stores a new size; (0, 0) takes the focus away from it. The text layout goes stale.
    void SetSize(const Vector2& size);

    // Sets the opacity wave (made on first use; nothing when it cannot be made).
    void SetOpacityWaveMod(Wave::Type shape, float base, float amplitude, float phase, float frequency);
    // Sets the background luminance wave.
    void SetBackgroundLuminanceWaveMod(Wave::Type shape, float base, float amplitude, float phase, float frequency);
    // Sets the foreground luminance wave.
    void SetForegroundLuminanceWaveMod(Wave::Type shape, float base, float amplitude, float phase, float frequency);
    // Sets the border luminance wave.
    void SetBorderLuminanceWaveMod(Wave::Type shape, float base, float amplitude, float phase, float frequency);
    // Sets the size wave.
    void SetSizeWaveMod(Wave::Type shape, float base, float amplitude, float phase, float frequency);

    // Returns the texture of the element's web browser instance, or null.
    GFXTexture* WebViewGetTexture() const;

    // Returns the origin's offset from the anchor to the centre, in half sizes; (0, 0) for an unknown origin.
    // Inline, and one load from a clamped index: the drawing and the search ask it of every element they visit.
    Vector2 GetPostionOffsetDependingOfOrigin() const {
        static constexpr Vector2 kOffsets[] = {Vector2(0.0f, 0.0f),   Vector2(1.0f, 0.0f),  Vector2(-1.0f, 0.0f),
                                               Vector2(0.0f, -1.0f),  Vector2(0.0f, 1.0f),  Vector2(1.0f, -1.0f),
                                               Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f),  Vector2(-1.0f, 1.0f)};
        return kOffsets[iOrigin < sizeof(kOffsets) / sizeof(kOffsets[0]) ? iOrigin : 0];
    }
    // Returns the width as measured in the parent's space: an aspect-invariant element's width times
    // aspect x the parent's global aspect ratio.
    float GetEffectiveWidth(float aspect) const;
    // Returns a local point in viewport space; `aspect` is the viewport's height over its width.
    Vector2 LocalToGlobal(const Vector2& point, float aspect) const;
    // Returns a viewport point in local space; `ratio` comes in as the viewport's (1.0) and leaves as this
    // element's global aspect ratio. A zero width or height gives 0 on that axis and a ratio of 0.
    Vector2 GlobalToLocal(const Vector2& point, float aspect, float& ratio) const;
    // Returns a viewport point in local space.
    Vector2 GlobalToLocal(const Vector2& point, float aspect) const;

    // Moves the anchor onto the other element's centre on screen.
    void MatchElementScreenSpaceCenter(const HUDElement* other);
    // Moves the anchor onto the other element's bottom-left corner.
    void MatchElementScreenSpaceBottomLeftCorner(const HUDElement* other);
    // Moves the anchor onto the other element's top-left corner.
    void MatchElementScreenSpaceTopLeftCorner(const HUDElement* other);
    // Moves the anchor onto the other element's bottom-right corner.
    void MatchElementScreenSpaceBottomRightCorner(const HUDElement* other);
    // Moves the anchor onto the other element's top-right corner.
    void MatchElementScreenSpaceTopRightCorner(const HUDElement* other);
    // Gives the element the other element's on-screen width, keeping its height.
    void MatchElementScreenSpaceWidth(const HUDElement* other);
    // Gives the element the other element's on-screen height, keeping its width.
    void MatchElementScreenSpaceHeight(const HUDElement* other);

    // Makes the element a child of this container, taking it out of wherever it was listed; refuses, with a
    // warning, a non-container and a child that would contain this container.
    void ContainerAddChild(HUDElement* child);
    // Makes a child of this container a top-level element again.
    void ContainerRemoveChild(HUDElement* child);

    // Appends a row with one text and one icon (counted); its index, or kInvalidIndex with nothing changed.
    u32 ListAddItem(const String& text, GFXTexture* icon);
    // Removes a row, releasing its icons; nothing for an index out of range.
    void ListRemoveItemAt(u32 index);
    // Removes every row.
    void ListRemoveAllItems();
    // Appends a column of width 1 aligned at the centre; its index, or kInvalidIndex with nothing changed.
    u32 ListAddColumn();
    // Replaces a differing text of a row's column, giving the row empty texts up to that column; nothing for a row
    // out of range, a column of kMaxListColumn or more (with a warning), or when memory is short.
    void ListSetItemTextAt(u32 item, u32 column, const String& text);
    // Replaces the icon (counted) of a row's column, giving the row null icons up to that column; nothing for a
    // row out of range, a column of kMaxListColumn or more (with a warning), or when memory is short.
    void ListSetItemIconAt(u32 item, u32 column, GFXTexture* icon);
    // Stores a column's width, a fraction of the item area's; nothing for a column out of range.
    void ListSetColumnWidth(u32 column, float width);
    // Stores a column's horizontal text alignment; nothing for a column out of range.
    void ListSetColumnTextHorizontalAlignmentAt(u32 column, Alignment alignment);
    // Stores a column's vertical text alignment; nothing for a column out of range.
    void ListSetColumnTextVerticalAlignmentAt(u32 column, Alignment alignment);

    // Sets (true) or clears the selected bit of a row; true when the row's state changed. Single selection keeps
    // one row selected and, with toggling disabled, refuses to clear it.
    bool ListSelectItemAt(u32 index, bool select);
    // Selects an unselected row or clears a selected one; false for a row out of range or no change.
    bool ListToggleSelectItemAt(u32 index);
    // Selects (true) or clears every row as ListSelectItemAt would one after another: a single-selection list keeps
    // the last row alone selected.
    void ListSelectAllItems(bool select);
    // Returns the scroll range: 1 - 1 / (content height in list heights), 0 when the rows fit.
    float ListGetVScrollRange() const;
    // Returns the scroll position shown.
    float ListGetVScrollPos() const { return fListVScrollPos; }
    // Scrolls to a position clamped to [0, range]; without smoothing the shown position follows at once.
    void ListSetVScrollPos(float position);
    // Scrolls one row up; nothing when the rows fit.
    void ListScrollUp();
    // Scrolls one row down; nothing when the rows fit.
    void ListScrollDown();
    // One step of smooth scrolling: the shown position goes 5 x dt of the way to the target, dt being the seconds
    // since the last step (at most 0.1); nothing while it is there.
    void ListUpdateVScrollPos();
    // Returns the first row at least partly shown, -1 for no row (none shows when rows are shorter than 1/1024 of
    // the list); `hidden` receives the fraction scrolled out.
    int ListGetFirstVisibleItem(float& hidden) const;
    // Returns the last row at least partly shown, -1 for no row (as for the first); `hidden` receives the fraction
    // below the list.
    int ListGetLastVisibleItem(float& hidden) const;
    // Scroll bar corners, in the list's box ((0, 0) bottom-left, (1, 1) top-right).
    Vector2 ListGetItemsMin() const;
    // Upper-right corner of the item area.
    Vector2 ListGetItemsMax() const;
    // Lower-left corner of the scroll track between the arrows.
    Vector2 ListGetVScrollBarBackgroundMin() const;
    // Upper-right corner of the scroll track between the arrows.
    Vector2 ListGetVScrollBarBackgroundMax() const;
    // Lower-left corner of the top arrow.
    Vector2 ListGetVScrollBarTopArrowMin() const;
    // Upper-right corner of the top arrow.
    Vector2 ListGetVScrollBarTopArrowMax() const;
    // Lower-left corner of the bottom arrow.
    Vector2 ListGetVScrollBarBottomArrowMin() const;
    // Upper-right corner of the bottom arrow.
    Vector2 ListGetVScrollBarBottomArrowMax() const;
    // Lower-left corner of the scroll thumb.
    Vector2 ListGetVScrollBarForegroundMin() const;
    // Upper-right corner of the scroll thumb.
    Vector2 ListGetVScrollBarForegroundMax() const;

    // Returns the number of selected rows.
    u32 ListGetSelectedItemCount() const;
    // Returns the row index of the n-th selected row (from 0, in row order), or kInvalidIndex.
    u32 ListGetSelectedItemAt(u32 n) const;
    // Plain list settings.
    void ListSetItemsHeight(float height) { fListItemsHeight = height; }
    void ListSetItemsBackgroundColorOdd(GFXColor color) { oListItemsBackgroundColorOdd = color; }
    void ListSetItemsBackgroundColorEven(GFXColor color) { oListItemsBackgroundColorEven = color; }
    void ListSetItemsBackgroundColorSelected(GFXColor color) { oListItemsBackgroundColorSelected = color; }
    void ListSetItemsForegroundColorSelected(GFXColor color) { oListItemsForegroundColorSelected = color; }
    void ListSetTextLeftMargin(float margin) { fListTextLeftMargin = margin; }
    void ListSetTextRightMargin(float margin) { fListTextRightMargin = margin; }
    void ListSetTextHeight(float height) { fTextHeight = height; }
    void ListSetTextLetterSpacing(float spacing) { fTextLetterSpacing = spacing; }
    void ListSetTextLineSpacing(float spacing) { fTextLineSpacing = spacing; }
    void ListSetTextCase(Case textCase) { iTextCase = textCase; }
    void ListSetTextEncoding(Encoding encoding) { iTextEncoding = encoding; }
    void ListSetTextDirection(Direction direction) { iTextDirection = direction; }
    void ListSetIconsHeight(float height) { fListIconsHeight = height; }
    void ListSetOnSelectionChangedAction(HUDAction* action) { pPrimaryAction = action; }
    void ListSetVScrollBarWidth(float width) { fListVScrollBarWidth = width; }
    void ListSetVScrollBarArrowsHeight(float height) { fListVScrollBarArrowsHeight = height; }
    void ListSetScrollBarBackgroundColor(GFXColor color) { oListScrollBarBackgroundColor = color; }
    void ListSetScrollBarForegroundColor(GFXColor color) { oListScrollBarForegroundColor = color; }
    void ListSetScrollBarArrowColor(GFXColor color) { oListScrollBarArrowColor = color; }
    // List images and font (counted).
    void ListSetItemsBackgroundImage(GFXTexture* texture);
    void ListSetItemsBackgroundImageSelected(GFXTexture* texture);
    void ListSetScrollBarArrowTopImage(GFXTexture* texture);
    void ListSetScrollBarArrowBottomImage(GFXTexture* texture);
    void ListSetScrollBarBackgroundTopImage(GFXTexture* texture);
    void ListSetScrollBarBackgroundMiddleImage(GFXTexture* texture);
    void ListSetScrollBarBackgroundBottomImage(GFXTexture* texture);
    void ListSetScrollBarForegroundTopImage(GFXTexture* texture);
    void ListSetScrollBarForegroundMiddleImage(GFXTexture* texture);
    void ListSetScrollBarForegroundBottomImage(GFXTexture* texture);
    void ListSetTextFont(GFXFont* font);
    // List behaviour switches.
    void ListEnableSingleSelection(bool enable) { SetTypeFlag(kListFlagSingleSelection, enable); }
    void ListEnableSmoothScrolling(bool enable) { SetTypeFlag(kListFlagSmoothScrolling, enable); }
    void ListEnableMouseScrollWheel(bool enable) { SetTypeFlag(kListFlagMouseWheel, enable); }
    void ListEnableSingleSelectionToggling(bool enable) { SetTypeFlag(kListFlagTogglingDisabled, !enable); }
    // Enables selection, or disables it and clears every row it may clear.
    void ListEnableSelection(bool enable);

    // Fonts and icons of the text elements (counted).
    void LabelSetIcon(GFXTexture* texture);
    void LabelSetFont(GFXFont* font);
    void ButtonSetIcon(GFXTexture* texture);
    void ButtonSetFont(GFXFont* font);
    void EditSetFont(GFXFont* font);
    void CheckSetFont(GFXFont* font);
    void CheckSetCheckedIcon(GFXTexture* texture);
    void CheckSetUncheckedIcon(GFXTexture* texture);
    void SliderSetThumbImage(GFXTexture* texture);

    // Replaces the text when it differs, marking the text layout stale.
    void SetText(const String& text);
    // Marks the cached text layout stale, when there is one.
    void MarkTextGeometryStale();

    // Sets or clears a check box's checked bit; runs no action.
    void CheckSetChecked(bool checked);
    // Returns the slider thumb's lower-left corner in the slider's box, for the slider's aspect (height / width).
    Vector2 SliderGetThumbMin(float aspect) const;
    // Returns the slider thumb's upper-right corner in the slider's box.
    Vector2 SliderGetThumbMax(float aspect) const;

    // Replaces a differing text, keeping at most kMaxEditTextLength bytes (cut before a UTF-8 character that would
    // be split), and puts the cursor at its end; the selection markers are limited to the new length plus one
    // (kNone16 stays none).
    void EditSetText(const String& text);
    // Stores the encoding; a new one marks the text layout stale.
    void EditSetTextEncoding(Encoding encoding);
    // Switches the masked display of the text; a change marks the text layout stale.
    void EditSetSecure(bool secure);
    // Puts the edit cursor at a byte offset, limited to the text's length.
    void EditSetCursorPos(u16 position);
    // Stores the selection start, limited to the length plus one.
    void EditSetSelectionStart(u16 position);
    // Stores the selection end, limited to the length plus one.
    void EditSetSelectionEnd(u16 position);
    // Moves the edit cursor one character right.
    void EditIncreaseCursorPos();
    // Moves the edit cursor one character left.
    void EditDecreaseCursorPos();
    // Inserts one byte at the cursor and steps over it; nothing once the text has reached its maximum length.
    void EditAddCharAfterCursor(char c);
    // Inserts `count` bytes at the cursor as one character and steps over it; nothing for 0 bytes or when the text
    // would outgrow its maximum length.
    void EditAddCharAfterCursor(const unsigned char* bytes, unsigned char count);
    // Deletes the character at the cursor.
    void EditRemoveCharAfterCursor();
    // Deletes the character before the cursor.
    void EditRemoveCharBeforeCursor();
    // Returns the cursor position nearest to a point: the current one, text layout not being measured.
    u16 EditFindNearestCursorPos(const Vector2& point) const;
    // Returns the edit text's length in bytes.
    u32 EditGetTextLength() const { return oText.GetLength(); }

    u32 iSortIndex;  // place in its list before the last z-order sort; the second sort key
    u32 iFlags;      // Flag bits
    Vector2 oPosition;
    Vector2 oSize;
    float fRotation;  // radians, for drawing only
    u8 iOrigin;
    u8 iType;
    u8 iOpacity;
    u8 iFillMode;
    u8 iBlendMode;
    u8 iShapeType;
    float fShapeRoundRectangleCornerRadius;
    String oText;
    GFXTexture* pBackgroundImage;  // counted
    GFXTexture* pImage;            // counted: picture, slider thumb, label or button icon, checked icon
    GFXTexture* pUncheckedIcon;    // counted
    HUDElement* pParent;           // the container holding it, null at the top level
    HUDTree* pTree;
    Array<HUDElement*> aChildren;  // a container's children, in z-order
    GFXColor oBackgroundColor;
    GFXColor oForegroundColor;
    GFXColor oBorderColor;
    MOVMovie* pMovie;  // counted
    Vector2 oBackgroundImageUVOffset;
    Vector2 oBackgroundImageUVScale;
    u8 iBackgroundImageAddressingModeU;
    u8 iBackgroundImageAddressingModeV;
    u8 iProgressValue;
    u8 iProgressType;
    u8 iTextAlignmentH;
    u8 iTextAlignmentV;
    s16 iSliderMin;
    s16 iSliderMax;
    s16 iSliderValue;
    float fListIconsHeight;
    float fTextHeight;
    float fTextLetterSpacing;
    float fTextLineSpacing;
    float fListTextLeftMargin;
    float fListTextRightMargin;
    u16 iEditMaxLength;
    u8 iTextCase;
    u8 iZOrder;  // higher is in front
    u16 iEditCursorPos;
    u16 iEditSelectionStart;
    u16 iEditSelectionEnd;
    u16 iWebViewInstance;
    GFXFont* pFont;                            // counted
    GFXTexture* pListItemsBackgroundImage;     // counted
    GFXColor oListItemsBackgroundColorOdd;
    GFXColor oListItemsBackgroundColorEven;
    GFXTexture* pListItemsBackgroundImageSelected;  // counted
    GFXColor oListItemsBackgroundColorSelected;
    GFXColor oListItemsForegroundColorSelected;
    float fListItemsHeight;
    Array<ListItem> aListItems;
    Array<ListColumn> aListColumns;
    float fListVScrollTarget;
    float fListVScrollPos;
    u8 iTypeFlags;
    u8 iTextEncoding;
    u8 iTextDirection;
    float fListVScrollBarWidth;
    float fListVScrollBarArrowsHeight;
    GFXTexture* pListScrollBarArrowTopImage;  // the eight scroll bar images are counted
    GFXTexture* pListScrollBarArrowBottomImage;
    GFXTexture* pListScrollBarBackgroundTopImage;
    GFXTexture* pListScrollBarBackgroundMiddleImage;
    GFXTexture* pListScrollBarBackgroundBottomImage;
    GFXTexture* pListScrollBarForegroundTopImage;
    GFXTexture* pListScrollBarForegroundMiddleImage;
    GFXTexture* pListScrollBarForegroundBottomImage;
    GFXColor oListScrollBarBackgroundColor;
    GFXColor oListScrollBarForegroundColor;
    GFXColor oListScrollBarArrowColor;
    Timer oListScrollTimer;
    GFXRenderMap* pRenderMap;           // counted
    GFXPixelMap* pPixelMap;             // counted
    GFXVertexBuffer* pTextGeometry;     // cached text layout; nothing makes one yet
    HUDAction* pPrimaryAction;          // button click, check box checked, list selection changed
    HUDAction* pSecondaryAction;        // button clicked, check box unchecked, edit, slider or movie change
    HUDAction* pOnKeyUpAction;
    HUDAction* pOnKeyDownAction;
    HUDAction* pOnKeyRightAction;
    HUDAction* pOnKeyLeftAction;
    HUDAction* pOnGainFocusAction;
    HUDAction* pOnLoseFocusAction;
    HUDAction* pOnMouseEnterAction;
    HUDAction* pOnMouseLeaveAction;
    Wave* pOpacityWaveMod;  // the five waves are owned, made on first use
    Wave* pBackgroundLuminanceWaveMod;
    Wave* pForegroundLuminanceWaveMod;
    Wave* pBorderLuminanceWaveMod;
    Wave* pSizeWaveMod;
    bool bHoldsCaptureReference;  // a video capture element got its reference on the capture
    bool bTagged;                 // the tree holds oTag for it
    String oTag;                  // its key in the tree's tag table, so that destruction finds it by bisection

private:
    // Lets go of what the current type set up: the capture reference, the list's rows and columns, the web view.
    void ReleaseTypeResources();
    // Sets or clears one bit of iTypeFlags.
    void SetTypeFlag(u8 flag, bool set) { iTypeFlags = set ? u8(iTypeFlags | flag) : u8(iTypeFlags & ~flag); }
    // Takes the focus away when this element holds it.
    void LoseFocusIfFocused();
    // Returns the list's content height in list heights.
    float ListGetContentHeight() const;
    // Limits a scroll position to [0, range]; NaN gives 0.
    float ListClampVScrollPos(float position) const;
    // Returns the bytes the character starting at an offset takes: 1 in ASCII, its sequence length in UTF-8, and 1
    // for a byte that starts no sequence or a sequence whose continuation bytes are missing, so that the cursor can
    // always step over it and never over the letters after it.
    u32 EditCharLengthAt(u32 offset) const;
    // Makes the wave record on first use and fills it; nothing when it cannot be made.
    static void SetWaveMod(Wave*& wave, Wave::Type shape, float base, float amplitude, float phase, float frequency);
    // Moves the anchor onto a local point of the other element, as seen on screen.
    void MatchElementScreenSpacePoint(const HUDElement* other, const Vector2& otherLocalPoint);
    // Returns a point of the other element in this element's parent space; false when matching is refused.
    bool OtherPointInParentSpace(const HUDElement* other, const Vector2& otherLocalPoint, Vector2& result) const;
    // Returns whether `element` is this element or one of its ancestors.
    bool IsSelfOrAncestor(const HUDElement* element) const;

    HUDElement(const HUDElement&) = delete;
    HUDElement& operator=(const HUDElement&) = delete;
};

// Returns an element's global aspect ratio: its height over its width, each as a fraction of the viewport's
// (0 for an element of zero width).
float HUDElement_FindParentGlobalAspectRatio(const HUDElement* element, float aspect);

template <class T>
void HUDElement::SetCountedReference(T*& field, T* object) {
    if (field == object) return;
    if (field) field->Release();
    field = object;
    if (object) object->AddRef();
}

}  // namespace EngineCore
}  // namespace Veltane
