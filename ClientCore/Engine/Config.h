#pragma once

#include <climits>

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::String;
using EngineCore::s32;
using EngineCore::s64;
using EngineCore::u32;

// A small text file of key=value lines read into a table of key and value
// strings. It knows nothing of what the keys mean; each user builds one for a
// single load, change and save. Keys are not unique: a key read twice stands
// twice, and lookups take the first.
class Config {
public:
    // The table never holds more entries than this.
    static constexpr s32 kMaxEntries = 64;

    // Empties the table, keeps `path` (or the default file when empty) and, with `load`, reads it.
    Config(bool load, String path);
    // Releases the table and the path.
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Reads `path` into the table, replacing it; returns the entry count (0 for an empty path, the
    // unchanged count when the file cannot be read).
    s32 Load(String path);
    // Writes the table to the stored path, replacing the file; returns the entry count (0 for an empty path).
    s32 Save();
    // Reads the first entry of `key` as an integer into `value`; false, value untouched, when absent.
    bool GetIntValue(String key, s32& value) const;
    // Copies the first entry of `key` into `value`; false, value untouched, when absent.
    bool GetStringValue(String key, String& value) const;
    // Sets the first entry of `key` to the decimal text of `value`, appending it when new; false when new and full.
    bool SetIntValue(String key, s32 value);
    // Sets the first entry of `key` to `value`, appending it when new; false when new and full.
    bool SetStringValue(String key, String value);
    // Returns the engine directory followed by "VyrClient.cfg", or "" without an engine directory.
    static String GetDefaultConfigFile();
    // Reads a decimal integer as the C library's atoi does (blanks, a sign, digits up to the first other
    // character; no digits give 0), but a number beyond the 32-bit range saturates instead of overflowing.
    static s32 ReadInteger(const char* text);


    // Returns the number of entries in use.
    s32 GetEntryCount() const { return iEntryCount; }
    // Returns the stored file path.
    const String& GetFilePath() const { return sFilePath; }

private:
    // Stores one accumulated line when it is an entry line and the table has room.
    void StoreLine(const String& line);
    // Returns the index of the first entry whose key is `key`, or -1.
    s32 FindEntry(const String& key) const;

    String sFilePath;
    s32 iEntryCount;
    String aKeys[kMaxEntries];
    String aValues[kMaxEntries];
};

// Defined here so that programs that read settings without the rest of the client can use it too.
inline s32 Config::ReadInteger(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The magnitude stops at its sign's limit, so a long run of digits can neither overflow nor wrap.
    s64 magnitude = 0;
    const s64 limit = negative ? -s64(INT_MIN) : s64(INT_MAX);
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude >= limit) {
            magnitude = limit;
            break;
        }
    }
    return s32(negative ? -magnitude : magnitude);
}

}  // namespace ClientCore
}  // namespace Veltane
