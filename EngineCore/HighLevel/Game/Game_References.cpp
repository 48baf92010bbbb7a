/*
 * Records names of extra resources and models, keeps chosen ones loaded, and collects what the
 * game refers to. The additional lists store names without loading anything, and their load and
 * save methods must treat the fields in the same order. The forced lists hold one counted
 * reference per entry, obtained from the factories and released when the forcing is lifted. The
 * searches walk the main models and the referenced scenes, append to the caller's list and join
 * the results of the parts into one answer.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Asks a scene for what its objects of every type refer to.
const u32 kEveryObjectType = 0x7FFFFFFF;
const char* const kInvalidReference = "Invalid file reference, discarding it";
const char* const kTruncatedResources = "Game file ends inside its additional resource references";
const char* const kTruncatedModels = "Game file ends inside its additional object model references";

// Returns the index of the first entry equal to `value`, or Array::kInvalidIndex.
template <class T>
u32 FindEqual(const Array<T>& list, const T& value) {
    for (u32 i = 0; i < list.GetCount(); ++i) {
        if (list[i] == value) return i;
    }
    return Array<T>::kInvalidIndex;
}

// Appends the reference unless an equal one is there; true when it was appended.
bool AddReferenceOnce(Array<ResourceRef>& references, const ResourceRef& reference) {
    if (FindEqual(references, reference) != Array<ResourceRef>::kInvalidIndex) return false;
    return references.Add(reference) != Array<ResourceRef>::kInvalidIndex;
}

// Appends the model unless it is there; true when it was appended.
bool AddModelOnce(Array<ObjectModel*>& models, ObjectModel* model) {
    if (FindEqual(models, model) != Array<ObjectModel*>::kInvalidIndex) return false;
    return models.Add(model) != Array<ObjectModel*>::kInvalidIndex;
}

// Releases every held element in order, then empties the list.
template <class T>
void ReleaseAll(Array<T*>& list) {
    for (u32 i = 0; i < list.GetCount(); ++i) list[i]->Release();
    list.RemoveAll(true);
}

}  // namespace

// ---------------------------------------------------------------------------
// Additional references

void Game::AddAdditionalResourceReference(Resource::Type type, const String& name) {
    AddReferenceOnce(aAdditionalResourceReferences, ResourceRef{static_cast<u8>(type), name});
}

void Game::RemoveAdditionalResourceReference(Resource::Type type, const String& name) {
    // A missing reference gives kInvalidIndex, which is passed on as it is: the range check in
    // RemoveAdditionalResourceReferenceAt is what turns it down.
    const u32 index = FindEqual(aAdditionalResourceReferences, ResourceRef{static_cast<u8>(type), name});
    RemoveAdditionalResourceReferenceAt(index);
}

void Game::RemoveAdditionalResourceReferenceAt(u32 index) {
    if (index >= aAdditionalResourceReferences.GetCount()) return;
    aAdditionalResourceReferences.RemoveAt(index, 1);
}

bool Game::HasAdditionalResourceReference(Resource::Type type, const String& name) const {
    return FindEqual(aAdditionalResourceReferences, ResourceRef{static_cast<u8>(type), name}) !=
           Array<ResourceRef>::kInvalidIndex;
}

void Game::AddAdditionalObjectModelReference(const String& name) {
    // Only the name is kept. The model is fetched when SearchReferencedResources needs it, so a
    // name with no model behind it is accepted here.
    if (!HasAdditionalObjectModelReference(name)) aAdditionalObjectModelReferences.Add(name);
}

void Game::RemoveAdditionalObjectModelReference(const String& name) {
    RemoveAdditionalObjectModelReferenceAt(FindEqual(aAdditionalObjectModelReferences, name));
}

void Game::RemoveAdditionalObjectModelReferenceAt(u32 index) {
    if (index >= aAdditionalObjectModelReferences.GetCount()) return;
    aAdditionalObjectModelReferences.RemoveAt(index, 1);
}

bool Game::HasAdditionalObjectModelReference(const String& name) const {
    return FindEqual(aAdditionalObjectModelReferences, name) != Array<String>::kInvalidIndex;
}

bool Game::LoadAdditionalResourcesReferences(File& file, u8 version) {
    // A file from before this section has nothing to read, so the list stays as it is and the load
    // counts as done.
    if (version < kAdditionalResourcesVersion) return true;
    u32 count = 0;
    file >> count;
    // The loaded list replaces the current one. Duplicates in the file collapse, so the result can
    // be shorter than the count.
    aAdditionalResourceReferences.RemoveAll(true);
    for (u32 i = 0; i < count; ++i) {
        u8 type = 0;
        String name;
        file >> type >> name;
        // The count comes from the file: a short file ends the loop instead of spinning through its count.
        if (file.HasReadError()) break;
        // The entry has been read in full by now, so skipping it leaves the file at the start of
        // the next one.
        if (name.IsEmpty()) {
            Log::Warning(kLogCategoryLoadSave, kInvalidReference);
            continue;
        }
        AddAdditionalResourceReference(static_cast<Resource::Type>(type), name);
    }
    // Catches a short read of the count as well as of an entry. References read before the break
    // stay in the list although the result is false.
    if (!file.HasReadError()) return true;
    Log::Error(kLogCategoryLoadSave, kTruncatedResources);
    return false;
}

bool Game::SaveAdditionalResourcesReferences(File& file) {
    // The count comes first, then a type byte and a name per entry, the order
    // LoadAdditionalResourcesReferences reads them in.
    file << aAdditionalResourceReferences.GetCount();
    for (u32 i = 0; i < aAdditionalResourceReferences.GetCount(); ++i)
        file << aAdditionalResourceReferences[i].iType << aAdditionalResourceReferences[i].oName;
    return true;
}

bool Game::LoadAdditionalModelsReferences(File& file, u8 version) {
    if (version < kAdditionalModelsVersion) return true;
    u32 count = 0;
    file >> count;
    aAdditionalObjectModelReferences.RemoveAll(true);
    // Same scheme as the resource section, without the type byte. With a count of 3 and data that
    // ends inside the second name, the first name is kept and the load returns false.
    for (u32 i = 0; i < count; ++i) {
        String name;
        file >> name;
        if (file.HasReadError()) break;
        if (name.IsEmpty()) {
            Log::Warning(kLogCategoryLoadSave, kInvalidReference);
            continue;
        }
        AddAdditionalObjectModelReference(name);
    }
    if (!file.HasReadError()) return true;
    Log::Error(kLogCategoryLoadSave, kTruncatedModels);
    return false;
}

bool Game::SaveAdditionalModelsReferences(File& file) {
    file << aAdditionalObjectModelReferences.GetCount();
    for (u32 i = 0; i < aAdditionalObjectModelReferences.GetCount(); ++i) file << aAdditionalObjectModelReferences[i];
    return true;
}

// ---------------------------------------------------------------------------
// Forced loading

void Game::ForceObjectModelToBeLoaded(const String& name, bool force) {
    // A model is listed at most once: forcing it again changes nothing, so a single call with
    // `force` false lifts it, however often it was forced.
    for (u32 i = 0; i < aForcedObjectModels.GetCount(); ++i) {
        if (!(aForcedObjectModels[i]->GetName() == name)) continue;
        if (!force) {
            aForcedObjectModels[i]->Release();
            aForcedObjectModels.RemoveAt(i, 1);
        }
        return;
    }
    if (!force) return;
    ObjectModelFactory* factory = Kernel::GetInstance()->pObjectModelFactory;
    ObjectModel* model = factory ? factory->GetObjectModel(name) : nullptr;
    // The list keeps the reference the factory handed out.
    if (model && aForcedObjectModels.Add(model) == Array<ObjectModel*>::kInvalidIndex) model->Release();
}

void Game::ForceResourceToBeLoaded(Resource::Type type, const String& name, bool force) {
    for (u32 i = 0; i < aForcedResources.GetCount(); ++i) {
        Resource* resource = aForcedResources[i];
        // Type and name must both match, since one name may serve resources of different types.
        if (resource->GetType() != type || !(resource->GetName() == name)) continue;
        if (!force) {
            resource->Release();
            aForcedResources.RemoveAt(i, 1);
        }
        return;
    }
    if (!force) return;
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    Resource* resource = factory ? factory->GetResource(type, name) : nullptr;
    if (resource && aForcedResources.Add(resource) == Array<Resource*>::kInvalidIndex) resource->Release();
}

void Game::RemoveAllObjectModelsForcedToBeLoaded() { ReleaseAll(aForcedObjectModels); }

void Game::RemoveAllResourcesForcedToBeLoaded() { ReleaseAll(aForcedResources); }

// ---------------------------------------------------------------------------
// Reference searches

bool Game::SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                     bool withEditionData) const {
    // Results are joined with |=, which does not short-circuit, so the later parts are searched
    // even after an earlier hit.
    bool found = false;
    const bool wantsAIModels = type == Resource::kTypeAIModel || type == Resource::kTypeAll;
    for (u32 i = 0; i < aMainAIModels.GetCount(); ++i) {
        const AIModel* model = aMainAIModels[i];
        // The `onlyModified` filter here covers the model's own name. Its references are searched
        // either way, since an unmodified model can refer to a modified resource.
        if (wantsAIModels && (!onlyModified || model->HasBeenModified()))
            found |= AddReferenceOnce(references, ResourceRef{static_cast<u8>(Resource::kTypeAIModel), model->GetName()});
        found |= model->SearchReferencedResources(type, references, onlyModified, withEditionData);
    }
    if (pMainObjectModel)
        found |= pMainObjectModel->SearchReferencedResources(type, references, onlyModified, withEditionData);
    if (pMainCameraModel)
        found |= pMainCameraModel->SearchReferencedResources(type, references, onlyModified, withEditionData);
    for (u32 i = 0; i < oReferencedScenes.GetCount(); ++i) {
        const Scene* scene = oReferencedScenes.GetValueAt(i).pScene;
        found |= scene->SearchReferencedResources(kEveryObjectType, type, references, onlyModified, withEditionData,
                                                  false);
    }
    ObjectModelFactory* factory = Kernel::GetInstance()->pObjectModelFactory;
    // Without a factory the loop does not run. These models are known by name only, so each is
    // obtained from the factory for the search and released straight after.
    for (u32 i = 0; factory && i < aAdditionalObjectModelReferences.GetCount(); ++i) {
        ObjectModel* model = factory->GetObjectModel(aAdditionalObjectModelReferences[i]);
        if (!model) continue;
        found |= model->SearchReferencedResources(type, references, onlyModified, withEditionData);
        model->Release();
    }
    return found;
}

// The list receives plain pointers: no reference is taken for the main models added here, so the
// caller may use them only while something else holds them.
bool Game::SearchReferencedObjectModels(Object::Type type, Array<ObjectModel*>& models, bool skipSceneObjects) const {
    bool found = false;
    // When both slots share one model it is listed once, though its references are then searched
    // twice.
    ObjectModel* const mainModels[] = {pMainObjectModel, pMainCameraModel};
    for (ObjectModel* model : mainModels) {
        if (!model) continue;
        // A model listed already still has its own references searched.
        const bool added = AddModelOnce(models, model);
        // Both calls run before their results are joined. Written inside the ||, the inner search
        // would be skipped whenever the model was newly added.
        const bool inner = model->SearchReferencedObjectModels(type, models);
        found |= added || inner;
    }
    for (u32 i = 0; i < oReferencedScenes.GetCount(); ++i)
        found |= oReferencedScenes.GetValueAt(i).pScene->SearchReferencedObjectModels(type, models, skipSceneObjects);
    return found;
}

}  // namespace EngineCore
}  // namespace Veltane
