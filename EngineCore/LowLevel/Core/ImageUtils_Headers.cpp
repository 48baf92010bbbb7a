// Readers of image headers (the TGA memory reader sits with the TGA codec): size, bytes per pixel, pixel format and mip count,
// without decoding the picture.

#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {
// Offsets count from the start of the file, the four magic bytes included. The size test against
// these 128 bytes covers every field read below, the last of which ends at 92.
const u32 kDDSHeaderSize = 128;
const u32 kDDSOffsetHeight = 12;
const u32 kDDSOffsetWidth = 16;
const u32 kDDSOffsetMipCount = 28;
const u32 kDDSOffsetPixelFlags = 80;
const u32 kDDSOffsetFourCC = 84;
const u32 kDDSOffsetBitCount = 88;
const u32 kDDSFlagAlpha = 0x1;
const u32 kDDSFlagFourCC = 0x4;
const u32 kDDSFlagRGB = 0x40;
// The file readers look at the magic, the header size and flags, the height and the width.
const u32 kDDSFileFieldsSize = 20;

const u32 kPVRHeaderSize = 52;
const u32 kPVROffsetHeight = 4;
const u32 kPVROffsetWidth = 8;
const u32 kPVROffsetMipCount = 12;
const u32 kPVROffsetFlags = 16;
const u32 kPVROffsetAlphaMask = 40;
// Either of these two type values selects a 2-bit format; every other value is taken as 4-bit.
const u8 kPVRType2BitA = 12;
const u8 kPVRType2BitB = 24;

// Compares exactly four bytes, since the data carry no terminator. The caller must have checked
// that four bytes are readable.
bool HasMagic(const u8* data, const char* magic) { return std::memcmp(data, magic, 4) == 0; }

}  // namespace

// The early false leaves the outputs untouched, but an unsupported pixel format also returns false
// after width, height and mipCount have been written. Callers must go by the result, not by the
// values.
bool ImageUtils::ReadHeaderInfosDDS(const u8* data, u32 size, u32& width, u32& height, u32& bytesPerPixel,
                                    u32& format, u32& mipCount) {
    if (!data || size < kDDSHeaderSize || !HasMagic(data, "DDS ")) return false;
    width = ReadU32(data + kDDSOffsetWidth);
    height = ReadU32(data + kDDSOffsetHeight);
    mipCount = ReadU32(data + kDDSOffsetMipCount);
    // A header may store zero when it has no mip chain; the picture itself still counts as one
    // level.
    if (mipCount == 0) mipCount = 1;
    format = kPixelFormatNone;
    bytesPerPixel = 0;
    const u32 flags = ReadU32(data + kDDSOffsetPixelFlags);
    const u32 bitCount = ReadU32(data + kDDSOffsetBitCount);
    // The RGB flag is tested first, so a four-character code is ignored when both are set. Alpha
    // flag and bit count must agree: flags 0x41 with 32 bits give ARGB and 4 bytes, while 0x40
    // with 32 bits is refused.
    if (flags & kDDSFlagRGB) {
        // Stored blue, green, red (alpha); the DDS decoder turns them into RGB or RGBA.
        if ((flags & kDDSFlagAlpha) && bitCount == 32) {
            format = kPixelFormatARGB;
            bytesPerPixel = 4;
        } else if (!(flags & kDDSFlagAlpha) && bitCount == 24) {
            format = kPixelFormatRGB;
            bytesPerPixel = 3;
        }
    } else if (flags & kDDSFlagFourCC) {
        const u8* code = data + kDDSOffsetFourCC;
        if (HasMagic(code, "DXT1")) {
            format = kPixelFormatDXT1;
            // For compressed formats this is the size of a decoded pixel, not of the stored data:
            // DXT1 packs a pixel into half a byte.
            bytesPerPixel = 3;
        } else if (HasMagic(code, "DXT3")) {
            format = kPixelFormatDXT3;
            bytesPerPixel = 4;
        } else if (HasMagic(code, "DXT5")) {
            format = kPixelFormatDXT5;
            bytesPerPixel = 4;
        }
    }
    return format != kPixelFormatNone;
}

bool ImageUtils::ReadHeaderInfosDDS(const u8* data, u32 size, u32& width, u32& height, u32& bytesPerPixel) {
    // Required by the full reader and dropped here; an unsupported format still makes the call
    // fail.
    u32 format, mipCount;
    return ReadHeaderInfosDDS(data, size, width, height, bytesPerPixel, format, mipCount);
}

bool ImageUtils::ReadHeaderInfosPVR(const u8* data, u32 size, u32& width, u32& height, u32& bytesPerPixel,
                                    u32& format, u32& mipCount) {
    // Only the length is tested, no magic. Callers must already know that the data are a PVR file.
    if (!data || size < kPVRHeaderSize) return false;
    height = ReadU32(data + kPVROffsetHeight);
    width = ReadU32(data + kPVROffsetWidth);
    mipCount = ReadU32(data + kPVROffsetMipCount);
    if (mipCount == 0) mipCount = 1;
    // A non-zero alpha mask picks both the decoded pixel size and the format variant: type 24 with
    // a mask gives PVRTC2Alpha and 4 bytes, without one PVRTC2 and 3.
    const bool hasAlpha = ReadU32(data + kPVROffsetAlphaMask) != 0;
    bytesPerPixel = hasAlpha ? 4 : 3;
    const u8 pixelType = data[kPVROffsetFlags];
    if (pixelType == kPVRType2BitA || pixelType == kPVRType2BitB) {
        format = hasAlpha ? kPixelFormatPVRTC2Alpha : kPixelFormatPVRTC2;
    } else {
        format = hasAlpha ? kPixelFormatPVRTC4Alpha : kPixelFormatPVRTC4;
    }
    return true;
}

bool ImageUtils::ReadHeaderInfosPVR(const u8* data, u32 size, u32& width, u32& height, u32& bytesPerPixel) {
    u32 format, mipCount;
    return ReadHeaderInfosPVR(data, size, width, height, bytesPerPixel, format, mipCount);
}

// Shared by DDS and DDZ files, whose height and width sit at the same offsets. The pixel format
// isn't examined, so a size can be reported for a picture the memory reader refuses.
bool ImageUtils::ReadDDSFileSize(const Buffer& file, const char* path, const char* magic, const char* extension,
                                 u32& width, u32& height) {
    // The length is tested first so that the comparison can't run past a tiny file.
    if (file.GetSize() < 4 || !HasMagic(file.GetData(), magic)) {
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" doesn't appear to be a valid .%s file !", path, extension);
        return false;
    }
    // A file of 4 to 19 bytes with the right magic fails here without a log line.
    if (file.GetSize() < kDDSFileFieldsSize) return false;
    height = ReadU32(file.GetData() + kDDSOffsetHeight);
    width = ReadU32(file.GetData() + kDDSOffsetWidth);
    return true;
}

// On success the stream holds at least one byte; each reader still checks the length it needs.
bool ImageUtils::LoadImageFile(const char* path, File& file) {
    // Through the engine's opening road, so pictures in the precache, the packs and the host cache are found too.
    if (!path || !file.OpenForLoad(path, true, "", false, nullptr, false)) return false;
    if (file.GetStream().GetSize() == 0) {
        Log::WarningF(kLogCategoryLoadSave, "Null size image file : '%s'", path);
        return false;
    }
    return true;
}

bool ImageUtils::ReadHeaderInfosJPG(const char* path, u32& width, u32& height) {
    File file;
    // The JPG reader also weighs the coded data after the header against the claimed size, so it
    // needs the file's whole contents: 1024x1024 makes 16384 blocks and asks for at least 1024
    // bytes. A libjpeg error jumps back no further than RunDecoder, so the File here is still
    // destroyed normally.
    return LoadImageFile(path, file) && ReadHeaderInfosJPG(file.GetStream().GetData(), file.GetStream().GetSize(), width, height);
}

bool ImageUtils::ReadHeaderInfosTGA(const char* path, u32& width, u32& height, u32& bytesPerPixel) {
    File file;
    return LoadImageFile(path, file) && ReadHeaderInfosTGA(file.GetStream().GetData(), file.GetStream().GetSize(), width, height, bytesPerPixel);
}

// Fills width and height only; the caller's last argument keeps its value.
bool ImageUtils::ReadHeaderInfosDDS(const char* path, u32& width, u32& height, u32&) {
    File file;
    return LoadImageFile(path, file) && ReadDDSFileSize(file.GetStream(), path, "DDS ", "dds", width, height);
}

bool ImageUtils::ReadHeaderInfosDDZ(const char* path, u32& width, u32& height, u32&) {
    File file;
    return LoadImageFile(path, file) && ReadDDSFileSize(file.GetStream(), path, "DDZ ", "ddz", width, height);
}

bool ImageUtils::ReadHeaderInfosPVR(const char* path, u32& width, u32& height, u32& bytesPerPixel) {
    File file;
    // The File owns the bytes while the header is parsed. Only numbers are copied out, so nothing
    // points into it afterwards.
    return LoadImageFile(path, file) && ReadHeaderInfosPVR(file.GetStream().GetData(), file.GetStream().GetSize(), width, height, bytesPerPixel);
}

}  // namespace EngineCore
}  // namespace Veltane
