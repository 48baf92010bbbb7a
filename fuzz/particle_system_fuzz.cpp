// Reads arbitrary bytes with the particle and trail readers. The first byte
// picks the reader, modulo 4: 0 a whole particle system file (the engine file
// header, then the body of the version it names, as GFXParticleSystem::Load
// reads a file it opened), 1 a particle emitter section of an object record,
// 2 a whole polygon trail file, 3 a trail section of an object record.
// Whatever the bytes, the reader stays inside the data; a resource it read is
// written, read back and written again, and both writings are the same bytes.
// Once the readers are done, the resources the factory knows hold exactly the
// references they held before.
//
// The factory knows the texture "sparks", the system "fire" and the trail
// "ribbon"; any other name finds no creator, so no input reaches the disk.
//
// The seeds in fuzz/corpus/particle_system are written by the resources' and
// the instances' own savers through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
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

struct ParticleWorld {
    static constexpr u32 kCount = 3;
    ResourceFactory oFactory;
    Resource* apResources[kCount];
    u32 aiRefCounts[kCount];

    ParticleWorld() {
        Kernel::GetInstance()->pResourceFactory = &oFactory;
        apResources[0] = oFactory.CreatePersistantResource(Resource::kTypeTexture, String("sparks"));
        apResources[1] = oFactory.CreatePersistantResource(Resource::kTypeParticleSystem, String("fire"));
        apResources[2] = oFactory.CreatePersistantResource(Resource::kTypePolygonTrail, String("ribbon"));
        for (u32 type = 0; type < ResourceFactory::kTypeCount; ++type)
            oFactory.SetResourceCreator(static_cast<Resource::Type>(type), nullptr);
        for (u32 i = 0; i < kCount; ++i) aiRefCounts[i] = apResources[i]->GetRefCount();
    }
    void CheckReferences() const {
        for (u32 i = 0; i < kCount; ++i) Check(apResources[i]->GetRefCount() == aiRefCounts[i]);
    }
};

ParticleWorld& TheWorld() {
    static ParticleWorld* world = new ParticleWorld;  // kept to the end: the engine's statics outlive the runs
    return *world;
}

bool ReadBody(GFXParticleSystem* system, File& in, u8 version) { return system->LoadContent(in, version); }
bool ReadBody(GFXPolygonTrail* trail, File& in, u8) { return trail->LoadContent(in); }

template <class R>
bool ReadResource(R* resource, FuzzFile& in) {
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(in, kind, version)) return false;
    const bool whole = ReadBody(resource, in, version);
    Check(in.GetCursor() <= in.GetStream().GetSize());
    return whole;
}

template <class R>
void WriteResource(const R* resource, FuzzFile& out) {
    Resource::WriteFileHeader(out, Resource::kHeaderKindX, R::kFileVersion);
    resource->SaveContent(out);
    out.Rewind();
}

// Reads a file; what it read must write the same bytes twice over a read back.
template <class R>
void FuzzResourceFile(const uint8_t* data, size_t size) {
    FuzzFile file(data, static_cast<u32>(size));
    R* resource = nullptr;
    if (!R::Create(resource)) return;
    if (ReadResource(resource, file)) {
        FuzzFile first;
        WriteResource(resource, first);
        R* copy = nullptr;
        if (R::Create(copy)) {
            Check(ReadResource(copy, first));
            FuzzFile second;
            WriteResource(copy, second);
            Check(SameBytes(first, second));
            copy->Release();
        }
    }
    resource->Release();
}

const Resource* HeldResource(const GFXParticleSystemInstance& instance) { return instance.GetParticleSystem(); }
const Resource* HeldResource(const GFXPolygonTrailInstance& instance) { return instance.GetPolygonTrail(); }

// Reads an instance section; a found resource is the one the factory knows.
template <class I>
void FuzzSection(const uint8_t* data, size_t size, const Resource* known) {
    FuzzFile file(data, static_cast<u32>(size));
    I* instance = new I;
    const bool found = instance->Load(file);
    Check(file.GetCursor() <= file.GetStream().GetSize());
    Check(!found || HeldResource(*instance) == known);
    delete instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const ParticleWorld& world = TheWorld();
    switch (data[0] & 3) {
        case 0:
            FuzzResourceFile<GFXParticleSystem>(data + 1, size - 1);
            break;
        case 1:
            FuzzSection<GFXParticleSystemInstance>(data + 1, size - 1, world.apResources[1]);
            break;
        case 2:
            FuzzResourceFile<GFXPolygonTrail>(data + 1, size - 1);
            break;
        default:
            FuzzSection<GFXPolygonTrailInstance>(data + 1, size - 1, world.apResources[2]);
            break;
    }
    world.CheckReferences();
    return 0;
}
