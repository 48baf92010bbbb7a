/*
 * Hands out a scene's objects one per call: the constructor picks the table to walk, and each call
 * resumes at the stored index until an object passes the mask.
 */
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"

#include "EngineCore/HighLevel/Object/Object.h"

namespace Veltane {
namespace EngineCore {

SceneObjectIterator::SceneObjectIterator(Scene* scene, u32 typeMask)
    : pScene(scene),
      iIndex(0),
      iTypeMask(typeMask),
      pCache(scene ? scene->oFastAccessCache.GetTableOfType(typeMask) : nullptr) {}

Object* SceneObjectIterator::GetNextObject() {
    if (!pScene) return nullptr;
    const Array<Object*>& objects = pCache ? pCache->GetValues() : pScene->oObjects.GetValues();
    while (iIndex < objects.GetCount()) {
        Object* object = objects[iIndex++];
        if (iTypeMask == kAllObjects) return object;
        // Mask 0 needs its own test, since `iType & 0` is 0 for every object.
        if (iTypeMask == 0 ? object->iType == 0 : (object->iType & iTypeMask) != 0) return object;
    }
    return nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
