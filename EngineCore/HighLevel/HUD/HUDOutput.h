#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

namespace Veltane {
namespace EngineCore {

class GFXRenderMap;
class HUDElement;

// An off-screen output of a HUD tree: top-level elements drawn into a render
// map instead of onto the screen. Each element is listed at most once.
class HUDOutput {
public:
    // An output without a render map or elements.
    HUDOutput();
    // Releases the render map and frees the list.
    ~HUDOutput();

    // Replaces the render map, releasing the old one and referencing the new one.
    void SetRenderMap(GFXRenderMap* renderMap);
    // Returns the render map, or null.
    GFXRenderMap* GetRenderMap() const { return pRenderMap; }
    // Appends an element; false when it is listed already or the list cannot grow.
    bool AddTopLevelElement(HUDElement* element);
    // Removes the element when it is listed.
    void RemoveTopLevelElement(HUDElement* element);
    // Removes the entry at an index below the count.
    void RemoveTopLevelElementAt(u32 index);
    // Empties the list and frees its storage.
    void RemoveAllTopLevelElements();
    // Returns whether the element is listed.
    bool HasTopLevelElement(const HUDElement* element) const;

    GFXRenderMap* pRenderMap;  // holds a reference
    Array<HUDElement*> aTopLevelElements;

private:
    HUDOutput(const HUDOutput&) = delete;
    HUDOutput& operator=(const HUDOutput&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
