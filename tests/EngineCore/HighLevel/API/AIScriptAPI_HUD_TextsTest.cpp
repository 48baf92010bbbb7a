/*
 * Checks the Lua functions for the text, font, icon, action and checked state of labels, buttons,
 * check boxes and edit boxes. The first test runs a table in which each row sets up a new
 * component, runs one script and then compares the probes, the stored fields and whether the text
 * layout was marked stale. TextComponent makes that mark visible by lending the element a vertex
 * buffer and watching its used count. The second test keeps three components over several scripts,
 * because it follows the references and action slots that the setters leave behind, and ends by
 * resetting the HUD and comparing reference counts.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_HUD.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "tests/EngineCore/HighLevel/API/HUDPackageTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace HUDTextsTest {
namespace {

using namespace Veltane::EngineCore;
using HUDPackageTest::World;
using ::testing::ElementsAre;

// A component tagged "c" of the local user's HUD, whose text layout is a buffer of four used vertices, so that a
// setter that marks the layout stale shows it by the count going to 0.
class TextComponent {
public:
    // Creates the element first and then attaches the buffer by a plain pointer assignment, which
    // adds no reference. The buffer's single reference therefore stays with this object, and the
    // destructor has to detach it before the element goes.
    TextComponent(World& world, HUDElement::Type type) : rWorld(world) {
        pElement = world.Mine().CreateElement(type, "c");
        GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatC, GFXVertexBuffer::kUsageStatic, 4, pLayout);
        pElement->pTextGeometry = pLayout;
        // Any count above zero would do; it must be set because Marked() takes zero as the sign of
        // a stale layout.
        pLayout->SetUsedVertexCount(4);
    }
    ~TextComponent() {
        // Detached first so that destroying the element cannot touch a buffer it was only lent.
        // The release at the end then gives up the reference from Create.
        pElement->pTextGeometry = nullptr;
        rWorld.Mine().DestroyElement(pElement);
        pLayout->Release();
    }
    bool Marked() const { return pLayout->GetUsedVertexCount() == 0; }

    World& rWorld;
    HUDElement* pElement;
    // Filled in by Create through its last argument, and released in the destructor.
    GFXVertexBuffer* pLayout = nullptr;
};

// Runs `text` with c the component tagged "c"; returns the probes.
std::vector<std::string> RunOnC(World& world, const std::string& text) {
    // A script error is reported together with its text, and the probes are returned all the same
    // so the caller's comparison also shows how far it got.
    EXPECT_TRUE(world.Run("local c = hud.getComponent(me, 'c') " + text)) << text;
    return world.Probes();
}

// Rows come in pairs where that helps: the same setter is run once with a new value, which must
// mark the layout, and once with the value already held, which must not.
TEST(AIScriptAPI_HUD_Texts, TextPropertiesBelongToEveryKindAndMarkTheLayoutOnlyOnAChange) {
    World world;
    struct Case {
        const char* sWhat;
        HUDElement::Type eType;
        std::function<void(HUDElement&)> fSetUp;
        const char* sLua;
        // Null when the script probes nothing, in which case the probes are not compared.
        const char* sProbe;
        // Whether the script must leave the layout stale; a row fails on a needless mark as well
        // as on a missing one.
        bool bMarks;
        std::function<bool(HUDElement&)> fCheck;
    };
    const auto none = [](HUDElement&) {};
    const auto hello = [](HUDElement& e) { e.oText = "hello"; };
    // Several rows mix kinds on purpose, such as the button setter on a label, since the text
    // functions accept any component. Heights and spacings are percentages, so 50 is stored as 0.5
    // and 250 as 2.5. Settings held in a byte keep the low byte, 260 to 4, 257 to 1 and -1 to 255,
    // while the maximum length keeps 16 bits, 65536 to 0 and -1 to 65535. Passing me, which is no
    // component, gives the same failure results as nil.
    const Case cases[] = {
        {"the button setter on a label, read by the edit getter", HUDElement::kTypeLabel, none,
         "probe(hud.setButtonText(c, 'hello'), hud.getEditText(c))", "true, 'hello'", true,
         [](HUDElement& e) { return e.oText == String("hello"); }},
        {"the same text", HUDElement::kTypeLabel, hello, "probe(hud.setLabelText(c, 'hello'))", "true", false,
         [](HUDElement& e) { return e.oText == String("hello"); }},
        {"nil on an empty label", HUDElement::kTypeLabel, none, "probe(hud.setLabelText(c, nil), hud.getLabelText(c))",
         "true, ''", false, [](HUDElement& e) { return e.oText.IsEmpty(); }},
        {"check text", HUDElement::kTypeCheck, hello, "probe(hud.setCheckText(c, 'bye'))", "true", true,
         [](HUDElement& e) { return e.oText == String("bye"); }},
        {"edit text at the end", HUDElement::kTypeEdit, none, "probe(hud.setEditText(c, 'abc'))", "true", true,
         [](HUDElement& e) { return e.iEditCursorPos == 3; }},
        {"an edit text is kept to 65535 bytes", HUDElement::kTypeEdit, none,
         "probe(hud.setEditText(c, string.rep('a', 70000)), string.len(hud.getEditText(c)))", "true, 65535", true,
         [](HUDElement& e) { return e.iEditCursorPos == 65535; }},
        {"text height 50", HUDElement::kTypeEdit, [](HUDElement& e) { e.fTextHeight = 0.25f; },
         "probe(hud.setEditTextHeight(c, 50))", "true", true,
         [](HUDElement& e) { return e.fTextHeight == 0.5f; }},
        {"text height 50 again", HUDElement::kTypeEdit, [](HUDElement& e) { e.fTextHeight = 0.5f; },
         "probe(hud.setEditTextHeight(c, 50))", "true", false, [](HUDElement& e) { return e.fTextHeight == 0.5f; }},
        {"line spacing -10", HUDElement::kTypeLabel, none, "probe(hud.setLabelTextLineSpacing(c, -10))", "true", true,
         [](HUDElement& e) { return e.fTextLineSpacing == -10.0f * 0.01f; }},
        {"letter spacing on a button", HUDElement::kTypeButton, none, "probe(hud.setButtonTextLetterSpacing(c, 250))",
         "true", true, [](HUDElement& e) { return e.fTextLetterSpacing == 2.5f; }},
        {"alignment right and 260", HUDElement::kTypeLabel, none,
         "probe(hud.setLabelTextAlignment(c, hud.kAlignRight, 260))", "true", true,
         [](HUDElement& e) { return e.iTextAlignmentH == HUDElement::kAlignRight && e.iTextAlignmentV == 4; }},
        {"the same alignment", HUDElement::kTypeCheck, [](HUDElement& e) { e.iTextAlignmentH = 1; },
         "probe(hud.setCheckTextAlignment(c, 1, 0))", "true", false,
         [](HUDElement& e) { return e.iTextAlignmentH == 1 && e.iTextAlignmentV == 0; }},
        {"case -1", HUDElement::kTypeButton, none, "probe(hud.setButtonTextCase(c, -1))", "true", true,
         [](HUDElement& e) { return e.iTextCase == 255; }},
        {"encoding 257 on an edit box", HUDElement::kTypeEdit, none, "probe(hud.setEditTextEncoding(c, 257))", "true",
         true, [](HUDElement& e) { return e.iTextEncoding == HUDElement::kEncodingUTF8; }},
        {"direction on a label", HUDElement::kTypeLabel, none,
         "probe(hud.setLabelTextDirection(c, hud.kDirectionRightToLeft))", "true", true,
         [](HUDElement& e) { return e.iTextDirection == HUDElement::kDirectionRightToLeft; }},
        {"maximum length 65536", HUDElement::kTypeEdit, none, "probe(hud.setEditTextMaxLength(c, 65536))", "true",
         true, [](HUDElement& e) { return e.iEditMaxLength == 0; }},
        {"maximum length -1", HUDElement::kTypeEdit, none, "probe(hud.setEditTextMaxLength(c, -1))", "true", true,
         [](HUDElement& e) { return e.iEditMaxLength == 65535; }},
        {"maximum length 3 under six characters", HUDElement::kTypeEdit,
         [](HUDElement& e) { e.EditSetText(String("abcdef")); }, "probe(hud.setEditTextMaxLength(c, 3))", "true",
         true,
         [](HUDElement& e) {
             // Lowering the limit to 3 does not cut the six characters already there. It takes
             // effect on typing: the added 'x' is refused because the text is already past the
             // limit, so the text stays "abcdef".
             e.EditAddCharAfterCursor('x');
             return e.oText == String("abcdef");
         }},
        {"secure", HUDElement::kTypeEdit, none, "probe(hud.setEditSecure(c, true))", "true", true,
         [](HUDElement& e) { return (e.iTypeFlags & HUDElement::kEditFlagSecure) != 0; }},
        {"the check box's text height stores nothing", HUDElement::kTypeCheck, none,
         "probe(hud.setCheckTextHeight(c, 30))", "true", false, [](HUDElement& e) { return e.fTextHeight != 0.3f; }},
        {"the list's antialiasing switch on a label", HUDElement::kTypeLabel,
         [](HUDElement& e) { e.iFlags |= HUDElement::kFlagTextAntialiasing; },
         "probe(select('#', hud.enableListTextAntialiasing(c, false)))", "0", false,
         [](HUDElement& e) { return (e.iFlags & HUDElement::kFlagTextAntialiasing) == 0; }},
        {"antialiasing on", HUDElement::kTypeEdit, none, "hud.enableEditTextAntialiasing(c, 1)", nullptr, false,
         [](HUDElement& e) { return (e.iFlags & HUDElement::kFlagTextAntialiasing) != 0; }},
        {"nothing resolves", HUDElement::kTypeLabel, hello,
         "probe(hud.setLabelText(nil, 'x'), hud.getLabelText(me), hud.setEditTextHeight(me, 5), "
         "select('#', hud.setCheckState(nil, true)), select('#', hud.enableLabelTextAntialiasing(nil, true)))",
         "false, '', false, 0, 0", false, [](HUDElement& e) { return e.oText == String("hello"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sWhat);
        // Made inside the loop so that its destructor removes the element before the next row
        // creates another one with the tag "c".
        TextComponent component(world, c.eType);
        c.fSetUp(*component.pElement);
        // The set-up may itself go through a method that marks the layout, as a call to
        // EditSetText can. Restoring the count here makes sure that a mark seen later comes from
        // the script.
        component.pLayout->SetUsedVertexCount(4);
        const auto probes = RunOnC(world, c.sLua);
        if (c.sProbe) { EXPECT_THAT(probes, ElementsAre(c.sProbe)); }
        // Read before the check below, because a check may change the element itself, as the
        // maximum length row does by adding a character.
        EXPECT_EQ(component.Marked(), c.bMarks);
        EXPECT_TRUE(c.fCheck(*component.pElement));
    }
}

// Follows pointers and reference counts rather than the layout, so plain elements are enough and
// nothing is destroyed until the reset at the end.
TEST(AIScriptAPI_HUD_Texts, FontsAndIconsByNameActionsAndTheCheckedState) {
    World world;
    Resource* on = world.Register(Resource::kTypeTexture, "on");
    Resource* font = world.Register(Resource::kTypeFont, "serif");
    ASSERT_TRUE(on && font);
    // Taken before any component holds the resources, so later counts show just what the setters
    // added.
    const u32 onBaseline = on->GetRefCount(), fontBaseline = font->GetRefCount();
    HUDElement* check = world.Mine().CreateElement(HUDElement::kTypeCheck, "c");
    HUDElement* label = world.Mine().CreateElement(HUDElement::kTypeLabel, "l");
    HUDElement* button = world.Mine().CreateElement(HUDElement::kTypeButton, "b");

    // setCheckIcons succeeds when at least one of its two names is found: 'missing' with 'on'
    // gives true and fills the unchecked slot, while two unknown names give false. RunOnC supplies
    // c, and the script looks up the label for itself.
    EXPECT_THAT(RunOnC(world, "local l = hud.getComponent(me, 'l') "
                              "probe(hud.setCheckIcons(c, 'missing', 'on'), hud.setCheckIcons(c, 'missing', 'nope'), "
                              "hud.setCheckFont(c, 'serif'), hud.setCheckFont(c, 'sans')) "
                              "probe(hud.setLabelIcon(l, 'on'), hud.setLabelFont(l, 'serif'), hud.setLabelIcon(l, ''), "
                              "hud.setLabelFont(nil, 'serif'))"),
                ElementsAre("true, false, true, false", "true, true, false, false"));
    EXPECT_EQ(check->pImage, nullptr) << "a checked icon that was not found leaves the icon as it was";
    EXPECT_EQ(check->pUncheckedIcon, on);
    EXPECT_EQ(check->pFont, font) << "a font that was not found keeps the one held";
    EXPECT_EQ(label->pImage, on);
    EXPECT_EQ(label->pFont, font);
    // One reference belongs to the check box's unchecked icon and one to the label's image; the
    // failed calls must not have added any.
    EXPECT_EQ(on->GetRefCount(), onBaseline + 2);

    // Actions: a nil or stale action keeps the slot; the checked state runs no action.
    ASSERT_TRUE(world.Run("local b, c, a = hud.getComponent(me, 'b'), hud.getComponent(me, 'c'), hud.newAction(me, 'a') "
                          "probe(hud.setButtonOnClickAction(b, a), hud.setButtonOnClickAction(b, nil), "
                          "hud.setCheckOnCheckedAction(c, a), hud.setCheckOnUncheckedAction(c, a), "
                          "hud.setButtonOnClickedAction(nil, a), hud.setEditOnChangedAction(c, me)) "
                          "hud.setCheckState(c, true) hud.setCheckState(c, true) "
                          "probe(hud.getCheckState(c), hud.isActionRunning(me, 'a'), hud.getCheckState(b))"));
    EXPECT_THAT(world.Probes(), ElementsAre("true, false, true, true, false, false", "true, false, false"));
    // Get returns a pointer to the stored action pointer, or null when the tag is unknown, so it
    // is asserted before it is dereferenced twice over.
    HUDAction* const* action = world.Mine().oTaggedActions.Get(String("a"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(button->pPrimaryAction, *action) << "nil left the on-click action in place";
    EXPECT_EQ(button->pSecondaryAction, nullptr);
    // The check box uses its primary slot for checked and its secondary slot for unchecked, and
    // both may hold the same action.
    EXPECT_EQ(check->pPrimaryAction, *action);
    EXPECT_EQ(check->pSecondaryAction, *action);
    // Completes the round trip, since the state was left at true by the script before.
    ASSERT_TRUE(world.Run("local c = hud.getComponent(me, 'c') hud.setCheckState(c, false) probe(hud.getCheckState(c))"));
    EXPECT_THAT(world.Probes(), ElementsAre("false"));

    // Destroys the three components while the resources are still registered, so the counts can be
    // read after the references are given back.
    world.Mine().Reset();
    EXPECT_EQ(on->GetRefCount(), onBaseline) << "destruction gives back every reference the setters took";
    EXPECT_EQ(font->GetRefCount(), fontBaseline);
}

}  // namespace
}  // namespace HUDTextsTest
