#pragma once

#include "EngineCore/HighLevel/Game/Game.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace HUDTest {

// An input device in the kernel that the test drives through its own state (pointer, buttons, keys, queue), a game
// the kernel runs so that the mouse part of the pass runs, and a tree whose actions are named for the test.
class InputFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pINPDevice = &oDevice;
        oDevice.EnableKeyboardHandling();
        oDevice.EnableMouseHandling();
        oDevice.bMouseInsideWindow = true;
        pGame = new Game;
        kernel->pCurrentGame = pGame;
        pTree = new HUDTree;
    }
    void TearDown() override {
        pTree->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pCurrentGame = nullptr;
        kernel->pINPDevice = nullptr;
        pGame->Release();
    }

    // Runs one pass with the pointer at (x, y) and the left button down or up.
    void Pass(float x, float y, bool left) {
        oDevice.vMousePos = Vector2(x, y);
        if (left) {
            oDevice.iMouseButtons |= INPDevice::kMouseButtonLeft;
        } else {
            oDevice.iMouseButtons &= static_cast<u8>(~INPDevice::kMouseButtonLeft);
        }
        pTree->UpdateFromInput();
    }
    // Runs one pass with the pointer where it is.
    void Pass() { pTree->UpdateFromInput(); }
    // Holds a key down or lets it go.
    void Key(u8 key, bool down) { oDevice.ExternalSetKeyState(key, down); }
    // Queues a keyboard event.
    void Event(u16 character, u8 key, bool down) {
        const INPDevice::KeyboardEvent event = {character, key, static_cast<u8>(down ? 1 : 0)};
        oDevice.PushKeyboardEvent(&event);
    }

    // An element of the type that takes input, centred at (x, y) with the size (w, h), in viewport space.
    HUDElement* Element(HUDElement::Type type, float x, float y, float w, float h) {
        HUDElement* element = pTree->CreateElement(type, nullptr);
        element->iFlags |= HUDElement::kFlagActive | HUDElement::kFlagFocusable;
        element->oPosition = Vector2(x, y);
        element->oSize = Vector2(w, h);
        return element;
    }
    // An empty action known to the test by its name.
    HUDAction* Action(const char* name) {
        HUDAction* action = pTree->CreateAction(name);
        oNames[action] = name;
        return action;
    }
    // Returns the names of the actions called since the last look, in call order, and forgets them.
    std::vector<std::string> Called() {
        std::vector<std::string> names;
        for (u32 i = 0; i < pTree->aRunningActions.GetCount(); ++i) names.push_back(oNames[pTree->aRunningActions[i]]);
        pTree->aRunningActions.RemoveAll(false);
        return names;
    }

    INPDevice oDevice;
    Game* pGame = nullptr;
    HUDTree* pTree = nullptr;
    std::map<const HUDAction*, std::string> oNames;
};

using Calls = std::vector<std::string>;

}  // namespace HUDTest
