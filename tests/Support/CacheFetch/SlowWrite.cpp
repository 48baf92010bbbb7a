// A slow disk for the cache's tests, loaded with LD_PRELOAD: writes to regular files whose path starts with
// VELTANE_SLOW_WRITE_FOLDER sleep as long as VELTANE_SLOW_WRITE_RATE bytes a second would take. Nothing else
// changes: the bytes are written by the C library's own functions after the pause.
//
// Two more ways to hold the disk back, for tests that must not depend on the machine's speed:
// - VELTANE_SLOW_WRITE_CONTROL names a file of 64-bit words the test shares with the process (the fetch program's
//   control file): the n-th write under the folder first sets the third word, the writes asked for, to n, then
//   waits until the second word, the writes the test allows, reaches n. The test paces the writer one write at a
//   time, and knows that every earlier write is done once the next is asked for.
// - VELTANE_SLOW_OPEN_MS makes a thread other than the main one wait that long before it opens a file under the
//   folder for reading: the file manager's preload then reads well after it was asked to.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

const int kAllowedWord = 1;
const int kAskedWord = 2;
const size_t kControlWords = 4;

bool InFolder(const char* path) {
    const char* folder = getenv("VELTANE_SLOW_WRITE_FOLDER");
    return folder && *folder && path && strncmp(path, folder, strlen(folder)) == 0;
}

// Whether the descriptor is a regular file under the folder.
bool WritesUnderFolder(int descriptor) {
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", descriptor);
    const ssize_t length = readlink(link, path, sizeof(path) - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    return InFolder(path);
}

// The pause for `bytes` written under the folder, in nanoseconds.
long long PauseFor(size_t bytes) {
    const char* rateText = getenv("VELTANE_SLOW_WRITE_RATE");
    const long long rate = rateText ? atoll(rateText) : 0;
    return rate <= 0 ? 0 : (long long)(bytes) * 1000000000LL / rate;
}

void Pause(long long nanoseconds) {
    timespec left = {time_t(nanoseconds / 1000000000LL), long(nanoseconds % 1000000000LL)};
    while (nanosleep(&left, &left) != 0) {
    }
}

// The test's control words, mapped at the first write; null without a control file.
std::atomic<uint64_t>* Control() {
    static std::atomic<uint64_t>* words = [] () -> std::atomic<uint64_t>* {
        const char* path = getenv("VELTANE_SLOW_WRITE_CONTROL");
        const int file = path ? open(path, O_RDWR) : -1;
        if (file < 0) return nullptr;
        void* mapped = mmap(nullptr, kControlWords * 8, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        close(file);
        return mapped == MAP_FAILED ? nullptr : static_cast<std::atomic<uint64_t>*>(mapped);
    }();
    return words;
}

// Holds a write under the folder back until the test allows it.
void WaitForTurn(int descriptor) {
    static std::atomic<uint64_t> turns(0);
    std::atomic<uint64_t>* words = WritesUnderFolder(descriptor) ? Control() : nullptr;
    if (!words) return;
    const uint64_t turn = turns.fetch_add(1) + 1;
    words[kAskedWord].store(turn, std::memory_order_release);
    while (words[kAllowedWord].load(std::memory_order_acquire) < turn) Pause(1000000);
}

void PauseBeforeOpening(const char* path) {
    const char* delay = getenv("VELTANE_SLOW_OPEN_MS");
    if (!delay || syscall(SYS_gettid) == getpid() || !InFolder(path)) return;
    Pause(atoll(delay) * 1000000LL);
}

}  // namespace

extern "C" ssize_t write(int descriptor, const void* bytes, size_t count) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    if (WritesUnderFolder(descriptor)) Pause(PauseFor(count));
    WaitForTurn(descriptor);
    return real(descriptor, bytes, count);
}

extern "C" size_t fwrite(const void* bytes, size_t size, size_t count, FILE* stream) {
    using Write = size_t (*)(const void*, size_t, size_t, FILE*);
    static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "fwrite"));
    if (WritesUnderFolder(fileno(stream))) Pause(PauseFor(size * count));
    WaitForTurn(fileno(stream));
    return real(bytes, size, count, stream);
}

extern "C" FILE* fopen(const char* path, const char* mode) {
    using Open = FILE* (*)(const char*, const char*);
    static Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "fopen"));
    if (mode && mode[0] == 'r') PauseBeforeOpening(path);
    return real(path, mode);
}
