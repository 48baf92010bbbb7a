#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/HighLevel/Object/Object.h"

namespace Veltane {
namespace EngineCore {

Scene::Scene() : iID(0), iFlags(0), pActiveCamera(nullptr) {}

Scene::~Scene() {
    if (pActiveCamera) pActiveCamera->Release();
}

void Scene::SetActiveCamera(Object* camera) {
    if (camera == pActiveCamera) return;
    if (pActiveCamera) pActiveCamera->Release();
    pActiveCamera = camera;
    if (pActiveCamera) pActiveCamera->AddRef();
}

}  // namespace EngineCore
}  // namespace Veltane
