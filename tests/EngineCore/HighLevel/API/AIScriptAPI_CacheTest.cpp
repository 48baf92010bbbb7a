/*
 * Runs Lua snippets against the script's cache table and checks both sides of each call: what the
 * script gets back, recorded by probe, and what arrives at a RecordingCache put in place of the
 * real one. Both records are emptied by their Take calls, so each table row is judged alone. The
 * file property test needs no recorder and reads real image files under a temporary work path
 * instead.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Cache.h"

#include "EngineCore/HighLevel/API/CachePackageTestSupport.h"
#include "EngineCore/LowLevel/Core/ImageTestSupport.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using CachePackageTest::RecordingCache;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Runs `lua` on the object and returns what probe recorded.
std::vector<std::string> RunOnCache(Harness& harness, const std::string& lua) {
    // An EXPECT, because a gtest ASSERT can't be used in a function that returns a value; the
    // probes are taken even after a failed script.
    EXPECT_TRUE(harness.RunOnObject(lua)) << lua;
    return harness.TakeProbes();
}

}  // namespace

TEST(AIScriptAPI_Cache, EachFunctionReachesTheCacheUnderItsCompleteName) {
    Harness harness;
    RecordingCache cache;
    // The key is the complete name, so the script's 'a.tga' yields 0.5 only if the folder was
    // added before the lookup; 'b.tga' has no entry and yields -1.
    cache.aStatuses["Resources/Textures/a.tga"] = 0.5f;
    cache.aSendStatuses["d.xml"] = 1.0f;
    struct Case {
        const char* pLua;                // probed results
        std::vector<std::string> aCalls; // what the cache was asked
        const char* pProbe;
    };
    // The extension picks the folder: tga, ogg and scn names gain one, while zvk and xml names
    // pass unchanged. addStreamFile streams the ogg but asks for the tga whole. An empty call list
    // means the name was rejected before it reached the cache. select('#', ...) counts results, so
    // "0" tells a function that returns nothing from one that returns nil.
    const Case cases[] = {
        {"cache.addFile('a.tga', 'u')", {"add(Resources/Textures/a.tga, u, '', whole)"}, ""},
        {"cache.addStreamFile('a.tga', 'u')", {"add(Resources/Textures/a.tga, u, '', whole)"}, ""},
        {"cache.addStreamFile('m.ogg', 'u')", {"add(Resources/Movies/m.ogg, u, '', stream)"}, ""},
        {"cache.addFile('p.zvk', 'u')", {"add(p.zvk, u, '', whole)"}, ""},
        {"cache.addFile('s.scn', 'u')", {"add(Scenes/s.scn, u, '', whole)"}, ""},
        {"cache.getFileStatus('a.tga')", {"status(Resources/Textures/a.tga)"}, "0.5"},
        {"cache.getFileStatus('b.tga')", {"status(Resources/Textures/b.tga)"}, "-1"},
        {"cache.getFileSendStatus('d.xml')", {"sendStatus(d.xml)"}, "1"},
        {"cache.getFileStatus('abc')", {}, "-1"},
        {"cache.sendFile('d.xml', 'u')", {"send(d.xml, u)"}, "false"},
        {"cache.getFileStatus('../x.tga')", {}, "-1"},
        {"cache.addFile('../x.tga', 'u')", {}, ""},
        {"select('#', cache.removeFile('a.tga'))", {"delete(Resources/Textures/a.tga)"}, "0"},
        {"select('#', cache.empty())", {}, "0"},
    };
    for (const Case& c : cases) {
        // A call without results still makes probe record one entry, the empty string, which is
        // why those rows expect "" and not an empty list.
        EXPECT_THAT(RunOnCache(harness, std::string("probe(") + c.pLua + ")"), ElementsAre(c.pProbe)) << c.pLua;
        EXPECT_EQ(cache.TakeCalls(), c.aCalls) << c.pLua;
    }
    EXPECT_TRUE(harness.oLog.Has("Cache : invalid file name ( 'abc' ) : format must be 'filename.ext'"));
    // Two rows use this name, one through getFileStatus and one through addFile, and each logs its
    // own refusal.
    EXPECT_EQ(harness.oLog.Count("Cache : refused file name '../x.tga'"), 2);
    EXPECT_THAT(RunOnCache(harness, "probe(cache.kPropertyWidth, cache.kPropertyHeight)"), ElementsAre("1, 2"));
}

TEST(AIScriptAPI_Cache, EmptyReachesAClearCallbackOnlyWhenOneIsInstalled) {
    Harness harness;
    // The true argument installs the clear callback; the recorder built without it, in the test
    // above, sees no call from cache.empty().
    RecordingCache cache(true);
    RunOnCache(harness, "cache.empty()");
    EXPECT_THAT(cache.TakeCalls(), ElementsAre("clear()"));
}

TEST(AIScriptAPI_Cache, WithoutACacheStatusesAreMinusOneAndSendIsRefused) {
    Harness harness;
    RecordingCache::Uninstall();
    EXPECT_THAT(RunOnCache(harness, "cache.addFile('a.tga', 'u') cache.removeFile('a.tga') cache.empty()\n"
                                    "probe(cache.getFileStatus('a.tga'), cache.getFileSendStatus('a.tga'),\n"
                                    "      cache.sendFile('a.tga', 'u'))"),
                ElementsAre("-1, -1, false"));
    // Five cache calls run but the message is expected twice, so the others must do nothing
    // without logging it.
    EXPECT_EQ(harness.oLog.Count("Cache system not available..."), 2);
}

TEST(AIScriptAPI_Cache, FilePropertyReadsTheSizeOfImagesInTheTextureFolder) {
    Harness harness;
    ImageTest::TempFolder folder;
    const std::string work = folder.File("") ;
    const std::string textures = work + "Resources/Textures/";
    std::filesystem::create_directories(textures);
    Kernel* kernel = Kernel::GetInstance();
    // The kernel is shared by the whole process, so its work path is kept here to be put back at
    // the end.
    const String previousWork = kernel->GetWorkPath();
    kernel->SetWorkPath(String(work.c_str()));
    const ImageTest::Bytes pixels = ImageTest::Gradient(6, 4);
    // Width and height differ in each image, so swapped properties would show up.
    ASSERT_TRUE(ImageUtils::WriteTGA((textures + "a.tga").c_str(), 6, 4, 3, pixels.data(), false, false));
    ASSERT_TRUE(ImageUtils::WriteJPG((textures + "b.jpg").c_str(), 6, 4, 3, pixels.data(), 90, false));
    ImageTest::WriteWholeFile(textures + "c.dds", ImageTest::MakeDDS("DDS ", 300, 200, 1, 0x4, "DXT1", 0));
    ImageTest::WriteWholeFile(textures + "a.png", ImageTest::Bytes(64, 0));
    ImageTest::Bytes cut = ImageTest::MakeDDS("DDS ", 300, 200, 1, 0x4, "DXT1", 0);
    // In a DDS header the height takes bytes 12 to 15 and the width starts at 16, so the width
    // requested below lies wholly past the end.
    cut.resize(14);  // ends inside the height field
    ImageTest::WriteWholeFile(textures + "cut.dds", cut);
    struct Case {
        const char* pName;
        int iProperty;
        const char* pProbe;
    };
    // Properties 1 and 2 are the width and height constants; 0 and 3 test the values just outside
    // them, which give nil even for a readable image.
    const Case cases[] = {
        {"a.tga", 1, "6"},   {"a.tga", 2, "4"},       {"b.jpg", 1, "6"},   {"b.jpg", 2, "4"},
        {"c.dds", 1, "300"}, {"c.dds", 2, "200"},     {"a.tga", 3, "nil"}, {"a.tga", 0, "nil"},
        {"a.png", 1, "nil"}, {"missing.tga", 1, "nil"}, {"cut.dds", 1, "nil"}, {"../a.tga", 1, "nil"},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(RunOnCache(harness, std::string("probe(cache.getFileProperty('") + c.pName + "', " +
                                            std::to_string(c.iProperty) + "))"),
                    ElementsAre(c.pProbe))
            << c.pName << " property " << c.iProperty;
    }
    // Restored before the folder is deleted, so the kernel never points at a work path that is
    // gone.
    kernel->SetWorkPath(previousWork);
    std::filesystem::remove_all(work);
}

TEST(AIScriptAPI_Cache, TheSweepFindsNoBrokenRule) {
    Harness harness;
    EXPECT_THAT(harness.Sweep(), IsEmpty());
}
