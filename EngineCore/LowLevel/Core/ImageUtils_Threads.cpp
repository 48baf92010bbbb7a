// The threads that decode one JPG or TGA picture off the main thread.

#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

namespace {
const u32 kTGAOffsetDepth = 16;
}  // namespace

ImageUtils::Decompressor::Decompressor(const char* name)
    : pData(nullptr), iSize(0), pPixels(nullptr), iWidth(0), iHeight(0), bDecoded(false) {
    SetName(name);
}

void ImageUtils::Decompressor::FreeOwned(u32 bytesPerPixel) {
    if (pPixels) Memory::OptimizedFree(pPixels, u32(u64(iWidth) * iHeight * bytesPerPixel));
    if (pData) Memory::OptimizedFree(pData, iSize);
    pPixels = nullptr;
    pData = nullptr;
}

ImageUtils::JPGDecompressor::JPGDecompressor() : Decompressor("JPGDecompressorThread") {}

ImageUtils::JPGDecompressor::~JPGDecompressor() {
    // The thread reads the data and writes the pixels until its body returns.
    Wait();
    FreeOwned(3);
}

int ImageUtils::JPGDecompressor::Run() {
    try {
        bDecoded = DecompressJPG(pData, iSize, iWidth, iHeight, pPixels);
    } catch (...) {
        bDecoded = false;
    }
    return bDecoded ? 1 : 0;
}

ImageUtils::TGADecompressor::TGADecompressor() : Decompressor("TGADecompressorThread") {}

ImageUtils::TGADecompressor::~TGADecompressor() {
    Wait();
    // The picture has four bytes a pixel exactly when the file's depth is 32, as the decoder chose.
    FreeOwned(iSize > kTGAOffsetDepth && pData && pData[kTGAOffsetDepth] == 32 ? 4 : 3);
}

int ImageUtils::TGADecompressor::Run() {
    try {
        bDecoded = DecompressTGA(pData, iSize, iWidth, iHeight, pPixels);
    } catch (...) {
        bDecoded = false;
    }
    return bDecoded ? 1 : 0;
}

}  // namespace EngineCore
}  // namespace Veltane
