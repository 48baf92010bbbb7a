#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

union SDL_Event;

namespace Veltane {
namespace EngineCore {

class INPDevice;

// The platform half of the input device on an SDL window: it watches the
// window's events (keys, text, wheel, buttons, focus), turns keys into key
// states and keyboard events, and once a frame reads the pointer and decides
// whether the window has the input focus. SDL delivers a key's text in an
// event of its own right after the key, so a key press is held back until its
// text, the next key or the next frame completes it. A key or button that went
// down and up between two frames is shown down for one frame and up the next,
// so that a short press on a slow frame is still seen.
class INPDevice_SDL {
public:
    // SDL scancodes tracked (SDL_NUM_SCANCODES).
    static constexpr u32 kScancodeCount = 512;
    // Keys of the device's key table.
    static constexpr u32 kKeyCount = 256;

    // A layer feeding `device`, with the focus and no window.
    explicit INPDevice_SDL(INPDevice& device);
    // Removes the event watch.
    ~INPDevice_SDL();

    // Watches the events of `window` (an SDL_Window*); null removes the watch. A watch stays on its first window.
    void SetWindow(void* window);
    // Sets the drawing area inside the window; a zero size means the whole window.
    void SetWindowRect(u16 x, u16 y, u16 sx, u16 sy);
    // Stores the focus; the next update recomputes it.
    void SetFocus(bool focus) { bFocus = focus; }
    // Returns whether the window had the input focus at the last update.
    bool HasFocus() const { return bFocus; }
    // Returns whether the wheel moved up during the last frame.
    bool IsMouseWheelUp() const { return bMouseWheelUp; }
    // Returns whether the wheel moved down during the last frame.
    bool IsMouseWheelDown() const { return bMouseWheelDown; }
    // Warps the system pointer to a normalised position of the drawing area; only with the focus.
    // Returns whether the pointer was moved.
    bool SetMousePos(const Vector2& position);
    // The per-frame read: pointer, focus, polled keys, buttons and wheel.
    void Update();
    // Shows the system pointer again and lets the window go.
    void Shutdown();
    // Handles one event of the window, as the event watch receives it.
    void HandleEvent(const SDL_Event& event);
    // Handles one event with the typing road laid out in the caller, for code that hands the layer events in a
    // loop. Defined in INPDevice_SDLTyping.h, which brings SDL's event layout with it.
    inline void HandleEventInline(const SDL_Event& event);

    // Returns the key of a scancode from the scancode table, or 255 when it has none.
    static u8 TranslateScancode(u32 scancode);
    // Returns the key of a character's Windows-1252 byte from the character table, or 255 when it has none.
    static u8 TranslateCharacter(u16 character);
    // Returns the Windows-1252 byte of a UTF-16 unit, or 0 when that code page has no such character.
    static u8 ToWindows1252(u16 character);
    // Returns the first UTF-16 unit of a UTF-8 text, 0 for an empty or malformed one.
    static u16 FirstUTF16Unit(const char* text);

private:
    INPDevice_SDL(const INPDevice_SDL&) = delete;
    INPDevice_SDL& operator=(const INPDevice_SDL&) = delete;

    // The lookups of a key event, built once.
    struct KeyTables;
    static const KeyTables kKeyTables;

    // Bits of a key's change record: its state from the events, its state as the last frame saw it, and whether it
    // changed since that frame.
    enum KeyChangeBit : u8 { kKeyLive = 1, kKeyShown = 2, kKeyChanged = 4 };

    // States of a held-key record.
    enum HeldState : u8 { kHeldUp = 0, kHeldDown = 1, kHeldModifier = 2 };

    // What a held key put down, so that its release repeats it; four bytes, one table entry per scancode.
    struct HeldKey {
        u16 iCharacter;
        u8 iKey;
        u8 iState;  // a HeldState: modifiers set a key state and queue nothing
    };

    static int EventWatch(void* userData, SDL_Event* event);
    // Whether a scancode is a modifier or system key, which never takes the typing road.
    static inline bool IsModifierScancode(u32 scancode);
    // Whether a keycode is a printable ASCII character: only such a key takes the typing road.
    static inline bool IsPrintableASCIIKeycode(s32 keycode);
    // Whether a key types text when it goes down (or repeats). Keys SDL names by scancode (arrows, Home, End,
    // function and system keys, modifiers) and control characters (Return, Tab, Backspace, Escape, Delete) never
    // do; the keypad's keys do, though SDL names them by scancode.
    static bool KeyTypesText(u32 scancode, s32 keycode);
    // The first UTF-16 unit of a text that starts with a multi-byte sequence; kept apart from the typing road.
    __attribute__((noinline)) static u16 FirstUTF16UnitOfSequence(const char* text);
    // Events other than keys and text: wheel, buttons, window.
    __attribute__((noinline)) void HandleOtherEvent(const SDL_Event& event);
    // A text off the typing road: not one ASCII character, or for a key beyond the scancode table.
    __attribute__((noinline)) void HandleText(const char* text);
    // A text with no press waiting for it (an input method's composition, a character no key types, text that
    // comes while a key that types nothing is held): each of its characters is queued as a key going down with no
    // key (255), while the queue has room, so that the edit box types the character itself rather than what some
    // key would type. No key state changes: no key went down.
    __attribute__((noinline)) void HandleKeylessText(const char* text);
    // A key event off the typing road.
    __attribute__((noinline)) void HandleKeyEvent(const SDL_Event& event, bool down);
    void HandleKey(u32 scancode, s32 keycode, bool down);
    // A key that comes while a press still waits for its text: that press goes first, without its text.
    __attribute__((noinline)) void HandleKeyAfterPendingKey(u32 scancode, s32 keycode, bool down);
    // A release with no press held for it.
    void HandleUnheldRelease(u32 scancode, s32 keycode);
    // The modifiers and system keys: the modifiers set their key state whatever the focus, the others do nothing.
    void HandleModifier(u32 scancode, bool down);
    void HandleWheel(s32 y, u32 direction);
    void HandleMouseButton(u8 sdlButton, bool down);
    void HandleWindowEvent(u32 windowID, u8 kind);
    // Completes the held-back key press, whose scancode is in the table, with an ASCII character and delivers it.
    __attribute__((always_inline)) inline void DeliverPendingKey(u8 character);
    // Completes the held-back key press with the given character (0: the table's control byte or none) and
    // delivers it.
    __attribute__((noinline)) void FlushPendingKey(u16 character);
    // Delivers the press or the release of a key, given as what it holds with the state it goes to (kHeldDown or
    // kHeldUp): the event, then the key state.
    inline void DeliverKey(const HeldKey& record);
    // Releases every held key, queuing a release for each key that queued a press.
    void ReleaseHeldKeys();
    // Lets joypad 0's buttons go and brings its sticks to rest.
    void RestJoypad0();
    // Recomputes the focus; the keys go up when it leaves.
    void RefreshFocus(bool fullScreen);
    // Whether the window is shown full screen.
    bool IsFullScreen() const;
    // Reads the pointer into vRealMousePos; returns whether it lies in the drawing area.
    bool ReadPointer(bool fullScreen);
    // Sets the polled keys from the keyboard state, for hosts that read keys without events.
    void PollKeyboard();
    // Sets a key's state at once and notes the change for the next frame.
    inline void SetKeyState(u8 key, bool down);
    // Gives the frame each changed key: a key that came back to where the last frame saw it shows the other state
    // for this frame.
    void ShowKeyChanges();
    // Returns the buttons this frame sees, by the same rule as the keys.
    u8 ShowButtonChanges();

    INPDevice& oDevice;
    void* pWindow;
    u32 iWindowID;
    bool bWatchInstalled;
    bool bFocus;
    bool bWindowInputFocus;  // as the window's focus events report it
    u16 iWindowRectX;
    u16 iWindowRectY;
    u16 iWindowRectSX;
    u16 iWindowRectSY;
    bool bMouseWheelEventUp;
    bool bMouseWheelEventDown;
    bool bMouseWheelUp;
    bool bMouseWheelDown;
    u8 iButtonStates;  // left 1, right 2, middle 4, from the button events
    u8 iButtonsShown;    // the buttons the last frame saw
    u8 iButtonsChanged;  // buttons that changed since the last frame
    Vector2 vRealMousePos;
    bool bPendingKey;
    // An auto-repeat went down and its text may follow: that text is the repeat's, which types nothing.
    bool bRepeatText;
    u32 iPendingScancode;
    s32 iPendingKeycode;
    bool bPadBound;  // whether the last frame read a bound pad
    HeldKey aHeldKeys[kScancodeCount];
    u8 aKeyChanges[kKeyCount];  // per key: its state from the events, as the last frame saw it, changed since
};

}  // namespace EngineCore
}  // namespace Veltane
