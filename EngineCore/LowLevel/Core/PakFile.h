#pragma once

#include <cstdio>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ProgressData.h"
#include "EngineCore/LowLevel/Core/StaticString.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class FileManager;

// A pack file: a 25-byte header, a scrambled table of entries and the stored
// bytes of every entry. The reader checks a pack, indexes its entries by the
// CRC-32 of their names and serves whole entries (checked and decompressed)
// and windows of raw entries for streaming; the builder writes packs from
// files on disk, reporting through its progress record. A pack may begin at
// an offset inside a larger file.
class PakFile : public ProgressData {
public:
    // One entry of the table.
    struct PakFileEntry {
        // The name relative to the work folder, with "/" as separator.
        String sName;
        // Position of the stored bytes, counted from the data start.
        u32 iOffset = 0;
        // Number of stored bytes.
        u32 iStoredSize = 0;
        // Size once decompressed.
        u32 iRealSize = 0;
        // CRC-32 of the stored bytes once unscrambled.
        u32 iStoredCRC = 0;
        // CRC-32 of the source file; used only while building.
        u32 iSourceCRC = 0;
        // kEntryMerged, kEntryRaw, kEntryUniqueContent.
        u16 iFlags = 0;
    };

    // Entry flag: the entry shares the stored bytes of another entry.
    static constexpr u16 kEntryMerged = 0x1;
    // Entry flag: stored uncompressed for streaming; only its first bytes are scrambled.
    static constexpr u16 kEntryRaw = 0x2;
    // Entry flag, set by the reader: no earlier entry holds the same content elsewhere.
    static constexpr u16 kEntryUniqueContent = 0x4;

    // Size of the header in front of the table.
    static constexpr u32 iHeaderSize = 25;
    // Raw entries are scrambled over this many first bytes only.
    static constexpr u32 kRawScrambledSize = 4096;
    // The version new packs are written with, when scrambled.
    static constexpr u8 kCurrentVersion = 5;
    // Added to the table CRC of a variant pack (wrapping).
    static constexpr u32 kVariantConstant = 0x5A56454Bu;
    // Largest stored or real size the worker's read serves: two below the shared buffer's size.
    static constexpr u32 kStaticMaxEntrySize = 0x480000 - 2;
    // Capacity of the names the worker hands over.
    static constexpr u32 kStaticNameCapacity = 1024;

    // The names the file manager's worker passes in.
    typedef StaticString<kStaticNameCapacity> StaticName;

    // Makes an empty, closed pack that answers no lookups.
    PakFile();
    // Closes the pack.
    virtual ~PakFile();

    // Opens the file at `path`, checks the pack that begins at `packOffset` and indexes its entries. With
    // `entryName`, whose text gives the prefix to look for, the first entry named prefix + X + "." + `suffix`
    // gives X in `entryName`. False, with an error logged, when the pack is not well formed.
    bool LoadPakFile(const String& path, bool variant, String* entryName, String suffix, u32 packOffset);
    // Returns whether the file at `path` holds a well-formed pack at `packOffset`; keeps nothing.
    static bool IsValid(const String& path, bool variant, u32 packOffset);
    // Reads an entry: whole and decompressed when the window offset and size are 0 (or before version 5),
    // else a window of a raw entry. `realSize` receives the entry's real size.
    bool OpenFile(const String& name, Buffer* out, u32& realSize, u32 windowOffset, u32 windowSize);
    // The worker thread's read: as OpenFile, without allocating; `out` must already have the room.
    bool StaticOpenFile(const StaticName& name, Buffer* out, u32 windowOffset, u32 windowSize);
    // Returns the stored CRC of the named entry when the pack is in use and no other entry shares its
    // content at another place; 0 otherwise.
    u32 GetCRCFile(const String& name) const;
    // Returns whether `crc` equals the header's table CRC.
    bool CompareCRC(u32 crc) const { return crc == iTableCRC; }
    // Makes the pack answer lookups, or stop answering them.
    void SetUsePakSystem(bool use) { bUsePakSystem = use; }
    // Returns whether the pack answers lookups.
    bool IsUsingPakSystem() const { return bUsePakSystem; }
    // Turns every "\" into "/", then drops one trailing "/".
    static void ConvertToValidFileName(String& name);
    // Unregisters the pack from its file manager, forgets the entries and closes the file.
    void Close();

    // Adds a file, by its name relative to the work path, for the next build; raw entries are stored
    // uncompressed for streaming. False when another name already holds the same key.
    bool AddFile(const String& name, bool raw);
    // Builds the pack from the added files, reading each under the work path, into `outputFolder` (the
    // work path when empty) as the name field, "-" and the label when there is one, and ".zvk" (".zve"
    // for a variant pack). True only when the whole pack was written.
    bool BuildPakFile(const String& label, String outputFolder, bool variant, bool scramble);

    // Returns the path the pack was loaded from, or the base name of the pack to build.
    const String& GetName() const { return sName; }
    // Sets the base name of the pack to build (a path without extension).
    void SetName(const String& name) { sName = name; }
    // Returns the name under which the pack's files are routed to it (empty: every name).
    const String& GetSourceName() const { return sSourceName; }
    // Sets the name under which the pack's files are routed to it.
    void SetSourceName(const String& name) { sSourceName = name; }
    // Returns the header's version byte.
    u8 GetVersion() const { return iVersion; }
    // Returns the header's table CRC.
    u32 GetTableCRC() const { return iTableCRC; }
    // Returns the file position of the data region.
    u32 GetDataStart() const { return iDataStart; }
    // Returns the label of the last build.
    const String& GetLabel() const { return sLabel; }
    // Returns the number of entries.
    u32 GetEntryCount() const { return oEntries.GetCount(); }
    // Returns the entry at a position below the count, in key order.
    const PakFileEntry& GetEntryAt(u32 index) const { return oEntries.GetValueAt(index); }
    // Returns the named entry, or null.
    const PakFileEntry* GetEntry(const String& name) const;

    // Returns the file manager the pack is registered with, or null.
    FileManager* GetFileManager() const { return pFileManager; }
    // Records the file manager the pack is registered with; only the file manager calls it.
    void SetFileManager(FileManager* manager) { pFileManager = manager; }

private:
    PakFile(const PakFile&) = delete;
    PakFile& operator=(const PakFile&) = delete;

    // Returns the kernel's work path.
    static const String& GetWorkPath();
    // Drops the work path from the front of a name that begins with it.
    static String MakeRelativeName(const String& name);
    // Finds an entry by its relative name, then, when asked, by the name made valid.
    const PakFileEntry* FindEntry(const String& relativeName, bool tryValidName) const;
    // Returns whether raw entries may be read in windows.
    bool ServesWindows() const;
    // Returns the key phase at the entry's first stored byte.
    u32 EntryPhase(const PakFileEntry& entry) const;
    // Scrambles or unscrambles `count` bytes of `data` from `offset` with the pack's key at `phase`.
    void ApplyPackKey(Buffer& data, u32 offset, u32 count, u32 phase) const;
    // Reads `count` stored bytes of the entry from `from` on, under the pack-read lock.
    bool ReadStored(const PakFileEntry& entry, u32 from, u32 count, u8* out);
    // Decompresses unscrambled stored bytes into `out`, reserving room first when `mayGrow` is set.
    bool Decompress(const PakFileEntry& entry, const Buffer& stored, Buffer& out, bool mayGrow);
    // Reads, checks and decompresses a whole entry into `out`.
    bool ReadWhole(const PakFileEntry& entry, Buffer& out, u32& realSize);
    // Replaces `out` by the first bytes of a raw entry, unscrambled.
    bool ReadFirstWindow(const PakFileEntry& entry, Buffer& out, u32& realSize, u32 windowSize);
    // Appends plain bytes of a raw entry from beyond its scrambled head to `out`.
    bool ReadLaterWindow(const PakFileEntry& entry, Buffer& out, u32& realSize, u32 windowOffset, u32 windowSize);

    class BuildFolder;
    // Returns the pack's file name: the name field, "-" and the label when there is one, and the extension.
    String MakePackFileName(bool variant) const;
    // First pass of a build: stores every entry in the folder and appends its record to the table.
    bool StoreEntries(BuildFolder& folder, Buffer& table, u32& dataSize);
    // Makes the entry share the bytes of an earlier entry of the same content and kind; false when none.
    bool MergeWithTwin(u32 index, const Buffer& source);
    // Returns whether the earlier entry's source file holds exactly these bytes.
    bool HasSameContent(const PakFileEntry& twin, const Buffer& source) const;
    // Stores one entry, raw or compressed, at the running offset.
    bool StoreEntry(BuildFolder& folder, u32 index, Buffer& source, u64& running);
    // Compresses a source for its entry.
    static bool CompressEntry(const PakFileEntry& entry, const Buffer& source, Buffer& stored);
    // Appends the entry's record to the table.
    static void AppendRecord(const PakFileEntry& entry, Buffer& table);
    // Sets the header fields from the table, scrambles the table when asked, and puts the header in front.
    bool MakeHeader(Buffer& table, bool variant, bool scramble, Buffer& head);
    // Second pass: writes the header, the table and the stored bytes of every entry that is not merged.
    bool WritePack(const String& outputPath, const Buffer& head, BuildFolder& folder, bool scramble);

    // The worker's relative name; static so that its reads allocate nothing.
    static StaticName sStatic_FileNameInsidePack;

    FILE* pFile;
    u8 iVersion;
    String sLabel;
    u32 iTableCRC;
    u32 iPackOffset;
    u32 iDataStart;
    u32 iFileSize;
    bool bUsePakSystem;
    // A version-1 pack written with scrambling off: plain zlib entries, read like the current version.
    bool bPlain;
    StringHashTable<PakFileEntry> oEntries;
    String sName;
    String sSourceName;
    // The manager the pack is registered with: closing unregisters it there,
    // whichever manager the kernel holds.
    FileManager* pFileManager;
    // Reads of an unregistered pack serialise on this lock in place of the manager's.
    Thread::Mutex oOwnReadLock;
};

}  // namespace EngineCore
}  // namespace Veltane
