// The HTML entity and URL escape rewrites of String. They are table-driven
// over fixed character sets, not general codecs: script values, menu texts
// and URLs only ever need these.

#include <cstring>
#include <initializer_list>

#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

namespace {

struct HTMLEntity {
    unsigned char iByte;  // the character, Windows-1252 above 0x7F
    const char* pNumeric;  // the entity written by HTMLEncode, without "&" and ";"
    const char* pNamed;    // the named form HTMLDecode also accepts
};

const HTMLEntity aHTMLEntities[] = {
    {0x22, "#34", "quot"},     {0x26, "#38", "amp"},      {0x3C, "#60", "lt"},       {0x3E, "#62", "gt"},
    {0x80, "#8364", "euro"},   {0x96, "#8211", "mdash"},  {0xA1, "#161", "iexcl"},   {0xA2, "#162", "cent"},
    {0xA3, "#163", "pound"},   {0xA5, "#165", "yen"},     {0xA7, "#167", "sect"},    {0xA9, "#169", "copy"},
    {0xAB, "#171", "laquo"},   {0xAE, "#174", "reg"},     {0xB1, "#177", "plusmn"},  {0xB5, "#181", "micro"},
    {0xB6, "#182", "para"},    {0xB7, "#183", "middot"},  {0xBB, "#187", "raquo"},   {0xBF, "#191", "iquest"},
    {0xC0, "#192", "Agrave"},  {0xC1, "#193", "Aacute"},  {0xC2, "#194", "Acirc"},   {0xC3, "#195", "Atilde"},
    {0xC4, "#196", "Auml"},    {0xC5, "#197", "Aring"},   {0xC6, "#198", "AElig"},   {0xC7, "#199", "Ccedil"},
    {0xC8, "#200", "Egrave"},  {0xC9, "#201", "Eacute"},  {0xCA, "#202", "Ecirc"},   {0xCB, "#203", "Euml"},
    {0xCC, "#204", "Igrave"},  {0xCD, "#205", "Iacute"},  {0xCE, "#206", "Icirc"},   {0xCF, "#207", "Iuml"},
    {0xD1, "#209", "Ntilde"},  {0xD2, "#210", "Ograve"},  {0xD3, "#211", "Oacute"},  {0xD4, "#212", "Ocirc"},
    {0xD5, "#213", "Otilde"},  {0xD6, "#214", "Ouml"},    {0xD8, "#216", "Oslash"},  {0xD9, "#217", "Ugrave"},
    {0xDA, "#218", "Uacute"},  {0xDB, "#219", "Ucirc"},   {0xDC, "#220", "Uuml"},    {0xDF, "#223", "szlig"},
    {0xE0, "#224", "agrave"},  {0xE1, "#225", "aacute"},  {0xE2, "#226", "acirc"},   {0xE3, "#227", "atilde"},
    {0xE4, "#228", "auml"},    {0xE5, "#229", "aring"},   {0xE6, "#230", "aelig"},   {0xE7, "#231", "ccedil"},
    {0xE8, "#232", "egrave"},  {0xE9, "#233", "eacute"},  {0xEA, "#234", "ecirc"},   {0xEB, "#235", "euml"},
    {0xEC, "#236", "igrave"},  {0xED, "#237", "iacute"},  {0xEE, "#238", "icirc"},   {0xEF, "#239", "iuml"},
    {0xF1, "#241", "ntilde"},  {0xF2, "#242", "ograve"},  {0xF3, "#243", "oacute"},  {0xF4, "#244", "ocirc"},
    {0xF5, "#245", "otilde"},  {0xF6, "#246", "ouml"},    {0xF7, "#247", "divide"},  {0xF8, "#248", "oslash"},
    {0xF9, "#249", "ugrave"},  {0xFA, "#250", "uacute"},  {0xFB, "#251", "ucirc"},   {0xFC, "#252", "uuml"},
    {0xFF, "#255", "yuml"},
};
const size_t kHTMLEntityCount = sizeof(aHTMLEntities) / sizeof(aHTMLEntities[0]);
static_assert(kHTMLEntityCount == 77, "the HTML table has 77 characters");

// A second space in a row is written as a non-breaking space; decoding turns
// only the named form back into a plain space.
const char kEncodedDoubleSpace[] = "&#160;";
const char kNonBreakingSpaceName[] = "nbsp";
// The one name that matches only when its ";" follows it directly.
const char kStrictName[] = "Icirc";
// An entity's ";" is looked for among this many characters after its "&".
const u32 kEntityWindow = 7;

struct URLEscape {
    char cCharacter;
    const char* pEscape;
};

const URLEscape aURLEscapes[] = {
    {' ', "%20"}, {'&', "%26"}, {'?', "%3F"}, {'{', "%7B"}, {'}', "%7D"},
    {'|', "%7C"}, {'\\', "%5C"}, {'/', "%2F"}, {'^', "%5E"}, {'~', "%7E"},
    {'[', "%5B"}, {']', "%5D"}, {'`', "%60"}, {'+', "%2B"}, {'%', "%25"},
};
const u32 kURLEscapeLength = 3;

bool IsASCIIAlphanumeric(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

const HTMLEntity* FindEntityForByte(unsigned char c) {
    for (size_t i = 0; i < kHTMLEntityCount; ++i) {
        if (aHTMLEntities[i].iByte == c) return &aHTMLEntities[i];
    }
    return nullptr;
}

// Replaces `count` characters at `position` by `replacement`. The new text is
// inserted before the old is removed, so that a refused insertion loses
// nothing. Returns whether the replacement was made.
bool ReplaceAt(String& s, u32 position, u32 count, const char* replacement) {
    const u32 length = s.GetLength();
    const String text(replacement);
    s.InsertData(text, position);
    if (s.GetLength() != length + text.GetLength()) return false;
    s.RemoveData(position + text.GetLength(), count);
    return true;
}

// Returns whether the characters from `position` spell `name` entirely within the text.
bool SpellsAt(const String& s, u32 position, const char* name) {
    const u32 nameLength = static_cast<u32>(strlen(name));
    if (static_cast<u64>(position) + nameLength > s.GetLength()) return false;
    return memcmp(s.GetBuffer() + position, name, nameLength) == 0;
}

// Returns the byte of the entity whose name follows the "&" at `ampersand`, storing the name's length; 0 when none.
unsigned char MatchEntityName(const String& s, u32 ampersand, u32& nameLength) {
    const u32 start = ampersand + 1;
    for (size_t i = 0; i < kHTMLEntityCount; ++i) {
        const HTMLEntity& entity = aHTMLEntities[i];
        for (const char* name : {entity.pNumeric, entity.pNamed}) {
            if (!SpellsAt(s, start, name)) continue;
            nameLength = static_cast<u32>(strlen(name));
            if (strcmp(name, kStrictName) == 0 && !SpellsAt(s, start + nameLength, ";")) continue;
            return entity.iByte;
        }
    }
    if (SpellsAt(s, start, kNonBreakingSpaceName)) {
        nameLength = static_cast<u32>(strlen(kNonBreakingSpaceName));
        return ' ';
    }
    return 0;
}

// Returns whether a ";" lies among the characters after the "&", within the window and the text.
bool HasSemicolonAfter(const String& s, u32 ampersand) {
    const u32 length = s.GetLength();
    for (u32 i = ampersand + 1; i <= ampersand + kEntityWindow && i < length; ++i) {
        if (s[i] == ';') return true;
    }
    return false;
}

}  // namespace

String& String::HTMLEncode() {
    for (u32 i = 0; i < GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(Text()[i]);
        if (IsASCIIAlphanumeric(c)) continue;
        // After a replacement the scan goes on inside the inserted entity,
        // whose "#", digits and ";" match no rule.
        if (c == ' ' && i > 0 && Text()[i - 1] == ' ') {
            ReplaceAt(*this, i, 1, kEncodedDoubleSpace);
        } else if (c == '&') {
            // A bare "&" stays; only one that would start a numeric entity is escaped.
            if (i + 1 < GetLength() && Text()[i + 1] == '#') ReplaceAt(*this, i, 1, "&#38;");
        } else if (const HTMLEntity* entity = FindEntityForByte(c)) {
            char text[16];
            text[0] = '&';
            strcpy(text + 1, entity->pNumeric);
            strcat(text, ";");
            ReplaceAt(*this, i, 1, text);
        }
    }
    return *this;
}

String& String::HTMLDecode() {
    u32 position = 0;
    for (;;) {
        u32 ampersand = kNotFound;
        for (u32 i = position; i < GetLength(); ++i) {
            if (Text()[i] == '&') {
                ampersand = i;
                break;
            }
        }
        if (ampersand == kNotFound) break;
        position = ampersand + 1;
        if (!HasSemicolonAfter(*this, ampersand)) continue;

        u32 nameLength = 0;
        const unsigned char byte = MatchEntityName(*this, ampersand, nameLength);
        if (!byte) continue;
        // The "&", the name and the one character after it (normally the ";")
        // become the byte; the scan resumes behind it, so a decoded "&" never
        // starts a new entity.
        u32 count = 1 + nameLength + 1;
        if (static_cast<u64>(ampersand) + count > GetLength()) count = GetLength() - ampersand;
        const char text[2] = {static_cast<char>(byte), '\0'};
        ReplaceAt(*this, ampersand, count, text);
    }
    return *this;
}

String& String::URLEncode() {
    for (u32 i = 0; i < GetLength(); ++i) {
        for (const URLEscape& escape : aURLEscapes) {
            if (Text()[i] != escape.cCharacter) continue;
            // The scan goes on at the escape's first digit: its "%" is never escaped again.
            ReplaceAt(*this, i, 1, escape.pEscape);
            break;
        }
    }
    return *this;
}

String& String::URLDecode() {
    for (u32 i = 0; static_cast<u64>(i) + kURLEscapeLength <= GetLength(); ++i) {
        if (Text()[i] != '%') continue;
        for (const URLEscape& escape : aURLEscapes) {
            if (memcmp(Text() + i, escape.pEscape, kURLEscapeLength) != 0) continue;
            // The scan goes on behind the decoded character: a decoded "%" never starts a new escape.
            const char text[2] = {escape.cCharacter, '\0'};
            ReplaceAt(*this, i, kURLEscapeLength, text);
            break;
        }
    }
    return *this;
}

}  // namespace EngineCore
}  // namespace Veltane
