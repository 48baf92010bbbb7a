#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Veltane {
namespace EngineCore {

Scene::Scene() : iID(0), iFlags(0), pActiveCamera(nullptr) {}

Scene::~Scene() {
    Clear();
    if (pActiveCamera) pActiveCamera->Release();
    SceneFactory* factory = Kernel::GetInstance()->pSceneFactory;
    if (factory) factory->OnSceneDestroyed(this);
}

void Scene::SetActiveCamera(Object* camera) {
    if (camera == pActiveCamera) return;
    if (pActiveCamera) pActiveCamera->Release();
    pActiveCamera = camera;
    if (pActiveCamera) pActiveCamera->AddRef();
}

bool Scene::Load() {
    if (IsLoaded()) return true;
    String path(SceneFactory::kScenesFolder);
    path += oName;
    path += kFileExtension;
    File file;
    if (!file.OpenForLoad(path.GetSize() ? path.GetBuffer() : "", true, nullptr, false, nullptr, false)) return false;
    file.Close();
    iFlags |= kFlagLoaded;
    return true;
}

void Scene::StopPreloading() {}

void Scene::Clear() {
    for (u32 i = 0; i < oObjects.GetCount(); ++i) {
        Object* object = oObjects.GetValueAt(i);
        object->pScene = nullptr;
        object->Release();
    }
    oObjects.RemoveAll(true);
    iFlags = 0;
    Kernel* kernel = Kernel::GetInstance();
    if (kernel->pSceneToRenderOnMainRenderTarget == this) kernel->pSceneToRenderOnMainRenderTarget = nullptr;
}

bool Scene::AddObject(Object* object) {
    if (!object || object->GetID() == 0 || !oObjects.Add(object->GetID(), object)) return false;
    object->AddRef();
    object->pScene = this;
    return true;
}

void Scene::RemoveObject(Object* object) {
    u32 index;
    if (!object || !oObjects.SearchIndex(object->GetID(), index) || oObjects.GetValueAt(index) != object) return;
    oObjects.RemoveAt(index);
    object->pScene = nullptr;
    object->Release();
}

Object* Scene::GetObject(u32 id) const {
    Object* const* object = oObjects.Get(id);
    return object ? *object : nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
