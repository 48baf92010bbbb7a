// Writes the seed corpus of every fuzz target into fuzz/corpus/<reader>/,
// each seed made by the engine's own writers: the zlib compressor, the URL
// and HTML encoders, the UTF-8 encoder and the command buffer's writers.
// NRV2B streams come from libucl, since the engine only reads them.
// Usage: make_fuzz_corpus <corpus folder>
#include <sys/stat.h>
#include <ucl/ucl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Unicode.h"

using namespace Veltane::EngineCore;

namespace {

typedef std::vector<unsigned char> Bytes;

const char* const kSampleTexts[] = {
    "",
    "scene.mesh.bone texture sound texture sound texture",
    "http://example.com/path with spaces/file?name=a&b={c}|d^e~f[g]`h+100%",
    "A & B < C > D \"quoted\" 'single' caf\xE9 na\xEFve \xA9 \x80  double  spaces &#38;",
};

bool sFailed = false;

void WriteSeed(const std::string& folder, const std::string& reader, const std::string& name, const Bytes& bytes) {
    const std::string directory = folder + "/" + reader;
    mkdir(directory.c_str(), 0755);
    const std::string path = directory + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file || (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())) sFailed = true;
    if (file && fclose(file) != 0) sFailed = true;
    if (sFailed) fprintf(stderr, "make_fuzz_corpus: cannot write %s\n", path.c_str());
}

Bytes BytesOf(const String& text) { return Bytes(text.GetBuffer(), text.GetBuffer() + text.GetLength()); }

Bytes BytesOf(const char* text) { return Bytes(text, text + strlen(text)); }

// The capacity prefix the decoding targets read: two bytes, low first.
Bytes WithCapacity(size_t capacity, const Bytes& stream) {
    Bytes seed = {static_cast<unsigned char>(capacity), static_cast<unsigned char>(capacity >> 8)};
    seed.insert(seed.end(), stream.begin(), stream.end());
    return seed;
}

Bytes Repeated(const char* text, size_t size) {
    Bytes data;
    while (data.size() < size) data.insert(data.end(), text, text + strlen(text));
    data.resize(size);
    return data;
}

void WriteCompressedSeeds(const std::string& folder) {
    const Bytes samples[] = {BytesOf(kSampleTexts[1]), BytesOf(kSampleTexts[3]), Repeated("mesh bone ", 3000)};
    int n = 0;
    for (const Bytes& data : samples) {
        Bytes stream(data.size() + data.size() / 8 + 256);
        unsigned int length = static_cast<unsigned int>(stream.size());
        if (!Compressor::CompressZLIB(data.data(), static_cast<unsigned int>(data.size()), stream.data(), &length)) {
            sFailed = true;
            continue;
        }
        stream.resize(length);
        WriteSeed(folder, "zlib", "seed-" + std::to_string(n), WithCapacity(data.size(), stream));

        Bytes ucl(data.size() + data.size() / 8 + 256);
        ucl_uint uclLength = static_cast<ucl_uint>(ucl.size());
        if (ucl_nrv2b_99_compress(data.data(), static_cast<ucl_uint>(data.size()), ucl.data(), &uclLength, nullptr, 10,
                                  nullptr, nullptr) != UCL_E_OK) {
            sFailed = true;
            continue;
        }
        ucl.resize(uclLength);
        WriteSeed(folder, "nrv2b", "seed-" + std::to_string(n), WithCapacity(data.size(), ucl));
        ++n;
    }
}

void WriteTextSeeds(const std::string& folder) {
    int n = 0;
    for (const char* sample : kSampleTexts) {
        if (!*sample) continue;
        String url(sample);
        url.URLEncode();
        WriteSeed(folder, "url_decode", "seed-" + std::to_string(n), BytesOf(url));
        String html(sample);
        html.HTMLEncode();
        WriteSeed(folder, "html_decode", "seed-" + std::to_string(n), BytesOf(html));
        ++n;
    }
    WriteSeed(folder, "html_decode", "seed-named", BytesOf("&amp;&lt;&gt;&quot;&nbsp;&copy;&eacute x &#233; &#; &"));
}

void WriteUTF8Seeds(const std::string& folder) {
    // Every length of the encoder, its boundaries, and a text of mixed lengths.
    const unsigned int values[] = {0x41, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC, 0xD800, 0xFFFF, 0x10000, 0x1F600,
                                   0x10FFFF, 0x1FFFFF};
    Bytes text;
    for (unsigned int value : values) {
        unsigned char bytes[4];
        const unsigned int length = Unicode::UCS4toUTF8(value, bytes);
        text.insert(text.end(), bytes, bytes + length);
    }
    WriteSeed(folder, "utf8", "seed-boundaries", text);
    WriteSeed(folder, "utf8", "seed-text", BytesOf("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80 ok"));
}

void WriteCommandBufferSeeds(const std::string& folder) {
    // Each record is the operation byte the target reads, then its operand.
    enum { kReadU8, kReadU16, kReadU32, kReadFloat, kReadString, kReadData, kSetCursor };
    CommandBuffer buffer;
    buffer.Write_u8(kReadU8);
    buffer.Write_u8(200);
    buffer.Write_u8(kReadU16);
    buffer.Write_u16(0xBEEF);
    buffer.Write_u8(kReadU32);
    buffer.Write_u32(0xDEADBEEFu);
    buffer.Write_u8(kReadFloat);
    buffer.Write_float(1.5f);
    buffer.Write_u8(kReadString);
    buffer.Write_string("onInit");
    buffer.Write_u8(kReadData);
    buffer.Write_u32(3);
    buffer.Write_u8(1);
    buffer.Write_u8(2);
    buffer.Write_u8(3);
    buffer.Write_u8(kSetCursor);
    buffer.Write_u16(static_cast<u16>(buffer.GetSize() + 2));
    buffer.Write_u8(kReadString);
    buffer.Write_string("");
    WriteSeed(folder, "command_buffer", "seed-records",
              Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || ucl_init() != UCL_E_OK) {
        fprintf(stderr, "usage: make_fuzz_corpus <corpus folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0755);
    WriteCompressedSeeds(folder);
    WriteTextSeeds(folder);
    WriteUTF8Seeds(folder);
    WriteCommandBufferSeeds(folder);
    return sFailed ? 1 : 0;
}
