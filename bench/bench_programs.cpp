// The generic programs of a table of draws (every texture effect, the light
// counts, per-pixel maps, skinning, fog, lightmaps, Fresnel terms, the
// coordinate generation modes and the largest configurations): generating
// their texts beside Mesa compiling the same texts (glProgramStringARB, the
// peer; generation should stay under 5% of the compile time), and the two
// pipeline configurations with their packing per draw (limit: 100 ns). The
// time of one iteration of the first two is the time of the whole table.

#include <benchmark/benchmark.h>

#include "GLBenchSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "tests/EngineCore/LowLevel/Graphics/GFXDevice/GenericProgramTable.h"

#include <cstring>
#include <utility>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// The table's identifiers, on a device with Mesa's capabilities.
struct Programs {
    GFXDevice oDevice;
    GFXRenderTarget* pTarget = nullptr;
    GFXDeviceContext* pContext = nullptr;
    std::vector<std::pair<u32, u32>> aIdentifiers;

    Programs() {
        pContext = GLBench::MakeContext(oDevice, pTarget);
        if (!pContext) return;
        for (const GenericProgramTable::Draw& draw : GenericProgramTable::Draws())
            aIdentifiers.push_back({oDevice.GetGenericVertexProgramID(draw.oVertex),
                                    oDevice.GetGenericFragmentProgramID(draw.oFragment)});
    }
};

Programs& GetPrograms() {
    static Programs programs;
    return programs;
}

void BM_GenerateProgramTexts(benchmark::State& state) {
    Programs& p = GetPrograms();
    if (!p.pContext) {
        state.SkipWithError("no GL context");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& ids : p.aIdentifiers) {
            bytes += std::strlen(p.oDevice.GenGenericProgramString_ARBVP(ids.first, nullptr));
            bytes += std::strlen(p.oDevice.GenGenericProgramString_ARBFP(ids.second));
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["programs"] = double(2 * p.aIdentifiers.size());
}

// The peer: the driver compiling the same texts, generated once beforehand.
void BM_MesaCompileProgramTexts(benchmark::State& state) {
    Programs& p = GetPrograms();
    if (!p.pContext) {
        state.SkipWithError("no GL context");
        return;
    }
    std::vector<std::pair<GLenum, std::string>> texts;
    for (const auto& ids : p.aIdentifiers) {
        texts.push_back({GL_VERTEX_PROGRAM_ARB, p.oDevice.GenGenericProgramString_ARBVP(ids.first, nullptr)});
        texts.push_back({GL_FRAGMENT_PROGRAM_ARB, p.oDevice.GenGenericProgramString_ARBFP(ids.second)});
    }
    GLuint name = 0;
    GLCALL(glGenProgramsARB)(1, &name);
    for (auto _ : state) {
        for (const auto& text : texts) {
            GLCALL(glBindProgramARB)(text.first, name);
            GLCALL(glProgramStringARB)(text.first, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.second.size()),
                                       text.second.c_str());
        }
    }
    GLCALL(glBindProgramARB)(GL_VERTEX_PROGRAM_ARB, 0);
    GLCALL(glBindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, 0);
    GLCALL(glDeleteProgramsARB)(1, &name);
    state.counters["programs"] = double(texts.size());
}

// One lit draw of a skinned mesh with base and effect maps, as the renderer describes it: both configurations
// and both identifiers per draw. The limit is 100 ns per draw.
void BM_SetupConfigsAndPack(benchmark::State& state) {
    GFXDevice device;
    device.oCaps.iMaxTextureUnits = 8;
    device.oCaps.iVPMaxLocalParameters = 256;
    device.oCaps.bVertexPrograms = device.oCaps.bFragmentPrograms = device.oCaps.bAlwaysTrue1 = true;
    GFXDevice::InputDatas& in = device.oInputDatas;
    in.bUseVertexPrograms = in.bUseFragmentPrograms = in.bUsePerPixelLighting = true;

    GFXMaterial* material = nullptr;
    GFXMaterial::Create(material);
    GFXTexture* base = nullptr;
    GFXTexture* effect = nullptr;
    GFXTexture::CreateEmpty(base);
    GFXTexture::CreateEmpty(effect);
    material->SetBaseMap(base);
    material->SetEffectMap(effect);
    material->SetTextureEffectType(2);
    material->SetDiffuseColor(0xC0C0C0FF);
    material->SetSpecularColor(0x404040FF);
    material->SetUsePerPixelDynLighting(true);
    GFXVertexBuffer* vertices = nullptr;
    GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPNT0W, GFXVertexBuffer::kUsageStatic, 3, vertices);
    device.SetMaterial(material);
    device.SetVertexSource(vertices);
    GFXLight sun = {GFXLight::kLightTypeDirectional, 0, Vector3(0, -1, 0), 0.0f, 0xFFFFFFFF};
    GFXLight lamp = {GFXLight::kLightTypePoint, 0, Vector3(1, 2, 3), 0.1f, 0xFF8040FF};
    in.aPassDirectionalLights.Add(&sun);
    in.aPassPointLights.Add(&lamp);
    Matrix44 joint;
    for (int i = 0; i < 20; ++i) in.aSkinningMatrices.Add(&joint);
    in.bDrawFog = true;
    in.fDrawFogDensity = 0.01f;

    u32 sum = 0;
    for (auto _ : state) {
        device.SetupVPUConfig();
        device.SetupFPUConfig();
        sum += device.GetGenericVertexProgramID(device.oVPUConfig) ^
               device.GetGenericFragmentProgramID(device.oFPUConfig);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sum);
    state.counters["ns_per_draw"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["limit_ns"] = 100.0;

    in.aPassDirectionalLights.RemoveAll(false);
    in.aPassPointLights.RemoveAll(false);
    in.aSkinningMatrices.RemoveAll(false);
    device.SetMaterial(nullptr);
    device.SetVertexSource(nullptr);
    vertices->Release();
    material->Release();
    base->Release();
    effect->Release();
}

BENCHMARK(BM_GenerateProgramTexts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MesaCompileProgramTexts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetupConfigsAndPack);

}  // namespace

BENCHMARK_MAIN();
