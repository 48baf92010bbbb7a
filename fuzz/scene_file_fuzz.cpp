// Reads arbitrary bytes as a scene file: the header, then the body of whatever
// version the header gives, with its settings sections, object lists (seven of
// them before version 7), camera, tags, and the sections kept for managers.
// Whatever the bytes, the reader stays inside the data and the pack name it
// pushes is popped; a body it read whole is written and read back twice, and
// the second and third writings have the same size. (Their bytes may differ in
// the last bit of a group member's rotation, which placing it under its group
// normalises again.)
//
// The seeds in fuzz/corpus/scene_file are written by Scene::Save(File&)
// through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "fuzz/GameFileFuzz.h"
#include "fuzz/ObjectRecordFuzz.h"

#include <cstddef>
#include <cstdint>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    ObjectRecordFuzz::InstallWorld();
    Kernel* kernel = Kernel::GetInstance();
    FuzzFile file(data, static_cast<u32>(size));
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(file, kind, version)) return 0;
    Scene* scene = new Scene;
    scene->oName = "Fuzz/Scene";
    const bool loaded = scene->Load(file, version);
    Check(file.GetCursor() <= file.GetStream().GetSize());
    Check(kernel->GetPackName().IsEmpty());
    if (loaded) {
        // The first writing may still drop what the file could not keep (a tag naming an object that is not
        // saved); from then on a scene writes what it reads.
        FuzzFile first;
        Check(scene->Save(first));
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
        Check(second.GetStream().GetSize() == third.GetStream().GetSize());
        again->Release();
        copy->Release();
    }
    scene->Release();
    Check(Object::GetFactory()->GetUsedCount() == 0);
    return 0;
}
