// Reads arbitrary bytes as a whole HUD template file: the engine file header,
// then the four sections of the version it names, as HUDTemplate::Load reads
// a file it opened. Whatever the bytes, the reader stays inside the data and
// inside each section; a template it read whole is written, read back and
// written again, and both writings are the same bytes. The template then lists
// its resources and has every element removed one tag at a time, the way the
// editor empties it. Once the templates are gone, every referenced resource holds exactly the references it held before.
//
// The factory knows one resource of each referenced kind under the names the
// seeds use; any other name finds no creator, so no input reaches the disk.
//
// The seeds in fuzz/corpus/hud_template are written by HUDTemplate::SaveContent
// through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

// The resources every run may find, named as the seeds name them.
struct ReferenceWorld {
    static constexpr u32 kObjectCount = 5;
    ResourceFactory oFactory;
    Resource* apObjects[kObjectCount];
    u32 aiRefCounts[kObjectCount];

    ReferenceWorld() {
        Kernel::GetInstance()->pResourceFactory = &oFactory;
        const struct {
            Resource::Type eType;
            const char* sName;
        } objects[kObjectCount] = {{Resource::kTypeTexture, "tex"},
                                   {Resource::kTypeFont, "font"},
                                   {Resource::kTypeMovie, "film"},
                                   {Resource::kTypeRenderMap, "rmap"},
                                   {Resource::kTypePixelMap, "pix"}};
        for (u32 i = 0; i < kObjectCount; ++i)
            apObjects[i] = oFactory.CreatePersistantResource(objects[i].eType, String(objects[i].sName));
        // Names nobody registered must not be loaded from the disk.
        for (u32 type = 0; type < ResourceFactory::kTypeCount; ++type)
            oFactory.SetResourceCreator(static_cast<Resource::Type>(type), nullptr);
        for (u32 i = 0; i < kObjectCount; ++i) aiRefCounts[i] = apObjects[i]->GetRefCount();
    }

    void CheckReferences() const {
        for (u32 i = 0; i < kObjectCount; ++i) Check(apObjects[i]->GetRefCount() == aiRefCounts[i]);
    }
};

ReferenceWorld& TheWorld() {
    static ReferenceWorld* world = new ReferenceWorld;  // kept to the end: the engine's statics outlive the runs
    return *world;
}

// Reads a whole file into the template; false when the header or a section is refused.
bool ReadTemplate(HUDTemplate* hud, FuzzFile& in) {
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(in, kind, version)) return false;
    const bool read = hud->LoadContent(in, version);
    Check(in.GetCursor() <= in.GetStream().GetSize());
    return read;
}

void WriteTemplate(HUDTemplate* hud, FuzzFile& out) {
    Resource::WriteFileHeader(out, Resource::kHeaderKindX, HUDTemplate::kFileVersion);
    Check(hud->SaveContent(out));
    out.Rewind();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const ReferenceWorld& world = TheWorld();
    FuzzFile file(data, static_cast<u32>(size));
    HUDTemplate* hud = nullptr;
    if (!HUDTemplate::Create(hud)) return 0;
    if (ReadTemplate(hud, file)) {
        FuzzFile first;
        WriteTemplate(hud, first);
        HUDTemplate* copy = nullptr;
        if (HUDTemplate::Create(copy)) {
            Check(ReadTemplate(copy, first));
            Check(copy->aElements.GetCount() == hud->aElements.GetCount());
            Check(copy->aActions.GetCount() == hud->aActions.GetCount());
            Check(copy->aTimers.GetCount() == hud->aTimers.GetCount());
            FuzzFile second;
            WriteTemplate(copy, second);
            Check(SameBytes(first, second));
            copy->Release();
        }
    }
    // Editing takes everything out again, element by element, whatever loops the parent tags make.
    Array<ResourceRef, 0> references;
    hud->SearchReferencedResources(Resource::kTypeAll, references, false, false);
    Check(references.GetCount() <= ReferenceWorld::kObjectCount);
    while (hud->aElements.GetCount()) {
        const u32 before = hud->aElements.GetCount();
        hud->RemoveElement(hud->aElements.GetKeyAt(0));
        Check(hud->aElements.GetCount() < before);
    }
    hud->RemoveAllActions();
    hud->RemoveAllTimers();
    Check(!hud->aActions.GetCount() && !hud->aTimers.GetCount());
    hud->Release();
    world.CheckReferences();
    return 0;
}
