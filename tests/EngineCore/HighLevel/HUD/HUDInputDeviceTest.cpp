/*
 * Drives the HUD with real input devices and checks what reaches its elements. In the first half
 * GameWithUser puts a virtual pointer on the game's device and runs whole frames, so a click
 * travels from device to game to the user's HUD tree to the button's action. The wheel test has no
 * game loop: it pushes SDL events, then calls the device's Update and the tree's UpdateFromInput
 * itself, in that order, because the tree reads what the device last gathered.
 */
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "tests/EngineCore/HighLevel/Game/GameFrameTestSupport.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"
#include "tests/EngineCore/LowLevel/Input/INPDeviceSDLTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace HUDTest;

// A running game whose current user shows its own HUD, read through the device the game updates each frame.
struct GameWithUser {
    GameWithUser() {
        oWorld.pGame->bRunning = 1;
        GamePlayer* player = oWorld.pGame->CreatePlayer(0, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
        // The player has to be the current one before any frame runs, since the HUD under test is
        // the current user's.
        oWorld.pGame->iCurrentPlayerID = 0;
        pTree = player->GetHUDTree();
        INPDevice& input = oWorld.oInput;
        input.EnableMouseHandling();
        input.EnableVirtualMouseHandling();
    }
    // One game frame with the pointer at (x, y) and the left button as given.
    void Frame(float x, float y, bool left) {
        // Position and button are both set before the frame runs, so the frame sees them as one
        // state.
        oWorld.oInput.SetVirtualMousePos(Vector2(x, y));
        oWorld.oInput.SetVirtualMouseButtonState(0, left);
        oWorld.pGame->RunOneFrame();
    }

    GameFrameTest::FrameWorld oWorld;
    HUDTree* pTree;
};

// A button whose on-click action paints its background orange, instanced from a template as games make it.
HUDElement* OrangeButton(HUDTree* tree) {
    HUDTemplate* menu = nullptr;
    HUDTemplate::Create(menu);
    HUDTemplate::ElementDesc* play = menu->CreateElement(String("play"), HUDElement::kTypeButton);
    play->iFlags = 0x03;  // visible and active
    play->iOpacity = 255;
    // The position is the centre: the button spans x -0.75 to -0.25, so a pointer at x -0.5 hits
    // it and one at 0.5 misses.
    play->oPosition = Vector2(-0.5f, 0.0f);
    play->oSize = Vector2(0.5f, 0.5f);
    play->oButtonOnClickAction = "paint";
    menu->CreateAction(String("paint"))->aCommands.Add(String("<26><4,4>play<1,3>255<1,3>136<1,1>0<1,3>255"));
    tree->InstanciateTemplate(menu, "menu");
    // The tree's elements outlive this reference to the template. The button is found under the
    // instance name joined to its own, "menu.play", and a failed lookup gives null.
    menu->Release();
    HUDElement* const* button = tree->oTaggedElements.Get(String("menu.play"));
    return button ? *button : nullptr;
}

// The four numbers in the "paint" command, 255, 136, 0 and 255, are FF, 88, 00 and FF in
// hexadecimal.
const GFXColor kOrange = 0xFF8800FF;

TEST(HUDInputGameFrameTest, AClickThroughTheDeviceRunsTheButtonsActionInTheGameFrameOfThePress) {
    for (bool onTheButton : {true, false}) {
        SCOPED_TRACE(onTheButton ? "on the button" : "beside it");
        GameWithUser game;
        HUDElement* button = OrangeButton(game.pTree);
        const GFXColor before = button->oBackgroundColor;
        const float x = onTheButton ? -0.5f : 0.5f;
        // A frame with the button up comes first, so that the next one is a real press and
        // hovering alone is shown to change nothing.
        game.Frame(x, 0.0f, false);
        EXPECT_EQ(button->oBackgroundColor, before);
        game.Frame(x, 0.0f, true);
        EXPECT_EQ(button->oBackgroundColor, onTheButton ? kOrange : before);
        game.Frame(x, 0.0f, false);
    }
}

TEST(HUDInputGameFrameTest, AButtonDestroyedBetweenPressAndReleaseIsForgotten) {
    GameWithUser game;
    HUDElement* button = OrangeButton(game.pTree);
    // With actions for release and leave as well, the button has work pending when it is
    // destroyed; a pointer kept to it would be used in the frames below.
    button->pSecondaryAction = game.pTree->GetActionFromTag("menu.paint");
    button->pOnMouseLeaveAction = game.pTree->GetActionFromTag("menu.paint");
    game.Frame(-0.5f, 0.0f, true);
    ASSERT_EQ(game.pTree->pPressedElement, button);
    game.pTree->DestroyElement(button);
    EXPECT_EQ(game.pTree->pPressedElement, nullptr);
    EXPECT_EQ(game.pTree->pUnderCursorElement, nullptr);
    // The left button is still held here, over the spot where the element was; the next frame
    // releases it.
    game.Frame(-0.5f, 0.0f, true);
    game.Frame(-0.5f, 0.0f, false);
    EXPECT_EQ(game.pTree->pHoveredElement, nullptr);
    EXPECT_TRUE(game.pTree->CheckValidity());
}

// The wheel comes from the player's window: a device on a window of SDL's dummy video driver, in the kernel.
class HUDInputWheelTest : public InputTest::SDLWindowFixture {
protected:
    void SetUp() override {
        SDLWindowFixture::SetUp();
        Kernel::GetInstance()->pINPDevice = &oDevice;
    }
    void TearDown() override {
        // Cleared before the base class tears down, so the kernel never points at a device that is
        // going away.
        Kernel::GetInstance()->pINPDevice = nullptr;
        SDLWindowFixture::TearDown();
    }
};

TEST_F(HUDInputWheelTest, TheWheelIsSeenForOnePassAndScrollsAFocusedListThatTakesIt) {
    TreeFixture f;
    HUDElement* list = f.pTree->CreateElement(HUDElement::kTypeList, nullptr);
    list->iFlags |= HUDElement::kFlagActive | HUDElement::kFlagFocusable;
    list->oSize = Vector2(0.25f, 0.25f);
    for (int i = 0; i < 16; ++i) list->ListAddItem(String("row"), nullptr);
    f.pTree->SetFocusedElement(list);
    // Sixteen rows of an eighth of the list each make content two lists tall, so one row is 0.125
    // / 2 = 0.0625 of the content.
    const float row = 0.125f / 2.0f;
    struct Step {
        const char* sName;
        int iWheel;
        bool bListTakesWheel;
        bool bKeyboard;
        s8 iSeen;
        float fPosition;
    };
    // The steps build on each other: positions add up, and neither the list's wheel flag nor the
    // disabled keyboard is ever set back.
    const Step steps[] = {
        {"down, the list does not take the wheel", -1, false, true, -1, 0.0f},
        {"down", -1, true, true, -1, row},
        {"seen for one pass only", 0, true, true, 0, row},
        {"down again", -1, true, true, -1, 2.0f * row},
        {"up", 1, true, true, 1, row},
        {"up without the keyboard", 1, true, false, 1, row},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sName);
        if (step.bListTakesWheel) list->iTypeFlags |= HUDElement::kListFlagMouseWheel;
        if (!step.bKeyboard) oDevice.DisableKeyboardHandling();
        // A step with wheel 0 pushes no event, so the device's own update has to bring the value
        // back to 0.
        if (step.iWheel) PushWheel(0, step.iWheel);
        oDevice.Update();
        f.pTree->UpdateFromInput();
        EXPECT_EQ(f.pTree->iMouseWheel, step.iSeen);
        EXPECT_FLOAT_EQ(list->ListGetVScrollPos(), step.fPosition);
    }
}

}  // namespace
