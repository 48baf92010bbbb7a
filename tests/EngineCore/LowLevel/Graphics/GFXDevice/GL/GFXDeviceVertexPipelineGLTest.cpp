// The vertex stage of a draw on llvmpipe: which buffer each stream reads,
// the locals of the height fog and the bone palette, the generic vertex
// program binding, and a skinned strip drawn by the vertex program and by
// the processor.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"

#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/GL/PNGWriter.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::DeviceGLTestSupport;
using namespace Veltane::Testing;

namespace {

// Drives the device's vertex setup against a live GL context and compares the state it leaves in
// the context with expected values. The stream, ring and binding tests write the device's input
// data, call a setup step (SetupVPU_Streams, SetupVPU_SkinningC, SetupVPU or SetupVPU2) and read
// back stream slots, program locals or recorded GL calls. The last test takes the same path
// through to DrawPrimitives and compares the pixels. SetupVPU comes before SetupVPU2, because it
// fills the configuration from which the generic program is chosen. The fixture's device, material
// and context are shared within a test, so cases that run in a loop must reset what the previous
// one changed.
typedef GFXDeviceContext Ctx;
typedef GFXVertexBuffer VB;

// Counted in vertices, not bytes. It is kept small so that a draw of 8 vertices can reach the end
// of the buffer.
const u32 kSkinningBufferSize = 64;

class VertexPipelineGLTest : public DeviceGLTest {
protected:
    // The material and the lightmap texture belong to the fixture, and TearDown releases them. The
    // lightmap is created here but not set on the device; the stream test does that for its own
    // cases.
    void SetUp() override {
        DeviceGLTest::SetUp();
        ASSERT_TRUE(oDevice.CreateSkinningBuffer(kSkinningBufferSize));
        ASSERT_TRUE(GFXMaterial::Create(pMaterial));
        oDevice.SetMaterial(pMaterial);
        ASSERT_TRUE(GFXTexture::CreateEmpty(pLightMap));
    }
    // The device is detached from the sources, lightmap and material before the fixture drops its
    // own references, so it is not left naming an object that has just been released. Bones,
    // shared buffer, shaders and context state are cleared as well, before the base class closes
    // down.
    void TearDown() override {
        oDevice.oInputDatas.aSkinningMatrices.RemoveAll(false);
        oDevice.SetVertexSource(nullptr);
        oDevice.SetColorSource(nullptr);
        oDevice.SetTangentSource(nullptr);
        oDevice.SetLightMapSource(nullptr);
        oDevice.SetLightMap(nullptr);
        oDevice.SetMaterial(nullptr);
        pMaterial->Release();
        pLightMap->Release();
        oDevice.DestroySkinningBuffer();
        oDevice.ReloadShaders();
        pContext->Reset();
        DeviceGLTest::TearDown();
    }

    // A buffer of the format; with `hardware` false it has no GL copy and streams read its memory.
    VB* MakeBuffer(u32 format, u32 count, bool hardware = true) {
        Kernel* kernel = Kernel::GetInstance();
        // Creating the buffer while the kernel has no device is what keeps it in memory only. The
        // device is put back straight after Create, since later calls in the test rely on the
        // kernel knowing it. The caller owns the returned reference.
        if (!hardware) kernel->pGFXDevice = nullptr;
        VB* buffer = nullptr;
        EXPECT_TRUE(VB::Create(format, VB::kUsageStatic, count, buffer));
        kernel->pGFXDevice = &oDevice;
        EXPECT_EQ(hardware, buffer->GetHardwareBuffer() != 0);
        return buffer;
    }

    GFXMaterial* pMaterial = nullptr;
    GFXTexture* pLightMap = nullptr;
};

// ---------------------------------------------------------------------------
// Streams

// The sources a stream case draws from.
enum SourceKind { kVertices, kSkinning, kColors, kTangents, kLightMapCoords };

// One stream a case expects bound: the source it reads, the component and the source's first vertex.
struct Binding {
    u32 iStream;
    SourceKind eSource;
    u32 iComponent;
    // Nonzero only for the shared skinning buffer, where a draw's vertices start at the device's
    // current base.
    u32 iFirstVertex;
};

// A case states only what differs from the defaults the test restores before each one: vertex
// programs on, fragment programs off, no additive pass, no skinning, no colour source, and a
// material that is not pre-lit and has texture effect type 1. A stream missing from aBindings is
// expected to be empty, so the list has to be complete.
struct StreamCase {
    const char* pName;
    std::function<void(GFXDevice&, GFXMaterial&)> fSetup;
    std::vector<Binding> aBindings;
    // Checked against both the context's colour material and the device's own bVertexColorStream,
    // which must agree.
    bool bColorMaterial;
};

void PreLit(GFXMaterial& material, u8 type) {
    material.SetPreLightingReceiver(true);
    material.SetPreLightingType(type);
}

// The vertex source carries the colours too; a draw only reads them through its colour source.
void WithColors(GFXDevice& device) { device.SetColorSource(device.oInputDatas.pVertexSource); }

// Any base above 0 shows that the offset takes it into account: position is expected at 5 strides
// plus the component's offset, where a base of 0 would hide a missing term.
const u32 kSkinningBase = 5;

const std::vector<Binding> kPlain = {{Ctx::kStreamPosition, kVertices, VB::kComponentPosition, 0},
                                     {Ctx::kStreamNormal, kVertices, VB::kComponentNormal, 0},
                                     {Ctx::kStreamTexCoord0, kVertices, VB::kComponentTexCoord0, 0},
                                     {Ctx::kStreamTexCoord1, kVertices, VB::kComponentTexCoord1, 0}};

// The first list is taken by value, so kPlain stays as it is for the next case.
std::vector<Binding> With(std::vector<Binding> bindings, const std::vector<Binding>& more) {
    bindings.insert(bindings.end(), more.begin(), more.end());
    return bindings;
}

// Reads the colour source rather than the vertex source. In these cases both are the same buffer,
// because WithColors sets one from the other.
const Binding kColorStream = {Ctx::kStreamColor, kColors, VB::kComponentColor, 0};

const std::vector<StreamCase>& StreamCases() {
    typedef GFXDevice& D;
    typedef GFXMaterial& M;
    static const std::vector<StreamCase> cases = {
        {"a plain source", [](D, M) {}, kPlain, false},
        {"on the GPU the skin reads weights and bones", [](D d, M) { d.bSkinning = d.bGPUSkinning = true; },
         With(kPlain, {{Ctx::kStreamSkinningWeights, kVertices, VB::kComponentWeights, 0},
                       {Ctx::kStreamSkinningIndices, kVertices, VB::kComponentJointIndices, 0}}),
         false},
        {"on the processor the skin comes from the shared buffer, without a second set",
         [](D d, M) {
             // bGPUSkinning stays false, and that selects the shared buffer. All three expected
             // streams start at the same base, and the second coordinate set is absent although
             // the vertex source has one.
             d.bSkinning = true;
             d.iSkinningBase = kSkinningBase;
         },
         {{Ctx::kStreamPosition, kSkinning, VB::kComponentPosition, kSkinningBase},
          {Ctx::kStreamNormal, kSkinning, VB::kComponentNormal, kSkinningBase},
          {Ctx::kStreamTexCoord0, kSkinning, VB::kComponentTexCoord0, kSkinningBase}},
         false},
        {"tangents with fragment programs", [](D d, M) { d.oInputDatas.bUseFragmentPrograms = true; },
         With(kPlain, {{Ctx::kStreamTangent, kTangents, VB::kComponentTangent, 0}}), false},
        {"lightmap coordinates of a pre-lit type-2 receiver, from the set its byte names",
         [](D, M m) { PreLit(m, GFXMaterial::kPreLightingType2); },
         With(kPlain, {{Ctx::kStreamLightMapTexCoord, kLightMapCoords, VB::kComponentTexCoord1, 0}}), false},
        {"no lightmap coordinates in an additive pass",
         [](D d, M m) {
             // The same receiver as in the case before; only the additive pass takes the
             // coordinates away.
             PreLit(m, GFXMaterial::kPreLightingType2);
             d.oInputDatas.bAdditivePass = true;
         },
         kPlain, false},
        {"no lightmap coordinates for another pre-lighting type", [](D, M m) { PreLit(m, 1); }, kPlain, false},
        {"colours with colour material", [](D d, M) { WithColors(d); }, With(kPlain, {kColorStream}), true},
        {"colours in an additive pass with a vertex program",
         [](D d, M) {
             // Differs from the next case only in vertex programs, which stay on here. The
             // additive pass alone does not drop the colours; it does so together with the
             // fixed-function path.
             WithColors(d);
             d.oInputDatas.bAdditivePass = true;
         },
         With(kPlain, {kColorStream}), true},
        {"no colours in a fixed-function additive pass",
         [](D d, M) {
             WithColors(d);
             d.oInputDatas.bUseVertexPrograms = false;
             d.oInputDatas.bAdditivePass = true;
         },
         kPlain, false},
        {"no fixed-function colours for a vertex-alpha blend",
         [](D d, M m) {
             WithColors(d);
             d.oInputDatas.bUseVertexPrograms = false;
             m.SetTextureEffectType(3);
         },
         kPlain, false},
        {"fixed-function colours for a pre-lit vertex-alpha blend",
         [](D d, M m) {
             // Repeats the case above with pre-lighting added, and that alone brings the colour
             // stream back.
             WithColors(d);
             d.oInputDatas.bUseVertexPrograms = false;
             m.SetTextureEffectType(3);
             PreLit(m, 1);
         },
         With(kPlain, {kColorStream}), true},
    };
    return cases;
}

TEST_F(VertexPipelineGLTest, StreamsReadTheBuffersTheDrawNames) {
    GFXDevice::InputDatas& in = oDevice.oInputDatas;
    VB* vertices = MakeBuffer(VB::kVertexFormatPNCT0T1W, 8);
    VB* tangents = MakeBuffer(VB::kVertexFormatTg, 8);
    // The one source without a GL copy, so the lightmap case also covers a stream that is read
    // from memory.
    VB* lightMapCoords = MakeBuffer(VB::kVertexFormatPNT0T1, 8, false);
    // Names set 1, which is why the lightmap case expects kComponentTexCoord1; kPlain binds that
    // same component from the vertex source to a different stream.
    lightMapCoords->SetLightMapTexCoordSet(1);

    for (const StreamCase& c : StreamCases()) {
        oDevice.SetVertexSource(vertices);
        oDevice.SetColorSource(nullptr);
        oDevice.SetTangentSource(tangents);
        oDevice.SetLightMapSource(lightMapCoords);
        oDevice.SetLightMap(pLightMap);
        in.bUseVertexPrograms = true;
        in.bUseFragmentPrograms = false;
        in.bAdditivePass = false;
        oDevice.bSkinning = oDevice.bGPUSkinning = false;
        pMaterial->SetPreLightingReceiver(false);
        pMaterial->SetPreLightingType(0);
        pMaterial->SetTextureEffectType(1);
        // Streams left from an earlier draw must go.
        for (u32 s = 0; s < Ctx::kStreamCount; ++s) pContext->apStreamData[s] = vertices;
        // Runs after the defaults so that a case can override them, and before sourceOf is built,
        // because it may set the colour source.
        c.fSetup(oDevice, *pMaterial);
        // Indexed by SourceKind, so the order here must follow the enum. The colour entry is null
        // in cases without a colour source, which is harmless as long as those cases list no
        // kColors binding.
        const VB* sourceOf[] = {vertices, oDevice.pSkinningBuffer, in.pColorSource, tangents, lightMapCoords};

        EXPECT_TRUE(oDevice.SetupVPU_Streams()) << c.pName;
        for (u32 stream = 0; stream < Ctx::kStreamCount; ++stream) {
            const Binding* expected = nullptr;
            for (const Binding& b : c.aBindings)
                if (b.iStream == stream) expected = &b;
            // An unlisted stream must have lost both the pointer planted above and any buffer name
            // from the previous case.
            if (!expected) {
                EXPECT_EQ(nullptr, pContext->apStreamData[stream]) << c.pName << ": stream " << stream;
                EXPECT_EQ(0u, pContext->aiStreamBuffer[stream]) << c.pName << ": stream " << stream;
                continue;
            }
            const VB* source = sourceOf[expected->eSource];
            const u32 hardware = source->GetHardwareBuffer();
            EXPECT_EQ(hardware, pContext->aiStreamBuffer[stream]) << c.pName << ": stream " << stream;
            // A stream has one origin: with a GL copy the buffer name is set and the pointer is
            // null, without one the name is 0 and the pointer leads to the vertex memory.
            EXPECT_EQ(hardware ? nullptr : source->GetVertexData(), pContext->apStreamData[stream])
                << c.pName << ": stream " << stream;
            EXPECT_EQ(source->GetStride(), pContext->aiStreamStride[stream]) << c.pName << ": stream " << stream;
            // The offset is in bytes, first vertex times stride plus the component's place in the
            // vertex. With base 5, a stride of S and a component at byte c, it is 5 * S + c.
            EXPECT_EQ(expected->iFirstVertex * source->GetStride() + source->GetComponentOffset(expected->iComponent),
                      pContext->aiStreamOffset[stream])
                << c.pName << ": stream " << stream;
        }
        EXPECT_EQ(c.bColorMaterial, pContext->bColorMaterial) << c.pName;
        EXPECT_EQ(c.bColorMaterial, oDevice.bVertexColorStream) << c.pName;
    }

    // Without a vertex source nothing is bound and colour material goes off.
    oDevice.SetVertexSource(nullptr);
    // A colour source is present on purpose: without a vertex source it must not be enough to bind
    // the colour stream.
    oDevice.SetColorSource(vertices);
    // Set beforehand so that the false expected below shows the call turned it off.
    pContext->bColorMaterial = true;
    EXPECT_TRUE(oDevice.SetupVPU_Streams());
    for (u32 stream = 0; stream < Ctx::kStreamCount; ++stream) {
        EXPECT_EQ(nullptr, pContext->apStreamData[stream]) << stream;
        EXPECT_EQ(0u, pContext->aiStreamBuffer[stream]) << stream;
    }
    EXPECT_FALSE(pContext->bColorMaterial);
    // Drops the test's own references. The device still names these buffers as sources until
    // TearDown clears them.
    for (VB* buffer : {vertices, tangents, lightMapCoords}) buffer->Release();
}

// The format has weights but the bone list is empty, so neither path may skin. The ring position
// is set to 7 and must still be 7 afterwards, which shows that no vertices were put into the
// shared buffer. The buffer is used after Release because the device keeps it alive as its vertex
// source.
TEST_F(VertexPipelineGLTest, ASkinnedSourceWithoutBonesIsDrawnFromItsOwnVertices) {
    VB* vertices = MakeBuffer(VB::kVertexFormatPNT0W, 4);
    oDevice.SetVertexSource(vertices);
    vertices->Release();
    for (bool programs : {true, false}) {
        oDevice.oInputDatas.bUseVertexPrograms = programs;
        oDevice.iSkinningNext = 7;
        ASSERT_TRUE(oDevice.SetupVPU()) << programs;
        EXPECT_FALSE(oDevice.bSkinning) << programs;
        EXPECT_FALSE(oDevice.bGPUSkinning) << programs;
        EXPECT_EQ(0, oDevice.oVPUConfig.iBoneInfluences) << programs;
        EXPECT_EQ(7u, oDevice.iSkinningNext) << programs;
        EXPECT_EQ(vertices->GetHardwareBuffer(), pContext->aiStreamBuffer[Ctx::kStreamPosition]) << programs;
        EXPECT_EQ(0u, pContext->aiStreamBuffer[Ctx::kStreamSkinningWeights]) << programs;
    }
}

TEST_F(VertexPipelineGLTest, TheRingDiscardsOnlyWhenTheDrawDoesNotFitBehindTheLast) {
    // The shared buffer holds 64 vertices; each draw skins 8 (from vertex `next`, or from 0 with a discard).
    VB* vertices = MakeBuffer(VB::kVertexFormatPNT0W, 8);
    oDevice.SetVertexSource(vertices);
    vertices->Release();
    const Matrix44 bone = Matrix44::Identity();
    oDevice.oInputDatas.aSkinningMatrices.Add(&bone);
    struct Case {
        u32 iNext;
        u32 iBase;
        size_t iDiscards;
    };
    // The fit is strict. From 55 the draw ends at 63, below 64, and is appended; from 56 it would
    // end at exactly 64 and already restarts at 0 with a discard, as does 60, which would end at
    // 68. Starting at 0 needs no discard by itself.
    const Case cases[] = {{0, 0, 0}, {55, 55, 0}, {56, 0, 1}, {60, 0, 1}};
    GLRecorder::Install();
    for (const Case& c : cases) {
        GLRecorder::Clear();
        // Set by hand because the skinning step is called directly, without SetupVPU, which would
        // otherwise decide it.
        oDevice.bSkinning = true;
        oDevice.iSkinningNext = c.iNext;
        ASSERT_TRUE(oDevice.SetupVPU_SkinningC()) << c.iNext;
        EXPECT_EQ(c.iBase, oDevice.iSkinningBase) << c.iNext;
        // A discard shows up as one glBufferDataARB call. The vertices themselves go up in a
        // single glBufferSubDataARB call, with or without it.
        EXPECT_EQ(c.iDiscards, GLRecorder::GetCallsOf("glBufferDataARB").size()) << c.iNext;
        EXPECT_EQ(1u, GLRecorder::GetCallsOf("glBufferSubDataARB").size()) << c.iNext;
    }
    GLRecorder::Uninstall();
}

// ---------------------------------------------------------------------------
// Program locals and binding

TEST_F(VertexPipelineGLTest, HeightFogLocalsComeBeforeTheBoneRows) {
    GFXDevice::InputDatas& in = oDevice.oInputDatas;
    VB* vertices = MakeBuffer(VB::kVertexFormatPNT0W, 4);
    oDevice.SetVertexSource(vertices);
    vertices->Release();
    in.bUseVertexPrograms = true;
    in.bDrawFog = in.bDrawFogByHeight = true;
    in.fDrawFogDensity = 0.5f;
    in.fDrawFogHeight = 12.5f;
    // Every element gets a different number, so a wrong row or a transposed matrix shows. A row is
    // every fourth element: the y row is m[1], m[5], m[9], m[13], which gives 2, 6, 10, 14.
    for (u32 i = 0; i < 16; ++i) in.mModel.m[i] = float(i + 1);
    std::vector<Matrix44> bones(2);
    for (u32 j = 0; j < bones.size(); ++j)
        for (u32 i = 0; i < 16; ++i) bones[j].m[i] = float(100 * (j + 1) + i);
    for (const Matrix44& bone : bones) in.aSkinningMatrices.Add(&bone);

    ASSERT_TRUE(oDevice.SetupVPU());
    EXPECT_TRUE(oDevice.bGPUSkinning);
    struct Slot {
        u32 iSlot;
        float afValue[4];
        u8 iTag;
    };
    // The two fog locals take slots 0 and 1, and bone j starts at slot 2 + 3 * j, so bone 1 begins
    // at 5. Three rows are sent per bone. Element i of bone j is 100 * (j + 1) + i, so bone 1's
    // first row reads 200, 204, 208, 212.
    const Slot slots[] = {
        {0, {2, 6, 10, 14}, 12},           // the model matrix's y row
        {1, {12.5f, 0, 0, 0}, 37},         // the fog height
        {2, {100, 104, 108, 112}, 0},      // bone 0, rows 0 to 2
        {3, {101, 105, 109, 113}, 0},
        {4, {102, 106, 110, 114}, 0},
        {5, {200, 204, 208, 212}, 0},      // bone 1
        {7, {202, 206, 210, 214}, 0},
    };
    for (const Slot& s : slots) {
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(s.afValue[k], pContext->afVPParams[s.iSlot][k]) << s.iSlot << "." << k;
        EXPECT_EQ(s.iTag, pContext->aiVPParamTags[s.iSlot]) << s.iSlot;
    }
    EXPECT_EQ(0u, pContext->iVPParamFirst);
    // One past the last local written: 2 for the fog and 2 bones of 3 rows make 8.
    EXPECT_EQ(8u, pContext->iVPParamEnd);

    // 64 bones fit a limit of 256 locals (3 x 64 + 32 = 224); 65 always skin on the processor.
    oDevice.oCaps.iVPMaxLocalParameters = 256;
    bones.assign(65, Matrix44::Identity());
    for (u32 count : {64u, 65u}) {
        in.aSkinningMatrices.RemoveAll(false);
        for (u32 j = 0; j < count; ++j) in.aSkinningMatrices.Add(&bones[j]);
        ASSERT_TRUE(oDevice.SetupVPU());
        // By the same sum 65 bones need 3 x 65 + 32 = 227 locals, which is still below 256, so it
        // is the number of bones that sends them to the processor. bSkinning holds in both cases;
        // only the place where the work is done changes.
        EXPECT_EQ(count == 64, oDevice.bGPUSkinning) << count;
        EXPECT_TRUE(oDevice.bSkinning) << count;
    }
    // Holds for the last pass of the loop, the one with 65 bones, so the count of 65 has to stay
    // last.
    EXPECT_EQ(oDevice.pSkinningBuffer->GetHardwareBuffer(), pContext->aiStreamBuffer[Ctx::kStreamPosition]);
}

TEST_F(VertexPipelineGLTest, TheGenericVertexProgramIsBoundAndCompiledOnce) {
    VB* vertices = MakeBuffer(VB::kVertexFormatPNT0, 4);
    oDevice.SetVertexSource(vertices);
    vertices->Release();
    oDevice.oInputDatas.bUseVertexPrograms = true;
    ASSERT_TRUE(oDevice.SetupVPU());
    ASSERT_TRUE(oDevice.SetupVPU2());
    // The id is derived from the configuration SetupVPU has just filled, so it names the program
    // SetupVPU2 should have picked.
    const u32 id = oDevice.GetGenericVertexProgramID(oDevice.oVPUConfig);
    ASSERT_NE(nullptr, oDevice.aGenericVertexPrograms.Get(id));
    EXPECT_EQ(oDevice.aGenericVertexPrograms.Get(id)->iId, pContext->iVertexProgram);
    EXPECT_TRUE(oDevice.SetupVPU2());
    // The second SetupVPU2 found the program under the same id; a new compile under another id
    // would make this 2.
    EXPECT_EQ(1u, oDevice.aGenericVertexPrograms.GetCount());

    // A device without vertex programs has none to bind.
    oDevice.oCaps.bVertexPrograms = false;
    // The reload follows the change of capability, so that the next SetupVPU2 has to look for its
    // program again on a device that can no longer provide one.
    oDevice.ReloadShaders();
    EXPECT_FALSE(oDevice.SetupVPU2());
    EXPECT_EQ(0u, pContext->iVertexProgram);
    // The fixed-function path binds nothing and succeeds.
    oDevice.oInputDatas.bUseVertexPrograms = false;
    pContext->iVertexProgram = 0;
    // Both this call and the failing one above leave program 0; only the return value tells "none
    // needed" from "none available".
    EXPECT_TRUE(oDevice.SetupVPU2());
    EXPECT_EQ(0u, pContext->iVertexProgram);
}

// ---------------------------------------------------------------------------
// A skinned strip, bent by its second bone, drawn by the vertex program and by the processor.

const u16 kPipelineFrameSide = 64;
// Two vertices per column make 18, the size of the buffer handed to MakeStrip.
const u32 kStripColumns = 9;

// Fills a buffer whose format has positions, normals, weights and joint indices, and returns the
// same pointer without taking a reference. Vertices are written in strip order, top then bottom of
// each column, at index 2 * column + row.
VB* MakeStrip(VB* buffer) {
    buffer->Lock(VB::kLockModeWrite, 0, 0, VB::kLockOptionNone);
    for (u32 column = 0; column < kStripColumns; ++column) {
        const float t = float(column) / float(kStripColumns - 1);
        for (u32 row = 0; row < 2; ++row) {
            u8* vertex = buffer->GetLockPointer() + size_t(2 * column + row) * buffer->GetStride();
            const float position[3] = {-0.8f + 1.6f * t, row ? -0.15f : 0.15f, 0.0f};  // counter-clockwise
            const float normal[3] = {0, 0, 1};
            // The second bone's share grows with the square of t, so the strip curves instead of
            // shearing. Column 4 has t = 0.5: 255 * 0.25 = 63.75 rounds to 64, leaving 191 for the
            // first bone. Taking the first weight as the remainder keeps the sum at 255 despite
            // rounding. In the last column the first weight is 0 and the second 255, so sorting
            // matters there.
            const u8 second = u8(std::lround(255.0f * t * t));
            const u8 weights[4] = {u8(255 - second), second, 0, 0};
            const u8 bones[4] = {0, 1, 0, 0};
            std::memcpy(vertex + buffer->GetComponentOffset(VB::kComponentPosition), position, sizeof(position));
            std::memcpy(vertex + buffer->GetComponentOffset(VB::kComponentNormal), normal, sizeof(normal));
            std::memcpy(vertex + buffer->GetComponentOffset(VB::kComponentWeights), weights, 4);
            std::memcpy(vertex + buffer->GetComponentOffset(VB::kComponentJointIndices), bones, 4);
        }
    }
    buffer->Unlock();
    // As a loaded mesh has them: weights largest first, so that a zero weight only ever ends the list.
    buffer->OptimizeSkinningData();
    return buffer;
}

// Draws the strip three times, skinned by the vertex program, skinned by the processor and not
// skinned at all. The first two must match and the third must differ, since two paths that both
// ignored the bones would also match each other.
TEST_F(VertexPipelineGLTest, ASkinnedStripLooksTheSameSkinnedOnTheGPUAndOnTheProcessor) {
    GFXDevice::InputDatas& in = oDevice.oInputDatas;
    VB* strip = MakeStrip(MakeBuffer(VB::kVertexFormatPNT0W, 2 * kStripColumns));
    ASSERT_TRUE(oDevice.SetRenderTarget(oHarness.GetRenderTarget()));
    oDevice.SetMaterial(pMaterial);
    oDevice.SetVertexSource(strip);
    strip->Release();
    pMaterial->SetEmissiveColor(0xFFFFFFFF);
    in.iPrimitiveType = GFXDevice::kPrimitiveTriangleStrip;
    Quaternion turn;
    turn.SetAngles(0.0f, 0.0f, 0.9f);
    Matrix44 bent;
    bent.CreateTransfo(Vector3(0.1f, 0.3f, 0.0f), turn);
    // Serves as the first bone and as the model matrix, so that the second bone is the only source
    // of movement.
    const Matrix44 rest = Matrix44::Identity();
    in.aSkinningMatrices.Add(&rest);
    in.aSkinningMatrices.Add(&bent);
    const bool hasPrograms = oDevice.oCaps.bVertexPrograms;
    ASSERT_TRUE(hasPrograms);

    // gpu: the driver's vertex programs skin; otherwise the device draws as without the extension.
    auto draw = [&](bool gpu, bool skinned) {
        // Both the capability and the request for vertex programs follow `gpu`; switching them
        // together makes the device take the fixed-function path.
        oDevice.oCaps.bVertexPrograms = gpu;
        in.bUseVertexPrograms = gpu;
        // Nothing puts the bones back, so the unskinned draw has to be the last.
        if (!skinned) in.aSkinningMatrices.RemoveAll(false);
        oDevice.Clear(true, true, false, 0x000000FF);
        oDevice.SetModelMatrix(&rest, nullptr);
        oDevice.SetupViewport();
        oDevice.SetupRS();
        // These come after SetupRS so that its choices do not overwrite them. With lighting off
        // and white as emissive and current colour, both paths paint the strip the same white, and
        // only its shape can differ.
        pContext->Request(pContext->bLighting, false, Ctx::kDirtyLighting);
        pContext->Request(pContext->cMaterialEmissive, GFXColor(0xFFFFFFFF), Ctx::kDirtyMaterialEmissive);
        pContext->Request(pContext->cCurrentColor, GFXColor(0xFFFFFFFF), Ctx::kDirtyCurrentColor);
        EXPECT_TRUE(oDevice.SetupVPU());
        EXPECT_EQ(gpu && skinned, oDevice.bGPUSkinning);
        EXPECT_TRUE(oDevice.SetupVPU2());
        oDevice.DrawPrimitives();
        // The program and both skinning flags are cleared so that the next draw, which may take
        // the other path, does not start from this one's choice.
        pContext->iVertexProgram = 0;
        oDevice.bSkinning = oDevice.bGPUSkinning = false;
        Bytes frame(size_t(kPipelineFrameSide) * kPipelineFrameSide * 4);
        GLCALL(glReadPixels)(0, 0, kPipelineFrameSide, kPipelineFrameSide, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        return frame;
    };
    const Bytes onGPU = draw(true, true);
    const Bytes onProcessor = draw(false, true);
    const Bytes unskinned = draw(false, false);
    // The draws changed the capability, so its original value goes back before TearDown reloads
    // the shaders.
    oDevice.oCaps.bVertexPrograms = hasPrograms;

    // Counts pixels, not bytes: the step of 4 visits the red channel, which is enough for a white
    // strip on black.
    auto differing = [](const Bytes& a, const Bytes& b) {
        size_t count = 0;
        for (size_t i = 0; i < a.size(); i += 4)
            count += std::abs(int(a[i]) - int(b[i])) > GLTestHarness::kProbeTolerance;
        return count;
    };
    size_t lit = 0;
    // Guards against an empty result, since two black frames would also agree.
    for (size_t i = 0; i < onGPU.size(); i += 4) lit += onGPU[i] > 200;
    EXPECT_GT(lit, 150u);
    // Edge pixels may round either way; the bend moves hundreds.
    EXPECT_LE(differing(onGPU, onProcessor), 12u);
    EXPECT_GT(differing(onGPU, unskinned), 100u);
    // The frames are kept when the two paths disagree, or on request through the environment. The
    // result of mkdir is ignored because the folder may already exist.
    if (differing(onGPU, onProcessor) > 12u || std::getenv("VELTANE_KEEP_FRAMES")) {
        mkdir(GLTestHarness::GetOutputFolder().c_str(), 0755);
        const std::string folder = GLTestHarness::GetOutputFolder();
        PNGWriter::WriteRGBA((folder + "/skinned_gpu.png").c_str(), kPipelineFrameSide, kPipelineFrameSide, onGPU.data());
        PNGWriter::WriteRGBA((folder + "/skinned_processor.png").c_str(), kPipelineFrameSide, kPipelineFrameSide, onProcessor.data());
    }

    // The strip and the render target are taken off the device before the harness makes its own
    // context current again, which leaves TearDown a context to work in.
    oDevice.SetVertexSource(nullptr);
    oDevice.SetRenderTarget(nullptr);
    ASSERT_TRUE(oHarness.MakeCurrent());
}

}  // namespace
