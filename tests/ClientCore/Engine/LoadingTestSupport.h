#pragma once

#include <SDL.h>
#include <lua.hpp>

#include <cstdlib>
#include <string>

#include "ClientCore/Engine/ClientEngine.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace LoadingTest {

using namespace Veltane::EngineCore;
using FileManagerTestSupport::TempFolder;

// The byte code of a Lua text, as the player loads it beside a script.
inline std::string Compile(const std::string& text, const std::string& name) {
    lua_State* state = luaL_newstate();
    std::string bytes;
    if (luaL_loadbuffer(state, text.data(), text.size(), name.c_str()) == 0) {
        lua_dump(
            state,
            [](lua_State*, const void* data, size_t size, void* out) {
                static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
                return 0;
            },
            &bytes);
    }
    lua_close(state);
    return bytes;
}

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
                                 work + script + ".lub", Compile(FileManagerTestSupport::ReadFile(work + script + ".lua"),
                                                                 modelName + "_Handler_onEnterFrame"));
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

// The engine behind the exported functions, found as the kernel's pack-launch user data, which only it installs.
inline Veltane::ClientCore::ClientEngine* Engine() {
    return static_cast<Veltane::ClientCore::ClientEngine*>(Kernel::GetInstance()->oPackLaunch.pUser);
}

}  // namespace LoadingTest
