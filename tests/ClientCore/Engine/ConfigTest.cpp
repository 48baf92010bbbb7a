/*
 * Checks how Config parses a file of key=value lines into a bounded table, looks values up, and
 * writes the table back. Most tests write a file in a temporary folder, load it through the
 * constructor's first argument, and compare the table or the saved bytes. Others pass false to
 * start from an empty table. The file-system tests cover a save that fails midway, a link in place
 * of the file, and a FIFO.
 */
#include "ClientCore/Engine/Config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/ClientCore/Engine/EngineTestSupport.h"

using namespace Veltane::ClientCore;
using namespace EngineTest;
using Veltane::EngineCore::FileManagerTestSupport::EndsWithoutWaitingOnFifo;
using Veltane::EngineCore::FileManagerTestSupport::FileSizeLimit;
using Veltane::EngineCore::String;

namespace {

// GetStringValue leaves its output alone when the key is missing, so the preset text survives and
// tells an absent key from an empty value.
std::string Get(const Config& config, const char* key) {
    String value("<absent>");
    config.GetStringValue(String(key), value);
    return value.CStr();
}

class ConfigTest : public ::testing::Test {
protected:
    std::string Path() const { return oFolder / "test.cfg"; }
    TempFolder oFolder;
};

}  // namespace

TEST_F(ConfigTest, ReadsEntryLinesAndSkipsTheRest) {
    ASSERT_TRUE(WriteFile(Path(),
                          "[Section]\n"
                          "a comment without separator\n"
                          "  Key One \t=\t value with  blanks \n"
                          "url=http://h/?a=b\n"
                          "crlf=7\r\n"
                          "=empty key\n"
                          "\n"
                          "[x=1\n"
                          "dup=first\n"
                          "dup=second\n"
                          "last=no line feed"));
    Config config(true, String(Path().c_str()));
    // The eight are Key One, url, crlf, the empty key, [x, both dup lines and last. The section
    // line, the line without a separator and the empty line make no entry.
    EXPECT_EQ(config.GetEntryCount(), 8);
    EXPECT_EQ(Get(config, "Key One"), "value with  blanks");
    // The first equals sign splits the line, so later ones belong to the value.
    EXPECT_EQ(Get(config, "url"), "http://h/?a=b");
    // Carriage returns are kept in values but do not disturb integer reads.
    EXPECT_EQ(Get(config, "crlf"), "7\r");
    s32 number = -1;
    EXPECT_TRUE(config.GetIntValue(String("crlf"), number));
    EXPECT_EQ(number, 7);
    EXPECT_EQ(Get(config, ""), "empty key");
    // After an empty line the section mark is no longer the line's first byte.
    EXPECT_EQ(Get(config, "[x"), "1");
    EXPECT_EQ(Get(config, "[Section]"), "<absent>");
    // Both duplicates keep their own entry, but a lookup stops at the first.
    EXPECT_EQ(Get(config, "dup"), "first");
    EXPECT_EQ(Get(config, "last"), "no line feed");
}

// Counterpart of the [x line above: here the line before it is not empty, so the bracket is seen
// as a section mark and the line is dropped despite its equals sign.
TEST_F(ConfigTest, SectionLineAfterANonEmptyLineIsIgnored) {
    ASSERT_TRUE(WriteFile(Path(), "a=1\n[x=1\n"));
    Config config(true, String(Path().c_str()));
    EXPECT_EQ(config.GetEntryCount(), 1);
    EXPECT_EQ(Get(config, "[x"), "<absent>");
}

// Loading gives b, dup, dup and last. Setting dup changes the first of the two, and new is
// appended, which makes the five that Save returns. The section line and the blanks around keys
// and values are not kept, and the last line gains its line feed.
TEST_F(ConfigTest, SaveWritesEveryEntryInTableOrderByteForByte) {
    ASSERT_TRUE(WriteFile(Path(), "[S]\n b = 2 \ndup=1\ndup=2\nlast=3"));
    {
        Config config(true, String(Path().c_str()));
        EXPECT_TRUE(config.SetIntValue(String("dup"), -5));
        EXPECT_TRUE(config.SetStringValue(String("new"), String("x=y")));
        EXPECT_EQ(config.Save(), 5);
    }
    EXPECT_EQ(ReadFile(Path()), "b=2\ndup=-5\ndup=2\nlast=3\nnew=x=y\n");
}

TEST_F(ConfigTest, EmptyTableTruncatesTheFile) {
    ASSERT_TRUE(WriteFile(Path(), "old=1"));
    // With false the existing file is not read, so the table is empty and the save drops old=1.
    Config config(false, String(Path().c_str()));
    EXPECT_EQ(config.Save(), 0);
    EXPECT_EQ(ReadFile(Path()), "");
}

TEST_F(ConfigTest, MissingFileKeepsTheTableAndAnEmptyPathDoesNothing) {
    Config config(false, String(Path().c_str()));
    config.SetIntValue(String("k"), 1);
    // The results tell the two cases apart, 1 for a missing file and 0 for an empty path, and
    // neither loses the entry k.
    EXPECT_EQ(config.Load(String((oFolder / "missing.cfg").c_str())), 1);
    EXPECT_EQ(config.Load(String()), 0);
    EXPECT_EQ(Get(config, "k"), "1");
}

// Of the 70 lines, k0 to k63 fill the table and k64 to k69 are dropped. A full table refuses a new
// key but still accepts a new value for an old one.
TEST_F(ConfigTest, TableHoldsAtMostSixtyFourEntries) {
    std::string text;
    for (int i = 0; i < 70; ++i) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    ASSERT_TRUE(WriteFile(Path(), text));
    {
        Config config(true, String(Path().c_str()));
        EXPECT_EQ(config.GetEntryCount(), Config::kMaxEntries);
        EXPECT_EQ(Get(config, "k63"), "63");
        EXPECT_EQ(Get(config, "k64"), "<absent>");
        EXPECT_FALSE(config.SetIntValue(String("fresh"), 1));
        EXPECT_TRUE(config.SetIntValue(String("k0"), 100));
        config.Save();
    }
    Config reread(true, String(Path().c_str()));
    EXPECT_EQ(reread.GetEntryCount(), Config::kMaxEntries);
    EXPECT_EQ(Get(reread, "k0"), "100");
    EXPECT_EQ(Get(reread, "fresh"), "<absent>");
}

TEST_F(ConfigTest, ASaveIsWholeOrNothingAndGoesThroughALinkToItsFile) {
    // The user keeps the file elsewhere, private, behind a link.
    const std::string real = oFolder / "real.cfg";
    ASSERT_TRUE(WriteFile(real, "a=1\n"));
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    // The target is relative, so it is resolved from the link's own folder.
    ASSERT_EQ(symlink("real.cfg", Path().c_str()), 0);
    Config config(true, String(Path().c_str()));
    // Together with a=1 this makes 21 entries. The 16-byte limit is passed early: a=1, key0=0 and
    // key1=1 with their line feeds already take 4 + 7 + 7 = 18 bytes.
    for (int i = 0; i < 20; ++i) config.SetIntValue(String(("key" + std::to_string(i)).c_str()), i);
    {
        // As on a full disk: no file grows past 16 bytes.
        FileSizeLimit limit(16);
        config.Save();
    }
    EXPECT_EQ(ReadFile(real), "a=1\n") << "a failed save leaves the old file whole";
    // The failed save left the table in memory intact, so the same object can save again once the
    // limit is gone.
    EXPECT_EQ(config.Save(), 21);
    Config reread(true, String(real.c_str()));
    EXPECT_EQ(reread.GetEntryCount(), 21);
    struct stat info;
    // lstat describes the link itself, while the stat below follows it to the real file.
    ASSERT_EQ(lstat(Path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "the file keeps its mode";
}

// Opening a FIFO normally blocks until its other end is opened, so both load and save must find
// out the file's type first. Each logs one warning, and the FIFO must still be there afterwards,
// not replaced by a regular file.
TEST(ConfigThreads, AFifoAsTheConfigurationIsSkippedWithItsLine) {
    TempFolder folder;
    const std::string fifo = folder / "VyrClient.cfg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    LogRecorder warnings(LogRecorder::kWarnings);
    EXPECT_TRUE(EndsWithoutWaitingOnFifo(fifo, [&] {
        Config config(true, String(fifo.c_str()));
        EXPECT_EQ(config.GetEntryCount(), 0);
        config.SetIntValue(String("k"), 1);
        config.Save();
    })) << "the load or the save waited on the FIFO";
    EXPECT_EQ(LogRecorder::Texts(), (std::vector<std::string>{"Skipped '" + fifo + "': not a regular file",
                                                              "Cannot save '" + fifo + "': not a regular file"}));
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Leading blanks and one sign are accepted, and reading stops at the first character that is not a
// digit: "0x10" gives 0 and "- 5" gives 0. Where atoi is undefined, the result is clamped:
// 2147483648, one above INT_MAX, gives INT_MAX.
TEST(ConfigReadIntegerTest, FollowsAtoiAndSaturates) {
    const struct {
        const char* text;
        s32 expected;
    } cases[] = {
        {"42", 42},           {"  \t-17x", -17},         {"+8", 8},
        {"0x10", 0},          {"abc", 0},                {"", 0},
        {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN}, {"-99999999999999999999", INT_MIN}, {"- 5", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Config::ReadInteger(c.text), c.expected) << c.text;
}

TEST(ConfigGetIntValueTest, AbsentKeyLeavesTheDefault) {
    Config config(false, String("unused.cfg"));
    s32 value = 123;
    EXPECT_FALSE(config.GetIntValue(String("none"), value));
    EXPECT_EQ(value, 123);
}
