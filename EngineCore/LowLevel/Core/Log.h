#pragma once

#include <cstdio>

namespace Veltane {
namespace EngineCore {

// The engine's static logger. A report goes first to the host's callback of
// its kind, then, when an output file is set, to that file as one timestamped
// line "[MM/DD hh:mm:ss] ... text" ("!!!" for warnings, "XXX" for errors).
class Log {
public:
    typedef void (*Callback)(int category, const char* text);

    // Size of the buffer the formatted reports write into; longer texts are cut.
    static const int kBufferSize = 2048;

    // Clears every category name, then names category 0 "None".
    static void Init();
    // Clears every category name; the output file and callbacks stay.
    static void Shutdown();

    // Names a category when its slot is still empty; the name is kept by pointer.
    static void RegisterCategory(int category, const char* name);
    // Empties a category slot.
    static void UnregisterCategory(int category);
    // Returns whether the category has a name.
    static bool IsCategoryRegistered(int category);
    // Returns the category's name, or null.
    static const char* GetCategoryName(int category);

    // Reports a message.
    static void Message(int category, const char* text);
    // Reports a warning.
    static void Warning(int category, const char* text);
    // Reports an error.
    static void Error(int category, const char* text);
    // Formats, then reports a message.
    static void MessageF(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Formats, then reports a warning.
    static void WarningF(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Formats, then reports an error.
    static void ErrorF(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Same as Message.
    static void DebugMessage(int category, const char* text);
    // Same as Warning.
    static void DebugWarning(int category, const char* text);
    // Same as Error.
    static void DebugError(int category, const char* text);
    // Same as MessageF.
    static void DebugMessageF(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Same as WarningF.
    static void DebugWarningF(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Same as ErrorF.
    static void DebugErrorF(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Sets the file lines are written to (null: none).
    static void SetOutputFile(FILE* file);
    // Installs the message callback (null removes it).
    static void SetMessageCallback(Callback callback);
    // Installs the warning callback (null removes it).
    static void SetWarningCallback(Callback callback);
    // Installs the error callback (null removes it).
    static void SetErrorCallback(Callback callback);
    // Stores the debug message callback; reports use the message callback.
    static void SetDebugMessageCallback(Callback callback);
    // Stores the debug warning callback; reports use the warning callback.
    static void SetDebugWarningCallback(Callback callback);
    // Stores the debug error callback; reports use the error callback.
    static void SetDebugErrorCallback(Callback callback);
};

// Log categories the kernel registers.
enum LogCategory {
    kLogCategoryNone = 0,
    kLogCategoryDebug = 1,
    kLogCategoryRendering = 2,
    kLogCategoryLoadSave = 3,
    kLogCategoryImportExport = 4,
    kLogCategoryScripting = 5,
    kLogCategoryGame = 6,
    kLogCategorySound = 7,
    kLogCategoryHUD = 8,
    kLogCategoryAnimation = 9,
    kLogCategoryNetwork = 116
};

}  // namespace EngineCore
}  // namespace Veltane
