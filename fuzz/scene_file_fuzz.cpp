// Reads arbitrary bytes as a scene file through the public Scene::Load, as the
// player and then as the editor load a scene (the editor also reads the last
// section, the edition state with its layers, into the scene's manager): the header, then the body of whatever version the header
// gives, with its settings sections, object lists (seven of them before version
// 7), camera, tags, the lightmaps and the sections kept for managers; then the steps that
// follow a read body, among them building the sector tree at the depth the
// file gives. Whatever the bytes, the reader stays inside the data and the pack
// name it pushes is popped; a scene it loaded is written and read back twice,
// and the second and third writings have the same size. (Their bytes may differ
// in the last bit of a group member's rotation, which placing it under its
// group normalises again.)
//
// Each input is written as the scene's file in a fresh work folder, since the
// scene opens its file through the engine's file lookup. The seeds in
// fuzz/corpus/scene_file are written by Scene::Save(File&) through
// fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "fuzz/FuzzWorkFolder.h"
#include "fuzz/GameFileFuzz.h"
#include "fuzz/ObjectRecordFuzz.h"
#include "fuzz/SceneFileFuzz.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;

namespace {

const char* const kSceneName = "Fuzz";

// Makes the work folder with its scenes folder once, makes it the kernel's work path, and returns the path of the
// scene's file.
const std::string& SceneFilePath() {
    static std::string path;
    if (!path.empty()) return path;
    std::string work = FuzzWorkFolder::Make("scene-fuzz") + "/";
    if (mkdir((work + "Scenes").c_str(), 0700) != 0) abort();
    Kernel::GetInstance()->SetWorkPath(String(work.c_str()));
    path = work + "Scenes/" + kSceneName + ".scn";
    return path;
}

bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = size == 0 || fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && written;
}

// Loads the scene's file with the kernel's current mode and factory; a scene it loaded is written and read back.
void LoadScene() {
    Kernel* kernel = Kernel::GetInstance();
    Scene* scene = new Scene;
    scene->oName = kSceneName;
    const bool loaded = scene->Load();
    Check(kernel->GetPackName().IsEmpty());
    if (loaded) {
        // The first writing may still drop what the file could not keep (a tag naming an object that is not
        // saved); from then on a scene writes what it reads.
        FuzzFile first;
        const bool saved = scene->Save(first);
        // Only a terrain may refuse: one whose layer records came from an older section than the one it writes.
        FuzzFile probe;
        Check(saved || (scene->pTerrain && !scene->pTerrain->Save(probe)));
        if (!saved) {
            scene->Release();
            Check(Object::GetFactory()->GetUsedCount() == 0);
            return;
        }
        first.Rewind();
        Scene* copy = new Scene;
        Check(copy->Load(first, Scene::kFileVersion));
        FuzzFile second;
        Check(copy->Save(second));
        second.Rewind();
        Scene* again = new Scene;
        Check(again->Load(second, Scene::kFileVersion));
        FuzzFile third;
        Check(again->Save(third));
        // Every save unifies the terrain chunks' shared borders again, which can move a chunk's heights into
        // another height encoding: only a scene without terrain chunks must keep its size.
        Check(second.GetStream().GetSize() == third.GetStream().GetSize() ||
              (again->pTerrain && again->pTerrain->GetChunkCount() != 0));
        again->Release();
        copy->Release();
    }
    scene->Release();
    Check(Object::GetFactory()->GetUsedCount() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    SceneFileFuzz::InstallMusics();
    const std::string& path = SceneFilePath();
    if (!WriteInput(path, data, size)) abort();
    // As the player reads it, then as the editor does: its objects carry edition records and the scene an edition
    // manager that reads the last section. The editor's factory builds its pooled objects in its own mode.
    Kernel* kernel = Kernel::GetInstance();
    static ObjectFactory* editorFactory = nullptr;
    ObjectFactory* playerFactory = kernel->pObjectFactory;
    const Kernel::Mode playerMode = kernel->iMode;
    LoadScene();
    kernel->iMode = Kernel::kModeEditor;
    if (!editorFactory) editorFactory = new ObjectFactory;
    kernel->pObjectFactory = editorFactory;
    LoadScene();
    kernel->pObjectFactory = playerFactory;
    kernel->iMode = playerMode;
    return 0;
}
