#pragma once

// A small offscreen GL context for the benchmarks that drive the device
// context: made current, the driver's entry points loaded and the device's
// capabilities detected.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_DetectCaps.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"

namespace GLBench {

using namespace Veltane::EngineCore;

// Makes a 64x64 target current for `device` and returns its reset context, or
// null (with `target` possibly set, for the caller to destroy) when GL is missing.
inline GFXDeviceContext* MakeContext(GFXDevice& device, GFXRenderTarget*& target) {
    target = GFXRenderTarget::Create(GFXDeviceGL_EGL::Create(64, 64, GFXDeviceGL_EGL::kProfileCompatibility));
    if (!target || !target->MakeCurrent()) return nullptr;
    GFXDeviceDriverGL_InitCore(true);
    GFXDeviceDriverGL_InitExtensions(true);
    GFXDeviceGL_DetectCaps(&device.oCaps, nullptr, false);
    GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverGL;
    GFXDeviceContext* context = target->GetDeviceContext();
    context->pDevice = &device;
    context->Reset();
    return context;
}

// Runs the registered benchmarks on the small software driver the tests use, with its two rasteriser threads,
// unless the caller's environment chose others; for a main of its own.
inline int RunOnSoftwareDriver(int argc, char** argv) {
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("LP_NUM_THREADS", "2", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace GLBench
