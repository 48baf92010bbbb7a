#pragma once

namespace Veltane {
namespace EngineCore {

// The main renderer: draws the frame's scene and HUD on the current render
// target. The kernel creates it once the graphics device is initialised.
class Renderer {
public:
    // A renderer with nothing queued.
    Renderer();
    // Releases what the renderer holds.
    ~Renderer();

private:
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
