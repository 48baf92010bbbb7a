// Texts with HTML entities from downloaded pages and HUD texts: decoding and
// encoding any text must stay inside the string, and decoding never lengthens it.
#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"
#include "fuzz/FuzzInput.h"

using Veltane::EngineCore::String;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const String text = FuzzInput::Text(data, size);
    String decoded(text);
    decoded.HTMLDecode();
    if (decoded.GetLength() > text.GetLength()) __builtin_trap();
    String encoded(text);
    encoded.HTMLEncode();
    encoded.HTMLDecode();
    return 0;
}
