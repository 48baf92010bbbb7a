#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// Builds a program text line by line in a growing buffer. Every formatted
// line goes through a fixed line buffer and is cut there rather than run
// past it; the text itself grows as far as it needs, so the largest program
// configurations come out whole.
class GFXProgramTextWriter {
public:
    // Longest formatted line, terminator included.
    static constexpr u32 kLineSize = 256;

    // Starts an empty text in the buffer, keeping its storage.
    explicit GFXProgramTextWriter(Buffer& storage);
    // Appends the text as it stands.
    void Add(const char* text);
    // Appends one printf-formatted line, cut at kLineSize - 1 characters.
    void AddF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Terminates the text and returns it, or null (with an error logged) when memory for it ran out.
    const char* Finish();

private:
    // Appends `count` bytes, growing the storage by doubling.
    void Append(const char* bytes, u32 count);

    Buffer& oStorage;
    bool bFailed;
};

}  // namespace EngineCore
}  // namespace Veltane
