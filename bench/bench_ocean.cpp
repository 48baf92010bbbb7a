// The sea's frame beside the same frame with its transforms done by FFTW.
//
// Scene::UpdateOcean with programs runs three inverse transforms a frame (the
// heights and the two slopes) and the work around them (the spectrum's phase
// rotations, the heights written into the grid, the normal map's texels, the
// grid's normals). The peer frame is that same frame with FFTW's
// single-precision plans in place of the engine's transforms: it is measured
// as the engine's frame less the engine's three transforms, plus FFTW's three
// transforms of the same spectra (the input copied into FFTW's arrays and the
// output's checkerboard sign applied, as the engine's transform does). Each
// part is timed in the same process, on the same data, one after the other.
// Counters: "peer_ms" the peer frame, "engine_fft_ms" and "fftw_ms" the three
// transforms each way, "ratio" the peer frame over the engine's (the engine's
// speed as a fraction of the peer's; the goal is at least 0.67).

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/IFFTransform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "bench/GLBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

typedef std::chrono::steady_clock Clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The kernel's factories and a device on a small GL context (the normal map is a texture the frame uploads),
// around one scene with a sea and a camera.
struct OceanBench {
    explicit OceanBench(u16 n) {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = &oResources;
        kernel->pObjectFactory = &oObjects;
        kernel->pGFXDevice = &oDevice;
        oDevice.Init(0, 0, 64, 64, false, true, 0, false, GFXDeviceGL_EGL::GetHeadlessWindow(), false, false);
        pScene = new Scene;
        pScene->CreateOcean(n, 1.0f, 32.0f);
        Object* camera = pScene->CreateObject(u32(Object::kTypeCamera));
        camera->oTransform.SetTranslation(Vector3(3.5f, 4.0f, -2.25f), kParentSpace);
        pScene->SetActiveCamera(camera);
    }
    ~OceanBench() {
        pScene->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = nullptr;
        kernel->pObjectFactory = nullptr;
        kernel->pGFXDevice = nullptr;
        oDevice.Shutdown();
    }
    bool HasThreeTransforms() const {
        return pScene->HasOcean() && pScene->pOceanHeightTransform && pScene->pOceanSlopeTransformX &&
               pScene->pOceanSlopeTransformZ;
    }

    ResourceFactory oResources;
    ObjectFactory oObjects;
    GFXDevice oDevice;
    Scene* pScene = nullptr;
};

// FFTW's backward plan of one n x n spectrum, read as the engine's real field.
struct PeerTransform {
    explicit PeerTransform(int n) : iN(n), aField(size_t(n) * n) {
        pIn = fftwf_alloc_complex(size_t(n) * n);
        pOut = fftwf_alloc_complex(size_t(n) * n);
        oPlan = fftwf_plan_dft_2d(n, n, pIn, pOut, FFTW_BACKWARD, FFTW_MEASURE);
    }
    ~PeerTransform() {
        fftwf_destroy_plan(oPlan);
        fftwf_free(pIn);
        fftwf_free(pOut);
    }
    void Execute(const Vector2* source) {
        std::memcpy(pIn, source, sizeof(fftwf_complex) * size_t(iN) * iN);
        fftwf_execute(oPlan);
        for (int r = 0; r < iN; ++r)
            for (int c = 0; c < iN; ++c)
                aField[size_t(r) * iN + c] = ((r + c) & 1 ? 1.0f : -1.0f) * pOut[size_t(r) * iN + c][0];
    }

    int iN;
    fftwf_complex* pIn;
    fftwf_complex* pOut;
    fftwf_plan oPlan;
    std::vector<float> aField;
};

void BM_OceanFrame(benchmark::State& state) {
    const u16 n = u16(state.range(0));
    OceanBench bench(n);
    if (!bench.HasThreeTransforms()) {
        state.SkipWithError("the sea has no normal map here");
        return;
    }
    Scene& scene = *bench.pScene;
    PeerTransform peers[3] = {PeerTransform(n), PeerTransform(n), PeerTransform(n)};
    IFFTransform* engines[3] = {scene.pOceanHeightTransform, scene.pOceanSlopeTransformX,
                                scene.pOceanSlopeTransformZ};
    const Vector2* spectra[3] = {scene.pOceanCurrentSpectrum, scene.pOceanSlopeSpectrumX,
                                 scene.pOceanSlopeSpectrumZ};
    scene.UpdateOcean(1.0f / 60.0f);

    Clock::duration frames{}, engineTransforms{}, peerTransforms{};
    u64 count = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        scene.UpdateOcean(1.0f / 60.0f);
        const Clock::time_point framed = Clock::now();
        for (IFFTransform* transform : engines) transform->Execute();
        const Clock::time_point engined = Clock::now();
        for (int t = 0; t < 3; ++t) peers[t].Execute(spectra[t]);
        const Clock::time_point peered = Clock::now();
        benchmark::DoNotOptimize(peers[2].aField.data());
        frames += framed - start;
        engineTransforms += engined - framed;
        peerTransforms += peered - engined;
        ++count;
    }
    // The transforms agree with FFTW: the slope fields are not normalised, so they compare as they are.
    double maxDiff = 0.0;
    for (int t = 1; t < 3; ++t) {
        engines[t]->Execute();
        for (size_t i = 0; i < peers[t].aField.size(); ++i)
            maxDiff = std::max(maxDiff, double(std::fabs(engines[t]->GetData()[i] - peers[t].aField[i])));
    }
    const double frame = Seconds(frames) / double(count);
    const double engineFFT = Seconds(engineTransforms) / double(count);
    const double peerFFT = Seconds(peerTransforms) / double(count);
    const double peerFrame = frame - engineFFT + peerFFT;
    state.counters["engine_ms"] = frame * 1e3;
    state.counters["peer_ms"] = peerFrame * 1e3;
    state.counters["engine_fft_ms"] = engineFFT * 1e3;
    state.counters["fftw_ms"] = peerFFT * 1e3;
    state.counters["ratio"] = peerFrame / frame;
    state.counters["max_diff"] = maxDiff;
}

}  // namespace

BENCHMARK(BM_OceanFrame)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OceanFrame)->Arg(256)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return GLBench::RunOnSoftwareDriver(argc, argv); }
