/*
 * Checks the script system functions against state the tests set up themselves: broken-down times,
 * a graphics device, the kernel's mode, the HOME variable, a temporary folder and client
 * callbacks. Scripts run through the harness, and their probed values are compared as text. The
 * kernel is reached through a shared instance, so tests that swap its pointers or mode put a value
 * back afterwards. Probes pile up until they are taken, which lets several handler calls be
 * checked together.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_System.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/LocationManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "Support/ScriptAPI/ScriptAPIHarness.h"
#include "tests/EngineCore/LowLevel/Core/FileManagerTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The string elements of the object AI's table variable, comma-separated.
std::string TableText(Harness& harness) {
    std::string text;
    const AIVariable::Table* table = Harness::Variable(harness.ObjectInstance(), "tTable")->GetTableValue();
    for (u32 i = 0; i < table->GetCount(); ++i) text += std::string(i ? "," : "") + (*table)[i].GetStringValue().CStr();
    return text;
}

void AddString(AIVariable::Table& table, const char* text) {
    AIVariable element;
    element.SetStringValue(String(text));
    table.Add(element);
}

TEST(AIScriptAPI_System, RecordsAndConstantsOpenAsTheSystemTable) {
    Harness harness;
    EXPECT_EQ(oAIScriptAPI_System.GetFunctionsCount(), 39u);
    EXPECT_EQ(oAIScriptAPI_System.GetConstantsCount(), 56u);
    // Table keys are unique, so two records with the same name would leave fewer than 39 functions
    // here, and clashing constants fewer than 56 numbers. The count is of names, not of distinct
    // functions: getLanguage and getOSLanguage hold the same function and still count twice.
    ASSERT_TRUE(harness.RunCommand(
        "local functions, numbers = 0, 0 "
        "for k, v in pairs(system) do if type(v) == 'function' then functions = functions + 1 "
        "elseif type(v) == 'number' then numbers = numbers + 1 end end "
        "probe(functions, numbers, system.kLanguageFrench, system.kOSTypeLinux, system.kLanguageUrdu, "
        "system.kGPUCapabilityVelocityBlurFilterSupport, rawequal(system.getLanguage, system.getOSLanguage), "
        "system.getOSType())"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("39, 56, 12, 4, 33, 11, true, 4"));
}

TEST(AIScriptAPI_System, DateFieldsReadTheLocalTime) {
    // Holds struct tm values in their own units: the year counts from 1900, so 109 means 2009, and
    // months count from 0. The weekday is supplied with the date, since nothing in the loop works
    // it out from the other fields.
    struct Row {
        const char* pName;
        int iYear, iMonth, iDay, iWeekDay, iHour, iMinute, iSecond;
        AIScriptAPI_System::DateField eField;
        s32 iExpected;
    };
    const Row kRows[] = {
        {"year", 109, 0, 1, 4, 0, 0, 0, AIScriptAPI_System::kDateYear, 2009},
        {"January is month 0", 109, 0, 1, 4, 0, 0, 0, AIScriptAPI_System::kDateMonth, 0},
        {"December is month 11", 109, 11, 31, 4, 0, 0, 0, AIScriptAPI_System::kDateMonth, 11},
        {"day of month", 109, 11, 31, 4, 0, 0, 0, AIScriptAPI_System::kDateDayOfMonth, 31},
        {"Sunday is day 0", 109, 0, 4, 0, 0, 0, 0, AIScriptAPI_System::kDateDayOfWeek, 0},
        {"01:02:03 is second 3723", 109, 0, 4, 0, 1, 2, 3, AIScriptAPI_System::kDateTimeOfDay, 3723},
        {"23:59:59", 109, 0, 4, 0, 23, 59, 59, AIScriptAPI_System::kDateTimeOfDay, 86399},
    };
    for (const Row& row : kRows) {
        // Starts from zero because the rows leave some fields of the structure unset, such as the
        // day of the year.
        struct tm time = {};
        time.tm_year = row.iYear;
        time.tm_mon = row.iMonth;
        time.tm_mday = row.iDay;
        time.tm_wday = row.iWeekDay;
        time.tm_hour = row.iHour;
        time.tm_min = row.iMinute;
        time.tm_sec = row.iSecond;
        EXPECT_EQ(AIScriptAPI_System::GetDateField(time, row.eField), row.iExpected) << row.pName;
    }

    // The script functions read the local time of the call: the local time taken just before or just after.
    Harness harness;
    // The clock may move on while the handler runs. With one stamp on each side, a second that
    // ticks over in between still matches one of the two lines.
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(harness.RunOnObject("probe(system.getYear(), system.getMonth(), system.getDayOfMonth(), "
                                    "system.getDayOfWeek(), system.getTimeOfDay())"));
    const std::time_t after = std::time(nullptr);
    // Writes a stamp in the form probe records, with the same order and separators, applying the
    // same offsets as the script functions: 1900 added to the year, the month kept from 0, and the
    // time turned into seconds of the day.
    auto line = [](std::time_t stamp) {
        struct tm local;
        localtime_r(&stamp, &local);
        // Five ints of at most 11 characters, four separators of two and the final NUL need 64
        // bytes, so nothing is cut off.
        char text[96];
        std::snprintf(text, sizeof(text), "%d, %d, %d, %d, %d", local.tm_year + 1900, local.tm_mon, local.tm_mday,
                      local.tm_wday, local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
        return std::string(text);
    };
    EXPECT_THAT(harness.TakeProbes(), ElementsAre(AnyOf(line(before), line(after))));
}

TEST(AIScriptAPI_System, ScreenResolutionsAndGPUCapabilitiesComeFromTheDevice) {
    Harness harness;
    Kernel* kernel = Kernel::GetInstance();
    ASSERT_TRUE(harness.RunOnObject("probe(system.getSupportedScreenResolutionCount(), "
                                    "system.getSupportedScreenResolutionAt(0), system.getGPUCapability(0), "
                                    "system.getGPUModelDescription())"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("0, nil, false, ''")) << "without a device (one result in the middle of a list)";

    GFXDevice device;
    device.aValidDisplayModes.Add({640, 480});
    device.aValidDisplayModes.Add({1920, 1080});
    device.oCaps.bHardwareRendering = true;
    device.oCaps.bFragmentPrograms = true;
    device.oCaps.bFramebufferObjects = true;
    device.oCaps.bDepthTextures = false;
    std::snprintf(device.oCaps.aDeviceName, sizeof(device.oCaps.aDeviceName), "%s", "Card");
    kernel->pGFXDevice = &device;
    // Indexes count from 0, so with two modes 1 is the last and n = 2 is already past the end. The
    // out-of-range calls have a probe each because Lua cuts a call in the middle of a list to one
    // value, and both nils should show. The capability string has 14 digits, the first for -1 and
    // the last for 12.
    ASSERT_TRUE(harness.RunOnObject(
        "local n = system.getSupportedScreenResolutionCount() "
        "probe(n, system.getSupportedScreenResolutionAt(1)) "
        "probe(system.getSupportedScreenResolutionAt(n)) probe(system.getSupportedScreenResolutionAt(-1)) "
        "local caps = '' for c = -1, 12 do caps = caps .. (system.getGPUCapability(c) and 1 or 0) end "
        "probe(caps) probe(system.getGPUModelDescription())"));
    // The device is a local destroyed before the harness, so the kernel must not keep a pointer to
    // it.
    kernel->pGFXDevice = nullptr;
    // Capabilities -1 to 12: rendering, no vertex shaders, pixel shaders, the filters that need no depth,
    // shadows, no occlusion; the depth-based filters (7, 11) want depth textures; -1 and 12 name none.
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("2, 1920, 1080", "nil, nil", "nil, nil", "'01011111010100'",
                                                  "''"))
        << "a device not started reports no model";
    // Only this flag changes between the two runs, so the switch of 7 and 11 to true comes from
    // depth textures alone.
    device.oCaps.bDepthTextures = true;
    kernel->pGFXDevice = &device;
    ASSERT_TRUE(harness.RunOnObject("probe(system.getGPUCapability(7), system.getGPUCapability(11))"));
    kernel->pGFXDevice = nullptr;
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("true, true"));
}

TEST(AIScriptAPI_System, LocationAnswersNothingOnThisPlatform) {
    Harness harness;
    LocationManager location;
    Kernel* kernel = Kernel::GetInstance();
    LocationManager* previous = kernel->pLocationManager;
    kernel->pLocationManager = &location;
    // The location call stands last in its probe so that all of its values are kept: three
    // booleans and then three zeros. The headings give one value each, and -1 stands for no
    // heading.
    const std::string probes =
        "probe(system.enableLocationUpdates(true), system.areLocationUpdatesEnabled(), "
        "system.areLocationUpdatesSupported(), system.getLastKnownLocation()) "
        "probe(system.enableHeadingUpdates(true), system.areHeadingUpdatesEnabled(), "
        "system.areHeadingUpdatesSupported(), system.getLastKnownHeading(), system.getLastKnownTrueHeading())";
    ASSERT_TRUE(harness.RunOnObject(probes));
    kernel->pLocationManager = nullptr;
    // The same text runs again without a manager, and the answers must not differ from those given
    // with one.
    ASSERT_TRUE(harness.RunOnObject(probes));
    kernel->pLocationManager = previous;
    const char* kLocation = "false, false, false, 0, 0, 0";
    const char* kHeading = "false, false, false, -1, -1";
    EXPECT_THAT(harness.TakeProbes(), ElementsAre(kLocation, kHeading, kLocation, kHeading));
}

TEST(AIScriptAPI_System, ClientTypeFollowsTheKernelMode) {
    Harness harness;
    Kernel* kernel = Kernel::GetInstance();
    // Mode and flag belong to the shared kernel and are saved here so that they can be put back
    // after the loop.
    const Kernel::Mode mode = kernel->iMode;
    const u32 embedded = kernel->bEmbedded;
    struct Row {
        Kernel::Mode eMode;
        u32 bEmbedded;
        const char* pExpected;
    };
    // Editor mode gives 2 whatever the row's embedded flag says. In runtime mode only the exact
    // value 1 counts as embedded: the flag is a u32, and 2 gives client type 0, just as 0 does.
    const Row kRows[] = {{Kernel::kModeRuntime, 0, "0"},
                         {Kernel::kModeRuntime, 1, "1"},
                         {Kernel::kModeEditor, 1, "2"},
                         {Kernel::kModeRuntime, 2, "0"}};
    for (const Row& row : kRows) {
        kernel->iMode = row.eMode;
        kernel->bEmbedded = row.bEmbedded;
        ASSERT_TRUE(harness.RunOnObject("probe(system.getClientType())"));
        EXPECT_THAT(harness.TakeProbes(), ElementsAre(row.pExpected)) << row.eMode << "/" << row.bEmbedded;
    }
    kernel->iMode = mode;
    kernel->bEmbedded = embedded;
}

TEST(AIScriptAPI_System, UserFoldersUseForwardSlashes) {
    Harness harness;
    const char* home = std::getenv("HOME");
    // Copied because setenv may invalidate the text getenv returned. Afterwards the old pointer is
    // only tested for null, which tells a variable that was unset from one that was empty.
    const std::string saved = home ? home : "";
    setenv("HOME", "/tmp\\user\\home", 1);
    ASSERT_TRUE(harness.RunOnObject("probe(system.getHomeDirectory())"));
    if (home) {
        setenv("HOME", saved.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("'/tmp/user/home'"));
}

TEST(AIScriptAPI_System, FindFilesAndDirectoriesAppendToTheTable) {
    Harness harness;
    FileManagerTestSupport::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    for (const char* name : {"a", "b", "c", "empty"}) ASSERT_EQ(mkdir((folder / name).c_str(), 0700), 0);
    for (const char* name : {"x.txt", "y.txt", "z.bin"}) {
        std::FILE* file = std::fopen((folder / ("a/" + std::string(name))).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    // Handlers reach this same table through ai.set('tTable'), so entries added or removed here
    // are seen by the script and the other way round.
    AIVariable::Table& table = *Harness::Variable(harness.ObjectInstance(), "tTable")->GetTableValue();
    AddString(table, "first");
    AddString(table, "second");
    // Sets root as a Lua global, without local, so the handler calls below can still read it.
    harness.RunCommand("root = '" + folder.Path() + "'");

    ASSERT_TRUE(harness.RunOnObject("probe(system.findDirectories(ai.set('tTable'), root))"));
    EXPECT_EQ(TableText(harness), "first,second,empty,c,b,a") << "appended, last name first";
    // Emptied between searches, since results are appended and the names from the last one would
    // otherwise show up in the next comparison.
    table.RemoveAll(true);
    ASSERT_TRUE(harness.RunOnObject("probe(system.findFiles(ai.set('tTable'), root .. '/a', '*.txt'))"));
    EXPECT_EQ(TableText(harness), "y.txt,x.txt");
    table.RemoveAll(true);
    // An empty folder is found with nothing in it; a missing folder or a table that is not one is not found.
    ASSERT_TRUE(harness.RunOnObject(
        "probe(system.findFiles(ai.set('tTable'), root .. '/empty', '*'), "
        "system.findDirectories(ai.set('tTable'), root .. '/empty'), "
        "system.findFiles(ai.set('tTable'), root .. '/missing', '*'), "
        "system.findDirectories(ai.set('tTable'), root .. '/missing'), "
        "system.findDirectories(ai.set('htHash'), root), system.findDirectories(nil, root))"));
    // Covers three handler calls at once: one probe from each of the first two and the six values
    // of the last.
    EXPECT_THAT(harness.TakeProbes(),
                ElementsAre("true", "true", "true, true, false, false, false, false"));
    EXPECT_EQ(TableText(harness), "");
}

TEST(AIScriptAPI_System, PackAndURLRequestsReachTheClient) {
    Harness harness;
    // The client's callbacks record what they receive, and the strict order of the list shows that
    // each script call reaches the client once, in script order. The status for both packs is -1,
    // and isInstalled answers false for it.
    ASSERT_TRUE(harness.RunOnObject(
        "system.install('http://host/game.zvk') "
        "probe(system.isInstalled('http://host/game.zvk'), system.getInstallationStatus('http://host/g2.zvk'), "
        "system.launch('http://host/game.zvk', 'http://host/net.xml')) "
        "system.openURL('https://host/page', '_blank')"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("false, -1, true"));
    EXPECT_THAT(Harness::ClientCalls(),
                ElementsAre("cacheAddFile(, http://host/game.zvk)", "cacheGetFileStatus(http://host/game.zvk)",
                            "cacheGetFileStatus(http://host/g2.zvk)",
                            "packLaunch(http://host/game.zvk, http://host/net.xml)",
                            "openURL(https://host/page, _blank)"));
    EXPECT_FALSE(harness.oLog.Has("not available")) << harness.oLog.All();

    // With the callbacks removed nothing may reach the client. The pack functions then answer
    // false, 0 and false, where the client had given a status of -1 and a successful launch.
    Kernel* kernel = Kernel::GetInstance();
    kernel->SetCacheAddFileCallback(nullptr, nullptr);
    kernel->SetCacheGetFileStatusCallback(nullptr, nullptr);
    kernel->SetPackLaunchCallback(nullptr, nullptr);
    kernel->SetOpenURLCallback(nullptr, nullptr);
    Harness::ClientCalls().clear();
    ASSERT_TRUE(harness.RunOnObject(
        "system.install('p') probe(system.isInstalled('p'), system.getInstallationStatus('p'), "
        "system.launch('p', 'c')) system.openURL('https://host', '')"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("false, 0, false"));
    EXPECT_THAT(Harness::ClientCalls(), IsEmpty());
    // Four lines because install, isInstalled, getInstallationStatus and launch each log the
    // message once. The earlier check found no such text in the log, so the count belongs to this
    // second run alone.
    EXPECT_EQ(harness.oLog.Count("Pack install system not available..."), 4) << harness.oLog.All();
    EXPECT_EQ(harness.oLog.Count("OpenURL system not available..."), 1) << harness.oLog.All();
}

}  // namespace
