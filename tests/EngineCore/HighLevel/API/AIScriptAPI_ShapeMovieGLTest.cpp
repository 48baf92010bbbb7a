// A Theora clip playing in the base map of a shape's material, driven and read through the shape package's
// movie rows while the player's passes move its clock.
#include "EngineCore/HighLevel/API/AIScriptAPI_Shape.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "EngineCore/HighLevel/API/ObjectPackageTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

namespace Veltane {
namespace EngineCore {
namespace {

using MovieTestSupport::MovieWorld;
using MovieTestSupport::TestMovie;
using ObjectPackageTest::Objects;
using Testing::OggTheoraWriter;

class ShapeMovieGLTest : public DeviceGLTestSupport::DeviceGLTest {
protected:
    // The world opens the clip, moves its clock through Pass and takes the movie back through
    // Drop, so the movie advances only when the test calls Pass.
    MovieWorld oWorld;
};

TEST_F(ShapeMovieGLTest, AScriptPlaysTheClipAndReadsItsProgressAndCursor) {
    OggTheoraWriter::Clip clip;  // 25 frames at 25 per second: one second
    TestMovie* movie = oWorld.Open(clip);
    ASSERT_NE(movie, nullptr);
    ScriptAPITest::Harness harness;
    MeshTestSupport::MeshPtr mesh = MeshTestSupport::QuadMesh();
    GFXMaterial* material = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(material));
    // The Map0 rows look for their movie in the base map of the subset's material, so setting it
    // here and the material into slot 0 is all that h, 0 needs to reach it.
    material->SetBaseMapMovie(movie);
    Object* shape = ObjectTest::NewObject(Object::kTypeShape);
    auto* attributes = static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape));
    ASSERT_TRUE(attributes->CreateMeshInstance(mesh.get()));
    attributes->GetMeshInstance()->SetMaterial(0, material);
    Objects().push_back(shape);
    lua_register(harness.State(), "obj", ObjectPackageTest::PushObject);
    // Hands back only the first probed line, or an empty string when the script probed nothing, so
    // a script run through it should probe once.
    const auto run = [&](const char* lua) {
        EXPECT_TRUE(harness.RunOnObject(std::string("local h = obj(0)\n") + lua)) << lua;
        const std::vector<std::string> probes = harness.TakeProbes();
        return probes.empty() ? std::string() : probes[0];
    };
    const char* const read = "probe(shape.getMeshSubsetMaterialEffectMap0MoviePlaybackProgress(h, 0),\n"
                             "      shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor(h, 0))";

    // What the movie itself reads, as probe writes numbers.
    const auto own = [&] {
        char text[64];
        // Nine significant digits tell any two floats apart, so equal text means equal values.
        std::snprintf(text, sizeof(text), "%.9g, %.9g", movie->GetPlaybackProgress(), movie->GetPlaybackCursorInSeconds());
        return std::string(text);
    };

    run("shape.pauseMeshSubsetMaterialEffectMap0Movie(h, 0)");
    oWorld.Pass(0.25f);
    EXPECT_EQ(run(read), own());
    EXPECT_EQ(movie->GetPlaybackCursorInSeconds(), 0.0f) << "paused before it began";
    run("shape.playMeshSubsetMaterialEffectMap0Movie(h, 0)");
    // Two passes of 0.25 s add up to 0.5 s, half of the one-second clip, so the cursor is tested
    // well before the end.
    oWorld.Pass(0.25f);
    oWorld.Pass(0.25f);
    EXPECT_EQ(run(read), own());
    EXPECT_GE(movie->GetPlaybackCursorInSeconds(), 0.5f) << "the cursor moved with the clock";
    EXPECT_GT(movie->GetPlaybackProgress(), 0.0f);
    run("shape.pauseMeshSubsetMaterialEffectMap0Movie(h, 0)");
    EXPECT_TRUE(movie->IsPaused());
    oWorld.Pass(0.25f);
    const std::string paused = run(read);
    EXPECT_EQ(paused, own());
    // The reference reading was taken one pass after the pause. Another 0.5 s of clock must leave
    // the text identical.
    oWorld.Pass(0.25f);
    oWorld.Pass(0.25f);
    EXPECT_EQ(run(read), paused) << "paused, the cursor stands";

    // The list is emptied before the shape is released, so that it holds no dead pointer. The
    // movie goes last, after the shape and the material that refer to it.
    Objects().clear();
    shape->Release();
    material->Release();
    oWorld.Drop(movie);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Veltane
