#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Files from this version on begin with the list of the resources the scene uses.
const u8 kFirstVersionWithReferencedResources = 24;
// The highest version whose list the preloading reads.
const u8 kHighestPreloadVersion = 33;
// The fewest bytes one list entry takes: its type byte and its name's size.
const u32 kResourceEntryMinBytes = 5;
// Progress stays below this until the queue is empty, so that 1 always means "done".
const float kMostProgressWhileRunning = 0.99f;

// Appends a texture of the settings unless it is missing, filtered out as unmodified, or listed already.
bool ListSettingsTexture(const GFXTexture* texture, Array<ResourceRef>& references, bool onlyModified) {
    return Resource::ListReference(texture, Resource::kTypeTexture, references, onlyModified);
}

// Returns whether `name` passes a name filter: it contains `text`, or begins with it when `atStart`. An empty name
// always passes.
bool NamePasses(const String& name, const String& text, bool atStart, bool caseSensitive) {
    if (name.IsEmpty()) return true;
    const u32 end = atStart ? text.GetLength() : String::kNotFound;
    const u32 found = name.FindFirst(text.CStr(), 0, end, caseSensitive, false);
    return atStart ? found == 0 : found != String::kNotFound;
}

const String& NameOf(const ResourceRef& reference) { return reference.oName; }
const String& NameOf(const ObjectModel* model) { return model->GetName(); }

// Keeps the entries whose name passes the filter, testing each entry once; false for an empty text.
template <class Entry>
bool FilterByName(Array<Entry>& found, const String& text, bool atStart, bool caseSensitive) {
    if (text.IsEmpty()) return false;
    for (u32 i = 0; i < found.GetCount();) {
        if (NamePasses(NameOf(found[i]), text, atStart, caseSensitive)) {
            ++i;
        } else {
            found.RemoveAt(i, 1);  // the next entry moves into place i and is tested next
        }
    }
    return true;
}

}  // namespace

// The file's list ---------------------------------------------------------------------------------------------------

bool Scene::SaveReferencedResources(File& file) {
    Array<ResourceRef> references;
    SearchReferencedResources(Object::kTypeAll, Resource::kTypeAll, references, false, true, true);
    file.BeginWriteSection();
    file << references.GetCount();
    for (u32 i = 0; i < references.GetCount(); ++i) {
        file << references[i].iType << Resource::WithoutImportPrefix(references[i].oName);
    }
    file.EndWriteSection();
    return !file.HasWriteError();
}

bool Scene::LoadReferencedResources(File& file, u8 version) {
    if (version < kFirstVersionWithReferencedResources) return true;
    bool whole = file.BeginReadSection();
    u32 count = 0;
    file >> count;
    // The count is checked against the section before room is made for it.
    if (whole && !file.HasReadError() && static_cast<u64>(count) * kResourceEntryMinBytes > file.GetReadableSize()) {
        Log::ErrorF(kLogCategoryLoadSave, "Scene '%s' lists %u resources, more than its file holds", oName.CStr(),
                    count);
        whole = false;
    }
    aPreloadPending.RemoveAll(false);
    ReleasePreloadedResources();
    if (whole && !file.HasReadError() && (count == 0 || aPreloadPending.Grow(count))) {
        for (u32 i = 0; i < count && !file.HasReadError(); ++i) {
            ResourceRef reference;
            file >> reference.iType >> reference.oName;
            if (!file.HasReadError()) aPreloadPending.Add(reference);
        }
    }
    file.EndReadSection();
    whole = whole && !file.HasReadError();
    // A list cut short preloads nothing rather than a part chosen by the damage.
    if (!whole) aPreloadPending.RemoveAll(true);
    return whole;
}

// Preloading --------------------------------------------------------------------------------------------------------

bool Scene::StartPreloading() {
    if (IsLoaded()) return false;
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kHighestPreloadVersion)) return false;
    const bool read = LoadReferencedResources(file, version);
    file.Close();
    return read;
}

float Scene::StepPreloading() {
    const u32 count = aPreloadPending.GetCount();
    if (count == 0) return GetPreloadingStatus();
    Kernel* kernel = Kernel::GetInstance();
    kernel->PushPackName(oName.TrimAfterLastSlash(false, true));
    const ResourceRef& entry = aPreloadPending[count - 1];
    const Resource::Type type = static_cast<Resource::Type>(entry.iType);
    bool ready = true;
    // Files of a single possible extension are read ahead on the file manager's thread; the others are read
    // when the factory loads them.
    if (ResourceFactory::IsKnownType(type) && ResourceFactory::GetTypeExtensionCount(type) == 1) {
        ready = IsPreloadedFileReady(type, entry.oName, kernel->GetPackName());
    }
    if (ready) {
        ResourceFactory* factory = kernel->pResourceFactory;
        Resource* resource = factory ? factory->GetResource(type, entry.oName) : nullptr;
        if (resource && aPreloadDone.Add(resource) == Array<Resource*>::kInvalidIndex) resource->Release();
        aPreloadPending.RemoveAt(count - 1, 1);
    }
    kernel->PopPackName();
    return GetPreloadingStatus();
}

bool Scene::IsPreloadedFileReady(Resource::Type type, const String& name, const String& packName) const {
    FileManager* files = Kernel::GetInstance()->GetFileManager();
    String path;
    // A name the factory would refuse is not fetched; the factory refuses it in its turn.
    if (!files || !ResourceFactory::BuildResourcePath(type, packName, name, nullptr, path)) return true;
    if (files->IsFilePreloading(path)) return false;
    const FileManager::FileEntry* preloaded = files->GetPreloadedFile(path);
    if (preloaded && !preloaded->bDone.load(std::memory_order_acquire)) return true;
    files->PreloadFile(path);
    return false;
}

void Scene::ReleasePreloadedResources() {
    for (u32 i = 0; i < aPreloadDone.GetCount(); ++i) aPreloadDone[i]->Release();
    aPreloadDone.RemoveAll(true);
}

void Scene::StopPreloading() {
    ReleasePreloadedResources();
    aPreloadPending.RemoveAll(true);
}

float Scene::GetPreloadingStatus() const {
    const u32 pending = aPreloadPending.GetCount();
    if (IsLoaded() || pending == 0) return 1.0f;
    const float done = static_cast<float>(aPreloadDone.GetCount());
    const float progress = done / (static_cast<float>(pending) + done);
    return progress < kMostProgressWhileRunning ? progress : kMostProgressWhileRunning;
}

// Searches ----------------------------------------------------------------------------------------------------------

bool Scene::SearchReferencedResources(u32 objectType, Resource::Type type, Array<ResourceRef>& references,
                                      bool onlyModified, bool skipModels, bool skipTerrain) const {
    bool found = false;
    SceneObjectIterator objects(const_cast<Scene*>(this), objectType);
    while (const Object* object = objects.GetNextObject()) {
        found |= object->SearchReferencedResources(type, references, onlyModified, skipModels);
    }
    if (pSoundManager) found |= pSoundManager->SearchReferencedResources(type, references, onlyModified);
    if (type == Resource::kTypeTexture || type == Resource::kTypeAll) {
        const GFXTexture* const textures[] = {pBackgroundTexture,      pSkyBoxTextureNegativeX, pSkyBoxTexturePositiveX,
                                              pSkyBoxTextureNegativeY, pSkyBoxTexturePositiveY, pSkyBoxTextureNegativeZ,
                                              pSkyBoxTexturePositiveZ};
        for (const GFXTexture* texture : textures) found |= ListSettingsTexture(texture, references, onlyModified);
    }
    if (pTerrain && !skipTerrain) found |= pTerrain->SearchReferencedResources(type, references, onlyModified, skipModels);
    return found;
}

bool Scene::SearchReferencedObjectModels(u32 objectType, Array<ObjectModel*>& models, bool skipObjects) const {
    bool found = false;
    if (!skipObjects) {
        SceneObjectIterator objects(const_cast<Scene*>(this), objectType);
        while (const Object* object = objects.GetNextObject()) {
            found |= object->SearchReferencedObjectModels(static_cast<Object::Type>(objectType), models);
        }
    }
    if (pTerrain) found |= pTerrain->SearchReferencedObjectModels(objectType, models);
    return found;
}

bool Scene::SearchReferencedResourcesWitchNameContains(u32 objectType, Resource::Type type, const String& text,
                                                       Array<ResourceRef>& references, bool caseSensitive) const {
    return SearchReferencedResources(objectType, type, references, false, false, false) &&
           FilterByName(references, text, false, caseSensitive);
}

bool Scene::SearchReferencedResourcesWitchNameBeginsWith(u32 objectType, Resource::Type type, const String& text,
                                                         Array<ResourceRef>& references, bool caseSensitive) const {
    return SearchReferencedResources(objectType, type, references, false, false, false) &&
           FilterByName(references, text, true, caseSensitive);
}

bool Scene::SearchReferencedObjectModelsWitchNameContains(u32 objectType, const String& text,
                                                          Array<ObjectModel*>& models, bool caseSensitive) const {
    return SearchReferencedObjectModels(objectType, models, false) && FilterByName(models, text, false, caseSensitive);
}

bool Scene::SearchReferencedObjectModelsWitchNameBeginsWith(u32 objectType, const String& text,
                                                            Array<ObjectModel*>& models, bool caseSensitive) const {
    return SearchReferencedObjectModels(objectType, models, false) && FilterByName(models, text, true, caseSensitive);
}

}  // namespace EngineCore
}  // namespace Veltane
