/*
 * Exercises the static functions of FileUtils against real files, folders, links and FIFOs in a
 * temporary folder that a UtilsFolder object creates for one test and deletes when the test ends.
 * Many tests run a table of cases through one loop, and the text streamed into an expectation
 * names the case that failed. Warnings reach the tests through a callback that appends to one
 * shared list, so a test clears the list, installs the callback, and takes it off again at its
 * end. The tests that save or copy also list the folder or read neighbouring files afterwards,
 * because a failed write must leave old content and no extra files.
 */
#include "EngineCore/LowLevel/Core/FileUtils.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <dirent.h>
#include <limits.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using FileManagerTestSupport::EndsWithoutWaitingOnFifo;
using FileManagerTestSupport::FileSizeLimit;
using FileManagerTestSupport::ReadFile;

namespace {

typedef FileUtils::FileTime FileTime;

// Shared by the tests that look at warnings. It outlives a single test, so it has to be cleared
// before a check that counts or compares its entries.
std::vector<std::string> gWarnings;

// Has the shape Log::SetWarningCallback takes. The integer argument is ignored, since the tests
// compare only texts, and the text is copied into a std::string.
void RecordUtilsWarning(int, const char* text) { gWarnings.push_back(text); }

// A fresh folder under $TMPDIR (else /tmp), removed with its content at the end.
class UtilsFolder {
public:
    UtilsFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/veltane-fileutils-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable, null-terminated array and not
        // the constant data of a string.
        std::vector<char> buffer(templ.begin(), templ.end());
        buffer.push_back(0);
        if (mkdtemp(buffer.data())) sPath = buffer.data();
    }
    ~UtilsFolder() {
        // An empty sPath means that no folder was made, so no command is run. The quotes keep a
        // temporary path with spaces as a single argument for the shell.
        if (!sPath.empty()) std::system(("rm -rf '" + sPath + "'").c_str());
    }
    std::string Path(const std::string& relative) const { return sPath + "/" + relative; }
    // The ASSERT macro returns from the function it stands in, which must therefore return void. A
    // failed open records a fatal failure and leaves Write, but the calling test goes on unless it
    // checks for it.
    void Write(const std::string& relative, const std::string& content) const {
        FILE* f = std::fopen(Path(relative).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    // Makes one level, so a parent has to be made first, as "doomed" is before "doomed/inner".
    void MakeFolder(const std::string& relative) const { mkdir(Path(relative).c_str(), 0777); }

    // Has no trailing slash, since Path adds the separator. It stays empty when mkdtemp fails.
    std::string sPath;
};

// Copies the names into standard strings so that a whole listing, order included, can be compared
// in one expectation.
std::vector<std::string> Names(const Array<String, 0>& names) {
    std::vector<std::string> out;
    for (u32 i = 0; i < names.GetCount(); ++i) out.push_back(names[i].CStr());
    return out;
}

// The weekday comes third in FileTime but is passed near the end here, so that dates read
// naturally and the rarely needed weekday and milliseconds can default to 0. Months count from 0:
// month 1 is February, as the differences across month ends below show.
FileTime Time(u16 year, u16 month, u16 day, u16 hour, u16 minute, u16 second, u16 weekday = 0, u16 ms = 0) {
    return FileTime{year, month, weekday, day, hour, minute, second, ms};
}

TEST(FileUtilsTest, CompareFileTimeOrdersByDateNotWeekday) {
    struct CompareCase {
        const char* name;
        FileTime a, b;
        int expected;
    };
    // Each pair differs so that a wrong field order would flip the result. In the second case the
    // later year has the smaller month, day and time, yet must still win.
    const CompareCase cases[] = {
        {"weekday only", Time(2009, 1, 2, 3, 4, 5, 1), Time(2009, 1, 2, 3, 4, 5, 6), 0},
        {"year outweighs month", Time(2010, 0, 1, 0, 0, 0), Time(2009, 11, 31, 23, 59, 59), 1},
        {"day before hour", Time(2009, 5, 1, 23, 0, 0), Time(2009, 5, 2, 0, 0, 0), -1},
        {"milliseconds count", Time(2009, 5, 1, 0, 0, 0, 0, 1), Time(2009, 5, 1, 0, 0, 0, 0, 2), -1},
    };
    for (const CompareCase& c : cases) EXPECT_EQ(FileUtils::CompareFileTime(c.a, c.b), c.expected) << c.name;

    // The third argument is a tolerance taken field by field. Against second 10 with a tolerance
    // of 5, second 13 is 3 away and counts as equal, while 16 and 4 are 6 away and give 1 and -1.
    // The last check has equal seconds but a minute of difference, and the minute tolerance is 0,
    // so it gives 1.
    const FileTime fiveSeconds = Time(0, 0, 0, 0, 0, 5);
    const FileTime base = Time(2009, 5, 1, 12, 0, 10);
    EXPECT_EQ(FileUtils::CompareFileTime(Time(2009, 5, 1, 12, 0, 13), base, fiveSeconds), 0);
    EXPECT_EQ(FileUtils::CompareFileTime(Time(2009, 5, 1, 12, 0, 16), base, fiveSeconds), 1);
    EXPECT_EQ(FileUtils::CompareFileTime(Time(2009, 5, 1, 12, 0, 4), base, fiveSeconds), -1);
    EXPECT_EQ(FileUtils::CompareFileTime(Time(2009, 5, 1, 12, 1, 10), base, fiveSeconds), 1) << "minutes have none";
}

TEST(FileUtilsTest, DeltaFileTimeCountsSecondsAcrossDates) {
    // The result is the first time minus the second, in seconds. January 31 at 23:59:59 to
    // February 1 at midnight is 1, and swapping the arguments changes the sign.
    EXPECT_EQ(FileUtils::DeltaFileTime(Time(2009, 1, 1, 0, 0, 0), Time(2009, 0, 31, 23, 59, 59)), 1);
    EXPECT_EQ(FileUtils::DeltaFileTime(Time(2009, 0, 31, 23, 59, 59), Time(2009, 1, 1, 0, 0, 0)), -1);
    // 2009 is not a leap year, so February 28 to March 1 is one day: 24 * 3600 = 86400.
    EXPECT_EQ(FileUtils::DeltaFileTime(Time(2009, 2, 1, 0, 0, 0), Time(2009, 1, 28, 0, 0, 0)), 86400);

    FileTime written;
    UtilsFolder folder;
    folder.Write("now", "x");
    ASSERT_TRUE(FileUtils::GetFileLastWriteTime(String(folder.Path("now").c_str()), written));
    // The margin of five seconds allows for the time between writing the file and reading the
    // clock.
    EXPECT_LE(std::abs(FileUtils::DeltaFileTimeFromNow(written)), 5);
    EXPECT_EQ(written.iMilliseconds, 0);
    EXPECT_LT(FileUtils::DeltaFileTimeFromNow(Time(2009, 0, 1, 0, 0, 0)), 0) << "the past is negative";
}

TEST(FileUtilsTest, FileNames) {
    const struct {
        const char* name;
        bool valid;
    } validity[] = {{"", true}, {"Abc_09_z", true}, {"a.b", false}, {"a/b", false}, {"a b", false}, {"\xC3\xA9", false}};
    // Accepted names hold letters, digits and underscores. A dot, a slash, a space or a byte
    // outside ASCII makes a name invalid, so this check suits a bare name and not a path or a name
    // with an extension.
    for (const auto& c : validity) EXPECT_EQ(FileUtils::IsValidFileName(String(c.name)), c.valid) << c.name;

    const struct {
        const char* name;
        const char* converted;
    } conversions[] = {
        {"file:///home/user/", "/home/user"}, {"/", "/"},     {"a//", "a/"},
        {"dir\\", "dir\\"},                   {"file://", ""}, {"", ""},
    };
    for (const auto& c : conversions) {
        String name(c.name);
        FileUtils::ConvertToValidFileName(name);
        EXPECT_EQ(std::string(name.CStr()), c.converted) << c.name;
        String folder(c.name);
        FileUtils::ConvertToValidDirectoryName(folder);
        EXPECT_EQ(std::string(folder.CStr()), c.converted) << c.name;
    }
}

TEST(FileUtilsTest, EscapeNameShowsANameOnOneLineThatCannotActOnATerminal) {
    // A backslash, tab, line feed and carriage return get their short escapes; other bytes that
    // may not be shown become \x and two hex digits, one byte at a time. Some inputs are split
    // into two literals because a hex escape in C++ takes in all the hex digits that follow:
    // "\x9b" "2J" written as one literal would swallow the 2.
    const struct {
        const char* sName;
        const char* sShown;
    } cases[] = {
        {"plain name.zvk", "plain name.zvk"},
        {"back\\slash\ttab\nline\rreturn", "back\\\\slash\\ttab\\nline\\rreturn"},
        {"\x1b]2;owned\x07\x1b[2J\x7f", "\\x1b]2;owned\\x07\\x1b[2J\\x7f"},
        // Printable UTF-8 as it is, of two, three and four bytes.
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae"},
        {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},            // a control of the second range, as UTF-8 encodes it
        {"\x9b" "2J", "\\x9b2J"},                          // the same control as one byte
        {"\xc0\x9b", "\\xc0\\x9b"},                      // an overlong form
        {"\xe0\x82\xa0", "\\xe0\\x82\\xa0"},               // an overlong form of a printable character
        {"\xe9t\xe9", "\\xe9t\\xe9"},                      // not UTF-8 at all
        {"cut \xe2\x82", "cut \\xe2\\x82"},                // a character cut short at the end
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},               // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},      // beyond U+10FFFF
    };
    for (const auto& c : cases) EXPECT_STREQ(FileUtils::EscapeName(String(c.sName)).CStr(), c.sShown) << c.sShown;
}

TEST(FileUtilsTest, NamesJoinedToAFolderStayInsideIt) {
    // The check looks at the text of the name and does not resolve it: "a/../b" is refused
    // although it would end up inside the folder. Two dots count only as a whole component, so
    // "a..", "..a/b" and "a/.../b" pass, while a leading slash is refused.
    const struct {
        const char* name;
        bool inside;
    } cases[] = {
        {"", true},        {"a/b.msh", true}, {"./a", true},      {"a..", true},      {"..a/b", true},
        {"a/.../b", true}, {"/a", false},     {"..", false},      {"../a", false},    {"a/../b", false},
        {"a/..", false},   {"a/../", false},  {"a//../b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FileUtils::StaysInsideFolder(c.name), c.inside) << "'" << c.name << "'";
}

TEST(FileUtilsTest, QueriesTellFilesFromFolders) {
    UtilsFolder folder;
    folder.Write("file.bin", "hello");
    folder.MakeFolder("sub");
    const String file(folder.Path("file.bin").c_str());
    const String sub(folder.Path("sub").c_str());
    const String missing(folder.Path("missing").c_str());

    EXPECT_TRUE(FileUtils::FileExists(file));
    EXPECT_FALSE(FileUtils::FileExists(sub)) << "a folder is not a file";
    EXPECT_FALSE(FileUtils::FileExists(missing));
    EXPECT_FALSE(FileUtils::FileExists(String()));
    EXPECT_TRUE(FileUtils::DirectoryExists(sub));
    EXPECT_FALSE(FileUtils::DirectoryExists(file));
    EXPECT_FALSE(FileUtils::DirectoryExists(String()));

    unsigned int size = 0;
    EXPECT_TRUE(FileUtils::GetFileSize(file, size));
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(FileUtils::GetFileSize(missing, size));
    FileTime t;
    EXPECT_TRUE(FileUtils::GetFileCreationTime(file, t));
    EXPECT_TRUE(FileUtils::GetFileLastAccessTime(file, t));
    EXPECT_FALSE(FileUtils::GetFileLastWriteTime(missing, t));
    EXPECT_FALSE(FileUtils::GetFileLastWriteTime(String(), t));

    // The return value cannot tell whether the file went, so the following FileExists call is what
    // proves the removal.
    EXPECT_FALSE(FileUtils::DeleteFile(file)) << "false even when removed";
    EXPECT_FALSE(FileUtils::FileExists(file));
    EXPECT_FALSE(FileUtils::CopyFile(missing, file, true));
    EXPECT_TRUE(FileUtils::DeleteDirectory(sub, true));
    EXPECT_FALSE(FileUtils::DirectoryExists(sub));
    // By now neither folder exists, as "sub" was deleted just above, so this checks a copy whose
    // source is missing.
    EXPECT_FALSE(FileUtils::CopyDirectoryContent(sub, missing, true));
}

TEST(FileUtilsTest, RecursiveFolderDeletionRemovesLinksWithoutFollowingThem) {
    UtilsFolder folder;
    folder.MakeFolder("outside");
    folder.Write("outside/keep.txt", "kept");
    folder.MakeFolder("doomed");
    folder.MakeFolder("doomed/inner");
    folder.Write("doomed/inner/file.bin", "x");
    // The link points at a folder outside the one to be deleted. A deletion that treated it as a
    // plain folder would go through it and remove keep.txt.
    ASSERT_EQ(symlink(folder.Path("outside").c_str(), folder.Path("doomed/link").c_str()), 0);
    const String doomed(folder.Path("doomed").c_str());

    // This has to run before the recursive call, while the folder still has content to refuse on.
    EXPECT_FALSE(FileUtils::DeleteDirectory(doomed, false)) << "a folder with content stays without recursion";
    EXPECT_TRUE(FileUtils::DeleteDirectory(doomed, true));
    EXPECT_FALSE(FileUtils::DirectoryExists(doomed));
    EXPECT_TRUE(FileUtils::FileExists(String(folder.Path("outside/keep.txt").c_str()))) << "the link was followed";
    EXPECT_FALSE(FileUtils::DeleteDirectory(doomed, true)) << "nothing left to delete";
}

TEST(FileUtilsTest, CopyFileCopiesRegularFilesWholeOrNotAtAll) {
    UtilsFolder folder;
    // The size, 204807 bytes, is no multiple of a usual block size, so the copy must handle a
    // partial last block.
    std::string big(200 * 1024 + 7, '\0');
    // The term i * 31 alone repeats every 256 bytes, which would hide a block copied twice or out
    // of order. Adding i / 251 makes blocks differ: 4096 bytes further on, it has grown by 16 or
    // 17.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + i / 251);
    folder.Write("big.bin", big);
    // chmod sets these bits exactly, whereas the mode fopen gives a new file depends on the umask.
    chmod(folder.Path("big.bin").c_str(), 0640);
    folder.Write("kept.bin", "kept");
    folder.MakeFolder("sub");
    const String source(folder.Path("big.bin").c_str());
    const String kept(folder.Path("kept.bin").c_str());
    const String copy(folder.Path("copy.bin").c_str());
    // A file that cannot be opened reads as an empty string, so a missing copy fails the
    // comparison with the non-empty source instead of stopping the test.
    const auto read = [&](const std::string& relative) {
        FILE* f = std::fopen(folder.Path(relative).c_str(), "rb");
        std::string content;
        if (!f) return content;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0;) content.append(buffer, n);
        std::fclose(f);
        return content;
    };

    ASSERT_TRUE(FileUtils::CopyFile(source, copy, false));
    EXPECT_EQ(read("copy.bin"), big);
    struct stat info;
    ASSERT_EQ(stat(folder.Path("copy.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the source's mode";

    // The successful overwrite comes last on purpose. Once kept.bin holds the bytes of big.bin, a
    // wrongly allowed copy in the first case would write the same bytes and go unnoticed.
    const struct {
        const char* sWhat;
        String oSource;
        String oDestination;
        bool bOverwrite;
        bool bCopied;
    } cases[] = {
        {"an existing file is kept without overwrite", source, kept, false, false},
        {"a folder is not a file to copy", String(folder.Path("sub").c_str()), copy, true, false},
        {"a folder is never replaced", source, String(folder.Path("sub").c_str()), true, false},
        {"a missing source", String(folder.Path("none").c_str()), copy, true, false},
        {"a destination folder that does not exist", source, String(folder.Path("no/where.bin").c_str()), true, false},
        {"an existing file is replaced with overwrite", source, kept, true, true},
    };
    for (const auto& c : cases) {
        // Read again for each case, so that a refused copy is compared with what stood there just
        // before it.
        const std::string keptBefore = read("kept.bin");
        EXPECT_EQ(FileUtils::CopyFile(c.oSource, c.oDestination, c.bOverwrite), c.bCopied) << c.sWhat;
        if (!c.bCopied) {
            EXPECT_EQ(read("kept.bin"), keptBefore) << c.sWhat;
        }
    }
    EXPECT_EQ(read("kept.bin"), big);
    Array<String, 0> names;
    FileUtils::FindFiles(String(folder.Path("*").c_str()), names);
    EXPECT_EQ(Names(names), (std::vector<std::string>{"sub", "kept.bin", "copy.bin", "big.bin"})) << "no temporary left";
}

TEST(FileUtilsTest, CopyFileDropsTheSetUserAndSetGroupBits) {
    UtilsFolder folder;
    folder.Write("tool", "#!/bin/sh\n");
    ASSERT_EQ(chmod(folder.Path("tool").c_str(), 06750), 0);
    ASSERT_TRUE(FileUtils::CopyFile(String(folder.Path("tool").c_str()), String(folder.Path("copy").c_str()), false));
    struct stat info;
    ASSERT_EQ(stat(folder.Path("copy").c_str(), &info), 0);
    // The mask is 07777 because 0777 would cut off the very bits under test: 06750 is 04000 +
    // 02000 + 0750, and 0750 must remain.
    EXPECT_EQ(info.st_mode & 07777, 0750u) << "the permissions stay, set-user 04000 and set-group 02000 go";
}

TEST(FileUtilsTest, ComputeFileCrc32MatchesZlib) {
    Crc32::Init();
    UtilsFolder folder;
    const std::string content = "The quick brown fox jumps over the lazy dog";
    folder.Write("text", content);
    folder.Write("empty", "");
    // Starts at a value that is not the expected one, so a call that returns true without storing
    // a checksum fails.
    unsigned int crc = 1;
    ASSERT_TRUE(FileUtils::ComputeFileCrc32(String(folder.Path("text").c_str()), crc));
    EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    ASSERT_TRUE(FileUtils::ComputeFileCrc32(String(folder.Path("empty").c_str()), crc));
    // crc still held the checksum of the text before this call, so reading 0 shows that an empty
    // file stores its own result.
    EXPECT_EQ(crc, 0u);
    EXPECT_FALSE(FileUtils::ComputeFileCrc32(String(folder.Path("missing").c_str()), crc));
    EXPECT_FALSE(FileUtils::ComputeFileCrc32(String(), crc));
}

TEST(FileUtilsTest, CreateDirectoryMakesEveryLevelAndReportsTheOutcome) {
    UtilsFolder folder;
    // Entries from an earlier test would otherwise make the check for no warnings fail.
    gWarnings.clear();
    Log::SetWarningCallback(RecordUtilsWarning);

    const String nested(folder.Path("a/b/c").c_str());
    EXPECT_TRUE(FileUtils::CreateDirectory(nested));
    EXPECT_TRUE(FileUtils::DirectoryExists(String(folder.Path("a").c_str())));
    EXPECT_TRUE(FileUtils::DirectoryExists(String(folder.Path("a/b").c_str())));
    EXPECT_TRUE(FileUtils::DirectoryExists(nested));
    EXPECT_TRUE(FileUtils::CreateDirectory(String(folder.Path("a/b/").c_str()))) << "a trailing separator";
    EXPECT_TRUE(FileUtils::CreateDirectory(nested)) << "already there";
    EXPECT_TRUE(gWarnings.empty()) << "existing folders are no failure";

    // A regular file stands where a folder should go: the folder cannot be made.
    folder.Write("plain", "x");
    EXPECT_FALSE(FileUtils::CreateDirectory(String(folder.Path("plain/sub").c_str())));
    EXPECT_FALSE(gWarnings.empty());
    EXPECT_FALSE(FileUtils::CreateDirectory(String()));
    EXPECT_FALSE(FileUtils::CreateDirectory(String(std::string(FileUtils::kMaxPathSize, 'a').c_str())));
    // Detaches the recorder so that warnings raised by later tests do not end up in gWarnings.
    Log::SetWarningCallback(nullptr);
}

TEST(FileUtilsTest, ListingsComeInDescendingByteOrder) {
    UtilsFolder folder;
    for (const char* name : {"b.txt", "B.txt", "a.txt", ".hidden.txt", "x.TXT", "y.txta", ".profile", "noext"})
        folder.Write(name, "");
    for (const char* name : {"Zeta", "alpha", "beta", ".git"}) folder.MakeFolder(name);

    Array<String, 0> names;
    // An entry already present shows that FindFiles appends and sorts just what it adds: "kept"
    // stays first although "y.txta" is greater.
    names.Add(String("kept"));
    EXPECT_TRUE(FileUtils::FindFiles(String(folder.Path("*").c_str()), names));
    // Files and folders alike; names beginning with "." are left out.
    EXPECT_EQ(Names(names), (std::vector<std::string>{"kept", "y.txta", "x.TXT", "noext", "beta", "b.txt", "alpha",
                                                      "a.txt", "Zeta", "B.txt"}));

    // Listings append, so the array is emptied before the next one. With the pattern "*.txt",
    // "x.TXT" and "y.txta" drop out. In descending byte order lower-case letters come before
    // upper-case ones, and a leading dot comes last.
    names.RemoveAll(true);
    EXPECT_TRUE(FileUtils::FindFiles(String(folder.Path("*.txt").c_str()), names));
    // The extension counts exactly; hidden names are listed.
    EXPECT_EQ(Names(names), (std::vector<std::string>{"b.txt", "a.txt", "B.txt", ".hidden.txt"}));

    names.RemoveAll(true);
    // Takes the folder itself, without a pattern, and unlike the "*" listing it includes names
    // that begin with a dot.
    EXPECT_TRUE(FileUtils::FindDirectories(String(folder.sPath.c_str()), names));
    EXPECT_EQ(Names(names), (std::vector<std::string>{"beta", "alpha", "Zeta", ".git"}));

    names.RemoveAll(true);
    EXPECT_FALSE(FileUtils::FindFiles(String(folder.Path("*.zip").c_str()), names)) << "nothing appended";
    EXPECT_FALSE(FileUtils::FindFiles(String("no-slash"), names));
    EXPECT_FALSE(FileUtils::FindFiles(String(folder.Path("missing/*").c_str()), names));
    EXPECT_FALSE(FileUtils::FindDirectories(String(folder.Path("missing").c_str()), names));
    EXPECT_FALSE(FileUtils::FindDirectories(String(), names));
}

}  // namespace

namespace {

// Every name in the folder, those beginning with "." among them, in byte order.
std::vector<std::string> AllNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    closedir(dir);
    // readdir promises no order, so sorting is what lets the callers compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// stat follows links, so for a link this is the mode of the file it leads to. The result is 0 when
// nothing can be reached, as with a missing file or a loop of links.
mode_t ModeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// lstat looks at the name itself. With stat, a link to a regular file would look like that file,
// and a dangling one would fail.
bool IsLink(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// What stands under the name: the content of a regular file, else its kind (a FIFO is never opened).
std::string Snapshot(const std::string& path) {
    struct stat info;
    // Using lstat lets a link that leads nowhere, or round in a loop, still be reported as a link
    // instead of as nothing.
    if (lstat(path.c_str(), &info) != 0) return "<nothing>";
    if (S_ISREG(info.st_mode)) return ReadFile(path);
    if (S_ISDIR(info.st_mode)) return "<folder>";
    if (S_ISFIFO(info.st_mode)) return "<fifo>";
    return S_ISLNK(info.st_mode) ? "<link>" : "<other>";
}

Buffer BufferOf(const std::string& text) {
    Buffer bytes;
    bytes.AddData(u32(text.size()), text.data());
    return bytes;
}

}  // namespace

TEST(FileUtilsThreads, OpenRegularFileOpensOnlyRegularFilesAndSaysWhy) {
    UtilsFolder folder;
    folder.Write("file.txt", "text");
    folder.MakeFolder("sub");
    const std::string fifo = folder.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string notRegular = "not a regular file";
    // A missing file gives a reason but no warning, while a name that holds something other than a
    // regular file gives both.
    const struct {
        const char* sWhat;
        std::string sPath;
        std::string sReason;  // empty: opened
        bool bWarned;
    } cases[] = {
        {"a regular file", folder.Path("file.txt"), "", false},
        {"a missing file", folder.Path("none"), strerror(ENOENT), false},
        {"a folder", folder.Path("sub"), strerror(EISDIR), true},
        {"a FIFO without a writer", fifo, notRegular, true},
        {"a device", "/dev/null", notRegular, true},
    };
    Log::SetWarningCallback(RecordUtilsWarning);
    for (const auto& c : cases) {
        gWarnings.clear();
        // Starts with a text that no case expects, so a successful open must clear the reason and
        // a failed one must set it.
        String reason("unset");
        FILE* file = nullptr;
        // Opening a FIFO for reading normally blocks until a writer appears. The call is therefore
        // wrapped, and a false result is reported as having waited instead of hanging the test
        // run.
        EXPECT_TRUE(EndsWithoutWaitingOnFifo(fifo, [&] { file = FileUtils::OpenRegularFile(String(c.sPath.c_str()), reason); }))
            << c.sWhat << " waited";
        EXPECT_EQ(file != nullptr, c.sReason.empty()) << c.sWhat;
        if (file) {
            char text[8] = {};
            // Asks for 8 bytes of a file that holds "text", so exactly 4 must arrive.
            EXPECT_EQ(std::fread(text, 1, sizeof(text), file), 4u) << c.sWhat << " reads as a blocking file";
            std::fclose(file);
        }
        EXPECT_EQ(std::string(reason.CStr()), c.sReason) << c.sWhat;
        const std::vector<std::string> expected =
            c.bWarned ? std::vector<std::string>{"Skipped '" + c.sPath + "': " + c.sReason} : std::vector<std::string>{};
        EXPECT_EQ(gWarnings, expected) << c.sWhat;
    }
    Log::SetWarningCallback(nullptr);
}

TEST(FileUtilsTest, SaveFileReplacesTheWholeFileThroughLinksAndKeepsItsMode) {
    UtilsFolder folder;
    // The umask belongs to the whole process. It is fixed here so that new files have a known
    // mode, 0666 less 022 = 0644, and it is put back after the loop.
    const mode_t oldMask = umask(022);
    folder.Write("kept.cfg", std::string(10000, 'o'));
    // 0604 is not what the umask would give a new file, so finding it after the save shows that
    // the old mode was carried over. The 10000 old bytes are far longer than the new content, so a
    // leftover tail would show too.
    chmod(folder.Path("kept.cfg").c_str(), 0604);
    folder.Write("target.cfg", "old");
    chmod(folder.Path("target.cfg").c_str(), 0600);
    // A name as long as the system allows: nothing may be added to it to name the file written beside.
    const std::string longest(NAME_MAX, 'l');
    // A chain of links, relative and absolute, to one file, and a link to a file not made yet.
    ASSERT_EQ(symlink("target.cfg", folder.Path("link.cfg").c_str()), 0);
    // The chain runs from chain.cfg by an absolute link to link.cfg, and from there by a relative
    // link to target.cfg. A relative target counts from the folder of the link, not from the
    // working directory.
    ASSERT_EQ(symlink(folder.Path("link.cfg").c_str(), folder.Path("chain.cfg").c_str()), 0);
    ASSERT_EQ(symlink("made.cfg", folder.Path("dangling.cfg").c_str()), 0);

    const struct {
        const char* sWhat;
        const char* sName;     // saved to
        const char* sWritten;  // the file that receives the bytes
        mode_t iMode;
    } cases[] = {
        {"a shorter content over a longer file keeps its mode", "kept.cfg", "kept.cfg", 0604},
        {"a new file gets 0666 less the umask", "fresh.cfg", "fresh.cfg", 0644},
        {"a chain of links reaches its file, which keeps its mode", "chain.cfg", "target.cfg", 0600},
        {"a link to no file yet makes that file", "dangling.cfg", "made.cfg", 0644},
        {"a name as long as the system allows", longest.c_str(), longest.c_str(), 0644},
    };
    for (const auto& c : cases) {
        // The content names the file saved to, so a file left over from another case cannot pass
        // for this one.
        const std::string content = std::string("saved to ") + c.sName;
        EXPECT_TRUE(FileUtils::SaveFile(String(folder.Path(c.sName).c_str()), BufferOf(content))) << c.sWhat;
        EXPECT_EQ(ReadFile(folder.Path(c.sWritten)), content) << c.sWhat;
        EXPECT_EQ(ModeOf(folder.Path(c.sWritten)) & 07777, c.iMode) << c.sWhat;
    }
    umask(oldMask);
    // The links must still be links: a save that replaced the name it was given, instead of the
    // file at the end of the chain, would turn them into regular files.
    for (const char* link : {"link.cfg", "chain.cfg", "dangling.cfg"}) EXPECT_TRUE(IsLink(folder.Path(link))) << link;
    EXPECT_TRUE(FileUtils::SaveFile(String(folder.Path("kept.cfg").c_str()), Buffer()));
    EXPECT_EQ(ReadFile(folder.Path("kept.cfg")), "") << "an empty content empties the file";
    // The exact list would expose a temporary file left behind, hidden ones included. The long
    // name sorts after "link.cfg" because its second letter, l, is greater than i.
    EXPECT_EQ(AllNames(folder.sPath), (std::vector<std::string>{"chain.cfg", "dangling.cfg", "fresh.cfg", "kept.cfg",
                                                                 "link.cfg", longest, "made.cfg", "target.cfg"}))
        << "nothing left beside";
}

TEST(FileUtilsThreads, AFailedSaveLeavesWhatStoodThere) {
    UtilsFolder folder;
    folder.Write("kept.cfg", "old content");
    chmod(folder.Path("kept.cfg").c_str(), 0640);
    folder.MakeFolder("sub");
    const std::string fifo = folder.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The two links point at each other, so following either never reaches a file and the system
    // reports an error.
    ASSERT_EQ(symlink("loop2", folder.Path("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", folder.Path("loop2").c_str()), 0);
    folder.MakeFolder("locked");
    folder.Write("locked/kept.cfg", "old content");
    folder.Write("readonly.cfg", "old content");
    chmod(folder.Path("readonly.cfg").c_str(), 0444);
    // Comes after the file inside has been written, since a folder without write permission takes
    // no new entries from an ordinary user.
    chmod(folder.Path("locked").c_str(), 0555);
    // Permissions bind every user but the super-user, who can replace a read-only file or write in a read-only
    // folder: those two cases hold only for the others.
    const bool permissionsBind = geteuid() != 0;

    const struct {
        const char* sWhat;
        const char* sName;
        bool bFullDisk;  // the disk takes no more than 4 KiB of any file
        bool bHolds;
    } cases[] = {
        {"a content past what the disk takes", "kept.cfg", true, true},
        {"a folder under the name", "sub", false, true},
        {"a FIFO under the name", "fifo", false, true},
        {"links in a loop", "loop1", false, true},
        {"a folder that does not exist", "none/kept.cfg", false, true},
        {"a read-only folder", "locked/kept.cfg", false, permissionsBind},
        {"a read-only file", "readonly.cfg", false, permissionsBind},
    };
    Log::SetWarningCallback(RecordUtilsWarning);
    for (const auto& c : cases) {
        if (!c.bHolds) continue;
        const std::string path = folder.Path(c.sName);
        const std::string before = Snapshot(path);
        // For the looping links this is 0 before and after the save, so there the snapshot carries
        // the check.
        const mode_t modeBefore = ModeOf(path);
        gWarnings.clear();
        // Starts as true, so that a call that never ran cannot pass for a save that failed.
        bool saved = true;
        EXPECT_TRUE(EndsWithoutWaitingOnFifo(fifo, [&] {
            if (!c.bFullDisk) {
                saved = FileUtils::SaveFile(String(path.c_str()), BufferOf("new"));
                return;
            }
            // Declared inside the lambda so that its scope covers this one save. The content is
            // 65536 bytes, sixteen times the limit, so the write fails part of the way through and
            // not at the opening of the file.
            FileSizeLimit limit(4096);
            saved = FileUtils::SaveFile(String(path.c_str()), BufferOf(std::string(64 * 1024, 'n')));
        })) << c.sWhat << " waited";
        EXPECT_FALSE(saved) << c.sWhat;
        EXPECT_EQ(Snapshot(path), before) << c.sWhat;
        EXPECT_EQ(ModeOf(path), modeBefore) << c.sWhat;
        EXPECT_EQ(gWarnings.size(), 1u) << c.sWhat << ": one warning says why";
    }
    Log::SetWarningCallback(nullptr);
    // Deleting an entry needs write permission on its folder, so without this the clean-up by
    // UtilsFolder could not remove locked/kept.cfg. The read-only file needs no such step, as its
    // own mode does not stop its removal.
    chmod(folder.Path("locked").c_str(), 0755);
    EXPECT_EQ(AllNames(folder.sPath),
              (std::vector<std::string>{"fifo", "kept.cfg", "locked", "loop1", "loop2", "readonly.cfg", "sub"}))
        << "nothing left beside";
    EXPECT_EQ(AllNames(folder.Path("locked")), std::vector<std::string>{"kept.cfg"});
}
