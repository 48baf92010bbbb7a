#pragma once

namespace Veltane {
namespace EngineCore {

class String;

// Markers of the constructs other than elements, shared by the writer and the parser.
extern const char szXMLPIOpen[];
extern const char szXMLPIClose[];
extern const char szXMLCommentOpen[];
extern const char szXMLCommentClose[];
extern const char szXMLCDATAOpen[];
extern const char szXMLCDATAClose[];
extern const char szXMLDTDOpen[];
extern const char szXMLDTDClose[];

// The escape the parser honours in element text and attribute values: the character after it is ordinary. The
// writer keeps what it writes readable under this rule.
constexpr char kXMLTextEscape = '\\';

// Scanning functions over NUL-terminated text. With a non-zero escape
// argument, an escape character is passed over unless the character before it
// was itself a passed-over escape; _tcsechr passes over the character after it
// too. No function ever reads past the terminating NUL, whatever escapes
// stand before it.

// Returns the first position that is not C-locale white space, the NUL when there is none; null for null.
const char* _tcsskip(const char* psz);
// Returns the first position holding `ch` that is not passed over, the NUL when there is none; null for null.
const char* _tcsechr(const char* psz, int ch, int escape);
// Returns the first position, not passed over, whose character is in `set`; the NUL when none; null for null.
const char* _tcsepbrk(const char* psz, const char* set, int escape);
// Returns the number of characters from `start` to `end` (or the NUL), passed-over escapes not counted.
int _tcselen(int escape, const char* start, const char* end);
// Copies the characters _tcselen counts to `dest` and ends it with a NUL.
void _tcsecpy(char* dest, int escape, const char* start, const char* end);
// Compares `n` characters of `psz` (passed-over escapes not counted) with `str`, ignoring case: 0, 1 or -1.
int _tcsenicmp(const char* psz, const char* str, int n, int escape);
// Returns the first position of `psz` where _tcsenicmp with `str` and `n` gives 0; the NUL when none; null for null.
const char* _tcsenistr(const char* psz, const char* str, int n, int escape);
// Returns _tcsenistr with `n` the length of `str`.
const char* _tcseistr(const char* psz, const char* str, int escape);
// Returns whether the text holds only spaces, tabs, carriage returns and line feeds (or nothing).
bool IsBlankText(const char* text);
// Sets `out` to the span [start, end) with tabs and line breaks cut at both ends; a span of spaces only gives the
// empty text; `trim` also cuts spaces at both ends. The escape argument plays no part.
void _SetString(const char* start, const char* end, String* out, bool trim, int escape);

}  // namespace EngineCore
}  // namespace Veltane
