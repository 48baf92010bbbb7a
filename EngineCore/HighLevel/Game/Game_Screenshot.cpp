// Screenshots: the main render target read back, resized and turned as the
// user sees it, encoded as a BMP, JPEG or TGA file image, and handed to the
// host as a player file or written as a cache file that reloads the texture
// of the same name.
#include "EngineCore/HighLevel/Game/Game.h"

#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The viewport rotations that turn the picture, in degrees.
const s16 kQuarterTurn = 90;
const s16 kHalfTurn = 180;

// The BMP file image: a file header and an information header, then the rows.
const u32 kBMPHeaderSize = 54;
const u32 kBMPInfoHeaderSize = 40;
const u8 kJPGQuality = 90;
// An extension is the last three characters after a dot.
const u32 kExtensionLength = 3;
// The largest side a resampled picture may have: what GL framebuffers commonly allow, and at 3 bytes a pixel
// under a gigabyte. A script's size is otherwise only bound by 16 bits, and 37000 x 37000 asks 4 GiB.
const u32 kLargestResampledSide = 16384;

void PutU16(u8* out, u32 value) {
    out[0] = u8(value);
    out[1] = u8(value >> 8);
}

void PutU32(u8* out, u32 value) {
    PutU16(out, value);
    PutU16(out + 2, value >> 16);
}

// One picture of the capture: a pixel buffer with its reference and its lock, released with it.
class Picture {
public:
    Picture() = default;
    ~Picture() {
        if (!pBuffer) return;
        pBuffer->Unlock();
        pBuffer->Release();
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Makes a locked buffer of width x height pixels of the format; false when it cannot be made or locked.
    bool Create(u32 width, u32 height, u32 format) {
        iWidth = width, iHeight = height;
        if (!GFXPixelBuffer::Create(width * height, format, pBuffer) || !pBuffer) return false;
        return pBuffer->Lock(GFXPixelBuffer::kLockModeRead, 0, 0);
    }
    u8* GetPixels() const { return pBuffer->GetLockedData(); }
    u32 GetBytesPerPixel() const { return pBuffer->GetBytesPerPixel(); }
    u32 GetFormat() const { return pBuffer->GetPixelFormat(); }
    GFXPixelBuffer* GetBuffer() const { return pBuffer; }

    u32 iWidth = 0;
    u32 iHeight = 0;

private:
    GFXPixelBuffer* pBuffer = nullptr;
};

// The largest side of a resampled picture on this device: no larger than its textures can be.
u32 GetLargestResampledSide(const GFXDevice& device) {
    const u32 textures = device.oCaps.iMaxTextureSize;
    return textures != 0 && textures < kLargestResampledSide ? textures : kLargestResampledSide;
}

// The pixel format of the read-back: what the back end reads fastest.
u32 GetReadBackFormat(const GFXDevice& device) {
    const bool embedded = device.eDriver == GFXDevice::kDriverGLES || device.eDriver == GFXDevice::kDriverGLES2;
    return embedded ? GFXPixelBuffer::kPixelFormatRGBA : GFXPixelBuffer::kPixelFormatRGB;
}

// Turns the picture in place to match the viewport rotation; a quarter turn exchanges its sides.
void TurnPicture(Picture& picture, s16 rotation) {
    const u32 bytes = picture.GetBytesPerPixel();
    if (rotation == kQuarterTurn || rotation == -kQuarterTurn) {
        ImageUtils::Rotate(picture.iWidth, picture.iHeight, bytes, picture.GetPixels(), rotation == -kQuarterTurn);
        const u32 width = picture.iWidth;
        picture.iWidth = picture.iHeight;
        picture.iHeight = width;
    } else if (rotation == kHalfTurn) {
        ImageUtils::Rotate(picture.iWidth, picture.iHeight, bytes, picture.GetPixels(), false);
        ImageUtils::Rotate(picture.iHeight, picture.iWidth, bytes, picture.GetPixels(), false);
    }
}

// The lower-case extension of "name.ext"; the empty text without one.
String GetFormatOf(const String& name) {
    const u32 length = name.GetLength();
    if (length < kExtensionLength + 1 || name.CStr()[length - kExtensionLength - 1] != '.') return String();
    char extension[kExtensionLength + 1] = {};
    for (u32 i = 0; i < kExtensionLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(name.CStr()[length - kExtensionLength + i]);
        extension[i] = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return String(extension);
}

// Writes the BMP file image, rows as the buffer holds them, red and blue exchanged for the RGB formats.
bool EncodeBMP(const Picture& picture, Buffer& out) {
    const u32 bytes = picture.GetBytesPerPixel();
    const u64 rowSize = (u64(picture.iWidth) * bytes + 3) / 4 * 4;
    const u64 imageSize = rowSize * picture.iHeight;
    if (kBMPHeaderSize + imageSize > UINT32_MAX) return false;
    const u32 fileSize = u32(kBMPHeaderSize + imageSize);
    if (!out.Reserve(fileSize) || !out.SetDataSize(fileSize)) return false;
    u8* file = out.GetData();
    std::memset(file, 0, fileSize);
    file[0] = 'B', file[1] = 'M';
    PutU32(file + 2, fileSize);
    PutU32(file + 10, kBMPHeaderSize);
    PutU32(file + 14, kBMPInfoHeaderSize);
    PutU32(file + 18, picture.iWidth);
    PutU32(file + 22, picture.iHeight);
    PutU16(file + 26, 1);
    PutU16(file + 28, bytes * 8);
    PutU32(file + 34, u32(imageSize));
    const u32 format = picture.GetFormat();
    const bool swap = format == GFXPixelBuffer::kPixelFormatRGB || format == GFXPixelBuffer::kPixelFormatRGBA;
    const u8* in = picture.GetPixels();
    for (u32 row = 0; row < picture.iHeight; ++row) {
        u8* stored = file + kBMPHeaderSize + row * rowSize;
        for (u32 x = 0; x < picture.iWidth; ++x, in += bytes, stored += bytes) {
            std::memcpy(stored, in, bytes);
            if (!swap) continue;
            stored[0] = in[2];
            stored[2] = in[0];
        }
    }
    return true;
}

// Encodes through a codec that writes into an area of `capacity` bytes; the encoded size is kept.
template <class Codec>
bool EncodeInto(u64 capacity, Buffer& out, Codec codec) {
    if (capacity > UINT32_MAX || !out.Reserve(u32(capacity))) return false;
    u32 size = out.GetCapacity();
    if (!codec(out.GetData(), size)) return false;
    return out.SetDataSize(size);
}

// Encodes the picture in the format; false for a format without encoder or a failed encoding.
bool Encode(const Picture& picture, const String& format, Buffer& out) {
    const u32 w = picture.iWidth, h = picture.iHeight, bytes = picture.GetBytesPerPixel();
    const u8* pixels = picture.GetPixels();
    if (format == "bmp") return EncodeBMP(picture, out);
    // Each area is its codec's worst case: a busy picture compresses to more than its raw size, and a small one
    // is mostly headers.
    if (format == "jpg")
        return EncodeInto(ImageUtils::GetJPGWorstCaseSize(w, h), out, [&](u8* area, u32& size) {
            return ImageUtils::CompressJPG(w, h, bytes, pixels, area, size, kJPGQuality, false);
        });
    if (format == "tga")
        return EncodeInto(ImageUtils::GetTGAWorstCaseSize(w, h, bytes, true), out, [&](u8* area, u32& size) {
            return ImageUtils::CompressTGA(w, h, bytes, pixels, area, size, true, false);
        });
    return false;
}

// Writes the cache file and has a loaded texture of the name read it again; the cache file's answer.
bool DeliverToTexture(const String& name, const Buffer& image) {
    const bool withExtension = !GetFormatOf(name).IsEmpty();
    const String cacheName = withExtension ? name : name + String(".tga");
    const String textureName = withExtension ? name.Left(name.GetLength() - kExtensionLength - 1) : name;
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel->CreateCacheFile(cacheName, image)) return false;
    ResourceFactory* factory = kernel->pResourceFactory;
    if (factory && factory->SearchResource(Resource::kTypeTexture, textureName)) {
        if (Resource* texture = factory->GetResource(Resource::kTypeTexture, textureName)) {
            texture->Load();
            texture->Release();
        }
    }
    return true;
}

}  // namespace

bool Game::TakeScreenshot(const String& name, bool toTexture, u16 width, u16 height) {
    GamePlayer* player = GetCurrentPlayer();
    if (!player || !oPlayerFileSaveCallback.pFunction) return false;
    // The name becomes a file of the host's or a cache file: it never leaves their folder.
    if (!FileUtils::StaysInsideFolder(name.CStr())) {
        Log::ErrorF(kLogCategoryGame, "Invalid screenshot file name : '%s'", name.CStr());
        return false;
    }
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = kernel->pGFXDevice;
    GFXRenderTarget* target = kernel->pMainRenderTarget;
    if (!device || !target) return false;

    // The read-back, then the resampled picture when both sides are asked for and both differ.
    Picture frame, resampled;
    const u32 format = GetReadBackFormat(*device);
    if (!frame.Create(target->GetWidth(), target->GetHeight(), format) ||
        !target->CopyToPixelBuffer(frame.GetBuffer(), 0, 0, target->GetWidth(), target->GetHeight()))
        return false;
    Picture* picture = &frame;
    if (width && height && width != frame.iWidth && height != frame.iHeight) {
        const u32 largest = GetLargestResampledSide(*device);
        if (width > largest || height > largest) {
            Log::ErrorF(kLogCategoryGame, "Screenshot size %ux%u refused: at most %u pixels a side", width, height,
                        largest);
            return false;
        }
        if (!resampled.Create(width, height, format)) return false;
        ImageUtils::Resample(frame.iWidth, frame.iHeight, frame.GetBytesPerPixel(), frame.GetPixels(), width, height,
                             resampled.GetPixels(), 0);
        picture = &resampled;
    }
    TurnPicture(*picture, device->oInputDatas.iViewportRotation);

    String imageFormat = GetFormatOf(name);
    if (imageFormat.IsEmpty() && toTexture) imageFormat = "tga";
    Buffer image;
    if (!Encode(*picture, imageFormat, image)) return false;
    if (!toTexture)
        return oPlayerFileSaveCallback.pFunction(player, name, image, oPlayerFileSaveCallback.pUserData);
    return DeliverToTexture(name, image);
}

}  // namespace EngineCore
}  // namespace Veltane
