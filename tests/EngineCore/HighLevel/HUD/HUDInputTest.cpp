/*
 * Steps a HUD tree through single input passes against a scripted device and checks what it
 * sampled, which actions it called and where focus, hover and pressed element ended up. A test
 * places elements, gives them named actions, sets device fields or passes pointer and button to
 * Pass, then reads Called. Reading Called also empties the record, so each reading covers what
 * happened since the one before. The tree keeps its state between passes, which makes the order of
 * steps in the tables part of what they test. Later tests cover the picking ray and call the
 * element search directly.
 */
#include "tests/EngineCore/HighLevel/HUD/HUDInputTestSupport.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

#include <cmath>
#include <functional>

namespace {

using namespace HUDTest;

using HUDInputTest = InputFixture;

// Sampling --------------------------------------------------------------------------------------------------------

// One pass after another: what the device shows before the pass, and what the tree must have sampled.
TEST_F(HUDInputTest, SamplingGivesEdgesForOnePassAndFollowsTheDeviceRules) {
    HUDTree& t = *pTree;
    oDevice.bJoypadHandled = true;
    oDevice.bMultiTouchHandled = true;
    // fDevice runs before the pass and fCheck after it. All steps share one tree and one device,
    // so a step that changes nothing tests how the previous state decays.
    struct Step {
        const char* sName;
        std::function<void()> fDevice;
        std::function<void()> fCheck;
    };
    const Vector2 touchAt(0.25f, -0.5f);
    const Step steps[] = {
        {"first pass: the cursor jumped, no move is reported",
         [&] { oDevice.vMousePos = Vector2(0.5f, 0.5f); },
         [&] {
             // The position is taken over at once, but with no earlier sample to compare against,
             // the jump does not count as a move.
             EXPECT_FALSE(t.bCursorMoved);
             EXPECT_EQ(t.oCursorPosition, Vector2(0.5f, 0.5f));
         }},
        {"a move", [&] { oDevice.vMousePos = Vector2(0.25f, 0.5f); }, [&] { EXPECT_TRUE(t.bCursorMoved); }},
        {"no move", [] {}, [&] { EXPECT_FALSE(t.bCursorMoved); }},
        {"a move after SetCursorPosition is not reported",
         [&] {
             // The device position does change in this step, yet a cursor that was placed by code
             // must not look like a user's move in the following pass.
             t.SetCursorPosition(Vector2(0.0f, 0.0f));
             oDevice.vMousePos = Vector2(-0.5f, 0.0f);
         },
         [&] { EXPECT_FALSE(t.bCursorMoved); }},
        {"key A goes down", [&] { Key(INPDevice::kKeyA, true); },
         [&] {
             EXPECT_TRUE(HUDTree::IsKeyInSet(t.oKeysPressed, INPDevice::kKeyA));
             EXPECT_TRUE(HUDTree::IsKeyInSet(t.oKeysDown, INPDevice::kKeyA));
         }},
        {"key A held: pressed once only", [] {},
         [&] {
             EXPECT_FALSE(HUDTree::IsKeyInSet(t.oKeysPressed, INPDevice::kKeyA));
             EXPECT_TRUE(HUDTree::IsKeyInSet(t.oKeysDown, INPDevice::kKeyA));
         }},
        {"key A released", [&] { Key(INPDevice::kKeyA, false); },
         [&] {
             EXPECT_TRUE(HUDTree::IsKeyInSet(t.oKeysReleased, INPDevice::kKeyA));
             EXPECT_FALSE(HUDTree::IsKeyInSet(t.oKeysDown, INPDevice::kKeyA));
         }},
        {"released for one pass only", [] {},
         [&] { EXPECT_FALSE(HUDTree::IsKeyInSet(t.oKeysReleased, INPDevice::kKeyA)); }},
        {"queued events, in order",
         [&] {
             Event('x', 23, true);
             Event('y', 24, true);
             Event('x', 23, false);
         },
         [&] {
             // ASSERT rather than EXPECT, because the lines below index the array and must not run
             // if it is shorter.
             ASSERT_EQ(t.aKeyboardEvents.GetCount(), 3u);
             EXPECT_EQ(t.aKeyboardEvents[0].iCharacter, 'x');
             EXPECT_EQ(t.aKeyboardEvents[1].iCharacter, 'y');
             EXPECT_EQ(t.aKeyboardEvents[2].iDown, 0);
         }},
        {"the queue was emptied", [] {}, [&] { EXPECT_EQ(t.aKeyboardEvents.GetCount(), 0u); }},
        {"a button pressed outside the window is not seen",
         [&] {
             // The device reports both buttons as held, but a press that starts outside belongs to
             // something else and must not reach the HUD.
             oDevice.bMouseInsideWindow = false;
             oDevice.iMouseButtons = INPDevice::kMouseButtonLeft | INPDevice::kMouseButtonRight;
         },
         [&] { EXPECT_FALSE(t.bLeftButtonDown || t.bLeftButtonPressed || t.bRightButtonDown); }},
        {"the pointer enters with the buttons held: they go down",
         [&] {
             oDevice.bMouseInsideWindow = true;
             oDevice.vMousePos = Vector2(0.125f, 0.25f);
         },
         [&] {
             // The press edge is delayed until the pointer is inside, and the recorded press
             // position is the one of that pass, not where the button really went down.
             EXPECT_TRUE(t.bLeftButtonPressed && t.bLeftButtonDown && t.bRightButtonPressed);
             EXPECT_EQ(t.oLeftButtonDownPosition, Vector2(0.125f, 0.25f));
         }},
        {"the pointer leaves with the buttons held: they stay down", [&] { oDevice.bMouseInsideWindow = false; },
         [&] { EXPECT_TRUE(t.bLeftButtonDown && !t.bLeftButtonPressed && !t.bLeftButtonReleased); }},
        {"released outside", [&] { oDevice.iMouseButtons = 0; },
         [&] { EXPECT_TRUE(t.bLeftButtonReleased && !t.bLeftButtonDown && t.bRightButtonReleased); }},
        {"a joypad stick moves: not yet reported",
         [&] {
             oDevice.bMouseInsideWindow = true;
             oDevice.fJoypad0_LAxisX = 0.5f;
             oDevice.oJoypad0_ButtonStates = 1u << 3;
         },
         [&] {
             // Stick position and button bits are current in the same pass, while the moved flag
             // lags by one. The last-buttons field still holds the 0 of the pass before, which is
             // how a new press can be told from a held one.
             EXPECT_FALSE(t.aJoypadStickLMoved[0]);
             EXPECT_EQ(t.aJoypadStickL[0], Vector2(0.5f, 0.0f));
             EXPECT_EQ(t.aJoypadButtons[0], 1u << 3);
             EXPECT_EQ(t.aLastJoypadButtons[0], 0u);
         }},
        {"reported one pass late", [] {},
         [&] {
             // Nothing changed on the device in this step; the flag reports the change from 0 to
             // 0.5 of the previous pass, and just for the stick that moved.
             EXPECT_TRUE(t.aJoypadStickLMoved[0]);
             EXPECT_FALSE(t.aJoypadStickRMoved[0]);
             EXPECT_EQ(t.aLastJoypadButtons[0], 1u << 3);
         }},
        {"then still", [] {}, [&] { EXPECT_FALSE(t.aJoypadStickLMoved[0]); }},
        {"a touch begins", [&] { oDevice.ExternalSetTouchState(0, 0, 1, touchAt); },
         [&] { EXPECT_TRUE(t.bTouchSequenceBegan && t.bTouchesChanged && !t.bTouchSequenceEnded); }},
        {"it moves", [&] { oDevice.ExternalSetTouchState(0, 0, 1, Vector2(0.5f, -0.5f)); },
         [&] { EXPECT_TRUE(!t.bTouchSequenceBegan && t.bTouchesChanged && !t.bTouchSequenceEnded); }},
        {"it stays", [] {}, [&] { EXPECT_FALSE(t.bTouchSequenceBegan || t.bTouchesChanged || t.bTouchSequenceEnded); }},
        {"it ends", [&] { oDevice.ExternalSetTouchState(0, 0, 0, Vector2(0.5f, -0.5f)); },
         [&] { EXPECT_TRUE(!t.bTouchSequenceBegan && t.bTouchesChanged && t.bTouchSequenceEnded); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sName);
        step.fDevice();
        Pass();
        step.fCheck();
    }
}

TEST_F(HUDInputTest, WithoutAnInitialisedDeviceThePassWarnsOnceAndChangesNothing) {
    // The pointer will be over this button, so a pass that went ahead would call "enter", set the
    // hovered element and see both the key and the left button.
    HUDElement* button = Element(HUDElement::kTypeButton, 0.0f, 0.0f, 1.0f, 1.0f);
    button->pOnMouseEnterAction = Action("enter");
    oDevice.bInitialized = false;
    Key(INPDevice::kKeyA, true);
    // Created right before the pass, so the recorded lines are that pass's alone, and comparing
    // the whole list proves there is exactly one.
    GameTest::LogRecorder log;
    Pass(0.0f, 0.0f, true);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W HUDTree::UpdateFromInput ( ) : input device not initialized"});
    EXPECT_EQ(Called(), Calls{});
    EXPECT_FALSE(pTree->bLeftButtonDown || HUDTree::IsKeyInSet(pTree->oKeysDown, INPDevice::kKeyA));
    EXPECT_EQ(pTree->pHoveredElement, nullptr);
}

// Focus -----------------------------------------------------------------------------------------------------------

TEST_F(HUDInputTest, AFocusTheElementCanNoLongerHoldIsDroppedAtTheNextPass) {
    struct Case {
        const char* sName;
        std::function<void(HUDElement*, HUDElement*)> fChange;
        bool bKeepsFocus;
    };
    // Visibility, activity and size count for ancestors too, while the focusable flag is asked of
    // the element itself alone. A size takes the focus away when both components are 0; (0, 1)
    // keeps it.
    const Case cases[] = {
        {"hidden ancestor", [](HUDElement*, HUDElement* p) { p->iFlags &= ~u32(HUDElement::kFlagVisible); }, false},
        {"inactive ancestor", [](HUDElement*, HUDElement* p) { p->iFlags &= ~u32(HUDElement::kFlagActive); }, false},
        {"inactive", [](HUDElement* e, HUDElement*) { e->iFlags &= ~u32(HUDElement::kFlagActive); }, false},
        {"size (0, 0)", [](HUDElement* e, HUDElement*) { e->oSize = Vector2(0.0f, 0.0f); }, false},
        {"size (0, 1)", [](HUDElement* e, HUDElement*) { e->oSize = Vector2(0.0f, 1.0f); }, true},
        {"ancestor of size (0, 0)", [](HUDElement*, HUDElement* p) { p->oSize = Vector2(0.0f, 0.0f); }, false},
        {"opacity 0", [](HUDElement* e, HUDElement*) { e->iOpacity = 0; }, false},
        {"not focusable", [](HUDElement* e, HUDElement*) { e->iFlags &= ~u32(HUDElement::kFlagFocusable); }, false},
        {"unfocusable ancestor", [](HUDElement*, HUDElement* p) { p->iFlags &= ~u32(HUDElement::kFlagFocusable); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        // Each case starts from an empty tree, so neither the changed flags nor the focus of the
        // previous case carry over.
        pTree->Reset();
        HUDElement* parent = Element(HUDElement::kTypeContainer, 0.5f, 0.5f, 0.5f, 0.5f);
        HUDElement* child = Element(HUDElement::kTypeButton, 0.0f, 0.0f, 1.0f, 1.0f);
        parent->ContainerAddChild(child);
        child->pOnGainFocusAction = Action("gain");
        child->pOnLoseFocusAction = Action("lose");
        ASSERT_TRUE(pTree->SetFocusedElement(child));
        // The parent spans 0.25 to 0.75 on both axes, so the pointer at (-0.9, -0.9) touches
        // nothing and cannot affect the focus itself.
        Pass(-0.9f, -0.9f, false);
        EXPECT_EQ(Called(), Calls{"gain"});
        // Changing the element directly does not tell the tree anything; the loss is noticed when
        // the next pass checks the focused element again.
        c.fChange(child, parent);
        Pass();
        EXPECT_EQ(pTree->GetFocusedElement(), c.bKeepsFocus ? child : nullptr);
        EXPECT_EQ(Called(), c.bKeepsFocus ? Calls{} : Calls{"lose"});
    }
}

TEST_F(HUDInputTest, FocusActionsRunAfterTheCollectedOnesAndArrowKeysNeverMoveTheFocus) {
    HUDElement* first = Element(HUDElement::kTypeButton, -0.5f, 0.0f, 0.5f, 0.5f);
    HUDElement* second = Element(HUDElement::kTypeButton, 0.5f, 0.0f, 0.5f, 0.5f);
    first->pOnLoseFocusAction = Action("first lose");
    first->pOnKeyUpAction = Action("up");
    first->pOnKeyDownAction = Action("down");
    first->pOnKeyRightAction = Action("right");
    first->pOnKeyLeftAction = Action("left");
    second->pPrimaryAction = Action("second click");
    second->pOnGainFocusAction = Action("second gain");
    pTree->SetFocusedElement(first);
    Pass(0.0f, 0.9f, false);
    // Drops whatever the setup recorded, so the following checks start from an empty list.
    Called();

    // The keys go down in the order left, right, down, up, but all within one pass. The expected
    // calls come as up, down, right, left: the tree's own order of asking, not the order of
    // pressing.
    for (u8 key : {INPDevice::kKeyLeft, INPDevice::kKeyRight, INPDevice::kKeyDown, INPDevice::kKeyUp}) Key(key, true);
    Pass();
    EXPECT_EQ(Called(), (Calls{"up", "down", "right", "left"}));
    // Arrow keys call the element's actions and leave moving the focus to those actions.
    EXPECT_EQ(pTree->GetFocusedElement(), first);
    Pass();
    EXPECT_EQ(Called(), Calls{}) << "held keys call nothing more";

    // The click action is collected first, and the focus change it causes is announced after it:
    // the old holder's loss, then the new holder's gain.
    Pass(0.5f, 0.0f, true);
    EXPECT_EQ(Called(), (Calls{"second click", "first lose", "second gain"}));
    EXPECT_EQ(pTree->GetFocusedElement(), second);
}

// Clicks ----------------------------------------------------------------------------------------------------------

TEST_F(HUDInputTest, ClicksFrameByFrame) {
    HUDElement* a = Element(HUDElement::kTypeButton, -0.5f, 0.0f, 0.5f, 0.5f);
    HUDElement* b = Element(HUDElement::kTypeButton, 0.5f, 0.0f, 0.5f, 0.5f);
    for (HUDElement* e : {a, b}) {
        const std::string name = e == a ? "A " : "B ";
        // Press and release have separate actions: the primary runs in the pass of the press, the
        // secondary on a release over the same element.
        e->pPrimaryAction = Action((name + "click").c_str());
        e->pSecondaryAction = Action((name + "clicked").c_str());
        e->pOnMouseEnterAction = Action((name + "enter").c_str());
        e->pOnMouseLeaveAction = Action((name + "leave").c_str());
    }
    // The defaults stand in when a press or a release lands on no element.
    pTree->SetDefaultOnClickAction(Action("default click"));
    pTree->SetDefaultOnClickedAction(Action("default clicked"));
    struct Frame {
        const char* sName;
        float fX, fY;
        bool bLeft;
        Calls aCalls;
        u8 iShape;
        HUDElement* pFocus;
    };
    // While the button is held, leaving is reported at once but entering another element is held
    // back until the release. A release elsewhere never gives the pressed element its "clicked":
    // over B nothing but "B enter" runs, and over nothing the default runs. The focus moves on
    // presses alone, so B keeps it through the drag and the release, until the press on nothing
    // clears it.
    const Frame frames[] = {
        {"hover A", -0.5f, 0.0f, false, {"A enter"}, 2, nullptr},
        {"press A: the shape is 0 in the pass of the press", -0.5f, 0.0f, true, {"A click"}, 0, a},
        {"hold A", -0.5f, 0.0f, true, {}, 2, a},
        {"release over A", -0.5f, 0.0f, false, {"A clicked"}, 2, a},
        {"press A again", -0.5f, 0.0f, true, {"A click"}, 0, a},
        {"drag onto B", 0.5f, 0.0f, true, {"A leave"}, 2, a},
        {"release over B: only the held-back enter", 0.5f, 0.0f, false, {"B enter"}, 2, a},
        {"press B", 0.5f, 0.0f, true, {"B click", }, 0, b},
        {"drag onto nothing", 0.0f, 0.9f, true, {"B leave"}, 2, b},
        {"release over nothing: the default on-clicked", 0.0f, 0.9f, false, {"default clicked"}, 0, b},
        {"press on nothing clears the focus", 0.0f, 0.9f, true, {"default click"}, 0, nullptr},
        {"release", 0.0f, 0.9f, false, {"default clicked"}, 0, nullptr},
    };
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.sName);
        Pass(frame.fX, frame.fY, frame.bLeft);
        EXPECT_EQ(Called(), frame.aCalls);
        EXPECT_EQ(pTree->GetCursorShape(), frame.iShape);
        EXPECT_EQ(pTree->GetFocusedElement(), frame.pFocus);
    }
}

TEST_F(HUDInputTest, WhileTheButtonIsHeldThePressedElementTakesTheFocusBackEveryPass) {
    HUDElement* pressed = Element(HUDElement::kTypeButton, -0.5f, 0.0f, 0.5f, 0.5f);
    HUDElement* other = Element(HUDElement::kTypeButton, 0.5f, 0.0f, 0.5f, 0.5f);
    // The press makes this element both pressed and focused; the button then stays down for the
    // rest of the test.
    Pass(-0.5f, 0.0f, true);
    for (float x : {-0.5f, 0.5f}) {
        // The focus is given away before each pass, once with the pointer on the pressed element
        // and once on the other, to show that the place of the pointer makes no difference.
        pTree->SetFocusedElement(other);
        Pass(x, 0.0f, true);
        EXPECT_EQ(pTree->GetFocusedElement(), pressed) << "over " << x;
    }
}

TEST_F(HUDInputTest, APressOutsideTheInnermostModalElementOrOnAnElementTakingNoInputIsAPressOnNothing) {
    HUDElement* outside = Element(HUDElement::kTypeButton, -0.5f, 0.0f, 0.5f, 0.5f);
    HUDElement* dialog = Element(HUDElement::kTypeContainer, 0.5f, 0.0f, 0.5f, 0.5f);
    HUDElement* inside = Element(HUDElement::kTypeButton, 0.0f, 0.0f, 1.0f, 1.0f);
    HUDElement* inert = Element(HUDElement::kTypeButton, 0.0f, 0.75f, 0.25f, 0.25f);
    // The button stays visible and active; without the focusable flag it is treated as taking no
    // input.
    inert->iFlags &= ~u32(HUDElement::kFlagFocusable);
    dialog->ContainerAddChild(inside);
    for (HUDElement* e : {outside, inside, inert}) e->pPrimaryAction = Action(e == inside ? "inside" : "other");
    inert->pOnMouseEnterAction = Action("inert enter");
    pTree->SetDefaultOnClickAction(Action("default click"));
    pTree->EnterModalLoop(dialog);
    // The focus starts inside the dialog, so the null checked below shows that a blocked press
    // clears it like a press on empty space.
    pTree->SetFocusedElement(inside);
    // The point lies on the outside button, but the modal dialog blocks it, so the default action
    // runs instead of "other".
    Pass(-0.5f, 0.0f, true);
    EXPECT_EQ(Called(), Calls{"default click"});
    EXPECT_EQ(pTree->GetFocusedElement(), nullptr);
    // No default on-clicked action is set, so this release records nothing and the next reading
    // holds the inside press alone.
    Pass(-0.5f, 0.0f, false);
    Pass(0.5f, 0.0f, true);
    EXPECT_EQ(Called(), Calls{"inside"});
    Pass(0.5f, 0.0f, false);
    // The modal loop has to end first: otherwise the inert button would be blocked by the dialog
    // and its missing flag would not be what is tested.
    pTree->LeaveModalLoop(dialog);
    Pass(0.0f, 0.75f, false);
    EXPECT_EQ(Called(), Calls{}) << "no hover enter on an element that takes no input";
    Pass(0.0f, 0.75f, true);
    EXPECT_EQ(Called(), Calls{"default click"});
}

TEST_F(HUDInputTest, ACheckBoxTogglesOnTheReleaseOverIt) {
    HUDElement* check = Element(HUDElement::kTypeCheck, 0.0f, 0.0f, 0.5f, 0.5f);
    check->pPrimaryAction = Action("checked");
    check->pSecondaryAction = Action("unchecked");
    // Two full clicks. A press changes nothing; the release flips the box and runs the primary
    // action when it becomes checked, the secondary when it becomes unchecked.
    const struct {
        bool bLeft;
        bool bChecked;
        Calls aCalls;
    } frames[] = {{true, false, {}}, {false, true, {"checked"}}, {true, true, {}}, {false, false, {"unchecked"}}};
    for (const auto& frame : frames) {
        Pass(0.0f, 0.0f, frame.bLeft);
        EXPECT_EQ((check->iTypeFlags & HUDElement::kCheckFlagChecked) != 0, frame.bChecked);
        EXPECT_EQ(Called(), frame.aCalls);
    }
}

TEST_F(HUDInputTest, CursorShapes) {
    Element(HUDElement::kTypeEdit, -0.5f, 0.0f, 0.5f, 0.5f);
    Element(HUDElement::kTypeLabel, 0.5f, 0.0f, 0.5f, 0.5f);
    struct Case {
        const char* sName;
        float fX;
        u8 iForced;
        bool bGame;
        u8 iShape;
    };
    // kCursorShapeNone stands for no forcing, so the element under the pointer decides. The edit
    // box spans x -0.75 to -0.25 and the label 0.25 to 0.75, which leaves x 0 over nothing. The
    // last case has both an edit box and a forced shape, and still gives the default because there
    // is no game.
    const Case cases[] = {
        {"over an edit box", -0.5f, HUDTree::kCursorShapeNone, true, HUDTree::kCursorShapeIBeam},
        {"over a label", 0.5f, HUDTree::kCursorShapeNone, true, HUDTree::kCursorShapeHandPointing},
        {"over nothing", 0.0f, HUDTree::kCursorShapeNone, true, HUDTree::kCursorShapeDefault},
        {"forced", 0.0f, HUDTree::kCursorShapeCross, true, HUDTree::kCursorShapeCross},
        {"forced, without a game", -0.5f, HUDTree::kCursorShapeCross, false, HUDTree::kCursorShapeDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        pTree->iForcedCursorShape = c.iForced;
        Kernel::GetInstance()->pCurrentGame = c.bGame ? pGame : nullptr;
        Pass(c.fX, 0.0f, false);
        EXPECT_EQ(pTree->GetCursorShape(), c.iShape);
    }
}

// Lists and sliders -------------------------------------------------------------------------------------------------

// A list covering (-0.5, -0.5) to (0.5, 0.5) with 16 rows of the default height: the content is two lists tall and
// the scroll range 0.5. Its thumb (box y 0.5 to 0.95 at the top) spans viewport y 0 to 0.45, and the thumb's centre
// travels from 0.225 down to -0.225.
HUDElement* MakeScrollingList(HUDElement* list) {
    for (int i = 0; i < 16; ++i) list->ListAddItem(String("row"), nullptr);
    return list;
}

TEST_F(HUDInputTest, TheListThumbFollowsTheCursorEvenOverBlockedAreas) {
    HUDElement* list = MakeScrollingList(Element(HUDElement::kTypeList, 0.0f, 0.0f, 1.0f, 1.0f));
    HUDElement* dialog = Element(HUDElement::kTypeContainer, 0.0f, -0.8f, 0.2f, 0.2f);
    ASSERT_FLOAT_EQ(list->ListGetVScrollRange(), 0.5f);
    // The arrows take 0.05 at each end, leaving a bar of 0.9. Half the content is visible, so the
    // thumb is 0.45 tall and its centre can travel the other 0.45.
    const float range = 0.5f, top = 0.225f, travel = 0.45f;
    // x 0.475 is on the scroll bar at the right edge, and y 0.3 is within the thumb but above its
    // centre.
    Pass(0.475f, 0.3f, true);
    ASSERT_EQ(pTree->iPressedSubElement, u32(HUDTree::kSubElementListScrollThumb));
    EXPECT_EQ(pTree->GetCursorShape(), HUDTree::kCursorShapeDefault);
    // 0.3 - 0.225 = 0.075. The tree keeps this distance so the thumb does not jump to centre
    // itself on the cursor when the drag begins.
    const float offset = 0.3f - top;
    EXPECT_NEAR(pTree->fDragOffset, offset, 1e-6f);
    struct Step {
        const char* sName;
        float fY;
        bool bModal;
    };
    for (const Step& step : {Step{"down the bar", 0.1f, false}, Step{"halfway", 0.0f, false},
                             Step{"over a modal-blocked area", -0.1f, true}, Step{"far below", -0.9f, true},
                             Step{"far above", 0.9f, false}}) {
        SCOPED_TRACE(step.sName);
        // The dialog lies apart from the list, so entering its modal loop blocks the list to new
        // presses while the running drag must go on.
        if (step.bModal) pTree->EnterModalLoop(dialog);
        // x 0.3 is off the scroll bar: once the thumb is held, y alone matters.
        Pass(0.3f, step.fY, true);
        // At y 0.1 this is 0.5 x (0.125 + 0.075) / 0.45, about 0.222. At y -0.9 it gives about
        // 1.33 and at 0.9 about -0.67, which the check below limits to 0.5 and 0.
        const float expected = range * ((top - step.fY) + offset) / travel;
        EXPECT_NEAR(list->ListGetVScrollPos(), expected < 0.0f ? 0.0f : (expected > range ? range : expected), 1e-5f);
        EXPECT_EQ(pTree->GetCursorShape(), HUDTree::kCursorShapeHandPointing);
        pTree->LeaveModalLoop(dialog);
    }
}

TEST_F(HUDInputTest, ListArrowsScrollOncePerPressAndAnItemPressSelectsIt) {
    HUDElement* list = MakeScrollingList(Element(HUDElement::kTypeList, 0.0f, 0.0f, 1.0f, 1.0f));
    list->pPrimaryAction = Action("selection changed");
    // One arrow press scrolls by one row: an eighth of the list, and so 1/16 of content that is
    // two lists tall.
    const float step = 0.125f / 2.0f;
    // Holding the arrow does not repeat; the button has to come up before a second press scrolls
    // again, which is why "again" follows a release.
    const struct {
        const char* sName;
        float fX, fY;
        bool bLeft;
        float fPosition;
    } frames[] = {
        {"bottom arrow", 0.475f, -0.49f, true, step}, {"held", 0.475f, -0.49f, true, step},
        {"released", 0.475f, -0.49f, false, step},    {"again", 0.475f, -0.49f, true, 2.0f * step},
        {"released", 0.475f, -0.49f, false, 2.0f * step}, {"top arrow", 0.475f, 0.49f, true, step},
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.sName);
        Pass(frame.fX, frame.fY, frame.bLeft);
        EXPECT_FLOAT_EQ(list->ListGetVScrollPos(), frame.fPosition);
    }
    // The release ends the arrow press, and the scroll goes back to 0 because the top arrow left
    // it one row down. The row positions below count from the top.
    Pass(0.475f, 0.49f, false);
    list->ListSetVScrollPos(0.0f);
    // Row 2 lies between box y 0.625 and 0.75: viewport y 0.125 to 0.25.
    Pass(-0.2f, 0.2f, true);
    // The item index counts from 0, so this is the third row.
    EXPECT_EQ(pTree->iUnderCursorItem, 2);
    EXPECT_EQ(Called(), Calls{"selection changed"});
    // Neither holding nor releasing runs the action again: the selection changed on the press.
    Pass(-0.2f, 0.2f, true);
    Pass(-0.2f, 0.2f, false);
    EXPECT_EQ(Called(), Calls{});
    EXPECT_EQ(list->aListItems[2].iFlags, u32(HUDElement::kListItemSelected));

    // Scrolled by half a row, every row moves up by half its height: row 3 now spans viewport y 0.0625 to 0.1875.
    list->ListSetVScrollPos(1.0f / 32.0f);
    // Without scrolling, y 0.16 would still be in row 2, which spans 0.125 to 0.25. Hitting row 3
    // therefore shows that the search takes the scroll position into account.
    Pass(-0.2f, 0.16f, true);
    EXPECT_EQ(pTree->iUnderCursorItem, 3);
    Pass(-0.2f, 0.16f, false);
    EXPECT_EQ(list->aListItems[3].iFlags, u32(HUDElement::kListItemSelected));
}

TEST_F(HUDInputTest, APressBesideTheSliderThumbJumpsItRoundingHalvesDownAndClampingWideRanges) {
    // A slider four times as wide as it is tall: its thumb is a quarter of its length, and from the cursor at box
    // x u the value is min + (max - min) x 4 (u - 1/8) / 3.
    HUDElement* slider = Element(HUDElement::kTypeSlider, 0.0f, 0.0f, 1.0f, 0.25f);
    slider->pSecondaryAction = Action("changed");
    struct Case {
        const char* sName;
        u8 iDirection;
        // The widest case spans 60000, more than an s16 can hold, so the difference between the
        // limits has to be computed in a larger type.
        s16 iMin, iMax;
        float fX;
        s16 iValue;
    };
    // At x 0, u is 0.5 and the fraction 4 x 0.375 / 3 = 0.5, so the range 0 to 3 gives 1.5,
    // rounded down to 1. At x 0.0625 the fraction is 0.583 and the value 1.75, rounded up to 2. At
    // x 5 the fraction is far above 1, and the result is clamped to the limit before it is stored.
    const Case cases[] = {
        {"exactly .5 rounds down", 0, 0, 3, 0.0f, 1},
        {"above .5 rounds up", 0, 0, 3, 0.0625f, 2},
        {"right to left", 1, 0, 3, 0.0f, 1},
        {"wide range, far right", 0, -30000, 30000, 5.0f, 30000},
        {"wide range, far left", 0, -30000, 30000, -5.0f, -30000},
        {"wide range right to left, far right", 1, -30000, 30000, 5.0f, -30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        // Direction 1 mirrors the slider: the minimum is at the right end, so dragging far right
        // gives -30000.
        slider->iProgressType = c.iDirection;
        slider->iSliderMin = c.iMin;
        slider->iSliderMax = c.iMax;
        // The value starts at the limit whose thumb position is at the other end from the press,
        // so the press is sure to land beside the thumb.
        slider->iSliderValue = c.iDirection == 0 ? c.iMin : c.iMax;
        // Pressed at the end away from the thumb, then dragged to the point.
        Pass(c.iDirection == 0 ? 0.45f : -0.45f, 0.0f, true);
        // A press beside the thumb counts as holding it, which lets the next pass drag without a
        // new press.
        EXPECT_EQ(pTree->iPressedSubElement, u32(HUDTree::kSubElementSliderThumb));
        // Drops the "changed" calls of the jump, which are not what the table is about.
        Called();
        Pass(c.fX, 0.0f, true);
        EXPECT_EQ(slider->iSliderValue, c.iValue);
        // The release ends the drag, so the next case begins with a fresh press.
        Pass(c.fX, 0.0f, false);
    }
    slider->iProgressType = 0;
    slider->iSliderMin = 0;
    slider->iSliderMax = 3;
    // The thumb starts at the far right, and the press in the middle moves the value from 3 to 1
    // in the same pass, with no drag.
    slider->iSliderValue = 3;
    Called();
    Pass(0.0f, 0.0f, true);
    EXPECT_EQ(slider->iSliderValue, 1) << "the press alone sets the value";
    EXPECT_EQ(Called(), Calls{"changed"});
    Pass(0.0f, 0.0f, true);
    EXPECT_EQ(Called(), Calls{}) << "an unchanged value calls nothing";
}

// The picking ray -------------------------------------------------------------------------------------------------

// A current user whose main camera stands at (0, 0, 5), looking down -z.
struct CameraUser {
    explicit CameraUser(Game* game) {
        GamePlayer* player = game->CreatePlayer(0, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
        game->iCurrentPlayerID = 0;
        pCamera = ObjectTest::NewObject(Object::kTypeCamera);
        pCamera->oTransform.SetTranslation(Vector3(0.0f, 0.0f, 5.0f), kParentSpace);
        // The object is updated after the move and before the matrices are computed, so that they
        // are built from the new position.
        pCamera->Update(true);
        static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera))->ComputeMatrices(1.0f, 0);
        player->SetMainCamera(pCamera);
    }
    // Gives back the reference from NewObject. The user has to stay in scope for as long as passes
    // cast a ray through its camera.
    ~CameraUser() { pCamera->Release(); }
    Object* pCamera;
};

TEST_F(HUDInputTest, TheCursorRayStartsOnTheNearPlaneAndUndoesTheViewportRotation) {
    CameraUser user(pGame);
    Pass(0.0f, 0.0f, false);
    // The origin is at z 4.9, 0.1 in front of the camera, and the end 100 further along -z, at 4.9
    // - 100 = -95.1. The tolerance for the end is wider because float errors grow with the
    // distance.
    EXPECT_NEAR((pTree->oCursorRayOrigin - Vector3(0.0f, 0.0f, 4.9f)).GetLength(), 0.0f, 1e-4f);
    EXPECT_NEAR((pTree->oCursorRayEnd - Vector3(0.0f, 0.0f, -95.1f)).GetLength(), 0.0f, 1e-3f);
    Pass(-1.0f, 1.0f, false);
    const Vector3 corner = pTree->oCursorRayEnd;
    // (-3, 7) clamps to (-1, 1), the corner used just before, so both passes must end at the same
    // point.
    Pass(-3.0f, 7.0f, false);
    EXPECT_NEAR((pTree->oCursorRayEnd - corner).GetLength(), 0.0f, 1e-4f) << "the cursor is clamped to the viewport";

    // Each rotation gives the ray of the unturned cursor the rotation maps it to.
    const Vector2 cursor(0.5f, 0.25f);
    // With the cursor at (x, y), 90 degrees maps to (y, -x), 180 to (-x, -y) and -90 to (-y, x):
    // for example (0.5, 0.25) becomes (0.25, -0.5). An angle that is no quarter turn, such as 45,
    // leaves the cursor as it is.
    const struct {
        s16 iRotation;
        Vector2 oUnturned;
    } cases[] = {{90, Vector2(0.25f, -0.5f)}, {180, Vector2(-0.5f, -0.25f)}, {-90, Vector2(-0.25f, 0.5f)},
                 {45, cursor}};
    GFXDevice device;
    // The kernel borrows this local device, so the pointer is cleared at the end of the test,
    // before the device goes out of scope.
    Kernel::GetInstance()->pGFXDevice = &device;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iRotation);
        // The rotation of the previous case has to be undone first, since the expected ray is
        // measured by a pass without rotation.
        device.oInputDatas.iViewportRotation = 0;
        Pass(c.oUnturned.x, c.oUnturned.y, false);
        const Vector3 expected = pTree->oCursorRayEnd;
        device.oInputDatas.iViewportRotation = c.iRotation;
        Pass(cursor.x, cursor.y, false);
        EXPECT_NEAR((pTree->oCursorRayEnd - expected).GetLength(), 0.0f, 1e-3f);
    }
    Kernel::GetInstance()->pGFXDevice = nullptr;
}

TEST_F(HUDInputTest, WithoutAGameOnlyTheKeyboardPartRuns) {
    HUDElement* button = Element(HUDElement::kTypeButton, 0.0f, 0.0f, 0.5f, 0.5f);
    button->pPrimaryAction = Action("click");
    button->pSecondaryAction = Action("clicked");
    button->pOnMouseEnterAction = Action("enter");
    // The focus is set while there still is a game, because the mouse cannot set it later and
    // Return acts on the focused element.
    pTree->SetFocusedElement(button);
    Kernel::GetInstance()->pCurrentGame = nullptr;
    // The pointer is on the button with the left button down, which would give "enter" and "click"
    // if the mouse part ran.
    Pass(0.0f, 0.0f, true);
    EXPECT_EQ(Called(), Calls{});
    EXPECT_EQ(pTree->pPressedElement, nullptr);
    // Return calls the secondary action, the same one as a completed mouse click, and not the
    // primary.
    Key(INPDevice::kKeyReturn, true);
    Pass();
    EXPECT_EQ(Called(), Calls{"clicked"}) << "Return on a focused button";
}

// The search -------------------------------------------------------------------------------------------------------

TEST_F(HUDInputTest, TheSearchFindsTheFrontElementAndSkipsWhatTheMouseCannotSee) {
    // Both buttons cover the same square, so nothing but their order can decide between them.
    HUDElement* back = Element(HUDElement::kTypeButton, 0.0f, 0.0f, 1.0f, 1.0f);
    HUDElement* front = Element(HUDElement::kTypeButton, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(pTree->FindUnderCoordElement(Vector2(0.0f, 0.0f)), front) << "equal z-orders: the later is in front";
    EXPECT_EQ(pTree->FindUnderCoordElement(Vector2(0.5f, -0.5f)), front) << "a point on the edge hits";
    EXPECT_EQ(pTree->FindUnderCoordElement(Vector2(0.5f, -0.51f)), nullptr);
    // An explicit z-order outranks the order of creation.
    back->SetZOrder(200);
    EXPECT_EQ(pTree->FindUnderCoordElement(Vector2(0.0f, 0.0f)), back);
    front->iShapeType = 2;
    // With the back button ignored, the ellipse is the one candidate left, so a miss at its corner
    // gives null instead of the button behind.
    back->iFlags |= HUDElement::kFlagIgnoredByMouse;
    EXPECT_EQ(pTree->FindUnderCoordElement(Vector2(0.0f, 0.0f)), front);
    // 0.49 squared twice is 0.48, well above the 0.25 of a radius of 0.5, although the point is
    // inside the box.
    EXPECT_EQ(pTree->FindUnderCoordElement(Vector2(0.49f, 0.49f)), nullptr) << "the corner of an ellipse's box";

    HUDElement* container = Element(HUDElement::kTypeContainer, -0.5f, 0.5f, 0.5f, 0.5f);
    HUDElement* list = Element(HUDElement::kTypeList, 0.0f, 0.0f, 1.0f, 0.5f);
    container->ContainerAddChild(list);
    list->ListAddItem(String("row"), nullptr);
    // Both outputs start with values this search would not produce, so that untouched outputs can
    // be told from ones that were reset.
    HUDTree::SubElement sub = HUDTree::kSubElementSliderThumb;
    int item = 7;
    EXPECT_EQ(pTree->FindUnderCursorElement(Vector2(-0.5f, 0.7f), sub, item), container);
    EXPECT_EQ(sub, HUDTree::kSubElementSliderThumb) << "a container's bare background leaves the outputs alone";
    EXPECT_EQ(item, 7);
    // The list spans y 0.4375 to 0.5625 and its one row the top eighth of that.
    EXPECT_EQ(pTree->FindUnderCursorElement(Vector2(-0.6f, 0.56f), sub, item), list);
    EXPECT_EQ(sub, HUDTree::kSubElementListItems);
    EXPECT_EQ(item, 0);
    // A list without selection is still found as an element, but its rows no longer count as a
    // part that can be pressed.
    list->iTypeFlags |= HUDElement::kListFlagSelectionDisabled;
    pTree->FindUnderCursorElement(Vector2(-0.6f, 0.56f), sub, item);
    EXPECT_EQ(sub, HUDTree::kSubElementNone);
    // The plus turns each lambda into a plain function pointer; without it the three would have
    // different types and could not share one list.
    for (auto hide : {+[](HUDElement* e) { e->iFlags &= ~u32(HUDElement::kFlagVisible); },
                      +[](HUDElement* e) { e->iOpacity = 0; },
                      +[](HUDElement* e) { e->iFlags |= HUDElement::kFlagIgnoredByMouse; }}) {
        // The new container covers the old one and comes later, so it would be in front if it
        // could be seen. The search has to pass through it and its child to the old container.
        HUDElement* hidden = Element(HUDElement::kTypeContainer, -0.5f, 0.5f, 0.5f, 0.5f);
        HUDElement* child = Element(HUDElement::kTypeButton, 0.0f, 0.0f, 1.0f, 1.0f);
        hidden->ContainerAddChild(child);
        hide(hidden);
        EXPECT_EQ(pTree->FindUnderCoordElement(Vector2(-0.5f, 0.7f)), container) << "nor are its children found";
        // Removed before the next round, so each way of hiding is tested with a single hidden
        // container in the tree.
        pTree->DestroyElement(hidden);
    }
}

}  // namespace
