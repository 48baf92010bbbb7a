/*
 * Answers questions about the host from environment variables, SystemUtils and files under the
 * user's folders. The preference methods open one shared preferences file anew for a call and
 * ignore their root and path arguments, so the key name alone identifies a value. Both writers go
 * through WritePreference, which saves before it returns, so no change waits in memory between
 * calls. ComputeKeyFileName stands apart as a pure calculation on its argument.
 */
#include "ClientCore/Engine/SystemInfo.h"

#include "ClientCore/Engine/Config.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"

#include <cstdlib>
#include <cstring>

namespace Veltane {
namespace ClientCore {

using EngineCore::Crc32;
using EngineCore::FileUtils;
using EngineCore::Kernel;
using EngineCore::SystemUtils;

namespace {

const char kNotAvailable[] = "N/A";
const char kSystemName[] = "Linux";
const char kConfigFileName[] = "VyrClient.cfg";
// Begins with a slash because it is joined straight onto a folder path, whereas kPlayerFolder
// follows a path that already ends in one.
const char kWorkFolder[] = "/Tallorand/";
const char kPlayerFolder[] = "Player/";
const char kPreferencesFolder[] = "/Tallorand/";
const char kPreferencesFileName[] = "VyrPreferences.cfg";
const char kSchemeEnd[] = "://";
const char* const kProxyVariables[] = {"ALL_PROXY", "SOCKS_PROXY"};
// Eight hexadecimal digits per CRC, twice, then the layout mark "1".
const u32 kKeyFileNameLength = 17;

// Returns the variable's value, or null when it is unset or empty.
const char* GetNonEmptyEnvironment(const char* name) {
    const char* value = getenv(name);
    return value && *value ? value : nullptr;
}

String GetHome() {
    String home;
    SystemUtils::GetCurrentUserHomeDirectory(home);
    return home;
}

// The user's configuration folder for the preferences, ending in "/".
String GetPreferencesFolder() {
    String folder;
    if (const char* config = GetNonEmptyEnvironment("XDG_CONFIG_HOME")) folder = config;
    else folder = GetHome() + String("/.config");
    return folder + String(kPreferencesFolder);
}

String GetPreferencesFile() { return GetPreferencesFolder() + String(kPreferencesFileName); }

// Stores one preference and writes the store at once, creating its folder the first time.
void WritePreference(const char* key, const String& value) {
    if (!key) return;
    Config preferences(true, GetPreferencesFile());
    // When the store does not accept the value, the file on disk is left as it was.
    if (!preferences.SetStringValue(String(key), value)) return;
    FileUtils::CreateDirectory(GetPreferencesFolder());
    preferences.Save();
}

// Fills exactly eight characters from the last to the first, padding with zeros, and adds no
// terminator: 0x1A2B becomes "00001a2b".
void WriteHexDigits(u32 value, char* out) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 7; i >= 0; --i) {
        out[i] = kDigits[value & 0xF];
        value >>= 4;
    }
}

}  // namespace

s32 SystemInfo::GetNumberOfProcessors() { return 0; }

String SystemInfo::GetProcessorType(u32) { return String(kNotAvailable); }

String SystemInfo::GetProcessorSpeed(u32) { return String(kNotAvailable); }

String SystemInfo::GetTotalRAM() { return String(kNotAvailable); }

String SystemInfo::GetDisplaySettings() { return String(kNotAvailable); }

String SystemInfo::GetOSVersion() {
    u32 major = 0, minor = 0, revision = 0;
    if (!SystemUtils::GetVersion(major, minor, revision)) return String(kSystemName);
    String text;
    text.Format("%s (%d.%d.%d)", kSystemName, int(major), int(minor), int(revision));
    return text;
}

// The work path wins when it holds the configuration file; otherwise the answer is the player
// folder under the per-user work folder. The file name is appended to the work path without a
// separator, so that path must end in "/".
String SystemInfo::GetEngineDirectory() {
    const String& workPath = Kernel::GetInstance()->GetWorkPath();
    // Without a work path the test would look in whatever folder the process runs in.
    if (!workPath.IsEmpty() && FileUtils::FileExists(workPath + String(kConfigFileName))) return workPath;
    return GetWorkDirectory() + String(kPlayerFolder);
}

String SystemInfo::GetWorkDirectory() {
    String folder;
    SystemUtils::GetCurrentUserDataDirectory(folder);
    return folder + String(kWorkFolder);
}

bool SystemInfo::GetProxySettings(String* host, s32* port) {
    const char* setting = nullptr;
    // The order of the table is the priority: SOCKS_PROXY is read when ALL_PROXY is unset or
    // empty.
    for (const char* name : kProxyVariables)
        if ((setting = GetNonEmptyEnvironment(name))) break;
    if (!setting) return false;

    // Only "host[:port]" is read; a URL's scheme says nothing the SOCKS layer uses.
    if (const char* schemeEnd = strstr(setting, kSchemeEnd)) setting = schemeEnd + strlen(kSchemeEnd);
    String text(setting);
    if (const char* colon = strchr(text.CStr(), ':')) {
        if (port) *port = Config::ReadInteger(colon + 1);
        // The colon points into the text's own characters, so the port must be read and the length
        // worked out before the text is replaced.
        text = text.Left(u32(colon - text.CStr()));
    }
    if (host) *host = text;
    return true;
}

bool SystemInfo::GetIntRegKey(s32, const char*, const char* key, int& value) {
    if (!key) return true;
    Config preferences(true, GetPreferencesFile());
    // Reading into a copy keeps the caller's value intact unless the store reports success.
    s32 stored = value;
    if (preferences.GetIntValue(String(key), stored)) value = stored;
    return true;
}

bool SystemInfo::WriteIntRegKey(s32, const char*, const char* key, s32 value) {
    String text;
    text.Format("%i", value);
    WritePreference(key, text);
    return true;
}

bool SystemInfo::GetStringRegKey(s32, const char*, const char* key, String& value) {
    if (!key) return true;
    Config preferences(true, GetPreferencesFile());
    preferences.GetStringValue(String(key), value);
    return true;
}

bool SystemInfo::WriteStringRegKey(s32, const char*, const char* key, const String& value) {
    WritePreference(key, value);
    return true;
}

// Each half gets its own CRC: "abcde" is split into "ab" and "cde". A one-character key has no
// second half, so its second CRC stays 0, and an empty key gives sixteen zeros followed by "1".
String SystemInfo::ComputeKeyFileName(const String& key) {
    const u32 length = key.GetLength();
    const char* bytes = key.CStr();
    u32 first = 0, second = 0;
    if (length == 1) {
        first = Crc32::Compute(1, bytes);
    } else if (length >= 2) {
        // For an odd length the second half is the longer.
        const u32 half = length / 2;
        first = Crc32::Compute(half, bytes);
        second = Crc32::Compute(length - half, bytes + half);
    }
    char name[kKeyFileNameLength + 1];
    WriteHexDigits(first, name);
    WriteHexDigits(second, name + 8);
    name[16] = '1';
    name[kKeyFileNameLength] = '\0';
    return String(name);
}

}  // namespace ClientCore
}  // namespace Veltane
