#include "EngineCore/LowLevel/Input/INPDevice_SDL.h"

#include <SDL.h>

#include <cmath>

#include "EngineCore/LowLevel/Core/Unicode.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Input/INPDevice_SDLTyping.h"
#include "EngineCore/LowLevel/Input/INPDevice_WiiRemote.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef INPDevice::Key Key;

// Keys found by scancode before any character is looked at: the keys whose
// character is missing, a control byte or depends on the keyboard's mode.
struct ScancodeKey {
    SDL_Scancode eScancode;
    u8 iKey;
};

const ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_RETURN, INPDevice::kKeyReturn},   {SDL_SCANCODE_TAB, INPDevice::kKeyTab},
    {SDL_SCANCODE_SPACE, INPDevice::kKeySpace},     {SDL_SCANCODE_BACKSPACE, INPDevice::kKeyBackspace},
    {SDL_SCANCODE_ESCAPE, INPDevice::kKeyEscape},   {SDL_SCANCODE_LSHIFT, INPDevice::kKeyLShift},
    {SDL_SCANCODE_LALT, INPDevice::kKeyLAlt},       {SDL_SCANCODE_LCTRL, INPDevice::kKeyLControl},
    {SDL_SCANCODE_RSHIFT, INPDevice::kKeyRShift},   {SDL_SCANCODE_RCTRL, INPDevice::kKeyRControl},
    {SDL_SCANCODE_KP_0, 66},                        {SDL_SCANCODE_KP_1, 67},
    {SDL_SCANCODE_KP_2, 68},                        {SDL_SCANCODE_KP_3, 69},
    {SDL_SCANCODE_KP_4, 70},                        {SDL_SCANCODE_KP_5, 71},
    {SDL_SCANCODE_KP_6, 72},                        {SDL_SCANCODE_KP_7, 73},
    {SDL_SCANCODE_KP_8, 74},                        {SDL_SCANCODE_KP_9, 75},
    {SDL_SCANCODE_F1, 44},                          {SDL_SCANCODE_F2, 45},
    {SDL_SCANCODE_F3, 46},                          {SDL_SCANCODE_F4, 47},
    {SDL_SCANCODE_F5, 48},                          {SDL_SCANCODE_F6, 49},
    {SDL_SCANCODE_F7, 50},                          {SDL_SCANCODE_F8, 51},
    {SDL_SCANCODE_F9, 52},                          {SDL_SCANCODE_F10, 53},
    {SDL_SCANCODE_F11, 54},                         {SDL_SCANCODE_F12, 55},
    {SDL_SCANCODE_INSERT, INPDevice::kKeyInsert},   {SDL_SCANCODE_HOME, INPDevice::kKeyHome},
    {SDL_SCANCODE_PAGEUP, INPDevice::kKeyPageUp},   {SDL_SCANCODE_DELETE, INPDevice::kKeyDelete},
    {SDL_SCANCODE_END, INPDevice::kKeyEnd},         {SDL_SCANCODE_PAGEDOWN, INPDevice::kKeyPageDown},
    {SDL_SCANCODE_LEFT, INPDevice::kKeyLeft},       {SDL_SCANCODE_RIGHT, INPDevice::kKeyRight},
    {SDL_SCANCODE_DOWN, INPDevice::kKeyDown},       {SDL_SCANCODE_UP, INPDevice::kKeyUp},
};

// Character bytes (Windows-1252) that name a key. Letters and digits are added by the table's builder.
struct CharacterKey {
    u8 iByte;
    u8 iKey;
};

const CharacterKey kCharacterKeys[] = {
    {0x01, 39},  {0x04, 40},  {0x08, 76},  {0x09, 43},  {0x0B, 37},  {0x0C, 38},  {0x0D, 35},  {0x1B, 34},
    {0x1C, 33},  {0x1D, 32},  {0x1E, 30},  {0x1F, 31},  {0x20, 36},  {0x21, 78},  {0x22, 105}, {0x23, 94},
    {0x24, 97},  {0x25, 114}, {0x26, 99},  {0x27, 103}, {0x28, 90},  {0x29, 91},  {0x2A, 102}, {0x2B, 101},
    {0x2C, 77},  {0x2D, 100}, {0x2E, 93},  {0x2F, 95},  {0x3A, 79},  {0x3B, 80},  {0x3C, 81},  {0x3D, 82},
    {0x3E, 83},  {0x3F, 84},  {0x40, 85},  {0x5B, 86},  {0x5C, 96},  {0x5D, 87},  {0x5F, 92},  {0x60, 104},
    {0x7B, 88},  {0x7C, 106}, {0x7D, 89},  {0x7F, 42},  {0x80, 98},  {0xE0, 109}, {0xE7, 110}, {0xE8, 107},
    {0xE9, 108}, {0xF9, 111},
};

// Unicode values of the Windows-1252 bytes 0x80 to 0x9F; 0 where the code page leaves a byte unassigned.
const u16 kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Returns the Unicode value of a Windows-1252 byte, 0 for an unassigned one.
u16 FromWindows1252(u8 byte) {
    if (byte >= 0x80 && byte < 0xA0) return kWindows1252High[byte - 0x80];
    return byte;
}

// Modifier keys set a key state and queue no event; the left Alt key stands for Command.
u8 ModifierKeyOf(u32 scancode) {
    switch (scancode) {
        case SDL_SCANCODE_LSHIFT:
            return INPDevice::kKeyLShift;
        case SDL_SCANCODE_RSHIFT:
            return INPDevice::kKeyRShift;
        case SDL_SCANCODE_LCTRL:
            return INPDevice::kKeyLControl;
        case SDL_SCANCODE_RCTRL:
            return INPDevice::kKeyRControl;
        case SDL_SCANCODE_LALT:
            return INPDevice::kKeyLAlt;
        default:
            return INPDevice::kKeyUnknown;
    }
}

// Keys read from their scancode when the keyboard is polled.
bool IsPolledByScancode(u8 key) { return (key >= 26 && key <= 41) || (key >= 43 && key <= 55) || key == 76; }

// Keys read from the character they type when the keyboard is polled.
bool IsPolledByCharacter(u8 key) { return (key >= 56 && key <= 65) || (key >= 77 && key <= 111) || key == 114; }

// Mouse button bits of the device: left 1, right 2, middle 4.
const u8 kMouseButtonBits = INPDevice::kMouseButtonLeft | INPDevice::kMouseButtonRight | INPDevice::kMouseButtonMiddle;
// A drawing area narrower than this is taken as empty.
const float kMinimumAreaSize = 1e-6f;
// Highest Unicode value a UTF-16 text can hold.
const u32 kLastUnicodeValue = 0x10FFFF;

}  // namespace

INPDevice_SDL::KeyTables::KeyTables() {
    for (u8& key : aScancodeKeys) key = INPDevice::kKeyUnknown;
    for (const ScancodeKey& entry : kScancodeKeys) aScancodeKeys[entry.eScancode] = entry.iKey;
    for (u8& key : aCharacterKeys) key = INPDevice::kKeyUnknown;
    for (u32 i = 0; i < 26; ++i) {
        aCharacterKeys['a' + i] = static_cast<u8>(INPDevice::kKeyA + i);
        aCharacterKeys['A' + i] = static_cast<u8>(INPDevice::kKeyA + i);
    }
    for (u32 i = 0; i < 10; ++i) aCharacterKeys['0' + i] = static_cast<u8>(INPDevice::kKey0 + i);
    for (const CharacterKey& entry : kCharacterKeys) aCharacterKeys[entry.iByte] = entry.iKey;
    for (u32 i = 0; i < 256; ++i)
        aLatin1Keys[i] = i >= 0x80 && i < 0xA0 ? static_cast<u8>(INPDevice::kKeyUnknown) : aCharacterKeys[i];
    for (u16& byte : aControlBytes) byte = 0;
    for (const CharacterKey& entry : kCharacterKeys)
        if (entry.iByte < 0x20 || entry.iByte == 0x7F) aControlBytes[entry.iKey] = entry.iByte;
    for (u32 down = 0; down < 2; ++down) {
        for (u32 before = 0; before < 256; ++before) {
            const u32 change = before & (kKeyLive | kKeyShown | kKeyChanged);
            const u32 flipped = (change ^ down) & kKeyLive;
            static_assert(kKeyChanged == kKeyLive << 2, "a flip of the live bit marks the change bit");
            aKeyChangesAfter[down][before] = static_cast<u8>((change ^ flipped) | (flipped << 2));
        }
    }
}

const INPDevice_SDL::KeyTables INPDevice_SDL::kKeyTables;

INPDevice_SDL::INPDevice_SDL(INPDevice& device)
    : oDevice(device),
      pWindow(nullptr),
      iWindowID(0),
      bWatchInstalled(false),
      bFocus(true),
      bWindowInputFocus(false),
      iWindowRectX(0),
      iWindowRectY(0),
      iWindowRectSX(0),
      iWindowRectSY(0),
      bMouseWheelEventUp(false),
      bMouseWheelEventDown(false),
      bMouseWheelUp(false),
      bMouseWheelDown(false),
      iButtonStates(0),
      iButtonsShown(0),
      iButtonsChanged(0),
      bPendingKey(false),
      bRepeatText(false),
      iPendingScancode(0),
      iPendingKeycode(0),
      bPadBound(false) {
    for (HeldKey& held : aHeldKeys) held = HeldKey();
    for (u8& change : aKeyChanges) change = 0;
}

INPDevice_SDL::~INPDevice_SDL() {
    if (bWatchInstalled) SDL_DelEventWatch(EventWatch, this);
}

void INPDevice_SDL::SetWindow(void* window) {
    if (!window) {
        if (bWatchInstalled) SDL_DelEventWatch(EventWatch, this);
        bWatchInstalled = false;
        bPendingKey = false;
        pWindow = nullptr;
        iWindowID = 0;
        return;
    }
    if (window != pWindow) {
        SDL_Window* sdlWindow = static_cast<SDL_Window*>(window);
        pWindow = window;
        iWindowID = SDL_GetWindowID(sdlWindow);
        // Afterwards the window's focus events keep this up to date: not every video driver keeps the flag.
        bWindowInputFocus = (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_INPUT_FOCUS) != 0;
    }
    if (!bWatchInstalled) {
        SDL_AddEventWatch(EventWatch, this);
        bWatchInstalled = true;
    }
}

void INPDevice_SDL::SetWindowRect(u16 x, u16 y, u16 sx, u16 sy) {
    iWindowRectX = x;
    iWindowRectY = y;
    iWindowRectSX = sx;
    iWindowRectSY = sy;
}

int INPDevice_SDL::EventWatch(void* userData, SDL_Event* event) {
    static_cast<INPDevice_SDL*>(userData)->HandleEventInline(*event);
    return 0;
}

void INPDevice_SDL::HandleEvent(const SDL_Event& event) { HandleEventInline(event); }

void INPDevice_SDL::HandleText(const char* text) { FlushPendingKey(FirstUTF16Unit(text)); }

void INPDevice_SDL::HandleKeylessText(const char* text) {
    const bool repeated = bRepeatText;
    bRepeatText = false;
    // Without the focus the text belongs to another window.
    if (repeated || !bFocus || !text) return;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t offset = 0;
    while (bytes[offset]) {
        unsigned int value = 0;
        const unsigned int length = Unicode::UTF8toUCS4(bytes + offset, &value);
        // Nothing behind a broken sequence can be trusted to start a character.
        if (length == 0) return;
        const u16 character = FirstUTF16Unit(text + offset);
        offset += length;
        if (!character) continue;
        const INPDevice::KeyboardEvent typed = {character, INPDevice::kKeyUnknown, 1};
        if (!oDevice.oKeyboardEvents.Push(typed)) return;
    }
}

void INPDevice_SDL::HandleKeyEvent(const SDL_Event& event, bool down) {
    // Auto-repeat would read as the key going down again without going up. Only a repeat of a key that types has
    // text behind it: after a held arrow, modifier or Backspace, a character that comes alone is an input method's.
    bRepeatText = event.key.repeat && KeyTypesText(event.key.keysym.scancode, event.key.keysym.sym);
    if (!event.key.repeat) HandleKey(event.key.keysym.scancode, event.key.keysym.sym, down);
}

void INPDevice_SDL::HandleOtherEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_MOUSEWHEEL:
            HandleWheel(event.wheel.y, event.wheel.direction);
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            HandleMouseButton(event.button.button, event.type == SDL_MOUSEBUTTONDOWN);
            return;
        case SDL_WINDOWEVENT:
            HandleWindowEvent(event.window.windowID, event.window.event);
            return;
        default:
            return;
    }
}

void INPDevice_SDL::HandleKey(u32 scancode, s32 keycode, bool down) {
    if (IsModifierScancode(scancode)) {
        HandleModifier(scancode, down);
        return;
    }
    if (bPendingKey) {
        HandleKeyAfterPendingKey(scancode, keycode, down);
        return;
    }
    // Without the focus the keys belong to another window.
    if (!bFocus) return;
    if (down) {
        bPendingKey = true;
        iPendingScancode = scancode;
        iPendingKeycode = keycode;
        // A key that types nothing has no text to wait for: it goes down at once, and text that comes while it is
        // held is nobody's key's, lest Backspace or Left take it and the edit box drop it.
        if (!KeyTypesText(scancode, keycode)) FlushPendingKey(0);
        return;
    }
    if (scancode >= kScancodeCount || aHeldKeys[scancode].iState != kHeldDown) {
        HandleUnheldRelease(scancode, keycode);
        return;
    }
    HeldKey released = aHeldKeys[scancode];
    released.iState = kHeldUp;
    aHeldKeys[scancode] = released;
    DeliverKey(released);
}

void INPDevice_SDL::HandleKeyAfterPendingKey(u32 scancode, s32 keycode, bool down) {
    FlushPendingKey(0);
    HandleKey(scancode, keycode, down);
}

void INPDevice_SDL::HandleUnheldRelease(u32 scancode, s32 keycode) {
    // A release whose press came before the focus: the key as the scancode or the layout names it.
    u8 key = TranslateScancode(scancode);
    if (key == INPDevice::kKeyUnknown && keycode > 0 && keycode <= 0xFFFF)
        key = TranslateCharacter(static_cast<u16>(keycode));
    DeliverKey(HeldKey{kKeyTables.aControlBytes[key], key, kHeldUp});
}

void INPDevice_SDL::HandleModifier(u32 scancode, bool down) {
    const u8 key = ModifierKeyOf(scancode);
    // Right Alt and the system keys stand for nothing here: dropped whole.
    if (key == INPDevice::kKeyUnknown) return;
    SetKeyState(key, down);
    aHeldKeys[scancode] = HeldKey{0, key, down ? kHeldModifier : kHeldUp};
}

void INPDevice_SDL::FlushPendingKey(u16 character) {
    if (!bPendingKey) return;
    bPendingKey = false;
    u8 key = TranslateScancode(iPendingScancode);
    if (key == INPDevice::kKeyUnknown) {
        // A key that typed no text (Control held, say) is still named by the character its keycode stands for.
        u32 named = character;
        if (!named && iPendingKeycode > 0 && iPendingKeycode <= 0xFFFF) named = static_cast<u32>(iPendingKeycode);
        key = TranslateCharacter(static_cast<u16>(named));
    }
    if (!character) character = kKeyTables.aControlBytes[key];
    const HeldKey held = {character, key, kHeldDown};
    if (iPendingScancode < kScancodeCount) aHeldKeys[iPendingScancode] = held;
    DeliverKey(held);
}

void INPDevice_SDL::ShowKeyChanges() {
    for (u32 key = 0; key < kKeyCount; ++key) {
        u8& change = aKeyChanges[key];
        if (!(change & kKeyChanged)) continue;
        const bool live = (change & kKeyLive) != 0;
        const bool seen = (change & kKeyShown) != 0;
        // Down and up again since the last frame: this frame sees the press, the next one the release.
        const bool shown = live == seen ? !seen : live;
        oDevice.ExternalSetKeyState(static_cast<u8>(key), shown);
        change = static_cast<u8>((live ? kKeyLive : 0) | (shown ? kKeyShown : 0) | (live != shown ? kKeyChanged : 0));
    }
}

u8 INPDevice_SDL::ShowButtonChanges() {
    // Buttons that changed and came back to where the last frame saw them show the other state for this frame.
    const u8 returned = static_cast<u8>(iButtonsChanged & ~(iButtonStates ^ iButtonsShown));
    iButtonsShown = static_cast<u8>(iButtonStates ^ returned);
    iButtonsChanged = returned;
    return iButtonsShown;
}

void INPDevice_SDL::ReleaseHeldKeys() {
    // A press still waiting for its text never went down.
    bPendingKey = false;
    for (HeldKey& held : aHeldKeys) {
        const u8 state = held.iState;
        held.iState = kHeldUp;
        if (state == kHeldModifier) SetKeyState(held.iKey, false);
        if (state == kHeldDown) DeliverKey(held);
    }
}

void INPDevice_SDL::HandleWheel(s32 y, u32 direction) {
    // A sideways movement is not followed.
    if (y == 0) return;
    if (direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
    bMouseWheelEventUp = y > 0;
    bMouseWheelEventDown = y < 0;
}

void INPDevice_SDL::HandleMouseButton(u8 sdlButton, bool down) {
    u8 bit = 0;
    if (sdlButton == SDL_BUTTON_LEFT) bit = INPDevice::kMouseButtonLeft;
    if (sdlButton == SDL_BUTTON_RIGHT) bit = INPDevice::kMouseButtonRight;
    if (sdlButton == SDL_BUTTON_MIDDLE) bit = INPDevice::kMouseButtonMiddle;
    const u8 states = down ? static_cast<u8>(iButtonStates | bit) : static_cast<u8>(iButtonStates & ~bit);
    iButtonsChanged |= static_cast<u8>(states ^ iButtonStates);
    iButtonStates = states;
}

void INPDevice_SDL::HandleWindowEvent(u32 windowID, u8 kind) {
    if (!pWindow || windowID != iWindowID) return;
    if (kind == SDL_WINDOWEVENT_FOCUS_GAINED) bWindowInputFocus = true;
    if (kind == SDL_WINDOWEVENT_FOCUS_LOST) bWindowInputFocus = false;
    if (kind == SDL_WINDOWEVENT_FOCUS_GAINED || kind == SDL_WINDOWEVENT_FOCUS_LOST) RefreshFocus(IsFullScreen());
}

bool INPDevice_SDL::IsFullScreen() const {
    if (!pWindow) return false;
    return (SDL_GetWindowFlags(static_cast<SDL_Window*>(pWindow)) & SDL_WINDOW_FULLSCREEN) != 0;
}

void INPDevice_SDL::RefreshFocus(bool fullScreen) {
    bool focus = fullScreen;
    if (!focus && pWindow && iWindowRectSX > 1 && iWindowRectSY > 1 && bWindowInputFocus) {
        const u32 flags = SDL_GetWindowFlags(static_cast<SDL_Window*>(pWindow));
        focus = (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_MINIMIZED);
    }
    // Keys held while the focus leaves would otherwise stay down: their releases go to another window.
    if (bFocus && !focus) ReleaseHeldKeys();
    bFocus = focus;
}

bool INPDevice_SDL::ReadPointer(bool fullScreen) {
    if (!pWindow) return false;
    int pointerX = 0;
    int pointerY = 0;
    SDL_GetMouseState(&pointerX, &pointerY);
    int windowWidth = 0;
    int windowHeight = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(pWindow), &windowWidth, &windowHeight);
    const bool hasRect = !fullScreen && iWindowRectSX != 0 && iWindowRectSY != 0;
    const float width = hasRect ? iWindowRectSX : static_cast<float>(windowWidth);
    const float height = hasRect ? iWindowRectSY : static_cast<float>(windowHeight);
    const float dx = static_cast<float>(pointerX - iWindowRectX);
    const float dy = static_cast<float>(pointerY - iWindowRectY);
    const float fx = std::fabs(width) < kMinimumAreaSize ? 0.0f : dx / width;
    const float fy = std::fabs(height) < kMinimumAreaSize ? 0.0f : dy / height;
    // -1 at the left and bottom edges, +1 at the right and top, beyond outside the area.
    vRealMousePos = Vector2(2.0f * fx - 1.0f, 2.0f * (1.0f - fy) - 1.0f);
    return dx >= 0.0f && dx <= width && dy >= 0.0f && dy <= height;
}

void INPDevice_SDL::Update() {
    // A press whose text never came is delivered with what it has before the frame reads keys.
    FlushPendingKey(0);
    bRepeatText = false;
    const bool fullScreen = IsFullScreen();
    const bool inside = ReadPointer(fullScreen);
    oDevice.bMouseInsideWindow = inside || fullScreen;
    // A pad unplugged turns joypad handling off; a remote turns it on, and it alone vibrates.
    const bool remote = INPDevice_WiiRemote_IsAvailable();
    if (!remote) oDevice.oHID.Update();
    const bool pad = oDevice.oHID.IsBoundPadValid();
    // A pad pulled out while held would leave its last buttons and sticks to whatever reads joypad 0 next.
    if (bPadBound && !pad) RestJoypad0();
    bPadBound = pad;
    oDevice.bJoypadHandled = pad || remote;
    oDevice.aHasForceFeedback[0] = remote;
    RefreshFocus(fullScreen);
    // Keys the events changed since the last frame override the poll: a press already released shows only there.
    if (oDevice.bKeyboardHandled && !oDevice.bKeyboardEventQueueHandled && bFocus) PollKeyboard();
    ShowKeyChanges();
    const u8 buttons = ShowButtonChanges();
    if (!bFocus) {
        bMouseWheelUp = false;
        bMouseWheelDown = false;
        oDevice.iMouseButtons &= static_cast<u8>(~kMouseButtonBits);
        RestJoypad0();
        bMouseWheelEventUp = false;
        bMouseWheelEventDown = false;
        return;
    }
    if (oDevice.bMouseHandled) {
        oDevice.iMouseButtons &= static_cast<u8>(~kMouseButtonBits);
        if (oDevice.bMouseInsideWindow) oDevice.iMouseButtons |= buttons;
        bMouseWheelUp = bMouseWheelEventUp;
        bMouseWheelDown = bMouseWheelEventDown;
        oDevice.vMousePos = vRealMousePos;
    }
    // The remote wins over a pad.
    if (remote)
        oDevice.ReadWiiRemote();
    else
        oDevice.oHID.Read(oDevice);
    // A wheel movement is seen in exactly one frame.
    bMouseWheelEventUp = false;
    bMouseWheelEventDown = false;
}

void INPDevice_SDL::RestJoypad0() {
    oDevice.oJoypad0_ButtonStates = 0;
    oDevice.fJoypad0_LAxisX = oDevice.fJoypad0_LAxisY = 0.0f;
    oDevice.fJoypad0_RAxisX = oDevice.fJoypad0_RAxisY = 0.0f;
}

void INPDevice_SDL::PollKeyboard() {
    int count = 0;
    const Uint8* states = SDL_GetKeyboardState(&count);
    if (!states) return;
    const auto isDown = [states, count](SDL_Scancode scancode) {
        return scancode != SDL_SCANCODE_UNKNOWN && static_cast<int>(scancode) < count && states[scancode] != 0;
    };
    for (u32 i = 0; i < 26; ++i)
        oDevice.ExternalSetKeyState(static_cast<u8>(INPDevice::kKeyA + i),
                                    isDown(SDL_GetScancodeFromKey(static_cast<SDL_Keycode>('a' + i))));
    for (const ScancodeKey& entry : kScancodeKeys)
        if (IsPolledByScancode(entry.iKey)) oDevice.ExternalSetKeyState(entry.iKey, isDown(entry.eScancode));
    for (u32 byte = 0x21; byte < 256; ++byte) {
        const u8 key = kKeyTables.aCharacterKeys[byte];
        if (!IsPolledByCharacter(key)) continue;
        const u16 character = FromWindows1252(static_cast<u8>(byte));
        oDevice.ExternalSetKeyState(key, character && isDown(SDL_GetScancodeFromKey(character)));
    }
}

bool INPDevice_SDL::SetMousePos(const Vector2& position) {
    if (!bFocus || !pWindow) return false;
    SDL_Window* window = static_cast<SDL_Window*>(pWindow);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    float left = 0.0f;
    float top = 0.0f;
    if (!IsFullScreen() && iWindowRectSX != 0 && iWindowRectSY != 0) {
        left = iWindowRectX;
        top = iWindowRectY;
        width = iWindowRectSX;
        height = iWindowRectSY;
    }
    // The point whose next reading gives the position back.
    const float x = left + (position.x + 1.0f) * 0.5f * static_cast<float>(width);
    const float y = top + (1.0f - position.y) * 0.5f * static_cast<float>(height);
    SDL_WarpMouseInWindow(window, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    return true;
}

void INPDevice_SDL::Shutdown() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(SDL_ENABLE);
    SetWindow(nullptr);
}

bool INPDevice_SDL::KeyTypesText(u32 scancode, s32 keycode) {
    // The keypad's digits and signs (with Num Lock, for the digits) type though SDL names them by scancode; its
    // Enter does not.
    if (scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD)
        return scancode != SDL_SCANCODE_KP_ENTER;
    if (scancode == SDL_SCANCODE_KP_EQUALS || scancode == SDL_SCANCODE_KP_COMMA) return true;
    return !(keycode & SDLK_SCANCODE_MASK) && keycode >= SDLK_SPACE && keycode != SDLK_DELETE;
}

u8 INPDevice_SDL::TranslateScancode(u32 scancode) {
    return scancode < kScancodeCount ? kKeyTables.aScancodeKeys[scancode] : static_cast<u8>(INPDevice::kKeyUnknown);
}

u8 INPDevice_SDL::TranslateCharacter(u16 character) {
    if (character < 0x100) return kKeyTables.aLatin1Keys[character];
    const u8 byte = ToWindows1252(character);
    // Byte 0 is no character at all, not a key.
    if (!byte) return INPDevice::kKeyUnknown;
    return kKeyTables.aCharacterKeys[byte];
}

u8 INPDevice_SDL::ToWindows1252(u16 character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return static_cast<u8>(character);
    for (u32 i = 0; i < 32; ++i)
        if (kWindows1252High[i] && kWindows1252High[i] == character) return static_cast<u8>(0x80 + i);
    return 0;
}

u16 INPDevice_SDL::FirstUTF16Unit(const char* text) {
    if (!text) return 0;
    const unsigned char first = static_cast<unsigned char>(text[0]);
    return first < 0x80 ? first : FirstUTF16UnitOfSequence(text);
}

u16 INPDevice_SDL::FirstUTF16UnitOfSequence(const char* text) {
    unsigned int value = 0;
    if (!Unicode::UTF8toUCS4(reinterpret_cast<const unsigned char*>(text), &value)) return 0;
    if (value > kLastUnicodeValue) return 0;
    // A character beyond the first plane is a surrogate pair; the high surrogate comes first.
    if (value > 0xFFFF) return static_cast<u16>(0xD800 + ((value - 0x10000) >> 10));
    return static_cast<u16>(value);
}

}  // namespace EngineCore
}  // namespace Veltane
