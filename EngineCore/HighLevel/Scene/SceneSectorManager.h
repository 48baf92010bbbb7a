#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

class Box;
class Object;
class Scene;

// The sector tree of one scene, which files every object under the smallest
// sector holding its box. Without a tree every object lies outside it.
class SceneSectorManager : public CategoryAllocated<18> {
public:
    // A manager without scene or sector.
    SceneSectorManager();
    // Frees the sector tree.
    virtual ~SceneSectorManager();

    // Links the manager to its scene.
    void SetScene(Scene* scene) { pScene = scene; }
    // Forgets the sector tree.
    virtual void Clear();
    // Files the object under the smallest sector holding `box`, or its own box when `box` is null.
    virtual void UpdateObject(Object* object, const Box* box);

    Scene* pScene;  // the owning scene; not held

private:
    SceneSectorManager(const SceneSectorManager&) = delete;
    SceneSectorManager& operator=(const SceneSectorManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
