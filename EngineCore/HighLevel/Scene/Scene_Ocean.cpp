#include "EngineCore/HighLevel/Scene/Scene.h"

namespace Veltane {
namespace EngineCore {

// A scene has no sea yet: there is nothing to advance or to destroy.

void Scene::UpdateOcean(float) {}

void Scene::DestroyOcean(bool) {}

}  // namespace EngineCore
}  // namespace Veltane
