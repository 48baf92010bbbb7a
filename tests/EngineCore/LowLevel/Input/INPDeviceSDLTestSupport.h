#pragma once

#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Input/INPDevice_SDLTyping.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace InputTest {

using namespace Veltane::EngineCore;

// A device on a window of SDL's dummy video driver, with the input area at
// (10, 10) of size 100 x 50 inside a 200 x 100 window. The dummy driver keeps
// no focus of its own: the focus comes from the pushed window events.
class SDLWindowFixture : public ::testing::Test {
protected:
    static const int kAreaX = 10;
    static const int kAreaY = 10;
    static const int kAreaWidth = 100;
    static const int kAreaHeight = 50;

    void SetUp() override {
        // The driver choice is put back afterwards: later tests in the process choose their own.
        const char* driver = SDL_getenv("SDL_VIDEODRIVER");
        bHadDriver = driver != nullptr;
        if (driver) sPreviousDriver = driver;
        SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        pWindow = SDL_CreateWindow("input", 0, 0, 200, 100, SDL_WINDOW_SHOWN);
        ASSERT_NE(pWindow, nullptr) << SDL_GetError();
        oDevice.SetWindow(pWindow);
        oDevice.SetWindowRect(kAreaX, kAreaY, kAreaWidth, kAreaHeight);
        oDevice.EnableKeyboardHandling();
        oDevice.EnableMouseHandling();
        PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
        oDevice.Update();
    }

    void TearDown() override {
        oDevice.Shutdown();
        if (pWindow) SDL_DestroyWindow(pWindow);
        SDL_Quit();
        if (bHadDriver)
            setenv("SDL_VIDEODRIVER", sPreviousDriver.c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
    }

    // How Push hands an event over: through SDL to the window's event watch, or straight to one of the layer's entries.
    enum HandOver { kThroughTheWatch, kToHandleEvent, kToHandleEventInline };

    void Push(SDL_Event& event) {
        if (eHandOver == kToHandleEvent) {
            oDevice.oPlatform.HandleEvent(event);
            return;
        }
        if (eHandOver == kToHandleEventInline) {
            oDevice.oPlatform.HandleEventInline(event);
            return;
        }
        SDL_PushEvent(&event);
        // The device sees events as they are pushed; the host's loop would drain SDL's own queue.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    void PushKey(SDL_Scancode scancode, SDL_Keycode keycode, bool down, u8 repeat = 0) {
        SDL_Event event;
        std::memset(&event, 0, sizeof(event));
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(pWindow);
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = keycode;
        Push(event);
    }

    void PushText(const char* text) {
        SDL_Event event;
        std::memset(&event, 0, sizeof(event));
        event.type = SDL_TEXTINPUT;
        event.text.windowID = SDL_GetWindowID(pWindow);
        std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
        Push(event);
    }

    // A key pressed, with the text it typed (none for null), then released.
    void TypeKey(SDL_Scancode scancode, SDL_Keycode keycode, const char* text) {
        PushKey(scancode, keycode, true);
        if (text) PushText(text);
        PushKey(scancode, keycode, false);
    }

    void PushWindowEvent(SDL_WindowEventID kind) {
        SDL_Event event;
        std::memset(&event, 0, sizeof(event));
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(pWindow);
        event.window.event = static_cast<Uint8>(kind);
        Push(event);
    }

    void PushWheel(int x, int y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
        SDL_Event event;
        std::memset(&event, 0, sizeof(event));
        event.type = SDL_MOUSEWHEEL;
        event.wheel.x = x;
        event.wheel.y = y;
        event.wheel.direction = direction;
        Push(event);
    }

    void PushButton(Uint8 button, bool down) {
        SDL_Event event;
        std::memset(&event, 0, sizeof(event));
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = button;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        Push(event);
    }

    // The pointer moved by the user to a pixel of the window.
    void MovePointer(int x, int y) { SDL_WarpMouseInWindow(pWindow, x, y); }

    std::vector<INPDevice::KeyboardEvent> Drain() {
        std::vector<INPDevice::KeyboardEvent> events;
        while (INPDevice::KeyboardEvent* event = oDevice.PeekNextKeyboardEvent()) events.push_back(*event);
        return events;
    }

    SDL_Window* pWindow = nullptr;
    INPDevice oDevice;
    HandOver eHandOver = kThroughTheWatch;
    bool bHadDriver = false;       // whether SDL_VIDEODRIVER was set before the fixture
    std::string sPreviousDriver;   // its value then
};

}  // namespace InputTest
