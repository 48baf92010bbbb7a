#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Veltane {
namespace EngineCore {
class GFXRenderTarget;
}
namespace Testing {

using EngineCore::s64;
using EngineCore::u8;
using EngineCore::u16;
using EngineCore::u32;

// A small llvmpipe context for rendering tests, with the checks every such
// test ends with. It never skips: without an llvmpipe context Open fails.
class GLTestHarness {
public:
    // One expected pixel: window coordinates from the bottom-left corner, the colour at that pixel's centre.
    struct Probe {
        u32 iX;
        u32 iY;
        u8 aRGBA[4];
    };

    // Largest difference per channel a probe accepts.
    static constexpr int kProbeTolerance = 2;

    // Sets Mesa's environment for tests (llvmpipe, two rendering threads) unless it is already set.
    static void PrepareEnvironment();
    // Where failing checks write their images; the build's failure folder unless set.
    static void SetOutputFolder(const std::string& folder);
    // Returns the folder failing checks write their images to.
    static const std::string& GetOutputFolder();

    GLTestHarness();
    ~GLTestHarness();

    // Makes a render target over a width x height pixel buffer of the profile and makes its context current.
    ::testing::AssertionResult Open(u16 width, u16 height,
                                    EngineCore::GFXDeviceGL_EGL::Profile profile =
                                        EngineCore::GFXDeviceGL_EGL::kProfileCompatibility);
    // Checks that no GL error is left pending on the context, then releases the harness's reference to its
    // render target.
    void Close();
    // Returns the render target (the harness holds one reference), or null before Open.
    EngineCore::GFXRenderTarget* GetRenderTarget() const { return pRenderTarget; }
    // Makes the harness context current again.
    bool MakeCurrent();
    // Binds the engine's entry-point table on the current context, as the window render target does.
    void BindEntryPoints();

    // Reads the frame and checks each probe within kProbeTolerance; on failure writes actual, expected and difference PNGs.
    ::testing::AssertionResult CheckProbes(const std::vector<Probe>& probes);
    // Fails when the current context has a GL error pending (the error is consumed).
    static ::testing::AssertionResult CheckNoGLError();
    // Makes the render target's context current and fails when it has a GL error pending (the error is consumed).
    // The harness's Close and the test devices' teardown run it, so that every drawing test ends with it.
    static ::testing::AssertionResult CheckNoGLErrorOn(EngineCore::GFXRenderTarget* target);
    // Returns the paths the last failing CheckProbes wrote.
    const std::vector<std::string>& GetWrittenImages() const { return aWrittenImages; }

private:
    EngineCore::GFXRenderTarget* pRenderTarget;
    std::vector<std::string> aWrittenImages;
};

// A test with an open 64 x 64 harness context whose entry points are bound;
// it ends by checking that no GL error is left pending (in Close).
class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    GLTestHarness oHarness;
};

}  // namespace Testing
}  // namespace Veltane
