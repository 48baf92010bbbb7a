#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXProgramTextWriter.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

// Most generated programs fit here, so the storage is rarely grown after the first text.
constexpr u32 kInitialCapacity = 8192;

}  // namespace

GFXProgramTextWriter::GFXProgramTextWriter(Buffer& storage) : oStorage(storage), bFailed(false) {
    oStorage.SetDataSize(0);
    if (!oStorage.Reserve(kInitialCapacity)) bFailed = true;
}

void GFXProgramTextWriter::Add(const char* text) { Append(text, u32(std::strlen(text))); }

void GFXProgramTextWriter::AddF(const char* format, ...) {
    char line[kLineSize];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    if (length < 0) return;
    Append(line, u32(length) < kLineSize ? u32(length) : kLineSize - 1);
}

const char* GFXProgramTextWriter::Finish() {
    Append("", 1);
    if (bFailed) {
        Log::Error(kLogCategoryRendering, "Not enough memory to generate a program text");
        return nullptr;
    }
    return reinterpret_cast<const char*>(oStorage.GetData());
}

void GFXProgramTextWriter::Append(const char* bytes, u32 count) {
    if (bFailed) return;
    // The buffer itself grows to the exact size asked; doubling keeps long texts from copying at every line.
    const u32 needed = oStorage.GetSize() + count;
    if (needed > oStorage.GetCapacity()) {
        u32 capacity = oStorage.GetCapacity() ? oStorage.GetCapacity() : kInitialCapacity;
        while (capacity < needed) capacity *= 2;
        if (!oStorage.Reserve(capacity)) {
            bFailed = true;
            return;
        }
    }
    oStorage.AddData(count, bytes);
}

}  // namespace EngineCore
}  // namespace Veltane
