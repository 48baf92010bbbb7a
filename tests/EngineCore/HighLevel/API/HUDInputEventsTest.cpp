// The HUD's input pass as AI messages: the automatic mapping to every model of the local user, and bindings to
// one model of the user, its main object or its main camera.

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "HUDPackageTestSupport.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

namespace HUDInputEventsTest {

using namespace Veltane::EngineCore;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks which Lua handlers hear about input and with what numbers. A test writes state into the
// HUDTree or the input device, runs the whole pass or its mapping step, then steps the harness so
// that the messages sent reach the handlers. These call probe, and the recorded lines are compared
// as text, so order, count and number format all matter. Fixture builds the world and its models.
// VirtualPad supplies SDL and a game controller for the last test, and has to outlive the fixture
// that uses it.
const char* const kAllHandlers[] = {
    "onMouseMove",       "onMouseButtonDown",  "onMouseButtonUp",   "onMouseWheel",          "onKeyboardKeyDown",
    "onKeyboardKeyUp",   "onJoypadStickMove",  "onJoypadMove",      "onJoypadIRMove",        "onJoypadButtonDown",
    "onJoypadButtonUp",  "onTouchSequenceBegin", "onTouchSequenceChange", "onTouchSequenceEnd",
};

// The script world with two more models on the local user, "Pad" and "Game/Walker", whose every input handler
// probes its model's Lua name, the handler and the numbers it was given; and "Custom", whose handlers of those
// names are custom ones.
class Fixture {
public:
    // Models go in before the first pass, so whatever that pass sends already reaches them. The
    // step delivers it and the discarded Probes() call empties the record, which leaves each test
    // starting with no lines.
    Fixture() {
        pPad = AddModel("Pad", false);
        pWalker = AddModel("Game/Walker", false);
        AddModel("Custom", true);
        // The pass samples the device once before the test's changes, so that they are changes.
        Tree().UpdateFromInput();
        oWorld.oHarness.Step(0.0f);
        oWorld.Probes();
    }

    // Gives the model one script per name in kAllHandlers, then adds it to the local user's AI
    // controller. The probe line starts with the Lua name, not the full name: "Game/Walker"
    // reports as 'Walker'.
    AIModel* AddModel(const char* name, bool custom) {
        AIModel* model = oModels.Model(name);
        const std::string lua = AIStackTest::Models::LuaName(model);
        for (const char* handler : kAllHandlers) {
            AIStackTest::Models::HandlerScript(
                model, handler,
                AIStackTest::Models::Member(model, std::string("_Handler_") + handler,
                                            "function " + lua + "." + handler + "(...) probe('" + lua + "', '" +
                                                handler + "', ...) end"));
            // The custom handlers keep the same probing script and differ just by this flag, so a
            // message wrongly delivered to them would show up as a 'Custom' line.
            if (custom) {
                u32 index = 0;
                model->aHandlers.SearchIndex(String(handler), index);
                model->aHandlers.GetValueAt(index).SetAsCustom(true);
            }
        }
        oWorld.oHarness.pLocalUser->GetAIController()->AddAIInstance(model);
        return model;
    }
    HUDTree& Tree() { return oWorld.Mine(); }
    // Runs the mapping step on the state the test wrote and delivers what it sent.
    std::vector<std::string> MapAndDeliver() {
        // Runs the mapping alone, without sampling the device, so the flags and positions a test
        // wrote are still there when the messages are built.
        Tree().UpdateFromInput_Mapping();
        oWorld.oHarness.Step(0.0f);
        return oWorld.Probes();
    }
    // Takes plain numbers so that a table can also hold values that name nothing. The tests use
    // destination 255 for the local user's models, 1 for the main object, 0 for the main camera,
    // and 7 as one without a target.
    void Bind(u32 type, u32 filter, u32 destination, const char* model) {
        Tree().ForwardInputEvent(static_cast<HUDTree::InputEventType>(type), filter, destination, String(model));
    }
    // Clears every change flag of the pass.
    void ClearChanges() {
        // Positions, axes and touches keep their values; a test that expects certain numbers sets
        // them itself.
        HUDTree& tree = Tree();
        tree.bCursorMoved = tree.bLeftButtonPressed = tree.bLeftButtonReleased = 0;
        tree.bRightButtonPressed = tree.bRightButtonReleased = tree.bMiddleButtonPressed = tree.bMiddleButtonReleased = 0;
        tree.iMouseWheel = 0;
        for (u32 j = 0; j < HUDTree::kJoypadCount; ++j) {
            tree.aJoypadStickLMoved[j] = tree.aJoypadStickRMoved[j] = 0;
            tree.aJoypadPart0AxesMoved[j] = tree.aJoypadPart1AxesMoved[j] = tree.aJoypadIRPointsMoved[j] = 0;
            // Buttons have no change flags here: down and up come from comparing the current bits
            // with the last ones, so both words must be zeroed or a leftover bit would read as a
            // press or a release.
            tree.aJoypadButtons[j] = tree.aLastJoypadButtons[j] = 0;
        }
        for (u32 w = 0; w < HUDTree::kKeyWordCount; ++w) tree.oKeysPressed[w] = tree.oKeysReleased[w] = 0;
        tree.bTouchSequenceBegan = tree.bTouchesChanged = tree.bTouchSequenceEnded = 0;
    }

    // Members are destroyed in reverse order of declaration, so oModels goes before the world.
    HUDPackageTest::World oWorld;
    AIStackTest::Models oModels;
    AIModel* pPad = nullptr;
    AIModel* pWalker = nullptr;
};

TEST(HUDInputEvents, AClickOnAButtonReachesEveryModelWithTheHandlerInThatFrame) {
    Fixture fixture;
    HUDPackageTest::World& world = fixture.oWorld;
    ASSERT_TRUE(world.Run("local b = hud.newComponent(me, hud.kComponentTypeButton) hud.setComponentPosition(b, 50, 50) "
                          "hud.setComponentSize(b, 40, 40)"));
    HUDTree& tree = fixture.Tree();
    // The ray runs from (1, 2, 3) to (1, 2, 7). Handlers get its origin and unit direction: (0, 0,
    // 4) becomes the 0, 0, 1 that ends each expected line.
    tree.oCursorRayOrigin = Vector3(1.0f, 2.0f, 3.0f);
    tree.oCursorRayEnd = Vector3(1.0f, 2.0f, 7.0f);
    world.oInput.vMousePos = Vector2(0.0f, 0.0f);
    world.oInput.iMouseButtons = INPDevice::kMouseButtonLeft;
    tree.UpdateFromInput();
    EXPECT_EQ(tree.pUnderCursorElement, tree.aRootElements[0]) << "the click hit the HUD's button";
    world.oHarness.Step(0.0f);
    EXPECT_THAT(world.Probes(), ElementsAre("'Pad', 'onMouseButtonDown', 0, 0, 0, 1, 2, 3, 0, 0, 1",
                                            "'Walker', 'onMouseButtonDown', 0, 0, 0, 1, 2, 3, 0, 0, 1"));
    // Cursor and ray stay as they were, so the release carries the same numbers as the press. Both
    // lines also show that a HUD button under the cursor doesn't keep the click from the models.
    world.oInput.iMouseButtons = 0;
    tree.UpdateFromInput();
    world.oHarness.Step(0.0f);
    EXPECT_THAT(world.Probes(), ElementsAre("'Pad', 'onMouseButtonUp', 0, 0, 0, 1, 2, 3, 0, 0, 1",
                                            "'Walker', 'onMouseButtonUp', 0, 0, 0, 1, 2, 3, 0, 0, 1"));
}

TEST(HUDInputEvents, OnePassWithEveryChangeSendsInOrder) {
    Fixture fixture;
    fixture.pWalker->RemoveHandler(String("onMouseMove"));  // one model only, so each message reads once
    HUDTree& tree = fixture.Tree();
    fixture.ClearChanges();
    tree.bCursorMoved = 1;
    // onMouseMove carries the new position and then the change since the last one: 0.5 - 0.25 =
    // 0.25 and 0.25 - 0.5 = -0.25.
    tree.oLastCursorPosition = Vector2(0.25f, 0.5f);
    tree.oCursorPosition = Vector2(0.5f, 0.25f);
    tree.oCursorRayOrigin = Vector3(1.0f, 1.0f, 1.0f);
    tree.oCursorRayEnd = Vector3(1.0f, 1.0f, 1.0f);  // no length: no direction
    tree.bRightButtonPressed = 1;
    // Handlers get the direction of the wheel, not the amount: -3 arrives as -1.
    tree.iMouseWheel = -3;
    // Joypad 1 is changed as well as joypad 0 to fix the order between pads: its stick message is
    // expected after joypad 0's button messages.
    tree.aJoypadStickRMoved[1] = 1;
    tree.aJoypadStickR[1] = Vector2(0.5f, -0.5f);
    tree.aJoypadPart0AxesMoved[0] = 1;
    tree.aJoypadPart0Axes[0] = Vector3(0.0f, 0.0f, 1.0f);
    tree.aJoypadIRPointsMoved[0] = 1;
    for (u32 p = 0; p < HUDTree::kJoypadIRPointCount; ++p) tree.aJoypadIRPoints[0][p] = Vector3(0.5f * p, -0.5f, -1.0f);
    // Bit 3 is set now and wasn't before, so button 3 goes down; bit 15 was set before and isn't
    // now, so button 15 goes up.
    tree.aJoypadButtons[0] = 1u << 3;
    tree.aLastJoypadButtons[0] = 1u << 15;
    // A key is a bit in 32-bit words: word 1, bit 4 is 1 * 32 + 4 = 36.
    tree.oKeysPressed[1] = 1u << 4;    // key 36
    tree.oKeysReleased[0] = 1u << 0;   // key 0
    // The end flag by itself is expected to give two messages, a change carrying the touches and
    // then the end, although bTouchesChanged stays 0.
    tree.bTouchSequenceEnded = 1;
    tree.aTouches[0] = INPDevice::Touch{0, 0, 0.25f, 0.75f};
    // With Pad's handler gone, the release of key 0 can be heard by Walker alone, which the last
    // check looks for.
    fixture.pPad->RemoveHandler(String("onKeyboardKeyUp"));
    const std::vector<std::string> probes = fixture.MapAndDeliver();
    std::vector<std::string> padProbes;
    // Keeps Pad's lines and cuts the 7 characters of "'Pad', " from the front, so "'Pad',
    // 'onMouseWheel', -1" becomes "'onMouseWheel', -1".
    for (const std::string& line : probes)
        if (line.rfind("'Pad'", 0) == 0) padProbes.push_back(line.substr(7));
    EXPECT_THAT(padProbes,
                ElementsAre("'onMouseMove', 0.5, 0.25, 0.25, -0.25, 1, 1, 1, 0, 0, 0",
                            "'onMouseButtonDown', 1, 0.5, 0.25, 1, 1, 1, 0, 0, 0",
                            "'onMouseWheel', -1",
                            "'onJoypadMove', 0, 0, 0, 0, 1",
                            "'onJoypadIRMove', 0, 0, 0, -0.5, -1, 0.5, -0.5, -1, 1, -0.5, -1, 1.5, -0.5, -1",
                            "'onJoypadButtonDown', 0, 3",
                            "'onJoypadButtonUp', 0, 15",
                            "'onJoypadStickMove', 1, 1, 0.5, -0.5",
                            "'onKeyboardKeyDown', 36",
                            "'onTouchSequenceChange', 0, 0.25, 0.75, 0, 0, 0, 0, 0, 0",
                            "'onTouchSequenceEnd'"));
    EXPECT_EQ(std::count(probes.begin(), probes.end(), std::string("'Walker', 'onKeyboardKeyUp', 0")), 1);
}

TEST(HUDInputEvents, BindingsSendOnlyTheBoundEventToTheNamedModel) {
    Fixture fixture;
    HUDTree& tree = fixture.Tree();
    Object* body = ObjectTest::NewObject(0);
    fixture.oWorld.oHarness.pLocalUser->SetMainObject(body);
    const u32 kUser = 255;
    // Every case runs on the same state: left and right mouse buttons pressed, joypad 0's right
    // stick moved and its button 3 down, key 36 pressed, key 44 released. What differs is the
    // bindings, so an empty expectation means that none of them matched or reached a handler. In
    // the first case the binding matches nothing, yet its presence is enough to silence the
    // automatic click messages.
    const struct {
        const char* pName;
        std::vector<std::vector<u32>> aBindings;  // type, filter, destination; the model is the case's
        const char* pModel;
        std::vector<std::string> aExpected;
    } kCases[] = {
        {"a binding stops the automatic messages", {{0, 0, kUser}}, "Pad", {}},
        {"left button only, button 0 whatever the filter", {{1, 2, kUser}}, "Pad",
         {"'Pad', 'onMouseButtonDown', 0, 0, 0, 0, 0, 0, 0, 0, 0"}},
        {"stick filter 2 names no stick", {{6, 2, kUser}}, "Pad", {}},
        {"stick filter 1 is the right stick", {{6, 1, kUser}}, "Pad", {"'Pad', 'onJoypadStickMove', 0, 1, 0, 0"}},
        {"destination 7 is no target", {{1, 0, 7}}, "Pad", {}},
        {"a main object without AI controller", {{1, 0, 1}}, "Pad", {}},
        {"no main camera", {{1, 0, 0}}, "Pad", {}},
        {"the Lua name", {{1, 0, kUser}}, "Walker", {"'Walker', 'onMouseButtonDown', 0, 0, 0, 0, 0, 0, 0, 0, 0"}},
        {"the full name is not the Lua name", {{1, 0, kUser}}, "Game/Walker", {}},
        {"two equal bindings send two", {{4, 36, kUser}, {4, 36, kUser}}, "Pad",
         {"'Pad', 'onKeyboardKeyDown', 36", "'Pad', 'onKeyboardKeyDown', 36"}},
        {"a key filter beyond the key sets", {{4, 300, kUser}, {5, 256, kUser}}, "Pad", {}},
        {"joypad button 3 went down", {{7, 3, kUser}, {8, 3, kUser}, {7, 16, kUser}}, "Pad",
         {"'Pad', 'onJoypadButtonDown', 0, 3"}},
        {"a custom handler hears nothing", {{1, 0, kUser}}, "Custom", {}},
    };
    for (const auto& c : kCases) {
        // Bindings last until removed; those of an earlier case would otherwise send their
        // messages in this one too.
        tree.aInputBindings.RemoveAll(false);
        fixture.ClearChanges();
        tree.bCursorMoved = 0;
        tree.bLeftButtonPressed = 1;
        tree.bRightButtonPressed = 1;
        tree.aJoypadStickRMoved[0] = 1;
        tree.aJoypadButtons[0] = 1u << 3;
        tree.oKeysPressed[1] = 1u << 4;    // key 36
        // Key 300 is word 9, bit 12. With 256 keys in 8 words per set, word 9 counted from the
        // pressed set falls on word 1 of the released set, whose bit 12 is 32 + 12 = 44. Setting
        // it makes an unchecked filter produce a message.
        tree.oKeysReleased[1] = 1u << 12;  // key 44: where key 300 would be read past the pressed set
        tree.oCursorPosition = Vector2(0.0f, 0.0f);
        tree.oCursorRayOrigin = tree.oCursorRayEnd = Vector3(0.0f, 0.0f, 0.0f);
        for (const std::vector<u32>& b : c.aBindings) fixture.Bind(b[0], b[1], b[2], c.pModel);
        // Compares the lines of all models, so a message to a model the binding doesn't name fails
        // the case as well.
        EXPECT_EQ(fixture.MapAndDeliver(), c.aExpected) << c.pName;
    }
    // The user lets go of the body before the test gives up its own reference.
    fixture.oWorld.oHarness.pLocalUser->SetMainObject(nullptr);
    body->Release();
}

TEST(HUDInputEvents, WithoutAGameNothingIsSent) {
    Fixture fixture;
    fixture.ClearChanges();
    fixture.Tree().bLeftButtonPressed = 1;
    Kernel* kernel = Kernel::GetInstance();
    Game* game = kernel->pCurrentGame;
    kernel->pCurrentGame = nullptr;
    // Runs once without bindings, for the automatic messages, and once more after Bind, for the
    // bound ones.
    fixture.Tree().UpdateFromInput_Mapping();
    fixture.Bind(1, 0, 255, "Pad");
    fixture.Tree().UpdateFromInput_Mapping();
    // The game is back before the step, so a message sent in spite of its absence would still be
    // delivered and seen.
    kernel->pCurrentGame = game;
    fixture.oWorld.oHarness.Step(0.0f);
    EXPECT_THAT(fixture.oWorld.Probes(), IsEmpty());
}

TEST(HUDInputEvents, TheRayHasADirectionAboveASquaredLengthOf1e10) {
    Fixture fixture;
    fixture.pWalker->RemoveHandler(String("onMouseMove"));
    HUDTree& tree = fixture.Tree();
    // The first two lengths lie on either side of the limit: 2e-5 squared is 4e-10 and gives a
    // direction, 0.9e-5 squared is 8.1e-11 and gives zeros, as does a ray of no length.
    const struct {
        float fLength;
        const char* pDirection;
    } kCases[] = {{2e-5f, "0, 0, 1"}, {0.9e-5f, "0, 0, 0"}, {0.0f, "0, 0, 0"}};
    for (const auto& c : kCases) {
        fixture.ClearChanges();
        tree.bCursorMoved = 1;
        // Equal positions make the reported movement 0, 0, so the expected lines differ in the
        // direction alone.
        tree.oCursorPosition = tree.oLastCursorPosition = Vector2(0.0f, 0.0f);
        tree.oCursorRayOrigin = Vector3(0.0f, 0.0f, 0.0f);
        tree.oCursorRayEnd = Vector3(0.0f, 0.0f, c.fLength);
        EXPECT_THAT(fixture.MapAndDeliver(),
                    ElementsAre(std::string("'Pad', 'onMouseMove', 0, 0, 0, 0, 0, 0, 0, ") + c.pDirection))
            << "length " << c.fLength;
    }
}

// The player's own device in a window of SDL's dummy video driver, reading a game controller on SDL's virtual
// joystick: SDL and the window are set up before the script world and put away after it.
class VirtualPad {
public:
    VirtualPad() {
        const char* driver = SDL_getenv("SDL_VIDEODRIVER");
        bHadDriver = driver != nullptr;
        // Copied before the variable is overwritten, because the pointer from SDL_getenv may not
        // survive that.
        if (driver) sDriver = driver;
        // Must precede SDL_Init, which picks the video driver.
        SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
        EXPECT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        pWindow = SDL_CreateWindow("pad", 0, 0, 200, 100, SDL_WINDOW_SHOWN);
        EXPECT_NE(pWindow, nullptr) << SDL_GetError();
        // Six axes, sixteen buttons and no hats. The result is a device index, negative on
        // failure; opening it gives the handle through which the test moves the stick and presses
        // buttons.
        iIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 16, 0);
        EXPECT_GE(iIndex, 0) << SDL_GetError();
        pJoystick = SDL_JoystickOpen(iIndex);
        EXPECT_NE(pJoystick, nullptr) << SDL_GetError();
    }
    // The pad and the window go before SDL_Quit, and the environment is restored last, with the
    // variable removed if it wasn't set before, so later tests find it unchanged.
    ~VirtualPad() {
        Unplug();
        if (pWindow) SDL_DestroyWindow(pWindow);
        SDL_Quit();
        if (bHadDriver)
            setenv("SDL_VIDEODRIVER", sDriver.c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
    }
    // Gives the window to the device, with the focus, and binds the pad.
    void Bind(INPDevice& input) {
        input.SetWindow(pWindow);
        input.SetWindowRect(0, 0, 200, 100);
        SDL_Event event;
        std::memset(&event, 0, sizeof(event));
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(pWindow);
        event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        // SDL_PushEvent calls event watches at once, so a watch sees the focus change although the
        // queue is emptied right after. The flush also drops events left from creating the window
        // and the pad.
        SDL_PushEvent(&event);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        EXPECT_TRUE(input.EnableJoypadHandling());
    }
    // The null check lets the destructor call this again after a test has already pulled the pad.
    void Unplug() {
        if (!pJoystick) return;
        SDL_JoystickClose(pJoystick);
        pJoystick = nullptr;
        SDL_JoystickDetachVirtual(iIndex);
    }

    SDL_Window* pWindow = nullptr;
    SDL_Joystick* pJoystick = nullptr;
    int iIndex = -1;
    bool bHadDriver = false;
    std::string sDriver;
};

// A pad pulled out while a button is held and a stick pushed: the scripts see the button go up and the stick come
// back once, and after that nothing, frame after frame.
TEST(HUDInputEvents, APadUnpluggedLetsItsButtonsGoAndItsSticksRestOnce) {
    // Declared outside the inner block so that the fixture and its input device are gone before
    // SDL shuts down.
    VirtualPad pad;
    {
        Fixture fixture;
        INPDevice& input = fixture.oWorld.oInput;
        pad.Bind(input);
        // One frame in its required order: the device reads the pad, the tree samples the device
        // and sends, and the step delivers. Returns Pad's lines without the model name.
        const auto frame = [&]() {
            input.Update();
            fixture.Tree().UpdateFromInput();
            fixture.oWorld.oHarness.Step(0.0f);
            std::vector<std::string> pad;
            for (const std::string& line : fixture.oWorld.Probes())
                if (line.rfind("'Pad'", 0) == 0) pad.push_back(line.substr(7));
            return pad;
        };
        // The pad's first readings, and the moves of its motion axes and infrared points from the tree's own
        // starting values a pass later.
        frame();
        frame();
        // 126/128 of the way right: the stick's raw value in steps of 256.
        SDL_JoystickSetVirtualAxis(pad.pJoystick, SDL_CONTROLLER_AXIS_LEFTX, 126 * 256);
        SDL_JoystickSetVirtualButton(pad.pJoystick, 3, SDL_PRESSED);
        EXPECT_THAT(frame(), ElementsAre("'onJoypadButtonDown', 0, 3"));
        // 126 * 256 = 32256, and 32256 / 32768 = 0.984375. The text comparison tells -0 from 0, so
        // the y value here differs from the one expected after unplugging.
        EXPECT_THAT(frame(), ElementsAre("'onJoypadStickMove', 0, 0, 0.984375, -0")) << "a move shows a pass later";
        EXPECT_THAT(frame(), IsEmpty()) << "held";
        pad.Unplug();
        std::vector<std::string> after;
        // Lines from five frames are gathered into one list, so a release or a stick return
        // repeated in a later frame would fail the check.
        for (int k = 0; k < 5; ++k)
            for (const std::string& line : frame()) after.push_back(line);
        EXPECT_THAT(after, ElementsAre("'onJoypadButtonUp', 0, 3", "'onJoypadStickMove', 0, 0, 0, 0"));
        EXPECT_EQ(input.oJoypad0_ButtonStates, 0u) << "the device keeps nothing of the pad";
        EXPECT_EQ(input.GetJoypadStickAxis(0, 0), Vector2(0.0f, 0.0f));
        // Takes the window from the device while it still exists; pad destroys it after this
        // block.
        input.SetWindow(nullptr);
    }
}

}  // namespace HUDInputEventsTest
