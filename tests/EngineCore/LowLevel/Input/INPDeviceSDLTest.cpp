/*
 * Feeds made-up SDL key, text, window, wheel and mouse events to an input device on a test window,
 * and checks the key and button states, the keyboard queue, the pointer position and the focus
 * that come out. A press that types is completed by the text event after it; one without text
 * waits until the next Update or a later key event. Update is one frame: it settles the focus, the
 * pointer and what a frame sees of short presses. Drain takes the queued keyboard events, so each
 * case must empty the queue before the next one counts its own. The last test runs the HUD on the
 * same device.
 */
#include "tests/EngineCore/LowLevel/Input/INPDeviceSDLTestSupport.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"

using namespace Veltane::EngineCore;

using INPDeviceSDLTest = InputTest::SDLWindowFixture;

// The window's event watch and the layer's two entries, HandleEvent and its inline form, take events alike.
TEST_F(INPDeviceSDLTest, PressingAndReleasingAGivesTwoEvents) {
    // Without the focus letter keys are ignored, so the rest of the test would have nothing to
    // look at.
    ASSERT_TRUE(oDevice.HasFocus());
    for (HandOver handOver : {kThroughTheWatch, kToHandleEvent, kToHandleEventInline}) {
        SCOPED_TRACE(handOver);
        // The helpers that push events read this member, so it must be set before the first push
        // of the pass.
        eHandOver = handOver;
        PushKey(SDL_SCANCODE_A, SDLK_a, true);
        PushText("a");
        // No Update is needed: the text completes the press, and the key state changes as the
        // events arrive.
        EXPECT_TRUE(oDevice.IsKeyDown(INPDevice::kKeyA));
        PushKey(SDL_SCANCODE_A, SDLK_a, false);
        EXPECT_FALSE(oDevice.IsKeyDown(INPDevice::kKeyA));
        const std::vector<INPDevice::KeyboardEvent> events = Drain();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].iCharacter, 'a');
        EXPECT_EQ(events[0].iKey, INPDevice::kKeyA);
        EXPECT_EQ(events[0].iDown, 1);
        EXPECT_EQ(events[1].iCharacter, 'a') << "the release repeats the press's character";
        EXPECT_EQ(events[1].iKey, INPDevice::kKeyA);
        EXPECT_EQ(events[1].iDown, 0);
    }
}

TEST_F(INPDeviceSDLTest, KeysAndCharactersFollowTheTables) {
    // The key and character of a row are expected in both the press and the release.
    struct Case {
        const char* sName;
        SDL_Scancode eScancode;
        SDL_Keycode iKeycode;
        const char* pText;  // null: the key types no text
        u8 iKey;
        u16 iCharacter;
    };
    // Where text is given, the character comes from it: the euro sign gives 0x20AC although its
    // Windows-1252 byte is 0x80. U+1F600 does not fit 16 bits, so its high surrogate is stored:
    // 0xF600 >> 10 is 0x3D, and 0xD800 + 0x3D is 0xD83D. Without text, keys such as Return give a
    // control byte and others give 0.
    const Case cases[] = {
        {"F5 by scancode whatever its keycode", SDL_SCANCODE_F5, SDLK_x, nullptr, 48, 0},
        {"e acute by its Windows-1252 byte", SDL_SCANCODE_2, 0xE9, "\xC3\xA9", INPDevice::kKeyEAcute, 0xE9},
        {"e grave", SDL_SCANCODE_7, 0xE8, "\xC3\xA8", INPDevice::kKeyEGrave, 0xE8},
        {"euro, a byte above 0x7F that is not Latin-1", SDL_SCANCODE_E, SDLK_e, "\xE2\x82\xAC", INPDevice::kKeyEuro,
         0x20AC},
        {"shifted letter", SDL_SCANCODE_Q, SDLK_q, "Q", 16, 'Q'},
        {"digit", SDL_SCANCODE_3, SDLK_3, "3", 59, '3'},
        {"keypad digit by scancode", SDL_SCANCODE_KP_5, SDLK_KP_5, "5", 71, '5'},
        {"percent", SDL_SCANCODE_5, SDLK_5, "%", INPDevice::kKeyPercent, '%'},
        {"return types no text: its control byte", SDL_SCANCODE_RETURN, SDLK_RETURN, nullptr, INPDevice::kKeyReturn,
         0x0D},
        {"backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, nullptr, INPDevice::kKeyBackspace, 0x08},
        {"escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, nullptr, INPDevice::kKeyEscape, 0x1B},
        {"forward delete", SDL_SCANCODE_DELETE, SDLK_DELETE, nullptr, INPDevice::kKeyDelete, 0x7F},
        {"left arrow", SDL_SCANCODE_LEFT, SDLK_LEFT, nullptr, INPDevice::kKeyLeft, 0x1C},
        {"insert by its scancode", SDL_SCANCODE_INSERT, SDLK_INSERT, nullptr, INPDevice::kKeyInsert, 0},
        {"a letter with control held types nothing but is still its letter", SDL_SCANCODE_S, SDLK_s, nullptr, 18, 0},
        {"caret has no key", SDL_SCANCODE_6, SDLK_6, "^", INPDevice::kKeyUnknown, '^'},
        {"beyond the first plane: the high surrogate", SDL_SCANCODE_9, SDLK_9, "\xF0\x9F\x98\x80",
         INPDevice::kKeyUnknown, 0xD83D},
        {"a key no table knows", SDL_SCANCODE_F13, SDLK_F13, nullptr, INPDevice::kKeyUnknown, 0},
        {"U+0080 is no Windows-1252 character, whatever its byte 0x80 names", SDL_SCANCODE_8, SDLK_8, "\xC2\x80",
         INPDevice::kKeyUnknown, 0x80},
    };
    for (const Case& c : cases) {
        PushKey(c.eScancode, c.iKeycode, true);
        if (c.pText) PushText(c.pText);
        oDevice.Update();  // a press without text is delivered at the next frame
        EXPECT_TRUE(oDevice.IsKeyDown(c.iKey)) << c.sName;
        PushKey(c.eScancode, c.iKeycode, false);
        EXPECT_FALSE(oDevice.IsKeyDown(c.iKey)) << c.sName;
        // The frame that sees the release: keys sharing 255 would otherwise read as let go and pressed again.
        oDevice.Update();
        const std::vector<INPDevice::KeyboardEvent> events = Drain();
        ASSERT_EQ(events.size(), 2u) << c.sName;
        // One loop serves press and release because the release repeats the press's key and
        // character, also when no text came with it.
        for (const INPDevice::KeyboardEvent& event : events) {
            EXPECT_EQ(event.iKey, c.iKey) << c.sName;
            EXPECT_EQ(event.iCharacter, c.iCharacter) << c.sName;
        }
        EXPECT_EQ(events[0].iDown, 1) << c.sName;
        EXPECT_EQ(events[1].iDown, 0) << c.sName;
    }
}

TEST_F(INPDeviceSDLTest, ModifiersSetTheirKeysWithoutEventsWhateverTheFocus) {
    // Only a scancode and a key are needed, since modifiers have no character and queue no event.
    struct Case {
        SDL_Scancode eScancode;
        u8 iKey;
    };
    const Case cases[] = {
        {SDL_SCANCODE_LSHIFT, INPDevice::kKeyLShift},     {SDL_SCANCODE_RSHIFT, INPDevice::kKeyRShift},
        {SDL_SCANCODE_LCTRL, INPDevice::kKeyLControl},    {SDL_SCANCODE_RCTRL, INPDevice::kKeyRControl},
        {SDL_SCANCODE_LALT, INPDevice::kKeyLAlt},
    };
    // Both passes expect the same, so modifiers are followed even while another window has the
    // focus; ordinary keys are not.
    for (bool focus : {true, false}) {
        PushWindowEvent(focus ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
        for (const Case& c : cases) {
            PushKey(c.eScancode, SDL_GetKeyFromScancode(c.eScancode), true);
            EXPECT_TRUE(oDevice.IsKeyDown(c.iKey)) << "key " << int(c.iKey) << (focus ? " focused" : " unfocused");
            PushKey(c.eScancode, SDL_GetKeyFromScancode(c.eScancode), false);
            EXPECT_FALSE(oDevice.IsKeyDown(c.iKey)) << "key " << int(c.iKey);
        }
        // A press waiting for text would be delivered by this frame, so an empty queue afterwards
        // shows that none was waiting.
        oDevice.Update();
        EXPECT_TRUE(Drain().empty());
    }
    PushKey(SDL_SCANCODE_RALT, SDLK_RALT, true);
    oDevice.Update();
    // Right Alt must not fall back to the shared unknown key either.
    EXPECT_FALSE(oDevice.IsKeyDown(INPDevice::kKeyRAlt) || oDevice.IsKeyDown(INPDevice::kKeyUnknown));
    EXPECT_TRUE(Drain().empty()) << "right Alt stands for nothing";
}

TEST_F(INPDeviceSDLTest, RepeatsAndUnfocusedKeysChangeNothing) {
    // The keypad's keys type, though SDL names them by scancode.
    const struct {
        SDL_Scancode eScancode;
        SDL_Keycode iKeycode;
        const char* sText;
    } typing[] = {{SDL_SCANCODE_B, SDLK_b, "b"}, {SDL_SCANCODE_SPACE, SDLK_SPACE, " "},
                  {SDL_SCANCODE_KP_5, SDLK_KP_5, "5"}, {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, "/"}};
    for (const auto& t : typing) {
        const SDL_Scancode held = t.eScancode;
        // The last argument marks the press as a repeat. The device never saw a first press, so
        // the key must stay up, and the text that follows must be dropped with the repeat.
        PushKey(held, t.iKeycode, true, 1);
        PushText(t.sText);
        oDevice.Update();
        EXPECT_FALSE(oDevice.IsKeyDown(1));
        EXPECT_TRUE(Drain().empty()) << "a repeat of " << SDL_GetScancodeName(held);
    }

    // A repeat of a key that types nothing (arrows, modifiers, control characters) has no text behind it: a character
    // that comes alone after it is typed.
    for (SDL_Scancode held :
         {SDL_SCANCODE_LEFT, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_DELETE}) {
        // If the device expected text from this repeat, it would swallow the character pushed
        // next, which belongs to no key.
        PushKey(held, SDL_GetKeyFromScancode(held), true, 1);
        PushText("\xC3\xA9");
        oDevice.Update();
        const std::vector<INPDevice::KeyboardEvent> events = Drain();
        // A single event, because a character that comes alone has no release to follow it.
        ASSERT_EQ(events.size(), 1u) << SDL_GetScancodeName(held);
        EXPECT_EQ(events[0].iCharacter, 0xE9);
        EXPECT_EQ(events[0].iKey, INPDevice::kKeyUnknown) << "text of no key";
    }

    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_FALSE(oDevice.HasFocus());
    // The press, its text and its release are all pushed while the focus is away, and none of them
    // may reach the queue or the key state.
    TypeKey(SDL_SCANCODE_B, SDLK_b, "b");
    oDevice.Update();
    EXPECT_FALSE(oDevice.IsKeyDown(1));
    EXPECT_TRUE(Drain().empty()) << "keys belong to another window";
}

TEST_F(INPDeviceSDLTest, LosingTheFocusReleasesHeldKeys) {
    PushKey(SDL_SCANCODE_A, SDLK_a, true);
    PushText("a");
    PushKey(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true);
    PushKey(SDL_SCANCODE_UP, SDLK_UP, true);
    // The up arrow types no text, so its press is delivered by this frame; the letter was already
    // down once its text came.
    oDevice.Update();
    ASSERT_TRUE(oDevice.IsKeyDown(INPDevice::kKeyA) && oDevice.IsKeyDown(INPDevice::kKeyRShift));
    ASSERT_TRUE(oDevice.IsKeyDown(INPDevice::kKeyUp));
    PushKey(SDL_SCANCODE_C, SDLK_c, true);  // still waiting for its text when the focus goes
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_FALSE(oDevice.IsKeyDown(INPDevice::kKeyA));
    EXPECT_FALSE(oDevice.IsKeyDown(INPDevice::kKeyRShift));
    EXPECT_FALSE(oDevice.IsKeyDown(INPDevice::kKeyUp));
    // Letter keys are numbered in alphabetical order from kKeyA, so kKeyA + 2 is C.
    EXPECT_FALSE(oDevice.IsKeyDown(INPDevice::kKeyA + 2)) << "a press cut off by the focus never goes down";
    const std::vector<INPDevice::KeyboardEvent> events = Drain();
    ASSERT_EQ(events.size(), 4u) << "two presses and their releases; the modifier queues nothing";
    // Sums are compared because the two releases may come in either order: both iDown values must
    // be 0, and the keys must be A and the up arrow.
    EXPECT_EQ(events[2].iDown + events[3].iDown, 0);
    EXPECT_EQ(events[2].iKey + events[3].iKey, INPDevice::kKeyA + INPDevice::kKeyUp);
    // The releases that come with the focus back find nothing held.
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    // The user lets go of A only now. The device already released it, so this queues a release but
    // changes no key state.
    PushKey(SDL_SCANCODE_A, SDLK_a, false);
    const std::vector<INPDevice::KeyboardEvent> late = Drain();
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].iDown, 0);
    EXPECT_FALSE(oDevice.IsKeyDown(INPDevice::kKeyA));
}

// Keys overlap when typing fast: the queue keeps the order the keys came in, whatever road each event takes.
TEST_F(INPDeviceSDLTest, OverlappingKeysQueueInTheOrderTheyCame) {
    // Letter keys appear as plain numbers in the rows below: 0 for a, 1 for b and 24 for y.
    struct Expected {
        u8 iKey;
        u16 iCharacter;
        u8 iDown;
    };
    // The events are a function rather than a list, so a case can mix presses, text and releases
    // freely; it runs when its turn comes.
    struct Case {
        const char* sName;
        std::function<void()> pEvents;
        std::vector<Expected> aEvents;
    };
    // In the second case the arrow's press waits for text that never comes. The release of A must
    // not overtake it, so the press is queued first, giving A down, Up down, A up, Up up. A
    // release that finds no stored press has no character to repeat and carries 0.
    const Case cases[] = {
        {"a letter released while the next letter is down",
         [&] {
             PushKey(SDL_SCANCODE_A, SDLK_a, true);
             PushText("a");
             PushKey(SDL_SCANCODE_B, SDLK_b, true);
             PushText("b");
             PushKey(SDL_SCANCODE_A, SDLK_a, false);
             PushKey(SDL_SCANCODE_B, SDLK_b, false);
         },
         {{0, 'a', 1}, {1, 'b', 1}, {0, 'a', 0}, {1, 'b', 0}}},
        {"a letter released while a press without text still waits: that press goes first",
         [&] {
             PushKey(SDL_SCANCODE_A, SDLK_a, true);
             PushText("a");
             PushKey(SDL_SCANCODE_UP, SDLK_UP, true);
             PushKey(SDL_SCANCODE_A, SDLK_a, false);
             PushKey(SDL_SCANCODE_UP, SDLK_UP, false);
         },
         {{0, 'a', 1}, {INPDevice::kKeyUp, 0x1E, 1}, {0, 'a', 0}, {INPDevice::kKeyUp, 0x1E, 0}}},
        {"a second release finds nothing held: it names the key without a character",
         [&] {
             TypeKey(SDL_SCANCODE_A, SDLK_a, "a");
             PushKey(SDL_SCANCODE_A, SDLK_a, false);
         },
         {{0, 'a', 1}, {0, 'a', 0}, {0, 0, 0}}},
        {"a scancode beyond SDL's 512 is named by its text, and its release, held nowhere, by its keycode",
         [&] { TypeKey(static_cast<SDL_Scancode>(600), SDLK_y, "y"); }, {{24, 'y', 1}, {24, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        c.pEvents();
        // Delivers a press that still waits for text, so that the queue is complete before it is
        // compared.
        oDevice.Update();
        const std::vector<INPDevice::KeyboardEvent> events = Drain();
        // The sizes must match before the loop, because it indexes the expected events with the
        // queue's positions.
        ASSERT_EQ(events.size(), c.aEvents.size());
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].iKey, c.aEvents[i].iKey) << "event " << i;
            EXPECT_EQ(events[i].iCharacter, c.aEvents[i].iCharacter) << "event " << i;
            EXPECT_EQ(events[i].iDown, c.aEvents[i].iDown) << "event " << i;
        }
        // Keys pressed and released since the last frame read as down for one frame; this extra
        // frame lets that pass before the next case.
        oDevice.Update();
    }
}

TEST_F(INPDeviceSDLTest, AWheelMovementIsSeenInExactlyOneFrame) {
    // SDL reports a flipped wheel with its sign reversed, which is why the direction is part of
    // the case.
    struct Case {
        const char* sName;
        int iX;
        int iY;
        Uint32 iDirection;
        bool bUp;
        bool bDown;
    };
    // Only the sign of the vertical movement counts: -2 reads as down just as -1 would. Flipped,
    // +1 turns into down.
    const Case cases[] = {
        {"up", 0, 1, SDL_MOUSEWHEEL_NORMAL, true, false},
        {"down", 0, -2, SDL_MOUSEWHEEL_NORMAL, false, true},
        {"flipped up reads down", 0, 1, SDL_MOUSEWHEEL_FLIPPED, false, true},
        {"sideways is not followed", 3, 0, SDL_MOUSEWHEEL_NORMAL, false, false},
    };
    for (const Case& c : cases) {
        PushWheel(c.iX, c.iY, c.iDirection);
        oDevice.Update();
        EXPECT_EQ(oDevice.IsMouseWheelUp(), c.bUp) << c.sName;
        EXPECT_EQ(oDevice.IsMouseWheelDown(), c.bDown) << c.sName;
        // No new wheel event comes before this frame, so the movement of the last one has to be
        // gone.
        oDevice.Update();
        EXPECT_FALSE(oDevice.IsMouseWheelUp() || oDevice.IsMouseWheelDown()) << c.sName << ", next frame";
    }
}

TEST_F(INPDeviceSDLTest, APointerLeftOfTheAreaIsOutsideWithButtonsUp) {
    PushButton(SDL_BUTTON_LEFT, true);
    // The centre of the area is (0, 0) in the device's coordinates, which run from -1 to 1 along
    // both axes.
    MovePointer(kAreaX + kAreaWidth / 2, kAreaY + kAreaHeight / 2);
    oDevice.Update();
    EXPECT_TRUE(oDevice.IsMousePosInsideWindow());
    EXPECT_TRUE(oDevice.IsMouseLButtonDown());
    EXPECT_NEAR(oDevice.GetMousePos().x, 0.0f, 1e-6f);
    EXPECT_NEAR(oDevice.GetMousePos().y, 0.0f, 1e-6f);

    // The button is never let go here; it reads as up only because the pointer has left the area.
    MovePointer(kAreaX - 1, kAreaY + kAreaHeight / 2);
    oDevice.Update();
    EXPECT_FALSE(oDevice.IsMousePosInsideWindow());
    EXPECT_FALSE(oDevice.IsMouseLButtonDown());
    EXPECT_LT(oDevice.GetMousePos().x, -1.0f) << "the position still follows the pointer";
    // One pixel is 2 / kAreaWidth, as the width spans two units, so one pixel left of the edge is
    // -1 - 2 / kAreaWidth.
    EXPECT_NEAR(oDevice.GetMousePos().x, -1.0f - 2.0f / kAreaWidth, 1e-5f);

    // The corners belong to the area: -1 at the left and bottom edges, +1 at the right and top.
    MovePointer(kAreaX, kAreaY + kAreaHeight);
    oDevice.Update();
    EXPECT_TRUE(oDevice.IsMousePosInsideWindow());
    // The window's y grows downwards and the device's upwards, so kAreaY + kAreaHeight maps to -1.
    EXPECT_EQ(oDevice.GetMousePos(), Vector2(-1.0f, -1.0f));
    // The pointer is inside again, so these changes can be seen: the left button goes up while the
    // other two go down.
    PushButton(SDL_BUTTON_LEFT, false);
    PushButton(SDL_BUTTON_RIGHT, true);
    PushButton(SDL_BUTTON_MIDDLE, true);
    oDevice.Update();
    EXPECT_FALSE(oDevice.IsMouseLButtonDown());
    EXPECT_TRUE(oDevice.IsMouseRButtonDown() && oDevice.IsMouseMButtonDown());
}

TEST_F(INPDeviceSDLTest, FocusNeedsTheWindowsFocusAShownWindowAndAnAreaWiderThanOnePixel) {
    EXPECT_TRUE(oDevice.HasFocus());
    oDevice.SetWindowRect(kAreaX, kAreaY, 1, kAreaHeight);
    // The window has the focus at this point, so the area's size alone is what denies it to the
    // device.
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    oDevice.Update();
    EXPECT_FALSE(oDevice.HasFocus()) << "an area of width 1";
    oDevice.SetWindowRect(kAreaX, kAreaY, kAreaWidth, 1);
    oDevice.Update();
    EXPECT_FALSE(oDevice.HasFocus()) << "an area of height 1";
    // Two pixels each way is the smallest area that passes, which pins the limit from both sides.
    oDevice.SetWindowRect(kAreaX, kAreaY, 2, 2);
    oDevice.Update();
    EXPECT_TRUE(oDevice.HasFocus());
    SDL_HideWindow(pWindow);
    // The frame checks whether the window is shown, so hiding it counts from the next Update on.
    oDevice.Update();
    EXPECT_FALSE(oDevice.HasFocus()) << "hidden";
    SDL_ShowWindow(pWindow);
    oDevice.Update();
    EXPECT_TRUE(oDevice.HasFocus());
    // Without the focus the frame leaves the buttons up whatever the pointer does.
    PushButton(SDL_BUTTON_LEFT, true);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    oDevice.Update();
    EXPECT_FALSE(oDevice.HasFocus());
    EXPECT_FALSE(oDevice.IsMouseLButtonDown());
}

TEST_F(INPDeviceSDLTest, SetMousePosReadsBackOnTheNextFrame) {
    // The pointer sits on whole pixels, so a position read back may be off by up to one pixel,
    // which is 2 / size in device units.
    const float onePixelX = 2.0f / kAreaWidth;
    const float onePixelY = 2.0f / kAreaHeight;
    const Vector2 targets[] = {Vector2(0.0f, 0.0f), Vector2(0.5f, -0.5f), Vector2(-1.0f, 1.0f)};
    for (const Vector2& target : targets) {
        oDevice.SetMousePos(target);
        EXPECT_EQ(oDevice.GetMousePos(), target) << "stored at once";
        // The frame replaces the stored position by the real pointer's, so what follows checks
        // that the pointer was moved.
        oDevice.Update();
        EXPECT_NEAR(oDevice.GetMousePos().x, target.x, onePixelX) << target.x << ", " << target.y;
        EXPECT_NEAR(oDevice.GetMousePos().y, target.y, onePixelY) << target.x << ", " << target.y;
    }
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    oDevice.SetMousePos(Vector2(0.5f, 0.5f));
    // This is still the last target of the loop: the call is dropped as soon as the focus event
    // has come, before any frame.
    EXPECT_EQ(oDevice.GetMousePos(), Vector2(-1.0f, 1.0f)) << "without the focus nothing moves";
}

// A slow frame can take a whole press: the frame after it sees the press, the next the release, in their order.
TEST_F(INPDeviceSDLTest, APressReleasedBetweenTwoFramesIsSeenForOneFrame) {
    // Each case is judged twice: by what three frames in a row see and by how many keyboard events
    // were queued.
    struct Case {
        const char* sName;
        std::function<void()> pEvents;  // may end a frame first, for a press held since an earlier frame
        std::function<bool()> pDown;
        bool aFrames[3];  // what three frames in a row see
        u32 iQueued;      // keyboard events queued, in their order
    };
    // Alt+Return queues 2 events, since only Return queues any. The held key let go and pressed
    // again gives 3: the press of the earlier frame, the release and the new press. Its first
    // frame reads up, so that the release is not lost, and the second reads down again.
    const Case cases[] = {
        {"a click",
         [&] {
             PushButton(SDL_BUTTON_LEFT, true);
             PushButton(SDL_BUTTON_LEFT, false);
         },
         [&] { return oDevice.IsMouseLButtonDown(); }, {true, false, false}, 0},
        {"Alt+Return",
         [&] {
             PushKey(SDL_SCANCODE_LALT, SDLK_LALT, true);
             PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
             PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
             PushKey(SDL_SCANCODE_LALT, SDLK_LALT, false);
         },
         [&] { return oDevice.IsKeyDown(INPDevice::kKeyReturn) && oDevice.IsKeyDown(INPDevice::kKeyLAlt); },
         {true, false, false}, 2},
        {"a typed letter", [&] { TypeKey(SDL_SCANCODE_A, SDLK_a, "a"); },
         [&] { return oDevice.IsKeyDown(INPDevice::kKeyA); }, {true, false, false}, 2},
        {"a held button let go and pressed again",
         [&] {
             PushButton(SDL_BUTTON_RIGHT, true);
             oDevice.Update();
             PushButton(SDL_BUTTON_RIGHT, false);
             PushButton(SDL_BUTTON_RIGHT, true);
         },
         [&] { return oDevice.IsMouseRButtonDown(); }, {false, true, true}, 0},
        {"a held key let go and pressed again",
         [&] {
             PushKey(SDL_SCANCODE_B, SDLK_b, true);
             PushText("b");
             oDevice.Update();
             PushKey(SDL_SCANCODE_B, SDLK_b, false);
             PushKey(SDL_SCANCODE_B, SDLK_b, true);
             PushText("b");
         },
         [&] { return oDevice.IsKeyDown(1); }, {false, true, true}, 3},
        {"a release alone shows no press", [&] { PushKey(SDL_SCANCODE_C, SDLK_c, false); },
         [&] { return oDevice.IsKeyDown(2); }, {false, false, false}, 1},
        {"a modifier let go twice still shows its press",
         [&] {
             PushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
             PushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
             PushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
         },
         [&] { return oDevice.IsKeyDown(INPDevice::kKeyLShift); }, {true, false, false}, 0},
    };
    // Mouse buttons read as up while the pointer is outside the area, so it is put in the middle
    // first.
    MovePointer(kAreaX + kAreaWidth / 2, kAreaY + kAreaHeight / 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        c.pEvents();
        for (bool expected : c.aFrames) {
            // No events are pushed between the three frames, so any change among them comes from
            // the device spreading out what it took in.
            oDevice.Update();
            EXPECT_EQ(c.pDown(), expected);
        }
        const std::vector<INPDevice::KeyboardEvent> events = Drain();
        ASSERT_EQ(events.size(), c.iQueued);
        // Neighbouring events must alternate between press and release, which fails if two of them
        // are swapped or merged.
        for (u32 i = 1; i < events.size(); ++i) EXPECT_NE(events[i].iDown, events[i - 1].iDown) << "event " << i;
        // Two cases end with the right button or B still held. Both are let go here, the frames
        // let the release pass, and Drain drops the event that B's release queues, so the next
        // case starts clean.
        PushButton(SDL_BUTTON_RIGHT, false);
        PushKey(SDL_SCANCODE_B, SDLK_b, false);
        oDevice.Update();
        oDevice.Update();
        Drain();
    }
}

// The HUD reads the device's button once a frame: a click inside one slow frame still presses and releases a button.
TEST_F(INPDeviceSDLTest, AClickBetweenTwoFramesClicksTheHUDsButton) {
    // The checks below are EXPECT, not ASSERT, so the cleanup at the end runs even when one of
    // them fails.
    Kernel* kernel = Kernel::GetInstance();
    kernel->pINPDevice = &oDevice;
    Game* game = new Game;
    kernel->pCurrentGame = game;
    HUDTree* tree = new HUDTree;
    HUDElement* button = tree->CreateElement(HUDElement::kTypeButton, nullptr);
    button->iFlags |= HUDElement::kFlagActive | HUDElement::kFlagFocusable;
    // The button is placed at (0, 0), which is also where the pointer in the middle of the area
    // ends up.
    button->oPosition = Vector2(0.0f, 0.0f);
    button->oSize = Vector2(0.5f, 0.5f);
    HUDAction* click = tree->CreateAction("click");
    HUDAction* clicked = tree->CreateAction("clicked");
    // The primary action is expected at the press and the secondary one at the release, so the two
    // tell apart which half of the click has been seen.
    button->pPrimaryAction = click;
    button->pSecondaryAction = clicked;
    MovePointer(kAreaX + kAreaWidth / 2, kAreaY + kAreaHeight / 2);
    oDevice.Update();
    tree->UpdateFromInput();
    // Whatever this first frame started as the pointer came over the button is cleared, so later
    // checks see only what the click runs.
    tree->aRunningActions.RemoveAll(false);

    // Both halves of the click come before the next frame. The device shows the press in that
    // frame and the release in the one after.
    PushButton(SDL_BUTTON_LEFT, true);
    PushButton(SDL_BUTTON_LEFT, false);
    oDevice.Update();
    tree->UpdateFromInput();
    EXPECT_TRUE(tree->IsActionRunning(click));
    EXPECT_FALSE(tree->IsActionRunning(clicked));
    // Empties the list between the two halves, so the next check cannot be met by an action left
    // from this frame.
    tree->aRunningActions.RemoveAll(false);
    oDevice.Update();
    tree->UpdateFromInput();
    EXPECT_TRUE(tree->IsActionRunning(clicked));

    // The tree goes first. The kernel's pointers are cleared before the game is released and
    // before the fixture's device is gone, so the kernel is not left pointing at either.
    tree->Release();
    kernel->pCurrentGame = nullptr;
    kernel->pINPDevice = nullptr;
    game->Release();
}
