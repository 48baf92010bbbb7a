// JPG encoding and decoding through libjpeg, with a source and a destination
// in memory, and the JPG header reader.
//
// libjpeg reports errors through an error exit that must not return; ours
// jumps back with longjmp to the function that armed the jump buffer. Those
// functions keep only plain C locals, so that the jump skips no destructor, and
// whatever must be freed after a jump is reached through the error record.

#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "EngineCore/External/JPG/JPGMemoryWrapper.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

namespace {
const u8 kCategoryDefault = 0;
const char* const kSourcePath = "EngineCore/LowLevel/Core/ImageUtils_JPG";
const u32 kComponents = 3;
// Rows handed to libjpeg per call: enough for its widest sampling group.
const u32 kRowBatch = 16;
// WriteJPG's buffer never grows by less than this.
const u32 kMinimumGrowth = 4096;
// What the memory source hands libjpeg once the data is used up.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// Every 8 x 8 block of the most finely sampled component takes at least a one-bit Huffman code in the scan that
// carries its DC coefficient; half a bit a block keeps the bound clear of any stream a real encoder writes.
const u64 kBlocksPerCodedByte = 16;

// libjpeg's error manager followed by the jump buffer its error exit returns to.
struct JPGErrorManager {
    jpeg_error_mgr oManager;
    jmp_buf aJump;
    // A decode's temporary picture, freed when an error jumps back.
    u8* volatile pTemporary;
    // The first warning, logged once the decode is over unless the picture is refused.
    char aFirstWarning[JMSG_LENGTH_MAX];
    // Set when the coded data ran out before the picture was whole.
    volatile bool bDataEndedEarly;
};

// One encode's destination; each call has its own, so encodes may run on several threads.
struct JPGMemoryDestination {
    jpeg_destination_mgr oManager;
    u8* pBuffer;
    u32 iCapacity;
    u32 iWritten;
    // WriteJPG's own buffer grows; a caller's buffer does not.
    bool bGrowable;
};

void my_error_exit(j_common_ptr info) {
    // The error manager is the first member of the record that holds the jump buffer.
    JPGErrorManager* errors = reinterpret_cast<JPGErrorManager*>(info->err);
    std::longjmp(errors->aJump, 1);
}

void KeepWarning(j_common_ptr info, int level) {
    // Trace messages (levels 0 and up) are not wanted; warnings are counted and the first one kept.
    if (level >= 0) return;
    JPGErrorManager* errors = reinterpret_cast<JPGErrorManager*>(info->err);
    // libjpeg pads a scan that stops short with zeros: the rows after that point would be grey.
    if (info->err->msg_code == JWRN_HIT_MARKER) errors->bDataEndedEarly = true;
    if (info->err->num_warnings++ == 0) (*info->err->format_message)(info, errors->aFirstWarning);
}

void InstallErrorManager(JPGErrorManager& errors) {
    jpeg_std_error(&errors.oManager);
    errors.oManager.error_exit = &my_error_exit;
    errors.oManager.emit_message = &KeepWarning;
    errors.pTemporary = nullptr;
    errors.aFirstWarning[0] = 0;
    errors.bDataEndedEarly = false;
}

void LogKeptWarning(const JPGErrorManager& errors) {
    if (errors.aFirstWarning[0]) Log::WarningF(kLogCategoryLoadSave, "JPG: %s", errors.aFirstWarning);
}

void FreeTemporary(JPGErrorManager& errors) {
    JPGMemoryWrapper_free(errors.pTemporary);
    errors.pTemporary = nullptr;
}

void jpeg_mem_init_destination(j_compress_ptr encoder) {
    JPGMemoryDestination* destination = reinterpret_cast<JPGMemoryDestination*>(encoder->dest);
    destination->oManager.next_output_byte = destination->pBuffer;
    destination->oManager.free_in_buffer = destination->iCapacity;
}

boolean jpeg_mem_empty_output_buffer(j_compress_ptr encoder) {
    JPGMemoryDestination* destination = reinterpret_cast<JPGMemoryDestination*>(encoder->dest);
    // Suspending is no answer at the end of a stream: a stream that does not
    // fit a caller's buffer is an error, which ends the encode with false.
    if (!destination->bGrowable) ERREXIT(encoder, JERR_BUFFER_SIZE);
    const u32 oldCapacity = destination->iCapacity;
    const u64 grown = u64(oldCapacity) * 2 > oldCapacity + kMinimumGrowth ? u64(oldCapacity) * 2
                                                                          : u64(oldCapacity) + kMinimumGrowth;
    if (grown > UINT32_MAX) ERREXIT(encoder, JERR_OUT_OF_MEMORY);
    void* buffer = Memory::OptimizedRealloc(destination->pBuffer, oldCapacity, u32(grown), kCategoryDefault,
                                            kSourcePath, __LINE__);
    if (!buffer) ERREXIT(encoder, JERR_OUT_OF_MEMORY);
    destination->pBuffer = static_cast<u8*>(buffer);
    destination->iCapacity = u32(grown);
    destination->oManager.next_output_byte = destination->pBuffer + oldCapacity;
    destination->oManager.free_in_buffer = u32(grown) - oldCapacity;
    return TRUE;
}

void jpeg_mem_term_destination(j_compress_ptr encoder) {
    JPGMemoryDestination* destination = reinterpret_cast<JPGMemoryDestination*>(encoder->dest);
    destination->iWritten = u32(destination->oManager.next_output_byte - destination->pBuffer);
}

void InitDestination(JPGMemoryDestination& destination, u8* buffer, u32 capacity, bool growable) {
    destination.oManager.init_destination = &jpeg_mem_init_destination;
    destination.oManager.empty_output_buffer = &jpeg_mem_empty_output_buffer;
    destination.oManager.term_destination = &jpeg_mem_term_destination;
    destination.pBuffer = buffer;
    destination.iCapacity = capacity;
    destination.iWritten = 0;
    destination.bGrowable = growable;
}

void jpeg_memory_init_source(j_decompress_ptr) {}

boolean jpeg_memory_fill_input_buffer(j_decompress_ptr decoder) {
    // The whole stream was in the buffer from the start: libjpeg asking for
    // more means the data is truncated. End the picture there rather than read on.
    WARNMS(decoder, JWRN_JPEG_EOF);
    decoder->src->next_input_byte = kEndOfImage;
    decoder->src->bytes_in_buffer = sizeof(kEndOfImage);
    return TRUE;
}

void jpeg_memory_skip_input_data(j_decompress_ptr decoder, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = decoder->src;
    const size_t skipped = size_t(count) < source->bytes_in_buffer ? size_t(count) : source->bytes_in_buffer;
    source->next_input_byte += skipped;
    source->bytes_in_buffer -= skipped;
}

boolean jpeg_memory_resync_to_restart(j_decompress_ptr, int) { return TRUE; }

void jpeg_memory_term_source(j_decompress_ptr) {}

// Feeds the picture to the encoder from its top row, which is the buffer's last row.
void WriteRows(jpeg_compress_struct& encoder, const u8* pixels, u32 width, u32 height) {
    const u64 rowBytes = u64(width) * kComponents;
    JSAMPROW rows[kRowBatch];
    while (encoder.next_scanline < height) {
        const u32 first = encoder.next_scanline;
        const u32 count = height - first < kRowBatch ? height - first : kRowBatch;
        for (u32 i = 0; i < count; ++i) rows[i] = const_cast<JSAMPROW>(pixels + u64(height - 1 - first - i) * rowBytes);
        if (jpeg_write_scanlines(&encoder, rows, count) == 0) ERREXIT(&encoder, JERR_BUFFER_SIZE);
    }
}

// Encodes into the destination; false on any libjpeg error.
bool EncodeJPG(u32 width, u32 height, const u8* pixels, u8 quality, JPGMemoryDestination& destination) {
    JPGErrorManager errors;
    jpeg_compress_struct encoder;
    std::memset(&encoder, 0, sizeof(encoder));
    InstallErrorManager(errors);
    encoder.err = &errors.oManager;
    if (setjmp(errors.aJump)) {
        jpeg_destroy_compress(&encoder);
        return false;
    }
    jpeg_create_compress(&encoder);
    encoder.dest = &destination.oManager;
    encoder.image_width = width;
    encoder.image_height = height;
    encoder.input_components = kComponents;
    encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, quality, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    WriteRows(encoder, pixels, width, height);
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    return true;
}

// Reads every scanline into `target`, the picture's top row into the last row.
void ReadRows(jpeg_decompress_struct& decoder, u8* target) {
    const u32 height = decoder.output_height;
    const u64 rowBytes = u64(decoder.output_width) * decoder.output_components;
    JSAMPROW rows[kRowBatch];
    while (decoder.output_scanline < height) {
        const u32 first = decoder.output_scanline;
        const u32 count = height - first < kRowBatch ? height - first : kRowBatch;
        for (u32 i = 0; i < count; ++i) rows[i] = target + u64(height - 1 - first - i) * rowBytes;
        // The memory source never suspends, so every call delivers at least one row.
        if (jpeg_read_scanlines(&decoder, rows, count) == 0) ERREXIT(&decoder, JERR_INPUT_EMPTY);
    }
}

bool IsColourSpaceDecoded(J_COLOR_SPACE space) {
    return space == JCS_YCbCr || space == JCS_RGB || space == JCS_GRAYSCALE;
}

// What a decode does once the header is read; libjpeg errors jump out of it.
typedef bool (*DecodeStep)(jpeg_decompress_struct& decoder, void* request);

// Creates a decompress object over the data, reads the header (the picture
// not required) and runs the step. False for a libjpeg error, a header that
// cannot be read or a failed step; the object is destroyed and a decode's
// temporary freed on every road.
bool RunDecoder(const u8* data, u32 size, DecodeStep step, void* request) {
    JPGErrorManager errors;
    jpeg_decompress_struct decoder;
    jpeg_source_mgr source;
    std::memset(&decoder, 0, sizeof(decoder));
    InstallErrorManager(errors);
    decoder.err = &errors.oManager;
    if (setjmp(errors.aJump)) {
        LogKeptWarning(errors);
        FreeTemporary(errors);
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    ImageUtils::jpeg_memory_src(&decoder, &source, size, data);
    bool result = jpeg_read_header(&decoder, FALSE) >= JPEG_HEADER_OK && step(decoder, request);
    if (errors.bDataEndedEarly) {
        // A picture with rows made up of padding is damaged: refused, as the other readers refuse a short file.
        Log::ErrorF(kLogCategoryLoadSave, "JPG data end before the picture's last row");
        result = false;
    } else {
        LogKeptWarning(errors);
    }
    FreeTemporary(errors);
    jpeg_destroy_decompress(&decoder);
    return result;
}

// Whether the coded data after the header can hold the picture the header claims; logs when not. Checked before
// anything is allocated at the claimed size, so that a short file cannot make the reader ask for a huge buffer.
// Arithmetic coding can code a flat picture in a few bytes whatever its size, so no floor holds for it: such files
// are refused, as the decoder interface the engine was made for never read them.
bool HoldsClaimedSize(const jpeg_decompress_struct& decoder) {
    if (decoder.arith_code) {
        Log::Error(kLogCategoryLoadSave, "JPG data use arithmetic coding, which the reader does not take");
        return false;
    }
    const u64 blocks = (u64(decoder.image_width) + 7) / 8 * ((u64(decoder.image_height) + 7) / 8);
    if (u64(decoder.src->bytes_in_buffer) >= blocks / kBlocksPerCodedByte) return true;
    Log::ErrorF(kLogCategoryLoadSave, "JPG data of %u bytes cannot hold a %ux%u picture",
                unsigned(decoder.src->bytes_in_buffer), decoder.image_width, decoder.image_height);
    return false;
}

struct SizeRequest {
    u32* pWidth;
    u32* pHeight;
};

bool ReadSize(jpeg_decompress_struct& decoder, void* request) {
    SizeRequest* size = static_cast<SizeRequest*>(request);
    *size->pWidth = decoder.image_width;
    *size->pHeight = decoder.image_height;
    return (decoder.jpeg_color_space == JCS_RGB || decoder.jpeg_color_space == JCS_YCbCr) && HoldsClaimedSize(decoder);
}

struct DecodeRequest {
    u32 iWidth;
    u32 iHeight;
    u8* pPixels;
};

// Decodes to RGB, bottom row first, straight into the pixels at the picture's own size, else through a
// temporary that is resampled to the requested size.
bool DecodePicture(jpeg_decompress_struct& decoder, void* request) {
    const DecodeRequest* wanted = static_cast<DecodeRequest*>(request);
    // Pictures of four channels would overrun the caller's three bytes a pixel.
    if (!IsColourSpaceDecoded(decoder.jpeg_color_space) || !HoldsClaimedSize(decoder)) return false;
    decoder.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&decoder);
    jpeg_start_decompress(&decoder);
    if (decoder.output_width == wanted->iWidth && decoder.output_height == wanted->iHeight) {
        ReadRows(decoder, wanted->pPixels);
    } else {
        JPGErrorManager* errors = reinterpret_cast<JPGErrorManager*>(decoder.err);
        const u64 bytes = u64(decoder.output_width) * decoder.output_height * decoder.output_components;
        errors->pTemporary = bytes <= UINT32_MAX ? static_cast<u8*>(JPGMemoryWrapper_malloc(u32(bytes))) : nullptr;
        if (!errors->pTemporary) {
            Log::ErrorF(kLogCategoryLoadSave, "Not enough memory to decode a %ux%u JPG image", decoder.output_width,
                        decoder.output_height);
            return false;
        }
        ReadRows(decoder, errors->pTemporary);
        ImageUtils::Resample(decoder.output_width, decoder.output_height, kComponents, errors->pTemporary,
                             wanted->iWidth, wanted->iHeight, wanted->pPixels, 0);
    }
    jpeg_finish_decompress(&decoder);
    return true;
}
}  // namespace

bool ImageUtils::jpeg_memory_src(jpeg_decompress_struct* decoder, jpeg_source_mgr* source, u32 size, const u8* data) {
    if (!decoder || !source) return false;
    source->init_source = &jpeg_memory_init_source;
    source->fill_input_buffer = &jpeg_memory_fill_input_buffer;
    source->skip_input_data = &jpeg_memory_skip_input_data;
    source->resync_to_restart = &jpeg_memory_resync_to_restart;
    source->term_source = &jpeg_memory_term_source;
    source->next_input_byte = data;
    source->bytes_in_buffer = data ? size : 0;
    decoder->src = source;
    return true;
}

u64 ImageUtils::GetJPGWorstCaseSize(u32 width, u32 height) {
    // Whole blocks of 16 × 16 pixels, each pixel at most 6 bytes once entropy coded whatever the subsampling, and
    // room for the markers and tables that even a 1 × 1 picture carries.
    const u64 kHeaders = 2048;
    const u64 paddedWidth = (u64(width) + 15) / 16 * 16;
    const u64 paddedHeight = (u64(height) + 15) / 16 * 16;
    return paddedWidth * paddedHeight * 6 + kHeaders;
}

bool ImageUtils::CompressJPG(u32 width, u32 height, u32 bytesPerPixel, const u8* pixels, u8* output,
                             u32& outputSize, u8 quality, bool) {
    if (!pixels || !output || bytesPerPixel != kComponents) return false;
    JPGMemoryDestination destination;
    InitDestination(destination, output, outputSize, false);
    if (!EncodeJPG(width, height, pixels, quality, destination)) {
        Log::WarningF(kLogCategoryLoadSave, "Could not encode a %ux%u JPG image in %u bytes", width, height, outputSize);
        return false;
    }
    outputSize = destination.iWritten;
    return true;
}

bool ImageUtils::WriteJPG(const char* path, u32 width, u32 height, u32 bytesPerPixel, const u8* pixels, u8 quality,
                          bool swapRedBlue) {
    if (!path || !pixels || bytesPerPixel != kComponents) return false;
    const u64 bytes = u64(width) * height * kComponents;
    if (bytes > UINT32_MAX) {
        Log::WarningF(kLogCategoryLoadSave, "Image too large to encode : '%s'", path);
        return false;
    }
    const u32 capacity = bytes < kMinimumGrowth ? kMinimumGrowth : u32(bytes);
    u8* buffer = static_cast<u8*>(Memory::OptimizedMalloc(capacity, kCategoryDefault, kSourcePath, __LINE__));
    if (!buffer) return false;
    const u8* source = pixels;
    u8* swapped = nullptr;
    if (swapRedBlue && bytes > 0) {
        // Without room for a swapped copy the pixels are encoded as they are.
        swapped = static_cast<u8*>(Memory::OptimizedMalloc(u32(bytes), kCategoryDefault, kSourcePath, __LINE__));
        if (swapped) {
            for (u64 i = 0; i < bytes; i += kComponents) {
                swapped[i] = pixels[i + 2];
                swapped[i + 1] = pixels[i + 1];
                swapped[i + 2] = pixels[i];
            }
            source = swapped;
        }
    }
    JPGMemoryDestination destination;
    InitDestination(destination, buffer, capacity, true);
    bool written = EncodeJPG(width, height, source, quality, destination);
    if (swapped) Memory::OptimizedFree(swapped, u32(bytes));
    if (!written) {
        Log::WarningF(kLogCategoryLoadSave, "Could not encode JPG image : '%s'", path);
    } else {
        FILE* file = std::fopen(path, "wb");
        written = file && std::fwrite(destination.pBuffer, 1, destination.iWritten, file) == destination.iWritten;
        if (file && std::fclose(file) != 0) written = false;
        if (!written) Log::WarningF(kLogCategoryLoadSave, "Could not write file '%s'", path);
    }
    Memory::OptimizedFree(destination.pBuffer, destination.iCapacity);
    return written;
}

bool ImageUtils::DecompressJPG(const u8* data, u32 size, u32 width, u32 height, u8* pixels) {
    if (!data || size == 0 || width == 0 || height == 0 || !pixels) return false;
    if (u64(width) * height * kComponents > UINT32_MAX) {
        Log::ErrorF(kLogCategoryLoadSave, "JPG image of %ux%u pixels is too large", width, height);
        return false;
    }
    DecodeRequest request = {width, height, pixels};
    return RunDecoder(data, size, &DecodePicture, &request);
}

bool ImageUtils::ReadHeaderInfosJPG(const u8* data, u32 size, u32& width, u32& height) {
    if (!data || size == 0) return false;
    SizeRequest request = {&width, &height};
    return RunDecoder(data, size, &ReadSize, &request);
}

}  // namespace EngineCore
}  // namespace Veltane
