/*
 * Builds HUD templates in code, sends them through their own save and load, and checks the live
 * objects a HUDTree makes from them. Elements, actions and timers are found by a tag made of the
 * instance name, a dot and their own tag. The text commands of an action are checked by compiling
 * the same commands by hand and comparing the bytes. TemplateFiles must exist before a template is
 * saved or loaded, because it gives the kernel its work path and resource factory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace {

using namespace HUDTest;

// A work folder and a resource factory in the kernel, so that templates go through their own saver and loader.
class TemplateFiles {
public:
    TemplateFiles() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetWorkPath(String((oFolder.Path() + "/").c_str()));
        kernel->pResourceFactory = &oFactory;
        ResourceTestSupport::WriteFile(oFolder / "Resources/HUD/.keep", "");
    }
    // Runs before the members are destroyed, so the kernel does not keep a pointer to a factory
    // that is gone.
    ~TemplateFiles() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = nullptr;
        kernel->SetWorkPath(String());
    }
    // Saves the template, releases it and returns it read back from its file (null when that fails).
    static HUDTemplate* SaveAndLoad(HUDTemplate* built) {
        // The name is taken before the release, which may destroy the template. The caller's
        // reference is used up whether or not the save succeeds, so the old pointer must not be
        // used after the call; a result that is not null is a new reference the caller must
        // release.
        const String name = built->GetName();
        const bool saved = built->Save();
        built->Release();
        HUDTemplate* loaded = nullptr;
        if (!saved || !HUDTemplate::Create(loaded)) return nullptr;
        // Load gets no path, so the name has to be set first for it to find the file just saved.
        loaded->SetName(name);
        if (loaded->Load()) return loaded;
        loaded->Release();
        return nullptr;
    }
    static HUDTemplate* New(const char* name) {
        HUDTemplate* hud = nullptr;
        HUDTemplate::Create(hud);
        hud->SetName(String(name));
        return hud;
    }

    ResourceTestSupport::TempFolder oFolder;
    ResourceFactory oFactory;
};

// Longer than the 1023 characters that a compiled text argument keeps, so that the cut is tested.
const std::string kLongText(1500, 'x');

// A panel holding a button and a label, a slider whose minimum passes its maximum, an action run by the button that
// hides it and labels the label with a long text, an initial action, and a timer of 250 ms.
HUDTemplate* MenuTemplate() {
    HUDTemplate* hud = TemplateFiles::New("menu");
    HUDTemplate::ElementDesc* panel = hud->CreateElement(String("panel"), HUDElement::kTypeContainer);
    panel->iFlags = 0x03;
    panel->iOpacity = 255;
    HUDTemplate::ElementDesc* button = hud->CreateElement(String("button"), HUDElement::kTypeButton);
    button->oParentTag = "panel";
    button->iFlags = 0x03;
    button->iOpacity = 255;
    button->oButtonOnClickAction = "click";
    button->oButton.oText = "Play";
    HUDTemplate::ElementDesc* label = hud->CreateElement(String("label"), HUDElement::kTypeLabel);
    // No element has this tag, so the label must end up at the top level instead of being lost.
    label->oParentTag = "nowhere";
    HUDTemplate::ElementDesc* slider = hud->CreateElement(String("slider"), HUDElement::kTypeSlider);
    slider->iSliderMin = 10;
    slider->iSliderMax = 5;
    slider->iSliderValue = 7;
    HUDTemplate::ActionDesc* click = hud->CreateAction(String("click"));
    // A command is its code in angle brackets, then for each argument a head with type and length,
    // followed by that many bytes. Here code 4 has a type 4 argument of 6 bytes, "button", and a
    // type 3 argument of 1 byte, "0"; it compiles to hiding the button.
    click->aCommands.Add(String("<4><4,6>button<3,1>0"));
    // The 1500 in the head must match the length of kLongText, or the text no longer parses.
    click->aCommands.Add(String(("<29><4,5>label<2,1500>" + kLongText).c_str()));
    HUDTemplate::ActionDesc* init = hud->CreateAction(String("init"));
    init->aCommands.Add(String("<9><4,6>button<1,2>42"));
    HUDTemplate::TimerDesc* timer = hud->CreateTimer(String("tick"));
    timer->iPeriod = 250;
    timer->oTickAction = "click";
    hud->oInitialAction = "init";
    return hud;
}

// Copies the compiled bytes so that two actions can be compared whole. Element handles are among
// the bytes, so both actions must refer to the same live objects.
std::vector<u8> Code(const HUDAction* action) {
    const u8* data = action->oCommandBuffer.GetData();
    return std::vector<u8>(data, data + action->oCommandBuffer.GetSize());
}

// The table gives a pointer to its stored pointer, or null for an unknown tag; both cases become a
// plain object pointer or null.
template <class T>
T* Tagged(const HUDTagTable<T*>& table, const char* tag) {
    T* const* object = table.Get(String(tag));
    return object ? *object : nullptr;
}

TEST(HUDTemplateInstance, ASavedTemplateBecomesATaggedLinkedAndCompiledInstance) {
    TemplateFiles files;
    HUDTemplate* hud = TemplateFiles::SaveAndLoad(MenuTemplate());
    ASSERT_NE(hud, nullptr);
    TreeFixture f;
    HUDTree* tree = f.pTree;
    ASSERT_TRUE(tree->InstanciateTemplate(hud, "m"));

    HUDElement* panel = Tagged(tree->oTaggedElements, "m.panel");
    HUDElement* button = Tagged(tree->oTaggedElements, "m.button");
    HUDElement* label = Tagged(tree->oTaggedElements, "m.label");
    HUDElement* slider = Tagged(tree->oTaggedElements, "m.slider");
    HUDAction* click = tree->GetActionFromTag("m.click");
    HUDAction* init = tree->GetActionFromTag("m.init");
    HUDTimer* timer = Tagged(tree->oTaggedTimers, "m.tick");
    ASSERT_TRUE(panel && button && label && slider && click && init && timer);
    EXPECT_EQ(button->pParent, panel);
    EXPECT_EQ(label->pParent, nullptr) << "a missing container leaves the element at the top level";
    EXPECT_EQ(button->pPrimaryAction, click);
    EXPECT_STREQ(button->oText.CStr(), "Play");
    EXPECT_EQ(timer->pOnTickAction, click);
    // The template holds 250 milliseconds, the timer holds seconds.
    EXPECT_FLOAT_EQ(timer->fTickTime, 0.25f);
    EXPECT_EQ(slider->iSliderMin, 10);
    EXPECT_EQ(slider->iSliderMax, 5);
    // The minimum 10 lies above the maximum 5. The value 7 is raised to the minimum, which wins
    // although the result passes the maximum.
    EXPECT_EQ(slider->iSliderValue, 10);

    HUDAction byHand;
    byHand.BeginCommand(HUDAction::kCommandTypeSetVisible);
    byHand.PushCommandArgument(static_cast<const void*>(button));
    byHand.PushCommandArgument(false);
    byHand.EndCommand();
    byHand.BeginCommand(HUDAction::kCommandTypeSetLabelText);
    byHand.PushCommandArgument(static_cast<const void*>(label));
    // Only the first 1023 of the 1500 characters reach the compiled command.
    byHand.PushCommandArgument(kLongText.substr(0, 1023).c_str());
    byHand.EndCommand();
    EXPECT_EQ(Code(click), Code(&byHand));

    // The initial action is called now and runs from the next frame.
    EXPECT_TRUE(init->IsRunning());
    // The button still has the opacity from the template; the command that sets 42 takes effect in
    // the frame run below.
    EXPECT_EQ(button->iOpacity, 255);
    tree->RunOneFrame(0.01f);
    EXPECT_EQ(button->iOpacity, 42);

    // Names resolve inside their own instance.
    ASSERT_TRUE(tree->InstanciateTemplate(hud, "n"));
    HUDAction* otherClick = tree->GetActionFromTag("n.click");
    HUDElement* otherButton = Tagged(tree->oTaggedElements, "n.button");
    ASSERT_TRUE(otherClick && otherButton);
    void* handle = nullptr;
    // Skips the one byte that comes before the first argument, the element handle. It must be the
    // button of "n", not the one of "m".
    otherClick->oCommandBuffer.SetReadCursor(1);
    handle = otherClick->CommandRead_Pointer();
    EXPECT_EQ(handle, otherButton);

    // A second instance under a used name warns for each object and adds no code to the first one's actions.
    {
        LogRecorder log;
        ASSERT_TRUE(tree->InstanciateTemplate(hud, "m"));
        // One warning for each object: 4 elements, 2 actions and 1 timer.
        EXPECT_EQ(log.Lines().size(), 7u);
        EXPECT_NE(std::find(log.Lines().begin(), log.Lines().end(),
                            "W Could not create component : tag 'm.button' already in use"),
                  log.Lines().end());
    }
    EXPECT_EQ(Code(click), Code(&byHand));

    // Destroying "m" takes "m.sub" with it, and leaves "n" and "mx" alone.
    ASSERT_TRUE(tree->InstanciateTemplate(hud, "m.sub"));
    ASSERT_TRUE(tree->InstanciateTemplate(hud, "mx"));
    const u32 perInstance = 4;
    // The instances are "m", "n", "m.sub" and "mx", with 4 elements each, so 16. The second
    // attempt under "m" added none.
    ASSERT_EQ(tree->oElements.GetCount(), 4 * perInstance);
    tree->DestroyTemplateInstance("m");
    // "n" and "mx" remain, which leaves 8 elements, 4 actions and 2 timers. "mx" starts with the
    // same letter but has no dot after it, so it does not belong to "m".
    EXPECT_EQ(tree->oElements.GetCount(), 2 * perInstance);
    EXPECT_EQ(tree->oActions.GetCount(), 4u);
    EXPECT_EQ(tree->oTimers.GetCount(), 2u);
    EXPECT_EQ(tree->GetActionFromTag("m.sub.click"), nullptr);
    EXPECT_NE(tree->GetActionFromTag("mx.click"), nullptr);
    // The tree's work lists must not still hold objects that were destroyed.
    EXPECT_EQ(tree->aWorkElements.GetCount() + tree->aWorkActions.GetCount() + tree->aWorkTimers.GetCount(), 0u);
    EXPECT_TRUE(tree->CheckValidity());
    EXPECT_FALSE(tree->InstanciateTemplate(nullptr, "x"));
    EXPECT_FALSE(tree->InstanciateTemplate(hud, nullptr));
    hud->Release();
}

// Each case is one bad command text between two good ones: the bad one is dropped whole with a warning that says
// why, and its neighbours are compiled as if it were not there.
TEST(HUDTemplateInstance, ACommandTextThatDoesNotParseIsDroppedWholeAndItsNeighboursCompile) {
    const std::string longName(5000, 'n');
    // In the row one byte past the end, the head asks for 7 bytes where "button" has 6. The last
    // row parses: its name fits no element, so the command is kept with a null handle.
    const struct {
        const char* sCase;
        std::string sText;
        const char* sReason;  // null: compiled
    } cases[] = {
        {"no head", "4><4,6>button", "no command head"},
        {"an unclosed head", "<4", "no command head"},
        {"a code past the last", "<300><4,6>button", "unknown command code"},
        {"code 0", "<0>", "unknown command code"},
        {"a negative length", "<4><4,-5>button", "argument length outside the text"},
        {"a length past the end", "<4><4,60>button", "argument length outside the text"},
        {"a length one byte past the end", "<4><4,7>button", "argument length outside the text"},
        {"an unclosed argument head", "<4><4,6", "bad argument head"},
        {"a number that is no number", "<9><4,6>button<1,3>abc", "argument does not parse"},
        {"a boolean that is no number", "<4><4,6>button<3,1>?", "argument does not parse"},
        {"a 5000-byte name is a null handle", "<9><4,5000>" + longName + "<1,1>1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        TemplateFiles files;
        HUDTemplate* hud = TemplateFiles::New("bad");
        HUDTemplate::ElementDesc* button = hud->CreateElement(String("button"), HUDElement::kTypeButton);
        button->iOpacity = 255;
        HUDTemplate::ActionDesc* action = hud->CreateAction(String("a"));
        // The good commands on both sides use different codes, so the comparison shows which one
        // is lost if the bad text disturbs its neighbours.
        action->aCommands.Add(String("<9><4,6>button<1,1>3"));
        action->aCommands.Add(String(c.sText.c_str()));
        action->aCommands.Add(String("<5><4,6>button<3,1>1"));
        hud = TemplateFiles::SaveAndLoad(hud);
        ASSERT_NE(hud, nullptr);
        TreeFixture f;
        // Starts after the save, the load and the tree setup, so it records only what the instance
        // creation and later steps log.
        LogRecorder log;
        f.pTree->InstanciateTemplate(hud, "i");
        HUDElement* element = Tagged(f.pTree->oTaggedElements, "i.button");
        HUDAction expected;
        expected.BeginCommand(HUDAction::kCommandTypeSetOpacity);
        expected.PushCommandArgument(static_cast<const void*>(element));
        // The text "3" is compiled as a float argument.
        expected.PushCommandArgument(3.0f);
        expected.EndCommand();
        // Only the long name adds a command between the two good ones; a dropped text adds no
        // bytes at all.
        if (!c.sReason) {
            expected.BeginCommand(HUDAction::kCommandTypeSetOpacity);
            expected.PushCommandArgument(static_cast<const void*>(nullptr));
            expected.PushCommandArgument(1.0f);
            expected.EndCommand();
        }
        expected.BeginCommand(HUDAction::kCommandTypeSetActive);
        expected.PushCommandArgument(static_cast<const void*>(element));
        expected.PushCommandArgument(true);
        expected.EndCommand();
        EXPECT_EQ(Code(f.pTree->GetActionFromTag("i.a")), Code(&expected));
        if (c.sReason) {
            // Exactly one line: the bad text warns once and the good ones stay silent.
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_NE(log.Lines()[0].find(c.sReason), std::string::npos) << log.Lines()[0];
        } else {
            EXPECT_TRUE(log.Lines().empty());
        }
        hud->Release();
    }
}

}  // namespace
