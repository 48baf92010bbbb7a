#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The file version from which each item of the body is present.
const u8 kFirstVersionWithAmbient = 2;
const u8 kFirstVersionWithBackground = 3;
const u8 kFirstVersionWithShadowAmbient = 4;
const u8 kLastVersionEndingAfterObjects = 5;  // these files go straight from the objects to the edition data
const u8 kFirstVersionWithActiveCamera = 6;
const u8 kFirstVersionWithObjectList = 7;     // older files hold seven lists, one per kind
const u8 kFirstVersionWithNavigation = 8;
const u8 kFirstVersionWithSound = 9;
const u8 kFirstVersionWithVisibility = 10;
const u8 kFirstVersionWithTags = 12;
const u8 kFirstVersionWithBloom = 13;
const u8 kFirstVersionWithLightmaps = 16;
const u8 kFirstVersionWithLevels = 17;  // and saturation
const u8 kFirstVersionWithTerrain = 18;
const u8 kFirstVersionWithSkyBox = 19;
const u8 kFirstVersionWithMonochrome = 20;
const u8 kFirstVersionWithSectors = 22;
const u8 kFirstVersionWithReferencedResources = 24;
const u8 kFirstVersionWithPostEffectsOfDepth = 29;  // SSAO and depth outline
const u8 kFirstVersionWithOcean = 31;
const u8 kFirstVersionWithContrast = 32;

// Files of this version or older are converted when they are read.
const u8 kLastVersionToConvert = 6;
// The active camera field when there is none.
const u32 kNoActiveCamera = 0xFFFFFFFFu;
// Memory a scene file is built in before it is written out; the file halves it when it cannot be had.
const u32 kSaveReserve = 0x4000000;
// The fewest bytes one entry of a list takes in the file: an object's section size; a tag's name size and
// object ID.
const u32 kObjectEntryMinBytes = 4;
const u32 kTagEntryMinBytes = 8;

// The seven object lists of files older than version 7, in file order.
const u32 kOldObjectLists[] = {Object::kTypeGroup, 0, Object::kTypeCamera, Object::kTypeShape,
                               Object::kTypeLight, Object::kTypeSfx, Object::kTypeSensor};

// Returns whether `count` entries of at least `entryBytes` bytes each can lie in what the open section (or the
// file) still holds; logs the refusal. A count is checked before anything is made for it, so that a damaged
// count cannot ask for more memory than the file could ever describe.
bool CountFits(const File& file, u32 count, u32 entryBytes, const char* what, const String& sceneName) {
    if (static_cast<u64>(count) * entryBytes <= file.GetReadableSize()) return true;
    Log::ErrorF(kLogCategoryLoadSave, "Scene '%s' lists %u %s, more than its file holds", sceneName.CStr(), count,
                what);
    return false;
}

// Reads a manager's section: the manager takes its content, whatever it leaves is skipped. A scene saved without
// the manager holds an empty section, which gives the manager nothing to read.
template <class Manager>
bool ReadManagerSection(File& file, Manager* manager) {
    file.BeginReadSection();
    if (manager && file.GetCurrentSectionSize()) manager->Load(file);
    file.EndReadSection();
    return !file.HasReadError();
}

// Writes a manager's section, empty without the manager.
template <class Manager>
bool WriteManagerSection(File& file, Manager* manager) {
    file.BeginWriteSection();
    if (manager) manager->Save(file);
    file.EndWriteSection();
    return !file.HasWriteError();
}

// Returns whether a scene name may be joined to the scene folders; logs the refusal.
bool IsSafeSceneName(const String& name) {
    // Scene names come from game files and scripts: the file they name must stay inside the work path.
    if (FileUtils::StaysInsideFolder(name.CStr())) return true;
    Log::ErrorF(kLogCategoryLoadSave, "Refused scene name '%s': it leaves the scenes folder", name.CStr());
    return false;
}

const String& ScenesFolder() {
    static const String folder(SceneFactory::kScenesFolder);
    const SceneFactory* factory = Scene::GetFactory();
    return factory ? factory->GetFolder() : folder;
}

// Returns the folder part of a scene name, up to and including its last "/"; empty without one.
String FolderOf(const String& name) { return name.TrimAfterLastSlash(false, true); }

}  // namespace

// Factory links ----------------------------------------------------------------------------------------------------

SceneFactory* Scene::GetFactory() { return Kernel::GetInstance()->pSceneFactory; }

bool Scene::SetPersistant(const String& name) {
    SceneFactory* factory = GetFactory();
    return factory && factory->SetScenePersistant(this, name);
}

// Opening -----------------------------------------------------------------------------------------------------------

bool Scene::OpenForLoadAndCheckHeader(File& file, u8& version, u8 highestVersion) {
    if (oName.IsEmpty()) {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a scene file an empty file name");
        return false;
    }
    if (!IsSafeSceneName(oName)) return false;
    // A scene in a folder keeps its files in that folder's own scene folder.
    String folder, fileName;
    if (!oName.SplitAfterLastSlash(folder, fileName, false)) fileName = oName;
    String path = Kernel::GetInstance()->GetWorkPath();
    path += folder;
    path += ScenesFolder();
    path += fileName;
    path += ".";
    path += kFileExtension;
    if (!file.OpenForLoad(path.CStr(), true, "", false, nullptr, false)) return false;
    u8 kind = 0;
    if (!Resource::ReadFileHeader(file, kind, version)) {
        Log::WarningF(kLogCategoryLoadSave, "Trying to load scene file '%s' with a bad magic number", path.CStr());
        file.Close();
        return false;
    }
    iFileKind = kind;
    if (version > highestVersion) {
        Log::WarningF(kLogCategoryLoadSave, "Trying to load file '%s' which has been saved in a more recent format...",
                      path.CStr());
    }
    return true;
}

// Loading -----------------------------------------------------------------------------------------------------------

bool Scene::Load() {
    if (IsLoaded()) {
        Log::Warning(kLogCategoryLoadSave, "Scene already loaded...");
        return true;
    }
    Clear();
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    if (!Load(file, version)) {
        // Half a scene would run with objects missing and references dangling: none is better.
        Log::ErrorF(kLogCategoryLoadSave, "Scene file of scene '%s' is damaged or cut short", oName.CStr());
        file.Close();
        Clear();
        return false;
    }
    file.Close();
    if (pEditionManager) pEditionManager->RebuildObjectSelectionFromScene();
    UpdateAllObjects();
    SectorizeWhenWithoutSectors();
    Reinit();
    Log::MessageF(kLogCategoryLoadSave, "Scene '%s' loaded ( %d objects )", oName.CStr(), CountNonTemporaryObjects());
    iFlags |= kFlagLoaded;
    // The player writes nothing but its caches and its players' files: old files are converted only when edited.
    if (version <= kLastVersionToConvert && Kernel::GetInstance()->GetMode() == Kernel::kModeEditor) Save();
    iFlags &= ~static_cast<u32>(kFlagModified);
    StopPreloading();
    return true;
}

bool Scene::Reload() {
    iFlags &= ~static_cast<u32>(kFlagLoaded);
    return Load();
}

bool Scene::HasUsableSectorTree() const {
    if (pSectorManager->GetSectorCount() == 0) return false;
    // A root flat along any axis files nothing: the file brought no usable tree.
    const Box& root = pSectorManager->GetSector(0).oBox;
    return root.max.x != root.min.x && root.max.y != root.min.y && root.max.z != root.min.z;
}

void Scene::SectorizeWhenWithoutSectors() {
    if (!pSectorManager || HasUsableSectorTree()) return;
    Log::MessageF(kLogCategoryLoadSave, "Sectorizing scene '%s'", oName.CStr());
    if (!pSectorManager->Sectorize()) {
        Log::WarningF(kLogCategoryLoadSave, "Scene '%s' sectorization failed", oName.CStr());
    }
}

int Scene::CountNonTemporaryObjects() const {
    return static_cast<int>(oObjects.GetCount() - SearchTemporaryObjectCount(Object::kTypeAll));
}

bool Scene::Load(File& file, u8 version) {
    // Resource names in the file are relative to the scene's folder.
    Kernel* kernel = Kernel::GetInstance();
    kernel->PushPackName(FolderOf(oName));
    const bool read = LoadBody(file, version);
    kernel->PopPackName();
    return read && !file.HasReadError();
}

bool Scene::LoadBody(File& file, u8 version) {
    if (!SkipReferencedResources(file, version) || !LoadRenderSettings(file, version)) return false;
    if (version >= kFirstVersionWithObjectList) {
        if (!LoadObjects(file, version)) return false;
    } else {
        for (u32 type : kOldObjectLists) {
            if (!LoadObjects(type, file, version)) return false;
        }
        if (version <= kLastVersionEndingAfterObjects) return LoadEditionData(file, version);
    }
    if (version >= kFirstVersionWithActiveCamera) LoadActiveCamera(file);
    if (version >= kFirstVersionWithTags && !LoadObjectTags(file, version)) return false;
    return LoadManagerSections(file, version) && LoadEditionData(file, version);
}

bool Scene::LoadRenderSettings(File& file, u8 version) {
    if (version >= kFirstVersionWithVisibility) LoadVisibilitySettings(file, version);
    LoadFogSettings(file, version);
    if (version >= kFirstVersionWithLevels) {
        LoadLevelsSettings(file, version);
        LoadSaturationSettings(file, version);
    }
    if (version >= kFirstVersionWithContrast) LoadContrastSettings(file, version);
    if (version >= kFirstVersionWithBloom) LoadBloomSettings(file, version);
    if (version >= kFirstVersionWithMonochrome) LoadMonochromeSettings(file, version);
    if (version >= kFirstVersionWithPostEffectsOfDepth) {
        LoadSSAOSettings(file, version);
        LoadDepthOutlineSettings(file, version);
    }
    if (version >= kFirstVersionWithAmbient) LoadAmbientSettings(file, version);
    if (version >= kFirstVersionWithBackground) LoadBackgroundSettings(file, version);
    if (version >= kFirstVersionWithSkyBox) LoadSkyBoxSettings(file, version);
    if (version >= kFirstVersionWithOcean) LoadOceanSettings(file, version);
    if (version >= kFirstVersionWithShadowAmbient) LoadShadowSettings(file, version);
    return !file.HasReadError();
}

bool Scene::LoadManagerSections(File& file, u8 version) {
    if (version >= kFirstVersionWithNavigation) LoadNavigationData(file, version);
    if (version >= kFirstVersionWithSound) LoadSoundData(file, version);
    if (version >= kFirstVersionWithLightmaps) LoadLightmapData(file, version);
    if (version >= kFirstVersionWithTerrain) LoadTerrainData(file, version);
    if (version >= kFirstVersionWithSectors) LoadSectoringData(file, version);
    return !file.HasReadError();
}

bool Scene::SkipReferencedResources(File& file, u8 version) {
    if (version < kFirstVersionWithReferencedResources) return true;
    file.BeginReadSection();
    file.EndReadSection();
    return !file.HasReadError();
}

Object* Scene::ReadObjectSection(File& file, bool& whole) {
    whole = file.BeginReadSection();
    Object* object = nullptr;
    if (whole && file.GetCurrentSectionSize() != 0) {
        ObjectFactory* factory = Object::GetFactory();
        object = factory ? factory->CreateObject(0u, 0u) : nullptr;
        if (object && !object->Load(file)) {
            object->Release();
            object = nullptr;
            whole = false;
        }
    }
    file.EndReadSection();
    return object;
}

bool Scene::IsInScene(const Object* object) const { return object && GetObject(object->GetID()) == object; }

bool Scene::LoadObjects(File& file, u8) {
    u32 count = 0;
    file >> count;
    if (file.HasReadError() || !CountFits(file, count, kObjectEntryMinBytes, "objects", oName)) return false;
    Array<Object*> setAside;
    bool whole = true;
    for (u32 i = 0; i < count && whole; ++i) {
        Object* object = ReadObjectSection(file, whole);
        if (!object) continue;
        // A group refused for one of its children is in the scene all the same.
        if (AddObject(object, false) || IsInScene(object) || setAside.Add(object) == Array<Object*>::kInvalidIndex) {
            object->Release();
        }
    }
    ComputeNextValidObjectID();
    // Objects whose ID was taken get one that no object of the file uses; runtime objects keep theirs and stay out.
    for (u32 i = 0; i < setAside.GetCount(); ++i) {
        Object* object = setAside[i];
        AddObject(object, (object->GetID() & kRuntimeObjectIDBit) == 0);
        Log::WarningF(kLogCategoryLoadSave, "Changed ID of object '%s' to %#.8x", object->GetEditionName(),
                      object->GetID());
        object->Release();
    }
    return whole;
}

bool Scene::LoadObjects(u32, File& file, u8) {
    u32 count = 0;
    file >> count;
    if (file.HasReadError() || !CountFits(file, count, kObjectEntryMinBytes, "objects", oName)) return false;
    bool whole = true;
    for (u32 i = 0; i < count && whole; ++i) {
        Object* object = ReadObjectSection(file, whole);
        if (!object) continue;
        if (!AddObject(object, false) && !IsInScene(object)) {
            AddObject(object, (object->GetID() & kRuntimeObjectIDBit) == 0);
            Log::WarningF(kLogCategoryLoadSave, "Changed ID of object '%s'", object->GetEditionName());
        }
        object->Release();
    }
    ComputeNextValidObjectID();
    return whole;
}

void Scene::LoadActiveCamera(File& file) {
    u32 id = kNoActiveCamera;
    file >> id;
    SetActiveCamera(nullptr);
    if (id == kNoActiveCamera) return;
    // Any other object would leave the frame without a frustum: the scene then simply has no camera.
    Object* camera = GetObject(id);
    if (camera && camera->IsKindOf(Object::kTypeCamera)) {
        SetActiveCamera(camera);
    } else if (camera) {
        Log::WarningF(kLogCategoryLoadSave, "Scene '%s' names object %#.8x, not a camera, as its active camera",
                      oName.CStr(), id);
    }
}

bool Scene::LoadObjectTags(File& file, u8) {
    bool whole = file.BeginReadSection();
    u32 count = 0;
    file >> count;
    whole = whole && !file.HasReadError() && CountFits(file, count, kTagEntryMinBytes, "tags", oName);
    for (u32 i = 0; i < count && whole; ++i) {
        String tag;
        u32 id = 0;
        file >> tag >> id;
        whole = !file.HasReadError();
        if (whole) AddObjectTag(tag, id);
    }
    file.EndReadSection();
    return whole;
}

bool Scene::LoadNavigationData(File& file, u8) { return ReadManagerSection(file, pNavigationManager); }

bool Scene::LoadSoundData(File& file, u8) { return ReadManagerSection(file, pSoundManager); }

bool Scene::LoadLightmapData(File& file, u8) { return ReadManagerSection(file, pLightmapManager); }

bool Scene::LoadTerrainData(File& file, u8) {
    file.BeginReadSection();
    if (file.GetCurrentSectionSize() != 0 && CreateTerrain()) pTerrain->Load(file);
    file.EndReadSection();
    return !file.HasReadError();
}

bool Scene::LoadSectoringData(File& file, u8 version) {
    file.BeginReadSection();
    if (pSectorManager && file.GetCurrentSectionSize()) pSectorManager->Load(file, version);
    file.EndReadSection();
    return !file.HasReadError();
}

bool Scene::LoadEditionData(File& file, u8) {
    file.BeginReadSection();
    if (file.GetCurrentSectionSize() == 0) {
        Log::Message(kLogCategoryLoadSave, "No edition data found");
    } else if (pEditionManager) {
        pEditionManager->Load(file);
    }
    file.EndReadSection();
    return !file.HasReadError();
}

bool Scene::CreateTerrain() {
    DestroyTerrain();
    pTerrain = new Terrain;
    if (pTerrain) pTerrain->SetScene(this);
    return pTerrain != nullptr;
}

void Scene::DestroyTerrain() {
    delete pTerrain;
    pTerrain = nullptr;
}

// Saving ------------------------------------------------------------------------------------------------------------

bool Scene::Save() {
    if (oName.IsEmpty()) {
        Log::Warning(kLogCategoryLoadSave, "Trying to save a scene file an empty file name");
        return false;
    }
    if (!CheckIntegrity(true)) {
        Log::ErrorF(kLogCategoryLoadSave, "Integrity check failed on scene '%s'", oName.CStr());
        return false;
    }
    if (!IsSafeSceneName(oName)) return false;
    String path = Kernel::GetInstance()->GetWorkPath();
    path += ScenesFolder();
    path += oName;
    path += ".";
    path += kFileExtension;
    File file;
    if (!file.OpenForSave(path.CStr(), true, kSaveReserve)) return false;
    Resource::WriteFileHeader(file, iFileKind, kFileVersion);
    const bool saved = Save(file);
    file.Close();
    if (!saved || file.HasWriteError()) {
        Log::ErrorF(kLogCategoryLoadSave, "Could not write scene file '%s'", path.CStr());
        return false;
    }
    iFlags &= ~static_cast<u32>(kFlagModified);
    Log::MessageF(kLogCategoryLoadSave, "Saved scene '%s' ( %d objects )", oName.CStr(), CountNonTemporaryObjects());
    return true;
}

bool Scene::Save(File& file) {
    SaveReferencedResources(file);
    SaveVisibilitySettings(file);
    SaveFogSettings(file);
    SaveLevelsSettings(file);
    SaveSaturationSettings(file);
    SaveContrastSettings(file);
    SaveBloomSettings(file);
    SaveMonochromeSettings(file);
    SaveSSAOSettings(file);
    SaveDepthOutlineSettings(file);
    SaveAmbientSettings(file);
    SaveBackgroundSettings(file);
    SaveSkyBoxSettings(file);
    SaveOceanSettings(file);
    SaveShadowSettings(file);
    const bool objectsSaved = SaveObjects(file);
    file << (pActiveCamera ? pActiveCamera->GetID() : kNoActiveCamera);
    SaveObjectTags(file);
    SaveNavigationData(file);
    SaveSoundData(file);
    SaveLightmapData(file);
    // A terrain whose counts do not fit its record makes the whole file unsound, as a lost object does.
    const bool terrainSaved = SaveTerrainData(file);
    SaveSectoringData(file);
    SaveEditionData(file);
    return objectsSaved && terrainSaved && !file.HasWriteError();
}

bool Scene::SaveObjects(File& file) {
    file << SearchSaveableObjectCount(Object::kTypeAll);
    // The same test as the count's, so that the count always matches the sections that follow.
    bool saved = true;
    for (u32 i = 0; i < oObjects.GetCount(); ++i) {
        Object* object = oObjects.GetValueAt(i);
        if (!IsSaveable(*object)) continue;
        file.BeginWriteSection();
        // The sections still follow the count, but a record written in part makes the whole file unsound.
        saved = object->Save(file) && saved;
        file.EndWriteSection();
    }
    return saved && !file.HasWriteError();
}

bool Scene::SaveObjectTags(File& file) {
    file.BeginWriteSection();
    file << oTagObjects.GetCount();
    for (u32 i = 0; i < oTagObjects.GetCount(); ++i) file << oTagObjects.GetKeyAt(i) << oTagObjects.GetValueAt(i)->GetID();
    file.EndWriteSection();
    return !file.HasWriteError();
}

bool Scene::SaveNavigationData(File& file) { return WriteManagerSection(file, pNavigationManager); }

bool Scene::SaveSoundData(File& file) { return WriteManagerSection(file, pSoundManager); }

bool Scene::SaveLightmapData(File& file) { return WriteManagerSection(file, pLightmapManager); }

bool Scene::SaveTerrainData(File& file) {
    file.BeginWriteSection();
    const bool saved = !pTerrain || pTerrain->Save(file);
    file.EndWriteSection();
    return saved && !file.HasWriteError();
}

bool Scene::SaveSectoringData(File& file) { return WriteManagerSection(file, pSectorManager); }

bool Scene::SaveEditionData(File& file) { return WriteManagerSection(file, pEditionManager); }

}  // namespace EngineCore
}  // namespace Veltane
