/*
 * Checks how RendererEditionManager draws the editing helpers of a scene: its built-in meshes and
 * materials, the order of its draw steps, its prepare-draw callbacks and its queues of 2D and 3D
 * queries. Most frame tests build a DrawWorld, set selection, tool or filter state on the scene's
 * edition manager, call Draw and compare the step names written down by a StepRecorder. The
 * callback tests pass shared state through the data pointer of each callback, because the
 * callbacks are plain functions. The remaining tests use small probe managers to call one step or
 * one query at a time and then read the queues or the device state that it leaves.
 */
#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "tests/EngineCore/EditionLevel/Rendering/EditionRenderWorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace EditionWorldTest;

namespace {

typedef RendererEditionManager M;

// A manager that writes down the steps of Draw that reach the device or the renderer.
struct StepRecorder : RendererEditionManager {
    // Holds the steps in the order they ran; DrawWorld::Draw empties it first, so that one list
    // describes one frame.
    std::vector<std::string> aSteps;
    void Note(const std::string& step) { aSteps.push_back(step); }
    // Pads to eight upper-case digits, so 0x218851FF becomes "218851FF" and the expected strings
    // can be compared exactly. Eight digits and the terminator fit well within the 16 characters.
    static std::string Hex(GFXColor colour) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", colour);
        return text;
    }

    // The one override that goes on to the base version, so a recorded frame still sets up its
    // real draw state. The others replace their step with a note.
    void SetupDrawState() override {
        Note("state");
        RendererEditionManager::SetupDrawState();
    }
    // The comma expression notes the step and then returns true, so Draw sees each replaced step
    // as having succeeded.
    bool DrawColliderObjects(Object*, Scene*) override { return Note("colliders"), true; }
    bool DrawReflectorObjects(Object*, Scene*) override { return Note("reflectors"), true; }
    bool DrawNavMesh(Scene*) override { return Note("navmesh"), true; }
    bool DrawTerrainGizmos(Scene*) override { return Note("terrain"), true; }
    bool DrawPreviewObject(Object*, Object*) override { return Note("preview"), true; }
    bool DrawObjectGizmos(Scene*) override { return Note("gizmos"), true; }
    bool DrawSelectedObjectOutline(Object*, Object*, GFXColor colour) override {
        return Note("outline " + Hex(colour)), true;
    }
    bool DrawObjectBoundingSphere(Object*) override { return Note("sphere"), true; }
    bool DrawObjectBoundingBoxes(Object*) override { return Note("boxes"), true; }
    bool DrawObjectSkeleton(Object*) override { return Note("skeleton"), true; }
    bool DrawObjectRigidBody(Object*) override { return Note("body"), true; }
    bool DrawSectors(Scene*) override { return Note("sectors"), true; }
    bool DrawObjectTags(Scene*) override { return Note("tags"), true; }
    void ClearDepthForTools() override { Note("clear depth"); }
    bool DrawTranslationTool(const Vector3&, const Quaternion&, float, u8, bool, bool, bool) override {
        return Note("translation"), true;
    }
    bool DrawRotationTool(const Vector3&, const Quaternion&, float, u8, bool, bool, bool) override {
        return Note("rotation"), true;
    }
    bool DrawScaleTool(const Vector3&, const Quaternion&, float, u8, bool, bool, bool) override {
        return Note("scale"), true;
    }
    bool DrawGravityTool(const Vector3&, const Quaternion&, float, u8, bool, bool, bool) override {
        return Note("gravity"), true;
    }
    bool DrawMeasureDistance(Scene*) override { return Note("measure"), true; }
    bool DrawPaintTool(Scene*) override { return Note("paint"), true; }
    // The kind is part of the note because a frame can process several queries, and tests check
    // their order. A line shows up as "query 0".
    bool ProcessDrawQuery(const DrawQuery& query) override { return Note("query " + std::to_string(query.iKind)), true; }
    bool DrawSelectionRectangle(Scene*) override { return Note("rectangle"), true; }
    bool DrawInfoBox(Scene*) override { return Note("info"), true; }
    bool DrawBottomLeftAxis(Scene*) override { return Note("axis"), true; }
};

// The editing-mode world with a device that is not initialised, a renderer of its own and a recording manager.
struct DrawWorld : EditionWorld {
    // The kernel's device is swapped before the Renderer is created, so the renderer is built with
    // oDevice in place. The manager is a member and therefore already constructed when this body
    // starts; it gets its renderer here by hand.
    DrawWorld() {
        Kernel* kernel = Kernel::GetInstance();
        pPreviousDevice = kernel->pGFXDevice;
        kernel->pGFXDevice = &oDevice;
        pRenderer = new Renderer;
        oManager.SetRenderer(pRenderer);
        pCamera = Add(Object::kTypeCamera, Vector3(0, 0, 10));
        pScene->SetActiveCamera(pCamera);
    }
    // The renderer goes while oDevice is still the kernel's device, and only then is the earlier
    // device put back, the reverse of the constructor.
    ~DrawWorld() {
        delete pRenderer;
        Kernel::GetInstance()->pGFXDevice = pPreviousDevice;
    }
    // For frames that are expected to draw, since it checks that Draw returns true. A test that
    // expects false calls oManager.Draw itself. The steps are returned by value, so a later frame
    // does not change a list already taken.
    std::vector<std::string> Draw() {
        oManager.aSteps.clear();
        EXPECT_TRUE(oManager.Draw(pScene, pCamera));
        return oManager.aSteps;
    }

    // Declared before oManager, so it is destroyed after it.
    GFXDevice oDevice;
    GFXDevice* pPreviousDevice;
    Renderer* pRenderer;
    StepRecorder oManager;
    Object* pCamera;
};

}  // namespace

TEST(RendererEditionManagerTest, EditingModeMakesTheGizmoMeshesAndMaterialsAndGivesThemBack) {
    EditionWorld world;
    delete new RendererEditionManager;  // the mesh generator is made once, on first use
    // Taken after the world and the shared mesh generator exist, so their allocations count on
    // both sides of the comparison at the end.
    const u32 baseline = Memory::GetAllocCount();
    {
        // The inner scope destroys the manager before the allocation count is read again.
        RendererEditionManager manager;
        ASSERT_TRUE(manager.HasInternalResources());
        // Indexed by InternalMesh value: meshes 3, 6 and 7 have two subsets and the others one. A
        // mesh added to the enum or moved within it needs its entry here changed too.
        const u32 subsets[M::kInternalMeshCount] = {1, 1, 1, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1};
        for (u32 i = 0; i < M::kInternalMeshCount; ++i) {
            GFXMesh* mesh = manager.GetInternalMesh(M::InternalMesh(i));
            ASSERT_NE(mesh, nullptr) << i;
            EXPECT_EQ(mesh->GetSubsetCount(), subsets[i]) << "mesh " << i;
        }
        GFXMeshSubset* circle = manager.GetInternalMesh(M::kCircleMesh)->GetSubsetAt(0);
        EXPECT_EQ(circle->GetPrimitiveType(), u32(GFXMeshSubset::kPrimitiveTypeLineStrip));
        // A line strip of 33 vertices gives 32 segments.
        EXPECT_EQ(circle->GetVB()->GetVertexCount(), 33u);

        struct Colour {
            M::InternalMaterial eWhich;
            GFXColor iDiffuse, iEmissive;
        };
        // A lit material carries its colour as diffuse and keeps emissive at 0x000000FF, and a
        // self-lit one does the reverse. Specular is 0x000000FF for all five, so it is checked
        // once in the loop instead of per row.
        const Colour colours[] = {{M::kLitRedMaterial, 0x800000FF, 0x000000FF},
                                  {M::kSelfLitRedMaterial, 0x000000FF, 0x800000FF},
                                  {M::kLitCyanMaterial, 0x008080FF, 0x000000FF},
                                  {M::kSelfLitDarkGreyMaterial, 0x000000FF, 0x404040FF},
                                  {M::kBlackMaterial, 0x000000FF, 0x000000FF}};
        for (const Colour& c : colours) {
            GFXMaterial* material = manager.GetInternalMaterial(c.eWhich);
            EXPECT_EQ(material->GetDiffuseColor(), c.iDiffuse) << int(c.eWhich);
            EXPECT_EQ(material->GetEmissiveColor(), c.iEmissive) << int(c.eWhich);
            EXPECT_EQ(material->GetSpecularColor(), 0x000000FFu) << int(c.eWhich);
        }
        for (u32 i = 0; i < M::kInternalMaterialCount; ++i)
            EXPECT_NE(manager.GetInternalMaterial(M::InternalMaterial(i)), nullptr) << i;
    }
    EXPECT_EQ(Memory::GetAllocCount(), baseline) << "every mesh and material is given back";
}

TEST(RendererEditionManagerTest, WithoutAFactoryTheManagerDrawsNothing) {
    EditionWorld world;
    // Must happen before the manager is constructed, because that is when it makes its meshes and
    // materials.
    Kernel::GetInstance()->pResourceFactory = nullptr;
    StepRecorder manager;
    EXPECT_FALSE(manager.HasInternalResources());
    // Draw still returns true with no resources, even though no step runs and the camera is null.
    // This differs from the display mode without helpers, where it returns false.
    EXPECT_TRUE(manager.Draw(world.pScene, nullptr));
    EXPECT_TRUE(manager.aSteps.empty());
}

TEST(RendererEditionManagerTest, PrepareDrawCallbacksRunByPriorityThenRegistrationOrder) {
    DrawWorld world;
    // Static because a lambda that captures nothing, as a plain function pointer requires, can
    // still reach it. It outlives the test body, hence the clear, which matters when the test is
    // repeated in one process.
    static std::vector<int> calls;
    calls.clear();
    auto callback = [](RendererEditionManager*, void* data) { calls.push_back(*static_cast<int*>(data)); };
    // Used to show that a registration is identified by function and data together: this function
    // with &ids[0] matches no entry, although &ids[0] is registered with the first function.
    auto other = [](RendererEditionManager*, void*) { calls.push_back(99); };
    int ids[4] = {1, 2, 3, 4};
    const u8 priorities[4] = {5, 9, 5, 9};
    // Ids 2 and 4 get priority 9, ids 1 and 3 priority 5. Higher runs first and equal ones keep
    // their registration order, which gives 2, 4, 1, 3.
    for (int i = 0; i < 4; ++i) world.oManager.RegisterPrepareDrawCallback(callback, &ids[i], priorities[i]);
    // Had the second registration replaced the first, id 3 would run before all the others with
    // priority 200. Had it been added as a new entry, the count would be 5.
    world.oManager.RegisterPrepareDrawCallback(callback, &ids[2], 200);  // already there: keeps priority 5
    world.oManager.UnregisterPrepareDrawCallback(other, &ids[0]);        // never registered
    EXPECT_EQ(world.oManager.GetPrepareDrawCallbackCount(), 4u);
    world.Draw();
    EXPECT_EQ(calls, (std::vector<int>{2, 4, 1, 3}));

    // Taking out id 2 must leave the order of the rest as it was: 4, 1, 3.
    world.oManager.UnregisterPrepareDrawCallback(callback, &ids[1]);
    calls.clear();
    world.Draw();
    EXPECT_EQ(calls, (std::vector<int>{4, 1, 3}));
}

namespace {
// A prepare-draw callback that notes its id and then changes the list as its row says.
struct Hook {
    enum Act { kNothing, kRemoveSelf, kMoveSelfLast, kRemove, kAdd, kAddThenRemove, kDrawAgain };
    // Far above the three hooks the largest row has, so only a walk that does not end can reach
    // it.
    static constexpr size_t kRunaway = 64;
    int iId;
    u8 iPriority;
    bool bListed;  // registered before the first frame
    Act eAct;
    // Rows that leave it out get 0, so pTarget always points at an existing hook, even for acts
    // that do not use it.
    int iTarget;  // index of the hook acted on, in its row
    // This and the fields below are not given in the table; the test fills them in for every hook
    // before the first frame.
    Hook* pTarget;
    std::vector<int>* pCalls;
    Scene* pScene;
    Object* pCamera;

    // Every hook registers this same function, so only the address of the Hook tells one
    // registration from another. A Hook must therefore stay where it is for as long as it is
    // listed.
    static void Run(RendererEditionManager* manager, void* data) {
        Hook* h = static_cast<Hook*>(data);
        // Noted before the act, so the call is on record even when the hook removes itself or
        // draws again.
        h->pCalls->push_back(h->iId);
        // A walk that loops on, or a Draw that calls itself again, fails the case here instead of never ending.
        if (h->pCalls->size() > kRunaway) return;
        switch (h->eAct) {
            case kRemoveSelf:
                manager->UnregisterPrepareDrawCallback(Run, h);
                break;
            case kMoveSelfLast:
                manager->UnregisterPrepareDrawCallback(Run, h);
                // Priority 0 is lower than that of every hook in the table, so the hook goes to
                // the back. It already ran in this walk and must not be met again at its new
                // place: the row expects 1, 2 and then 2, 1.
                manager->RegisterPrepareDrawCallback(Run, h, 0);
                break;
            case kRemove:
                manager->UnregisterPrepareDrawCallback(Run, h->pTarget);
                break;
            case kAdd:
                manager->RegisterPrepareDrawCallback(Run, h->pTarget, h->pTarget->iPriority);
                break;
            case kAddThenRemove:
                manager->RegisterPrepareDrawCallback(Run, h->pTarget, h->pTarget->iPriority);
                // The target was never listed when the frame began and is gone when the call ends,
                // so it must appear in neither frame.
                manager->UnregisterPrepareDrawCallback(Run, h->pTarget);
                break;
            case kDrawAgain:
                // Calls Draw from inside Draw. The row expects 1, 2 in both frames, so the nested
                // call must not make any hook run a second time.
                manager->Draw(h->pScene, h->pCamera);
                break;
            case kNothing:
                break;
        }
    }
};
}  // namespace

// Callbacks that change the list while Draw runs them: one removed runs no more, one added waits for the next
// frame, and every other one runs exactly once.
TEST(RendererEditionManagerTest, PrepareDrawCallbacksThatChangeTheListWhileTheyRun) {
    typedef Hook H;
    // Each row gives the hooks in registration order and the ids expected from two frames. A hook
    // given only three values does nothing, since kNothing is the enum's first value. In the
    // lower-priority row, hook 2 with priority 1 lands behind hook 3, still ahead of the walk, and
    // yet has to wait: 1, 3 and then 1, 3, 2. Its adder runs again in the second frame, where
    // registering it once more changes nothing.
    const struct {
        const char* sWhat;
        std::vector<Hook> aHooks;
        std::vector<int> aFirstFrame, aSecondFrame;
    } cases[] = {
        {"a one-shot removes itself", {{1, 9, true, H::kRemoveSelf}, {2, 5, true}, {3, 5, true}}, {1, 2, 3}, {2, 3}},
        {"a callback removes itself last in the list", {{1, 9, true}, {2, 5, true, H::kRemoveSelf}}, {1, 2}, {1}},
        {"one adds another of higher priority",
         {{1, 5, true, H::kAdd, 1}, {2, 9, false}, {3, 5, true}},
         {1, 3},
         {2, 1, 3}},
        {"one adds another of lower priority",
         {{1, 9, true, H::kAdd, 1}, {2, 1, false}, {3, 5, true}},
         {1, 3},
         {1, 3, 2}},
        {"one removes another not yet run", {{1, 9, true, H::kRemove, 1}, {2, 5, true}, {3, 5, true}}, {1, 3}, {1, 3}},
        {"one removes another already run",
         {{1, 9, true}, {2, 5, true, H::kRemove, 0}, {3, 5, true}},
         {1, 2, 3},
         {2, 3}},
        {"one moves itself behind the others", {{1, 9, true, H::kMoveSelfLast}, {2, 5, true}}, {1, 2}, {2, 1}},
        {"one adds and removes another in one call",
         {{1, 5, true, H::kAddThenRemove, 1}, {2, 9, false}, {3, 5, true}},
         {1, 3},
         {1, 3}},
        {"one draws the frame again", {{1, 9, true, H::kDrawAgain}, {2, 5, true}}, {1, 2}, {1, 2}},
    };
    for (const auto& c : cases) {
        // A fresh world for each row, so no registration carries over from the row before.
        DrawWorld world;
        std::vector<int> calls;
        // The row is const, so the hooks are copied to be filled in. The vector must not grow
        // after this, because the manager and pTarget hold the addresses of its elements.
        std::vector<Hook> hooks = c.aHooks;
        for (Hook& h : hooks) {
            h.pTarget = &hooks[h.iTarget];
            h.pCalls = &calls;
            h.pScene = world.pScene;
            h.pCamera = world.pCamera;
            // Registering in row order settles the order among hooks of equal priority.
            if (h.bListed) world.oManager.RegisterPrepareDrawCallback(H::Run, &h, h.iPriority);
        }
        world.Draw();
        EXPECT_EQ(calls, c.aFirstFrame) << c.sWhat << ", first frame";
        calls.clear();
        world.Draw();
        EXPECT_EQ(calls, c.aSecondFrame) << c.sWhat << ", second frame";
    }
}

namespace {
// Callbacks that, each time they run, change the list at random: they add and remove pairs (themselves too, and
// pairs just removed), empty the whole list, or draw again. Each call is checked against the rules as it happens,
// and each frame's end against the pairs that stayed listed through it; no copy of the list is kept.
struct CallbackStorm {
    static constexpr int kPairs = 10;
    static constexpr int kRunaway = 1000;
    // What a callback gets as data: the way back to the shared storm and its own index in the
    // arrays. Its address identifies the registration.
    struct Pair {
        CallbackStorm* pStorm;
        int iIndex;
    };

    RendererEditionManager* pManager = nullptr;
    Scene* pScene = nullptr;
    Object* pCamera = nullptr;
    // A fixed seed makes every run take the same sequence, so a failure can be repeated. It must
    // not be 0, from which the shifts and exclusive ors in Next would only ever give 0.
    u32 iSeed = 12345;
    Pair aPairs[kPairs];
    // Which pairs should be registered right now. It says nothing about priority or order, so the
    // test checks who runs and how often, but not in which order.
    bool aListed[kPairs] = {};
    bool aListedAtStart[kPairs] = {};
    bool aAddedInWalk[kPairs] = {};
    bool aRemovedInWalk[kPairs] = {};
    int aRuns[kPairs] = {};
    int iCallsInFrame = 0;
    // Faults are collected here, not asserted on the spot, so that the test can stop after the
    // first bad frame and report how many there were.
    std::vector<std::string> aFaults;

    // A xorshift generator: each call changes the seed and returns it.
    u32 Next() {
        iSeed ^= iSeed << 13;
        iSeed ^= iSeed >> 17;
        iSeed ^= iSeed << 5;
        return iSeed;
    }
    void Add(int i) {
        // Few priorities: most records meet others of the same one.
        pManager->RegisterPrepareDrawCallback(Run, &aPairs[i], u8(Next() % 3));
        // Only a pair that was not listed counts as added in this walk. Adding a listed pair again
        // changes nothing, and marking it would turn its rightful run into a fault.
        if (!aListed[i]) aListed[i] = aAddedInWalk[i] = true;
    }
    // Unregisters even a pair that is not listed, which the manager has to take without effect.
    void Remove(int i) {
        pManager->UnregisterPrepareDrawCallback(Run, &aPairs[i]);
        // Stays set for the rest of the frame even if the pair is added back, so Frame does not
        // demand a run from a pair that was away for part of the walk.
        if (aListed[i]) aRemovedInWalk[i] = true;
        aListed[i] = false;
    }
    void Fault(int frame, int i, const char* what) {
        aFaults.push_back("frame " + std::to_string(frame) + ", pair " + std::to_string(i) + ": " + what);
    }
    int iFrame = 0;

    // Applies the rules to the pair being called, then makes up to three random changes. The
    // checks come first because they judge the list as it was when the manager chose this pair.
    static void Run(RendererEditionManager*, void* data) {
        const Pair& pair = *static_cast<Pair*>(data);
        CallbackStorm& s = *pair.pStorm;
        const int i = pair.iIndex;
        // With ten pairs that may each run once, a correct frame makes at most ten calls. Reaching
        // 1000 means that some pair ran more than once, which is already recorded as a fault, so
        // it is enough to return and let the walk run out.
        if (++s.iCallsInFrame > kRunaway) return;
        if (!s.aListed[i]) s.Fault(s.iFrame, i, "ran after its removal");
        if (s.aAddedInWalk[i]) s.Fault(s.iFrame, i, "added during the walk, ran in it");
        // The count is read before it is raised: the first run sees 0 and passes, and every later
        // one in the frame is a fault.
        if (s.aRuns[i]++) s.Fault(s.iFrame, i, "ran twice in one frame");
        for (u32 acts = s.Next() % 4; acts; --acts) {
            const u32 roll = s.Next() % 100;
            // May be the running pair itself, so the branches below that name another pair also
            // cover a callback acting on its own entry.
            const int other = int(s.Next() % kPairs);
            // The limits split 0 to 99 into shares: 35 add a pair, 35 remove one, 8 remove the
            // caller, 8 move it, 6 add and remove a pair, 4 empty the list and 4 draw again. A
            // roll of 88, for example, adds a pair and takes it straight out.
            if (roll < 35) {
                s.Add(other);
            } else if (roll < 70) {
                s.Remove(other);
            } else if (roll < 78) {
                s.Remove(i);
            } else if (roll < 86) {
                s.Remove(i);
                s.Add(i);
            } else if (roll < 92) {
                s.Add(other);
                s.Remove(other);
            } else if (roll < 96) {
                // Includes the running pair, so the list can become empty in the middle of the
                // walk over it.
                for (int k = 0; k < kPairs; ++k) s.Remove(k);
            } else {
                // The nested Draw happens within the same frame, so the run counts are not reset
                // and a pair it ran a second time would be caught.
                s.pManager->Draw(s.pScene, s.pCamera);
            }
        }
    }

    void Frame() {
        // Takes the state at the start of the walk. Clearing the added marks matters because the
        // test also calls Add between frames, and those pairs are due to run in the coming one.
        for (int i = 0; i < kPairs; ++i) {
            aListedAtStart[i] = aListed[i];
            aAddedInWalk[i] = aRemovedInWalk[i] = false;
            aRuns[i] = 0;
        }
        iCallsInFrame = 0;
        pManager->Draw(pScene, pCamera);
        // Catches pairs that were skipped, which the checks in Run cannot see. Pairs added or
        // removed during the walk are left out, since whether they ran depends on when that
        // happened.
        for (int i = 0; i < kPairs; ++i)
            if (aListedAtStart[i] && !aRemovedInWalk[i] && aRuns[i] != 1) Fault(iFrame, i, "listed all frame, not run once");
        ++iFrame;
    }
};
}  // namespace

TEST(RendererEditionManagerTest, PrepareDrawCallbacksChangingTheListAtRandomEachRunOncePerFrame) {
    DrawWorld world;
    CallbackStorm storm;
    storm.pManager = &world.oManager;
    storm.pScene = world.pScene;
    storm.pCamera = world.pCamera;
    // The pairs point back at this storm, so it must not be copied or moved once they are set.
    for (int i = 0; i < CallbackStorm::kPairs; ++i) storm.aPairs[i] = {&storm, i};
    u32 listed = 0;
    // Ends after 400 frames or the first one with a fault. Frame 0 is a multiple of 7, so the even
    // pairs 0, 2, 4, 6 and 8 are listed before the first walk; odd pairs come in only through
    // callbacks.
    for (int frame = 0; frame < 400 && storm.aFaults.empty(); ++frame) {
        // Pairs come back from outside too, so that an emptied list fills again.
        if (frame % 7 == 0)
            for (int i = 0; i < CallbackStorm::kPairs; i += 2) storm.Add(i);
        storm.Frame();
        listed = 0;
        for (bool l : storm.aListed) listed += l ? 1 : 0;
        // Checked after the walk has ended, when entries removed during it must no longer be
        // counted. Pair -1 in the message stands for the list as a whole.
        if (world.oManager.GetPrepareDrawCallbackCount() != listed) storm.Fault(frame, -1, "count differs");
    }
    // GoogleTest evaluates the streamed message only when the check fails, so aFaults[0] is read
    // only when there is a fault to show.
    EXPECT_TRUE(storm.aFaults.empty()) << storm.aFaults.size() << " faults, the first: " << storm.aFaults[0];
}

// A callback that draws another scene, a preview say, and lets it go: the rest of the frame still draws the scene
// it was asked for, and nothing keeps the other one.
TEST(RendererEditionManagerTest, ACallbackThatDrawsAnotherSceneLeavesTheFrameToItsOwnScene) {
    DrawWorld world;
    // A selected shape and a tool mode give the steps after the callbacks something that depends
    // on the scene.
    Object* shape = world.Add(Object::kTypeShape, Vector3(0, 0, 0));
    world.M().ToggleObjectSelection(shape);
    world.M().SetToolMode(SceneEditionManager::kToolModeTranslation);
    // Static because the lambda may capture nothing and its one data pointer already carries the
    // other scene.
    static Scene* sDrawnDuring;
    static Object* sCamera;
    sCamera = world.pCamera;
    auto preview = [](RendererEditionManager* manager, void* data) {
        Scene* other = static_cast<Scene*>(data);
        manager->Draw(other, sCamera);
        // Read after the nested Draw has returned: the manager then still points at the other
        // scene, so the outer Draw has to set its own scene again before it goes on.
        sDrawnDuring = manager->pCurrentScene;
    };
    Scene* other = world.w.oScenes.GetScene(String("Preview"));
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other->GetEditionManager(), nullptr);
    world.oManager.RegisterPrepareDrawCallback(preview, other, 5);
    sDrawnDuring = nullptr;
    world.Draw();
    EXPECT_EQ(sDrawnDuring, other) << "the preview was drawn";
    EXPECT_EQ(world.oManager.pCurrentScene, world.pScene) << "the frame's own scene again after the callbacks";
    // Unregistered before the release, so no entry is left whose data points to the scene being
    // let go.
    world.oManager.UnregisterPrepareDrawCallback(preview, other);
    other->Release();
}

TEST(RendererEditionManagerTest, DrawRunsItsStepsInOrderAndEmptiesTheQueues) {
    DrawWorld world;
    Object* shape = world.Add(Object::kTypeShape, Vector3(0, 0, 0));
    Object* helper = world.Add(Object::kTypeLight, Vector3(1, 0, 0));
    // The shape is selected first and the light second, so the shape is outlined as a selected
    // object that is not the last one.
    world.M().ToggleObjectSelection(shape);
    world.M().ToggleObjectSelection(helper);
    world.M().SetToolMode(SceneEditionManager::kToolModeRotation);
    // These bits bring in the sphere, boxes, skeleton, sectors and tags steps: the later frame
    // with a filter of 0 lacks all five, while the body step remains.
    world.M().SetDisplayFilter(0x8000 | 0x2000 | 0x80000 | 0x100000);
    // The box is queued before the line, and the frame shows "query 5" before "query 0", so
    // queries are processed in the order they came in and not by kind.
    world.oManager.QueryDraw3DAABox(Vector3(0, 0, 0), Vector3(1, 1, 1), 0xFF0000FF);
    world.oManager.QueryDraw3DLine(Vector3(0, 0, 0), Vector3(1, 1, 1), 0xFF0000FF);

    const std::vector<std::string> expected = {
        "state", "colliders", "reflectors", "navmesh", "terrain", "gizmos",
        "outline FFFFFFFF", "sphere", "boxes", "skeleton", "body",       // the shape, not the last selected
        "sphere", "boxes", "skeleton", "body",                           // the light has no outline
        "sectors", "tags", "clear depth", "rotation", "measure", "paint", "query 5", "query 0",
        "rectangle", "info", "axis"};
    EXPECT_EQ(world.Draw(), expected);
    EXPECT_EQ(world.oManager.Get3DQueries().GetCount(), 0u);
    EXPECT_GE(world.oManager.Get3DQueries().GetCapacity(), 2u) << "the storage stays for the next frame";
    EXPECT_EQ(world.oManager.pCurrentScene, world.pScene);

    world.M().SetSelectionGrayed(true);
    world.M().SetDisplayFilter(0);
    // Toggling the light a second time deselects it, which leaves the shape as the only and last
    // selected object.
    world.M().ToggleObjectSelection(helper);
    EXPECT_EQ(world.Draw(), (std::vector<std::string>{"state", "colliders", "reflectors", "navmesh", "terrain",
                                                       "gizmos", "outline 44444444", "body", "clear depth", "rotation",
                                                       "measure", "paint", "rectangle", "info", "axis"}))
        << "a greyed selection outlines the last selected shape grey too";
    world.M().SetSelectionGrayed(false);
    const std::vector<std::string> lastOutline = world.Draw();
    // Six steps from "state" to "gizmos" come first, so the outline is at index 6. The shape is
    // now the last selected and no longer greyed, so its colour is 218851FF and not the FFFFFFFF
    // of the first frame.
    EXPECT_EQ(lastOutline[6], "outline 218851FF");
}

TEST(RendererEditionManagerTest, AFacePreviewIsDrawnAfterTheTerrainAndBeforeTheGizmos) {
    DrawWorld world;
    MeshTestSupport::MeshPtr cube = CubeMesh(true);
    world.M().SetTemporaryPreviewObject(world.AddShape(cube.get(), Vector3(0, 0, 0)));
    ASSERT_NE(world.M().GetTemporaryPreviewObject(), nullptr);
    const std::vector<std::string> steps = world.Draw();
    // Stops the test if the frame is too short, because the range taken below would otherwise run
    // past the end.
    ASSERT_GE(steps.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 7),
              (std::vector<std::string>{"state", "colliders", "reflectors", "navmesh", "terrain", "preview", "gizmos"}));
}

TEST(RendererEditionManagerTest, ToolHandlesFollowTheToolModeAndTheLastSelectedObject) {
    struct Case {
        u32 iToolMode, iToolOption;
        bool bCameraLast;
        std::vector<std::string> aTool;
    };
    // Mode 0 still clears the depth but draws no handles, and option 1 turns the translation
    // handles of mode 1 into the gravity ones. With the camera selected last, even the depth clear
    // is left out, although a light is selected as well.
    const Case cases[] = {{0, 0, false, {"clear depth"}},
                          {1, 0, false, {"clear depth", "translation"}},
                          {1, 1, false, {"clear depth", "gravity"}},
                          {2, 0, false, {"clear depth", "rotation"}},
                          {3, 0, false, {"clear depth", "scale"}},
                          {1, 0, true, {}}};
    for (const Case& c : cases) {
        DrawWorld world;
        world.M().SetSelectionFilter(SceneEditionManager::kSelectionFilterAll);
        world.M().ToggleObjectSelection(world.Add(Object::kTypeLight, Vector3(1, 0, 0)));
        // The same camera the frame is drawn from, selected after the light so that it becomes the
        // object the tool would follow.
        if (c.bCameraLast) world.M().ToggleObjectSelection(world.pCamera);
        world.M().SetToolMode(SceneEditionManager::ToolMode(c.iToolMode));
        world.M().SetToolOption(SceneEditionManager::ToolOption(c.iToolOption));
        std::vector<std::string> steps = world.Draw();
        std::vector<std::string> tool;
        // Keeps only the steps of the tool, so the expected lists do not depend on the rest of the
        // frame.
        for (const std::string& step : steps)
            if (step == "clear depth" || step == "translation" || step == "rotation" || step == "scale" ||
                step == "gravity")
                tool.push_back(step);
        EXPECT_EQ(tool, c.aTool) << "mode " << c.iToolMode << " option " << c.iToolOption << " camera "
                                 << c.bCameraLast;
    }
}

TEST(RendererEditionManagerTest, RoadPointsOnlyHaveTranslationHandles) {
    struct Case {
        u32 iToolMode;
        bool bSelected;
        std::vector<std::string> aTool;
    };
    // With a point selected, rotation and scale clear the depth but draw no handles. With none
    // selected there is no depth clear either, which shows that the selected light is not used in
    // its place.
    const Case cases[] = {{1, true, {"clear depth", "translation"}},
                          {2, true, {"clear depth"}},
                          {3, true, {"clear depth"}},
                          {1, false, {}}};
    for (const Case& c : cases) {
        DrawWorld world;
        ASSERT_TRUE(world.pScene->CreateTerrain());
        Terrain* terrain = world.pScene->pTerrain;
        // Filled in by the two Add calls below, each of which needs the index given by the one
        // before. The single point added to the road has index 0, which is the one encoded for the
        // selection.
        u32 layer = 0, road = 0;
        ASSERT_TRUE(terrain->AddRoadLayer(layer));
        ASSERT_TRUE(terrain->AddRoadLayerCurveAt(layer, road));
        ASSERT_TRUE(terrain->AddRoadLayerCurvePointAt(layer, road, Vector3(0, 0, -8)));
        world.M().SetSelectionFilter(SceneEditionManager::kSelectionFilterTerrainRoadPoints);
        world.M().ToggleObjectSelection(world.Add(Object::kTypeLight, Vector3(1, 0, 0)));  // not a road point
        if (c.bSelected)
            world.M().ToggleTerrainRoadPointSelection(SceneEditionManager::EncodeTerrainRoadPoint(layer, road, 0));
        world.M().SetToolMode(SceneEditionManager::ToolMode(c.iToolMode));
        std::vector<std::string> tool;
        for (const std::string& step : world.Draw())
            if (step == "clear depth" || step == "translation" || step == "rotation" || step == "scale")
                tool.push_back(step);
        EXPECT_EQ(tool, c.aTool) << "mode " << c.iToolMode << " selected " << c.bSelected;
    }
}

TEST(RendererEditionManagerTest, ASteadyFrameAllocatesNothing) {
    DrawWorld world;
    // Queues 50 lines and 50 numbers and draws them. The first call lets the queues grow to this
    // size; the second must manage with the storage that emptying them left in place.
    auto frame = [&world] {
        for (int i = 0; i < 50; ++i) {
            world.oManager.QueryDraw3DLine(Vector3(0, 0, 0), Vector3(1, float(i), 0), 0xFFFFFFFF);
            world.oManager.QueryDraw2DValueU32(u32(i), Vector2(0, 0), 0.1f, 0xFFFFFFFF);
        }
        world.oManager.Draw(world.pScene, world.pCamera);
    };
    frame();
    const u32 before = Memory::GetAllocCount();
    frame();
    EXPECT_EQ(Memory::GetAllocCount(), before);
}

TEST(RendererEditionManagerTest, DisplayModeThreeDrawsNothingAndKeepsTheQueries) {
    DrawWorld world;
    world.oManager.QueryDraw3DLine(Vector3(0, 0, 0), Vector3(1, 0, 0), 0xFFFFFFFF);
    // Set after the line was queued, so the test shows that a frame refused by the display mode
    // leaves waiting queries alone: the count stays at 1 and the next normal frame draws it.
    world.pRenderer->SetDisplayMode(Renderer::kDisplayModeNoHelpers);
    EXPECT_FALSE(world.oManager.Draw(world.pScene, world.pCamera));
    EXPECT_TRUE(world.oManager.aSteps.empty());
    EXPECT_EQ(world.oManager.Get3DQueries().GetCount(), 1u);
    EXPECT_EQ(world.oManager.pCurrentScene, nullptr);

    world.pRenderer->SetDisplayMode(Renderer::kDisplayModeNormal);
    const std::vector<std::string> steps = world.Draw();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "query 0"), steps.end()) << "drawn by the next frame";
}

TEST(RendererEditionManagerTest, DrawLeavesFogOffAndEveryMaterialOpaque) {
    DrawWorld world;
    // Fog and every material are set to values that Draw must change, so the checks below cannot
    // pass on state that was right from the start.
    world.oDevice.oInputDatas.bDrawFog = true;
    for (u32 i = 0; i < M::kInternalMaterialCount; ++i) {
        world.oManager.GetInternalMaterial(M::InternalMaterial(i))->SetOpacity(7);
        world.oManager.GetInternalMaterial(M::InternalMaterial(i))->SetUseDepthWrite(false);
    }
    world.Draw();
    EXPECT_FALSE(world.oDevice.oInputDatas.bDrawFog);
    for (u32 i = 0; i < M::kInternalMaterialCount; ++i)
        EXPECT_EQ(world.oManager.GetInternalMaterial(M::InternalMaterial(i))->GetOpacity(), 255) << i;
}

TEST(RendererEditionManagerTest, QueriesGoToTheQueueOfTheirKindAndFormatTheirValues) {
    EditionWorld world;
    RendererEditionManager manager;
    Object* object = world.Add(Object::kTypeLight, Vector3(1, 2, 3));
    manager.QueryDraw3DLine(object, Vector3(1, 0, 0), 0xFFFFFFFF);
    manager.QueryDraw3DCircle(Vector3(0, 0, 0), Vector3(0, 2, 0), 1.5f, 0xFFFFFFFF);
    // A zero vector cannot be divided by its own length, so this normal has to stay zero instead
    // of turning into invalid numbers.
    manager.QueryDraw3DCircle(Vector3(0, 0, 0), Vector3(0, 0, 0), 1.0f, 0xFFFFFFFF);
    manager.QueryDraw3DCylinder(Vector3(0, 0, 0), object, 0.5f, 0xFFFFFFFF);
    manager.QueryDraw3DFace(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 0xFFFFFFFF);
    manager.QueryDraw2DRectangle(Vector2(-1, -1), Vector2(0, 0), 0xFFFFFFFF);
    // A reference to the live queue. It can still be read at the end of the test because nothing
    // more is added to the 3D queue after this.
    const Array<M::DrawQuery, 0>& q3 = manager.Get3DQueries();
    ASSERT_EQ(q3.GetCount(), 5u);
    EXPECT_EQ(q3[0].pObjectA, object);
    EXPECT_EQ(q3[0].pObjectB, nullptr);
    EXPECT_EQ(q3[1].vB.y, 1.0f) << "the normal is normalised";
    EXPECT_TRUE(q3[2].vB.IsZero()) << "a normal without length becomes zero";
    EXPECT_EQ(q3[3].pObjectB, object);
    EXPECT_EQ(q3[3].fSize, 0.5f);
    EXPECT_EQ(q3[4].iKind, u32(M::kQuery3DFace));
    EXPECT_EQ(manager.Get2DQueries().GetCount(), 1u);

    const char* label = "label";
    manager.QueryDraw2DText(label, Vector2(0, 0), 0.1f, 0xFFFFFFFF);
    manager.QueryDraw2DValueU32(4294967295u, Vector2(0, 0), 0.1f, 0xFFFFFFFF);
    manager.QueryDraw2DValueS32(-5, Vector2(0, 0), 0.1f, 0xFFFFFFFF);
    manager.QueryDraw2DValueFloat(3.0f, Vector2(0, 0), 0.1f, 0xFFFFFFFF);
    manager.QueryDraw2DValueVector2(Vector2(0.5f, -1.0f), Vector2(0, 0), 0.1f, 0xFFFFFFFF);
    manager.QueryDraw2DValueVector3(Vector3(1.0f, 2.5f, -3.0f), Vector2(0, 0), 0.1f, 0xFFFFFFFF);
    const char* expected[] = {"label", "-1", "-5", "3.00", "[0.50,-1.00]", "[1.00,2.50,-3.00]"};
    const Array<M::DrawQuery, 0>& q2 = manager.Get2DQueries();
    // The rectangle from above is at index 0 and the six texts follow it, which is why the loop
    // below reads index i + 1.
    ASSERT_EQ(q2.GetCount(), 7u);
    char buffer[96];
    for (u32 i = 0; i < 6; ++i)
        EXPECT_STREQ(M::FormatQueryText(q2[i + 1], buffer, sizeof buffer), expected[i]) << "kind " << q2[i + 1].iKind;
    // Compares pointers, not characters: the caller's text must stay alive until the query has
    // been drawn.
    EXPECT_EQ(M::FormatQueryText(q2[1], buffer, sizeof buffer), label) << "a text is held, not copied";
    // A line has no text, so the result is null and a caller has to check for it.
    EXPECT_EQ(M::FormatQueryText(q3[0], buffer, sizeof buffer), nullptr);
}

namespace {
// Draws one query at a time and says which internal mesh it drew, if any: the device's vertex source is emptied
// before and read after.
struct QueryMeshProbe : RendererEditionManager {
    // Calls ProcessDrawQuery directly, so the query stays in the queue. A query that draws nothing
    // leaves the source null, and one that draws leaves the vertex buffer of the mesh it used.
    const GFXVertexBuffer* DrawnBy(const DrawQuery& query) {
        GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
        device->SetVertexSource(nullptr);
        ProcessDrawQuery(query);
        return device->oInputDatas.pVertexSource;
    }
    const GFXVertexBuffer* MeshBuffer(InternalMesh which) const {
        return GetInternalMesh(which)->GetSubsetAt(0)->GetVB();
    }
};
}  // namespace

// A line or cylinder is drawn unless its two ends, points or objects, are equal on all three components.
TEST(RendererEditionManagerTest, ALineOrCylinderIsDrawnUnlessItsEndsAreEqual) {
    RenderedEditionWorld world;
    QueryMeshProbe probe;
    probe.SetRenderer(world.pRenderer);
    Object* here = world.Add(Object::kTypeLight, Vector3(1, 2, 3));
    // A second object at the same position, so a row can tell comparing positions from comparing
    // object pointers.
    Object* alsoHere = world.Add(Object::kTypeLight, Vector3(1, 2, 3));
    const Vector3 p(1, 2, 3);
    // The rows apart in one component only would fail if any of the three were left out of the
    // comparison. The row with -0 would fail if the bytes were compared, since +0 and -0 are equal
    // as floats but differ in their sign bit. Where an object is given it supplies that end, and
    // the point in the row is not used.
    const struct {
        const char* sWhat;
        bool bCylinder;
        Vector3 oA, oB;
        Object *pA, *pB;
        bool bDrawn;
    } cases[] = {
        {"equal points", false, p, p, nullptr, nullptr, false},
        {"ends apart in x only", false, p, Vector3(2, 2, 3), nullptr, nullptr, true},
        {"ends apart in y only", false, p, Vector3(1, 3, 3), nullptr, nullptr, true},
        {"ends apart in z only", false, p, Vector3(1, 2, 4), nullptr, nullptr, true},
        {"+0 and -0 are equal", false, Vector3(0, 0, 0), Vector3(-0.0f, -0.0f, -0.0f), nullptr, nullptr, false},
        {"an object at the other end's point", false, Vector3(), p, here, nullptr, false},
        {"two objects at one place", false, Vector3(), Vector3(), here, alsoHere, false},
        {"an object away from the point", false, Vector3(), Vector3(1, 2, 4), here, nullptr, true},
        {"cylinder of equal points", true, p, p, nullptr, nullptr, false},
        {"cylinder apart in z only", true, p, Vector3(1, 2, 4), nullptr, nullptr, true},
        {"cylinder between two objects at one place", true, Vector3(), Vector3(), here, alsoHere, false},
    };
    for (const auto& c : cases) {
        if (c.bCylinder) {
            if (c.pA && c.pB) probe.QueryDraw3DCylinder(c.pA, c.pB, 0.5f, 0xFFFFFFFF);
            else probe.QueryDraw3DCylinder(c.oA, c.oB, 0.5f, 0xFFFFFFFF);
        } else if (c.pA && c.pB) {
            probe.QueryDraw3DLine(c.pA, c.pB, 0xFFFFFFFF);
        } else if (c.pA) {
            probe.QueryDraw3DLine(c.pA, c.oB, 0xFFFFFFFF);
        } else {
            probe.QueryDraw3DLine(c.oA, c.oB, 0xFFFFFFFF);
        }
        const GFXVertexBuffer* mesh = probe.MeshBuffer(c.bCylinder ? M::kCylinderMesh : M::kLineMesh);
        // Index 0 is this row's query only because the queue is emptied at the end of each pass.
        const GFXVertexBuffer* drawn = probe.DrawnBy(probe.Get3DQueries()[0]);
        EXPECT_EQ(drawn, c.bDrawn ? mesh : nullptr) << c.sWhat;
        probe.ClearQueries();
    }
}

namespace {
// The overlays, called one by one on a manager whose queues the test reads.
struct OverlayProbe : RendererEditionManager {
    using RendererEditionManager::DrawMeasureDistance;
    using RendererEditionManager::DrawObjectTags;
    using RendererEditionManager::DrawPaintTool;
    u32 Count3D(u32 kind) const {
        u32 n = 0;
        // The comparison counts as 1 or 0, so the sum is the number of queries of that kind.
        for (u32 i = 0; i < Get3DQueries().GetCount(); ++i) n += Get3DQueries()[i].iKind == kind;
        return n;
    }
};
}  // namespace

TEST(RendererEditionManagerTest, TheMeasureShowsItsLineAndLength) {
    EditionWorld world;
    OverlayProbe probe;
    world.M().SetMeasureDistanceStart(Vector3(0, 0, 0));
    // The ends differ by 3 and 4, so the length is exactly 5 and its text "5.00".
    world.M().SetMeasureDistanceEnd(Vector3(3, 4, 0));
    probe.DrawMeasureDistance(world.pScene);
    EXPECT_EQ(probe.Get3DQueries().GetCount(), 0u) << "measure mode 0 shows nothing";
    world.M().SetMeasureMode(SceneEditionManager::kMeasureModeDistance);
    probe.DrawMeasureDistance(world.pScene);
    ASSERT_EQ(probe.Get3DQueries().GetCount(), 1u);
    EXPECT_EQ(probe.Get3DQueries()[0].vB.y, 4.0f);
    ASSERT_EQ(probe.Get2DQueries().GetCount(), 1u);
    const M::DrawQuery& length = probe.Get2DQueries()[0];
    char buffer[32];
    EXPECT_STREQ(M::FormatQueryText(length, buffer, sizeof buffer), "5.00");
    // The text is centred in x, since 0 is also where the tag test finds a point straight ahead of
    // the camera.
    EXPECT_EQ(length.vA.x, 0.0f);
    EXPECT_EQ(length.vA.y, -0.75f);
}

TEST(RendererEditionManagerTest, ThePaintBrushByItsMode) {
    struct Case {
        u32 iMode, iVertices, iLines, iSpheres, iCircles;
    };
    // Modes 2 and 4 draw both circles with as many lines as vertices: 3 + 3 = 6 and 4 + 4 = 8.
    // Modes 3, 5 and 6 get vertices too, to show that they draw no lines from them. Mode 1 draws a
    // sphere and a ring instead.
    const Case cases[] = {{1, 0, 0, 1, 1}, {2, 3, 6, 0, 0}, {3, 2, 0, 0, 0}, {4, 4, 8, 0, 0}, {5, 5, 0, 0, 0},
                          {6, 5, 0, 0, 0}};
    for (const Case& c : cases) {
        EditionWorld world;
        OverlayProbe probe;
        world.M().SetPaintMode(SceneEditionManager::PaintMode(c.iMode));
        world.M().SetPaintBrushNormal(Vector3(0, 2, 0));
        world.M().SetPaintBrushSize(2.0f);
        for (u32 i = 0; i < c.iVertices; ++i) {
            // The x coordinate is the vertex index, so a line can be recognised by the x of its
            // ends.
            world.M().AddPaintBrushInnerCircleVertex(Vector3(float(i), 0, 0));
            world.M().AddPaintBrushOuterCircleVertex(Vector3(float(i), 1, 0));
        }
        probe.DrawPaintTool(world.pScene);
        EXPECT_EQ(probe.Count3D(M::kQuery3DLine), c.iLines) << "mode " << c.iMode;
        EXPECT_EQ(probe.Count3D(M::kQuery3DSphere), c.iSpheres) << "mode " << c.iMode;
        EXPECT_EQ(probe.Count3D(M::kQuery3DCircle), c.iCircles) << "mode " << c.iMode;
        if (c.iVertices == 3) {  // the last line closes the inner circle
            EXPECT_EQ(probe.Get3DQueries()[2].vA.x, 2.0f);
            EXPECT_EQ(probe.Get3DQueries()[2].vB.x, 0.0f);
        }
        if (c.iCircles) {
            // The sphere is query 0 and the ring query 1. The brush normal was set with length 2,
            // so a y of 1 shows the scaling.
            EXPECT_EQ(probe.Get3DQueries()[1].vB.y, 1.0f) << "the ring's normal is normalised";
        }
    }
}

TEST(RendererEditionManagerTest, TagsShowOnlyForBoxCentresInView) {
    EditionWorld world;
    Object* camera = world.Add(Object::kTypeCamera, Vector3(0, 0, 10));
    world.pScene->SetActiveCamera(camera);
    auto* attributes = static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
    // No frame is drawn in this test, so the camera's matrices are computed here, before the tags
    // are projected with them.
    attributes->ComputeMatrices(1.0f, 0);
    Object* seen = world.Add(Object::kTypeLight, Vector3(0, 0, 0));
    Object* behind = world.Add(Object::kTypeLight, Vector3(0, 0, 20));
    // Within view but without the visible flag, unlike the other two, so its tag must be left out
    // for that reason alone.
    Object* hidden = world.Add(Object::kTypeLight, Vector3(0, 1, 0));
    seen->iStatusFlags |= Object::kStatusVisible;
    behind->iStatusFlags |= Object::kStatusVisible;
    // All bits are set, so no tag can be missing because of the display filter.
    world.M().SetDisplayFilter(0xFFFFFFFF);
    ASSERT_TRUE(world.pScene->AddObjectTag(String("seen"), seen->GetID()));
    ASSERT_TRUE(world.pScene->AddObjectTag(String("behind"), behind->GetID()));
    ASSERT_TRUE(world.pScene->AddObjectTag(String("hidden"), hidden->GetID()));
    OverlayProbe probe;
    probe.DrawObjectTags(world.pScene);
    ASSERT_EQ(probe.Get2DQueries().GetCount(), 1u);
    EXPECT_STREQ(probe.Get2DQueries()[0].pText, "seen");
    // The object is straight ahead of the camera, so its tag lands at the centre, which is (0, 0).
    EXPECT_NEAR(probe.Get2DQueries()[0].vA.x, 0.0f, 1e-4f);
    EXPECT_NEAR(probe.Get2DQueries()[0].vA.y, 0.0f, 1e-4f);

    // The global size grows with the distance from the camera and is 0 at it.
    EXPECT_EQ(probe.ComputeGlobalSize(camera, Vector3(0, 0, 10), 0.1f), 0.0f);
    // The camera is at z = 10, so this point is at distance 1 and the size is 0.1 times the
    // doubled tangent. The point at z = 6 is at distance 4 and must give four times as much, so
    // the growth is linear.
    const float one = probe.ComputeGlobalSize(camera, Vector3(0, 0, 9), 0.1f);
    EXPECT_NEAR(one, 0.1f * attributes->fDoubledTangent, 1e-6f);
    EXPECT_NEAR(probe.ComputeGlobalSize(camera, Vector3(0, 0, 6), 0.1f), 4.0f * one, 1e-5f);
}
