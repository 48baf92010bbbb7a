// Skinning 65,535 vertices of four influences on the processor into the
// shared skinning buffer, lit (normals skinned and normalised) and unlit,
// each beside its limit: a plain loop over an array of the same vertices
// computing the same weighted sums into an array, with no lock, no ring and
// no component offsets (target: the engine at least 0.8 times its
// throughput).

#include <benchmark/benchmark.h>

#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

typedef GFXVertexBuffer VB;

const u32 kVertexCount = 65535;
const u32 kBoneCount = 32;
const u32 kInfluences = 4;
// About 1 / 255. The weights stay as 0 to 255 while the bones are summed, and the total is scaled
// once at the end.
const float kWeightScale = 0.003921569f;

// One vertex as the plain loop reads it.
struct PlainVertex {
    float afPosition[3];
    float afNormal[3];
    // aWeights[k] belongs to the bone in aBones[k], so the two arrays must keep the same order.
    u8 aWeights[4];
    u8 aBones[4];
};

struct Skinned {
    float afPosition[3];
    float afNormal[3];
};

// The same vertices for both: four non-zero weights summing to 255, bones spread over the palette.
std::vector<PlainVertex> MakeVertices() {
    std::vector<PlainVertex> vertices(kVertexCount);
    // rand's state is shared by the whole process, so seeding again on every call is what gives
    // each benchmark run identical vertices.
    std::srand(11);
    auto random = [] { return float(std::rand()) / float(RAND_MAX) * 2.0f - 1.0f; };
    for (PlainVertex& v : vertices) {
        // The normal's z is fixed at 1, so its length is at least 1 whatever x and y are drawn.
        // The empty braces zero the bones, which the next loop fills; one vertex may draw the same
        // bone twice.
        v = PlainVertex{{random(), random(), random()}, {random(), random(), 1.0f}, {100, 80, 50, 25}, {}};
        for (u32 k = 0; k < kInfluences; ++k) v.aBones[k] = u8(std::rand() % kBoneCount);
    }
    return vertices;
}

std::vector<Matrix44> MakeBones() {
    std::vector<Matrix44> bones(kBoneCount);
    for (u32 j = 0; j < kBoneCount; ++j) {
        Quaternion turn;
        turn.SetAngles(0.1f * j, 0.05f * j, -0.02f * j);
        // Bone 0 has zero angles and sits at the origin; bone 31 gets the angles 3.1, 1.55 and
        // -0.62 and the position (31, 15.5, -7.75).
        bones[j].CreateTransfo(Vector3(float(j), 0.5f * j, -0.25f * j), turn);
    }
    return bones;
}

// A device without a back end whose vertex source holds the vertices in the loaded-mesh layout.
struct Draw {
    Draw(bool lit) {
        const std::vector<PlainVertex> vertices = MakeVertices();
        aBones = MakeBones();
        VB* source = nullptr;
        VB::Create(VB::kVertexFormatPNCT0W, VB::kUsageStatic, kVertexCount, source);
        for (u32 i = 0; i < kVertexCount; ++i) {
            // Vertices are interleaved, so each component is found by vertex index times stride
            // plus its own offset. The copies are 12 bytes for three floats and 4 for the packed
            // weights or bones.
            u8* vertex = source->GetVertexData() + size_t(i) * source->GetStride();
            std::memcpy(vertex + source->GetComponentOffset(VB::kComponentPosition), vertices[i].afPosition, 12);
            std::memcpy(vertex + source->GetComponentOffset(VB::kComponentNormal), vertices[i].afNormal, 12);
            std::memcpy(vertex + source->GetComponentOffset(VB::kComponentWeights), vertices[i].aWeights, 4);
            std::memcpy(vertex + source->GetComponentOffset(VB::kComponentJointIndices), vertices[i].aBones, 4);
        }
        source->CalculateSkinningMaxWeights();
        oDevice.SetVertexSource(source);
        // Gives up this constructor's own reference. The source has to stay alive for the draws,
        // which relies on the device holding a reference until the destructor sets the source to
        // null.
        source->Release();
        oDevice.CreateSkinningBuffer(GFXDevice::kSkinningVertexCount);
        // The device receives addresses of elements of aBones, so the vector is filled beforehand
        // and must not be resized while they are listed.
        for (const Matrix44& bone : aBones) oDevice.oInputDatas.aSkinningMatrices.Add(&bone);
        // The listed light is the only difference in setup between the lit and unlit runs.
        if (lit) oDevice.oInputDatas.aPassDirectionalLights.Add(&oLight);
    }
    // Members are destroyed in reverse order, so oLight and aBones go before oDevice. Emptying the
    // lists first keeps the device from holding addresses of destroyed objects.
    ~Draw() {
        oDevice.oInputDatas.aSkinningMatrices.RemoveAll(false);
        oDevice.oInputDatas.aPassDirectionalLights.RemoveAll(false);
        oDevice.SetVertexSource(nullptr);
        oDevice.DestroySkinningBuffer();
    }

    GFXDevice oDevice;
    std::vector<Matrix44> aBones;
    GFXLight oLight = {GFXLight::kLightTypeDirectional, 0, Vector3(0, 0, -1), 0.0f, 0xFFFFFFFF};
};

void BM_ProcessorSkinning_Engine(benchmark::State& state) {
    Draw draw(state.range(0) != 0);
    for (auto _ : state) {
        // Raised before every call because the check after the loop reads it as the call's result;
        // that check therefore sees only the last iteration.
        draw.oDevice.bSkinning = true;
        draw.oDevice.SetupVPU_SkinningC();
        benchmark::DoNotOptimize(draw.oDevice.pSkinningBuffer->GetVertexData());
        benchmark::ClobberMemory();
    }
    if (!draw.oDevice.bSkinning) state.SkipWithError("the draw was not skinned");
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertexCount);
}

void BM_ProcessorSkinning_PlainLoop(benchmark::State& state) {
    const bool lit = state.range(0) != 0;
    const std::vector<PlainVertex> vertices = MakeVertices();
    const std::vector<Matrix44> bones = MakeBones();
    // Sized before timing starts, so the loop allocates nothing.
    std::vector<Skinned> out(kVertexCount);
    for (auto _ : state) {
        for (u32 i = 0; i < kVertexCount; ++i) {
            const PlainVertex& v = vertices[i];
            float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
            for (u32 k = 0; k < kInfluences; ++k) {
                const float* m = bones[v.aBones[k]].m;
                const float w = float(v.aWeights[k]);
                for (u32 r = 0; r < 3; ++r) {
                    // Matrices are stored by column: for r = 1 the sum takes m[1], m[5], m[9] and
                    // the translation m[13].
                    p[r] += w * (m[r] * v.afPosition[0] + m[4 + r] * v.afPosition[1] + m[8 + r] * v.afPosition[2] +
                                 m[12 + r]);
                    // A normal is a direction, so the translation is left out.
                    if (lit) n[r] += w * (m[r] * v.afNormal[0] + m[4 + r] * v.afNormal[1] + m[8 + r] * v.afNormal[2]);
                }
            }
            Skinned& s = out[i];
            // If all four bones put a coordinate at 10, the sum is 255 * 10 = 2550, and scaling
            // brings it back to 10.
            for (u32 r = 0; r < 3; ++r) s.afPosition[r] = p[r] * kWeightScale;
            if (lit) {
                // Dividing by the length also cancels the factor of 255, so normals need no
                // kWeightScale.
                const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                for (u32 r = 0; r < 3; ++r) s.afNormal[r] = n[r] / length;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertexCount);
}

}  // namespace

// Argument 0 runs unlit and 1 lit; compare each with the plain loop's figure for the same
// argument.
BENCHMARK(BM_ProcessorSkinning_Engine)->ArgName("lit")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessorSkinning_PlainLoop)->ArgName("lit")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
