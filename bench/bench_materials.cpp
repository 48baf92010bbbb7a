// Loading materials: GFXMaterial::Load of 10^3 and 10^4 version-20 materials,
// each naming a base texture already registered, their files served from the
// file manager's precache, beside the limit: the same fields read from the
// same bytes with a plain byte cursor into structs. Target: within 3x of the
// limit, and a cost per material that stays flat from 10^3 to 10^4.
//
// A second limit opens each file from the precache through File, as Load
// does, before the plain cursor reads it: it shows how much of the cost is
// finding and copying the file rather than reading the material.
#include <benchmark/benchmark.h>

#include <ftw.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Veltane::EngineCore;

namespace {

// Distinct files: the precache holds 64 entries, so the materials share these.
const u32 kFileCount = 50;

double Fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }
const int kRepetitions = 5;

// A work folder, a player kernel with a file manager and a factory, the textures, and the material files saved
// once (the player's saves feed the precache), kept for the program's run.
struct Fixture {
    std::string sFolder;
    FileManager oManager;
    ResourceFactory oFactory;
    std::vector<Resource*> aTextures;
    std::vector<std::string> aFileBytes;
    std::vector<std::string> aPaths;
    bool bReady = false;

    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-materials-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) return;
        sFolder = name.data();
        const std::string materials = sFolder + "/Resources/Materials";
        if (mkdir((sFolder + "/Resources").c_str(), 0700) != 0 || mkdir(materials.c_str(), 0700) != 0) return;
        Kernel* kernel = Kernel::GetInstance();
        kernel->iMode = Kernel::kModeRuntime;
        kernel->SetWorkPath(String((sFolder + "/").c_str()));
        kernel->pFileManager = &oManager;
        kernel->pResourceFactory = &oFactory;
        for (u32 i = 0; i < kFileCount; ++i) {
            const std::string index = std::to_string(i);
            Resource* texture = oFactory.CreatePersistantResource(Resource::kTypeTexture, String(("t" + index).c_str()));
            aTextures.push_back(texture);
            GFXMaterial* material = nullptr;
            if (!texture || !GFXMaterial::Create(material)) return;
            material->SetName(String(("m" + index).c_str()));
            material->SetBaseMap(static_cast<GFXTexture*>(texture));
            const bool saved = material->Save();
            material->Release();
            if (!saved) return;
            String path;
            ResourceFactory::BuildResourcePath(Resource::kTypeMaterial, String(), String(("m" + index).c_str()),
                                               nullptr, path);
            const FileManager::FileEntry* entry = oManager.GetPreloadedFile(path);
            if (!entry) return;
            File file;
            if (!file.OpenForLoad(path.CStr(), true, "", false, nullptr, false)) return;
            const Buffer& bytes = file.GetStream();
            aFileBytes.emplace_back(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
            aPaths.emplace_back(path.CStr());
        }
        bReady = true;
    }
    ~Fixture() {
        for (Resource* texture : aTextures)
            if (texture) texture->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = nullptr;
        kernel->pFileManager = nullptr;
        if (!sFolder.empty())
            nftw(sFolder.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); },
                 8, FTW_DEPTH | FTW_PHYS);
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_MaterialLoad(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    if (!fixture.bReady) {
        state.SkipWithError("the material files could not be made");
        return;
    }
    const u32 count = static_cast<u32>(state.range(0));
    std::vector<GFXMaterial*> materials(count, nullptr);
    for (u32 i = 0; i < count; ++i) {
        GFXMaterial::Create(materials[i]);
        materials[i]->SetName(String(("m" + std::to_string(i % kFileCount)).c_str()));
    }
    for (auto _ : state) {
        for (GFXMaterial* material : materials) {
            if (!material->Load()) state.SkipWithError("a material did not load");
        }
    }
    if (materials[0]->GetBaseMap(0.0f) != fixture.aTextures[0]) state.SkipWithError("the base texture is wrong");
    for (GFXMaterial* material : materials) material->Release();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_MaterialLoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Fastest);

// The limit: the fields of a version-20 material read into plain structs.
struct PlainMaterial {
    u8 iEffectType;
    float afParameters[4];
    u32 iFlags;
    u32 iFlags2;
    u8 aColors[4][4];
    u8 aBytes[6];
    float fExtraFloat;
    u8 iAddressing;
    u8 iFiltering;
    std::string sBaseMap;
    u8 aFifthColor[4];
};

struct Cursor {
    const u8* pData;
    size_t iSize;
    size_t iAt;
    bool Take(void* out, size_t count) {
        if (iSize - iAt < count) return false;
        std::memcpy(out, pData + iAt, count);
        iAt += count;
        return true;
    }
};

bool ReadPlain(const u8* bytes, size_t size, PlainMaterial& m) {
    Cursor c{bytes, size, 0};
    u32 magicLength = 0;
    char magic[3];
    u8 version = 0;
    u32 nameLength = 0;
    bool ok = c.Take(&magicLength, 4) && magicLength == 3 && c.Take(magic, 3) && c.Take(&version, 1) &&
              c.Take(&m.iEffectType, 1) && c.Take(m.afParameters, 16) && c.Take(&m.iFlags, 4) &&
              c.Take(&m.iFlags2, 4) && c.Take(m.aColors, 16) && c.Take(m.aBytes, 6) && c.Take(&m.fExtraFloat, 4) &&
              c.Take(&m.iAddressing, 1) && c.Take(&m.iFiltering, 1) && c.Take(&nameLength, 4) &&
              nameLength <= c.iSize - c.iAt;
    if (!ok) return false;
    m.sBaseMap.assign(reinterpret_cast<const char*>(c.pData + c.iAt), nameLength);
    c.iAt += nameLength;
    return c.Take(m.aFifthColor, 4);
}

void BM_PlainCursorLimit(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    if (!fixture.bReady) {
        state.SkipWithError("the material files could not be made");
        return;
    }
    const u32 count = static_cast<u32>(state.range(0));
    std::vector<PlainMaterial> materials(count);
    for (auto _ : state) {
        for (u32 i = 0; i < count; ++i) {
            const std::string& bytes = fixture.aFileBytes[i % kFileCount];
            if (!ReadPlain(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), materials[i]))
                state.SkipWithError("bad bytes");
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_PlainCursorLimit)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Fastest);

void BM_PrecacheOpenAndPlainCursor(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    if (!fixture.bReady) {
        state.SkipWithError("the material files could not be made");
        return;
    }
    const u32 count = static_cast<u32>(state.range(0));
    std::vector<PlainMaterial> materials(count);
    for (auto _ : state) {
        for (u32 i = 0; i < count; ++i) {
            File file;
            if (!file.OpenForLoad(fixture.aPaths[i % kFileCount].c_str(), true, "", false, nullptr, false))
                state.SkipWithError("not found");
            // The bytes are read where the file holds them, as Load reads them.
            u32 size = 0;
            const u8* bytes = file.PeekBytes(size);
            if (!ReadPlain(bytes, size, materials[i])) state.SkipWithError("bad bytes");
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_PrecacheOpenAndPlainCursor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)->ComputeStatistics("min", Fastest);

}  // namespace

BENCHMARK_MAIN();
