// The shape package as a handler calls it, each in a Lua loop of 10^5 calls:
// - shape.overrideMeshSubsetMaterialDiffuse(h, 0, r, g, b, 1) on a shape drawing a one-subset mesh, beside a bare
//   C function reading the same six arguments in the same Lua loop (the limit). Target: within 2x.
// - shape.evaluateCurve(h, 0, t) on a 64-point Catmull-Rom curve, beside Curve3::Evaluate with the colour lerp
//   written in C++ (the limit).
// - shape.getSkeletonJointTranslation(h, "Bone12", object.kGlobalSpace) on a 64-joint skeleton, beside a bare C
//   function reading the same three arguments (the limit). Target: within 2x.
// - shape.overrideSkeletonJointRotation(h, "Bone12", x, y, z, object.kLocalSpace, 1) on that skeleton, beside the
//   pose set's Lock and Unlock alone from C++ (the limit: the unlock recomputes the 64 joints). Target: within 1.2x.

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <algorithm>
#include <chrono>
#include <string>

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

const int kLoop = 100000;
const int kCurvePoints = 64;
const int kJoints = 64;

// The override limit: six arguments read, nothing pushed.
int BareSixArguments(lua_State* state) {
    benchmark::DoNotOptimize(lua_touserdata(state, 1));
    for (int i = 2; i <= 6; ++i) benchmark::DoNotOptimize(lua_tonumber(state, i));
    return 0;
}

// The joint getter limit: the three arguments read, three numbers pushed.
int BareJointRead(lua_State* state) {
    benchmark::DoNotOptimize(lua_touserdata(state, 1));
    benchmark::DoNotOptimize(lua_tostring(state, 2));
    benchmark::DoNotOptimize(lua_tonumber(state, 3));
    lua_pushnumber(state, 1.0);
    lua_pushnumber(state, 2.0);
    lua_pushnumber(state, 3.0);
    return 3;
}

double TimeLoop(AIBench::ScriptBench& bench, const std::string& prelude, const std::string& call, double& blocks) {
    return AIBench::TimeSubjectLoop(bench, prelude, call, kLoop, blocks);
}

// Times the same Lua loop of `call` with f bound by `prelude` (the package) and by `barePrelude` (the limit), the
// best of the benchmark's passes for each, and reports both with their ratio; it() stops naming the subject.
void CompareLoops(benchmark::State& state, AIBench::ScriptBench& bench, const std::string& prelude,
                  const std::string& barePrelude, const std::string& call) {
    double packageSeconds = 1e300, limitSeconds = 1e300;
    double blocks = 0.0, otherBlocks = 0.0;
    for (auto _ : state) {
        const double p = TimeLoop(bench, prelude, call, blocks);
        const double l = TimeLoop(bench, barePrelude, call, otherBlocks);
        if (p < 0.0 || l < 0.0) {
            state.SkipWithError("the handler failed");
            break;
        }
        packageSeconds = std::min(packageSeconds, p);
        limitSeconds = std::min(limitSeconds, l);
    }
    AIBench::Subject() = nullptr;
    AIBench::ReportRatio(state, packageSeconds, limitSeconds, kLoop, blocks);
}

// A shape of the bench's object factory with a one-subset mesh, released with it.
struct MeshShape {
    // With `joints`, the mesh is skinned on a chain of that many joints named "Bone0", "Bone1", ...
    explicit MeshShape(AIBench::ScriptBench& bench, int joints = 0) {
        pObject = bench.oObjects.CreateObject(Object::kTypeShape, 0u);
        GFXMesh::Create(pMesh);
        pMesh->CreateSubset();
        if (joints > 0) {
            GFXSkeleton* skeleton = nullptr;
            GFXSkeleton::Create(skeleton);
            for (int i = 0; i < joints; ++i) skeleton->AddEmptyJoint(String(("Bone" + std::to_string(i)).c_str()));
            for (int i = 1; i < joints; ++i) {
                u32 index = 0;
                skeleton->SearchJointIndex(Crc32::Compute(String(("Bone" + std::to_string(i)).c_str())), index);
                skeleton->GetJointAt(index).vTranslation = Vector3(0.0f, 1.0f, 0.0f);
                skeleton->GetJointAt(index).iParentKey = Crc32::Compute(String(("Bone" + std::to_string(i - 1)).c_str()));
            }
            skeleton->ComputeAbsoluteValues();
            pMesh->SetSkeleton(skeleton);
            skeleton->Release();
        }
        Shape()->CreateMeshInstance(pMesh);
    }
    ~MeshShape() {
        pObject->Release();
        pMesh->Release();
    }
    ObjectShapeAttributes* Shape() const {
        return static_cast<ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape));
    }
    Object* pObject;
    GFXMesh* pMesh = nullptr;
};

void BM_ShapeOverrideSubsetDiffuse(benchmark::State& state) {
    AIBench::ScriptBench bench;
    MeshShape shape(bench);
    AIBench::Subject() = shape.pObject;
    lua_register(bench.State(), "it", AIBench::PushSubject);
    lua_register(bench.State(), "bareSix", BareSixArguments);

    CompareLoops(state, bench, "local f = shape.overrideMeshSubsetMaterialDiffuse", "local f = bareSix",
                 "f(h, 0, 1, i / 1e5, 0.5, 1)");
}
BENCHMARK(BM_ShapeOverrideSubsetDiffuse)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ShapeEvaluateCurve(benchmark::State& state) {
    AIBench::ScriptBench bench;
    MeshShape shape(bench);
    GFXCurve* curve = shape.Shape()->AddCurve();
    curve->oCurve.SetType(Curve3::kCurveTypeCatmullRom);
    for (int i = 0; i < kCurvePoints; ++i) {
        curve->oCurve.AddPoint(Vector3(static_cast<float>(i), static_cast<float>(i % 7), static_cast<float>(i % 3)));
    }
    curve->SetEndColor(0x20406080u);
    AIBench::Subject() = shape.pObject;
    lua_register(bench.State(), "it", AIBench::PushSubject);

    double packageSeconds = 1e300, limitSeconds = 1e300;
    double blocks = 0.0;
    for (auto _ : state) {
        const double p = TimeLoop(bench, "local f = shape.evaluateCurve", "f(h, 0, i / 1e5)", blocks);
        if (p < 0.0) {
            state.SkipWithError("the handler failed");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= kLoop; ++i) {
            const float t = static_cast<float>(i) / 1e5f;
            const Vector3 point = curve->oCurve.Evaluate(t);
            const GFXColor from = curve->GetStartColor(), to = curve->GetEndColor();
            float channels[4];
            for (int c = 0; c < 4; ++c) {
                const float a = static_cast<float>((from >> (24 - 8 * c)) & 0xFF) / 255.0f;
                const float b = static_cast<float>((to >> (24 - 8 * c)) & 0xFF) / 255.0f;
                channels[c] = a + t * (b - a);
            }
            benchmark::DoNotOptimize(point);
            benchmark::DoNotOptimize(channels);
        }
        const double l = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        packageSeconds = std::min(packageSeconds, p);
        limitSeconds = std::min(limitSeconds, l);
    }
    AIBench::Subject() = nullptr;
    AIBench::ReportRatio(state, packageSeconds, limitSeconds, kLoop, blocks);
}
BENCHMARK(BM_ShapeEvaluateCurve)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ShapeGetJointTranslation(benchmark::State& state) {
    AIBench::ScriptBench bench;
    MeshShape shape(bench, kJoints);
    AIBench::Subject() = shape.pObject;
    lua_register(bench.State(), "it", AIBench::PushSubject);
    lua_register(bench.State(), "bareJoint", BareJointRead);

    CompareLoops(state, bench, "local f, g = shape.getSkeletonJointTranslation, object.kGlobalSpace",
                 "local f, g = bareJoint, object.kGlobalSpace", "f(h, 'Bone12', g)");
}
BENCHMARK(BM_ShapeGetJointTranslation)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ShapeOverrideJointRotation(benchmark::State& state) {
    AIBench::ScriptBench bench;
    MeshShape shape(bench, kJoints);
    GFXSkinningData* pose = shape.Shape()->GetMeshInstance()->GetSkinningData();
    AIBench::Subject() = shape.pObject;
    lua_register(bench.State(), "it", AIBench::PushSubject);

    double packageSeconds = 1e300, limitSeconds = 1e300;
    double blocks = 0.0;
    for (auto _ : state) {
        const double p = TimeLoop(bench, "local f, l = shape.overrideSkeletonJointRotation, object.kLocalSpace",
                                  "f(h, 'Bone12', i / 1e3, 0, 0, l, 1)", blocks);
        if (p < 0.0) {
            state.SkipWithError("the handler failed");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= kLoop; ++i) {
            pose->Lock(GFXSkinningData::kLockModeWrite);
            pose->Unlock();
            benchmark::ClobberMemory();
        }
        const double l = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        packageSeconds = std::min(packageSeconds, p);
        limitSeconds = std::min(limitSeconds, l);
    }
    AIBench::Subject() = nullptr;
    AIBench::ReportRatio(state, packageSeconds, limitSeconds, kLoop, blocks);
}
BENCHMARK(BM_ShapeOverrideJointRotation)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
