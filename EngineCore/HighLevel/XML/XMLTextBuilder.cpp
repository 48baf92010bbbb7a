#include "EngineCore/HighLevel/XML/XMLTextBuilder.h"

#include "EngineCore/HighLevel/XML/DisplayOptions.h"
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/HighLevel/XML/XMLScan.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {
// The first block of a builder; small texts need no second one.
const u32 kInitialCapacity = 256;

// Returns whether a value ends in an escape that the parser would take as escaping the character after it: an odd
// run of escapes at the end (in an even run each escape escapes the next one).
bool EndsInOpenEscape(const char* text, u32 count) {
    u32 run = 0;
    while (run < count && text[count - 1 - run] == kXMLTextEscape) ++run;
    return run % 2 == 1;
}
}  // namespace

XMLTextBuilder::XMLTextBuilder() : pBuffer(&oOwnBuffer), iStart(0), bComplete(true) {}

XMLTextBuilder::XMLTextBuilder(Buffer& target) : pBuffer(&target), iStart(target.GetSize()), bComplete(true) {}

bool XMLTextBuilder::Room(u32 count) {
    if (!bComplete) return false;
    const u64 needed = static_cast<u64>(pBuffer->GetSize()) + count;
    if (needed <= pBuffer->GetCapacity()) return true;
    // Strings and buffers hold 32-bit sizes; a text that would not fit one is refused whole.
    if (needed >= 0xFFFFFFF0u) return bComplete = false;
    u64 capacity = pBuffer->GetCapacity() < kInitialCapacity ? kInitialCapacity : pBuffer->GetCapacity();
    while (capacity < needed) capacity *= 2;
    if (capacity >= 0xFFFFFFF0u) capacity = needed;
    if (!pBuffer->Reserve(static_cast<u32>(capacity))) return bComplete = false;
    return true;
}

bool XMLTextBuilder::Append(const char* text, u32 count) {
    if (!count) return bComplete;
    if (!Room(count)) return false;
    return bComplete = pBuffer->AddData(count, text);
}

bool XMLTextBuilder::Append(const char* text) {
    return text ? Append(text, static_cast<u32>(std::strlen(text))) : bComplete;
}

bool XMLTextBuilder::AppendRepeated(char c, u32 count) {
    if (!count) return bComplete;
    if (!Room(count)) return false;
    const u32 at = pBuffer->GetSize();
    if (!pBuffer->AddData(count, nullptr)) return bComplete = false;
    std::memset(pBuffer->GetData() + at, c, count);
    return true;
}

bool XMLTextBuilder::AppendEncoded(const char* text, u32 count, const XMLEntityTable& table) {
    u32 runStart = 0;
    for (u32 i = 0; i < count; ++i) {
        const XmlEntity* entity = table.GetEntity(static_cast<unsigned char>(text[i]));
        if (!entity) continue;
        Append(text + runStart, i - runStart);
        Append(entity->szReference, static_cast<u32>(entity->iLength));
        runStart = i + 1;
    }
    return Append(text + runStart, count - runStart);
}

bool XMLTextBuilder::AppendValue(const char* text, u32 count, const DisplayOptions* options) {
    if (options->bEncodeEntities && options->pEntityTable) return AppendEncoded(text, count, *options->pEntityTable);
    return Append(text, count);
}

bool XMLTextBuilder::AppendMarkupValue(const char* text, u32 count, const DisplayOptions* options) {
    AppendValue(text, count, options);
    // Written as it is, "C:\games\" before "</path>" would escape the close tag's "<", and "D:\x\" would escape
    // its closing quote: a line feed stands between them, and the parser cuts line feeds at the ends of a value.
    if (EndsInOpenEscape(text, count)) Append("\n", 1);
    return bComplete;
}

bool XMLTextBuilder::ToString(String& out) const {
    out.Empty();
    if (!bComplete) return false;
    const u32 count = GetWrittenCount();
    if (count) out.AddData(count, reinterpret_cast<const char*>(pBuffer->GetData() + iStart));
    return out.GetLength() == count;
}

String XMLTextBuilder::GetString() const {
    String text;
    ToString(text);
    return text;
}

void XMLTextBuilder::Finish() { pBuffer->FreeExtra(); }

}  // namespace EngineCore
}  // namespace Veltane
