/*
 * Keeps a camera's target textures at a size derived from the frame buffer. Construction and
 * reloading leave an empty colour texture, and loading reads just the option flags and desired
 * size, so pixels are allocated only when AdjustSizeToFrameBuffer runs. That call recreates the
 * colour texture when its size differs from the wanted one and adds a depth texture where the
 * device offers framebuffer objects. The resource factory supplies both as temporary resources.
 */
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The largest power of two not above the side; 0 gives 1.
u16 PowerOfTwoBelow(u16 side) {
    // Comparing with half the side keeps the doubled value within 16 bits: 65535 ends at 32768,
    // and 720 ends at 512 because 512 is above 360.
    u16 power = 1;
    while (power <= side / 2) power = u16(power * 2);
    return power;
}

bool DeviceHasFramebufferObjects() {
    const GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    return device && device->oCaps.bFramebufferObjects;
}

GFXTexture* NewTemporaryTexture(ResourceFactory* factory) {
    return factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(Resource::kTypeTexture)) : nullptr;
}

// Takes the pointer by reference so that the caller's own member becomes null and a later call
// cannot release the same texture twice.
template <class T>
void ReleaseAndClear(T*& resource) {
    if (resource) resource->Release();
    resource = nullptr;
}

}  // namespace

GFXRenderMap::GFXRenderMap()
    : Resource(kTypeRenderMap), iRenderMapFlags(0), iDesiredWidth(kDefaultDesiredSide),
      iDesiredHeight(kDefaultDesiredSide), pColorTexture(nullptr), pDepthTexture(nullptr) {
    SetFlags(kFlagCanBeSaved);
    // The texture stays empty until the renderer sizes it to the frame buffer.
    pColorTexture = NewTemporaryTexture(GetFactory());
}

GFXRenderMap::~GFXRenderMap() {
    ReleaseAndClear(pColorTexture);
    ReleaseAndClear(pDepthTexture);
}

bool GFXRenderMap::SearchReferencedResources(Type, Array<ResourceRef, 0>&, bool, bool) const { return false; }

bool GFXRenderMap::Load() {
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    const bool loaded = LoadContent(file);
    file.Close();
    ClearFlags(kFlagModified);
    return loaded;
}

bool GFXRenderMap::Reload() {
    ReleaseAndClear(pColorTexture);
    ReleaseAndClear(pDepthTexture);
    // An empty colour texture, as a new map has: cameras and reflectors draw only into a map that has one, and
    // its empty size never matches, so the next adjustment makes both textures again.
    pColorTexture = NewTemporaryTexture(GetFactory());
    return Load();
}

bool GFXRenderMap::LoadContent(File& file) {
    u32 flags = 0;
    u16 width = 0, height = 0;
    // The 8-byte body must be read in the order SaveContent writes it. Locals receive it so that
    // the members change only after the read error check.
    file >> flags >> width >> height;
    if (file.HasReadError()) {
        Log::ErrorF(kLogCategoryLoadSave, "Render map '%s' is damaged: its file is cut short", GetName().CStr());
        return false;
    }
    iRenderMapFlags = flags;
    iDesiredWidth = width;
    iDesiredHeight = height;
    return true;
}

bool GFXRenderMap::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    SaveContent(file);
    return CloseSavedFile(file, true, "render map");
}

void GFXRenderMap::SaveContent(File& file) const { file << iRenderMapFlags << iDesiredWidth << iDesiredHeight; }

bool GFXRenderMap::AdjustSizeToFrameBuffer(u16 width, u16 height) {
    if (!pColorTexture) pColorTexture = NewTemporaryTexture(GetFactory());
    if (!pColorTexture) return false;
    // A 1280x720 frame buffer with a desired 256x256 gives 1024 and 512, then 256 for both. The
    // desired size itself is not rounded: 1024x1024 with a desired 300x300 gives 300.
    u16 sideX = PowerOfTwoBelow(width);
    u16 sideY = PowerOfTwoBelow(height);
    if (sideX > iDesiredWidth) sideX = iDesiredWidth;
    if (sideY > iDesiredHeight) sideY = iDesiredHeight;
    const u16 side = sideX < sideY ? sideX : sideY;
    // Rounding yields at least 1, so a zero side comes only from a desired width or height of 0.
    if (side == 0) return false;
    if (pColorTexture->GetWidth() == side && pColorTexture->GetHeight() == side) return true;
    if (!pColorTexture->CreateColor32(side, side, GFXTexture::kUsageRenderTarget, 0, nullptr,
                                      GFXTexture::kFormatRGBA, false))
        return false;
    Log::MessageF(kLogCategoryRendering, "Resized RenderMap : %dx%d (desired : %dx%d)", side, side, iDesiredWidth,
                  iDesiredHeight);
    if (!DeviceHasFramebufferObjects()) return true;
    if (!pDepthTexture) pDepthTexture = NewTemporaryTexture(GetFactory());
    // Depth is optional: when it cannot be made, the map keeps its colour texture alone and the
    // call still succeeds. The size test above then prevents another try until the side changes.
    if (pDepthTexture && !pDepthTexture->CreateDepth24(side, side, GFXTexture::kUsageRenderBuffer, 0))
        ReleaseAndClear(pDepthTexture);
    return true;
}

bool GFXRenderMap::Create(GFXRenderMap*& resource) {
    resource = new GFXRenderMap;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate render map.");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
