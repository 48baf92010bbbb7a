#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"

namespace Veltane {
namespace EngineCore {

// Sensor objects carry no sensors yet, so the frame's active sensor objects have nothing to meet.
void Scene::UpdateSensors() {}

// Counts ------------------------------------------------------------------------------------------------------------

bool Scene::IsTemporary(const Object& object) {
    return (object.iStatusFlags & Object::kStatusTemporary) || (object.GetID() & kRuntimeObjectIDBit);
}

bool Scene::IsSaveable(const Object& object) {
    // Objects inside a group are saved within the group's record.
    return !IsTemporary(object) && !(object.iStatusFlags & Object::kStatusHasParent);
}

u32 Scene::SearchTemporaryObjectCount(u32 type) const {
    u32 count = 0;
    SceneObjectIterator objects(const_cast<Scene*>(this), type);
    while (const Object* object = objects.GetNextObject()) count += IsTemporary(*object) ? 1 : 0;
    return count;
}

u32 Scene::SearchSaveableObjectCount(u32 type) const {
    u32 count = 0;
    SceneObjectIterator objects(const_cast<Scene*>(this), type);
    while (const Object* object = objects.GetNextObject()) count += IsSaveable(*object) ? 1 : 0;
    return count;
}

}  // namespace EngineCore
}  // namespace Veltane
