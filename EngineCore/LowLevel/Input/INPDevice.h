#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Input/INPDevice_HID.h"
#include "EngineCore/LowLevel/Input/INPDevice_SDL.h"

namespace Veltane {
namespace EngineCore {

// A queue of input records in N fixed slots inside its owner, wrapping by a
// mask: input arrives an event at a time, and a push is a bound check and one
// copy with no block to allocate or reach through. A push onto a full ring is
// refused.
template <class T, u32 N>
class InputEventRing {
public:
    static_assert(N && (N & (N - 1)) == 0, "the ring wraps by a mask");

    InputEventRing() : aSlots(), iHead(0), iCount(0) {}

    // Returns the number of queued records.
    u32 GetCount() const { return iCount; }
    // Copies the record behind the newest; false, with nothing changed, when the ring is full.
    bool Push(const T& value) {
        if (iCount == N) return false;
        aSlots[(iHead + iCount) & (N - 1)] = value;
        ++iCount;
        return true;
    }
    // Moves the oldest record into `value`; false, leaving `value` alone, when the ring is empty.
    bool Pop(T& value) {
        if (!iCount) return false;
        value = aSlots[iHead];
        iHead = (iHead + 1) & (N - 1);
        --iCount;
        return true;
    }
    // Drops every record.
    void Clear() { iHead = iCount = 0; }

private:
    T aSlots[N];
    u32 iHead;   // slot of the oldest record
    u32 iCount;  // records queued
};

// The engine's one input device: keyboard, mouse, a script-driven virtual
// mouse, touches and joypad 0, as the HUD, the scripts and the client read
// them once a frame. A platform layer feeds it (keyboard, pointer, wheel and
// window focus from the player's window); hosts without one push input
// through the External operations. Coordinates are normalised to [-1, +1]
// across the drawing area, +1 at the right and at the top. Main thread only.
class INPDevice {
public:
    // Engine key numbers; they are the script input package's key constants.
    enum Key {
        kKeyA = 0,
        kKeyZ = 25,
        kKeyLControl = 26,
        kKeyRControl = 27,
        kKeyLShift = 28,
        kKeyRShift = 29,
        kKeyUp = 30,
        kKeyDown = 31,
        kKeyRight = 32,
        kKeyLeft = 33,
        kKeyEscape = 34,
        kKeyReturn = 35,
        kKeySpace = 36,
        kKeyPageUp = 37,
        kKeyPageDown = 38,
        kKeyHome = 39,
        kKeyEnd = 40,
        kKeyInsert = 41,
        kKeyDelete = 42,
        kKeyTab = 43,
        kKeyF1 = 44,
        kKeyF12 = 55,
        kKey0 = 56,
        kKey9 = 65,
        kKeyPad0 = 66,
        kKeyPad9 = 75,
        kKeyBackspace = 76,
        kKeyComma = 77,
        kKeyEuro = 98,
        kKeyEGrave = 107,
        kKeyEAcute = 108,
        kKeyLAlt = 112,
        kKeyRAlt = 113,
        kKeyPercent = 114,
        kKeyUnknown = 255
    };

    // One key press or release: the first UTF-16 unit of the text the key typed (0 for none), its Key, 1 down or 0 up.
    struct KeyboardEvent {
        u16 iCharacter;
        u8 iKey;
        u8 iDown;
    };

    // One touch: its state (0 while up), a second byte kept as given, and its position.
    struct Touch {
        u8 iState;
        u8 iSecond;
        float fX;
        float fY;
    };

    // Kinds of queued mouse records.
    enum MouseEventKind { kMouseEventMove = 0, kMouseEventButtonDown = 1, kMouseEventButtonUp = 2 };

    // One queued mouse record; only moves use the position.
    struct MouseEvent {
        u8 iKind;
        u8 iButton;
        Vector2 vPosition;
    };

    // Mouse button bits.
    enum MouseButton { kMouseButtonLeft = 1, kMouseButtonRight = 2, kMouseButtonMiddle = 4 };

    // Joypad types answered to scripts.
    enum JoypadType { kJoypadTypeNone = 0, kJoypadTypeStandard = 1, kJoypadTypeWiimote = 2 };

    // Slots of each queue.
    static constexpr u32 kQueueCapacity = 64;
    // Entries of the key table, one per 8-bit key number.
    static constexpr u32 kKeyCount = 256;
    // Touch records.
    static constexpr u32 kTouchCount = 8;
    // Joypads with a force-feedback record.
    static constexpr u32 kJoypadCount = 4;
    // Infrared points of joypad 0's sensor.
    static constexpr u32 kIRPointCount = 4;

    // Clears every state and starts the device (Init).
    INPDevice();
    // Shuts the device down when it was started.
    virtual ~INPDevice();

    // Marks the device started and starts the platform layer; returns the started flag.
    bool Init();
    // Stops the platform layer and lets the window go; true. The device stays marked started.
    bool Shutdown();
    // Releases every key; true.
    bool Reset();
    // Once a frame, before the HUD reads input: the platform read, then the queued mouse records up to the first
    // button change.
    virtual void Update();

    // Returns whether Init ran.
    bool IsInitialized() const { return bInitialized; }
    // Returns whether mouse handling is on.
    bool IsMouseHandled() const { return bMouseHandled; }
    // Returns whether keyboard handling is on.
    bool IsKeyboardHandled() const { return bKeyboardHandled; }
    // Returns whether the keyboard event queue is read.
    bool IsKeyboardEventQueueHandled() const { return bKeyboardEventQueueHandled; }
    // Returns whether a joypad is present.
    bool IsJoypadHandled() const { return bJoypadHandled; }
    // Returns whether touches are handled (never on this platform).
    bool IsMultiTouchHandled() const { return bMultiTouchHandled; }
    // Returns whether the virtual mouse stands in for the mouse.
    bool IsVirtualMouseHandled() const { return bVirtualMouseHandled; }
    // Returns true with the virtual mouse on, else whether the pointer is inside the drawing area.
    bool IsMousePosInsideWindow() const { return bVirtualMouseHandled || bMouseInsideWindow; }
    // Returns the virtual mouse position with the virtual mouse on, else the mouse position.
    Vector2 GetMousePos() const { return bVirtualMouseHandled ? vVirtualMousePos : vMousePos; }
    // Returns whether the left button is down (of the virtual mouse when it is on).
    bool IsMouseLButtonDown() const { return (CurrentMouseButtons() & kMouseButtonLeft) != 0; }
    // Returns whether the right button is down (of the virtual mouse when it is on).
    bool IsMouseRButtonDown() const { return (CurrentMouseButtons() & kMouseButtonRight) != 0; }
    // Returns whether the middle button is down (of the virtual mouse when it is on).
    bool IsMouseMButtonDown() const { return (CurrentMouseButtons() & kMouseButtonMiddle) != 0; }
    // Returns whether the wheel moved up during the last frame.
    bool IsMouseWheelUp() const { return oPlatform.IsMouseWheelUp(); }
    // Returns whether the wheel moved down during the last frame.
    bool IsMouseWheelDown() const { return oPlatform.IsMouseWheelDown(); }
    // Returns false with keyboard handling off, else whether the key (its low 8 bits) is down.
    bool IsKeyDown(u32 key) const { return bKeyboardHandled && aKeyStates[key & 0xFF]; }
    // Returns touch record 0 to 7; a zeroed record for any other index.
    Touch GetTouchAt(u8 index) const;
    // Returns the joypad's type: none unless joypad handling is on and it is joypad 0.
    u32 GetJoypadType(u8 joypad) const;
    // Returns whether button 0 to 15 of joypad 0 is down; false otherwise or with joypad handling off.
    bool IsJoypadButtonDown(u8 joypad, u8 button) const;
    // Returns joypad 0's left stick (stick 0) or right stick (any other); (0, 0) otherwise.
    Vector2 GetJoypadStickAxis(u8 joypad, u8 stick) const;
    // Returns joypad 0's motion axes of part 0 or, for any other part, part 1; (0, 0, 0) otherwise.
    Vector3 GetJoypadAxis(u8 joypad, u8 part) const;
    // Returns infrared point 0 to 3 of joypad 0 as (x, y, size); (0, 0, -1) otherwise. The sensor is not used.
    Vector3 GetJoypadIRPoint(u8 joypad, u8 sensor, u8 point) const;
    // Returns the viewport rotation in degrees.
    s16 GetViewportRotation() const { return iViewportRotation; }

    // Sets the rotation (0, 90, 180 or -90) applied to positions pushed from outside.
    void SetViewportRotation(s16 degrees) { iViewportRotation = degrees; }
    // Lets the virtual mouse stand in for the mouse; true.
    bool EnableVirtualMouseHandling();
    // Gives the mouse back to the pointer.
    void DisableVirtualMouseHandling() { bVirtualMouseHandled = false; }
    // Moves the virtual mouse (not rotated).
    void SetVirtualMousePos(const Vector2& position) { vVirtualMousePos = position; }
    // Sets or clears the bit of virtual button 0 to 7 (0 left, 1 right, 2 middle).
    void SetVirtualMouseButtonState(u8 button, bool down);
    // Lets PeekNextKeyboardEvent hand out events.
    void EnableKeyboardEventQueueHandling() { bKeyboardEventQueueHandled = true; }
    // Keeps events queued without handing them out.
    void DisableKeyboardEventQueueHandling() { bKeyboardEventQueueHandled = false; }
    // Asks joypad 0 to 3 for a vibration magnitude; false when the joypad has no force feedback or does not exist.
    bool SetForceFeedbackMagnitude(u8 joypad, float magnitude);
    // Switches joypad 0's motion sensors when a remote is connected.
    void EnableJoypadMotionSensors(u8 joypad, bool enable);
    // Switches joypad 0's infrared camera when a remote is connected.
    void EnableJoypadIRMotionSensors(u8 joypad, bool enable);
    // No touch input on this platform: false, and multi-touch stays off.
    bool EnableMultiTouchHandling() { return false; }
    // Multi-touch stays off.
    void DisableMultiTouchHandling() { bMultiTouchHandled = false; }

    // Binds the device to the player's window (an SDL_Window*), or lets it go with null.
    void SetWindow(void* window) { oPlatform.SetWindow(window); }
    // Sets the drawing area inside the window, in window pixels; zeros in full screen.
    void SetWindowRect(u16 x, u16 y, u16 sx, u16 sy) { oPlatform.SetWindowRect(x, y, sx, sy); }
    // Stores the focus until the next update recomputes it.
    void SetFocus(bool focus) { oPlatform.SetFocus(focus); }
    // Returns whether the window had the input focus at the last update.
    bool HasFocus() const { return oPlatform.HasFocus(); }
    // Moves the system pointer to a normalised position of the drawing area, only while the window has the focus.
    void SetMousePos(const Vector2& position);
    // Turns keyboard handling and the keyboard event queue on; true.
    bool EnableKeyboardHandling();
    // Turns keyboard handling and the keyboard event queue off.
    void DisableKeyboardHandling();
    // Turns mouse handling on; true.
    bool EnableMouseHandling();
    // Turns mouse handling off.
    void DisableMouseHandling() { bMouseHandled = false; }
    // True at once while joypad handling is on; otherwise binds the first game pad and turns joypad handling on,
    // false (handling off) when there is none or a device is rejected.
    bool EnableJoypadHandling();
    // Forgets the bound game pad and turns joypad handling off; a connected Wii remote turns it on at the next frame.
    void DisableJoypadHandling();
    // Copies the Wii remote's cached state into joypad 0 and turns a changed vibration magnitude into rumble.
    void ReadWiiRemote();

    // Writes the key table entry.
    void ExternalSetKeyState(u8 key, bool down) { aKeyStates[key] = down; }
    // Queues a copy of the event; false for null or a full queue (the event is dropped).
    bool PushKeyboardEvent(const KeyboardEvent* event) { return event && oKeyboardEvents.Push(*event); }
    // Removes the oldest event and returns a copy valid until the next call; null when the queue is not read or empty.
    KeyboardEvent* PeekNextKeyboardEvent() {
        if (!bKeyboardEventQueueHandled || !oKeyboardEvents.Pop(oCurrentKeyboardEvent)) return nullptr;
        return &oCurrentKeyboardEvent;
    }
    // Drops every queued keyboard event.
    void ClearKeyboardEventQueue() { oKeyboardEvents.Clear(); }
    // Queues a pointer move to the position, rotated by the viewport rotation; dropped when the queue is full.
    void ExternalSetMousePos(const Vector2& position);
    // Queues a change of button 0 to 7 (0 left, 1 right, 2 middle); dropped when the queue is full.
    void ExternalSetMouseButtonState(u8 button, bool down);
    // Writes touch record 0 to 7 (its position rotated); any other index is ignored.
    void ExternalSetTouchState(u8 index, u8 second, u8 state, const Vector2& position);
    // No joypad takes axes from outside on this platform.
    void ExternalSetJoypadAxis(u8, u8, const Vector3&) {}

    // Returns the position rotated from screen terms into engine terms by the viewport rotation.
    static Vector2 RotatePosition(const Vector2& position, s16 rotation);

    bool bInitialized;
    bool bMouseHandled;
    bool bKeyboardHandled;
    bool bKeyboardEventQueueHandled;
    bool bJoypadHandled;
    bool bMultiTouchHandled;
    bool bVirtualMouseHandled;
    bool bMouseInsideWindow;
    Touch aTouches[kTouchCount];
    bool aHasForceFeedback[kJoypadCount];
    float aForceFeedbackMagnitudes[kJoypadCount];
    bool aForceFeedbackChanged[kJoypadCount];
    bool aKeyStates[kKeyCount];
    InputEventRing<KeyboardEvent, kQueueCapacity> oKeyboardEvents;
    KeyboardEvent oCurrentKeyboardEvent;  // what PeekNextKeyboardEvent hands out
    s16 iViewportRotation;
    Vector2 vMousePos;
    Vector2 vVirtualMousePos;
    u8 iMouseButtons;
    u8 iVirtualMouseButtons;
    InputEventRing<MouseEvent, kQueueCapacity> oMouseEvents;

    // Joypad 0, rewritten by the platform layer every frame while the window has the focus.
    u16 oJoypad0_ButtonStates;
    float fJoypad0_LAxisX;
    float fJoypad0_LAxisY;
    float fJoypad0_RAxisX;
    float fJoypad0_RAxisY;
    float fJoypad0_Part0_AxisX;
    float fJoypad0_Part0_AxisY;
    float fJoypad0_Part0_AxisZ;
    float fJoypad0_Part1_AxisX;
    float fJoypad0_Part1_AxisY;
    float fJoypad0_Part1_AxisZ;
    Vector3 aJoypad0_IRSensor0_Points[kIRPointCount];  // (x, y, size); size -1 while unseen

    INPDevice_SDL oPlatform;
    INPDevice_HID oHID;  // the game pad that feeds joypad 0 when no remote does

private:
    INPDevice(const INPDevice&) = delete;
    INPDevice& operator=(const INPDevice&) = delete;

    // Returns the button bits the queries answer from.
    u8 CurrentMouseButtons() const { return bVirtualMouseHandled ? iVirtualMouseButtons : iMouseButtons; }
    // Applies the queued mouse records up to and including the first button change.
    void DrainMouseEvents();
    // Whether the joypad number is 0 and joypad handling is on.
    bool IsJoypad0Readable(u8 joypad) const { return bJoypadHandled && joypad == 0; }
};

}  // namespace EngineCore
}  // namespace Veltane
