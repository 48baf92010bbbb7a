/*
 * Drives an input device directly, with no window: the tests build their own devices, feed them
 * and read the answers back. Mouse moves and button changes arrive as queued records and show only
 * after Update, while keys, touches, keyboard events and the virtual mouse can be read back
 * without it. What a getter answers also depends on which handling is switched on, so the tests
 * set state first and flip the switches around it. Joypad state is written straight into the
 * device's public fields, which lets its getters be checked without hardware.
 */
#include "EngineCore/LowLevel/Input/INPDevice.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Veltane::EngineCore;

namespace {

// The queue tests put a sequence number in the character, so that order can be checked from that
// one field.
INPDevice::KeyboardEvent MakeEvent(u16 character, u8 key, u8 down) {
    INPDevice::KeyboardEvent event;
    event.iCharacter = character;
    event.iKey = key;
    event.iDown = down;
    return event;
}

// The device's own bytes, to see that a refused write changed none of them.
std::vector<unsigned char> BytesOf(const INPDevice& device) {
    // Padding is copied too. That does no harm here, because the same object is copied twice with
    // nothing but refused calls in between.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&device);
    return std::vector<unsigned char>(bytes, bytes + sizeof(device));
}

// Every event the device hands out, oldest first.
std::vector<u16> DrainCharacters(INPDevice& device) {
    // Each call to PeekNextKeyboardEvent takes the event out, so the loop ends. Null means either
    // an empty queue or a queue that is not being read, so callers must switch reading on first.
    std::vector<u16> characters;
    while (INPDevice::KeyboardEvent* event = device.PeekNextKeyboardEvent()) characters.push_back(event->iCharacter);
    return characters;
}

}  // namespace

TEST(INPDeviceTest, AFreshDeviceIsAtRest) {
    INPDevice device;
    // With the keyboard off every key reads up, and the loop below would prove nothing.
    device.EnableKeyboardHandling();
    EXPECT_TRUE(device.IsInitialized());
    for (u32 key = 0; key < INPDevice::kKeyCount; ++key) EXPECT_FALSE(device.IsKeyDown(key)) << "key " << key;
    EXPECT_EQ(device.GetMousePos(), Vector2(0.0f, 0.0f));
    // The virtual mouse keeps a position and buttons of its own, so rest is checked on both sides
    // of the switch.
    device.EnableVirtualMouseHandling();
    EXPECT_EQ(device.GetMousePos(), Vector2(0.0f, 0.0f)) << "the virtual mouse";
    EXPECT_FALSE(device.IsMouseLButtonDown() || device.IsMouseRButtonDown() || device.IsMouseMButtonDown());
    device.DisableVirtualMouseHandling();
    EXPECT_FALSE(device.IsMouseLButtonDown() || device.IsMouseRButtonDown() || device.IsMouseMButtonDown());
    // Keyboard handling also switches on reading of the queue, so null here means that no event is
    // waiting.
    EXPECT_EQ(device.PeekNextKeyboardEvent(), nullptr);
    EXPECT_EQ(device.GetViewportRotation(), 0);
    EXPECT_EQ(device.GetJoypadType(0), static_cast<u32>(INPDevice::kJoypadTypeNone));
}

TEST(INPDeviceTest, TheKeyboardQueueHolds64EventsAndTakesOneMoreAfterARead) {
    INPDevice device;
    device.EnableKeyboardEventQueueHandling();
    // Fills the queue with characters 0 to 63.
    for (u16 i = 0; i < INPDevice::kQueueCapacity; ++i) {
        const INPDevice::KeyboardEvent event = MakeEvent(i, 0, 1);
        ASSERT_TRUE(device.PushKeyboardEvent(&event)) << "event " << i;
    }
    const INPDevice::KeyboardEvent extra = MakeEvent(1000, 0, 1);
    EXPECT_FALSE(device.PushKeyboardEvent(&extra)) << "the 65th event is dropped";
    EXPECT_FALSE(device.PushKeyboardEvent(nullptr));
    // This read removes character 0. The queue then holds 1 to 63, and the extra event goes in
    // behind them as the 64th.
    ASSERT_NE(device.PeekNextKeyboardEvent(), nullptr);
    EXPECT_TRUE(device.PushKeyboardEvent(&extra)) << "one read frees one slot";
    const std::vector<u16> characters = DrainCharacters(device);
    ASSERT_EQ(characters.size(), 64u);
    for (u16 i = 0; i < 63; ++i) EXPECT_EQ(characters[i], i + 1) << "in order, across the ring's wrap";
    EXPECT_EQ(characters[63], 1000);
}

TEST(INPDeviceTest, EventsWaitWhileTheQueueIsNotReadThenComeOutInOrder) {
    INPDevice device;
    for (u16 i = 1; i <= 3; ++i) {
        const INPDevice::KeyboardEvent event = MakeEvent(i, static_cast<u8>(i), 1);
        EXPECT_TRUE(device.PushKeyboardEvent(&event)) << "queued whether or not the queue is read";
    }
    // Null although three events wait: the switch holds back the reading, not the storing, and the
    // events come out below.
    EXPECT_EQ(device.PeekNextKeyboardEvent(), nullptr);
    device.EnableKeyboardHandling();
    EXPECT_EQ(DrainCharacters(device), (std::vector<u16>{1, 2, 3}));
    device.DisableKeyboardHandling();
    const INPDevice::KeyboardEvent event = MakeEvent(4, 4, 1);
    device.PushKeyboardEvent(&event);
    EXPECT_EQ(device.PeekNextKeyboardEvent(), nullptr) << "disabling the keyboard stops the queue too";
    // Event 4 is still queued. Reading is switched on before the clear, so the null that follows
    // can only come from an emptied queue.
    device.EnableKeyboardEventQueueHandling();
    device.ClearKeyboardEventQueue();
    EXPECT_EQ(device.PeekNextKeyboardEvent(), nullptr);
}

TEST(INPDeviceTest, AFrameAppliesMovesUpToTheFirstButtonChange) {
    INPDevice device;
    // Three records wait: a move, a left press, a second move. The first Update applies the move
    // and the press and stops there; the second takes the remaining move and the right press; the
    // third takes the right release.
    device.ExternalSetMousePos(Vector2(0.1f, 0.2f));
    device.ExternalSetMouseButtonState(0, true);
    device.ExternalSetMousePos(Vector2(0.3f, 0.4f));
    device.Update();
    EXPECT_EQ(device.GetMousePos(), Vector2(0.1f, 0.2f));
    EXPECT_TRUE(device.IsMouseLButtonDown());
    device.ExternalSetMouseButtonState(1, true);
    device.ExternalSetMouseButtonState(1, false);
    device.Update();
    EXPECT_EQ(device.GetMousePos(), Vector2(0.3f, 0.4f)) << "the last move waited for the second frame";
    EXPECT_TRUE(device.IsMouseRButtonDown()) << "a press and its release land in different frames";
    device.Update();
    EXPECT_FALSE(device.IsMouseRButtonDown());
    // A full queue drops further records.
    for (u32 i = 0; i < INPDevice::kQueueCapacity + 5; ++i) device.ExternalSetMousePos(Vector2(0.5f, 0.5f));
    // The three frames above emptied the queue, so of the 69 moves pushed the first 64 stay and 5
    // are dropped.
    EXPECT_EQ(device.oMouseEvents.GetCount(), INPDevice::kQueueCapacity);
}

TEST(INPDeviceTest, PositionsFromOutsideAreRotatedByTheViewport) {
    struct Case {
        s16 iRotation;
        Vector2 vExpected;
    };
    // A quarter turn sends (x, y) to (-y, x), so (0.5, 0.25) becomes (-0.25, 0.5) at 90. Minus 90
    // gives (y, -x) and 180 negates both. An angle such as 45, which is no quarter turn, leaves
    // the point as it is.
    const Case cases[] = {
        {0, Vector2(0.5f, 0.25f)},   {90, Vector2(-0.25f, 0.5f)}, {180, Vector2(-0.5f, -0.25f)},
        {-90, Vector2(0.25f, -0.5f)}, {45, Vector2(0.5f, 0.25f)},
    };
    for (const Case& c : cases) {
        // A new device for each case, since the virtual mouse switched on at the end would answer
        // for the real one in the next.
        INPDevice device;
        device.SetViewportRotation(c.iRotation);
        device.ExternalSetMousePos(Vector2(0.5f, 0.25f));
        device.Update();
        EXPECT_EQ(device.GetMousePos(), c.vExpected) << "mouse at rotation " << c.iRotation;
        device.ExternalSetTouchState(3, 7, 1, Vector2(0.5f, 0.25f));
        const INPDevice::Touch touch = device.GetTouchAt(3);
        EXPECT_EQ(Vector2(touch.fX, touch.fY), c.vExpected) << "touch at rotation " << c.iRotation;
        EXPECT_EQ(touch.iState, 1);
        EXPECT_EQ(touch.iSecond, 7);
        device.SetVirtualMousePos(Vector2(0.5f, 0.25f));
        device.EnableVirtualMouseHandling();
        EXPECT_EQ(device.GetMousePos(), Vector2(0.5f, 0.25f)) << "the virtual mouse is not rotated";
    }
}

TEST(INPDeviceTest, KeysReadUpWhileTheKeyboardIsOff) {
    INPDevice device;
    device.ExternalSetKeyState(INPDevice::kKeyEscape, true);
    EXPECT_FALSE(device.IsKeyDown(INPDevice::kKeyEscape));
    device.EnableKeyboardHandling();
    EXPECT_TRUE(device.IsKeyDown(INPDevice::kKeyEscape)) << "the table kept changing";
    // 0x100 plus the key has the same low byte as the key, so it reads the same table entry.
    EXPECT_TRUE(device.IsKeyDown(0x100 + INPDevice::kKeyEscape)) << "only the low 8 bits name the key";
    device.ExternalSetKeyState(INPDevice::kKeyUnknown, true);
    EXPECT_TRUE(device.IsKeyDown(INPDevice::kKeyUnknown));
    EXPECT_TRUE(device.Reset());
    EXPECT_FALSE(device.IsKeyDown(INPDevice::kKeyEscape) || device.IsKeyDown(INPDevice::kKeyUnknown));
}

TEST(INPDeviceTest, TheVirtualMouseAnswersForTheMouseWhileItIsOn) {
    INPDevice device;
    // These writes land while the virtual mouse is off. They are not queued: button 2 is pressed
    // and released without an Update and simply reads up afterwards.
    device.SetVirtualMousePos(Vector2(-0.5f, 0.75f));
    device.SetVirtualMouseButtonState(1, true);
    device.SetVirtualMouseButtonState(2, true);
    device.SetVirtualMouseButtonState(2, false);
    EXPECT_FALSE(device.IsMouseRButtonDown());
    EXPECT_FALSE(device.IsMousePosInsideWindow());
    EXPECT_TRUE(device.EnableVirtualMouseHandling());
    EXPECT_TRUE(device.IsMousePosInsideWindow());
    EXPECT_EQ(device.GetMousePos(), Vector2(-0.5f, 0.75f));
    EXPECT_TRUE(device.IsMouseRButtonDown());
    EXPECT_FALSE(device.IsMouseLButtonDown() || device.IsMouseMButtonDown());
}

// Indices past the tables get the neutral answer and write nothing.
TEST(INPDeviceTest, IndicesOutsideTheTablesAreRefused) {
    INPDevice device;
    // Set by hand, so that joypad 0 counts as present without a pad being bound.
    device.bJoypadHandled = true;
    // Index 7 is the last touch record. It is written before the snapshot, so the comparison
    // covers a table with content.
    device.ExternalSetTouchState(7, 1, 2, Vector2(0.5f, 0.5f));
    const std::vector<unsigned char> before = BytesOf(device);
    device.ExternalSetTouchState(8, 9, 9, Vector2(0.9f, 0.9f));
    device.ExternalSetTouchState(255, 9, 9, Vector2(0.9f, 0.9f));
    EXPECT_TRUE(BytesOf(device) == before) << "a refused touch writes nothing, past the records or elsewhere";
    EXPECT_EQ(device.GetTouchAt(7).iState, 2);
    // What lies just past the touch table is made non-zero, so that a read one past it cannot pass for the empty
    // touch the refusal answers.
    INPDevice fenced;
    // The fence works only while aHasForceFeedback directly follows aTouches in the class. If a
    // member is moved between them, the test stops here instead of passing without its guard.
    ASSERT_EQ(static_cast<const void*>(fenced.aTouches + INPDevice::kTouchCount),
              static_cast<const void*>(fenced.aHasForceFeedback))
        << "the sentinel must lie right after the touch table";
    for (u32 i = 0; i < INPDevice::kJoypadCount; ++i) {
        fenced.aHasForceFeedback[i] = true;
        fenced.aForceFeedbackMagnitudes[i] = 0.75f;
    }
    for (u8 index : {u8(INPDevice::kTouchCount), u8(255)}) {
        const INPDevice::Touch touch = fenced.GetTouchAt(index);
        EXPECT_EQ(touch.iState, 0) << int(index);
        EXPECT_EQ(touch.iSecond, 0) << int(index);
        EXPECT_EQ(touch.fX, 0.0f) << int(index);
        EXPECT_EQ(touch.fY, 0.0f) << int(index);
    }

    // Point 3 is the last one of the sensor. Past it, or on another joypad, the answer is (0, 0,
    // -1), where z of -1 stands for a point not seen.
    device.aJoypad0_IRSensor0_Points[3] = Vector3(0.1f, 0.2f, 3.0f);
    EXPECT_EQ(device.GetJoypadIRPoint(0, 0, 3), Vector3(0.1f, 0.2f, 3.0f));
    EXPECT_EQ(device.GetJoypadIRPoint(0, 0, 4), Vector3(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(device.GetJoypadIRPoint(1, 0, 3), Vector3(0.0f, 0.0f, -1.0f)) << "joypad 1 has no state";
    EXPECT_EQ(device.GetJoypadType(0), static_cast<u32>(INPDevice::kJoypadTypeStandard));
    EXPECT_EQ(device.GetJoypadType(1), static_cast<u32>(INPDevice::kJoypadTypeNone));
    // Bits 0 and 15 are set. Button 16 is past the mask, and button 0 of joypad 1 reads up
    // although bit 0 is set, since the mask belongs to joypad 0.
    device.oJoypad0_ButtonStates = 0x8001;
    EXPECT_TRUE(device.IsJoypadButtonDown(0, 15));
    EXPECT_FALSE(device.IsJoypadButtonDown(0, 16));
    EXPECT_FALSE(device.IsJoypadButtonDown(1, 0));

    device.aHasForceFeedback[3] = true;
    EXPECT_FALSE(device.SetForceFeedbackMagnitude(4, 0.5f));
    EXPECT_FALSE(device.SetForceFeedbackMagnitude(2, 0.5f)) << "no force feedback";
    EXPECT_TRUE(device.SetForceFeedbackMagnitude(3, 0.75f));
    EXPECT_TRUE(device.aForceFeedbackChanged[3]);
    // Clears the change mark by hand. Setting 0.75 again still returns true, which means accepted,
    // not changed.
    device.aForceFeedbackChanged[3] = false;
    EXPECT_TRUE(device.SetForceFeedbackMagnitude(3, 0.75f));
    EXPECT_FALSE(device.aForceFeedbackChanged[3]) << "the same magnitude again changes nothing";
}
