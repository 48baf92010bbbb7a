#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include <algorithm>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

// Lists with no more descents than this are sorted by insertion: a z-order change or a new child leaves one
// element out of place, which insertion puts back in one pass where a general sort would start over.
const u32 kInsertionSortMaxDescents = 8;

// The z-order of either side of a search: the value searched for, or an element's z-order as `zOf` tells it.
template <class ZOf>
u8 ZOrderOf(u8 value, const ZOf&) {
    return value;
}
template <class ZOf>
u8 ZOrderOf(const HUDElement* element, const ZOf& zOf) {
    return zOf(element);
}

bool ComesBefore(HUDElement* a, HUDElement* b) { return HUDTree::SortElementsByZOrderFunc(&a, &b) < 0; }

}  // namespace

int HUDTree::SortElementsByZOrderFunc(const void* a, const void* b) {
    const HUDElement* first = *static_cast<HUDElement* const*>(a);
    const HUDElement* second = *static_cast<HUDElement* const*>(b);
    if (first->iZOrder != second->iZOrder) return first->iZOrder < second->iZOrder ? -1 : 1;
    if (first->iSortIndex != second->iSortIndex) return first->iSortIndex < second->iSortIndex ? -1 : 1;
    return reinterpret_cast<uintptr_t>(first) < reinterpret_cast<uintptr_t>(second) ? -1 : 1;
}

void HUDTree::SortListByZOrder(Array<HUDElement*>& list) {
    const u32 count = list.GetCount();
    if (count < 2) return;
    HUDElement** elements = list.GetData();
    u32 descents = 0;
    for (u32 i = 0; i < count; ++i) {
        elements[i]->iSortIndex = i;
        if (i > 0 && elements[i]->iZOrder < elements[i - 1]->iZOrder) ++descents;
    }
    if (descents == 0) return;
    if (descents > kInsertionSortMaxDescents) {
        std::sort(elements, elements + count, ComesBefore);
        return;
    }
    for (u32 i = 1; i < count; ++i) {
        HUDElement* element = elements[i];
        u32 j = i;
        for (; j > 0 && ComesBefore(element, elements[j - 1]); --j) elements[j] = elements[j - 1];
        elements[j] = element;
    }
}

void HUDTree::SortElementsByZOrder() {
    SortListByZOrder(aRootElements);
    bRootElementsUnsorted = false;
    for (u32 i = 0; i < aRootElements.GetCount(); ++i) {
        if (IsElementRegistered(aRootElements[i])) SortChildElementsByZOrder(aRootElements[i]);
    }
}

void HUDTree::SortChildElementsByZOrder(HUDElement* element) {
    if (element->iType != HUDElement::kTypeContainer) return;
    SortListByZOrder(element->aChildren);
    for (u32 i = 0; i < element->aChildren.GetCount(); ++i) {
        if (IsElementRegistered(element->aChildren[i])) SortChildElementsByZOrder(element->aChildren[i]);
    }
}

u32 HUDTree::FindInZOrderedList(const Array<HUDElement*>& list, const HUDElement* element, u8 zOrder) {
    // The element itself may carry a new z-order already: it is looked for where `zOrder` placed it.
    auto zOf = [element, zOrder](const HUDElement* e) { return e == element ? zOrder : e->iZOrder; };
    HUDElement* const* begin = list.GetData();
    HUDElement* const* end = begin + list.GetCount();
    HUDElement* const* it = std::lower_bound(begin, end, zOrder,
                                             [&zOf](const HUDElement* e, u8 z) { return zOf(e) < z; });
    for (; it != end && zOf(*it) == zOrder; ++it) {
        if (*it == element) return static_cast<u32>(it - begin);
    }
    return kNotFound;
}

bool HUDTree::RemoveRootElement(const HUDElement* element) {
    u32 index = bRootElementsUnsorted ? kNotFound : FindInZOrderedList(aRootElements, element, element->iZOrder);
    if (index == kNotFound) index = FindInList(aRootElements, element);
    if (index == kNotFound) return false;
    aRootElements.RemoveAt(index, 1);
    return true;
}

void HUDTree::SortElementAfterZOrderChange(HUDElement* element, u8 previousZOrder) {
    Array<HUDElement*>& list = element->pParent ? element->pParent->aChildren : aRootElements;
    const bool sorted = element->pParent || !bRootElementsUnsorted;
    const u32 index = sorted ? FindInZOrderedList(list, element, previousZOrder) : kNotFound;
    if (index == kNotFound) {
        // A top-level element drawn into an output is in no sorted list; anything else found out of place gets
        // the whole sort.
        if (element->pParent || FindInList(aRootElements, element) != kNotFound) SortElementsByZOrder();
        return;
    }
    // Every other list is in z-order already, and in this one only the element is out of place: sorting with the
    // previous place as second key puts it after the equals that were in front of it and before the others. The
    // bounds of its new z-order's run are searched with the element still standing for its previous z-order.
    const u8 z = element->iZOrder;
    auto zOf = [element, previousZOrder](const HUDElement* e) { return e == element ? previousZOrder : e->iZOrder; };
    HUDElement** begin = list.GetData();
    HUDElement** end = begin + list.GetCount();
    const auto range = std::equal_range(begin, end, z, [&zOf](const auto& a, const auto& b) {
        return ZOrderOf(a, zOf) < ZOrderOf(b, zOf);
    });
    // Places in the list without the element.
    u32 first = static_cast<u32>(range.first - begin);
    u32 last = static_cast<u32>(range.second - begin);
    if (first > index) --first;
    if (last > index) --last;
    const u32 place = index < first ? first : (index > last ? last : index);
    // Only the elements between the old and the new place shift by one.
    if (place < index) {
        std::memmove(begin + place + 1, begin + place, sizeof(HUDElement*) * (index - place));
    } else if (place > index) {
        std::memmove(begin + index, begin + index + 1, sizeof(HUDElement*) * (place - index));
    }
    begin[place] = element;
}

bool HUDTree::InsertRootElementInZOrder(HUDElement* element) {
    if (bRootElementsUnsorted) {
        if (aRootElements.Add(element) == Array<HUDElement*>::kInvalidIndex) return false;
        SortElementsByZOrder();
        return true;
    }
    // The list is sorted: appending and sorting again would put the newcomer after every element of its z-order
    // and move nothing else, so it goes straight there.
    HUDElement** begin = aRootElements.GetData();
    HUDElement** end = begin + aRootElements.GetCount();
    HUDElement** place = std::upper_bound(begin, end, element->iZOrder,
                                          [](u8 zOrder, const HUDElement* e) { return zOrder < e->iZOrder; });
    const u32 index = static_cast<u32>(place - begin);
    element->iSortIndex = index;
    return aRootElements.InsertAt(index, element);
}

}  // namespace EngineCore
}  // namespace Veltane
