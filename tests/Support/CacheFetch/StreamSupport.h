#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Veltane {
namespace Test {

// Takes every byte a streamed file gives, as its consumer does, until it ends; false after ten minutes.
inline bool DrainStream(EngineCore::File& file, std::string& bytes) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (std::chrono::steady_clock::now() < end) {
        file.LockStream(true);
        EngineCore::Buffer& window = file.GetStream();
        bytes.append(reinterpret_cast<const char*>(window.GetData()), window.GetSize());
        window.SetDataSize(0);
        const bool more = file.IsStreaming();
        file.LockStream(false);
        if (!more) return true;
        usleep(1000);
    }
    return false;
}

// Counts the descriptors the process has open.
inline int CountDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return -1;
    int count = 0;
    while (const dirent* item = readdir(folder))
        if (item->d_name[0] != '.') ++count;
    closedir(folder);
    // The listing's own descriptor is not one of the process's.
    return count - 1;
}

}  // namespace Test
}  // namespace Veltane
