#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct tm;

namespace Veltane {
namespace EngineCore {

// The "system" script package: what scripts may learn of the machine and the player (system, language, graphics
// hardware, device, screen sizes, kind of client, local date and time, location, the user's folders and a folder's
// content), and the client services they may ask for: opening a URL, installing and launching packs.
class AIScriptAPI_System : public ScriptAPIStaticPackage<AIScriptAPI_System> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "system";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 39;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 56;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];

    // The operating system this player reports (kOSTypeLinux).
    static constexpr u32 kOSTypeLinux = 4;
    // Client kinds.
    enum ClientType : u32 {
        kClientTypeStandalone = 0,
        kClientTypeEmbedded = 1,
        kClientTypeEditor = 2,
    };
    // Graphics capabilities scripts ask about; numbers from kGPUCapabilityCount up name none.
    enum GPUCapability : u32 {
        kGPUCapabilityHardwareRendering = 0,
        kGPUCapabilityVertexShader = 1,
        kGPUCapabilityPixelShader = 2,
        kGPUCapabilityBloomFilter = 3,
        kGPUCapabilityMonochromeFilter = 4,
        kGPUCapabilityDynamicShadows = 5,
        kGPUCapabilityMotionBlurFilter = 6,
        kGPUCapabilityDepthBlurFilter = 7,
        kGPUCapabilityDistortionFilter = 8,
        kGPUCapabilityHardwareOcclusion = 9,
        kGPUCapabilityContrastFilter = 10,
        kGPUCapabilityVelocityBlurFilter = 11,
        kGPUCapabilityCount = 12,
    };
    // The parts of a local time scripts read.
    enum DateField : u32 {
        kDateYear = 0,        // for example 2009
        kDateMonth = 1,       // 0 (January) to 11
        kDateDayOfMonth = 2,  // 1 to 31
        kDateDayOfWeek = 3,   // 0 (Sunday) to 6
        kDateTimeOfDay = 4,   // seconds since midnight
    };

    // Returns one part of a local time.
    static s32 GetDateField(const struct tm& time, DateField field);
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_System oAIScriptAPI_System;

// getOSType(): kOSTypeLinux.
int AIScriptAPI_System_getOSType(lua_State* state);
// getOSVersion(): the system's major, minor and bugfix numbers; 0, 0, 0 when it does not say.
int AIScriptAPI_System_getOSVersion(lua_State* state);
// getOSVersionString(): the system's name and version.
int AIScriptAPI_System_getOSVersionString(lua_State* state);
// getOSLanguage(), getLanguage(): the user's language as a kLanguage number.
int AIScriptAPI_System_getOSLanguage(lua_State* state);
// getGPUModelDescription(): the graphics device's name; "" before the device is started.
int AIScriptAPI_System_getGPUModelDescription(lua_State* state);
// getGPUDriverDescription(): the graphics driver's version text; "" before the device is started.
int AIScriptAPI_System_getGPUDriverDescription(lua_State* state);
// getGPUCapability(kCapability): whether the graphics device can do that.
int AIScriptAPI_System_getGPUCapability(lua_State* state);
// getDeviceUniqueIdentifier(): a text that identifies the machine.
int AIScriptAPI_System_getDeviceUniqueIdentifier(lua_State* state);
// getDeviceModel(): the machine's model ("" here).
int AIScriptAPI_System_getDeviceModel(lua_State* state);
// getDeviceName(): the machine's name.
int AIScriptAPI_System_getDeviceName(lua_State* state);
// getSupportedScreenResolutionCount(): the number of full-screen sizes.
int AIScriptAPI_System_getSupportedScreenResolutionCount(lua_State* state);
// getSupportedScreenResolutionAt(nIndex): width and height of a full-screen size; nil, nil past the count.
int AIScriptAPI_System_getSupportedScreenResolutionAt(lua_State* state);
// getCurrentScreenResolution(): width and height of the display; nil, nil when unknown.
int AIScriptAPI_System_getCurrentScreenResolution(lua_State* state);
// getClientType(): a kClientType number.
int AIScriptAPI_System_getClientType(lua_State* state);
// getYear(), getMonth(), getDayOfMonth(), getDayOfWeek(), getTimeOfDay(): the local date and time; 0 when unknown.
int AIScriptAPI_System_getYear(lua_State* state);
int AIScriptAPI_System_getMonth(lua_State* state);
int AIScriptAPI_System_getDayOfMonth(lua_State* state);
int AIScriptAPI_System_getDayOfWeek(lua_State* state);
int AIScriptAPI_System_getTimeOfDay(lua_State* state);
// areLocationUpdatesSupported(), areLocationUpdatesEnabled(): the location service's flags.
int AIScriptAPI_System_areLocationUpdatesSupported(lua_State* state);
int AIScriptAPI_System_areLocationUpdatesEnabled(lua_State* state);
// enableLocationUpdates(bEnable): whether the service took the change.
int AIScriptAPI_System_enableLocationUpdates(lua_State* state);
// getLastKnownLocation(): latitude, longitude and altitude while enabled; 0, 0, 0 otherwise.
int AIScriptAPI_System_getLastKnownLocation(lua_State* state);
// areHeadingUpdatesSupported(), areHeadingUpdatesEnabled(): the heading service's flags.
int AIScriptAPI_System_areHeadingUpdatesSupported(lua_State* state);
int AIScriptAPI_System_areHeadingUpdatesEnabled(lua_State* state);
// enableHeadingUpdates(bEnable): whether the service took the change.
int AIScriptAPI_System_enableHeadingUpdates(lua_State* state);
// getLastKnownHeading(), getLastKnownTrueHeading(): the heading while enabled; -1 otherwise.
int AIScriptAPI_System_getLastKnownHeading(lua_State* state);
int AIScriptAPI_System_getLastKnownTrueHeading(lua_State* state);
// openURL(sURL, sTarget): asks the client to open the URL.
int AIScriptAPI_System_openURL(lua_State* state);
// getHomeDirectory(), getDocumentsDirectory(), getPicturesDirectory(): the user's folders, with "/" separators.
int AIScriptAPI_System_getHomeDirectory(lua_State* state);
int AIScriptAPI_System_getDocumentsDirectory(lua_State* state);
int AIScriptAPI_System_getPicturesDirectory(lua_State* state);
// findFiles(tResult, sDirectory, sFilter): appends the names of the folder's files the filter takes to the table;
// false when the folder cannot be listed or the table is no table.
int AIScriptAPI_System_findFiles(lua_State* state);
// findDirectories(tResult, sDirectory): appends the names of the folder's sub-folders, last name first; false as
// findFiles.
int AIScriptAPI_System_findDirectories(lua_State* state);
// install(sPackURI): asks the client's cache to download the pack.
int AIScriptAPI_System_install(lua_State* state);
// isInstalled(sPackURI): whether the client's cache holds the whole pack.
int AIScriptAPI_System_isInstalled(lua_State* state);
// getInstallationStatus(sPackURI): the pack's download status in the client's cache.
int AIScriptAPI_System_getInstallationStatus(lua_State* state);
// launch(sPackURI, sConfURI): asks the client to run the pack; whether it will.
int AIScriptAPI_System_launch(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
