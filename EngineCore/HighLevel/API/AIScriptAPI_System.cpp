/*
 * Answers script calls about the machine and the running client: operating system, graphics
 * device, clock, location and heading, user folders, file listings and package installation. Each
 * entry point reads its arguments from the Lua stack by index, asks the kernel, the graphics
 * device, the location manager or a system helper, pushes its answer and returns the number of
 * values pushed, which Lua takes as the result count. The small Push helpers keep push and count
 * in step. A missing device or location manager gives a fallback value, not a Lua error. The two
 * record tables near the end tie script names to these functions and to the numbers they answer
 * with.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_System.h"

#include <lua.hpp>

#include <ctime>

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/LocationManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;

constexpr s32 kSecondsPerHour = 3600;
constexpr s32 kSecondsPerMinute = 60;
// struct tm counts years from 1900, so 2024 is held as 124.
constexpr s32 kYearOrigin = 1900;
// What a location query answers while the service is off.
constexpr float kNoLocation = 0.0f;

// Pushes an unsigned number; one result.
int PushCount(lua_State* state, u32 value) {
    Rules::PushUnsigned(state, value);
    return 1;
}

// Pushes two nils: the answer of a size query that has no size.
int PushNoSize(lua_State* state) {
    // One nil per value that PushSize would push, so a script reads two results in either case and
    // can test the first for nil.
    lua_pushnil(state);
    lua_pushnil(state);
    return 2;
}

// Pushes a width and a height.
int PushSize(lua_State* state, u32 width, u32 height) {
    // Push order is result order: a script's "w, h = ..." gets the width first. The returned 2
    // must match the number of pushes, as Lua takes that many values from the top of the stack.
    lua_pushnumber(state, width);
    lua_pushnumber(state, height);
    return 2;
}

// Pushes a plain C text ("" for null).
int PushText(lua_State* state, const char* text) {
    // lua_pushstring turns a null pointer into nil; the "" keeps the result a string, so scripts
    // can concatenate it without a test. Lua makes its own copy of the text, so the source buffer
    // need not outlive the call.
    lua_pushstring(state, text ? text : "");
    return 1;
}

// Pushes one part of the local time of now; 0 when the system cannot say.
int PushDateField(lua_State* state, AIScriptAPI_System::DateField field) {
    // The clock is read anew on each call, so a script that asks for year, month and day makes
    // three separate readings.
    const std::time_t now = std::time(nullptr);
    struct tm local;
    // time() reports failure as -1 and localtime_r as null. The && skips the conversion when there
    // is no time, and localtime_r fills the caller's own struct where localtime would use a shared
    // one.
    const bool known = now != static_cast<std::time_t>(-1) && localtime_r(&now, &local);
    // local is filled only when known is true, so the field must not be read outside this
    // condition.
    lua_pushnumber(state, known ? AIScriptAPI_System::GetDateField(local, field) : 0);
    return 1;
}

// The kernel must exist by the time a script calls in, but its device pointer may be null: every
// caller here tests it before use.
const GFXDevice* GetGFXDevice() { return Kernel::GetInstance()->pGFXDevice; }

// Not const, unlike the device, because the two enable calls change the manager. It may be null,
// and the callers test for that.
LocationManager* GetLocationManager() { return Kernel::GetInstance()->pLocationManager; }

// Whether the device has what the capability needs. Dynamic shadows stand for drawing into render targets; the
// full-screen filters need them and pixel shaders, and those that read depth need depth textures as well.
bool HasGPUCapability(const GFXDevice::Caps& caps, u32 capability) {
    // Both parts are needed: a device with framebuffer objects but no fragment programs answers
    // true for dynamic shadows and false for bloom.
    const bool filters = caps.bFramebufferObjects && caps.bFragmentPrograms;
    switch (capability) {
        case AIScriptAPI_System::kGPUCapabilityHardwareRendering:
            return caps.bHardwareRendering;
        case AIScriptAPI_System::kGPUCapabilityVertexShader:
            return caps.bVertexPrograms;
        case AIScriptAPI_System::kGPUCapabilityPixelShader:
            return caps.bFragmentPrograms;
        case AIScriptAPI_System::kGPUCapabilityDynamicShadows:
            return caps.bFramebufferObjects;
        case AIScriptAPI_System::kGPUCapabilityHardwareOcclusion:
            return caps.bOcclusionQueries;
        // These five share one answer, since none of them reads depth.
        case AIScriptAPI_System::kGPUCapabilityBloomFilter:
        case AIScriptAPI_System::kGPUCapabilityMonochromeFilter:
        case AIScriptAPI_System::kGPUCapabilityMotionBlurFilter:
        case AIScriptAPI_System::kGPUCapabilityDistortionFilter:
        case AIScriptAPI_System::kGPUCapabilityContrastFilter:
            return filters;
        // The depth-reading filters add a third condition: with framebuffer objects and fragment
        // programs but no depth textures, bloom is true and depth blur false.
        case AIScriptAPI_System::kGPUCapabilityDepthBlurFilter:
        case AIScriptAPI_System::kGPUCapabilityVelocityBlurFilter:
            return filters && caps.bDepthTextures;
        // The number comes straight from the script's argument, so any value may arrive here; one
        // that matches no case counts as unsupported.
        default:
            return false;
    }
}

// Pushes one of the user's folders with "/" separators.
int PushUserFolder(lua_State* state, bool (*get)(String&)) {
    // The getter writes into this string and its bool result is not passed on: the script receives
    // whatever text the string holds afterwards.
    String folder;
    get(folder);
    // Must follow the getter, as it rewrites the text in place: "a\b" becomes "a/b".
    folder.Replace('\\', '/');
    Rules::PushString(state, folder);
    return 1;
}

// Appends each name as a new string element at the end of the table.
void AppendNames(AIVariable::Table& table, const Array<String, 0>& names) {
    // The table is not cleared first, so elements already there stay in front, and listing the
    // same folder twice into one table holds its names twice. An empty list leaves the table as it
    // was.
    for (u32 i = 0; i < names.GetCount(); ++i) {
        AIVariable element;
        element.SetStringValue(names[i]);
        table.Add(element);
    }
}

// Lists into the table argument what `find` finds at `path`; true when the folder could be listed, also when it
// held nothing to list.
int FindInto(lua_State* state, const String& path, const String& folder,
             bool (*find)(const String&, Array<String, 0>&)) {
    // Both listing functions take the result table as argument 1, which is why it is read here,
    // while they read the folder and filter themselves. Without a table nothing is searched and
    // the answer is false.
    AIVariable::Table* table = Rules::GetHandleAs<AIVariable::Table>(state, 1, AIStack::kHandleTypeTable);
    bool found = false;
    if (table) {
        // Names are gathered in a local array first and moved to the script's table in one step.
        // The existence test runs only when the search answers false: an existing folder with no
        // match gives true and adds nothing, a folder that does not exist gives false.
        Array<String, 0> names;
        // The listing answers false for an empty folder too: whether the folder could be read is asked apart.
        found = find(path, names) || FileUtils::DirectoryExists(folder);
        AppendNames(*table, names);
    }
    Rules::PushBoolean(state, found);
    return 1;
}

}  // namespace

// Works on a broken-down time handed in by the caller and reads no clock, so the result depends on
// the arguments alone.
s32 AIScriptAPI_System::GetDateField(const struct tm& time, DateField field) {
    switch (field) {
        case kDateYear:
            return time.tm_year + kYearOrigin;
        case kDateMonth:
            // Months count from 0: January is 0 and December 11, unlike the day of the month
            // below, which starts at 1.
            return time.tm_mon;
        case kDateDayOfMonth:
            return time.tm_mday;
        case kDateDayOfWeek:
            // Days of the week count from 0 for Sunday to 6 for Saturday.
            return time.tm_wday;
        case kDateTimeOfDay:
            // Seconds since local midnight by the clock's reading: 13:45:10 gives 13 * 3600 + 45 *
            // 60 + 10 = 49510.
            return time.tm_hour * kSecondsPerHour + time.tm_min * kSecondsPerMinute + time.tm_sec;
    }
    // Reached only by a field value outside the five cases, as each of them returns.
    return 0;
}

// A fixed answer for this platform. Scripts compare it with the kOSTypeLinux constant, whose
// record below spells out its number, so the enumerator and that record must stay equal.
int AIScriptAPI_System_getOSType(lua_State* state) { return PushCount(state, AIScriptAPI_System::kOSTypeLinux); }

int AIScriptAPI_System_getOSVersion(lua_State* state) {
    u32 version[3] = {0, 0, 0};
    // The parts are passed by reference and a failed query may have written some of them; clearing
    // all three keeps a half-read version from reaching the script.
    if (!SystemUtils::GetVersion(version[0], version[1], version[2])) version[0] = version[1] = version[2] = 0;
    // Pushes major, minor and bugfix in that order, three results even when the version is
    // unknown, which then reads as 0, 0, 0.
    for (u32 part : version) lua_pushnumber(state, part);
    return 3;
}

int AIScriptAPI_System_getOSVersionString(lua_State* state) {
    return PushText(state, SystemUtils::GetVersionString());
}

// Serves two script names, getOSLanguage and getLanguage, so a change here shows under both. The
// number is meant to be compared with the kLanguage constants.
int AIScriptAPI_System_getOSLanguage(lua_State* state) { return PushCount(state, SystemUtils::GetLanguage()); }

int AIScriptAPI_System_getGPUModelDescription(lua_State* state) {
    const GFXDevice* device = GetGFXDevice();
    // The name is read only from an initialised device; before that, or without a device, the
    // script gets "".
    return PushText(state, device && device->IsInitialized() ? device->oCaps.aDeviceName : "");
}

int AIScriptAPI_System_getGPUDriverDescription(lua_State* state) {
    const GFXDevice* device = GetGFXDevice();
    return PushText(state, device && device->IsInitialized() ? device->oCaps.aDriverVersion : "");
}

int AIScriptAPI_System_getGPUCapability(lua_State* state) {
    const GFXDevice* device = GetGFXDevice();
    // Asks only for a device, not for an initialised one as the two descriptions do, and reads the
    // capability flags as they stand. Without a device the argument is not looked at and the
    // answer is false.
    Rules::PushBoolean(state, device && HasGPUCapability(device->oCaps, Rules::GetUnsignedInteger(state, 1)));
    return 1;
}

int AIScriptAPI_System_getDeviceUniqueIdentifier(lua_State* state) {
    return PushText(state, SystemUtils::GetDeviceUniqueIdentifier());
}

int AIScriptAPI_System_getDeviceModel(lua_State* state) { return PushText(state, SystemUtils::GetDeviceModel()); }

int AIScriptAPI_System_getDeviceName(lua_State* state) { return PushText(state, SystemUtils::GetDeviceName()); }

int AIScriptAPI_System_getSupportedScreenResolutionCount(lua_State* state) {
    const GFXDevice* device = GetGFXDevice();
    // The count is the upper bound for getSupportedScreenResolutionAt: with 3 modes the indices 0
    // to 2 are valid. No device counts as no modes.
    return PushCount(state, device ? device->aValidDisplayModes.GetCount() : 0);
}

int AIScriptAPI_System_getSupportedScreenResolutionAt(lua_State* state) {
    const GFXDevice* device = GetGFXDevice();
    const u32 index = Rules::GetUnsignedInteger(state, 1);
    // The device test must come first, as the list belongs to the device. An index equal to the
    // count is already outside: with 3 modes, index 3 gives two nils.
    if (!device || index >= device->aValidDisplayModes.GetCount()) return PushNoSize(state);
    const GFXDevice::DisplayMode& mode = device->aValidDisplayModes[index];
    return PushSize(state, mode.iWidth, mode.iHeight);
}

int AIScriptAPI_System_getCurrentScreenResolution(lua_State* state) {
    const GFXDevice* device = GetGFXDevice();
    GFXDevice::DisplayMode mode;
    // mode is an output that is read only after the detection succeeded; a missing device or a
    // failed detection gives two nils. The mode list plays no part, so the answer need not be one
    // of its entries.
    if (!device || !device->DetectCurrentDisplayMode(mode)) return PushNoSize(state);
    return PushSize(state, mode.iWidth, mode.iHeight);
}

int AIScriptAPI_System_getClientType(lua_State* state) {
    const Kernel* kernel = Kernel::GetInstance();
    // Standalone is the answer when neither test below holds. The editor test comes first, so an
    // embedded kernel in editor mode still reports the editor.
    u32 type = AIScriptAPI_System::kClientTypeStandalone;
    if (kernel->iMode == Kernel::kModeEditor) {
        type = AIScriptAPI_System::kClientTypeEditor;
    } else if (kernel->bEmbedded == 1) {
        type = AIScriptAPI_System::kClientTypeEmbedded;
    }
    return PushCount(state, type);
}

int AIScriptAPI_System_getYear(lua_State* state) { return PushDateField(state, AIScriptAPI_System::kDateYear); }

int AIScriptAPI_System_getMonth(lua_State* state) { return PushDateField(state, AIScriptAPI_System::kDateMonth); }

int AIScriptAPI_System_getDayOfMonth(lua_State* state) {
    return PushDateField(state, AIScriptAPI_System::kDateDayOfMonth);
}

int AIScriptAPI_System_getDayOfWeek(lua_State* state) {
    return PushDateField(state, AIScriptAPI_System::kDateDayOfWeek);
}

int AIScriptAPI_System_getTimeOfDay(lua_State* state) {
    return PushDateField(state, AIScriptAPI_System::kDateTimeOfDay);
}

int AIScriptAPI_System_areLocationUpdatesSupported(lua_State* state) {
    const LocationManager* location = GetLocationManager();
    // The && stops at a null manager, so no manager reads as unsupported; the other yes-or-no
    // queries on the manager use the same form.
    Rules::PushBoolean(state, location && location->bLocationUpdatesSupported);
    return 1;
}

int AIScriptAPI_System_areLocationUpdatesEnabled(lua_State* state) {
    const LocationManager* location = GetLocationManager();
    Rules::PushBoolean(state, location && location->bLocationUpdatesEnabled);
    return 1;
}

int AIScriptAPI_System_enableLocationUpdates(lua_State* state) {
    LocationManager* location = GetLocationManager();
    // The argument chooses between on and off, and the script gets the manager's own answer to the
    // request, not the resulting state, which areLocationUpdatesEnabled gives. Without a manager
    // nothing is requested and the answer is false.
    Rules::PushBoolean(state, location && location->EnableLocation(Rules::GetBoolean(state, 1)));
    return 1;
}

int AIScriptAPI_System_getLastKnownLocation(lua_State* state) {
    const LocationManager* location = GetLocationManager();
    // False also for a null manager, so the three choices below reach into location only when it
    // exists.
    const bool enabled = location && location->bLocationUpdatesEnabled;
    // Latitude, longitude and altitude, in that order, and three numbers in every case. While
    // updates are off a stored position is withheld and each part reads 0; as 0, 0 is also a real
    // position, areLocationUpdatesEnabled tells the two apart.
    Rules::PushNumber(state, enabled ? location->fLastKnownLatitude : kNoLocation);
    Rules::PushNumber(state, enabled ? location->fLastKnownLongitude : kNoLocation);
    Rules::PushNumber(state, enabled ? location->fLastKnownAltitude : kNoLocation);
    return 3;
}

int AIScriptAPI_System_areHeadingUpdatesSupported(lua_State* state) {
    const LocationManager* location = GetLocationManager();
    Rules::PushBoolean(state, location && location->bHeadingUpdatesSupported);
    return 1;
}

int AIScriptAPI_System_areHeadingUpdatesEnabled(lua_State* state) {
    const LocationManager* location = GetLocationManager();
    Rules::PushBoolean(state, location && location->bHeadingUpdatesEnabled);
    return 1;
}

int AIScriptAPI_System_enableHeadingUpdates(lua_State* state) {
    LocationManager* location = GetLocationManager();
    // Heading has its own switch, separate from location: turning on one makes no request for the
    // other here.
    Rules::PushBoolean(state, location && location->EnableHeading(Rules::GetBoolean(state, 1)));
    return 1;
}

int AIScriptAPI_System_getLastKnownHeading(lua_State* state) {
    const LocationManager* location = GetLocationManager();
    const bool enabled = location && location->bHeadingUpdatesEnabled;
    // The fallback is the manager's kUnknownHeading, not the 0 used for locations. Scripts get it
    // while heading updates are off, even if an earlier heading is stored.
    Rules::PushNumber(state, enabled ? location->fLastKnownHeading : LocationManager::kUnknownHeading);
    return 1;
}

int AIScriptAPI_System_getLastKnownTrueHeading(lua_State* state) {
    const LocationManager* location = GetLocationManager();
    // Both headings depend on the same flag, so they become available and unavailable together.
    const bool enabled = location && location->bHeadingUpdatesEnabled;
    Rules::PushNumber(state, enabled ? location->fLastKnownTrueHeading : LocationManager::kUnknownHeading);
    return 1;
}

int AIScriptAPI_System_openURL(lua_State* state) {
    // The URL is argument 1 and the target argument 2. Nothing is pushed, so the script cannot
    // learn from this call whether anything opened.
    Kernel::GetInstance()->OpenURL(Rules::GetText(state, 1), Rules::GetText(state, 2));
    return 0;
}

int AIScriptAPI_System_getHomeDirectory(lua_State* state) {
    // The folder functions differ only in the getter they pass; another one needs the same
    // bool(String&) signature to go through PushUserFolder.
    return PushUserFolder(state, SystemUtils::GetCurrentUserHomeDirectory);
}

int AIScriptAPI_System_getDocumentsDirectory(lua_State* state) {
    return PushUserFolder(state, SystemUtils::GetCurrentUserDocumentsDirectory);
}

int AIScriptAPI_System_getPicturesDirectory(lua_State* state) {
    return PushUserFolder(state, SystemUtils::GetCurrentUserPicturesDirectory);
}

int AIScriptAPI_System_findFiles(lua_State* state) {
    String folder = Rules::GetText(state, 2);
    String pattern = folder + "/" + Rules::GetString(state, 3);
    // The joined pattern is converted as a file name and the folder as a directory name. Both are
    // needed: the search runs on the pattern, while the existence test in FindInto needs the
    // folder alone.
    FileUtils::ConvertToValidFileName(pattern);
    FileUtils::ConvertToValidDirectoryName(folder);
    return FindInto(state, pattern, folder, FileUtils::FindFiles);
}

int AIScriptAPI_System_findDirectories(lua_State* state) {
    String folder = Rules::GetText(state, 2);
    FileUtils::ConvertToValidDirectoryName(folder);
    // There is no filter here, so the one converted folder serves both as the place to search and
    // as the folder whose existence is tested.
    return FindInto(state, folder, folder, FileUtils::FindDirectories);
}

int AIScriptAPI_System_install(lua_State* state) {
    // Returns no result to the script, which asks about the pack through isInstalled and
    // getInstallationStatus, passing its URI again.
    Kernel::GetInstance()->Install(Rules::GetText(state, 1));
    return 0;
}

int AIScriptAPI_System_isInstalled(lua_State* state) {
    Rules::PushBoolean(state, Kernel::GetInstance()->IsInstalled(Rules::GetText(state, 1)));
    return 1;
}

int AIScriptAPI_System_getInstallationStatus(lua_State* state) {
    Rules::PushNumber(state, Kernel::GetInstance()->GetInstallationStatus(Rules::GetText(state, 1)));
    return 1;
}

int AIScriptAPI_System_launch(lua_State* state) {
    // The pack is argument 1 and the configuration argument 2; the kernel's bool answer goes to
    // the script unchanged.
    Rules::PushBoolean(state, Kernel::GetInstance()->Launch(Rules::GetText(state, 1), Rules::GetText(state, 2)));
    return 1;
}

// Each record holds the script name, the function, its results, its arguments, a description and a
// number. The result texts list values in push order, so a function that changes what it pushes
// needs its text changed too. The empty record closes the list and must stay last. The getLanguage
// record reuses the function of getOSLanguage.
const ScriptAPIFunctionDesc AIScriptAPI_System::aTheFunctions[] = {
    {"getOSType", AIScriptAPI_System_getOSType, "kType", "", "", 0},
    {"getOSVersion", AIScriptAPI_System_getOSVersion, "nMajor, nMinor, nBugfix", "", "", 0},
    {"getOSVersionString", AIScriptAPI_System_getOSVersionString, "sVersion", "", "", 0},
    {"getOSLanguage", AIScriptAPI_System_getOSLanguage, "kLanguage", "", "", 0},
    {"getGPUModelDescription", AIScriptAPI_System_getGPUModelDescription, "sModelDescription", "", "", 0},
    {"getGPUDriverDescription", AIScriptAPI_System_getGPUDriverDescription, "sDriverDescription", "", "", 0},
    {"getGPUCapability", AIScriptAPI_System_getGPUCapability, "bSupport", "kCapability", "", 0},
    {"getDeviceUniqueIdentifier", AIScriptAPI_System_getDeviceUniqueIdentifier, "sIdentifier", "", "", 0},
    {"getDeviceModel", AIScriptAPI_System_getDeviceModel, "sModel", "", "", 0},
    {"getDeviceName", AIScriptAPI_System_getDeviceName, "sName", "", "", 0},
    {"getSupportedScreenResolutionCount", AIScriptAPI_System_getSupportedScreenResolutionCount, "nCount", "", "", 0},
    {"getSupportedScreenResolutionAt", AIScriptAPI_System_getSupportedScreenResolutionAt, "nWidth, nHeight",
     "nIndex", "", 0},
    {"getCurrentScreenResolution", AIScriptAPI_System_getCurrentScreenResolution, "nWidth, nHeight", "", "", 0},
    {"getClientType", AIScriptAPI_System_getClientType, "kType", "", "", 0},
    {"getYear", AIScriptAPI_System_getYear, "nYear", "", "", 0},
    {"getMonth", AIScriptAPI_System_getMonth, "nMonth", "", "", 0},
    {"getDayOfMonth", AIScriptAPI_System_getDayOfMonth, "nDayOfMonth", "", "", 0},
    {"getDayOfWeek", AIScriptAPI_System_getDayOfWeek, "nDayOfWeek", "", "", 0},
    {"getTimeOfDay", AIScriptAPI_System_getTimeOfDay, "nTimeOfDay", "", "", 0},
    {"areLocationUpdatesSupported", AIScriptAPI_System_areLocationUpdatesSupported, "bYes", "", "", 0},
    {"areLocationUpdatesEnabled", AIScriptAPI_System_areLocationUpdatesEnabled, "bYes", "", "", 0},
    {"enableLocationUpdates", AIScriptAPI_System_enableLocationUpdates, "bOK", "bEnable", "", 0},
    {"getLastKnownLocation", AIScriptAPI_System_getLastKnownLocation, "nLatitude, nLongitude, nAltitude", "", "", 0},
    {"areHeadingUpdatesSupported", AIScriptAPI_System_areHeadingUpdatesSupported, "bYes", "", "", 0},
    {"areHeadingUpdatesEnabled", AIScriptAPI_System_areHeadingUpdatesEnabled, "bYes", "", "", 0},
    {"enableHeadingUpdates", AIScriptAPI_System_enableHeadingUpdates, "bOK", "bEnable", "", 0},
    {"getLastKnownHeading", AIScriptAPI_System_getLastKnownHeading, "nHeading", "", "", 0},
    {"getLastKnownTrueHeading", AIScriptAPI_System_getLastKnownTrueHeading, "nHeading", "", "", 0},
    {"openURL", AIScriptAPI_System_openURL, "", "sURL, sTarget", "Call this function to open an URL.", 0},
    {"getHomeDirectory", AIScriptAPI_System_getHomeDirectory, "sPath", "", "", 0},
    {"getDocumentsDirectory", AIScriptAPI_System_getDocumentsDirectory, "sPath", "", "", 0},
    {"getPicturesDirectory", AIScriptAPI_System_getPicturesDirectory, "sPath", "", "", 0},
    {"findFiles", AIScriptAPI_System_findFiles, "bFound", "tResult, sDirectory, sFilter", "", 0},
    {"findDirectories", AIScriptAPI_System_findDirectories, "bFound", "tResult, sDirectory", "", 0},
    {"install", AIScriptAPI_System_install, "", "sPackURI", "", 0},
    {"isInstalled", AIScriptAPI_System_isInstalled, "bYes", "sPackURI", "", 0},
    {"getInstallationStatus", AIScriptAPI_System_getInstallationStatus, "nStatus", "sPackURI", "", 0},
    {"launch", AIScriptAPI_System_launch, "bOK", "sPackURI, sConfURI", "", 0},
    {"getLanguage", AIScriptAPI_System_getOSLanguage, "kLanguage", "", "", 1},
    {},
};

namespace {

// A short name for the record maker, to keep the table below readable; the unnamed namespace keeps
// it local to this source.
constexpr auto Number = ScriptAPIConstantDesc::Number;

}  // namespace

// The client type and capability records take their values from the enumerators that the functions
// use, so those follow a change by themselves. The system and language records are written as
// plain numbers and have to match what getOSType and getOSLanguage push. The numbers have gaps (no
// language 3, 6 or 24) and must not be closed up, as that would shift the later values. The empty
// record ends the list.
const ScriptAPIConstantDesc AIScriptAPI_System::aTheConstants[] = {
    Number("kOSTypeLinux", 4),
    Number("kOSTypeMac", 3),
    Number("kOSTypeSymbian", 6),
    Number("kOSTypeWindows", 1),
    Number("kOSTypeWindowsCE", 2),
    Number("kOSTypeIPhone", 7),
    Number("kOSTypeWii", 8),
    Number("kOSTypeAngstrom", 9),
    Number("kOSTypeAndroid", 10),
    Number("kOSTypePSP", 11),
    Number("kClientTypeStandalone", kClientTypeStandalone),
    Number("kClientTypeEmbedded", kClientTypeEmbedded),
    Number("kClientTypeEditor", kClientTypeEditor),
    Number("kLanguageUnknown", 0),
    Number("kLanguageAlbanian", 1),
    Number("kLanguageArabic", 2),
    Number("kLanguageBulgarian", 4),
    Number("kLanguageCatalan", 5),
    Number("kLanguageCzech", 7),
    Number("kLanguageDanish", 8),
    Number("kLanguageDutch", 9),
    Number("kLanguageEnglish", 10),
    Number("kLanguageFinnish", 11),
    Number("kLanguageFrench", 12),
    Number("kLanguageGerman", 13),
    Number("kLanguageGreek", 14),
    Number("kLanguageHebrew", 15),
    Number("kLanguageHungarian", 16),
    Number("kLanguageIcelandic", 17),
    Number("kLanguageItalian", 18),
    Number("kLanguageJapanese", 19),
    Number("kLanguageKorean", 20),
    Number("kLanguageNorwegian", 21),
    Number("kLanguagePolish", 22),
    Number("kLanguagePortuguese", 23),
    Number("kLanguageRomanian", 25),
    Number("kLanguageRussian", 26),
    Number("kLanguageSerboCroatian", 27),
    Number("kLanguageSlovak", 28),
    Number("kLanguageSpanish", 29),
    Number("kLanguageSwedish", 30),
    Number("kLanguageThai", 31),
    Number("kLanguageTurkish", 32),
    Number("kLanguageUrdu", 33),
    Number("kGPUCapabilityHardwareRenderingSupport", kGPUCapabilityHardwareRendering),
    Number("kGPUCapabilityVertexShaderSupport", kGPUCapabilityVertexShader),
    Number("kGPUCapabilityPixelShaderSupport", kGPUCapabilityPixelShader),
    Number("kGPUCapabilityBloomFilterSupport", kGPUCapabilityBloomFilter),
    Number("kGPUCapabilityMonochromeFilterSupport", kGPUCapabilityMonochromeFilter),
    Number("kGPUCapabilityDynamicShadowsSupport", kGPUCapabilityDynamicShadows),
    Number("kGPUCapabilityMotionBlurFilterSupport", kGPUCapabilityMotionBlurFilter),
    Number("kGPUCapabilityDepthBlurFilterSupport", kGPUCapabilityDepthBlurFilter),
    Number("kGPUCapabilityDistortionFilterSupport", kGPUCapabilityDistortionFilter),
    Number("kGPUCapabilityHardwareOcclusionSupport", kGPUCapabilityHardwareOcclusion),
    Number("kGPUCapabilityContrastFilterSupport", kGPUCapabilityContrastFilter),
    Number("kGPUCapabilityVelocityBlurFilterSupport", kGPUCapabilityVelocityBlurFilter),
    {},
};
// The functions above keep no state in this object: what they answer comes from their arguments,
// the kernel and the system helpers.
AIScriptAPI_System oAIScriptAPI_System;

}  // namespace EngineCore
}  // namespace Veltane
