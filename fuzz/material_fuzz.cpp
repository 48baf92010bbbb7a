// Reads arbitrary bytes as a whole material file: the engine file header, then
// the body of the version it names, as GFXMaterial::Load reads a file it
// opened. Whatever the bytes, the reader stays inside the data; a material it
// read is written, read back and written again, and both writings are the
// same bytes. Once the materials are gone, every map object holds exactly the
// references it held before.
//
// The factory knows one map object of each kind under the names the seeds
// use; any other name finds no creator, so no input reaches the disk.
//
// The seeds in fuzz/corpus/material are written by GFXMaterial::SaveContent
// through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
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

// The map objects every run may find, named as the seeds name them.
struct MapWorld {
    static constexpr u32 kObjectCount = 7;
    ResourceFactory oFactory;
    Resource* apObjects[kObjectCount];
    u32 aiRefCounts[kObjectCount];

    MapWorld() {
        Kernel* kernel = Kernel::GetInstance();
        // The editor also reads normal and specular maps.
        kernel->iMode = Kernel::kModeEditor;
        kernel->pResourceFactory = &oFactory;
        const struct {
            Resource::Type eType;
            const char* sName;
        } objects[kObjectCount] = {{Resource::kTypeTexture, "quadTex"},   {Resource::kTypeTexture, "fx"},
                                   {Resource::kTypeTextureClip, "clip2"}, {Resource::kTypeRenderMap, "rmap"},
                                   {Resource::kTypePixelMap, "pix"},      {Resource::kTypeMovie, "film"},
                                   {Resource::kTypeTexture, "normal"}};
        for (u32 i = 0; i < kObjectCount; ++i)
            apObjects[i] = oFactory.CreatePersistantResource(objects[i].eType, String(objects[i].sName));
        GFXTextureClip* clip = static_cast<GFXTextureClip*>(apObjects[2]);
        clip->AddTexture(static_cast<GFXTexture*>(apObjects[0]));
        clip->AddTexture(static_cast<GFXTexture*>(apObjects[1]));
        // Names nobody registered must not be loaded from the disk.
        for (u32 type = 0; type < ResourceFactory::kTypeCount; ++type)
            oFactory.SetResourceCreator(static_cast<Resource::Type>(type), nullptr);
        for (u32 i = 0; i < kObjectCount; ++i) aiRefCounts[i] = apObjects[i]->GetRefCount();
    }

    void CheckReferences() const {
        for (u32 i = 0; i < kObjectCount; ++i) Check(apObjects[i]->GetRefCount() == aiRefCounts[i]);
    }
};

MapWorld& TheWorld() {
    static MapWorld* world = new MapWorld;  // kept to the end: the engine's statics outlive the runs
    return *world;
}

// Reads a whole file into the material; false when the header is refused.
bool ReadMaterial(GFXMaterial* material, FuzzFile& in) {
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(in, kind, version)) return false;
    material->LoadContent(in, version);
    Check(in.GetCursor() <= in.GetStream().GetSize());
    return true;
}

void WriteMaterial(const GFXMaterial* material, FuzzFile& out) {
    Resource::WriteFileHeader(out, Resource::kHeaderKindX, GFXMaterial::kFileVersion);
    material->SaveContent(out);
    out.Rewind();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const MapWorld& world = TheWorld();
    FuzzFile file(data, static_cast<u32>(size));
    GFXMaterial* material = nullptr;
    if (!GFXMaterial::Create(material)) return 0;
    if (ReadMaterial(material, file)) {
        FuzzFile first;
        WriteMaterial(material, first);
        GFXMaterial* copy = nullptr;
        if (GFXMaterial::Create(copy)) {
            Check(ReadMaterial(copy, first));
            FuzzFile second;
            WriteMaterial(copy, second);
            Check(SameBytes(first, second));
            copy->Release();
        }
    }
    material->Release();
    world.CheckReferences();
    return 0;
}
