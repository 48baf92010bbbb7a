#pragma once

#include <cstdlib>
#include <string>

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/AI/AIStackTestSupport.h"

namespace LoadingTest {

using namespace Veltane::EngineCore;
using FileManagerTestSupport::TempFolder;

// Writes, with the engine's own savers in an editor kernel, a game whose user AI runs `onEnterFrame` on every
// frame, then packs its files with the pack builder into `pack`. No game is written for an empty game name.
// The kernel must not be started; it is left as it was found.
inline bool WriteGamePack(const std::string& pack, const std::string& gameName, const std::string& onEnterFrame) {
    // Pack entries are keyed by CRC-32, whose table the kernel makes when it starts.
    Crc32::Init();
    TempFolder source;
    const std::string work = source.Path() + "/";
    Kernel* kernel = Kernel::GetInstance();
    const Kernel::Mode oldMode = kernel->iMode;
    ResourceFactory resources;
    FileManager files;
    kernel->iMode = Kernel::kModeEditor;
    kernel->pResourceFactory = &resources;
    kernel->pFileManager = &files;
    kernel->SetWorkPath(String(work.c_str()));
    for (const char* folder : {"Games/", "Resources/Scripts/", "Resources/AIModels/"})
        FileManagerTestSupport::WriteFile(work + folder + ".keep", "");

    PakFile builder;
    builder.SetName("pack");
    // A pack without game still holds a file.
    bool written = builder.AddFile("Games/.keep", false);
    if (!gameName.empty()) {
        const std::string modelName = gameName + "AI";
        AIModel* model = static_cast<AIModel*>(
            resources.CreatePersistantResource(Resource::kTypeAIModel, String(modelName.c_str())));
        written = model && model->AddHandler(String("onEnterFrame"), String(""), false, String(""),
                                             String(onEnterFrame.c_str())) &&
                  model->Save();
        const std::string script = "Resources/Scripts/" + modelName + "_Handler_onEnterFrame";
        written = written && FileManagerTestSupport::WriteFile(
                                 work + script + ".lub", AIStackTest::Compile(FileManagerTestSupport::ReadFile(work + script + ".lua"),
                                                                 (modelName + "_Handler_onEnterFrame").c_str()));
        Game* game = new Game;
        game->oName = gameName.c_str();
        written = written && game->AddPlayerMainAIModel(model) && game->Save();
        game->Release();
        if (model) model->Release();
        for (const std::string& file : {"Games/" + gameName + ".gam", "Resources/AIModels/" + modelName + ".aim",
                                        script + ".lua", script + ".lub"})
            written = written && builder.AddFile(file.c_str(), false);
    }
    const std::string folder = pack.substr(0, pack.rfind('/'));
    written = written && builder.BuildPakFile(String(), String(folder.c_str()), false, false);
    written = written && std::rename((folder + "/pack.zvk").c_str(), pack.c_str()) == 0;

    kernel->SetWorkPath(String());
    kernel->pResourceFactory = nullptr;
    kernel->pFileManager = nullptr;
    kernel->iMode = oldMode;
    return written;
}

}  // namespace LoadingTest
