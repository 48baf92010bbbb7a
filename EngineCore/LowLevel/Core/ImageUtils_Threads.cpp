// The threads that decode one JPG or TGA picture off the main thread.

#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

namespace {
const u32 kTGAOffsetDepth = 16;

// Frees a block the owner handed over, with the size it was allocated with.
void FreeOwned(u8*& block, u64 size) {
    if (!block) return;
    Memory::OptimizedFree(block, u32(size));
    block = nullptr;
}
}  // namespace

ImageUtils::JPGDecompressor::JPGDecompressor()
    : pData(nullptr), iSize(0), pPixels(nullptr), iWidth(0), iHeight(0), bDecoded(false) {
    SetName("JPGDecompressorThread");
}

ImageUtils::JPGDecompressor::~JPGDecompressor() {
    // The thread reads the data and writes the pixels until its body returns.
    Wait();
    FreeOwned(pData, iSize);
    FreeOwned(pPixels, u64(iWidth) * iHeight * 3);
}

int ImageUtils::JPGDecompressor::Run() {
    try {
        bDecoded = DecompressJPG(pData, iSize, iWidth, iHeight, pPixels);
    } catch (...) {
        bDecoded = false;
    }
    return bDecoded ? 1 : 0;
}

ImageUtils::TGADecompressor::TGADecompressor()
    : pData(nullptr), iSize(0), pPixels(nullptr), iWidth(0), iHeight(0), bDecoded(false) {
    SetName("TGADecompressorThread");
}

ImageUtils::TGADecompressor::~TGADecompressor() {
    Wait();
    // The picture has four bytes a pixel exactly when the file's depth is 32, as the decoder chose.
    const u32 bytesPerPixel = iSize > kTGAOffsetDepth && pData && pData[kTGAOffsetDepth] == 32 ? 4 : 3;
    FreeOwned(pPixels, u64(iWidth) * iHeight * bytesPerPixel);
    FreeOwned(pData, iSize);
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
