// Reads arbitrary bytes as a whole texture clip file: the engine file header,
// then the frame count and the frames' texture names, as GFXTextureClip::Load
// reads a file it opened. Whatever the bytes, the reader stays inside the
// data and a refused file adds no frame; a clip it read is written, read back
// and written again, and both writings are the same bytes. Once the clips are
// gone, every texture holds exactly the references it held before.
//
// The factory knows the textures "a" and "bb"; any other name finds no
// creator, so no input reaches the disk.
//
// The seeds in fuzz/corpus/texture_clip are written by
// GFXTextureClip::SaveContent through fuzz/make_fuzz_corpus.cpp.

#include <cstddef>
#include <cstdint>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "fuzz/GameFileFuzz.h"

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

struct TexturesWorld {
    static constexpr u32 kTextureCount = 2;
    ResourceFactory oFactory;
    Resource* apTextures[kTextureCount];
    u32 aiRefCounts[kTextureCount];

    TexturesWorld() {
        Kernel::GetInstance()->pResourceFactory = &oFactory;
        const char* names[kTextureCount] = {"a", "bb"};
        for (u32 i = 0; i < kTextureCount; ++i)
            apTextures[i] = oFactory.CreatePersistantResource(Resource::kTypeTexture, String(names[i]));
        // Names nobody registered must not be loaded from the disk.
        for (u32 type = 0; type < ResourceFactory::kTypeCount; ++type)
            oFactory.SetResourceCreator(static_cast<Resource::Type>(type), nullptr);
        for (u32 i = 0; i < kTextureCount; ++i) aiRefCounts[i] = apTextures[i]->GetRefCount();
    }

    void CheckReferences() const {
        for (u32 i = 0; i < kTextureCount; ++i) Check(apTextures[i]->GetRefCount() == aiRefCounts[i]);
    }
};

TexturesWorld& TheWorld() {
    static TexturesWorld* world = new TexturesWorld;  // kept to the end: the engine's statics outlive the runs
    return *world;
}

GFXTextureClip* NewClip() {
    GFXTextureClip* clip = nullptr;
    if (!GFXTextureClip::Create(clip)) __builtin_trap();
    return clip;
}

bool ReadClip(GFXTextureClip* clip, FuzzFile& in) {
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(in, kind, version)) return false;
    return clip->LoadContent(in);
}

void WriteClip(const GFXTextureClip* clip, FuzzFile& out) {
    Resource::WriteFileHeader(out, Resource::kHeaderKindX, GFXTextureClip::kFileVersion);
    clip->SaveContent(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TexturesWorld& world = TheWorld();
    FuzzFile in(data, static_cast<u32>(size));
    GFXTextureClip* clip = NewClip();
    const bool loaded = ReadClip(clip, in);
    Check(in.GetCursor() <= in.GetStream().GetSize());
    if (!loaded) Check(clip->GetTextureCount() == 0);
    if (loaded) {
        // Whatever the time, the frame is one of the clip's.
        for (float time : {-1.5f, 0.0f, 0.999999f, 1e30f}) {
            const GFXTexture* frame = clip->GetTextureAtTime(time);
            Check((frame != nullptr) == (clip->GetTextureCount() > 0));
        }
        FuzzFile first;
        WriteClip(clip, first);
        first.Rewind();
        GFXTextureClip* again = NewClip();
        Check(ReadClip(again, first));
        Check(again->GetTextureCount() == clip->GetTextureCount());
        FuzzFile second;
        WriteClip(again, second);
        Check(SameBytes(first, second));
        again->Release();
    }
    clip->Release();
    world.CheckReferences();
    return 0;
}
