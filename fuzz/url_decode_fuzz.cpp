// Escaped texts from URLs and downloaded data. Decoding any text must stay
// inside the string; encoding then decoding gives the text back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Core/String.h"

using Veltane::EngineCore::String;
using Veltane::EngineCore::u32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    String text;
    text.AddData(static_cast<u32>(size), reinterpret_cast<const char*>(data));
    String decoded(text);
    decoded.URLDecode();
    if (decoded.GetLength() > text.GetLength()) __builtin_trap();

    String roundTrip(text);
    roundTrip.URLEncode();
    roundTrip.URLDecode();
    if (roundTrip.GetLength() != text.GetLength() ||
        (text.GetLength() && std::memcmp(roundTrip.GetBuffer(), text.GetBuffer(), text.GetLength()) != 0))
        __builtin_trap();
    return 0;
}
