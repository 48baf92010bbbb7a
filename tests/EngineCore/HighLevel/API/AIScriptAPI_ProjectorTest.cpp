/*
 * Runs the projector functions through Lua and checks both the text a script gets back and the
 * state left in the C++ attributes. The fixture puts two objects into the harness scene, exposes
 * them to Lua and keeps a pointer to the projector's attributes, so each test can run a snippet
 * and then look at the object directly. Movies are replaced by a recording subclass whose call
 * list is static, so it has to be emptied before every test.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Projector.h"

#include "EngineCore/HighLevel/API/ObjectPackageTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using MaterialTestSupport::MaterialWorld;
using ObjectPackageTest::Objects;
using ObjectPackageTest::PushObject;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A movie that notes which control reached it.
struct NotingMovie : MOVMovie {
    // Static, because the factory creates the movies itself and a test has no instance to ask. The
    // list outlives each test, hence the clear in SetUp.
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> calls;
        return calls;
    }
    // The assignment hands the new movie to the caller through the reference, and its value
    // doubles as the success result.
    static bool Make(Resource*& resource) { return (resource = new NotingMovie) != nullptr; }
    // Succeeds without reading anything, so a movie map needs no real movie content.
    bool Load() override { return true; }
    bool Play() override {
        Calls().push_back("play " + std::string(GetName().CStr()));
        return true;
    }
    void Pause() override { Calls().push_back("pause " + std::string(GetName().CStr())); }
    void Stop() override { Calls().push_back("stop " + std::string(GetName().CStr())); }
};

// In the harness scene: obj(0) a projector, obj(1) a light.
class ProjectorPackage : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before any setMap call with the movie kind; otherwise the factory would not
        // build the recording movie and the call list would stay empty.
        oWorld.oFactory.SetResourceCreator(Resource::kTypeMovie, NotingMovie::Make);
        NotingMovie::Calls().clear();
        Objects() = {ObjectTest::NewObject(Object::kTypeProjector), ObjectTest::NewObject(Object::kTypeLight)};
        for (Object* object : Objects()) ASSERT_TRUE(oHarness.pScene->AddObject(object, true));
        // Borrowed from the first object: valid only until TearDown releases it.
        pProjector = static_cast<ObjectProjectorAttributes*>(Objects()[0]->GetAttributes(Object::kTypeProjector));
        // Repeated for every test, since each one gets a new fixture and with it a new harness and
        // Lua state.
        lua_register(oHarness.State(), "obj", PushObject);
    }
    void TearDown() override {
        for (Object* object : Objects()) object->Release();
        Objects().clear();
    }
    // Runs the text with h already bound to the projector and returns the first probe only, or an
    // empty string if the text probed nothing. A failing script is reported but does not end the
    // test.
    std::string Probe(const std::string& text) {
        EXPECT_TRUE(oHarness.RunOnObject("local h = obj(0)\n" + text)) << text;
        const std::vector<std::string> probes = oHarness.TakeProbes();
        return probes.empty() ? "" : probes[0];
    }
    std::string MapName() const {
        return pProjector->GetMap() ? pProjector->GetMap()->GetName().CStr() : "none";
    }

    // Declared before the harness so that it is built first and destroyed last.
    MaterialWorld oWorld;
    Harness oHarness;
    ObjectProjectorAttributes* pProjector = nullptr;
};

TEST_F(ProjectorPackage, RecordsAndConstants) {
    const char* const names[] = {"setColor", "getColor", "setOpacity", "getOpacity", "setFieldOfView",
                                 "getFieldOfView", "setMinClipDistance", "getMinClipDistance",
                                 "setMaxClipDistance", "getMaxClipDistance", "setMap", "playMapMovie",
                                 "pauseMapMovie", "stopMapMovie"};
    EXPECT_STREQ(oAIScriptAPI_Projector.GetName(), "projector");
    // An assertion rather than an expectation, because the loop below indexes 14 records and must
    // not run on a shorter table.
    ASSERT_EQ(oAIScriptAPI_Projector.GetFunctionsCount(), 14u);
    EXPECT_EQ(oAIScriptAPI_Projector.GetConstantsCount(), 5u);
    for (u32 i = 0; i < 14; ++i) {
        const ScriptAPIFunctionDesc* record = oAIScriptAPI_Projector.GetFunctionAt(i);
        EXPECT_STREQ(record->pName, names[i]);
        EXPECT_STREQ(record->pHelp, "") << names[i];
        EXPECT_EQ(record->iFlag, 0u) << names[i];
    }
    EXPECT_STREQ(oAIScriptAPI_Projector.GetFunctionAt(10)->pArguments, "hObject, kMapName, sMapType");
    EXPECT_STREQ(oAIScriptAPI_Projector.GetConstantAt(3)->pName, "kMapTypePixelMap");
    // The values do not follow the order of the names: the pixel map is 5 and the movie 4.
    EXPECT_EQ(Probe("probe(projector.kMapTypeTexture, projector.kMapTypeTextureClip, projector.kMapTypeRenderMap, "
                    "projector.kMapTypePixelMap, projector.kMapTypeMovie)"),
              "1, 2, 3, 5, 4");
}

TEST_F(ProjectorPackage, ColourOpacityAngleAndDistances) {
    struct Row {
        const char* pCall;
        const char* pExpected;
    };
    // The rows share one projector and run in order, so each starts from what the last one left.
    // Channels are clamped to 0..1 and stored as bytes with the fraction dropped: 0.5 x 255 =
    // 127.5 becomes 127 and reads back as 127/255 = 0.498039246; 0.25 becomes 63 and reads
    // 0.247058839. An angle of 0 is raised to 0.001 radians, about 0.0573 degrees, and a near
    // distance of 0 to 0.001, while the far distance takes -5 as given.
    const Row kRows[] = {
        // Lua keeps every result of the last call only.
        {"probe(projector.getOpacity(h), projector.getColor(h))", "1, 0.498039246, 0.498039246, 0.498039246"},
        {"projector.setOpacity(h, 0.5) probe(projector.getOpacity(h))", "0.498039246"},
        {"projector.setColor(h, 2, -1, 0.5) probe(projector.getOpacity(h), projector.getColor(h))",
         "0.498039246, 1, 0, 0.498039246"},
        {"projector.setOpacity(h, 0.25) probe(projector.getOpacity(h), projector.getColor(h))",
         "0.247058839, 1, 0, 0.498039246"},
        {"probe(projector.getFieldOfView(h))", "30.0000019"},
        {"projector.setFieldOfView(h, 0) probe(projector.getFieldOfView(h))", "0.0572957844"},
        {"projector.setMinClipDistance(h, 0) projector.setMaxClipDistance(h, -5) "
         "probe(projector.getMinClipDistance(h), projector.getMaxClipDistance(h))",
         "0.00100000005, -5"},
        // A light is no projector: nothing changes and the failure values come back.
        {"projector.setColor(obj(1), 1, 1, 1) projector.setFieldOfView(obj(1), 10) "
         "probe(projector.getOpacity(obj(1)), projector.getFieldOfView(obj(1)), projector.getMinClipDistance(nil), "
         "projector.getMaxClipDistance(obj(1)), projector.getColor(obj(1)))",
         "0, 0, 0, 0, 0, 0, 0"},
    };
    for (const Row& row : kRows) EXPECT_EQ(Probe(row.pCall), row.pExpected) << row.pCall;
    // Red is the highest byte and opacity the lowest: FF, 00, 7F from setColor(2, -1, 0.5), then
    // 3F from the opacity of 0.25. The calls on the light left it alone.
    EXPECT_EQ(pProjector->iColor, 0xFF007F3Fu);
}

TEST_F(ProjectorPackage, SetMapFindsNamedMapsOfItsKind) {
    struct Row {
        const char* pCall;
        const char* pMap;
        u8 iKind;
    };
    // Order matters here too: a refused row expects the map of the row before it. Kinds 0 and 6
    // lie outside 1 to 5 and a name that is not found sets nothing, so Slide stays. Only the low 8
    // bits of the kind count: 257 is 0x101, which gives 1, a texture. A nil name removes the map
    // and resets the kind to 0.
    const Row kRows[] = {
        {"projector.setMap(h, 'Slide', projector.kMapTypeTexture)", "Slide", 1},
        {"projector.setMap(h, 'Other', 0)", "Slide", 1},
        {"projector.setMap(h, 'Other', 6)", "Slide", 1},
        {"projector.setMap(h, 'missing one', projector.kMapTypeTexture)", "Slide", 1},
        {"projector.setMap(h, 'Reel', projector.kMapTypeTextureClip)", "Reel", 2},
        {"projector.setMap(h, 'Glass', 257)", "Glass", 1},
        {"projector.setMap(h, '', 6)", "none", 0},
        {"projector.setMap(h, 'Mirror', projector.kMapTypeRenderMap)", "Mirror", 3},
        {"projector.setMap(h, nil, projector.kMapTypeTexture)", "none", 0},
        {"projector.setMap(h, 'Canvas', projector.kMapTypePixelMap)", "Canvas", 5},
        {"projector.setMap(h, 'Film', projector.kMapTypeMovie)", "Film", 4},
        {"projector.setMap(obj(1), '', 0)", "Film", 4},
    };
    for (const Row& row : kRows) {
        Probe(row.pCall);
        EXPECT_EQ(MapName(), row.pMap) << row.pCall;
        EXPECT_EQ(pProjector->iMapType, row.iKind) << row.pCall;
    }
    // The factory's reference was given back: the projector holds the only one besides the factory's name table.
    const u32 held = pProjector->GetMap()->GetRefCount();
    // Film is already the map, left there by the last rows. Setting it again must balance its
    // references; one kept by mistake would raise the count by 1.
    Probe("projector.setMap(h, 'Film', projector.kMapTypeMovie)");
    EXPECT_EQ(pProjector->GetMap()->GetRefCount(), held);
}

TEST_F(ProjectorPackage, MovieRowsReachOnlyAMovieMap) {
    Probe("projector.setMap(h, 'Slide', projector.kMapTypeTexture) projector.playMapMovie(h) "
          "projector.pauseMapMovie(h) projector.stopMapMovie(h)");
    // Checked before the second script, because the list keeps growing within a test.
    EXPECT_THAT(NotingMovie::Calls(), IsEmpty()) << "a texture map plays nothing";
    Probe("projector.setMap(h, 'Film', projector.kMapTypeMovie) projector.playMapMovie(h) "
          "projector.pauseMapMovie(h) projector.stopMapMovie(h) projector.playMapMovie(obj(1))");
    // The match is exact in order and length, so it also proves that the final play on the light
    // reached no movie.
    EXPECT_THAT(NotingMovie::Calls(), ElementsAre("play Film", "pause Film", "stop Film"));
}

}  // namespace
