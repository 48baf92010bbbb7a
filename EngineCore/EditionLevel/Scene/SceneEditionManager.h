#pragma once

#include "EngineCore/HighLevel/Scene/SceneSectionBytes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

class Object;
class File;
class Scene;

// The editor's state of one scene: its layers of objects. Made only in
// editing mode. It has one default layer and files no object yet; the scene
// file's edition section is kept as read and written back.
class SceneEditionManager : public CategoryAllocated<0> {
public:
    // The layer index that means "on no layer".
    static const u16 kNoLayer = 0xFFFF;

    // A manager without scene.
    SceneEditionManager();
    // Frees the layers.
    virtual ~SceneEditionManager();

    // Links the manager to its scene.
    void SetScene(Scene* scene) { pScene = scene; }
    // Forgets the layers and the selection.
    virtual void Clear();
    // Returns the index of the layer new objects go on.
    u16 GetDefaultLayer() const { return 0; }
    // Moves an object with edition data to `layer` (kNoLayer or past the last layer: on none).
    virtual void SetObjectLayer(Object* object, u16 layer);
    // Returns the index of the object's layer; kNoLayer, since no object is filed on a layer yet.
    virtual u16 GetObjectLayer(Object* object) const { (void)object; return kNoLayer; }
    // Returns the colour the editor shows a layer's objects in; opaque black for a layer it does not have.
    virtual GFXColor GetLayerColor(u16 layer) const { (void)layer; return 0x000000FFu; }
    // Keeps the content of the scene file's section (the caller opened it) until a fuller reader exists; false
    // when it cannot be held.
    virtual bool Load(File& file);
    // Writes back what Load kept, inside the section the caller opened; false when a write was lost.
    virtual bool Save(File& file);
    // Selects again the objects the kept selection names, after the scene was read.
    void RebuildObjectSelectionFromScene() {}

    SceneSectionBytes oSectionBytes;  // the section as read, written back unchanged; Clear drops it

    Scene* pScene;  // the owning scene; not held

private:
    SceneEditionManager(const SceneEditionManager&) = delete;
    SceneEditionManager& operator=(const SceneEditionManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
