/*
 * Tests the HUD tree as the owner of elements, actions and timers: their registries and tags, what
 * destruction and reset clear, the order of root elements and children, the running of actions in
 * a frame, focus, the modal stack and the viewport ratio. Tests work on a TreeFixture and often
 * read or set the tree's fields directly, to reach states the methods would not produce. Log lines
 * are part of the expected result. Special heaps make allocation fail, place blocks at chosen
 * distances or hand a freed address out again, so that mistakes over stale or shortened pointers
 * show up every time.
 */
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "tests/EngineCore/LowLevel/Core/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace HUDTest;

// Registries ------------------------------------------------------------------------------------------------------

TEST(HUDTreeTest, ATagNamesOneObjectPerKindAndNullOrEmptyTagsBehaveAsSpecified) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    LogRecorder log;
    HUDElement* element = tree->CreateElement(HUDElement::kTypeLabel, "menu");
    HUDAction* action = tree->CreateAction("menu");
    HUDTimer* timer = tree->CreateTimer("menu");
    ASSERT_TRUE(element && action && timer) << "one tag space per kind";
    EXPECT_TRUE(log.Lines().empty());

    EXPECT_EQ(tree->CreateElement(HUDElement::kTypeLabel, "menu"), nullptr);
    EXPECT_EQ(tree->CreateAction("menu"), nullptr);
    EXPECT_EQ(tree->CreateTimer("menu"), nullptr);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W Could not create component : tag 'menu' already in use",
                                                     "W Could not create action : tag 'menu' already in use",
                                                     "W Could not create timer : tag 'menu' already in use"}));
    // The refused creation must not leave a second element behind: the count stays 1 and the tag
    // still leads to the first objects.
    EXPECT_EQ(tree->oElements.GetCount(), 1u);
    EXPECT_EQ(tree->GetActionFromTag("menu"), action);
    EXPECT_STREQ(tree->GetElementTag(element), "menu");

    HUDElement* untagged = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
    HUDElement* emptyTagged = tree->CreateElement(HUDElement::kTypeLabel, "");
    ASSERT_TRUE(untagged && emptyTagged);
    EXPECT_EQ(tree->GetElementTag(untagged), nullptr) << "a null tag leaves the element untagged";
    ASSERT_NE(tree->GetElementTag(emptyTagged), nullptr) << "an empty tag is a tag";
    EXPECT_STREQ(tree->GetElementTag(emptyTagged), "");
    // Three elements exist but only two have an entry, for "menu" and for the empty tag. The
    // untagged one is known to the tree by its address alone.
    EXPECT_EQ(tree->oTaggedElements.GetCount(), 2u);
    EXPECT_EQ(tree->CreateElement(HUDElement::kTypeLabel, ""), nullptr) << "the empty tag is taken";
}

TEST(HUDTreeTest, CreationThatRunsOutOfMemoryLogsAndLeavesNothingBehind) {
    TreeFixture f;
    LogRecorder log;
    {
        ContainerTest::ScopedHeap heap = ContainerTest::ScopedHeap::Failing(0);
        EXPECT_EQ(f.pTree->CreateElement(HUDElement::kTypeButton, "b"), nullptr);
        EXPECT_EQ(f.pTree->CreateAction("a"), nullptr);
        EXPECT_EQ(f.pTree->CreateTimer("t"), nullptr);
    }
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W Could not create component : no memory left",
                                                     "W Could not create action : no memory left",
                                                     "W Could not create timer : no memory left"}));
    // The counts are unsigned, so one comparison of the sum with 0 covers the three registries.
    // The root list is checked apart, because an element is entered there as well.
    EXPECT_EQ(f.pTree->oElements.GetCount() + f.pTree->oActions.GetCount() + f.pTree->oTimers.GetCount(), 0u);
    EXPECT_EQ(f.pTree->aRootElements.GetCount(), 0u);
}

TEST(HUDTreeTest, ElementsWhoseAddressesShareTheirLow32BitsAreBothRegistered) {
    TreeFixture f;
    HUDElement* first;
    HUDElement* second;
    {
        ScopedPlacingHeap heap;
        // The two blocks have to lie a multiple of 4 GiB apart for their low 32 bits to agree.
        // Where the address space does not allow it, the test is skipped instead of passing
        // without having tested anything.
        if (!PlacingHeap::PlaceTwoBlocksApart(sizeof(HUDElement))) GTEST_SKIP() << "no address space for the test";
        first = f.pTree->CreateElement(HUDElement::kTypeButton, "first");
        second = f.pTree->CreateElement(HUDElement::kTypeButton, "second");
        ASSERT_TRUE(first && second);
        // Confirms that the clash was really produced. A registry that used only 32 bits of the
        // address as its key would take the second element for the first, and would drop both when
        // one is destroyed.
        ASSERT_EQ(uint32_t(reinterpret_cast<uintptr_t>(first)), uint32_t(reinterpret_cast<uintptr_t>(second)));
        ASSERT_NE(first, second);

        EXPECT_EQ(f.pTree->oElements.GetCount(), 2u);
        EXPECT_TRUE(f.pTree->IsElementRegistered(first));
        EXPECT_TRUE(f.pTree->IsElementRegistered(second));
        EXPECT_TRUE(f.pTree->SetFocusedElement(second));
        EXPECT_EQ(f.pTree->GetFocusedElement(), second);
        f.pTree->DestroyElement(first);
        EXPECT_FALSE(f.pTree->IsElementRegistered(first));
        EXPECT_TRUE(f.pTree->IsElementRegistered(second)) << "destroying one leaves the other";
        EXPECT_EQ(f.pTree->GetFocusedElement(), second);
        f.pTree->DestroyElement(second);
        EXPECT_EQ(f.pTree->oElements.GetCount(), 0u);
    }
}

// Enough tags that every bucket of a kind's tag table holds several, of one length (the keys differ in their
// bytes only), the empty tag among them.
std::vector<std::string> ManyTags(u32 count) {
    // Index 0 is the empty tag, so the loop starts at 1 and the result has exactly count entries,
    // for a count of at least 1.
    std::vector<std::string> tags(1, "");
    for (u32 i = 1; i < count; ++i) {
        char tag[32];
        // Padding to five digits keeps the length at 11 characters for numbers up to 99999: 1
        // gives menu.e00001 and 1999 gives menu.e01999.
        std::snprintf(tag, sizeof(tag), "menu.e%05u", i);
        tags.push_back(tag);
    }
    return tags;
}

TEST(HUDTreeTest, ThousandsOfTagsKeepNamingTheirOwnObjectsWhileHalfAreDestroyedInRandomOrder) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    const std::vector<std::string> tags = ManyTags(2000);
    std::vector<HUDElement*> elements;
    std::vector<HUDAction*> actions;
    std::vector<HUDTimer*> timers;
    for (const std::string& tag : tags) {
        elements.push_back(tree->CreateElement(HUDElement::kTypeLabel, tag.c_str()));
        actions.push_back(tree->CreateAction(tag.c_str()));
        timers.push_back(tree->CreateTimer(tag.c_str()));
        ASSERT_TRUE(elements.back() && actions.back() && timers.back()) << tag;
    }
    std::vector<u32> order(tags.size());
    for (u32 i = 0; i < order.size(); ++i) order[i] = i;
    // The fixed seed repeats the same order on each run with the same standard library, so a
    // failure can be reproduced.
    std::shuffle(order.begin(), order.end(), std::mt19937(48));
    std::vector<bool> alive(tags.size(), true);
    // Destroys the objects at the first 1000 of the 2000 shuffled places. The first entry of order
    // is therefore certainly gone and the last certainly alive, which the reuse check at the end
    // relies on.
    for (u32 n = 0; n < order.size() / 2; ++n) {
        const u32 i = order[n];
        tree->DestroyElement(elements[i]);
        tree->DestroyAction(actions[i]);
        tree->DestroyTimer(timers[i]);
        alive[i] = false;
    }

    const u32 living = u32(tags.size() - order.size() / 2);
    EXPECT_EQ(tree->oTaggedElements.GetCount(), living);
    EXPECT_EQ(tree->oTaggedActions.GetCount(), living);
    EXPECT_EQ(tree->oTaggedTimers.GetCount(), living);
    for (u32 i = 0; i < tags.size(); ++i) {
        const String tag(tags[i].c_str());
        // Looks into the tag tables themselves. Get returns a pointer to the stored value or null,
        // so an entry left behind for a destroyed object is seen even if its value is stale.
        HUDElement* const* element = tree->oTaggedElements.Get(tag);
        HUDTimer* const* timer = tree->oTaggedTimers.Get(tag);
        if (alive[i]) {
            EXPECT_TRUE(element && *element == elements[i]) << tags[i];
            EXPECT_TRUE(timer && *timer == timers[i]) << tags[i];
            EXPECT_EQ(tree->GetActionFromTag(tags[i].c_str()), actions[i]) << tags[i];
            EXPECT_EQ(tree->GetElementTag(elements[i]), tags[i]);
        } else {
            EXPECT_EQ(element, nullptr) << "no entry left behind for " << tags[i];
            EXPECT_EQ(timer, nullptr) << tags[i];
            EXPECT_EQ(tree->GetActionFromTag(tags[i].c_str()), nullptr) << tags[i];
        }
    }
    {
        LogRecorder log;
        EXPECT_TRUE(tree->CheckValidity());
        EXPECT_TRUE(log.Lines().empty());
    }
    // A destroyed object's tag is free again; a living one's is still taken.
    const u32 gone = order.front();
    const u32 kept = order.back();
    EXPECT_NE(tree->CreateElement(HUDElement::kTypeLabel, tags[gone].c_str()), nullptr);
    EXPECT_NE(tree->CreateAction(tags[gone].c_str()), nullptr);
    EXPECT_NE(tree->CreateTimer(tags[gone].c_str()), nullptr);
    LogRecorder log;
    // Only this refused creation falls within the life of the recorder, so exactly one line is
    // expected.
    EXPECT_EQ(tree->CreateElement(HUDElement::kTypeLabel, tags[kept].c_str()), nullptr);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(HUDTreeTest, CheckValidityReportsBrokenTagsInKeyOrder) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    // The 300 sound timers must not add a line to the report. They also fill the table, so that
    // the broken tags are spread among good ones.
    for (const std::string& tag : ManyTags(300)) tree->CreateTimer(tag.c_str());
    // Shorter keys come first, then byte order; the broken ones land in different buckets.
    HUDTimer* const ghost = reinterpret_cast<HUDTimer*>(uintptr_t(0x123456789a0));
    const char* const broken[] = {"zz", "b", "ccc", "a", "\xE9"};
    for (const char* tag : broken) tree->oTaggedTimers.Add(String(tag), ghost);
    LogRecorder log;
    EXPECT_FALSE(tree->CheckValidity());
    std::vector<std::string> expected;
    // The one-byte keys come first, as a, b and \xE9, then zz, then ccc. \xE9 follows b only if
    // bytes are compared as unsigned: as a signed char it would be negative and come before a.
    for (const char* tag : {"a", "b", "\xE9", "zz", "ccc"})
        expected.push_back(std::string("W Timer with tagged as '") + tag + "' has been destroyed but is already referenced");
    EXPECT_EQ(log.Lines(), expected);
    // The false entries are taken out again so that the tree is not destroyed with them still in
    // its table.
    for (const char* tag : broken) tree->oTaggedTimers.Remove(String(tag));
}

// Records the blocks it frees, in order.
struct FreeRecorder {
    // Shared by every use of the recorder, so a test has to clear it before the frees it wants to
    // look at.
    static inline std::vector<void*> aFreed;
    static void Free(void* pointer) {
        // The address is noted before the block is freed. Afterwards it serves only as a value to
        // compare, never to read the block.
        aFreed.push_back(pointer);
        std::free(pointer);
    }
    // Returns the given blocks in the order they were freed.
    static std::vector<void*> ElementsAmongFreed(std::initializer_list<void*> blocks) {
        std::vector<void*> order;
        for (void* p : aFreed) {
            // Other blocks, such as the storage of tags or arrays, may be freed in between. They
            // are skipped, and the relative order of the given blocks is kept.
            if (std::find(blocks.begin(), blocks.end(), p) != blocks.end()) order.push_back(p);
        }
        return order;
    }
};

// Destruction leaves no pointer behind ------------------------------------------------------------------------------

TEST(HUDTreeTest, DestroyingAnElementTheInputStatePointsAtClearsThatPointer) {
    // Pointers to members let one loop run the same check on each of the six fields, with a new
    // tree each time so that no field is affected by another.
    HUDElement* HUDTree::*const pointers[] = {&HUDTree::pHoveredElement,  &HUDTree::pLastFocusedElement,
                                              &HUDTree::pFocusedElement,  &HUDTree::pClickedElement,
                                              &HUDTree::pPressedElement,  &HUDTree::pUnderCursorElement};
    for (HUDElement* HUDTree::*pointer : pointers) {
        TreeFixture f;
        HUDElement* container = f.pTree->CreateElement(HUDElement::kTypeContainer, nullptr);
        HUDElement* child = f.pTree->CreateElement(HUDElement::kTypeButton, nullptr);
        HUDElement* other = f.pTree->CreateElement(HUDElement::kTypeButton, nullptr);
        container->ContainerAddChild(child);
        // Set directly, without the input handling that would normally do it, so that only the
        // field under test points at the child.
        f.pTree->*pointer = child;
        f.pTree->DestroyElement(other);
        EXPECT_EQ(f.pTree->*pointer, child) << "another element's death leaves it";
        f.pTree->DestroyElement(container);
        EXPECT_EQ(f.pTree->*pointer, nullptr) << "a descendant's death clears it";
        EXPECT_FALSE(f.pTree->IsElementRegistered(child));
    }
}

TEST(HUDTreeTest, DestroyingAContainerDestroysItsDescendantsLastFirstAndDropsTheirTags) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    HUDElement* outer = tree->CreateElement(HUDElement::kTypeContainer, "outer");
    HUDElement* inner = tree->CreateElement(HUDElement::kTypeContainer, "inner");
    HUDElement* a = tree->CreateElement(HUDElement::kTypeButton, "a");
    HUDElement* b = tree->CreateElement(HUDElement::kTypeButton, "b");
    HUDElement* kept = tree->CreateElement(HUDElement::kTypeButton, "kept");
    outer->ContainerAddChild(inner);
    inner->ContainerAddChild(a);
    inner->ContainerAddChild(b);
    // Puts a descendant on the modal stack, so that the stack has to be cleaned up as well when
    // only the outer container is named for destruction.
    tree->EnterModalLoop(b);
    {
        // Installed after the elements were created, and only around the destruction, so the
        // record holds the frees of this one call.
        ContainerTest::ScopedHeap heap(&std::malloc, &FreeRecorder::Free);
        FreeRecorder::aFreed.clear();
        tree->DestroyElement(outer);
    }
    const std::vector<void*> freed = FreeRecorder::ElementsAmongFreed({outer, inner, a, b});
    EXPECT_EQ(freed, (std::vector<void*>{b, a, inner, outer})) << "descendants last first, each before its container";
    EXPECT_EQ(tree->oElements.GetCount(), 1u);
    EXPECT_EQ(tree->oTaggedElements.GetCount(), 1u);
    EXPECT_EQ(tree->GetElementTag(kept), std::string("kept"));
    EXPECT_EQ(tree->aModalElements.GetCount(), 0u);
    EXPECT_EQ(tree->aRootElements.GetCount(), 1u);
    EXPECT_TRUE(tree->CheckValidity());
}

TEST(HUDTreeTest, ResetDestroysEverythingAndClearsEveryElementPointerAndPendingStop) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    GFXFont* font = nullptr;
    GFXTexture* texture = nullptr;
    ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeTexture, font));
    ASSERT_TRUE(GFXTexture::CreateEmpty(texture));
    {
        ScopedPlacingHeap heap;
        // Makes the heap give a freed action block to the next action of that size. The assertion
        // on the address further down fails if this did not happen, since the test would then
        // prove nothing.
        PlacingHeap::RecycleBlocksOf(sizeof(HUDAction));
        HUDElement* container = tree->CreateElement(HUDElement::kTypeContainer, "c");
        HUDElement* child = tree->CreateElement(HUDElement::kTypeButton, "b");
        container->ContainerAddChild(child);
        child->SetBackgroundImage(texture);
        tree->SetDefaultFont(font);
        // One reference belongs to the test and one to the element. The font counts the same way
        // with the tree, so after the reset both must be back to 1.
        EXPECT_EQ(texture->GetRefCount(), 2u);
        EXPECT_EQ(font->GetRefCount(), 2u);
        tree->pHoveredElement = tree->pLastFocusedElement = tree->pClickedElement = child;
        tree->pPressedElement = tree->pUnderCursorElement = container;
        tree->SetFocusedElement(child);
        HUDAction* action = tree->CreateAction("a");
        AddSleep(action, 1000.0f);
        tree->CallAction(action);
        // A deferred stop only notes the action in aActionsToStop for the next frame. If the reset
        // left that note, the frame below would stop the new action at the same address.
        tree->StopAction(action, true);
        tree->ForwardInputEvent(HUDTree::kEventTypeOnMouseMove, 0, 0, String("AI"));
        tree->Reset();
        EXPECT_EQ(tree->pHoveredElement, nullptr);
        EXPECT_EQ(tree->pLastFocusedElement, nullptr);
        EXPECT_EQ(tree->pFocusedElement, nullptr);
        EXPECT_EQ(tree->pClickedElement, nullptr);
        EXPECT_EQ(tree->pPressedElement, nullptr);
        EXPECT_EQ(tree->pUnderCursorElement, nullptr);
        EXPECT_EQ(tree->aActionsToStop.GetCount(), 0u);
        EXPECT_EQ(tree->oElements.GetCount() + tree->oActions.GetCount() + tree->aInputBindings.GetCount(), 0u);
        EXPECT_EQ(texture->GetRefCount(), 1u) << "counted references are back to the test's";
        EXPECT_EQ(font->GetRefCount(), 1u);

        // A new action at the address of the one whose stop was pending runs normally.
        HUDAction* again = tree->CreateAction("again");
        ASSERT_EQ(again, action) << "the heap hands the address out again";
        AddSleep(again, 1000.0f);
        EXPECT_TRUE(tree->CallAction(again));
        tree->RunOneFrame(0.1f);
        EXPECT_TRUE(again->IsRunning());
        tree->Reset();
    }
    texture->Release();
    font->Release();
}

TEST(HUDTreeTest, ReferencesToADestroyedActionNeverReachAnActionLaterMadeAtItsAddress) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    ScopedPlacingHeap heap;
    PlacingHeap::RecycleBlocksOf(sizeof(HUDAction));
    HUDAction* dead = tree->CreateAction("dead");
    HUDTimer* timer = tree->CreateTimer(nullptr);
    HUDElement* button = tree->CreateElement(HUDElement::kTypeButton, nullptr);
    // The dead action is entered in four places: the tick of the timer, two actions of the button
    // and the default click action of the tree. None of them may lead to the action created later
    // at that address.
    timer->pOnTickAction = dead;
    // With a tick time of 0 the timer is due in the first frame, so a stale reference would be
    // called at once.
    timer->fTickTime = 0.0f;
    timer->iFlags = HUDTimer::kFlagRunning;
    button->pPrimaryAction = dead;
    button->pOnMouseEnterAction = dead;
    tree->SetDefaultOnClickAction(dead);
    tree->DestroyAction(dead);
    HUDAction* reborn = tree->CreateAction("reborn");
    ASSERT_EQ(reborn, dead) << "the heap hands the address out again";
    AddSleep(reborn, 1000.0f);

    tree->RunOneFrame(0.1f);
    EXPECT_FALSE(reborn->IsRunning()) << "the timer's tick called nothing";
    // Comparing with the new action is the point here: a plain address kept in the field would now
    // be equal to it.
    EXPECT_NE(button->pPrimaryAction, reborn);
    EXPECT_NE(tree->pDefaultOnClickAction, reborn);
    EXPECT_FALSE(tree->CallAction(button->pOnMouseEnterAction));

    LogRecorder log;
    EXPECT_FALSE(tree->CheckValidity()) << "the dead references are still reported";
    // One line for the timer and two for the button make 3. The default click action of the tree
    // also refers to the dead action but adds no line.
    EXPECT_EQ(log.Lines().size(), 3u) << "the timer once, the button once per dead reference";
}

// Puts a top-level element into an output of the name, as the render map resource would have made it.
HUDOutput* PutInOutput(HUDTree* tree, HUDElement* element, const char* name) {
    HUDOutput* output = nullptr;
    // Get yields the address of the stored pointer, or null if there is no output of that name. An
    // existing output is used again, so several elements can share one name.
    if (HUDOutput** existing = tree->oOffscreenOutputs.Get(String(name))) {
        output = *existing;
    } else if (Memory::Alloc(output, true, __FILE__, __LINE__, 0)) {
        tree->oOffscreenOutputs.Add(String(name), output);
    }
    output->AddTopLevelElement(element);
    // A top-level element stands either among the roots or in an output, so it leaves the root
    // list once the output has it.
    tree->RemoveRootElement(element);
    return output;
}

TEST(HUDTreeTest, AnElementLeavesItsOutputWhenDestroyedOrAddedToAContainerAndAnEmptyOutputGoes) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    HUDElement* box = tree->CreateElement(HUDElement::kTypeContainer, nullptr);
    HUDElement* shown = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
    HUDElement* moved = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
    PutInOutput(tree, shown, "map");
    PutInOutput(tree, moved, "map");
    ASSERT_EQ(tree->aRootElements.GetCount(), 1u);

    box->ContainerAddChild(moved);
    // The output still exists because shown is left in it. This pointer must not be used after
    // shown is destroyed below, since the emptied output goes with it.
    HUDOutput* output = *tree->oOffscreenOutputs.Get(String("map"));
    EXPECT_FALSE(output->HasTopLevelElement(moved)) << "a child is drawn with its container, not in an output";
    // The count stays 1 because moved had already left the root list when it entered the output,
    // and box is still the only root.
    EXPECT_EQ(tree->aRootElements.GetCount(), 1u);
    EXPECT_FALSE(tree->SetElementOffscreenOutput(moved, String())) << "an element with a parent does not move";

    tree->DestroyElement(shown);
    EXPECT_EQ(tree->oOffscreenOutputs.GetCount(), 0u) << "the output left empty is destroyed";

    HUDElement* back = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
    PutInOutput(tree, back, "map");
    EXPECT_TRUE(tree->SetElementOffscreenOutput(back, String()));
    EXPECT_EQ(tree->aRootElements[tree->aRootElements.GetCount() - 1], back) << "back on the screen, last";
    EXPECT_EQ(tree->oOffscreenOutputs.GetCount(), 0u);
    EXPECT_FALSE(tree->SetElementOffscreenOutput(back, String())) << "in no output";
}

// Validity report -------------------------------------------------------------------------------------------------

TEST(HUDTreeTest, CheckValidityIsQuietOnASoundTreeAndReportsEachKindOfDanglingReference) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    HUDElement* container = tree->CreateElement(HUDElement::kTypeContainer, "box");
    HUDElement* child = tree->CreateElement(HUDElement::kTypeList, nullptr);
    container->ContainerAddChild(child);
    HUDAction* action = tree->CreateAction("act");
    HUDTimer* timer = tree->CreateTimer("tick");
    timer->pOnTickAction = action;
    child->pPrimaryAction = action;
    {
        LogRecorder log;
        EXPECT_TRUE(tree->CheckValidity());
        EXPECT_TRUE(log.Lines().empty());
    }
    // Break the tree by hand in each way the report knows; the stray pointers are never followed.
    HUDElement* const ghost = reinterpret_cast<HUDElement*>(uintptr_t(0x123456789a0));
    tree->oTaggedElements.Add(String("gone"), ghost);
    tree->oTaggedActions.Add(String("gone"), reinterpret_cast<HUDAction*>(ghost));
    tree->oTaggedTimers.Add(String("gone"), reinterpret_cast<HUDTimer*>(ghost));
    HUDElement* orphan = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
    orphan->pParent = ghost;
    container->aChildren.Add(ghost);
    // Destroying the action leaves the timer and the child referring to it, which gives the last
    // two lines of the report.
    tree->DestroyAction(action);
    LogRecorder log;
    EXPECT_FALSE(tree->CheckValidity());
    char orphanLine[160], containerLine[160], timerLine[160], childLine[160];
    // The line contains an address, so it has to be built at run time. The format gives 0x and
    // sixteen digits: 0x123456789a0 would appear as 0x00000123456789a0.
    std::snprintf(orphanLine, sizeof(orphanLine),
                  "W Component %#.16llx has a parent that have been destroyed but that is already referenced",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(orphan)));
    std::snprintf(containerLine, sizeof(containerLine),
                  "W Component %#.16llx has a child that have been destroyed but that is already referenced",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(container)));
    std::snprintf(timerLine, sizeof(timerLine), "W Timer %#.16llx is referencing an action that has been destroyed",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(timer)));
    std::snprintf(childLine, sizeof(childLine), "W Component %#.16llx is referencing an action that has been destroyed",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(child)));
    // The order of the lines is checked too: stale tags of elements, actions and timers, then
    // parent and child links, then timers, and last the actions that elements refer to.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "W Component with tagged as 'gone' has been destroyed but is already referenced",
                               "W Action with tagged as 'gone' has been destroyed but is already referenced",
                               "W Timer with tagged as 'gone' has been destroyed but is already referenced",
                               orphanLine, containerLine, timerLine, childLine}));
    // Take the stray pointers out again before the tree is destroyed.
    orphan->pParent = nullptr;
    // The stray pointer was added last, so it is the final entry. The real child before it has to
    // stay, as the container still owns it.
    container->aChildren.RemoveAt(container->aChildren.GetCount() - 1, 1);
    tree->oTaggedElements.Remove(String("gone"));
    tree->oTaggedActions.Remove(String("gone"));
    tree->oTaggedTimers.Remove(String("gone"));
}

// Z-order ---------------------------------------------------------------------------------------------------------

std::vector<HUDElement*> Roots(const HUDTree* tree) {
    return std::vector<HUDElement*>(tree->aRootElements.GetData(),
                                    tree->aRootElements.GetData() + tree->aRootElements.GetCount());
}

TEST(HUDTreeTest, EqualZOrdersKeepTheirOrderAndANewElementLandsAfterItsEquals) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    std::vector<HUDElement*> created;
    const u8 zOrders[] = {127, 10, 127, 200, 10, 127};
    for (u8 z : zOrders) {
        HUDElement* e = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
        e->SetZOrder(z);
        created.push_back(e);
    }
    // The two elements of z-order 10 come first, at indices 1 and 4, then the three of 127 at 0, 2
    // and 5, then the one of 200 at 3. Within a group the order of creation is kept.
    const std::vector<HUDElement*> expected = {created[1], created[4], created[0], created[2], created[5], created[3]};
    EXPECT_EQ(Roots(tree), expected);
    for (int i = 0; i < 5; ++i) tree->SortElementsByZOrder();
    EXPECT_EQ(Roots(tree), expected) << "repeated sorts keep equals in order";

    HUDElement* late = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
    std::vector<HUDElement*> withLate = expected;
    // Place 5 comes after the two elements of 10 and the three of 127, and before the one of 200.
    withLate.insert(withLate.begin() + 5, late);
    EXPECT_EQ(Roots(tree), withLate) << "a new element of z-order 127 lands after the other 127s";

    // Elements an output gives back at the end are sorted in by the next creation.
    HUDOutput* output = nullptr;
    ASSERT_TRUE(Memory::Alloc(output, true, __FILE__, __LINE__, 0));
    output->AddTopLevelElement(created[1]);
    tree->oOffscreenOutputs.Add(String("screen"), output);
    // created[1] stands first among the roots and is now in the output, so it is taken out of the
    // list by hand. Otherwise it would be listed twice once the output gives it back.
    tree->aRootElements.RemoveAt(0, 1);
    tree->DestroyOffscreenOutput(String("screen"));
    EXPECT_EQ(tree->aRootElements[tree->aRootElements.GetCount() - 1], created[1]) << "given back at the end";
    tree->CreateElement(HUDElement::kTypeLabel, nullptr);
    // Both have z-order 10. created[1] was at the end of the list before the sort, so a stable
    // sort puts it behind created[4], the reverse of their first order.
    EXPECT_EQ(tree->aRootElements[0], created[4]);
    EXPECT_EQ(tree->aRootElements[1], created[1]) << "sorted in after its equal by the next creation";
}

// The reference: sorting the whole list by z-order with the previous order as second key is a stable sort.
void StableSortModel(std::vector<HUDElement*>& model) {
    // Stable only with respect to the order the list already has, so the model must be changed in
    // the same way as the tree, with new entries at the end, before it is sorted.
    std::stable_sort(model.begin(), model.end(),
                     [](const HUDElement* a, const HUDElement* b) { return a->iZOrder < b->iZOrder; });
}

TEST(HUDTreeTest, ZOrderChangesCreationsAndMovesMatchAWholeStableSortEveryTime) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    HUDElement* box = tree->CreateElement(HUDElement::kTypeContainer, nullptr);
    std::vector<HUDElement*> roots = {box};
    std::vector<HUDElement*> children;
    std::mt19937 random(48);
    const u8 kFewZOrders = 6;  // few values, so that equals are common
    for (int step = 0; step < 400; ++step) {
        const int what = int(random() % 5);
        // Also creates an element while there are fewer than four roots, so that the other steps
        // have something to choose from.
        if (what == 0 || roots.size() < 4) {
            HUDElement* e = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
            roots.push_back(e);
        } else if (what == 1 && roots.size() > 2) {
            HUDElement* e = roots[1 + random() % (roots.size() - 1)];
            // The search starts at place 1, but box can have moved from place 0 when its own
            // z-order was changed. It must not be added to itself, so the step is given up.
            if (e == box) continue;
            box->ContainerAddChild(e);
            roots.erase(std::find(roots.begin(), roots.end(), e));
            children.push_back(e);
            StableSortModel(children);
        } else if (what == 2 && !children.empty()) {
            HUDElement* e = children[random() % children.size()];
            // A removed child returns to the end of the root list, as in the model. The sort of
            // roots below then puts it after its equals.
            box->ContainerRemoveChild(e);
            children.erase(std::find(children.begin(), children.end(), e));
            roots.push_back(e);
        } else {
            // Reached for 3 and 4, and for 1 or 2 when there is nothing to move. Only a 3 with
            // children present reorders the children; otherwise a root changes, which may be box
            // itself.
            std::vector<HUDElement*>& list = (what == 3 && !children.empty()) ? children : roots;
            list[random() % list.size()]->SetZOrder(u8(random() % kFewZOrders));
            StableSortModel(list);
        }
        StableSortModel(roots);
        ASSERT_EQ(Roots(tree), roots) << "step " << step;
        ASSERT_EQ(std::vector<HUDElement*>(box->aChildren.GetData(), box->aChildren.GetData() + box->aChildren.GetCount()),
                  children)
            << "step " << step;
    }
}

TEST(HUDTreeTest, SetZOrderWithTheCurrentValueDoesNotSort) {
    TreeFixture f;
    HUDElement* a = f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    HUDElement* b = f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    // Out of order by hand: a sort would swap them.
    a->iZOrder = 200;
    b->SetZOrder(b->iZOrder);
    a->SetZOrder(a->iZOrder);
    EXPECT_EQ(Roots(f.pTree), (std::vector<HUDElement*>{a, b})) << "no sort ran";
    a->SetZOrder(201);
    EXPECT_EQ(Roots(f.pTree), (std::vector<HUDElement*>{b, a})) << "a new value sorts";
}

TEST(HUDTreeTest, SortComparisonOrdersByZOrderThenPreviousPlaceThenAddressAndNeverTies) {
    // Both elements come from one array, so a has the lower address for certain. The last case,
    // equal in z-order and index, needs that for its fixed result of -1.
    HUDElement elements[2];
    HUDElement* a = &elements[0];
    HUDElement* b = &elements[1];
    struct Case {
        u8 zA, zB;
        u32 indexA, indexB;
        int expected;
    } const cases[] = {{1, 2, 5, 0, -1}, {2, 1, 0, 5, 1}, {3, 3, 1, 2, -1}, {3, 3, 2, 1, 1}, {3, 3, 4, 4, -1}};
    for (const Case& c : cases) {
        a->iZOrder = c.zA;
        b->iZOrder = c.zB;
        a->iSortIndex = c.indexA;
        b->iSortIndex = c.indexB;
        EXPECT_EQ(HUDTree::SortElementsByZOrderFunc(&a, &b), c.expected) << int(c.zA) << " " << c.indexA;
        // Swapping the arguments must turn the sign. Together with the absence of 0 this gives a
        // strict order, so the result does not depend on how the sort treats ties.
        EXPECT_EQ(HUDTree::SortElementsByZOrderFunc(&b, &a), -c.expected);
    }
}

// Actions and frames ----------------------------------------------------------------------------------------------

TEST(HUDTreeTest, CallActionRefusesARunningActionWithoutRewindingIt) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    HUDAction* action = tree->CreateAction(nullptr);
    AddSleep(action, 100.0f);
    AddSleep(action, 100.0f);
    EXPECT_TRUE(tree->CallAction(action));
    tree->RunOneFrame(0.1f);
    // The frames of 0.1 and 0.01 seconds together carry the action past its first sleep of 100
    // milliseconds but not past the second. The read cursor is then beyond the start, and a rewind
    // would show as 0.
    tree->RunOneFrame(0.01f);
    const u32 cursor = action->oCommandBuffer.GetReadCursor();
    ASSERT_NE(cursor, 0u) << "resting on the second sleep";
    EXPECT_FALSE(tree->CallAction(action));
    EXPECT_FALSE(tree->SetInitialAction(action));
    EXPECT_EQ(action->oCommandBuffer.GetReadCursor(), cursor) << "not rewound";
    EXPECT_EQ(tree->aRunningActions.GetCount(), 1u);

    EXPECT_FALSE(tree->CallAction(nullptr));
    // The address of a local variable is readable but belongs to no action. The call has to be
    // refused by looking the pointer up, before anything is read through it as an action.
    EXPECT_FALSE(tree->CallAction(reinterpret_cast<HUDAction*>(const_cast<u32*>(&cursor)))) << "an unregistered pointer";
    tree->DestroyAction(action);
    EXPECT_EQ(tree->aRunningActions.GetCount(), 0u) << "destroying a running action stops it at once";
}

TEST(HUDTreeTest, ADeferredStopWithACallInBetweenStillRemovesTheAction) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    HUDAction* action = tree->CreateAction(nullptr);
    AddSleep(action, 1000.0f);
    tree->CallAction(action);
    tree->StopAction(action, true);
    EXPECT_TRUE(action->IsRunning()) << "until the frame";
    // A call in between is refused like any call of a running action, and it does not cancel the
    // stop that is waiting.
    EXPECT_FALSE(tree->CallAction(action)) << "still running";
    tree->RunOneFrame(0.1f);
    EXPECT_FALSE(action->IsRunning());
    // The frame handles waiting stops before it runs the actions. Otherwise the elapsed time would
    // be 0.1 here.
    EXPECT_EQ(action->fElapsedTime, 0.0f) << "removed without running again";

    // Stopped at once, then called again: the new run starts from the beginning.
    tree->CallAction(action);
    tree->StopAction(action, false);
    EXPECT_FALSE(action->IsRunning());
    EXPECT_TRUE(tree->CallAction(action));
}

TEST(HUDTreeTest, ATimersActionAndActionsCalledDuringTheWalkRunInTheSameFrame) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    HUDAction* ticked = tree->CreateAction("ticked");
    HUDAction* called = tree->CreateAction("called");
    HUDAction* stopper = tree->CreateAction("stopper");
    HUDAction* victim = tree->CreateAction("victim");
    AddCall(ticked, called);
    AddSleep(called, 500.0f);
    AddSleep(victim, 500.0f);
    AddHandleCommand(stopper, HUDAction::kCommandTypeStopAction, victim);
    HUDTimer* timer = tree->CreateTimer(nullptr);
    timer->pOnTickAction = ticked;
    timer->fTickTime = 1.0f;
    timer->iFlags = HUDTimer::kFlagRunning;

    tree->RunOneFrame(0.5f);
    EXPECT_EQ(tree->aRunningActions.GetCount(), 0u) << "no tick yet";
    // The victim is called before the stopper, so it stands earlier in the running list when the
    // frame reaches the stop command.
    tree->CallAction(victim);
    tree->CallAction(stopper);
    // Brings the timer to 0.5 + 0.5 = 1.0, its tick time. The ticked action joins the walk, calls
    // the next one, and that one still receives the whole 0.5 of this frame.
    tree->RunOneFrame(0.5f);
    EXPECT_FALSE(ticked->IsRunning()) << "the ticked action ran and ended in its first frame";
    EXPECT_TRUE(called->IsRunning());
    EXPECT_FLOAT_EQ(called->fElapsedTime, 0.5f) << "the action it called ran in the same walk";
    // The sleep alone does not explain the end: the called action has the same sleep of 500 and
    // the same frame of 0.5 and is still running.
    EXPECT_FALSE(victim->IsRunning()) << "the stop asked during the walk took effect at its end";
    EXPECT_FALSE(stopper->IsRunning());
}

TEST(HUDTreeTest, WhenTheFirstActionFinishesTheNextOneRunsInTheSameFrame) {
    TreeFixture f;
    HUDAction* quick = f.pTree->CreateAction(nullptr);
    HUDAction* slow = f.pTree->CreateAction(nullptr);
    AddSleep(slow, 1000.0f);
    f.pTree->CallAction(quick);
    f.pTree->CallAction(slow);
    // The quick action leaves the running list during the walk. If the walk then moved on by one
    // place, the slow action would be passed over and its elapsed time would stay 0.
    f.pTree->RunOneFrame(0.25f);
    EXPECT_FALSE(quick->IsRunning()) << "an empty action is done in its first frame";
    EXPECT_FLOAT_EQ(slow->fElapsedTime, 0.25f);
}

// Focus and modal stack -------------------------------------------------------------------------------------------

TEST(HUDTreeTest, FocusFollowsTheFocusableFlagsAndIsLostToOpacityHidingAndAnEmptySize) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since none of the lambdas captures anything.
        void (*change)(HUDElement*);
        bool keepsFocus;
    } const cases[] = {
        {"opacity 0", [](HUDElement* e) { e->SetOpacity(0); }, false},
        {"opacity 1", [](HUDElement* e) { e->SetOpacity(1); }, true},
        {"hidden", [](HUDElement* e) { e->SetVisible(false); }, false},
        {"inactive", [](HUDElement* e) { e->SetActive(false); }, false},
        {"size (0, 0)", [](HUDElement* e) { e->SetSize(Vector2(0.0f, 0.0f)); }, false},
        {"size (0, 1)", [](HUDElement* e) { e->SetSize(Vector2(0.0f, 1.0f)); }, true},
        {"container hidden", [](HUDElement* e) { e->pParent->SetVisible(false); }, true},
    };
    for (const Case& c : cases) {
        TreeFixture f;
        HUDElement* container = f.pTree->CreateElement(HUDElement::kTypeContainer, nullptr);
        HUDElement* button = f.pTree->CreateElement(HUDElement::kTypeButton, nullptr);
        container->ContainerAddChild(button);
        // The size is set before the focus, so that in the size cases the change alone empties it.
        // Only a size of 0 in both directions loses the focus; (0, 1) keeps it.
        button->SetSize(Vector2(0.5f, 0.5f));
        ASSERT_TRUE(f.pTree->SetFocusedElement(button));
        // Hiding the container leaves the focus where it is, so the check looks at the element's
        // own state and not at that of its parent.
        c.change(button);
        EXPECT_EQ(f.pTree->GetFocusedElement() == button, c.keepsFocus) << c.name;
    }

    TreeFixture f;
    HUDElement* button = f.pTree->CreateElement(HUDElement::kTypeButton, nullptr);
    HUDElement* label = f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    ASSERT_TRUE(f.pTree->SetFocusedElement(button));
    EXPECT_FALSE(f.pTree->SetFocusedElement(label)) << "a label is not focusable";
    EXPECT_EQ(f.pTree->GetFocusedElement(), button);
    EXPECT_TRUE(f.pTree->SetFocusedElement(nullptr));
    EXPECT_EQ(f.pTree->GetFocusedElement(), nullptr);
}

TEST(HUDTreeTest, TheModalStackHoldsEachRegisteredElementOnce) {
    TreeFixture f;
    HUDElement* a = f.pTree->CreateElement(HUDElement::kTypeContainer, nullptr);
    HUDElement* b = f.pTree->CreateElement(HUDElement::kTypeContainer, nullptr);
    HUDElement* c = f.pTree->CreateElement(HUDElement::kTypeContainer, nullptr);
    EXPECT_TRUE(f.pTree->EnterModalLoop(a));
    EXPECT_TRUE(f.pTree->EnterModalLoop(b));
    EXPECT_TRUE(f.pTree->EnterModalLoop(c));
    EXPECT_FALSE(f.pTree->EnterModalLoop(b)) << "already on the stack";
    EXPECT_FALSE(f.pTree->EnterModalLoop(nullptr));
    // Takes an element from the middle of the stack. The others close up in their order, so c
    // remains the innermost.
    EXPECT_TRUE(f.pTree->LeaveModalLoop(b));
    EXPECT_TRUE(f.pTree->LeaveModalLoop(b)) << "not there: still true";
    ASSERT_EQ(f.pTree->aModalElements.GetCount(), 2u);
    EXPECT_EQ(f.pTree->aModalElements[0], a);
    EXPECT_EQ(f.pTree->aModalElements[1], c) << "the innermost stays last";
}

// Viewport --------------------------------------------------------------------------------------------------------

TEST(HUDTreeTest, TheViewportAspectFollowsTheRotationAndAZeroHeightGivesZero) {
    struct Case {
        u16 width, height;
        s16 rotation;
        float ratio, inverse;
    } const cases[] = {
        {800, 600, 0, 800.0f / 600.0f, 600.0f / 800.0f}, {800, 600, 90, 0.75f, 800.0f / 600.0f},
        {800, 600, -90, 0.75f, 800.0f / 600.0f},          {800, 600, 180, 800.0f / 600.0f, 0.75f},
        {800, 0, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // The viewport exists before the tree runs its frame, and it is that frame which computes
        // both ratios. At 90 or -90 degrees width and height change places: 600 / 800 = 0.75, with
        // 800 / 600 as the inverse. At 180 the ratio is that of the unrotated case.
        ScopedViewport viewport(c.width, c.height, c.rotation);
        TreeFixture f;
        f.pTree->RunOneFrame(0.0f);
        EXPECT_FLOAT_EQ(f.pTree->fViewportAspectRatio, c.ratio) << c.width << "x" << c.height << " @" << c.rotation;
        EXPECT_FLOAT_EQ(f.pTree->fViewportAspectRatioInverse, c.inverse);
    }
    TreeFixture f;
    // Called directly and outside a ScopedViewport, so there is nothing to measure and the ratio
    // keeps its starting value of 1.
    f.pTree->UpdateCurrentViewportInfos();
    EXPECT_EQ(f.pTree->fViewportAspectRatio, 1.0f) << "no render target: unchanged";
}

}  // namespace
