#include "EngineCore/LowLevel/Core/SystemUtils.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Md5.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

const char SystemUtils::kDeviceIdentifierSalt[] = "Vt4#e";

namespace {

const size_t kTextSize = 256;

// Filled on first use and never changed once filled; the lock only keeps two
// first calls from writing at once.
std::mutex sFillLock;
char aDeviceName[kTextSize];
const char aDeviceModel[kTextSize] = "";
char aDeviceUniqueIdentifier[kTextSize];

struct LanguageCode {
    const char* pCode;
    u8 iNumber;
};

// Numbers 3 and 24 are not used.
const LanguageCode aLanguageCodes[] = {
    {"al", 1},  {"ar", 2},  {"bg", 4},  {"ca", 5},  {"zh", 6},  {"cs", 7},  {"da", 8},  {"nl", 9},
    {"en", 10}, {"fi", 11}, {"fr", 12}, {"de", 13}, {"el", 14}, {"he", 15}, {"hu", 16}, {"is", 17},
    {"it", 18}, {"ja", 19}, {"ko", 20}, {"no", 21}, {"pl", 22}, {"pt", 23}, {"ro", 25}, {"ru", 26},
    {"sh", 27}, {"sk", 28}, {"es", 29}, {"sv", 30}, {"th", 31}, {"tr", 32}, {"ur", 33},
};

// Where the machine's identity is kept; the second is the older location.
const char* const aMachineIdFiles[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
const size_t kMaxMachineIdLength = 63;

const char* GetNonEmptyEnvironment(const char* name) {
    const char* value = getenv(name);
    return (value && value[0]) ? value : nullptr;
}

// $HOME, else the user's entry in the password database (a service started without HOME), else "".
std::string GetHome() {
    if (const char* home = GetNonEmptyEnvironment("HOME")) return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// Reads one folder of the XDG user folders file, whose lines look like
// XDG_DOCUMENTS_DIR="$HOME/Documents". Returns false when the file, the key
// or a usable value is missing, or when the folder is the home folder itself
// (which the file uses to say the folder is not set up).
bool ReadXDGUserDirectory(const char* key, const std::string& home, std::string& folder) {
    std::string configHome;
    if (const char* value = GetNonEmptyEnvironment("XDG_CONFIG_HOME")) {
        configHome = value;
    } else if (!home.empty()) {
        configHome = home + "/.config";
    } else {
        return false;
    }
    // The user's own file: whatever stands under its name, only a regular file is read.
    String reason;
    FILE* file = FileUtils::OpenRegularFile(String((configHome + "/user-dirs.dirs").c_str()), reason);
    if (!file) return false;

    const size_t keyLength = strlen(key);
    bool found = false;
    char line[1024];
    while (fgets(line, sizeof(line), file)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t') ++p;
        if (strncmp(p, key, keyLength) != 0 || p[keyLength] != '=' || p[keyLength + 1] != '"') continue;
        p += keyLength + 2;
        std::string value;
        bool closed = false;
        for (; *p && *p != '\n'; ++p) {
            if (*p == '"') {
                closed = true;
                break;
            }
            if (*p == '\\' && p[1]) ++p;
            value += *p;
        }
        if (!closed) continue;
        // Later lines override earlier ones, as when the file is sourced.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            folder = home + value.substr(5);
            found = true;
        } else if (!value.empty() && value[0] == '/') {
            folder = value;
            found = true;
        }
    }
    fclose(file);
    if (found && (folder == home || folder == home + "/")) return false;
    return found;
}

bool GetUserDirectory(String& folder, const char* xdgKey, const char* defaultName) {
    const std::string home = GetHome();
    std::string path;
    if (!ReadXDGUserDirectory(xdgKey, home, path)) path = home + "/" + defaultName;
    folder = path.c_str();
    return true;
}

// Reads the first line of a machine identity file, without surrounding white space.
bool ReadMachineId(const char* path, std::string& id) {
    FILE* file = fopen(path, "r");
    if (!file) return false;
    char line[kTextSize];
    const bool read = fgets(line, sizeof(line), file) != nullptr;
    fclose(file);
    if (!read) return false;
    id = line;
    const size_t first = id.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    const size_t last = id.find_last_not_of(" \t\r\n");
    id = id.substr(first, last - first + 1);
    if (id.size() > kMaxMachineIdLength) id.resize(kMaxMachineIdLength);
    return true;
}

// Counts the "processor" lines of /proc/cpuinfo; 0 when it cannot be read.
u32 CountProcessorsInCpuInfo() {
    FILE* file = fopen("/proc/cpuinfo", "r");
    if (!file) return 0;
    u32 count = 0;
    char line[512];
    while (fgets(line, sizeof(line), file)) {
        if (strncmp(line, "processor", 9) == 0 && (line[9] == ' ' || line[9] == '\t' || line[9] == ':')) ++count;
    }
    fclose(file);
    return count;
}

// Reads a decimal number at `p`, moving past it; false when no digit is there.
bool ParseNumber(const char*& p, u32& value) {
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    u64 number = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
        if (number <= 0xFFFFFFFFull) number = number * 10 + static_cast<u64>(*p - '0');
        ++p;
    }
    value = number > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(number);
    return true;
}

}  // namespace

bool SystemUtils::GetCurrentUserHomeDirectory(String& folder) {
    folder = GetHome().c_str();
    return true;
}

bool SystemUtils::GetCurrentUserDataDirectory(String& folder) {
    // The variable must name an absolute folder; a relative one is ignored, as for every XDG folder variable.
    const char* dataHome = GetNonEmptyEnvironment("XDG_DATA_HOME");
    folder = dataHome && dataHome[0] == '/' ? std::string(dataHome).c_str() : (GetHome() + "/.local/share").c_str();
    return true;
}

bool SystemUtils::GetCurrentUserDocumentsDirectory(String& folder) {
    return GetUserDirectory(folder, "XDG_DOCUMENTS_DIR", "Documents");
}

bool SystemUtils::GetCurrentUserPicturesDirectory(String& folder) {
    return GetUserDirectory(folder, "XDG_PICTURES_DIR", "Pictures");
}

u8 SystemUtils::GetLanguage() {
    // The locale of messages, in the order the C library decides it.
    const char* locale = GetNonEmptyEnvironment("LC_ALL");
    if (!locale) locale = GetNonEmptyEnvironment("LC_MESSAGES");
    if (!locale) locale = GetNonEmptyEnvironment("LANG");
    if (!locale) return 0;

    // The language code comes before the territory, code set and modifier: "pt_BR.UTF-8@euro".
    size_t length = 0;
    while (locale[length] && locale[length] != '_' && locale[length] != '.' && locale[length] != '@') ++length;
    if (length != 2) return 0;
    const char code[3] = {static_cast<char>(tolower(static_cast<unsigned char>(locale[0]))),
                          static_cast<char>(tolower(static_cast<unsigned char>(locale[1]))), '\0'};
    for (const LanguageCode& entry : aLanguageCodes) {
        if (strcmp(entry.pCode, code) == 0) return entry.iNumber;
    }
    return 0;
}

bool SystemUtils::GetVersion(u32& major, u32& minor, u32& revision) {
    struct utsname name;
    if (uname(&name) != 0) return false;
    // A kernel release reads like "6.1.0-18-amd64": up to three numbers, then anything.
    const char* p = name.release;
    u32 numbers[3] = {0, 0, 0};
    if (!ParseNumber(p, numbers[0])) return false;
    for (int i = 1; i < 3 && *p == '.'; ++i) {
        ++p;
        if (!ParseNumber(p, numbers[i])) break;
    }
    major = numbers[0];
    minor = numbers[1];
    revision = numbers[2];
    return true;
}

const char* SystemUtils::GetVersionString() {
    static const std::string text = [] {
        u32 major, minor, revision;
        if (!GetVersion(major, minor, revision)) return std::string("Linux");
        char buffer[64];
        snprintf(buffer, sizeof(buffer), "Linux (%u.%u.%u)", major, minor, revision);
        return std::string(buffer);
    }();
    return text.c_str();
}

const char* SystemUtils::GetDeviceModel() { return aDeviceModel; }

const char* SystemUtils::GetDeviceName() {
    std::lock_guard<std::mutex> guard(sFillLock);
    if (aDeviceName[0]) return aDeviceName;
    char name[kTextSize];
    if (gethostname(name, sizeof(name)) != 0) return aDeviceName;
    name[kTextSize - 1] = '\0';
    strcpy(aDeviceName, name);
    return aDeviceName;
}

u32 SystemUtils::GetDeviceProcessorCount() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) return static_cast<u32>(online);
    const u32 counted = CountProcessorsInCpuInfo();
    return counted ? counted : 1;
}

const char* SystemUtils::GetDeviceUniqueIdentifier() {
    std::lock_guard<std::mutex> guard(sFillLock);
    if (aDeviceUniqueIdentifier[0]) return aDeviceUniqueIdentifier;
    std::string id;
    for (const char* path : aMachineIdFiles) {
        if (ReadMachineId(path, id)) break;
    }
    if (id.empty()) return aDeviceUniqueIdentifier;

    String salted(kDeviceIdentifierSalt);
    salted += id.c_str();
    const String digest = Md5::Compute(salted);
    strncpy(aDeviceUniqueIdentifier, digest.CStr(), kTextSize - 1);
    aDeviceUniqueIdentifier[kTextSize - 1] = '\0';
    return aDeviceUniqueIdentifier;
}

}  // namespace EngineCore
}  // namespace Veltane
