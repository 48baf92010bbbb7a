// What a script's overrides change in the picture: the lit, textured cube of the shape drawing tests, drawn before
// and after a script overrides its material's diffuse and ambient colours to red for this object alone.
#include "EngineCore/HighLevel/API/AIScriptAPI_Shape.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/API/ObjectPackageTestSupport.h"
#include "EngineCore/HighLevel/Rendering/ShapeSceneTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

namespace ShapeSceneTest {
namespace {

TEST(ShapeOverridesGLTest, ADiffuseAndAmbientOverrideTurnsTheCubeRed) {
    CubeScene cube;
    ASSERT_TRUE(cube.Open());
    ScriptAPITest::Harness harness;
    ObjectPackageTest::Objects().push_back(cube.pCube);
    lua_register(harness.State(), "obj", ObjectPackageTest::PushObject);

    ASSERT_TRUE(cube.DrawFrame());
    const std::vector<u8> before = cube.ReadFrame();
    ASSERT_TRUE(harness.RunOnObject("local h = obj(0)\n"
                                    "shape.overrideMeshMaterialDiffuse(h, 1, 0, 0, 1)\n"
                                    "shape.overrideMeshMaterialAmbient(h, 1, 0, 0, 1)"));
    ASSERT_TRUE(cube.DrawFrame());
    const std::vector<u8> after = cube.ReadFrame();
    if (const char* folder = std::getenv("VELTANE_FRAME_DUMP")) {
        CubeScene::SaveFrame(before, std::string(folder) + "/shape-override-before.png");
        CubeScene::SaveFrame(after, std::string(folder) + "/shape-override-after.png");
    }

    // Over the cube, green and blue are gone where they were, and red stays; the shared material is unchanged.
    u32 covered = 0;
    for (u32 y = 0; y < kFrameSize; y += 4) {
        for (u32 x = 0; x < kFrameSize; x += 4) {
            const u8* was = CubeScene::PixelAt(before, x, y);
            const u8* is = CubeScene::PixelAt(after, x, y);
            if (was[0] == is[0] && was[1] == is[1] && was[2] == is[2]) continue;
            ++covered;
            EXPECT_LE(is[1], 8) << x << ", " << y;
            EXPECT_LE(is[2], 8) << x << ", " << y;
            EXPECT_GE(is[0] + 8, was[0]) << x << ", " << y;
        }
    }
    EXPECT_GT(covered, 100u) << "the cube changed colour";
    EXPECT_EQ(cube.pMaterial->GetDiffuseColor(), kMaterialColor);
    ObjectPackageTest::Objects().clear();
}

}  // namespace
}  // namespace ShapeSceneTest
