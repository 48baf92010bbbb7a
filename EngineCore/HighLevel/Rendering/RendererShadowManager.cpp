// The shadow manager's settings, its choice of method and mode, the depth
// maps and soft-shadow textures it keeps, and the per-draw dispatch.
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cfloat>

namespace Veltane {
namespace EngineCore {

namespace {

// SetShadowMapSize raises smaller requests to this, so a request is never zero. The upper limit
// depends on the method and is applied later, in SetupBestShadowingMethod.
const u16 kMinMapSize = 128;
const u16 kDefaultMapSize = 512;
const u8 kDefaultCascadeCount = 4;
const u8 kDefaultPCFSamples = 4;
// Cascaded maps are never wider than this.
const u16 kMaxCascadedMapSize = 1024;
const float kDefaultMaxDistance = 1000.0f;
const float kDefaultFadeDistance = 700.0f;
const float kDefaultCasterMinScreenSize = 0.03f;
const u32 kClipPolygonReserve = 32;
// The soft-shadow textures start this small; the receivers pass sizes them to half the window.
const u16 kSoftStartSize = 64;
const GFXColor kOpaqueBlack = 0x000000FFu;
const GFXColor kDepthBorder = 0xFF000000u;
const GFXColor kCasterBoxColor = 0xFFFFFF40u;
const GFXColor kLightFrustumColor = 0xFFFFFFFFu;
// A device needs more texture units than this for cascades.
const u32 kMinCascadeTextureUnits = 3;

const char* const kSwitchToTSM = "Switching to TSM shadows";
const char* const kSwitchToCSM = "Switching to CSM shadows";
const char* const kSwitchToHard = "Switching to hard shadows";
const char* const kSwitchToSoft = "Switching to soft shadows";

// Takes the pointer by reference so that the owner's slot is null afterwards. An empty slot is
// accepted, which lets every destroy path run twice without a second release.
void ReleaseTexture(GFXTexture*& texture) {
    if (!texture) return;
    texture->Release();
    texture = nullptr;
}

// A texture made through `make`, or null when it cannot be made.
template <class Make>
GFXTexture* MakeTexture(Make make) {
    // Creation has two steps: an empty texture object, then the storage that `make` gives it. When
    // the second step fails the object is released here, so callers see either a usable texture or
    // null.
    GFXTexture* texture = nullptr;
    if (!GFXTexture::CreateEmpty(texture)) return nullptr;
    if (make(*texture)) return texture;
    texture->Release();
    return nullptr;
}

// Folds a null renderer and a renderer without a device into one null, so callers need a single
// test.
GFXDevice* DeviceOf(const Renderer* renderer) { return renderer ? renderer->pGFXDevice : nullptr; }

}  // namespace

// Gives each split neutral values, so that code reading a split before it has been computed finds
// identity matrices, valid planes and null textures.
RendererShadowManager::LightData::LightData()
    : fRangeNear(0.0f), fRangeFar(0.0f), iSplitCount(0), iShownReceiverInfoCount(0) {
    // Halves each coordinate and then adds a half, which moves the range -1..1 to 0..1: -1 gives
    // -0.5 + 0.5 = 0, and 1 gives 0.5 + 0.5 = 1. The offsets sit in elements 12 to 14, where this
    // matrix layout keeps its translation.
    Matrix44 bias = Matrix44::Identity();
    bias.m[0] = bias.m[5] = bias.m[10] = 0.5f;
    bias.m[12] = bias.m[13] = bias.m[14] = 0.5f;
    const Plane upward(0.0f, 1.0f, 0.0f, 0.0f);
    for (u32 s = 0; s < kMaxSplits; ++s) {
        aDepthTextures[s] = nullptr;
        aLightViewMatrices[s] = aLightProjMatrices[s] = aShadowMatrices[s] = aTrapezoidMatrices[s] =
            Matrix44::Identity();
        aBiasMatrices[s] = bias;
        for (u32 p = 0; p < 6; ++p) aLightFrustums[s].aPlanes[p] = aSplitViewFrustums[s].aPlanes[p] = upward;
        // Corner points a degenerate plane cannot give keep their last value: they start at the origin.
        for (u32 i = 0; i < 8; ++i) aSplitFrustumPoints[s][i] = Vector3();
        aSplitViewBoxes[s] = Box();
        // The largest float stands for a split distance not yet set: no finite depth lies beyond
        // it.
        afSplitDistances[s] = FLT_MAX;
    }
    for (u32 p = 0; p < 6; ++p) oRangeViewFrustum.aPlanes[p] = upward;
}

// The light data owns one reference to each depth texture; slots already emptied by
// DestroyShadowBuffers are skipped.
RendererShadowManager::LightData::~LightData() {
    for (u32 s = 0; s < kMaxSplits; ++s) ReleaseTexture(aDepthTextures[s]);
}

// The active flags are starting points, not findings: cascades start off and soft shadows on, and
// the first SetupBestShadowingMethod corrects them against the device. No texture is made here,
// because there is no renderer yet.
RendererShadowManager::RendererShadowManager()
    : pRenderer(nullptr),
      pCasterMaterial(nullptr),
      pSoftShadowTexture(nullptr),
      pSoftShadowBlurTexture(nullptr),
      pSoftShadowDepthTexture(nullptr),
      pCamera(nullptr),
      fShadowMaxDistance(kDefaultMaxDistance),
      fShadowFadeDistance(kDefaultFadeDistance),
      fCasterMinScreenSize(kDefaultCasterMinScreenSize),
      bShadowsEnabled(1),
      bCascadedSupported(0),
      bSoftSupported(0),
      bCascadedEnabled(1),
      bSoftEnabled(1),
      bTrapezoidal(0),
      bCascadedActive(0),
      bRenderToTexture(0),
      bSoftActive(1),
      bFixedResolution(0),
      iCascadeCount(kDefaultCascadeCount),
      iPCFSampleCount(kDefaultPCFSamples),
      iMapSize(kDefaultMapSize),
      iRequestedMapSize(kDefaultMapSize),
      iRequestedCascadeCount(kDefaultCascadeCount),
      bDebugDraw(0),
      bSetUp(false) {
    aLightData.Grow(kMaxSplits);
    // One light entry always exists from here on. Draw reads entry 0 without checking the count,
    // and the buffer functions work on light 0.
    aLightData.AddEmpty(1, true);
    aClipPolygon.Grow(kClipPolygonReserve);
    aClippedPolygon.Grow(kClipPolygonReserve);
}

RendererShadowManager::~RendererShadowManager() {
    DestroyShadowCasterMaterial();
    DestroyShadowBuffers();
    DestroySoftShadowTextures();
}

// Setting null keeps the caster material, and a later renderer reuses it, since
// CreateShadowCasterMaterial returns at once when there is one.
void RendererShadowManager::SetRenderer(Renderer* renderer) {
    if (renderer == pRenderer) return;
    pRenderer = renderer;
    if (renderer) CreateShadowCasterMaterial();
}

bool RendererShadowManager::CreateShadowCasterMaterial() {
    if (pCasterMaterial) return true;
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    pCasterMaterial =
        factory ? static_cast<GFXMaterial*>(factory->CreateTemporaryResource(Resource::kTypeMaterial)) : nullptr;
    if (!pCasterMaterial) return false;
    pCasterMaterial->SetEmissiveColor(kOpaqueBlack);
    pCasterMaterial->SetAmbientColor(kOpaqueBlack);
    pCasterMaterial->SetDiffuseColor(kOpaqueBlack);
    pCasterMaterial->SetSpecularColor(kOpaqueBlack);
    pCasterMaterial->SetUseDepthWrite(true);
    pCasterMaterial->SetOpacity(255);
    return true;
}

void RendererShadowManager::DestroyShadowCasterMaterial() {
    if (!pCasterMaterial) return;
    pCasterMaterial->Release();
    pCasterMaterial = nullptr;
}

// Only the request is stored. The maps are rebuilt by the next SetupBestShadowingMethod, so this
// may be called at any point between draws. A size of 100 is stored as 128.
void RendererShadowManager::SetShadowMapSize(u16 size) { iRequestedMapSize = size < kMinMapSize ? kMinMapSize : size; }

void RendererShadowManager::SetShadowCascadeCount(u16 count) {
    // The limit is tested before the cast to u8: a count of 256 cast first would wrap to 0 and
    // leave no cascade at all.
    iRequestedCascadeCount = count == 0 ? 1 : count > kMaxSplits ? u8(kMaxSplits) : u8(count);
}

// Rounds down to a supported count: 7 gives 4, and 3 gives 0. It takes effect directly, without a
// request field, because no texture depends on it.
void RendererShadowManager::SetShadowPCFSampleCount(u16 count) {
    iPCFSampleCount = count >= 8 ? 8 : count >= 4 ? 4 : 0;
}

// Clears both support flags when there is no initialised device. The false result stops
// SetupBestShadowingMethod before it switches or rebuilds anything.
bool RendererShadowManager::CheckCapabilities() {
    GFXDevice* device = DeviceOf(pRenderer);
    if (!device || !device->IsInitialized()) {
        bCascadedSupported = bSoftSupported = 0;
        return false;
    }
    const GFXDevice::Caps& caps = device->oCaps;
    // The unit test is strict: a device with exactly three texture units is refused, one with four
    // passes.
    bCascadedSupported = caps.iMaxTextureUnits > kMinCascadeTextureUnits && caps.bFramebufferObjects &&
                         caps.bShadowComparison && caps.bVertexPrograms && caps.bFragmentPrograms;
    bSoftSupported = caps.bFramebufferObjects && caps.bTextureRectangle && caps.bShadowComparison;
    return true;
}

// Compares what is active with what is supported and enabled, and notes the differences in two
// flags. The rebuilds come last, so several settings changed together cost one rebuild of the
// depth maps and one of the soft textures. With nothing changed, the call leaves the textures
// alone.
bool RendererShadowManager::SetupBestShadowingMethod() {
    if (!CheckCapabilities()) return false;
    // The first set-up builds what the current method and mode need, even when neither switches: otherwise a
    // device without cascades would have no map until a setting changed.
    bool buffersChanged = !bSetUp;
    bool softChanged = !bSetUp;
    // Set only after the capability check has passed and both flags have read it, so a call made
    // before the device is ready does not use up the first set-up.
    bSetUp = true;
    const bool cascadedWanted = bCascadedSupported && bCascadedEnabled;
    if (bCascadedActive && !cascadedWanted) {
        Log::MessageF(kLogCategoryRendering, "%s", kSwitchToTSM);
        bTrapezoidal = 1;
        iMapSize = 0;
        bCascadedActive = 0;
        buffersChanged = true;
    } else if (!bCascadedActive && cascadedWanted) {
        Log::MessageF(kLogCategoryRendering, "%s", kSwitchToCSM);
        // Zero never equals a request, so the size step below must run again under the new
        // method's limit. Without it, a 2048 map matching a 2048 request would skip that step and
        // the cascades would exceed 1024.
        iMapSize = 0;
        bCascadedActive = 1;
        bTrapezoidal = 0;
        buffersChanged = true;
    }

    const bool softWanted = bSoftSupported && bSoftEnabled;
    if (bSoftActive && !softWanted) {
        Log::MessageF(kLogCategoryRendering, "%s", kSwitchToHard);
        bSoftActive = 0;
        softChanged = true;
    } else if (!bSoftActive && softWanted) {
        Log::MessageF(kLogCategoryRendering, "%s", kSwitchToSoft);
        bSoftActive = 1;
        softChanged = true;
    }

    // A clamped size differs from its request on every call, and must not rebuild each time. With
    // cascades and a request of 2048, the first pass sets 1024 and rebuilds; on the next, the
    // limit already equals iMapSize and nothing happens.
    if (iMapSize != iRequestedMapSize) {
        const u32 limit = bCascadedActive ? kMaxCascadedMapSize : DeviceOf(pRenderer)->oCaps.iMaxTextureSize;
        if (limit > iRequestedMapSize) {
            iMapSize = iRequestedMapSize;
            buffersChanged = true;
        } else if (limit != iMapSize) {
            // The device limit is wider than u16: 65536 would be cut to 0, so it is held at 65535.
            iMapSize = u16(limit > 0xFFFFu ? 0xFFFFu : limit);
            buffersChanged = true;
        }
    }
    if (iCascadeCount != iRequestedCascadeCount) {
        iCascadeCount = iRequestedCascadeCount;
        buffersChanged = true;
    }
    // Runs after the method, size and count are settled, because CreateShadowBuffers reads all
    // three.
    if (buffersChanged) SetupShadowBuffers();
    if (softChanged) SetupSoftShadowTextures();
    return true;
}

bool RendererShadowManager::CreateShadowBuffer(u8 light, u8 split) {
    GFXDevice* device = DeviceOf(pRenderer);
    if (!device || !device->oCaps.bFramebufferObjects || !device->oCaps.bShadowComparison) return false;
    if (light >= aLightData.GetCount() || split >= kMaxSplits) return false;
    // A reference into the light data, so the release and the new texture both act on the stored
    // slot. If creation fails the slot stays null, which Draw checks for split 0.
    GFXTexture*& slot = aLightData[light].aDepthTextures[split];
    ReleaseTexture(slot);
    const u16 size = iMapSize;
    slot = MakeTexture([size](GFXTexture& t) {
        return t.CreateDepth16(size, size, GFXTexture::kUsageRenderTarget, kDepthBorder);
    });
    if (slot) Log::MessageF(kLogCategoryRendering, "Created Depth Shadow Texture : %dx%d", int(size), int(size));
    return slot != nullptr;
}

void RendererShadowManager::DestroyShadowBuffer(u8 light, u8 split) {
    if (light < aLightData.GetCount() && split < kMaxSplits) ReleaseTexture(aLightData[light].aDepthTextures[split]);
}

void RendererShadowManager::DestroyShadowBuffers() {
    // Goes through every possible split rather than iCascadeCount, which already holds the new
    // count during a rebuild: going from 4 cascades to 2 would otherwise leave splits 2 and 3
    // holding their textures.
    for (u8 s = 0; s < kMaxSplits; ++s) DestroyShadowBuffer(0, s);
}

bool RendererShadowManager::CreateShadowBuffers() {
    // The trapezoidal method uses a single map, in split 0.
    if (!bCascadedActive) return CreateShadowBuffer(0, 0);
    for (u8 s = 0; s < iCascadeCount; ++s) {
        if (CreateShadowBuffer(0, s)) continue;
        // Without every cascade the method is dropped; the next set-up switches back and tries again.
        DestroyShadowBuffers();
        bCascadedActive = 0;
        return false;
    }
    return true;
}

bool RendererShadowManager::SetupShadowBuffers() {
    DestroyShadowBuffers();
    return CreateShadowBuffers();
}

bool RendererShadowManager::CreateSoftShadowTextures() {
    if (!bSoftActive) return false;
    GFXDevice* device = DeviceOf(pRenderer);
    if (!device || !device->oCaps.bFramebufferObjects || !device->oCaps.bShadowComparison) return true;
    DestroySoftShadowTextures();
    return MakeSoftShadowTextures(kSoftStartSize, kSoftStartSize);
}

// Resizes the textures to half the window, and only once all three exist. The size of the first
// stands for the others, since they are made together. Halving drops the remainder, so windows
// 1280 and 1281 wide both give 640 and cause no rebuild.
bool RendererShadowManager::AdjustSoftShadowTextureSize() {
    if (!pSoftShadowTexture || !pSoftShadowBlurTexture || !pSoftShadowDepthTexture) return false;
    GFXDevice* device = DeviceOf(pRenderer);
    GFXRenderTarget* window = nullptr;
    if (!device || !device->GetDefaultRenderTarget(&window) || !window) return false;
    const u16 width = u16(window->GetWidth() / 2), height = u16(window->GetHeight() / 2);
    if (pSoftShadowTexture->GetWidth() == width && pSoftShadowTexture->GetHeight() == height) return true;
    DestroySoftShadowTextures();
    return MakeSoftShadowTextures(width, height);
}

// Overwrites the three pointers without releasing them, so callers destroy the old textures first.
// When one cannot be made, the others stay held until DestroySoftShadowTextures.
bool RendererShadowManager::MakeSoftShadowTextures(u16 width, u16 height) {
    auto colour = [width, height](GFXTexture& t) {
        return t.CreateColor32(width, height, GFXTexture::kUsageRenderTarget, 0, nullptr, 0, false);
    };
    pSoftShadowTexture = MakeTexture(colour);
    pSoftShadowBlurTexture = MakeTexture(colour);
    pSoftShadowDepthTexture = MakeTexture([width, height](GFXTexture& t) {
        return t.CreateDepth24(width, height, GFXTexture::kUsageRenderBuffer, 0);
    });
    if (!pSoftShadowTexture || !pSoftShadowBlurTexture || !pSoftShadowDepthTexture) return false;
    Log::MessageF(kLogCategoryRendering, "Created Soft Shadow Textures : %dx%d", int(width), int(height));
    return true;
}

bool RendererShadowManager::SetupSoftShadowTextures() {
    if (!bSoftActive) {
        DestroySoftShadowTextures();
        return true;
    }
    // A partial set does not count as present: it goes on to CreateSoftShadowTextures, which
    // releases what is left before making all three.
    if (pSoftShadowTexture && pSoftShadowBlurTexture && pSoftShadowDepthTexture) return true;
    return CreateSoftShadowTextures();
}

void RendererShadowManager::DestroySoftShadowTextures() {
    ReleaseTexture(pSoftShadowTexture);
    ReleaseTexture(pSoftShadowBlurTexture);
    ReleaseTexture(pSoftShadowDepthTexture);
}

// Must come before Draw: this is where changed settings take effect and the depth maps are made.
// The method is chosen first, because that choice decides which of the two prepare functions runs.
bool RendererShadowManager::PrepareDraw(Object* camera) {
    GFXDevice* device = DeviceOf(pRenderer);
    if (!bShadowsEnabled || !device || !device->oCaps.bHardwareRendering) return false;
    pCamera = camera;
    if (!SetupBestShadowingMethod()) return false;
    return bCascadedActive ? CSM_PrepareDraw() : TSM_PrepareDraw();
}

// Uses the method and maps as PrepareDraw left them and does not look at the settings again, apart
// from the on/off switch. Without a first depth map there is nothing to draw with.
bool RendererShadowManager::Draw(Object* camera) {
    GFXDevice* device = DeviceOf(pRenderer);
    if (!bShadowsEnabled || !device || !device->oCaps.bHardwareRendering || !aLightData[0].aDepthTextures[0])
        return false;
    pCamera = camera;
    return bCascadedActive ? CSM_Draw() : TSM_Draw();
}

void RendererShadowManager::DebugDrawShadowCastersBoundingBox() {
    RendererEditionManager* edition = pRenderer ? pRenderer->pEditionManager : nullptr;
    if (edition) edition->QueryDraw3DAABox(oShadowCastersBox.min, oShadowCastersBox.max, kCasterBoxColor);
}

void RendererShadowManager::DebugDrawLightFrustum(u8 light, u8 split) {
    RendererEditionManager* edition = pRenderer ? pRenderer->pEditionManager : nullptr;
    if (!edition || light >= aLightData.GetCount() || split >= kMaxSplits) return;
    const LightData& data = aLightData[light];
    // Projection times view takes world space to the light's clip space, so the inverse brings
    // clip corners back to the world. A matrix that cannot be inverted draws nothing.
    Matrix44 inverse = data.aLightProjMatrices[split] * data.aLightViewMatrices[split];
    if (!inverse.Invert()) return;
    Vector3 corners[8];
    // Each bit of the index picks one side of an axis: corner 5, binary 101, is x = 1, y = -1, z =
    // 1. Depth runs from 0 to 1 here, while x and y run from -1 to 1. Below, an edge is drawn only
    // from the corner whose bit is clear, so 0 to 1 is drawn once and not again from 1.
    for (u32 i = 0; i < 8; ++i)
        corners[i] = inverse.TransformVector44(
            Vector3((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : 0.0f));
    // The twelve edges: corners that differ in one bit.
    for (u32 i = 0; i < 8; ++i)
        for (u32 bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit)) edition->QueryDraw3DLine(corners[i], corners[i | bit], kLightFrustumColor);
}

}  // namespace EngineCore
}  // namespace Veltane
