// Reads arbitrary bytes as a mesh instance's part of an object record: the
// first byte is the record version, the rest the record, as the shape block
// hands it to GFXMeshInstance::Load. Whatever the bytes, the reader stays
// inside the data. An instance that loads and saves whole is read back as a
// version 40 record and saved again: both writings are the same bytes. Once
// the instances are gone, every mesh and material holds exactly the
// references it held before.
//
// The factory knows the meshes and materials the seeds name; any other name
// finds no creator, so no input reaches the disk. Buffer blocks larger than
// kMaxBlockBytes are refused by the heap: they are legal and allocate what
// they declare, which would only measure the fuzzer's memory limit.
//
// The seeds in fuzz/corpus/mesh_instance are written by GFXMeshInstance::Save
// through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "fuzz/GameFileFuzz.h"
#include "fuzz/MeshInstanceFuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

// The version the writer of object records stores.
const u8 kCurrentRecordVersion = 40;
const size_t kMaxBlockBytes = 1u << 20;

void* CappedMalloc(size_t size) { return size > kMaxBlockBytes ? nullptr : std::malloc(size); }

struct InstanceWorld {
    static constexpr u32 kObjectCount = 4;
    ResourceFactory oFactory;
    Resource* apObjects[kObjectCount];
    u32 aiRefCounts[kObjectCount];

    InstanceWorld() {
        Kernel::GetInstance()->pResourceFactory = &oFactory;
        GFXMesh* quad = static_cast<GFXMesh*>(
            oFactory.CreatePersistantResource(Resource::kTypeMesh, String(MeshInstanceFuzz::kQuadMesh)));
        GFXMesh* rig = static_cast<GFXMesh*>(
            oFactory.CreatePersistantResource(Resource::kTypeMesh, String(MeshInstanceFuzz::kRigMesh)));
        Check(quad && rig && MeshInstanceFuzz::AddSubset(quad, GFXVertexBuffer::kVertexFormatPNT0) &&
              MeshInstanceFuzz::AddSubset(rig, GFXVertexBuffer::kVertexFormatPNT0W) && MeshInstanceFuzz::Rig(rig));
        apObjects[0] = quad;
        apObjects[1] = rig;
        apObjects[2] =
            oFactory.CreatePersistantResource(Resource::kTypeMaterial, String(MeshInstanceFuzz::kPlainMaterial));
        apObjects[3] =
            oFactory.CreatePersistantResource(Resource::kTypeMaterial, String(MeshInstanceFuzz::kLightMapMaterial));
        // Names nobody registered must not be loaded from the disk.
        for (u32 type = 0; type < ResourceFactory::kTypeCount; ++type)
            oFactory.SetResourceCreator(static_cast<Resource::Type>(type), nullptr);
        ResetMaterials();
        for (u32 i = 0; i < kObjectCount; ++i) aiRefCounts[i] = apObjects[i]->GetRefCount();
    }

    // Old records may make pre-lit materials of what they name: every run starts from the same materials.
    void ResetMaterials() {
        GFXMaterial* plain = static_cast<GFXMaterial*>(apObjects[2]);
        plain->SetPreLightingReceiver(false);
        plain->SetPreLightingType(0);
        plain->SetTextureEffectType(0);
        MeshInstanceFuzz::KeepStreams(static_cast<GFXMaterial*>(apObjects[3]));
    }

    void CheckReferences() const {
        for (u32 i = 0; i < kObjectCount; ++i) Check(apObjects[i]->GetRefCount() == aiRefCounts[i]);
    }
};

InstanceWorld& TheWorld() {
    static InstanceWorld* world = new InstanceWorld;  // kept to the end: the engine's statics outlive the runs
    return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    static const bool sCapped = (Memory::SetHeapFunctions(&CappedMalloc, nullptr), true);
    (void)sCapped;
    InstanceWorld& world = TheWorld();
    world.ResetMaterials();
    {
        FuzzFile file(data + 1, static_cast<u32>(size - 1));
        GFXMeshInstance instance;
        const bool loaded = instance.Load(file, data[0]);
        Check(file.GetCursor() <= file.GetStream().GetSize());
        FuzzFile first;
        if (loaded && instance.Save(first)) {
            first.Rewind();
            GFXMeshInstance copy;
            Check(copy.Load(first, kCurrentRecordVersion));
            FuzzFile second;
            Check(copy.Save(second));
            Check(SameBytes(first, second));
        }
    }
    world.CheckReferences();
    return 0;
}
