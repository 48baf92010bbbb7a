#pragma once

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/Game/GameObjectsTestSupport.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace GameFileTest {

using namespace Veltane::EngineCore;
using FileManagerTestSupport::TempFolder;

// A work folder with a games folder, and the kernel's resource, scene, object model and game factories, as the
// client has them when it opens a game. AI models named in `aiModels` are registered, so game files can name them.
struct GameFileWorld {
    explicit GameFileWorld(std::vector<const char*> aiModels = {}) {
        Crc32::Init();
        sWork = oFolder / "work/";
        FileManagerTestSupport::WriteFile(sWork + GameFactory::kGamesFolder + ".keep", "");
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetWorkPath(String(sWork.c_str()));
        kernel->pResourceFactory = &oResources;
        kernel->pSceneFactory = &oScenes;
        kernel->pGameFactory = &oGames;
        for (const char* name : aiModels)
            aModels.push_back(oResources.CreatePersistantResource(Resource::kTypeAIModel, String(name)));
    }
    ~GameFileWorld() {
        oGames.RemoveAllGames();
        for (Resource* model : aModels) model->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = nullptr;
        kernel->pSceneFactory = nullptr;
        kernel->pGameFactory = nullptr;
        kernel->SetWorkPath(String());
    }

    // Returns the path of a game's file.
    std::string GamePath(const std::string& name) const { return sWork + GameFactory::kGamesFolder + name + ".gam"; }
    // Writes a game file: the header (magic as a string, version byte), then what `body` writes.
    bool WriteGame(const std::string& name, const char* magic, u8 version, const std::function<void(File&)>& body) {
        File file;
        if (!file.OpenForSave(GamePath(name).c_str(), true, 0)) return false;
        file << String(magic) << version;
        if (body) body(file);
        file.Close();
        return !file.HasWriteError();
    }

    TempFolder oFolder;
    std::string sWork;
    ResourceFactory oResources;
    SceneFactory oScenes;
    GameObjectsTest::ObjectFactories oObjects;
    GameFactory oGames;
    std::vector<Resource*> aModels;  // the test's own reference
};

// Every line the log writes while it lives, messages included, as "category text".
struct LogLines : ResourceTestSupport::LogRecorder {
    LogLines() : LogRecorder(true) {}
};

// Writes a body of the current version: at most one main AI model, no main object or camera model, at most one
// scene, no other references, no variables, the default options, no edition data, and the identifier.
inline void WriteMinimalBody(File& file, const char* aiModel, const char* scene, u32 identifier) {
    if (aiModel) file << 1u << String(aiModel);
    else file << 0u;
    file << String() << String();
    if (scene) file << 1u << String(scene) << 0u;
    else file << 0u;
    file << 0u << 0u;
    file.BeginWriteSection();
    file << 0u;
    file.EndWriteSection();
    file.BeginWriteSection();
    const u32 options[] = {1, 0, 0, 1, 2, 0, 0, 4, 1024, 1, 0, 0, 1};
    for (u32 value : options) file << value;
    file.EndWriteSection();
    file.BeginWriteSection();
    file.EndWriteSection();
    file << identifier;
}

}  // namespace GameFileTest
