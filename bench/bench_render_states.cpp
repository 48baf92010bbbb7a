// The render-state set-up of a frame of 500 draws sharing 5 materials and 3
// lights, beside its limit: the same requests written into the context
// unconditionally, with no comparison and every state bit raised. Both loops
// give each draw its material and model matrix and clear the dirty bits as
// the context's apply would. Counters: ns per draw, the share of requests
// that raised no dirty bit, and the heap blocks a warm frame allocates.

#include <benchmark/benchmark.h>

#include "BenchAllocations.h"
#include "GLBenchSupport.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <atomic>
#include <bitset>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// Measures how much the comparisons in SetupRS cost and how often they spare a state change. One
// shared Fixture holds the device, materials, lights and matrices, and while being built it
// records what SetupRS asks for in each draw. BM_SetupRS then runs the real method, and the limit
// replays those records through WriteUnconditionally. Both call SetDraw first with the same index,
// so they differ just in how the context is filled. The records must exist before either loop
// starts, which GetFixture ensures.
typedef GFXDeviceContext Ctx;

const u32 kDraws = 500;
const u32 kMaterials = 5;

// Everything SetupRS may request, as it left it after one draw, and the state bits that draw's path touches.
struct Requests {
    // A field that SetupRS did not write for a draw still holds its poison value here; its bit is
    // then missing from the touched masks.
    bool bBlend, bAlphaTest, bCullFace, bDepthWrite, bFog, bLighting, bNormalize, bPolygonOffset;
    u32 eBlendSrc, eBlendDst, eAlphaFunc, eShadeModel, eCullMode, eFillMode, eDepthFunc, iMaterialShininess;
    float fAlphaRef, fFogDensity, fPolygonOffset, fLineWidth, fFogNear, fFogFar;
    GFXColor cFogColor, cCurrentColor, cMaterialEmissive, cMaterialAmbient, cMaterialDiffuse, cMaterialSpecular;
    // The union of the dirty bits raised by two poisoned runs. It serves as the bits the limit
    // raises and, counted, as the number of requests of the draw.
    u32 iTouched;
    u32 iTouched2;
};

// Copies the state values out of the context. The touched masks are left to RecordRequests, and
// the matrices are left out because WriteUnconditionally takes them from the device's inputs.
void Capture(const Ctx& c, Requests& r) {
    r.bBlend = c.bBlend; r.bAlphaTest = c.bAlphaTest; r.bCullFace = c.bCullFace; r.bDepthWrite = c.bDepthWrite;
    r.bFog = c.bFog; r.bLighting = c.bLighting; r.bNormalize = c.bNormalize; r.bPolygonOffset = c.bPolygonOffset;
    r.eBlendSrc = c.eBlendSrc; r.eBlendDst = c.eBlendDst; r.eAlphaFunc = c.eAlphaFunc; r.eShadeModel = c.eShadeModel;
    r.eCullMode = c.eCullMode; r.eFillMode = c.eFillMode; r.eDepthFunc = c.eDepthFunc;
    r.iMaterialShininess = c.iMaterialShininess; r.fAlphaRef = c.fAlphaRef; r.fFogDensity = c.fFogDensity;
    r.fPolygonOffset = c.fPolygonOffset; r.fLineWidth = c.fLineWidth; r.fFogNear = c.fFogNear; r.fFogFar = c.fFogFar;
    r.cFogColor = c.cFogColor; r.cCurrentColor = c.cCurrentColor; r.cMaterialEmissive = c.cMaterialEmissive;
    r.cMaterialAmbient = c.cMaterialAmbient; r.cMaterialDiffuse = c.cMaterialDiffuse;
    r.cMaterialSpecular = c.cMaterialSpecular;
}

// The limit: every request stored and flagged without looking at what was there.
void WriteUnconditionally(Ctx& c, const Requests& r, const GFXDevice::InputDatas& in) {
    // Matrices come from the current inputs rather than the record, since SetDraw has just set the
    // model matrix there.
    c.mProjection = in.mProj;
    c.mView = in.mView;
    c.mModel = in.mModel;
    c.bBlend = r.bBlend; c.bAlphaTest = r.bAlphaTest; c.bCullFace = r.bCullFace; c.bDepthWrite = r.bDepthWrite;
    c.bFog = r.bFog; c.bLighting = r.bLighting; c.bNormalize = r.bNormalize; c.bPolygonOffset = r.bPolygonOffset;
    c.eBlendSrc = r.eBlendSrc; c.eBlendDst = r.eBlendDst; c.eAlphaFunc = r.eAlphaFunc; c.eShadeModel = r.eShadeModel;
    c.eCullMode = r.eCullMode; c.eFillMode = r.eFillMode; c.eDepthFunc = r.eDepthFunc;
    c.iMaterialShininess = r.iMaterialShininess; c.fAlphaRef = r.fAlphaRef; c.fFogDensity = r.fFogDensity;
    c.fPolygonOffset = r.fPolygonOffset; c.fLineWidth = r.fLineWidth; c.fFogNear = r.fFogNear; c.fFogFar = r.fFogFar;
    c.cFogColor = r.cFogColor; c.cCurrentColor = r.cCurrentColor; c.cMaterialEmissive = r.cMaterialEmissive;
    c.cMaterialAmbient = r.cMaterialAmbient; c.cMaterialDiffuse = r.cMaterialDiffuse;
    c.cMaterialSpecular = r.cMaterialSpecular;
    // The recorded bits are added with OR, so the caller has to clear both words before each draw,
    // as it does for SetupRS.
    c.iDirtyFlags |= r.iTouched;
    c.iDirtyFlags2 |= r.iTouched2;
    // The light records are rebuilt by both.
    c.aDirectionalLights.RemoveAll(false);
    c.aPointLights.RemoveAll(false);
    for (u32 i = 0; i < in.aPassDirectionalLights.GetCount(); ++i) {
        const GFXLight* light = in.aPassDirectionalLights[i];
        c.aDirectionalLights.Add({GetGFXColorRed(light->cColor), GetGFXColorGreen(light->cColor),
                                  GetGFXColorBlue(light->cColor), {light->vPosition.x, light->vPosition.y,
                                                                   light->vPosition.z}});
    }
    // Point lights carry their range as well as colour and position; the directional records above
    // have no such field.
    for (u32 i = 0; i < in.aPassPointLights.GetCount(); ++i) {
        const GFXLight* light = in.aPassPointLights[i];
        c.aPointLights.Add({GetGFXColorRed(light->cColor), GetGFXColorGreen(light->cColor),
                            GetGFXColorBlue(light->cColor), {light->vPosition.x, light->vPosition.y,
                                                             light->vPosition.z}, light->fRange});
    }
}

// Values no request makes, so that every request of a draw raises its bit; booleans need both of their values.
void Poison(Ctx& c, bool flag) {
    // A boolean that already holds the requested value raises nothing. If a draw asks for
    // blending, the run with false raises the bit and the run with true does not, so
    // RecordRequests joins the two.
    c.bBlend = c.bAlphaTest = c.bCullFace = c.bDepthWrite = flag;
    c.bFog = c.bLighting = c.bNormalize = c.bPolygonOffset = flag;
    c.eBlendSrc = c.eBlendDst = c.eAlphaFunc = c.eShadeModel = 0xFFFF;
    c.eCullMode = c.eFillMode = c.eDepthFunc = c.iMaterialShininess = 0xFFFF;
    c.fAlphaRef = c.fFogDensity = c.fPolygonOffset = c.fLineWidth = c.fFogNear = c.fFogFar = -12345.0f;
    c.cFogColor = c.cCurrentColor = c.cMaterialEmissive = c.cMaterialAmbient = 0x12345678;
    c.cMaterialDiffuse = c.cMaterialSpecular = 0x12345678;
    // Cleared last, so that the bits found after the next SetupRS come from that call.
    c.iDirtyFlags = c.iDirtyFlags2 = 0;
}

using BenchAllocations::CountingAlloc;
std::atomic<u64>& gHeapBlocks = BenchAllocations::gBlocks;

struct Fixture {
    GFXDevice oDevice;
    GFXRenderTarget* pTarget = nullptr;
    Ctx* pContext = nullptr;
    GFXMaterial* apMaterials[kMaterials] = {};
    GFXTexture* pAlphaTexture = nullptr;
    // The pass lists of the device hold the addresses of these lights, so the fixture must stay
    // where it was built; the static in GetFixture sees to that.
    GFXLight aLights[3] = {{GFXLight::kLightTypeDirectional, 0, Vector3(0, -1, 0), 0.0f, 0xFFFFFFFF},
                           {GFXLight::kLightTypeDirectional, 0, Vector3(1, 0, 0), 0.0f, 0x404080FF},
                           {GFXLight::kLightTypePoint, 0, Vector3(3, 2, 1), 0.1f, 0xFF8000FF}};
    std::vector<Matrix44> aModels;
    std::vector<Matrix44> aInverseModels;  // kept by the objects, as the scene keeps them
    std::vector<Requests> aRequests;

    // Stops early when there is no context, leaving pContext null, which both benchmarks test
    // before they use the rest.
    Fixture() {
        pContext = GLBench::MakeContext(oDevice, pTarget);
        if (!pContext) return;

        GFXTexture::CreateEmpty(pAlphaTexture);
        // The format is set directly and no pixels are loaded; material 2 needs a base map with an
        // alpha channel for its alpha mode and threshold.
        pAlphaTexture->eFormat = GFXTexture::kFormatRGBA;
        for (GFXMaterial*& material : apMaterials) GFXMaterial::Create(material);
        // The materials differ in depth writing, blending, alpha testing, opacity and sidedness.
        // Neighbouring draws use different ones, so the states really change within a frame.
        apMaterials[0]->SetUseDepthWrite(true);
        apMaterials[1]->SetUseAdditiveBlending(true);
        apMaterials[2]->SetBaseMap(pAlphaTexture);
        apMaterials[2]->SetBaseMapAlphaMode(1);
        apMaterials[2]->SetOpacityThreshold(128);
        apMaterials[3]->SetOpacity(128);
        apMaterials[4]->SetDoubleSided(true);
        apMaterials[4]->SetShininess(200);

        GFXDevice::InputDatas& in = oDevice.oInputDatas;
        in.bDepthWrite = true;
        in.cAmbientColor = 0x202020FF;
        in.bDrawFog = true;
        in.fDrawFogDensity = 0.02f;
        in.cDrawFogColor = 0x8090A0FF;
        in.fDrawFogFar = 500.0f;
        in.aPassDirectionalLights.Add(&aLights[0]);
        in.aPassDirectionalLights.Add(&aLights[1]);
        in.aPassPointLights.Add(&aLights[2]);
        for (u32 i = 0; i < kDraws; ++i) {
            Matrix44 model = Matrix44::Identity();
            // The draws stand on a grid 25 wide and 20 deep: draw 53 gets x = 3 and z = 2.
            model.m[12] = float(i % 25);
            model.m[14] = float(i / 25);
            // Every seventh object is scaled up.
            if (i % 7 == 0) model.m[0] = model.m[5] = model.m[10] = 2.0f;
            aModels.push_back(model);
            aInverseModels.push_back(model);
            aInverseModels.back().Invert();
        }
        // Recording comes last because it runs SetupRS for the whole frame and needs the
        // materials, lights and matrices in place.
        RecordRequests();
    }
    ~Fixture() {
        // The device drops its current material before the fixture releases its own references.
        oDevice.SetMaterial(nullptr);
        for (GFXMaterial* material : apMaterials)
            if (material) material->Release();
        if (pAlphaTexture) pAlphaTexture->Release();
        if (pTarget) pTarget->Release();
    }

    // The draw's inputs, as the renderer sets them: material and model matrix with its inverse.
    void SetDraw(u32 i) {
        // Materials rotate from draw to draw, so draw 7 gets material 2 and each material serves
        // 100 draws. The matrices are passed by address from vectors that no longer grow once
        // recording starts.
        oDevice.SetMaterial(apMaterials[i % kMaterials]);
        oDevice.SetModelMatrix(&aModels[i], &aInverseModels[i]);
    }

    // What each draw of the frame requests, and which state bits its path touches.
    void RecordRequests() {
        // Runs SetupRS twice per draw over poisoned contexts that differ in their booleans, and
        // joins the dirty bits. The values are captured after the second run, the one poisoned
        // with true.
        aRequests.resize(kDraws);
        for (u32 i = 0; i < kDraws; ++i) {
            SetDraw(i);
            u32 touched = 0;
            u32 touched2 = 0;
            for (bool flag : {false, true}) {
                Poison(*pContext, flag);
                oDevice.SetupRS();
                touched |= pContext->iDirtyFlags;
                touched2 |= pContext->iDirtyFlags2;
            }
            Capture(*pContext, aRequests[i]);
            aRequests[i].iTouched = touched;
            aRequests[i].iTouched2 = touched2;
        }
        // The context still holds values from the last poisoned draw, so it is reset before the
        // benchmarks use it.
        pContext->Reset();
    }
};

// Built on the first call and kept until the program ends. Both benchmarks call it ahead of their
// timed loops, so building and recording are not measured.
Fixture& GetFixture() {
    static Fixture fixture;
    return fixture;
}

u32 CountBits(u32 value) { return u32(std::bitset<32>(value).count()); }

void BM_SetupRS(benchmark::State& state) {
    Fixture& f = GetFixture();
    if (!f.pContext) {
        state.SkipWithError("no GL context");
        return;
    }
    // This untimed frame gathers the counts for the share and also warms the device up before heap
    // blocks are counted. Bits are cleared before each SetupRS, so the raised bits belong to that
    // draw alone.
    u64 requests = 0;
    u64 raised = 0;
    for (u32 i = 0; i < kDraws; ++i) {
        f.SetDraw(i);
        f.pContext->iDirtyFlags = f.pContext->iDirtyFlags2 = 0;
        f.oDevice.SetupRS();
        requests += CountBits(f.aRequests[i].iTouched) + CountBits(f.aRequests[i].iTouched2);
        raised += CountBits(f.pContext->iDirtyFlags) + CountBits(f.pContext->iDirtyFlags2);
    }
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, std::free);
    gHeapBlocks = 0;
    // Clearing the bits stands in for applying the state. The context's values are kept between
    // draws and iterations, so SetupRS compares against the previous draw, as in a running frame.
    for (auto _ : state) {
        for (u32 i = 0; i < kDraws; ++i) {
            f.SetDraw(i);
            f.pContext->iDirtyFlags = f.pContext->iDirtyFlags2 = 0;
            f.oDevice.SetupRS();
        }
        benchmark::DoNotOptimize(f.pContext->iDirtyFlags);
    }
    Memory::SetHeapFunctions(previous, std::free);
    // Inverting the rate gives seconds per draw: 1000 iterations are 500000 draws, and if they
    // take 0.05 s the value is 1e-7, or 100 ns.
    state.counters["ns_per_draw"] =
        benchmark::Counter(double(state.iterations()) * kDraws, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // With 20 requests and 5 bits raised the share is 0.75. The test avoids dividing by zero when
    // nothing was requested.
    state.counters["unchanged_share"] = requests ? 1.0 - double(raised) / double(requests) : 0.0;
    // A total over the whole timed loop, not a figure per frame.
    state.counters["heap_blocks_warm"] = double(gHeapBlocks.load());
}

void BM_SetupRS_LimitUnconditional(benchmark::State& state) {
    Fixture& f = GetFixture();
    if (!f.pContext) {
        state.SkipWithError("no GL context");
        return;
    }
    // SetDraw and the clearing of the bits are repeated here so that their cost is in both results
    // and cancels out in the comparison.
    for (auto _ : state) {
        for (u32 i = 0; i < kDraws; ++i) {
            f.SetDraw(i);
            f.pContext->iDirtyFlags = f.pContext->iDirtyFlags2 = 0;
            WriteUnconditionally(*f.pContext, f.aRequests[i], f.oDevice.oInputDatas);
        }
        benchmark::DoNotOptimize(f.pContext->iDirtyFlags);
    }
    state.counters["ns_per_draw"] =
        benchmark::Counter(double(state.iterations()) * kDraws, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One iteration is a frame of 500 draws, so the reported time is per frame; the counter gives the
// time per draw.
BENCHMARK(BM_SetupRS);
BENCHMARK(BM_SetupRS_LimitUnconditional);

}  // namespace

BENCHMARK_MAIN();
