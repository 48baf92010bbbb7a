#pragma once

// What OpenAL Soft mixed, read back from its wave writer's file: the tests that must hear what the device plays run
// the library on its "wave" driver in a child process of their own.

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"

namespace WaveMixTest {

// The 16-bit samples of a wave file (the whole data chunk), or nothing when it cannot be read.
inline std::vector<short> ReadWave(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<short> samples;
    const size_t data = bytes.find("data");
    if (bytes.size() < 44 || data == std::string::npos || data + 8 > bytes.size()) return samples;
    samples.resize((bytes.size() - data - 8) / 2);
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 2);
    return samples;
}

// Runs `body` with a device that writes what it mixes to a wave file, then returns the file's samples. The
// library reads its driver settings once per process: call it only in a fresh process (a death test's child
// under the "threadsafe" style) that has not started the library yet.
template <class Body>
std::vector<short> MixedToWave(Body body) {
    Veltane::EngineCore::FileManagerTestSupport::TempFolder folder;
    const std::string wave = folder / "mixed.wav";
    const std::string conf = folder / "alsoft.conf";
    std::ofstream(conf) << "[general]\nsample-type = int16\nchannels = stereo\nfrequency = 44100\n[wave]\nfile = "
                        << wave << "\n";
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    if (!body()) return {};
    return ReadWave(wave);
}

}  // namespace WaveMixTest
