#include "EngineCore/HighLevel/API/AIScriptAPI_Camera.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include "EngineCore/HighLevel/API/ObjectPackageTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ObjectPackageTest::Objects;
using ObjectPackageTest::PushObject;

namespace {

// A number as a Lua literal that reads back as the same float.
std::string LuaNumber(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

// obj(0): a camera at the origin looking down -Z, obj(1): a light, both in the harness scene; obj(2): the harness
// object, which has no camera. The kernel's device draws into a target of 640 x 480 pixels whose viewport is half
// its width and all its height.
class CameraPackage : public ::testing::Test {
protected:
    void SetUp() override {
        Kernel* kernel = Kernel::GetInstance();
        pPreviousDevice = kernel->pGFXDevice;
        kernel->pGFXDevice = &oDevice;
        pTarget = GFXRenderTarget::CreateWindowTarget();
        pTarget->GetDeviceContext()->iWidth = 640;
        pTarget->GetDeviceContext()->iHeight = 480;
        pTarget->afViewport[2] = 0.5f;
        pTarget->afViewport[3] = 1.0f;
        oDevice.oInputDatas.pRenderTarget = pTarget;

        Objects() = {ObjectTest::NewObject(Object::kTypeCamera), ObjectTest::NewObject(Object::kTypeLight),
                     oHarness.pObject};
        ASSERT_TRUE(oHarness.pScene->AddObject(Objects()[0], true));
        ASSERT_TRUE(oHarness.pScene->AddObject(Objects()[1], true));
        pCamera = static_cast<ObjectCameraAttributes*>(Objects()[0]->GetAttributes(Object::kTypeCamera));
        lua_register(oHarness.State(), "obj", PushObject);
    }
    void TearDown() override {
        oDevice.oInputDatas.pRenderTarget = nullptr;
        Kernel::GetInstance()->pGFXDevice = pPreviousDevice;
        pTarget->Release();
        Objects()[0]->Release();
        Objects()[1]->Release();
        Objects().clear();
    }
    // Returns what one probe of the text reports.
    std::string Probe(const std::string& text) {
        EXPECT_TRUE(oHarness.RunOnObject(text)) << text;
        const std::vector<std::string> probes = oHarness.TakeProbes();
        return probes.empty() ? "" : probes[0];
    }
    // Runs camera.<function>(obj(0), x, y, z) and returns the three results read back as floats.
    Vector3 CallOnPoint(const char* function, const Vector3& p) {
        const std::string call = std::string("local x, y, z = camera.") + function + "(obj(0), " + LuaNumber(p.x) +
                                 ", " + LuaNumber(p.y) + ", " + LuaNumber(p.z) + ") probe(x, y, z)";
        Vector3 result;
        EXPECT_EQ(std::sscanf(Probe(call).c_str(), "%f, %f, %f", &result.x, &result.y, &result.z), 3) << call;
        return result;
    }
    // Returns camera.isPointInFrustum or isSphereInFrustum on obj(0), as text.
    std::string InFrustum(const Vector3& p, const float* radius = nullptr) {
        std::string args = "obj(0), " + LuaNumber(p.x) + ", " + LuaNumber(p.y) + ", " + LuaNumber(p.z);
        if (radius) return Probe("probe(camera.isSphereInFrustum(" + args + ", " + LuaNumber(*radius) + "))");
        return Probe("probe(camera.isPointInFrustum(" + args + "))");
    }

    Harness oHarness;
    GFXDevice oDevice;
    GFXDevice* pPreviousDevice = nullptr;
    GFXRenderTarget* pTarget = nullptr;
    ObjectCameraAttributes* pCamera = nullptr;
};

void ExpectSameMatrix(const Matrix44& a, const Matrix44& b, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.m[i], b.m[i]) << what << ", element " << i;
}

}  // namespace

TEST_F(CameraPackage, RecordsInTableOrder) {
    const std::vector<std::string> kNames = {
        "setFieldOfView", "getFieldOfView", "setMinViewDistance", "getMinViewDistance", "setMaxViewDistance",
        "getMaxViewDistance", "projectPoint", "unprojectPoint", "isPointInFrustum", "isSphereInFrustum",
        "setAspectRatioScale", "getAspectRatioScale", "setMotionBlurFactor", "getMotionBlurFactor",
        "setVelocityBlurFactor", "getVelocityBlurFactor", "setDepthBlurFactor", "getDepthBlurFactor",
        "setDepthBlurFocusRangeMin", "getDepthBlurFocusRangeMin", "setDepthBlurFocusRangeMax",
        "getDepthBlurFocusRangeMax", "setDistortionFactor", "getDistortionFactor", "setDistortionAmplitude",
        "getDistortionAmplitude", "setDistortionFrequency", "getDistortionFrequency", "setDistortionTiling",
        "getDistortionTiling"};
    EXPECT_STREQ(oAIScriptAPI_Camera.GetName(), "camera");
    ASSERT_EQ(oAIScriptAPI_Camera.GetFunctionsCount(), 30u);
    EXPECT_EQ(oAIScriptAPI_Camera.GetConstantsCount(), 0u);
    for (u32 i = 0; i < kNames.size(); ++i) {
        const ScriptAPIFunctionDesc* record = oAIScriptAPI_Camera.GetFunctionAt(i);
        EXPECT_EQ(record->pName, kNames[i]) << i;
        EXPECT_STREQ(record->pHelp, "") << kNames[i];
        EXPECT_EQ(record->iFlag, 0u) << kNames[i];
    }
}

TEST_F(CameraPackage, ValuesAreStoredClampedOrAsGiven) {
    struct Row {
        const char* pCall;      // run on the camera c
        const char* pExpected;  // what probe reports
    };
    const Row kRows[] = {
        {"camera.setMotionBlurFactor(c, 1.5) probe(camera.getMotionBlurFactor(c))", "1"},
        {"camera.setMotionBlurFactor(c, -1) probe(camera.getMotionBlurFactor(c))", "0"},
        {"camera.setMotionBlurFactor(c, 0.25) probe(camera.getMotionBlurFactor(c))", "0.25"},
        {"camera.setVelocityBlurFactor(c, 0/0) probe(camera.getVelocityBlurFactor(c))", "0"},
        {"camera.setDepthBlurFactor(c, 7) probe(camera.getDepthBlurFactor(c))", "1"},
        {"camera.setDistortionFactor(c, -0.5) probe(camera.getDistortionFactor(c))", "0"},
        {"camera.setDistortionAmplitude(c, 1.5) probe(camera.getDistortionAmplitude(c))", "1"},
        {"camera.setDepthBlurFocusRangeMin(c, -5) probe(camera.getDepthBlurFocusRangeMin(c))", "0"},
        {"camera.setDepthBlurFocusRangeMax(c, 2) camera.setDepthBlurFocusRangeMin(c, 9) "
         "probe(camera.getDepthBlurFocusRangeMin(c), camera.getDepthBlurFocusRangeMax(c))",
         "9, 2"},
        {"camera.setMinViewDistance(c, 50) camera.setMaxViewDistance(c, -2) "
         "probe(camera.getMinViewDistance(c), camera.getMaxViewDistance(c))",
         "50, -2"},
        {"camera.setDistortionFrequency(c, -3.5) camera.setDistortionTiling(c, 1e6) "
         "probe(camera.getDistortionFrequency(c), camera.getDistortionTiling(c))",
         "-3.5, 1000000"},
        {"camera.setAspectRatioScale(c, -0.5) probe(camera.getAspectRatioScale(c))", "-0.5"},
        // A light is no camera: its getters fail, and the setters change nothing.
        {"camera.setFieldOfView(obj(1), 30) probe(camera.getFieldOfView(obj(1)), camera.getAspectRatioScale(obj(1)), "
         "camera.getDistortionAmplitude(obj(1)), camera.projectPoint(obj(1), 1, 2, 3))",
         "0, 1, 0, 0, 0, 0"},
        {"probe(camera.getMaxViewDistance(stale), camera.getAspectRatioScale(stale), "
         "camera.isPointInFrustum(stale, 0, 0, -5))",
         "0, 1, false"},
    };
    // A handle kept from an earlier handler under a key that no later handler reaches: it names nothing.
    ASSERT_TRUE(oHarness.RunOnObject("for i = 1, 20 do obj(2) end stale = obj(0)"));
    for (const Row& row : kRows) EXPECT_EQ(Probe(std::string("local c = obj(0) ") + row.pCall), row.pExpected) << row.pCall;

    Probe("camera.setFieldOfView(obj(0), 45) probe(camera.getFieldOfView(obj(0)))");
    EXPECT_EQ(pCamera->fFieldOfView, 45.0f * 0.017453292f);
    EXPECT_EQ(Probe("local d = camera.getFieldOfView(obj(0)) - 45 probe(d > -1e-5 and d < 1e-5)"), "true");
    Probe("camera.setDepthBlurFocusRangeMax(obj(0), 0/0)");
    EXPECT_TRUE(std::isnan(pCamera->fDepthBlurFocusRangeMax)) << "a NaN focus range is kept";
}

TEST_F(CameraPackage, ProjectionUsesTheTargetsViewportRatioAndTurnsWithTheViewport) {
    Objects()[0]->oTransform.SetTranslation(Vector3(1.0f, 2.0f, 3.0f), kParentSpace);
    const Vector3 point(1.5f, 2.5f, -4.0f);
    CallOnPoint("projectPoint", point);
    // The same camera block computed by hand with the ratio (1 x 480) / (0.5 x 640).
    Object* twin = ObjectTest::NewObject(Object::kTypeCamera);
    twin->oTransform.SetTranslation(Vector3(1.0f, 2.0f, 3.0f), kParentSpace);
    auto* expected = static_cast<ObjectCameraAttributes*>(twin->GetAttributes(Object::kTypeCamera));
    expected->ComputeMatrices(1.5f, 0);
    ExpectSameMatrix(pCamera->oProjectionMatrix, expected->oProjectionMatrix, "ratio 480 / 320");
    ExpectSameMatrix(pCamera->oViewProjectionMatrix, expected->oViewProjectionMatrix, "ratio 480 / 320");

    // A camera drawing into a render map uses the ratio 1.
    GFXRenderMap* map = nullptr;
    ASSERT_TRUE(GFXRenderMap::Create(map));
    pCamera->SetRenderMap(map);
    CallOnPoint("projectPoint", point);
    expected->ComputeMatrices(1.0f, 0);
    ExpectSameMatrix(pCamera->oProjectionMatrix, expected->oProjectionMatrix, "a render map: ratio 1");
    pCamera->SetRenderMap(nullptr);
    map->Release();
    twin->Release();

    // Without a usable target the matrices stay as last computed, even though the field of view changed.
    pCamera->ComputeMatrices(2.0f, 0);
    const Matrix44 last = pCamera->oProjectionMatrix;
    Probe("camera.setFieldOfView(obj(0), 60)");
    struct Case {
        const char* pName;
        GFXRenderTarget* pTarget;
        u16 iWidth;
        float fWidthFraction;
    };
    const Case kCases[] = {{"no target", nullptr, 640, 0.5f},
                           {"a target 0 pixels wide", pTarget, 0, 0.5f},
                           {"a viewport under 0.001 of the width", pTarget, 640, 0.0009f}};
    for (const Case& c : kCases) {
        oDevice.oInputDatas.pRenderTarget = c.pTarget;
        pTarget->GetDeviceContext()->iWidth = c.iWidth;
        pTarget->afViewport[2] = c.fWidthFraction;
        CallOnPoint("projectPoint", point);
        ExpectSameMatrix(pCamera->oProjectionMatrix, last, c.pName);
    }
    oDevice.oInputDatas.pRenderTarget = pTarget;
    pTarget->GetDeviceContext()->iWidth = 640;
    pTarget->afViewport[2] = 0.5f;

    // Each rotation turns the projected x and y; unprojecting gives the point back.
    for (s16 rotation : {0, 90, 180, -90}) {
        oDevice.oInputDatas.iViewportRotation = rotation;
        const Vector3 projected = CallOnPoint("projectPoint", point);
        const Vector3 raw = pCamera->oViewProjectionMatrix.TransformVector44(point);
        Vector3 turned = raw;
        if (rotation == 90) turned = Vector3(-raw.y, raw.x, raw.z);
        if (rotation == 180) turned = Vector3(-raw.x, -raw.y, raw.z);
        if (rotation == -90) turned = Vector3(raw.y, -raw.x, raw.z);
        EXPECT_FLOAT_EQ(projected.x, turned.x) << rotation;
        EXPECT_FLOAT_EQ(projected.y, turned.y) << rotation;
        EXPECT_FLOAT_EQ(projected.z, turned.z) << rotation;
        const Vector3 back = CallOnPoint("unprojectPoint", projected);
        EXPECT_NEAR(back.x, point.x, 1e-5f) << rotation;
        EXPECT_NEAR(back.y, point.y, 1e-5f) << rotation;
        EXPECT_NEAR(back.z, point.z, 1e-5f) << rotation;
    }
}

TEST_F(CameraPackage, FrustumTestsCountAPlaneFromItsInnerSide) {
    // The camera's own frustum after the package brought it up to date.
    Probe("probe(camera.isPointInFrustum(obj(0), 0, 0, -5))");
    const Plane nearPlane = pCamera->GetFrustum().aPlanes[5];
    ASSERT_GT(std::fabs(nearPlane.c), 0.5f) << "the near plane faces along Z";
    // A point on the view axis whose distance to the near plane is exactly 0, and one a step outside it.
    const float outward = nearPlane.c < 0.0f ? 1e9f : -1e9f;  // the way along Z that the distance falls
    Vector3 on(0.0f, 0.0f, -nearPlane.d / nearPlane.c);
    for (int i = 0; i < 64 && nearPlane.GetDistance(on) != 0.0f; ++i)
        on.z = std::nextafter(on.z, nearPlane.GetDistance(on) > 0.0f ? outward : -outward);
    ASSERT_EQ(nearPlane.GetDistance(on), 0.0f);
    Vector3 outside = on;
    while (!(nearPlane.GetDistance(outside) < 0.0f)) outside.z = std::nextafter(outside.z, outward);

    EXPECT_EQ(InFrustum(on), "true") << "a point on the near plane is inside";
    EXPECT_EQ(InFrustum(outside), "false");
    EXPECT_EQ(InFrustum(Vector3(0.0f, 0.0f, -5.0f)), "true");
    EXPECT_EQ(InFrustum(Vector3(0.0f, 0.0f, 5.0f)), "false") << "behind the camera";

    // A sphere whose centre lies exactly -radius from the near plane only touches it from outside.
    const Vector3 centre(0.0f, 0.0f, 2.0f);
    const float radius = -nearPlane.GetDistance(centre);
    ASSERT_GT(radius, 0.0f);
    const float larger = std::nextafter(radius, 1e9f);
    EXPECT_EQ(InFrustum(centre, &radius), "false");
    EXPECT_EQ(InFrustum(centre, &larger), "true");
}
