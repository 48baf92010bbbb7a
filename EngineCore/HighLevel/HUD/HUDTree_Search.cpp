/*
 * Finds the element under a point and the next element to focus in a direction. A cursor search
 * picks the frontmost root element, then descends through containers, turning the point into each
 * container's own space, where the box runs from -1 to 1 on both axes with y upwards. The ratio
 * passed along carries the height to width proportion of the enclosing containers, which elements
 * with the aspect flag need for their real width. At a list or slider the search also reports the
 * part that was hit and, for list items, the row.
 */
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// Below this an ellipse's half axis or a slider's width counts as zero.
const float kSizeEpsilon = 1e-6f;
// Shape type of an ellipse.
const u8 kShapeEllipsoid = 2;

}  // namespace

bool HUDTree::IsSearchable(const HUDElement* element) const {
    return IsElementRegistered(element) && (element->iFlags & HUDElement::kFlagVisible) &&
           !(element->iFlags & HUDElement::kFlagIgnoredByMouse) && element->iOpacity != 0;
}

// Point and element must be in the same parent space, with ratio being that parent's, 1 at the
// root. With the aspect flag, a width of 0.4, a ratio of 1 and an inverse viewport aspect of
// 0.5625 give a tested width of 0.225.
bool HUDTree::IsPointInElement(const Vector2& point, const HUDElement* element, float ratio) const {
    float width = element->oSize.x;
    if (element->iFlags & HUDElement::kFlagAspectInvariant) width *= ratio * fViewportAspectRatioInverse;
    const float hw = 0.5f * width;
    const float hh = 0.5f * element->oSize.y;
    // The offset counts in half sizes from the position to the centre: an x of 1 makes the
    // position the left edge, an x of 0 the middle.
    const Vector2 origin = element->GetPostionOffsetDependingOfOrigin();
    const float cx = element->oPosition.x + hw * origin.x;
    const float cy = element->oPosition.y + hh * origin.y;
    // Edges count as inside. Written as a negated test, it also turns away a NaN coordinate.
    if (!(point.x >= cx - hw && point.x <= cx + hw)) return false;
    if (!(point.y >= cy - hh && point.y <= cy + hh)) return false;
    if (element->iShapeType != kShapeEllipsoid) return true;
    // Keeps the divisions below away from zero; a flat ellipse is never hit.
    if (std::fabs(hw) < kSizeEpsilon || std::fabs(hh) < kSizeEpsilon) return false;
    const float dx = (point.x - cx) / hw;
    const float dy = (point.y - cy) / hh;
    // With half axes 0.2 and 0.1, a point 0.18 and 0.09 from the centre gives 0.81 + 0.81 = 1.62:
    // inside the box but outside the ellipse.
    return dx * dx + dy * dy <= 1.0f;
}

// Leaves sub and item untouched when nothing is hit or the result is a container, so the caller
// must set them beforehand, as FindUnderCoordElement does.
HUDElement* HUDTree::FindUnderCursorElement(const Vector2& point, SubElement& sub, int& item) const {
    HUDElement* candidate = nullptr;
    for (u32 i = 0; i < aRootElements.GetCount(); ++i) {
        HUDElement* element = aRootElements[i];
        if (!IsSearchable(element) || !IsPointInElement(point, element, 1.0f)) continue;
        // The list is in z-order: among overlapping hits the last one is in front.
        if (!candidate || candidate->iZOrder <= element->iZOrder) candidate = element;
    }
    if (!candidate) return nullptr;
    if (candidate->iType == HUDElement::kTypeContainer) {
        HUDElement* child = FindUnderCursorChild(point, candidate, 1.0f, sub, item);
        // The front container keeps the hit even when none of its children is under the point;
        // elements behind it are not tried.
        return child ? child : candidate;
    }
    sub = FindUnderCursorSubElement(point, candidate, 1.0f);
    item = sub == kSubElementListItems ? FindUnderCursorListItem(point, candidate, 1.0f) : -1;
    return candidate;
}

// The point and ratio belong to the container's parent space. Returns null when no child is hit,
// which callers turn into the container itself.
HUDElement* HUDTree::FindUnderCursorChild(const Vector2& point, HUDElement* container, float ratio, SubElement& sub,
                                          int& item) const {
    if (container->iType != HUDElement::kTypeContainer) return nullptr;
    if (container->oSize.x == 0.0f || container->oSize.y == 0.0f) return nullptr;
    float width = container->oSize.x;
    if (container->iFlags & HUDElement::kFlagAspectInvariant) width *= ratio * fViewportAspectRatioInverse;
    // Tested again because the aspect scaling can bring the width to zero, and it divides below.
    if (width == 0.0f) return nullptr;
    const float height = container->oSize.y;
    const Vector2 origin = container->GetPostionOffsetDependingOfOrigin();
    const Vector2 centre(container->oPosition.x + 0.5f * width * origin.x,
                         container->oPosition.y + 0.5f * height * origin.y);
    // For a container 0.5 wide centred at x 0.25, a point at 0.375 becomes 2 * 0.125 / 0.5 = 0.5,
    // halfway from the centre to the right edge.
    const Vector2 local(2.0f * (point.x - centre.x) / width, 2.0f * (point.y - centre.y) / height);
    // A container of width 1 and height 0.5 under ratio 1 gives 0.5, which halves the width of
    // aspect-invariant children to make up for the stretched space.
    const float childRatio = ratio * height / width;

    HUDElement* best = nullptr;
    for (u32 i = 0; i < container->aChildren.GetCount(); ++i) {
        HUDElement* child = container->aChildren[i];
        if (!IsSearchable(child) || child->oSize.x == 0.0f || child->oSize.y == 0.0f) continue;
        if (!IsPointInElement(local, child, childRatio)) continue;
        if (!best || best->iZOrder <= child->iZOrder) best = child;
    }
    if (!best) return nullptr;
    if (best->iType == HUDElement::kTypeContainer) {
        HUDElement* found = FindUnderCursorChild(local, best, childRatio, sub, item);
        return found ? found : best;
    }
    sub = FindUnderCursorSubElement(local, best, childRatio);
    item = sub == kSubElementListItems ? FindUnderCursorListItem(local, best, childRatio) : -1;
    return best;
}

// Maps a point of an element's parent space into the element's box, (0, 0) bottom-left to (1, 1) top-right, with
// its effective width; false for an element without width or height.
static bool PointInBox(const HUDElement* element, const Vector2& point, float ratio, float aspect, Vector2& box,
                       float& width) {
    width = element->oSize.x;
    if (element->iFlags & HUDElement::kFlagAspectInvariant) width *= ratio * aspect;
    const float height = element->oSize.y;
    if (width == 0.0f || height == 0.0f) return false;
    const Vector2 origin = element->GetPostionOffsetDependingOfOrigin();
    const float cx = element->oPosition.x + 0.5f * width * origin.x;
    const float cy = element->oPosition.y + 0.5f * height * origin.y;
    // The centre maps to 0.5 and the left and bottom edges to 0.
    box = Vector2((point.x - cx) / width + 0.5f, (point.y - cy) / height + 0.5f);
    return true;
}

// Expects a point already known to hit the element. For a list, the items column is tested first,
// then the scroll bar from its arrows to its thumb; the track between them gives kSubElementNone.
HUDTree::SubElement HUDTree::FindUnderCursorSubElement(const Vector2& point, HUDElement* element, float ratio) const {
    if (element->iType != HUDElement::kTypeList && element->iType != HUDElement::kTypeSlider) return kSubElementNone;
    Vector2 box;
    float width;
    if (!PointInBox(element, point, ratio, fViewportAspectRatioInverse, box, width)) return kSubElementNone;
    if (element->iType == HUDElement::kTypeList) {
        if (box.x < element->ListGetItemsMax().x) {
            return (element->iTypeFlags & HUDElement::kListFlagSelectionDisabled) ? kSubElementNone
                                                                                   : kSubElementListItems;
        }
        if (box.y >= element->ListGetVScrollBarTopArrowMin().y) return kSubElementListTopArrow;
        if (box.y <= element->ListGetVScrollBarBottomArrowMax().y) return kSubElementListBottomArrow;
        if (box.y > element->ListGetVScrollBarForegroundMax().y || box.y < element->ListGetVScrollBarForegroundMin().y)
            return kSubElementNone;
        return kSubElementListScrollThumb;
    }
    // The thumb's extent depends on the element's proportions, so a near-zero width gives an
    // aspect of 0 instead of a huge quotient.
    const float aspect = std::fabs(width) < kSizeEpsilon ? 0.0f : element->oSize.y / width;
    const Vector2 min = element->SliderGetThumbMin(aspect);
    const Vector2 max = element->SliderGetThumbMax(aspect);
    const bool inside = min.x <= box.x && box.x <= max.x && min.y <= box.y && box.y <= max.y;
    return inside ? kSubElementSliderThumb : kSubElementNone;
}

int HUDTree::FindUnderCursorListItem(const Vector2& point, HUDElement* element, float ratio) const {
    if (element->iType != HUDElement::kTypeList) return -1;
    if (element->oSize.x == 0.0f && element->oSize.y == 0.0f) return -1;
    Vector2 box;
    float width;
    if (!PointInBox(element, point, ratio, fViewportAspectRatioInverse, box, width)) return -1;
    float firstHidden, lastHidden;
    const int first = element->ListGetFirstVisibleItem(firstHidden);
    const int last = element->ListGetLastVisibleItem(lastHidden);
    if (first < 0 || first > last) return -1;
    const float rowHeight = element->fListItemsHeight;
    for (int k = 0; first + k <= last; ++k) {
        // Lower edge of row k, counted down from the top at 1 and raised by the hidden part of the
        // first row. With a row height of 0.25 and half a row hidden, the edges are 0.875 and
        // 0.625, so a y of 0.7 falls in the second visible row.
        const float lower = 1.0f - float(k + 1) * rowHeight + firstHidden * rowHeight;
        if (lower <= box.y) return first + k;
    }
    // The point is below the last visible row.
    return -1;
}

HUDElement* HUDTree::FindUnderCoordElement(const Vector2& point) const {
    SubElement sub = kSubElementNone;
    int item = -1;
    return FindUnderCursorElement(point, sub, item);
}

Vector2 HUDTree::FindElementSpaceMousePos(const Vector2& point, HUDElement* element, float& ratio) const {
    return element->GlobalToLocal(point, fViewportAspectRatioInverse, ratio);
}

// Where the focus search starts without an element: the corner opposite the direction it looks in.
static Vector2 FocusSearchCorner(HUDTree::Direction direction) {
    switch (direction) {
        case HUDTree::kDirectionUp:
            // Bottom right: the search upwards begins at the lower edge and prefers elements near
            // the right.
            return Vector2(1.0f, -1.0f);
        case HUDTree::kDirectionDown:
        case HUDTree::kDirectionRight:
            return Vector2(-1.0f, 1.0f);
        case HUDTree::kDirectionLeft:
            return Vector2(1.0f, 1.0f);
        default:
            // The value does not matter here, since IsBeyond rejects every position for an unknown
            // direction.
            return Vector2(0.0f, 0.0f);
    }
}

// Whether a position lies strictly beyond the reference in the direction; level positions never do.
static bool IsBeyond(const Vector2& position, const Vector2& reference, HUDTree::Direction direction) {
    switch (direction) {
        case HUDTree::kDirectionUp:
            return position.y > reference.y;
        case HUDTree::kDirectionDown:
            return position.y < reference.y;
        case HUDTree::kDirectionRight:
            return position.x > reference.x;
        case HUDTree::kDirectionLeft:
            return position.x < reference.x;
        default:
            return false;
    }
}

// Looks through root elements alone and compares positions, not centres or edges. From (0, 0) to
// the right, (0.3, 0.3) at squared distance 0.18 beats (0.5, 0) at 0.25, although it lies off the
// axis. Null means nothing lies that way; there is no wrap-around.
HUDElement* HUDTree::FindNextFocusableElement(HUDElement* from, Direction direction) const {
    const Vector2 reference = from ? from->oPosition : FocusSearchCorner(direction);
    HUDElement* nearest = nullptr;
    float nearestDistance = 0.0f;
    for (u32 i = 0; i < aRootElements.GetCount(); ++i) {
        HUDElement* element = aRootElements[i];
        // Unlike IsSearchable, this lets elements ignored by the mouse through, so they can still
        // be reached by direction.
        if (!IsElementRegistered(element) || !(element->iFlags & HUDElement::kFlagVisible) || element->iOpacity == 0)
            continue;
        // The strict comparison also rules out the starting element itself.
        if (!IsBeyond(element->oPosition, reference, direction)) continue;
        const float dx = element->oPosition.x - reference.x;
        const float dy = element->oPosition.y - reference.y;
        const float distance = dx * dx + dy * dy;
        // Strictly nearer only: on a tie the first in list order stays.
        if (!nearest || distance < nearestDistance) {
            nearest = element;
            nearestDistance = distance;
        }
    }
    return nearest;
}

}  // namespace EngineCore
}  // namespace Veltane
