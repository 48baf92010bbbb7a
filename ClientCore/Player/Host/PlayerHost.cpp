#include "ClientCore/Player/Host/PlayerHost.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/Config.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::FileUtils;
using EngineCore::SystemUtils;

const char PlayerHost::kConfigFileName[] = "VyrClient.cfg";

namespace {

const char kResourcesFolder[] = "../Resources/";
const char kWorkFolder[] = "/Tallorand/";
const char kPlayerFolder[] = "Player/";
const char kDocumentsFolder[] = "/Tallorand/";
const char kLoadingPackName[] = "VyrStartup.zvk";
const char kOptionsPackName[] = "VyrOptions.zvk";
const char kPackExtension[] = ".zvk";
const char kConfigExtension[] = "xml";
const char kFileScheme[] = "file://";
// Lines on standard error begin with the program's name.
const char kProgramName[] = "vyrplayer: ";
// Log categories of the errors that end the program with a failure: the application and the graphics device.
const int kLogCategoryApplication = 113;
const int kLogCategoryGraphics = 114;
// A custom pack name holds at least one character before ".zvk".
const size_t kShortestPackName = 5;

// The options that take a value, each with every spelling it answers to.
enum OptionKind {
    kOptionWidth,
    kOptionHeight,
    kOptionFullWidth,
    kOptionFullHeight,
    kOptionFullScreen,
    kOptionFailsafe,
    kOptionAALevel,
    kOptionShadowLevel,
    kOptionPostRELevel,
    kOptionReflectLevel,
    kOptionConfig,
};

struct OptionSpelling {
    const char* pWord;
    OptionKind eKind;
};

const OptionSpelling kOptions[] = {
    {"-w", kOptionWidth},
    {"--width", kOptionWidth},
    {"-h", kOptionHeight},
    {"--height", kOptionHeight},
    {"-fw", kOptionFullWidth},
    {"--fullwidth", kOptionFullWidth},
    {"-fh", kOptionFullHeight},
    {"--fullheight", kOptionFullHeight},
    {"-f", kOptionFullScreen},
    {"--fullscreen", kOptionFullScreen},
    {"-F", kOptionFailsafe},
    {"--failsafe", kOptionFailsafe},
    {"--forcefailsafe", kOptionFailsafe},
    {"-a", kOptionAALevel},
    {"--antialias", kOptionAALevel},
    {"--appaalevel", kOptionAALevel},
    {"-s", kOptionShadowLevel},
    {"--shadows", kOptionShadowLevel},
    {"--appshadowlevel", kOptionShadowLevel},
    {"-p", kOptionPostRELevel},
    {"--post-render-effects", kOptionPostRELevel},
    {"--apppostrelevel", kOptionPostRELevel},
    {"-r", kOptionReflectLevel},
    {"--reflections", kOptionReflectLevel},
    {"--appreflectlevel", kOptionReflectLevel},
    {"-c", kOptionConfig},
    {"--config", kOptionConfig},
    {"--server", kOptionConfig},
};

bool IsHelp(const char* word) { return strcmp(word, "-?") == 0 || strcmp(word, "--help") == 0; }

const OptionSpelling* FindOption(const char* word) {
    for (const OptionSpelling& option : kOptions)
        if (strcmp(word, option.pWord) == 0) return &option;
    return nullptr;
}

// Numbers read as the C library's atoi reads them (text that is no number reads as 0), saturating where atoi
// would overflow.
int32_t ReadSigned(const char* text) { return Config::ReadInteger(text); }
uint32_t ReadNumber(const char* text) { return static_cast<uint32_t>(ReadSigned(text)); }
// A window or screen size: a negative one reads as 0, the default size, not as a huge unsigned one.
uint32_t ReadSize(const char* text) { return static_cast<uint32_t>(std::max(ReadSigned(text), 0)); }

void ApplyOption(OptionKind kind, const char* value, PlayerHost::Settings& settings) {
    switch (kind) {
        case kOptionWidth: settings.iWindowWidth = ReadSize(value); break;
        case kOptionHeight: settings.iWindowHeight = ReadSize(value); break;
        case kOptionFullWidth: settings.iFullWidth = ReadSize(value); break;
        case kOptionFullHeight: settings.iFullHeight = ReadSize(value); break;
        case kOptionFullScreen: settings.bFullScreen = ReadSigned(value) > 0; break;
        case kOptionFailsafe: settings.iForceFailsafe = ReadNumber(value); break;
        case kOptionAALevel: settings.iAALevel = ReadNumber(value); break;
        case kOptionShadowLevel: settings.iShadowLevel = ReadNumber(value); break;
        case kOptionPostRELevel: settings.iPostRELevel = ReadNumber(value); break;
        case kOptionReflectLevel: settings.iReflectLevel = ReadNumber(value); break;
        case kOptionConfig:
            settings.bHasConfig = true;
            settings.sConfig = value;
            break;
    }
}

// Takes one key=value line of the configuration file; "[" lines and lines without "=" say nothing.
void ApplyConfigLine(const std::string& line, PlayerHost::Settings& settings) {
    if (line.empty() || line[0] == '[') return;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    const int32_t number = ReadSigned(value.c_str());
    if (key == "Fullscreen") settings.bFullScreen = value == "1";
    else if (key == "WindowResWidth" && number > 0) settings.iWindowWidth = uint32_t(number);
    else if (key == "WindowResHeight" && number > 0) settings.iWindowHeight = uint32_t(number);
    else if (key == "ResWidth" && number > 0) settings.iFullWidth = uint32_t(number);
    else if (key == "ResHeight" && number > 0) settings.iFullHeight = uint32_t(number);
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const size_t length = strlen(suffix);
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

// Returns the first of the paths that is a file, or "".
std::string FirstFile(std::initializer_list<std::string> paths) {
    for (const std::string& path : paths)
        if (PlayerHost::IsFile(path)) return path;
    return std::string();
}

// A path as a line on standard error shows it: on that one line, and with nothing in it that acts on a terminal.
std::string Shown(const std::string& path) { return FileUtils::EscapeName(String(path.c_str())).CStr(); }

// The file that a data pack that is not downloaded names, where the cache looks for it: the path after any
// "file://", else, for a relative name, the same name below the root or the work folder; the path itself when
// none of them is a file.
std::string FindLocalPack(const std::string& dataURI, const std::string& root, const PlayerHost::Folders& folders) {
    const size_t schemeLength = sizeof(kFileScheme) - 1;
    const bool hasScheme = dataURI.compare(0, schemeLength, kFileScheme) == 0;
    const std::string path = hasScheme ? dataURI.substr(schemeLength) : dataURI;
    if (PlayerHost::IsFile(path) || !FileUtils::StaysInsideFolder(path.c_str())) return path;
    const std::string found = FirstFile({root + "/" + path, folders.sWork + "/" + path});
    return found.empty() ? path : found;
}

// Whether the data pack can be read: a pack that is downloaded is the cache's business; one on this machine that
// cannot be read would leave the player waiting for it for ever. Otherwise `problem` names the file and says why.
bool CanReadDataPack(const std::string& dataURI, const std::string& root, const PlayerHost::Folders& folders,
                     std::string& problem) {
    if (CacheManager::IsFetchedURL(String(dataURI.c_str()))) return true;
    const std::string path = FindLocalPack(dataURI, root, folders);
    String reason;
    FILE* file = FileUtils::OpenRegularFile(String(path.c_str()), reason);
    if (file) {
        fclose(file);
        return true;
    }
    problem = "cannot open the data pack '" + Shown(path) + "': " + reason.CStr();
    return false;
}

}  // namespace

bool PlayerHost::ParseOptions(int count, const char* const* words, Settings& settings) {
    for (int i = 0; i < count; i += 2) {
        const char* word = words[i];
        if (IsHelp(word)) return false;
        // Only a word with nothing after it is the last word; anywhere else it names an option.
        if (i == count - 1) {
            if (strcmp(word, "-o") == 0 || strcmp(word, "--options") == 0) {
                settings.iMode = kModeOptions;
            } else if (strcmp(word, "--about") == 0) {
                settings.iMode = kModeAbout;
            } else {
                settings.bHasPack = true;
                settings.sPack = word;
            }
            break;
        }
        if (const OptionSpelling* option = FindOption(word)) ApplyOption(option->eKind, words[i + 1], settings);
    }
    return true;
}

const char* PlayerHost::GetUsage() {
    return "usage: vyrplayer [option value]... [pack | -o | --options | --about]\n"
           "  -w, --width N                      window width\n"
           "  -h, --height N                     window height\n"
           "  -fw, --fullwidth N                 full-screen width\n"
           "  -fh, --fullheight N                full-screen height\n"
           "  -f, --fullscreen N                 1 full screen, 0 a window\n"
           "  -F, --failsafe, --forcefailsafe N  1 forces the fail-safe renderer\n"
           "  -a, --antialias, --appaalevel N    application anti-aliasing level\n"
           "  -s, --shadows, --appshadowlevel N  application shadow level\n"
           "  -p, --post-render-effects, --apppostrelevel N\n"
           "                                     application post-render-effect level\n"
           "  -r, --reflections, --appreflectlevel N\n"
           "                                     application reflection level\n"
           "  -c, --config, --server URI         network configuration, passed on unchanged\n"
           "  -?, --help                         this summary\n"
           "The last word is the pack (a path or a URL); -o opens the options panel, --about the about panel.\n";
}

void PlayerHost::GetConfigResolution(FILE* file, Settings& settings) {
    std::string line;
    int c;
    while ((c = fgetc(file)) != EOF) {
        // A line feed on an empty line starts the next line, so the line after a blank one matches no key.
        if (c == '\n' && !line.empty()) {
            ApplyConfigLine(line, settings);
            line.clear();
        } else {
            line += char(c);
        }
    }
    // A last line without its line feed counts like any other.
    ApplyConfigLine(line, settings);
}

std::string PlayerHost::GetRootFolder(const std::string& programPath) {
    if (programPath.empty()) return std::string();
    const size_t slash = programPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : programPath.substr(0, slash + 1);
    return folder + kResourcesFolder;
}

PlayerHost::Folders PlayerHost::GetUserFolders() {
    EngineCore::String data, documents;
    SystemUtils::GetCurrentUserDataDirectory(data);
    SystemUtils::GetCurrentUserDocumentsDirectory(documents);
    Folders folders;
    folders.sWork = std::string(data.CStr()) + kWorkFolder;
    folders.sPlayer = folders.sWork + kPlayerFolder;
    folders.sDocuments = std::string(documents.CStr()) + kDocumentsFolder;
    return folders;
}

bool PlayerHost::ReadConfigFile(const std::string& root, const Folders& folders, Settings& settings) {
    const std::string path =
        FirstFile({root + kConfigFileName, folders.sPlayer + kConfigFileName, folders.sDocuments + kConfigFileName});
    if (path.empty()) return false;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    GetConfigResolution(file, settings);
    fclose(file);
    return true;
}

std::string PlayerHost::FindCustomZVK(const std::string& folder) {
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (!directory) return std::string();
    std::vector<std::string> names;
    while (const dirent* entry = readdir(directory)) names.emplace_back(entry->d_name);
    closedir(directory);
    // Listings come in byte order, whatever order the file system keeps.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name == kLoadingPackName || name == kOptionsPackName) continue;
        if (name.size() >= kShortestPackName && EndsWithNoCase(name, kPackExtension)) return name;
    }
    return std::string();
}

PlayerHost::Launch PlayerHost::ResolvePacks(Settings& settings, const std::string& programRoot,
                                            const Folders& folders) {
    Launch launch;
    launch.sRoot = programRoot;
    if (settings.bHasPack && IsFile(settings.sPack)) {
        const size_t slash = settings.sPack.rfind('/');
        if (slash != std::string::npos) launch.sRoot = settings.sPack.substr(0, slash + 1);
    } else if (!settings.bHasPack) {
        const std::string found = FindCustomZVK(programRoot);
        settings.bHasPack = !found.empty();
        settings.sPack = found;
    }
    const std::string& root = launch.sRoot;

    if (settings.bHasPack) {
        std::string tried = settings.sPack;
        if (IsFile(tried)) {
            launch.sDataURI = kFileScheme + tried;
        } else {
            tried = root + settings.sPack;
            launch.sDataURI = IsFile(tried) ? kFileScheme + tried : settings.sPack;
        }
        // The pack the player is to play comes first: a mistyped name is what the user needs to hear of.
        std::string problem;
        if (settings.iMode == kModePlayer && !CanReadDataPack(launch.sDataURI, root, folders, problem)) {
            launch.sError += std::string(kProgramName) + problem + "\n";
            launch.iExitStatus = kExitFailure;
            return launch;
        }

        const std::string loading = FirstFile({root + kLoadingPackName, folders.sPlayer + kLoadingPackName});
        if (loading.empty()) {
            launch.sError += std::string(kProgramName) + "cannot find the loading pack " + kLoadingPackName + " in '" +
                             Shown(root) + "' or in '" + Shown(folders.sPlayer) + "'\n";
            launch.iExitStatus = 1;
            return launch;
        }
        launch.sLoadingURI = kFileScheme + loading;
        if (settings.bHasConfig) {
            launch.sConfigURI = settings.sConfig;
        } else if (tried.size() > 3) {
            const std::string beside = tried.substr(0, tried.size() - 3) + kConfigExtension;
            if (IsFile(beside)) launch.sConfigURI = kFileScheme + beside;
        }
    }

    launch.iMode = settings.iMode;
    if (settings.iMode != kModePlayer || !settings.bHasPack) {
        const std::string options =
            FirstFile({kOptionsPackName, root + kOptionsPackName, folders.sPlayer + kOptionsPackName});
        if (options.empty()) {
            launch.sOutput += "cant find data Pack\n";
            launch.iExitStatus = 1;
            return launch;
        }
        launch.sDataURI = kFileScheme + options;
        // Without a pack the player falls back to the options panel; a panel asked for by name stays itself.
        if (!settings.bHasPack && settings.iMode == kModePlayer) {
            launch.iMode = kModeOptions;
            launch.sOutput += "Option Panel mode\n";
        }
    }

    if (settings.bHasPack) {
        launch.sOutput += "root : " + root + "\n";
        launch.sOutput += "Loading Pack : " + launch.sLoadingURI + "\n";
        launch.sOutput += "Data Pack : " + launch.sDataURI + "\n";
    }
    return launch;
}

PlayerHost::Rect PlayerHost::ComputeWindowRect(int32_t availableWidth, int32_t availableHeight, uint32_t width,
                                               uint32_t height) {
    // A side given on the command line can be any 32-bit number; far beyond any display, it is held to a
    // size whose arithmetic stays inside an int (the window system still refuses such a window).
    const uint32_t kLargestSide = 1u << 20;
    Rect rect;
    if (width > 0 && height > 0) {
        const int32_t heldWidth = int32_t(std::min(width, kLargestSide));
        const int32_t heldHeight = int32_t(std::min(height, kLargestSide));
        rect.iLeft = (availableWidth - heldWidth) / 2;
        rect.iTop = (availableHeight - heldHeight) / 2;
        rect.iRight = rect.iLeft + heldWidth;
        rect.iBottom = rect.iTop + heldHeight;
    } else {
        rect.iLeft = availableWidth / 4;
        rect.iTop = availableHeight / 4;
        rect.iRight = rect.iLeft + availableWidth / 2;
        rect.iBottom = rect.iTop + availableHeight / 2;
    }
    return rect;
}

namespace {

const long kNanosecondsPerSecond = 1000000000;

void AddNanoseconds(timespec& time, long nanoseconds) {
    time.tv_nsec += nanoseconds;
    while (time.tv_nsec >= kNanosecondsPerSecond) {
        time.tv_nsec -= kNanosecondsPerSecond;
        ++time.tv_sec;
    }
}

bool IsBefore(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

void PlayerHost::StartTicks(timespec& next) {
    clock_gettime(CLOCK_MONOTONIC, &next);
    AddNanoseconds(next, kTickNanoseconds);
}

void PlayerHost::WaitForNextTick(timespec& next, const volatile sig_atomic_t* interrupted) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (IsBefore(next, now)) {
        next = now;
        AddNanoseconds(next, kTickNanoseconds);
    }
    // A signal cuts the sleep short; only a stop request ends the wait early.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
        if (interrupted && *interrupted) break;
    }
    AddNanoseconds(next, kTickNanoseconds);
}

bool PlayerHost::IsFatalErrorCategory(int category) {
    return category == kLogCategoryApplication || category == kLogCategoryGraphics;
}

bool PlayerHost::IsFile(const std::string& path) {
    struct stat status;
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace ClientCore
}  // namespace Veltane
