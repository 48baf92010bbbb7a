// The context menu's label text comes from the embedding host: any bytes go
// through the HTML decoding, the label search and the Latin-1 conversion, and
// every label stays inside the text and converts to at most three bytes a byte.
#include <cstddef>
#include <cstdint>

#include "ClientCore/Engine/MenuContext.h"
#include "fuzz/FuzzInput.h"

using Veltane::ClientCore::MenuContext;
using Veltane::EngineCore::String;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    String decoded = FuzzInput::Text(data, size);
    decoded.HTMLDecode();
    String labels[MenuContext::kItemCount] = {"FullScreen", "Mute", "Options..."};
    MenuContext::ParseLabels(decoded, labels);
    for (const String& label : labels) {
        if (label.GetLength() > decoded.GetLength() && label.GetLength() > 10) __builtin_trap();
        const String utf8 = MenuContext::Latin1ToUTF8(label);
        if (utf8.GetLength() > 3 * label.GetLength()) __builtin_trap();
    }
    return 0;
}
