// The TGA texture reader: 24- and 32-bit true-colour pictures, plain or
// run-length, resampled to power-of-two sides.
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

namespace {

const u8 kCategoryTextures = 23;
const char* const kSourcePath = "EngineCore/LowLevel/Graphics/GFXTexture_TGA";
const u32 kHeaderSize = 18;
const u8 kImageTypeTrueColour = 2;
const u8 kImageTypeTrueColourRunLength = 10;
const u8 kDepth24 = 24;
const u8 kDepth32 = 32;

// Picks each field from its byte position instead of copying the block over the struct, so padding
// in the struct does not matter. The caller must have checked that 18 bytes are there.
GFXTexture_TGAHeader ReadHeader(const u8* bytes) {
    GFXTexture_TGAHeader header;
    header.iIdentificationLength = bytes[0];
    header.iColourMapType = bytes[1];
    header.iImageType = bytes[2];
    // The five bytes at offsets 3 to 7 are kept raw; pictures with a colour map are refused later.
    for (u32 i = 0; i < 5; ++i) header.aColourMapSpecification[i] = bytes[3 + i];
    header.iXOrigin = ImageUtils::ReadU16(bytes + 8);
    header.iYOrigin = ImageUtils::ReadU16(bytes + 10);
    header.iWidth = ImageUtils::ReadU16(bytes + 12);
    header.iHeight = ImageUtils::ReadU16(bytes + 14);
    header.iPixelDepth = bytes[16];
    header.iDescriptor = bytes[17];
    return header;
}

// The size is cut to 32 bits here, so a larger one has to be turned away before the call, as is
// done for the source picture. May return null.
u8* Alloc(u64 size) {
    return static_cast<u8*>(Memory::OptimizedMalloc(u32(size), kCategoryTextures, kSourcePath, __LINE__));
}

}  // namespace

// Decodes straight into the destination when both sides already suit the device. Otherwise it
// decodes at the file's own size into a second block and resamples from there, so both blocks
// exist at once for a while.
bool GFXTexture::CreateFromFileTGA(const String& path) {
    File file;
    if (!OpenFile(path, file)) return false;
    const u8* bytes = file.GetStream().GetData();
    const u32 size = file.GetStream().GetSize();
    if (size == 0) {
        Log::WarningF(kLogCategoryLoadSave, "Null size image file : '%s'", path.CStr());
        return false;
    }
    // A file of 1 to 17 bytes cannot hold the header, and fails without a warning.
    if (size < kHeaderSize) return false;
    const GFXTexture_TGAHeader header = ReadHeader(bytes);
    // Image type, colour map and depth must all fit: a type 2 picture of 16 bits per pixel is
    // refused just like one with a palette.
    if ((header.iImageType != kImageTypeTrueColour && header.iImageType != kImageTypeTrueColourRunLength) ||
        header.iColourMapType != 0 || (header.iPixelDepth != kDepth24 && header.iPixelDepth != kDepth32)) {
        Log::WarningF(kLogCategoryLoadSave, "Unknown image format : '%s'", path.CStr());
        return false;
    }
    // Only a warning: loading goes on, and the origin is not used again in this method.
    if (header.iXOrigin != 0 || header.iYOrigin != 0) {
        Log::WarningF(kLogCategoryLoadSave, "TGA internal offset not supported, image wil be incorrect : '%s'",
                      path.CStr());
    }
    // The depth is 24 or 32 by now, so whatever is not 32 has three bytes per pixel.
    const u32 bytesPerPixel = header.iPixelDepth == kDepth32 ? 4 : 3;
    const u32 width = PowerOfTwoBelow(header.iWidth);
    const u32 height = PowerOfTwoBelow(header.iHeight);
    if (!CheckTargetSize(path, width, height, bytesPerPixel)) return false;
    const bool resample = width != header.iWidth || height != header.iHeight;
    // Widened before multiplying: 65535 x 65535 pixels of 4 bytes come to 17179344900, far past 32
    // bits.
    const u64 sourceSize = u64(header.iWidth) * header.iHeight * bytesPerPixel;
    // Checked only when resampling, since only then is a block of this size reserved. A 300 x 200
    // picture of 24 bits needs 180000 bytes and passes.
    if (resample && sourceSize > UINT32_MAX) {
        Log::WarningF(kLogCategoryLoadSave, "Texture too large for the graphic device (%ux%u) : '%s'", header.iWidth,
                      header.iHeight, path.CStr());
        return false;
    }

    const u64 destinationSize = u64(width) * height * bytesPerPixel;
    u8* destination = Alloc(destinationSize);
    if (!destination) return false;
    bool decoded;
    if (!resample) {
        // The sides are unchanged here, so width and height are also those of the file.
        decoded = ImageUtils::DecompressTGA(bytes, size, width, height, destination);
    } else {
        Log::WarningF(kLogCategoryLoadSave, "Bad texture size (%dx%d) : '%s'", header.iWidth, header.iHeight,
                      path.CStr());
        u8* source = Alloc(sourceSize);
        // A failed allocation makes decoded false without calling the decoder, and the method runs
        // on to the shared clean-up instead of returning early.
        decoded = source && ImageUtils::DecompressTGA(bytes, size, header.iWidth, header.iHeight, source);
        if (decoded) {
            ImageUtils::Resample(header.iWidth, header.iHeight, bytesPerPixel, source, width, height, destination, 0);
        }
        // The full-size picture is no longer needed once resampled, so it goes before the texture
        // is created.
        if (source) Memory::OptimizedFree(source, u32(sourceSize));
    }
    // A picture whose data ends early, or that could not be decoded at all, makes no texture.
    const bool created = decoded && CreateFromMemory(bytesPerPixel == 4 ? kFormatRGBA : kFormatRGB, kUsageStatic,
                                                     u16(width), u16(height), destination, 0, true, 0);
    // No return lies between the allocation of destination and this line, so it is released on
    // success and on failure alike.
    Memory::OptimizedFree(destination, u32(destinationSize));
    return created;
}

}  // namespace EngineCore
}  // namespace Veltane
