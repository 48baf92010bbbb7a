// Skinning on the processor into the shared skinning buffer: the weighted
// sums, which parts of a vertex are copied, the ring the draws of a frame
// share, and the draws that cannot be skinned.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

typedef GFXVertexBuffer VB;

// One vertex of a skinned source.
struct SkinnedVertex {
    float afPosition[3];
    float afNormal[3];
    u8 aColor[4];
    float afTexCoord[2];
    u8 aWeights[4];
    u8 aBones[4];
};

const float kWeightScale = 0.003921569f;

Matrix44 Translation(float x, float y, float z) {
    Matrix44 m = Matrix44::Identity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

template <class T>
void WriteComponent(VB* buffer, u32 vertex, u32 component, const T& value) {
    std::memcpy(buffer->GetVertexData() + size_t(vertex) * buffer->GetStride() + buffer->GetComponentOffset(component),
                &value, sizeof(value));
}

template <class T>
T ReadComponent(const VB* buffer, u32 vertex, u32 component) {
    T value;
    std::memcpy(&value,
                buffer->GetVertexData() + size_t(vertex) * buffer->GetStride() + buffer->GetComponentOffset(component),
                sizeof(value));
    return value;
}

struct Float3 {
    float v[3];
};
struct Float2 {
    float v[2];
};

// A device without a back end, its skinning buffer small enough to show the ring, a bone palette filled as the
// renderer fills it, and a directional light for the lit cases.
class GFXDeviceSkinningTest : public ::testing::Test {
protected:
    static constexpr u32 kRingSize = 16;

    void SetUp() override {
        ASSERT_TRUE(oDevice.CreateSkinningBuffer(kRingSize));
        aBones = {Translation(10, 0, 0), Translation(0, 20, 0), Translation(0, 0, 40), Matrix44::Identity()};
        aBones[3].m[0] = aBones[3].m[5] = aBones[3].m[10] = 2.0f;
        for (const Matrix44& bone : aBones) oDevice.oInputDatas.aSkinningMatrices.Add(&bone);
        oDevice.bSkinning = true;
    }
    void TearDown() override {
        oDevice.oInputDatas.aSkinningMatrices.RemoveAll(false);
        oDevice.oInputDatas.aPassDirectionalLights.RemoveAll(false);
        oDevice.SetVertexSource(nullptr);
        oDevice.DestroySkinningBuffer();
    }

    // Makes the draw's source from the vertices, in the layout with normals, colours and one coordinate set.
    VB* SetSource(const std::vector<SkinnedVertex>& vertices) {
        VB* source = nullptr;
        EXPECT_TRUE(VB::Create(VB::kVertexFormatPNCT0W, VB::kUsageStatic, u32(vertices.size()), source));
        for (u32 i = 0; i < vertices.size(); ++i) {
            const SkinnedVertex& v = vertices[i];
            WriteComponent(source, i, VB::kComponentPosition, v.afPosition);
            WriteComponent(source, i, VB::kComponentNormal, v.afNormal);
            WriteComponent(source, i, VB::kComponentColor, v.aColor);
            WriteComponent(source, i, VB::kComponentTexCoord0, v.afTexCoord);
            WriteComponent(source, i, VB::kComponentWeights, v.aWeights);
            WriteComponent(source, i, VB::kComponentJointIndices, v.aBones);
        }
        source->CalculateSkinningMaxWeights();
        oDevice.SetVertexSource(source);
        source->Release();
        return source;
    }
    VB* SetSourceOf(u32 count) {
        return SetSource(std::vector<SkinnedVertex>(count, SkinnedVertex{{1, 2, 3}, {0, 0, 1}, {}, {}, {255}, {}}));
    }
    void SetLit(bool lit) {
        oDevice.oInputDatas.aPassDirectionalLights.RemoveAll(false);
        if (lit) oDevice.oInputDatas.aPassDirectionalLights.Add(&oLight);
    }
    Float3 Skinned(u32 vertex, u32 component) const {
        return ReadComponent<Float3>(oDevice.pSkinningBuffer, oDevice.iSkinningBase + vertex, component);
    }

    GFXDevice oDevice;
    std::vector<Matrix44> aBones;
    GFXLight oLight = {GFXLight::kLightTypeDirectional, 0, Vector3(0, 0, -1), 0.0f, 0xFFFFFFFF};
};

TEST_F(GFXDeviceSkinningTest, PositionsAreTheWeightedSumsOfTheirBones) {
    // Bones: 0 moves x by 10, 1 moves y by 20, 2 moves z by 40, 3 doubles; every vertex starts at (1, 2, 3).
    struct Case {
        const char* pName;
        u8 aWeights[4];
        u8 aBones[4];
        float afExpected[3];  // before the weight scale
    };
    const Case cases[] = {
        {"one full weight", {255, 0, 0, 0}, {3, 0, 0, 0}, {2 * 255, 4 * 255, 6 * 255}},
        {"(200, 55) uses two bones", {200, 55, 0, 0}, {0, 1, 2, 3}, {255 + 2000, 510 + 1100, 765}},
        {"a zero weight ends the list", {100, 0, 155, 0}, {0, 1, 3, 3}, {100 * 11, 200, 300}},
        {"four influences", {60, 65, 70, 60}, {0, 1, 2, 3}, {255 + 600 + 60, 510 + 1300 + 120, 765 + 2800 + 180}},
        // A malformed mesh: the bone past the palette is skipped, the others still count.
        {"a bone past the palette", {128, 127, 0, 0}, {200, 1, 0, 0}, {127, 127 * 22, 127 * 3}},
        {"a bone equal to the palette's size", {128, 127, 0, 0}, {4, 1, 0, 0}, {127, 127 * 22, 127 * 3}},
    };
    std::vector<SkinnedVertex> vertices;
    for (const Case& c : cases) {
        SkinnedVertex v = {{1, 2, 3}, {0, 0, 1}, {}, {}, {}, {}};
        std::memcpy(v.aWeights, c.aWeights, 4);
        std::memcpy(v.aBones, c.aBones, 4);
        vertices.push_back(v);
    }
    SetSource(vertices);
    // The palette's storage past its count holds stale pointers to a real bone, so that a read past the count
    // changes the result and not only trips the address sanitizer.
    Array<const Matrix44*>& palette = oDevice.oInputDatas.aSkinningMatrices;
    const Matrix44 stale = Translation(1000, 1000, 1000);
    const u32 count = palette.GetCount();
    while (palette.GetCount() < 256) palette.Add(&stale);
    palette.RemoveAt(count, palette.GetCount() - count);
    EXPECT_TRUE(oDevice.SetupVPU_SkinningC());
    EXPECT_TRUE(oDevice.bSkinning);
    EXPECT_FALSE(oDevice.bGPUSkinning);
    for (u32 i = 0; i < vertices.size(); ++i) {
        const Float3 p = Skinned(i, VB::kComponentPosition);
        for (u32 axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(cases[i].afExpected[axis] * kWeightScale, p.v[axis], 1e-4f) << cases[i].pName << " " << axis;
    }
}

TEST_F(GFXDeviceSkinningTest, WeightsSummingToAFullWeightReproduceARigidTransform) {
    std::srand(7);
    auto random = [] { return float(std::rand()) / float(RAND_MAX) * 2.0f - 1.0f; };
    Quaternion turn;
    turn.SetAngles(0.7f, -1.1f, 0.4f);
    Matrix44 rigid;
    rigid.CreateTransfo(Vector3(3, -5, 8), turn);
    for (Matrix44& bone : aBones) bone = rigid;
    std::vector<SkinnedVertex> vertices(64);
    for (SkinnedVertex& v : vertices) {
        v = SkinnedVertex{{random() * 50, random() * 50, random() * 50}, {random(), random(), 1}, {}, {}, {}, {0, 1, 2, 3}};
        // Four weights summing to 255, in random proportions.
        const u8 a = u8(std::rand() % 100 + 1), b = u8(std::rand() % 100 + 1), c = u8(std::rand() % 50 + 1);
        const u8 weights[4] = {a, b, c, u8(255 - a - b - c)};
        std::memcpy(v.aWeights, weights, 4);
    }
    SetSource(vertices);
    SetLit(true);
    oDevice.SetupVPU_SkinningC();
    for (u32 i = 0; i < vertices.size(); ++i) {
        const float* p = vertices[i].afPosition;
        const Vector3 expected = rigid.TransformVector34(Vector3(p[0], p[1], p[2]));
        const Float3 skinned = Skinned(i, VB::kComponentPosition);
        const float bound = 1e-5f * 100.0f;  // float rounding at this magnitude; 255 x the factor is 1 + 1e-7
        EXPECT_NEAR(expected.x, skinned.v[0], bound) << i;
        EXPECT_NEAR(expected.y, skinned.v[1], bound) << i;
        EXPECT_NEAR(expected.z, skinned.v[2], bound) << i;
        const Float3 n = Skinned(i, VB::kComponentNormal);
        EXPECT_NEAR(1.0f, std::sqrt(n.v[0] * n.v[0] + n.v[1] * n.v[1] + n.v[2] * n.v[2]), 1e-5f) << i;
    }
}

TEST_F(GFXDeviceSkinningTest, NormalsAreSkinnedOnlyForALitPass) {
    const Float3 kUntouched = {{7, 7, 7}};
    // Bone 3 doubles: a skinned normal comes out doubled, then back to unit length.
    struct Case {
        const char* pName;
        bool bLit;
        float afNormal[3];
        Float3 oExpected;
    };
    const Case cases[] = {
        {"lit", true, {0, 0.6f, 0.8f}, {{0, 0.6f, 0.8f}}},
        {"lit, too short to keep a direction", true, {1e-6f, 0, 0}, {{0, 0, 0}}},
        {"unlit: the buffer keeps its normal", false, {0, 0.6f, 0.8f}, kUntouched},
    };
    for (const Case& c : cases) {
        SkinnedVertex v = {{1, 2, 3}, {}, {1, 2, 3, 4}, {0.25f, 0.75f}, {255}, {3}};
        std::memcpy(v.afNormal, c.afNormal, sizeof(v.afNormal));
        SetSource({v});
        SetLit(c.bLit);
        // Make the ring start over, and mark what skinning must not write.
        oDevice.iSkinningNext = kRingSize;
        WriteComponent(oDevice.pSkinningBuffer, 0, VB::kComponentNormal, kUntouched);
        WriteComponent(oDevice.pSkinningBuffer, 0, VB::kComponentTexCoord1, Float2{{7, 7}});
        oDevice.SetupVPU_SkinningC();
        ASSERT_EQ(0u, oDevice.iSkinningBase) << c.pName;
        const Float3 n = Skinned(0, VB::kComponentNormal);
        for (u32 axis = 0; axis < 3; ++axis) EXPECT_NEAR(c.oExpected.v[axis], n.v[axis], 1e-6f) << c.pName;
        // Coordinates 0 and the colour are copied; the second set is not written.
        const Float2 uv = ReadComponent<Float2>(oDevice.pSkinningBuffer, 0, VB::kComponentTexCoord0);
        EXPECT_EQ(0.25f, uv.v[0]);
        EXPECT_EQ(0.75f, uv.v[1]);
        EXPECT_EQ(0x04030201u, (ReadComponent<u32>(oDevice.pSkinningBuffer, 0, VB::kComponentColor)));
        const Float2 second = ReadComponent<Float2>(oDevice.pSkinningBuffer, 0, VB::kComponentTexCoord1);
        EXPECT_EQ(7.0f, second.v[0]);
        EXPECT_EQ(7.0f, second.v[1]);
    }
}

TEST_F(GFXDeviceSkinningTest, DrawsShareTheBufferAsARing) {
    // The ring holds kRingSize = 16 vertices.
    struct Case {
        const char* pName;
        u32 iNextBefore;
        u32 iVertices;
        u32 iBase;
        u32 iNextAfter;
        u32 iBufferSize;
    };
    const Case cases[] = {
        {"the first draw", 0, 5, 0, 5, 16},
        {"appends behind the last", 5, 5, 5, 10, 16},
        {"appends while next + N is below the size", 10, 5, 10, 15, 16},
        {"wraps when next + N equals the size", 11, 5, 0, 5, 16},
        {"wraps past the end", 15, 5, 0, 5, 16},
        {"a source as large as the buffer gets a fresh one", 0, 16, 0, 16, 16},
        {"a larger source gets a buffer of its own size", 3, 40, 0, 40, 40},
    };
    for (const Case& c : cases) {
        SetSourceOf(c.iVertices);
        oDevice.iSkinningNext = c.iNextBefore;
        oDevice.SetupVPU_SkinningC();
        EXPECT_EQ(c.iBase, oDevice.iSkinningBase) << c.pName;
        EXPECT_EQ(c.iNextAfter, oDevice.iSkinningNext) << c.pName;
        EXPECT_EQ(c.iBufferSize, oDevice.pSkinningBuffer->GetVertexCount()) << c.pName;
        EXPECT_NEAR(2 * 255 * kWeightScale, Skinned(c.iVertices - 1, VB::kComponentPosition).v[1], 1e-5f) << c.pName;
        oDevice.CreateSkinningBuffer(kRingSize);
    }
}

// A heap that refuses every block from a size on.
struct RefusingHeap {
    static void* Alloc(size_t size) { return size >= iRefusedFrom ? nullptr : std::malloc(size); }
    static size_t iRefusedFrom;
};
size_t RefusingHeap::iRefusedFrom = 0;

TEST_F(GFXDeviceSkinningTest, ADrawThatCannotBeSkinnedIsDrawnFromItsOwnVertices) {
    SetSourceOf(4);
    const u32 next = 3;

    // No palette: nothing is written, and the draw no longer counts as skinned here.
    oDevice.oInputDatas.aSkinningMatrices.RemoveAll(false);
    oDevice.iSkinningNext = next;
    EXPECT_TRUE(oDevice.SetupVPU_SkinningC());
    EXPECT_FALSE(oDevice.bSkinning);
    EXPECT_EQ(next, oDevice.iSkinningNext);
    EXPECT_EQ(0.0f, ReadComponent<Float3>(oDevice.pSkinningBuffer, next, VB::kComponentPosition).v[1]);

    // No skinning buffer and none to be had.
    for (const Matrix44& bone : aBones) oDevice.oInputDatas.aSkinningMatrices.Add(&bone);
    oDevice.bSkinning = true;
    oDevice.DestroySkinningBuffer();
    RefusingHeap::iRefusedFrom = 4 * VB::GetFormatStride(VB::kVertexFormatPNCT0T1);
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(&RefusingHeap::Alloc, nullptr);
    const bool skinned = oDevice.SetupVPU_SkinningC();
    Memory::SetHeapFunctions(previous, nullptr);
    EXPECT_FALSE(skinned);
    EXPECT_EQ(nullptr, oDevice.pSkinningBuffer);
    EXPECT_FALSE(oDevice.bSkinning);
    EXPECT_FALSE(oDevice.bGPUSkinning);
    EXPECT_EQ(next, oDevice.iSkinningNext);
}

}  // namespace
