// The pixel map as a resource: its file, the lock and upload cycle, resizing
// and the encoders that turn its pixels into TGA or JPG files.
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

const u32 kBytesPerPixel = 4;
const u32 kOpaqueWhite = 0xFFFFFFFFu;
const u8 kJPGQuality = 90;
// The length of ".tga" and ".jpg".
const u32 kExtensionLength = 4;

// Texture formats whose upload wants the pixels repacked.
bool FormatWantsRepack(u32 format) {
    return format == ImageUtils::kPixelFormatBGR || format == ImageUtils::kPixelFormatBGRA ||
           format == ImageUtils::kPixelFormatBGRA2 || format == ImageUtils::kPixelFormatABGR ||
           format == ImageUtils::kPixelFormatABGR2;
}

// A block from the engine allocator, freed with its size when the holder goes.
class ScopedBlock {
public:
    explicit ScopedBlock(u64 size)
        : pData(size && size <= UINT32_MAX
                    ? static_cast<u8*>(Memory::OptimizedMalloc(u32(size), 0, "EngineCore/LowLevel/Graphics/GFXPixelMap",
                                                               __LINE__))
                    : nullptr),
          iSize(pData ? u32(size) : 0) {}
    ~ScopedBlock() {
        if (pData) Memory::OptimizedFree(pData, iSize);
    }
    ScopedBlock(const ScopedBlock&) = delete;
    ScopedBlock& operator=(const ScopedBlock&) = delete;

    u8* pData;
    u32 iSize;
};

}  // namespace

GFXPixelMap::GFXPixelMap()
    : Resource(kTypePixelMap), iPenMode(kPenModeSolid), iFillMode(kFillModeNone), iBlendMode(kBlendModeDecal),
      iPenColor(kOpaqueWhite), iFillColor(kOpaqueWhite), iFileFlags(0), iWidth(0), iHeight(0), pTexture(nullptr),
      iChangedX0(0), iChangedY0(0), iChangedX1(0), iChangedY1(0), iState(0) {
    SetFlags(kFlagCanBeSaved);
    // The texture stays empty until the map is given a size.
    if (ResourceFactory* factory = GetFactory())
        pTexture = static_cast<GFXTexture*>(factory->CreateTemporaryResource(kTypeTexture));
}

GFXPixelMap::~GFXPixelMap() {
    if (pTexture) pTexture->Release();
    pTexture = nullptr;
}

bool GFXPixelMap::Create(GFXPixelMap*& resource) {
    resource = new GFXPixelMap;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate pixel map.");
    return resource != nullptr;
}

// ---------------------------------------------------------------------------
// File

bool GFXPixelMap::Load() {
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    const bool loaded = LoadContent(file);
    file.Close();
    if (loaded) ClearFlags(kFlagModified);
    return loaded;
}

bool GFXPixelMap::LoadContent(File& file) {
    u32 flags = 0;
    u16 width = 0, height = 0;
    file >> flags >> width >> height;
    if (file.HasReadError()) {
        Log::ErrorF(kLogCategoryLoadSave, "Pixel map '%s' is damaged: its file ends before its size", GetName().CStr());
        return false;
    }
    iFileFlags = flags;
    if (!Resize(width, height)) {
        // The map keeps the file's size without pixels: a texture that does not match keeps it from being locked,
        // and no accessor reads pixels that are not there.
        iWidth = width;
        iHeight = height;
        aPixels.RemoveAll(true);
    }
    return true;
}

bool GFXPixelMap::Reload() {
    // The texture is kept: Load resizes it to the file's size.
    return Load();
}

bool GFXPixelMap::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    SaveContent(file);
    return CloseSavedFile(file, true, nullptr);
}

void GFXPixelMap::SaveContent(File& file) const { file << iFileFlags << iWidth << iHeight; }

// ---------------------------------------------------------------------------
// Size, lock and upload

bool GFXPixelMap::HasPixels() const {
    return aPixels.GetCount() != 0 && aPixels.GetCount() == u64(iWidth) * iHeight * kBytesPerPixel;
}

bool GFXPixelMap::TextureMatches() const {
    return pTexture && pTexture->GetFormat() != GFXTexture::kFormatNone && pTexture->GetWidth() != 0 &&
           pTexture->GetHeight() != 0 && pTexture->GetWidth() == iWidth && pTexture->GetHeight() == iHeight &&
           HasPixels();
}

bool GFXPixelMap::Resize(u16 width, u16 height) {
    if (!pTexture || !pTexture->CreateColor32(width, height, GFXTexture::kUsageStreamed, 0, nullptr,
                                              GFXTexture::kFormatNone, false))
        return false;
    const u64 size = u64(width) * height * kBytesPerPixel;
    Array<u8, 0> pixels;
    if (size > UINT32_MAX || pixels.AddEmpty(u32(size), false) == Array<u8, 0>::kInvalidIndex) {
        Log::ErrorF(kLogCategoryNone, "Not enough memory for the pixels of pixel map '%s' (%ux%u)", GetName().CStr(),
                    u32(width), u32(height));
        return false;
    }
    // Cleared, so that what scripts read before they draw is transparent black, never old memory.
    if (size) std::memset(pixels.GetData(), 0, size_t(size));
    aPixels.Swap(pixels);
    iWidth = width;
    iHeight = height;
    iChangedX0 = 0;
    iChangedY0 = 0;
    iChangedX1 = width;
    iChangedY1 = height;
    if (FormatWantsRepack(pTexture->GetFormat())) iState |= kStateRepack;
    else iState &= u8(~kStateRepack);
    return true;
}

bool GFXPixelMap::Lock() {
    if (!TextureMatches()) return false;
    iState |= kStateLocked;
    return true;
}

void GFXPixelMap::Unlock() {
    if (!IsLocked()) return;
    const bool changed = !(iChangedX1 <= iChangedX0 && iChangedY1 <= iChangedY0);
    if (TextureMatches() && changed) {
        // The whole map goes up, whatever the size of the changed area.
        const u8* upload = aPixels.GetData();
        if (iState & kStateRepack) {
            // Each pixel as the word (R << 24) | (A << 16) | (B << 8) | G, laid out high byte first.
            aScratch.RemoveAll(false);
            if (aScratch.AddEmpty(aPixels.GetCount(), false) == Array<u8, 0>::kInvalidIndex) {
                upload = nullptr;
            } else {
                const u8* in = aPixels.GetData();
                u8* out = aScratch.GetData();
                for (u32 i = 0; i < aPixels.GetCount(); i += kBytesPerPixel) {
                    out[i] = in[i];
                    out[i + 1] = in[i + 3];
                    out[i + 2] = in[i + 2];
                    out[i + 3] = in[i + 1];
                }
                upload = out;
            }
        }
        if (upload) pTexture->UpdateData(upload, 0, 0, iWidth, iHeight);
        // Empty the other way round, so that the minima and maxima of the next drawing start fresh.
        iChangedX0 = iWidth;
        iChangedY0 = iHeight;
        iChangedX1 = 0;
        iChangedY1 = 0;
    }
    iState &= u8(~kStateLocked);
}

void GFXPixelMap::GrowChangedArea(u32 x0, u32 y0, u32 x1, u32 y1) {
    if (x0 < iChangedX0) iChangedX0 = u16(x0);
    if (y0 < iChangedY0) iChangedY0 = u16(y0);
    if (x1 > iChangedX1) iChangedX1 = u16(x1);
    if (y1 > iChangedY1) iChangedY1 = u16(y1);
}

void GFXPixelMap::StorePixel(u16 x, u16 y, GFXColor colour) {
    u8* pixel = aPixels.GetData() + (u32(x) + u32(y) * iWidth) * kBytesPerPixel;
    pixel[0] = GetGFXColorRed(colour);
    pixel[1] = GetGFXColorGreen(colour);
    pixel[2] = GetGFXColorBlue(colour);
    pixel[3] = GetGFXColorAlpha(colour);
    GrowChangedArea(x, y, u32(x) + 1, u32(y) + 1);
}

void GFXPixelMap::SetPixel(u16 x, u16 y, GFXColor colour) {
    // A point outside the map is ignored: the callers only make sure coordinates are not negative.
    if (IsLocked() && x < iWidth && y < iHeight) StorePixel(x, y, colour);
}

bool GFXPixelMap::GetPixel(u16 x, u16 y, GFXColor& colour) const {
    if (x >= iWidth || y >= iHeight || !HasPixels()) return false;
    const u8* pixel = aPixels.GetData() + (u32(x) + u32(y) * iWidth) * kBytesPerPixel;
    colour = MakeGFXColor(pixel[0], pixel[1], pixel[2], pixel[3]);
    return true;
}

// ---------------------------------------------------------------------------
// Encoders

bool GFXPixelMap::EncodeToTGA(Buffer* buffer) {
    if (!buffer || !Lock()) return false;
    // Sized for run-length output at its worst: raw packets of noise outgrow the pixels themselves.
    ScopedBlock output(ImageUtils::GetTGAWorstCaseSize(iWidth, iHeight, kBytesPerPixel, true));
    bool encoded = false;
    if (output.pData) {
        u32 size = output.iSize;
        encoded = ImageUtils::CompressTGA(iWidth, iHeight, kBytesPerPixel, aPixels.GetData(), output.pData, size,
                                          true, false) &&
                  buffer->AddData(size, output.pData);
    }
    Unlock();
    return encoded;
}

bool GFXPixelMap::EncodeToJPG(Buffer* buffer) {
    if (!buffer || !Lock()) return false;
    ScopedBlock rgb(u64(iWidth) * iHeight * 3);
    // Sized for the headers and tables of a small picture and the blocks of a noisy one.
    ScopedBlock output(ImageUtils::GetJPGWorstCaseSize(iWidth, iHeight));
    bool encoded = false;
    if (rgb.pData && output.pData &&
        ImageUtils::Convert(iWidth, iHeight, aPixels.GetData(), ImageUtils::kPixelFormatRGBA, rgb.pData,
                            ImageUtils::kPixelFormatRGB)) {
        u32 size = output.iSize;
        encoded = ImageUtils::CompressJPG(iWidth, iHeight, 3, rgb.pData, output.pData, size, kJPGQuality, false) &&
                  buffer->AddData(size, output.pData);
    }
    Unlock();
    return encoded;
}

bool GFXPixelMap::SaveToTexture(const String& name, u16, u16) {
    const u32 length = name.GetLength();
    const bool hasExtension = length >= kExtensionLength && name[length - kExtensionLength] == '.';
    char extension[kExtensionLength] = {'t', 'g', 'a', '\0'};
    if (hasExtension) {
        for (u32 i = 0; i < 3; ++i) {
            const unsigned char c = static_cast<unsigned char>(name[length - 3 + i]);
            extension[i] = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    Buffer data;
    bool encoded = false;
    if (std::strcmp(extension, "tga") == 0) encoded = EncodeToTGA(&data);
    else if (std::strcmp(extension, "jpg") == 0) encoded = EncodeToJPG(&data);
    if (!encoded) return false;

    const String cacheName = hasExtension ? name : name + String(".tga");
    const String textureName = hasExtension ? name.Left(length - kExtensionLength) : name;
    const bool created = Kernel::GetInstance()->CreateCacheFile(cacheName, data);
    ResourceFactory* factory = GetFactory();
    if (created && factory) {
        if (Resource* texture = factory->SearchResource(kTypeTexture, textureName)) {
            texture->AddRef();
            texture->Reload();
            texture->Release();
        }
    }
    return created;
}

}  // namespace EngineCore
}  // namespace Veltane
