// Reads arbitrary bytes as the AI controller's section of an object record, as
// AIController::Load reads it inside a scene or model file: the version, the
// instances' model names and each instance's record of stored values. Whatever
// the bytes, the reader stays inside the data; the controller it read is
// written, read back and written again, and both writings are the same bytes.
//
// The resource factory holds the models of fuzz/AIControllerFuzz.h; any other
// name is a model that cannot be loaded, so no input reaches the disk.
//
// The seeds in fuzz/corpus/ai_controller are written by AIController::Save
// through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "fuzz/AIControllerFuzz.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

// A model that is never found on disk.
class MissingModel : public AIModel {
public:
    bool Load() override { return false; }
};

bool CreateMissingModel(Resource*& resource) {
    resource = new MissingModel;
    return true;
}

// The factory the kernel hands models from, made once.
void InstallFactory() {
    static ResourceFactory* factory = nullptr;
    if (factory) return;
    Crc32::Init();
    factory = new ResourceFactory;
    factory->SetResourceCreator(Resource::kTypeAIModel, CreateMissingModel);
    Kernel::GetInstance()->pResourceFactory = factory;
    for (const char* name : AIControllerFuzz::kModelNames) {
        // The factory's registration holds no reference: this one keeps the model for the whole run.
        factory->AddPersistantResource(AIControllerFuzz::MakeModel(name));
    }
}

void Write(AIController& controller, FuzzFile& out) {
    Check(controller.Save(out));
    out.Rewind();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    InstallFactory();
    FuzzFile file(data, static_cast<u32>(size));
    AIController controller;
    if (!controller.Load(file)) return 0;
    Check(file.GetCursor() <= file.GetStream().GetSize());
    FuzzFile first;
    Write(controller, first);
    AIController copy;
    Check(copy.Load(first));
    FuzzFile second;
    Write(copy, second);
    Check(SameBytes(first, second));
    return 0;
}
