/*
 * Checks on a live GL device that a projection requested from Lua follows the render target being
 * drawn into. The script call makes the scripted camera recompute its matrices, and a twin camera
 * given the ratio by hand supplies the expected ones. Display, window, device and script harness
 * are set up in that order, each relying on what came before.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Camera.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Window_SDL.h"

#include "EngineCore/HighLevel/API/ObjectPackageTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "Support/GL/GLTestHarness.h"
#include "Support/GL/XvfbDisplay.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

using namespace Veltane::EngineCore;
using namespace Veltane::Testing;
using ObjectPackageTest::Objects;
using ObjectPackageTest::PushObject;

namespace {

// Under a private Xvfb server, the device drawing into a real window of 64 x 48 pixels: a camera's projection
// follows the window target's ratio, 48 / 64, and its half-wide viewport's, 48 / 32.
TEST(AIScriptAPI_CameraGL, ProjectionsFollowTheWindowsTarget) {
    GLTestHarness::PrepareEnvironment();
    std::string whyNot;
    ASSERT_TRUE(XvfbDisplay::Start(whyNot)) << whyNot;
    void* window = GFXDeviceGL_Window_SDL::CreateWindow("camera", 64, 48, 0);
    ASSERT_NE(window, nullptr);
    {
        // The inner block destroys the device before DestroyWindow takes away the window it was
        // initialised on.
        DeviceGLTestSupport::KernelDevice kernelDevice;
        GFXDevice& device = kernelDevice.oDevice;
        ASSERT_TRUE(device.Init(0, 0, 64, 48, false, true, 0, false, window, false, false));
        GFXRenderTarget* target = nullptr;
        ASSERT_TRUE(device.GetRenderTarget(&target));
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(target->GetWidth(), 64);
        ASSERT_EQ(target->GetHeight(), 48);

        ScriptAPITest::Harness harness;
        Objects() = {ObjectTest::NewObject(Object::kTypeCamera)};
        lua_register(harness.State(), "obj", PushObject);
        auto* lens = static_cast<ObjectCameraAttributes*>(Objects()[0]->GetAttributes(Object::kTypeCamera));
        // The script never touches the twin; both cameras keep their initial settings, so equal
        // ratios must give equal matrices.
        Object* twin = ObjectTest::NewObject(Object::kTypeCamera);
        auto* expected = static_cast<ObjectCameraAttributes*>(twin->GetAttributes(Object::kTypeCamera));
        for (float widthFraction : {1.0f, 0.5f}) {
            target->afViewport[2] = widthFraction;
            // The projected point is ignored: the call is made because it refreshes the camera's
            // matrices.
            ASSERT_TRUE(harness.RunOnObject("camera.projectPoint(obj(0), 0, 0, -5)"));
            // The ratio is height over viewport width: 48 / 64 = 0.75, then 48 / 32 = 1.5. Both
            // are exact in a float, so the elements can be compared for equality.
            expected->ComputeMatrices(48.0f / (64.0f * widthFraction), 0);
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(lens->oProjectionMatrix.m[i], expected->oProjectionMatrix.m[i])
                    << "viewport " << widthFraction << " of the width, element " << i;
        }
        target->afViewport[2] = 1.0f;
        twin->Release();
        // Released before clear() drops the pointer; the list outlives this test and must not keep
        // a released object.
        Objects()[0]->Release();
        Objects().clear();
    }
    GFXDeviceGL_Window_SDL::DestroyWindow(window);
}

}  // namespace
