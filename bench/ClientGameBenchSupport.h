#pragma once
// A client engine running a main game, for the benchmarks of the client's
// per-frame work: the game "Bench" is written with the game's saver in an
// editor kernel, packed, and loaded by a client drawing on an offscreen EGL
// surface, its user standing in an empty scene.

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "ClientCore/Engine/ClientEngine.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace ClientGameBench {

using namespace Veltane::EngineCore;
using Veltane::ClientCore::ClientEngine;

const int kMaxLoadingFrames = 20;

// Writes the game "Bench" with the game's saver in an editor kernel and packs it into folder/bench.zvk.
inline bool WritePack(const std::string& folder) {
    Crc32::Init();
    const std::string work = folder + "/source/";
    mkdir(work.c_str(), 0755);
    mkdir((work + "Games").c_str(), 0755);
    Kernel* kernel = Kernel::GetInstance();
    const Kernel::Mode mode = kernel->iMode;
    ResourceFactory resources;
    kernel->iMode = Kernel::kModeEditor;
    kernel->pResourceFactory = &resources;
    kernel->SetWorkPath(String(work.c_str()));
    Game* game = new Game;
    game->oName = "Bench";
    bool written = game->Save();
    game->Release();
    PakFile builder;
    builder.SetName("bench");
    written = written && builder.AddFile("Games/Bench.gam", false) &&
              builder.BuildPakFile(String(), String(folder.c_str()), false, false);
    kernel->SetWorkPath(String());
    kernel->pResourceFactory = nullptr;
    kernel->iMode = mode;
    return written;
}

// A new client of that type, started on an offscreen surface, with the
// main game of the pack running in an empty scene; null when it could not get there. One per program.
inline ClientEngine* StartClient(s32 clientType) {
    char pattern[] = "/tmp/bench-client-game-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    if (!WritePack(folder)) return nullptr;

    ClientEngine* client = new ClientEngine;
    if (!client->Init()) return nullptr;
    client->SetClientType(clientType);
    void* window = GFXDeviceGL_EGL::GetHeadlessWindow();
    client->SetGraphicContainer(window, 0, 0, 64, 64);
    client->RunOneFrame();  // starts loading: without a loading pack, the main pack is awaited
    const String pack = String("file://") + String((folder + "/bench.zvk").c_str());
    Kernel* kernel = Kernel::GetInstance();
    kernel->Install(pack);
    kernel->Launch(pack, String("none"));
    for (int frame = 0; frame < kMaxLoadingFrames && client->GetState() != ClientEngine::kStateMainGame; ++frame)
        client->RunOneFrame();
    Game* game = client->GetGame();
    if (client->GetState() != ClientEngine::kStateMainGame || !game) return nullptr;
    game->SetMinFrameTime(0.0f);
    Scene* scene = new Scene;
    game->SetCurrentPlayerScene(scene);
    scene->Release();
    // The first frames make what the drawing keeps.
    for (int frame = 0; frame < kMaxLoadingFrames; ++frame) client->RunOneFrame();
    return client;
}

}  // namespace ClientGameBench
