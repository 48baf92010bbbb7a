// Off-screen outputs: the output record on its own, then outputs made by the tree through the kernel's resource
// factory, where render maps are registered by name, and elements moved between the screen and the outputs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace OffscreenOutputTest {
namespace {

using namespace Veltane::EngineCore;
using ResourceTestSupport::LogRecorder;

// A work folder and a resource factory in the kernel, with render maps registered under the names a test gives;
// the fixture keeps one reference on each, so a map's count is 1 plus the outputs that hold it.
struct RenderMaps {
    // The kernel is a single shared object, so the work path and the factory pointer set here are
    // seen by the whole process until the destructor resets them. The members are already built
    // when this body runs, so the factory exists before the kernel points at it and before the
    // first map is made.
    RenderMaps(std::initializer_list<const char*> names) {
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetWorkPath(String((oFolder / "work/").c_str()));
        kernel->pResourceFactory = &oFactory;
        for (const char* name : names)
            aMaps.push_back(static_cast<GFXRenderMap*>(oFactory.CreatePersistantResource(Resource::kTypeRenderMap,
                                                                                         String(name))));
    }
    // Gives back the one reference per map that creation handed over, while the factory is still
    // alive: members are destroyed only after this body ends.
    ~RenderMaps() {
        for (GFXRenderMap* map : aMaps) map->Release();
        Kernel* kernel = Kernel::GetInstance();
        // Cleared here because oFactory dies right after this body; otherwise the kernel would
        // keep a pointer to a destroyed factory into the next test.
        kernel->pResourceFactory = nullptr;
        kernel->SetWorkPath(String());
    }
    // Each map's reference count, in the order of the names.
    std::vector<u32> Counts() const {
        std::vector<u32> counts;
        for (const GFXRenderMap* map : aMaps) counts.push_back(map->GetRefCount());
        return counts;
    }

    // The declaration order matters: destruction runs backwards, so the list goes first, then the
    // factory, and the folder last.
    ResourceTestSupport::TempFolder oFolder;
    ResourceFactory oFactory;
    // Plain pointers that each stand for one reference. The index follows the constructor's names,
    // and the count vectors in the tests use the same order.
    std::vector<GFXRenderMap*> aMaps;
};

// The elements of a list, as their indices in `known` (-1 for a pointer not among them).
std::vector<int> Indices(const Array<HUDElement*>& list, const std::vector<HUDElement*>& known) {
    // Turns pointers into numbers that can be compared and printed: a list of e[2], e[0] gives {2,
    // 0}. Comparing the whole vector checks order, duplicates and strays at once. The inner loop
    // runs on after a match, so the entries of `known` should be distinct, or the last equal one
    // wins.
    std::vector<int> indices;
    for (u32 i = 0; i < list.GetCount(); ++i) {
        int index = -1;
        for (size_t k = 0; k < known.size(); ++k)
            if (known[k] == list[i]) index = int(k);
        indices.push_back(index);
    }
    return indices;
}

TEST(HUDOutputTest, TheRecordListsEachElementOnceHoldsOneMapReferenceAndOwnsNoElement) {
    RenderMaps maps({"panel"});
    HUDTest::TreeFixture f;
    std::vector<HUDElement*> e;
    for (int i = 0; i < 3; ++i) e.push_back(f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr));
    GFXRenderMap* map = maps.aMaps[0];
    // Made directly, not through the tree, so the test owns it and must delete it. The elements
    // stay on the tree's screen list all the while.
    HUDOutput* output = new HUDOutput;

    // The rows act on one output in sequence, and each starts from the state the row before it
    // left, so a row cannot be moved or dropped without reworking those after it.
    struct Step {
        const char* sWhat;
        std::function<bool()> fAct;  // answers what the operation answered (true for those that answer nothing)
        bool bAnswer;
        // Expected indices into `e`, in list order. Taking the middle out of {0, 1, 2} must leave
        // {0, 2}, with the order kept. With two entries left, index 2 is just past the end and
        // must change nothing; neither may 0xFFFFFFFF, for which an index + 1 test would wrap to
        // 0.
        std::vector<int> aList;
        // 1 is the fixture's own reference and 2 adds the output's. Setting the same map twice
        // must stay at 2: a setter that took a new reference without dropping the old one would
        // show 3.
        u32 iMapCount;
    } steps[] = {
        {"add", [&] { return output->AddTopLevelElement(e[0]); }, true, {0}, 1},
        {"add the same again", [&] { return output->AddTopLevelElement(e[0]); }, false, {0}, 1},
        {"add two more", [&] { return output->AddTopLevelElement(e[1]) && output->AddTopLevelElement(e[2]); }, true,
         {0, 1, 2}, 1},
        {"remove the middle one", [&] { output->RemoveTopLevelElement(e[1]); return true; }, true, {0, 2}, 1},
        {"remove it again: absent", [&] { output->RemoveTopLevelElement(e[1]); return true; }, true, {0, 2}, 1},
        {"remove at the count", [&] { output->RemoveTopLevelElementAt(2); return true; }, true, {0, 2}, 1},
        {"remove far beyond", [&] { output->RemoveTopLevelElementAt(0xFFFFFFFFu); return true; }, true, {0, 2}, 1},
        {"remove at 0", [&] { output->RemoveTopLevelElementAt(0); return true; }, true, {2}, 1},
        {"set the map", [&] { output->SetRenderMap(map); return output->GetRenderMap() == map; }, true, {2}, 2},
        {"set the same map", [&] { output->SetRenderMap(map); return true; }, true, {2}, 2},
        {"empty the list", [&] {
             // Zero capacity is asked for, so the storage has to go and not just the count. The
             // map stays held, because the list and the map are independent of each other.
             output->RemoveAllTopLevelElements();
             return output->aTopLevelElements.GetCapacity() == 0;
         }, true, {}, 2},
        {"fill it again", [&] { return output->AddTopLevelElement(e[1]) && output->AddTopLevelElement(e[0]); }, true,
         {1, 0}, 2},
        {"clear the map", [&] { output->SetRenderMap(nullptr); return output->GetRenderMap() == nullptr; }, true,
         {1, 0}, 1},
        {"set it back", [&] { output->SetRenderMap(map); return true; }, true, {1, 0}, 2},
    };
    for (const Step& step : steps) {
        // The action runs inside this first check, so the two checks below see the state it
        // leaves.
        EXPECT_EQ(step.fAct(), step.bAnswer) << step.sWhat;
        EXPECT_EQ(Indices(output->aTopLevelElements, e), step.aList) << step.sWhat;
        EXPECT_EQ(map->GetRefCount(), step.iMapCount) << step.sWhat;
    }

    // The last rows left the map set and e[1] and e[0] listed, so the destructor meets both: it
    // has to bring the count from 2 to 1 and leave the listed elements alone.
    delete output;
    EXPECT_EQ(map->GetRefCount(), 1u) << "the destroyed output released the map once";
    for (HUDElement* element : e)
        EXPECT_TRUE(f.pTree->IsElementRegistered(element)) << "the elements belong to the tree, not the output";
}

// A tree with render maps "panel" and "other" registered, and elements made on its screen.
struct OutputTree : HUDTest::TreeFixture {
    // "panel" is aMaps[0] and "other" is aMaps[1], so {2, 1} means that only "panel" is held by an
    // output. The tree belongs to the base class: it is built before the factory is in the kernel
    // and outlives oMaps.
    OutputTree() : oMaps({"panel", "other"}) {}
    HUDElement* Label() { return pTree->CreateElement(HUDElement::kTypeLabel, nullptr); }
    HUDOutput* Output(const char* name) {
        HUDOutput** output = pTree->oOffscreenOutputs.Get(String(name));
        return output ? *output : nullptr;
    }
    // Where each element is drawn: "screen", an output's name, "child" for one with a parent, or "lost" when it is
    // listed nowhere; "twice" when it is listed in more than one place.
    std::string Place(const HUDElement* element) {
        // Gathers every place before answering, so an element left on the screen list after moving
        // to an output shows up as "twice" instead of passing as "screen". Each list is only asked
        // whether it holds the element, so a repeat within one list is not noticed.
        std::vector<std::string> places;
        if (HUDTree::FindInList(pTree->aRootElements, element) != HUDTree::kNotFound) places.push_back("screen");
        for (u32 i = 0; i < pTree->oOffscreenOutputs.GetCount(); ++i)
            if (pTree->oOffscreenOutputs.GetValueAt(i)->HasTopLevelElement(element))
                places.push_back(pTree->oOffscreenOutputs.GetKeyAt(i).CStr());
        if (element->pParent) places.push_back("child");
        if (places.size() > 1) return "twice";
        return places.empty() ? "lost" : places[0];
    }
    // True when every element listed by an output is a live element of the tree.
    bool OutputsHoldOnlyLiveElements() const {
        // A tree without outputs, or with empty ones, passes; the tests therefore also check the
        // number of outputs.
        for (u32 i = 0; i < pTree->oOffscreenOutputs.GetCount(); ++i) {
            const HUDOutput* output = pTree->oOffscreenOutputs.GetValueAt(i);
            for (u32 k = 0; k < output->aTopLevelElements.GetCount(); ++k)
                if (!pTree->IsElementRegistered(output->aTopLevelElements[k])) return false;
        }
        return true;
    }
    RenderMaps oMaps;
};

TEST(HUDOutputTest, OutputsAreMadeOnlyForRenderMapsOfTheFactory) {
    OutputTree t;
    // The rows share one tree. The "panel" row comes first, so its output is there while the other
    // names are refused, and the count after the loop must still be 1.
    struct Case {
        const char* sName;
        bool bMade;
        const char* sLogged;  // null: the log stays quiet
    } cases[] = {
        {"panel", true, nullptr},
        {"NoSuchMap", false, "Cannot load Resource 'NoSuchMap'"},
        {"../panel", false, "leaves the resources folder"},
        {"", false, "Bad resource file name"},
    };
    for (const Case& c : cases) {
        LogRecorder log;
        HUDOutput* output = t.pTree->CreateOffscreenOutput(String(c.sName));
        EXPECT_EQ(output != nullptr, c.bMade) << c.sName;
        EXPECT_TRUE(LogRecorder::Matches(c.sLogged)) << c.sName;
        // Only the "panel" row expects an output, which is why the map is compared with aMaps[0].
        if (output) {
            EXPECT_EQ(output->GetRenderMap(), t.oMaps.aMaps[0]);
            EXPECT_EQ(output->aTopLevelElements.GetCount(), 0u) << "a new output is empty";
            EXPECT_EQ(t.pTree->CreateOffscreenOutput(String(c.sName)), output) << "asked again: the same one";
        }
    }
    EXPECT_EQ(t.pTree->oOffscreenOutputs.GetCount(), 1u) << "the refused names made no output";
    EXPECT_EQ(t.oMaps.oFactory.SearchResource(Resource::kTypeRenderMap, String("NoSuchMap")), nullptr)
        << "nor a render map";
    // "panel" was asked for twice but is held by one output, giving 1 + 1 = 2, so the repeated
    // request must not take another reference.
    EXPECT_EQ(t.oMaps.Counts(), (std::vector<u32>{2, 1}));

    // The same refusal, reached through an element. Had the element been taken off the screen list
    // before the output was known to exist, Place would answer "lost".
    HUDElement* label = t.Label();
    EXPECT_FALSE(t.pTree->SetElementOffscreenOutput(label, String("NoSuchMap")));
    EXPECT_EQ(t.Place(label), "screen") << "an element that finds no output stays where it was";
}

TEST(HUDOutputTest, ElementsMoveBetweenTheScreenAndOutputsAndAnEmptiedOutputGoes) {
    OutputTree t;
    HUDElement* box = t.pTree->CreateElement(HUDElement::kTypeContainer, nullptr);
    HUDElement* a = t.Label();
    HUDElement* b = t.Label();
    HUDElement* child = t.Label();
    // Gives `child` a parent, so it is no longer top-level; the rows below expect it to be refused
    // by outputs.
    box->ContainerAddChild(child);
    struct Step {
        const char* sWhat;
        HUDElement* pElement;
        const char* sOutput;
        // True when the element moved. Each row that answers false repeats the places and counts
        // of the row before it, since a refused or needless move must change nothing.
        bool bAnswer;
        std::string sPlaceOfA, sPlaceOfB;
        u32 iOutputs;
        // In the order panel, other. When b leaves "panel" as its last element, that output goes
        // and drops its reference, so {2, 2} becomes {1, 2}.
        std::vector<u32> aMapCounts;
    } steps[] = {
        {"a into panel", a, "panel", true, "panel", "screen", 1, {2, 1}},
        {"a into panel again", a, "panel", false, "panel", "screen", 1, {2, 1}},
        {"a child refused", child, "panel", false, "panel", "screen", 1, {2, 1}},
        {"a child has no output to leave", child, "", false, "panel", "screen", 1, {2, 1}},
        {"b into panel", b, "panel", true, "panel", "panel", 1, {2, 1}},
        {"a into other: it leaves panel", a, "other", true, "other", "panel", 2, {2, 2}},
        {"b back: panel is empty and goes", b, "", true, "other", "screen", 1, {1, 2}},
        {"b back again: in no output", b, "", false, "other", "screen", 1, {1, 2}},
        {"b into other", b, "other", true, "other", "other", 1, {1, 2}},
        {"b into panel: other keeps a", b, "panel", true, "other", "panel", 2, {2, 2}},
        {"a back: other goes", a, "", true, "screen", "panel", 1, {2, 1}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(t.pTree->SetElementOffscreenOutput(step.pElement, String(step.sOutput)), step.bAnswer)
            << step.sWhat;
        EXPECT_EQ(t.Place(a), step.sPlaceOfA) << step.sWhat;
        EXPECT_EQ(t.Place(b), step.sPlaceOfB) << step.sWhat;
        // Checked after every row, so that moving a or b cannot disturb an element inside a
        // container either.
        EXPECT_EQ(t.Place(child), "child") << step.sWhat;
        EXPECT_EQ(t.pTree->oOffscreenOutputs.GetCount(), step.iOutputs) << step.sWhat;
        EXPECT_EQ(t.oMaps.Counts(), step.aMapCounts) << step.sWhat;
    }
    // The screen now holds box and a, while b is in "panel", so the index read below is 1.
    const Array<HUDElement*>& screen = t.pTree->aRootElements;
    EXPECT_EQ(screen[screen.GetCount() - 1], a) << "an element back from an output is last on the screen";

    // b is alone in "panel" and "other" went in the last row, so this one call must bring the
    // outputs to none and both maps back to the fixture's single reference.
    box->ContainerAddChild(b);
    EXPECT_EQ(t.Place(b), "child") << "a new child leaves its output too";
    EXPECT_EQ(t.pTree->oOffscreenOutputs.GetCount(), 0u) << "and the output it emptied goes";
    EXPECT_EQ(t.oMaps.Counts(), (std::vector<u32>{1, 1}));
}

TEST(HUDOutputTest, DestroyingOutputsOrResettingGivesEveryElementBackAndReleasesTheMaps) {
    // Each way of destroying gets a fresh tree with the same start: e[0] on the screen, e[1] and
    // e[2] in "panel", e[3] in "other".
    for (const char* how : {"DestroyOffscreenOutput", "DestroyAllOffscreenOutputs", "Reset"}) {
        OutputTree t;
        std::vector<HUDElement*> e;
        for (int i = 0; i < 4; ++i) e.push_back(t.Label());
        ASSERT_TRUE(t.pTree->SetElementOffscreenOutput(e[1], String("panel")));
        ASSERT_TRUE(t.pTree->SetElementOffscreenOutput(e[2], String("panel")));
        ASSERT_TRUE(t.pTree->SetElementOffscreenOutput(e[3], String("other")));
        ASSERT_EQ(t.oMaps.Counts(), (std::vector<u32>{2, 2}));
        // A std::string, because == on two char pointers would compare addresses and not the text.
        const std::string name = how;
        if (name == "DestroyOffscreenOutput") {
            t.pTree->DestroyOffscreenOutput(String("nothing"));
            EXPECT_EQ(t.pTree->oOffscreenOutputs.GetCount(), 2u) << "an unknown name destroys nothing";
            t.pTree->DestroyOffscreenOutput(String("panel"));
            // e[0] never left the screen, and the two from "panel" are added behind it in their
            // list order. e[3] is missing here because its output was not named.
            EXPECT_EQ(Indices(t.pTree->aRootElements, e), (std::vector<int>{0, 1, 2})) << how;
            EXPECT_EQ(t.Place(e[3]), "other") << how;
            EXPECT_EQ(t.oMaps.Counts(), (std::vector<u32>{1, 2})) << how;
        } else if (name == "DestroyAllOffscreenOutputs") {
            t.pTree->DestroyAllOffscreenOutputs();
            // In the key order of the outputs ("other" before "panel"), each output's elements in its list's order.
            EXPECT_EQ(Indices(t.pTree->aRootElements, e), (std::vector<int>{0, 3, 1, 2})) << how;
            EXPECT_EQ(t.oMaps.Counts(), (std::vector<u32>{1, 1})) << how;
        } else {
            // The pointers in `e` are dangling after this, so the branch looks only at counts and
            // never hands them to Place.
            t.pTree->Reset();
            EXPECT_EQ(t.pTree->aRootElements.GetCount(), 0u) << "the reset destroys the elements given back";
            EXPECT_EQ(t.oMaps.Counts(), (std::vector<u32>{1, 1})) << how;
        }
        // After the first way "other" still lists e[3], so there the check has an element to look
        // at.
        EXPECT_TRUE(t.OutputsHoldOnlyLiveElements()) << how;
    }
}

TEST(HUDOutputTest, ADestroyedElementIsHeldByNoOutputInAnyPlace) {
    // Each row puts one element somewhere, then destroys it; run under AddressSanitizer, an output left holding it
    // would be read after it was freed by the checks and the tree's release.
    struct Case {
        const char* sWhat;
        std::function<void(OutputTree&, HUDElement*)> fPlace;
        // This is 1 in every row: "panel" is kept by `stays`, while an "other" made by a row must
        // be gone once its only element has left or been destroyed.
        u32 iOutputsLeft;
    } cases[] = {
        {"on the screen", [](OutputTree&, HUDElement*) {}, 1},
        {"alone in an output", [](OutputTree& t, HUDElement* e) { t.pTree->SetElementOffscreenOutput(e, "other"); },
         1},
        {"beside another in an output",
         [](OutputTree& t, HUDElement* e) { t.pTree->SetElementOffscreenOutput(e, "panel"); }, 1},
        {"moved from one output to another",
         [](OutputTree& t, HUDElement* e) {
             // Passes through "panel" beside `stays`, so leaving it must not take that output
             // away; the destruction then empties "other".
             t.pTree->SetElementOffscreenOutput(e, "panel");
             t.pTree->SetElementOffscreenOutput(e, "other");
         },
         1},
        {"moved into a container from an output",
         [](OutputTree& t, HUDElement* e) {
             // "other" is emptied by the move into the container, before the element is destroyed
             // as a child.
             t.pTree->SetElementOffscreenOutput(e, "other");
             t.pTree->CreateElement(HUDElement::kTypeContainer, nullptr)->ContainerAddChild(e);
         },
         1},
        {"back on the screen", [](OutputTree& t, HUDElement* e) {
             t.pTree->SetElementOffscreenOutput(e, "other");
             t.pTree->SetElementOffscreenOutput(e, "");
         },
         1},
    };
    for (const Case& c : cases) {
        OutputTree t;
        // Put into "panel" before the tested element is placed, so the row that joins "panel"
        // finds a neighbour there.
        HUDElement* stays = t.Label();
        ASSERT_TRUE(t.pTree->SetElementOffscreenOutput(stays, String("panel")));
        HUDElement* element = t.Label();
        c.fPlace(t, element);
        // From here on `element` is dangling, so the checks use only the tree, `stays` and the
        // maps.
        t.pTree->DestroyElement(element);
        EXPECT_TRUE(t.OutputsHoldOnlyLiveElements()) << c.sWhat;
        EXPECT_EQ(t.pTree->oOffscreenOutputs.GetCount(), c.iOutputsLeft) << c.sWhat;
        EXPECT_EQ(t.Place(stays), "panel") << c.sWhat;
        // "panel" has the fixture's reference and its output's; "other" is back to the fixture's
        // alone, even in the rows that used it.
        EXPECT_EQ(t.oMaps.Counts(), (std::vector<u32>{2, 1})) << c.sWhat;
    }
}

}  // namespace
}  // namespace OffscreenOutputTest
