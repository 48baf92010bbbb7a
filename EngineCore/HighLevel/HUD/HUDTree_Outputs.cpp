/*
 * Moves HUD elements between the tree's own root list and named offscreen outputs, each drawn into
 * a render map. SetElementOffscreenOutput drives the work: it finds where the element is now,
 * creates the target on first use and destroys an output it has emptied. An element sits in the
 * root list or in one output, and a destroyed output hands its elements back to the root list.
 */
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

HUDOutput* HUDTree::CreateOffscreenOutput(const String& name) {
    if (HUDOutput** existing = oOffscreenOutputs.Get(name)) return *existing;
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    Resource* resource = factory ? factory->GetResource(Resource::kTypeRenderMap, name) : nullptr;
    if (!resource) return nullptr;
    HUDOutput* output = nullptr;
    if (Memory::Alloc(output, true, __FILE__, __LINE__, 0)) {
        output->SetRenderMap(static_cast<GFXRenderMap*>(resource));
        // An output the table could not take would be freed here: the caller must not get it.
        if (!oOffscreenOutputs.Add(name, output)) {
            Memory::Free(output);
            output = nullptr;
        }
    }
    resource->Release();
    return output;
}

// Writes index just on a hit, so the caller must test the returned pointer before using it.
HUDOutput* HUDTree::FindElementOutput(const HUDElement* element, u32& index) const {
    for (u32 i = 0; i < oOffscreenOutputs.GetCount(); ++i) {
        if (oOffscreenOutputs.GetValueAt(i)->HasTopLevelElement(element)) {
            index = i;
            return oOffscreenOutputs.GetValueAt(i);
        }
    }
    return nullptr;
}

bool HUDTree::SetElementOffscreenOutput(HUDElement* element, const String& name) {
    // An element with a parent is refused, since it is drawn through its container.
    if (!element || element->pParent) return false;
    u32 currentIndex = 0;
    HUDOutput* current = FindElementOutput(element, currentIndex);
    // An empty name brings the element back to the root list, which then needs sorting again.
    if (name.IsEmpty()) {
        if (!current) return false;
        if (aRootElements.AddIfNotPresent(element)) bRootElementsUnsorted = true;
        current->RemoveTopLevelElement(element);
        if (current->aTopLevelElements.GetCount() == 0) DestroyOffscreenOutputAt(currentIndex);
        return true;
    }
    HUDOutput* output = CreateOffscreenOutput(name);
    // Asking for the output the element is already in changes nothing and returns false.
    if (!output || output == current) return false;
    if (!output->AddTopLevelElement(element)) return false;
    // An element drawn into two outputs would keep a pointer in one of them once it is destroyed.
    if (current) {
        current->RemoveTopLevelElement(element);
        // Making the new output may have moved the old one's entry.
        const u32 index = FindInList(oOffscreenOutputs.GetValues(), current);
        if (current->aTopLevelElements.GetCount() == 0 && index != kNotFound) DestroyOffscreenOutputAt(index);
    }
    // Done last, so a failure above leaves the element in the root list.
    RemoveFromList(aRootElements, element);
    return true;
}

void HUDTree::DestroyOffscreenOutputAt(u32 index) {
    HUDOutput* output = oOffscreenOutputs.GetValueAt(index);
    // Removing entry 0 shifts the rest down, so the loop reads index 0 until none is left.
    while (output->aTopLevelElements.GetCount() != 0) {
        if (aRootElements.AddIfNotPresent(output->aTopLevelElements[0])) bRootElementsUnsorted = true;
        output->RemoveTopLevelElementAt(0);
    }
    Memory::Free(output);
    // Later entries may change place here, so an index found earlier must not be reused.
    oOffscreenOutputs.RemoveAt(index);
}

void HUDTree::DestroyOffscreenOutput(const String& name) {
    u32 index;
    if (oOffscreenOutputs.SearchIndex(name, index)) DestroyOffscreenOutputAt(index);
}

void HUDTree::DestroyAllOffscreenOutputs() {
    while (oOffscreenOutputs.GetCount() != 0) DestroyOffscreenOutputAt(0);
}

}  // namespace EngineCore
}  // namespace Veltane
