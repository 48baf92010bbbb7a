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
const u32 kOffsetHeight = 12;
const u32 kOffsetWidth = 16;
const u32 kOffsetMipCount = 28;
const u32 kOffsetPixelFlags = 80;
const u32 kOffsetFourCC = 84;
const u32 kOffsetBitCount = 88;
const u32 kFlagAlphaPixels = 0x01;
const u32 kFlagFourCC = 0x04;
const u32 kFlagRGB = 0x40;
// Pictures smaller than this are known to break some drivers.
const u32 kSmallSide = 8;

enum Kind : u32 { kKindUnknown = 0, kKindDXT1 = 1, kKindDXT3 = 3, kKindDXT5 = 5, kKindR8G8B8 = 6, kKindA8R8G8B8 = 7 };

u32 ReadU32(const u8* bytes) {
    return u32(bytes[0]) | (u32(bytes[1]) << 8) | (u32(bytes[2]) << 16) | (u32(bytes[3]) << 24);
}

u32 DetectKind(const u8* header) {
    const u32 flags = ReadU32(header + kOffsetPixelFlags);
    const u32 bitCount = ReadU32(header + kOffsetBitCount);
    if (flags & kFlagRGB) {
        if ((flags & kFlagAlphaPixels) && bitCount == 32) return kKindA8R8G8B8;
        if (!(flags & kFlagAlphaPixels) && bitCount == 24) return kKindR8G8B8;
        return kKindUnknown;
    }
    if (flags & kFlagFourCC) {
        const u8* code = header + kOffsetFourCC;
        if (std::memcmp(code, "DXT1", 4) == 0) return kKindDXT1;
        if (std::memcmp(code, "DXT3", 4) == 0) return kKindDXT3;
        if (std::memcmp(code, "DXT5", 4) == 0) return kKindDXT5;
    }
    return kKindUnknown;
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
    u32 larger = width > height ? width : height;
    u32 fullChain = 1;
    while (larger > 1) {
        larger >>= 1;
        ++fullChain;
    }
    return levelCount < fullChain ? levelCount : fullChain;
}

// The bytes of all the levels, each computed from its sides and the format.
u64 ChainSize(u32 format, u32 width, u32 height, u32 levelCount) {
    u64 total = 0;
    for (u32 level = 0; level < levelCount; ++level) {
        const u32 w = width >> level ? width >> level : 1;
        const u32 h = height >> level ? height >> level : 1;
        total += ImageUtils::GetLevelSize(format, w, h);
    }
    return total;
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
    header.iKind = DetectKind(bytes);
    if (header.iKind == kKindUnknown) {
        Log::WarningF(kLogCategoryLoadSave,
                      "The file \"%s\" doesn't appear to be R8G8B8, A8R8G8B8, DXT1, DXT3, or DXT5 !", path.CStr());
        return false;
    }
    header.iWidth = ReadU32(bytes + kOffsetWidth);
    header.iHeight = ReadU32(bytes + kOffsetHeight);
    const u32 width = header.iWidth & 0xFFFF;
    const u32 height = header.iHeight & 0xFFFF;
    const u32 mipCount = ReadU32(bytes + kOffsetMipCount);
    header.iLevelCount = CutToFullChain(mipCount ? mipCount : 1, width, height);

    // The size field of the header is one row for uncompressed files: the levels' sizes are computed instead.
    const u64 needed = ChainSize(KindFormat(header.iKind), width, height, header.iLevelCount);
    if (needed == 0 || needed > UINT32_MAX) {
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" has an unusable size (%ux%u)", path.CStr(), width, height);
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
    u32 available = size - kHeaderSize;
    if (compressedBody) {
        available = dataSize;
        if (!Compressor::DecompressZLIB(bytes + kHeaderSize, size - kHeaderSize, header.pData, &available)) {
            Memory::OptimizedFree(header.pData, dataSize);
            return false;
        }
    } else if (available >= dataSize) {
        std::memcpy(header.pData, bytes + kHeaderSize, dataSize);
    }
    if (available < dataSize) {
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" holds fewer texels than its header announces",
                      path.CStr());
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
    if (ChainSize(format, width, height, levelCount) > size) return false;
    const GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    // Blocks decoded in software are read as host-order numbers; the file keeps them little-endian.
    if (!device || !device->oCaps.bTextureCompression) ImageUtils::ConvertDXTBlocksToHostOrder(format, header->pData, size);
    if (header->iKind == kKindR8G8B8) SwapRedAndBlue(header->pData, size, 3);
    if (header->iKind == kKindA8R8G8B8) SwapRedAndBlue(header->pData, size, 4);
    return CreateFromMemory(format, kUsageStatic, width, height, header->pData, u8(levelCount), false, 0);
}

}  // namespace EngineCore
}  // namespace Veltane
