/*
 * Checks how HUD elements are nested in containers, set up by type, tied to counted resources and
 * placed on the screen. Some tests use a bare HUDElement on the stack, whose scope ends early so
 * that the effect of its destructor can be measured; those about nesting and placement take
 * elements from a fixture's tree. Reference counts are compared as absolute numbers, starting from
 * the one reference the test gets at creation. The video and web view test also puts its own
 * services into the shared kernel and must remove them before it returns.
 */
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

#include "EngineCore/Kernel/WEBBrowser.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "EngineCore/LowLevel/Video/VideoTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace HUDTest;

// Containers ------------------------------------------------------------------------------------------------------

int Listings(const HUDTree* tree, const HUDElement* element) {
    // Adds up the places where the tree lists the element: the top level and the children of all
    // elements. A sound tree gives 1; 0 would mean a lost element, and 2 a move that left the old
    // entry behind. The top level adds at most 1, since the search gives a single position.
    int count = HUDTree::FindInList(tree->aRootElements, element) != HUDTree::kNotFound ? 1 : 0;
    for (u32 i = 0; i < tree->oElements.GetCount(); ++i) {
        const HUDElement* e = tree->oElements.GetValueAt(i);
        // Counted by entry, so a child listed twice in the same container gives 2.
        for (u32 c = 0; c < e->aChildren.GetCount(); ++c) count += e->aChildren[c] == element ? 1 : 0;
    }
    return count;
}

// Follows one button and two containers through moves, refused calls, removal and destruction. The
// steps depend on the state left by the earlier ones.
TEST(HUDElementTest, AChildMovedBetweenContainersIsListedOnceAndCyclesAreRefused) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    HUDElement* first = tree->CreateElement(HUDElement::kTypeContainer, nullptr);
    HUDElement* second = tree->CreateElement(HUDElement::kTypeContainer, nullptr);
    HUDElement* child = tree->CreateElement(HUDElement::kTypeButton, nullptr);
    first->ContainerAddChild(child);
    EXPECT_EQ(Listings(tree, child), 1);
    EXPECT_EQ(child->pParent, first);
    second->ContainerAddChild(child);
    EXPECT_EQ(Listings(tree, child), 1) << "taken out of its former container";
    EXPECT_EQ(child->pParent, second);
    EXPECT_EQ(first->aChildren.GetCount(), 0u);
    second->ContainerAddChild(child);
    EXPECT_EQ(second->aChildren.GetCount(), 1u) << "adding it again changes nothing";

    LogRecorder log;
    // This first call is a legal nesting and logs nothing. The next two would close a loop, one
    // through the parent and one directly, and account for the two warnings.
    first->ContainerAddChild(second);
    second->ContainerAddChild(first);
    second->ContainerAddChild(second);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "W Trying to add a container to itself or to one of its own children",
                               "W Trying to add a container to itself or to one of its own children"}));
    // The refused calls left the links as the legal one had made them.
    EXPECT_EQ(second->pParent, first);
    EXPECT_EQ(first->pParent, nullptr);

    // A button cannot hold children. Removing from it gives the same warning as adding to it, and
    // the log keeps growing, so these two lines come at indices 2 and 3.
    child->ContainerAddChild(first);
    child->ContainerRemoveChild(first);
    EXPECT_EQ(log.Lines().size(), 4u);
    EXPECT_EQ(log.Lines()[2], "W Trying to add a child to an element that is not a container");
    EXPECT_EQ(log.Lines()[3], "W Trying to add a child to an element that is not a container");

    // At this point the button is inside second, which is inside first. Being a grandchild is not
    // enough: the removal has to be asked of the direct parent.
    first->ContainerRemoveChild(child);
    EXPECT_EQ(child->pParent, second) << "not a child of that container: nothing";
    second->ContainerRemoveChild(child);
    EXPECT_EQ(child->pParent, nullptr);
    // With no parent, the one listing can only be the top level's.
    EXPECT_EQ(Listings(tree, child), 1) << "back at the top level";
    // The button was moved out beforehand, so it is the one element that survives when first takes
    // second with it.
    tree->DestroyElement(first);
    EXPECT_EQ(tree->oElements.GetCount(), 1u) << "the nested container went with its parent";
}

// Types -----------------------------------------------------------------------------------------------------------

TEST(HUDElementTest, SetTypeSetsUpEachTypeAndUndoesOnlyWhatItOwns) {
    struct Case {
        HUDElement::Type type;
        u32 flags;
        // A list is given one column as part of its setup, which is why the first column added by
        // hand further down gets index 1.
        u32 columns;
    } const cases[] = {
        {HUDElement::kTypeContainer, HUDElement::kFlagVisible | HUDElement::kFlagActive, 0},
        {HUDElement::kTypeButton, HUDElement::kFlagVisible | HUDElement::kFlagActive | HUDElement::kFlagFocusable, 0},
        {HUDElement::kTypeList, HUDElement::kFlagVisible | HUDElement::kFlagActive | HUDElement::kFlagFocusable, 1},
        {HUDElement::kTypeLabel, HUDElement::kFlagVisible, 0},
        {HUDElement::kTypeEdit, HUDElement::kFlagVisible | HUDElement::kFlagActive | HUDElement::kFlagFocusable, 0},
        {HUDElement::kTypeSlider, HUDElement::kFlagVisible | HUDElement::kFlagActive | HUDElement::kFlagFocusable, 0},
        {HUDElement::kTypeCheck, HUDElement::kFlagVisible | HUDElement::kFlagActive | HUDElement::kFlagFocusable, 0},
        {HUDElement::kTypeProgress, HUDElement::kFlagVisible, 0},
    };
    for (const Case& c : cases) {
        // A new element for each case, because flags from an earlier type would stay set and spoil
        // the exact comparison.
        HUDElement element;
        element.SetType(c.type);
        EXPECT_EQ(element.iFlags, c.flags) << int(c.type);
        EXPECT_EQ(element.aListColumns.GetCount(), c.columns) << int(c.type);
    }

    GFXTexture* icon = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(icon));
    {
        HUDElement list;
        list.SetType(HUDElement::kTypeList);
        // Adding a row returns its index. The row takes its own reference on the icon, raising the
        // count from 1 to 2, while a row without an icon is accepted too.
        EXPECT_EQ(list.ListAddItem(String("one"), icon), 0u);
        EXPECT_EQ(list.ListAddItem(String("two"), nullptr), 1u);
        EXPECT_EQ(list.ListAddColumn(), 1u);
        EXPECT_EQ(icon->GetRefCount(), 2u);
        list.ListRemoveItemAt(5);
        EXPECT_EQ(list.aListItems.GetCount(), 2u) << "out of range: nothing";
        // Leaving the list type drops the rows and columns and, with them, the reference held by
        // the first row.
        list.SetType(HUDElement::kTypeLabel);
        EXPECT_EQ(list.aListItems.GetCount(), 0u);
        EXPECT_EQ(list.aListColumns.GetCount(), 0u);
        EXPECT_EQ(icon->GetRefCount(), 1u) << "the row's icon was released";
        // A label made from scratch is just visible; this one keeps the active and focusable flags
        // from its time as a list.
        EXPECT_EQ(list.iFlags & (HUDElement::kFlagActive | HUDElement::kFlagFocusable),
                  u32(HUDElement::kFlagActive | HUDElement::kFlagFocusable))
            << "flags are only ever set";
        // Made a list again with an icon in a row, so that the destructor also has a reference to
        // give back.
        list.SetType(HUDElement::kTypeList);
        list.ListAddItem(String("kept"), icon);
    }
    EXPECT_EQ(icon->GetRefCount(), 1u) << "destruction releases the rows' icons";
    icon->Release();
}

TEST(HUDElementTest, VideoCaptureAndWebViewTakeAndGiveBackTheirServices) {
    VideoTestSupport::TestCapture capture;
    // The back end starts out unavailable, so the first switch to video capture must leave the
    // count at 0.
    capture.bAvailable = false;
    VIDDevice video;
    video.GetThread().SetCaptureBackEnd(&capture);
    WEBBrowser browser;
    Kernel* kernel = Kernel::GetInstance();
    // The element is not handed these services, so the kernel is where it finds them.
    kernel->pVIDDevice = &video;
    kernel->pWEBBrowser = &browser;
    {
        HUDElement element;
        element.SetType(HUDElement::kTypeVideoCapture);
        EXPECT_EQ(video.GetCaptureRefCount(), 0u) << "no capture on this platform";
        element.SetType(HUDElement::kTypeLabel);
        capture.bAvailable = true;
        // A second holder keeps the count above 0, which tells giving back one reference apart
        // from shutting the capture down altogether.
        video.CaptureAddRef();  // another holder
        element.SetType(HUDElement::kTypeVideoCapture);
        EXPECT_EQ(video.GetCaptureRefCount(), 2u);
        element.SetType(HUDElement::kTypeWebView);
        EXPECT_EQ(video.GetCaptureRefCount(), 1u) << "its own reference given back, the other holder's kept";
        // Without a web view the instance stays at the none value, and asking for its texture
        // gives null instead of failing.
        EXPECT_EQ(element.iWebViewInstance, HUDElement::kNone16) << "no web view on this platform";
        EXPECT_EQ(element.WebViewGetTexture(), nullptr);
        // Switching away from a web view that has no instance must work too. The element then ends
        // its life as a video capture, so its destructor has a reference to return.
        element.SetType(HUDElement::kTypeVideoCapture);
        EXPECT_EQ(video.GetCaptureRefCount(), 2u);
    }
    EXPECT_EQ(video.GetCaptureRefCount(), 1u) << "destruction gives its reference back";
    // The kernel outlives this test but the services are locals, so its pointers are cleared here.
    // That comes after the element's scope, since the element still needs the device when it is
    // destroyed.
    kernel->pVIDDevice = nullptr;
    kernel->pWEBBrowser = nullptr;
}

TEST(HUDElementTest, CountedSettersIgnoreTheHeldObjectAndReleaseOnReplaceAndDestruction) {
    GFXTexture* texture = nullptr;
    GFXTexture* other = nullptr;
    MOVMovie* movie = nullptr;
    GFXRenderMap* renderMap = nullptr;
    GFXPixelMap* pixelMap = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(texture) && GFXTexture::CreateEmpty(other) && MOVMovie::Create(movie) &&
                GFXRenderMap::Create(renderMap) && GFXPixelMap::Create(pixelMap));
    {
        HUDElement element;
        // The second pass hands over the objects already held, so a setter that counted calls
        // would show up as an extra reference.
        for (int pass = 0; pass < 2; ++pass) {
            element.SetBackgroundImage(texture);
            element.PictureSetImage(texture);
            element.MovieSetClip(movie);
            element.RenderMapSetRenderMap(renderMap);
            element.PixelMapSetPixelMap(pixelMap);
        }
        // The texture is in two fields, background and picture, which with the test's own
        // reference makes 3.
        EXPECT_EQ(texture->GetRefCount(), 3u) << "one reference per field, not per call";
        EXPECT_EQ(movie->GetRefCount(), 2u);
        EXPECT_EQ(renderMap->GetRefCount(), 2u);
        EXPECT_EQ(pixelMap->GetRefCount(), 2u);
        // Replacing the background lowers the old texture from 3 to 2 and raises the new one from
        // 1 to 2. Clearing the picture then leaves the first texture with the test's reference
        // alone.
        element.SetBackgroundImage(other);
        EXPECT_EQ(texture->GetRefCount(), 2u);
        EXPECT_EQ(other->GetRefCount(), 2u);
        element.PictureSetImage(nullptr);
        EXPECT_EQ(texture->GetRefCount(), 1u);
        // The wave modifier exists once it has been set, and its amplitude is the third argument,
        // 0.25.
        element.SetOpacityWaveMod(Wave::kWaveTypeSinus, 0.5f, 0.25f, 0.0f, 2.0f);
        ASSERT_NE(element.pOpacityWaveMod, nullptr);
        EXPECT_EQ(element.pOpacityWaveMod->fAmplitude, 0.25f);
    }
    // These four were still held when the element's scope ended, so the drop to 1 is the
    // destructor's work.
    EXPECT_EQ(other->GetRefCount(), 1u);
    EXPECT_EQ(movie->GetRefCount(), 1u);
    EXPECT_EQ(renderMap->GetRefCount(), 1u);
    EXPECT_EQ(pixelMap->GetRefCount(), 1u);
    texture->Release();
    other->Release();
    movie->Release();
    renderMap->Release();
    pixelMap->Release();
}

// Coordinates -----------------------------------------------------------------------------------------------------

TEST(HUDElementTest, LocalToGlobalAndGlobalToLocalRoundTripForEveryOriginNestedThreeDeep) {
    const float kAspect = 0.75f;  // a 4:3 viewport
    TreeFixture f;
    HUDTree* tree = f.pTree;
    // The centre, a corner and a point off both axes; local coordinates run from -1 to 1 across
    // the element.
    const Vector2 points[] = {Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), Vector2(-0.5f, 0.25f)};
    for (u8 origin = 0; origin <= HUDElement::kOriginBottomRight; ++origin) {
        HUDElement* outer = tree->CreateElement(HUDElement::kTypeContainer, nullptr);
        HUDElement* middle = tree->CreateElement(HUDElement::kTypeContainer, nullptr);
        HUDElement* inner = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
        outer->ContainerAddChild(middle);
        middle->ContainerAddChild(inner);
        HUDElement* chain[] = {outer, middle, inner};
        for (int level = 0; level < 3; ++level) {
            chain[level]->iOrigin = origin;
            // Position and size differ from level to level, so mixing up two levels would break
            // the round trip. The outer element is at (-0.2, 0.3) with size (1.2, 0.8), the middle
            // one at (-0.1, 0.15) with size (1, 0.9).
            chain[level]->oPosition = Vector2(0.1f * level - 0.2f, 0.3f - 0.15f * level);
            chain[level]->oSize = Vector2(1.2f - 0.2f * level, 0.8f + 0.1f * level);
            // The outer and inner elements are aspect invariant and the middle one is not, so the
            // chain passes through both kinds of parent.
            if (level != 1) chain[level]->iFlags |= HUDElement::kFlagAspectInvariant;
        }
        for (const Vector2& p : points) {
            const Vector2 global = inner->LocalToGlobal(p, kAspect);
            // Filled in by the call below, and expected to agree with the ratio found separately
            // by walking the parents.
            float ratio = 1.0f;
            const Vector2 back = inner->GlobalToLocal(global, kAspect, ratio);
            // A tolerance is needed because rounding builds up over three levels in each
            // direction.
            EXPECT_NEAR(back.x, p.x, 1e-5f) << "origin " << int(origin);
            EXPECT_NEAR(back.y, p.y, 1e-5f) << "origin " << int(origin);
            EXPECT_NEAR(ratio, HUDElement_FindParentGlobalAspectRatio(inner, kAspect), 1e-5f);
        }
        // Destroying the outer container takes the nested two along, so the next origin starts
        // with an empty tree.
        tree->DestroyElement(outer);
    }
}

TEST(HUDElementTest, AspectInvariantElementsAreSquareOnScreenAndOriginsPlaceTheAnchor) {
    const float kAspect = 0.75f;
    TreeFixture f;
    HUDElement* box = f.pTree->CreateElement(HUDElement::kTypeContainer, nullptr);
    HUDElement* child = f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    box->ContainerAddChild(child);
    box->oSize = Vector2(1.0f, 1.0f);
    child->oSize = Vector2(1.0f, 1.0f);
    box->iFlags |= HUDElement::kFlagAspectInvariant;
    child->iFlags |= HUDElement::kFlagAspectInvariant;
    const Vector2 boxMin = box->LocalToGlobal(Vector2(-1.0f, -1.0f), kAspect);
    const Vector2 boxMax = box->LocalToGlobal(Vector2(1.0f, 1.0f), kAspect);
    // A size of 1 spans one unit from local -1 to 1, and the flag scales the width by the aspect:
    // 1 * 0.75.
    EXPECT_FLOAT_EQ(boxMax.x - boxMin.x, 0.75f) << "spans 0.75 of the viewport's width units";
    EXPECT_FLOAT_EQ(boxMax.y - boxMin.y, 1.0f);
    // On a 4:3 screen a width unit is 4/3 of a height unit.
    const Vector2 childMin = child->LocalToGlobal(Vector2(-1.0f, -1.0f), kAspect);
    const Vector2 childMax = child->LocalToGlobal(Vector2(1.0f, 1.0f), kAspect);
    // The factor 4 / 3 turns width units into height units. The box has already made up for the
    // viewport's shape; scaling the child by 0.75 again would leave it at three quarters of its
    // height.
    EXPECT_FLOAT_EQ((childMax.x - childMin.x) * 4.0f / 3.0f, childMax.y - childMin.y) << "the child is square";

    HUDElement* left = f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    left->iOrigin = HUDElement::kOriginLeft;
    left->oPosition = Vector2(-0.5f, 0.25f);
    left->oSize = Vector2(0.4f, 0.2f);
    // With the left origin the position marks the middle of the left edge, so the centre is at
    // -0.5 + 0.4 / 2 = -0.3, and y stays as it is.
    const Vector2 centre = left->LocalToGlobal(Vector2(0.0f, 0.0f), kAspect);
    EXPECT_FLOAT_EQ(centre.x, -0.3f) << "the position plus half the width";
    EXPECT_FLOAT_EQ(centre.y, 0.25f);

    HUDElement* target = f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    target->oPosition = Vector2(0.2f, -0.4f);
    target->oSize = Vector2(0.3f, 0.3f);
    // The match calls take no aspect of their own, so the tree's is set to the one the checks use.
    f.pTree->fViewportAspectRatioInverse = kAspect;
    left->MatchElementScreenSpaceCenter(target);
    // It is the element's anchor that lands on the target's centre at x = 0.2, which for this
    // origin is the left edge and not its own centre.
    EXPECT_FLOAT_EQ(left->LocalToGlobal(Vector2(-1.0f, 0.0f), kAspect).x, 0.2f) << "its left edge is on the centre";
    left->MatchElementScreenSpaceWidth(target);
    EXPECT_FLOAT_EQ(left->oSize.x, 0.3f);
    // Made on the stack and not by the tree, so there is no common screen space to match in and
    // the position stays at 0.2.
    HUDElement stranger;
    left->MatchElementScreenSpaceCenter(&stranger);
    EXPECT_FLOAT_EQ(left->oPosition.x, 0.2f) << "an element of no tree is not matched";

    // Going from global to local divides by the size, so a zero width needs a case of its own; the
    // ratio comes out as 0 for the same element.
    HUDElement flat;
    flat.oSize = Vector2(0.0f, 1.0f);
    const Vector2 local = flat.GlobalToLocal(Vector2(0.5f, 0.5f), kAspect);
    EXPECT_EQ(local.x, 0.0f) << "a zero width maps to 0, not to infinity";
    EXPECT_EQ(HUDElement_FindParentGlobalAspectRatio(&flat, kAspect), 0.0f);
}

}  // namespace
