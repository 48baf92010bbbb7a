/*
 * Changes a HUD template in memory and lists the resources it refers to. An element descriptor
 * takes its resources through HoldReference, so that every pointer it keeps has a reference of its
 * own, and copying a descriptor goes through the same path. Removals share small table helpers
 * that free the descriptor and drop its entry, and the template is flagged modified only when
 * something went. Removing an element by tag takes two steps: the subtree is first collected as
 * table positions, then everything is freed and the table compacted once. The resource search
 * visits the elements in table order and lets each append its own references to the caller's
 * array.
 */
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <algorithm>

namespace Veltane {
namespace EngineCore {

namespace {

// Where an element stands while a removal sorts the table out: every other value is its depth below the element
// being removed.
const u32 kDepthUnknown = 0xFFFFFFFFu;
const u32 kDepthOutside = 0xFFFFFFFEu;  // not below the removed element
const u32 kDepthOnPath = 0xFFFFFFFDu;   // on the parent chain being followed; met again, the chain is a loop

// Destroys the descriptor at a position and takes its entry out of the table, the later ones moving down.
template <class D>
bool RemoveDescriptorAt(StringHashTable<D*>& table, u32 index) {
    // The false answer for a position past the end lets callers leave the modified flag alone. The
    // descriptor has to be freed before RemoveAt, because the table entry holds the pointer to it.
    if (index >= table.GetCount()) return false;
    Memory::Free(table.GetValueAt(index));
    table.RemoveAt(index);
    return true;
}

// The position is meaningful only when the search succeeds, hence the short-circuit. The tag is
// not read once the descriptor is freed, so it may be a string that belongs to that descriptor or
// to its entry.
template <class D>
bool RemoveDescriptor(StringHashTable<D*>& table, const String& tag) {
    u32 index = 0;
    return table.SearchIndex(tag, index) && RemoveDescriptorAt(table, index);
}

// Returns whether the table held anything, so clearing an empty table does not count as a
// modification. The count is taken first because RemoveAll empties the table.
template <class D>
bool RemoveAllDescriptors(StringHashTable<D*>& table) {
    const u32 count = table.GetCount();
    for (u32 i = 0; i < count; ++i) Memory::Free(table.GetValueAt(i));
    table.RemoveAll(true);
    return count != 0;
}

// Takes the entries whose descriptor was destroyed (a null value) out of the table in one pass, the others
// keeping their order.
template <class D>
void RemoveDestroyedEntries(StringHashTable<D*>& table) {
    // Keys and values are parallel arrays: position i in one belongs to position i in the other,
    // so each move and the final cut must be made on both.
    Array<String>& keys = table.GetKeys();
    Array<D*>& values = table.GetValues();
    const u32 count = table.GetCount();
    u32 kept = 0;
    for (u32 i = 0; i < count; ++i) {
        if (!values[i]) continue;
        // Kept entries slide down over the gaps. With values a, null, c, null, e, c moves to
        // position 1 and e to position 2, kept ends at 3 and the last two positions are cut.
        // Swapping the keys pushes the unwanted ones towards that tail.
        if (kept != i) {
            keys[kept].Swap(keys[i]);
            values[kept] = values[i];
        }
        ++kept;
    }
    // The tail of the values may still show pointers that were also moved down, so it is only cut
    // off here and must not be freed.
    keys.RemoveAt(kept, count - kept);
    values.RemoveAt(kept, count - kept);
}

// Appends one reference in its place of the search and, for the kinds that hold resources of their own, what
// they reference; true when anything was appended.
bool ListElementReference(const Resource* resource, Resource::Type filter, Array<ResourceRef, 0>& references,
                          bool modifiedOnly, bool askNested, bool nestedFlag) {
    // Unset resource fields are null and simply add nothing, so callers pass every field without
    // testing it.
    if (!resource) return false;
    bool appended = Resource::ListReference(resource, filter, references, modifiedOnly);
    // The nested search does not depend on whether the resource itself was appended. A search for
    // textures therefore still reaches those of a font that the filter leaves out.
    if (askNested && resource->SearchReferencedResources(filter, references, modifiedOnly, nestedFlag))
        appended = true;
    return appended;
}

}  // namespace

// ---------------------------------------------------------------------------
// Element descriptor: resources

void HUDTemplate::ElementDesc::SetBackgroundImage(GFXTexture* texture) { HoldReference(pBackgroundImage, texture); }
// Each text block has its own font field, so the same font set on the label and on the button is
// held by two separate references.
void HUDTemplate::ElementDesc::SetLabelFont(GFXFont* font) { HoldReference(oLabel.pFont, font); }
void HUDTemplate::ElementDesc::SetEditFont(GFXFont* font) { HoldReference(oEdit.pFont, font); }
void HUDTemplate::ElementDesc::SetCheckFont(GFXFont* font) { HoldReference(oCheck.pFont, font); }
void HUDTemplate::ElementDesc::SetButtonFont(GFXFont* font) { HoldReference(oButton.pFont, font); }
void HUDTemplate::ElementDesc::SetListFont(GFXFont* font) { HoldReference(pListFont, font); }
void HUDTemplate::ElementDesc::SetListItemsBackgroundImage(GFXTexture* texture) {
    HoldReference(pListItemsBackgroundImage, texture);
}
void HUDTemplate::ElementDesc::SetListItemsBackgroundImageSelected(GFXTexture* texture) {
    HoldReference(pListItemsBackgroundImageSelected, texture);
}
// The eight scroll-bar setters differ only in the slot they fill. The enumerators index the array,
// so a setter and its enumerator must stay paired.
void HUDTemplate::ElementDesc::SetListScrollBarArrowTopImage(GFXTexture* texture) {
    HoldReference(apListScrollBarImages[kListScrollBarArrowTop], texture);
}
void HUDTemplate::ElementDesc::SetListScrollBarArrowBottomImage(GFXTexture* texture) {
    HoldReference(apListScrollBarImages[kListScrollBarArrowBottom], texture);
}
void HUDTemplate::ElementDesc::SetListScrollBarBackgroundTopImage(GFXTexture* texture) {
    HoldReference(apListScrollBarImages[kListScrollBarBackgroundTop], texture);
}
void HUDTemplate::ElementDesc::SetListScrollBarBackgroundMiddleImage(GFXTexture* texture) {
    HoldReference(apListScrollBarImages[kListScrollBarBackgroundMiddle], texture);
}
void HUDTemplate::ElementDesc::SetListScrollBarBackgroundBottomImage(GFXTexture* texture) {
    HoldReference(apListScrollBarImages[kListScrollBarBackgroundBottom], texture);
}
void HUDTemplate::ElementDesc::SetListScrollBarForegroundTopImage(GFXTexture* texture) {
    HoldReference(apListScrollBarImages[kListScrollBarForegroundTop], texture);
}
void HUDTemplate::ElementDesc::SetListScrollBarForegroundMiddleImage(GFXTexture* texture) {
    HoldReference(apListScrollBarImages[kListScrollBarForegroundMiddle], texture);
}
void HUDTemplate::ElementDesc::SetListScrollBarForegroundBottomImage(GFXTexture* texture) {
    HoldReference(apListScrollBarImages[kListScrollBarForegroundBottom], texture);
}
void HUDTemplate::ElementDesc::SetMovieClip(MOVMovie* movie) { HoldReference(pMovie, movie); }
void HUDTemplate::ElementDesc::SetSliderThumbImage(GFXTexture* texture) { HoldReference(pSliderThumbImage, texture); }
void HUDTemplate::ElementDesc::SetRenderMap(GFXRenderMap* renderMap) { HoldReference(pRenderMap, renderMap); }
void HUDTemplate::ElementDesc::SetPixelMap(GFXPixelMap* pixelMap) { HoldReference(pPixelMap, pixelMap); }
void HUDTemplate::ElementDesc::SetCheckCheckedIcon(GFXTexture* texture) { HoldReference(pCheckCheckedIcon, texture); }
void HUDTemplate::ElementDesc::SetCheckUncheckedIcon(GFXTexture* texture) {
    HoldReference(pCheckUncheckedIcon, texture);
}

namespace {

// Copies a text block field by field because the font is counted. Assigning the whole structure
// would overwrite the target's pointer without releasing it, and leave two descriptors sharing a
// single reference.
void CopyText(HUDTemplate::TextDesc& target, const HUDTemplate::TextDesc& source) {
    target.oText = source.oText;
    target.fHeight = source.fHeight;
    target.fLetterSpacing = source.fLetterSpacing;
    target.fLineSpacing = source.fLineSpacing;
    target.iCase = source.iCase;
    target.iEncoding = source.iEncoding;
    target.iAlignmentH = source.iAlignmentH;
    target.iAlignmentV = source.iAlignmentV;
    HoldReference(target.pFont, source.pFont);
}

}  // namespace

// Works field by field, so a setting added to the descriptor is not copied until it gets a line
// here. The parent tag is copied too: the target moves under the source's parent, and copying a
// child onto its own parent leaves that parent naming itself, a loop that CollectElementSubtree
// can follow without hanging.
void HUDTemplate::ElementDesc::Copy(const ElementDesc* source) {
    if (!source || source == this) return;
    const ElementDesc& s = *source;
    // The background image's placement and the scroll-bar images stay the target's own: editing tools copy a
    // look onto an element whose image layout they set apart.
    oParentTag = s.oParentTag;
    iType = s.iType;
    iOrigin = s.iOrigin;
    iFlags = s.iFlags;
    oPosition = s.oPosition;
    oSize = s.oSize;
    fRotation = s.fRotation;
    iOpacity = s.iOpacity;
    iFillMode = s.iFillMode;
    iBlendMode = s.iBlendMode;
    iShapeType = s.iShapeType;
    iZOrder = s.iZOrder;
    fCornerRadius = s.fCornerRadius;
    oBackgroundColor = s.oBackgroundColor;
    oForegroundColor = s.oForegroundColor;
    oBorderColor = s.oBorderColor;
    // Counted pointers go through the setters and not through plain assignment, so that the old
    // resource is released and the new one gains a reference.
    SetBackgroundImage(s.pBackgroundImage);
    oOnGainFocusAction = s.oOnGainFocusAction;
    oOnLoseFocusAction = s.oOnLoseFocusAction;
    oOnMouseEnterAction = s.oOnMouseEnterAction;
    oOnMouseLeaveAction = s.oOnMouseLeaveAction;

    CopyText(oLabel, s.oLabel);
    CopyText(oEdit, s.oEdit);
    oEditOnChangedAction = s.oEditOnChangedAction;
    CopyText(oCheck, s.oCheck);
    SetCheckCheckedIcon(s.pCheckCheckedIcon);
    SetCheckUncheckedIcon(s.pCheckUncheckedIcon);
    oCheckOnCheckedAction = s.oCheckOnCheckedAction;
    oCheckOnUncheckedAction = s.oCheckOnUncheckedAction;
    CopyText(oButton, s.oButton);
    oButtonOnClickAction = s.oButtonOnClickAction;
    oButtonOnClickedAction = s.oButtonOnClickedAction;

    iProgressValue = s.iProgressValue;
    iProgressType = s.iProgressType;
    iSliderType = s.iSliderType;
    iSliderValue = s.iSliderValue;
    iSliderMin = s.iSliderMin;
    iSliderMax = s.iSliderMax;
    oSliderOnChangedAction = s.oSliderOnChangedAction;
    SetSliderThumbImage(s.pSliderThumbImage);
    SetMovieClip(s.pMovie);
    SetRenderMap(s.pRenderMap);
    SetPixelMap(s.pPixelMap);

    fListTextHeight = s.fListTextHeight;
    fListTextLetterSpacing = s.fListTextLetterSpacing;
    fListTextLineSpacing = s.fListTextLineSpacing;
    iListTextCase = s.iListTextCase;
    iListTextEncoding = s.iListTextEncoding;
    fListTextLeftMargin = s.fListTextLeftMargin;
    fListTextRightMargin = s.fListTextRightMargin;
    SetListFont(s.pListFont);
    oListOnSelectionChangedAction = s.oListOnSelectionChangedAction;
    iListFlags = s.iListFlags;
    fListItemsHeight = s.fListItemsHeight;
    SetListItemsBackgroundImage(s.pListItemsBackgroundImage);
    oListItemsBackgroundColorOdd = s.oListItemsBackgroundColorOdd;
    oListItemsBackgroundColorEven = s.oListItemsBackgroundColorEven;
    SetListItemsBackgroundImageSelected(s.pListItemsBackgroundImageSelected);
    oListItemsBackgroundColorSelected = s.oListItemsBackgroundColorSelected;
    oListItemsForegroundColorSelected = s.oListItemsForegroundColorSelected;
    oListScrollBarBackgroundColor = s.oListScrollBarBackgroundColor;
    oListScrollBarForegroundColor = s.oListScrollBarForegroundColor;
    oListScrollBarArrowColor = s.oListScrollBarArrowColor;
    fListVScrollBarWidth = s.fListVScrollBarWidth;
    fListVScrollBarArrowsHeight = s.fListVScrollBarArrowsHeight;
}

bool HUDTemplate::ElementDesc::SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references,
                                                         bool modifiedOnly, bool withEditionData) const {
    // The fonts and icons pass the caller's flag on; the movie and the maps are asked without it.
    const bool flag = withEditionData;
    // The results are gathered with |=, which evaluates its right side every time. A
    // short-circuiting || would stop listing after the first resource appended.
    bool appended = false;
    appended |= ListElementReference(pBackgroundImage, filter, references, modifiedOnly, false, false);
    appended |= ListElementReference(oLabel.pFont, filter, references, modifiedOnly, true, flag);
    appended |= ListElementReference(oEdit.pFont, filter, references, modifiedOnly, true, flag);
    appended |= ListElementReference(oCheck.pFont, filter, references, modifiedOnly, true, flag);
    appended |= ListElementReference(pCheckCheckedIcon, filter, references, modifiedOnly, true, flag);
    appended |= ListElementReference(pCheckUncheckedIcon, filter, references, modifiedOnly, true, flag);
    appended |= ListElementReference(oButton.pFont, filter, references, modifiedOnly, true, flag);
    appended |= ListElementReference(pListFont, filter, references, modifiedOnly, true, flag);
    appended |= ListElementReference(pMovie, filter, references, modifiedOnly, true, false);
    appended |= ListElementReference(pRenderMap, filter, references, modifiedOnly, true, false);
    appended |= ListElementReference(pPixelMap, filter, references, modifiedOnly, true, false);
    appended |= ListElementReference(pListItemsBackgroundImage, filter, references, modifiedOnly, false, false);
    appended |= ListElementReference(pListItemsBackgroundImageSelected, filter, references, modifiedOnly, false, false);
    // The scroll-bar images are listed bottom before top, unlike their file order.
    static const ListScrollBarImage kSearchOrder[kListScrollBarImageCount] = {
        kListScrollBarArrowBottom,      kListScrollBarArrowTop,         kListScrollBarBackgroundBottom,
        kListScrollBarBackgroundMiddle, kListScrollBarBackgroundTop,    kListScrollBarForegroundBottom,
        kListScrollBarForegroundMiddle, kListScrollBarForegroundTop};
    // The order array holds slot numbers, so the search order can differ from the storage order
    // without moving any image.
    for (ListScrollBarImage image : kSearchOrder)
        appended |= ListElementReference(apListScrollBarImages[image], filter, references, modifiedOnly, false, false);
    appended |= ListElementReference(pSliderThumbImage, filter, references, modifiedOnly, false, false);
    return appended;
}

// ---------------------------------------------------------------------------
// Removals

void HUDTemplate::RemoveElement(const String& tag) {
    // Every top-level element has an empty parent tag: an empty tag would take the whole template with it.
    if (tag.IsEmpty()) return;
    // Collecting fills this list before anything is freed. Running out of memory therefore leaves
    // the template as it was.
    Array<u32> doomed;
    if (!CollectElementSubtree(tag, doomed)) {
        Log::ErrorF(kLogCategoryHUD, "Not enough memory to remove element '%s' of hud template '%s'", tag.CStr(),
                    oName.CStr());
        return;
    }
    // Neither an element nor a parent tag matched, so the template stays unmodified.
    if (!doomed.GetCount()) return;
    // The collected positions stay right only while no entry moves, so all descriptors are freed
    // first and the table is compacted afterwards. Removing entries inside this loop would shift
    // the later positions.
    for (u32 i = 0; i < doomed.GetCount(); ++i) Memory::Free(aElements.GetValueAt(doomed[i]));
    RemoveDestroyedEntries(aElements);
    SetFlags(kFlagModified);
}

// Works out a depth for every element, then lists those below the tag. For A at the top, B under A
// and C under B, removing A gives depths 0, 1 and 2, and the list is C, B, A. Nothing in the table
// changes, and on a false return the list may be partly filled and must not be used.
bool HUDTemplate::CollectElementSubtree(const String& tag, Array<u32>& doomed) const {
    const u32 count = aElements.GetCount();
    Array<u32> depths;
    Array<u32> path;
    if (count && depths.AddEmpty(count, false) == Array<u32>::kInvalidIndex) return false;
    // Every entry must start as unknown, since the walks below read this mark to tell which
    // elements are still to be followed.
    for (u32 i = 0; i < count; ++i) depths[i] = kDepthUnknown;
    u32 root = 0;
    const bool hasRoot = aElements.SearchIndex(tag, root);
    // Presetting the root to 0 ends any walk that reaches it, including one round a loop that
    // passes through it. It also keeps the root out of the passes over depths 1 and up, so it is
    // added just once, at the end.
    if (hasRoot) depths[root] = 0;

    // Each element's depth below `tag` comes from following its parent tags up, without recursion, until a known
    // depth, `tag` itself, a tag naming nothing or a loop; every element on the way learns its depth at once, so
    // the whole table costs one walk per element.
    u32 deepest = 0;
    for (u32 i = 0; i < count; ++i) {
        path.RemoveAll(false);
        u32 at = i;
        u32 depth = kDepthOutside;
        while (true) {
            const u32 known = depths[at];
            // A depth already worked out is taken over as it is. Meeting the on-path mark means
            // the chain has closed on itself without reaching the tag, so the depth stays outside
            // and the whole loop is spared.
            if (known != kDepthUnknown) {
                if (known != kDepthOnPath) depth = known;
                break;
            }
            if (path.Add(at) == Array<u32>::kInvalidIndex) return false;
            depths[at] = kDepthOnPath;
            const String& parent = aElements.GetValueAt(at)->oParentTag;
            if (parent.IsEmpty()) break;
            // Comparing with the tag before looking the parent up also catches children whose
            // parent tag names no element, such as those left behind by RemoveElementAt.
            if (parent == tag) {
                depth = 0;
                break;
            }
            u32 next = 0;
            // A parent that is not in the table ends the chain outside, as an empty parent tag
            // does.
            if (!aElements.SearchIndex(parent, next)) break;
            at = next;
        }
        // Unwinds from the element nearest the stopping point back to the one the walk began at,
        // adding one level each time. If C is visited before B, the path is C, B and the walk
        // stops at depth 0, so B gets 1 and C gets 2. Outside is a mark and not a number, so it is
        // never incremented. No on-path mark survives this loop.
        for (u32 k = path.GetCount(); k-- > 0;) {
            if (depth != kDepthOutside) ++depth;
            depths[path[k]] = depth;
        }
        // The first element of the path is the farthest from the tag, so its depth is the largest
        // of this walk. The path is empty when the starting element's depth was already known.
        if (depth != kDepthOutside && path.GetCount()) deepest = std::max(deepest, depths[path[0]]);
    }

    // Deepest first, table order within a depth, the element of the tag itself last.
    for (u32 depth = deepest; depth > 0; --depth) {
        // One pass over the table for each level puts children ahead of their parents. With no
        // descendants, deepest is 0 and only the root, if there is one, is listed.
        for (u32 i = 0; i < count; ++i) {
            if (depths[i] == depth && doomed.Add(i) == Array<u32>::kInvalidIndex) return false;
        }
    }
    if (hasRoot && doomed.Add(root) == Array<u32>::kInvalidIndex) return false;
    return true;
}

// Later elements move down one position, so a caller removing several by index should go from the
// highest to the lowest.
void HUDTemplate::RemoveElementAt(u32 index) {
    if (RemoveDescriptorAt(aElements, index)) SetFlags(kFlagModified);
}

void HUDTemplate::RemoveAllElements() {
    // Everything goes, so no parent needs following.
    if (RemoveAllDescriptors(aElements)) SetFlags(kFlagModified);
}

// Only the descriptor goes. Elements, timers and the initial action that name this tag keep it as
// it is.
void HUDTemplate::RemoveAction(const String& tag) {
    if (RemoveDescriptor(aActions, tag)) SetFlags(kFlagModified);
}

void HUDTemplate::RemoveActionAt(u32 index) {
    if (RemoveDescriptorAt(aActions, index)) SetFlags(kFlagModified);
}

// The initial action tag is left alone here as well, even though it then names no action.
void HUDTemplate::RemoveAllActions() {
    if (RemoveAllDescriptors(aActions)) SetFlags(kFlagModified);
}

void HUDTemplate::RemoveTimer(const String& tag) {
    if (RemoveDescriptor(aTimers, tag)) SetFlags(kFlagModified);
}

void HUDTemplate::RemoveTimerAt(u32 index) {
    if (RemoveDescriptorAt(aTimers, index)) SetFlags(kFlagModified);
}

void HUDTemplate::RemoveAllTimers() {
    if (RemoveAllDescriptors(aTimers)) SetFlags(kFlagModified);
}

// ---------------------------------------------------------------------------
// Referenced resources

bool HUDTemplate::SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly,
                                            bool withEditionData) const {
    // Every element is asked, even after one has appended something. The values are used without a
    // null test, so entries emptied during a removal must be gone from the table before this runs.
    bool appended = false;
    for (u32 i = 0; i < aElements.GetCount(); ++i) {
        if (aElements.GetValueAt(i)->SearchReferencedResources(filter, references, modifiedOnly, withEditionData))
            appended = true;
    }
    return appended;
}

}  // namespace EngineCore
}  // namespace Veltane
