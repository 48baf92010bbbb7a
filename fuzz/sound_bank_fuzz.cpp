// Reads arbitrary bytes as a whole sound bank file: the engine file header,
// then the entries of the version it names, as SoundBank::Load reads a file
// it opened. Whatever the bytes, the reader stays inside the data; a bank it
// read is written, read back and written again, and both writings are the
// same bytes. Once the banks are gone, every sound holds exactly the
// references it held before.
//
// The factory knows the sounds the seeds name; any other name finds no
// creator, so no input reaches the disk.
//
// The seeds in fuzz/corpus/sound_bank are written by SoundBank::SaveContent
// through fuzz/make_fuzz_corpus.cpp.

#include <cstddef>
#include <cstdint>

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "fuzz/GameFileFuzz.h"

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

// The sounds every run may find, named as the seeds name them.
struct SoundsWorld {
    static constexpr u32 kSoundCount = 3;
    ResourceFactory oFactory;
    Resource* apSounds[kSoundCount];
    u32 aiRefCounts[kSoundCount];

    SoundsWorld() {
        Kernel::GetInstance()->pResourceFactory = &oFactory;
        const char* names[kSoundCount] = {"a", "bb", "ccc"};
        for (u32 i = 0; i < kSoundCount; ++i)
            apSounds[i] = oFactory.CreatePersistantResource(Resource::kTypeSound, String(names[i]));
        // Names nobody registered must not be loaded from the disk.
        for (u32 type = 0; type < ResourceFactory::kTypeCount; ++type)
            oFactory.SetResourceCreator(static_cast<Resource::Type>(type), nullptr);
        for (u32 i = 0; i < kSoundCount; ++i) aiRefCounts[i] = apSounds[i]->GetRefCount();
    }

    void CheckReferences() const {
        for (u32 i = 0; i < kSoundCount; ++i) Check(apSounds[i]->GetRefCount() == aiRefCounts[i]);
    }
};

SoundsWorld& TheWorld() {
    static SoundsWorld* world = new SoundsWorld;  // kept to the end: the engine's statics outlive the runs
    return *world;
}

SoundBank* NewBank() {
    SoundBank* bank = nullptr;
    if (!SoundBank::Create(bank)) __builtin_trap();
    return bank;
}

// Reads a whole file into the bank; false when the header or the entries are refused.
bool ReadBank(SoundBank* bank, FuzzFile& in) {
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(in, kind, version)) return false;
    if (version > SoundBank::kFileVersion) version = SoundBank::kFileVersion;
    return bank->LoadContent(in, version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SoundsWorld& world = TheWorld();
    FuzzFile in(data, static_cast<u32>(size));
    SoundBank* bank = NewBank();
    const bool loaded = ReadBank(bank, in);
    if (!loaded) Check(bank->GetSoundCount() == 0);
    if (loaded) {
        Check(bank->GetSoundCount() == 0 || bank->GetSound(bank->GetSoundIDLimit() - 1));
        FuzzFile first;
        Resource::WriteFileHeader(first, Resource::kHeaderKindX, SoundBank::kFileVersion);
        bank->SaveContent(first);
        first.Rewind();
        SoundBank* again = NewBank();
        Check(ReadBank(again, first));
        FuzzFile second;
        Resource::WriteFileHeader(second, Resource::kHeaderKindX, SoundBank::kFileVersion);
        again->SaveContent(second);
        Check(SameBytes(first, second));
        again->Release();
    }
    bank->Release();
    world.CheckReferences();
    return 0;
}
