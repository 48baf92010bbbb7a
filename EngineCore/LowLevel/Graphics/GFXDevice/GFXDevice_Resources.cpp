// The resources the device makes for itself whatever a game holds: the
// dummy, noise and projector textures, the dummy and projector materials,
// the 2D quad and the shared vertex buffers that immediate drawing refills.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

const u16 kDummyTextureSide = 8;
const u16 kNoiseTextureSide = 64;
const u16 kDepthBandSide = 32;
const u32 kTexelSize = 4;
const float kTwoPi = 6.2831855f;
// A unit direction's components map from -1..1 to 0..254.
const float kNoiseScale = 127.0f;

// The projector resources, in their slots.
const u32 kProjectorMaterial = 0;
const u32 kProjectorDepthBand = 1;
const u32 kProjectorGreyDepthBand = 2;
const u32 kProjectorResourceCount = 3;
const u8 kGreyBand[4] = {0x7F, 0x7F, 0x7F, 0xFF};
const u8 kWhiteBand[4] = {0xFF, 0xFF, 0xFF, 0xFF};
const GFXColor kProjectorEmissive = 0x7F7F7FFF;
const GFXMaterial::TextureEffectType kProjectorEffectType = 2;
const GFXMaterial::TextureAddressingMode kProjectorAddressing = 1;   // clamp to edge
const GFXMaterial::TextureFilteringMode kProjectorFiltering = 4;     // linear without mipmaps
const u8 kProjectorBaseMapping = 5;                                  // projected
const u8 kProjectorEffectMapping = 4;                                // world planar XZ

// The 2D quad: a unit square whose fifth corner closes the outline.
const u32 kQuadVertexCount = 5;
const float kQuadCorners[kQuadVertexCount][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};

// Corner coordinates of one particle or grass quad: four corners, or two triangles (0, 1, 2) and (3, 4, 5).
const float kQuadTexCoords[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};
const u32 kVerticesPerQuad = 4;
const u32 kVerticesPerTrianglePair = 6;

// Makes a temporary resource of the type through the kernel's factory; null when there is none or it refuses.
Resource* CreateTemporary(Resource::Type type) {
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    Resource* resource = factory ? factory->CreateTemporaryResource(type) : nullptr;
    if (resource && resource->GetType() != type) {
        resource->Release();
        return nullptr;
    }
    return resource;
}

// Makes a temporary static texture of 32-bit RGBA texels (null texels: opaque white); null when it cannot be made.
GFXTexture* CreateTexture(u16 side, const u8* texels) {
    GFXTexture* texture = static_cast<GFXTexture*>(CreateTemporary(Resource::kTypeTexture));
    if (!texture) return nullptr;
    if (!texture->CreateColor32(side, side, GFXTexture::kUsageStatic, 0, texels, GFXTexture::kFormatRGBA, false)) {
        texture->Release();
        return nullptr;
    }
    return texture;
}

// Fills a square band texture: the first and last rows all zero, every other texel the colour.
void FillDepthBand(u8* texels, const u8 colour[4]) {
    const u32 rowSize = kDepthBandSide * kTexelSize;
    for (u32 row = 0; row < kDepthBandSide; ++row) {
        u8* texel = texels + row * rowSize;
        const bool edge = row == 0 || row == kDepthBandSide - 1u;
        for (u32 column = 0; column < kDepthBandSide; ++column, texel += kTexelSize) {
            if (edge) std::memset(texel, 0, kTexelSize);
            else std::memcpy(texel, colour, kTexelSize);
        }
    }
}

// Makes a vertex buffer into `field` (releasing what it held); false, with the field null, when it cannot.
bool CreateVertexBuffer(GFXVertexBuffer*& field, u32 format, u32 usage, u32 vertexCount) {
    DropReference(field);
    GFXVertexBuffer* buffer = nullptr;
    if (!GFXVertexBuffer::Create(format, usage, vertexCount, buffer)) {
        // A buffer whose data could not be allocated is handed out all the same.
        if (buffer) buffer->Release();
        return false;
    }
    field = buffer;
    return true;
}

// Writes a texture coordinate pair into vertex `index` of a buffer locked whole.
void WriteTexCoord(GFXVertexBuffer* buffer, u32 index, const float uv[2]) {
    u8* vertex = buffer->GetLockPointer() + size_t(index) * buffer->GetStride();
    std::memcpy(vertex + buffer->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0), uv, 2 * sizeof(float));
}

}  // namespace

// ---------------------------------------------------------------------------
// Textures and materials

bool GFXDevice::CreateDummyTexture() {
    DropReference(pDummyTexture);
    pDummyTexture = CreateTexture(kDummyTextureSide, nullptr);
    return pDummyTexture != nullptr;
}

bool GFXDevice::CreateNoiseTexture() {
    DropReference(pNoiseTexture);
    u8 texels[kNoiseTextureSide * kNoiseTextureSide * kTexelSize];
    // One random direction per texel, twice: in red and green, and again in blue and alpha.
    for (u32 i = 0; i < sizeof(texels); i += kTexelSize) {
        const float angle = Math::Rand() * kTwoPi;
        const u8 c = u8(s32(std::cos(angle) * kNoiseScale + kNoiseScale));
        const u8 s = u8(s32(std::sin(angle) * kNoiseScale + kNoiseScale));
        texels[i + 0] = c;
        texels[i + 1] = s;
        texels[i + 2] = c;
        texels[i + 3] = s;
    }
    pNoiseTexture = CreateTexture(kNoiseTextureSide, texels);
    return pNoiseTexture != nullptr;
}

bool GFXDevice::CreateDummyMaterial() {
    DropReference(pDummyMaterial);
    pDummyMaterial = static_cast<GFXMaterial*>(CreateTemporary(Resource::kTypeMaterial));
    return pDummyMaterial != nullptr;
}

bool GFXDevice::CreateProjectorMaterial() {
    ReleaseProjectorMaterial();
    // The projection pass picks the white band for blend modes 0 to 2 and the grey one for mode 3.
    u8 texels[kDepthBandSide * kDepthBandSide * kTexelSize];
    FillDepthBand(texels, kWhiteBand);
    apProjectorResources[kProjectorDepthBand] = CreateTexture(kDepthBandSide, texels);
    FillDepthBand(texels, kGreyBand);
    apProjectorResources[kProjectorGreyDepthBand] = CreateTexture(kDepthBandSide, texels);

    GFXMaterial* material = static_cast<GFXMaterial*>(CreateTemporary(Resource::kTypeMaterial));
    apProjectorResources[kProjectorMaterial] = material;
    bool modifiersMade = false;
    if (material) {
        material->SetEmissiveColor(kProjectorEmissive);
        material->SetAmbientColor(0);
        material->SetDiffuseColor(0);
        material->SetSpecularColor(0);
        material->SetUseDepthWrite(false);
        material->SetTextureEffectType(kProjectorEffectType);
        material->SetTextureAddressingMode(kProjectorAddressing);
        material->SetTextureFilteringMode(kProjectorFiltering);
        bool baseMade = material->CreateBaseMapModifier();
        if (baseMade) {
            GFXMaterial::TextureMappingModifier modifier = *material->GetBaseMapModifier();
            modifier.iMappingType = kProjectorBaseMapping;
            baseMade = material->SetBaseMapModifier(modifier);
        }
        bool effectMade = material->CreateEffectMapModifier();
        if (effectMade) {
            GFXMaterial::TextureMappingModifier modifier = *material->GetEffectMapModifier();
            modifier.iMappingType = kProjectorEffectMapping;
            effectMade = material->SetEffectMapModifier(modifier);
        }
        modifiersMade = baseMade && effectMade;
    }
    // A projection without its bands or its mapping would draw wrongly: every part must be there.
    return modifiersMade && apProjectorResources[kProjectorDepthBand] && apProjectorResources[kProjectorGreyDepthBand];
}

void GFXDevice::ReleaseDummyTexture() { DropReference(pDummyTexture); }

void GFXDevice::ReleaseDummyMaterial() { DropReference(pDummyMaterial); }

void GFXDevice::ReleaseNoiseTexture() { DropReference(pNoiseTexture); }

void GFXDevice::ReleaseProjectorMaterial() {
    for (u32 i = 0; i < kProjectorResourceCount; ++i) DropReference(apProjectorResources[i]);
}

// ---------------------------------------------------------------------------
// Vertex buffers

bool GFXDevice::Create2DQuadBuffer() {
    if (!CreateVertexBuffer(p2DQuadBuffer, GFXVertexBuffer::kVertexFormatPT0, GFXVertexBuffer::kUsageStatic,
                            kQuadVertexCount))
        return false;
    // An unfilled quad would draw nothing: a refused lock fails the creation.
    if (!p2DQuadBuffer->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) return false;
    const u8 positionOffset = p2DQuadBuffer->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    for (u32 i = 0; i < kQuadVertexCount; ++i) {
        const float position[3] = {kQuadCorners[i][0], kQuadCorners[i][1], 0.0f};
        u8* vertex = p2DQuadBuffer->GetLockPointer() + size_t(i) * p2DQuadBuffer->GetStride();
        std::memcpy(vertex + positionOffset, position, sizeof(position));
        WriteTexCoord(p2DQuadBuffer, i, kQuadCorners[i]);
    }
    p2DQuadBuffer->Unlock();
    return true;
}

bool GFXDevice::Create2DRenderingBuffer(u32 vertexCount) {
    return CreateVertexBuffer(p2DRenderingBuffer, GFXVertexBuffer::kVertexFormatPT0, GFXVertexBuffer::kUsageDynamic,
                              vertexCount);
}

bool GFXDevice::CreateSkinningBuffer(u32 vertexCount) {
    return CreateVertexBuffer(pSkinningBuffer, GFXVertexBuffer::kVertexFormatPNCT0T1, GFXVertexBuffer::kUsageDynamic,
                              vertexCount);
}

bool GFXDevice::CreateParticleBuffer(u32 vertexCount) { return CreateQuadBuffer(pParticleBuffer, vertexCount); }

bool GFXDevice::CreateTrailBuffer(u32 vertexCount) {
    return CreateVertexBuffer(pTrailBuffer, GFXVertexBuffer::kVertexFormatPCT0, GFXVertexBuffer::kUsageDynamic,
                              vertexCount);
}

bool GFXDevice::CreateGrassBuffer(u32 vertexCount) { return CreateQuadBuffer(pGrassBuffer, vertexCount); }

bool GFXDevice::CreateCurveBuffer(u32 vertexCount) {
    return CreateVertexBuffer(pCurveBuffer, GFXVertexBuffer::kVertexFormatPC, GFXVertexBuffer::kUsageDynamic,
                              vertexCount);
}

// Particles and grass write only positions and colours each frame: the corner coordinates of every whole quad
// are written once here. Vertices past the last whole quad are left as they are.
bool GFXDevice::CreateQuadBuffer(GFXVertexBuffer*& field, u32 vertexCount) {
    if (!CreateVertexBuffer(field, GFXVertexBuffer::kVertexFormatPCT0, GFXVertexBuffer::kUsageDynamic, vertexCount))
        return false;
    GFXVertexBuffer* buffer = field;
    const u32 groupSize = oCaps.bQuadPrimitives ? kVerticesPerQuad : kVerticesPerTrianglePair;
    const u32 groups = buffer->GetVertexCount() / groupSize;
    if (groups == 0) return true;
    if (!buffer->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) return false;
    for (u32 group = 0; group < groups; ++group)
        for (u32 corner = 0; corner < groupSize; ++corner)
            WriteTexCoord(buffer, group * groupSize + corner, kQuadTexCoords[corner]);
    buffer->Unlock();
    return true;
}

bool GFXDevice::CheckSkinningBuffer(u32 vertexCount) {
    if (pSkinningBuffer && vertexCount < pSkinningBuffer->GetVertexCount()) return true;
    return CreateSkinningBuffer(vertexCount);
}

void GFXDevice::Destroy2DRenderingBuffer() { DropReference(p2DRenderingBuffer); }

void GFXDevice::Destroy2DQuadBuffer() { DropReference(p2DQuadBuffer); }

void GFXDevice::DestroySkinningBuffer() { DropReference(pSkinningBuffer); }

void GFXDevice::DestroyParticleBuffer() { DropReference(pParticleBuffer); }

void GFXDevice::DestroyTrailBuffer() { DropReference(pTrailBuffer); }

void GFXDevice::DestroyGrassBuffer() { DropReference(pGrassBuffer); }

void GFXDevice::DestroyCurveBuffer() { DropReference(pCurveBuffer); }

// ---------------------------------------------------------------------------
// All of them

bool GFXDevice::CreateBuiltInResources() {
    const bool created = CreateNoiseTexture() && CreateDummyTexture() && CreateDummyMaterial() &&
                         CreateProjectorMaterial() && Create2DQuadBuffer() &&
                         Create2DRenderingBuffer(k2DRenderingVertexCount) &&
                         CreateSkinningBuffer(kSkinningVertexCount) && CreateParticleBuffer(kParticleVertexCount) &&
                         CreateTrailBuffer(kTrailVertexCount) && CreateGrassBuffer(kGrassVertexCount) &&
                         CreateCurveBuffer(kCurveVertexCount);
    // Drawing code finds these without looking: a device missing one of them must not count as initialised.
    if (!created) ReleaseBuiltInResources();
    return created;
}

void GFXDevice::ReleaseBuiltInResources() {
    ReleaseDummyTexture();
    ReleaseDummyMaterial();
    ReleaseProjectorMaterial();
    ReleaseNoiseTexture();
    Destroy2DRenderingBuffer();
    Destroy2DQuadBuffer();
    DestroySkinningBuffer();
    DestroyParticleBuffer();
    DestroyTrailBuffer();
    DestroyGrassBuffer();
    DestroyCurveBuffer();
}

}  // namespace EngineCore
}  // namespace Veltane
