/*
 * Edits HUD templates in the kernel's editor mode and checks three results of each edit: what the
 * template still contains, whether it is marked modified, and which resources lost their last
 * reference. EditWorld installs a factory whose textures, fonts, movies and maps record their
 * names on destruction, so the order of releases can be compared as a list of strings. Tests build
 * elements through the world, edit the template, then read the table order, the destroyed names
 * and the reference counts. The kernel and the list of destroyed names are shared by the whole
 * process, so only one world may exist at a time.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace HUDTemplateEditionTest {

using namespace Veltane::EngineCore;
using Element = HUDTemplate::ElementDesc;

// Names of the resources destroyed, in order.
std::vector<std::string>& Destroyed() {
    // One list serves the whole process and outlives each world. It grows until it is cleared, so
    // a test that does not clear it between two removals must expect the names of both.
    static std::vector<std::string> names;
    return names;
}

// A resource of the base class that loads without a file and records its destruction.
template <class Base>
struct Counted : Base {
    // The signature the factory wants from a creator: the new object goes out through the
    // reference and the result says whether there is one.
    static bool Make(Resource*& resource) { return (resource = new Counted) != nullptr; }
    bool Load() override { return true; }
    // The name is copied here because the base destructor, which runs next, ends the life of
    // oName. The explicit this is needed because the member belongs to a base that depends on the
    // template parameter.
    ~Counted() override { Destroyed().push_back(this->oName.CStr()); }
};

// An editing kernel with a work folder and a factory of counted textures, fonts, movies and maps.
class EditWorld {
public:
    // The mode is read in the initializer list, before the body switches the kernel to the editor,
    // so the destructor can put the earlier mode back.
    EditWorld() : eOldMode(Kernel::GetInstance()->iMode) {
        Kernel* kernel = Kernel::GetInstance();
        kernel->iMode = Kernel::kModeEditor;
        kernel->SetWorkPath(String((oFolder.Path() + "/").c_str()));
        kernel->pResourceFactory = &oFactory;
        // The file itself is empty and unused; writing it makes the Resources/HUD folder exist
        // under the work path before a test saves its template.
        ResourceTestSupport::WriteFile(oFolder / "Resources/HUD/.keep", "");
        // From here on the factory makes recording objects for these five types. The classes must
        // fit the type beside them, since Get and the setter table cast by type without a check.
        oFactory.SetResourceCreator(Resource::kTypeTexture, Counted<GFXTexture>::Make);
        oFactory.SetResourceCreator(Resource::kTypeFont, Counted<GFXFont>::Make);
        oFactory.SetResourceCreator(Resource::kTypeMovie, Counted<MOVMovie>::Make);
        oFactory.SetResourceCreator(Resource::kTypeRenderMap, Counted<GFXRenderMap>::Make);
        oFactory.SetResourceCreator(Resource::kTypePixelMap, Counted<GFXPixelMap>::Make);
        HUDTemplate::Create(pTemplate);
        pTemplate->SetName(String("edited"));
        // Cleared last, because the teardown of an earlier world also records the resources it
        // lets go. Each world therefore starts with an empty list.
        Destroyed().clear();
    }
    ~EditWorld() {
        // The template goes first and drops the references of its elements, then the world drops
        // its own. Both happen while the factory is still installed in the kernel; oFactory and
        // oFolder are destroyed only after this body.
        pTemplate->Release();
        for (Resource* resource : aHeld) resource->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = nullptr;
        kernel->SetWorkPath(String());
        kernel->iMode = eOldMode;
    }

    // Returns the resource of that type and name; the world keeps one reference until it ends.
    template <class T>
    T* Get(Resource::Type type, const char* name) {
        // References are kept in the order of the calls, so aHeld[i] is the resource of the i-th
        // Get. Tests rely on that index to read counts after an element has let go. Asking for the
        // same resource twice would keep two references and shift the expected counts.
        Resource* resource = oFactory.GetResource(type, String(name));
        aHeld.push_back(resource);
        return static_cast<T*>(resource);
    }
    // Returns a texture the caller owns: its only reference is the one returned.
    GFXTexture* OwnTexture(const char* name) {
        // This reference is not put in aHeld, so the world does not keep the texture alive. The
        // caller has to release it, or its destruction is never recorded.
        return static_cast<GFXTexture*>(oFactory.GetResource(Resource::kTypeTexture, String(name)));
    }
    // Adds an element, with a texture of its tag's name that only it holds.
    Element* Add(const char* tag, const char* parent, HUDElement::Type type = HUDElement::kTypeContainer) {
        // The texture has one reference when it is obtained, two once the element holds it, and
        // one after the release below. Removing the element then destroys the texture, which puts
        // the element's tag in the destroyed list.
        Element* element = pTemplate->CreateElement(String(tag), type);
        element->oParentTag = parent;
        GFXTexture* texture = OwnTexture(tag);
        element->SetBackgroundImage(texture);
        texture->Release();
        return element;
    }
    // The order is that of the template's table, not sorted here, so comparisons also check that
    // removals keep the remaining elements in place.
    std::vector<std::string> Tags() const {
        std::vector<std::string> tags;
        for (u32 i = 0; i < pTemplate->aElements.GetCount(); ++i) tags.push_back(pTemplate->aElements.GetKeyAt(i).CStr());
        return tags;
    }
    // Removes an element and returns whether the template was then marked modified.
    bool Marks(const std::function<void(HUDTemplate&)>& edit) {
        // Creating elements or an earlier edit may have left the flag set. Clearing it first makes
        // the result speak for this edit alone, whatever kind of edit the caller passes.
        pTemplate->ClearFlags(Resource::kFlagModified);
        edit(*pTemplate);
        return (pTemplate->GetFlags() & Resource::kFlagModified) != 0;
    }

    ResourceTestSupport::TempFolder oFolder;
    ResourceFactory oFactory;
    HUDTemplate* pTemplate = nullptr;
    std::vector<Resource*> aHeld;
    Kernel::Mode eOldMode;
};

// Turns each reference into its type number, a space and its name, such as "4 font", so that one
// comparison covers type, name and order.
std::vector<std::string> Listed(const Array<ResourceRef, 0>& references) {
    std::vector<std::string> names;
    for (u32 i = 0; i < references.GetCount(); ++i)
        names.push_back(std::to_string(references[i].iType) + " " + references[i].oName.CStr());
    return names;
}

using Strings = std::vector<std::string>;

// The tree is outer, inner, text, beside a separate element and a branch whose parent tag "gone"
// belongs to no element. Since each element owns the texture named after it, the destroyed names
// show the order of removal.
TEST(HUDTemplateEdition, RemovingAnElementTakesItsSubtreeDeepestFirstAndReleasesWhatItHeld) {
    EditWorld w;
    w.Add("outer", "");
    w.Add("inner", "outer");
    Element* label = w.Add("text", "inner", HUDElement::kTypeLabel);
    // This is the first Get of the test, so the font is aHeld[0]. It has two references while the
    // label lives, the world's and the label's, and one after the removal.
    label->SetLabelFont(w.Get<GFXFont>(Resource::kTypeFont, "font"));
    w.Add("other", "");
    w.Add("orphan", "gone");
    w.Add("orphanChild", "orphan");

    EXPECT_TRUE(w.Marks([](HUDTemplate& t) { t.RemoveElement(String("outer")); }));
    EXPECT_EQ(Destroyed(), (Strings{"text", "inner", "outer"})) << "the label first";
    EXPECT_EQ(w.Tags(), (Strings{"other", "orphan", "orphanChild"}));
    EXPECT_EQ(w.aHeld[0]->GetRefCount(), 1u) << "the label's font was released";

    // A tag no element has still takes the elements that name it as their parent, with their subtrees.
    Destroyed().clear();
    // No texture "gone" is recorded, as no such element exists; the walk starts at its children
    // and still goes deepest first.
    EXPECT_TRUE(w.Marks([](HUDTemplate& t) { t.RemoveElement(String("gone")); }));
    EXPECT_EQ(Destroyed(), (Strings{"orphanChild", "orphan"}));
    EXPECT_EQ(w.Tags(), Strings{"other"});

    // Nothing to remove marks nothing; an empty tag would name every top-level element and removes nothing.
    EXPECT_FALSE(w.Marks([](HUDTemplate& t) { t.RemoveElement(String("gone")); }));
    EXPECT_FALSE(w.Marks([](HUDTemplate& t) { t.RemoveElement(String()); }));
    EXPECT_EQ(w.Tags(), Strings{"other"});
}

// Parent tags are plain text and may form loops, so a removal must visit each element once and
// must end. The destroyed list is not cleared within the first block, so each expectation repeats
// the names before it.
TEST(HUDTemplateEdition, ParentLoopsAndDeepChainsAreRemovedOnceWithoutRecursion) {
    {
        EditWorld w;
        w.Add("self", "self");
        w.Add("a", "b");
        w.Add("b", "a");
        w.Add("c", "d");
        w.Add("d", "c");
        w.Add("belowC", "c");
        // The element is its own child. Its name must appear once, not twice.
        w.pTemplate->RemoveElement(String("self"));
        EXPECT_EQ(Destroyed(), Strings{"self"});
        // The child of a is b, and the child of b is a, which is already taken. With a at depth 0
        // and b at depth 1, b goes first.
        w.pTemplate->RemoveElement(String("a"));
        EXPECT_EQ(Destroyed(), (Strings{"self", "b", "a"}));
        EXPECT_EQ(w.Tags(), (Strings{"c", "d", "belowC"}));
        // A loop that does not pass through the tag stays.
        w.pTemplate->RemoveElement(String("x"));
        EXPECT_EQ(w.Tags(), (Strings{"c", "d", "belowC"}));
        // Both d and belowC name c as their parent and share depth 1, so they go in table order, d
        // before belowC, and c follows. The step from d back to c is ignored.
        w.pTemplate->RemoveElement(String("c"));
        EXPECT_EQ(Destroyed(), (Strings{"self", "b", "a", "d", "belowC", "c"})) << "table order within a depth";
        EXPECT_TRUE(w.Tags().empty());
    }
    {
        // 10 000 generations: a recursion per generation would overflow the stack under AddressSanitizer.
        const u32 kGenerations = 10000;
        EditWorld w;
        for (u32 i = 0; i < kGenerations; ++i) {
            // Elements are created without textures here, unlike through Add, so the one texture
            // given to the last element is the only name that can be recorded.
            Element* element = w.pTemplate->CreateElement(String(("e" + std::to_string(i)).c_str()), HUDElement::kTypeContainer);
            // The first element, e0, keeps an empty parent and is the top of the chain; e1 hangs
            // below e0, e2 below e1, and so on to e9999.
            if (i) element->oParentTag = ("e" + std::to_string(i - 1)).c_str();
        }
        Element* last = w.pTemplate->CreateElement(String("last"), HUDElement::kTypeLabel);
        last->oParentTag = ("e" + std::to_string(kGenerations - 1)).c_str();
        GFXTexture* texture = w.OwnTexture("deepest");
        last->SetBackgroundImage(texture);
        texture->Release();
        // Takes e1 to e9999 and the label below them, 10 000 elements in one call. Only e0 stays,
        // and the recorded texture proves that the deepest element was released too.
        w.pTemplate->RemoveElement(String("e1"));
        EXPECT_EQ(w.Tags(), Strings{"e0"});
        EXPECT_EQ(Destroyed(), Strings{"deepest"});
    }
}

// Removal by position takes just that entry and leaves its children with a parent tag that no
// element has. The same checks then go through actions and timers: a removal that finds nothing
// must not mark the template modified.
TEST(HUDTemplateEdition, RemovingByPositionLeavesChildrenThatSaveMakesTopLevel) {
    EditWorld w;
    w.Add("box", "");
    w.Add("child", "box");
    w.pTemplate->CreateAction(String("act"));
    w.pTemplate->CreateAction(String("bct"));
    w.pTemplate->CreateTimer(String("tick"))->oTickAction = "act";

    // Two elements have the positions 0 and 1, so 2 is the first position out of range and must
    // change nothing.
    EXPECT_FALSE(w.Marks([](HUDTemplate& t) { t.RemoveElementAt(2); })) << "at the count";
    EXPECT_TRUE(w.Marks([](HUDTemplate& t) { t.RemoveElementAt(0); }));
    EXPECT_EQ(Destroyed(), Strings{"box"});
    ASSERT_EQ(w.Tags(), Strings{"child"});
    // The removal leaves the child's parent tag as it was. Save is what empties it, in the
    // template in memory as well, as the check after the save shows.
    EXPECT_STREQ(w.pTemplate->aElements.GetValueAt(0)->oParentTag.CStr(), "box");
    ASSERT_TRUE(w.pTemplate->Save());
    EXPECT_TRUE(w.pTemplate->aElements.GetValueAt(0)->oParentTag.IsEmpty());

    EXPECT_FALSE(w.Marks([](HUDTemplate& t) { t.RemoveAction(String("none")); }));
    // Position 1 is "bct", so "act" must be the one left.
    EXPECT_TRUE(w.Marks([](HUDTemplate& t) { t.RemoveActionAt(1); }));
    ASSERT_EQ(w.pTemplate->aActions.GetCount(), 1u);
    EXPECT_STREQ(w.pTemplate->aActions.GetKeyAt(0).CStr(), "act");
    EXPECT_TRUE(w.Marks([](HUDTemplate& t) { t.RemoveAction(String("act")); }));
    EXPECT_FALSE(w.Marks([](HUDTemplate& t) { t.RemoveAllActions(); }));
    // There is one timer, at position 0, so position 1 is again the count.
    EXPECT_FALSE(w.Marks([](HUDTemplate& t) { t.RemoveTimerAt(1); }));
    EXPECT_TRUE(w.Marks([](HUDTemplate& t) { t.RemoveTimer(String("tick")); }));
    EXPECT_EQ(w.pTemplate->aTimers.GetCount(), 0u);
    w.pTemplate->CreateTimer(String("t2"));
    EXPECT_TRUE(w.Marks([](HUDTemplate& t) { t.RemoveAllTimers(); }));
    EXPECT_TRUE(w.Marks([](HUDTemplate& t) { t.RemoveAllElements(); }));
    // The list still holds "box" from the removal by position; RemoveAllElements adds only
    // "child".
    EXPECT_EQ(Destroyed(), (Strings{"box", "child"}));
    EXPECT_FALSE(w.Marks([](HUDTemplate& t) { t.RemoveAllElements(); }));

    // Only removals mark the template: setters, copies and the initial action do not.
    Element* a = w.pTemplate->CreateElement(String("a"), HUDElement::kTypeButton);
    Element* b = w.pTemplate->CreateElement(String("b"), HUDElement::kTypeButton);
    GFXTexture* texture = w.Get<GFXTexture>(Resource::kTypeTexture, "tex");
    EXPECT_FALSE(w.Marks([&](HUDTemplate& t) {
        a->SetBackgroundImage(texture);
        b->Copy(a);
        // No action has this name, since all were removed above. The name is stored as given,
        // without a lookup.
        t.SetInitialAction(String("nothing yet"));
    }));
    EXPECT_STREQ(w.pTemplate->oInitialAction.CStr(), "nothing yet");
}

// Each setter and where the search lists its field, in the search's order.
struct SetterRow {
    // Also used as the name of the resource, so it must differ from row to row. The leading number
    // shows the place expected in the search.
    const char* sName;
    Resource::Type eType;
    // Casts the resource down without a check, so the resource passed must be of the class
    // registered for eType, or null.
    std::function<void(Element&, Resource*)> fSet;
};
// The row order is part of the test: the search must list the fields in exactly this order. A row
// added or moved here has to follow the order of the search.
const SetterRow kSetters[] = {
    {"01 background", Resource::kTypeTexture, [](Element& e, Resource* r) { e.SetBackgroundImage(static_cast<GFXTexture*>(r)); }},
    {"02 label font", Resource::kTypeFont, [](Element& e, Resource* r) { e.SetLabelFont(static_cast<GFXFont*>(r)); }},
    {"03 edit font", Resource::kTypeFont, [](Element& e, Resource* r) { e.SetEditFont(static_cast<GFXFont*>(r)); }},
    {"04 check font", Resource::kTypeFont, [](Element& e, Resource* r) { e.SetCheckFont(static_cast<GFXFont*>(r)); }},
    {"05 checked", Resource::kTypeTexture, [](Element& e, Resource* r) { e.SetCheckCheckedIcon(static_cast<GFXTexture*>(r)); }},
    {"06 unchecked", Resource::kTypeTexture, [](Element& e, Resource* r) { e.SetCheckUncheckedIcon(static_cast<GFXTexture*>(r)); }},
    {"07 button font", Resource::kTypeFont, [](Element& e, Resource* r) { e.SetButtonFont(static_cast<GFXFont*>(r)); }},
    {"08 list font", Resource::kTypeFont, [](Element& e, Resource* r) { e.SetListFont(static_cast<GFXFont*>(r)); }},
    {"09 movie", Resource::kTypeMovie, [](Element& e, Resource* r) { e.SetMovieClip(static_cast<MOVMovie*>(r)); }},
    {"10 render map", Resource::kTypeRenderMap, [](Element& e, Resource* r) { e.SetRenderMap(static_cast<GFXRenderMap*>(r)); }},
    {"11 pixel map", Resource::kTypePixelMap, [](Element& e, Resource* r) { e.SetPixelMap(static_cast<GFXPixelMap*>(r)); }},
    {"12 items", Resource::kTypeTexture, [](Element& e, Resource* r) { e.SetListItemsBackgroundImage(static_cast<GFXTexture*>(r)); }},
    {"13 items selected", Resource::kTypeTexture, [](Element& e, Resource* r) { e.SetListItemsBackgroundImageSelected(static_cast<GFXTexture*>(r)); }},
    {"14 arrow bottom", Resource::kTypeTexture, [](Element& e, Resource* r) { e.SetListScrollBarArrowBottomImage(static_cast<GFXTexture*>(r)); }},
    {"15 arrow top", Resource::kTypeTexture, [](Element& e, Resource* r) { e.SetListScrollBarArrowTopImage(static_cast<GFXTexture*>(r)); }},
    {"16 back bottom", Resource::kTypeTexture, [](Element& e, Resource* r) { e.SetListScrollBarBackgroundBottomImage(static_cast<GFXTexture*>(r)); }},
    {"17 back middle", Resource::kTypeTexture, [](Element& e, Resource* r) { e.SetListScrollBarBackgroundMiddleImage(static_cast<GFXTexture*>(r)); }},
    {"18 back top", Resource::kTypeTexture, [](Element& e, Resource* r) { e.SetListScrollBarBackgroundTopImage(static_cast<GFXTexture*>(r)); }},
    {"19 fore bottom", Resource::kTypeTexture, [](Element& e, Resource* r) { e.SetListScrollBarForegroundBottomImage(static_cast<GFXTexture*>(r)); }},
    {"20 fore middle", Resource::kTypeTexture, [](Element& e, Resource* r) { e.SetListScrollBarForegroundMiddleImage(static_cast<GFXTexture*>(r)); }},
    {"21 fore top", Resource::kTypeTexture, [](Element& e, Resource* r) { e.SetListScrollBarForegroundTopImage(static_cast<GFXTexture*>(r)); }},
    {"22 thumb", Resource::kTypeTexture, [](Element& e, Resource* r) { e.SetSliderThumbImage(static_cast<GFXTexture*>(r)); }},
};

// One element gets a different resource in each field, which shows a field the search misses,
// lists twice or lists out of place. The element is a list, yet its label, check and movie fields
// are found too, so the search does not depend on the element type.
TEST(HUDTemplateEdition, EverySetterHoldsOneReferenceAndTheSearchListsThemInItsOrder) {
    EditWorld w;
    Element* element = w.pTemplate->CreateElement(String("all"), HUDElement::kTypeList);
    Strings expected;
    for (const SetterRow& row : kSetters) {
        Resource* resource = w.Get<Resource>(row.eType, row.sName);
        row.fSet(*element, resource);
        // One reference is the world's, the other the element's.
        EXPECT_EQ(resource->GetRefCount(), 2u) << row.sName;
        // Setting the same resource must leave the count at 2. A setter that added a reference
        // without releasing the old one would give 3.
        row.fSet(*element, resource);
        EXPECT_EQ(resource->GetRefCount(), 2u) << row.sName << ": setting the held resource again";
        expected.push_back(std::to_string(row.eType) + " " + row.sName);
    }
    Array<ResourceRef, 0> references;
    EXPECT_TRUE(w.pTemplate->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    EXPECT_EQ(Listed(references), expected);
    // The array still holds the first results, so nothing new is added and the call returns false.
    // The result tells whether this call added an entry, not whether references exist.
    EXPECT_FALSE(w.pTemplate->SearchReferencedResources(Resource::kTypeAll, references, false, false))
        << "each is listed once";

    // Each row made one Get, in row order, so aHeld[i] belongs to kSetters[i].
    for (u32 i = 0; i < sizeof(kSetters) / sizeof(kSetters[0]); ++i) {
        kSetters[i].fSet(*element, nullptr);
        EXPECT_EQ(w.aHeld[i]->GetRefCount(), 1u) << kSetters[i].sName << ": null releases";
    }
    // With each field null again, even an empty array gains nothing.
    Array<ResourceRef, 0> none;
    EXPECT_FALSE(w.pTemplate->SearchReferencedResources(Resource::kTypeAll, none, false, false));
}

// Two buttons share a texture, the second also has a font with a texture of its own, and two maps
// differ in that only one is marked modified.
TEST(HUDTemplateEdition, TheSearchFiltersByTypeAndModificationAndFollowsFonts) {
    EditWorld w;
    GFXTexture* shared = w.Get<GFXTexture>(Resource::kTypeTexture, "shared");
    Element* first = w.pTemplate->CreateElement(String("b1"), HUDElement::kTypeButton);
    Element* second = w.pTemplate->CreateElement(String("b2"), HUDElement::kTypeButton);
    first->SetBackgroundImage(shared);
    second->SetBackgroundImage(shared);
    GFXFont* font = w.Get<GFXFont>(Resource::kTypeFont, "font");
    // No element holds "glyphs" directly; the search can reach it only through the font.
    font->StaticFontSetTexture(w.Get<GFXTexture>(Resource::kTypeTexture, "glyphs"));
    second->SetButtonFont(font);
    Element* map = w.pTemplate->CreateElement(String("map"), HUDElement::kTypeRenderMap);
    map->SetRenderMap(w.Get<GFXRenderMap>(Resource::kTypeRenderMap, "unchanged"));
    Element* pixels = w.pTemplate->CreateElement(String("pix"), HUDElement::kTypePixelMap);
    GFXPixelMap* changed = w.Get<GFXPixelMap>(Resource::kTypePixelMap, "changed");
    changed->SetFlags(Resource::kFlagModified);
    pixels->SetPixelMap(changed);

    // The first row shows that the filter limits what is listed, not what is followed: the font is
    // left out but its texture is found. Where both are listed, the font comes before its texture.
    // The shared texture appears once though two elements hold it.
    const struct {
        Resource::Type eFilter;
        bool bModifiedOnly;
        Strings oExpected;
    } cases[] = {
        {Resource::kTypeTexture, false, {"1 shared", "1 glyphs"}},
        {Resource::kTypeAll, false, {"1 shared", "4 font", "1 glyphs", "22 unchanged", "24 changed"}},
        {Resource::kTypeFont, false, {"4 font"}},
        {Resource::kTypeAll, true, {"24 changed"}},
        {Resource::kTypeScript, false, {}},
    };
    for (const auto& c : cases) {
        // A new array for each case, because entries already present are not added again and would
        // turn the result false.
        Array<ResourceRef, 0> references;
        EXPECT_EQ(w.pTemplate->SearchReferencedResources(c.eFilter, references, c.bModifiedOnly, false),
                  !c.oExpected.empty());
        EXPECT_EQ(Listed(references), c.oExpected) << c.eFilter << (c.bModifiedOnly ? " modified" : "");
    }
}

// Source and target get different values in each field under test, so that a field that was copied
// can be told from one that was kept.
TEST(HUDTemplateEdition, CopyTakesTheSourcesFieldsAndReferencesButKeepsTheImageLayout) {
    EditWorld w;
    Element* source = w.pTemplate->CreateElement(String("source"), HUDElement::kTypeList);
    Element* target = w.pTemplate->CreateElement(String("target"), HUDElement::kTypeLabel);
    GFXTexture* sourceImage = w.Get<GFXTexture>(Resource::kTypeTexture, "sourceImage");
    GFXTexture* targetImage = w.Get<GFXTexture>(Resource::kTypeTexture, "targetImage");
    GFXTexture* sourceBar = w.Get<GFXTexture>(Resource::kTypeTexture, "sourceBar");
    GFXTexture* targetBar = w.Get<GFXTexture>(Resource::kTypeTexture, "targetBar");
    GFXFont* font = w.Get<GFXFont>(Resource::kTypeFont, "font");
    source->oParentTag = "parent";
    source->SetBackgroundImage(sourceImage);
    source->SetListFont(font);
    source->SetListScrollBarArrowTopImage(sourceBar);
    source->oBackgroundImageUVOffset = Vector2(0.5f, 0.25f);
    source->oBackgroundImageUVScale = Vector2(2.0f, 3.0f);
    source->iBackgroundImageAddressingModeU = 0;
    source->oLabel.oText = "copied";
    source->oLabel.fHeight = 7.0f;
    source->fListItemsHeight = 0.125f;
    source->iSliderMin = -5;
    target->SetBackgroundImage(targetImage);
    target->SetListScrollBarArrowTopImage(targetBar);
    target->oBackgroundImageUVOffset = Vector2(0.0f, 0.0f);
    target->oBackgroundImageUVScale = Vector2(1.0f, 1.0f);
    target->iBackgroundImageAddressingModeU = 1;

    // The target gives up its old image and takes references of its own. For the source image
    // these are the world's, the source's and the target's, so 3; the target's old image falls
    // back to the world's 1.
    target->Copy(source);
    EXPECT_EQ(target->iType, HUDElement::kTypeList);
    EXPECT_STREQ(target->oParentTag.CStr(), "parent");
    EXPECT_STREQ(target->oLabel.oText.CStr(), "copied");
    EXPECT_EQ(target->oLabel.fHeight, 7.0f);
    EXPECT_EQ(target->fListItemsHeight, 0.125f);
    EXPECT_EQ(target->iSliderMin, -5);
    EXPECT_EQ(target->pBackgroundImage, sourceImage);
    EXPECT_EQ(target->pListFont, font);
    EXPECT_EQ(sourceImage->GetRefCount(), 3u);
    EXPECT_EQ(targetImage->GetRefCount(), 1u) << "the target's old image was released";
    EXPECT_EQ(font->GetRefCount(), 3u);
    // What the target keeps of its own.
    EXPECT_EQ(target->apListScrollBarImages[HUDTemplate::kListScrollBarArrowTop], targetBar);
    // Scroll bar images are not copied, so this one is held by the world and the source only,
    // while the list font, which is copied, reaches 3.
    EXPECT_EQ(sourceBar->GetRefCount(), 2u);
    EXPECT_EQ(target->oBackgroundImageUVOffset, Vector2(0.0f, 0.0f));
    EXPECT_EQ(target->oBackgroundImageUVScale, Vector2(1.0f, 1.0f));
    EXPECT_EQ(target->iBackgroundImageAddressingModeU, 1);

    // Here the old and the new resources are the same, so a copy must not lose or add a reference;
    // the count stays at 3.
    target->Copy(target);
    target->Copy(nullptr);
    EXPECT_EQ(sourceImage->GetRefCount(), 3u) << "copying itself or nothing changes nothing";
}

}  // namespace HUDTemplateEditionTest
