#include "ClientCore/Engine/SystemMenu.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

extern char** environ;

namespace Veltane {
namespace ClientCore {

using EngineCore::FileUtils;
using EngineCore::Log;

namespace {

// What the box shows before a checked label: a check mark (the square-root sign, which the X server's basic
// fonts have, where the dingbat check marks show as empty boxes) and a space.
const char kCheckMark[] = "\xE2\x88\x9A ";
// The one argument that opens the player on its options panel.
const char kOptionsArgument[] = "-o";
// Where the player program lies from the folder of the client's library, as they are installed together.
const char kPlayerProgramFromLibrary[] = "/../bin/vyrplayer";
const char kRunningProgram[] = "/proc/self/exe";
// Enough buttons for the menu's items.
const u32 kMaxButtons = MenuContext::kItemCount;

bool VideoRuns() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// The window as SDL knows it, or null for anything that is not one of its windows.
SDL_Window* SDLWindow(void* window) {
    if (!window) return nullptr;
    SDL_Window* sdlWindow = static_cast<SDL_Window*>(window);
    const Uint32 id = SDL_GetWindowID(sdlWindow);
    return id != 0 && SDL_GetWindowFromID(id) == sdlWindow ? sdlWindow : nullptr;
}

// An address inside the client's code, for the loader to name the file it came from.
void PlaceInClient() {}

}  // namespace

u32 SystemMenu::PopUp(const MenuContext::Item* items, u32 count, void* window, void*) {
    if (!items || count == 0 || !VideoRuns()) return 0;
    if (count > kMaxButtons) count = kMaxButtons;
    SDL_Window* parent = SDLWindow(window);
    String texts[kMaxButtons];
    SDL_MessageBoxButtonData buttons[kMaxButtons];
    for (u32 i = 0; i < count; ++i) {
        if (items[i].bChecked) texts[i] = kCheckMark;
        texts[i] += items[i].pLabel ? items[i].pLabel : "";
        buttons[i].flags = 0;
        buttons[i].buttonid = int(i + 1);
        buttons[i].text = texts[i].CStr();
    }
    SDL_MessageBoxData box = {};
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    // Over its window the box opens centred on it, elsewhere centred on the screen.
    box.window = parent;
    box.title = "";
    box.message = "";
    box.numbuttons = int(count);
    box.buttons = buttons;
    int chosen = 0;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) {
        Log::WarningF(EngineCore::kLogCategoryNone, "Could not show the context menu : %s", SDL_GetError());
        chosen = 0;
    }
    ReleaseRightButton(parent);
    return chosen >= 1 && u32(chosen) <= count ? u32(chosen) : 0;
}

void SystemMenu::ReleaseRightButton(void* window) {
    if (!VideoRuns()) return;
    SDL_Window* sdlWindow = SDLWindow(window);
    SDL_Event event = {};
    event.type = SDL_MOUSEBUTTONUP;
    event.button.windowID = sdlWindow ? SDL_GetWindowID(sdlWindow) : 0;
    event.button.button = SDL_BUTTON_RIGHT;
    event.button.state = SDL_RELEASED;
    event.button.clicks = 1;
    SDL_PushEvent(&event);
}

int SystemMenu::StartOptionsPanel(const String& program) {
    if (program.IsEmpty()) {
        Log::Warning(EngineCore::kLogCategoryNone, "Could not start the options panel : no program");
        return 0;
    }
    // The program and its argument are handed over as they are: no shell ever reads them.
    char* argv[] = {const_cast<char*>(program.CStr()), const_cast<char*>(kOptionsArgument), nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.CStr(), nullptr, nullptr, argv, environ);
    if (error != 0) {
        Log::WarningF(EngineCore::kLogCategoryNone, "Could not start the options panel %s : %s", program.CStr(),
                      std::strerror(error));
        return 0;
    }
    return int(pid);
}

String SystemMenu::GetPlayerProgram() {
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void*>(&PlaceInClient), &info) && info.dli_fname) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        if (slash) {
            String program;
            program.AddData(u32(slash - info.dli_fname), info.dli_fname);
            program += kPlayerProgramFromLibrary;
            if (FileUtils::FileExists(program)) return program;
        }
    }
    char path[FileUtils::kMaxPathSize];
    const ssize_t length = readlink(kRunningProgram, path, sizeof(path) - 1);
    if (length <= 0) return String();
    path[length] = 0;
    return String(path);
}

}  // namespace ClientCore
}  // namespace Veltane
