// Writes the seed corpora of the image fuzz targets with the engine's own
// encoders. Build it against the engine and run it from the repository root:
//   fuzz/image_seeds   (writes fuzz/corpus/image_*/, the folders scripts/run-fuzz.sh seeds the targets from)

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"

using namespace Veltane::EngineCore;

namespace {
// Makes small pictures from fixed seeds, encodes them as JPG, TGA and BMP, and stores each result
// in the corpus folder of one fuzz target. The DDS and PVR seeds are bare headers put together
// word by word, with no pixels behind them. The picture bytes depend only on size, depth and seed,
// so each run starts from the same pixels.
typedef std::vector<u8> Bytes;

Bytes Picture(u32 width, u32 height, u32 bytesPerPixel, u32 seed) {
    Bytes pixels(size_t(width) * height * bytesPerPixel);
    u32 state = seed;
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Runs of equal bytes beside noise, so that run-length files hold both packet kinds.
        state = state * 1103515245u + 12345u;
        // The top two bits choose: nonzero, three values in four, takes bits 16 to 23 as noise;
        // zero repeats the same channel of the pixel before, or gives 0 within the first pixel.
        pixels[i] = (state >> 30) ? u8(state >> 16) : (i >= bytesPerPixel ? pixels[i - bytesPerPixel] : 0);
    }
    return pixels;
}

void Save(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string folder = "fuzz/corpus/" + target;
    // mkdir makes one level at a time, so the parent comes first; on later runs both calls fail
    // because the folders exist, which does no harm.
    mkdir("fuzz/corpus", 0755);
    mkdir(folder.c_str(), 0755);
    FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!file) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

Bytes LoadFile(const std::string& path) {
    Bytes bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    // An int, so that EOF stays distinct from a 0xFF byte.
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(u8(c));
    std::fclose(file);
    return bytes;
}

Bytes JPG(u32 width, u32 height, u8 quality) {
    const Bytes pixels = Picture(width, height, 3, width + height);
    Bytes stream(size_t(width) * height * 3 + 4096);
    // Goes in as the room available, 4285 bytes for a 9 by 7 picture, and comes back as the length
    // to keep.
    u32 size = u32(stream.size());
    ImageUtils::CompressJPG(width, height, 3, pixels.data(), stream.data(), size, quality, false);
    stream.resize(size);
    return stream;
}

Bytes TGA(u32 width, u32 height, u32 bytesPerPixel, bool runLength) {
    const Bytes pixels = Picture(width, height, bytesPerPixel, width * 7 + height);
    Bytes file(ImageUtils::GetTGAWorstCaseSize(width, height, bytesPerPixel, runLength));
    u32 size = u32(file.size());
    ImageUtils::CompressTGA(width, height, bytesPerPixel, pixels.data(), file.data(), size, runLength, false);
    file.resize(size);
    return file;
}

// Each pair is a byte offset and a value stored low byte first: {12, 64} puts 64, 0, 0, 0 at bytes
// 12 to 15. Offsets must leave four bytes before the end, and magic, if given, needs four
// characters.
Bytes Header(u32 size, std::initializer_list<std::pair<u32, u32>> words, const char* magic) {
    Bytes bytes(size, 0);
    for (const auto& word : words)
        for (u32 i = 0; i < 4; ++i) bytes[word.first + i] = u8(word.second >> (8 * i));
    if (magic) std::copy(magic, magic + 4, bytes.begin());
    return bytes;
}
}  // namespace

int main() {
    Save("image_jpg", "small.jpg", JPG(9, 7, 75));
    Save("image_jpg", "blocks.jpg", JPG(40, 24, 90));
    Save("image_jpg", "fine.jpg", JPG(17, 33, 100));
    for (u32 bytesPerPixel : {3u, 4u}) {
        for (bool runLength : {false, true}) {
            const std::string name = std::to_string(bytesPerPixel * 8) + (runLength ? "-rle.tga" : "-raw.tga");
            Save("image_tga", name, TGA(13, 6, bytesPerPixel, runLength));
        }
    }
    const Bytes pixels = Picture(7, 5, 3, 3);
    // The BMP writer takes a path, hence the temporary file; the saves above have already made its
    // folder.
    ImageUtils::WriteBMP("fuzz/corpus/image_bmp.tmp", 7, 5, 3, pixels.data());
    Save("image_bmp", "7x5.bmp", LoadFile("fuzz/corpus/image_bmp.tmp"));
    std::remove("fuzz/corpus/image_bmp.tmp");

    Save("image_probe", "rle.tga", TGA(5, 3, 4, true));
    Save("image_probe", "small.jpg", JPG(9, 7, 75));
    Save("image_probe", "dxt5.dds", Header(128, {{12, 64}, {16, 32}, {28, 3}, {80, 0x4}, {84, 0x35545844}}, "DDS "));
    Save("image_probe", "rgba.dds", Header(128, {{12, 8}, {16, 8}, {80, 0x41}, {88, 32}}, "DDS "));
    Save("image_probe", "alpha.pvr", Header(52, {{0, 52}, {4, 64}, {8, 64}, {16, 0x19}, {40, 0xFF}}, nullptr));
    return 0;
}
