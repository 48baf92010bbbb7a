// The JPG texture reader: the picture is decoded on a thread of its own and
// becomes a texture on a later frame, when the resource factory finds the
// thread stopped.
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstring>
#include <new>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {
const u8 kCategoryTextures = 23;
const char* const kSourcePath = "EngineCore/LowLevel/Graphics/GFXTexture_JPG";
// A JPG stream starts with its marker byte, or is missing it and starts with the start-of-image code.
const u8 kMarkerByte = 0xFF;
const u8 kStartOfImageCode = 0xD8;
const u32 kBytesPerPixel = 3;
}  // namespace

bool GFXTexture::CreateFromFileJPG(const String& path) {
    // One decode at a time fills the texture.
    DropPendingDecoder();
    File file;
    if (!OpenFile(path, file)) return false;
    const u32 size = file.GetStream().GetSize();
    if (size == 0) return false;
    ImageUtils::JPGDecompressor* decoder = new (std::nothrow) ImageUtils::JPGDecompressor;
    if (!decoder) return false;
    // The decoder frees its buffers when it is deleted, whatever step failed.
    decoder->pData = static_cast<u8*>(Memory::OptimizedMalloc(size, kCategoryTextures, kSourcePath, __LINE__));
    if (!decoder->pData) {
        delete decoder;
        return false;
    }
    decoder->iSize = size;
    std::memcpy(decoder->pData, file.GetStream().GetData(), size);
    file.Close();

    u32 width = 0, height = 0;
    if ((decoder->pData[0] != kMarkerByte && decoder->pData[0] != kStartOfImageCode) ||
        !ImageUtils::ReadHeaderInfosJPG(decoder->pData, size, width, height)) {
        delete decoder;
        return false;
    }
    decoder->iWidth = PowerOfTwoBelow(width);
    decoder->iHeight = PowerOfTwoBelow(height);
    if (!CheckTargetSize(path, decoder->iWidth, decoder->iHeight, kBytesPerPixel)) {
        delete decoder;
        return false;
    }
    const u32 pixelsSize = decoder->iWidth * decoder->iHeight * kBytesPerPixel;
    decoder->pPixels = static_cast<u8*>(Memory::OptimizedMalloc(pixelsSize, kCategoryTextures, kSourcePath, __LINE__));
    if (!decoder->pPixels || !decoder->Start()) {
        delete decoder;
        return false;
    }
    pPendingDecoder = decoder;
    // The factory holds the texture until FinishLoading has created it.
    if (ResourceFactory* factory = GetFactory()) factory->AddPendingResource(this);
    return true;
}

bool GFXTexture::FinishLoading() {
    if (!pPendingDecoder) return true;
    if (pPendingDecoder->IsRunning()) return false;
    if (pPendingDecoder->bDecoded) {
        CreateFromMemory(kFormatRGB, kUsageStatic, u16(pPendingDecoder->iWidth), u16(pPendingDecoder->iHeight),
                         pPendingDecoder->pPixels, 0, true, 0);
    } else {
        // The output was never written: nothing is shown rather than uninitialised memory.
        Log::WarningF(kLogCategoryLoadSave, "Could not decode texture '%s'", oName.CStr());
    }
    DropPendingDecoder();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
