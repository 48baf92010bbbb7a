#pragma once

// What the texture reader targets share: a device that takes nothing but lets
// every step before its door run (size rules, block decoding, mip chains),
// and a file on disk that each input is written to, since the readers open
// files through the engine's file lookup.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "fuzz/FuzzWorkFolder.h"

namespace TextureFuzz {

using namespace Veltane::EngineCore;

// Bounds what a header can make the reader allocate; the code treats every size alike.
const u32 kMaxTextureSize = 1024;

// Installs the device once and returns a texture file path in a fresh folder.
inline const std::string& Setup(const char* extension) {
    static std::string path;
    if (!path.empty()) return path;
    static GFXDevice device;
    device.bInitialized = true;
    device.oCaps.iMaxTextureSize = kMaxTextureSize;
    device.oCaps.iMaxTextureRectangleSize = kMaxTextureSize;
    device.oCaps.bTextureRectangle = true;
    device.oCaps.bBorderClamp2 = true;
    device.oCaps.bPVRTCCompression = true;
    // Blocks are decoded in software, so the decoders see every input.
    device.oCaps.bTextureCompression = false;
    device.oCaps.iColor24TextureFormat = GFXTexture::kFormatRGB;
    device.oCaps.iColor32TextureFormat = GFXTexture::kFormatRGBA;
    Kernel::GetInstance()->pGFXDevice = &device;
    path = FuzzWorkFolder::Make("texture-fuzz") + "/input." + extension;
    return path;
}

// Writes the input as the texture file; false when it cannot be written.
inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    unlink(path.c_str());
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = size == 0 || fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && written;
}

// A texture that lives for one input.
inline GFXTexture* NewTexture() {
    GFXTexture* texture = nullptr;
    if (!GFXTexture::CreateEmpty(texture)) abort();
    return texture;
}

}  // namespace TextureFuzz
