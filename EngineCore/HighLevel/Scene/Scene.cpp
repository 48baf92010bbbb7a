#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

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

bool Scene::OpenFile(File& file) const {
    String path(SceneFactory::kScenesFolder);
    path += oName;
    path += kFileExtension;
    return file.OpenForLoad(path.GetSize() ? path.GetBuffer() : "", true, nullptr, false, nullptr, false);
}

bool Scene::Load() {
    if (IsLoaded()) return true;
    File file;
    if (!OpenFile(file)) return false;
    file.Close();
    iFlags |= kFlagLoaded;
    return true;
}

void Scene::StopPreloading() {}

bool Scene::StartPreloading() {
    if (IsLoaded()) return false;
    // The scene's objects name no resources yet, so opening its file is all there is to start.
    File file;
    if (!OpenFile(file)) return false;
    file.Close();
    return true;
}

void Scene::StepPreloading() {}

void Scene::Reinit() { Log::MessageF(kLogCategoryLoadSave, "Reinitializing scene '%s'", oName.CStr()); }

// Objects run no controllers of their own yet: a frame has nothing to advance.
void Scene::RunOneFrame(float) {}

float Scene::GetPreloadingStatus() const {
    // Nothing is ever left on the preload list while objects name no resources.
    return 1.0f;
}

void Scene::DeactivateAllObjects() {
    for (u32 i = 0; i < oObjects.GetCount(); ++i) {
        Object* object = oObjects.GetValueAt(i);
        if (!(object->iStateFlags & Object::kStateActive)) continue;
        object->iStateFlags &= ~static_cast<u32>(Object::kStateActive);
        object->OnDeactivate();
    }
}

bool Scene::SearchReferencedResources(u32, Resource::Type, Array<ResourceRef>&, bool, bool, bool) const {
    // Objects, terrain and the scene's settings refer to no resources until they are loaded from the file.
    return false;
}

bool Scene::SearchReferencedObjectModels(u32, Array<ObjectModel*>&, bool) const {
    // Objects and terrain refer to no models until they are loaded from the file.
    return false;
}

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
