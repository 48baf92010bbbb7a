#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Unicode.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Input/INPDevice_SDL.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// Below this a drag has no travel to spread the range over.
const float kTravelEpsilon = 1e-6f;
// Length of the picking ray beyond the near plane.
const float kCursorRayLength = 100.0f;
// Viewport rotations the ray undoes.
const s16 kRotationQuarter = 90;
const s16 kRotationHalf = 180;

// Characters the keys from kKeyComma on type, in key order; bytes above 0x7F are single Windows-1252 bytes.
const char kPunctuationKeys[] = ",!:;<=>?@[]{}()_.#/\\$\x80&-+*'`\"|\xE8\xE9\xE0\xE7\xF9";
const u32 kFirstPunctuationKey = 77;
const u32 kLastPunctuationKey = 111;
const u32 kPadKeyOffset = INPDevice::kKeyPad0 - INPDevice::kKey0;
// The Windows-1252 byte that is not the Latin-1 character of the same code, and its character.
const u8 kEuroByte = 0x80;
const u16 kEuroCharacter = 0x20AC;
// UTF-16 surrogates are halves of a pair, not characters: they have no UTF-8 form of their own.
const u16 kFirstSurrogate = 0xD800;
const u16 kLastSurrogate = 0xDFFF;
// Bytes of the longest UTF-8 form of a 16-bit character.
const u32 kMaxUCS2Bytes = 3;

// Returns the character a key types into an edit box (the table of the ASCII edit box), or 0 for none.
char KeyCharacter(u32 key, bool shift) {
    if (key <= INPDevice::kKeyZ) return char((shift ? 'A' : 'a') + key);
    if (key == INPDevice::kKeySpace) return ' ';
    if (key >= INPDevice::kKey0 && key <= INPDevice::kKey9) return char('0' + (key - INPDevice::kKey0));
    if (key >= INPDevice::kKeyPad0 && key <= INPDevice::kKeyPad9) return char('0' + (key - INPDevice::kKeyPad0));
    if (key >= kFirstPunctuationKey && key <= kLastPunctuationKey) return kPunctuationKeys[key - kFirstPunctuationKey];
    if (key == INPDevice::kKeyPercent) return '%';
    return 0;
}

// Keys a UTF-8 edit box ignores: modifiers, the vertical arrows, page keys and Tab type nothing there.
bool IsIgnoredInUTF8(u32 key) {
    return (key >= INPDevice::kKeyLControl && key <= INPDevice::kKeyDown) || key == INPDevice::kKeyPageUp ||
           key == INPDevice::kKeyPageDown || key == INPDevice::kKeyTab || key == INPDevice::kKeyLAlt ||
           key == INPDevice::kKeyRAlt;
}

// Applies an editing key; false for any other key.
bool ApplyEditingKey(HUDElement* edit, u32 key) {
    switch (key) {
        case INPDevice::kKeyRight:
            edit->EditIncreaseCursorPos();
            return true;
        case INPDevice::kKeyLeft:
            edit->EditDecreaseCursorPos();
            return true;
        case INPDevice::kKeyHome:
            edit->EditSetCursorPos(0);
            return true;
        case INPDevice::kKeyEnd:
            edit->EditSetCursorPos(u16(edit->EditGetTextLength()));
            return true;
        case INPDevice::kKeyDelete:
            edit->EditRemoveCharAfterCursor();
            return true;
        case INPDevice::kKeyBackspace:
            edit->EditRemoveCharBeforeCursor();
            return true;
        default:
            return false;
    }
}

// Inserts a 16-bit character as UTF-8; a surrogate half inserts nothing, so the text stays valid UTF-8.
void InsertUCS2(HUDElement* edit, u16 character) {
    if (character == 0 || (character >= kFirstSurrogate && character <= kLastSurrogate)) return;
    unsigned char bytes[kMaxUCS2Bytes + 1];
    const u32 count = Unicode::UCS2toUTF8(character, bytes);
    edit->EditAddCharAfterCursor(bytes, static_cast<unsigned char>(count));
}

// Inserts a character of the key table: as its single byte, or in a UTF-8 edit box as the UTF-8 form of the
// Windows-1252 character the byte stands for, since a lone byte above 0x7F is no UTF-8.
void InsertTableCharacter(HUDElement* edit, char c) {
    const u8 byte = u8(c);
    if (edit->iTextEncoding != HUDElement::kEncodingUTF8 || byte < 0x80) {
        edit->EditAddCharAfterCursor(c);
        return;
    }
    InsertUCS2(edit, byte == kEuroByte ? kEuroCharacter : u16(byte));
}

}  // namespace

void HUDTree::CollectAction(HUDAction* action) {
    if (action) aWorkActions.Add(action);
}

void HUDTree::UpdateFromInput_Common() {
    aWorkActions.RemoveAll(false);
    UpdateFromInput_Keyboard();
    if (bMouseHandled && Kernel::GetInstance()->pCurrentGame) UpdateFromInput_Mouse();
    for (u32 i = 0; i < aWorkActions.GetCount(); ++i) CallAction(aWorkActions[i]);
}

// Keyboard ------------------------------------------------------------------------------------------------------

void HUDTree::UpdateFromInput_Keyboard() {
    if (!bKeyboardHandled || !pFocusedElement) return;
    HUDElement* focused = pFocusedElement;
    // The arrows call the element's key actions; moving the focus is left to those actions.
    if (IsKeyInSet(oKeysPressed, INPDevice::kKeyUp)) CollectAction(focused->pOnKeyUpAction);
    if (IsKeyInSet(oKeysPressed, INPDevice::kKeyDown)) CollectAction(focused->pOnKeyDownAction);
    if (IsKeyInSet(oKeysPressed, INPDevice::kKeyRight)) CollectAction(focused->pOnKeyRightAction);
    if (IsKeyInSet(oKeysPressed, INPDevice::kKeyLeft)) CollectAction(focused->pOnKeyLeftAction);
    const bool buttonOrEdit = focused->iType == HUDElement::kTypeButton || focused->iType == HUDElement::kTypeEdit;
    if (buttonOrEdit && IsKeyInSet(oKeysPressed, INPDevice::kKeyReturn)) CollectAction(focused->pSecondaryAction);
    if (focused->iType == HUDElement::kTypeEdit) {
        UpdateFromInput_Typing(focused);
        return;
    }
    if (focused->iType == HUDElement::kTypeList && (focused->iTypeFlags & HUDElement::kListFlagMouseWheel)) {
        if (iMouseWheel > 0) focused->ListScrollUp();
        if (iMouseWheel < 0) focused->ListScrollDown();
    }
}

void HUDTree::UpdateFromInput_Typing(HUDElement* edit) {
    const bool shift = IsKeyInSet(oKeysDown, INPDevice::kKeyLShift) || IsKeyInSet(oKeysDown, INPDevice::kKeyRShift);
    const INPDevice* device = Kernel::GetInstance()->pINPDevice;
    if (device && device->IsKeyboardEventQueueHandled()) {
        for (u32 i = 0; i < aKeyboardEvents.GetCount(); ++i) {
            const INPDevice::KeyboardEvent& event = aKeyboardEvents[i];
            if (!event.iDown) continue;
            const u32 key = event.iKey;
            if (edit->iTextEncoding == HUDElement::kEncodingUTF8) {
                // The device's character is what was typed: every key that reports one inserts it.
                if (IsIgnoredInUTF8(key) || ApplyEditingKey(edit, key)) continue;
                if (key == INPDevice::kKeySpace) {
                    edit->EditAddCharAfterCursor(' ');
                } else {
                    InsertUCS2(edit, event.iCharacter);
                }
                continue;
            }
            if (ApplyEditingKey(edit, key)) continue;
            // Text of no key (an input method's) is typed as itself, where the code page has it: no key and no
            // Shift stand behind it.
            const char c = key == INPDevice::kKeyUnknown ? char(INPDevice_SDL::ToWindows1252(event.iCharacter))
                                                         : KeyCharacter(key, shift);
            if (c) edit->EditAddCharAfterCursor(c);
        }
        return;
    }
    // Without the queue only the keys that went down are known, not their order: they are applied in table order.
    for (u32 key = 0; key <= INPDevice::kKeyZ; ++key) {
        if (IsKeyInSet(oKeysPressed, key)) InsertTableCharacter(edit, KeyCharacter(key, shift));
    }
    for (u32 key = INPDevice::kKey0; key <= INPDevice::kKey9; ++key) {
        if (IsKeyInSet(oKeysPressed, key) || IsKeyInSet(oKeysPressed, key + kPadKeyOffset))
            InsertTableCharacter(edit, KeyCharacter(key, shift));
    }
    if (IsKeyInSet(oKeysPressed, INPDevice::kKeySpace)) InsertTableCharacter(edit, ' ');
    for (u32 key = kFirstPunctuationKey; key <= kLastPunctuationKey; ++key) {
        if (IsKeyInSet(oKeysPressed, key)) InsertTableCharacter(edit, KeyCharacter(key, shift));
    }
    if (IsKeyInSet(oKeysPressed, INPDevice::kKeyPercent)) InsertTableCharacter(edit, '%');
    const u32 editingKeys[] = {INPDevice::kKeyBackspace, INPDevice::kKeyDelete, INPDevice::kKeyLeft,
                               INPDevice::kKeyRight,     INPDevice::kKeyEnd,    INPDevice::kKeyHome};
    for (u32 key : editingKeys) {
        if (IsKeyInSet(oKeysPressed, key)) ApplyEditingKey(edit, key);
    }
}

// Mouse ---------------------------------------------------------------------------------------------------------

void HUDTree::UpdateFromInput_Mouse() {
    ComputeCursorRay();
    HUDElement* previousUnderCursor = pUnderCursorElement;
    SubElement sub = kSubElementNone;
    int item = -1;
    pUnderCursorElement = FindUnderCursorElement(oCursorPosition, sub, item);
    iUnderCursorSubElement = sub;
    iUnderCursorItem = item;
    const bool reachable = IsReachable(pUnderCursorElement);
    ChooseCursorShape(reachable);
    if (reachable) {
        HandleReachableCursor();
    } else {
        HandleBlockedCursor(previousUnderCursor);
    }
}

void HUDTree::ComputeCursorRay() {
    Kernel* kernel = Kernel::GetInstance();
    const GamePlayer* user = kernel->pCurrentGame->GetCurrentPlayer();
    if (!user) return;
    Object* camera = user->GetActiveCamera() ? user->GetActiveCamera() : user->GetMainCamera();
    if (!camera) return;
    const ObjectAttributes* block = camera->GetAttributes(Object::kTypeCamera);
    if (!block) return;
    const ObjectCameraAttributes& attributes = *static_cast<const ObjectCameraAttributes*>(block);

    const float cx = oCursorPosition.x < -1.0f ? -1.0f : (oCursorPosition.x > 1.0f ? 1.0f : oCursorPosition.x);
    const float cy = oCursorPosition.y < -1.0f ? -1.0f : (oCursorPosition.y > 1.0f ? 1.0f : oCursorPosition.y);
    // The cursor is in the turned picture's terms; the camera's projection is not.
    const s16 rotation = kernel->pGFXDevice ? kernel->pGFXDevice->oInputDatas.iViewportRotation : 0;
    float x = cx;
    float y = cy;
    if (rotation == kRotationQuarter) {
        x = cy;
        y = -cx;
    } else if (rotation == kRotationHalf) {
        x = -cx;
        y = -cy;
    } else if (rotation == -kRotationQuarter) {
        x = -cy;
        y = cx;
    }
    const float near = attributes.fNearDistance;
    const Vector3 onNearPlane = attributes.oInverseViewProjectionMatrix.TransformVector44(Vector3(x, y, -near));
    const Vector3 eye = camera->oTransform.ComputeGlobalTranslation();
    const Vector3 direction = (onNearPlane - eye).GetNormalized();
    oCursorRayOrigin = eye + direction * near;
    oCursorRayEnd = oCursorRayOrigin + direction * kCursorRayLength;
}

bool HUDTree::IsReachable(const HUDElement* element) const {
    if (!element) return false;
    const u32 takesInput = HUDElement::kFlagFocusable | HUDElement::kFlagActive;
    if ((element->iFlags & takesInput) != takesInput) return false;
    const u32 modalCount = aModalElements.GetCount();
    if (modalCount == 0) return true;
    const HUDElement* modal = aModalElements[modalCount - 1];
    for (const HUDElement* e = element; e; e = e->pParent) {
        if (e == modal) return true;
    }
    return false;
}

void HUDTree::ChooseCursorShape(bool reachable) {
    if (iForcedCursorShape != kCursorShapeNone) {
        iCursorShape = iForcedCursorShape;
        return;
    }
    if (bLeftButtonDown) {
        // In the pass of the press the pressed element is still the previous pass's: none.
        const HUDElement* pressed = pPressedElement;
        if (!pressed) return;
        if (pressed->iType == HUDElement::kTypeEdit) {
            iCursorShape = kCursorShapeIBeam;
        } else if (pressed->iType == HUDElement::kTypeList || pressed->iType == HUDElement::kTypeSlider) {
            iCursorShape = iPressedSubElement != kSubElementNone ? kCursorShapeHandPointing : kCursorShapeDefault;
        } else {
            iCursorShape = kCursorShapeHandPointing;
        }
        return;
    }
    if (!reachable) return;
    const HUDElement* under = pUnderCursorElement;
    if (under->iType == HUDElement::kTypeEdit) {
        iCursorShape = kCursorShapeIBeam;
    } else if (under->iType == HUDElement::kTypeList || under->iType == HUDElement::kTypeSlider) {
        const bool bare = iUnderCursorSubElement == kSubElementNone ||
                          (iUnderCursorSubElement == kSubElementListItems && iUnderCursorItem == -1);
        iCursorShape = bare ? kCursorShapeDefault : kCursorShapeHandPointing;
    } else {
        iCursorShape = kCursorShapeHandPointing;
    }
}

void HUDTree::HandleReachableCursor() {
    HUDElement* under = pUnderCursorElement;
    if (pHoveredElement != under) {
        if (!bLeftButtonDown) {
            if (pHoveredElement) CollectAction(pHoveredElement->pOnMouseLeaveAction);
            CollectAction(under->pOnMouseEnterAction);
        } else if (under == pPressedElement) {
            CollectAction(under->pOnMouseEnterAction);
        } else if (pHoveredElement) {
            CollectAction(pHoveredElement->pOnMouseLeaveAction);
        }
    }
    if (bLeftButtonPressed) {
        pFocusedElement = pClickedElement = pPressedElement = pHoveredElement = under;
        iPressedSubElement = iUnderCursorSubElement;
        PressElement(under);
        return;
    }
    if (bLeftButtonDown) {
        // The pressed element keeps the focus for the whole drag, whatever a script focused meanwhile.
        pHoveredElement = under;
        pFocusedElement = pClickedElement = pPressedElement;
        DragPressedElement();
        return;
    }
    if (bLeftButtonReleased && pPressedElement) {
        if (pPressedElement == under) {
            ReleaseOverPressedElement();
        } else {
            // The enter held back while another element was being pressed.
            CollectAction(under->pOnMouseEnterAction);
        }
    }
    pHoveredElement = under;
    pClickedElement = pPressedElement = nullptr;
    iPressedSubElement = kSubElementNone;
}

void HUDTree::HandleBlockedCursor(HUDElement* previousUnderCursor) {
    if (pHoveredElement && pHoveredElement != pUnderCursorElement &&
        (!bLeftButtonDown || pHoveredElement == pPressedElement))
        CollectAction(pHoveredElement->pOnMouseLeaveAction);
    if (bLeftButtonDown) {
        if (bLeftButtonPressed) {
            // A press on nothing, or outside the modal element, takes the focus away.
            pHoveredElement = pFocusedElement = pClickedElement = pPressedElement = nullptr;
            iPressedSubElement = kSubElementNone;
            CollectAction(pDefaultOnClickAction);
        } else {
            // A thumb keeps following the cursor over blocked areas.
            DragPressedElement();
        }
    } else {
        pHoveredElement = pClickedElement = pPressedElement = nullptr;
        iPressedSubElement = kSubElementNone;
        if (bLeftButtonReleased) CollectAction(pDefaultOnClickedAction);
    }
    pHoveredElement = nullptr;
    if (previousUnderCursor && previousUnderCursor->pOnMouseLeaveAction &&
        FindInList(aWorkActions, previousUnderCursor->pOnMouseLeaveAction) == kNotFound)
        CollectAction(previousUnderCursor->pOnMouseLeaveAction);
}

void HUDTree::PressElement(HUDElement* element) {
    switch (element->iType) {
        case HUDElement::kTypeButton:
            CollectAction(element->pPrimaryAction);
            break;
        case HUDElement::kTypeEdit:
            element->EditSetCursorPos(element->EditFindNearestCursorPos(oCursorPosition));
            break;
        case HUDElement::kTypeList:
            if (iUnderCursorSubElement == kSubElementListItems && iUnderCursorItem >= 0) {
                if (element->ListToggleSelectItemAt(u32(iUnderCursorItem))) CollectAction(element->pPrimaryAction);
            } else if (iUnderCursorSubElement == kSubElementListScrollThumb) {
                float thumbBottom, thumbTop, trackBottom, trackTop;
                GetListScrollBarY(element, thumbBottom, thumbTop, trackBottom, trackTop);
                fDragOffset = oCursorPosition.y - (thumbTop + thumbBottom) * 0.5f;
            } else if (iUnderCursorSubElement == kSubElementListTopArrow) {
                element->ListScrollUp();
            } else if (iUnderCursorSubElement == kSubElementListBottomArrow) {
                element->ListScrollDown();
            }
            break;
        case HUDElement::kTypeSlider:
            fDragOffset = 0.0f;
            if (iUnderCursorSubElement != kSubElementSliderThumb) {
                // A press beside the thumb jumps it under the cursor, then drags it.
                iPressedSubElement = iUnderCursorSubElement = kSubElementSliderThumb;
                DragSliderThumb(element);
            }
            break;
        default:
            break;
    }
}

void HUDTree::ReleaseOverPressedElement() {
    HUDElement* pressed = pPressedElement;
    if (pressed->iType == HUDElement::kTypeButton) {
        CollectAction(pressed->pSecondaryAction);
        return;
    }
    HUDElement* clicked = pClickedElement;
    if (!clicked || clicked->iType != HUDElement::kTypeCheck) return;
    if (clicked->iTypeFlags & HUDElement::kCheckFlagChecked) {
        clicked->CheckSetChecked(false);
        CollectAction(clicked->pSecondaryAction);
    } else {
        clicked->CheckSetChecked(true);
        CollectAction(clicked->pPrimaryAction);
    }
}

void HUDTree::DragPressedElement() {
    HUDElement* pressed = pPressedElement;
    if (!pressed) return;
    if (pressed->iType == HUDElement::kTypeList && iPressedSubElement == kSubElementListScrollThumb) {
        DragListThumb(pressed);
    } else if (pressed->iType == HUDElement::kTypeSlider) {
        DragSliderThumb(pressed);
    }
}

void HUDTree::GetListScrollBarY(const HUDElement* list, float& thumbBottom, float& thumbTop, float& trackBottom,
                                float& trackTop) const {
    const float aspect = fViewportAspectRatioInverse;
    auto globalY = [list, aspect](const Vector2& box) {
        return list->LocalToGlobal(Vector2(2.0f * box.x - 1.0f, 2.0f * box.y - 1.0f), aspect).y;
    };
    trackBottom = globalY(list->ListGetVScrollBarBackgroundMin());
    trackTop = globalY(list->ListGetVScrollBarBackgroundMax());
    thumbTop = globalY(list->ListGetVScrollBarForegroundMax());
    thumbBottom = globalY(list->ListGetVScrollBarForegroundMin());
}

void HUDTree::DragListThumb(HUDElement* list) {
    float thumbBottom, thumbTop, trackBottom, trackTop;
    GetListScrollBarY(list, thumbBottom, thumbTop, trackBottom, trackTop);
    // The thumb's centre travels from half a thumb below the track's top to half a thumb above its bottom.
    const float thumb = thumbTop - thumbBottom;
    const float top = trackTop - thumb * 0.5f;
    const float bottom = trackBottom + thumb * 0.5f;
    const float travel = top - bottom;
    const float position = std::fabs(travel) < kTravelEpsilon
                               ? 0.0f
                               : list->ListGetVScrollRange() * ((top - oCursorPosition.y) + fDragOffset) / travel;
    list->ListSetVScrollPos(position);
}

void HUDTree::DragSliderThumb(HUDElement* slider) {
    const u8 direction = slider->iProgressType;
    if (direction > 3) return;
    float aspect = 1.0f;
    const Vector2 local = FindElementSpaceMousePos(oCursorPosition, slider, aspect);
    const Vector2 box(local.x * 0.5f + 0.5f, local.y * 0.5f + 0.5f);
    const Vector2 thumbMin = slider->SliderGetThumbMin(aspect);
    const Vector2 thumbMax = slider->SliderGetThumbMax(aspect);
    const bool horizontal = direction == 0 || direction == 1;
    const float along = horizontal ? box.x : box.y;
    const float thumb = horizontal ? thumbMax.x - thumbMin.x : thumbMax.y - thumbMin.y;
    const float minimum = float(slider->iSliderMin);
    const float maximum = float(slider->iSliderMax);
    const float range = maximum - minimum;
    const float t = std::fabs(1.0f - thumb) < kTravelEpsilon ? 0.0f
                                                               : range * ((along + fDragOffset) - thumb * 0.5f) / (1.0f - thumb);
    float value = (direction == 0 || direction == 2) ? minimum + t : maximum - t;
    // A slider without width has no position under the cursor.
    if (std::isnan(value)) return;
    // Clamped before the 16-bit conversion: a cursor far past either end of a wide range must not wrap around.
    if (value > maximum) value = maximum;
    if (value < minimum) value = minimum;
    const float whole = std::floor(value);
    // A fraction of exactly one half rounds down.
    const float rounded = value - whole > 0.5f ? whole + 1.0f : whole;
    s16 result = s16(rounded);
    if (result > slider->iSliderMax) result = slider->iSliderMax;
    if (result < slider->iSliderMin) result = slider->iSliderMin;
    const s16 before = slider->iSliderValue;
    slider->iSliderValue = result;
    if (result != before) CollectAction(slider->pSecondaryAction);
}

}  // namespace EngineCore
}  // namespace Veltane
