// Escaped texts from URLs and downloaded data. Decoding any text must stay
// inside the string; encoding then decoding gives the text back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Core/String.h"
#include "fuzz/FuzzInput.h"

using Veltane::EngineCore::String;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const String text = FuzzInput::Text(data, size);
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
