// Recomputing the pose of a 64-joint skeleton (eight chains of eight joints
// branching from one root, every joint turned, one rotation override at half
// weight), each beside its limit:
// - GFXSkinningData::Unlock after a write lock, which walks the joints in
//   index order and reaches each parent first through the up-to-date flag;
// - a plain loop over the joints already sorted parents first, computing the
//   same pose rotations, translations and skinning matrices with the same
//   math and no bookkeeping (target: Unlock within 1.5 times its time).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kJointCount = 64;
const u32 kChainLength = 8;
const u32 kOverriddenJoint = 20;  // in creation order
const float kOverrideWeight = 0.5f;

// Name of the joint created k-th.
String JointName(u32 k) {
    char name[8];
    std::snprintf(name, sizeof(name), "j%02u", k);
    return String(name);
}

// Creation-order parent: the root, then chains of eight hanging from it.
u32 ParentOf(u32 k) { return k % kChainLength == 1 ? 0 : k - 1; }

struct Rig {
    GFXSkeleton* pSkeleton = nullptr;
    GFXSkinningData* pPoses = nullptr;
    std::vector<u32> aOrder;    // skeleton indices, parents first
    std::vector<u32> aParents;  // skeleton index of each joint's parent, 255 for the root

    Rig() {
        Crc32::Init();
        if (!GFXSkeleton::Create(pSkeleton)) std::abort();
        for (u32 k = 0; k < kJointCount; ++k) pSkeleton->AddEmptyJoint(JointName(k));
        aParents.assign(kJointCount, 255);
        for (u32 k = 0; k < kJointCount; ++k) {
            const u32 index = IndexOf(k);
            GFXSkeleton::Joint& joint = pSkeleton->GetJointAt(index);
            joint.vTranslation = Vector3(0.1f * float(k % 3), 0.5f, 0.05f * float(k % 5));
            joint.qRotation = Quaternion(0.05f * float(k % 4), 0.1f, 0.02f * float(k % 7), 1.0f).Normalize();
            joint.qOrientation = Quaternion(0.0f, 0.03f * float(k % 2), 0.0f, 1.0f).Normalize();
            if (k > 0) {
                joint.iParentKey = pSkeleton->GetJointKeyAt(IndexOf(ParentOf(k)));
                aParents[index] = IndexOf(ParentOf(k));
            }
            aOrder.push_back(index);
        }
        pSkeleton->ComputeAbsoluteValues();
        pPoses = new GFXSkinningData();
        pPoses->SetSkeleton(pSkeleton);
        pPoses->Lock(GFXSkinningData::kLockModeWrite);
        for (u32 i = 0; i < kJointCount; ++i)
            pPoses->GetJointAt(i).qLocalRotation = Quaternion(0.0f, 0.0f, 0.1f, 1.0f).Normalize();
        GFXSkinningData::Joint& overridden = pPoses->GetJointAt(IndexOf(kOverriddenJoint));
        overridden.fRotationOverrideWeight = kOverrideWeight;
        overridden.qRotationOverride = Quaternion(0.3f, 0.0f, 0.0f, 1.0f).Normalize();
        pPoses->Unlock();
    }
    ~Rig() {
        pPoses->Release();
        pSkeleton->Release();
    }
    u32 IndexOf(u32 k) const {
        u32 index = 0;
        if (!pSkeleton->SearchJointIndex(Crc32::Compute(JointName(k)), index)) std::abort();
        return index;
    }
};

// Rotates v by q as joints do.
Vector3 Rotate(const Quaternion& q, const Vector3& v) { return q.GetConjugate().TransformVector(v); }

// The same computation as Unlock, in parent order with nothing else around it.
void PlainPose(const GFXSkeleton& skeleton, const std::vector<u32>& order, const std::vector<u32>& parents,
               std::vector<GFXSkinningData::Joint>& joints) {
    for (u32 index : order) {
        const GFXSkeleton::Joint& bind = skeleton.GetJointAt(index);
        GFXSkinningData::Joint& joint = joints[index];
        Quaternion rotation = joint.qLocalRotation * bind.qOrientation;
        Vector3 translation = joint.vLocalTranslation;
        if (parents[index] != 255) {
            const GFXSkinningData::Joint& parent = joints[parents[index]];
            rotation = rotation * parent.qPoseRotation;
            translation = Rotate(parent.qPoseRotation, translation) + parent.vPoseTranslation;
        }
        const float g = joint.fRotationOverrideWeight;
        if (g > 0.000001f) {
            Quaternion r = joint.qRotationOverride;
            float d = rotation.Dot(r);
            if (d < 0.0f) r = -r, d = -d;
            float a = 1.0f - g, b = g;
            if (1.0f - d > 0.000001f) {
                const float theta = std::acos(d);
                a = std::sin((1.0f - g) * theta) / std::sin(theta);
                b = std::sin(g * theta) / std::sin(theta);
            }
            rotation = Quaternion(a * rotation.x + b * r.x, a * rotation.y + b * r.y, a * rotation.z + b * r.z,
                                  a * rotation.w + b * r.w);
        }
        joint.qPoseRotation = rotation;
        joint.vPoseTranslation = translation;
        const Quaternion delta = bind.qAbsoluteRotation.GetFlipped() * rotation;
        Matrix44& m = joint.mSkinningMatrix;
        m.CreateTransfo(translation, delta, joint.vCustomScale);
        const Vector3 pivot = m.TransformVector33(-bind.vAbsoluteTranslation);
        m.m[12] += pivot.x;
        m.m[13] += pivot.y;
        m.m[14] += pivot.z;
    }
}

void BM_PoseUnlock_Engine(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        rig.pPoses->Lock(GFXSkinningData::kLockModeWrite);
        rig.pPoses->Unlock();
        benchmark::DoNotOptimize(rig.pPoses->GetJointAt(kJointCount - 1).mSkinningMatrix.m[12]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kJointCount);
}

void BM_PoseUnlock_PlainLoop(benchmark::State& state) {
    Rig rig;
    std::vector<GFXSkinningData::Joint> joints(kJointCount);
    for (u32 i = 0; i < kJointCount; ++i) joints[i] = rig.pPoses->GetJointAt(i);
    PlainPose(*rig.pSkeleton, rig.aOrder, rig.aParents, joints);
    // The limit computes what the engine computes.
    for (u32 i = 0; i < kJointCount; ++i) {
        const Matrix44& a = joints[i].mSkinningMatrix;
        const Matrix44& b = rig.pPoses->GetJointAt(i).mSkinningMatrix;
        for (int k = 0; k < 16; ++k)
            if (std::fabs(a.m[k] - b.m[k]) > 1e-4f) std::abort();
    }
    for (auto _ : state) {
        PlainPose(*rig.pSkeleton, rig.aOrder, rig.aParents, joints);
        benchmark::DoNotOptimize(joints[kJointCount - 1].mSkinningMatrix.m[12]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kJointCount);
}

}  // namespace

BENCHMARK(BM_PoseUnlock_Engine);
BENCHMARK(BM_PoseUnlock_PlainLoop);

BENCHMARK_MAIN();
