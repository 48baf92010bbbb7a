#pragma once

#include "ClientCore/Engine/MenuContext.h"

namespace Veltane {
namespace ClientCore {

// The desktop's side of the context menu: a modal box with one button per
// item, and the start of the options panel as a program of its own. The box
// needs a running video system; without one nothing is shown.
class SystemMenu {
public:
    // Shows the items as buttons in order, centred over the window (an SDL_Window*, or null), a checked item with
    // a check mark before its label; returns the chosen item's number, 0 when the box was closed without a
    // choice or could not be shown. The box takes the right button's release: the button is released in the
    // input device when it closes, so that one press shows one menu.
    static u32 PopUp(const MenuContext::Item* items, u32 count, void* window, void* user);
    // Queues the release of the right button for the window, as the window itself would have received it.
    static void ReleaseRightButton(void* window);
    // Starts the program with the single argument "-o", without a shell and without waiting; returns its process
    // ID, or 0 (logged) when it could not be started.
    static int StartOptionsPanel(const String& program);
    // Returns the player program installed beside the client (its "../bin/vyrplayer"), else the running program.
    static String GetPlayerProgram();
};

}  // namespace ClientCore
}  // namespace Veltane
