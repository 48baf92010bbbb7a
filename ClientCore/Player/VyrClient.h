#pragma once

// The player's exported functions: the only way a host reaches the client
// engine. Every function is called on the host's main thread; without an
// engine each does nothing and answers 0, false, null or "".

#include <cstdint>

#define VYRCLIENT_API extern "C" __attribute__((visibility("default")))

// One argument of a message between the host and a user's AI: a kind (1 number, 2 string, 3 boolean) and a
// value wide enough for a pointer, so that no text address is ever cut.
struct VyrClient_Argument {
    uint8_t iKind;
    union {
        float fNumber;
        const char* pString;
        uint32_t bBoolean;
    } oValue;
};

// The kinds of VyrClient_Argument.
enum VyrClient_ArgumentKind : uint8_t {
    kVyrClientArgumentNumber = 1,
    kVyrClientArgumentString = 2,
    kVyrClientArgumentBoolean = 3,
};

// Option codes of VyrClient_SetOption.
enum VyrClient_OptionCode : uint32_t {
    kVyrClientOptionPosX = 0x1,
    kVyrClientOptionPosY = 0x2,
    kVyrClientOptionWidth = 0x4,
    kVyrClientOptionHeight = 0x8,
    kVyrClientOptionAllowFullScreen = 0x10,
    kVyrClientOptionForceFailsafe = 0x20,
    kVyrClientOptionAppAALevel = 0x100,
    kVyrClientOptionAppShadowLevel = 0x200,
    kVyrClientOptionAppPostRELevel = 0x400,
    kVyrClientOptionAppReflectLevel = 0x800,
};

typedef void (*VyrClient_OpenURLCallback)(const char* url, const char* target, void* user);
typedef bool (*VyrClient_WakeUpConnectionCallback)(void* user);
typedef bool (*VyrClient_PlayOverlayMovieCallback)(const char* movie, void* user);
typedef void (*VyrClient_StopOverlayMovieCallback)(void* user);
typedef void (*VyrClient_EventHookCallback)(unsigned char count, const void* arguments, void* user);
typedef void (*VyrClient_LogCallback)(int category, const char* text);

// Creates the engine and starts it with the work path; false when it cannot start (a second engine never does).
VYRCLIENT_API bool VyrClient_Init(const char* workPath);
// Runs one client frame; 0 without engine.
VYRCLIENT_API int32_t VyrClient_RunOneFrame();
// Returns whether the engine wants to stop or its first game no longer runs.
VYRCLIENT_API bool VyrClient_Stopped();
// Stops and destroys the engine.
VYRCLIENT_API void VyrClient_Shutdown();
// Sets the loading pack and, with a data pack, the start-up document that names it and its configuration.
VYRCLIENT_API void VyrClient_LoadPack(const char* loadingPack, const char* dataPack, const char* configuration);
// Opens the options panel's pack.
VYRCLIENT_API void VyrClient_DisplayOption(const char* pack);
// Opens the about panel's pack.
VYRCLIENT_API void VyrClient_DisplayAbout(const char* pack);
// Sets the client type: 0 embedded, 1 stand-alone, 2 options panel, 3 about panel.
VYRCLIENT_API void VyrClient_SetClientType(int32_t clientType);
// Pauses (true) or resumes (false) the first game.
VYRCLIENT_API void VyrClient_Pause(bool pause);

// Sets the window drawn into and its rectangle.
VYRCLIENT_API void VyrClient_SetGraphicContainer(void* container, int32_t left, int32_t top, int32_t right,
                                                 int32_t bottom);
// Sets the window that receives input and its rectangle.
VYRCLIENT_API void VyrClient_SetInputContainer(void* container, int32_t left, int32_t top, int32_t right,
                                               int32_t bottom);
// Asks for full screen (true) or a window (false).
VYRCLIENT_API void VyrClient_SetFullscreen(bool fullScreen);
// Returns whether the graphics device shows full screen.
VYRCLIENT_API bool VyrClient_IsFullScreen();
// Sets one start-up option (VyrClient_OptionCode); other codes do nothing.
VYRCLIENT_API void VyrClient_SetOption(uint32_t code, uint32_t value);

// Installs the host's function that opens URLs in a target.
VYRCLIENT_API void VyrClient_SetOpenURLCallback(VyrClient_OpenURLCallback callback, void* user);
// Installs the host's function that wakes the connection up.
VYRCLIENT_API void VyrClient_SetWakeUpConnectionCallback(VyrClient_WakeUpConnectionCallback callback, void* user);
// Installs the host's overlay movie player, for games loaded afterwards.
VYRCLIENT_API void VyrClient_SetPlayOverlayMovieCallback(VyrClient_PlayOverlayMovieCallback callback, void* user);
// Installs the host's overlay movie stopper, for games loaded afterwards.
VYRCLIENT_API void VyrClient_SetStopOverlayMovieCallback(VyrClient_StopOverlayMovieCallback callback, void* user);
// Installs the receivers of the log's messages, warnings and errors; works without an engine.
VYRCLIENT_API void VyrClient_SetLogCallbacks(VyrClient_LogCallback message, VyrClient_LogCallback warning,
                                             VyrClient_LogCallback error);

// Runs a HUD action of the current user with text arguments.
VYRCLIENT_API bool VyrClient_CallHUDAction(const char* action, uint16_t count, const char** arguments);
// Hooks the messages for a handler of the current user's AI model.
VYRCLIENT_API bool VyrClient_InstallCurrentUserEventHook(const char* model, const char* handler,
                                                         VyrClient_EventHookCallback callback, void* user);
// Removes a hook.
VYRCLIENT_API void VyrClient_UninstallCurrentUserEventHook(const char* model, const char* handler);
// Sends the current user's AI model a message with `count` VyrClient_Argument records.
VYRCLIENT_API bool VyrClient_SendEventToCurrentUser(const char* model, const char* handler, uint8_t count,
                                                    const void* arguments);
// Tells the first game that the host's overlay movie ended.
VYRCLIENT_API void VyrClient_OnOverlayMovieStopped();

// Returns the loaded pixel map of that name with a reference, or null.
VYRCLIENT_API void* VyrClient_GetPixelMapHandle(const char* name);
// Starts editing a pixel map.
VYRCLIENT_API bool VyrClient_LockPixelMap(void* handle);
// Returns a pixel map's width.
VYRCLIENT_API uint16_t VyrClient_GetPixelMapWidth(void* handle);
// Returns a pixel map's height.
VYRCLIENT_API uint16_t VyrClient_GetPixelMapHeight(void* handle);
// Reads a pixel's channels; the outputs stay untouched outside the map.
VYRCLIENT_API void VyrClient_GetPixelMapPixel(void* handle, uint16_t x, uint16_t y, uint8_t* red, uint8_t* green,
                                              uint8_t* blue, uint8_t* alpha);
// Writes a pixel while the map is locked; nothing outside the map.
VYRCLIENT_API void VyrClient_SetPixelMapPixel(void* handle, uint16_t x, uint16_t y, uint8_t red, uint8_t green,
                                              uint8_t blue, uint8_t alpha);
// Ends editing a pixel map.
VYRCLIENT_API void VyrClient_UnlockPixelMap(void* handle);

// Returns whether the current user's focused HUD element is an edit box that wants a virtual keyboard.
VYRCLIENT_API bool VyrClient_IsVirtualKeyboardNeeded();
// Replaces the text of the current user's focused edit box; nothing without one.
VYRCLIENT_API void VyrClient_OnVirtualKeyboardTextChanged(const char* text);
// Ends editing: the current user's HUD loses its focus.
VYRCLIENT_API void VyrClient_OnVirtualKeyboardValidate();
// Returns the text of the current user's focused edit box (valid until it changes), or "" without one.
VYRCLIENT_API const char* VyrClient_GetVirtualKeyboardText();

// Touch entry points of other platforms' hosts: they do nothing here.
VYRCLIENT_API void VyrClient_iPhone_OnMouseMoved(float x, float y);
VYRCLIENT_API void VyrClient_iPhone_OnMouseButtonPressed();
VYRCLIENT_API void VyrClient_iPhone_OnMouseButtonReleased();
VYRCLIENT_API void VyrClient_iPhone_OnDeviceMoved(float x, float y, float z);
VYRCLIENT_API void VyrClient_iPhone_OnTouchesChanged(int32_t count, const float* touches);
// Returns false: no multi-touch here.
VYRCLIENT_API bool VyrClient_iPhone_IsMultiTouchEnabled();
