#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace ImageTest {

using namespace Veltane::EngineCore;
typedef std::vector<u8> Bytes;

// A fresh folder under $TMPDIR (else /tmp) whose files the destructor removes with it.
class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/images-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (mkdtemp(name.data())) sPath = name.data();
    }
    ~TempFolder() {
        for (const std::string& file : aFiles) unlink(file.c_str());
        rmdir(sPath.c_str());
    }
    // Returns the path of a file in the folder, removed with it.
    std::string File(const std::string& name) {
        aFiles.push_back(sPath + "/" + name);
        return aFiles.back();
    }

private:
    std::string sPath;
    std::vector<std::string> aFiles;
};

// Returns the whole file, empty when it cannot be read.
inline Bytes ReadWholeFile(const std::string& path) {
    Bytes bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(u8(c));
    std::fclose(file);
    return bytes;
}

// Writes the bytes to a file.
inline void WriteWholeFile(const std::string& path, const Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Writes a little-endian 32-bit field.
inline void PutU32(Bytes& bytes, size_t offset, u32 value) {
    for (u32 i = 0; i < 4; ++i) bytes[offset + i] = u8(value >> (8 * i));
}

// A 128-byte DDS (or DDZ) header with the fields the readers look at.
inline Bytes MakeDDS(const char* magic, u32 width, u32 height, u32 mipCount, u32 flags, const char* fourCC,
                     u32 bitCount, u32 pitch = 0) {
    Bytes header(128, 0);
    std::copy(magic, magic + 4, header.begin());
    PutU32(header, 4, 124);
    PutU32(header, 12, height);
    PutU32(header, 16, width);
    PutU32(header, 20, pitch);
    PutU32(header, 28, mipCount);
    PutU32(header, 80, flags);
    std::copy(fourCC, fourCC + 4, header.begin() + 84);
    PutU32(header, 88, bitCount);
    return header;
}

// Random bytes from a fixed seed.
inline Bytes Noise(size_t count, u32 seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (u8& byte : bytes) byte = u8(random());
    return bytes;
}

// A smooth picture (gradients) that JPG keeps close.
inline Bytes Gradient(u32 width, u32 height) {
    Bytes pixels(size_t(width) * height * 3);
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            u8* p = &pixels[(size_t(y) * width + x) * 3];
            p[0] = u8(x * 255 / (width > 1 ? width - 1 : 1));
            p[1] = u8(y * 255 / (height > 1 ? height - 1 : 1));
            p[2] = u8((x + y) * 3);
        }
    }
    return pixels;
}

// A JPG stream with the size its frame header (baseline or progressive) claims changed.
inline Bytes WithClaimedJPGSize(Bytes stream, u16 width, u16 height) {
    for (size_t i = 0; i + 8 < stream.size(); ++i) {
        if (stream[i] == 0xFF && (stream[i + 1] == 0xC0 || stream[i + 1] == 0xC2)) {
            stream[i + 5] = u8(height >> 8);
            stream[i + 6] = u8(height);
            stream[i + 7] = u8(width >> 8);
            stream[i + 8] = u8(width);
            break;
        }
    }
    return stream;
}

// Records the warnings and errors logged while it lives.
class LogRecorder {
public:
    LogRecorder() {
        Reports().clear();
        Log::SetWarningCallback(&Record);
        Log::SetErrorCallback(&Record);
    }
    ~LogRecorder() {
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
    }
    // Returns what was logged, one line a report.
    const std::vector<std::string>& Lines() const { return Reports(); }
    // Returns whether a report contains the text.
    bool Contains(const std::string& text) const {
        for (const std::string& line : Reports())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    static std::vector<std::string>& Reports() {
        static std::vector<std::string> reports;
        return reports;
    }
    static void Record(int, const char* text) { Reports().push_back(text); }
};

}  // namespace ImageTest
