// JPG decoding beside its limit: the engine's DecompressJPG at the picture's
// own size (memory source, rows stored bottom first) beside libjpeg-turbo
// decoding the same memory buffer straight to RGB with its own memory source,
// top row first. Only the source manager and the row order differ, so the
// engine's figure should stay within 1.05 times the limit's. Each engine
// figure is registered right before its peer's.

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdio>
#include <random>
#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kRowBatch = 16;

// A gradient with mild noise at quality 90: the kind of picture textures hold.
const std::vector<u8>& Stream(u32 width, u32 height) {
    static std::vector<u8> small, large;
    std::vector<u8>& stream = width == 640 ? small : large;
    if (stream.empty()) {
        std::vector<u8> pixels(size_t(width) * height * 3);
        std::mt19937 random(42);
        for (u32 y = 0; y < height; ++y) {
            for (u32 x = 0; x < width; ++x) {
                u8* p = &pixels[(size_t(y) * width + x) * 3];
                p[0] = u8(x * 255 / width + random() % 8);
                p[1] = u8(y * 255 / height + random() % 8);
                p[2] = u8((x ^ y) + random() % 8);
            }
        }
        stream.resize(pixels.size());
        u32 size = u32(stream.size());
        if (!ImageUtils::CompressJPG(width, height, 3, pixels.data(), stream.data(), size, 90, false)) std::abort();
        stream.resize(size);
    }
    return stream;
}

void BM_DecompressJPG_Engine(benchmark::State& state) {
    const u32 width = u32(state.range(0)), height = u32(state.range(1));
    const std::vector<u8>& stream = Stream(width, height);
    std::vector<u8> pixels(size_t(width) * height * 3);
    for (auto _ : state) {
        if (!ImageUtils::DecompressJPG(stream.data(), u32(stream.size()), width, height, pixels.data())) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

void BM_DecompressJPG_Libjpeg(benchmark::State& state) {
    const u32 width = u32(state.range(0)), height = u32(state.range(1));
    const std::vector<u8>& stream = Stream(width, height);
    std::vector<u8> pixels(size_t(width) * height * 3);
    jpeg_error_mgr errors;
    for (auto _ : state) {
        jpeg_decompress_struct decoder;
        decoder.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&decoder);
        jpeg_mem_src(&decoder, stream.data(), stream.size());
        jpeg_read_header(&decoder, TRUE);
        decoder.out_color_space = JCS_RGB;
        jpeg_start_decompress(&decoder);
        JSAMPROW rows[kRowBatch];
        while (decoder.output_scanline < decoder.output_height) {
            const u32 first = decoder.output_scanline;
            const u32 count = decoder.output_height - first < kRowBatch ? decoder.output_height - first : kRowBatch;
            for (u32 i = 0; i < count; ++i) rows[i] = &pixels[size_t(first + i) * width * 3];
            jpeg_read_scanlines(&decoder, rows, count);
        }
        jpeg_finish_decompress(&decoder);
        jpeg_destroy_decompress(&decoder);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

}  // namespace

BENCHMARK(BM_DecompressJPG_Engine)->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecompressJPG_Libjpeg)->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecompressJPG_Engine)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecompressJPG_Libjpeg)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
