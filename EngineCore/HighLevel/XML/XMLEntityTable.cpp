#include "EngineCore/HighLevel/XML/XMLEntityTable.h"

#include "EngineCore/HighLevel/XML/XMLTextBuilder.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Unicode.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

const u32 kLargestCodePoint = 0x10FFFF;
// Longest reference text quoted in the log, "&#" and ";" included.
const int kQuotedReferenceLength = 16;

// Returns whether XML has a character for the code point: tab, line feed, carriage return, and the rest of
// Unicode but the other controls, the surrogates, U+FFFE and U+FFFF.
bool IsXMLCharacter(u32 code) {
    if (code < 0x20) return code == 0x9 || code == 0xA || code == 0xD;
    if (code <= 0xD7FF) return true;
    if (code < 0xE000) return false;
    return code <= 0xFFFD || (code >= 0x10000 && code <= kLargestCodePoint);
}

int DigitValue(char c, u32 base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the character reference at `s`, which starts with "&#": decimal digits, or "x" and hexadecimal digits, then
// ";". Returns its length with the code point in `code`, or 0 when it is malformed or names no XML character.
u32 ReadCharacterReference(const char* s, u32& code) {
    const char* p = s + 2;
    u32 base = 10;
    if (*p == 'x') {
        base = 16;
        ++p;
    }
    const char* digits = p;
    code = 0;
    for (int digit; (digit = DigitValue(*p, base)) >= 0; ++p) {
        // Held just past the largest code point, so that any number of digits cannot wrap round to a character.
        code = code > kLargestCodePoint ? code : code * base + static_cast<u32>(digit);
    }
    if (p == digits || *p != ';' || !IsXMLCharacter(code)) return 0;
    return static_cast<u32>(p + 1 - s);
}

}  // namespace

XmlEntity aEntityTable[XMLEntityTable::kEntityCount] = {
    {'&', "&amp;", 5}, {'"', "&quot;", 6}, {'\'', "&apos;", 6}, {'<', "&lt;", 4}, {'>', "&gt;", 4},
};

XMLEntityTable entityDefault(aEntityTable);

XmlEntity* XMLEntityTable::GetEntityAt(unsigned int i) const { return i < iCount ? pEntities + i : nullptr; }

XmlEntity* XMLEntityTable::GetEntity(int c) const {
    for (u32 i = 0; i < iCount; ++i) {
        if (static_cast<unsigned char>(pEntities[i].cEntity) == static_cast<unsigned char>(c)) return pEntities + i;
    }
    return nullptr;
}

XmlEntity* XMLEntityTable::GetReference(const char* s) const {
    if (!s || *s != '&') return nullptr;
    for (u32 i = 0; i < iCount; ++i) {
        // strncmp stops at the end of `s`, so a short text is never read past its NUL.
        if (std::strncmp(s, pEntities[i].szReference, static_cast<size_t>(pEntities[i].iLength)) == 0)
            return pEntities + i;
    }
    return nullptr;
}

u32 XMLEntityTable::GetEntityCount(const char* s) const {
    if (!s) return 0;
    u32 count = 0;
    for (; *s; ++s) {
        if (GetEntity(static_cast<unsigned char>(*s))) ++count;
    }
    return count;
}

void XMLEntityTable::Entity2Ref(const String& in, String* out) const {
    if (!out) return;
    if (GetEntityCount(in.GetBuffer()) == 0) {
        if (out != &in) *out = in;
        return;
    }
    XMLTextBuilder builder;
    builder.AppendEncoded(in.CStr(), in.GetLength(), *this);
    builder.ToString(*out);
}

bool XMLEntityTable::Ref2Entity(const String& in, String* out) const {
    if (!out) return true;
    const char* text = in.CStr();
    if (!std::strchr(text, '&')) {
        if (out != &in) *out = in;
        return true;
    }
    XMLTextBuilder builder;
    bool sound = true;
    const char* runStart = text;
    const char* p = text;
    while (*p) {
        if (*p != '&') {
            ++p;
            continue;
        }
        char decoded[4];
        u32 decodedLength = 0;
        u32 referenceLength = 0;
        if (const XmlEntity* entity = GetReference(p)) {
            decoded[0] = entity->cEntity;
            decodedLength = 1;
            referenceLength = static_cast<u32>(entity->iLength);
        } else if (p[1] == '#') {
            u32 code = 0;
            referenceLength = ReadCharacterReference(p, code);
            if (referenceLength == 0) {
                // One error for the text: a hostile one made of bad references would otherwise flood the log.
                if (sound) {
                    Log::ErrorF(kLogCategoryLoadSave, "XML character reference '%.*s' names no character",
                                kQuotedReferenceLength, p);
                }
                sound = false;
            } else {
                decodedLength = Unicode::UCS4toUTF8(code, reinterpret_cast<unsigned char*>(decoded));
            }
        }
        if (referenceLength == 0) {
            ++p;
            continue;
        }
        builder.Append(runStart, static_cast<u32>(p - runStart));
        builder.Append(decoded, decodedLength);
        p += referenceLength;
        runStart = p;
    }
    builder.Append(runStart, static_cast<u32>(p - runStart));
    builder.ToString(*out);
    return sound;
}

}  // namespace EngineCore
}  // namespace Veltane
