#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {
namespace FileManagerTestSupport {

// A fresh folder under $TMPDIR (else /tmp), removed with everything in it when the object goes.
class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/veltane-files-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (mkdtemp(name.data())) sPath = name.data();
    }
    ~TempFolder() {
        if (!sPath.empty())
            nftw(sPath.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
                 FTW_DEPTH | FTW_PHYS);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Returns the folder's path, without a trailing "/".
    const std::string& Path() const { return sPath; }
    // Returns the path of `name` inside the folder.
    std::string operator/(const std::string& name) const { return sPath + "/" + name; }

private:
    std::string sPath;
};

// Writes `bytes` to `path`, making the folders on the way; returns whether it worked.
inline bool WriteFile(const std::string& path, const std::string& bytes) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// Returns the bytes of `path`, or "<missing>" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return "<missing>";
    std::string bytes;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), file)) > 0;) bytes.append(chunk, n);
    std::fclose(file);
    return bytes;
}

// Bytes that differ at every position of a long file, so that a misplaced window shows.
inline std::string PatternBytes(u32 size, u32 seed = 0) {
    std::string bytes(size, '\0');
    for (u32 i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7u + (i >> 8) * 13u + (i >> 16) + seed) & 0xFF);
    return bytes;
}

// Runs the manager's frame until `done` holds; false after `seconds` without it (by default a bound that only
// catches a hang, generous for a sanitizer build on two busy processors). As an idle client frame does, it calls
// Update only when HasWork says there is something to hand over.
template <class Predicate>
bool UpdateUntil(FileManager& manager, Predicate done, double seconds = 60.0) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < limit) {
        if (manager.HasWork()) manager.Update();
        if (done()) return true;
        usleep(200);
    }
    return false;
}

// Returns the bytes a buffer holds, as a string.
inline std::string BytesOf(const Buffer& buffer) {
    return buffer.GetSize() ? std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize())
                            : std::string();
}

// Runs `work`, which meets the FIFO at `path`; true when it ended without waiting on it. After `seconds` (a bound
// that only catches a hang) the FIFO is opened from here again and again until `work` ends, so that code that waits
// on the FIFO makes the test fail rather than hang; a write that then finds no reader fails instead of killing the
// test.
template <class Work>
bool EndsWithoutWaitingOnFifo(const std::string& path, Work work, double seconds = 60.0) {
    std::atomic<bool> done(false);
    std::atomic<bool> released(false);
    std::thread guard([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done && std::chrono::steady_clock::now() < limit) usleep(1000);
        while (!done) {
            released = true;
            // Opened for reading and writing, a FIFO never waits, and lets a waiting reader or writer go on.
            const int fifo = open(path.c_str(), O_RDWR | O_NONBLOCK);
            if (fifo >= 0) close(fifo);
            usleep(1000);
        }
    });
    void (*const oldPipeHandler)(int) = signal(SIGPIPE, SIG_IGN);
    work();
    done = true;
    guard.join();
    signal(SIGPIPE, oldPipeHandler);
    return !released;
}

// Holds every file this process writes to `bytes` while it lives: a write past it fails as on a full disk (the
// signal that would end the process is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : pOldHandler(signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &oOld);
        struct rlimit limit = oOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &oOld);
        signal(SIGXFSZ, pOldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit oOld;
    void (*pOldHandler)(int);
};

}  // namespace FileManagerTestSupport
}  // namespace EngineCore
}  // namespace Veltane
