// A slow disk for the cache's tests, loaded with LD_PRELOAD: writes to regular files whose path starts with
// VELTANE_SLOW_WRITE_FOLDER sleep as long as VELTANE_SLOW_WRITE_RATE bytes a second would take. Nothing else
// changes: the bytes are written by the C library's own functions after the pause.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The pause for `bytes` written to the descriptor, in nanoseconds; 0 for any file outside the folder.
long long PauseFor(int descriptor, size_t bytes) {
    const char* folder = getenv("VELTANE_SLOW_WRITE_FOLDER");
    const char* rateText = getenv("VELTANE_SLOW_WRITE_RATE");
    const long long rate = rateText ? atoll(rateText) : 0;
    struct stat status;
    if (!folder || !*folder || rate <= 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", descriptor);
    const ssize_t length = readlink(link, path, sizeof(path) - 1);
    if (length <= 0) return 0;
    path[length] = '\0';
    if (strncmp(path, folder, strlen(folder)) != 0) return 0;
    return (long long)(bytes) * 1000000000LL / rate;
}

void Pause(long long nanoseconds) {
    timespec left = {time_t(nanoseconds / 1000000000LL), long(nanoseconds % 1000000000LL)};
    while (nanosleep(&left, &left) != 0) {
    }
}

}  // namespace

extern "C" ssize_t write(int descriptor, const void* bytes, size_t count) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    Pause(PauseFor(descriptor, count));
    return real(descriptor, bytes, count);
}

extern "C" size_t fwrite(const void* bytes, size_t size, size_t count, FILE* stream) {
    using Write = size_t (*)(const void*, size_t, size_t, FILE*);
    static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "fwrite"));
    Pause(PauseFor(fileno(stream), size * count));
    return real(bytes, size, count, stream);
}
