#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

const u32 kJoypadButtonCount = 16;
// Passes the pads are sampled for after they went away: one to read them at rest, one to show the sticks coming
// back, one to show that nothing moves any more.
const u8 kJoypadSettlingPasses = 3;

bool Differs(const Vector2& a, const Vector2& b) { return a.x != b.x || a.y != b.y; }
bool Differs(const Vector3& a, const Vector3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

bool Differs(const INPDevice::Touch& a, const INPDevice::Touch& b) {
    return a.iState != b.iState || a.iSecond != b.iSecond || a.fX != b.fX || a.fY != b.fY;
}

// One mouse button's edges: a button is not seen going down while the pointer is outside the window, and one held
// while the pointer leaves stays down until it is released.
void SampleButton(bool deviceDown, bool inside, const Vector2& cursor, u32& down, u32& pressed, u32& released,
                  Vector2& downPosition) {
    if ((down || inside) && deviceDown) {
        pressed = !down;
        released = 0;
        down = 1;
        if (pressed) downPosition = cursor;
        return;
    }
    released = down;
    down = 0;
    pressed = 0;
}

}  // namespace

void HUDTree::UpdateFromInput() {
    INPDevice* device = Kernel::GetInstance()->pINPDevice;
    if (!device || !device->IsInitialized()) {
        Log::Warning(kLogCategoryDebug, "HUDTree::UpdateFromInput ( ) : input device not initialized");
        return;
    }
    if (!IsFocusStillValid()) SetFocusedElement(nullptr);
    iCursorShape = kCursorShapeDefault;
    UpdateFromInput_Filters(device);
    UpdateFromInput_Common();
    bMouseInsideWindow = device->IsMousePosInsideWindow();
    if (pLastFocusedElement != pFocusedElement) {
        // After the actions the element pass called, so that a focus change is seen last.
        if (pLastFocusedElement && pLastFocusedElement->pOnLoseFocusAction)
            CallAction(pLastFocusedElement->pOnLoseFocusAction);
        if (pFocusedElement && pFocusedElement->pOnGainFocusAction) CallAction(pFocusedElement->pOnGainFocusAction);
        pLastFocusedElement = pFocusedElement;
    }
    UpdateFromInput_Mapping();
}

bool HUDTree::IsFocusStillValid() const {
    if (!pFocusedElement) return true;
    if (!(pFocusedElement->iFlags & HUDElement::kFlagFocusable)) return false;
    const u32 shown = HUDElement::kFlagVisible | HUDElement::kFlagActive;
    for (const HUDElement* element = pFocusedElement; element; element = element->pParent) {
        if ((element->iFlags & shown) != shown) return false;
        if (element->oSize.x == 0.0f && element->oSize.y == 0.0f) return false;
        if (element->iOpacity == 0) return false;
    }
    return true;
}


// Sampling ------------------------------------------------------------------------------------------------------

void HUDTree::UpdateFromInput_Filters(INPDevice* device) {
    SampleKeyboard(device);
    SampleMouse(device);
    SampleJoypads(device);
    SampleTouches(device);
}

void HUDTree::SampleKeyboard(INPDevice* device) {
    bKeyboardHandled = device->IsKeyboardHandled();
    if (!bKeyboardHandled) return;
    // A word of 32 keys at a time: the edges are what changed against the previous pass.
    for (u32 word = 0; word < kKeyWordCount; ++word) {
        u32 down = 0;
        for (u32 bit = 0; bit < 32; ++bit) down |= u32(device->IsKeyDown(word * 32 + bit)) << bit;
        const u32 wasDown = oKeysDown[word];
        oKeysPressed[word] = down & ~wasDown;
        oKeysReleased[word] = wasDown & ~down;
        oKeysDown[word] = down;
    }
    // The list keeps its storage from pass to pass.
    aKeyboardEvents.RemoveAll(false);
    if (!device->IsKeyboardEventQueueHandled()) return;
    while (const INPDevice::KeyboardEvent* event = device->PeekNextKeyboardEvent()) {
        if (aKeyboardEvents.Add(*event) == Array<INPDevice::KeyboardEvent>::kInvalidIndex) break;
    }
}

void HUDTree::SampleMouse(INPDevice* device) {
    bMouseHandled = device->IsMouseHandled() || device->IsVirtualMouseHandled();
    if (!bMouseHandled) return;
    oLastCursorPosition = oCursorPosition;
    oCursorPosition = device->GetMousePos();
    bCursorMoved = Differs(oCursorPosition, oLastCursorPosition) && !bSkipNextCursorMove;
    bSkipNextCursorMove = 0;
    iMouseWheel = device->IsMouseWheelDown() ? -1 : (device->IsMouseWheelUp() ? 1 : 0);
    const bool inside = device->IsMousePosInsideWindow();
    SampleButton(device->IsMouseLButtonDown(), inside, oCursorPosition, bLeftButtonDown, bLeftButtonPressed,
                 bLeftButtonReleased, oLeftButtonDownPosition);
    SampleButton(device->IsMouseRButtonDown(), inside, oCursorPosition, bRightButtonDown, bRightButtonPressed,
                 bRightButtonReleased, oRightButtonDownPosition);
    SampleButton(device->IsMouseMButtonDown(), inside, oCursorPosition, bMiddleButtonDown, bMiddleButtonPressed,
                 bMiddleButtonReleased, oMiddleButtonDownPosition);
}

void HUDTree::SampleJoypads(INPDevice* device) {
    const bool wasHandled = bJoypadHandled != 0;
    bJoypadHandled = device->IsJoypadHandled();
    // Pads that go away are sampled for a few passes more: the first reads them at rest, as the device then reports
    // them, the next shows the sticks' return (a change shows one pass after the pass that read it) and the last
    // that nothing moves any more. So each held button goes up and each stick comes back once, and no change that
    // was seen last goes on being sent.
    if (bJoypadHandled) {
        iJoypadSettlingPasses = kJoypadSettlingPasses;
    } else if (iJoypadSettlingPasses == 0) {
        return;
    } else {
        --iJoypadSettlingPasses;
    }
    const bool read = bJoypadHandled || wasHandled;
    for (u32 j = 0; j < kJoypadCount; ++j) {
        // From the values the previous pass read: a change shows one pass after the pass that read it.
        aJoypadStickLMoved[j] = Differs(aJoypadStickL[j], aLastJoypadStickL[j]);
        aJoypadStickRMoved[j] = Differs(aJoypadStickR[j], aLastJoypadStickR[j]);
        aJoypadPart0AxesMoved[j] = Differs(aJoypadPart0Axes[j], aLastJoypadPart0Axes[j]);
        aJoypadPart1AxesMoved[j] = Differs(aJoypadPart1Axes[j], aLastJoypadPart1Axes[j]);
        aJoypadIRPointsMoved[j] = std::memcmp(aJoypadIRPoints[j], aLastJoypadIRPoints[j], sizeof(aJoypadIRPoints[j])) != 0;

        const u8 joypad = u8(j);
        aLastJoypadStickL[j] = aJoypadStickL[j];
        aLastJoypadStickR[j] = aJoypadStickR[j];
        aLastJoypadPart0Axes[j] = aJoypadPart0Axes[j];
        aLastJoypadPart1Axes[j] = aJoypadPart1Axes[j];
        std::memcpy(aLastJoypadIRPoints[j], aJoypadIRPoints[j], sizeof(aJoypadIRPoints[j]));
        aLastJoypadButtons[j] = aJoypadButtons[j];
        if (!read) continue;
        aJoypadStickL[j] = device->GetJoypadStickAxis(joypad, 0);
        aJoypadStickR[j] = device->GetJoypadStickAxis(joypad, 1);
        u16 buttons = 0;
        for (u32 b = 0; b < kJoypadButtonCount; ++b) {
            if (device->IsJoypadButtonDown(joypad, u8(b))) buttons = u16(buttons | (1u << b));
        }
        aJoypadButtons[j] = buttons;
        // A pad gone answers no motion and no infrared point: the last ones seen stay, as nothing moved them.
        if (!bJoypadHandled) continue;
        aJoypadPart0Axes[j] = device->GetJoypadAxis(joypad, 0);
        aJoypadPart1Axes[j] = device->GetJoypadAxis(joypad, 1);
        for (u32 p = 0; p < kJoypadIRPointCount; ++p) aJoypadIRPoints[j][p] = device->GetJoypadIRPoint(joypad, 0, u8(p));
    }
}

void HUDTree::SampleTouches(INPDevice* device) {
    if (!device->IsMultiTouchHandled()) return;
    u32 current = 0;
    u32 previous = 0;
    bool changed = false;
    for (u32 i = 0; i < kTouchCount; ++i) {
        aTouches[i] = device->GetTouchAt(u8(i));
        if (aTouches[i].iState) ++current;
        if (aLastTouches[i].iState) ++previous;
        if (Differs(aTouches[i], aLastTouches[i])) changed = true;
    }
    bTouchSequenceBegan = current > 0 && previous == 0;
    bTouchSequenceEnded = previous > 0 && current == 0;
    bTouchesChanged = changed;
    std::memcpy(aLastTouches, aTouches, sizeof(aTouches));
}

}  // namespace EngineCore
}  // namespace Veltane
