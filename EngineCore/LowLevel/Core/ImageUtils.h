#pragma once

#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"

// The image codec's own records, declared as the codec names them.
struct jpeg_decompress_struct;
struct jpeg_source_mgr;

namespace Veltane {
namespace EngineCore {

class Buffer;
class File;

// Static functions over raw pixel arrays that the caller owns: conversions
// between pixel layouts, blending, resampling, quarter turns and mirrors, the
// JPG, TGA, BMP and PPM codecs and the readers of image file headers.
// Decoded JPG and TGA pictures keep their bottom row first. Nothing here
// keeps state, so every function may run on any thread.
class ImageUtils {
public:
    // Layout of one pixel; the values are shared with the texture formats.
    enum PixelFormat : u32 {
        kPixelFormatNone = 0,
        kPixelFormatRGB = 1,
        kPixelFormatBGR = 2,
        kPixelFormatRGBA = 3,
        kPixelFormatRGBA2 = 4,
        kPixelFormatBGRA = 5,
        kPixelFormatBGRA2 = 6,
        kPixelFormatARGB = 7,
        kPixelFormatARGB2 = 8,
        kPixelFormatABGR = 9,
        kPixelFormatABGR2 = 10,
        kPixelFormatDXT1 = 11,
        kPixelFormatDXT3 = 12,
        kPixelFormatDXT5 = 13,
        kPixelFormatPVRTC2 = 18,
        kPixelFormatPVRTC4 = 19,
        kPixelFormatPVRTC2Alpha = 20,
        kPixelFormatPVRTC4Alpha = 21
    };

    // A thread that decodes one picture held in memory. The owner fills the five
    // fields, calls Start and reads the pixels once IsRunning is false.
    class Decompressor : public Thread {
    public:
        // The whole encoded file, owned: allocated with Memory::OptimizedMalloc, freed with its size.
        u8* pData;
        // Length of the encoded file in bytes.
        u32 iSize;
        // The decoded picture, owned like the data.
        u8* pPixels;
        // Width the picture is decoded to.
        u32 iWidth;
        // Height the picture is decoded to.
        u32 iHeight;
        // Whether the last run decoded the picture; read by the owner once IsRunning is false.
        bool bDecoded;

    protected:
        // Makes an idle decoder with empty fields.
        explicit Decompressor(const char* name);
        // Frees the data and the pixels, the picture having `bytesPerPixel` bytes a pixel.
        void FreeOwned(u32 bytesPerPixel);
    };

    // Decodes one JPG into width × height × 3 bytes.
    class JPGDecompressor : public Decompressor {
    public:
        // Makes an idle decoder named "JPGDecompressorThread".
        JPGDecompressor();
        // Waits for the thread to end, then frees the data and the pixels.
        ~JPGDecompressor() override;
        // Runs DecompressJPG on the fields; every exception is swallowed.
        int Run() override;
    };

    // Decodes one TGA into width × height × 3 or 4 bytes.
    class TGADecompressor : public Decompressor {
    public:
        // Makes an idle decoder named "TGADecompressorThread".
        TGADecompressor();
        // Waits for the thread to end, then frees the data and the pixels.
        ~TGADecompressor() override;
        // Runs DecompressTGA on the fields; every exception is swallowed.
        int Run() override;
    };

    // Returns the bytes of one pixel of a layout (1 to 10), 0 for anything else.
    static u32 GetBytesPerPixel(u32 format);

    // Rewrites width × height pixels from one layout into another; the destination may be the source.
    // False, with nothing written, for a null pointer, an empty picture or an unsupported pair.
    static bool Convert(u32 width, u32 height, const u8* source, u32 sourceFormat, u8* destination,
                        u32 destinationFormat);
    // Blends the whole source over the destination with its first pixel at column x, row y, clipped on every side.
    static void BitBlt(u32 sourceWidth, u32 sourceHeight, u32 sourceFormat, const u8* source, s32 x, s32 y,
                       u32 destinationWidth, u32 destinationHeight, u32 destinationFormat, u8* destination);
    // Writes the source resampled to destinationWidth × destinationHeight; a source row is
    // sourceRowLength pixels long when that exceeds sourceWidth.
    static void Resample(u32 sourceWidth, u32 sourceHeight, u32 bytesPerPixel, const u8* source,
                         u32 destinationWidth, u32 destinationHeight, u8* destination, u32 sourceRowLength);
    // Turns the picture a quarter turn in place (false: anticlockwise, true: clockwise, row 0 at the bottom).
    static void Rotate(u32 width, u32 height, u32 bytesPerPixel, u8* pixels, bool direction);
    // Mirrors the picture in place, top to bottom when `vertical` is set, else left to right.
    static void Flip(u32 width, u32 height, u32 bytesPerPixel, u8* pixels, bool vertical);
    // Packs red, green and blue of pixels lying sourceStride bytes apart into 16-bit 5-6-5 values.
    static bool CompressR5G6B5(u32 width, u32 height, u32 sourceStride, const u8* source, u16* destination);
    // Expands 16-bit 5-6-5 values into red, green and blue at the start of pixels destinationStride bytes apart.
    static bool DecompressR5G6B5(u32 width, u32 height, u32 destinationStride, const u16* source, u8* destination);

    // Returns the worst-case length of a JPG stream of width × height pixels, headers included.
    static u64 GetJPGWorstCaseSize(u32 width, u32 height);
    // Encodes RGB pixels (bottom row first) into `output`; `outputSize` is its capacity on entry and the
    // stream's length on success. False, with `outputSize` unchanged, on bad arguments, a codec error or a
    // stream that does not fit.
    static bool CompressJPG(u32 width, u32 height, u32 bytesPerPixel, const u8* pixels, u8* output,
                            u32& outputSize, u8 quality, bool unused);
    // Encodes RGB pixels (BGR when swapRedBlue) into a JPG file.
    static bool WriteJPG(const char* path, u32 width, u32 height, u32 bytesPerPixel, const u8* pixels, u8 quality,
                         bool swapRedBlue);
    // Decodes a JPG held in memory into width × height RGB pixels, bottom row first, resampling another size.
    static bool DecompressJPG(const u8* data, u32 size, u32 width, u32 height, u8* pixels);
    // Makes `source` a memory source over the data and installs it in the decompress object; false for null.
    static bool jpeg_memory_src(jpeg_decompress_struct* decoder, jpeg_source_mgr* source, u32 size, const u8* data);

    // Returns the worst-case length of a TGA file of these pixels.
    static u64 GetTGAWorstCaseSize(u32 width, u32 height, u32 bytesPerPixel, bool runLength);
    // Writes a whole TGA file into `output`; `outputSize` is its capacity on entry and the file's length on
    // success. False, with `outputSize` unchanged, on bad arguments or when the file would not fit.
    static bool CompressTGA(u32 width, u32 height, u32 bytesPerPixel, const u8* pixels, u8* output,
                            u32& outputSize, bool runLength, bool sourceIsBGR);
    // Writes the same TGA file to `path`.
    static bool WriteTGA(const char* path, u32 width, u32 height, u32 bytesPerPixel, const u8* pixels,
                         bool runLength, bool sourceIsBGR);
    // Decodes a 24- or 32-bit true-colour TGA of exactly width × height pixels into RGB or RGBA, bottom row first.
    static bool DecompressTGA(const u8* data, u32 size, u32 width, u32 height, u8* pixels);
    // Returns whether the TGA file's data can hold the pixels its header promises (raw, or 128 pixels to a run
    // packet at best): a header that claims more is refused before its picture is allocated.
    static bool CanHoldTGA(const u8* data, u32 size);

    // Decodes ⌈width / 4⌉ × ⌈height / 4⌉ DXT1 blocks (words in host order) into width × height RGB pixels.
    static bool DecompressDXT1(u16 width, u16 height, const u8* blocks, u8* pixels);
    // Decodes DXT3 blocks (words in host order) into width × height RGBA pixels.
    static bool DecompressDXT3(u16 width, u16 height, const u8* blocks, u8* pixels);
    // Decodes DXT5 blocks (words in host order) into width × height RGBA pixels.
    static bool DecompressDXT5(u16 width, u16 height, const u8* blocks, u8* pixels);
    // Returns the bytes of one width × height level of a layout (1 to 10), DXT1, DXT3, DXT5 or PVRTC; 0 for others.
    static u64 GetLevelSize(u32 format, u32 width, u32 height);
    // Returns the levels of a full mip chain: one plus the base-two logarithm of the larger side, rounded down.
    static u32 GetMipLevelCount(u32 width, u32 height);
    // Returns the bytes of `levelCount` levels back to back, level i being max(side >> i, 1) on each side.
    static u64 GetChainSize(u32 format, u32 width, u32 height, u32 levelCount);
    // Rewrites the little-endian words of every whole DXT block within `size` bytes as host-order numbers.
    static void ConvertDXTBlocksToHostOrder(u32 format, u8* blocks, u32 size);
    // Decodes the first level of a DDS file held in memory into RGB or RGBA; the sides come from its header.
    static bool DecompressDDS(const u8* data, u32 size, u32 width, u32 height, u8* pixels);
    // Always false: DDZ bodies are inflated and decoded by the texture reader.
    static bool DecompressDDZ(const u8* data, u32 size, u32 width, u32 height, u8* pixels);
    // Decodes the first level of a PVR file held in memory into RGBA (alpha mask set) or RGB; the sides must be
    // the file's. False, with a logged warning, for data shorter than the level or sides PVRTC cannot have.
    static bool DecompressPVR(const u8* data, u32 size, u32 width, u32 height, u8* pixels);
    // Decodes width × height texels of PVRTC data (2 or 4 bits a texel, at least the level's size) into RGBA,
    // first stored row first. False for a null pointer, or with a logged warning for a side that is not a power
    // of two.
    static bool DecompressPVRTC(const u8* data, bool twoBit, u32 width, u32 height, u8* pixels);

    // Writes a 24-bit BMP of RGB pixels lying bytesPerPixel (3 or 4) bytes apart; the first row is stored first.
    static bool WriteBMP(const char* path, u32 width, u32 height, u32 bytesPerPixel, const u8* pixels);
    // Decodes an uncompressed bottom-up 24-bit BMP of exactly width × height pixels into BGR, top row first.
    static bool DecompressBMP(const u8* data, u32 size, u32 width, u32 height, u8* pixels);
    // Writes a binary PPM of 3-byte pixels, first row first.
    static bool WritePPM(const char* path, u32 width, u32 height, u32 bytesPerPixel, const u8* pixels);

    // Reads the size of a JPG in memory; true only for colour (RGB or YCbCr) pictures.
    static bool ReadHeaderInfosJPG(const u8* data, u32 size, u32& width, u32& height);
    // Reads the size and bytes per pixel of a TGA in memory.
    static bool ReadHeaderInfosTGA(const u8* data, u32 size, u32& width, u32& height, u32& bytesPerPixel);
    // Reads the size, bytes per pixel, pixel format and mip count of a DDS in memory.
    static bool ReadHeaderInfosDDS(const u8* data, u32 size, u32& width, u32& height, u32& bytesPerPixel,
                                   u32& format, u32& mipCount);
    // Reads the size and bytes per pixel of a DDS in memory.
    static bool ReadHeaderInfosDDS(const u8* data, u32 size, u32& width, u32& height, u32& bytesPerPixel);
    // Reads the size, bytes per pixel, pixel format and mip count of a PVR in memory.
    static bool ReadHeaderInfosPVR(const u8* data, u32 size, u32& width, u32& height, u32& bytesPerPixel,
                                   u32& format, u32& mipCount);
    // Reads the size and bytes per pixel of a PVR in memory.
    static bool ReadHeaderInfosPVR(const u8* data, u32 size, u32& width, u32& height, u32& bytesPerPixel);

    // Reads the size of a JPG file.
    static bool ReadHeaderInfosJPG(const char* path, u32& width, u32& height);
    // Reads the size and bytes per pixel of a TGA file.
    static bool ReadHeaderInfosTGA(const char* path, u32& width, u32& height, u32& bytesPerPixel);
    // Reads the size of a DDS file; bytesPerPixel is not written.
    static bool ReadHeaderInfosDDS(const char* path, u32& width, u32& height, u32& bytesPerPixel);
    // Reads the size of a DDZ file; bytesPerPixel is not written.
    static bool ReadHeaderInfosDDZ(const char* path, u32& width, u32& height, u32& bytesPerPixel);
    // Reads the size and bytes per pixel of a PVR file.
    static bool ReadHeaderInfosPVR(const char* path, u32& width, u32& height, u32& bytesPerPixel);

    // Reads a little-endian 16-bit field of an image header, byte by byte whatever the processor.
    static u16 ReadU16(const u8* bytes) { return u16(bytes[0] | (bytes[1] << 8)); }
    // Reads a little-endian 32-bit field of an image header.
    static u32 ReadU32(const u8* bytes) {
        return u32(bytes[0]) | (u32(bytes[1]) << 8) | (u32(bytes[2]) << 16) | (u32(bytes[3]) << 24);
    }

private:
    static void WriteU16(u8* bytes, u32 value) {
        bytes[0] = u8(value);
        bytes[1] = u8(value >> 8);
    }
    static void WriteU32(u8* bytes, u32 value) {
        WriteU16(bytes, value);
        WriteU16(bytes + 2, value >> 16);
    }
    // Loads a whole image file for the header readers; false, silently, when it cannot be opened, and with
    // the warning "Null size image file" when it is empty.
    static bool LoadImageFile(const char* path, File& file);
    // Checks the magic of a loaded DDS or DDZ file (warning when it is not `magic`) and reads its size.
    static bool ReadDDSFileSize(const Buffer& file, const char* path, const char* magic, const char* extension,
                                u32& width, u32& height);
};

}  // namespace EngineCore
}  // namespace Veltane
