/*
 * Checks pack files from both sides: packs made by the builder are read back, and packs written by
 * the test's own serializer are given to the reader. That serializer (MakeTestPack, then
 * Serialize) follows the format by itself, so it can write older versions and forged tables that
 * the builder would not. The fixture gives each test a temporary folder with a source and an
 * output part, and points the kernel's work path at the source. Refusals are judged by return
 * values, by untouched buffers or files, and by the log texts that LogCapture collects.
 */
#include "EngineCore/LowLevel/Core/PakFile.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <ucl/ucl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

using namespace Veltane::EngineCore;

namespace {

// Strings serve as byte arrays and may hold zero bytes, so their size counts and not a terminator.
typedef std::string Bytes;

// 1 byte of version, 4 of label length, 8 of label, then 4 each for the table's CRC, the entry
// count and the data start: 25.
const u32 kHeaderSize = 25;
// From version 4 on only this many leading bytes of a raw entry are scrambled; the rest lies in
// the file as it was.
const u32 kRawHead = 4096;

// Collects the log's errors, warnings and messages while alive.
class LogCapture {
public:
    // The callbacks are plain functions without captures, so the lists they fill are static. Only
    // one capture may be alive at a time: a second one clears the lists, and its end removes the
    // callbacks of the first.
    LogCapture() {
        Errors().clear();
        Warnings().clear();
        Messages().clear();
        Log::SetErrorCallback([](int, const char* text) { Errors().push_back(text); });
        Log::SetWarningCallback([](int, const char* text) { Warnings().push_back(text); });
        Log::SetMessageCallback([](int, const char* text) { Messages().push_back(text); });
    }
    ~LogCapture() {
        Log::SetErrorCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Log::SetMessageCallback(nullptr);
    }
    static std::vector<std::string>& Errors() {
        static std::vector<std::string> errors;
        return errors;
    }
    static std::vector<std::string>& Warnings() {
        static std::vector<std::string> warnings;
        return warnings;
    }
    static std::vector<std::string>& Messages() {
        static std::vector<std::string> messages;
        return messages;
    }
    // Compares whole texts, trailing blanks included.
    static bool HasMessage(const std::string& text) {
        for (const std::string& m : Messages())
            if (m == text) return true;
        return false;
    }
};

// A fresh folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        const char* base = getenv("TMPDIR");
        // An empty TMPDIR counts as unset, since it would put the folder into the root.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/PakFileTestXXXXXX";
        // mkdtemp fills in the X's in place. If it fails, sPath stays empty, which SetUp checks
        // and the destructor respects.
        if (mkdtemp(&pattern[0])) sPath = pattern;
    }
    ~TempFolder() {
        // FTW_DEPTH visits the contents before their folder, because remove fails on a folder that
        // is not empty. FTW_PHYS keeps the walk from following links out of the folder.
        if (!sPath.empty())
            nftw(sPath.c_str(), [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
                 FTW_DEPTH | FTW_PHYS);
    }
    const std::string& Path() const { return sPath; }

private:
    std::string sPath;
};

void WriteFile(const std::string& path, const Bytes& bytes) {
    // Creates the parent folders one level at a time. The search starts at 1 to pass over the
    // leading slash, and a mkdir that fails because the folder exists is ignored; a real failure
    // shows in fopen below.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    // Mode "wb" empties an existing file, so a shorter pack written to the same path keeps no tail
    // of the longer one.
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

// A file that cannot be opened reads as empty, so a caller can't tell it from an empty file.
Bytes ReadFile(const std::string& path) {
    Bytes bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return bytes;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.append(chunk, n);
    fclose(file);
    return bytes;
}

// The names come in whatever order readdir gives, so a comparison with a fixed list is dependable
// for one name only. A missing folder gives an empty list.
std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* folder = opendir(path.c_str())) {
        while (const dirent* entry = readdir(folder))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
        closedir(folder);
    }
    return names;
}

// The same seed gives the same bytes in each run, and such bytes hardly compress.
Bytes RandomBytes(size_t size, u32 seed) {
    std::mt19937 random(seed);
    Bytes bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Text that compresses well, but not to nothing.
Bytes TextBytes(size_t size, u32 seed) {
    static const char* const kWords[] = {"pack ", "entry ", "scene ", "model ", "light\n", "sound ", "mesh "};
    std::mt19937 random(seed);
    Bytes bytes;
    while (bytes.size() < size) bytes += kWords[random() % 7];
    // The last word may run over the size and is cut.
    bytes.resize(size);
    return bytes;
}

u32 ReadU32(const Bytes& bytes, size_t at) {
    u32 value = 0;
    // Reads little-endian from the top byte down. The cast to u8 stops a byte such as 0xFF from
    // being sign-extended over the others.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<u8>(bytes[at + i]);
    return value;
}

// Overwrites four bytes that must already exist; AppendU32 makes that room first.
void PutU32(Bytes& bytes, size_t at, u32 value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void AppendU32(Bytes& bytes, u32 value) {
    bytes.append(4, '\0');
    PutU32(bytes, bytes.size() - 4, value);
}

Bytes ToBytes(const Buffer& buffer) {
    // An empty buffer is answered without touching its data pointer.
    return buffer.GetSize() ? Bytes(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize()) : Bytes();
}

u32 Crc(const Bytes& bytes) {
    // Uses zlib's crc32 and not the engine's, so the stored checksums come from an independent
    // source.
    return static_cast<u32>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// A pack written independently of the builder, in any version: records may be
// changed between making and serialising to forge broken packs.
struct TestRecord {
    std::string sName;
    // Counted from the start of the data, not of the file.
    u32 iOffset;
    // The size after compression; for a raw entry it equals iRealSize.
    u32 iStoredSize;
    u32 iRealSize;
    // Taken over the stored bytes before they are scrambled.
    u32 iStoredCRC;
    // Bit value 2 marks a raw entry, which is stored without compression.
    u16 iFlags;
    // The name length written, when not the name's own.
    u32 iClaimedNameLength = 0;
};

struct TestPack {
    u8 iVersion;
    // A variant pack differs in the table checksum, to which Serialize adds a constant.
    bool bVariant;
    std::vector<TestRecord> aRecords;
    Bytes oData;  // unscrambled stored bytes
};

struct TestFile {
    std::string sName;
    Bytes oBytes;
    bool bRaw;
};

Bytes CompressFor(u8 version, const Bytes& bytes) {
    // The slack covers input that grows when compressed: 5001 bytes get 5001 + 625 + 256 = 5882,
    // and even empty input has 256 to write into.
    Bytes out(bytes.size() + bytes.size() / 8 + 256, '\0');
    // Versions 1 and 2 use UCL's NRV2B method, later ones zlib. Both calls take the room available
    // in length and leave the size written there.
    if (version <= 2) {
        ucl_uint length = out.size();
        EXPECT_EQ(ucl_nrv2b_99_compress(reinterpret_cast<const ucl_bytep>(bytes.data()), bytes.size(),
                                        reinterpret_cast<ucl_bytep>(&out[0]), &length, nullptr, 10, nullptr, nullptr),
                  UCL_E_OK);
        out.resize(length);
    } else {
        uLongf length = out.size();
        EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                            bytes.size(), 9),
                  Z_OK);
        out.resize(length);
    }
    return out;
}

TestPack MakeTestPack(u8 version, const std::vector<TestFile>& files, bool variant = false) {
    TestPack pack{version, variant, {}, {}};
    for (const TestFile& file : files) {
        const Bytes stored = file.bRaw ? file.oBytes : CompressFor(version, file.oBytes);
        // The offset is the data's size before this entry is appended, so the entries lie back to
        // back in list order. The closing 0 means that the name's true length is written.
        pack.aRecords.push_back({file.sName, static_cast<u32>(pack.oData.size()), static_cast<u32>(stored.size()),
                                 static_cast<u32>(file.oBytes.size()), Crc(stored),
                                 static_cast<u16>(file.bRaw ? 2 : 0), 0});
        pack.oData += stored;
    }
    return pack;
}

// Writes header, table and data in the file's layout. The table goes first because the header
// needs its checksum and size. A bias makes the header claim more entries than there are records,
// while the table itself stays correct.
Bytes Serialize(const TestPack& pack, u32 entryCountBias = 0) {
    Bytes table;
    for (const TestRecord& r : pack.aRecords) {
        // A claimed length changes only the number; the name's bytes are written in full, so the
        // reader's position shifts against them.
        AppendU32(table, r.iClaimedNameLength ? r.iClaimedNameLength : static_cast<u32>(r.sName.size()));
        table += r.sName;
        AppendU32(table, r.iOffset);
        AppendU32(table, r.iStoredSize);
        AppendU32(table, r.iRealSize);
        AppendU32(table, r.iStoredCRC);
        table += static_cast<char>(r.iFlags & 0xFF);
        table += static_cast<char>(r.iFlags >> 8);
    }
    // Taken over the plain table, before the scrambling below. A changed record therefore still
    // gets a matching checksum, and the reader gets past that check to the later ones. The
    // variant's constant is added modulo 2^32.
    const u32 tableCRC = Crc(table) + (pack.bVariant ? PakFile::kVariantConstant : 0);
    Bytes header;
    header += static_cast<char>(pack.iVersion);
    AppendU32(header, 8);
    header += "    test";
    AppendU32(header, tableCRC);
    AppendU32(header, static_cast<u32>(pack.aRecords.size()) + entryCountBias);
    AppendU32(header, kHeaderSize + static_cast<u32>(table.size()));
    // The key is the header's own checksum field, 4 bytes at 1 + 4 + 8 = 13. The pointer goes into
    // header, which must not be changed after this.
    const u8* key = reinterpret_cast<const u8*>(header.data()) + 13;
    Bytes data = pack.oData;
    // From version 4 on the key starts anew with each entry, so an entry can be unscrambled
    // without knowing what lies before it.
    if (pack.iVersion >= 4) {
        for (const TestRecord& r : pack.aRecords) {
            const u32 count = (r.iFlags & 2) ? std::min(r.iStoredSize, kRawHead) : r.iStoredSize;
            // The test against the data's size matters for forged records: with offset 0xFFFFFFF0
            // the loop ends before its first byte.
            for (u32 j = 0; j < count && r.iOffset + j < data.size(); ++j) data[r.iOffset + j] ^= key[j % 4];
        }
    } else {
        // One stream: the data continues the table's key phase.
        for (size_t j = 0; j < data.size(); ++j) data[j] ^= key[(table.size() + j) % 4];
    }
    for (size_t j = 0; j < table.size(); ++j) table[j] ^= key[j % 4];
    return header + table + data;
}

PakFile::StaticName StaticNameOf(const std::string& name) {
    PakFile::StaticName staticName;
    staticName.Set(static_cast<u32>(name.size()), name.data());
    return staticName;
}

class PakFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine finds entries by the CRC of their names, so its CRC code is set up before a
        // test adds or looks up a name.
        Crc32::Init();
        ucl_init();
        // Stops here if no temporary folder could be made; otherwise "/src/" would be made in the
        // root.
        ASSERT_FALSE(oFolder.Path().empty());
        sSource = oFolder.Path() + "/src/";
        sOut = oFolder.Path() + "/out";
        mkdir(sSource.c_str(), 0755);
        mkdir(sOut.c_str(), 0755);
        // The path ends in a slash, so cutting it off the front of a full name leaves the name as
        // it stands in the pack.
        Kernel::GetInstance()->SetWorkPath(sSource.c_str());
    }
    // The kernel object is shared by the whole process, so the path is reset for the tests that
    // follow.
    void TearDown() override { Kernel::GetInstance()->SetWorkPath(String()); }

    // Writes the files under the work path and builds "out/pack.zvk" from them.
    bool Build(const std::vector<TestFile>& files, bool scramble = true, const char* label = "") {
        PakFile builder;
        builder.SetName("pack");
        for (const TestFile& file : files) {
            WriteFile(sSource + file.sName, file.oBytes);
            // Only the relative name is handed over here. The contents are found through the work
            // path when the pack is built.
            EXPECT_TRUE(builder.AddFile(file.sName.c_str(), file.bRaw));
        }
        return builder.BuildPakFile(label, sOut.c_str(), false, scramble);
    }
    // Fits builds with the default label and no variant; a label changes the name and a variant
    // the extension.
    std::string PackPath() const { return sOut + "/pack.zvk"; }

    std::unique_ptr<PakFile> Load(const std::string& path, bool variant = false) {
        std::unique_ptr<PakFile> pak(new PakFile);
        // A refused pack gives null, so callers test the pointer instead of a flag.
        if (!pak->LoadPakFile(path.c_str(), variant, nullptr, String(), 0)) return nullptr;
        // Lookups refuse while this switch is off, so a loaded pack is made ready here.
        pak->SetUsePakSystem(true);
        return pak;
    }
    std::unique_ptr<PakFile> LoadBytes(const Bytes& bytes, bool variant = false) {
        // Writes over the same file in each call. A pack loaded from it earlier must not be read
        // any more once the bytes differ.
        WriteFile(oFolder.Path() + "/forged.zvk", bytes);
        return Load(oFolder.Path() + "/forged.zvk", variant);
    }

    // Reads a whole entry; false when the pack refuses.
    static bool ReadWhole(PakFile& pak, const std::string& name, Bytes& bytes) {
        Buffer out;
        u32 realSize = 0;
        // Offset 0 with size 0 asks for the whole entry, not for a window.
        if (!pak.OpenFile(name.c_str(), &out, realSize, 0, 0)) return false;
        bytes = ToBytes(out);
        EXPECT_EQ(realSize, bytes.size()) << name;
        return true;
    }

    TempFolder oFolder;
    std::string sSource;
    std::string sOut;
};

// The raw file is longer than the 4096 scrambled bytes, so it has both a scrambled head and a
// plain tail. The others bring an empty file, nested folders, bytes that hardly shrink and a long
// text that shrinks well.
std::vector<TestFile> SampleFiles() {
    return {{"readme.txt", TextBytes(700, 1), false},
            {"Games/Demo.gam", "game file", false},
            {"dir/sub/nested.bin", RandomBytes(3001, 2), false},
            {"empty.dat", "", false},
            {"big/level.txt", TextBytes(512 * 1024, 3), false},
            {"music/theme.ogg", RandomBytes(10000, 4), true}};
}

TEST_F(PakFileTest, BuildsAPackWhoseEveryEntryReadsBack) {
    for (bool scramble : {true, false}) {
        SCOPED_TRACE(scramble ? "scrambled" : "plain");
        const std::vector<TestFile> files = SampleFiles();
        ASSERT_TRUE(Build(files, scramble));
        ASSERT_TRUE(PakFile::IsValid(PackPath().c_str(), false, 0));
        PakFile pak;
        // Works in both directions: it goes in as the folder prefix to look for and comes out as
        // the name found between that prefix and the extension.
        String gameName("Games/");
        ASSERT_TRUE(pak.LoadPakFile(PackPath().c_str(), false, &gameName, "gam", 0));
        pak.SetUsePakSystem(true);
        EXPECT_EQ(std::string(gameName.CStr()), "Demo");
        // The builder writes version 5 when it scrambles and version 1 when it does not.
        EXPECT_EQ(pak.GetVersion(), scramble ? 5 : 1);
        ASSERT_EQ(pak.GetEntryCount(), files.size());
        const Bytes packBytes = ReadFile(PackPath());
        for (const TestFile& file : files) {
            SCOPED_TRACE(file.sName);
            const PakFile::PakFileEntry* entry = pak.GetEntry(file.sName.c_str());
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->iRealSize, file.oBytes.size());
            if (!file.bRaw) {
                Bytes bytes;
                ASSERT_TRUE(ReadWhole(pak, file.sName, bytes));
                EXPECT_TRUE(bytes == file.oBytes);
                continue;
            }
            // A raw entry: stored as it is, its head scrambled only when asked, and read back in one window.
            ASSERT_EQ(entry->iStoredSize, file.oBytes.size());
            // Goes around the reader and takes the bytes straight from the file, at the data start
            // plus the entry's own offset.
            const Bytes stored = packBytes.substr(pak.GetDataStart() + entry->iOffset, entry->iStoredSize);
            // The comparison must come out true without scrambling and false with it, so one line
            // serves both rounds.
            EXPECT_EQ(stored.substr(0, kRawHead) == file.oBytes.substr(0, kRawHead), !scramble);
            EXPECT_TRUE(stored.substr(kRawHead) == file.oBytes.substr(kRawHead));
            Buffer out;
            u32 realSize = 0;
            // Passes the stored size as the window, because a size of 0 would ask for a whole
            // read, which a raw entry in a version 5 pack refuses.
            ASSERT_TRUE(pak.OpenFile(file.sName.c_str(), &out, realSize, 0, entry->iStoredSize));
            EXPECT_TRUE(ToBytes(out) == file.oBytes);
            EXPECT_EQ(realSize, file.oBytes.size());
        }
        // The 524288 bytes of text must shrink to less than 131072, which shows that they were
        // really compressed.
        EXPECT_LT(pak.GetEntry("big/level.txt")->iStoredSize, 512u * 1024 / 4);
    }
}

TEST_F(PakFileTest, EmptyPackIsAHeaderWithItsLabel) {
    struct Case {
        const char* label;
        bool variant;
        const char* headerLabel;
        const char* fileName;
    };
    const Case cases[] = {
        {"", false, "        ", "pack.zvk"},
        {"abc", false, "     abc", "pack-abc.zvk"},
        {"  abc", false, "     abc", "pack-abc.zvk"},  // leading blanks dropped
        {"0123456789", false, "01234567", "pack-0123456789.zvk"},  // cut in the header, whole in the name
        {"", true, "        ", "pack.zve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        PakFile builder;
        builder.SetName("pack");
        ASSERT_TRUE(builder.BuildPakFile(c.label, sOut.c_str(), c.variant, true));
        const Bytes bytes = ReadFile(sOut + "/" + c.fileName);
        // Without entries both table and data are empty, and only the 25 header bytes remain.
        ASSERT_EQ(bytes.size(), kHeaderSize);
        EXPECT_EQ(bytes[0], 5);
        EXPECT_EQ(ReadU32(bytes, 1), 8u);
        // The label is set to the right in 8 characters: "abc" becomes five blanks and "abc".
        EXPECT_EQ(bytes.substr(5, 8), c.headerLabel);
        EXPECT_EQ(ReadU32(bytes, 13), c.variant ? PakFile::kVariantConstant : 0u);  // CRC of no bytes is 0
        EXPECT_EQ(ReadU32(bytes, 17), 0u);
        // The data start counts from the beginning of the pack, so an empty table puts it right
        // after the header.
        EXPECT_EQ(ReadU32(bytes, 21), kHeaderSize);
        EXPECT_NE(Load(sOut + "/" + c.fileName, c.variant), nullptr);
    }
}

TEST_F(PakFileTest, ReadsPacksOfEveryVersionAndKind) {
    // Odd sizes put every entry at a different key phase, and the table's size (86 bytes, no multiple of 4) starts
    // the data of the older versions' single stream at another phase than 0.
    const std::vector<TestFile> files = {{"a.txt", TextBytes(5001, 5), false},
                                         {"models/b.bin", RandomBytes(777, 6), false},
                                         {"c.t", TextBytes(3, 7), false}};
    for (u8 version = 1; version <= 5; ++version) {
        for (bool variant : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << int(version) << (variant ? " variant" : ""));
            const Bytes bytes = Serialize(MakeTestPack(version, files, variant));
            // Guards the premise of the test: if the names change so that the table's size becomes
            // a multiple of 4, the data would start at phase 0 and the older versions' key phase
            // would go unchecked.
            ASSERT_NE((ReadU32(bytes, 21) - kHeaderSize) % 4, 0u);
            std::unique_ptr<PakFile> pak = LoadBytes(bytes, variant);
            ASSERT_NE(pak, nullptr);
            for (const TestFile& file : files) {
                Bytes read;
                ASSERT_TRUE(ReadWhole(*pak, file.sName, read)) << file.sName;
                EXPECT_TRUE(read == file.oBytes) << file.sName;
            }
            // The variant constant tells the kinds apart from version 2 on; version 1 checks nothing.
            LogCapture log;
            // Loads the same bytes as the other kind. pak still has the file open, but it is
            // rewritten with identical contents.
            EXPECT_EQ(LoadBytes(bytes, !variant) != nullptr, version == 1);
        }
    }
}

// The reader refuses real sizes beyond what a compressor can reach (about 1032:1 for deflate), not an entry that
// comes near it.
TEST_F(PakFileTest, AnEntryCompressedFarBeyond100To1ReadsBack) {
    Bytes sparse(1 << 20, '\0');
    // One byte in each 4096 holds its block's number, 0 to 255, so blocks that are swapped or lost
    // show up although the rest is zeros.
    for (size_t i = 0; i < sparse.size(); i += 4096) sparse[i] = char(i >> 12);
    for (u8 version : {3, 5}) {
        SCOPED_TRACE(testing::Message() << "version " << int(version));
        const TestPack pack = MakeTestPack(version, {{"sparse.bin", sparse, false}});
        const u32 ratio = pack.aRecords[0].iRealSize / pack.aRecords[0].iStoredSize;
        // These two checks make sure that the sample really lies between the ratios the test is
        // about.
        ASSERT_GT(ratio, 100u);
        ASSERT_LT(ratio, 1032u);
        std::unique_ptr<PakFile> pak = LoadBytes(Serialize(pack));
        ASSERT_NE(pak, nullptr);
        Bytes read;
        ASSERT_TRUE(ReadWhole(*pak, "sparse.bin", read));
        EXPECT_TRUE(read == sparse);
    }
}

TEST_F(PakFileTest, RefusesMalformedPacksWithALoggedError) {
    const std::vector<TestFile> files = {{"first.txt", TextBytes(2000, 8), false},
                                         {"second.txt", TextBytes(900, 9), false}};
    const TestPack good = MakeTestPack(5, files);
    const Bytes goodBytes = Serialize(good);
    const u32 dataStart = ReadU32(goodBytes, 21);
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        // The error the refusal logs, where another check could also refuse the forged bytes.
        const char* error = nullptr;
    };
    // Copies the good pack and changes its last record. Serialize then computes a fitting
    // checksum, so the refusal must come from the check on the record itself and not from the
    // checksum.
    auto withRecord = [&](std::function<void(TestRecord&)> change) {
        TestPack pack = good;
        change(pack.aRecords.back());
        return Serialize(pack);
    };
    const Case cases[] = {
        {"flipped table byte", [&] { Bytes b = goodBytes; b[kHeaderSize + 6] ^= 0x10; return b; }},
        {"label length 7", [&] { Bytes b = goodBytes; PutU32(b, 1, 7); return b; }},
        {"data start below the header", [&] { Bytes b = goodBytes; PutU32(b, 21, kHeaderSize - 1); return b; }},
        {"data start past the end", [&] { Bytes b = goodBytes; PutU32(b, 21, u32(b.size()) + 1); return b; }},
        {"version 0", [&] { Bytes b = goodBytes; b[0] = 0; return b; }},
        // Two records of 22 fixed bytes and 19 of names: the table holds at most 63 / 22 = 2 records, the count
        // claims one more.
        {"one entry more than the table holds", [&] { return Serialize(good, 1); },
         "counts more entries than its table holds"},
        {"name running past the table",
         [&] { return withRecord([](TestRecord& r) { r.iClaimedNameLength = 0x7FFFFFFF; }); }},
        // The last record's name one byte longer than written: the record ends exactly one byte past the table.
        {"last record ending one byte past the table",
         [&] { return withRecord([](TestRecord& r) { r.iClaimedNameLength = u32(r.sName.size()) + 1; }); },
         "ends its table inside a record"},
        // offset + size fits in the file, but not once the data start is added
        {"entry past the end",
         [&] {
             // Offset plus size ends 10 bytes before the file's end. The data start of 25 + 63 =
             // 88 then pushes the entry's end 78 bytes past it.
             return withRecord([&](TestRecord& r) { r.iOffset = u32(goodBytes.size()) - r.iStoredSize - 10; });
         }},
        {"entry end wrapping 32 bits", [&] { return withRecord([](TestRecord& r) { r.iOffset = 0xFFFFFFF0u; }); }},
        {"truncated file", [&] { return goodBytes.substr(0, goodBytes.size() - 1); }},
        {"truncated header", [&] { return goodBytes.substr(0, kHeaderSize - 1); }},
        {"truncated table", [&] { return goodBytes.substr(0, dataStart - 1); }},
    };
    // The unchanged bytes must load; otherwise the refusals below would prove nothing about the
    // changes.
    ASSERT_NE(LoadBytes(goodBytes), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = c.make();
        LogCapture log;
        EXPECT_EQ(LoadBytes(bytes), nullptr);
        // Looks at the file that LoadBytes has just written, so it must come after that call. Both
        // entry points have to agree.
        EXPECT_FALSE(PakFile::IsValid((oFolder.Path() + "/forged.zvk").c_str(), false, 0));
        EXPECT_FALSE(log.Errors().empty());
        if (c.error && !log.Errors().empty()) {
            // Looks at the first error only, as that one names the check which refused the pack.
            EXPECT_TRUE(log.Errors()[0].find(c.error) != std::string::npos) << log.Errors()[0];
        }
    }
}

TEST_F(PakFileTest, AFlippedEntryByteFailsOnlyThatEntry) {
    const std::vector<TestFile> files = {{"first.txt", TextBytes(2000, 10), false},
                                         {"second.txt", TextBytes(900, 11), false}};
    ASSERT_TRUE(Build(files));
    std::unique_ptr<PakFile> pak = Load(PackPath());
    ASSERT_NE(pak, nullptr);
    const PakFile::PakFileEntry* entry = pak->GetEntry("first.txt");
    Bytes bytes = ReadFile(PackPath());
    // Flips one bit in the middle of the stored bytes. This is the last use of entry, before the
    // pack it came from is replaced below.
    bytes[pak->GetDataStart() + entry->iOffset + entry->iStoredSize / 2] ^= 1;
    pak = LoadBytes(bytes);
    // The pack still loads, since the header's checksum covers the table and not the data. The
    // damage comes to light when the entry is read.
    ASSERT_NE(pak, nullptr);
    Bytes read;
    EXPECT_FALSE(ReadWhole(*pak, "first.txt", read));
    ASSERT_TRUE(ReadWhole(*pak, "second.txt", read));
    EXPECT_TRUE(read == files[1].oBytes);
}

TEST_F(PakFileTest, ServesWindowsOfRawEntries) {
    // One raw entry is longer than the scrambled head and the other lies wholly inside it, which
    // decides how a whole read fails further down.
    const Bytes music = RandomBytes(10000, 12);
    const Bytes jingle = RandomBytes(100, 13);
    ASSERT_TRUE(Build({{"music.ogg", music, true}, {"jingle.ogg", jingle, true}, {"text.txt", "words", false}}));
    std::unique_ptr<PakFile> pak = Load(PackPath());
    ASSERT_NE(pak, nullptr);
    struct Case {
        u32 offset;
        u32 size;
        bool ok;
        Bytes expected;  // the buffer after the read, which starts as "xy"
    };
    const Case cases[] = {
        {0, 100, true, music.substr(0, 100)},  // replaces the content
        {0, 5000, true, music.substr(0, 5000)},
        {0, 20000, true, music},
        {kRawHead, 10, false, "xy"},  // windows inside the scrambled head are refused
        {kRawHead + 1, 10, true, "xy" + music.substr(kRawHead + 1, 10)},  // appended as stored
        {kRawHead + 1, 0, false, "xy"},
        {9990, 100, true, "xy" + music.substr(9990)},
        {10000, 5, false, "xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.offset << "+" << c.size);
        Buffer out;
        // The two bytes put in beforehand show what a read does to the buffer: a window at offset
        // 0 replaces them, one beyond the head is added after them, and a refused one leaves them
        // alone.
        out.AddData(2, "xy");
        u32 realSize = 0;
        EXPECT_EQ(pak->OpenFile("music.ogg", &out, realSize, c.offset, c.size), c.ok);
        // Checked for refusals too, where the buffer must still hold just "xy". The window
        // 9990+100 is cut at the entry's end and adds 10 bytes.
        EXPECT_TRUE(ToBytes(out) == c.expected);
        if (c.ok) {
            // Reports the size of the whole entry, 10000, and not the bytes delivered.
            EXPECT_EQ(realSize, music.size());
        }
    }
    // Whole reads of raw entries fail: a long one in its check, quietly; a short one in decompression, loudly.
    LogCapture log;
    Bytes read;
    EXPECT_FALSE(ReadWhole(*pak, "music.ogg", read));
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_FALSE(ReadWhole(*pak, "jingle.ogg", read));
    // Just one error is expected, so the check also fails if the refusal is logged twice.
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_EQ(log.Errors()[0], "Decompression failed - file must be corrupted");
    // Before version 5 a window request reads the whole entry.
    pak = LoadBytes(Serialize(MakeTestPack(4, {{"text.txt", "old words", false}})));
    Buffer out;
    u32 realSize = 0;
    // Asks for 3 bytes and gets all 9 of "old words".
    ASSERT_TRUE(pak->OpenFile("text.txt", &out, realSize, 0, 3));
    EXPECT_EQ(ToBytes(out), "old words");
}

TEST_F(PakFileTest, WorkerReadsStayWithinTheSharedBuffer) {
    const u32 limit = PakFile::kStaticMaxEntrySize;
    const Bytes text = TextBytes(5000, 14);
    ASSERT_TRUE(Build({{"limit.raw", RandomBytes(limit, 15), true},
                       {"over.raw", RandomBytes(limit + 1, 16), true},
                       {"text.txt", text, false}}));
    // Made with new because the manager deletes its packs. From AddPakFile on, the test must not
    // delete this one.
    PakFile* pak = new PakFile;
    ASSERT_TRUE(pak->LoadPakFile(PackPath().c_str(), false, nullptr, String(), 0));
    pak->SetUsePakSystem(true);
    Buffer out;
    // Room for one byte more than the limit, so the refusal of "over.raw" comes from the entry's
    // size and not from a full output buffer.
    out.Reserve(limit + 1);
    // The static read needs a pack that belongs to a manager, so the same call succeeds only after
    // AddPakFile.
    EXPECT_FALSE(pak->StaticOpenFile(StaticNameOf("text.txt"), &out, 0, 0)) << "not registered";
    FileManager manager;
    ASSERT_TRUE(manager.AddPakFile(pak));
    struct Case {
        const char* name;
        u32 offset;
        u32 size;
        bool ok;
        u32 expectedSize;
    };
    const Case cases[] = {
        {"limit.raw", 0, 16, true, 16},
        {"over.raw", 0, 16, false, 0},
        {"limit.raw", kRawHead + 1, 16, true, 16},
        {"limit.raw", kRawHead, 16, false, 0},
        {"text.txt", 0, 0, true, u32(text.size())},
        {"dir\\text.txt", 0, 0, false, 0},  // no second try with a converted name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the buffer before each case, so the size measured afterwards belongs to this
        // read alone.
        out.SetDataSize(0);
        EXPECT_EQ(pak->StaticOpenFile(StaticNameOf(c.name), &out, c.offset, c.size), c.ok);
        if (c.ok) {
            EXPECT_EQ(out.GetSize(), c.expectedSize);
        }
    }
    // The last case is a refused one, which must leave the emptied buffer empty.
    EXPECT_TRUE(ToBytes(out).empty());
    // The work path in front is still cut off here; it is only the backslash spelling that this
    // reader does not convert.
    ASSERT_TRUE(pak->StaticOpenFile(StaticNameOf(sSource + "text.txt"), &out, 0, 0));
    EXPECT_TRUE(ToBytes(out) == text);
    // The output buffer is not grown.
    Buffer small;
    small.Reserve(100);
    // The text has 5000 bytes and the buffer room for 100, so the read must fail.
    EXPECT_FALSE(pak->StaticOpenFile(StaticNameOf("text.txt"), &small, 0, 0));
    pak->SetUsePakSystem(false);
    EXPECT_FALSE(pak->StaticOpenFile(StaticNameOf("text.txt"), &out, 0, 0));
}

TEST_F(PakFileTest, IdenticalFilesShareTheirBytesWhenStoredAlike) {
    const Bytes content = TextBytes(3000, 17);
    LogCapture log;
    ASSERT_TRUE(Build({{"a.txt", content, false},
                       {"copy/a.txt", content, false},
                       {"raw/a.txt", content, true},
                       {"raw/b.txt", content, true},
                       {"other.txt", TextBytes(3000, 18), false}}));
    std::unique_ptr<PakFile> pak = Load(PackPath());
    ASSERT_NE(pak, nullptr);
    // Grouped by the way they are stored, because only entries that are stored alike are merged.
    const PakFile::PakFileEntry* compressed[] = {pak->GetEntry("a.txt"), pak->GetEntry("copy/a.txt")};
    const PakFile::PakFileEntry* raw[] = {pak->GetEntry("raw/a.txt"), pak->GetEntry("raw/b.txt")};
    for (auto pair : {compressed, raw}) {
        // The later one in table order is the merged one.
        const bool firstIsLater = Crc32::Compute(pair[0]->sName) > Crc32::Compute(pair[1]->sName);
        // The table is ordered by the CRC of the names, not by the order in which the files were
        // added, so the test works out which of the two comes second.
        const PakFile::PakFileEntry* later = firstIsLater ? pair[0] : pair[1];
        const PakFile::PakFileEntry* earlier = firstIsLater ? pair[1] : pair[0];
        EXPECT_EQ(later->iFlags & PakFile::kEntryMerged, PakFile::kEntryMerged) << later->sName.CStr();
        EXPECT_EQ(earlier->iFlags & PakFile::kEntryMerged, 0) << earlier->sName.CStr();
        // The merged entry is a full record that points at the first one's bytes, so reading it
        // needs no special path.
        EXPECT_EQ(later->iOffset, earlier->iOffset);
        EXPECT_EQ(later->iStoredSize, earlier->iStoredSize);
        EXPECT_EQ(later->iStoredCRC, earlier->iStoredCRC);
        // Merged entries keep their content unique: the file manager may serve their CRC.
        EXPECT_NE(pak->GetCRCFile(later->sName), 0u);
    }
    // The content is the same, but compressed and raw bytes differ, so they can't share a place.
    EXPECT_NE(compressed[0]->iOffset, raw[0]->iOffset);
    const u64 dataSize = ReadFile(PackPath()).size() - pak->GetDataStart();
    // Five files leave three blocks of data: one compressed, one raw and one for "other.txt".
    EXPECT_EQ(dataSize,
              u64(compressed[0]->iStoredSize) + raw[0]->iStoredSize + pak->GetEntry("other.txt")->iStoredSize);
    // Which name is reported depends on the CRC order, so either is accepted. The blank at the end
    // belongs to the message.
    EXPECT_TRUE(log.HasMessage("Merge file in package: 'copy/a.txt' ") ||
                log.HasMessage("Merge file in package: 'a.txt' "));
    for (const char* name : {"a.txt", "copy/a.txt"}) {
        Bytes read;
        ASSERT_TRUE(ReadWhole(*pak, name, read));
        EXPECT_TRUE(read == content);
    }
    Buffer out;
    u32 realSize = 0;
    for (const char* name : {"raw/a.txt", "raw/b.txt"}) {
        // The buffer is used again without clearing, since a window at offset 0 replaces what it
        // holds.
        ASSERT_TRUE(pak->OpenFile(name, &out, realSize, 0, u32(content.size())));
        EXPECT_TRUE(ToBytes(out) == content);
    }
}

TEST_F(PakFileTest, SharedContentAtAnotherPlaceHasNoCRC) {
    // The same stored bytes twice, at two places: only the first keeps its CRC.
    TestPack pack = MakeTestPack(5, {{"one.txt", "same", false}, {"two.txt", "same", false}});
    // Equal content compresses to equal bytes, so both records carry the same CRC at different
    // offsets. The builder would have merged them, so the pack is written by hand.
    std::unique_ptr<PakFile> pak = LoadBytes(Serialize(pack));
    ASSERT_NE(pak, nullptr);
    EXPECT_EQ(pak->GetCRCFile("one.txt"), pack.aRecords[0].iStoredCRC);
    EXPECT_EQ(pak->GetCRCFile("two.txt"), 0u);
    pak->SetUsePakSystem(false);
    // 0 stands for no answer, and that is also the result while the pack system is switched off.
    EXPECT_EQ(pak->GetCRCFile("one.txt"), 0u);
}

TEST_F(PakFileTest, FindsNamesInTheirUsualSpellings) {
    const Bytes nested = TextBytes(100, 19);
    ASSERT_TRUE(Build({{"dir/sub/nested.bin", nested, false}}));
    std::unique_ptr<PakFile> pak = Load(PackPath());
    ASSERT_NE(pak, nullptr);
    struct Case {
        std::string name;
        bool found;
    };
    // Backslashes, a trailing slash and the work path in front are accepted spellings. A missing
    // extension is a different name.
    const Case cases[] = {
        {"dir/sub/nested.bin", true},
        {"dir\\sub\\nested.bin", true},
        {"dir/sub/nested.bin/", true},
        {sSource + "dir/sub/nested.bin", true},
        // The work path is cut only from the front.
        {"x" + sSource + "dir/sub/nested.bin", false},
        {"dir/sub/nested", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes read;
        EXPECT_EQ(ReadWhole(*pak, c.name, read), c.found);
        if (c.found) {
            EXPECT_TRUE(read == nested);
        }
        // The CRC lookup must accept the same spellings as the read, so both are held to one
        // column of the table.
        EXPECT_EQ(pak->GetCRCFile(c.name.c_str()) != 0, c.found);
    }
    pak->SetUsePakSystem(false);
    Bytes read;
    EXPECT_FALSE(ReadWhole(*pak, "dir/sub/nested.bin", read));

    // A work path met inside a name is no prefix: cutting its length from the front would find another entry.
    pak = LoadBytes(Serialize(MakeTestPack(5, {{"w/a.txt", "a", false}})));
    Kernel::GetInstance()->SetWorkPath("w/");
    // "w/" is 2 characters long, and "zzw/a.txt" without its first 2 would be "w/a.txt", which
    // exists. Only a test at position 0 keeps the two apart.
    EXPECT_FALSE(ReadWhole(*pak, "zzw/a.txt", read));
    EXPECT_EQ(pak->GetCRCFile("zzw/a.txt"), 0u);
    // Here the work path does stand in front, and cutting it once leaves "w/a.txt".
    EXPECT_TRUE(ReadWhole(*pak, "w/w/a.txt", read));
}

TEST_F(PakFileTest, FindsTheGameNameOnlyInAWholeMatch) {
    struct Case {
        std::vector<std::string> names;
        // "Games/" means that nothing matched and the string passed in was left as it was.
        const char* expected;
    };
    const Case cases[] = {
        {{"Games/Demo.gam"}, "Demo"},
        {{"readme.txt", "Games/a.gam", "Games/b.gam"}, "a"},  // the first in file order
        {{"XGames/Demo.gam"}, "Games/"},
        {{"Games/.gam"}, "Games/"},
        {{"Games/Demogam"}, "Games/"},
        {{"gam"}, "Games/"},
        {{"Games/Demo.gam.bak"}, "Games/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.back());
        std::vector<TestFile> files;
        for (const std::string& name : c.names) files.push_back({name, "x", false});
        WriteFile(oFolder.Path() + "/game.zvk", Serialize(MakeTestPack(5, files)));
        PakFile pak;
        String gameName("Games/");
        // Loading succeeds with or without a game name; the outcome shows only in the string.
        ASSERT_TRUE(pak.LoadPakFile((oFolder.Path() + "/game.zvk").c_str(), false, &gameName, "gam", 0));
        EXPECT_STREQ(gameName.CStr(), c.expected);
    }
}

TEST_F(PakFileTest, NamesSharingAKeyAreRefusedByTheBuilderAndReportedByTheReader) {
    // Two short names with one CRC-32.
    ASSERT_EQ(Crc32::Compute("plumless"), Crc32::Compute("buckeroo"));
    LogCapture log;
    PakFile builder;
    EXPECT_TRUE(builder.AddFile("plumless", false));
    EXPECT_TRUE(builder.AddFile("plumless", false));  // the same name again is no conflict
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_FALSE(builder.AddFile("buckeroo", false));
    EXPECT_EQ(log.Errors().size(), 1u);
    // The repeated name did not add a second entry, and the refused one left no trace.
    EXPECT_EQ(builder.GetEntryCount(), 1u);

    std::unique_ptr<PakFile> pak =
        LoadBytes(Serialize(MakeTestPack(5, {{"plumless", "first", false}, {"buckeroo", "second", false}})));
    // The builder refuses such a pair, but the reader accepts the pack with one warning and still
    // finds the first entry by its name.
    ASSERT_NE(pak, nullptr);
    EXPECT_EQ(log.Warnings().size(), 1u);
    Bytes read;
    ASSERT_TRUE(ReadWhole(*pak, "plumless", read));
    EXPECT_EQ(read, "first");
}

TEST_F(PakFileTest, PacksCloseInAnyManager) {
    ASSERT_TRUE(Build({{"a.txt", "a", false}}));
    LogCapture log;
    {
        // Destroyed at the end of this block, so its closing message is already there when it is
        // looked for. Its name is still empty.
        PakFile never;  // never loaded, no manager anywhere
    }
    EXPECT_TRUE(log.HasMessage("Closed PAK ''"));
    {
        // A manager that is not the kernel's destroys its packs once each.
        FileManager manager;
        for (int i = 0; i < 3; ++i) {
            PakFile* pak = new PakFile;
            ASSERT_TRUE(pak->LoadPakFile(PackPath().c_str(), false, nullptr, String(), 0));
            ASSERT_TRUE(manager.AddPakFile(pak));
        }
        FileManager other;
        // A refused add leaves the pack with its first manager, so it is not deleted twice.
        EXPECT_FALSE(other.AddPakFile(manager.GetPakFileAt(0)));  // one manager at a time
        EXPECT_FALSE(manager.AddPakFile(manager.GetPakFileAt(0)));  // and once
        EXPECT_EQ(manager.GetPakFileCount(), 3u);
        // A pack destroyed by its owner leaves its manager's list.
        PakFile* owned = manager.GetPakFileAt(1);
        // The pack must take itself off the list here; if its pointer stayed, the manager would
        // delete it again later.
        delete owned;
        EXPECT_EQ(manager.GetPakFileCount(), 2u);
        // With false the two packs stay in the list; only the call with true empties it.
        manager.RemoveAllPakFile(false);
        EXPECT_EQ(manager.GetPakFileCount(), 2u);
        manager.RemoveAllPakFile(true);
        EXPECT_EQ(manager.GetPakFileCount(), 0u);
        // Left in the list on purpose, so that the manager's destructor has a pack to delete, and
        // one that was never loaded.
        manager.AddPakFile(new PakFile);
    }
    // Loading twice into one object starts over.
    PakFile pak;
    ASSERT_TRUE(pak.LoadPakFile(PackPath().c_str(), false, nullptr, String(), 0));
    ASSERT_TRUE(pak.LoadPakFile(PackPath().c_str(), false, nullptr, String(), 0));
    // The count must be 1 and not 2: the second load drops the entries of the first.
    EXPECT_EQ(pak.GetEntryCount(), 1u);
}

TEST_F(PakFileTest, ReadsAPackInsideALargerFile) {
    const Bytes content = TextBytes(2000, 20);
    ASSERT_TRUE(Build({{"inner.txt", content, false}}));
    const Bytes cacheHeader = "CACHE HEADER OF 30 BYTES......";
    const std::string path = oFolder.Path() + "/cache.bin";
    // Puts 30 foreign bytes in front of the pack. The offsets inside the pack still count from its
    // own header.
    WriteFile(path, cacheHeader + ReadFile(PackPath()));
    EXPECT_TRUE(PakFile::IsValid(path.c_str(), false, u32(cacheHeader.size())));
    // The pack is found only at the place given; nothing searches the file for it.
    EXPECT_FALSE(PakFile::IsValid(path.c_str(), false, 0));
    PakFile pak;
    ASSERT_TRUE(pak.LoadPakFile(path.c_str(), false, nullptr, String(), u32(cacheHeader.size())));
    pak.SetUsePakSystem(true);
    Bytes read;
    // Loading proves that header and table are found behind the offset. This read proves that the
    // data positions are moved by it as well.
    ASSERT_TRUE(ReadWhole(pak, "inner.txt", read));
    EXPECT_TRUE(read == content);
}

TEST_F(PakFileTest, AFailedBuildLeavesNothingBehind) {
    const std::string tmp = oFolder.Path() + "/tmp";
    mkdir(tmp.c_str(), 0755);
    const char* oldTmp = getenv("TMPDIR");
    // Copied because setenv below may invalidate the pointer from getenv. An empty value is
    // treated like an unset one when it is restored.
    const std::string savedTmp = oldTmp ? oldTmp : "";
    // Sends the builder's temporary files into a folder of the test's own, where anything left
    // over can be seen.
    setenv("TMPDIR", tmp.c_str(), 1);
    // Stands where the new pack would go, so a build that replaces it too early destroys this
    // text.
    WriteFile(PackPath(), "old pack");
    WriteFile(sSource + "a.txt", "a");
    WriteFile(sSource + "b.txt", "b");
    // The notification is a lambda without captures, so it reaches the builder through a static
    // pointer. That pointer is set anew just before use.
    static PakFile* sStopped;
    struct Case {
        const char* what;
        std::function<bool(PakFile&)> build;
        bool logsError = true;
    };
    // An empty name joined to the work path names the source folder itself, which can't be read as
    // a file.
    const Case cases[] = {
        {"unreadable source",
         [&](PakFile& b) { return b.AddFile("missing.txt", false) && b.BuildPakFile("", sOut.c_str(), false, true); }},
        {"folder as a source",
         [&](PakFile& b) { return b.AddFile("", false) && b.BuildPakFile("", sOut.c_str(), false, true); }},
        {"output folder missing",
         [&](PakFile& b) {
             return b.AddFile("a.txt", false) && b.BuildPakFile("", (sOut + "/none").c_str(), false, true);
         }},
        // An observer asks the build to stop at its second entry.
        {"stopped",
         [&](PakFile& b) {
             sStopped = &b;
             b.SetProgressNotification([] {
                 // The current position counts from 0, so 1 means that the first of the two
                 // entries is done and the second is due.
                 if (sStopped->GetProgressCurrent() == 1) sStopped->StopProgress();
             });
             const bool built = b.AddFile("a.txt", false) && b.AddFile("b.txt", false) &&
                                b.BuildPakFile("", sOut.c_str(), false, true);
             EXPECT_EQ(std::string(b.GetProgressTitle().CStr()), "Building packfile");
             // Title and total can still be read after the stop, since the builder object is alive
             // until the end of its case.
             EXPECT_EQ(b.GetProgressTotal(), 2u);
             return built;
         },
         false},  // a stop asked for is no error
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        PakFile builder;
        builder.SetName("pack");
        EXPECT_FALSE(c.build(builder));
        EXPECT_EQ(!log.Errors().empty(), c.logsError);
        // The earlier pack must survive unchanged, so a failed build may not open the final path
        // for writing.
        EXPECT_EQ(ReadFile(PackPath()), "old pack");
        EXPECT_TRUE(ListFolder(tmp).empty()) << "the work folder is left behind";
        // The only name allowed is the old pack's; a half-written file beside it would make the
        // list longer.
        EXPECT_EQ(ListFolder(sOut), std::vector<std::string>{"pack.zvk"});
    }
    if (savedTmp.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", savedTmp.c_str(), 1);
}

class PakFileThreads : public PakFileTest {};

// Readers on two threads share the pack's one file handle.
TEST_F(PakFileThreads, ConcurrentReads) {
    const Bytes text = TextBytes(20000, 21);
    // More than 4096 bytes, so one window covers the scrambled head as well as the plain tail.
    const Bytes music = RandomBytes(9000, 22);
    ASSERT_TRUE(Build({{"text.txt", text, false}, {"music.ogg", music, true}}));
    PakFile* pak = new PakFile;
    ASSERT_TRUE(pak->LoadPakFile(PackPath().c_str(), false, nullptr, String(), 0));
    pak->SetUsePakSystem(true);
    FileManager manager;
    ASSERT_TRUE(manager.AddPakFile(pak));
    std::thread worker([&] {
        Buffer out;
        // Reserved once for the loop, because StaticOpenFile does not enlarge its output. Each
        // thread has a buffer of its own, so the pack is all they share.
        out.Reserve(FileManager::kPackReadBufferSize);
        for (int i = 0; i < 50; ++i) {
            EXPECT_TRUE(pak->StaticOpenFile(StaticNameOf("text.txt"), &out, 0, 0));
            EXPECT_TRUE(ToBytes(out) == text);
        }
    });
    for (int i = 0; i < 50; ++i) {
        Buffer out;
        u32 realSize = 0;
        // This side uses the ordinary read while the worker uses the static one, so two different
        // paths compete for the file position. A read that lands at the other's place gives wrong
        // bytes.
        EXPECT_TRUE(pak->OpenFile("music.ogg", &out, realSize, 0, 9000));
        EXPECT_TRUE(ToBytes(out) == music);
    }
    // Must come before the end of the test, where the manager goes away and deletes the pack that
    // the worker reads.
    worker.join();
}

}  // namespace
