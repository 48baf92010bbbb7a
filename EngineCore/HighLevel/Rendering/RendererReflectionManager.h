#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

class Renderer;

// The renderer's reflection and refraction maps, rendered for the visible
// reflectors before the frame's main view.
class RendererReflectionManager : public CategoryAllocated<0> {
public:
    // A manager without renderer.
    RendererReflectionManager();
    // Nothing to free.
    virtual ~RendererReflectionManager();

    // Gives the manager its renderer.
    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    // Renders the maps of the reflectors queried in the last main view; true.
    virtual bool Update();

    Renderer* pRenderer;  // not held

private:
    RendererReflectionManager(const RendererReflectionManager&) = delete;
    RendererReflectionManager& operator=(const RendererReflectionManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
