#include "ClientCore/Engine/Config.h"

#include "ClientCore/Engine/SystemInfo.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"

#include <climits>
#include <cstdio>

namespace Veltane {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::FileUtils;
using EngineCore::s64;
using EngineCore::u8;

namespace {

const char kTrimmedCharacters[] = " \t\n";
const char kDefaultFileName[] = "VyrClient.cfg";
const u8 kLineFeed = 0x0A;
const char kSectionMark = '[';
const char kSeparator = '=';

// Returns the bytes [begin, end) as a string.
String MakeString(const u8* begin, const u8* end) {
    String text;
    if (end > begin) text.AddData(u32(end - begin), reinterpret_cast<const char*>(begin));
    return text;
}

// Trims the characters that never belong to a key or a value from both ends.
void TrimBoth(String& text) {
    text.TrimLeft(kTrimmedCharacters);
    text.TrimRight(kTrimmedCharacters);
}

}  // namespace

Config::Config(bool load, String path) : iEntryCount(0) {
    sFilePath = path.IsEmpty() ? GetDefaultConfigFile() : path;
    if (load) Load(sFilePath);
}

Config::~Config() {}

s32 Config::Load(String path) {
    if (path.IsEmpty()) return 0;
    Buffer bytes;
    if (!bytes.LoadFromFile(path.CStr(), 0, 0)) return iEntryCount;
    iEntryCount = 0;

    const u8* data = bytes.GetData();
    const u32 size = bytes.GetSize();
    u32 lineStart = 0;
    for (u32 i = 0; i < size; ++i) {
        if (data[i] != kLineFeed) continue;
        // A line feed that meets an empty line becomes the first byte of the next one.
        if (i == lineStart) continue;
        StoreLine(MakeString(data + lineStart, data + i));
        lineStart = i + 1;
    }
    // A last line without a line feed is still a line: dropping it would lose it at the next save.
    if (lineStart < size) StoreLine(MakeString(data + lineStart, data + size));
    return iEntryCount;
}

void Config::StoreLine(const String& line) {
    if (line.IsEmpty() || line[0] == kSectionMark) return;
    const u32 length = line.GetLength();
    const char* text = line.GetBuffer();
    u32 separator = 0;
    while (separator < length && text[separator] != kSeparator) ++separator;
    if (separator == length) return;
    // The table is full: further key lines are ignored rather than stored past its end.
    if (iEntryCount >= kMaxEntries) return;

    const u8* bytes = reinterpret_cast<const u8*>(text);
    String key = MakeString(bytes, bytes + separator);
    String value = MakeString(bytes + separator + 1, bytes + length);
    TrimBoth(key);
    TrimBoth(value);
    aKeys[iEntryCount] = key;
    aValues[iEntryCount] = value;
    ++iEntryCount;
}

s32 Config::Save() {
    if (sFilePath.IsEmpty()) return 0;
    Buffer bytes;
    for (s32 i = 0; i < iEntryCount; ++i) {
        String line;
        line.Format("%s=%s\n", aKeys[i].CStr(), aValues[i].CStr());
        bytes.AddData(line.GetLength(), line.CStr());
    }
    // Written beside and renamed into place, so that a full disk or a crash leaves the old file whole; the caller
    // is not told, as with any setting that could not be kept.
    FileUtils::SaveFile(sFilePath, bytes);
    return iEntryCount;
}

s32 Config::FindEntry(const String& key) const {
    for (s32 i = 0; i < iEntryCount; ++i)
        if (aKeys[i] == key) return i;
    return -1;
}

bool Config::GetIntValue(String key, s32& value) const {
    const s32 index = FindEntry(key);
    if (index < 0) return false;
    value = ReadInteger(aValues[index].CStr());
    return true;
}

bool Config::GetStringValue(String key, String& value) const {
    const s32 index = FindEntry(key);
    if (index < 0) return false;
    value = aValues[index];
    return true;
}

bool Config::SetIntValue(String key, s32 value) {
    String text;
    text.Format("%i", value);
    return SetStringValue(key, text);
}

bool Config::SetStringValue(String key, String value) {
    s32 index = FindEntry(key);
    if (index < 0) {
        if (iEntryCount >= kMaxEntries) return false;
        index = iEntryCount++;
        aKeys[index] = key;
    }
    aValues[index] = value;
    return true;
}

String Config::GetDefaultConfigFile() {
    const String directory = SystemInfo::GetEngineDirectory();
    if (directory.IsEmpty()) return String();
    return directory + String(kDefaultFileName);
}

}  // namespace ClientCore
}  // namespace Veltane
