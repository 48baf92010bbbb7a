// The device context's state cache beside a hand-written loop. The engine
// applies its cached state with nothing changed, then with two textured
// stages and three lights; the limit makes exactly the calls each apply
// sends, through the same entry-point table, with no cache to consult.
// Each engine figure is registered right before its limit; "calls" is the
// number of GL calls one apply makes.

#include <benchmark/benchmark.h>

#include "GLBenchSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

using namespace Veltane::EngineCore;

namespace {

// Each pass of a timed loop is one apply, so this fixed count gives the engine rows and the hand
// loops the same amount of work.
const int kApplies = 100000;
const u32 kStages = 2;
// Both call counts are worked out by hand, not measured: here the 9 calls of EveryTimeCalls plus
// one glActiveTextureARB, and 69 for the sum below. If the calls of an apply change, these
// constants and the hand loops must change with them.
const double kCallsNothingChanged = 10;
// Matrices 6, colour and material 3, light model 2, three lights of 8, five lights off, two stages of 14, unit 0.
const double kCallsStagesAndLights = 6 + 3 + 2 + 3 * 8 + 5 + kStages * 14 + 1;

// One context on a small pixel buffer, its device's capabilities detected.
struct Fixture {
    GFXDevice oDevice;
    // The fixture holds a reference to the target and gives it up in the destructor; the context
    // gets no release of its own here.
    GFXRenderTarget* pTarget = nullptr;
    GFXDeviceContext* pContext = nullptr;
    GLuint aTextures[kStages] = {};

    Fixture() {
        pContext = GLBench::MakeContext(oDevice, pTarget);
        // A failed set-up leaves pContext null and the texture names 0, so each benchmark tests
        // pContext before it touches the fixture.
        if (!pContext) return;
        // This first apply happens during set-up, which keeps its cost out of the timed loops.
        pContext->ApplyChanges();
        GLCALL(glGenTextures)(kStages, aTextures);
        const u8 pixel[4] = {255, 255, 255, 255};
        for (GLuint name : aTextures) {
            GLCALL(glBindTexture)(GL_TEXTURE_2D, name);
            // A 1x1 image has only one mipmap level, so this single upload makes the texture
            // complete even under GL's default mipmapped filter.
            GLCALL(glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        }
    }
    ~Fixture() {
        // Deleting the names needs a current GL context, so it comes before the target is
        // released.
        if (pContext) GLCALL(glDeleteTextures)(kStages, aTextures);
        if (pTarget) pTarget->Release();
    }

    void AddStagesAndLights() {
        pContext->bLighting = true;
        // bLighting is written directly, so the matching dirty flag is raised by hand.
        pContext->iDirtyFlags |= GFXDeviceContext::kDirtyLighting;
        pContext->aDirectionalLights.Add({255, 255, 255, {0.0f, 0.0f, 1.0f}});
        pContext->aDirectionalLights.Add({128, 128, 128, {1.0f, 0.0f, 0.0f}});
        // Two directional lights and this point light make the three lights that the hand loop
        // enables.
        pContext->aPointLights.Add({255, 0, 0, {1.0f, 2.0f, 3.0f}, 0.5f});
        for (u32 k = 0; k < kStages; ++k) {
            pContext->aTextureStages[k].bPowerOfTwo = 1;
            pContext->aTextureStages[k].iTexture = aTextures[k];
        }
        pContext->iTextureStageCount = kStages;
        // Applying here keeps the first sending of the new stages and lights out of the timed
        // loop.
        pContext->ApplyChanges();
    }
};

// Makes the 9 calls common to both hand loops: 6 for the matrices, 3 for colour and material. The
// caller adds the closing unit select.
void EveryTimeCalls(const GFXDeviceContext& c) {
    GLCALL(glMatrixMode)(GL_PROJECTION);
    GLCALL(glLoadMatrixf)(c.mProjection.m);
    GLCALL(glMatrixMode)(GL_MODELVIEW);
    GLCALL(glLoadMatrixf)(c.mView.m);
    // Loading the view and then multiplying by the model gives view times model, so a vertex goes
    // through the model matrix first.
    GLCALL(glMultMatrixf)(c.mModel.m);
    GLCALL(glMatrixMode)(GL_MODELVIEW);
    GLCALL(glColor4ub)(0, 0, 0, 255);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    GLCALL(glMaterialfv)(GL_FRONT_AND_BACK, GL_AMBIENT, zero);
    GLCALL(glMaterialfv)(GL_FRONT_AND_BACK, GL_DIFFUSE, one);
}

void BM_ApplyNothingChanged_Engine(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.pContext) return state.SkipWithError("no EGL context");
    for (auto _ : state) fixture.pContext->ApplyChanges();
    state.counters["calls"] = kCallsNothingChanged;
}

void BM_ApplyNothingChanged_HandLoop(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.pContext) return state.SkipWithError("no EGL context");
    for (auto _ : state) {
        EveryTimeCalls(*fixture.pContext);
        GLCALL(glActiveTextureARB)(GL_TEXTURE0);
    }
    state.counters["calls"] = kCallsNothingChanged;
}

void BM_ApplyStagesAndLights_Engine(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.pContext) return state.SkipWithError("no EGL context");
    fixture.AddStagesAndLights();
    for (auto _ : state) {
        // The texture set-up raises the count for the stages it keeps using.
        fixture.pContext->iTextureStageCount = kStages;
        fixture.pContext->ApplyChanges();
    }
    state.counters["calls"] = kCallsStagesAndLights;
}

void BM_ApplyStagesAndLights_HandLoop(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.pContext) return state.SkipWithError("no EGL context");
    fixture.AddStagesAndLights();
    const GFXDeviceContext& c = *fixture.pContext;
    // All three lights get these same values, so the loop matches the engine's calls but not the
    // colours and positions set in the fixture.
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float white[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    const float diffuse[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float position[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    for (auto _ : state) {
        EveryTimeCalls(c);
        GLCALL(glLightModeli)(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
        GLCALL(glLightModelfv)(GL_LIGHT_MODEL_AMBIENT, white);
        for (GLenum light = GL_LIGHT0; light < GL_LIGHT0 + 3; ++light) {
            GLCALL(glEnable)(light);
            GLCALL(glLightfv)(light, GL_DIFFUSE, diffuse);
            GLCALL(glLightfv)(light, GL_POSITION, position);
            GLCALL(glLightfv)(light, GL_AMBIENT, black);
            GLCALL(glLightfv)(light, GL_SPECULAR, white);
            GLCALL(glLightf)(light, GL_CONSTANT_ATTENUATION, 1.0f);
            GLCALL(glLightf)(light, GL_LINEAR_ATTENUATION, 0.0f);
            GLCALL(glLightf)(light, GL_QUADRATIC_ATTENUATION, 0.0f);
        }
        // Lights 3 to 7 are switched off, 5 calls, which completes the eight lights GL guarantees.
        for (GLenum light = GL_LIGHT0 + 3; light < GL_LIGHT0 + 8; ++light) GLCALL(glDisable)(light);
        // Each stage takes 14 calls: unit select, bind, three disables, one enable, two
        // environment settings and six texture parameters.
        for (u32 k = 0; k < kStages; ++k) {
            GLCALL(glActiveTextureARB)(GL_TEXTURE0 + k);
            GLCALL(glBindTexture)(GL_TEXTURE_2D, fixture.aTextures[k]);
            GLCALL(glDisable)(GL_TEXTURE_2D);
            GLCALL(glDisable)(GL_TEXTURE_RECTANGLE_ARB);
            GLCALL(glDisable)(GL_TEXTURE_CUBE_MAP);
            // This must follow the disables, since one of them has just switched the 2D target
            // off.
            GLCALL(glEnable)(GL_TEXTURE_2D);
            GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
            GLCALL(glTexEnvfv)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, black);
            GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1);
            GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        }
        // The stage loop ends with unit 1 selected, so unit 0 is selected again.
        GLCALL(glActiveTextureARB)(GL_TEXTURE0);
    }
    state.counters["calls"] = kCallsStagesAndLights;
}

}  // namespace

BENCHMARK(BM_ApplyNothingChanged_Engine)->Iterations(kApplies);
BENCHMARK(BM_ApplyNothingChanged_HandLoop)->Iterations(kApplies);
BENCHMARK(BM_ApplyStagesAndLights_Engine)->Iterations(kApplies);
BENCHMARK(BM_ApplyStagesAndLights_HandLoop)->Iterations(kApplies);
BENCHMARK_MAIN();
