// Texts with HTML entities from downloaded pages and HUD texts: decoding and
// encoding any text must stay inside the string, and decoding never lengthens it.
#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

using Veltane::EngineCore::String;
using Veltane::EngineCore::u32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    String text;
    text.AddData(static_cast<u32>(size), reinterpret_cast<const char*>(data));
    String decoded(text);
    decoded.HTMLDecode();
    if (decoded.GetLength() > text.GetLength()) __builtin_trap();
    String encoded(text);
    encoded.HTMLEncode();
    encoded.HTMLDecode();
    return 0;
}
