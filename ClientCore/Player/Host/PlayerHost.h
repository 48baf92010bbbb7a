#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <time.h>

namespace Veltane {
namespace ClientCore {

// What the player program decides before it starts the client engine: its
// settings from defaults, the configuration file and the command line; the
// folders it searches; the packs it hands over; and its window's place.
// Plain functions over plain data, so that every rule can be checked without
// a window or an engine.
class PlayerHost {
public:
    // The three things the program can show.
    enum Mode : int32_t {
        kModePlayer = 0,
        kModeOptions = 1,
        kModeAbout = 2,
    };

    // Start-up settings; each source overrides the one before: defaults, configuration file, command line.
    struct Settings {
        uint32_t iWindowWidth = 0;
        uint32_t iWindowHeight = 0;
        uint32_t iFullWidth = 0;
        uint32_t iFullHeight = 0;
        bool bFullScreen = true;
        uint32_t iForceFailsafe = 0;
        uint32_t iAALevel = 0;
        uint32_t iShadowLevel = 0;
        uint32_t iPostRELevel = 0;
        uint32_t iReflectLevel = 0;
        int32_t iMode = kModePlayer;
        bool bHasConfig = false;
        std::string sConfig;  // network configuration location, passed on unchanged
        bool bHasPack = false;
        std::string sPack;    // path or URL of the data pack
    };

    // The per-user folders the program searches, each ending in "/".
    struct Folders {
        std::string sPlayer;     // work folder + "Player/"
        std::string sDocuments;  // documents folder + "/Tallorand/"
        std::string sWork;       // the user's data folder + "/Tallorand/"
    };

    // What the program hands the client engine, or the status it ends with.
    struct Launch {
        int iExitStatus = -1;  // -1: go on; otherwise end with this status
        int32_t iMode = kModePlayer;
        std::string sRoot;
        std::string sLoadingURI;
        std::string sDataURI;
        std::string sConfigURI;
        std::string sOutput;   // lines printed on standard output
        std::string sError;    // lines printed on standard error
    };

    // A window rectangle, measured from 0.
    struct Rect {
        int32_t iLeft;
        int32_t iTop;
        int32_t iRight;
        int32_t iBottom;
    };

    // The configuration file's name, searched in the root, the player folder and the documents folder.
    static const char kConfigFileName[];

    // Reads the words after the program name into the settings; false when help is asked for.
    static bool ParseOptions(int count, const char* const* words, Settings& settings);
    // Returns the usage summary printed for "-?" and "--help".
    static const char* GetUsage();
    // Reads the window keys of a configuration file into the settings.
    static void GetConfigResolution(FILE* file, Settings& settings);
    // Returns the program's folder followed by "../Resources/", or "" without a program path.
    static std::string GetRootFolder(const std::string& programPath);
    // Returns the player and documents folders of the current user.
    static Folders GetUserFolders();
    // Opens the first configuration file found and reads it; false when there is none.
    static bool ReadConfigFile(const std::string& root, const Folders& folders, Settings& settings);
    // Returns the first custom pack name in the folder, in byte order, or "" when there is none.
    static std::string FindCustomZVK(const std::string& folder);
    // Finds the root, the loading pack, the data pack and its configuration for the settings; a loading pack that
    // is missing, or a data pack on this machine that cannot be read, ends the program with a line that says so.
    static Launch ResolvePacks(Settings& settings, const std::string& programRoot, const Folders& folders);
    // Returns the window centred in the available width and height, or half of it at a quarter without a size.
    static Rect ComputeWindowRect(int32_t availableWidth, int32_t availableHeight, uint32_t width, uint32_t height);
    // The status the program ends with after an error it cannot go on from.
    static constexpr int kExitFailure = 2;
    // Returns whether a logged error of the category ends the program with kExitFailure once it stops: the
    // application that could not be loaded (113) and the graphics device that could not be made (114).
    static bool IsFatalErrorCategory(int category);
    // Returns the program's status at its end: kExitFailure without a window or after a fatal error, else 0.
    static int GetExitStatus(bool windowMade, bool fatalError) { return !windowMade || fatalError ? kExitFailure : 0; }

    // Returns whether the path names a regular file.
    static bool IsFile(const std::string& path);

    // The length of one tick of the frame loop: one client frame per millisecond.
    static constexpr long kTickNanoseconds = 1000000;
    // Sets `next` to the end of the tick that starts now.
    static void StartTicks(timespec& next);
    // Sleeps until `next` (unless `interrupted` turns true) and moves it one tick on. A tick already past is not
    // made up for: the next one starts from now, so that frames never come in bursts.
    static void WaitForNextTick(timespec& next, const volatile sig_atomic_t* interrupted);
};

}  // namespace ClientCore
}  // namespace Veltane
