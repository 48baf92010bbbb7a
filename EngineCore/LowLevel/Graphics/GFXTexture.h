#pragma once

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class String;

// What the DDS and DDZ readers found in a file's header, handed to CreateFromDDSHeader.
struct GFXTexture_DDSHeader {
    u32 iWidth;      // low 16 bits used
    u32 iHeight;     // low 16 bits used
    u32 iKind;       // 1 DXT1, 3 DXT3, 5 DXT5, 6 R8G8B8, 7 A8R8G8B8, 0 unknown
    u32 iLevelCount; // levels the data holds, level 0 first
    u8* pData;       // owned by the reader
};

// The 18 bytes of a TGA header, 16-bit fields as host numbers.
struct GFXTexture_TGAHeader {
    u8 iIdentificationLength;
    u8 iColourMapType;
    u8 iImageType;
    u8 aColourMapSpecification[5];
    u16 iXOrigin;
    u16 iYOrigin;
    u16 iWidth;
    u16 iHeight;
    u8 iPixelDepth;
    u8 iDescriptor;
};

// A two-dimensional image that lives in the graphics device. The texture
// keeps no copy of its pixels, only the device's name for them with the
// format, size, level count and usage the device was given. Named textures
// are read from texture files (DDZ, DDS, PVR, JPG, TGA); the rest of the
// engine creates textures from memory. Every creation goes through
// CreateFromMemory, which fits the pixels to what the device can take.
class GFXTexture : public Resource {
public:
    // Texel layouts; 1 to 10 are the image layouts of ImageUtils.
    enum Format : u32 {
        kFormatNone = 0,
        kFormatRGB = 1,
        kFormatBGR = 2,
        kFormatRGBA = 3,
        kFormatBGRA = 5,
        kFormatARGB = 7,
        kFormatLastLayout = 10,  // the last of the ImageUtils layouts
        kFormatDXT1 = 11,
        kFormatDXT3 = 12,
        kFormatDXT5 = 13,
        kFormatDepth32 = 14,
        kFormatDepth24 = 15,
        kFormatDepth16 = 16,
        kFormatOther32 = 17,
        kFormatPVRTC2 = 18,
        kFormatPVRTC4 = 19,
        kFormatPVRTC2Alpha = 20,
        kFormatPVRTC4Alpha = 21,
        kFormatOther16 = 22,
    };

    // How the device uses the texture.
    enum Usage : u32 {
        kUsageStatic = 0,        // pixels given at creation
        kUsageStreamed = 1,      // rewritten through UpdateData
        kUsageRenderTarget = 2,  // rendered into, then sampled
        kUsageRenderBuffer = 3,  // a depth buffer only rendered to
    };

    // Allocates an empty texture with one reference; false, with a null pointer, when memory is short.
    static bool CreateEmpty(GFXTexture*& resource);

    // Waits for a running decode, then releases the device texture.
    ~GFXTexture() override;

    // Returns the bytes the texture holds on the device, its mip levels included.
    u32 ComputeDeviceMemoryUsed() const override;
    // Returns the bytes the texture holds in memory: the resource's own.
    u32 ComputeSystemMemoryUsed() const override;
    // Finds the texture's file under its name in the order of the kernel's mode and reads it.
    bool Load() override;
    // Reads the texture's file again.
    bool Reload() override;
    // False: textures are never written back.
    bool Save() override;
    // Creates the texture from a finished JPG decode; false while the decode still runs.
    bool FinishLoading() override;

    // Fits the pixels to the device (size rules, preferred formats, block compression, mip levels) and creates
    // the device texture. A level count of 0 asks for a full chain; null pixels give an uninitialised texture.
    bool CreateFromMemory(u32 format, u32 usage, u16 width, u16 height, const u8* pixels, u8 levelCount,
                          bool compressionAllowed, GFXColor borderColor);
    // Creates a 4-byte colour texture: from the pixels (usage 0), opaque white (usage 0, no pixels) or empty
    // in the device's RGBA format (usage 1 or 2). False for any other usage.
    bool CreateColor32(u16 width, u16 height, u32 usage, GFXColor borderColor, const u8* pixels, u32 pixelFormat,
                       bool compressionAllowed);
    // The same with 3-byte colours.
    bool CreateColor24(u16 width, u16 height, u32 usage, GFXColor borderColor, const u8* pixels, u32 pixelFormat,
                       bool compressionAllowed);
    // Creates a 32-bit depth texture (usage 0 filled with 0xFF; 1 to 3 empty, 3 a render buffer).
    bool CreateDepth32(u16 width, u16 height, u32 usage, GFXColor borderColor);
    // Creates a 24-bit depth texture.
    bool CreateDepth24(u16 width, u16 height, u32 usage, GFXColor borderColor);
    // Creates a 16-bit depth texture.
    bool CreateDepth16(u16 width, u16 height, u32 usage, GFXColor borderColor);
    // Rewrites a rectangle of level 0 of an uncompressed colour texture (0 sides: the full side) from rows
    // of the texture's width; other textures are left alone.
    void UpdateData(const u8* pixels, u16 x, u16 y, u16 width, u16 height);
    // Releases the device texture or render buffer.
    void FreeDeviceData();
    // Completes a finished decode, drops a running one, frees the device data and empties the texture.
    void Destroy();
    // Does nothing; true.
    bool AllocDeviceData();
    // Does nothing; false.
    bool UpdateDeviceData();
    // Returns the bytes of one texel of the texture's format; 0 for block-compressed formats and above 17.
    u32 GetTexelSize() const;

    // Reads one texture file chosen by the upper-cased last three characters of the path.
    bool CreateFromFile(const String& path);
    // Reads a DDS file.
    bool CreateFromFileDDS(const String& path);
    // Reads a DDS file whose body is one zlib stream.
    bool CreateFromFileDDZ(const String& path);
    // Reads a TGA file, resampled to power-of-two sides.
    bool CreateFromFileTGA(const String& path);
    // Starts decoding a JPG file on a thread of its own; the texture is created by a later FinishLoading.
    bool CreateFromFileJPG(const String& path);
    // Reads a PVR file of PVRTC levels, on devices that take them.
    bool CreateFromFilePVR(const String& path);
    // Does nothing; false.
    bool CreateFromFileBMP(const String& path);
    // Creates the texture from the levels a DDS or DDZ reader found; `dataSize` bytes lie behind pData.
    bool CreateFromDDSHeader(GFXTexture_DDSHeader* header, s32 dataSize);

    // Returns the format (0 when the texture holds nothing).
    u32 GetFormat() const { return eFormat; }
    // Returns the usage.
    u32 GetUsage() const { return iUsage; }
    // Returns the width in texels.
    u16 GetWidth() const { return iWidth; }
    // Returns the height in texels.
    u16 GetHeight() const { return iHeight; }
    // Returns the number of levels the device texture holds.
    u8 GetLevelCount() const { return iLevelCount; }
    // Returns whether both sides are powers of two (true for a new texture).
    bool IsPowerOfTwo() const { return !bRectangle; }
    // Returns the device's name for the texture or render buffer; 0 when it has none.
    u32 GetDeviceHandle() const { return iGLName; }
    // Returns whether a JPG decode is filling the texture.
    bool IsDecoding() const { return pPendingDecoder != nullptr; }

    // Filled when the texture is made on the device; the device and the frame copies read them.
    u32 iGLName;      // device texture or render buffer name
    u16 iWidth;       // in texels
    u16 iHeight;      // in texels
    u32 eFormat;      // Format
    bool bRectangle;  // the sides are not both powers of two: sampled as a rectangle texture

protected:
    // An empty resource of its type.
    GFXTexture();

private:
    // Opens a texture file through the engine's file lookup; false, silently, when it is found nowhere.
    static bool OpenFile(const String& path, File& file);
    // Returns the largest power of two not above the side (1 for 0).
    static u32 PowerOfTwoBelow(u32 side);
    // Empties every field the device creation sets.
    void ResetFields();
    // Empties what a refused creation had stored: format, level count, usage and size.
    void ResetAfterRefusal();
    // Creates a depth texture of one format for the depth creators.
    bool CreateDepth(u32 format, u32 bytesPerTexel, u16 width, u16 height, u32 usage, GFXColor borderColor);
    // Forgets the pending decode, waiting for its thread and freeing its buffers.
    void DropPendingDecoder();
    // Creates the texture from a colour or depth creator's fill of `bytesPerTexel` 0xFF bytes a texel.
    bool CreateFilled(u32 format, u16 width, u16 height, u32 bytesPerTexel, bool compressionAllowed,
                      GFXColor borderColor);
    // Reads a DDS or DDZ file into a header record with the bytes of all its levels; the caller frees them.
    bool ReadDDSFile(const String& path, bool compressedBody, GFXTexture_DDSHeader& header, u32& dataSize);
    // Warns and returns false when a picture of these target sides cannot be a texture on the device.
    bool CheckTargetSize(const String& path, u32 width, u32 height, u32 bytesPerPixel) const;

    u8 iLevelCount;                                // levels of the device texture
    u8 iUsage;                                     // Usage
    u32 iUploadBuffer;                             // the device's streaming buffer for the texture, or 0
    ImageUtils::JPGDecompressor* pPendingDecoder;  // owned while a JPG decode fills the texture
};

}  // namespace EngineCore
}  // namespace Veltane
