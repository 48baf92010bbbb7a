// The PVR texture reader: PVRTC levels handed to devices that sample them as they are.
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {
// Memory category handed to OptimizedMalloc with each texture block this reader reserves.
const u8 kCategoryTextures = 23;
const char* const kSourcePath = "EngineCore/LowLevel/Graphics/GFXTexture_PVR";
const u32 kHeaderSize = 52;
const u32 kOffsetHeight = 4;
const u32 kOffsetWidth = 8;
const u32 kOffsetMipCount = 12;
const u32 kOffsetFlags = 16;
const u32 kOffsetDataSize = 20;
const u32 kOffsetAlphaMask = 40;
const u32 kOffsetMagic = 44;
const u8 kType2BitA = 12;
const u8 kType2BitB = 24;
const u8 kType4BitA = 13;
const u8 kType4BitB = 25;

}  // namespace

// Checks the device before touching the file: without a device, or without PVRTC support on it,
// nothing is opened and no texture is made. After that the header is read in place from the
// stream, and only the texel bytes are copied.
bool GFXTexture::CreateFromFilePVR(const String& path) {
    const GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    if (!device || !device->oCaps.bPVRTCCompression) return false;
    File file;
    if (!OpenFile(path, file)) return false;
    const u8* bytes = file.GetStream().GetData();
    const u32 size = file.GetStream().GetSize();
    // A file of exactly 52 bytes has a header and no texels, so it is refused too. Passing this
    // test also covers the header reads below, the furthest of which ends at byte 48.
    if (size <= kHeaderSize) return false;
    if (std::memcmp(bytes + kOffsetMagic, "PVR!", 4) != 0) {
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" doesn't appear to be a valid .pvr file !", path.CStr());
        return false;
    }
    // Any set bit in the mask selects the alpha variant; the type byte plays no part in that
    // choice.
    const bool alpha = ImageUtils::ReadU32(bytes + kOffsetAlphaMask) != 0;
    // Only the first byte of the flags word is the type; the other three are ignored.
    const u8 type = bytes[kOffsetFlags];
    u32 format;
    // Each density has two type codes: 13 and 25 give the 4-bit formats, 12 and 24 the 2-bit ones.
    if (type == kType4BitA || type == kType4BitB) {
        format = alpha ? kFormatPVRTC4Alpha : kFormatPVRTC4;
    } else if (type == kType2BitA || type == kType2BitB) {
        format = alpha ? kFormatPVRTC2Alpha : kFormatPVRTC2;
    } else {
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" doesn't appear to be compressed using PVRTC2 or PVRTC4 !",
                      path.CStr());
        return false;
    }
    const u16 width = u16(ImageUtils::ReadU32(bytes + kOffsetWidth));
    const u16 height = u16(ImageUtils::ReadU32(bytes + kOffsetHeight));
    // The header leaves the top level out of its count, so a stored 0 means one level and a stored
    // 9 means ten.
    const u8 levelCount = u8(ImageUtils::ReadU32(bytes + kOffsetMipCount) + 1);
    const u32 dataSize = ImageUtils::ReadU32(bytes + kOffsetDataSize);
    // The device reads every level the count announces, whatever the size field says.
    const u32 levels = ImageUtils::GetMipLevelCount(width, height);
    const u64 needed = ImageUtils::GetChainSize(format, width, height, levelCount < levels ? levelCount : levels);
    // The subtraction cannot wrap, because size is known to exceed the header. The first test
    // keeps the memcpy below inside the stream; the second wants the size field to cover the
    // levels counted above.
    if (dataSize > size - kHeaderSize || dataSize < needed) {
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" holds fewer texels than its header announces",
                      path.CStr());
        return false;
    }
    u8* data = static_cast<u8*>(Memory::OptimizedMalloc(dataSize, kCategoryTextures, kSourcePath, __LINE__));
    if (!data) return false;
    // The copy is made while the file is still open, because bytes points into its stream. After
    // Close only data may be used.
    std::memcpy(data, bytes + kHeaderSize, dataSize);
    file.Close();
    const bool created = CreateFromMemory(format, kUsageStatic, width, height, data, levelCount, true, 0);
    // Freed whether or not the texture was created, with the same size that was reserved.
    Memory::OptimizedFree(data, dataSize);
    return created;
}

}  // namespace EngineCore
}  // namespace Veltane
