/*
 * Runs the HUD script package inside a test world with a local user, `me`, and a remote one,
 * `them`, and compares what scripts are told with what the HUD trees hold. A typical test creates
 * components by script, probes the results as text and then reads the element's fields from C++.
 * Components made by script go into the current user's tree, but a handle can reach an element of
 * another tree, which some tests use by exposing one as a global function. Tables of cases empty
 * the local tree before each row, so that its only component is the one just made.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_HUD.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "tests/EngineCore/HighLevel/API/HUDPackageTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace Veltane::EngineCore;
using HUDPackageTest::World;
using ::testing::ElementsAre;

namespace {

// Makes the global function `name` of the scripts answer a new handle on `component` (of any user's tree).
void ExposeForeignComponent(World& world, const char* name, HUDElement* component) {
    // The pointer travels as the closure's upvalue because a lambda must capture nothing to pass
    // as a C function for Lua. Lua does not own a light userdata, so the component has to live for
    // as long as scripts call the function.
    lua_State* state = world.oHarness.State();
    lua_pushlightuserdata(state, component);
    lua_pushcclosure(
        state,
        [](lua_State* s) {
            // Makes the handle at the time of the call, not when the function is registered.
            ScriptAPIConventions::PushHandle(s, AIStack::kHandleTypeHUDComponent, lua_touserdata(s, lua_upvalueindex(1)));
            return 1;
        },
        1);
    lua_setglobal(state, name);
}

// The only component of the local user's HUD.
HUDElement* OnlyHUDComponent(World& world) {
    // Null unless there is exactly one component, so a caller checks the result before using it;
    // an extra component left in the tree shows up as that null.
    return world.Mine().oElements.GetCount() == 1 ? world.Mine().oElements.GetValueAt(0) : nullptr;
}

// Pins the order of the function table by sampling rows, and then the constants by value. Scripts
// see only names, but the rows are addressed by index here, so an inserted row shifts the samples
// after it.
TEST(AIScriptAPI_HUD, RecordsByIndexAndConstantsByValue) {
    const AIScriptAPI_HUD& hud = oAIScriptAPI_HUD;
    ASSERT_EQ(hud.GetFunctionsCount(), 227u);
    ASSERT_EQ(hud.GetConstantsCount(), 166u);
    const struct {
        u32 iRow;
        const char* sName;
    } rows[] = {{0, "checkValidity"},     {3, "newComponent"},        {38, "setComponentPosition"},
                {72, "getComponentTag"},  {73, "setLabelText"},       {167, "enableListTextAntialiasing"},
                {203, "callAction"},      {205, "isActionRunning"},   {213, "setDefaultOnClickedAction"},
                {214, "setDefaultOnKeyUpAction"}, {226, "setComponentSizeUnits"}};
    for (const auto& row : rows) EXPECT_STREQ(hud.GetFunctionAt(row.iRow)->pName, row.sName) << row.iRow;
    // A set drops duplicates, so its size equals the number of rows only if all the names differ.
    std::set<std::string> names;
    for (u32 i = 0; i < hud.GetFunctionsCount(); ++i) {
        const ScriptAPIFunctionDesc* record = hud.GetFunctionAt(i);
        ASSERT_NE(record->pFunction, nullptr) << i;
        names.insert(record->pName);
        // The rows kept for old scripts and the unit selectors carry flag 1, as do the few the tools mark.
        const bool marked = i >= 212 || i == 82 || i == 127 || i == 147 || i == 168 || i == 171;
        // The flag is compared for every row, so a mark that is missing fails just like one too
        // many: all rows from 212 on carry it, and before them only the five listed ones.
        EXPECT_EQ(record->iFlag, marked ? 1u : 0u) << record->pName;
    }
    EXPECT_EQ(names.size(), 227u) << "every row has its own name";
    EXPECT_STREQ(hud.GetFunctionAt(216)->pArguments, "hUser, nRed, nGreen, nBlue, nAlpha");
    EXPECT_STREQ(hud.GetFunctionAt(225)->pHelp, "Not already available");
    EXPECT_STREQ(hud.GetFunctionAt(30)->pReturns, "nPosX, nPosY");
    // One function serves the four text antialiasing rows; a few record texts of the text, media and list rows.
    for (u32 row : {98u, 124u, 167u}) EXPECT_EQ(hud.GetFunctionAt(row)->pFunction, hud.GetFunctionAt(84)->pFunction);
    const struct {
        u32 iRow;
        const char *sReturns, *sArguments, *sHelp;
    } texts[] = {{112, "", "hComponent", "bChecked"},
                 {107, "", "hComponent, sCheckedIconName, sUncheckedIconName", ""},
                 {128, "nProgress", "hComponent", "Between 0 and 255."},
                 {130, "nCursor", "hComponent", "In ms."},
                 {147, "sIcon", "hComponent, nItem, nColumn", ""},
                 {172, "", "hComponent, nColumn, kHAlignment, kVAlignment", ""},
                 {194, "nRangeMin, nRangeMax", "hComponent", ""}};
    for (const auto& t : texts) {
        const ScriptAPIFunctionDesc* record = hud.GetFunctionAt(t.iRow);
        EXPECT_STREQ(record->pReturns, t.sReturns) << t.iRow;
        EXPECT_STREQ(record->pArguments, t.sArguments) << t.iRow;
        EXPECT_STREQ(record->pHelp, t.sHelp) << t.iRow;
    }
    // The same set is emptied and used again to show that the constant names are unique.
    names.clear();
    for (u32 i = 0; i < hud.GetConstantsCount(); ++i) names.insert(hud.GetConstantAt(i)->pName);
    EXPECT_EQ(names.size(), 166u);
    EXPECT_STREQ(hud.GetConstantAt(0)->pName, "kComponentTypeContainer");
    EXPECT_STREQ(hud.GetConstantAt(165)->pName, "kCursorShapeIBeam");

    World world;
    // Constants are probed by value because several names may share one: the first two command
    // types are both 3 and the next two both 23. The default cursor is 0 and the empty one is 1,
    // not the other way round.
    ASSERT_TRUE(world.Run(
        "probe(hud.kCommandTypeSendEventToObject, hud.kCommandTypeSendMetaEvent, hud.kCommandTypeSendMetaEventToUser, "
        "hud.kCommandTypeSendEventToUser, hud.kCursorShapeNone, hud.kCursorShapeDefault) "
        "probe(hud.kComponentTypeCheck, hud.kInterpolatorTypeSpring1, hud.kInterpolatorTypeSpring6, "
        "hud.kRuntimeValueCallArgument0, hud.kRuntimeValueRegister3, hud.kOriginBottomRight, hud.kWaveTypeSinusNoise, "
        "hud.kAddressingModeClamp, hud.kUnitTypePixels, hud.kCommandTypeCopyListLastSelectedItemToRegister)"));
    EXPECT_THAT(world.Probes(), ElementsAre("3, 3, 23, 23, 1, 0", "15, 8, 13, 7, 17, 8, 6, 1, 1, 55"));
}

// These functions are kept callable but do nothing. Wrapping each call in select('#', ...) counts
// its results, which tells no result from a returned nil.
TEST(AIScriptAPI_HUD, InertRowsReadNothingAndReturnNothing) {
    World world;
    ASSERT_TRUE(world.Run("local c = hud.newComponent(me, hud.kComponentTypeLabel) "
                          "probe(select('#', hud.setDefaultClickedBorderColor(me, 1, 2, 3, 4)), "
                          "select('#', hud.setComponentPositionUnits(c, hud.kUnitTypePixels)), "
                          "select('#', hud.setComponentSizeUnits(c, 1)), select('#', hud.setDefaultOnKeyUpAction(me)))"));
    EXPECT_THAT(world.Probes(), ElementsAre("0, 0, 0, 0"));
    const HUDElement* label = OnlyHUDComponent(world);
    ASSERT_NE(label, nullptr);
    // The position still has its starting value, so the call that chose a position unit moved
    // nothing.
    EXPECT_EQ(label->oPosition, Vector2(0.0f, 0.0f));
}

// Separates three ways to name a tree: the user argument of newComponent, the user argument of the
// counting functions, and the handle of a component.
TEST(AIScriptAPI_HUD, ComponentsOfTheCurrentUsersTreeCountedPerLocalUser) {
    World world;
    HUDElement* foreign = world.Theirs().CreateElement(HUDElement::kTypeLabel, "far");
    // Both components land in the local tree, even the one asked for with `them`, so the count is
    // 2 for `me` and 0 for `them`. Counting with nil gives 0, while getComponent with nil still
    // finds 'b' in the current user's tree.
    ASSERT_TRUE(world.Run("local a = hud.newComponent(nil, hud.kComponentTypeLabel) "
                          "local b = hud.newComponent(them, hud.kComponentTypeButton, 'b') "
                          "probe(hud.getComponentCount(me), hud.getComponentCount(them), hud.getComponentCount(nil), "
                          "hud.getComponentType(a), hud.getComponentType(hud.getComponent(nil, 'b'))) "
                          "probe(hud.getComponentAt(me, 2), hud.getComponentAt(me, -1), hud.getComponentAt(them, 0))"));
    EXPECT_THAT(world.Probes(), ElementsAre("2, 0, 0, 4, 2", "nil, nil, nil"));
    // The remote tree holds one element although scripts count 0 there, as that count answers only
    // for the local user.
    EXPECT_EQ(world.Theirs().oElements.GetCount(), 1u) << "the remote user's tree only has what C++ put there";

    // The components come in the registry's order, by address, which need not be the order of creation.
    ASSERT_TRUE(world.Run("probe(hud.getComponentTag(hud.getComponentAt(me, 0)), hud.getComponentTag(hud.getComponentAt(me, 1)))"));
    // The expected order is taken from the registry itself, since addresses differ from run to
    // run; only one of the two components has a tag.
    const bool taggedFirst = world.Mine().oElements.GetValueAt(0)->bTagged;
    EXPECT_THAT(world.Probes(), ElementsAre(taggedFirst ? "'b', nil" : "nil, 'b'"));

    // A component of another tree is reached through its handle and acts on the tree that owns it.
    ExposeForeignComponent(world, "foreign", foreign);
    // Positions in percent become -1 to 1, so 0, 100 is stored as -1, 1. The second probe still
    // gets type 4 from the handle, which proves that the element survived destroyComponent.
    ASSERT_TRUE(world.Run("local f = foreign() probe(hud.setComponentPosition(f, 0, 100), hud.getComponentTag(f)) "
                          "hud.destroyComponent(f) probe(hud.getComponentType(f))"));
    EXPECT_THAT(world.Probes(), ElementsAre("true, 'far'", "4"))
        << "destroyComponent removes only from the current user's tree";
    EXPECT_EQ(foreign->oPosition, Vector2(-1.0f, 1.0f));
}

// Creates one component per type and compares the exact flag word, so an unexpected extra flag
// fails as well.
TEST(AIScriptAPI_HUD, NewComponentsTakeTheFlagsOfTheirType) {
    World world;
    const u32 visible = HUDElement::kFlagVisible, active = HUDElement::kFlagActive;
    const u32 focusable = HUDElement::kFlagFocusable;
    // The row "256 + 6" shows that only the low 8 bits of a type count: 262 makes a component of
    // type 6. A list starts with one column, the others with none.
    const struct {
        const char* sType;
        u32 iType;
        u32 iFlags;
        u32 iColumns;
    } cases[] = {
        {"hud.kComponentTypeContainer", 1, visible | active, 0},
        {"hud.kComponentTypeButton", 2, visible | active | focusable, 0},
        {"hud.kComponentTypeList", 3, visible | active | focusable, 1},
        {"hud.kComponentTypeLabel", 4, visible, 0},
        {"hud.kComponentTypeCheck", 15, visible | active | focusable, 0},
        {"9", 9, visible, 0},
        {"10", 10, visible, 0},  // video capture and web view come up even with no device behind them
        {"13", 13, visible, 0},
        {"256 + 6", 6, visible | active | focusable, 0},
    };
    for (const auto& c : cases) {
        // Empties the tree so that the component made in this row is the only one in it.
        world.Mine().Reset();
        ASSERT_TRUE(world.Run(std::string("local h = hud.newComponent(me, ") + c.sType +
                              ") probe(hud.getComponentType(h), hud.getComponentZOrder(h), hud.isComponentVisible(h), "
                              "hud.isComponentActive(h), hud.getComponentContainer(h), hud.getComponentTag(h))"));
        // For a container the text is "1, 127, true, true, nil, nil": type, z-order, visible,
        // active, container and tag. The z-order starts at 127 for every type listed.
        EXPECT_THAT(world.Probes(), ElementsAre(std::to_string(c.iType) + ", 127, true, " +
                                                ((c.iFlags & active) ? "true" : "false") + ", nil, nil"))
            << c.sType;
        const HUDElement* component = OnlyHUDComponent(world);
        ASSERT_NE(component, nullptr) << c.sType;
        EXPECT_EQ(component->iFlags, c.iFlags) << c.sType;
        EXPECT_EQ(component->aListColumns.GetCount(), c.iColumns) << c.sType;
    }
    // The second 'same' finds the tag taken and gets nil. For a nil component the type and z-order
    // are nil, but the visible test answers false.
    ASSERT_TRUE(world.Run("probe(hud.newComponent(me, 4, 'same') ~= nil, hud.newComponent(me, 4, 'same'), "
                          "hud.getComponentType(nil), hud.getComponentZOrder(nil), hud.isComponentVisible(nil))"));
    EXPECT_THAT(world.Probes(), ElementsAre("true, nil, nil, nil, false")) << "a tag in use is refused";
    // No text makes no tag, and no tag can hold a NUL: such a tag neither names a new component nor finds one.
    ASSERT_TRUE(world.Run("local a, b = hud.newComponent(me, 4, nil), hud.newComponent(me, 4, 'same\\0x') "
                          "probe(hud.getComponentTag(a), hud.getComponentTag(b), hud.getComponent(me, 'same\\0x'), "
                          "hud.getComponentTag(hud.getComponent(me, 'same')))"));
    EXPECT_THAT(world.Probes(), ElementsAre("nil, nil, nil, 'same'"));
}

// Each row makes one label, calls one setter and reads one number back from the element, which
// shows in which unit and range the value is stored.
TEST(AIScriptAPI_HUD, SettersConvertPercentDegreesAndBytes) {
    World world;
    // Values stored in a byte keep their low 8 bits: an opacity of 256 becomes 0, 255.9 becomes
    // 255, and -1 becomes 255. The corner radius goes through a byte too, then is divided by 100
    // and capped at 0.5: 300 becomes 44 and so 0.44, while -1 becomes 255 and ends at 0.5. A size
    // of 100 percent is 2, as the screen runs from -1 to 1.
    const struct {
        const char* sCall;
        float fValue;
        float (*pRead)(const HUDElement&);
    } cases[] = {
        {"setComponentPosition(c, 50, 50)", 0.0f, [](const HUDElement& e) { return e.oPosition.x + e.oPosition.y; }},
        {"setComponentPosition(c, 0, 100)", -1.0f, [](const HUDElement& e) { return e.oPosition.x; }},
        {"setComponentPosition(c, 0, 100)", 1.0f, [](const HUDElement& e) { return e.oPosition.y; }},
        {"setComponentSize(c, 100, 100)", 2.0f, [](const HUDElement& e) { return e.oSize.x; }},
        {"setComponentSize(c, 100, 25)", 0.5f, [](const HUDElement& e) { return e.oSize.y; }},
        {"setComponentRotation(c, 90)", 1.5707963f, [](const HUDElement& e) { return e.fRotation; }},
        {"setComponentOpacity(c, 256)", 0.0f, [](const HUDElement& e) { return float(e.iOpacity); }},
        {"setComponentOpacity(c, 255.9)", 255.0f, [](const HUDElement& e) { return float(e.iOpacity); }},
        {"setComponentOpacity(c, -1)", 255.0f, [](const HUDElement& e) { return float(e.iOpacity); }},
        {"setComponentShapeRoundRectangleCornerRadius(c, 30)", 0.3f,
         [](const HUDElement& e) { return e.fShapeRoundRectangleCornerRadius; }},
        {"setComponentShapeRoundRectangleCornerRadius(c, 80)", 0.5f,
         [](const HUDElement& e) { return e.fShapeRoundRectangleCornerRadius; }},
        {"setComponentShapeRoundRectangleCornerRadius(c, 300)", 0.44f,
         [](const HUDElement& e) { return e.fShapeRoundRectangleCornerRadius; }},
        {"setComponentShapeRoundRectangleCornerRadius(c, -1)", 0.5f,
         [](const HUDElement& e) { return e.fShapeRoundRectangleCornerRadius; }},
        {"setComponentFillMode(c, 258)", 2.0f, [](const HUDElement& e) { return float(e.iFillMode); }},
        {"setComponentBlendMode(c, 1)", 1.0f, [](const HUDElement& e) { return float(e.iBlendMode); }},
        {"setComponentShapeType(c, 2)", 2.0f, [](const HUDElement& e) { return float(e.iShapeType); }},
        {"setComponentZOrder(c, 300)", 44.0f, [](const HUDElement& e) { return float(e.iZOrder); }},
        {"setComponentVisible(c, false)", 0.0f,
         [](const HUDElement& e) { return float(e.iFlags & HUDElement::kFlagVisible); }},
        {"setComponentActive(c, true)", float(HUDElement::kFlagActive),
         [](const HUDElement& e) { return float(e.iFlags & HUDElement::kFlagActive); }},
        {"setComponentAspectInvariant(c, 1)", float(HUDElement::kFlagAspectInvariant),
         [](const HUDElement& e) { return float(e.iFlags & HUDElement::kFlagAspectInvariant); }},
        {"setComponentIgnoredByMouse(c, true)", float(HUDElement::kFlagIgnoredByMouse),
         [](const HUDElement& e) { return float(e.iFlags & HUDElement::kFlagIgnoredByMouse); }},
        {"setComponentBackgroundImageUVOffset(c, 0.25, -3)", -2.75f,
         [](const HUDElement& e) { return e.oBackgroundImageUVOffset.x + e.oBackgroundImageUVOffset.y; }},
        {"setComponentBackgroundImageUVScale(c, 2, 4)", 8.0f,
         [](const HUDElement& e) { return e.oBackgroundImageUVScale.x * e.oBackgroundImageUVScale.y; }},
        {"setComponentBackgroundImageAddressingMode(c, 0, 257)", 1.0f,
         [](const HUDElement& e) { return float(e.iBackgroundImageAddressingModeU + e.iBackgroundImageAddressingModeV); }},
        {"setComponentOpacityWaveModifier(c, 1, 0.5, 0.25, 0.125, 2)", 3.875f,
         [](const HUDElement& e) {
             // The five parts of the wave are summed so that one number covers them all: 1 + 0.5 +
             // 0.25 + 0.125 + 2 = 3.875.
             const Wave& w = *e.pOpacityWaveMod;
             return float(w.iType) + w.fBase + w.fAmplitude + w.fPhase + w.fFrequency;
         }},
    };
    for (const auto& c : cases) {
        // Without this the label of the previous row would still be there and OnlyHUDComponent
        // would give null.
        world.Mine().Reset();
        ASSERT_TRUE(world.Run(std::string("local c = hud.newComponent(me, hud.kComponentTypeLabel) probe(hud.") +
                              c.sCall + ")"));
        EXPECT_THAT(world.Probes(), ElementsAre("true")) << c.sCall;
        const HUDElement* component = OnlyHUDComponent(world);
        ASSERT_NE(component, nullptr);
        // Compared with a tolerance of a few float steps, as values such as 0.44 or the radians of
        // 90 degrees are rounded.
        EXPECT_FLOAT_EQ(c.pRead(*component), c.fValue) << c.sCall;
    }
    world.Mine().Reset();
    // Checks how four channels are packed into one word, red in the highest byte and alpha in the
    // lowest. 256 gives 00, 255.9 and -1 give FF, and 17 gives 11, together 0x00FFFF11.
    ASSERT_TRUE(world.Run("local c = hud.newComponent(me, hud.kComponentTypeLabel) "
                          "probe(hud.setComponentBackgroundColor(c, 256, 255.9, -1, 17), "
                          "hud.setComponentForegroundColor(c, 1, 2, 3, 4), hud.setComponentBorderColor(c, 5, 6, 7, 8))"));
    EXPECT_THAT(world.Probes(), ElementsAre("true, true, true"));
    const HUDElement* coloured = OnlyHUDComponent(world);
    ASSERT_NE(coloured, nullptr);
    EXPECT_EQ(coloured->oBackgroundColor, 0x00FFFF11u) << "byte colours keep the low 8 bits, unclamped";
    EXPECT_EQ(coloured->oForegroundColor, 0x01020304u);
    EXPECT_EQ(coloured->oBorderColor, 0x05060708u);
    // Setting the origin returns nothing, and 256 + 7 is cut to 7, the bottom left origin. The
    // other three calls get nil, a user and an object in place of a component, and answer false.
    ASSERT_TRUE(world.Run("local c = hud.newComponent(me, hud.kComponentTypeLabel) "
                          "probe(select('#', hud.setComponentOrigin(c, 256 + 7)), hud.setComponentPosition(nil, 1, 2), "
                          "hud.setComponentOpacity(me, 1), hud.setComponentVisible(ai.getLinkedObject(), false))"));
    EXPECT_THAT(world.Probes(), ElementsAre("0, false, false, false")) << "a user or object handle is no component";
    // The tree now holds two untagged components in address order, so the new one is found as the
    // one that is not `coloured`. Any other count gives null and stops the test.
    const HUDElement* last = world.Mine().oTaggedElements.GetCount() == 0 && world.Mine().oElements.GetCount() == 2
                                 ? (world.Mine().oElements.GetValueAt(0) == coloured ? world.Mine().oElements.GetValueAt(1)
                                                                                     : world.Mine().oElements.GetValueAt(0))
                                 : nullptr;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->iOrigin, HUDElement::kOriginBottomLeft);
}

// Checks that a refused move leaves the tree exactly as it was, in the answers to scripts as well
// as in the parent pointers and the list of roots.
TEST(AIScriptAPI_HUD, ContainersTakeNoCycleAndOnlyOfTheirOwnKind) {
    World world;
    // The first probe builds outer > inner > label. The second tries in turn a container inside
    // itself, one inside its own child, one inside a label, a nil container and a label as parent;
    // nil is refused too, so it does not take the label out.
    ASSERT_TRUE(world.Run(
        "local outer = hud.newComponent(me, hud.kComponentTypeContainer, 'outer') "
        "local inner = hud.newComponent(me, hud.kComponentTypeContainer, 'inner') "
        "local label = hud.newComponent(me, hud.kComponentTypeLabel, 'label') "
        "probe(hud.setComponentContainer(inner, outer), hud.setComponentContainer(label, inner)) "
        "probe(hud.setComponentContainer(outer, outer), hud.setComponentContainer(outer, inner), "
        "hud.setComponentContainer(outer, label), hud.setComponentContainer(label, nil), "
        "hud.setComponentContainer(inner, label)) "
        "probe(hud.getComponentTag(hud.getComponentContainer(label)), hud.getComponentContainer(outer))"));
    EXPECT_THAT(world.Probes(), ElementsAre("true, true", "false, false, false, false, false", "'inner', nil"));
    HUDTree& tree = world.Mine();
    const HUDElement* outer = *tree.oTaggedElements.Get(String("outer"));
    const HUDElement* inner = *tree.oTaggedElements.Get(String("inner"));
    EXPECT_EQ(outer->pParent, nullptr);
    EXPECT_EQ(inner->pParent, outer);
    // Only `outer` remains at the top: the other two left the list of roots when they were put
    // into a container.
    ASSERT_EQ(tree.aRootElements.GetCount(), 1u);
    EXPECT_EQ(tree.aRootElements[0], outer);
    EXPECT_TRUE(tree.CheckValidity());

    // A container of another tree takes nothing of this one, and goes into none of its containers.
    HUDElement* far = world.Theirs().CreateElement(HUDElement::kTypeContainer, "far");
    ExposeForeignComponent(world, "far", far);
    // Tries both directions across trees: a local label into the remote container, and the remote
    // container into a local one.
    ASSERT_TRUE(world.Run("local label = hud.getComponent(me, 'label') local outer = hud.getComponent(me, 'outer') "
                          "probe(hud.setComponentContainer(label, far()), hud.setComponentContainer(far(), outer))"));
    EXPECT_THAT(world.Probes(), ElementsAre("false, false"));
    EXPECT_EQ((*tree.oTaggedElements.Get(String("label")))->pParent, inner);
    EXPECT_EQ(far->pParent, nullptr);
    // The refusal must leave no half-made link: neither a parent pointer on one side nor a child
    // entry on the other.
    EXPECT_EQ(far->aChildren.GetCount(), 0u);
    EXPECT_TRUE(tree.CheckValidity());
    // Both trees are checked, since a link made by mistake could damage the one the script was not
    // working on.
    EXPECT_TRUE(world.Theirs().CheckValidity());
}

// Works through screen positions in percent, where y grows upwards: a component of full size at
// 50, 50 has its bottom left corner at 0, 0 and its top right one at 100, 100.
TEST(AIScriptAPI_HUD, ScreenSpaceCornersAndMatching) {
    World world;
    // After the resize to 50, `c` covers 25 to 75 on both axes. The child's position counts within
    // its container, so 100, 0 lies at the container's bottom right, 75, 25 on screen. Matching
    // puts the centre of `e` on the top right corner of `c`, 75, 75, and matching with nil returns
    // nothing and leaves it there.
    ASSERT_TRUE(world.Run(
        "local c = hud.newComponent(me, hud.kComponentTypeContainer) "
        "hud.setComponentPosition(c, 50, 50) hud.setComponentSize(c, 100, 100) "
        "probe(hud.getComponentScreenSpaceTopRightCorner(c)) probe(hud.getComponentScreenSpaceBottomLeftCorner(c)) "
        "probe(hud.getComponentScreenSpaceCenter(c)) probe(hud.getComponentScreenSpaceTopLeftCorner(nil)) "
        "local d = hud.newComponent(me, hud.kComponentTypeLabel) hud.setComponentContainer(d, c) "
        "hud.setComponentSize(c, 50, 50) hud.setComponentPosition(d, 100, 0) "
        "probe(hud.getComponentScreenSpaceCenter(d)) probe(hud.getComponentScreenSpaceBottomRightCorner(c)) "
        "local e = hud.newComponent(me, hud.kComponentTypeLabel) hud.setComponentSize(e, 10, 10) "
        "hud.matchComponentScreenSpaceTopRightCorner(e, c) probe(hud.getComponentScreenSpaceCenter(e)) "
        "probe(select('#', hud.matchComponentScreenSpaceCenter(e, nil)), hud.getComponentScreenSpaceCenter(e))"));
    EXPECT_THAT(world.Probes(), ElementsAre("100, 100", "0, 0", "50, 50", "nil, nil", "75, 25", "75, 25", "75, 75",
                                            "0, 75, 75"));
}

// Adding a handler writes to a single slot per event type, so it replaces what was there, and a
// nil action empties the slot.
TEST(AIScriptAPI_HUD, EventHandlersFillTheirSlotOrEmptyIt) {
    World world;
    // Event type 9 is answered with true although the button has no slot for it; only a missing
    // component gives false.
    ASSERT_TRUE(world.Run("local c = hud.newComponent(me, hud.kComponentTypeButton) local a = hud.newAction(me, 'a') "
                          "probe(hud.addComponentEventHandler(c, hud.kEventTypeMouseEnter, a), "
                          "hud.addComponentEventHandler(c, hud.kEventTypeLooseFocus, a), "
                          "hud.addComponentEventHandler(c, 9, a), hud.addComponentEventHandler(nil, 5, a))"));
    EXPECT_THAT(world.Probes(), ElementsAre("true, true, true, false"));
    const HUDElement* button = OnlyHUDComponent(world);
    ASSERT_NE(button, nullptr);
    const HUDAction* action = world.Mine().GetActionFromTag("a");
    EXPECT_EQ(button->pOnMouseEnterAction, action);
    EXPECT_EQ(button->pOnLoseFocusAction, action);
    // Lists the slots that were not asked for, to show that neither the unknown event type nor the
    // two valid ones spilled over into another slot.
    const HUDAction* const others[] = {button->pOnKeyUpAction,      button->pOnKeyDownAction,
                                       button->pOnKeyRightAction,   button->pOnKeyLeftAction,
                                       button->pOnMouseLeaveAction, button->pOnGainFocusAction};
    for (const HUDAction* other : others) EXPECT_EQ(other, nullptr) << "event type 9 has no slot";
    // Uses the plain number 5, the mouse-enter event, whose slot was filled above and must now be
    // empty.
    ASSERT_TRUE(world.Run("probe(hud.addComponentEventHandler(hud.getComponentAt(me, 0), 5, nil))"));
    EXPECT_THAT(world.Probes(), ElementsAre("true"));
    EXPECT_EQ(button->pOnMouseEnterAction, nullptr);
}

// An empty image name and an unknown one are told apart: the empty one takes the image away and
// succeeds, the unknown one fails and keeps the present image.
TEST(AIScriptAPI_HUD, BackgroundImagesAndOffscreenOutputsByName) {
    World world;
    // The texture must be registered under its name before the script runs, since the setter looks
    // it up by that name.
    Resource* texture = world.Register(Resource::kTypeTexture, "Stone");
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(world.Run("local c = hud.newComponent(me, hud.kComponentTypePicture) "
                          "probe(hud.setComponentBackgroundImage(c, 'Stone'), hud.setComponentBackgroundImage(c, 'Nowhere'))"));
    EXPECT_THAT(world.Probes(), ElementsAre("true, false"));
    const HUDElement* picture = OnlyHUDComponent(world);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pBackgroundImage, texture) << "a missing texture changes nothing";
    // The offscreen output is refused in each case tried: for a component inside a container, for
    // nil, for an empty name and for a map that does not exist.
    ASSERT_TRUE(world.Run("local c = hud.getComponentAt(me, 0) local box = hud.newComponent(me, 1) "
                          "local d = hud.newComponent(me, 4) hud.setComponentContainer(d, box) "
                          "probe(hud.setComponentBackgroundImage(c, ''), hud.setComponentBackgroundImage(nil, ''), "
                          "hud.setComponentOffscreenOutput(d, 'Map'), hud.setComponentOffscreenOutput(nil, ''), "
                          "hud.setComponentOffscreenOutput(c, ''), hud.setComponentOffscreenOutput(c, 'NoSuchMap'))"));
    EXPECT_THAT(world.Probes(), ElementsAre("true, false, false, false, false, false"));
    EXPECT_EQ(picture->pBackgroundImage, nullptr);
}

// Builds a small template in C++, saves it under a name and then lets scripts make instances of
// it, each with its own prefix so that the tags do not clash.
TEST(AIScriptAPI_HUD, TemplateInstancesAreBuiltPrefixedAndDestroyed) {
    World world;
    HUDTemplate* hud = nullptr;
    ASSERT_TRUE(HUDTemplate::Create(hud));
    hud->CreateElement(String("box"), HUDElement::kTypeContainer);
    // The parent is given by tag and not by pointer, as a template is a description; the instance
    // has to link its own copies.
    hud->CreateElement(String("title"), HUDElement::kTypeLabel)->oParentTag = "box";
    hud->CreateAction(String("show"));
    hud->CreateTimer(String("tick"));
    // Named as the initial action, 'show' must already be running when the instance has been made,
    // which the script checks as 'p.show'.
    hud->oInitialAction = "show";
    ASSERT_TRUE(world.SaveTemplate(*hud, "Menu"));
    // The scripts below ask for the template by name, so the one built here is no longer needed
    // once it has been saved.
    hud->Release();

    // Only the first call can work. The others have a remote user, an empty template name, an
    // unknown template, no prefix and no user; none of them may leave components behind, which the
    // counts of 2, 1 and 1 confirm.
    ASSERT_TRUE(world.Run("probe(hud.newTemplateInstance(me, 'Menu', 'p'), hud.newTemplateInstance(them, 'Menu', 'q'), "
                          "hud.newTemplateInstance(me, '', 'r'), hud.newTemplateInstance(me, 'Missing', 's'), "
                          "hud.newTemplateInstance(me, 'Menu', nil), hud.newTemplateInstance(nil, 'Menu', 't')) "
                          "probe(hud.getComponentTag(hud.getComponent(me, 'p.title')), hud.isActionRunning(me, 'p.show'), "
                          "hud.getComponentCount(me), hud.getActionCount(me), hud.getTimerCount(me))"));
    EXPECT_THAT(world.Probes(), ElementsAre("true, false, false, false, false, false", "'p.title', true, 2, 1, 1"));
    // An empty prefix is accepted where nil was not, and the dot is still put in, giving '.box'.
    // Destroying 'p' for the remote user changes nothing, so 4 components remain; doing it for
    // `me` leaves the 2 of the other instance with their action and timer.
    ASSERT_TRUE(world.Run("probe(hud.newTemplateInstance(me, 'Menu', ''), hud.getComponentTag(hud.getComponent(me, '.box'))) "
                          "hud.destroyTemplateInstance(them, 'p') probe(hud.getComponentCount(me)) "
                          "hud.destroyTemplateInstance(me, 'p') "
                          "probe(hud.getComponentCount(me), hud.getActionCount(me), hud.getTimerCount(me))"));
    EXPECT_THAT(world.Probes(), ElementsAre("true, '.box'", "4", "2, 1, 1"));
}

// One action sits in two slots of the same button, so after it is destroyed there are two stale
// references and two log lines, not one per action. For the remote user the check answers false
// from the start.
TEST(AIScriptAPI_HUD, CheckValidityLogsOneLinePerStaleReference) {
    World world;
    ASSERT_TRUE(world.Run("local b = hud.newComponent(me, hud.kComponentTypeButton) local a = hud.newAction(me) "
                          "hud.addComponentEventHandler(b, hud.kEventTypeGainFocus, a) "
                          "hud.addComponentEventHandler(b, hud.kEventTypeMouseLeave, a) "
                          "probe(hud.checkValidity(me), hud.checkValidity(them)) hud.destroyAction(a) "
                          "probe(hud.checkValidity(me))"));
    EXPECT_THAT(world.Probes(), ElementsAre("true, false", "false"));
    EXPECT_EQ(world.oHarness.oLog.Count("is referencing an action that has been destroyed"), 2)
        << world.oHarness.oLog.All();
}

// Handles outlive the things they stand for, so each use has to find out whether the thing still
// exists and not trust the address.
TEST(AIScriptAPI_HUD, ADestroyedThingNoLongerResolvesThroughAnEarlierHandle) {
    World world;
    // Destroying the container takes its child along, so the handle of the child is dead as well
    // although the script did not destroy it directly. The new label is made afterwards to give it
    // a chance to reuse the freed memory.
    ASSERT_TRUE(world.Run(
        "local box = hud.newComponent(me, hud.kComponentTypeContainer) local child = hud.newComponent(me, 4) "
        "hud.setComponentContainer(child, box) local a, t = hud.newAction(me, 'a'), hud.newTimer(me) "
        "hud.destroyComponent(box) hud.destroyAction(a) hud.destroyTimer(t) "
        "local again = hud.newComponent(me, 4) "
        "probe(hud.getComponentType(box), hud.getComponentType(child), hud.setComponentPosition(child, 1, 1), "
        "hud.getComponentType(again)) "
        "probe(a, t, hud.getActionCount(me), hud.getTimerCount(me))"));
    std::vector<std::string> probes = world.Probes();
    // Fatal on purpose, as the two entries are read by index below.
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[0], "nil, nil, false, 4") << "a component made later, maybe at the same address, stays apart";
    // A dead handle is probed as its handle type, a number and the word gone: 6 for the action and
    // 7 for the timer. The number differs between runs, so a pattern is used, and it has to match
    // the whole text.
    EXPECT_THAT(probes[1], ::testing::MatchesRegex("h6#[0-9]+:gone, h7#[0-9]+:gone, 0, 0"));
}

}  // namespace
