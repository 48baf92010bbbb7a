/*
 * Holds the state of one element in a tree of interface elements: its type, look, text, place,
 * children and list rows. SetType decides which type-bound resources the element owns, and
 * ReleaseTypeResources gives them back on the next type change or on destruction. Positions are
 * stored in the parent's space, whose edges lie at -1 and 1 on both axes, and the transforms walk
 * the pParent chain to reach or leave global space. Textures, fonts, movies and maps are held as
 * counted references. pTree provides registration checks, focus, z-order sorting and the
 * destruction of children, and is tested for null before use.
 */
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/AI/AIStack.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/WEBBrowser.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The page a new web view opens; this platform has no browser to open it in.
const char* const kWebViewStartPage = "about:blank";

const char* const kNotAContainerWarning = "Trying to add a child to an element that is not a container";
const char* const kContainmentCycleWarning = "Trying to add a container to itself or to one of its own children";

// Divides, giving 0 for a zero divisor: an element of zero width or height has no inside to map onto.
float DivideOrZero(float numerator, float denominator) { return denominator != 0.0f ? numerator / denominator : 0.0f; }

}  // namespace

// A new element has no type, parent or tree, and starts visible but neither active nor focusable
// until SetType or a setter adds those flags. kNone16 marks "no selection" and "no web view",
// since 0 could be a real position or instance.
HUDElement::HUDElement()
    : iSortIndex(0),
      iFlags(kFlagVisible),
      fRotation(0.0f),
      iOrigin(kOriginCenter),
      iType(kTypeNone),
      iOpacity(255),
      iFillMode(0),
      iBlendMode(0),
      iShapeType(0),
      fShapeRoundRectangleCornerRadius(0.05f),
      pBackgroundImage(nullptr),
      pImage(nullptr),
      pUncheckedIcon(nullptr),
      pParent(nullptr),
      pTree(nullptr),
      oBackgroundColor(0x444444CC),
      oForegroundColor(0xFFFFFFFF),
      oBorderColor(0x000000FF),
      pMovie(nullptr),
      oBackgroundImageUVScale(1.0f, 1.0f),
      iBackgroundImageAddressingModeU(1),
      iBackgroundImageAddressingModeV(1),
      iProgressValue(0),
      iProgressType(0),
      iTextAlignmentH(kAlignCenter),
      iTextAlignmentV(kAlignCenter),
      iSliderMin(0),
      iSliderMax(255),
      iSliderValue(0),
      fListIconsHeight(1.0f),
      fTextHeight(0.5f),
      fTextLetterSpacing(0.05f),
      fTextLineSpacing(0.05f),
      fListTextLeftMargin(0.0f),
      fListTextRightMargin(0.0f),
      iEditMaxLength(1024),
      iTextCase(kCaseVariable),
      iZOrder(127),
      iEditCursorPos(0),
      iEditSelectionStart(kNone16),
      iEditSelectionEnd(kNone16),
      iWebViewInstance(kNone16),
      pFont(nullptr),
      pListItemsBackgroundImage(nullptr),
      oListItemsBackgroundColorOdd(0x444444CC),
      oListItemsBackgroundColorEven(0x444444CC),
      pListItemsBackgroundImageSelected(nullptr),
      oListItemsBackgroundColorSelected(0x444444FF),
      oListItemsForegroundColorSelected(0xFFFF00FF),
      fListItemsHeight(0.125f),
      fListVScrollTarget(0.0f),
      fListVScrollPos(0.0f),
      iTypeFlags(0),
      iTextEncoding(kEncodingASCII),
      iTextDirection(kDirectionLeftToRight),
      fListVScrollBarWidth(0.05f),
      fListVScrollBarArrowsHeight(0.05f),
      pListScrollBarArrowTopImage(nullptr),
      pListScrollBarArrowBottomImage(nullptr),
      pListScrollBarBackgroundTopImage(nullptr),
      pListScrollBarBackgroundMiddleImage(nullptr),
      pListScrollBarBackgroundBottomImage(nullptr),
      pListScrollBarForegroundTopImage(nullptr),
      pListScrollBarForegroundMiddleImage(nullptr),
      pListScrollBarForegroundBottomImage(nullptr),
      oListScrollBarBackgroundColor(0x000000FF),
      oListScrollBarForegroundColor(0x666666FF),
      oListScrollBarArrowColor(0x555555FF),
      pRenderMap(nullptr),
      pPixelMap(nullptr),
      pTextGeometry(nullptr),
      pPrimaryAction(nullptr),
      pSecondaryAction(nullptr),
      pOnKeyUpAction(nullptr),
      pOnKeyDownAction(nullptr),
      pOnKeyRightAction(nullptr),
      pOnKeyLeftAction(nullptr),
      pOnGainFocusAction(nullptr),
      pOnLoseFocusAction(nullptr),
      pOnMouseEnterAction(nullptr),
      pOnMouseLeaveAction(nullptr),
      pOpacityWaveMod(nullptr),
      pBackgroundLuminanceWaveMod(nullptr),
      pForegroundLuminanceWaveMod(nullptr),
      pBorderLuminanceWaveMod(nullptr),
      pSizeWaveMod(nullptr),
      bHoldsCaptureReference(false),
      bTagged(false) {
    oListScrollTimer.Reset();
}

// Detaches from the parent first, then gives back references and type resources, and deals with
// the children last, while this element's list and pTree are still usable by their destructors.
HUDElement::~HUDElement() {
    // A script may still hold a handle taken earlier in the same call: it must not reach the freed element.
    AIStack::ForgetHandlesTo(this);
    // The parent's own destructor relies on this removal to see its child list shrink; without it
    // the parent would also keep a pointer to freed memory.
    if (pParent) HUDTree::RemoveFromList(pParent->aChildren, this);
    SetCountedReference(pMovie, static_cast<MOVMovie*>(nullptr));
    SetCountedReference(pImage, static_cast<GFXTexture*>(nullptr));
    SetCountedReference(pUncheckedIcon, static_cast<GFXTexture*>(nullptr));
    SetCountedReference(pBackgroundImage, static_cast<GFXTexture*>(nullptr));
    SetCountedReference(pFont, static_cast<GFXFont*>(nullptr));
    // Addresses of the fields rather than their values, so that the loop clears each field as well
    // as dropping its reference.
    GFXTexture** const listImages[] = {
        &pListItemsBackgroundImage,          &pListItemsBackgroundImageSelected,
        &pListScrollBarArrowTopImage,        &pListScrollBarArrowBottomImage,
        &pListScrollBarBackgroundTopImage,   &pListScrollBarBackgroundMiddleImage,
        &pListScrollBarBackgroundBottomImage, &pListScrollBarForegroundTopImage,
        &pListScrollBarForegroundMiddleImage, &pListScrollBarForegroundBottomImage,
    };
    for (GFXTexture** image : listImages) SetCountedReference(*image, static_cast<GFXTexture*>(nullptr));
    SetCountedReference(pRenderMap, static_cast<GFXRenderMap*>(nullptr));
    SetCountedReference(pPixelMap, static_cast<GFXPixelMap*>(nullptr));
    ReleaseTypeResources();
    // These come from Memory::Alloc in SetWaveMod and belong to this element alone, so they are
    // freed rather than released.
    Wave** const waves[] = {&pOpacityWaveMod, &pBackgroundLuminanceWaveMod, &pForegroundLuminanceWaveMod,
                            &pBorderLuminanceWaveMod, &pSizeWaveMod};
    for (Wave** wave : waves) Memory::Free(*wave);
    // Each child's destructor takes it out of this list, so the last one is always a new one.
    while (aChildren.GetCount() != 0) {
        const u32 last = aChildren.GetCount() - 1;
        // After DestroyElement this pointer may refer to freed memory. It is therefore only
        // compared with the list entry, and is dereferenced again only once the unchanged count
        // and entry show that the child was not destroyed. Without a tree every child takes that
        // path: it is detached, not deleted.
        HUDElement* child = aChildren[last];
        if (pTree) pTree->DestroyElement(child);
        // A child the tree does not know would stay listed for ever: let it go instead.
        if (aChildren.GetCount() == last + 1 && aChildren[last] == child) {
            child->pParent = nullptr;
            aChildren.RemoveAt(last, 1);
        }
    }
    aListColumns.RemoveAll(true);
    aListItems.RemoveAll(true);
    aChildren.RemoveAll(true);
}

// Can be called repeatedly: each part leaves its marker cleared or its list empty, so a second
// call finds nothing to give back. Children and the counted images are not bound to the type and
// stay.
void HUDElement::ReleaseTypeResources() {
    if (bHoldsCaptureReference) {
        VIDDevice* video = Kernel::GetInstance()->pVIDDevice;
        if (video) video->CaptureRelease();
        // Cleared even when the video device is gone, so that a later device is not asked to
        // release a reference it never gave.
        bHoldsCaptureReference = false;
    }
    // Must go through the row removal, which releases the icons; the rows hold plain pointers that
    // would otherwise be dropped with their references still counted.
    ListRemoveAllItems();
    aListColumns.RemoveAll(false);
    if (iWebViewInstance != kNone16) {
        WEBBrowser* browser = Kernel::GetInstance()->pWEBBrowser;
        if (browser) browser->DestroyInstance(iWebViewInstance);
        iWebViewInstance = kNone16;
    }
}

// Setting the same type again is not a no-op: a list set to list loses its rows and goes back to
// one column. Flags are only added here, so a button turned into a container remains focusable.
void HUDElement::SetType(Type type) {
    ReleaseTypeResources();
    iType = type;
    switch (type) {
        case kTypeContainer:
            iFlags |= kFlagActive;
            break;
        case kTypeButton:
        case kTypeEdit:
        case kTypeSlider:
        case kTypeCheck:
            iFlags |= kFlagActive | kFlagFocusable;
            break;
        case kTypeList:
            iFlags |= kFlagActive | kFlagFocusable;
            // A list starts with one column, matching the single text and icon that ListAddItem
            // gives a row.
            ListAddColumn();
            break;
        case kTypeVideoCapture: {
            VIDDevice* video = Kernel::GetInstance()->pVIDDevice;
            // Remembers whether a reference was really taken, so that an absent device or a
            // refused request is not followed by an unmatched CaptureRelease.
            bHoldsCaptureReference = video && video->CaptureAddRef();
            break;
        }
        case kTypeWebView: {
            WEBBrowser* browser = Kernel::GetInstance()->pWEBBrowser;
            // A local receives the new instance, so iWebViewInstance remains kNone16 if creation
            // fails and nothing is destroyed later.
            u16 instance = kNone16;
            if (browser && browser->CreateInstance(instance, kWebViewSize, kWebViewSize)) {
                iWebViewInstance = instance;
                browser->OpenURL(iWebViewInstance, String(kWebViewStartPage));
            }
            break;
        }
        default:
            break;
    }
}

// This and the setters below swap a counted reference: the element keeps its own hold on the new
// object, and passing null just drops the old one, as the destructor does.
void HUDElement::SetBackgroundImage(GFXTexture* texture) { SetCountedReference(pBackgroundImage, texture); }

void HUDElement::PictureSetImage(GFXTexture* texture) { SetCountedReference(pImage, texture); }

void HUDElement::MovieSetClip(MOVMovie* movie) { SetCountedReference(pMovie, movie); }

void HUDElement::RenderMapSetRenderMap(GFXRenderMap* map) { SetCountedReference(pRenderMap, map); }

void HUDElement::PixelMapSetPixelMap(GFXPixelMap* map) { SetCountedReference(pPixelMap, map); }

void HUDElement::SetZOrder(u8 zOrder) {
    if (zOrder == iZOrder) return;
    // The tree is told the old value because the element already carries the new one when the sort
    // runs.
    const u8 previous = iZOrder;
    iZOrder = zOrder;
    if (pTree) pTree->SortElementAfterZOrderChange(this, previous);
}

// Called whenever an element becomes transparent, hidden, inactive or empty in size, so that focus
// does not remain on something the user cannot see or use. Focus held by another element is left
// alone.
void HUDElement::LoseFocusIfFocused() {
    if (pTree && pTree->GetFocusedElement() == this) pTree->SetFocusedElement(nullptr);
}

void HUDElement::SetOpacity(u8 opacity) {
    iOpacity = opacity;
    if (opacity == 0) LoseFocusIfFocused();
}

void HUDElement::SetVisible(bool visible) {
    if (visible) {
        iFlags |= kFlagVisible;
        return;
    }
    iFlags &= ~u32(kFlagVisible);
    LoseFocusIfFocused();
}

void HUDElement::SetActive(bool active) {
    if (active) {
        iFlags |= kFlagActive;
        return;
    }
    iFlags &= ~u32(kFlagActive);
    LoseFocusIfFocused();
}

// Focus is dropped only when both sides are zero: a size of (0, 0.5) keeps it. An unchanged size
// returns early and so keeps the text geometry.
void HUDElement::SetSize(const Vector2& size) {
    if (size == oSize) return;
    oSize = size;
    if (size.x == 0.0f && size.y == 0.0f) LoseFocusIfFocused();
    MarkTextGeometryStale();
}

void HUDElement::SetText(const String& text) {
    if (text == oText) return;
    oText = text;
    MarkTextGeometryStale();
}

// Sets the used vertex count to zero and keeps the buffer, so a count of zero is what marks the
// geometry as out of date.
void HUDElement::MarkTextGeometryStale() {
    if (pTextGeometry) pTextGeometry->SetUsedVertexCount(0);
}

// The wave is allocated on first use and overwritten by later calls. It is taken by reference so
// that the allocation lands in the caller's field; if memory is short, the call has no effect.
void HUDElement::SetWaveMod(Wave*& wave, Wave::Type shape, float base, float amplitude, float phase,
                            float frequency) {
    if (!wave && !Memory::Alloc(wave, true, __FILE__, __LINE__, 0)) return;
    wave->iType = shape;
    wave->fBase = base;
    wave->fAmplitude = amplitude;
    wave->fPhase = phase;
    wave->fFrequency = frequency;
}

void HUDElement::SetOpacityWaveMod(Wave::Type shape, float base, float amplitude, float phase, float frequency) {
    SetWaveMod(pOpacityWaveMod, shape, base, amplitude, phase, frequency);
}

void HUDElement::SetBackgroundLuminanceWaveMod(Wave::Type shape, float base, float amplitude, float phase,
                                               float frequency) {
    SetWaveMod(pBackgroundLuminanceWaveMod, shape, base, amplitude, phase, frequency);
}

void HUDElement::SetForegroundLuminanceWaveMod(Wave::Type shape, float base, float amplitude, float phase,
                                               float frequency) {
    SetWaveMod(pForegroundLuminanceWaveMod, shape, base, amplitude, phase, frequency);
}

void HUDElement::SetBorderLuminanceWaveMod(Wave::Type shape, float base, float amplitude, float phase,
                                           float frequency) {
    SetWaveMod(pBorderLuminanceWaveMod, shape, base, amplitude, phase, frequency);
}

void HUDElement::SetSizeWaveMod(Wave::Type shape, float base, float amplitude, float phase, float frequency) {
    SetWaveMod(pSizeWaveMod, shape, base, amplitude, phase, frequency);
}

// Null without a browser. When SetType opened no view, the instance passed on is kNone16.
GFXTexture* HUDElement::WebViewGetTexture() const {
    WEBBrowser* browser = Kernel::GetInstance()->pWEBBrowser;
    return browser ? browser->GetTexture(iWebViewInstance) : nullptr;
}

// Coordinates ---------------------------------------------------------------------------------------------------

float HUDElement_FindParentGlobalAspectRatio(const HUDElement* element, float aspect) {
    // Multiplies height over width from the root down to this element. An unflagged root of size
    // (2, 1) gives 0.5, whatever the aspect. A zero width gives 0, which in turn makes the width
    // of any aspect-invariant descendant 0.
    const float parentRatio = element->pParent ? HUDElement_FindParentGlobalAspectRatio(element->pParent, aspect) : 1.0f;
    float width = element->oSize.x;
    if (element->iFlags & HUDElement::kFlagAspectInvariant) width *= parentRatio * aspect;
    return DivideOrZero(parentRatio * element->oSize.y, width);
}

// Width in the parent's space. For an aspect-invariant element the stored width is corrected for
// the viewport and for the shape of all its ancestors: width 1, aspect 0.75 and a parent ratio of
// 0.5 give 0.375. The height is never corrected.
float HUDElement::GetEffectiveWidth(float aspect) const {
    if (!(iFlags & kFlagAspectInvariant)) return oSize.x;
    const float parentRatio = pParent ? HUDElement_FindParentGlobalAspectRatio(pParent, aspect) : 1.0f;
    return oSize.x * aspect * parentRatio;
}

// Maps a local point, with edges at -1 and 1, into the parent's space, then recurses up to the
// root. With position (0.5, 0), size (1, 1) and a zero origin offset, the corner (1, 1) becomes
// (1, 0.5) in the parent. The origin offset shifts the box by half its size per unit; fRotation
// plays no part.
Vector2 HUDElement::LocalToGlobal(const Vector2& point, float aspect) const {
    const float width = GetEffectiveWidth(aspect);
    const float height = oSize.y;
    const Vector2 origin = GetPostionOffsetDependingOfOrigin();
    const Vector2 inParent(oPosition.x + 0.5f * width * point.x + 0.5f * width * origin.x,
                           oPosition.y + 0.5f * height * point.y + 0.5f * height * origin.y);
    return pParent ? pParent->LocalToGlobal(inParent, aspect) : inParent;
}

// Inverse of LocalToGlobal, working from the root down. The caller must pass ratio as 1: each
// level reads its ancestors' product and leaves its own in it, which saves a separate walk up the
// chain for every level.
Vector2 HUDElement::GlobalToLocal(const Vector2& point, float aspect, float& ratio) const {
    const Vector2 inParent = pParent ? pParent->GlobalToLocal(point, aspect, ratio) : point;
    float width = oSize.x;
    if (iFlags & kFlagAspectInvariant) width *= aspect * ratio;
    const float height = oSize.y;
    const Vector2 origin = GetPostionOffsetDependingOfOrigin();
    const Vector2 centre(oPosition.x + 0.5f * width * origin.x, oPosition.y + 0.5f * height * origin.y);
    // Updated only after the width above has used the ancestors' value. The width here is the
    // corrected one, as in HUDElement_FindParentGlobalAspectRatio; the two must agree or the
    // transforms stop being inverses.
    ratio = DivideOrZero(ratio * height, width);
    return Vector2(DivideOrZero(2.0f * (inParent.x - centre.x), width),
                   DivideOrZero(2.0f * (inParent.y - centre.y), height));
}

Vector2 HUDElement::GlobalToLocal(const Vector2& point, float aspect) const {
    float ratio = 1.0f;
    return GlobalToLocal(point, aspect, ratio);
}

// Takes a point out to global space through the other element's parents, then back in through this
// element's parents, so the two may sit in different containers. On false, result is untouched.
bool HUDElement::OtherPointInParentSpace(const HUDElement* other, const Vector2& otherLocalPoint,
                                         Vector2& result) const {
    // Registration is checked before the other element is dereferenced, and limits matching to
    // elements of the same tree.
    if (!pTree || !other || !pTree->IsElementRegistered(other)) return false;
    const float aspect = pTree->fViewportAspectRatioInverse;
    result = other->LocalToGlobal(otherLocalPoint, aspect);
    // A top-level element has no parent space to enter: its position is already in global space.
    if (pParent) {
        float ratio = 1.0f;
        result = pParent->GlobalToLocal(result, aspect, ratio);
    }
    return true;
}

void HUDElement::MatchElementScreenSpacePoint(const HUDElement* other, const Vector2& otherLocalPoint) {
    Vector2 point;
    // It is this element's origin point that lands on the target, so its centre goes there only
    // when the origin offset is zero.
    if (OtherPointInParentSpace(other, otherLocalPoint, point)) oPosition = point;
}

void HUDElement::MatchElementScreenSpaceCenter(const HUDElement* other) {
    MatchElementScreenSpacePoint(other, Vector2(0.0f, 0.0f));
}

// In local space x grows to the right and y upwards, so -1 means left or bottom and 1 means right
// or top in all four corner methods.
void HUDElement::MatchElementScreenSpaceBottomLeftCorner(const HUDElement* other) {
    MatchElementScreenSpacePoint(other, Vector2(-1.0f, -1.0f));
}

void HUDElement::MatchElementScreenSpaceTopLeftCorner(const HUDElement* other) {
    MatchElementScreenSpacePoint(other, Vector2(-1.0f, 1.0f));
}

void HUDElement::MatchElementScreenSpaceBottomRightCorner(const HUDElement* other) {
    MatchElementScreenSpacePoint(other, Vector2(1.0f, -1.0f));
}

void HUDElement::MatchElementScreenSpaceTopRightCorner(const HUDElement* other) {
    MatchElementScreenSpacePoint(other, Vector2(1.0f, 1.0f));
}

void HUDElement::MatchElementScreenSpaceWidth(const HUDElement* other) {
    Vector2 topRight, bottomLeft;
    if (!OtherPointInParentSpace(other, Vector2(1.0f, 1.0f), topRight)) return;
    // The result needs no test: this call makes the same checks as the one above, which has just
    // passed.
    OtherPointInParentSpace(other, Vector2(-1.0f, -1.0f), bottomLeft);
    // Opposite corners lie exactly one size apart in parent space, so the difference is a size as
    // it stands: a sibling of width 0.4 has edges 0.2 either side of its centre. SetSize also
    // handles focus and stale text.
    SetSize(Vector2(topRight.x - bottomLeft.x, oSize.y));
}

void HUDElement::MatchElementScreenSpaceHeight(const HUDElement* other) {
    Vector2 topRight, bottomLeft;
    if (!OtherPointInParentSpace(other, Vector2(1.0f, 1.0f), topRight)) return;
    OtherPointInParentSpace(other, Vector2(-1.0f, -1.0f), bottomLeft);
    SetSize(Vector2(oSize.x, topRight.y - bottomLeft.y));
}

// Containers ----------------------------------------------------------------------------------------------------

bool HUDElement::IsSelfOrAncestor(const HUDElement* element) const {
    // Climbs from this element to the root, so it tells whether the given element is this one or
    // contains it, not whether it lies inside.
    for (const HUDElement* e = this; e; e = e->pParent) {
        if (e == element) return true;
    }
    return false;
}

// Moves an element into this container from wherever it is listed now. Its position and size
// numbers are kept but are read in the new parent's space from then on, so it may shift or change
// size on screen.
void HUDElement::ContainerAddChild(HUDElement* child) {
    if (iType != kTypeContainer) {
        Log::Warning(kLogCategoryNone, kNotAContainerWarning);
        return;
    }
    if (!child || child->pParent == this) return;
    // Only elements of this container's own tree can be listed here; a pointer it does not know is no element.
    if (child->pTree != pTree || (pTree && !pTree->IsElementRegistered(child))) return;
    // The transforms, sorts and destruction recurse through parents and children: the containment must stay a tree.
    if (IsSelfOrAncestor(child)) {
        Log::Warning(kLogCategoryNone, kContainmentCycleWarning);
        return;
    }
    // Listed here before it leaves its old place: if the array cannot grow, the child stays where
    // it was instead of belonging nowhere.
    if (aChildren.Add(child) == Array<HUDElement*>::kInvalidIndex) return;
    // An element is listed in exactly one place: take it out of its former container, output or top-level list.
    if (child->pParent) {
        HUDTree::RemoveFromList(child->pParent->aChildren, child);
    } else if (pTree) {
        pTree->SetElementOffscreenOutput(child, String());
        pTree->RemoveRootElement(child);
    }
    // Set only after the removal above, which needs the old parent to know which list to clean.
    child->pParent = this;
    if (pTree) pTree->SortChildElementsByZOrder(this);
}

void HUDElement::ContainerRemoveChild(HUDElement* child) {
    if (iType != kTypeContainer) {
        Log::Warning(kLogCategoryNone, kNotAContainerWarning);
        return;
    }
    // A child that is not in this list is left untouched, so its real parent link survives a
    // mistaken call.
    if (!child || !HUDTree::RemoveFromList(aChildren, child)) return;
    child->pParent = nullptr;
    // The child is not destroyed: it becomes a top-level element again, placed among the others by
    // its z-order.
    if (pTree) pTree->InsertRootElementInZOrder(child);
}

// List rows and columns -----------------------------------------------------------------------------------------

u32 HUDElement::ListAddItem(const String& text, GFXTexture* icon) {
    // Adds a row with one text and one icon, returning its index, or kInvalidIndex with the list
    // as it was before.
    const u32 index = aListItems.AddEmpty(1, true);
    if (index == Array<ListItem>::kInvalidIndex) return kInvalidIndex;
    ListItem& item = aListItems[index];
    item.iFlags = 0;
    if (item.aTexts.Add(text) == Array<String>::kInvalidIndex ||
        item.aIcons.Add(icon) == Array<GFXTexture*>::kInvalidIndex) {
        aListItems.RemoveAt(index, 1);
        return kInvalidIndex;
    }
    // The reference is taken last, so a row undone above has none to give back. A null icon is
    // still stored, which keeps icons and texts at matching indices.
    if (icon) icon->AddRef();
    return index;
}

// Releases the row's icons before the row goes, since the array holds bare pointers. Later rows
// move down by one, so indices kept by callers change; an index out of range is ignored.
void HUDElement::ListRemoveItemAt(u32 index) {
    if (index >= aListItems.GetCount()) return;
    ListItem& item = aListItems[index];
    for (u32 i = 0; i < item.aIcons.GetCount(); ++i) {
        if (item.aIcons[i]) item.aIcons[i]->Release();
    }
    aListItems.RemoveAt(index, 1);
}

// Removes the first row until none is left, which works because the remaining rows move down to
// index 0 each time.
void HUDElement::ListRemoveAllItems() {
    while (aListItems.GetCount() != 0) ListRemoveItemAt(0);
}

// Adds a centred column with a width of 1, and translates the array's own failure value into this
// class's kInvalidIndex, as ListAddItem does.
u32 HUDElement::ListAddColumn() {
    const ListColumn column = {1.0f, kAlignCenter, kAlignCenter};
    const u32 index = aListColumns.Add(column);
    return index == Array<ListColumn>::kInvalidIndex ? kInvalidIndex : index;
}

}  // namespace EngineCore
}  // namespace Veltane
