// The device's own resources after a full Init on llvmpipe, what a refusal at
// each of their creations leaves behind, and the frame operations on real
// render targets.
#include "GFXDeviceGLTestSupport.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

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

// Starts a complete device and checks the textures, materials and vertex buffers it makes for
// itself, then makes single creations fail and checks that initialisation undoes itself. The first
// fixture runs a full Init per test, reading texels back through GL and vertices from the buffers'
// own memory. The second calls Init_GL directly on the harness's render target after a callback
// has armed one refusal: a replaced resource creator, a replaced heap or a refused GL call. The
// creator and heap hooks count in static fields, so each case resets them first.
typedef GFXVertexBuffer VB;

// Reads level 0 of a texture as RGBA bytes, rows packed.
Bytes ReadTexels(const GFXTexture* texture) {
    Bytes texels(size_t(texture->GetWidth()) * texture->GetHeight() * 4);
    // The target must be the one the texture was created for: power-of-two sizes live on the 2D
    // target, others on the rectangle target, which has no mipmaps.
    const GLenum target = texture->IsPowerOfTwo() ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
    GLCALL(glBindTexture)(target, texture->GetDeviceHandle());
    GLCALL(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
    Direct<void (*)(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage")(target, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                                                           texels.data());
    // Leaves nothing bound on this target, so a texture that was bound there before the call has
    // to be bound again by whoever needs it.
    GLCALL(glBindTexture)(target, 0);
    return texels;
}

// The texture coordinate pair of one vertex.
std::vector<float> TexCoord(const GFXVertexBuffer* buffer, u32 vertex) {
    float uv[2];
    // The vertex data is raw bytes with a stride and offsets set by the format, so the pair is
    // copied out instead of being read through a float pointer.
    std::memcpy(uv, buffer->GetVertexData() + size_t(vertex) * buffer->GetStride() +
                        buffer->GetComponentOffset(VB::kComponentTexCoord0),
                sizeof(uv));
    return {uv[0], uv[1]};
}

std::vector<float> Position(const GFXVertexBuffer* buffer, u32 vertex) {
    float xyz[3];
    std::memcpy(xyz, buffer->GetVertexData() + size_t(vertex) * buffer->GetStride() +
                         buffer->GetComponentOffset(VB::kComponentPosition),
                sizeof(xyz));
    return {xyz[0], xyz[1], xyz[2]};
}

// Each test gets its own device. The reference is declared after oKernelDevice because members are
// initialised in declaration order.
class GFXDeviceBuiltInsGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        GLTestHarness::PrepareEnvironment();
        // A fatal failure here makes gtest skip the test body, so the tests can use the device's
        // resources without checking that Init worked.
        ASSERT_TRUE(oKernelDevice.Init(32, 32));
    }
    // Runs before the fixture's members are destroyed, so the device is torn down with no context
    // current through this call.
    void TearDown() override { GFXDeviceContext::MakeCurrent(nullptr); }

    KernelDevice oKernelDevice;
    GFXDevice& oDevice = oKernelDevice.oDevice;
};

TEST_F(GFXDeviceBuiltInsGLTest, TexturesHoldTheirTexels) {
    // Noise: one random unit direction per texel, twice; bytes 0 to 254.
    const Bytes noise = ReadTexels(oDevice.pNoiseTexture);
    ASSERT_EQ(64u * 64u * 4u, noise.size());
    for (size_t i = 0; i < noise.size(); i += 4) {
        // The direction is stored twice in a texel: bytes 0 and 1 hold x and y, bytes 2 and 3
        // repeat them.
        ASSERT_EQ(noise[i], noise[i + 2]) << "texel " << i / 4;
        ASSERT_EQ(noise[i + 1], noise[i + 3]) << "texel " << i / 4;
        ASSERT_LE(noise[i], 254);
        ASSERT_LE(noise[i + 1], 254);
        // Maps a byte back to -1..1: 0 gives -1, 127 gives 0 and 254 gives 1. A byte of 255 would
        // give more than 1, hence the limit above. Rounding to a byte moves each component by at
        // most 1/127, about 0.008, and the length by about 0.011, which the tolerance of 0.02
        // covers.
        const float x = (noise[i] - 127.0f) / 127.0f;
        const float y = (noise[i + 1] - 127.0f) / 127.0f;
        ASSERT_NEAR(1.0f, std::sqrt(x * x + y * y), 0.02f) << "texel " << i / 4;
    }

    GFXTexture* dummy = nullptr;
    ASSERT_TRUE(oDevice.GetDummyTexture(&dummy));
    EXPECT_EQ(oDevice.pDummyTexture, dummy);
    EXPECT_EQ(8, dummy->GetWidth());
    EXPECT_EQ(Bytes(8 * 8 * 4, 0xFF), ReadTexels(dummy));

    // The depth bands: rows 0 and 31 zero, the rest white or grey.
    const struct {
        u32 iSlot;
        u8 aTexel[4];
    } bands[] = {{1, {255, 255, 255, 255}}, {2, {127, 127, 127, 255}}};
    for (const auto& band : bands) {
        // Slots 1 and 2 of the projector resources are textures, while slot 0 is the projector
        // material; the array holds base pointers, so the cast relies on this order.
        const Bytes texels = ReadTexels(static_cast<GFXTexture*>(oDevice.apProjectorResources[band.iSlot]));
        ASSERT_EQ(32u * 32u * 4u, texels.size());
        for (u32 row = 0; row < 32; ++row) {
            // On the edge rows all four channels must be zero, alpha included; elsewhere alpha is
            // 255 even in the grey band.
            const bool edge = row == 0 || row == 31;
            for (u32 column = 0; column < 32; ++column)
                for (u32 channel = 0; channel < 4; ++channel)
                    ASSERT_EQ(edge ? 0 : band.aTexel[channel], texels[(row * 32 + column) * 4 + channel])
                        << "band " << band.iSlot << " row " << row;
        }
    }
}

TEST_F(GFXDeviceBuiltInsGLTest, MaterialsAndBuffersAreMadeAsDrawingExpectsThem) {
    ASSERT_NE(nullptr, oDevice.pDummyMaterial);
    const auto* projector = static_cast<GFXMaterial*>(oDevice.apProjectorResources[0]);
    // Stops the test before a material getter is called on a resource of another type.
    ASSERT_EQ(Resource::kTypeMaterial, projector->GetType());
    EXPECT_EQ(0x7F7F7FFFu, projector->GetEmissiveColor());
    // The OR of the three colours is zero only if each of them is zero, so only the emissive
    // colour contributes.
    EXPECT_EQ(0u, projector->GetAmbientColor() | projector->GetDiffuseColor() | projector->GetSpecularColor());
    EXPECT_EQ(0u, projector->GetMaterialFlags() & GFXMaterial::kFlagDepthWrite);
    EXPECT_EQ(2, projector->GetTextureEffectType());
    EXPECT_EQ(1, projector->GetTextureAddressingMode());
    EXPECT_EQ(4, projector->GetTextureFilteringMode());
    ASSERT_NE(nullptr, projector->GetBaseMapModifier());
    ASSERT_NE(nullptr, projector->GetEffectMapModifier());
    EXPECT_EQ(5, projector->GetBaseMapModifier()->iMappingType);
    EXPECT_EQ(4, projector->GetEffectMapModifier()->iMappingType);

    const struct {
        const char* pName;
        const GFXVertexBuffer* pBuffer;
        u32 iVertices;
        u32 iFormat;
        u32 iUsage;
    } buffers[] = {
        {"quad", oDevice.p2DQuadBuffer, 5, VB::kVertexFormatPT0, VB::kUsageStatic},
        {"2D", oDevice.p2DRenderingBuffer, 4096, VB::kVertexFormatPT0, VB::kUsageDynamic},
        {"skinning", oDevice.pSkinningBuffer, 65536, VB::kVertexFormatPNCT0T1, VB::kUsageDynamic},
        {"particles", oDevice.pParticleBuffer, 65536, VB::kVertexFormatPCT0, VB::kUsageDynamic},
        {"trails", oDevice.pTrailBuffer, 2048, VB::kVertexFormatPCT0, VB::kUsageDynamic},
        {"grass", oDevice.pGrassBuffer, 65536, VB::kVertexFormatPCT0, VB::kUsageDynamic},
        {"curves", oDevice.pCurveBuffer, 1024, VB::kVertexFormatPC, VB::kUsageDynamic},
    };
    // A nonzero hardware buffer shows that GL storage exists as well as the copy in memory.
    for (const auto& b : buffers) {
        ASSERT_NE(nullptr, b.pBuffer) << b.pName;
        EXPECT_EQ(b.iVertices, b.pBuffer->GetVertexCount()) << b.pName;
        EXPECT_EQ(b.iFormat, b.pBuffer->GetVertexFormat()) << b.pName;
        EXPECT_EQ(b.iUsage, b.pBuffer->GetUsage()) << b.pName;
        EXPECT_NE(0u, b.pBuffer->GetHardwareBuffer()) << b.pName;
    }

    // The fifth vertex repeats the first, which closes the outline of the unit square. Positions
    // equal the texture coordinates, with z at 0.
    const std::vector<std::vector<float>> corners = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(corners[i], TexCoord(oDevice.p2DQuadBuffer, i)) << i;
        EXPECT_EQ((std::vector<float>{corners[i][0], corners[i][1], 0}), Position(oDevice.p2DQuadBuffer, i)) << i;
    }
    // Quads are drawn as quads here: four corners a group, to the very last vertex.
    ASSERT_TRUE(oDevice.oCaps.bQuadPrimitives);
    // The last two vertices test the end of the fill: 65534 % 4 is 2, so {1, 1}, and 65535 % 4 is
    // 3, so {0, 1}.
    for (const GFXVertexBuffer* buffer : {oDevice.pParticleBuffer, oDevice.pGrassBuffer})
        for (u32 vertex : {0u, 1u, 2u, 3u, 4u, 65534u, 65535u})
            EXPECT_EQ(corners[vertex % 4], TexCoord(buffer, vertex)) << vertex;
}

TEST_F(GFXDeviceBuiltInsGLTest, QuadCoordinatesFillWholeGroupsOnly) {
    const struct {
        bool bQuads;
        u32 iVertices;
        u32 iFirstUntouched;
    } cases[] = {{true, 65537, 65536}, {true, 65538, 65536}, {true, 3, 0}, {false, 13, 12}, {false, 6, 6}};
    // Six corners make two triangles, 0-1-2 and 3-4-5. Quads use just the first four entries, as
    // the index is taken modulo the group size.
    const std::vector<std::vector<float>> corners = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.iVertices) + (c.bQuads ? " as quads" : " as triangles"));
        // Set before the buffers are created, since the coordinates are written during creation
        // according to this flag.
        oDevice.oCaps.bQuadPrimitives = c.bQuads;
        ASSERT_TRUE(oDevice.CreateParticleBuffer(c.iVertices));
        ASSERT_TRUE(oDevice.CreateGrassBuffer(c.iVertices));
        const u32 group = c.bQuads ? 4 : 6;
        for (const GFXVertexBuffer* buffer : {oDevice.pParticleBuffer, oDevice.pGrassBuffer}) {
            ASSERT_EQ(c.iVertices, buffer->GetVertexCount());
            // Looks at the last whole group and the remainder only: for 65537 vertices it starts
            // at 65532. The condition keeps the unsigned subtraction from wrapping when no group
            // was filled.
            for (u32 vertex = c.iFirstUntouched >= group ? c.iFirstUntouched - group : 0; vertex < c.iVertices;
                 ++vertex) {
                // Leftover vertices must read {0, 0}, which is also the first corner of a group. A
                // fill running too far therefore shows from the second leftover vertex on: with
                // 65538 vertices, vertex 65537 would read {1, 0}.
                const std::vector<float> expected =
                    vertex < c.iFirstUntouched ? corners[vertex % group] : std::vector<float>{0, 0};
                EXPECT_EQ(expected, TexCoord(buffer, vertex)) << vertex;
            }
        }
    }
}

TEST_F(GFXDeviceBuiltInsGLTest, SkinningBufferGrowsOnlyPastItsSizeAndReleasesAreHarmlessTwice) {
    const struct {
        u32 iAsked;
        bool bReplaced;
        u32 iVertices;
    } cases[] = {{65535, false, 65536}, {0, false, 65536}, {65536, true, 65536}, {70000, true, 70000},
                 {69999, false, 70000}};
    for (const auto& c : cases) {
        // Held here, the old buffer cannot be freed and its address reused by the new one.
        GFXVertexBuffer* before = oDevice.pSkinningBuffer;
        before->AddRef();
        ASSERT_TRUE(oDevice.CheckSkinningBuffer(c.iAsked));
        EXPECT_EQ(c.bReplaced, before != oDevice.pSkinningBuffer) << c.iAsked;
        before->Release();
        EXPECT_EQ(c.iVertices, oDevice.pSkinningBuffer->GetVertexCount()) << c.iAsked;
        EXPECT_EQ(VB::kVertexFormatPNCT0T1, oDevice.pSkinningBuffer->GetVertexFormat());
    }
    // Each release is called twice in a row; the second call meets a pointer already cleared by
    // the first and must do nothing.
    oDevice.ReleaseProjectorMaterial();
    oDevice.ReleaseProjectorMaterial();
    oDevice.DestroySkinningBuffer();
    oDevice.DestroySkinningBuffer();
    EXPECT_EQ(nullptr, oDevice.apProjectorResources[0]);
    EXPECT_EQ(nullptr, oDevice.pSkinningBuffer);
    // With no buffer left, the check creates one of exactly the size asked for, with no minimum.
    EXPECT_TRUE(oDevice.CheckSkinningBuffer(10));
    EXPECT_EQ(10u, oDevice.pSkinningBuffer->GetVertexCount());
}

// A full start and stop gives back every block and every GL object it took.
TEST(GFXDeviceBuiltInsGL, ShutdownGivesEverythingBack) {
    GLTestHarness::PrepareEnvironment();
    {
        // The first start fills the string pools and the driver's own caches.
        KernelDevice warmUp;
        ASSERT_TRUE(warmUp.Init(16, 16));
    }
    // Taken once the warm-up device is destroyed, so what it left in lasting caches is already
    // part of the baseline.
    const u32 blocks = Memory::GetAllocCount();
    const u32 bytes = Memory::GetAllocSize();
    {
        KernelDevice kernelDevice;
        ASSERT_TRUE(kernelDevice.Init(16, 16));
        GFXDevice& device = kernelDevice.oDevice;
        EXPECT_GT(Memory::GetAllocSize(), bytes + 4u * 1024u * 1024u) << "the shared buffers are in memory";
        const u32 textures = device.aHardwareTextures.GetCount();
        EXPECT_EQ(4u, textures) << "noise, dummy and two depth bands";
        // Shut down explicitly while the device object still exists, so that its tables and
        // pointers can be inspected; the destructor runs after that.
        ASSERT_TRUE(device.Shutdown());
        EXPECT_EQ(0u, device.aHardwareTextures.GetCount());
        EXPECT_EQ(0u, device.aHardwareVertexBuffers.GetCount());
        EXPECT_EQ(nullptr, device.pNoiseTexture);
        EXPECT_EQ(nullptr, device.pCurveBuffer);
    }
    // Compared outside the block, because the kernel device's own allocations are returned only
    // when it is destroyed.
    EXPECT_EQ(blocks, Memory::GetAllocCount());
    EXPECT_EQ(bytes, Memory::GetAllocSize());
}

// ---------------------------------------------------------------------------
// Refusals

// A heap that refuses the n-th block of one size.
struct RefusingHeap {
    static u32 iSize;
    static u32 iRefuseAt;
    static u32 iSeen;
    static void* Alloc(size_t size) {
        // The counter advances only for blocks of exactly iSize bytes, because the size is tested
        // first. With iRefuseAt at 2 the first such block is served, the second refused and later
        // ones served again. Other sizes go straight to malloc.
        if (size == iSize && ++iSeen == iRefuseAt) return nullptr;
        return std::malloc(size);
    }
};
u32 RefusingHeap::iSize = 0;
u32 RefusingHeap::iRefuseAt = 0;
u32 RefusingHeap::iSeen = 0;

// A resource creator that refuses the n-th creation of its type and passes the others to the engine's own.
struct RefusingCreator {
    static u32 iRefuseAt;
    static u32 iSeen;
    // Must be set before the factory calls Create, which passes through it every creation it does
    // not refuse.
    static ResourceFactory::Creator pReal;
    static bool Create(Resource*& resource) {
        if (++iSeen == iRefuseAt) {
            resource = nullptr;
            return false;
        }
        return pReal(resource);
    }
};
u32 RefusingCreator::iRefuseAt = 0;
u32 RefusingCreator::iSeen = 0;
ResourceFactory::Creator RefusingCreator::pReal = nullptr;

bool CreateTexture(Resource*& resource) {
    // A typed local is needed because a Resource*& cannot bind to a GFXTexture pointer; the result
    // is converted afterwards.
    GFXTexture* texture = nullptr;
    const bool created = GFXTexture::CreateEmpty(texture);
    resource = texture;
    return created;
}
bool CreateMaterial(Resource*& resource) {
    GFXMaterial* material = nullptr;
    const bool created = GFXMaterial::Create(material);
    resource = material;
    return created;
}

class GFXDeviceBuiltInRefusalsGLTest : public GLTest {
protected:
    // Runs the GL initialisation on the harness target and checks that a refusal leaves nothing behind.
    void ExpectRefusedCleanly(const std::string& name, const std::function<void(ResourceFactory&)>& refuse) {
        SCOPED_TRACE(name);
        // Needed for every case, since a refused initialisation ends with no context current.
        ASSERT_TRUE(oHarness.MakeCurrent());
        GFXRenderTarget* target = oHarness.GetRenderTarget();
        // Counted before the kernel device exists, so that the comparison at the end covers its
        // construction and destruction too.
        const u32 blocks = Memory::GetAllocCount();
        {
            KernelDevice kernelDevice;
            GFXDevice& device = kernelDevice.oDevice;
            device.eDriver = GFXDevice::kDriverGL;
            device.SetRenderTarget(target);
            // Armed as late as possible: the factory must exist before its creator can be
            // replaced, and the kernel device's own allocations must not be counted or refused.
            refuse(kernelDevice.oFactory);
            EXPECT_FALSE(device.Init_GL(0, 0, 64, 64, false, true, 0, false, nullptr, false, false));
            // Both hooks are global and would reach into the next cases. They are removed for
            // every case, whichever was armed, and the check above is an EXPECT so that these
            // lines run even if Init_GL succeeds.
            Memory::SetHeapFunctions(nullptr, nullptr);
            GLRecorder::Uninstall();
            EXPECT_FALSE(device.IsInitialized());
            // The casts give pointers of different types one common type for the list. The render
            // targets are included because the device was handed one before it started.
            for (const void* held :
                 {(const void*)device.pNoiseTexture, (const void*)device.pDummyTexture,
                  (const void*)device.pDummyMaterial, (const void*)device.apProjectorResources[0],
                  (const void*)device.apProjectorResources[1], (const void*)device.apProjectorResources[2],
                  (const void*)device.p2DQuadBuffer, (const void*)device.p2DRenderingBuffer,
                  (const void*)device.pSkinningBuffer, (const void*)device.pParticleBuffer,
                  (const void*)device.pTrailBuffer, (const void*)device.pGrassBuffer, (const void*)device.pCurveBuffer,
                  (const void*)device.pDefaultRenderTarget, (const void*)device.oInputDatas.pRenderTarget})
                EXPECT_EQ(nullptr, held);
            EXPECT_EQ(0u, device.aHardwareTextures.GetCount());
            EXPECT_EQ(0u, device.aHardwareVertexBuffers.GetCount());
            EXPECT_EQ(nullptr, GFXDeviceContext::GetCurrent());
        }
        // Only the harness's own reference may remain once the device is gone.
        EXPECT_EQ(1u, target->GetRefCount());
        EXPECT_EQ(blocks, Memory::GetAllocCount());
    }
};

TEST_F(GFXDeviceBuiltInRefusalsGLTest, ARefusalAtAnyCreationFailsInitAndLeavesNothing) {
    // One successful start first: the later, refused starts must allocate nothing that stays.
    {
        KernelDevice kernelDevice;
        kernelDevice.oDevice.eDriver = GFXDevice::kDriverGL;
        kernelDevice.oDevice.SetRenderTarget(oHarness.GetRenderTarget());
        // Uses the same arguments as the refused starts, which shows that without a refusal this
        // initialisation succeeds.
        ASSERT_TRUE(kernelDevice.oDevice.Init_GL(0, 0, 64, 64, false, true, 0, false, nullptr, false, false));
    }

    const struct {
        const char* pName;
        Resource::Type eType;
        u32 iRefuseAt;
    } creators[] = {{"noise texture", Resource::kTypeTexture, 1}, {"dummy texture", Resource::kTypeTexture, 2},
                    {"depth band", Resource::kTypeTexture, 3},    {"grey depth band", Resource::kTypeTexture, 4},
                    {"dummy material", Resource::kTypeMaterial, 1}, {"projector material", Resource::kTypeMaterial, 2}};
    for (const auto& c : creators) {
        ExpectRefusedCleanly(c.pName, [&c](ResourceFactory& factory) {
            RefusingCreator::iRefuseAt = c.iRefuseAt;
            RefusingCreator::iSeen = 0;
            RefusingCreator::pReal = c.eType == Resource::kTypeTexture ? CreateTexture : CreateMaterial;
            // Replaces the creator of this type only, in the factory of this case's kernel device.
            factory.SetResourceCreator(c.eType, RefusingCreator::Create);
        });
    }

    // Vertex data: stride times vertex count; the particle and grass buffers have the same size.
    const u32 stride6 = VB::GetFormatStride(VB::kVertexFormatPCT0);
    // Blocks are recognised by size alone, so these counts must follow the device's. If one
    // differs, no block matches, Init_GL succeeds and the case fails. Grass refuses the second
    // match because the particle buffer takes the first.
    const struct {
        const char* pName;
        u32 iSize;
        u32 iRefuseAt;
    } buffers[] = {
        {"2D quad", 5u * VB::GetFormatStride(VB::kVertexFormatPT0), 1},
        {"2D rendering", 4096u * VB::GetFormatStride(VB::kVertexFormatPT0), 1},
        {"skinning", 65536u * VB::GetFormatStride(VB::kVertexFormatPNCT0T1), 1},
        {"particles", 65536u * stride6, 1},
        {"trails", 2048u * stride6, 1},
        {"grass", 65536u * stride6, 2},
        {"curves", 1024u * VB::GetFormatStride(VB::kVertexFormatPC), 1},
    };
    for (const auto& b : buffers) {
        ExpectRefusedCleanly(b.pName, [&b](ResourceFactory&) {
            RefusingHeap::iSize = b.iSize;
            RefusingHeap::iRefuseAt = b.iRefuseAt;
            RefusingHeap::iSeen = 0;
            // Alloc takes its memory from malloc, so free is its matching partner.
            Memory::SetHeapFunctions(RefusingHeap::Alloc, std::free);
        });
    }

    // The driver gives no texture name.
    ExpectRefusedCleanly("GL texture name", [](ResourceFactory&) {
        // The recorder has to be in place before a call can be refused; ExpectRefusedCleanly
        // uninstalls it.
        GLRecorder::Install();
        GLRecorder::Refuse(kGLSlot_glGenTextures);
    });
}

}  // namespace
