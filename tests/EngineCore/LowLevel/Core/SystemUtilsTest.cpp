/*
 * Checks the engine's system queries against facts the test can obtain by itself: environment
 * variables it sets, a user folders file it writes, and answers from the C library or from files
 * under /etc. The fixture gives each test a fresh temporary folder and restores the environment
 * afterwards, so a test may set or clear the listed variables freely. The folder tests put that
 * temporary folder in XDG_CONFIG_HOME, which makes the result independent of the desktop settings
 * of the account running them. The version, device and identifier tests read the real machine and
 * compare two routes to the same value.
 */
#include "EngineCore/LowLevel/Core/SystemUtils.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "EngineCore/LowLevel/Core/Md5.h"
#include "EngineCore/LowLevel/Core/String.h"

using namespace Veltane::EngineCore;

namespace {

// Saves the variables the queries read and puts them back after each test.
class SystemUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kVariables) {
            const char* value = getenv(name);
            // An unset variable gets no entry, which keeps "unset" apart from "set to empty" when
            // TearDown restores it.
            if (value) aSaved[name] = value;
        }
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/veltane-sysutils-XXXXXX";
        // mkdtemp replaces the six X characters inside the buffer, so it needs writable storage,
        // and the finished name is read back from the same string.
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        sFolder = pattern;
    }
    void TearDown() override {
        for (const char* name : kVariables) {
            auto found = aSaved.find(name);
            if (found != aSaved.end()) setenv(name, found->second.c_str(), 1);
            else unsetenv(name);
        }
        // rmdir removes just an empty folder, so the file goes first; for tests that wrote none,
        // remove merely fails and its result is ignored.
        remove((sFolder + "/user-dirs.dirs").c_str());
        rmdir(sFolder.c_str());
    }
    // Starts from a non-empty string, so a query that reports success without writing its result
    // shows up as "stale". The text is copied out because the local String ends with the call.
    static std::string Folder(bool (*query)(String&)) {
        String folder("stale");
        EXPECT_TRUE(query(folder));
        return folder.CStr();
    }

    // A variable that a test changes has to be listed here, or its new value leaks into the tests
    // that run later in the same process.
    static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::map<std::string, std::string> aSaved;
    std::string sFolder;
};

}  // namespace

TEST_F(SystemUtilsTest, FoldersFollowHome) {
    setenv("XDG_CONFIG_HOME", sFolder.c_str(), 1);  // holds no user folders file
    setenv("HOME", "/Users/me", 1);
    EXPECT_EQ(Folder(&SystemUtils::GetCurrentUserHomeDirectory), "/Users/me");
    EXPECT_EQ(Folder(&SystemUtils::GetCurrentUserDocumentsDirectory), "/Users/me/Documents");
    EXPECT_EQ(Folder(&SystemUtils::GetCurrentUserPicturesDirectory), "/Users/me/Pictures");

    // Without HOME the account's home folder stands in, as for a service started without one.
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    // The entry points to storage owned by the C library that a later lookup may overwrite, so the
    // path is copied into a string before the queries run.
    const passwd* entry = getpwuid(getuid());
    const std::string account = entry && entry->pw_dir ? entry->pw_dir : "";
    EXPECT_EQ(Folder(&SystemUtils::GetCurrentUserHomeDirectory), account);
    EXPECT_EQ(Folder(&SystemUtils::GetCurrentUserDocumentsDirectory), account + "/Documents");
    EXPECT_EQ(Folder(&SystemUtils::GetCurrentUserPicturesDirectory), account + "/Pictures");
}

TEST_F(SystemUtilsTest, FoldersFollowTheXDGUserFolders) {
    setenv("HOME", "/home/me", 1);
    setenv("XDG_CONFIG_HOME", sFolder.c_str(), 1);
    {
        // The inner scope closes the stream, which flushes the lines to disk before the queries
        // read them.
        std::ofstream file(sFolder + "/user-dirs.dirs");
        file << "# written by the desktop\n"
             << "XDG_DOCUMENTS_DIR=\"$HOME/Old\"\n"
             << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
             << "XDG_PICTURES_DIR=\"/srv/pictures\"\n"
             << "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";
    }
    // Two lines name the documents folder and the later one wins; $HOME becomes /home/me, giving
    // /home/me/Dokumente.
    EXPECT_EQ(Folder(&SystemUtils::GetCurrentUserDocumentsDirectory), "/home/me/Dokumente");
    EXPECT_EQ(Folder(&SystemUtils::GetCurrentUserPicturesDirectory), "/srv/pictures");

    // A folder set to the home folder itself means "not set up".
    {
        // Opening the file again empties it, so the entries from the first part cannot answer
        // these queries.
        std::ofstream file(sFolder + "/user-dirs.dirs");
        file << "XDG_DOCUMENTS_DIR=\"$HOME/\"\nXDG_PICTURES_DIR=relative\n";
    }
    // Neither "$HOME/" nor a relative path is accepted, so both queries return to the default
    // names under HOME.
    EXPECT_EQ(Folder(&SystemUtils::GetCurrentUserDocumentsDirectory), "/home/me/Documents");
    EXPECT_EQ(Folder(&SystemUtils::GetCurrentUserPicturesDirectory), "/home/me/Pictures");
}

TEST_F(SystemUtilsTest, LanguageNumbersFromTheLocale) {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    // Case and anything after the two letters are ignored, so "EN" and "en_US.UTF-8" both give 10.
    // A three-letter code is not cut down to two: "eng" gives 0, as do unlisted codes and the
    // empty string.
    const struct {
        const char* lang;
        int number;
    } cases[] = {
        {"en_US.UTF-8", 10}, {"EN", 10}, {"fr_FR@euro", 12}, {"pt_BR", 23}, {"al", 1}, {"ar_EG", 2},
        {"bg", 4}, {"ur_PK", 33}, {"tr_TR.ISO-8859-9", 32}, {"sh", 27}, {"no_NO", 21},
        {"sq_AL.UTF-8", 0}, {"C", 0}, {"POSIX", 0}, {"C.UTF-8", 0}, {"eng", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(SystemUtils::GetLanguage(), c.number) << "LANG=" << c.lang;
    }
    unsetenv("LANG");
    EXPECT_EQ(SystemUtils::GetLanguage(), 0);

    // LC_ALL comes first, then LC_MESSAGES, then LANG; empty ones are skipped.
    setenv("LANG", "fr_FR", 1);
    setenv("LC_MESSAGES", "ja_JP", 1);
    EXPECT_EQ(SystemUtils::GetLanguage(), 19);
    setenv("LC_ALL", "de_DE", 1);
    EXPECT_EQ(SystemUtils::GetLanguage(), 13);
    // With LC_ALL present but empty the answer falls to LC_MESSAGES, hence 19 again and not the 12
    // that LANG would give.
    setenv("LC_ALL", "", 1);
    EXPECT_EQ(SystemUtils::GetLanguage(), 19);
}

// The numbering has gaps, with 3 and 24 unused, so a number cannot be derived from an entry's
// position in the list.
TEST_F(SystemUtilsTest, EveryLanguageCodeHasItsOwnNumber) {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    // Written out again here, so that a wrong or swapped entry in the engine's table shows.
    const struct {
        const char* code;
        int number;
    } languages[] = {
        {"al", 1},  {"ar", 2},  {"bg", 4},  {"ca", 5},  {"zh", 6},  {"cs", 7},  {"da", 8},  {"nl", 9},
        {"en", 10}, {"fi", 11}, {"fr", 12}, {"de", 13}, {"el", 14}, {"he", 15}, {"hu", 16}, {"is", 17},
        {"it", 18}, {"ja", 19}, {"ko", 20}, {"no", 21}, {"pl", 22}, {"pt", 23}, {"ro", 25}, {"ru", 26},
        {"sh", 27}, {"sk", 28}, {"es", 29}, {"sv", 30}, {"th", 31}, {"tr", 32}, {"ur", 33},
    };
    for (const auto& language : languages) {
        const std::string lower = language.code;
        const std::string upper = {static_cast<char>(toupper(lower[0])), static_cast<char>(toupper(lower[1]))};
        // Tries a full locale name and the bare upper-case code, for example "en_XX.UTF-8" and
        // "EN"; both must give the same number.
        for (const std::string& lang : {lower + "_XX.UTF-8", upper}) {
            setenv("LANG", lang.c_str(), 1);
            EXPECT_EQ(SystemUtils::GetLanguage(), language.number) << "LANG=" << lang;
        }
    }
    unsetenv("LANG");
}

TEST_F(SystemUtilsTest, VersionComesFromTheKernelRelease) {
    // Preset to 99 so that an output the query leaves untouched is likely to disagree with the
    // kernel's release text.
    u32 major = 99, minor = 99, revision = 99;
    ASSERT_TRUE(SystemUtils::GetVersion(major, minor, revision));
    struct utsname name;
    ASSERT_EQ(uname(&name), 0);
    char expected[64];
    snprintf(expected, sizeof(expected), "%u.%u", major, minor);
    // Compares the front of the release with "major.minor", since a suffix may follow: with 6 and
    // 8, "6.8.0-45" passes.
    EXPECT_EQ(std::string(name.release).compare(0, strlen(expected), expected), 0) << name.release;
    snprintf(expected, sizeof(expected), "Linux (%u.%u.%u)", major, minor, revision);
    EXPECT_STREQ(SystemUtils::GetVersionString(), expected);
}

TEST_F(SystemUtilsTest, DeviceQueries) {
    EXPECT_STREQ(SystemUtils::GetDeviceModel(), "");
    EXPECT_GE(SystemUtils::GetDeviceProcessorCount(), 1u);
    EXPECT_EQ(static_cast<long>(SystemUtils::GetDeviceProcessorCount()), sysconf(_SC_NPROCESSORS_ONLN));

    // gethostname need not terminate a truncated name; a zeroed buffer with its last byte withheld
    // stays terminated.
    char host[256] = {0};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    EXPECT_STREQ(SystemUtils::GetDeviceName(), host);
    // Compares the two pointers, not the text: repeated calls must hand out the same storage.
    EXPECT_EQ(SystemUtils::GetDeviceName(), SystemUtils::GetDeviceName());
}

TEST_F(SystemUtilsTest, DeviceIdentifierIsTheSaltedDigestOfTheMachineId) {
    // Copied into a string so that the second call is compared with the first result's text,
    // whatever storage the query uses.
    const std::string first = SystemUtils::GetDeviceUniqueIdentifier();
    EXPECT_EQ(std::string(SystemUtils::GetDeviceUniqueIdentifier()), first);
    EXPECT_EQ(strlen(SystemUtils::kDeviceIdentifierSalt), 5u);

    std::ifstream file("/etc/machine-id");
    std::string id;
    // Extraction stops at white space, which drops the file's trailing newline; that newline would
    // otherwise change the digest. The stability and salt checks above still run on a machine
    // without the file.
    if (!(file >> id)) GTEST_SKIP() << "no /etc/machine-id on this machine";
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    const std::string salted = std::string(SystemUtils::kDeviceIdentifierSalt) + id;
    EXPECT_EQ(first, Md5::Compute(String(salted.c_str())).CStr());
}
