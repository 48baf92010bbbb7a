// The player program: reads its settings, finds its packs, opens its window
// and drives the client engine one frame per millisecond tick until the
// window closes, the system asks it to quit or the client stops.

#include <SDL2/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "ClientCore/Player/Host/PlayerHost.h"
#include "ClientCore/Player/VyrClient.h"

using Veltane::ClientCore::PlayerHost;

namespace {

const char kWindowTitle[] = "Veltane";
const int32_t kPanelWidth = 480;
const int32_t kPanelHeight = 368;
// While the window is hidden or folded away, frames slow down to one per tenth of a second.
const useconds_t kHiddenSleepMicroseconds = 100000;
const int32_t kClientTypeStandalone = 1;
const int32_t kClientTypeOptions = 2;
const int32_t kClientTypeAbout = 3;

// Set by the stop signals; a signal handler may only write a flag of this kind.
volatile sig_atomic_t bSignalledStop = 0;
bool bWantStop = false;
bool bFatalError = false;
useconds_t iSleepTime = 0;

void OnStopSignal(int) {
    bSignalledStop = 1;
}

void InstallStopSignals() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// The log's warnings and errors, one line each on standard error.
void CopyWarning(int, const char* text) { fprintf(stderr, "vyrplayer: warning: %s\n", text); }

void CopyError(int category, const char* text) {
    fprintf(stderr, "vyrplayer: error: %s\n", text);
    if (PlayerHost::IsFatalErrorCategory(category)) bFatalError = true;
}

std::string GetProgramPath(const char* argv0) {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length > 0) return std::string(path, size_t(length));
    return argv0 ? argv0 : "";
}

// Creates every missing folder of the path, as an installer would have.
void CreateFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
}

void GiveContainers(SDL_Window* window) {
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    VyrClient_SetInputContainer(window, 0, 0, width, height);
    VyrClient_SetGraphicContainer(window, 0, 0, width, height);
}

void ClearContainers(SDL_Window* window) {
    VyrClient_SetInputContainer(window, 0, 0, 0, 0);
    VyrClient_SetGraphicContainer(window, 0, 0, 0, 0);
}

// Makes the OpenGL window with the host's geometry; null, with one line on standard error, when it cannot.
SDL_Window* CreatePlayerWindow(uint32_t width, uint32_t height, bool resizable, bool show) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "vyrplayer: no display: %s\n", SDL_GetError());
        return nullptr;
    }
    SDL_Rect bounds = {0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) SDL_GetDisplayBounds(0, &bounds);
    const PlayerHost::Rect rect = PlayerHost::ComputeWindowRect(bounds.w, bounds.h, width, height);

    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL | (show ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    if (resizable) flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* window = SDL_CreateWindow(kWindowTitle, rect.iLeft, rect.iTop, rect.iRight - rect.iLeft,
                                          rect.iBottom - rect.iTop, flags);
    if (!window) {
        fprintf(stderr, "vyrplayer: the window could not be created: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    GiveContainers(window);
    return window;
}

void HandleWindowEvent(const SDL_WindowEvent& event, SDL_Window* window) {
    // Full screen changes the window's size for the screen's sake only: the containers keep the windowed size
    // and input rectangle, so that leaving full screen finds them.
    const bool fullScreen = VyrClient_IsFullScreen();
    switch (event.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (!fullScreen) GiveContainers(window);
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
            if (!fullScreen) GiveContainers(window);
            iSleepTime = 0;
            break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
            ClearContainers(window);
            if (!VyrClient_IsFullScreen()) iSleepTime = kHiddenSleepMicroseconds;
            break;
        case SDL_WINDOWEVENT_CLOSE: bWantStop = true; break;
        default: break;
    }
}

void PumpEvents(SDL_Window* window) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) bWantStop = true;
        else if (event.type == SDL_WINDOWEVENT && SDL_GetWindowFromID(event.window.windowID) == window)
            HandleWindowEvent(event.window, window);
    }
    if (bSignalledStop) bWantStop = true;
}

// One client frame per tick until a stop is asked.
void RunEventLoop(SDL_Window* window) {
    timespec next;
    PlayerHost::StartTicks(next);
    for (;;) {
        PumpEvents(window);
        if (bWantStop) return;
        VyrClient_RunOneFrame();
        if (VyrClient_Stopped()) bWantStop = true;
        if (iSleepTime > 0) {
            if (VyrClient_IsFullScreen()) iSleepTime = 0;
            else usleep(iSleepTime);
        }
        PlayerHost::WaitForNextTick(next, &bSignalledStop);
    }
}

// Opens the window of the mode and tells the client what to show; null when the window cannot be made.
SDL_Window* StartMode(const PlayerHost::Settings& settings, const PlayerHost::Launch& launch) {
    SDL_Window* window = nullptr;
    switch (launch.iMode) {
        case PlayerHost::kModePlayer: {
            const uint32_t width = settings.bFullScreen ? settings.iFullWidth : settings.iWindowWidth;
            const uint32_t height = settings.bFullScreen ? settings.iFullHeight : settings.iWindowHeight;
            window = CreatePlayerWindow(width, height, true, !settings.bFullScreen);
            if (!window) return nullptr;
            VyrClient_SetFullscreen(settings.bFullScreen);
            VyrClient_SetClientType(kClientTypeStandalone);
            VyrClient_SetOption(kVyrClientOptionForceFailsafe, settings.iForceFailsafe);
            VyrClient_SetOption(kVyrClientOptionAppAALevel, settings.iAALevel);
            VyrClient_SetOption(kVyrClientOptionAppShadowLevel, settings.iShadowLevel);
            VyrClient_SetOption(kVyrClientOptionAppPostRELevel, settings.iPostRELevel);
            VyrClient_SetOption(kVyrClientOptionAppReflectLevel, settings.iReflectLevel);
            VyrClient_LoadPack(launch.sLoadingURI.c_str(), launch.sDataURI.c_str(),
                               launch.sConfigURI.empty() ? nullptr : launch.sConfigURI.c_str());
            break;
        }
        case PlayerHost::kModeOptions:
        case PlayerHost::kModeAbout:
            window = CreatePlayerWindow(kPanelWidth, kPanelHeight, false, true);
            if (!window) return nullptr;
            VyrClient_SetFullscreen(false);
            VyrClient_SetClientType(launch.iMode == PlayerHost::kModeOptions ? kClientTypeOptions : kClientTypeAbout);
            if (launch.iMode == PlayerHost::kModeOptions) VyrClient_DisplayOption(launch.sDataURI.c_str());
            else VyrClient_DisplayAbout(launch.sDataURI.c_str());
            break;
        default:
            fprintf(stderr, "vyrplayer: unknown mode %d\n", int(launch.iMode));
            break;
    }
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    // SDL's own handlers would turn the signals into a quit event; ours stop at the next tick as well.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    InstallStopSignals();

    const std::string programRoot = PlayerHost::GetRootFolder(GetProgramPath(argc > 0 ? argv[0] : nullptr));
    const PlayerHost::Folders folders = PlayerHost::GetUserFolders();
    CreateFolders(folders.sPlayer);

    PlayerHost::Settings settings;
    PlayerHost::ReadConfigFile(programRoot, folders, settings);
    if (argc >= 2 && !PlayerHost::ParseOptions(argc - 1, argv + 1, settings)) {
        fputs(PlayerHost::GetUsage(), stdout);
        return 0;
    }

    const PlayerHost::Launch launch = PlayerHost::ResolvePacks(settings, programRoot, folders);
    fputs(launch.sOutput.c_str(), stdout);
    fflush(stdout);
    fputs(launch.sError.c_str(), stderr);
    if (launch.iExitStatus >= 0) return launch.iExitStatus;

    VyrClient_SetLogCallbacks(nullptr, CopyWarning, CopyError);
    if (!VyrClient_Init(launch.sRoot.c_str())) {
        fprintf(stderr, "vyrplayer: the client engine could not start\n");
        VyrClient_Shutdown();
        return PlayerHost::kExitFailure;
    }

    SDL_Window* window = StartMode(settings, launch);
    if (window) RunEventLoop(window);

    VyrClient_Shutdown();
    VyrClient_SetLogCallbacks(nullptr, nullptr, nullptr);
    const int status = PlayerHost::GetExitStatus(window != nullptr, bFatalError);
    if (!window) return status;
    // The client has saved what it keeps, so the program ends at once: unloading the GL driver and running
    // every library's destructors would only delay the stop. The display takes its window back when the
    // connection closes; only a full-screen mode is handed back first.
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(window, 0);
    fflush(nullptr);
    _exit(status);
}
