/*
 * Implements a text value whose iSize counts the terminating NUL and also tells where the text
 * lives: up to kInlineSize bytes sit in the object, longer ones in a buffer from the
 * StringManager. Resize is the gate for new storage, and it leaves the string empty when the pool
 * has no buffer. Edits that grow the text build a separate String and swap it in, so a failure
 * keeps the old text and arguments may point into the string being changed. The searches share
 * IsOccurrenceAt and InSet, and the path helpers are built on FindLast and Left. The number tests
 * scan the characters themselves and write their result only when they answer true.
 */
#include "EngineCore/LowLevel/Core/String.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "EngineCore/LowLevel/Core/StringManager.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Format runs on worker threads too: each thread formats into its own buffer.
thread_local char aBuffer[String::kFormatBufferSize];

// Goes through unsigned char because toupper and isalnum are undefined for negative values, which
// a plain char above 127 can give.
inline unsigned char Fold(char c, bool caseSensitive) {
    unsigned char u = static_cast<unsigned char>(c);
    return caseSensitive ? u : static_cast<unsigned char>(std::toupper(u));
}

inline bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The scan stops at the set's own NUL, so a NUL character is never found in a set.
bool InSet(char c, const char* set, bool caseSensitive) {
    const unsigned char folded = Fold(c, caseSensitive);
    for (const char* s = set; *s; ++s)
        if (Fold(*s, caseSensitive) == folded) return true;
    return false;
}

bool EqualFolded(const char* a, const char* b, u32 count, bool caseSensitive) {
    if (caseSensitive) return std::memcmp(a, b, count) == 0;
    for (u32 i = 0; i < count; ++i)
        if (Fold(a[i], false) != Fold(b[i], false)) return false;
    return true;
}

StringManager& Pools() { return *StringManager::GetInstance(); }

// Integer parsing as strtoul does it for a 32-bit unsigned long: the digits
// saturate at 4294967295, and a leading '-' gives the two's complement.
u32 ParseUnsigned(const char* digits, int base, bool negative) {
    const unsigned long long magnitude = std::strtoull(digits, nullptr, base);
    // Checked before the sign, so an oversized magnitude gives 4294967295 with or without '-'.
    // Within range the sign wraps: "-1" gives 0 - 1 = 4294967295.
    if (magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    const u32 value = static_cast<u32>(magnitude);
    return negative ? 0u - value : value;
}

}  // namespace

String::String() : iSize(0) {}

String::String(const char* text) : iSize(0) { *this = text; }

String::String(float value) : iSize(0) {
    // The largest float prints 39 digits before the point; with a sign, the point and six decimals
    // that is 47 characters, so 64 bytes hold any value.
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    *this = text;
}

String::String(unsigned int value, unsigned char base) : iSize(0) {
    static const char kDigits[] = "0123456789abcdef";
    // Bases below 2 or above 16 have no digits; they fall back to decimal.
    if (base < 2 || base > 16) base = 10;
    // The longest result is 32 binary digits plus the NUL.
    char text[33];
    char* end = text + sizeof(text) - 1;
    char* p = end;
    *p = '\0';
    // Digits come out lowest first, so they are written backwards from the end: 255 in base 16
    // writes 'f', then 'f' before it. Testing after the body makes 0 give "0" instead of an empty
    // text.
    do {
        *--p = kDigits[value % base];
        value /= base;
    } while (value);
    *this = p;
}

String::String(int value) : iSize(0) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    *this = text;
}

// Valid only while the text is long. The pool receives iSize along with the buffer, so this has to
// run before iSize is overwritten.
void String::ReleaseLong() {
    char* buffer = LongBuffer();
    Pools().ReleaseBuffer(iSize, buffer);
}

// Does not carry the old text over: after a change of size the caller must fill all `size` bytes,
// NUL included. An equal size returns early and keeps the current storage, which lets Assign reuse
// it. Callers detect a refused buffer by finding iSize at 0.
void String::Resize(u32 size) {
    if (size == iSize) return;
    Empty();
    if (size <= kInlineSize) {
        iSize = size;
        return;
    }
    // Without a buffer the string stays empty rather than claiming a size.
    char* buffer = Pools().GetBuffer(size);
    if (!buffer) return;
    SetLongBuffer(buffer);
    iSize = size;
}

// Moves a long text without copying it, since exchanging the size and the inline bytes exchanges
// ownership of the buffer too.
void String::Swap(String& other) {
    std::swap(iSize, other.iSize);
    std::swap(aInline, other.aInline);
}

String& String::Assign(const String& other) {
    if (this == &other) return *this;
    Resize(other.iSize);
    // The size includes the NUL, so the terminator is copied with the text. iSize is 0 here when
    // the other string is empty or when no buffer was available.
    if (iSize) std::memcpy(Text(), other.Text(), iSize);
    return *this;
}

String& String::operator=(const char* text) {
    if (!text || !*text) {
        Empty();
        return *this;
    }
    const size_t length = std::strlen(text);
    // The size, length + 1, must fit in 32 bits; a longer text leaves the string as it was.
    if (length >= 0xFFFFFFFFu) return *this;
    // A text that lies inside our own storage would be overwritten or freed before it is read.
    const char* own = Text();
    if (iSize && text >= own && text < own + iSize) {
        // The copy starts empty, so its own assignment cannot take this branch again. The old
        // storage goes away with the copy after the swap.
        String copy(text);
        Swap(copy);
        return *this;
    }
    Resize(static_cast<u32>(length + 1));
    if (iSize) std::memcpy(Text(), text, length + 1);
    return *this;
}

String& String::Format(const char* format, ...) {
    if (!format) {
        Empty();
        return *this;
    }
    va_list arguments;
    va_start(arguments, format);
    // The output is cut to the buffer size and stays terminated. Since it is complete before the
    // assignment, the arguments may point into this string's own text.
    std::vsnprintf(aBuffer, sizeof(aBuffer), format, arguments);
    va_end(arguments);
    return *this = aBuffer;
}

// Shared by the append operators, AddData, Left and SplitAfterLastSlash. Copies exactly `count`
// bytes without looking for a NUL among them. The string is unchanged when the result would be too
// long or no buffer is available.
String& String::AppendBytes(const char* data, u32 count) {
    if (!count) return *this;
    const u32 length = GetLength();
    // Keeps length + count + 1 within 32 bits: the largest size let through is 0xFFFFFFFF.
    if (count > 0xFFFFFFFEu - length) return *this;
    // The new text is built in a string of its own before the old one goes, so appending a string to itself reads
    // a live text.
    String result;
    result.Resize(length + count + 1);
    if (!result.iSize) return *this;
    char* text = result.Text();
    if (length) std::memcpy(text, Text(), length);
    std::memcpy(text + length, data, count);
    text[length + count] = '\0';
    Swap(result);
    return *this;
}

String& String::operator+=(char c) { return AppendBytes(&c, 1); }

String& String::operator+=(const String& s) {
    if (s.IsEmpty()) return *this;
    return AppendBytes(s.Text(), s.GetLength());
}

String& String::operator+=(const char* s) {
    if (!s || !*s) return *this;
    const size_t length = std::strlen(s);
    if (length >= 0xFFFFFFFFu) return *this;
    return AppendBytes(s, static_cast<u32>(length));
}

String String::operator+(const String& s) const {
    String result(*this);
    result += s;
    return result;
}

String& String::AddData(u32 count, const char* data) {
    if (!count || !data || !*data) return *this;
    return AppendBytes(data, count);
}

String& String::AddData(const char* text) { return *this += text; }

// Inserts before `position`; a position equal to the length appends, and one beyond it changes
// nothing. Inserting "XY" at 2 into "abcd" copies "ab", then "XY", then "cd". The string may be
// inserted into itself, because both sources stay intact until the swap.
String& String::InsertData(const String& s, u32 position) {
    const u32 length = GetLength();
    if (s.IsEmpty() || position > length) return *this;
    const u32 insertLength = s.GetLength();
    if (insertLength > 0xFFFFFFFEu - length) return *this;
    String result;
    result.Resize(length + insertLength + 1);
    if (!result.iSize) return *this;
    char* text = result.Text();
    const char* old = Text();
    if (position) std::memcpy(text, old, position);
    std::memcpy(text + position, s.Text(), insertLength);
    if (length > position) std::memcpy(text + position + insertLength, old + position, length - position);
    text[result.iSize - 1] = '\0';
    Swap(result);
    return *this;
}

// Removes up to `count` characters, clamped to the end of the text. Removing 2 at position 1 from
// "hello" takes iSize from 6 to 4 and moves 5 - 1 - 2 + 1 = 3 bytes, "lo" and the NUL.
String& String::RemoveData(u32 position, u32 count) {
    const u32 length = GetLength();
    if (!count || position >= length) return *this;
    if (count > length - position) count = length - position;
    const u32 newSize = iSize - count;
    if (iSize > kInlineSize && newSize <= kInlineSize) {
        // A text that becomes short moves inside the object, so that the size alone says where it is.
        String result;
        // Cannot fail, since a size this small needs no buffer from the pool.
        result.Resize(newSize);
        char* text = result.Text();
        const char* old = Text();
        std::memcpy(text, old, position);
        std::memcpy(text + position, old + position + count, newSize - position);
        Swap(result);
        return *this;
    }
    // The tail moves down with its NUL; the buffer stays where it is.
    char* text = Text();
    std::memmove(text + position, text + position + count, length - position - count + 1);
    iSize = newSize;
    return *this;
}

String& String::Replace(char from, char to) {
    const u32 length = GetLength();
    for (u32 i = 0; i < length; ++i)
        if (Text()[i] == from) Text()[i] = to;
    return *this;
}

String& String::Reverse() {
    const u32 length = GetLength();
    // Written as i + 1 < j so that a length of 0 does not wrap below zero. With 5 characters it
    // swaps 0 with 4 and 1 with 3, and the middle one stays.
    for (u32 i = 0, j = length; i + 1 < j; ++i, --j) std::swap(Text()[i], Text()[j - 1]);
    return *this;
}

String String::Left(u32 count) const {
    String result;
    const u32 length = GetLength();
    result.AppendBytes(Text(), count < length ? count : length);
    return result;
}

String& String::TrimLeft(const char* set) {
    if (!set || !*set || IsEmpty()) return *this;
    const u32 length = GetLength();
    u32 count = 0;
    while (count < length && InSet(Text()[count], set, true)) ++count;
    // RemoveData would leave a size of 1, a lone NUL, when everything goes; Empty drops the
    // storage as well. TrimRight makes the same distinction.
    if (count == length) Empty();
    else RemoveData(0, count);
    return *this;
}

String& String::TrimRight(const char* set) {
    if (!set || !*set || IsEmpty()) return *this;
    u32 length = GetLength();
    while (length && InSet(Text()[length - 1], set, true)) --length;
    if (!length) {
        Empty();
        return *this;
    }
    return RemoveData(length, GetLength() - length);
}

// A null text equals an empty string. The lengths are compared first, so memcmp stays within both
// texts.
bool String::operator==(const char* s) const {
    if (IsEmpty()) return !s || !*s;
    if (!s) return false;
    const u32 length = GetLength();
    return std::strlen(s) == length && std::memcmp(Text(), s, length) == 0;
}

bool String::operator==(const String& s) const {
    if (IsEmpty() || s.IsEmpty()) return IsEmpty() && s.IsEmpty();
    return iSize == s.iSize && std::memcmp(Text(), s.Text(), iSize - 1) == 0;
}

bool String::BeginsBy(const String& s) const {
    if (iSize == s.iSize) return iSize == 0 || std::memcmp(Text(), s.Text(), iSize - 1) == 0;
    if (iSize < s.iSize) return false;
    if (s.iSize < 2) return true;
    return std::memcmp(Text(), s.Text(), s.iSize - 1) == 0;
}

bool String::EndsBy(const String& s) const {
    if (iSize == s.iSize) return iSize == 0 || std::memcmp(Text(), s.Text(), iSize - 1) == 0;
    if (iSize < s.iSize) return false;
    if (s.iSize < 2) return true;
    // Both sizes count a NUL, so their difference is the offset of the tail: for "hello" (6) and
    // "lo" (3) the comparison starts at 3.
    return std::memcmp(Text() + (iSize - s.iSize), s.Text(), s.iSize - 1) == 0;
}

// Returns -1, 0 or 1. Without case, letters are compared in upper case, so '_' (95) sorts after
// them, whereas in byte order it comes before the lower-case ones. When one text is a prefix of
// the other, the shorter sorts first.
s8 String::Compare(const String& s, bool caseSensitive) const {
    const char* a = CStr();
    const char* b = s.CStr();
    if (caseSensitive) {
        // Plain unsigned byte order, as strcmp gives it, reduced to its sign.
        const int order = std::strcmp(a, b);
        return static_cast<s8>((order > 0) - (order < 0));
    }
    const u32 lengthA = GetLength();
    const u32 lengthB = s.GetLength();
    const u32 common = lengthA < lengthB ? lengthA : lengthB;
    for (u32 i = 0; i < common; ++i) {
        const unsigned char ca = Fold(a[i], false);
        const unsigned char cb = Fold(b[i], false);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (lengthA == lengthB) return 0;
    return lengthA > lengthB ? 1 : -1;
}

// Matches the whole text from `position` to its end, with '*' standing for any run of characters,
// even none. An empty string matches no pattern, not even "*".
bool String::Match(const char* pattern, u32 position, bool caseSensitive) const {
    if (!pattern || !*pattern || iSize < 2) return false;
    const u32 length = GetLength();
    if (position > length) return false;
    // Patterns come from scripts, so no backtracking by recursion: on a
    // mismatch, the last '*' seen takes one more character and matching
    // resumes just after it. Earlier stars never need revisiting, since the
    // last one can absorb whatever they would have, which bounds the work by
    // text length times pattern length and the stack by nothing.
    const char* p = pattern;
    const char* resumePattern = nullptr;  // just after the last '*' seen
    u32 resumeText = 0;                   // where that star's run ends so far
    u32 t = position;
    while (t < length) {
        if (*p == '*') {
            while (*p == '*') ++p;
            if (!*p) return true;
            resumePattern = p;
            resumeText = t;
        } else if (*p && Fold(Text()[t], caseSensitive) == Fold(*p, caseSensitive)) {
            ++p;
            ++t;
        } else if (resumePattern) {
            // For "a*bc" on "abcbc", the star first takes nothing and "bc" matches at 1, but text
            // remains. The star then takes 'b' and fails on 'c', takes 'c' too, and "bc" matches
            // at 3 up to the end.
            p = resumePattern;
            t = ++resumeText;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return !*p;
}

// The caller guarantees p + n <= end and end < iSize, so the reads stay inside the text. With
// wholeWord, "cat" in "cat5" is accepted when the range ends at 3 and refused when it ends at 4.
bool String::IsOccurrenceAt(u32 p, const char* s, u32 n, u32 end, bool caseSensitive, bool wholeWord) const {
    if (!EqualFolded(Text() + p, s, n, caseSensitive)) return false;
    if (!wholeWord) return true;
    // A whole word has no letter or digit just before it (even one before the
    // search range) and none just after it, unless it ends the range.
    if (p > 0 && IsAlnum(Text()[p - 1])) return false;
    return p + n == end || !IsAlnum(Text()[p + n]);
}

// Searches [start, end), where an end of kNotFound stands for the text's length; the whole
// occurrence must lie inside. A range reaching past the text is refused, not clamped.
u32 String::FindFirst(const char* s, u32 start, u32 end, bool caseSensitive, bool wholeWord) const {
    if (!s || !*s || IsEmpty()) return kNotFound;
    if (end == kNotFound) end = GetLength();
    if (start >= iSize || end >= iSize || end < start) return kNotFound;
    const size_t n = std::strlen(s);
    // Also keeps end - n below from wrapping.
    if (n > end - start) return kNotFound;
    for (u32 p = start; p <= end - n; ++p)
        if (IsOccurrenceAt(p, s, static_cast<u32>(n), end, caseSensitive, wholeWord)) return p;
    return kNotFound;
}

u32 String::FindLast(const char* s, u32 start, u32 end, bool caseSensitive, bool wholeWord) const {
    if (!s || !*s || IsEmpty()) return kNotFound;
    if (end == kNotFound) end = GetLength();
    if (start >= iSize || end >= iSize || end < start) return kNotFound;
    const size_t n = std::strlen(s);
    if (n > end - start) return kNotFound;
    // Starts one past the last candidate and decrements after the test, so position 0 is tried
    // without the unsigned index wrapping. Looking for "/" in "a/b/c" tries 4, then finds 3.
    for (u32 p = static_cast<u32>(end - n) + 1; p-- > start;)
        if (IsOccurrenceAt(p, s, static_cast<u32>(n), end, caseSensitive, wholeWord)) return p;
    return kNotFound;
}

// Here `end` is exclusive, unlike in FindLastOf, so an empty range finds nothing.
u32 String::FindFirstOf(const char* set, u32 start, u32 end, bool caseSensitive) const {
    if (!set || !*set || IsEmpty()) return kNotFound;
    if (end == kNotFound) end = GetLength();
    if (start >= iSize || end >= iSize || end <= start) return kNotFound;
    for (u32 p = start; p < end; ++p)
        if (InSet(Text()[p], set, caseSensitive)) return p;
    return kNotFound;
}

u32 String::FindLastOf(const char* set, u32 start, u32 end, bool caseSensitive) const {
    if (!set || !*set || IsEmpty()) return kNotFound;
    if (end == kNotFound) end = GetLength() - 1;
    // The end is included here, so a range of one character is a real range.
    if (start >= iSize || end >= iSize || end < start) return kNotFound;
    for (u32 p = end + 1; p-- > start;)
        if (InSet(Text()[p], set, caseSensitive)) return p;
    return kNotFound;
}

// Accepts decimal digits with an optional leading '-', or "0x" followed by digits and upper-case A
// to F. A bare "0x" is too short for the hexadecimal branch and fails as decimal on the 'x'.
bool String::IsInt(unsigned int* value) const {
    if (IsEmpty()) return false;
    const u32 length = GetLength();
    if (length > 2 && Text()[0] == '0' && Text()[1] == 'x') {
        for (u32 i = 2; i < length; ++i) {
            const char c = Text()[i];
            if (!IsDigit(c) && !(c >= 'A' && c <= 'F')) return false;
        }
        if (value) *value = ParseUnsigned(Text() + 2, 16, false);
        return true;
    }
    const bool negative = Text()[0] == '-';
    for (u32 i = negative ? 1 : 0; i < length; ++i)
        if (!IsDigit(Text()[i])) return false;
    if (value) *value = ParseUnsigned(Text() + (negative ? 1 : 0), 10, negative);
    return true;
}

// Only the sign is ruled out here, so hexadecimal texts pass as they do in IsInt.
bool String::IsUint(unsigned int* value) const {
    if (IsEmpty() || Text()[0] == '-') return false;
    return IsInt(value);
}

bool String::IsFloat(float* value) const {
    if (IsEmpty()) return false;
    const u32 length = GetLength();
    // Without a place for the result, only the characters are checked, not their order.
    if (!value) {
        for (u32 i = 0; i < length; ++i) {
            const char c = Text()[i];
            if (!IsDigit(c) && c != '.' && c != 'E' && c != 'e' && c != '-' && c != '+') return false;
        }
        return true;
    }

    // An exponent past this cannot change a float any more; capping it keeps
    // the integer from overflowing on absurd texts.
    const long kMaxExponent = 100000;
    // v gathers the magnitude and f is the weight in use: 10 before the point, then a tenth less
    // for each decimal. "12.5" gives v = 1, then 10 * 1 + 2 = 12, then f = 0.1 and 12 + 0.1 * 5 =
    // 12.5.
    float v = 0.0f;
    float f = 10.0f;
    long x = 0;
    bool negative = false, negativeExponent = false, fraction = false, exponent = false;
    for (u32 i = 0; i < length; ++i) {
        const char c = Text()[i];
        if (c == '+') continue;
        if (c == '-') {
            if (exponent) {
                negativeExponent = true;
            } else {
                // A '-' outside the exponent is refused once the value is no longer zero.
                if (v != 0.0f) return false;
                negative = true;
            }
        } else if (c == '.') {
            fraction = true;
            f = 1.0f;
        } else if (c == 'E' || c == 'e') {
            f = 1.0f;
            exponent = true;
            x = x * 10 > kMaxExponent ? kMaxExponent : x * 10;
        } else if (IsDigit(c)) {
            const float d = static_cast<float>(c - '0');
            if (exponent) {
                x = x * 10 + (c - '0');
                if (x > kMaxExponent) x = kMaxExponent;
            } else if (!fraction) {
                v = std::fmaf(f, v, d);
            } else {
                f = f * 0.1f;
                v = std::fmaf(f, d, v);
            }
        } else {
            return false;
        }
    }
    // Applied once at the end, because the sign and all digits of the exponent must be known:
    // "1e-5" scales by 10 to the power -5.
    if (exponent) v = v * static_cast<float>(std::pow(10.0, static_cast<double>(negativeExponent ? -x : x)));
    if (negative) v = -v;
    *value = v;
    return true;
}

// Accepts exactly "true" and "false" in lower case; for other texts `value` is left untouched.
bool String::IsBoolean(bool* value) const {
    if (*this == "true") {
        if (value) *value = true;
        return true;
    }
    if (*this == "false") {
        if (value) *value = false;
        return true;
    }
    return false;
}

// Splits "a/b/c.txt" at the slash at 3 into "a/b/" (or "a/b" with withoutSlash) and "c.txt".
// Without a slash it answers false and leaves both outputs alone.
bool String::SplitAfterLastSlash(String& directory, String& file, bool withoutSlash) const {
    const u32 slash = FindLast("/", 0, kNotFound, true, false);
    if (slash == kNotFound) return false;
    String before = Left(withoutSlash ? slash : slash + 1);
    String after;
    after.AppendBytes(Text() + slash + 1, GetLength() - slash - 1);
    // Both parts are complete before either output is written, so `directory` or `file` may be
    // this very string.
    directory = before;
    file = after;
    return true;
}

// Returns the directory part; for a text without a slash, emptyWithoutSlash chooses between an
// empty string and the whole text.
String String::TrimAfterLastSlash(bool withoutSlash, bool emptyWithoutSlash) const {
    const u32 slash = FindLast("/", 0, kNotFound, true, false);
    if (slash == kNotFound) return emptyWithoutSlash ? String() : String(*this);
    return Left(withoutSlash ? slash : slash + 1);
}

}  // namespace EngineCore
}  // namespace Veltane
