// Loading a scene's lightmap section: 256 lightmaps of 128 × 128 R5G6B5 pixels,
// each inflated, expanded to RGB and made a texture for its object's mesh
// instance (SceneLightmapManager::Load), beside the limit: zlib's uncompress of
// the same blocks, the same expansion loop and glTexImage2D into fresh texture
// names on the same Mesa. Target: within 1.3x of the limit.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kLightmapCount = 256;
const u16 kSide = 128;
const u32 kBytes = u32(kSide) * kSide * 2;

// A file over bytes in memory.
class MemoryFile : public File {
public:
    MemoryFile() { bBinary = true; }
    explicit MemoryFile(const std::vector<u8>& bytes) : MemoryFile() {
        GetStream().WriteDataAt(u32(bytes.size()), bytes.data(), 0);
    }
    std::vector<u8> Bytes() const {
        return std::vector<u8>(GetStream().GetData(), GetStream().GetData() + GetStream().GetSize());
    }
};

// Smooth lighting with a little noise, as a baker leaves it: it compresses about as real lightmaps do.
std::vector<u8> LightmapWords(u32 seed) {
    std::vector<u8> bytes(kBytes);
    u32 state = seed * 2654435761u + 1;
    for (u32 i = 0; i < u32(kSide) * kSide; ++i) {
        state = state * 1664525u + 1013904223u;
        const u32 x = i % kSide, y = i / kSide;
        const u32 r = ((x + seed) / 4) & 31, g = ((y / 2) + (state >> 30)) & 63, b = ((x + y) / 8) & 31;
        const u16 word = u16(r << 11 | g << 5 | b);
        bytes[2 * i] = u8(word);
        bytes[2 * i + 1] = u8(word >> 8);
    }
    return bytes;
}

// A scene of 256 shapes sharing a box mesh on a headless device, and the lightmap section its manager wrote
// for them in the editing mode.
struct Fixture {
    GFXDevice oDevice;
    ResourceFactory oFactory;
    ObjectFactory oObjects;
    Scene* pScene = nullptr;
    GFXMesh* pMesh = nullptr;
    std::vector<u8> aSection;
    std::vector<std::vector<u8>> aBlocks;  // the zlib blocks, as the section holds them
    bool bReady = false;

    Fixture() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = &oDevice;
        kernel->pResourceFactory = &oFactory;
        kernel->pObjectFactory = &oObjects;
        kernel->iMode = Kernel::kModeEditor;
        if (!oDevice.Init(0, 0, 64, 64, false, true, 0, false, GFXDeviceGL_EGL::GetHeadlessWindow(), false, false))
            return;
        if (!GFXMesh::Create(pMesh)) return;
        GFXMeshSubset* subset = pMesh->CreateSubset();
        if (!subset || !GFXMeshGenerator::GetInstance()->GenerateBox(subset, Vector3(1, 1, 1), Vector3())) return;
        pScene = new Scene;
        for (u32 i = 0; i < kLightmapCount; ++i) {
            Object* object = pScene->CreateObject(static_cast<u32>(Object::kTypeShape));
            static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape))->CreateMeshInstance(pMesh);
            const std::vector<u8> words = LightmapWords(i);
            if (!pScene->pLightmapManager->AddLightmap(object->GetID(), SceneLightmapManager::kFormatR5G6B5, kSide,
                                                       kSide, words.data()))
                return;
            std::vector<u8> block(compressBound(kBytes));
            uLongf length = block.size();
            compress(block.data(), &length, words.data(), kBytes);
            block.resize(length);
            aBlocks.push_back(block);
        }
        // The writer drops lightmaps of instances without coordinates: the section is written by hand around
        // the manager's own blocks instead.
        MemoryFile file;
        file << SceneLightmapManager::kRecordVersion << kLightmapCount;
        for (u32 i = 0; i < kLightmapCount; ++i) {
            const u32 id = pScene->oObjects.GetKeyAt(i);
            const SceneLightmapManager::Lightmap* lightmap = pScene->pLightmapManager->GetLightmap(id);
            file << id << u8(SceneLightmapManager::kFormatR5G6B5) << kSide << kSide << kBytes;
            file.WriteCompressedBuffer(lightmap->pPixels, kBytes, 1);
        }
        aSection = file.Bytes();
        kernel->iMode = Kernel::kModeRuntime;
        bReady = true;
    }
    ~Fixture() {
        if (pScene) pScene->Release();
        if (pMesh) pMesh->Release();
        oDevice.Shutdown();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = nullptr;
        kernel->pResourceFactory = nullptr;
        kernel->pObjectFactory = nullptr;
    }
};

void BM_LightmapSection_Engine(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.bReady) return state.SkipWithError("no device on a headless context");
    SceneLightmapManager& manager = *fixture.pScene->pLightmapManager;
    for (auto _ : state) {
        manager.Clear();
        MemoryFile file(fixture.aSection);
        manager.Load(file);
        GLCALL(glFinish)();
    }
    if (manager.GetLightmapCount() != kLightmapCount) state.SkipWithError("lightmaps were dropped");
    state.counters["lightmaps/s"] = benchmark::Counter(kLightmapCount, benchmark::Counter::kIsIterationInvariantRate);
}

// The limit: the same blocks uncompressed, expanded by the same loop and uploaded into fresh texture names.
void BM_LightmapSection_PlainGL(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.bReady) return state.SkipWithError("no device on a headless context");
    std::vector<u8> words(kBytes), rgb(size_t(kSide) * kSide * 3);
    std::vector<GLuint> names(kLightmapCount);
    for (auto _ : state) {
        GLCALL(glGenTextures)(GLsizei(kLightmapCount), names.data());
        for (u32 i = 0; i < kLightmapCount; ++i) {
            uLongf length = kBytes;
            uncompress(words.data(), &length, fixture.aBlocks[i].data(), fixture.aBlocks[i].size());
            ImageUtils::DecompressR5G6B5(kSide, kSide, 3, reinterpret_cast<const u16*>(words.data()), rgb.data());
            GLCALL(glBindTexture)(GL_TEXTURE_2D, names[i]);
            GLCALL(glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGB, kSide, kSide, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        }
        GLCALL(glDeleteTextures)(GLsizei(kLightmapCount), names.data());
        GLCALL(glFinish)();
    }
    state.counters["lightmaps/s"] = benchmark::Counter(kLightmapCount, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_LightmapSection_Engine)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LightmapSection_PlainGL)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();
