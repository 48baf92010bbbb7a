// The demo's game written by its own writer, then played headless: the game's frame is stepped at a fixed 1/60 s
// with no window, no device and no sleeping; the cube's height, the boxes' placements and the user's log are read
// as the frames go.

#include "demo/DemoWriter.h"

#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

using namespace Veltane;
using namespace Veltane::EngineCore;

namespace {

using FileManagerTestSupport::TempFolder;

const float kFrameStep = 1.0f / 60.0f;
// The clip as the writer saves it: the "Cube" channel rises linearly by kBobHeight from where the cube turns at key
// frame 0 to 30 and falls back by key frame 60; the cube's AI plays it in Loop at 30 key frames a second, so one bob
// takes two seconds.
const float kCubeHeight = 6.8f;
const float kBobHeight = 0.5f;
const float kBobKeyFrames = 60.0f;
const float kKeyFramesPerFrame = 30.0f * kFrameStep;

// The height the clip gives at `cursor` (in key frames).
float ClipHeight(float cursor) {
    const float half = kBobKeyFrames / 2.0f;
    return kCubeHeight + (cursor <= half ? kBobHeight * cursor / half : kBobHeight * (kBobKeyFrames - cursor) / half);
}

// The boxes as the writer drops them: six unit cubes, the first the sensor box beside the walker's path.
const size_t kBoxCount = 6;
const float kBoxHalfSide = 0.5f;
// Frames within which the pile must come to rest: the highest box falls less than three units, which takes under a
// second, and the bodies go idle a tenth of a second after they stop; eight seconds leave room for the pile to
// settle.
const int kRestFrameLimit = 480;
// A box at rest moves less than this between frames.
const float kRestTolerance = 1e-5f;
// The line the user's AI logs when the sensor box tells it something entered: the walker, whose sensor is ID 1.
const char kSensorLine[] = "Something entered the sensor box: a sensor of ID 1";

// The messages the engine logged while a test ran.
std::vector<std::string>& LoggedMessages() {
    static std::vector<std::string> messages;
    return messages;
}
void RecordMessage(int, const char* text) { LoggedMessages().push_back(text); }

// The demo written with the engine in editing mode, then loaded by the game factory of a kernel in runtime mode,
// as the player has it once its pack is installed.
class DemoScene : public ::testing::Test {
protected:
    void SetUp() override {
        Kernel* kernel = Kernel::GetInstance();
        kernel->Init(Kernel::kModeEditor);
        Demo::DemoWriter writer(std::string(VELTANE_SOURCE_DIR) + "/demo/scripts", oFolder.Path());
        const bool written = writer.WriteDemo();
        kernel->SetWorkPath(String());
        kernel->Shutdown();
        ASSERT_TRUE(written);

        kernel->Init(Kernel::kModeRuntime);
        kernel->SetWorkPath(String((oFolder / "Demo/").c_str()));
        pGame = kernel->pGameFactory->GetGame(String("Demo"));
        ASSERT_NE(pGame, nullptr);
        pGame->SetMinFrameTime(0.0f);
        ASSERT_TRUE(pGame->Run());
    }
    void TearDown() override {
        Kernel::GetInstance()->SetWorkPath(String());
        Kernel::GetInstance()->Shutdown();  // the factory destroys the game
    }

    // One frame of the game at the fixed step, as the kernel's frame timer would have measured it.
    // The renderer then brings the objects' bounding volumes and sectors up to date before it draws, which the
    // next frame's sensor pass reads; with no renderer here, the step does it.
    void StepFrame() {
        pGame->RecordFrameTime(kFrameStep);
        ASSERT_TRUE(pGame->RunOneFrame());
        if (Scene* scene = pGame->GetCurrentPlayerScene()) scene->UpdateAllObjects();
    }

    // The scene's bodies: the boxes, in the order the scene holds them.
    std::vector<Object*> FindBoxes() const {
        std::vector<Object*> boxes;
        Scene* scene = pGame->GetCurrentPlayerScene();
        for (u32 i = 0; scene && i < scene->oObjects.GetCount(); ++i) {
            Object* object = scene->oObjects.GetValueAt(i);
            if (object->pDYNController) boxes.push_back(object);
        }
        return boxes;
    }

    // The scene's animated objects: the cube, whose clip moves the object itself, and the walker, whose clip moves
    // the joints of its skinned mesh.
    Object* FindAnimated(bool skinned) const {
        Scene* scene = pGame->GetCurrentPlayerScene();
        if (!scene) return nullptr;
        for (u32 i = 0; i < scene->oObjects.GetCount(); ++i) {
            Object* object = scene->oObjects.GetValueAt(i);
            const ObjectShapeAttributes* shape =
                static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
            const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
            if (object->pAnimController && instance && instance->IsSkinned() == skinned) return object;
        }
        return nullptr;
    }
    Object* FindCube() const { return FindAnimated(false); }
    Object* FindWalker() const { return FindAnimated(true); }
    // Steps the first frames until the user's AI has entered the scene and the walker is there; null if not.
    Object* StepUntilWalker() {
        Object* walker = nullptr;
        for (int frame = 0; frame < 5 && !walker; ++frame) {
            StepFrame();
            walker = FindWalker();
        }
        return walker;
    }

    TempFolder oFolder;
    Game* pGame = nullptr;
};

TEST_F(DemoScene, SteppedAtASixtiethTheCubeStandsAtTheClipsHeights) {
    // The user's AI enters the scene in the first frame; the cube's own AI sets its speed and mode in its first.
    Object* cube = nullptr;
    for (int frame = 0; frame < 5 && !cube; ++frame) {
        StepFrame();
        cube = FindCube();
    }
    ASSERT_NE(cube, nullptr) << "the scene Main with its animated cube";
    EXPECT_EQ(cube->oTransform.translation.y, kCubeHeight) << "its first frame poses the clip's first key frame";
    StepFrame();
    const AnimController::Layer& layer = cube->pAnimController->GetLayer(0);
    ASSERT_EQ(layer.fSpeed, 30.0f) << "set by the cube's onInit through the animation package";
    ASSERT_EQ(layer.iPlaybackMode, AnimController::kPlaybackModeLoop);

    // The controller runs before the AI in an object's frame: the cube's first frame moved the cursor one key
    // frame at the default 60 a second, before its onInit set 30; the second half of one.
    const float start = layer.fCursor;
    EXPECT_EQ(start, 1.5f);
    // From here every frame moves the cursor half a key frame; each frame's pose shows the cursor at its start.
    struct Row {
        int iFrame;        // frames from here
        const char* sWhat;
    };
    const Row rows[] = {
        {1, "the cursor where it stood"},
        {20, "rising"},
        {58, "at the top, key frame 30"},
        {61, "falling again"},
        {118, "key frame 60 reached: the loop starts over at the bottom"},
        {121, "two seconds on: the same height as the first row"},
        {150, "falling"},
        {300, "five seconds on"},
    };
    int stepped = 0;
    for (const Row& row : rows) {
        for (; stepped < row.iFrame; ++stepped) StepFrame();
        const float cursor = std::fmod(start + kKeyFramesPerFrame * static_cast<float>(row.iFrame - 1), kBobKeyFrames);
        EXPECT_NEAR(cube->oTransform.translation.y, ClipHeight(cursor), 1e-3f)
            << "frame " << row.iFrame << " (" << row.sWhat << "), cursor " << cursor;
    }
}

}  // namespace

namespace {

// Every coordinate of the placement, to compare frames.
std::vector<float> Placement(const Object* object) {
    const Transform& t = object->oTransform;
    return {t.translation.x, t.translation.y, t.translation.z, t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w};
}

float LargestChange(const std::vector<float>& a, const std::vector<float>& b) {
    float largest = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

TEST_F(DemoScene, TheBoxesFallAndComeToRestOnTheTerrainWithoutSettingTheSensorOff) {
    LoggedMessages().clear();
    Log::SetMessageCallback(RecordMessage);
    StepFrame();
    const std::vector<Object*> boxes = FindBoxes();
    ASSERT_EQ(boxes.size(), kBoxCount);
    const Terrain* terrain = pGame->GetCurrentPlayerScene()->pTerrain;
    ASSERT_NE(terrain, nullptr);
    std::vector<std::vector<float>> before;
    for (const Object* box : boxes) before.push_back(Placement(box));

    // The frame from which no box moves any more; -1 while one does.
    int restingSince = -1, frame = 1;
    float highestStart = 0.0f;
    for (const Object* box : boxes) highestStart = std::max(highestStart, box->oTransform.translation.y);
    for (; frame <= kRestFrameLimit && (restingSince < 0 || frame - restingSince < 60); ++frame) {
        StepFrame();
        float largest = 0.0f;
        for (size_t b = 0; b < boxes.size(); ++b) {
            const std::vector<float> now = Placement(boxes[b]);
            largest = std::max(largest, LargestChange(now, before[b]));
            before[b] = now;
        }
        if (largest > kRestTolerance) restingSince = -1;
        else if (restingSince < 0) restingSince = frame;
    }
    Log::SetMessageCallback(nullptr);
    ASSERT_GE(restingSince, 0) << "the boxes still move after " << kRestFrameLimit << " frames";
    EXPECT_LE(restingSince, kRestFrameLimit - 60);

    for (size_t b = 0; b < boxes.size(); ++b) {
        const Vector3 at = boxes[b]->oTransform.translation;
        float ground = 0.0f;
        ASSERT_TRUE(terrain->GetHeight(at.x, at.z, ground)) << "box " << b << " left the terrain";
        // On the ground or on other boxes, never in the ground: a cube's centre stands at least half its side
        // above the ground under it, whatever its turn, and the pile is at most two boxes high.
        EXPECT_GE(at.y, ground + kBoxHalfSide - 0.05f) << "box " << b;
        EXPECT_LE(at.y, ground + 5 * kBoxHalfSide) << "box " << b;
        EXPECT_LT(at.y, highestStart) << "box " << b << " fell";
        EXPECT_TRUE(boxes[b]->pDYNController->iBehaviourFlags & DYNController::kIdle) << "box " << b;
    }
    // The walker is still on its first strip, far from the sensor box: no falling box set it off.
    EXPECT_EQ(std::count(LoggedMessages().begin(), LoggedMessages().end(), std::string(kSensorLine)), 0);
}

}  // namespace

namespace {

// The walk as the writer lays it: an L of two strips of navigation nodes, one along X in front of the camera and
// one along Z, from the walker's place near the first strip's left end to the node nearest the tagged end.
struct Strip {
    float fLeft, fRight, fBack, fFront;
    bool Holds(const Vector3& p, float margin) const {
        return p.x >= fLeft - margin && p.x <= fRight + margin && p.z >= fBack - margin && p.z <= fFront + margin;
    }
};
const Strip kWalkStrips[] = {{-7.0f, -1.0f, -1.0f, 0.0f}, {-3.0f, -2.0f, -14.0f, 0.0f}};
const Vector3 kWalkEnd(-2.5f, 0.0f, -13.0f);
// The walker follows a curve through the nodes: it may stray this far from them.
const float kCurveMargin = 0.75f;
// Frames within which the walk must end: about 17 units at 3 a second, with room to spare.
const int kWalkFrameLimit = 900;
// The sensor box rests square beside the second strip at this depth; its volume stands kGateHalfDepth either side,
// the walker's kWalkerHalfDepth.
const float kGateZ = -8.0f;
const float kGateHalfDepth = 0.55f;
const float kWalkerHalfDepth = 0.2f;

TEST_F(DemoScene, TheWalkerSwaysByItsClipWalksTheNavigationMeshsLToItsEndAndSetsTheSensorOffOnce) {
    LoggedMessages().clear();
    Log::SetMessageCallback(RecordMessage);
    StepFrame();
    StepFrame();
    Object* walker = FindWalker();
    ASSERT_NE(walker, nullptr) << "the skinned walker";
    ASSERT_NE(walker->pNAVController, nullptr) << "made by its AI's first navigation call";
    const AnimController::Layer& layer = walker->pAnimController->GetLayer(0);
    EXPECT_EQ(layer.fSpeed, 30.0f);
    EXPECT_EQ(layer.iPlaybackMode, AnimController::kPlaybackModeLoop);

    const Vector3 start = walker->oTransform.translation;
    bool turned = false, leftTheL = false;
    int frame = 0;
    float distance = 1e9f;
    std::vector<float> cursors;
    // Where the walker stood when the user's AI logged the sensor's news.
    Vector3 told(0.0f, 0.0f, 1e9f);
    const auto sensorLines = []() {
        return std::count(LoggedMessages().begin(), LoggedMessages().end(), std::string(kSensorLine));
    };
    for (; frame < kWalkFrameLimit; ++frame) {
        const Vector3 from = walker->oTransform.translation;
        StepFrame();
        const Vector3 at = walker->oTransform.translation;
        // The sensor pass of a frame reads the placements of the frame before; the user's AI answers a frame on.
        if (told.z > 1e8f && sensorLines() > 0) told = from;
        if (!kWalkStrips[0].Holds(at, kCurveMargin) && !kWalkStrips[1].Holds(at, kCurveMargin)) leftTheL = true;
        if (at.z < kWalkStrips[0].fBack - 1.0f) turned = true;
        if (frame % 7 == 0) cursors.push_back(layer.fCursor);
        distance = std::hypot(at.x - kWalkEnd.x, at.z - kWalkEnd.z);
        if (distance < kCurveMargin && walker->pNAVController->fSpeed == 0.0f) break;
    }
    EXPECT_LT(frame, kWalkFrameLimit) << "the walker is " << distance << " from the end";
    EXPECT_LT(distance, kCurveMargin);
    EXPECT_GT(std::hypot(start.x - kWalkEnd.x, start.z - kWalkEnd.z), 10.0f) << "it started far from the end";
    EXPECT_TRUE(turned) << "it went back along the second strip";
    EXPECT_FALSE(leftTheL) << "it cut the corner off the navigation mesh";
    // The walker set the sensor box off as it passed it, on the second strip, and only once.
    for (int more = 0; more < 60; ++more) StepFrame();
    Log::SetMessageCallback(nullptr);
    EXPECT_EQ(sensorLines(), 1) << "the user's AI heard from the sensor box once";
    EXPECT_TRUE(kWalkStrips[1].Holds(told, kCurveMargin)) << told.x << ", " << told.z;
    EXPECT_NEAR(told.z, kGateZ, kGateHalfDepth + kWalkerHalfDepth + 0.3f) << "the walker was not at the sensor box";
    // The clip loops all the while: its cursor goes round its 30 key frames.
    ASSERT_GT(cursors.size(), 10u);
    EXPECT_GT(*std::max_element(cursors.begin(), cursors.end()), 20.0f);
    EXPECT_LT(*std::min_element(cursors.begin(), cursors.end()), 10.0f);
}

}  // namespace

namespace {

// The walker's figure as the writer skins it: a box 1.8 high whose lower half follows the hips, on the ground, and
// whose upper half follows the chest, halfway up; the clip turns the chest about Z by 15 degrees one way at key
// frames 0 and 30 and the other way at 15.
const float kChestHeight = 0.9f;
const float kSwayRadians = 15.0f * 3.14159265f / 180.0f;
const float kStepKeyFrames = 30.0f;

// The chest's turn the clip gives at `cursor`: linear between its keys, as a turn about one axis slerps.
float SwayAt(float cursor) {
    const float half = kStepKeyFrames / 2.0f;
    const float along = cursor <= half ? cursor / half : (kStepKeyFrames - cursor) / half;
    return kSwayRadians * (1.0f - 2.0f * along);
}

TEST_F(DemoScene, TheWalkersSkinFollowsItsClipTheHipsStayTheChestSways) {
    Object* walker = StepUntilWalker();
    ASSERT_NE(walker, nullptr);
    const GFXMeshInstance* instance =
        static_cast<const ObjectShapeAttributes*>(walker->GetAttributes(Object::kTypeShape))->GetMeshInstance();
    const GFXMeshSubset* subset = instance->GetMesh()->GetSubsetAt(0);
    const GFXVertexBuffer* vertices = subset->GetVB();
    ASSERT_NE(vertices, nullptr);
    const u8 weights = vertices->GetComponentOffset(GFXVertexBuffer::kComponentWeights);
    const u8 joints = vertices->GetComponentOffset(GFXVertexBuffer::kComponentJointIndices);
    ASSERT_NE(weights, GFXVertexBuffer::kNoComponent);
    ASSERT_NE(joints, GFXVertexBuffer::kNoComponent);

    // Nothing draws here: the joints are posed on demand, at several points of the clip.
    for (int sample = 0; sample < 6; ++sample) {
        for (int frame = 0; frame < 7; ++frame) StepFrame();
        ASSERT_TRUE(walker->pAnimController->RunOneFrame_Joints(0.0f, true));
        const float cursor = walker->pAnimController->GetLayer(0).fCursor;
        Quaternion sway;
        sway.SetAxisAngle(Vector3(0.0f, 0.0f, 1.0f), SwayAt(cursor));
        const GFXSkinningData& pose = *instance->GetSkinningData();
        for (u32 v = 0; v < vertices->GetVertexCount(); ++v) {
            const u8* vertex = vertices->GetVertexData() + v * vertices->GetStride();
            Vector3 bind;
            std::memcpy(&bind, vertex + vertices->GetComponentOffset(GFXVertexBuffer::kComponentPosition),
                        sizeof(float) * 3);
            ASSERT_EQ(vertex[weights], 255);
            const u32 joint = subset->GetInfluencingJointAt(vertex[joints]).iJointIndex;
            const Vector3 posed = pose.GetJointAt(joint).mSkinningMatrix.TransformVector34(bind);
            const Vector3 pivot(0.0f, kChestHeight, 0.0f);
            // A joint's rotation turns the vertices it carries by its conjugate: a quarter turn about Z carries X
            // to -Y, as the skinning data's own tests have it.
            const Vector3 expected =
                bind.y < kChestHeight ? bind : pivot + sway.GetConjugate().TransformVector(bind - pivot);
            EXPECT_NEAR(posed.x, expected.x, 2e-3f) << "vertex " << v << " at cursor " << cursor;
            EXPECT_NEAR(posed.y, expected.y, 2e-3f) << "vertex " << v << " at cursor " << cursor;
            EXPECT_NEAR(posed.z, expected.z, 2e-3f) << "vertex " << v << " at cursor " << cursor;
        }
    }
}

}  // namespace

namespace {

// The walker carries its sparks above its head and its ribbon slanting across it, from its left knee to its right
// shoulder.
const float kSparksHeight = 2.1f;
const float kRibbonLow = 0.5f, kRibbonHigh = 1.5f;

TEST_F(DemoScene, TheWalkerCarriesItsSparksAndLaysItsRibbonBehindIt) {
    Object* walker = StepUntilWalker();
    ASSERT_NE(walker, nullptr);
    const ObjectSfxAttributes* sfx = static_cast<const ObjectSfxAttributes*>(walker->GetAttributes(Object::kTypeSfx));
    ASSERT_NE(sfx, nullptr) << "the walker's sfx block, read back from the scene's file";
    ASSERT_EQ(sfx->GetParticleEmitterCount(), 1u);
    ASSERT_EQ(sfx->GetPolygonTrailCount(), 1u);
    const GFXParticleSystemInstance& sparks = *sfx->GetParticleEmitterAt(0);
    const GFXPolygonTrailInstance& ribbon = *sfx->GetPolygonTrailAt(0);
    EXPECT_EQ(sparks.oTranslation.y, kSparksHeight);
    EXPECT_EQ(ribbon.oAnchor0.y, kRibbonLow);
    EXPECT_EQ(ribbon.oAnchor1.y, kRibbonHigh);

    // Two seconds of walking: sparks alive and a ribbon of several segments, its newest edges at the walker.
    for (int frame = 0; frame < 120; ++frame) StepFrame();
    EXPECT_GT(sparks.GetParticleCount(), 10u);
    ASSERT_GT(ribbon.GetSegmentCount(), 3u);
    const GFXPolygonTrailSegment& newest = ribbon.GetSegment(ribbon.GetSegmentCount() - 1u);
    const GFXPolygonTrailSegment& oldest = ribbon.GetSegment(0);
    const Vector3 at = walker->oTransform.translation;
    EXPECT_NEAR(newest.oPoint0.y - at.y, kRibbonLow, 0.05f);
    EXPECT_NEAR(newest.oPoint1.y - at.y, kRibbonHigh, 0.05f);
    EXPECT_LT(std::hypot(newest.oPoint0.x - at.x, newest.oPoint0.z - at.z), 0.5f);
    EXPECT_GT(std::hypot(oldest.oPoint0.x - at.x, oldest.oPoint0.z - at.z), 1.0f) << "the ribbon trails behind";
}

}  // namespace
