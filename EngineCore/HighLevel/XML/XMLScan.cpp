/*
 * Searches, compares, measures and copies NUL-terminated text for the XML reader, and holds the
 * markers that open and close its constructs. The searches, comparisons and copies that honour an
 * escape share one walker, which decides what is passed over. A search that finds nothing returns
 * the position of the NUL, not null, so callers test the character there; null comes back only for
 * null text. Cutting a span into a string ignores escapes and strips blanks by its own rules.
 */
#include "EngineCore/HighLevel/XML/XMLScan.h"

#include "EngineCore/LowLevel/Core/String.h"

#include <cctype>
#include <cstring>

namespace Veltane {
namespace EngineCore {

const char szXMLPIOpen[] = "<?";
const char szXMLPIClose[] = "?>";
const char szXMLCommentOpen[] = "<!--";
const char szXMLCommentClose[] = "-->";
const char szXMLCDATAOpen[] = "<![CDATA[";
const char szXMLCDATAClose[] = "]]>";
const char szXMLDTDOpen[] = "<!DOCTYPE";
const char szXMLDTDClose[] = ">";

namespace {

// Walks text one character at a time and tells which characters an escape
// passes over. The walk stops at the NUL: an escape just before it has no
// character to hide.
class EscapeWalker {
public:
    // With '^' as the escape, "a^<b" yields a and b when hideFollower is set, and a, < and b when
    // it is not. Without it, the second of two escapes is yielded as an ordinary character.
    EscapeWalker(const char* text, int escape, bool hideFollower)
        : p(text), iEscape(escape), bHideFollower(hideFollower), bPreviousEscaped(false) {}

    // Moves to the next character that is not passed over; false at the NUL.
    bool Next() {
        while (*p) {
            // An escape of 0 turns escaping off. Both sides are cast so that characters above 127
            // match even where char is signed.
            const bool escaped = iEscape && static_cast<unsigned char>(*p) == static_cast<unsigned char>(iEscape) &&
                                 !bPreviousEscaped;
            if (!escaped) {
                bPreviousEscaped = false;
                return true;
            }
            bPreviousEscaped = true;
            ++p;
            if (bHideFollower) {
                if (!*p) return false;
                ++p;
                bPreviousEscaped = false;
            }
        }
        return false;
    }
    // Steps past the current character.
    void Advance() { ++p; }

    const char* p;

private:
    int iEscape;
    bool bHideFollower;
    bool bPreviousEscaped;
};

bool IsLineBlank(char c) { return c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

const char* _tcsskip(const char* psz) {
    if (!psz) return nullptr;
    while (*psz && std::isspace(static_cast<unsigned char>(*psz))) ++psz;
    return psz;
}

const char* _tcsechr(const char* psz, int ch, int escape) {
    if (!psz) return nullptr;
    EscapeWalker walker(psz, escape, true);
    for (; walker.Next(); walker.Advance()) {
        if (static_cast<unsigned char>(*walker.p) == static_cast<unsigned char>(ch)) return walker.p;
    }
    return walker.p;
}

const char* _tcsepbrk(const char* psz, const char* set, int escape) {
    if (!psz) return nullptr;
    // Only the escape itself is passed over, so an escaped character of the set still ends the
    // search.
    EscapeWalker walker(psz, escape, false);
    for (; walker.Next(); walker.Advance()) {
        if (std::strchr(set, *walker.p)) return walker.p;
    }
    return walker.p;
}

// Gives the number of characters _tcsecpy writes for the same span, so its destination needs one
// more for the NUL.
int _tcselen(int escape, const char* start, const char* end) {
    if (!start) return 0;
    EscapeWalker walker(start, escape, false);
    int count = 0;
    // Next runs before the comparison because stepping over an escape can carry p up to end.
    for (; walker.Next() && walker.p < end; walker.Advance()) ++count;
    return count;
}

void _tcsecpy(char* dest, int escape, const char* start, const char* end) {
    if (!dest) return;
    if (start) {
        EscapeWalker walker(start, escape, false);
        for (; walker.Next() && walker.p < end; walker.Advance()) *dest++ = *walker.p;
    }
    *dest = '\0';
}

int _tcsenicmp(const char* psz, const char* str, int n, int escape) {
    if (n <= 0) return 0;
    if (!psz || !*psz) return -1;
    EscapeWalker walker(psz, escape, false);
    for (int i = 0; i < n; ++i, walker.Advance()) {
        // A text that ends before n characters never matches.
        if (!walker.Next()) return -1;
        const int a = std::tolower(static_cast<unsigned char>(*walker.p));
        // A str shorter than n stops the loop at its NUL, which no walked character equals.
        const int b = std::tolower(static_cast<unsigned char>(str[i]));
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

const char* _tcsenistr(const char* psz, const char* str, int n, int escape) {
    if (!psz) return nullptr;
    EscapeWalker walker(psz, escape, false);
    for (; walker.Next(); walker.Advance()) {
        if (_tcsenicmp(walker.p, str, n, escape) == 0) return walker.p;
    }
    return walker.p;
}

// A null or empty str has length 0 and so matches at the first character walked.
const char* _tcseistr(const char* psz, const char* str, int escape) {
    return _tcsenistr(psz, str, str ? static_cast<int>(std::strlen(str)) : 0, escape);
}

bool IsBlankText(const char* text) {
    for (; *text; ++text) {
        if (*text != ' ' && !IsLineBlank(*text)) return false;
    }
    return true;
}

void _SetString(const char* start, const char* end, String* out, bool trim, int /*escape*/) {
    if (!out) return;
    out->Empty();
    if (!start || !end || end <= start) return;
    while (start < end && IsLineBlank(*start)) ++start;
    while (end > start && IsLineBlank(end[-1])) --end;
    const char* firstNonSpace = start;
    while (firstNonSpace < end && *firstNonSpace == ' ') ++firstNonSpace;
    // A span of spaces alone gives an empty string even without trim, but " \n " is kept, as its
    // line break is not at either end.
    if (firstNonSpace == end) return;
    if (trim) {
        start = firstNonSpace;
        while (end > start && end[-1] == ' ') --end;
    }
    out->AddData(static_cast<u32>(end - start), start);
}

}  // namespace EngineCore
}  // namespace Veltane
