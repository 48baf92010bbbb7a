#include "EngineCore/HighLevel/Scene/Scene.h"

namespace Veltane {
namespace EngineCore {

// Sensor objects carry no sensors yet, so the frame's active sensor objects have nothing to meet.
void Scene::UpdateSensors() {}

}  // namespace EngineCore
}  // namespace Veltane
