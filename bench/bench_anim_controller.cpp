// The animation frame: 100 objects, each playing two layers over a skinned
// mesh of 64 joints (AnimController::RunOneFrame, forced, so that both pose
// passes run, then the cursors advance), beside the limit: a plain loop that
// samples the same curves (std::upper_bound over arrays of frames, the same
// interpolation) and blends the same values into arrays of joint poses. The
// engine also rebuilds each skeleton's joint matrices when the pose set is
// unlocked, which the limit does not. The engine's heap blocks per frame are
// counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "bench/BenchAllocations.h"

using namespace Veltane::EngineCore;

namespace {

// Builds one set of procedural animation keys in two forms, engine clips held in a bank and plain
// arrays, and times one frame of playback over each. World's constructor fills both forms in the
// same loops and sets up the animated objects, so each benchmark makes its own World before its
// timed loop starts. The engine run steps the objects' controllers, which keep their cursors from
// one iteration to the next. The limit run reads only the plain arrays and keeps its own table of
// cursors, speeds and levels, which has to match what World gives the controllers.
const u32 kObjectCount = 100;
const u32 kJointCount = 64;
const u32 kKeyCount = 30;
const float kFrameTime = 1.0f / 60.0f;

// The clip number only shifts the phase of the sine, so both clips share x and z at a given key
// and differ in y.
Vector3 TranslationKey(u32 clip, u32 joint, u32 key) {
    return Vector3(float(joint), std::sin(float(key + clip)), 0.1f * float(key));
}

// Clip 0 turns by 0.1 per key around the second angle and clip 1 by 0.2, so the two layers have
// different rotations to blend from key 1 on.
Quaternion RotationKey(u32 clip, u32 joint, u32 key) {
    Quaternion q;
    q.SetAngles(0.05f * float(key + joint), 0.1f * float(clip + 1) * float(key), 0.0f);
    return q;
}

std::string JointName(u32 joint) { return "Joint" + std::to_string(joint); }

// The limit's copy of one clip: per joint, frames and values in plain arrays.
struct PlainClip {
    std::vector<float> aFrames;
    std::vector<std::vector<Vector3>> aTranslations;  // [joint][key]
    std::vector<std::vector<Quaternion>> aRotations;
};

template <class V, class Blend>
V Sample(const std::vector<float>& frames, const std::vector<V>& values, float t, Blend blend) {
    // Index of the first frame strictly after t, so frames[after - 1] <= t < frames[after] in the
    // middle case and the divisor below is never zero. With frames 0, 2, ... 58 and t = 45, after
    // is 23 (frame 46), and s = (45 - 44) / 2 = 0.5. Positions before the first key or at or past
    // the last one take the end value, so the arrays must not be empty.
    const size_t after = std::upper_bound(frames.begin(), frames.end(), t) - frames.begin();
    if (after == 0) return values.front();
    if (after == frames.size()) return values.back();
    const float s = (t - frames[after - 1]) / (frames[after] - frames[after - 1]);
    return blend(values[after - 1], values[after], s);
}

struct World {
    World() {
        Crc32::Init();
        Kernel::GetInstance()->pObjectFactory = &oFactory;
        AnimBank::Create(pBank);
        GFXSkeleton* skeleton = nullptr;
        GFXSkeleton::Create(skeleton);
        for (u32 j = 0; j < kJointCount; ++j) skeleton->AddEmptyJoint(String(JointName(j).c_str()));
        skeleton->ComputeAbsoluteValues();
        GFXMesh::Create(pMesh);
        pMesh->SetSkeleton(skeleton);
        // Drops the local reference; from here on the skeleton is reached through the mesh.
        skeleton->Release();
        for (u32 c = 0; c < 2; ++c) {
            AnimClip* clip = nullptr;
            AnimClip::Create(clip);
            PlainClip& plain = aPlain[c];
            // Keys stand two frames apart: 30 keys cover frames 0 to 58, which is the fEnd the
            // limit wraps at.
            for (u32 k = 0; k < kKeyCount; ++k) plain.aFrames.push_back(float(k * 2));
            plain.aTranslations.resize(kJointCount);
            plain.aRotations.resize(kJointCount);
            aJointKeys.clear();
            for (u32 j = 0; j < kJointCount; ++j) {
                const String name(JointName(j).c_str());
                clip->AddChannel(name);
                // GetChannel takes the CRC of the name, not the name. The channel bears the same
                // name as the skeleton's joint, which ties the curve to it.
                AnimChannel* channel = clip->GetChannel(Crc32::Compute(name));
                channel->AddTrack(AnimTrack::kTypeTranslation);
                channel->AddTrack(AnimTrack::kTypeRotation);
                AnimCurve& moves = channel->GetTrack(AnimTrack::kTypeTranslation)->GetCurve();
                AnimCurve& turns = channel->GetTrack(AnimTrack::kTypeRotation)->GetCurve();
                moves.SetKeyType(AnimCurve::kKeyTypeVector3);
                turns.SetKeyType(AnimCurve::kKeyTypeQuaternion);
                for (u32 k = 0; k < kKeyCount; ++k) {
                    moves.AddKey(k * 2, TranslationKey(c, j, k));
                    turns.AddKey(k * 2, RotationKey(c, j, k));
                    Quaternion stored;
                    // Evaluating at the key just added reads back the rotation as the curve holds
                    // it, so the limit blends the engine's stored values rather than the raw
                    // input.
                    turns.Evaluate(float(k * 2), stored);
                    plain.aTranslations[j].push_back(TranslationKey(c, j, k));
                    plain.aRotations[j].push_back(stored);
                }
            }
            clip->ComputeKeyFrameRange();
            pBank->SetClip(c, clip);
            clip->Release();
        }
        for (u32 i = 0; i < kObjectCount; ++i) {
            Object* object = oFactory.CreateObject(static_cast<u32>(Object::kTypeShape), i + 1);
            static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape))->CreateMeshInstance(pMesh);
            object->CreateAnimController();
            AnimController* controller = object->pAnimController;
            controller->SetAnimBank(pBank);
            // Layer 1 gets its clip, level and speed here, while layer 0 is left as the controller
            // creates it. The limit's table stands for layer 0 with clip 0, speed 60 and level 1,
            // so a change on either side has to be made on the other too.
            controller->ChangeClip(1, 1);
            controller->ChangePlaybackLevel(1, 0.5f);
            controller->ChangePlaybackSpeed(1, 45.0f);
            // Spreads the starting cursors over frames 0 to 49, so the objects don't all sample
            // the same keys; objects 0 and 50 start alike.
            controller->ChangePlaybackCursor(0, float(i % 50));
            aObjects.push_back(object);
        }
    }
    // The objects go first, while the bank, the mesh and the kernel's factory pointer are still in
    // place. The pointer is cleared before oFactory is destroyed with the other members.
    ~World() {
        for (Object* object : aObjects) object->Release();
        pBank->Release();
        pMesh->Release();
        Kernel::GetInstance()->pObjectFactory = nullptr;
    }

    ObjectFactory oFactory;
    AnimBank* pBank = nullptr;
    GFXMesh* pMesh = nullptr;
    PlainClip aPlain[2];
    std::vector<u32> aJointKeys;
    std::vector<Object*> aObjects;
};

void BM_Engine_AnimationFrame(benchmark::State& state) {
    World world;
    BenchAllocations::gBlocks = 0;
    // Counting starts once the World is built and stops before it is torn down, so only blocks
    // from the timed frames are counted. There is no warm-up pass: blocks taken on the first frame
    // alone are averaged in, for example 100 of them over 1000 iterations show as 0.1.
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, nullptr);
    for (auto _ : state) {
        for (Object* object : world.aObjects) object->pAnimController->RunOneFrame(kFrameTime, nullptr, true);
    }
    Memory::SetHeapFunctions(previous, nullptr);
    state.counters["allocations_per_frame"] = double(BenchAllocations::gBlocks.load()) / double(state.iterations());
}

void BM_Limit_AnimationFrame(benchmark::State& state) {
    World world;
    struct Layer {
        float fCursor, fSpeed, fLevel, fEnd;
    };
    // Two entries per object, side by side: object i has layer 0 at i * 2 and layer 1 at i * 2 +
    // 1. Cursors and ends are in frames, speeds in frames per second.
    std::vector<Layer> layers;
    for (u32 i = 0; i < kObjectCount; ++i) {
        layers.push_back({float(i % 50), 60.0f, 1.0f, 58.0f});
        layers.push_back({0.0f, 45.0f, 0.5f, 58.0f});
    }
    std::vector<Vector3> translations(kObjectCount * kJointCount);
    std::vector<Quaternion> rotations(kObjectCount * kJointCount);
    auto lerp = [](const Vector3& a, const Vector3& b, float s) { return a + (b - a) * s; };
    auto slerp = [](const Quaternion& a, const Quaternion& b, float s) { return Quaternion::Slerp(a, b, s); };
    for (auto _ : state) {
        for (u32 i = 0; i < kObjectCount; ++i) {
            Layer* pair = &layers[i * 2];
            const float total = pair[0].fLevel + pair[1].fLevel;
            // Levels are divided by their sum to give weights: 1.0 and 0.5 make 2/3 and 1/3. As
            // the weights add up to 1, w1 alone also serves as the Slerp factor from layer 0
            // towards layer 1.
            const float w1 = pair[1].fLevel / total;
            for (u32 j = 0; j < kJointCount; ++j) {
                const PlainClip& a = world.aPlain[0];
                const PlainClip& b = world.aPlain[1];
                const Vector3 t0 = Sample(a.aFrames, a.aTranslations[j], pair[0].fCursor, lerp);
                const Quaternion r0 = Sample(a.aFrames, a.aRotations[j], pair[0].fCursor, slerp);
                const Vector3 t1 = Sample(b.aFrames, b.aTranslations[j], pair[1].fCursor, lerp);
                const Quaternion r1 = Sample(b.aFrames, b.aRotations[j], pair[1].fCursor, slerp);
                translations[i * kJointCount + j] = t0 * (pair[0].fLevel / total) + t1 * w1;
                rotations[i * kJointCount + j] = Quaternion::Slerp(r0, r1, w1);
            }
            for (u32 l = 0; l < 2; ++l) {
                // Moves layer 0 by about 1 frame and layer 1 by 0.75. A cursor reaching the end
                // restarts at 0 without carrying the excess: layer 1 goes from 57.75 to 58.5 on
                // its 78th step and is set to 0.
                pair[l].fCursor += kFrameTime * pair[l].fSpeed;
                if (!(pair[l].fCursor < pair[l].fEnd)) pair[l].fCursor = 0.0f;
            }
        }
        // Each iteration overwrites the same arrays and nothing reads them afterwards; without
        // these barriers the compiler could drop the work being timed.
        benchmark::DoNotOptimize(translations.data());
        benchmark::DoNotOptimize(rotations.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

// One iteration is a whole frame, so the time shown covers 100 objects of 64 joints, not a single
// controller.
BENCHMARK(BM_Engine_AnimationFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Limit_AnimationFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
