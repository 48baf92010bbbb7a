/*
 * Checks how SystemInfo finds the player's folders, names key files, reads the proxy and keeps
 * preferences. The answers depend on environment variables, the user's system entry and the
 * kernel's work path, all shared by the process. Each test therefore sets them through scoped
 * objects and asks again after each change, which works because the results are computed anew and
 * not remembered.
 */
#include <pwd.h>
#include <unistd.h>
#include "ClientCore/Engine/SystemInfo.h"

#include <gtest/gtest.h>

#include <string>

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"

using namespace Veltane::ClientCore;
using namespace EngineTest;
using Veltane::EngineCore::Crc32;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::String;

namespace {

// Pads to eight digits, so the halves of a key file name keep a fixed width; the ninth character
// is the terminator.
std::string Hex(u32 value) {
    char text[9];
    snprintf(text, sizeof(text), "%.8x", value);
    return text;
}

}  // namespace

// Goes through the states of the work path in turn: an unrelated file, a folder with the right
// name, and at last the real file.
TEST(SystemInfoTest, EngineDirectoryIsTheWorkPathOnlyWhenItHoldsTheConfigFile) {
    PlayerFolders folders;
    ASSERT_TRUE(WriteFile(folders.WorkPath() + "other.txt", "x"));
    EXPECT_EQ(std::string(SystemInfo::GetEngineDirectory().CStr()), folders.PlayerFolder());
    // A folder of that name is not the configuration file.
    ASSERT_EQ(mkdir((folders.WorkPath() + "VyrClient.cfg").c_str(), 0700), 0);
    EXPECT_EQ(std::string(SystemInfo::GetEngineDirectory().CStr()), folders.PlayerFolder());
    // The folder has to go before a file can take its name.
    rmdir((folders.WorkPath() + "VyrClient.cfg").c_str());
    ASSERT_TRUE(WriteFile(folders.WorkPath() + "VyrClient.cfg", ""));
    // An empty file is enough, as its presence decides and not its content. The work directory
    // stays where it was, since it does not follow the work path.
    EXPECT_EQ(std::string(SystemInfo::GetEngineDirectory().CStr()), folders.WorkPath());
    EXPECT_EQ(std::string(SystemInfo::GetWorkDirectory().CStr()), folders.WorkDirectory());
}

TEST(SystemInfoTest, WorkDirectoryFollowsAnAbsoluteDataHome) {
    PlayerFolders folders;
    {
        ScopedEnvironment data("XDG_DATA_HOME", "/srv/data");
        EXPECT_STREQ(SystemInfo::GetWorkDirectory().CStr(), "/srv/data/Tallorand/");
        EXPECT_STREQ(SystemInfo::GetEngineDirectory().CStr(), "/srv/data/Tallorand/Player/");
    }
    // The inner scope has ended, so its absolute value is gone. A relative value is ignored and
    // the default folder comes back.
    ScopedEnvironment relative("XDG_DATA_HOME", "data");
    EXPECT_EQ(std::string(SystemInfo::GetWorkDirectory().CStr()), folders.WorkDirectory());
}

TEST(SystemInfoTest, UnsetHomeGivesFoldersUnderTheUsersEntry) {
    ScopedEnvironment home("HOME", nullptr);
    // An empty work path is no folder of its own, even where the process runs beside a configuration file.
    PlayerFolders folders;
    // With an empty work path, joining it to the file name would give a relative name that is
    // looked up in the current folder. The test moves there to show that this is not taken for a
    // match.
    Kernel::GetInstance()->SetWorkPath(String());
    ASSERT_TRUE(WriteFile(folders.oFolder / "VyrClient.cfg", ""));
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof(old)));
    ASSERT_EQ(chdir(folders.oFolder.Path().c_str()), 0);
    // Unset again after the folders were built, so that no value of theirs can answer in place of
    // the user's entry.
    ScopedEnvironment noHome("HOME", nullptr);
    // The result is copied and the old folder restored before anything is compared, since a failed
    // ASSERT leaves the test and later tests would run in the wrong folder.
    const std::string engine = SystemInfo::GetEngineDirectory().CStr();
    ASSERT_EQ(chdir(old), 0);
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    const std::string work = std::string(entry->pw_dir) + "/.local/share/Tallorand/";
    EXPECT_EQ(engine, work + "Player/");
    EXPECT_EQ(std::string(SystemInfo::GetWorkDirectory().CStr()), work);
    EXPECT_EQ(std::string(SystemInfo::GetEngineDirectory().CStr()), work + "Player/");
}

TEST(SystemInfoTest, FixedHardwareTextsAndSystemVersion) {
    EXPECT_EQ(SystemInfo::GetNumberOfProcessors(), 0);
    EXPECT_STREQ(SystemInfo::GetProcessorType(0).CStr(), "N/A");
    EXPECT_STREQ(SystemInfo::GetProcessorSpeed(3).CStr(), "N/A");
    EXPECT_STREQ(SystemInfo::GetTotalRAM().CStr(), "N/A");
    EXPECT_STREQ(SystemInfo::GetDisplaySettings().CStr(), "N/A");
    unsigned a, b, c;
    char close;
    // The final %c takes the character right after the third number, so four conversions and a ")"
    // prove that no suffix follows the version.
    EXPECT_EQ(sscanf(SystemInfo::GetOSVersion().CStr(), "Linux (%u.%u.%u%c", &a, &b, &c, &close), 4);
    EXPECT_EQ(close, ')');
}

// A name is the checksum of the first half, that of the second half and a closing "1", 17
// characters in all. An odd byte goes to the second half: "xyz" splits into "x" and "yz", and the
// 20 characters of the last key into 10 and 10.
TEST(SystemInfoTest, KeyFileNameIsTheCrcOfEachHalf) {
    Crc32::Init();
    const auto crc = [](const char* bytes, u32 n) { return Hex(Crc32::Compute(n, bytes)); };
    const struct {
        const char* key;
        std::string expected;
    } cases[] = {
        {"abc", "e8b7be43c2a92b381"},
        {"", "00000000000000001"},
        {"a", crc("a", 1) + "000000001"},
        {"ab", crc("a", 1) + crc("b", 1) + "1"},
        {"xyz", crc("x", 1) + crc("yz", 2) + "1"},
        {"http://host/pack.zvk", crc("http://hos", 10) + crc("t/pack.zvk", 10) + "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(SystemInfo::ComputeKeyFileName(String(c.key)).CStr()), c.expected) << c.key;
    // Keys that differ only in their second half share the first eight digits.
    EXPECT_EQ(std::string(SystemInfo::ComputeKeyFileName(String("abcdWXYZ")).CStr()).substr(0, 8),
              std::string(SystemInfo::ComputeKeyFileName(String("abcd1234")).CStr()).substr(0, 8));
}

TEST(SystemInfoTest, ProxyComesFromTheEnvironment) {
    // ALL_PROXY is preferred to SOCKS_PROXY, and a scheme in front of the host is dropped. A port
    // too large for the integer ends at its maximum, 2147483647.
    const struct {
        const char* all;
        const char* socks;
        bool expected;
        const char* host;
        s32 port;
    } cases[] = {
        {"h:1080", nullptr, true, "h", 1080},
        {"h", nullptr, true, "h", -7},  // no colon: the port stays as it was
        {"h:", nullptr, true, "h", 0},
        {"socks4://h:9050", nullptr, true, "h", 9050},
        {nullptr, "socks5://s:1081", true, "s", 1081},
        {"a:1", "s:2", true, "a", 1},
        {"h:99999999999", nullptr, true, "h", 2147483647},
        {nullptr, nullptr, false, "old", -7},
        {"", nullptr, false, "old", -7},
    };
    for (const auto& c : cases) {
        ScopedEnvironment all("ALL_PROXY", c.all);
        ScopedEnvironment socks("SOCKS_PROXY", c.socks);
        // Both start with values that no row supplies, so an output that was left alone can be
        // told from one that was written.
        String host("old");
        s32 port = -7;
        EXPECT_EQ(SystemInfo::GetProxySettings(&host, &port), c.expected) << (c.all ? c.all : "unset");
        EXPECT_STREQ(host.CStr(), c.host) << (c.all ? c.all : "unset");
        EXPECT_EQ(port, c.port) << (c.all ? c.all : "unset");
    }
}

TEST(SystemInfoTest, PreferencesPersistInTheUserConfigurationFolder) {
    PlayerFolders folders;
    ScopedEnvironment configHome("XDG_CONFIG_HOME", (folders.oFolder.Path() + "/conf").c_str());
    int number = 5;
    String text("kept");
    // Reading a missing key also returns true and leaves the variable unchanged, so callers must
    // preset their default and cannot use the result to detect absence.
    EXPECT_TRUE(SystemInfo::GetIntRegKey(0, "path", "Count", number));
    EXPECT_TRUE(SystemInfo::GetStringRegKey(0, "path", "Name", text));
    EXPECT_EQ(number, 5);
    EXPECT_STREQ(text.CStr(), "kept");
    EXPECT_TRUE(SystemInfo::WriteIntRegKey(0, "path", "Count", -12));
    EXPECT_TRUE(SystemInfo::WriteStringRegKey(0, "path", "Name", String("Fran\xE7")));
    // The first two arguments differ from those of the write, yet the value is found: the key name
    // alone identifies an entry.
    EXPECT_TRUE(SystemInfo::GetIntRegKey(1, nullptr, "Count", number));
    EXPECT_TRUE(SystemInfo::GetStringRegKey(1, nullptr, "Name", text));
    EXPECT_EQ(number, -12);
    EXPECT_STREQ(text.CStr(), "Fran\xE7");
    // The \xE7 byte must reach the file unchanged, without conversion to UTF-8.
    EXPECT_EQ(ReadFile(folders.oFolder.Path() + "/conf/Tallorand/VyrPreferences.cfg"), "Count=-12\nName=Fran\xE7\n");
}
