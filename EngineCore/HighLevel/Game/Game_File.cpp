// The game file: what a game is made of, read when the game is loaded and
// written back by the editor; the pack the game was opened from.

#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Room reserved for a game file being written; it grows past this when it must.
const u32 kSaveReserve = 0x100000;

}  // namespace

bool Game::BuildFilePath(String& path) const {
    // Game names come from packs, start-up files and scripts: joined to the games folder they must stay in it.
    if (!FileUtils::StaysInsideFolder(oName.CStr())) {
        Log::ErrorF(kLogCategoryLoadSave, "Refused game name '%s': it leaves the games folder", oName.CStr());
        return false;
    }
    path = Kernel::GetInstance()->GetWorkPath();
    path += GameFactory::kGamesFolder;
    path += oName;
    path += ".";
    path += kGameFileExtension;
    return true;
}

bool Game::Load() {
    if (oName.IsEmpty()) {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a game file an empty file name");
        return false;
    }
    String path;
    if (!BuildFilePath(path)) return false;
    File file;
    if (!file.OpenForLoad(path.CStr(), true, " ", true, nullptr, false)) {
        Log::WarningF(kLogCategoryLoadSave, "Cannot open %s", path.CStr());
        return false;
    }
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(file, kind, version)) {
        Log::WarningF(kLogCategoryLoadSave, "Trying to load game file '%s' with a bad magic number", path.CStr());
        return false;
    }
    iHeaderKind = kind;
    if (version > kGameFileVersion) {
        Log::WarningF(kLogCategoryLoadSave,
                      "Trying to load file '%s' which has been saved in a more recent format...", path.CStr());
    }
    if (!Load(file, version)) {
        Log::ErrorF(kLogCategoryLoadSave, "Game file '%s' is damaged or cut short", path.CStr());
        return false;
    }
    file.Close();
    Log::MessageF(kLogCategoryLoadSave, "Loaded game '%s'", oName.CStr());
    return true;
}

bool Game::Load(File& file, u8 version) {
    LoadMainModels(file, version);
    bool whole = LoadReferencedScenes(file, version);
    whole = LoadAdditionalResourcesReferences(file, version) && whole;
    whole = LoadAdditionalModelsReferences(file, version) && whole;
    whole = LoadPlayerInitialEnvironment(file, version) && whole;
    LoadOptionsData(file, version);
    LoadEditionData(file, version);
    if (version >= kGameIdentifierVersion) file >> iGameIdentifier;
    // Every reader stops at the end of the data: a file cut short leaves a game missing what was cut.
    return whole && !file.HasReadError();
}

void Game::LoadMainModels(File& file, u8 version) {
    u32 count = 1;
    if (version >= kMainAIModelCountVersion) file >> count;
    ResourceFactory* resources = Kernel::GetInstance()->pResourceFactory;
    // Each name holds at least its length: a count the data cannot hold ends with the data.
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) {
        String name;
        file >> name;
        if (name.IsEmpty() || file.HasReadError() || !resources) continue;
        Resource* model = resources->GetResource(Resource::kTypeAIModel, name);
        if (!model) continue;
        AddPlayerMainAIModel(static_cast<AIModel*>(model));
        model->Release();
    }
    if (version <= kLastLegacyStringVersion) {
        String legacy;
        file >> legacy;
    }
    if (version < kMainModelsVersion) return;
    String objectName;
    String cameraName;
    file >> objectName;
    if (LoadMainObjectModel(objectName, pMainObjectModel)) {
        Log::Warning(kLogCategoryLoadSave,
                     "Detected use of a user main object model : this is a deprecated feature, please recreate your "
                     "game");
    }
    file >> cameraName;
    LoadMainObjectModel(cameraName, pMainCameraModel);
}

bool Game::LoadMainObjectModel(const String& name, ObjectModel*& slot) {
    ObjectModelFactory* factory = Kernel::GetInstance()->pObjectModelFactory;
    if (name.IsEmpty() || !factory) return false;
    // The name is relative to the pack being loaded, like every name a loader reads.
    String fullName(Kernel::GetInstance()->GetPackName());
    fullName += name;
    ObjectModel* model = factory->GetObjectModel(fullName);
    if (!model) return false;
    ReplaceObjectModel(slot, model);
    model->Release();
    return true;
}

bool Game::Save() {
    if (oName.IsEmpty()) {
        Log::Warning(kLogCategoryLoadSave, "Trying to save a Game file an empty file name");
        return false;
    }
    String path;
    if (!BuildFilePath(path)) return false;
    File file;
    if (!file.OpenForSave(path.CStr(), true, kSaveReserve)) return false;
    Resource::WriteFileHeader(file, iHeaderKind, kGameFileVersion);
    const bool result = Save(file);
    file.Close();
    // A file that did not reach the disk whole is no saved game.
    if (file.HasWriteError()) {
        Log::ErrorF(kLogCategoryLoadSave, "Could not write game file '%s'", path.CStr());
        return false;
    }
    return result;
}

bool Game::Save(File& file) {
    file << aMainAIModels.GetCount();
    for (u32 i = 0; i < aMainAIModels.GetCount(); ++i) file << aMainAIModels[i]->GetNameForSave();
    file << (pMainObjectModel ? pMainObjectModel->GetName() : String());
    file << (pMainCameraModel ? pMainCameraModel->GetName() : String());
    SaveReferencedScenes(file);
    SaveAdditionalResourcesReferences(file);
    SaveAdditionalModelsReferences(file);
    SavePlayerInitialEnvironment(file);
    SaveOptionsData(file);
    // The section is written even without edition data (empty then), so that readers always find it.
    SaveEditionData(file);
    file << iGameIdentifier;
    return true;
}

bool Game::Reload() {
    StopOverlayMovie();
    DropPlayersAndRuntimeContent();
    ReleaseMadeOfContent();
    return Load();
}

void Game::SetPackPath(const String& path) {
    oPackPath = path;
    const u32 slash = path.FindLastOf("/", 0, String::kNotFound, true);
    oPackFolder = slash == String::kNotFound ? String("/") : path.Left(slash + 1);
}

}  // namespace EngineCore
}  // namespace Veltane
