// The renderer's sector rule over a terrain: an object that the ground hides
// from the camera's sector is skipped, and drawn once the camera stands where
// its sector is seen.
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SectorTerrainTestSupport.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"

#include <gtest/gtest.h>

#include <vector>

namespace RendererSectorsTest {
namespace {

using namespace Veltane::EngineCore;
using RendererTest::RendererWorld;

// Compares by address in the list the last SetupDisplayLists left, so the answer holds only for
// the camera position culled most recently.
bool Listed(const Renderer* renderer, const Object* object) {
    for (u32 i = 0; i < renderer->aShapeObjects.GetCount(); ++i)
        if (renderer->aShapeObjects[i] == object) return true;
    return false;
}

TEST(RendererSectorsTest, AnObjectBehindARidgeIsSkippedUntilTheCamerasSectorSeesIt) {
    RendererWorld world;
    Scene* scene = world.oScene.pScene;
    SceneSectorManager* sectors = new SceneSectorManager;
    world.oScene.Replace(scene->pSectorManager, sectors);
    SectorTerrainTest::AddTwoValleys(scene, sectors);

    MeshTestSupport::MeshPtr mesh = MeshTestSupport::NewMesh();
    std::vector<Vector3> corners;
    // Each bit of c picks the sign of one axis, so 0 to 7 gives all eight corners of a cube of
    // side 2: c = 5 has bits 0 and 2 set and gives (1, -1, 1).
    for (u32 c = 0; c < 8; ++c) corners.push_back(Vector3(c & 1 ? 1.f : -1.f, c & 2 ? 1.f : -1.f, c & 4 ? 1.f : -1.f));
    MeshTestSupport::AddSubset(*mesh, corners, {})->ComputeBoundingBox();
    mesh->ComputeBoundingVolumes();
    Object* target = world.oScene.Add(Object::kTypeShape, Object::kStatusVisible, Vector3(112.0f, 5.0f, 16.0f));
    RendererTest::GiveMesh(target, mesh.get());

    // The target is placed before the rebuild, and the next check makes sure it carries the number
    // of the sector around its position. With another number the cases below would test the wrong
    // sector.
    ASSERT_TRUE(sectors->RebuildPVS());
    ASSERT_EQ(target->iSector, sectors->FindSector(Vector3(112.0f, 5.0f, 16.0f)));

    // The camera looks along +x from low ground.
    Object* camera = world.AddCamera();
    Quaternion east;
    east.SetAngles(0.0f, 3.14159265f * 0.5f, 0.0f);
    camera->oTransform.SetRotation(east, kGlobalSpace);
    // The order matters: the camera is moved and updated before SetupCamera reads it, and the
    // shape list is read only after SetupDisplayLists has rebuilt it for that eye.
    auto cullFrom = [&](const Vector3& eye) {
        camera->oTransform.SetTranslation(eye, kGlobalSpace);
        camera->Update(true);
        world.SetupCamera(camera);
        world.pRenderer->SetupDisplayLists(camera, false);
        return Listed(world.pRenderer, target);
    };

    // The rows run in order on one world. The first eye comes back after the others, to show that
    // clearing and rebuilding the sets, or a listing in between, leaves nothing behind.
    const struct {
        const char* sCase;
        Vector3 vEye;
        bool bSets, bListed;
    } cases[] = {
        {"low ground across the ridge", Vector3(16.0f, 5.0f, 16.0f), true, false},
        {"the same place without sets", Vector3(16.0f, 5.0f, 16.0f), false, true},
        {"before it on its own ground", Vector3(100.0f, 5.0f, 16.0f), true, true},
        {"low ground across the ridge again", Vector3(16.0f, 5.0f, 16.0f), true, false},
        {"outside the tree", Vector3(-50.0f, 5.0f, 16.0f), true, true},
    };
    for (const auto& c : cases) {
        // With the sets cleared the same eye lists the target, which proves that the sets hid it
        // in the first row and not the view frustum.
        if (!c.bSets) sectors->ClearPVS();
        EXPECT_EQ(cullFrom(c.vEye), c.bListed) << c.sCase;
        // Later rows expect the sets again, so they are rebuilt before the next one starts.
        if (!c.bSets) {
            ASSERT_TRUE(sectors->RebuildPVS());
        }
    }
}

}  // namespace
}  // namespace RendererSectorsTest
