#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

class GFXRenderMap;
class Object;
class Plane;
class Renderer;

// The renderer's reflection and refraction maps: once a frame, before the
// main view, every reflector that can be seen gets the scene mirrored in its
// plane drawn into its reflection map and the scene beyond its plane drawn
// into its refraction map, each from a camera of the manager's own.
class RendererReflectionManager : public CategoryAllocated<0> {
public:
    // An empty list; the view camera is made from the kernel's object factory when a reflector is first seen.
    RendererReflectionManager();
    // Releases the view camera and frees the list.
    virtual ~RendererReflectionManager();

    // Gives the manager its renderer.
    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    // Renders the maps of the reflectors seen this frame, the scene's sea first; nothing without a renderer, scene,
    // render-map support, active camera with a camera block or render target, or when the view camera cannot be
    // made. True.
    virtual bool Update();
    // Returns the camera the maps are drawn from, or null.
    Object* GetViewCamera() const { return pViewCamera; }

    Renderer* pRenderer;           // not held
    Array<Object*> aReflectors;    // this frame's reflectors; no references
    Object* pViewCamera;           // one reference, or null until needed; placed for each map

private:
    RendererReflectionManager(const RendererReflectionManager&) = delete;
    RendererReflectionManager& operator=(const RendererReflectionManager&) = delete;

    // One pass of one reflector.
    struct Pass;
    void CollectReflectors();
    void DrawPass(const Pass& pass, Object* camera);
    void PlaceViewCamera(const Pass& pass, Object* camera);
};

}  // namespace EngineCore
}  // namespace Veltane
