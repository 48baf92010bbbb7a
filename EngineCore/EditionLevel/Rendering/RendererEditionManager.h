#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

class Object;
class Renderer;
class Scene;
class Vector3;

// The editor's drawing beside the renderer: the grid under the scene and the
// overlays over it. Made by the renderer only in editing mode.
class RendererEditionManager : public CategoryAllocated<0> {
public:
    // A manager without renderer.
    RendererEditionManager();
    // Nothing to free.
    virtual ~RendererEditionManager();

    // Gives the manager its renderer.
    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    // Draws the editor grid of the scene.
    virtual void DrawGrid(Scene* scene);
    // Draws the editor's overlays of the scene as seen from the camera.
    virtual void Draw(Scene* scene, Object* camera);
    // Queues a world box for the frame's debug drawing; nothing is queued until the editor draws its queries.
    virtual void QueryDraw3DAABox(const Vector3& min, const Vector3& max, GFXColor colour);
    // Queues a world line for the frame's debug drawing; nothing is queued until the editor draws its queries.
    virtual void QueryDraw3DLine(const Vector3& from, const Vector3& to, GFXColor colour);

    Renderer* pRenderer;  // not held

private:
    RendererEditionManager(const RendererEditionManager&) = delete;
    RendererEditionManager& operator=(const RendererEditionManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
