// Reads arbitrary bytes as a whole animation bank file: the engine file
// header, then the clip entries in the form of the version it names, as
// AnimBank::Load reads a file it opened. Whatever the bytes, the reader stays
// inside the data; a bank it accepts is written, read back and written again,
// and both writings are the same bytes. Once the banks are gone, every clip
// holds exactly the references it held before.
//
// The factory knows two clips under the names the seeds use; any other name
// finds no creator, so no input reaches the disk.
//
// The seeds in fuzz/corpus/anim_bank are written by AnimBank::SaveContent
// through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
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

// The clips every run may find, named as the seeds name them.
struct ClipWorld {
    static constexpr u32 kClipCount = 2;
    ResourceFactory oFactory;
    Resource* apClips[kClipCount];
    u32 aiRefCounts[kClipCount];

    ClipWorld() {
        Kernel::GetInstance()->pResourceFactory = &oFactory;
        const char* names[kClipCount] = {"Walk", "Run"};
        for (u32 i = 0; i < kClipCount; ++i)
            apClips[i] = oFactory.CreatePersistantResource(Resource::kTypeAnimClip, String(names[i]));
        // Names nobody registered must not be loaded from the disk.
        for (u32 type = 0; type < ResourceFactory::kTypeCount; ++type)
            oFactory.SetResourceCreator(static_cast<Resource::Type>(type), nullptr);
        for (u32 i = 0; i < kClipCount; ++i) aiRefCounts[i] = apClips[i]->GetRefCount();
    }

    void CheckReferences() const {
        for (u32 i = 0; i < kClipCount; ++i) Check(apClips[i]->GetRefCount() == aiRefCounts[i]);
    }
};

ClipWorld& TheWorld() {
    static ClipWorld* world = new ClipWorld;  // kept to the end: the engine's statics outlive the runs
    return *world;
}

bool ReadBank(AnimBank* bank, FuzzFile& in) {
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(in, kind, version)) return false;
    const bool loaded = bank->LoadContent(in, version);
    Check(in.GetCursor() <= in.GetStream().GetSize());
    return loaded;
}

void WriteBank(const AnimBank* bank, FuzzFile& out) {
    Resource::WriteFileHeader(out, Resource::kHeaderKindX, AnimBank::kFileVersion);
    Check(bank->SaveContent(out));
    out.Rewind();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every entry may ask the factory for a clip: a few thousand are plenty.
    if (size > (1u << 14)) return 0;
    const ClipWorld& world = TheWorld();
    FuzzFile file(data, static_cast<u32>(size));
    AnimBank* bank = nullptr;
    if (!AnimBank::Create(bank)) return 0;
    if (ReadBank(bank, file)) {
        for (u32 i = 0; i < bank->GetClipCount(); ++i) {
            Check(bank->GetClipAt(i) != nullptr);
            Check(i == 0 || bank->GetClipIndexAt(i - 1) < bank->GetClipIndexAt(i));
        }
        FuzzFile first;
        WriteBank(bank, first);
        AnimBank* copy = nullptr;
        if (AnimBank::Create(copy)) {
            Check(ReadBank(copy, first));
            Check(copy->GetClipCount() == bank->GetClipCount());
            FuzzFile second;
            WriteBank(copy, second);
            Check(SameBytes(first, second));
            copy->Release();
        }
    }
    bank->Release();
    world.CheckReferences();
    return 0;
}
