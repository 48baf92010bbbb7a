#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdarg>
#include <ctime>
#include <mutex>

namespace Veltane {
namespace EngineCore {

namespace {

const int kCategoryCount = 256;

enum Kind { kKindMessage, kKindWarning, kKindError };

const char* const kMarkers[] = {"...", "!!!", "XXX"};

// Reports come from worker threads too: one lock guards the name table, the
// callback pointers and the file, so that lines never interleave. It is never
// held while a callback runs: a callback may report in turn (it would find
// the lock free), and a host callback that takes a lock of its own cannot
// deadlock against a thread that holds that lock while it reports.
std::mutex sLock;
const char* aLogCategories[kCategoryCount];
FILE* pOutputFile = nullptr;
Log::Callback aCallbacks[3] = {nullptr, nullptr, nullptr};
Log::Callback aDebugCallbacks[3] = {nullptr, nullptr, nullptr};

bool IsValidCategory(int category) { return category >= 0 && category < kCategoryCount; }

void Report(Kind kind, int category, const char* text) {
    if (!text) text = "";
    Log::Callback callback;
    {
        std::lock_guard<std::mutex> guard(sLock);
        callback = aCallbacks[kind];
    }
    if (callback) callback(category, text);

    std::lock_guard<std::mutex> guard(sLock);
    if (!pOutputFile) return;
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    fprintf(pOutputFile, "[%02d/%02d %02d:%02d:%02d] %s %s\n", local.tm_mon, local.tm_mday, local.tm_hour,
            local.tm_min, local.tm_sec, kMarkers[kind], text);
    fflush(pOutputFile);
}

void ReportFormatted(Kind kind, int category, const char* format, va_list arguments) {
    // Each report formats into storage of its own: a callback that reports
    // through a formatted form, or another thread reporting at the same time,
    // cannot write over this text.
    char text[Log::kBufferSize];
    vsnprintf(text, sizeof(text), format ? format : "", arguments);
    Report(kind, category, text);
}

}  // namespace

void Log::Init() {
    std::lock_guard<std::mutex> guard(sLock);
    for (int i = 0; i < kCategoryCount; ++i) aLogCategories[i] = nullptr;
    aLogCategories[0] = "None";
}

void Log::Shutdown() {
    std::lock_guard<std::mutex> guard(sLock);
    for (int i = 0; i < kCategoryCount; ++i) aLogCategories[i] = nullptr;
}

void Log::RegisterCategory(int category, const char* name) {
    std::lock_guard<std::mutex> guard(sLock);
    if (IsValidCategory(category) && !aLogCategories[category]) aLogCategories[category] = name;
}

void Log::UnregisterCategory(int category) {
    std::lock_guard<std::mutex> guard(sLock);
    if (IsValidCategory(category)) aLogCategories[category] = nullptr;
}

bool Log::IsCategoryRegistered(int category) { return GetCategoryName(category) != nullptr; }

const char* Log::GetCategoryName(int category) {
    std::lock_guard<std::mutex> guard(sLock);
    return IsValidCategory(category) ? aLogCategories[category] : nullptr;
}

void Log::Message(int category, const char* text) { Report(kKindMessage, category, text); }
void Log::Warning(int category, const char* text) { Report(kKindWarning, category, text); }
void Log::Error(int category, const char* text) { Report(kKindError, category, text); }
void Log::DebugMessage(int category, const char* text) { Report(kKindMessage, category, text); }
void Log::DebugWarning(int category, const char* text) { Report(kKindWarning, category, text); }
void Log::DebugError(int category, const char* text) { Report(kKindError, category, text); }

#define VELTANE_LOG_FORMATTED(function, kind)                    \
    void Log::function(int category, const char* format, ...) { \
        va_list arguments;                                      \
        va_start(arguments, format);                            \
        ReportFormatted(kind, category, format, arguments);     \
        va_end(arguments);                                      \
    }

VELTANE_LOG_FORMATTED(MessageF, kKindMessage)
VELTANE_LOG_FORMATTED(WarningF, kKindWarning)
VELTANE_LOG_FORMATTED(ErrorF, kKindError)
VELTANE_LOG_FORMATTED(DebugMessageF, kKindMessage)
VELTANE_LOG_FORMATTED(DebugWarningF, kKindWarning)
VELTANE_LOG_FORMATTED(DebugErrorF, kKindError)
#undef VELTANE_LOG_FORMATTED

void Log::SetOutputFile(FILE* file) {
    std::lock_guard<std::mutex> guard(sLock);
    pOutputFile = file;
}

void Log::SetMessageCallback(Callback callback) {
    std::lock_guard<std::mutex> guard(sLock);
    aCallbacks[kKindMessage] = callback;
}

void Log::SetWarningCallback(Callback callback) {
    std::lock_guard<std::mutex> guard(sLock);
    aCallbacks[kKindWarning] = callback;
}

void Log::SetErrorCallback(Callback callback) {
    std::lock_guard<std::mutex> guard(sLock);
    aCallbacks[kKindError] = callback;
}

void Log::SetDebugMessageCallback(Callback callback) {
    std::lock_guard<std::mutex> guard(sLock);
    aDebugCallbacks[kKindMessage] = callback;
}

void Log::SetDebugWarningCallback(Callback callback) {
    std::lock_guard<std::mutex> guard(sLock);
    aDebugCallbacks[kKindWarning] = callback;
}

void Log::SetDebugErrorCallback(Callback callback) {
    std::lock_guard<std::mutex> guard(sLock);
    aDebugCallbacks[kKindError] = callback;
}

}  // namespace EngineCore
}  // namespace Veltane
