/*
 * Exercises the animation controller, which plays clips of a bank on numbered layers and writes
 * the blended result to an object's transform or to the joints of its skinned mesh. The tests
 * build small clips with known values, hand them over in a bank and drive the controller with
 * chosen frame times, so that every expected number can be worked out by hand. They go from cursor
 * movement to pose intervals and layer blending, then to the stored record and the joint pass. A
 * bank has to be filled before the controller receives it, because layer 0 takes its range and
 * cursor from the bank's first clip.
 */
#include "EngineCore/HighLevel/Animation/AnimController.h"

#include "EngineCore/HighLevel/Animation/AnimTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::AnimTestSupport;

namespace {

const char kCubeChannel[] = "Cube";

// Lets unique_ptr give an object back through Release instead of delete, so an assertion that
// leaves a test early still drops the object.
struct ObjectReleaser {
    void operator()(Object* object) const { object->Release(); }
};
typedef std::unique_ptr<Object, ObjectReleaser> ObjectPtr;

// A clip whose "Cube" channel holds the given translation and rotation keys (none: no such track).
ClipPtr CubeClip(const std::vector<std::pair<u32, Vector3>>& translations,
                 const std::vector<std::pair<u32, Quaternion>>& rotations = {}) {
    ClipPtr clip = NewClip();
    EXPECT_TRUE(clip->AddChannel(String(kCubeChannel)));
    AnimChannel* channel = clip->GetChannel(Crc32::Compute(String(kCubeChannel)));
    // An empty list adds no track at all, which differs from a track without keys: the blending
    // test uses this to get a channel that turns the object but has no say over its translation.
    if (!translations.empty()) {
        channel->AddTrack(AnimTrack::kTypeTranslation);
        AnimCurve& curve = channel->GetTrack(AnimTrack::kTypeTranslation)->GetCurve();
        curve.SetKeyType(AnimCurve::kKeyTypeVector3);
        for (const auto& key : translations) curve.AddKey(key.first, key.second);
    }
    if (!rotations.empty()) {
        channel->AddTrack(AnimTrack::kTypeRotation);
        AnimCurve& curve = channel->GetTrack(AnimTrack::kTypeRotation)->GetCurve();
        curve.SetKeyType(AnimCurve::kKeyTypeQuaternion);
        for (const auto& key : rotations) curve.AddKey(key.first, key.second);
    }
    // The range has to be computed after the last key is added. Layers take their first and last
    // key frame from it, so keys at 0 and 30 make a layer run from 0 to 30.
    clip->ComputeKeyFrameRange();
    return clip;
}

// A controller on a fresh object whose bank holds the clips at indices 0, 1, ..., animating "Cube".
struct Rig {
    // The vector of clips ends with this constructor, so the clips live on through the bank alone.
    // The members are declared object, bank, controller and are destroyed in reverse, so the
    // controller goes first, while the owner and bank it points to still exist.
    explicit Rig(std::vector<ClipPtr> clips) : pObject(ObjectTest::NewObject(0, 1)), pBank(NewBank()) {
        for (u32 i = 0; i < clips.size(); ++i) pBank->SetClip(i, clips[i].get());
        oController.pOwner = pObject.get();
        // Follows the SetClip loop because handing over the bank is what places layer 0 on clip 0.
        // With the bank still empty there would be no clip to take a range from.
        oController.SetAnimBank(pBank.get());
        oController.SetObjectChannel(String(kCubeChannel));
    }
    ObjectPtr pObject;
    BankPtr pBank;
    AnimController oController;
};

// SetAngles works in radians, and the factor is pi / 180: 90 degrees become about 1.5708.
Quaternion AboutY(float degrees) {
    Quaternion q;
    q.SetAngles(0.0f, degrees * 0.017453292f, 0.0f);
    return q;
}

// Checks the components one by one, so a failure names the axis that is off. The tolerance of 1e-5
// is absolute and suits the small values used here.
void ExpectNear(const Vector3& expected, const Vector3& actual, const char* what) {
    EXPECT_NEAR(expected.x, actual.x, 1e-5f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-5f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-5f) << what;
}

}  // namespace

// Walks one controller through the playback modes and setters. The steps build on each other: each
// block starts from the clip, mode and cursor that the block before it left behind, so moving a
// block changes the numbers expected after it.
TEST(AnimControllerTest, CursorsMoveByModeAndTheSettersKeepTheirRanges) {
    AnimWorld world;
    Rig rig([] {
        std::vector<ClipPtr> clips;
        clips.push_back(CubeClip({{0, Vector3(0, 0, 0)}, {30, Vector3(0, 30, 0)}}));
        clips.push_back(CubeClip({{0, Vector3(0, 0, 0)}, {10, Vector3(0, 10, 0)}}));
        return clips;
    }());
    AnimController& c = rig.oController;
    const AnimController::Layer& layer = c.GetLayer(0);
    EXPECT_EQ(0u, layer.iFirstKeyFrame) << "the bank's first clip gives layer 0 its range";
    EXPECT_EQ(30u, layer.iLastKeyFrame);
    EXPECT_EQ(0.0f, layer.fCursor);
    EXPECT_EQ(u32(AnimController::kPlaybackModeLoop), layer.iPlaybackMode);
    // A layer's speed is 60 key frames per second unless changed, so 0.25 s moves the cursor by
    // 15. The second such step lands exactly on 30, the end, and the loop goes back to 0 in that
    // same update.
    c.UpdateCursors(0.25f);
    EXPECT_FLOAT_EQ(15.0f, layer.fCursor);
    c.UpdateCursors(0.25f);
    EXPECT_EQ(0.0f, layer.fCursor) << "reaching the end restarts at the start";

    // Once: stops on the end, and only with flag 0x08 drops out one update later.
    for (bool ignoreOutOfRange : {true, false}) {
        c.ChangePlaybackIgnoreIfCursorOutOfRange(0, ignoreOutOfRange);
        c.ChangePlaybackMode(0, AnimController::kPlaybackModeOnce);
        c.ChangePlaybackCursor(0, 0.0f);
        // 0.75 s is a step of 45 key frames, well past the end at 30, so the cursor has to be held
        // at 30 instead of running out or wrapping.
        c.UpdateCursors(0.75f);
        EXPECT_EQ(30.0f, layer.fCursor);
        EXPECT_FALSE(layer.iFlags & AnimController::kLayerFlagAtEnd) << "not on the update that reaches the end";
        // The cursor already stands on the end when this update starts, and that is the condition
        // for the at-end flag. The flag appears only in the pass where ignoring was switched on;
        // in the other pass the layer goes on holding its last frame.
        c.UpdateCursors(1.0f / 60.0f);
        EXPECT_EQ(30.0f, layer.fCursor);
        EXPECT_EQ(ignoreOutOfRange, bool(layer.iFlags & AnimController::kLayerFlagAtEnd));
        // Sets the mode the layer already has. The flag must be cleared even then, otherwise a
        // clip played once could not be started again by asking for the same mode.
        c.ChangePlaybackMode(0, AnimController::kPlaybackModeOnce);
        EXPECT_FALSE(layer.iFlags & AnimController::kLayerFlagAtEnd) << "a mode change clears it";
    }

    // LoopMirrored over 0 to 10: the overshoot is reflected and the direction flips.
    c.ChangeClip(0, 1);
    EXPECT_EQ(10u, layer.iLastKeyFrame);
    c.ChangePlaybackMode(0, AnimController::kPlaybackModeLoopMirrored);
    // One frame at 60 per second is a step of 1: 9.5 goes to 10.5, and the 0.5 beyond the end is
    // folded back to 9.5. The cursor value is unchanged, so the cleared forward flag is what shows
    // that the reflection took place.
    c.ChangePlaybackCursor(0, 9.5f);
    c.UpdateCursors(1.0f / 60.0f);
    EXPECT_NEAR(9.5f, layer.fCursor, 1e-5f);
    EXPECT_FALSE(layer.iFlags & AnimController::kLayerFlagForward);
    c.UpdateCursors(1.0f / 60.0f);
    EXPECT_NEAR(8.5f, layer.fCursor, 1e-5f) << "then it counts down";
    c.ChangePlaybackMode(0, AnimController::kPlaybackModeLoopReversed);
    // Running down by 1 takes 0.5 to -0.5, below the first key frame. The reversed loop then
    // restarts on 10 exactly and does not carry over the half frame it overshot.
    c.ChangePlaybackCursor(0, 0.5f);
    c.UpdateCursors(1.0f / 60.0f);
    EXPECT_EQ(10.0f, layer.fCursor) << "reversed loops restart at the end";

    // A cursor in the middle of the range tells the two outcomes apart: a restart would put it on
    // an end of 0 to 10, while 4 can only mean that it was kept.
    c.ChangePlaybackCursor(0, 4.0f);
    c.ChangeClip(0, 1);
    EXPECT_EQ(4.0f, layer.fCursor) << "the clip already played keeps the cursor";
    // The bank holds clips 0 and 1 only. The layer still records index 9, but with no clip to read
    // a range from it leaves the range and the cursor alone.
    c.ChangeClip(0, 9);
    EXPECT_EQ(4.0f, layer.fCursor) << "a clip the bank lacks keeps range and cursor";
    EXPECT_EQ(9u, layer.iClip);
    // Moving an end of the range past the cursor takes the cursor along: a begin of 6 lifts it
    // from 4 to 6, then an end of 5 pulls it from 6 down to 5.
    c.ChangePlaybackKeyFrameBegin(0, 6);
    EXPECT_EQ(6.0f, layer.fCursor);
    c.ChangePlaybackKeyFrameEnd(0, 5);
    EXPECT_EQ(5.0f, layer.fCursor);

    const struct {
        float fGiven;
        float fStored;
    } levels[] = {{1.7f, 1.0f}, {-0.3f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {0.25f, 0.25f}};
    // Levels are held between 0 and 1. NaN needs its own row because each ordered comparison with
    // it is false, so a clamp made of plain comparisons can let it through; it has to end up as 0.
    for (const auto& level : levels) {
        c.ChangePlaybackLevel(1, level.fGiven);
        EXPECT_EQ(level.fStored, c.GetLayer(1).fLevel) << level.fGiven;
    }
    c.ChangePlaybackSpeed(1, -60.0f);
    EXPECT_EQ(-60.0f, c.GetLayer(1).fSpeed);
    // A layer index past the last one must be ignored. Layer 1 was given -60 just above and is
    // read again afterwards, so a write that landed on it by mistake would show.
    c.ChangePlaybackSpeed(8, 5.0f);
    c.ChangePlaybackLevel(8, 0.5f);
    EXPECT_EQ(-60.0f, c.GetLayer(1).fSpeed) << "layer 8 does not exist";
}

namespace {

// The range tests loop over this list, so a new playback mode is covered by them only once it is
// added here.
const AnimController::PlaybackMode kEveryMode[] = {
    AnimController::kPlaybackModeOnce, AnimController::kPlaybackModeOnceReversed, AnimController::kPlaybackModeLoop,
    AnimController::kPlaybackModeLoopReversed, AnimController::kPlaybackModeLoopMirrored};

// Gives layer 0 of a fresh controller the range `begin` to `end` (either may be the larger), the mode and the
// speed, with the cursor on `begin` and running forward.
void PlayRange(AnimController& c, u32 begin, u32 end, AnimController::PlaybackMode mode, float speed) {
    // The range setters can drag the cursor along, as the test above shows, so the cursor is
    // placed after both ends are set. With begin 50 and end 10 it then stands on 50, the upper end
    // of an inverted range.
    c.ChangePlaybackKeyFrameBegin(0, 0);
    c.ChangePlaybackKeyFrameEnd(0, end);
    c.ChangePlaybackKeyFrameBegin(0, begin);
    c.ChangePlaybackCursor(0, float(begin));
    c.ChangePlaybackMode(0, mode);
    c.ChangePlaybackSpeed(0, speed);
}

// Whether layer 0's cursor is a number between the two ends of its range.
::testing::AssertionResult CursorInRange(const AnimController& c) {
    const AnimController::Layer& layer = c.GetLayer(0);
    // The first key frame may lie above the last, as with 50 and 10, so the bounds are sorted
    // before the comparison.
    const float low = float(std::min(layer.iFirstKeyFrame, layer.iLastKeyFrame));
    const float high = float(std::max(layer.iFirstKeyFrame, layer.iLastKeyFrame));
    // Written as a test for being inside, not for being outside: a NaN cursor fails both
    // comparisons and is therefore reported as a failure.
    if (layer.fCursor >= low && layer.fCursor <= high) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cursor " << layer.fCursor << " outside " << low << " .. " << high;
}

}  // namespace

TEST(AnimControllerTest, AMirroredCursorReflectsAsOftenAsItsStepCrossesTheRange) {
    // Started on the first key frame running forward, after n steps the cursor stands where n * step, folded back
    // and forth over the range, lands: whole numbers keep the check exact.
    const struct {
        u32 iBegin, iEnd;
        float fStep;
    } cases[] = {{0, 10, 3}, {4, 14, 10}, {0, 1, 2}, {0, 10, 25}, {7, 9, 5},
                 {3, 13, -4}, {0, 10, 1000003}, {50, 10, 3}};
    for (const auto& k : cases) {
        AnimController c;
        // With a speed of 1 the frame time handed to UpdateCursors is itself the step in key
        // frames, so no multiplication can round it.
        PlayRange(c, k.iBegin, k.iEnd, AnimController::kPlaybackModeLoopMirrored, 1.0f);
        // A range whose first key frame lies above its last runs down from the first.
        const double length = std::fabs(double(k.iEnd) - k.iBegin);
        const double way = k.iEnd < k.iBegin ? -1.0 : 1.0;
        for (u32 n = 1; n <= 200; ++n) {
            // One trip there and back is twice the length, so the distance is reduced by that and
            // a remainder in the second half counts backwards. For 0 to 10 and step 3, frame 4
            // gives 12, which folds to 8; step 25 gives 25 mod 20 = 5. Doubles are needed because
            // 200 steps of 1000003 pass the range in which a float holds each whole number.
            double folded = std::fmod(std::fabs(double(n) * k.fStep), 2.0 * length);
            if (folded > length) folded = 2.0 * length - folded;
            // A negative speed runs down from the first key frame: its first reflection is there.
            c.UpdateCursors(k.fStep);
            ASSERT_EQ(float(k.iBegin + way * folded), c.GetLayer(0).fCursor)
                << "range " << k.iBegin << " .. " << k.iEnd << ", step " << k.fStep << ", frame " << n;
        }
    }
    // A fraction within the range: the overshoot is reflected once, as it ever was.
    AnimController c;
    PlayRange(c, 0, 10, AnimController::kPlaybackModeLoopMirrored, 1.0f);
    c.ChangePlaybackCursor(0, 9.7f);
    c.UpdateCursors(0.6f);
    // The expected value repeats the reflection in float arithmetic, in the order end + (end -
    // moved cursor), because the comparison is exact. Simplifying it to 9.7f could differ in the
    // last bit.
    EXPECT_EQ(10.0f + (10.0f - (9.7f + 0.6f)), c.GetLayer(0).fCursor);
    EXPECT_FALSE(c.GetLayer(0).iFlags & AnimController::kLayerFlagForward);
}

// Checks the one rule that holds in all modes: after an update the cursor is a number inside the
// range, whatever speed, frame time, range or earlier cursor went in. The later blocks add where
// exactly the cursor has to come back in.
TEST(AnimControllerTest, EveryCursorStaysInItsRangeForAnyStepRangeAndMode) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Several rows break the arithmetic on purpose. A range from 5 to 5 makes the there-and-back
    // distance 0, 3.4e38 times 2 s overflows a float to infinity, and an infinite speed times a
    // frame time of 0 is NaN. At 30 fps over keys 0 and 1 a step of 2 is twice the whole range.
    const struct {
        const char* pWhat;
        u32 iBegin, iEnd;
        float fSpeed, fFrameTime;
    } cases[] = {
        {"keys 0 and 1 at 30 fps", 0, 1, 60.0f, 1.0f / 30.0f},
        {"zero-length at 60 fps", 5, 5, 60.0f, 1.0f / 60.0f},
        {"keys stored as 50, 10 at 60 fps", 50, 10, 60.0f, 1.0f / 60.0f},
        {"backward at 60 fps", 0, 30, -60.0f, 1.0f / 60.0f},
        {"backward over an inverted range", 50, 10, -60.0f, 1.0f / 60.0f},
        {"the largest speed", 0, 30, 3.4e38f, 1.0f / 60.0f},
        {"a step past the largest float", 0, 30, 3.4e38f, 2.0f},
        {"the most negative speed", 0, 30, -3.4e38f, 1.0f / 60.0f},
        {"speed NaN", 0, 30, nan, 1.0f / 60.0f},
        {"speed infinite", 0, 30, inf, 1.0f / 60.0f},
        {"speed minus infinite", 0, 30, -inf, 1.0f / 60.0f},
        {"speed infinite over a frame of no time", 0, 30, inf, 0.0f},
    };
    for (const auto& k : cases) {
        for (AnimController::PlaybackMode mode : kEveryMode) {
            SCOPED_TRACE(::testing::Message() << k.pWhat << ", mode " << mode);
            AnimController c;
            PlayRange(c, k.iBegin, k.iEnd, mode, k.fSpeed);
            // One minute of frames.
            for (u32 frame = 0; frame < 3600; ++frame) {
                c.UpdateCursors(k.fFrameTime);
                ASSERT_TRUE(CursorInRange(c)) << "frame " << frame;
            }
            // Set back to a plain speed, the layer plays on from where it stands.
            c.ChangePlaybackSpeed(0, 60.0f);
            // A NaN that had entered the cursor would survive each later addition, so going back
            // to a normal speed shows whether the extreme steps left lasting damage in the layer.
            for (u32 frame = 0; frame < 60; ++frame) {
                c.UpdateCursors(1.0f / 60.0f);
                ASSERT_TRUE(CursorInRange(c)) << "at speed 60, frame " << frame;
            }
        }
    }
    // Run backward or set outside the range, each mode comes back in at the end it runs from or lies beyond.
    const struct {
        AnimController::PlaybackMode iMode;
        float fSpeed, fCursor;
        u32 iFrames;
        float fExpected;
    } ends[] = {
        {AnimController::kPlaybackModeOnce, -60.0f, 10.0f, 60, 5.0f},
        {AnimController::kPlaybackModeOnceReversed, -60.0f, 10.0f, 60, 20.0f},
        {AnimController::kPlaybackModeLoop, -60.0f, 5.5f, 1, 20.0f},
        {AnimController::kPlaybackModeLoopReversed, -60.0f, 19.5f, 1, 5.0f},
        {AnimController::kPlaybackModeLoop, 60.0f, -100.0f, 1, 5.0f},
        {AnimController::kPlaybackModeLoopReversed, 60.0f, 100.0f, 1, 20.0f},
        {AnimController::kPlaybackModeLoopMirrored, -60.0f, 5.5f, 2, 6.5f},
    };
    // The range is 5 to 20 and a step is 1 key frame. Loop at -60 goes from 5.5 to 4.5, leaves at
    // the bottom and comes back in at 20, while OnceReversed at -60 climbs from 10 and stops at
    // 20. The mirrored row goes from 5.5 to 4.5, is reflected to 5.5 with its direction turned,
    // and reaches 6.5 on the second frame.
    for (const auto& k : ends) {
        SCOPED_TRACE(::testing::Message() << "mode " << k.iMode << ", speed " << k.fSpeed << ", cursor " << k.fCursor);
        AnimController c;
        PlayRange(c, 5, 20, k.iMode, k.fSpeed);
        c.ChangePlaybackCursor(0, k.fCursor);
        for (u32 frame = 0; frame < k.iFrames; ++frame) c.UpdateCursors(1.0f / 60.0f);
        EXPECT_FLOAT_EQ(k.fExpected, c.GetLayer(0).fCursor);
    }
    // A speed that is not a number leaves the cursor where it stands.
    for (AnimController::PlaybackMode mode : kEveryMode) {
        AnimController c;
        PlayRange(c, 5, 20, mode, nan);
        c.ChangePlaybackCursor(0, 12.5f);
        // 12.5 is exact as a float and lies inside the range away from both ends, so the exact
        // comparison would notice a reset to an end as well as a small drift.
        for (u32 frame = 0; frame < 10; ++frame) c.UpdateCursors(1.0f / 60.0f);
        EXPECT_EQ(12.5f, c.GetLayer(0).fCursor) << "mode " << mode;
    }
    // A cursor set outside the range, or to what is not a number, is back in it after one update.
    for (float cursor : {-1e30f, 1e30f, nan, inf, -inf}) {
        for (AnimController::PlaybackMode mode : kEveryMode) {
            SCOPED_TRACE(::testing::Message() << "cursor " << cursor << ", mode " << mode);
            AnimController c;
            PlayRange(c, 5, 20, mode, 60.0f);
            // The setter may store such a value as it is; what is checked is that the next update
            // brings it back into 5 to 20.
            c.ChangePlaybackCursor(0, cursor);
            c.UpdateCursors(1.0f / 60.0f);
            EXPECT_TRUE(CursorInRange(c));
        }
    }
}

// Checks that the time between two poses depends on how large the object appears, while the cursor
// advances on each frame. Skipped poses therefore lower the rate of posing but do not slow the
// animation down.
TEST(AnimControllerTest, SmallObjectsArePosedLessOftenWhileTheirCursorsMoveEveryFrame) {
    AnimWorld world;
    Rig rig([] {
        std::vector<ClipPtr> clips;
        // The translation's y equals the key frame number, so the object's position can be read as
        // the cursor it was posed with. The 120 frames of a run move the cursor by 72 at most, far
        // from the end at 1000, so no loop restart disturbs the checks.
        clips.push_back(CubeClip({{0, Vector3(0, 0, 0)}, {1000, Vector3(0, 1000, 0)}}));
        return clips;
    }());
    AnimController& c = rig.oController;
    c.fNearUpdateInterval = 0.05f;
    c.fFarUpdateInterval = 0.5f;
    c.fNearSizeThreshold = 0.4f;
    c.fFarSizeThreshold = 0.1f;
    ObjectPtr camera(ObjectTest::NewObject(Object::kTypeCamera, 2));
    auto* lens = static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
    lens->fInverseDoubledTangent = 1.0f;
    // A box of diagonal 1 seen from 4 away gives 0.25, from 2 away 0.5, from 20 away 0.05.
    rig.pObject->oBoundingBox.min = Vector3(0, 0, 0);
    rig.pObject->oBoundingBox.max = Vector3(0, 0, 1);
    // The size is the box diagonal divided by the distance. At or above 0.4 the near interval
    // applies, at or below 0.1 the far one, and between them the interval is interpolated: 0.25
    // lies halfway from 0.1 to 0.4, which gives the middle of 0.05 and 0.5, 0.275.
    const struct {
        float fDistance;
        float fInterval;
    } cases[] = {{4.0f, 0.275f}, {2.0f, 0.05f}, {20.0f, 0.5f}};
    for (const auto& test : cases) {
        // The box runs from z 0 to 1, so its centre is at 0.5 and the distance is counted from
        // there.
        camera->oTransform.translation = Vector3(0, 0, 0.5f + test.fDistance);
        // The largest possible accumulated time makes the first frame of the run pose whatever the
        // interval is, so each case starts from a known moment and owes nothing to the case
        // before.
        c.fUpdateAccumulator = std::numeric_limits<float>::max();
        c.ChangePlaybackCursor(0, 0.0f);
        const float dt = 0.01f;
        std::vector<float> poses;
        for (int frame = 0; frame < 120; ++frame) {
            const float before = c.GetLayer(0).fCursor;
            c.RunOneFrame(dt, camera.get(), false);
            EXPECT_NEAR(before + 0.6f, c.GetLayer(0).fCursor, 1e-3f) << "the cursor moves every frame";
            // Posing resets the accumulator to exactly 0, while a skipped frame leaves the added
            // frame time in it. That makes zero the sign that this frame posed.
            if (c.fUpdateAccumulator == 0.0f) {
                poses.push_back(frame * dt);
                // The pose is compared with the cursor as it was before the call, because
                // RunOneFrame samples the layers first and moves the cursors afterwards.
                EXPECT_NEAR(before, rig.pObject->oTransform.translation.y, 1e-3f)
                    << "the pose shows the cursor of the frame's start";
            }
        }
        // Guards the loop below, which would pass without checking anything if there were fewer
        // than two poses. Even the longest interval of 0.5 s fits more than once into the 1.2 s of
        // a run.
        ASSERT_GE(poses.size(), 2u);
        EXPECT_EQ(0.0f, poses[0]) << "the first frame with a camera poses";
        for (size_t i = 1; i < poses.size(); ++i) {
            // A pose can only fall on a whole frame, so it may come up to one frame after the
            // interval has run out. The extra half frame on both sides absorbs the rounding of the
            // summed times.
            EXPECT_GE(poses[i] - poses[i - 1], test.fInterval - dt * 0.5f) << test.fDistance;
            EXPECT_LE(poses[i] - poses[i - 1], test.fInterval + dt * 1.5f) << test.fDistance;
        }
    }
    // Without a camera, or with an object that has no camera attributes, every frame poses.
    ObjectPtr plain(ObjectTest::NewObject(0, 3));
    for (const Object* viewer : {static_cast<const Object*>(nullptr), static_cast<const Object*>(plain.get())}) {
        // Starts from a value other than 0, so that the 0 read afterwards must come from a pose
        // made in this call.
        c.fUpdateAccumulator = 1.0f;
        c.RunOneFrame(0.01f, viewer, false);
        EXPECT_EQ(0.0f, c.fUpdateAccumulator);
    }
}

// Runs the object pass alone and checks the weighting of layers, which layers are left out, and
// which parts of the transform are written. The keys of clips 0 to 2 are constant, so with them
// the cursor position does not affect the result.
TEST(AnimControllerTest, TheObjectPassBlendsTheLayersByTheirLevels) {
    AnimWorld world;
    Rig rig([] {
        std::vector<ClipPtr> clips;
        clips.push_back(CubeClip({{0, Vector3(0, 0, 0)}, {10, Vector3(0, 0, 0)}}, {{0, AboutY(0)}, {10, AboutY(0)}}));
        clips.push_back(CubeClip({{0, Vector3(2, 0, 0)}, {10, Vector3(2, 0, 0)}}, {{0, AboutY(90)}, {10, AboutY(90)}}));
        clips.push_back(CubeClip({}, {{0, AboutY(30)}, {10, AboutY(30)}}));
        clips.push_back(CubeClip({{0, Vector3(0, 0, 0)}, {10, Vector3(0, 5, 0)}}));
        return clips;
    }());
    AnimController& c = rig.oController;
    Transform& t = rig.pObject->oTransform;

    // Clip 3 rises from 0 to 5 over 10 key frames, so cursor 4 gives y = 2. A level of 0.3 must
    // not shrink that to 0.6, because weights are relative and a lone layer has the whole share.
    c.ChangeClip(0, 3);
    c.ChangePlaybackLevel(0, 0.3f);
    c.ChangePlaybackCursor(0, 4.0f);
    c.RunOneFrame_Object(0.0f, false);
    ExpectNear(Vector3(0, 2, 0), t.translation, "a single layer sets its sample whatever its level");

    c.ChangeClip(0, 0);
    c.ChangeClip(1, 1);
    // Rotations of 0 and 90 degrees: layer 1 takes its share of the sum of the levels, three quarters
    // of the way when layer 0 holds a third of its level.
    const struct {
        float fLevel0, fLevel1;
        Vector3 vTranslation;
        float fDegrees;
    } blends[] = {{1, 1, Vector3(1, 0, 0), 45.0f},
                  {1.0f / 3.0f, 1, Vector3(1.5f, 0, 0), 67.5f},
                  {1, 1.0f / 3.0f, Vector3(0.5f, 0, 0), 22.5f}};
    // Layer 1 weighs its level divided by the sum of both. With levels 1/3 and 1 that is 1 / (4/3)
    // = 0.75, so x is 0.75 * 2 = 1.5 and the angle 0.75 * 90 = 67.5 degrees.
    for (const auto& blend : blends) {
        c.ChangePlaybackLevel(0, blend.fLevel0);
        c.ChangePlaybackLevel(1, blend.fLevel1);
        c.RunOneFrame_Object(0.0f, false);
        ExpectNear(blend.vTranslation, t.translation, "weighted mean");
        // A quaternion and its negative are the same rotation, so the absolute value of the dot
        // product is compared with 1.
        EXPECT_NEAR(1.0f, std::fabs(AboutY(blend.fDegrees).Dot(t.rotation)), 1e-5f) << blend.fDegrees;
    }
    c.ChangePlaybackLevel(0, 1.0f);
    c.ChangePlaybackLevel(1, 1.0f);

    // A layer at its end, or below the least level, adds nothing.
    for (int way = 0; way < 2; ++way) {
        // Each pass leaves one reason to drop layer 1: first the flag with a level of 1, then a
        // tiny level with the flag cleared again. Leaving the flag set in the second pass would
        // hide whether the level is looked at.
        if (way == 0) c.aLayers[1].iFlags |= AnimController::kLayerFlagAtEnd;
        if (way == 1) c.aLayers[1].iFlags &= ~AnimController::kLayerFlagAtEnd, c.ChangePlaybackLevel(1, 0.0000005f);
        c.RunOneFrame_Object(0.0f, false);
        ExpectNear(Vector3(0, 0, 0), t.translation, "only layer 0 counts");
    }

    // A rotation-only channel leaves translation and scale alone.
    c.ChangeClip(0, 2);
    // These values occur in none of the clips, so finding them unchanged shows that the pass did
    // not write them, not even with a default.
    t.translation = Vector3(7, 8, 9);
    t.scale = Vector3(2, 2, 2);
    c.RunOneFrame_Object(0.0f, false);
    ExpectNear(Vector3(7, 8, 9), t.translation, "translation kept");
    ExpectNear(Vector3(2, 2, 2), t.scale, "scale kept");
    EXPECT_NEAR(1.0f, std::fabs(AboutY(30).Dot(t.rotation)), 1e-5f);

    // Nothing moves without a bank.
    c.SetAnimBank(nullptr);
    c.ChangeClip(0, 3);
    const float cursor = c.GetLayer(0).fCursor;
    // Half a second would move the cursor by 30 key frames. Without a bank the call still returns
    // true, even though it leaves the cursor where it was.
    EXPECT_TRUE(c.RunOneFrame(0.5f, nullptr, true));
    EXPECT_EQ(cursor, c.GetLayer(0).fCursor);
}

namespace {

// The controller section as the record stores it, field by field, for a record of `version`.
std::vector<u8> ControllerSection(u8 version, const std::string& bank, const std::string& channel, u32 flags,
                                  const float (&rates)[4]) {
    // Builds the expected bytes independently of the controller's own writer. The bank name is
    // there for each version, the channel name from version 30 on, and the flags with the four
    // rates from version 37 on.
    Bytes body;
    body.Str(bank);
    if (version > 29) body.Str(channel);
    if (version > 36) {
        body.U32(flags);
        for (float rate : rates) body.F32(rate);
    }
    Bytes section;
    // The length counts the body without its own four bytes. It depends on the version and on the
    // names, so the body is built first and copied in behind it.
    section.U32(u32(body.v.size()));
    section.v.insert(section.v.end(), body.v.begin(), body.v.end());
    return section.v;
}

}  // namespace

TEST(AnimControllerTest, TheRecordSectionFollowsTheVersions) {
    AnimWorld world;
    // The record stores the bank by name, so the bank must be registered as "Moves" before a
    // controller can load it. The test holds it through a plain pointer and releases it at the
    // very end.
    AnimBank* moves = static_cast<AnimBank*>(world.oFactory.CreatePersistantResource(Resource::kTypeAnimBank,
                                                                                     String("Moves")));
    ASSERT_NE(nullptr, moves);
    // The clip starts at key frame 5, not 0, so a cursor of 5 after loading proves that the layer
    // was placed by the clip and does not just show an initial zero.
    ClipPtr clip = CubeClip({{5, Vector3(0, 0, 0)}, {25, Vector3(0, 1, 0)}});
    moves->SetClip(0, clip.get());
    // The order is that of the record: near interval, far interval, near threshold, far threshold.
    const float rates[4] = {0.05f, 0.5f, 0.4f, 0.1f};
    const float defaults[4] = {0.0f, 0.1f, 0.0f, 0.0f};
    const struct {
        u8 iVersion;
        bool bChannel;
        bool bRates;
        u32 iFlags;
    } cases[] = {{29, false, false, 0}, {30, true, false, 0}, {36, true, false, 0}, {38, true, true, 0x09},
                 {40, true, true, 0x01}};
    // The versions lie around the layout changes, with 29 and 30 on both sides of the channel
    // name. All records are built with flags 0x01, yet version 38 loads as 0x09 because the loader
    // adds 0x08 for it; version 40 keeps what is stored. Records without rates leave the
    // controller's defaults in place.
    for (const auto& test : cases) {
        AnimController c;
        BlockFile file(ControllerSection(test.iVersion, "Moves", kCubeChannel, 0x01, rates));
        ASSERT_TRUE(c.Load(file, test.iVersion)) << int(test.iVersion);
        EXPECT_EQ(moves, c.GetAnimBank());
        EXPECT_EQ(5.0f, c.GetLayer(0).fCursor) << "the bank's first clip places layer 0";
        EXPECT_EQ(test.bChannel ? Crc32::Compute(String(kCubeChannel)) : 0u, c.iObjectChannelKey);
        EXPECT_EQ(test.iFlags, c.iFlags) << int(test.iVersion);
        const float* expected = test.bRates ? rates : defaults;
        EXPECT_EQ(expected[0], c.fNearUpdateInterval);
        EXPECT_EQ(expected[1], c.fFarUpdateInterval);
        EXPECT_EQ(expected[2], c.fNearSizeThreshold);
        EXPECT_EQ(expected[3], c.fFarSizeThreshold);
    }

    // Golden bytes: the writer always writes the current layout, without the import prefix.
    AnimController c;
    c.SetAnimBank(moves);
    c.SetObjectChannel(String(kCubeChannel));
    c.iFlags = 0x01;
    c.fNearUpdateInterval = rates[0];
    c.fFarUpdateInterval = rates[1];
    c.fNearSizeThreshold = rates[2];
    c.fFarSizeThreshold = rates[3];
    BlockFile out;
    ASSERT_TRUE(c.Save(out));
    EXPECT_EQ(ControllerSection(40, "Moves", kCubeChannel, 0x01, rates), out.Bytes());

    // Copy takes bank, channel, rates and flags, not layers.
    AnimController copy;
    // Both controllers get a layer setting of their own before the copy. Afterwards the target
    // must keep its level of 0.5 on layer 3 and its speed of 60 on layer 0, not take over the
    // source's 7.
    copy.ChangePlaybackLevel(3, 0.5f);
    c.ChangePlaybackSpeed(0, 7.0f);
    ASSERT_TRUE(copy.Copy(c));
    EXPECT_EQ(moves, copy.GetAnimBank());
    EXPECT_EQ(c.iObjectChannelKey, copy.iObjectChannelKey);
    EXPECT_EQ(0.4f, copy.fNearSizeThreshold);
    EXPECT_EQ(0x01u, copy.iFlags);
    EXPECT_EQ(60.0f, copy.GetLayer(0).fSpeed);
    EXPECT_EQ(0.5f, copy.GetLayer(3).fLevel);

    // The search lists the bank once, then its clips.
    Array<ResourceRef, 0> references;
    AnimClip* named = world.RegisterClip("Walk");
    moves->SetClip(1, named);
    // With slot 0 emptied the bank holds one clip, so a full search has two entries to find, the
    // bank and then the clip. The return value tells whether the search added something, which is
    // why the repeat on the same list gives false.
    moves->SetClip(0, nullptr);
    EXPECT_TRUE(c.SearchReferencedResources(Resource::kTypeAll, references, false));
    EXPECT_FALSE(c.SearchReferencedResources(Resource::kTypeAll, references, false)) << "nothing new";
    ASSERT_EQ(2u, references.GetCount());
    EXPECT_EQ(u8(Resource::kTypeAnimBank), references[0].iType);
    EXPECT_EQ(String("Moves"), references[0].oName);
    EXPECT_EQ(u8(Resource::kTypeAnimClip), references[1].iType);
    Array<ResourceRef, 0> clipsOnly;
    // Asking for clips alone must still look inside the bank, though the bank itself is then left
    // out of the list.
    EXPECT_TRUE(c.SearchReferencedResources(Resource::kTypeAnimClip, clipsOnly, false));
    EXPECT_EQ(1u, clipsOnly.GetCount());
    named->Release();

    // A bank that cannot be had, or a section cut short, leaves no bank.
    {
        LogRecorder log;
        AnimController missing;
        BlockFile file(ControllerSection(40, "Nowhere", kCubeChannel, 0, rates));
        // The section is complete and merely names a bank that does not exist, so loading succeeds
        // and leaves the pointer null. That differs from the cut sections below, where the load
        // itself fails.
        EXPECT_TRUE(missing.Load(file, 40));
        EXPECT_EQ(nullptr, missing.GetAnimBank());
        const std::vector<u8> whole = ControllerSection(40, "Moves", kCubeChannel, 0, rates);
        // Tries each shorter length from 0 up to one byte less than the whole. In the longer ones
        // the name "Moves" is fully readable and the bank exists, yet a failed load must not leave
        // it set.
        for (size_t size = 0; size < whole.size(); ++size) {
            AnimController cut;
            BlockFile part(std::vector<u8>(whole.begin(), whole.begin() + size));
            EXPECT_FALSE(cut.Load(part, 40)) << size;
            EXPECT_EQ(nullptr, cut.GetAnimBank()) << size;
        }
    }
    moves->Release();
}

namespace {

// A clip with constant translation and rotation tracks on each named channel (frames 0 and 10).
ClipPtr JointClip(const std::vector<std::tuple<const char*, Vector3, Quaternion>>& channels) {
    ClipPtr clip = NewClip();
    for (const auto& entry : channels) {
        EXPECT_TRUE(clip->AddChannel(String(std::get<0>(entry))));
        AnimChannel* channel = clip->GetChannel(Crc32::Compute(String(std::get<0>(entry))));
        channel->AddTrack(AnimTrack::kTypeTranslation);
        channel->AddTrack(AnimTrack::kTypeRotation);
        AnimCurve& moves = channel->GetTrack(AnimTrack::kTypeTranslation)->GetCurve();
        moves.SetKeyType(AnimCurve::kKeyTypeVector3);
        AnimCurve& turns = channel->GetTrack(AnimTrack::kTypeRotation)->GetCurve();
        turns.SetKeyType(AnimCurve::kKeyTypeQuaternion);
        // Both keys carry the same value, so the sampled pose is the same wherever the cursor
        // stands between 0 and 10.
        for (u32 frame : {0u, 10u}) {
            moves.AddKey(frame, std::get<1>(entry));
            turns.AddKey(frame, std::get<2>(entry));
        }
    }
    clip->ComputeKeyFrameRange();
    return clip;
}

// The clock source is a plain function without arguments, so the time it reports has to live
// outside it. It counts nanoseconds: 1500000000 is the 1.5 s used below.
u64 gJointTestNow = 0;
u64 JointTestNow() { return gJointTestNow; }

}  // namespace

// Poses a skeleton of two joints from two layers that animate different joints, then checks when a
// mesh that has not been drawn lately is posed at all.
TEST(AnimControllerTest, TheJointPassPosesTheSkeletonFromTheLayers) {
    MaterialTestSupport::MaterialWorld world;
    MeshTestSupport::MeshPtr mesh = MeshTestSupport::QuadMesh();
    GFXSkeleton* skeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(skeleton));
    skeleton->AddEmptyJoint(String("Root"));
    skeleton->AddEmptyJoint(String("Arm"));
    u32 arm = 0;
    ASSERT_TRUE(skeleton->SearchJointIndex(Crc32::Compute(String("Arm")), arm));
    // The arm gets a rest position that differs from what its clip says, so a blend with the rest
    // pose can be told from the clip alone. The absolute values are computed after this change
    // because they derive from the local ones.
    skeleton->GetJointAt(arm).vTranslation = Vector3(0, 0, 2);
    skeleton->ComputeAbsoluteValues();
    mesh->SetSkeleton(skeleton);
    skeleton->Release();
    ObjectPtr object(ObjectTest::NewObject(Object::kTypeShape, 1));
    auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    ASSERT_TRUE(shape->CreateMeshInstance(mesh.get()));
    GFXMeshInstance* instance = shape->GetMeshInstance();
    GFXSkinningData* skinning = instance->GetSkinningData();
    ASSERT_NE(nullptr, skinning);

    BankPtr bank = NewBank();
    ClipPtr rootOnly = JointClip({std::make_tuple("Root", Vector3(1, 0, 0), AboutY(0))});
    ClipPtr armToo = JointClip({std::make_tuple("Arm", Vector3(0, 4, 0), AboutY(90))});
    bank->SetClip(0, rootOnly.get());
    bank->SetClip(1, armToo.get());
    AnimController c;
    c.pOwner = object.get();
    c.SetAnimBank(bank.get());
    c.ChangeClip(1, 1);
    c.ChangePlaybackLevel(1, 1.0f);
    // Held by reference, so each check below reads what the latest joint pass wrote.
    const GFXSkinningData::Joint& pose = skinning->GetJointAt(arm);

    const struct {
        bool bIgnore;
        float fScale;
        Vector3 vTranslation;
        float fDegrees;
    } cases[] = {{true, 1.0f, Vector3(0, 4, 0), 90.0f},
                 {false, 1.0f, Vector3(0, 2, 1), 45.0f},
                 {true, 2.0f, Vector3(0, 8, 0), 90.0f},
                 {false, 2.0f, Vector3(0, 4, 1), 45.0f}};
    // Layer 0 plays a clip without an arm channel. If it ignores such channels, layer 1 alone
    // gives (0, 4, 0) and 90 degrees; otherwise it joins with the rest pose (0, 0, 2) at equal
    // weight, giving (0, 2, 1) and 45 degrees. The scale of 2 applies to layer 1's translation but
    // not to the rest pose: the mean of (0, 8, 0) and (0, 0, 2) is (0, 4, 1).
    for (const auto& test : cases) {
        c.ChangePlaybackIgnoreNotAnimatedChannels(0, test.bIgnore);
        c.ChangeSkeletonScale(1, test.fScale);
        // Cleared in each round, so that the flag seen afterwards was set by this pass and not by
        // an earlier one.
        object->iStateFlags &= ~Object::kStateBoundingBoxOutOfDate;
        ASSERT_TRUE(c.RunOneFrame_Joints(0.0f, false));
        ExpectNear(test.vTranslation, pose.vLocalTranslation, test.bIgnore ? "layer 1 alone" : "mean with rest");
        EXPECT_NEAR(1.0f, std::fabs(AboutY(test.fDegrees).Dot(pose.qLocalRotation)), 1e-5f) << test.fDegrees;
        EXPECT_TRUE(object->iStateFlags & Object::kStateBoundingBoxOutOfDate);
    }
    // The skeleton has two joints, so 1 - arm is the index of the other one. Layer 1 has no
    // channel for it and does not pull it towards the rest pose.
    ExpectNear(Vector3(1, 0, 0), skinning->GetJointAt(1 - arm).vLocalTranslation, "the root follows layer 0");

    // A mesh last drawn 1.5 s ago keeps its pose unless forced or flagged.
    Kernel* kernel = Kernel::GetInstance();
    // The kernel is about to point to a timer on this function's stack, so the previous one is
    // kept and put back before that timer goes out of scope.
    Timer* previous = kernel->pTimer;
    gJointTestNow = 0;
    Timer::SetClockSource(JointTestNow);
    // The order matters: the timer is created while the clock reads 0 and updated after the clock
    // has moved on, so it sees 1.5 s pass since the mesh was last drawn.
    Timer timer;
    gJointTestNow = 1500000000ull;
    timer.Update();
    kernel->pTimer = &timer;
    // The scale is changed before each of the attempts so that a new pose would look different
    // from the present one. Here a pass that ran would give (0, 2, 1), so the unchanged (0, 4, 1)
    // proves that it was skipped.
    c.ChangeSkeletonScale(1, 1.0f);
    EXPECT_FALSE(c.RunOneFrame_Joints(0.0f, false));
    ExpectNear(Vector3(0, 4, 1), pose.vLocalTranslation, "kept");
    EXPECT_TRUE(c.RunOneFrame_Joints(0.0f, true));
    ExpectNear(Vector3(0, 2, 1), pose.vLocalTranslation, "forced");
    c.ChangeSkeletonScale(1, 2.0f);
    c.iFlags = AnimController::kFlagAnimateUnseenSkeleton;
    EXPECT_TRUE(c.RunOneFrame_Joints(0.0f, false));
    ExpectNear(Vector3(0, 4, 1), pose.vLocalTranslation, "flag 0x01");
    // Undoes both global changes so that later tests get their own timer and clock back. The
    // checks since the switch are of the EXPECT kind, which do not leave the function, so a
    // failure among them still reaches this point.
    kernel->pTimer = previous;
    Timer::SetClockSource(nullptr);

    // Without a mesh instance there is nothing to pose.
    ObjectPtr bare(ObjectTest::NewObject(0, 2));
    c.pOwner = bare.get();
    // Forcing skips the check for unseen meshes, but it cannot stand in for a missing mesh
    // instance.
    EXPECT_FALSE(c.RunOneFrame_Joints(0.0f, true));
}
