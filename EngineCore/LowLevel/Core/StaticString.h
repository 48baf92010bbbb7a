#pragma once

#include <cstring>

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// A string of fixed capacity held in the object itself: a size that counts
// the terminating NUL (0 when empty) and N characters. It never allocates, so
// a worker thread can keep names in static storage. A text longer than N - 1
// characters is refused rather than cut, so that a truncated name can never
// be mistaken for another one.
template <u32 N, u8 C = 0>
class StaticString {
public:
    // Makes the empty string.
    StaticString() : iSize(0) { aBuffer[0] = '\0'; }

    // Replaces the text by `count` bytes of `data`; false, leaving the string empty, when they do not fit.
    bool Set(u32 count, const char* data) {
        if (count == 0 || !data) {
            Empty();
            return true;
        }
        if (count > N - 1) {
            Empty();
            return false;
        }
        std::memmove(aBuffer, data, count);
        aBuffer[count] = '\0';
        iSize = count + 1;
        return true;
    }
    // Replaces the text by a terminated text (null: empty); false, leaving the string empty, when it does not fit.
    bool Set(const char* text) { return Set(text ? static_cast<u32>(strnlen(text, N)) : 0, text); }
    // Empties the string.
    void Empty() {
        iSize = 0;
        aBuffer[0] = '\0';
    }

    // Returns the size, counting the terminating NUL (0 when empty).
    u32 GetSize() const { return iSize; }
    // Returns the number of characters.
    u32 GetLength() const { return iSize ? iSize - 1 : 0; }
    // Returns the text, "" when empty.
    const char* CStr() const { return aBuffer; }
    // Returns the capacity in characters, the terminator included.
    static constexpr u32 GetCapacity() { return N; }

private:
    static_assert(N > 1, "a static string holds at least one character and its terminator");

    u32 iSize;
    char aBuffer[N];
};

}  // namespace EngineCore
}  // namespace Veltane
