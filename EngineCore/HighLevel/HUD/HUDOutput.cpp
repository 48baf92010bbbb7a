/*
 * Pairs one counted render map with a list of plain element pointers, which this code neither
 * references nor releases.
 */
#include "EngineCore/HighLevel/HUD/HUDOutput.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

namespace Veltane {
namespace EngineCore {

// Must start null, since SetRenderMap releases whatever the pointer holds.
HUDOutput::HUDOutput() : pRenderMap(nullptr) {}

HUDOutput::~HUDOutput() {
    SetRenderMap(nullptr);
    RemoveAllTopLevelElements();
}

void HUDOutput::SetRenderMap(GFXRenderMap* renderMap) { HUDElement::SetCountedReference(pRenderMap, renderMap); }

// No reference is taken, so an element destroyed while listed would leave a dangling pointer.
bool HUDOutput::AddTopLevelElement(HUDElement* element) { return aTopLevelElements.AddIfNotPresent(element); }

void HUDOutput::RemoveTopLevelElement(HUDElement* element) { HUDTree::RemoveFromList(aTopLevelElements, element); }

void HUDOutput::RemoveTopLevelElementAt(u32 index) { aTopLevelElements.RemoveAt(index, 1); }

void HUDOutput::RemoveAllTopLevelElements() { aTopLevelElements.RemoveAll(true); }

bool HUDOutput::HasTopLevelElement(const HUDElement* element) const {
    // Compared with kNotFound because a match at index 0 is still a hit.
    return HUDTree::FindInList(aTopLevelElements, element) != HUDTree::kNotFound;
}

}  // namespace EngineCore
}  // namespace Veltane
