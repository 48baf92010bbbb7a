#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

const u8 kCategoryTextures = 23;
const char* const kSourcePath = "EngineCore/LowLevel/Graphics/GFXTexture";
const u8 kFillByte = 0xFF;
const u32 kExtensionLength = 3;

GFXDevice* GetDevice() { return Kernel::GetInstance()->pGFXDevice; }

bool IsPowerOfTwoSide(u32 side) { return side != 0 && (side & (side - 1)) == 0; }

// A full chain on the device: a side that is not a power of two counts as 1.
u8 FullChainLevelCount(u16 width, u16 height) {
    return u8(ImageUtils::GetMipLevelCount(IsPowerOfTwoSide(width) ? width : 1, IsPowerOfTwoSide(height) ? height : 1));
}

// Bytes a texel takes in the buffers that conversions fill.
u32 ConversionTexelBytes(u32 format) {
    switch (format) {
        case GFXTexture::kFormatRGB:
        case GFXTexture::kFormatBGR:
        case GFXTexture::kFormatDepth24:
            return 3;
        case GFXTexture::kFormatDepth32:
        case GFXTexture::kFormatOther32:
            return 4;
        case GFXTexture::kFormatDepth16:
        case GFXTexture::kFormatOther16:
            return 2;
        default:
            return format >= GFXTexture::kFormatRGBA && format <= GFXTexture::kFormatLastLayout ? 4 : 0;
    }
}

// Bytes a texel takes while the mip chain is built: a block-compressed format whose pixels arrive
// uncompressed is mipped in their layout (DXT1 from RGB, DXT3 and DXT5 from RGBA).
u32 MipTexelBytes(u32 format) {
    switch (format) {
        case GFXTexture::kFormatRGB:
        case GFXTexture::kFormatBGR:
        case GFXTexture::kFormatDXT1:
        case GFXTexture::kFormatPVRTC2:
        case GFXTexture::kFormatPVRTC4:
            return 3;
        case GFXTexture::kFormatDXT3:
        case GFXTexture::kFormatDXT5:
        case GFXTexture::kFormatPVRTC2Alpha:
        case GFXTexture::kFormatPVRTC4Alpha:
            return 4;
        case GFXTexture::kFormatOther16:
            return 2;
        default:
            return format >= GFXTexture::kFormatRGBA && format <= GFXTexture::kFormatLastLayout ? 4 : 0;
    }
}

// Allocates a texture buffer; null when it does not fit 32 bits or memory is short.
u8* AllocPixels(u64 size) {
    if (size == 0 || size > UINT32_MAX) return nullptr;
    return static_cast<u8*>(Memory::OptimizedMalloc(u32(size), kCategoryTextures, kSourcePath, __LINE__));
}

// The pixels as they go to the device, with the buffer made for them (if any).
struct DevicePixels {
    const u8* pData;    // what the device reads
    u8* pBuffer;        // owned, or null when the caller's pixels go as they are
    u64 iBufferSize;
    u32 iLayout;        // the format the pixels are in
};

void FreeBuffer(DevicePixels& pixels) {
    if (pixels.pBuffer) Memory::OptimizedFree(pixels.pBuffer, u32(pixels.iBufferSize));
    pixels.pBuffer = nullptr;
}

// Copies the pixels into a new buffer in the target layout, with room behind level 0 for a mip chain.
// When the buffer cannot be made or the pair does not convert, the given pixels go as they are.
void ConvertForDevice(u32 format, u32 target, u16 width, u16 height, u32 chainFactor, DevicePixels& pixels) {
    if (target == format) return;
    const u64 size = u64(width) * height * ConversionTexelBytes(target) * chainFactor;
    u8* buffer = AllocPixels(size);
    if (!buffer) return;
    if (!ImageUtils::Convert(width, height, pixels.pData, format, buffer, target)) {
        Memory::OptimizedFree(buffer, u32(size));
        return;
    }
    pixels = {buffer, buffer, size, target};
}

// Decodes level 0 of DXT blocks in software, then brings it into the device's preferred layout. False when
// the decode buffer cannot be made: there would be nothing to show.
bool DecodeForDevice(u32 format, u32 target, u16 width, u16 height, u32 chainFactor, DevicePixels& pixels) {
    const u32 decodedFormat = format == GFXTexture::kFormatDXT1 ? GFXTexture::kFormatRGB : GFXTexture::kFormatRGBA;
    const u32 decodedBytes = ImageUtils::GetBytesPerPixel(decodedFormat);
    const u32 targetBytes = ConversionTexelBytes(target);
    // The decoders write 3 or 4 bytes a texel whatever the target takes.
    const u64 size = u64(width) * height * (decodedBytes > targetBytes ? decodedBytes : targetBytes) * chainFactor;
    u8* buffer = AllocPixels(size);
    if (!buffer) {
        Log::WarningF(kLogCategoryNone, "Could not allocate memory for texture (%dx%d)", width, height);
        return false;
    }
    if (format == GFXTexture::kFormatDXT1) ImageUtils::DecompressDXT1(width, height, pixels.pData, buffer);
    if (format == GFXTexture::kFormatDXT3) ImageUtils::DecompressDXT3(width, height, pixels.pData, buffer);
    if (format == GFXTexture::kFormatDXT5) ImageUtils::DecompressDXT5(width, height, pixels.pData, buffer);
    u32 layout = decodedFormat;
    if (target != decodedFormat && ImageUtils::Convert(width, height, buffer, decodedFormat, buffer, target)) {
        layout = target;
    }
    pixels = {buffer, buffer, size, layout};
    return true;
}

// Builds levels 1 and up behind level 0, each resampled from the one before by halving its sides.
bool BuildMipChain(u16 width, u16 height, u8 levelCount, u32 texelBytes, DevicePixels& pixels) {
    const u64 levelSize = u64(width) * height * texelBytes;
    if (!pixels.pBuffer) {
        // A chain is never larger than twice its first level.
        u8* buffer = AllocPixels(levelSize * 2);
        if (!buffer) {
            Log::WarningF(kLogCategoryNone, "Could not allocate memory for texture (%dx%d)", width, height);
            return false;
        }
        std::memcpy(buffer, pixels.pData, levelSize);
        pixels = {buffer, buffer, levelSize * 2, pixels.iLayout};
    }
    u8* previous = pixels.pBuffer;
    u32 w = width, h = height;
    for (u8 level = 1; level < levelCount; ++level) {
        const u32 nextWidth = w > 1 ? w / 2 : 1;
        const u32 nextHeight = h > 1 ? h / 2 : 1;
        u8* next = previous + u64(w) * h * texelBytes;
        ImageUtils::Resample(w, h, texelBytes, previous, nextWidth, nextHeight, next, 0);
        previous = next;
        w = nextWidth;
        h = nextHeight;
    }
    return true;
}

// Chooses the stored format and brings the pixels into what the device takes: compressed by the driver,
// converted to its preferred layout, or decoded from DXT blocks where it has no block compression.
// False only when decoding was needed and could not be done.
bool FitPixelsToDevice(const GFXDevice& device, bool compressionAllowed, bool rectangle, u16 width, u16 height,
                       u8 levelCount, u32& format, DevicePixels& pixels) {
    const GFXDevice::Caps& caps = device.oCaps;
    const u32 chainFactor = levelCount > 1 ? 2 : 1;
    const u32 given = format;
    if (given == GFXTexture::kFormatRGB || given == GFXTexture::kFormatRGBA) {
        const bool rgb = given == GFXTexture::kFormatRGB;
        if (caps.bTextureCompression && compressionAllowed && !rectangle && device.bCompressTexturesOnUpload) {
            // The driver compresses the pixels as they are.
            format = rgb ? GFXTexture::kFormatDXT1 : GFXTexture::kFormatDXT5;
            return true;
        }
        format = rgb ? caps.iColor24TextureFormat : caps.iColor32TextureFormat;
        ConvertForDevice(given, format, width, height, chainFactor, pixels);
        return true;
    }
    if (caps.bTextureCompression || given < GFXTexture::kFormatDXT1 || given > GFXTexture::kFormatDXT5) return true;
    format = given == GFXTexture::kFormatDXT1 ? caps.iColor24TextureFormat : caps.iColor32TextureFormat;
    return DecodeForDevice(given, format, width, height, chainFactor, pixels);
}

}  // namespace

GFXTexture::GFXTexture()
    : Resource(kTypeTexture),
      iGLName(0),
      iWidth(0),
      iHeight(0),
      eFormat(kFormatNone),
      bRectangle(false),
      iLevelCount(0),
      iUsage(kUsageStatic),
      iUploadBuffer(0),
      pPendingDecoder(nullptr) {}

GFXTexture::~GFXTexture() {
    DropPendingDecoder();
    FreeDeviceData();
}

bool GFXTexture::CreateEmpty(GFXTexture*& resource) {
    resource = new GFXTexture;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate texture.");
    return resource != nullptr;
}

void GFXTexture::ResetFields() {
    eFormat = kFormatNone;
    iLevelCount = 0;
    bRectangle = false;
    iWidth = 0;
    iHeight = 0;
    iGLName = 0;
    iUploadBuffer = 0;
}

void GFXTexture::DropPendingDecoder() {
    // The decoder's destructor waits for its thread before it frees the buffers the thread uses.
    delete pPendingDecoder;
    pPendingDecoder = nullptr;
}

// ---------------------------------------------------------------------------
// Creation from memory

bool GFXTexture::CreateFromMemory(u32 format, u32 usage, u16 width, u16 height, const u8* pixels, u8 levelCount,
                                  bool compressionAllowed, GFXColor borderColor) {
    GFXDevice* device = GetDevice();
    if (!device || !device->IsInitialized()) {
        Log::Warning(kLogCategoryNone, "Graphic device not initialized");
        return false;
    }
    // Made again in place (a render map's resize does it): the old device texture goes first, or its name,
    // its registry entry and its memory would outlive the texture.
    FreeDeviceData();
    ResetAfterRefusal();
    const GFXDevice::Caps& caps = device->oCaps;

    // Size rules: rectangles need the device's support and have their own limit.
    const bool powerOfTwo = IsPowerOfTwoSide(width) && IsPowerOfTwoSide(height);
    bRectangle = !powerOfTwo;
    u32 limit = caps.iMaxTextureSize;
    if (!powerOfTwo) {
        if (!caps.bTextureRectangle && !caps.bNonPowerOfTwo) {
            Log::Warning(kLogCategoryNone, "Graphic device does not support non power of two textures");
            return false;
        }
        if (!caps.bNonPowerOfTwo) limit = caps.iMaxTextureRectangleSize;
    }
    if (width > limit || height > limit) return false;

    // Levels: a full chain on request, never more levels than the chain has (the CPU chain and the device
    // both read that many), and a single level where no chain can be built or sampled.
    eFormat = format;
    iUsage = u8(usage);
    iWidth = width;
    iHeight = height;
    const u8 fullChain = FullChainLevelCount(width, height);
    iLevelCount = levelCount == 0 || levelCount > fullChain ? fullChain : levelCount;
    if (!pixels || !powerOfTwo || !caps.bBorderClamp2) iLevelCount = 1;

    DevicePixels devicePixels = {pixels, nullptr, 0, format};
    if (pixels) {
        if (!FitPixelsToDevice(*device, compressionAllowed, bRectangle, iWidth, iHeight, iLevelCount, eFormat,
                               devicePixels)) {
            ResetAfterRefusal();
            return false;
        }
        const u32 mipBytes = MipTexelBytes(eFormat);
        if (iLevelCount > 1 && devicePixels.iLayout < kFormatDXT1 && mipBytes != 0 &&
            !BuildMipChain(iWidth, iHeight, iLevelCount, mipBytes, devicePixels)) {
            return false;
        }
    }

    bool created;
    if (usage == kUsageRenderBuffer) {
        created = device->CreateHardwareRenderBuffer(iGLName, eFormat, iWidth, iHeight);
    } else {
        created = device->CreateHardwareTexture2D(iGLName, eFormat, iWidth, iHeight, iLevelCount, usage,
                                                  devicePixels.pData, devicePixels.iLayout, iUploadBuffer, borderColor);
    }
    FreeBuffer(devicePixels);
    if (!created) {
        ResetAfterRefusal();
        return false;
    }
    Memory::AddDeviceAlloc(kCategoryTextures, ComputeDeviceMemoryUsed());
    return true;
}

void GFXTexture::ResetAfterRefusal() {
    eFormat = kFormatNone;
    iLevelCount = 0;
    iUsage = 0;
    iWidth = 0;
    iHeight = 0;
}

bool GFXTexture::CreateFilled(u32 format, u16 width, u16 height, u32 bytesPerTexel, bool compressionAllowed,
                              GFXColor borderColor) {
    const u64 size = u64(width) * height * bytesPerTexel;
    u8* pixels = AllocPixels(size);
    if (!pixels) return false;
    std::memset(pixels, kFillByte, size);
    const bool created = CreateFromMemory(format, kUsageStatic, width, height, pixels, 1, compressionAllowed,
                                          borderColor);
    Memory::OptimizedFree(pixels, u32(size));
    return created;
}

bool GFXTexture::CreateColor32(u16 width, u16 height, u32 usage, GFXColor borderColor, const u8* pixels,
                               u32 pixelFormat, bool compressionAllowed) {
    if (usage == kUsageStatic) {
        if (pixels) {
            return CreateFromMemory(pixelFormat, kUsageStatic, width, height, pixels, 1, compressionAllowed,
                                    borderColor);
        }
        return CreateFilled(kFormatRGBA, width, height, 4, compressionAllowed, borderColor);
    }
    if (usage != kUsageStreamed && usage != kUsageRenderTarget) return false;
    const GFXDevice* device = GetDevice();
    const u32 format = device ? device->oCaps.iColor32TextureFormat : kFormatRGBA;
    return CreateFromMemory(format, usage, width, height, nullptr, 0, false, borderColor);
}

bool GFXTexture::CreateColor24(u16 width, u16 height, u32 usage, GFXColor borderColor, const u8* pixels,
                               u32 pixelFormat, bool compressionAllowed) {
    if (usage == kUsageStatic) {
        if (pixels) {
            return CreateFromMemory(pixelFormat, kUsageStatic, width, height, pixels, 1, compressionAllowed,
                                    borderColor);
        }
        return CreateFilled(kFormatRGB, width, height, 3, compressionAllowed, borderColor);
    }
    if (usage != kUsageStreamed && usage != kUsageRenderTarget) return false;
    const GFXDevice* device = GetDevice();
    const u32 format = device ? device->oCaps.iColor24TextureFormat : kFormatRGB;
    return CreateFromMemory(format, usage, width, height, nullptr, 0, false, borderColor);
}

bool GFXTexture::CreateDepth(u32 format, u32 bytesPerTexel, u16 width, u16 height, u32 usage, GFXColor borderColor) {
    if (usage == kUsageStatic) return CreateFilled(format, width, height, bytesPerTexel, true, borderColor);
    if (usage > kUsageRenderBuffer) return false;
    return CreateFromMemory(format, usage, width, height, nullptr, 1, true, borderColor);
}

bool GFXTexture::CreateDepth32(u16 width, u16 height, u32 usage, GFXColor borderColor) {
    return CreateDepth(kFormatDepth32, 4, width, height, usage, borderColor);
}

bool GFXTexture::CreateDepth24(u16 width, u16 height, u32 usage, GFXColor borderColor) {
    return CreateDepth(kFormatDepth24, 3, width, height, usage, borderColor);
}

bool GFXTexture::CreateDepth16(u16 width, u16 height, u32 usage, GFXColor borderColor) {
    return CreateDepth(kFormatDepth16, 2, width, height, usage, borderColor);
}

// ---------------------------------------------------------------------------
// Device data

void GFXTexture::UpdateData(const u8* pixels, u16 x, u16 y, u16 width, u16 height) {
    if (eFormat < kFormatRGB || eFormat > kFormatLastLayout) return;
    GFXDevice* device = GetDevice();
    if (!device) return;
    device->UpdateHardwareTexture2D(iGLName, 0, x, y, width ? width : iWidth, height ? height : iHeight, iWidth,
                                    pixels, eFormat, iUploadBuffer);
}

void GFXTexture::FreeDeviceData() {
    if (iGLName == 0) return;
    GFXDevice* device = GetDevice();
    if (device) {
        if (iUsage == kUsageRenderBuffer) {
            device->DestroyHardwareRenderBuffer(iGLName);
        } else {
            device->DestroyHardwareTexture2D(iGLName, iUploadBuffer);
        }
    }
    iGLName = 0;
    iUploadBuffer = 0;
    Memory::RemoveDeviceAlloc(kCategoryTextures, ComputeDeviceMemoryUsed());
}

void GFXTexture::Destroy() {
    DropPendingDecoder();
    FreeDeviceData();
    ResetFields();
}

bool GFXTexture::AllocDeviceData() { return true; }

bool GFXTexture::UpdateDeviceData() { return false; }

u32 GFXTexture::GetTexelSize() const {
    if (eFormat >= kFormatDXT1 && eFormat <= kFormatDXT5) return 0;
    if (eFormat == kFormatOther16) return 0;
    return ConversionTexelBytes(eFormat);
}

u32 GFXTexture::ComputeDeviceMemoryUsed() const {
    const u64 texels = u64(iWidth) * iHeight;
    u64 levelSize;
    if (eFormat == kFormatDXT1) {
        levelSize = texels * 3 / 8;
    } else if (eFormat == kFormatDXT3 || eFormat == kFormatDXT5) {
        levelSize = texels * 3 / 4;
    } else {
        levelSize = texels * (eFormat >= kFormatPVRTC2 ? 0 : ConversionTexelBytes(eFormat));
    }
    u64 total = levelSize;
    for (u32 level = 1; level < iLevelCount; ++level) total += levelSize >> (2 * level);
    total += Resource::ComputeDeviceMemoryUsed();
    return total > UINT32_MAX ? UINT32_MAX : u32(total);
}

u32 GFXTexture::ComputeSystemMemoryUsed() const { return Resource::ComputeSystemMemoryUsed(); }

// ---------------------------------------------------------------------------
// Loading

bool GFXTexture::Save() { return false; }

bool GFXTexture::Reload() { return Load(); }

bool GFXTexture::Load() {
    // A decode still running would fill buffers the new load no longer wants: wait for it and drop it.
    DropPendingDecoder();
    FreeDeviceData();
    ResetFields();

    typedef bool (GFXTexture::*Reader)(const String&);
    struct Candidate {
        const char* pExtension;
        Reader pRead;
    };
    static const Candidate kRuntimeOrder[] = {{"ddz", &GFXTexture::CreateFromFileDDZ},
                                              {"dds", &GFXTexture::CreateFromFileDDS},
                                              {"pvr", &GFXTexture::CreateFromFilePVR},
                                              {"jpg", &GFXTexture::CreateFromFileJPG},
                                              {"tga", &GFXTexture::CreateFromFileTGA}};
    static const Candidate kEditingOrder[] = {{"tga", &GFXTexture::CreateFromFileTGA},
                                              {"jpg", &GFXTexture::CreateFromFileJPG},
                                              {"dds", &GFXTexture::CreateFromFileDDS},
                                              {"ddz", &GFXTexture::CreateFromFileDDZ}};
    const bool runtime = Kernel::GetInstance()->GetMode() == Kernel::kModeRuntime;
    const Candidate* order = runtime ? kRuntimeOrder : kEditingOrder;
    const u32 count = runtime ? sizeof(kRuntimeOrder) / sizeof(Candidate) : sizeof(kEditingOrder) / sizeof(Candidate);

    String path;
    if (!runtime) {
        // The editor converts TGA pictures into DDS files: a DDS newer than its TGA is the one to show.
        String tgaPath, ddsPath;
        if (!BuildLoadPath("tga", tgaPath) || !BuildLoadPath("dds", ddsPath)) return false;
        FileUtils::FileTime tgaTime, ddsTime;
        if (FileUtils::FileExists(tgaPath) && FileUtils::FileExists(ddsPath) &&
            FileUtils::GetFileLastWriteTime(tgaPath, tgaTime) && FileUtils::GetFileLastWriteTime(ddsPath, ddsTime) &&
            FileUtils::CompareFileTime(tgaTime, ddsTime) < 0 && CreateFromFileDDS(ddsPath)) {
            return true;
        }
    }
    for (u32 i = 0; i < count; ++i) {
        // A name that would leave the resources folder is refused (and logged) before any file is opened.
        if (!BuildLoadPath(order[i].pExtension, path)) return false;
        if ((this->*order[i].pRead)(path)) return true;
    }
    String folder, file;
    oName.SplitAfterLastSlash(folder, file, false);
    Log::WarningF(kLogCategoryLoadSave, "Could not load texture '%s'", (file.IsEmpty() ? oName : file).CStr());
    return false;
}

bool GFXTexture::CreateFromFile(const String& path) {
    const u32 length = path.GetLength();
    if (length < kExtensionLength) {
        Log::Warning(kLogCategoryLoadSave, "Unknown texture file format");
        return false;
    }
    char extension[kExtensionLength + 1] = {};
    for (u32 i = 0; i < kExtensionLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(path.CStr()[length - kExtensionLength + i]);
        extension[i] = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    if (std::strcmp(extension, "DDZ") == 0) return CreateFromFileDDZ(path);
    if (std::strcmp(extension, "DDS") == 0) return CreateFromFileDDS(path);
    if (std::strcmp(extension, "PVR") == 0) return CreateFromFilePVR(path);
    if (std::strcmp(extension, "TGA") == 0) return CreateFromFileTGA(path);
    if (std::strcmp(extension, "BMP") == 0) return CreateFromFileBMP(path);
    if (std::strcmp(extension, "JPG") == 0) return CreateFromFileJPG(path);
    Log::Warning(kLogCategoryLoadSave, "Unknown texture file format");
    return false;
}

bool GFXTexture::CreateFromFileBMP(const String&) { return false; }

bool GFXTexture::OpenFile(const String& path, File& file) {
    return file.OpenForLoad(path.CStr(), true, "", false, nullptr, false);
}

bool GFXTexture::CheckTargetSize(const String& path, u32 width, u32 height, u32 bytesPerPixel) const {
    const GFXDevice* device = GetDevice();
    if (!device || !device->IsInitialized()) {
        Log::Warning(kLogCategoryNone, "Graphic device not initialized");
        return false;
    }
    // Refused before any buffer is sized: a 32-bit size of the largest pictures would wrap.
    const u32 limit = device->oCaps.iMaxTextureSize;
    if (width > limit || height > limit || u64(width) * height * bytesPerPixel > UINT32_MAX) {
        Log::WarningF(kLogCategoryLoadSave, "Texture too large for the graphic device (%ux%u) : '%s'", width, height,
                      path.CStr());
        return false;
    }
    return true;
}

u32 GFXTexture::PowerOfTwoBelow(u32 side) {
    if (side == 0) return 1;
    u32 power = 1;
    while (power <= side / 2) power *= 2;
    return power;
}

}  // namespace EngineCore
}  // namespace Veltane
