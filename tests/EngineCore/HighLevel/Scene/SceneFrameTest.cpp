/*
 * Checks what one frame does to the objects of a scene: which are active under a camera, which are
 * stepped and in what order, and how the walk copes when a handler changes the scene under it. A
 * test builds a SceneWorld, adds recording objects whose steps and hooks write lines such as "step
 * 2 from 1" into a shared trace, runs a frame and compares the lines. Because the trace is shared,
 * the tests that read it clear it after their set-up. The last two tests run no frame and look at
 * UpdateAllObjects and at the clipping opacities.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "SceneTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace Veltane::EngineCore;
using namespace SceneTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const u32 kByDistance = Object::kStatusActivationByDistance;
const u32 kByFrustum = Object::kStatusActivationByFrustum;
const u32 kClipping = Object::kStatusDistanceClipping;

// Objects are placed on the y axis only, so one signed number gives both the distance to a camera
// at the origin and the side of it they are on.
Vector3 At(float y) { return Vector3(0.0f, y, 0.0f); }

// Turns the camera at the origin to look up +y, so that its frustum holds what is above it, and sets up its view.
void LookUp(Object* camera) {
    Quaternion up;
    up.SetAxisAngle(Vector3(1.0f, 0.0f, 0.0f), -1.5707964f);
    // The rotation is set and carried through Update before the matrices are computed, so that
    // they describe the turned camera.
    camera->oTransform.SetRotation(up, kGlobalSpace);
    camera->Update(true);
    static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera))->ComputeMatrices(1.0f, 0);
}

// One object's activation under a camera at the origin whose frustum holds what is above y = 0.
TEST(SceneFrameTest, ActivationUnderTheCamera) {
    struct Case {
        const char* sName;
        u32 iStatus;
        float fY;  // the object's height, and so its distance to the camera
        bool bActive;
    };
    // The activation distance is 10 throughout and the comparison is strict: 9.5 is active, 10.0
    // is not. With both settings an object has to pass both tests, so 50 in view and -5 close by
    // are inactive. Clipping alone has no say in activation, even at -1000.
    const Case cases[] = {
        {"no camera-dependent setting, far and out of view", 0, -1000.0f, true},
        {"by distance, nearer", kByDistance, 9.5f, true},
        {"by distance, exactly at the activation distance", kByDistance, 10.0f, false},
        {"by distance, farther", kByDistance, 11.0f, false},
        {"by frustum, inside and far", kByFrustum, 500.0f, true},
        {"by frustum, outside", kByFrustum, -5.0f, false},
        {"by frustum and distance, inside but far", kByFrustum | kByDistance, 50.0f, false},
        {"by frustum and distance, outside but near", kByFrustum | kByDistance, -5.0f, false},
        {"clipping only, far", kClipping, -1000.0f, true},
    };
    for (const Case& c : cases) {
        SceneWorld w;
        Object* camera = w.AddCamera();
        LookUp(camera);
        Object* object = w.AddRecording(c.iStatus, At(c.fY));
        object->fActivationDistance = 10.0f;
        Trace().clear();
        w.pScene->RunOneFrame(0.1f);
        EXPECT_EQ((object->iStateFlags & Object::kStateActive) != 0, c.bActive) << c.sName;
        const std::string id = NameOf(object);
        // A new object counts as active from the start: one that stays active writes a step and no
        // "activate", one that fails its test writes "deactivate" and no step.
        std::vector<std::string> expected;
        if (c.bActive) expected = {"step " + id + " from " + NameOf(camera)};
        else expected = {"deactivate " + id};
        expected.push_back("step " + NameOf(camera) + " from none");
        // The total rules out extra lines. It adds up only because TraceOf matches the start of a
        // line, since "activate " is also a part of "deactivate ".
        EXPECT_EQ(TraceOf("step ").size() + TraceOf("deactivate ").size() + TraceOf("activate ").size(),
                  expected.size())
            << c.sName;
        // Only presence is checked here; the order of the lines is the subject of the next test.
        for (const std::string& step : expected)
            EXPECT_NE(std::find(Trace().begin(), Trace().end(), step), Trace().end()) << c.sName << ": " << step;
    }
}

TEST(SceneFrameTest, AFrameRunsItsStepsInOrder) {
    struct Case {
        const char* sName;
        bool bCamera, bPaused;
        std::vector<std::string> aExpected;  // with 1 the camera when there is one, 2 the far object, 3 pending
    };
    // Object 3 is in no list: an object pending destruction is neither stepped nor deactivated.
    // The far one, at 1000 with an activation distance of 10, is stepped when there is no camera
    // to measure from, and gets its hook and no step when there is one.
    const Case cases[] = {
        {"paused: music only", true, true, {"music"}},
        {"no camera: every object active, no hooks",
         false,
         false,
         {"dynamics", "step 2 from none", "music"}},
        {"camera: the far object is deactivated, the camera stepped last",
         true,
         false,
         {"dynamics", "deactivate 2", "step 1 from none", "sector 1", "music"}},
    };
    for (const Case& c : cases) {
        SceneWorld w;
        // A plain object takes number 1 when there is no camera, so the far object is number 2 in
        // each case. It does not record, hence no "step 1" in that list.
        if (c.bCamera) w.AddCamera();
        else w.Add(0);
        Object* far = w.AddRecording(kByDistance, At(1000.0f));
        far->fActivationDistance = 10.0f;
        Object* pending = w.AddRecording();
        // Setting the flag directly leaves the object in the scene, so that the walk meets it.
        pending->iStateFlags |= Object::kStateDestructionPending;
        w.pScene->SetPaused(c.bPaused);
        Trace().clear();
        w.pScene->RunOneFrame(0.1f);
        EXPECT_EQ(Trace(), c.aExpected) << c.sName;
    }
}

TEST(SceneFrameTest, TransitionsCallOneHookAndStepOnlyActiveObjects) {
    SceneWorld w;
    Object* camera = w.AddCamera();
    Object* object = w.AddRecording(kByDistance, At(50.0f));
    object->fActivationDistance = 10.0f;
    const std::string id = NameOf(object), from = " from " + NameOf(camera);

    Trace().clear();
    // The hook belongs to the change from active to inactive, so the second frame, with the object
    // still at 50, adds no line.
    w.pScene->RunOneFrame(0.1f);
    w.pScene->RunOneFrame(0.1f);
    EXPECT_EQ(TraceOf("deactivate"), std::vector<std::string>{"deactivate " + id}) << "once, and no step";
    EXPECT_TRUE(TraceOf("step " + id).empty());

    // From 50 to 5, within the activation distance of 10: the object comes back and is stepped in
    // the same frame, right after its hook.
    object->oTransform.SetTranslation(At(5.0f), kGlobalSpace);
    object->Update(false);
    Trace().clear();
    w.pScene->RunOneFrame(0.1f);
    EXPECT_THAT(Trace(), ElementsAre("dynamics", "activate " + id, "step " + id + from, "step " + NameOf(camera) + " from none",
                                     "sector " + NameOf(camera), "music"));
}

TEST(SceneFrameTest, SensorsOfTheFrameAreTheActiveOnes) {
    struct Case {
        const char* sName;
        bool bCamera;
        u32 iExpected;  // sensor objects listed
    };
    const Case cases[] = {{"under a camera, the near one", true, 1}, {"without camera, every one", false, 2}};
    for (const Case& c : cases) {
        SceneWorld w;
        if (c.bCamera) w.AddCamera();
        // With an activation distance of 10, only the sensor at 1 is within reach of a camera at
        // the origin. Without a camera the setting has nothing to measure from, and both are
        // listed.
        Object* nearSensor = w.Add(Object::kTypeSensor, kByDistance, At(1.0f));
        Object* farSensor = w.Add(Object::kTypeSensor, kByDistance, At(100.0f));
        nearSensor->fActivationDistance = farSensor->fActivationDistance = 10.0f;
        w.pScene->RunOneFrame(0.1f);
        // The count is asserted because the next line indexes the array. The near sensor was added
        // first, so it is entry 0 in both cases.
        ASSERT_EQ(w.pScene->aFrameSensors.GetCount(), c.iExpected) << c.sName;
        EXPECT_EQ(w.pScene->aFrameSensors[0], nearSensor) << c.sName;
    }
}

TEST(SceneFrameTest, TheCameraIsSteppedLastAndItsRootBroughtUpToDate) {
    SceneWorld w;
    // The camera hangs under a group, so the root that the scene holds and the active camera are
    // two different objects, and the trace can tell which of them was meant.
    Object* rig = w.Add(Object::kTypeGroup);
    Object* camera = SceneWorld::Make(Object::kTypeCamera, kByFrustum, At(-50.0f));
    rig->GetGroupAttributes()->AddSubObject(camera, false);
    // This gives up the creator's reference; the group took its own in AddSubObject and keeps the
    // camera alive.
    camera->Release();
    UseRecordingAnim(camera);
    w.pScene->SetActiveCamera(camera);
    Object* object = w.AddRecording();
    // Only the rig moves, so the camera's global height has to be derived from it: -50 + 3 = -47.
    // The assertion makes sure that something is out of date before the frame, or the later check
    // of the rig would prove nothing.
    rig->oTransform.SetTranslation(At(3.0f), kGlobalSpace);
    ASSERT_FALSE(rig->oTransform.IsUpToDate());

    Trace().clear();
    w.pScene->RunOneFrame(0.1f);
    EXPECT_THAT(TraceOf("step"), ElementsAre("step " + NameOf(object) + " from " + NameOf(camera),
                                             "step " + NameOf(camera) + " from none"))
        << "a camera outside its own frustum is still stepped";
    EXPECT_TRUE(rig->IsUpToDate(true));
    EXPECT_FLOAT_EQ(camera->oTransform.ComputeGlobalTranslation().y, -47.0f);
    EXPECT_EQ(TraceOf("sector"), std::vector<std::string>{"sector " + NameOf(camera)}) << "the camera, not its root";
}

TEST(SceneFrameTest, ACameraWithoutItsBlockSeesEverything) {
    SceneWorld w;
    Object* camera = w.AddCamera();
    Object* object = w.AddRecording(kByFrustum, At(-5.0f));
    // Only the attribute block goes; the object remains the active camera. With no view to test
    // against, the frustum setting does not deactivate an object.
    camera->DestroyAttributes(Object::kTypeCamera);
    w.pScene->RunOneFrame(0.1f);
    EXPECT_TRUE(object->iStateFlags & Object::kStateActive);
}

// Handlers that take objects out of the scene during the pass: nothing freed is stepped (AddressSanitizer watches),
// the walk stays within the table, and an object that left is not stepped afterwards. A removal at or before the
// walk's position shifts the table under it, so the walk passes over the next entry until the next frame.
TEST(SceneFrameTest, HandlersRemovingObjectsDuringThePassRunClean) {
    struct Case {
        const char* sName;
        int iVictim;  // which of the three recording objects the middle one removes: 0 earlier, 1 itself, 2 later
        std::vector<int> aStepped;
    };
    // Without a camera the table is 0, 1, 2 and the walk is at index 1 when the middle object
    // acts. Removing 0 or 1 moves 2 down to index 1 while the walk goes on at index 2; removing 2
    // leaves nothing there. So the three cases step the same pair.
    const Case cases[] = {
        {"an earlier object", 0, {0, 1}},
        {"itself", 1, {0, 1}},
        {"a later object", 2, {0, 1}},
    };
    for (const bool withCamera : {false, true}) {
        for (const Case& c : cases) {
            SceneWorld w;
            Object* camera = withCamera ? w.AddCamera() : nullptr;
            Object* objects[3];
            for (Object*& object : objects) object = w.AddRecording();
            Object* victim = objects[c.iVictim];
            RecordingAnim* anim = static_cast<RecordingAnim*>(objects[1]->pAnimController);
            Scene* scene = w.pScene;
            anim->fAction = [scene, victim] { scene->RemoveObject(victim, true); };
            // The names are taken now, because the victim no longer exists after the frame.
            std::vector<std::string> names;
            for (Object* object : objects) names.push_back(NameOf(object));
            const u32 used = ObjectTest::SharedFactory().GetUsedCount();

            Trace().clear();
            scene->RunOneFrame(0.1f);
            std::vector<std::string> expected;
            // NameOf gives "none" for a null camera, so one expression serves both runs.
            for (int i : c.aStepped) expected.push_back("step " + names[i] + " from " + NameOf(camera));
            if (camera) expected.push_back("step " + NameOf(camera) + " from none");
            EXPECT_EQ(TraceOf("step"), expected) << c.sName << (withCamera ? " with camera" : "");
            // The scene held the last reference, so the removal destroys the object and the
            // factory counts one fewer.
            EXPECT_EQ(ObjectTest::SharedFactory().GetUsedCount(), used - 1) << c.sName << ": the victim is gone";
            EXPECT_EQ(scene->oObjects.GetCount(), withCamera ? 3u : 2u) << c.sName;
        }
    }
}

// A handler that adds an object during the pass: the newcomer lands after the walk's position and waits for the
// next frame, with or without a camera, since the walk is bounded by the count it started with.
TEST(SceneFrameTest, AnObjectAddedDuringThePassWaitsForTheNextFrame) {
    for (const bool withCamera : {false, true}) {
        SceneWorld w;
        Object* camera = withCamera ? w.AddCamera() : nullptr;
        Object* first = w.AddRecording();
        Object* second = w.AddRecording();
        Object* added = nullptr;
        static_cast<RecordingAnim*>(first->pAnimController)->fAction = [&] {
            // The action runs at each step of the first object; without this test the second frame
            // would add another one.
            if (!added) added = w.AddRecording();
        };
        const std::string from = " from " + NameOf(camera);
        const std::string what = withCamera ? "with camera" : "without camera";

        Trace().clear();
        w.pScene->RunOneFrame(0.1f);
        ASSERT_NE(added, nullptr) << what;
        // As the last entry, the newcomer would be reached in this same pass if the count were
        // read anew at each turn, and its step would show up in the list below.
        ASSERT_EQ(w.pScene->oObjects.GetValueAt(w.pScene->oObjects.GetCount() - 1), added) << what;
        std::vector<std::string> expected = {"step " + NameOf(first) + from, "step " + NameOf(second) + from};
        if (camera) expected.push_back("step " + NameOf(camera) + " from none");
        EXPECT_EQ(TraceOf("step"), expected) << what;

        Trace().clear();
        w.pScene->RunOneFrame(0.1f);
        EXPECT_EQ(TraceOf("step " + NameOf(added)), std::vector<std::string>{"step " + NameOf(added) + from}) << what;
    }
}

TEST(SceneFrameTest, TheCameraIsTakenOnceForThePass) {
    SceneWorld w;
    Object* first = w.AddCamera();
    Object* second = w.AddRecording(0, At(0.0f), Object::kTypeCamera);
    Object* object = w.AddRecording();
    // The second camera makes itself active during its own step, the first of the pass. The object
    // stepped after it still gets the first camera, and the first camera is still the one kept for
    // last; the switch shows only in GetActiveCamera afterwards.
    static_cast<RecordingAnim*>(second->pAnimController)->fAction = [&] { w.pScene->SetActiveCamera(second); };
    Trace().clear();
    w.pScene->RunOneFrame(0.1f);
    EXPECT_THAT(TraceOf("step"), ElementsAre("step " + NameOf(second) + " from " + NameOf(first),
                                             "step " + NameOf(object) + " from " + NameOf(first),
                                             "step " + NameOf(first) + " from none"));
    EXPECT_EQ(w.pScene->GetActiveCamera(), second);
}

TEST(SceneFrameTest, UpdateAllObjectsResectorsOnlyMovedRootsAndTheirChildren) {
    SceneWorld w;
    Object* still = w.Add(0);
    Object* moved = w.Add(0);
    Object* group = w.Add(Object::kTypeGroup);
    Object* child = SceneWorld::Make(Object::kTypeGroup);
    Object* grandchild = SceneWorld::Make(0);
    group->GetGroupAttributes()->AddSubObject(child, false);
    child->GetGroupAttributes()->AddSubObject(grandchild, false);
    child->Release();
    grandchild->Release();
    // This first update settles what creation left out of date, so that the next one has nothing
    // to do.
    w.pScene->UpdateAllObjects();

    Trace().clear();
    w.pScene->UpdateAllObjects();
    EXPECT_THAT(Trace(), IsEmpty()) << "nothing moved";

    // A box marked out of date without a move: it is recomputed, but the object gets no sector
    // line.
    still->iStateFlags |= Object::kStateBoundingBoxOutOfDate;
    moved->oTransform.SetTranslation(At(2.0f), kGlobalSpace);
    group->oTransform.SetTranslation(At(4.0f), kGlobalSpace);
    w.pScene->UpdateAllObjects();
    // Resectoring goes one level down: the group and its child have a line, the grandchild has
    // none, though its bounding sphere follows the group to y = 4.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"sector " + NameOf(moved), "sector " + NameOf(group),
                                                 "sector " + NameOf(child)}));
    EXPECT_FALSE(still->iStateFlags & Object::kStateBoundingBoxOutOfDate) << "its box was recomputed all the same";
    EXPECT_FLOAT_EQ(grandchild->oBoundingSphere.centre.y, 4.0f);
}

TEST(SceneFrameTest, HardClippingUpdateLeavesCamerasAndSensorsAlone) {
    struct Case {
        const char* sName;
        u32 iType;
        float fOpacity;
    };
    // Shape and light end at opacity 1, while the others stay at 0. An object without a block is
    // left alone just as cameras and sensors are.
    const Case cases[] = {
        {"shape", Object::kTypeShape, 1.0f},
        {"light", Object::kTypeLight, 1.0f},
        {"camera", Object::kTypeCamera, 0.0f},
        {"sensor", Object::kTypeSensor, 0.0f},
        {"no block", 0, 0.0f},
    };
    SceneWorld w;
    std::vector<Object*> objects;
    for (const Case& c : cases) objects.push_back(w.Add(c.iType, kClipping, At(50.0f)));
    // The active camera is an extra object without clipping. The others are in the scene before it
    // becomes active, and their opacities are read right after that call, with no frame in
    // between.
    Object* camera = w.Add(Object::kTypeCamera);
    w.pScene->SetActiveCamera(camera);
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_FLOAT_EQ(objects[i]->fClippingOpacity, cases[i].fOpacity) << cases[i].sName;
}

}  // namespace
