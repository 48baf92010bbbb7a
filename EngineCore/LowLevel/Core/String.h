#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The engine's text type: a size that counts the terminating NUL (0 for the
// empty string) and the text. A text of up to kInlineSize bytes lives inside
// the object, so short names and script values cost no buffer; a longer one
// has a buffer drawn from the string buffer pools. Nothing points into the
// object itself, so copying it bit for bit moves it; the containers rely on
// that. A pointer to a short text is valid only while its object stays put.
class alignas(8) String {
public:
    // Size of the scratch buffer Format writes into; longer results are cut.
    static const u32 kFormatBufferSize = 2048;
    // Returned by searches that find nothing; as an end position, the end of the text.
    static const u32 kNotFound = 0xFFFFFFFFu;

    // Makes the empty string.
    String();
    // Copies another string.
    String(const String& other) : iSize(0) {
        if (other.iSize <= kInlineSize) CopyInline(other);
        else Assign(other);
    }
    // Copies a text; null or "" gives the empty string.
    String(const char* text);
    // Writes the value with "%f".
    explicit String(float value);
    // Writes the value in the base (10 to 16), lower-case digits.
    String(unsigned int value, unsigned char base);
    // Writes the value in decimal.
    explicit String(int value);
    // Gives the buffer back.
    ~String() {
        if (iSize > kInlineSize) ReleaseLong();
    }

    // Copies another string, reusing the buffer when the sizes match.
    String& operator=(const String& other) {
        if (iSize <= kInlineSize && other.iSize <= kInlineSize) {
            CopyInline(other);
            return *this;
        }
        return Assign(other);
    }
    // Copies a text; null or "" empties the string.
    String& operator=(const char* text);
    // Gives the buffer back and becomes the empty string.
    void Empty() {
        if (iSize > kInlineSize) ReleaseLong();
        iSize = 0;
    }
    // Formats into the scratch buffer, then assigns the result.
    String& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Returns the size, counting the terminating NUL (0 for the empty string).
    u32 GetSize() const { return iSize; }
    // Returns the number of characters.
    u32 GetLength() const { return iSize ? iSize - 1 : 0; }
    // Returns the text, or null for the empty string.
    const char* GetBuffer() const { return iSize ? Text() : nullptr; }
    // Returns the text, or "" for the empty string.
    const char* CStr() const { return iSize > 1 ? Text() : ""; }
    // Returns whether the string holds no characters.
    bool IsEmpty() const { return iSize < 2; }
    // Returns the character at a position within the text.
    char operator[](u32 position) const { return Text()[position]; }

    // Appends one character.
    String& operator+=(char c);
    // Appends a string (to itself too).
    String& operator+=(const String& s);
    // Appends a text.
    String& operator+=(const char* s);
    // Returns a copy with `s` appended.
    String operator+(const String& s) const;
    // Appends exactly `count` bytes of `data`; nothing when data is null or starts with NUL.
    String& AddData(u32 count, const char* data);
    // Appends a text.
    String& AddData(const char* text);
    // Inserts a string at a position within the text; refused past the end.
    String& InsertData(const String& s, u32 position);
    // Removes `count` characters at a position; refused past the end.
    String& RemoveData(u32 position, u32 count);
    // Replaces every `from` by `to`.
    String& Replace(char from, char to);
    // Reverses the characters.
    String& Reverse();
    // Returns the first `count` characters (clamped to the length).
    String Left(u32 count) const;
    // Removes the leading characters found in `set`.
    String& TrimLeft(const char* set);
    // Removes the trailing characters found in `set`.
    String& TrimRight(const char* set);

    // Replaces the characters of the HTML table by their numeric entities.
    String& HTMLEncode();
    // Replaces the numeric and named entities of the HTML table by their characters.
    String& HTMLDecode();
    // Replaces the characters URLs escape by %XX.
    String& URLEncode();
    // Replaces the %XX escapes of the URL table by their characters.
    String& URLDecode();

    // Returns whether the texts are equal (an empty string equals null and "").
    bool operator==(const char* s) const;
    // Returns whether the strings are equal.
    bool operator==(const String& s) const;
    // Returns whether the texts differ.
    bool operator!=(const char* s) const { return !(*this == s); }
    // Returns whether the strings differ.
    bool operator!=(const String& s) const { return !(*this == s); }
    // Returns whether the string begins with `s`.
    bool BeginsBy(const String& s) const;
    // Returns whether the string ends with `s`.
    bool EndsBy(const String& s) const;
    // Orders the texts: case-sensitive by unsigned bytes; negative, zero or positive.
    s8 Compare(const String& s, bool caseSensitive) const;
    // Matches the text from `position` against a pattern where '*' stands for any run.
    bool Match(const char* pattern, u32 position, bool caseSensitive) const;
    // Returns the index of the first occurrence of `s` in [start, end), or kNotFound.
    u32 FindFirst(const char* s, u32 start, u32 end, bool caseSensitive, bool wholeWord) const;
    // Returns the index of the last occurrence of `s` in [start, end), or kNotFound.
    u32 FindLast(const char* s, u32 start, u32 end, bool caseSensitive, bool wholeWord) const;
    // Returns the index of the first character of `set` in [start, end), or kNotFound.
    u32 FindFirstOf(const char* set, u32 start, u32 end, bool caseSensitive) const;
    // Returns the index of the last character of `set` in [start, end], or kNotFound.
    u32 FindLastOf(const char* set, u32 start, u32 end, bool caseSensitive) const;
    // Returns whether the text is a decimal (optionally negative) or "0x" hexadecimal integer.
    bool IsInt(unsigned int* value) const;
    // Returns whether the text is an unsigned decimal or "0x" hexadecimal integer.
    bool IsUint(unsigned int* value) const;
    // Returns whether the text is a number; parses it when `value` is not null.
    bool IsFloat(float* value) const;
    // Returns whether the text is "true" or "false", storing which.
    bool IsBoolean(bool* value) const;
    // Splits at the last '/'; false (outputs untouched) when there is none.
    bool SplitAfterLastSlash(String& directory, String& file, bool withoutSlash) const;
    // Returns the text before the last '/' (with it unless `withoutSlash`).
    String TrimAfterLastSlash(bool withoutSlash, bool emptyWithoutSlash) const;

    // Exchanges contents with another string: hands a built text over without copying it.
    void Swap(String& other);

    // Texts of up to this many bytes, NUL included, are kept inside the object.
    static constexpr u32 kInlineSize = 12;

private:
    // Where the buffer pointer of a long text is kept inside aInline (8-byte aligned in the object).
    static constexpr u32 kPointerOffset = 4;

    // The text: inside the object when short, else the pool buffer.
    const char* Text() const { return iSize <= kInlineSize ? aInline : LongBuffer(); }
    char* Text() { return iSize <= kInlineSize ? aInline : LongBuffer(); }
    // The pool buffer of a long text.
    char* LongBuffer() const {
        char* buffer;
        __builtin_memcpy(&buffer, aInline + kPointerOffset, sizeof(buffer));
        return buffer;
    }
    void SetLongBuffer(char* buffer) { __builtin_memcpy(aInline + kPointerOffset, &buffer, sizeof(buffer)); }
    // Takes the short text of `other` (this one holding no buffer): the whole inline block is copied, whatever
    // its length, which is cheaper than measuring it.
    void CopyInline(const String& other) {
        __builtin_memcpy(aInline, other.aInline, kInlineSize);
        iSize = other.iSize;
    }
    // Gives a long text's buffer back to the pools (the size is left as it is).
    void ReleaseLong();
    // Copies another string in the general case.
    String& Assign(const String& other);
    // Makes room for `size` bytes, giving the old buffer back unless the sizes match; without a buffer for them
    // the string becomes empty.
    void Resize(u32 size);
    // Returns whether the `n` characters of `s` stand at `p` (as a whole word when asked).
    bool IsOccurrenceAt(u32 p, const char* s, u32 n, u32 end, bool caseSensitive, bool wholeWord) const;
    // Appends `count` bytes, which may lie in this string's own buffer.
    String& AppendBytes(const char* data, u32 count);

    u32 iSize;
    // A short text, or (from kPointerOffset) the pointer to a long one's buffer.
    char aInline[kInlineSize];
};

}  // namespace EngineCore
}  // namespace Veltane
