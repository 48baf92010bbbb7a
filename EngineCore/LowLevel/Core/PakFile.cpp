/*
 * Builds packs and reads entries back out of them; a pack is a header, a table of records and then
 * the entries' stored bytes. Loading checks the header and table and indexes each record under the
 * CRC-32 text of its name. A read looks that key up, seeks in the one open file under a lock, then
 * either unscrambles, checks and decompresses the whole entry or hands out a window of it.
 * Building runs in two passes: stored bytes go to a private folder while the table grows, then
 * header, table and entries are written out. Two passes are needed because the table's CRC is also
 * the scrambling key, so no entry can be scrambled before the last record is known.
 */
#include "EngineCore/LowLevel/Core/PakFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Header layout.
const u32 kVersionOffset = 0;
// Fields follow each other without padding: one version byte puts this 4-byte length at 1, the
// label at 5, and the label's 8 bytes put the table CRC at 13.
const u32 kLabelLengthOffset = 1;
const u32 kLabelOffset = 5;
const u32 kTableCRCOffset = 13;
const u32 kEntryCountOffset = 17;
// Counted from the start of the pack, not of the file. The table fills the whole space between the
// header and this position, so its size is never stored.
const u32 kDataStartOffset = 21;
const u32 kLabelLength = 8;
// A record is its name and this many bytes of fixed fields.
const u32 kRecordFixedSize = 22;
// The scrambling key is the table CRC field, 4 bytes.
const u32 kKeyLength = 4;
// Versions: from 2 the table CRC is checked, from 3 entries are zlib streams, from 4 each entry's scrambling
// starts over, from 5 raw entries can be read in windows.
const u8 kFirstVersion = 1;
const u8 kFirstCheckedVersion = 2;
const u8 kFirstZLIBVersion = 3;
const u8 kFirstPerEntryPhaseVersion = 4;
const u8 kFirstWindowVersion = 5;
// Neither compressor expands more than this (zlib's deflate tops out near
// 1032:1, the UCL compressor well below): a larger real size is a forgery
// and must not make the reader reserve gigabytes.
const u64 kMaxExpansionRatio = 1032;
// Leaves room for very small entries: 8 stored bytes may claim up to 8 * 1032 + 64 = 8320 real
// bytes.
const u64 kExpansionSlack = 64;

// Assembles the value byte by byte, lowest first, so neither host byte order nor the unaligned
// positions in header and table matter: 01 02 00 00 gives 513.
u32 ReadU32(const u8* p) {
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}

u16 ReadU16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }

// Inverse of ReadU32: 513 is written as 01 02 00 00.
void WriteU32(u8* p, u32 value) {
    for (u32 i = 0; i < 4; ++i) p[i] = static_cast<u8>(value >> (8 * i));
}

// Reads exactly `count` bytes at an absolute position; false on a seek error or an early end.
bool ReadAt(FILE* file, u64 position, u32 count, u8* out) {
    // Must come before the file and seek checks: an empty table or empty entry succeeds without
    // touching `file` or `out`.
    if (count == 0) return true;
    if (!file || fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) return false;
    return fread(out, 1, count, file) == count;
}

// Returns the key of a name: the decimal text of its CRC-32.
String EntryKey(u32 nameLength, const char* name) { return String(Crc32::Compute(nameLength, name), 10); }

// Where one content (by stored CRC) has been seen so far while loading.
struct ContentPlace {
    // Offset of the first record seen with this CRC; later records are compared against it.
    u32 iOffset;
    // Once set it stays set, even if a later record is back at the first offset.
    bool bSeveralPlaces;
};

// The header and table of a pack as read and checked, before anything is kept.
struct PackLayout {
    // The defaults also stand for a header that could not be read: LoadPakFile copies the version
    // even when ReadLayout fails.
    u8 iVersion = 0;
    u32 iTableCRC = 0;
    u32 iEntryCount = 0;
    // Where the pack begins inside its file; nonzero for a pack embedded behind other data.
    u32 iPackOffset = 0;
    // Absolute file position of the first entry byte, with iPackOffset already added; record
    // offsets count from here.
    u32 iDataStart = 0;
    u32 iFileSize = 0;
    // Built with scrambling off: nothing scrambled, zlib entries, windows allowed.
    bool bPlain = false;
    // Holds the table unscrambled once ReadLayout has returned true.
    Buffer oTable;
};

// One record of the table, pointing into the table's bytes.
struct PackRecord {
    // Not null-terminated, and valid only while the layout's table buffer lives unchanged;
    // AddRecords copies the name out with its length.
    const char* pName = nullptr;
    u32 iNameLength = 0;
    u32 iOffset = 0;
    u32 iStoredSize = 0;
    u32 iRealSize = 0;
    u32 iStoredCRC = 0;
    u16 iFlags = 0;
};

// A false return can still leave `file` open, when the status cannot be read or the size is too
// large. The caller therefore owns whatever it finds in `file` and closes it in either case.
bool OpenPack(const String& path, FILE*& file, u32& fileSize) {
    file = nullptr;
    if (path.IsEmpty()) {
        Log::Error(0, "Cannot load a pack without a path");
        return false;
    }
    // A FIFO under the name would hold the reader for ever: only a regular file is opened.
    String reason;
    file = FileUtils::OpenRegularFile(path, reason);
    struct stat status;
    if (!file || fstat(fileno(file), &status) != 0) {
        Log::ErrorF(0, "Cannot open pack '%s'", path.CStr());
        return false;
    }
    // Positions in a pack are 32-bit: a larger file cannot be one.
    if (status.st_size > static_cast<off_t>(UINT32_MAX)) {
        Log::ErrorF(0, "Pack '%s' exceeds 4 GiB", path.CStr());
        return false;
    }
    fileSize = static_cast<u32>(status.st_size);
    return true;
}

// Fills `layout` step by step, so after a false return only the fields reached before the failure
// hold values from the file.
bool ReadLayout(FILE* file, const String& path, u32 fileSize, u32 packOffset, bool variant, PackLayout& layout) {
    const char* name = path.CStr();
    layout.iPackOffset = packOffset;
    layout.iFileSize = fileSize;
    u8 header[PakFile::iHeaderSize];
    // Summed in 64 bits: an offset close to 4 GiB plus the header would wrap in 32 bits and pass
    // as a small position.
    if (static_cast<u64>(packOffset) + PakFile::iHeaderSize > fileSize ||
        !ReadAt(file, packOffset, PakFile::iHeaderSize, header)) {
        Log::ErrorF(0, "Pack '%s' is too short for its header", name);
        return false;
    }
    layout.iVersion = header[kVersionOffset];
    if (layout.iVersion < kFirstVersion) {
        Log::ErrorF(0, "Pack '%s' has no valid version", name);
        return false;
    }
    if (ReadU32(header + kLabelLengthOffset) != kLabelLength) {
        Log::ErrorF(0, "Pack '%s' has a label length other than %u", name, kLabelLength);
        return false;
    }
    layout.iTableCRC = ReadU32(header + kTableCRCOffset);
    layout.iEntryCount = ReadU32(header + kEntryCountOffset);
    const u32 dataStartField = ReadU32(header + kDataStartOffset);
    // A field of 125 in a pack at file offset 1000 gives a data start of 1125; the 64-bit sum
    // keeps a huge field from wrapping past the range check.
    const u64 dataStart = static_cast<u64>(dataStartField) + packOffset;
    // The lower bound also protects the table size below, where a field smaller than the header
    // would make the unsigned subtraction wrap.
    if (dataStartField < PakFile::iHeaderSize || dataStart > fileSize) {
        Log::ErrorF(0, "Pack '%s' has its data start out of range", name);
        return false;
    }
    layout.iDataStart = static_cast<u32>(dataStart);
    const u32 tableSize = dataStartField - PakFile::iHeaderSize;
    if (!layout.oTable.Reserve(tableSize) || !layout.oTable.SetDataSize(tableSize) ||
        !ReadAt(file, static_cast<u64>(packOffset) + PakFile::iHeaderSize, tableSize, layout.oTable.GetData())) {
        Log::ErrorF(0, "Cannot read the table of pack '%s'", name);
        return false;
    }
    // Added to the CRC modulo 2^32. A pack opened with the wrong `variant` fails the table check
    // from version 2 on; in version 1 it can no longer be recognised as plain. The stored sum,
    // term included, is what serves as the key.
    const u32 variantTerm = variant ? PakFile::kVariantConstant : 0;
    // A version-1 pack built without scrambling is recognised by its table,
    // which matches the CRC as it stands; a scrambled one matches only once
    // unscrambled.
    layout.bPlain = layout.iVersion == kFirstVersion && tableSize != 0 &&
                    Crc32::Compute(tableSize, layout.oTable.GetData()) + variantTerm == layout.iTableCRC;
    // The key is used as it lies in the header; ApplyPackKey later rebuilds the same four bytes
    // from the integer.
    if (!layout.bPlain) layout.oTable.ApplyKey(kKeyLength, header + kTableCRCOffset, 0, tableSize, 0);
    // Must run after unscrambling, since the CRC was taken over the readable table. A version 1
    // table skips this check and depends on the count and record bounds alone.
    if (layout.iVersion >= kFirstCheckedVersion &&
        Crc32::Compute(tableSize, layout.oTable.GetData()) + variantTerm != layout.iTableCRC) {
        Log::ErrorF(0, "Pack '%s' fails its table check", name);
        return false;
    }
    // Every record takes at least its fixed fields: a larger count cannot be right.
    if (layout.iEntryCount > tableSize / kRecordFixedSize) {
        Log::ErrorF(0, "Pack '%s' counts more entries than its table holds", name);
        return false;
    }
    return true;
}

// Decodes the record at `position` and moves `position` past it. A record is a 4-byte name length,
// the name, four 4-byte numbers and 2 bytes of flags, so a 10-byte name takes 32 bytes. After a
// false return `position` is not to be used again; both callers stop there.
bool ReadRecord(const PackLayout& layout, u32& position, const String& path, PackRecord& record) {
    const u8* table = layout.oTable.GetData();
    const u32 tableSize = layout.oTable.GetSize();
    // The length word has to be inside the table before it can be read; the second check then
    // covers the rest of the record.
    if (static_cast<u64>(position) + 4 > tableSize) {
        Log::ErrorF(0, "Pack '%s' ends its table inside a record", path.CStr());
        return false;
    }
    const u32 nameLength = ReadU32(table + position);
    // The name length comes straight from the file, so the sum is 64-bit: a length near 4 GiB
    // would otherwise wrap and pass.
    if (static_cast<u64>(position) + kRecordFixedSize + nameLength > tableSize) {
        Log::ErrorF(0, "Pack '%s' ends its table inside a record", path.CStr());
        return false;
    }
    const u8* p = table + position + 4;
    record.pName = reinterpret_cast<const char*>(p);
    record.iNameLength = nameLength;
    p += nameLength;
    record.iOffset = ReadU32(p);
    record.iStoredSize = ReadU32(p + 4);
    record.iRealSize = ReadU32(p + 8);
    record.iStoredCRC = ReadU32(p + 12);
    record.iFlags = ReadU16(p + 16);
    position += kRecordFixedSize + nameLength;
    // The first term makes the whole sum 64-bit. Every later read relies on this check, since
    // ReadStored does not compare its range with the file size.
    if (static_cast<u64>(layout.iDataStart) + record.iOffset + record.iStoredSize > layout.iFileSize) {
        Log::ErrorF(0, "Pack '%s' has an entry past the end of the file", path.CStr());
        return false;
    }
    return true;
}

// Tells whether all records so far with this stored CRC share one offset. Records at offsets 0, 0
// and 500 with the same CRC give true, true and false: merged entries share their bytes and still
// count as one place. The answer covers only the records read up to now.
bool IsContentUnique(IntegerHashTable<ContentPlace>& places, const PackRecord& record) {
    ContentPlace* place = places.Get(record.iStoredCRC);
    if (!place) {
        places.Add(record.iStoredCRC, ContentPlace{record.iOffset, false});
        return true;
    }
    if (place->iOffset != record.iOffset) place->bSeveralPlaces = true;
    return !place->bSeveralPlaces;
}

// With prefix "game/" and suffix "ini", "game/abc.ini" (12 characters) has its dot at 12 - 3 - 1 =
// 8 and yields the 12 - 5 - 3 - 1 = 3 characters "abc". `result` is changed only on a match.
bool MatchEntryName(const String& name, const String& prefix, const String& suffix, String& result) {
    const u32 length = name.GetLength();
    const u32 prefixLength = prefix.GetLength();
    const u32 suffixLength = suffix.GetLength();
    // prefix, at least one character, ".", suffix
    if (static_cast<u64>(prefixLength) + suffixLength + 2 > length) return false;
    if (!name.BeginsBy(prefix) || !name.EndsBy(suffix) || name[length - suffixLength - 1] != '.') return false;
    result.Empty();
    result.AddData(length - prefixLength - suffixLength - 1, name.GetBuffer() + prefixLength);
    Log::MessageF(1, "Found entry for : %s", result.CStr());
    return true;
}

// Indexes the checked table's records; `entryName` receives the first game name found.
bool AddRecords(const PackLayout& layout, const String& packName, StringHashTable<PakFile::PakFileEntry>& entries,
                String* entryName, const String& suffix) {
    IntegerHashTable<ContentPlace> places;
    // Copied first because `entryName` is both input and output: it arrives holding the prefix and
    // is overwritten by the match.
    const String prefix = entryName ? *entryName : String();
    bool found = false;
    u32 position = 0;
    for (u32 i = 0; i < layout.iEntryCount; ++i) {
        PackRecord record;
        // Entries indexed before a bad record stay in `entries`; the caller must go by the return
        // value.
        if (!ReadRecord(layout, position, packName, record)) return false;
        PakFile::PakFileEntry entry;
        entry.sName.AddData(record.iNameLength, record.pName);
        entry.iOffset = record.iOffset;
        entry.iStoredSize = record.iStoredSize;
        entry.iRealSize = record.iRealSize;
        entry.iStoredCRC = record.iStoredCRC;
        // The unique-content bit found in the file is dropped and worked out again from the
        // records themselves; the other flags pass through unchanged.
        entry.iFlags = static_cast<u16>((record.iFlags & ~PakFile::kEntryUniqueContent) |
                                        (IsContentUnique(places, record) ? PakFile::kEntryUniqueContent : 0));
        const String key = EntryKey(record.iNameLength, record.pName);
        // A refused Add means either a key already present or no memory, and the lookup tells them
        // apart. For a duplicate the first entry stays; a repeat of the same name is accepted
        // silently, a different name gets a warning.
        if (!entries.Add(key, entry)) {
            const PakFile::PakFileEntry* first = entries.Get(key);
            if (!first) {
                Log::ErrorF(0, "Not enough memory for the entries of pack '%s'", packName.CStr());
                return false;
            }
            if (first->sName != entry.sName)
                Log::WarningF(0, "Pack '%s': entry '%s' has the same key as '%s' and cannot be read", packName.CStr(),
                              entry.sName.CStr(), first->sName.CStr());
        }
        // The `found` test keeps later matching names from replacing the first one.
        if (!found && entryName) found = MatchEntryName(entry.sName, prefix, suffix, *entryName);
    }
    return true;
}

// Writes a pack under a temporary name beside its final one and renames it
// only once every byte is written: a failed build leaves no partial pack
// under the requested name.
class PackWriter {
public:
    PackWriter() : pFile(nullptr) {}
    // Closes before removing. After a successful Commit both members are empty and nothing is left
    // to do.
    ~PackWriter() {
        if (pFile) fclose(pFile);
        if (!sTemporaryPath.IsEmpty()) remove(sTemporaryPath.CStr());
    }

    // Creates the temporary file beside `path`.
    bool Open(const String& path) {
        sPath = path;
        // Sits in the same folder as the final file, so the rename in Commit stays within one file
        // system and replaces an existing pack in one step.
        String pattern = path + kTemporarySuffix;
        // mkstemp writes the chosen characters over the X's in the string's own buffer; the length
        // does not change.
        const int descriptor = mkstemp(const_cast<char*>(pattern.GetBuffer()));
        if (descriptor < 0) {
            Log::ErrorF(0, "Cannot create the pack '%s'", path.CStr());
            return false;
        }
        // Set only once the file exists, so the destructor cannot remove a file this writer did
        // not create.
        sTemporaryPath = pattern;
        // mkstemp creates the file readable by its owner only; this gives the pack ordinary
        // permissions, whatever the umask.
        fchmod(descriptor, kPackMode);
        pFile = fdopen(descriptor, "wb");
        if (!pFile) {
            // With no FILE around it the descriptor would leak, as the destructor only closes
            // pFile. The temporary file itself is still removed there.
            close(descriptor);
            Log::ErrorF(0, "Cannot create the pack '%s'", path.CStr());
            return false;
        }
        return true;
    }
    // Appends the bytes.
    bool Write(const Buffer& bytes) {
        // An empty buffer succeeds without a write, so its data pointer does not matter.
        if (bytes.GetSize() == 0 || fwrite(bytes.GetData(), 1, bytes.GetSize(), pFile) == bytes.GetSize()) return true;
        Log::ErrorF(0, "Cannot write the pack '%s'", sPath.CStr());
        return false;
    }
    // Closes the file and gives it its final name.
    bool Commit() {
        FILE* file = pFile;
        // Cleared before fclose because the stream is gone even when fclose fails; a second close
        // in the destructor would be undefined.
        pFile = nullptr;
        // fclose flushes the last buffered bytes, so a full disk may show up only here. Testing it
        // first keeps an incomplete file from being renamed.
        if (fclose(file) != 0 || rename(sTemporaryPath.CStr(), sPath.CStr()) != 0) {
            Log::ErrorF(0, "Cannot write the pack '%s'", sPath.CStr());
            return false;
        }
        // Tells the destructor that no temporary file is left to remove.
        sTemporaryPath.Empty();
        return true;
    }

private:
    static constexpr const char* kTemporarySuffix = ".XXXXXX";
    static constexpr mode_t kPackMode = 0644;

    FILE* pFile;
    String sPath;
    String sTemporaryPath;
};

}  // namespace

// The builder's private folder of stored entries, one file per entry named by
// its position in the table, XORed with a key of the builder's own. The
// folder is fresh for every build and removed with everything in it.
class PakFile::BuildFolder {
public:
    BuildFolder() {}
    ~BuildFolder() {
        if (sPath.IsEmpty()) return;
        // The files must go first: rmdir removes only an empty folder.
        for (u32 i = 0; i < aWritten.GetCount(); ++i) remove(FilePath(aWritten[i]).CStr());
        rmdir(sPath.CStr());
    }

    // Makes the folder under $TMPDIR, else /tmp.
    bool Create() {
        const char* base = getenv("TMPDIR");
        // An empty TMPDIR counts as unset.
        String pattern = (base && *base) ? base : "/tmp";
        pattern += "/.OrvikBuildPackXXXXXX";
        // mkdtemp fills in the X's in place and creates the folder for the current user only.
        if (!mkdtemp(const_cast<char*>(pattern.GetBuffer()))) {
            Log::ErrorF(0, "Cannot make a folder for building the pack in '%s'", pattern.CStr());
            return false;
        }
        // Stays empty if creation failed, which makes the destructor do nothing.
        sPath = pattern;
        return true;
    }
    // Stores an entry's bytes; `bytes` is left keyed.
    bool Write(u32 index, Buffer& bytes) {
        // Noted before the file is written, so that a partly written file is also removed at the
        // end.
        if (aWritten.Add(index) == Array<u32>::kInvalidIndex) return false;
        bytes.ApplyKey(sizeof(kWorkKey), kWorkKey, 0, bytes.GetSize(), 0);
        const String path = FilePath(index);
        if (bytes.DumpToFile(path.CStr())) return true;
        Log::ErrorF(0, "Cannot write '%s' while building the pack", path.CStr());
        return false;
    }
    // Reads an entry's bytes back.
    bool Read(u32 index, Buffer& bytes) {
        const String path = FilePath(index);
        if (!bytes.LoadFromFile(path.CStr(), 0, 0)) {
            Log::ErrorF(0, "Cannot read '%s' while building the pack", path.CStr());
            return false;
        }
        // The key is XORed in, so applying it a second time from phase 0 gives back the original
        // bytes.
        bytes.ApplyKey(sizeof(kWorkKey), kWorkKey, 0, bytes.GetSize(), 0);
        return true;
    }

private:
    String FilePath(u32 index) const { return sPath + "/" + String(index, 10); }

    static constexpr u8 kWorkKey[4] = {0x5A, 0xC3, 0x96, 0x3C};

    String sPath;
    // Lists the positions that have a file; merged entries have none, so the numbers can have
    // gaps.
    Array<u32> aWritten;
};

// One buffer for all PakFile objects: it holds the relative name from the latest StaticOpenFile
// call that got as far as the lookup.
StaticString<PakFile::kStaticNameCapacity> PakFile::sStatic_FileNameInsidePack;

// bUsePakSystem starts false, and while it is false OpenFile, StaticOpenFile and GetCRCFile find
// nothing, even after a successful load.
PakFile::PakFile()
    : pFile(nullptr),
      iVersion(kCurrentVersion),
      iTableCRC(0),
      iPackOffset(0),
      iDataStart(0),
      iFileSize(0),
      bUsePakSystem(false),
      bPlain(false),
      pFileManager(nullptr) {}

PakFile::~PakFile() { Close(); }

// On entry `entryName` holds a prefix; on return, the part of the first matching name between
// prefix and ".suffix". After a failure the file may still be open and some entries indexed; Close
// or another load clears both.
bool PakFile::LoadPakFile(const String& path, bool variant, String* entryName, String suffix, u32 packOffset) {
    // A second load starts from nothing rather than leaking the first file.
    if (pFile) {
        fclose(pFile);
        pFile = nullptr;
    }
    oEntries.RemoveAll(true);
    if (path.IsEmpty()) {
        Log::Error(0, "Cannot load a pack without a path");
        return false;
    }
    sName = path;
    u32 fileSize = 0;
    if (!OpenPack(path, pFile, fileSize)) return false;
    iPackOffset = packOffset;
    iFileSize = fileSize;
    PackLayout layout;
    const bool read = ReadLayout(pFile, path, fileSize, packOffset, variant, layout);
    // Kept even when the layout is rejected; the remaining fields are taken over only from a
    // layout that passed.
    iVersion = layout.iVersion;
    if (!read) return false;
    iTableCRC = layout.iTableCRC;
    iDataStart = layout.iDataStart;
    bPlain = layout.bPlain;
    return AddRecords(layout, sName, oEntries, entryName, suffix);
}

// Runs the same header, table and record checks as LoadPakFile, but with its own file handle and
// without indexing anything. Entry contents are not read, so damaged stored bytes go unnoticed
// here.
bool PakFile::IsValid(const String& path, bool variant, u32 packOffset) {
    FILE* file = nullptr;
    u32 fileSize = 0;
    bool valid = OpenPack(path, file, fileSize);
    PackLayout layout;
    valid = valid && ReadLayout(file, path, fileSize, packOffset, variant, layout);
    u32 position = 0;
    for (u32 i = 0; valid && i < layout.iEntryCount; ++i) {
        PackRecord record;
        valid = ReadRecord(layout, position, path, record);
    }
    if (file) fclose(file);
    return valid;
}

// With a work path of "/data/", "/data/a/b.txt" becomes "a/b.txt"; other names come back
// unchanged. The build joins work path and name directly, so the work path has to carry its own
// trailing slash.
String PakFile::MakeRelativeName(const String& name) {
    const String& workPath = GetWorkPath();
    if (workPath.IsEmpty() || !name.BeginsBy(workPath)) return name;
    String relative;
    relative.AddData(name.GetLength() - workPath.GetLength(), name.GetBuffer() + workPath.GetLength());
    return relative;
}

// Tries the name as given, then its converted form, skipping the second lookup if conversion
// changed nothing. The pointer leads into oEntries and must not be kept across a load, a Close or
// an added file.
const PakFile::PakFileEntry* PakFile::FindEntry(const String& relativeName, bool tryValidName) const {
    const PakFileEntry* entry = oEntries.Get(String(Crc32::Compute(relativeName), 10));
    if (entry || !tryValidName) return entry;
    String validName = relativeName;
    ConvertToValidFileName(validName);
    if (validName == relativeName) return nullptr;
    return oEntries.Get(String(Crc32::Compute(validName), 10));
}

const PakFile::PakFileEntry* PakFile::GetEntry(const String& name) const {
    return FindEntry(MakeRelativeName(name), true);
}

// Plain packs need their own test because they carry version 1.
bool PakFile::ServesWindows() const { return bPlain || iVersion >= kFirstWindowVersion; }

// Gives the point in the 4-byte key at which an entry's scrambling begins. In an older pack with a
// 102-byte table, the entry at offset 7 starts at (102 + 7) % 4 = 1.
u32 PakFile::EntryPhase(const PakFileEntry& entry) const {
    if (iVersion >= kFirstPerEntryPhaseVersion) return 0;
    // Older packs scramble the table and the data as one stream.
    const u32 tableSize = iDataStart - iPackOffset - iHeaderSize;
    return static_cast<u32>((static_cast<u64>(tableSize) + entry.iOffset) % kKeyLength);
}

void PakFile::ApplyPackKey(Buffer& data, u32 offset, u32 count, u32 phase) const {
    if (bPlain) return;
    u8 key[kKeyLength];
    // Lowest byte first, as in the header: 0x11223344 gives 44 33 22 11. Another order would not
    // undo what was written.
    for (u32 i = 0; i < kKeyLength; ++i) key[i] = static_cast<u8>(iTableCRC >> (8 * i));
    data.ApplyKey(kKeyLength, key, offset, count, phase);
}

// Copies stored bytes as they lie in the file, still scrambled. Seek and read share the position
// of one FILE, so both must happen under the same lock; packs attached to a file manager all use
// the manager's. The caller keeps `from` + `count` within the entry.
bool PakFile::ReadStored(const PakFileEntry& entry, u32 from, u32 count, u8* out) {
    Thread::Mutex& lock = pFileManager ? pFileManager->GetPakReadLock() : oOwnReadLock;
    lock.Lock();
    const bool read = ReadAt(pFile, static_cast<u64>(iDataStart) + entry.iOffset + from, count, out);
    lock.Unlock();
    return read;
}

// With `mayGrow` false the present capacity of `out` is the limit, and a larger result fails
// instead of allocating. On a failed decompression `out` is left empty.
bool PakFile::Decompress(const PakFileEntry& entry, const Buffer& stored, Buffer& out, bool mayGrow) {
    // An entry of 100 stored bytes may claim at most 100 * 1032 + 64 = 103264 bytes; the check
    // comes before any memory is reserved for it.
    const u64 mostReal = static_cast<u64>(entry.iStoredSize) * kMaxExpansionRatio + kExpansionSlack;
    if (entry.iRealSize > mostReal) {
        Log::ErrorF(0, "Pack '%s': entry '%s' claims a size its stored bytes cannot hold", sName.CStr(),
                    entry.sName.CStr());
        return false;
    }
    // The extra byte makes even an entry of real size 0 ask for a buffer, which the data test
    // below requires.
    if (mayGrow && !out.Reserve(entry.iRealSize + 1)) return false;
    // Goes in as the room available and comes back as the number of bytes produced.
    unsigned int length = out.GetCapacity();
    // A plain pack has version 1 yet holds zlib streams, so the version alone would pick the wrong
    // decompressor.
    const bool ucl = !bPlain && iVersion < kFirstZLIBVersion;
    const bool decompressed =
        out.GetData() && (ucl ? Compressor::DecompressUCL(stored.GetData(), stored.GetSize(), out.GetData(), &length)
                              : Compressor::DecompressZLIB(stored.GetData(), stored.GetSize(), out.GetData(), &length));
    if (!decompressed) {
        out.SetDataSize(0);
        return false;
    }
    return out.SetDataSize(length);
}

bool PakFile::OpenFile(const String& name, Buffer* out, u32& realSize, u32 windowOffset, u32 windowSize) {
    if (!out || !bUsePakSystem) return false;
    const PakFileEntry* found = FindEntry(MakeRelativeName(name), true);
    if (!found) return false;
    // The table does not move while the pack is in use; a copy keeps the read independent of it anyway.
    const PakFileEntry& entry = *found;
    // An offset and size of 0 ask for the whole entry. A pack that cannot serve windows also
    // returns the whole entry, whatever window was requested, so callers must look at the size
    // they get.
    if ((windowOffset == 0 && windowSize == 0) || !ServesWindows()) return ReadWhole(entry, *out, realSize);
    if (windowOffset == 0) return ReadFirstWindow(entry, *out, realSize, windowSize);
    return ReadLaterWindow(entry, *out, realSize, windowOffset, windowSize);
}

// The order is fixed: the stored CRC covers the unscrambled but still compressed bytes, so the key
// comes off first and decompression starts only after the CRC matches. `realSize` is set only on
// success.
bool PakFile::ReadWhole(const PakFileEntry& entry, Buffer& out, u32& realSize) {
    Buffer stored;
    if (!stored.Reserve(entry.iStoredSize) || !stored.SetDataSize(entry.iStoredSize)) return false;
    if (!ReadStored(entry, 0, entry.iStoredSize, stored.GetData())) {
        Log::ErrorF(0, "Cannot read entry '%s' of pack '%s'", entry.sName.CStr(), sName.CStr());
        return false;
    }
    ApplyPackKey(stored, 0, entry.iStoredSize, EntryPhase(entry));
    // A mismatch stays quiet: the caller goes on to the next pack, the cache or the disk.
    if (Crc32::Compute(stored.GetSize(), stored.GetData()) != entry.iStoredCRC) return false;
    if (!Decompress(entry, stored, out, true)) {
        Log::Error(0, "Decompression failed - file must be corrupted");
        return false;
    }
    realSize = entry.iRealSize;
    return true;
}

// Replaces the contents of `out` with the head of the entry. `realSize` reports the full size
// rather than the window's, so a caller can plan further windows. An empty entry gives false.
bool PakFile::ReadFirstWindow(const PakFileEntry& entry, Buffer& out, u32& realSize, u32 windowSize) {
    if (entry.iStoredSize == 0) return false;
    const u32 count = windowSize < entry.iStoredSize ? windowSize : entry.iStoredSize;
    if (!out.Reserve(count) || !out.SetDataSize(count) || !ReadStored(entry, 0, count, out.GetData())) {
        out.SetDataSize(0);
        return false;
    }
    // Phase 0 is right for each pack that serves windows: from version 5 on scrambling restarts
    // per entry, and for plain packs the call does nothing.
    ApplyPackKey(out, 0, kRawScrambledSize, 0);
    realSize = entry.iRealSize;
    return true;
}

// Appends to `out` rather than replacing it, so successive windows build up the entry in one
// buffer.
bool PakFile::ReadLaterWindow(const PakFileEntry& entry, Buffer& out, u32& realSize, u32 windowOffset,
                              u32 windowSize) {
    // Past the scrambled head a raw entry is plain bytes, which windows hand out as they are.
    if (windowOffset <= kRawScrambledSize || windowSize == 0 || windowOffset >= entry.iStoredSize) return false;
    const u32 left = entry.iStoredSize - windowOffset;
    // The last window is cut to what remains: 256 bytes asked at offset 9900 of a 10000-byte entry
    // give 100.
    const u32 count = windowSize < left ? windowSize : left;
    const u32 oldSize = out.GetSize();
    if (static_cast<u64>(oldSize) + count > UINT32_MAX || !out.Reserve(oldSize + count)) return false;
    out.SetDataSize(oldSize + count);
    if (!ReadStored(entry, windowOffset, count, out.GetData() + oldSize)) {
        // Drops only the failed window; those read earlier stay in `out`.
        out.SetDataSize(oldSize);
        return false;
    }
    realSize = entry.iRealSize;
    return true;
}

// Reads through the file manager's shared buffer and never enlarges `out`, whose capacity the
// caller must have reserved. The name must match as given once the work path is removed; no
// converted form is tried.
bool PakFile::StaticOpenFile(const StaticName& name, Buffer* out, u32 windowOffset, u32 windowSize) {
    if (!out || !pFileManager) return false;
    Buffer& shared = pFileManager->GetPakReadBuffer();
    if (shared.GetCapacity() < FileManager::kPackReadBufferSize) return false;
    const String& workPath = GetWorkPath();
    // The length test comes first so that memcmp does not read past the end of a shorter name.
    const bool underWorkPath =
        !workPath.IsEmpty() && name.GetLength() >= workPath.GetLength() &&
        std::memcmp(name.CStr(), workPath.CStr(), workPath.GetLength()) == 0;
    const u32 skipped = underWorkPath ? workPath.GetLength() : 0;
    // Stored before the bUsePakSystem test, so the name is updated even when the call then finds
    // nothing.
    sStatic_FileNameInsidePack.Set(name.GetLength() - skipped, name.CStr() + skipped);
    if (!bUsePakSystem) return false;
    const PakFileEntry* entry = oEntries.Get(
        String(Crc32::Compute(sStatic_FileNameInsidePack.GetLength(), sStatic_FileNameInsidePack.CStr()), 10));
    if (!entry || entry->iStoredSize > kStaticMaxEntrySize || entry->iRealSize > kStaticMaxEntrySize) return false;
    const bool whole = (windowOffset == 0 && windowSize == 0) || !ServesWindows();
    // A pack that cannot serve windows falls back to the whole entry, so the requested window is
    // cleared for the arithmetic below.
    if (whole) {
        windowOffset = 0;
        windowSize = 0;
    } else if (windowOffset != 0 && (windowOffset <= kRawScrambledSize || windowSize == 0)) {
        return false;
    }
    // Whole reads are exempt because an empty entry has offset 0 equal to its stored size 0.
    if (windowOffset >= entry->iStoredSize && !whole) return false;
    const u32 left = entry->iStoredSize - windowOffset;
    // At this point a size of 0 can only mean a whole read, since the other combinations were
    // turned away above.
    const u32 count = (windowSize == 0 || windowSize > left) ? left : windowSize;
    shared.SetDataSize(count);
    if (!ReadStored(*entry, windowOffset, count, shared.GetData())) return false;
    if (whole) {
        ApplyPackKey(shared, 0, count, EntryPhase(*entry));
        if (Crc32::Compute(shared.GetSize(), shared.GetData()) != entry->iStoredCRC) return false;
        return Decompress(*entry, shared, *out, false);
    }
    if (windowOffset == 0) ApplyPackKey(shared, 0, kRawScrambledSize, 0);
    // A window larger than the capacity of `out` is cut to fit and still succeeds; the caller sees
    // this in the data size.
    const u32 copied = count < out->GetCapacity() ? count : out->GetCapacity();
    if (copied) std::memcpy(out->GetData(), shared.GetData(), copied);
    return out->SetDataSize(copied);
}

// Returns 0 when the pack is not in use, the name is unknown, or the same stored CRC was found at
// several offsets, since the CRC then does not identify one place.
u32 PakFile::GetCRCFile(const String& name) const {
    if (!bUsePakSystem) return 0;
    const PakFileEntry* entry = FindEntry(MakeRelativeName(name), true);
    return (entry && (entry->iFlags & kEntryUniqueContent)) ? entry->iStoredCRC : 0;
}

void PakFile::ConvertToValidFileName(String& name) {
    name.Replace('\\', '/');
    const u32 length = name.GetLength();
    // Removes a single trailing slash: "a\b\" becomes "a/b", but "a//" becomes "a/".
    if (length && name[length - 1] == '/') name = name.Left(length - 1);
}

// Leaves the manager's list first, while entries and file still exist, and only then tears them
// down. It may run twice, as when the destructor follows an explicit call: the cleared pointers
// make the second run skip both steps.
void PakFile::Close() {
    if (pFileManager) pFileManager->RemovePakFile(this);
    pFileManager = nullptr;
    bUsePakSystem = false;
    oEntries.RemoveAll(true);
    if (pFile) {
        fclose(pFile);
        pFile = nullptr;
    }
    Log::MessageF(0, "Closed PAK '%s'", sName.CStr());
}

const String& PakFile::GetWorkPath() { return Kernel::GetInstance()->GetWorkPath(); }

// Only notes the name; the file is read when the pack is built, so a missing file shows up there.
// Adding the same name again succeeds and keeps the `raw` choice of the first call.
bool PakFile::AddFile(const String& name, bool raw) {
    PakFileEntry entry;
    entry.sName = MakeRelativeName(name);
    entry.iFlags = raw ? kEntryRaw : 0;
    const String key(Crc32::Compute(entry.sName), 10);
    if (const PakFileEntry* present = oEntries.Get(key)) {
        if (present->sName == entry.sName) return true;
        // Two names under one key cannot both be read back: refuse rather than lose one.
        Log::ErrorF(0, "Cannot add '%s' to the pack: '%s' has the same key", entry.sName.CStr(),
                    present->sName.CStr());
        return false;
    }
    if (!oEntries.Add(key, entry)) {
        Log::ErrorF(0, "Not enough memory to add '%s' to the pack", entry.sName.CStr());
        return false;
    }
    return true;
}

// The steps depend on each other: StoreEntries fills in offsets, sizes and CRCs, MakeHeader
// derives the key from the finished table, and WritePack needs that key. The work folder is
// removed on every way out by its destructor.
bool PakFile::BuildPakFile(const String& label, String outputFolder, bool variant, bool scramble) {
    // The build overwrites the entries' offsets and sizes, so lookups are switched off first.
    bUsePakSystem = false;
    sLabel = label;
    sLabel.TrimLeft(" ");
    if (outputFolder.IsEmpty()) outputFolder = GetWorkPath();
    String outputPath = outputFolder;
    if (!outputPath.IsEmpty() && !outputPath.EndsBy("/")) outputPath += "/";
    outputPath += MakePackFileName(variant);
    SetProgressTitle("Building packfile");

    BuildFolder folder;
    if (!folder.Create()) return false;
    SetProgressTotal(oEntries.GetCount());
    Buffer table;
    u32 dataSize = 0;
    if (!StoreEntries(folder, table, dataSize)) return false;
    Buffer head;
    if (!MakeHeader(table, variant, scramble, head)) return false;
    if (!WritePack(outputPath, head, folder, scramble)) return false;
    Log::MessageF(kLogCategoryImportExport, "ZVK file generated : %d Ko", static_cast<int>(dataSize / 1024));
    return true;
}

// A name "base" with label "eu" gives "base-eu.zve" for the variant and "base-eu.zvk" otherwise;
// without a label the dash is left out too.
String PakFile::MakePackFileName(bool variant) const {
    String fileName = sName;
    if (!sLabel.IsEmpty()) {
        fileName += "-";
        fileName += sLabel;
    }
    fileName += variant ? ".zve" : ".zvk";
    return fileName;
}

bool PakFile::StoreEntries(BuildFolder& folder, Buffer& table, u32& dataSize) {
    // Total of the bytes stored so far, which is also the offset of the next stored entry.
    u64 running = 0;
    for (u32 i = 0; i < oEntries.GetCount(); ++i) {
        if (IsProgressStopped()) return false;
        PakFileEntry& entry = oEntries.GetValueAt(i);
        SetProgressCurrent(i);
        SetProgressCurrentItem(entry.sName);
        Buffer source;
        const String sourcePath = GetWorkPath() + entry.sName;
        if (!source.LoadFromFile(sourcePath.CStr(), 0, 0)) {
            Log::ErrorF(0, "Cannot read '%s' for the pack", sourcePath.CStr());
            return false;
        }
        // Taken over the uncompressed source and used only to find twins; the CRC written to the
        // table is that of the stored bytes.
        entry.iSourceCRC = Crc32::Compute(source.GetSize(), source.GetData());
        entry.iRealSize = source.GetSize();
        if (MergeWithTwin(i, source)) {
            Log::MessageF(kLogCategoryImportExport, "Merge file in package: '%s' ", entry.sName.CStr());
        } else if (!StoreEntry(folder, i, source, running)) {
            return false;
        }
        // A merged entry gets its own record as well, pointing at its twin's bytes. Records follow
        // entry order, as do the offsets.
        AppendRecord(entry, table);
    }
    // Positions in a pack are 32-bit.
    if (running + iHeaderSize + table.GetSize() > UINT32_MAX) {
        Log::ErrorF(0, "Pack '%s' would exceed 4 GiB", sName.CStr());
        return false;
    }
    dataSize = static_cast<u32>(running);
    return true;
}

// Looks for an earlier entry with the same content and takes over its place in the pack. The
// search runs backwards from `index` - 1, so it meets only entries already filled in; for entry 0
// it does not run at all. A twin that was itself merged works too, as its fields already name the
// shared bytes.
bool PakFile::MergeWithTwin(u32 index, const Buffer& source) {
    PakFileEntry& entry = oEntries.GetValueAt(index);
    // Only entries stored the same way can share bytes: a raw reader of
    // compressed bytes, or the reverse, would read garbage.
    for (u32 j = index; j-- > 0;) {
        const PakFileEntry& twin = oEntries.GetValueAt(j);
        if (twin.iSourceCRC != entry.iSourceCRC || twin.iRealSize != entry.iRealSize ||
            (twin.iFlags & kEntryRaw) != (entry.iFlags & kEntryRaw) || !HasSameContent(twin, source))
            continue;
        entry.iOffset = twin.iOffset;
        entry.iStoredSize = twin.iStoredSize;
        entry.iStoredCRC = twin.iStoredCRC;
        // The merged flag makes WritePack skip this entry, which has no file in the work folder.
        entry.iFlags = static_cast<u16>(kEntryMerged | (entry.iFlags & kEntryRaw));
        return true;
    }
    return false;
}

bool PakFile::HasSameContent(const PakFileEntry& twin, const Buffer& source) const {
    // Equal CRCs and sizes almost always mean equal files; the bytes decide.
    Buffer bytes;
    const String path = GetWorkPath() + twin.sName;
    // The size 0 test avoids calling memcmp on buffers that may have no data.
    return bytes.LoadFromFile(path.CStr(), 0, 0) && bytes.GetSize() == source.GetSize() &&
           (source.GetSize() == 0 || std::memcmp(bytes.GetData(), source.GetData(), source.GetSize()) == 0);
}

bool PakFile::StoreEntry(BuildFolder& folder, u32 index, Buffer& source, u64& running) {
    PakFileEntry& entry = oEntries.GetValueAt(index);
    const bool raw = (entry.iFlags & kEntryRaw) != 0;
    Buffer compressed;
    if (!raw && !CompressEntry(entry, source, compressed)) return false;
    // The source is not needed afterwards: a raw entry is stored from it in place.
    Buffer& stored = raw ? source : compressed;
    // Must come before folder.Write, which leaves the bytes keyed; a CRC taken later would not
    // match on reading.
    entry.iStoredCRC = Crc32::Compute(stored.GetSize(), stored.GetData());
    entry.iStoredSize = stored.GetSize();
    // The cast loses nothing: the previous call would have failed had the total gone beyond 32
    // bits.
    entry.iOffset = static_cast<u32>(running);
    // Clears merged or unique marks left from an earlier load or build.
    entry.iFlags &= kEntryRaw;
    if (!folder.Write(index, stored)) return false;
    Log::MessageF(kLogCategoryImportExport, "Add file to package: '%s' (%.3f Ko)", entry.sName.CStr(),
                  static_cast<float>(stored.GetSize()) / 1024.0f);
    running += stored.GetSize();
    if (running > UINT32_MAX) {
        Log::ErrorF(0, "Pack '%s' would exceed 4 GiB", sName.CStr());
        return false;
    }
    return true;
}

bool PakFile::CompressEntry(const PakFileEntry& entry, const Buffer& source, Buffer& stored) {
    // Room for data that does not shrink: 1,000,000 source bytes reserve 1,001,032. The sum is
    // 64-bit and tested before the narrowed length is used.
    const u64 room = static_cast<u64>(source.GetSize()) + source.GetSize() / 1000 + 32;
    unsigned int length = static_cast<unsigned int>(room);
    if (room > UINT32_MAX || !stored.Reserve(length) ||
        !Compressor::CompressZLIB(source.GetData(), source.GetSize(), stored.GetData(), &length)) {
        Log::ErrorF(0, "Cannot compress '%s' for the pack", entry.sName.CStr());
        return false;
    }
    return stored.SetDataSize(length);
}

// Writes the exact layout ReadRecord decodes; a change to one needs the same change in the other
// and in kRecordFixedSize.
void PakFile::AppendRecord(const PakFileEntry& entry, Buffer& table) {
    u8 fields[kRecordFixedSize - 4];
    WriteU32(fields, entry.iOffset);
    WriteU32(fields + 4, entry.iStoredSize);
    WriteU32(fields + 8, entry.iRealSize);
    WriteU32(fields + 12, entry.iStoredCRC);
    fields[16] = static_cast<u8>(entry.iFlags);
    fields[17] = static_cast<u8>(entry.iFlags >> 8);
    u8 length[4];
    WriteU32(length, entry.sName.GetLength());
    table.AddData(4, length);
    table.AddData(entry.sName.GetLength(), entry.sName.GetBuffer());
    table.AddData(sizeof(fields), fields);
}

// The CRC is taken over the readable table and then becomes the key that scrambles it, so these
// steps cannot be swapped. `table` is left scrambled.
bool PakFile::MakeHeader(Buffer& table, bool variant, bool scramble, Buffer& head) {
    iTableCRC = Crc32::Compute(table.GetSize(), table.GetData()) + (variant ? kVariantConstant : 0);
    iDataStart = iHeaderSize + table.GetSize();
    // An unscrambled pack is written as version 1, the only version in which ReadLayout looks for
    // a plain table.
    iVersion = scramble ? kCurrentVersion : kFirstVersion;
    bPlain = !scramble;
    if (scramble) ApplyPackKey(table, 0, table.GetSize(), 0);
    u8 header[iHeaderSize];
    header[kVersionOffset] = iVersion;
    WriteU32(header + kLabelLengthOffset, kLabelLength);
    char label[kLabelLength + 1];
    // Always yields eight characters: "eu" is padded on the left with six spaces, and "longlabel"
    // is cut to "longlabe". The terminator needs the ninth byte but is not written to the header.
    snprintf(label, sizeof(label), "%8.8s", sLabel.CStr());
    std::memcpy(header + kLabelOffset, label, kLabelLength);
    WriteU32(header + kTableCRCOffset, iTableCRC);
    WriteU32(header + kEntryCountOffset, oEntries.GetCount());
    WriteU32(header + kDataStartOffset, iDataStart);
    return head.AddData(iHeaderSize, header) && head.AddData(table.GetSize(), table.GetData());
}

// Must visit entries in the same order as StoreEntries, because the offsets already in the table
// assume it. Any early return leaves the writer uncommitted, and its destructor removes the
// temporary file.
bool PakFile::WritePack(const String& outputPath, const Buffer& head, BuildFolder& folder, bool scramble) {
    PackWriter writer;
    if (!writer.Open(outputPath) || !writer.Write(head)) return false;
    for (u32 i = 0; i < oEntries.GetCount(); ++i) {
        if (IsProgressStopped()) return false;
        const PakFileEntry& entry = oEntries.GetValueAt(i);
        if (entry.iFlags & kEntryMerged) continue;
        Buffer stored;
        if (!folder.Read(i, stored)) return false;
        // Only the head of a raw entry is scrambled, which lets later windows be handed out
        // without the key; other entries are scrambled in full.
        if (scramble) ApplyPackKey(stored, 0, (entry.iFlags & kEntryRaw) ? kRawScrambledSize : stored.GetSize(), 0);
        if (!writer.Write(stored)) return false;
    }
    return writer.Commit();
}

}  // namespace EngineCore
}  // namespace Veltane

