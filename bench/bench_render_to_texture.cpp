// Drawing into a texture and occlusion queries through the device, beside
// plain GL doing the same on the same driver. One iteration is 1,000 cycles
// of: enable drawing into a 64x64 colour texture with a depth render buffer,
// one quad, disable; the limit binds one framebuffer object, attaches the
// same two objects, draws the quad and binds 0. The queries: 1,000 queries
// begun, ended around a quad and polled until their result is there, beside
// bare glBeginQueryARB loops. glFinish ends each iteration. Heap blocks the
// engine asks for per cycle are reported as a counter.
//
// The limit runs twice: /0 leaves the two objects attached when it binds 0,
// /1 takes them off first, as the device does. On llvmpipe the first is
// several times slower: a texture still attached when the next cycle
// attaches it again costs the driver more than the detach.

#include "GLBenchSupport.h"

#include "BenchAllocations.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <vector>

using namespace Veltane::EngineCore;

namespace {

const int kCycles = 1000;
const u16 kSide = 64;

void Quad() {
    GLCALL(glBegin)(GL_QUADS);
    GLCALL(glVertex3f)(-0.5f, -0.5f, 0.0f);
    GLCALL(glVertex3f)(0.5f, -0.5f, 0.0f);
    GLCALL(glVertex3f)(0.5f, 0.5f, 0.0f);
    GLCALL(glVertex3f)(-0.5f, 0.5f, 0.0f);
    GLCALL(glEnd)();
}

// An OpenGL device on a small headless target, installed in the kernel so that textures reach it, with the
// colour texture and depth render buffer every cycle draws into.
struct World {
    World() {
        pContext = GLBench::MakeContext(oDevice, pTarget);
        if (!pContext) return;
        oDevice.eDriver = GFXDevice::kDriverGL;
        oDevice.bInitialized = true;
        pPrevious = Kernel::GetInstance()->pGFXDevice;
        Kernel::GetInstance()->pGFXDevice = &oDevice;
        GFXTexture::CreateEmpty(pColour);
        GFXTexture::CreateEmpty(pDepth);
        bReady = pColour && pDepth &&
                 pColour->CreateColor32(kSide, kSide, GFXTexture::kUsageRenderTarget, 0, nullptr,
                                        GFXTexture::kFormatRGBA, false) &&
                 pDepth->CreateDepth24(kSide, kSide, GFXTexture::kUsageRenderBuffer, 0);
        pContext->ApplyChanges();
    }
    ~World() {
        if (pColour) pColour->Release();
        if (pDepth) pDepth->Release();
        if (pContext) Kernel::GetInstance()->pGFXDevice = pPrevious;
        oDevice.bInitialized = false;
        if (pTarget) pTarget->Release();
    }

    GFXDevice oDevice;
    GFXRenderTarget* pTarget = nullptr;
    GFXDeviceContext* pContext = nullptr;
    GFXDevice* pPrevious = nullptr;
    GFXTexture* pColour = nullptr;
    GFXTexture* pDepth = nullptr;
    bool bReady = false;
};

void BM_Engine_RenderToTexture(benchmark::State& state) {
    World world;
    if (!world.bReady) {
        state.SkipWithError("no GL context with framebuffer objects");
        return;
    }
    GFXDevice& device = world.oDevice;
    BenchAllocations::gBlocks = 0;
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kCycles; ++i) {
            device.EnableRenderToTexture(world.pColour, world.pDepth);
            Quad();
            device.DisableRenderToTexture();
        }
        GLCALL(glFinish)();
    }
    Memory::SetHeapFunctions(previous, nullptr);
    state.counters["allocations_per_cycle"] =
        double(BenchAllocations::gBlocks.load()) / (double(state.iterations()) * kCycles);
}

void BM_Limit_RenderToTexture(benchmark::State& state) {
    World world;
    if (!world.bReady) {
        state.SkipWithError("no GL context with framebuffer objects");
        return;
    }
    GLuint framebuffer = 0;
    GLCALL(glGenFramebuffersEXT)(1, &framebuffer);
    const GLuint colour = world.pColour->GetDeviceHandle();
    const GLuint depth = world.pDepth->GetDeviceHandle();
    for (auto _ : state) {
        for (int i = 0; i < kCycles; ++i) {
            GLCALL(glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
            GLCALL(glFramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, colour, 0);
            GLCALL(glFramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                                 depth);
            Quad();
            if (state.range(0) != 0) {
                GLCALL(glFramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
                GLCALL(glFramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                                     GL_RENDERBUFFER_EXT, 0);
            }
            GLCALL(glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
        }
        GLCALL(glFinish)();
    }
    GLCALL(glDeleteFramebuffersEXT)(1, &framebuffer);
}

void BM_Engine_OcclusionQueries(benchmark::State& state) {
    World world;
    if (!world.pContext || !world.oDevice.oCaps.bOcclusionQueries) {
        state.SkipWithError("no GL context with occlusion queries");
        return;
    }
    GFXDevice& device = world.oDevice;
    std::vector<u32> queries(kCycles);
    for (u32& query : queries) device.CreateOcclusionQuery(query);
    u64 samples = 0;
    BenchAllocations::gBlocks = 0;
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, nullptr);
    for (auto _ : state) {
        for (u32 query : queries) {
            device.BeginOcclusionQuery(query);
            Quad();
            device.EndOcclusionQuery(query);
        }
        for (u32 query : queries) {
            u32 count = 0;
            while (!device.CheckOcclusionQuery(query, count)) {
            }
            samples += count;
        }
    }
    Memory::SetHeapFunctions(previous, nullptr);
    state.counters["allocations_per_query"] =
        double(BenchAllocations::gBlocks.load()) / (double(state.iterations()) * kCycles);
    benchmark::DoNotOptimize(samples);
    for (u32 query : queries) device.DestroyOcclusionQuery(query);
}

void BM_Limit_OcclusionQueries(benchmark::State& state) {
    World world;
    if (!world.pContext || !world.oDevice.oCaps.bOcclusionQueries) {
        state.SkipWithError("no GL context with occlusion queries");
        return;
    }
    std::vector<GLuint> queries(kCycles);
    GLCALL(glGenQueriesARB)(kCycles, queries.data());
    u64 samples = 0;
    for (auto _ : state) {
        for (GLuint query : queries) {
            GLCALL(glBeginQueryARB)(GL_SAMPLES_PASSED_ARB, query);
            Quad();
            GLCALL(glEndQueryARB)(GL_SAMPLES_PASSED_ARB);
        }
        for (GLuint query : queries) {
            GLuint available = 0;
            while (!available) GLCALL(glGetQueryObjectuivARB)(query, GL_QUERY_RESULT_AVAILABLE_ARB, &available);
            GLuint count = 0;
            GLCALL(glGetQueryObjectuivARB)(query, GL_QUERY_RESULT_ARB, &count);
            samples += count;
        }
    }
    benchmark::DoNotOptimize(samples);
    GLCALL(glDeleteQueriesARB)(kCycles, queries.data());
}

}  // namespace

BENCHMARK(BM_Engine_RenderToTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Limit_RenderToTexture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_OcclusionQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Limit_OcclusionQueries)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return GLBench::RunOnSoftwareDriver(argc, argv); }
