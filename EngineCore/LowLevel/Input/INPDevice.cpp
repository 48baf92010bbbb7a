/*
 * Input from outside arrives here in two ways: mouse events wait in a ring until Update drains
 * them, while touches overwrite their record at once. Update runs the platform layer first and
 * then the drain, so records queued during the platform read can count in the same frame. Joypad 0
 * is plain shared state: ReadWiiRemote overwrites parts of it, and the getters answer from it only
 * while joypad handling is on. Vibration runs the other way, stored with a changed flag until
 * ReadWiiRemote passes it on.
 */
#include "EngineCore/LowLevel/Input/INPDevice.h"

#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Input/INPDevice_WiiRemote.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Joypad 0 has 16 buttons, one bit each.
const u8 kJoypadButtonCount = 16;
// Size of an infrared point that the sensor does not see.
const float kUnseenIRPointSize = -1.0f;

// A remote has 13 buttons, on bits 0 to 12; the bits above are left as they are.
const int kWiiRemoteButtonCount = 13;
// The low 13 bits, (1 << 13) - 1 = 0x1FFF; it has to change together with the button count above.
const u16 kWiiRemoteButtonMask = 0x1FFF;
// Magnitudes beyond this, either way, rumble.
const float kRumbleThreshold = 0.5f;

// NaN fails both comparisons and comes back unchanged.
float Clamp(float value) { return value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value); }

// Returns the bit of mouse button 0 to 7 (0 left, 1 right, 2 middle); a larger index names no bit.
u8 ButtonBit(u8 button) { return button < 8 ? static_cast<u8>(1u << button) : 0; }

}  // namespace

// The platform layer is handed this object while it is still being built: the state members
// declared before it exist by then, but the HID member declared after it does not. Init comes
// last, once the tables are filled, so nothing it starts can meet unset state.
INPDevice::INPDevice()
    : bInitialized(false),
      bMouseHandled(false),
      bKeyboardHandled(false),
      bKeyboardEventQueueHandled(false),
      bJoypadHandled(false),
      bMultiTouchHandled(false),
      bVirtualMouseHandled(false),
      bMouseInsideWindow(false),
      oCurrentKeyboardEvent(),
      iViewportRotation(0),
      iMouseButtons(0),
      iVirtualMouseButtons(0),
      oJoypad0_ButtonStates(0),
      fJoypad0_LAxisX(0.0f),
      fJoypad0_LAxisY(0.0f),
      fJoypad0_RAxisX(0.0f),
      fJoypad0_RAxisY(0.0f),
      fJoypad0_Part0_AxisX(0.0f),
      fJoypad0_Part0_AxisY(0.0f),
      fJoypad0_Part0_AxisZ(1.0f),
      fJoypad0_Part1_AxisX(0.0f),
      fJoypad0_Part1_AxisY(0.0f),
      fJoypad0_Part1_AxisZ(1.0f),
      oPlatform(*this) {
    // Touch holds only bytes and floats, so zeroed memory reads as state 0 at position (0, 0).
    std::memset(aTouches, 0, sizeof(aTouches));
    for (u32 i = 0; i < kJoypadCount; ++i) {
        aHasForceFeedback[i] = false;
        aForceFeedbackMagnitudes[i] = 0.0f;
        aForceFeedbackChanged[i] = false;
    }
    for (u32 i = 0; i < kKeyCount; ++i) aKeyStates[i] = false;
    for (u32 i = 0; i < kIRPointCount; ++i) aJoypad0_IRSensor0_Points[i] = Vector3(0.0f, 0.0f, kUnseenIRPointSize);
    Init();
}

INPDevice::~INPDevice() {
    if (bInitialized) Shutdown();
}

bool INPDevice::Init() {
    bInitialized = true;
    oHID.Init();
    INPDevice_WiiRemote_Init();
    return bInitialized;
}

// The started flag stays set, so the destructor runs these steps again after an explicit call;
// each of them has to stand a second run.
bool INPDevice::Shutdown() {
    INPDevice_WiiRemote_Shutdown();
    oHID.Shutdown();
    oPlatform.Shutdown();
    return true;
}

// Only the key table is cleared. Queued keyboard events, mouse buttons and joypad state survive.
bool INPDevice::Reset() {
    for (u32 i = 0; i < kKeyCount; ++i) aKeyStates[i] = false;
    return true;
}

void INPDevice::Update() {
    oPlatform.Update();
    DrainMouseEvents();
}

// Moves ahead of a button change are applied first, so a click is seen at the place where it
// happened. With move A, press, move B, release queued, one frame shows A with the button down and
// the next shows B with it up.
void INPDevice::DrainMouseEvents() {
    MouseEvent event;
    while (oMouseEvents.Pop(event)) {
        if (event.iKind == kMouseEventMove) {
            vMousePos = event.vPosition;
            continue;
        }
        // A button above 7 gives an empty bit: no state changes, yet the record still ends this
        // frame's drain.
        const u8 bit = ButtonBit(event.iButton);
        if (event.iKind == kMouseEventButtonDown) iMouseButtons |= bit;
        if (event.iKind == kMouseEventButtonUp) iMouseButtons &= static_cast<u8>(~bit);
        // One button change per frame, so that a press and its release in one frame are both seen.
        break;
    }
}

INPDevice::Touch INPDevice::GetTouchAt(u8 index) const {
    if (index >= kTouchCount) return Touch();
    return aTouches[index];
}

u32 INPDevice::GetJoypadType(u8 joypad) const {
    if (!IsJoypad0Readable(joypad)) return kJoypadTypeNone;
    return INPDevice_WiiRemote_IsAvailable() ? kJoypadTypeWiimote : kJoypadTypeStandard;
}

// The bound on the button also keeps the shift inside the 16-bit state.
bool INPDevice::IsJoypadButtonDown(u8 joypad, u8 button) const {
    if (!IsJoypad0Readable(joypad) || button >= kJoypadButtonCount) return false;
    return (oJoypad0_ButtonStates & (1u << button)) != 0;
}

Vector2 INPDevice::GetJoypadStickAxis(u8 joypad, u8 stick) const {
    if (!IsJoypad0Readable(joypad)) return Vector2();
    return stick == 0 ? Vector2(fJoypad0_LAxisX, fJoypad0_LAxisY) : Vector2(fJoypad0_RAxisX, fJoypad0_RAxisY);
}

Vector3 INPDevice::GetJoypadAxis(u8 joypad, u8 part) const {
    if (!IsJoypad0Readable(joypad)) return Vector3();
    if (part == 0) return Vector3(fJoypad0_Part0_AxisX, fJoypad0_Part0_AxisY, fJoypad0_Part0_AxisZ);
    return Vector3(fJoypad0_Part1_AxisX, fJoypad0_Part1_AxisY, fJoypad0_Part1_AxisZ);
}

Vector3 INPDevice::GetJoypadIRPoint(u8 joypad, u8, u8 point) const {
    if (!IsJoypad0Readable(joypad) || point >= kIRPointCount) return Vector3(0.0f, 0.0f, kUnseenIRPointSize);
    return aJoypad0_IRSensor0_Points[point];
}

bool INPDevice::EnableVirtualMouseHandling() {
    bVirtualMouseHandled = true;
    return true;
}

// An index above 7 yields bit 0, which leaves the mask unchanged in both branches.
void INPDevice::SetVirtualMouseButtonState(u8 button, bool down) {
    if (down)
        iVirtualMouseButtons |= ButtonBit(button);
    else
        iVirtualMouseButtons &= static_cast<u8>(~ButtonBit(button));
}

// Only a different magnitude raises the changed flag, so a script may repeat the same value each
// frame without causing new rumble commands. True means the request was stored, not that the motor
// has been switched.
bool INPDevice::SetForceFeedbackMagnitude(u8 joypad, float magnitude) {
    if (joypad >= kJoypadCount || !aHasForceFeedback[joypad]) return false;
    if (aForceFeedbackMagnitudes[joypad] != magnitude) {
        aForceFeedbackMagnitudes[joypad] = magnitude;
        aForceFeedbackChanged[joypad] = true;
    }
    return true;
}

void INPDevice::EnableJoypadMotionSensors(u8 joypad, bool enable) {
    if (IsJoypad0Readable(joypad) && INPDevice_WiiRemote_IsAvailable()) INPDevice_WiiRemote_EnableMotionSensors(enable);
}

void INPDevice::EnableJoypadIRMotionSensors(u8 joypad, bool enable) {
    if (IsJoypad0Readable(joypad) && INPDevice_WiiRemote_IsAvailable())
        INPDevice_WiiRemote_EnableIRMotionSensors(enable);
}

// The platform gets the unrotated position, while the stored one is rotated as pushed moves are.
// Storing it here makes the new position readable before the next Update; a refused move leaves
// the old one.
void INPDevice::SetMousePos(const Vector2& position) {
    if (oPlatform.SetMousePos(position)) vMousePos = RotatePosition(position, iViewportRotation);
}

bool INPDevice::EnableKeyboardHandling() {
    bKeyboardHandled = true;
    // The player always reads keys from events; a host that polls turns the queue off afterwards.
    bKeyboardEventQueueHandled = true;
    return true;
}

void INPDevice::DisableKeyboardHandling() {
    bKeyboardHandled = false;
    bKeyboardEventQueueHandled = false;
}

bool INPDevice::EnableMouseHandling() {
    bMouseHandled = true;
    return true;
}

// A failed bind leaves handling off, so a later call tries again.
bool INPDevice::EnableJoypadHandling() {
    if (bJoypadHandled) return true;
    bJoypadHandled = oHID.Bind();
    return bJoypadHandled;
}

void INPDevice::DisableJoypadHandling() {
    oHID.Unbind();
    bJoypadHandled = false;
}

// The remote is updated before its getters are read. The right stick is not written and keeps its
// last values.
void INPDevice::ReadWiiRemote() {
    INPDevice_WiiRemote_Update();
    fJoypad0_LAxisX = Clamp(INPDevice_WiiRemote_GetNunchukAxisX());
    fJoypad0_LAxisY = Clamp(INPDevice_WiiRemote_GetNunchukAxisY());
    fJoypad0_Part0_AxisX = INPDevice_WiiRemote_GetAccelerationX();
    fJoypad0_Part0_AxisY = INPDevice_WiiRemote_GetAccelerationY();
    fJoypad0_Part0_AxisZ = INPDevice_WiiRemote_GetAccelerationZ();
    fJoypad0_Part1_AxisX = INPDevice_WiiRemote_GetNunchukAccelerationX();
    fJoypad0_Part1_AxisY = INPDevice_WiiRemote_GetNunchukAccelerationY();
    fJoypad0_Part1_AxisZ = INPDevice_WiiRemote_GetNunchukAccelerationZ();
    // Starts from bits 13 to 15 and rebuilds the rest, so released buttons drop out. For example,
    // 0xA003 leaves 0xA000, and with buttons 0 and 4 pressed the result is 0xA011.
    u16 buttons = static_cast<u16>(oJoypad0_ButtonStates & ~kWiiRemoteButtonMask);
    for (int i = 0; i < kWiiRemoteButtonCount; ++i)
        if (INPDevice_WiiRemote_IsButtonPressed(i)) buttons = static_cast<u16>(buttons | (1u << i));
    oJoypad0_ButtonStates = buttons;
    for (u32 i = 0; i < kIRPointCount; ++i) {
        const int point = static_cast<int>(i);
        // Only x and y are clamped; the size passes through as the remote gives it.
        aJoypad0_IRSensor0_Points[i] = Vector3(Clamp(INPDevice_WiiRemote_GetIRPointX(point)),
                                               Clamp(INPDevice_WiiRemote_GetIRPointY(point)),
                                               INPDevice_WiiRemote_GetIRPointS(point));
    }
    // Rumble is on or off: -0.8 switches it on, exactly 0.5 switches it off. Clearing the flag
    // keeps the command from being sent again every frame.
    if (aForceFeedbackChanged[0]) {
        INPDevice_WiiRemote_EnableVibrations(std::fabs(aForceFeedbackMagnitudes[0]) > kRumbleThreshold);
        aForceFeedbackChanged[0] = false;
    }
}

// Rotation is applied on queuing, so changing the viewport rotation later does not affect moves
// already waiting.
void INPDevice::ExternalSetMousePos(const Vector2& position) {
    MouseEvent event;
    event.iKind = kMouseEventMove;
    event.iButton = 0;
    event.vPosition = RotatePosition(position, iViewportRotation);
    oMouseEvents.Push(event);
}

void INPDevice::ExternalSetMouseButtonState(u8 button, bool down) {
    MouseEvent event;
    event.iKind = down ? kMouseEventButtonDown : kMouseEventButtonUp;
    event.iButton = button;
    oMouseEvents.Push(event);
}

// With no queue behind it, a second write before the next read replaces the first, and a short tap
// can go unseen.
void INPDevice::ExternalSetTouchState(u8 index, u8 second, u8 state, const Vector2& position) {
    if (index >= kTouchCount) return;
    const Vector2 rotated = RotatePosition(position, iViewportRotation);
    Touch& touch = aTouches[index];
    touch.iState = state;
    touch.iSecond = second;
    touch.fX = rotated.x;
    touch.fY = rotated.y;
}

// With +y up, 90 is a quarter turn counter-clockwise: (0.5, 0.25) becomes (-0.25, 0.5), and -90
// undoes it. Any other angle, 270 included, returns the position unchanged.
Vector2 INPDevice::RotatePosition(const Vector2& position, s16 rotation) {
    switch (rotation) {
        case 90:
            return Vector2(-position.y, position.x);
        case 180:
            return Vector2(-position.x, -position.y);
        case -90:
            return Vector2(position.y, -position.x);
        default:
            return position;
    }
}

}  // namespace EngineCore
}  // namespace Veltane
