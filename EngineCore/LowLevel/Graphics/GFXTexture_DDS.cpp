// The DDS and DDZ texture readers. Both files begin with the same 128-byte
// header; a DDZ file holds its levels in one zlib stream behind it.
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

const u8 kCategoryTextures = 23;
const char* const kSourcePath = "EngineCore/LowLevel/Graphics/GFXTexture_DDS";
const u32 kHeaderSize = 128;
// Deflate shrinks data by at most about this much, so a DDZ body inflates to at most this many times its size.
const u64 kMaxInflateRatio = 1032;
// Pictures smaller than this are known to break some drivers.
const u32 kSmallSide = 8;

enum Kind : u32 { kKindUnknown = 0, kKindDXT1 = 1, kKindDXT3 = 3, kKindDXT5 = 5, kKindR8G8B8 = 6, kKindA8R8G8B8 = 7 };

// The kind of the pixel layout, with the sides and the mip count (0 counting as 1), as the image header
// reader finds them. It knows DDS files only: a DDZ header is read under the DDS magic.
u32 ReadHeader(const u8* bytes, GFXTexture_DDSHeader& header) {
    u8 copy[kHeaderSize];
    std::memcpy(copy, bytes, kHeaderSize);
    std::memcpy(copy, "DDS ", 4);
    u32 bytesPerPixel, format;
    if (!ImageUtils::ReadHeaderInfosDDS(copy, kHeaderSize, header.iWidth, header.iHeight, bytesPerPixel, format,
                                        header.iLevelCount)) {
        return kKindUnknown;
    }
    switch (format) {
        case ImageUtils::kPixelFormatDXT1:
            return kKindDXT1;
        case ImageUtils::kPixelFormatDXT3:
            return kKindDXT3;
        case ImageUtils::kPixelFormatDXT5:
            return kKindDXT5;
        case ImageUtils::kPixelFormatRGB:
            return kKindR8G8B8;
        case ImageUtils::kPixelFormatARGB:
            return kKindA8R8G8B8;
        default:
            return kKindUnknown;
    }
}

// The texture format of a kind, 0 for an unknown kind.
u32 KindFormat(u32 kind) {
    switch (kind) {
        case kKindDXT1:
            return GFXTexture::kFormatDXT1;
        case kKindDXT3:
            return GFXTexture::kFormatDXT3;
        case kKindDXT5:
            return GFXTexture::kFormatDXT5;
        case kKindR8G8B8:
            return GFXTexture::kFormatRGB;
        case kKindA8R8G8B8:
            return GFXTexture::kFormatRGBA;
        default:
            return GFXTexture::kFormatNone;
    }
}

// Levels past the one of 1 × 1 texels would have nothing to hold.
u32 CutToFullChain(u32 levelCount, u32 width, u32 height) {
    const u32 fullChain = ImageUtils::GetMipLevelCount(width, height);
    return levelCount < fullChain ? levelCount : fullChain;
}

// Blue-green-red (alpha) texels become red-green-blue (alpha) over the whole data.
void SwapRedAndBlue(u8* data, u32 size, u32 bytesPerTexel) {
    for (u32 offset = 0; size - offset >= bytesPerTexel; offset += bytesPerTexel) {
        const u8 blue = data[offset];
        data[offset] = data[offset + 2];
        data[offset + 2] = blue;
    }
}

}  // namespace

bool GFXTexture::ReadDDSFile(const String& path, bool compressedBody, GFXTexture_DDSHeader& header, u32& dataSize) {
    File file;
    if (!OpenFile(path, file)) return false;
    const u8* bytes = file.GetStream().GetData();
    const u32 size = file.GetStream().GetSize();
    // Every field read below lies in the 128-byte header, and the data start behind it.
    if (size < kHeaderSize) return false;
    const char* magic = compressedBody ? "DDZ " : "DDS ";
    if (std::memcmp(bytes, magic, 4) != 0) {
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" doesn't appear to be a valid .%s file !", path.CStr(),
                      compressedBody ? "ddz" : "dds");
        return false;
    }
    header.iKind = ReadHeader(bytes, header);
    if (header.iKind == kKindUnknown) {
        Log::WarningF(kLogCategoryLoadSave,
                      "The file \"%s\" doesn't appear to be R8G8B8, A8R8G8B8, DXT1, DXT3, or DXT5 !", path.CStr());
        return false;
    }
    const u32 width = header.iWidth & 0xFFFF;
    const u32 height = header.iHeight & 0xFFFF;
    header.iLevelCount = CutToFullChain(header.iLevelCount, width, height);

    // The size field of the header is one row for uncompressed files: the levels' sizes are computed instead.
    const u64 needed = ImageUtils::GetChainSize(KindFormat(header.iKind), width, height, header.iLevelCount);
    if (needed == 0 || needed > UINT32_MAX) {
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" has an unusable size (%ux%u)", path.CStr(), width, height);
        return false;
    }
    // Checked before the buffer is sized from the header: a body cannot hold more than this.
    const u32 body = size - kHeaderSize;
    const u64 reachable = compressedBody ? u64(body) * kMaxInflateRatio : body;
    if (reachable < needed) {
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" holds fewer texels than its header announces",
                      path.CStr());
        return false;
    }
    if (!compressedBody && (width < kSmallSide || height < kSmallSide)) {
        Log::WarningF(kLogCategoryLoadSave,
                      "The file \"%s\" has a width and/or height smaller than 8, this may crash on some systems",
                      path.CStr());
    }
    dataSize = u32(needed);
    header.pData = static_cast<u8*>(Memory::OptimizedMalloc(dataSize, kCategoryTextures, kSourcePath, __LINE__));
    if (!header.pData) return false;
    if (!compressedBody) {
        std::memcpy(header.pData, bytes + kHeaderSize, dataSize);
        return true;
    }
    u32 inflated = dataSize;
    const bool whole = Compressor::DecompressZLIB(bytes + kHeaderSize, body, header.pData, &inflated);
    if (whole && inflated < dataSize) {
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" holds fewer texels than its header announces",
                      path.CStr());
    }
    // A stream that does not inflate is refused silently, as the files that cannot be opened are.
    if (!whole || inflated < dataSize) {
        Memory::OptimizedFree(header.pData, dataSize);
        return false;
    }
    return true;
}

bool GFXTexture::CreateFromFileDDS(const String& path) {
    GFXTexture_DDSHeader header = {};
    u32 dataSize = 0;
    if (!ReadDDSFile(path, false, header, dataSize)) return false;
    const bool created = CreateFromDDSHeader(&header, s32(dataSize));
    Memory::OptimizedFree(header.pData, dataSize);
    return created;
}

bool GFXTexture::CreateFromFileDDZ(const String& path) {
    GFXTexture_DDSHeader header = {};
    u32 dataSize = 0;
    if (!ReadDDSFile(path, true, header, dataSize)) return false;
    const bool created = CreateFromDDSHeader(&header, s32(dataSize));
    Memory::OptimizedFree(header.pData, dataSize);
    return created;
}

bool GFXTexture::CreateFromDDSHeader(GFXTexture_DDSHeader* header, s32 dataSize) {
    if (!header || !header->pData || dataSize < 0) return false;
    const u32 format = KindFormat(header->iKind);
    if (format == kFormatNone) return false;
    const u32 size = u32(dataSize);
    const u16 width = u16(header->iWidth);
    const u16 height = u16(header->iHeight);
    const u32 levelCount = CutToFullChain(header->iLevelCount ? header->iLevelCount : 1, width, height);
    // The device reads every level the count announces.
    if (ImageUtils::GetChainSize(format, width, height, levelCount) > size) return false;
    const GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    // Blocks decoded in software are read as host-order numbers; the file keeps them little-endian.
    if (!device || !device->oCaps.bTextureCompression) ImageUtils::ConvertDXTBlocksToHostOrder(format, header->pData, size);
    if (header->iKind == kKindR8G8B8) SwapRedAndBlue(header->pData, size, 3);
    if (header->iKind == kKindA8R8G8B8) SwapRedAndBlue(header->pData, size, 4);
    return CreateFromMemory(format, kUsageStatic, width, height, header->pData, u8(levelCount), false, 0);
}

}  // namespace EngineCore
}  // namespace Veltane
