/*
 * Checks the decisions a player program takes around its engine: reading settings, choosing packs,
 * judging errors, placing the window and pacing ticks. Configuration lines and command line words
 * are written into one Settings object, so whichever is read last wins. ResolvePacks then turns
 * those settings and a set of folders into a Launch, which carries the root, the URIs, the mode,
 * the texts to print and an exit status, where -1 means the program goes on. The file cases work
 * on real files in temporary folders, and folder strings end in a slash because names are appended
 * to them directly.
 */
#include "ClientCore/Player/Host/PlayerHost.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ClientCore/Engine/SystemInfo.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"

using namespace Veltane::ClientCore;
using namespace EngineTest;

namespace {

// The settings a case checks, as one line: window, full screen size, full screen, the four levels, mode,
// configuration and pack.
std::string Describe(const PlayerHost::Settings& s) {
    // The configuration and the pack are printed only when their flags are set, so a case can tell
    // an absent one from an empty one. Comparing one string also makes a case fail when a printed
    // field changes that it did not mean to touch.
    return std::to_string(s.iWindowWidth) + "x" + std::to_string(s.iWindowHeight) + " full " +
           std::to_string(s.iFullWidth) + "x" + std::to_string(s.iFullHeight) + (s.bFullScreen ? " fs" : " win") +
           " F" + std::to_string(s.iForceFailsafe) + " a" + std::to_string(s.iAALevel) + " s" +
           std::to_string(s.iShadowLevel) + " p" + std::to_string(s.iPostRELevel) + " r" +
           std::to_string(s.iReflectLevel) + " mode " + std::to_string(s.iMode) +
           (s.bHasConfig ? " config " + s.sConfig : "") + (s.bHasPack ? " pack " + s.sPack : "");
}

// What a Settings object holds before anything is read into it: full screen, with every size 0,
// which stands for "not given".
const char kDefaults[] = "0x0 full 0x0 fs F0 a0 s0 p0 r0 mode 0";

TEST(PlayerHost, CommandLineWords) {
    struct Case {
        std::vector<const char*> aWords;
        const char* pExpected;
    };
    // Words are taken in pairs of option and value, and a word left alone at the end is the pack
    // or a mode. So "-w 800 -o" is one pair and then mode 1, while "-w=800 -h 600 x.zvk" makes two
    // unknown pairs, sets nothing and leaves no word for the pack.
    const Case cases[] = {
        {{}, kDefaults},
        {{"-w", "800", "-h", "600", "-f", "0", "game.zvk"}, "800x600 full 0x0 win F0 a0 s0 p0 r0 mode 0 pack game.zvk"},
        {{"--width", "1", "--height", "2", "--fullwidth", "3", "--fullheight", "4", "--fullscreen", "7"},
         "1x2 full 3x4 fs F0 a0 s0 p0 r0 mode 0"},
        {{"-fw", "1024", "-fh", "768", "-F", "1", "-a", "2", "-s", "3", "-p", "4", "-r", "5"},
         "0x0 full 1024x768 fs F1 a2 s3 p4 r5 mode 0"},
        {{"--failsafe", "1", "--antialias", "2", "--shadows", "3", "--post-render-effects", "4", "--reflections", "5"},
         "0x0 full 0x0 fs F1 a2 s3 p4 r5 mode 0"},
        {{"--forcefailsafe", "6", "--appaalevel", "7", "--appshadowlevel", "8", "--apppostrelevel", "9",
          "--appreflectlevel", "10"},
         "0x0 full 0x0 fs F6 a7 s8 p9 r10 mode 0"},
        {{"-c", "http://x/net.xml", "p.zvk"}, "0x0 full 0x0 fs F0 a0 s0 p0 r0 mode 0 config http://x/net.xml pack p.zvk"},
        {{"--config", "a"}, "0x0 full 0x0 fs F0 a0 s0 p0 r0 mode 0 config a"},
        {{"--server", "b"}, "0x0 full 0x0 fs F0 a0 s0 p0 r0 mode 0 config b"},
        {{"-f", "-3"}, "0x0 full 0x0 win F0 a0 s0 p0 r0 mode 0"},
        {{"-w", "wide"}, kDefaults},  // no number reads as 0
        // A negative size is the default size, not a huge unsigned one.
        {{"-w", "-640", "-h", "-1", "-fw", "-2147483648", "-fh", "-5"}, kDefaults},
        {{"-o"}, "0x0 full 0x0 fs F0 a0 s0 p0 r0 mode 1"},
        {{"--options"}, "0x0 full 0x0 fs F0 a0 s0 p0 r0 mode 1"},
        {{"--about"}, "0x0 full 0x0 fs F0 a0 s0 p0 r0 mode 2"},
        // Only the last word is the pack or a mode: elsewhere "-o" is an unknown option taking the next word.
        {{"-o", "game.zvk"}, kDefaults},
        {{"game.zvk", "-o"}, kDefaults},  // an unknown option with its value
        {{"-w", "800", "-o"}, "800x0 full 0x0 fs F0 a0 s0 p0 r0 mode 1"},
        {{"-w=800", "-h", "600"}, "0x0 full 0x0 fs F0 a0 s0 p0 r0 mode 0 pack 600"},  // -w=800 swallows -h
        {{"-w=800", "-h", "600", "x.zvk"}, kDefaults},
        {{"-W", "800", "g.zvk"}, "0x0 full 0x0 fs F0 a0 s0 p0 r0 mode 0 pack g.zvk"},  // case matters
        {{"-w", "800", "-w"}, "800x0 full 0x0 fs F0 a0 s0 p0 r0 mode 0 pack -w"},
    };
    for (const Case& c : cases) {
        PlayerHost::Settings settings;
        std::string words;
        for (const char* w : c.aWords) words += std::string(w) + " ";
        // The words go in without a program name. The empty case passes a count of 0 with a data()
        // pointer that may be null, so the count has to be looked at before the array. True means
        // no help was asked for.
        EXPECT_TRUE(PlayerHost::ParseOptions(int(c.aWords.size()), c.aWords.data(), settings)) << words;
        EXPECT_EQ(Describe(settings), c.pExpected) << words;
    }
}

TEST(PlayerHost, HelpIsAskedInAnOptionPlaceOrLast) {
    // In the third list "-w 1" is consumed as a pair, which puts "--help" where an option is
    // expected, so it counts although a pack follows it.
    const std::vector<std::vector<const char*>> asking = {{"--help"}, {"-?"}, {"-w", "1", "--help", "g.zvk"}};
    for (const auto& words : asking) {
        PlayerHost::Settings settings;
        EXPECT_FALSE(PlayerHost::ParseOptions(int(words.size()), words.data(), settings)) << words[0];
    }
    // As a value it is only a value.
    const std::vector<const char*> value = {"-c", "--help"};
    PlayerHost::Settings settings;
    // "-c" takes the next word whatever it looks like, so "--help" ends up in sConfig and no word
    // is left at an option place.
    EXPECT_TRUE(PlayerHost::ParseOptions(2, value.data(), settings));
    EXPECT_EQ(settings.sConfig, "--help");
}

TEST(PlayerHost, ConfigurationFileLines) {
    struct Case {
        const char* pName;
        std::string sText;
        const char* pExpected;
    };
    // An empty line swallows the line after it: with one, the following width is lost, and with
    // two, the second is the one swallowed and the width is read. Full screen needs the value to
    // be exactly "1", so "1" with a carriage return gives a window, while a number simply stops at
    // the first character that is no digit: "800\r" is 800 and "12=3" is 12. A number too large
    // for 32 signed bits is held at 2147483647.
    const Case cases[] = {
        {"all keys", "Fullscreen=0\nWindowResWidth=800\nWindowResHeight=600\nResWidth=1280\nResHeight=720\n",
         "800x600 full 1280x720 win F0 a0 s0 p0 r0 mode 0"},
        {"a last line without line feed", "Fullscreen=0\nWindowResWidth=640", "640x0 full 0x0 win F0 a0 s0 p0 r0 mode 0"},
        {"carriage return after 1", "Fullscreen=1\r\n", "0x0 full 0x0 win F0 a0 s0 p0 r0 mode 0"},
        {"carriage return after a number", "WindowResWidth=800\r\n", "800x0 full 0x0 fs F0 a0 s0 p0 r0 mode 0"},
        {"a line after an empty line", "Fullscreen=0\n\nWindowResWidth=800\n", "0x0 full 0x0 win F0 a0 s0 p0 r0 mode 0"},
        {"an empty first line", "\nWindowResWidth=800\n", kDefaults},
        {"two empty lines", "\n\nWindowResWidth=800\n", "800x0 full 0x0 fs F0 a0 s0 p0 r0 mode 0"},
        {"sections and lines without =", "[Player]\nWindowResWidth\n[WindowResWidth=5]\nResWidth=9\n",
         "0x0 full 9x0 fs F0 a0 s0 p0 r0 mode 0"},
        {"zero and negative sizes are not taken", "WindowResWidth=0\nResHeight=-4\n", kDefaults},
        {"no trimming", "WindowResWidth =800\n ResWidth=5\nFullscreen= 0\n", "0x0 full 0x0 win F0 a0 s0 p0 r0 mode 0"},
        {"a value holding =", "ResWidth=12=3\n", "0x0 full 12x0 fs F0 a0 s0 p0 r0 mode 0"},
        {"a line longer than any buffer", "ResHeight=" + std::string(5000, '7') + "\n" + std::string(3000, 'x') +
                                              "\nWindowResHeight=9",
         "0x9 full 0x2147483647 fs F0 a0 s0 p0 r0 mode 0"},
        {"an empty file", "", kDefaults},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string path = folder.Path() + "/VyrClient.cfg";
        ASSERT_TRUE(WriteFile(path, c.sText));
        // GetConfigResolution reads from a stream that is already open and leaves closing it to
        // the caller, so the test does both.
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        PlayerHost::Settings settings;
        PlayerHost::GetConfigResolution(file, settings);
        fclose(file);
        EXPECT_EQ(Describe(settings), c.pExpected) << c.pName;
    }
}

TEST(PlayerHost, CommandLineOverridesTheFileWhichOverridesTheDefaults) {
    TempFolder root, player, documents;
    // The order is player, documents, work. The root is passed as the work folder here, since this
    // test is only about where the configuration file is found.
    const PlayerHost::Folders folders = {player.Path() + "/", documents.Path() + "/", root.Path() + "/"};
    // The first file found is the only one read.
    ASSERT_TRUE(WriteFile(player.Path() + "/VyrClient.cfg", "WindowResWidth=800\nWindowResHeight=600\nResWidth=1\n"));
    // This height is a marker: if the two files were merged, the full size below would read 1x2
    // instead of 1x0.
    ASSERT_TRUE(WriteFile(documents.Path() + "/VyrClient.cfg", "ResHeight=2\n"));
    PlayerHost::Settings settings;
    // The root has no file yet, so the search moves on to the player folder and stops there.
    ASSERT_TRUE(PlayerHost::ReadConfigFile(root.Path() + "/", folders, settings));
    const std::vector<const char*> words = {"-w", "1024", "game.zvk"};
    // Parsing into the Settings the file has already filled is what gives the command line the
    // last word: the width goes from 800 to 1024 and the height stays 600. With the two calls
    // swapped, the file's 800 would win.
    ASSERT_TRUE(PlayerHost::ParseOptions(3, words.data(), settings));
    EXPECT_EQ(Describe(settings), "1024x600 full 1x0 fs F0 a0 s0 p0 r0 mode 0 pack game.zvk");

    // The root's file comes first, then the documents' when the player folder has none.
    ASSERT_TRUE(WriteFile(root.Path() + "/VyrClient.cfg", "ResWidth=3\n"));
    PlayerHost::Settings fromRoot;
    PlayerHost::ReadConfigFile(root.Path() + "/", folders, fromRoot);
    // The player folder's file still says 1, so 3 can only come from the root's file being tried
    // first.
    EXPECT_EQ(fromRoot.iFullWidth, 3u);
    PlayerHost::Settings fromDocuments;
    const std::string none = "/nonexistent/";
    EXPECT_TRUE(PlayerHost::ReadConfigFile(none, {none, folders.sDocuments, none}, fromDocuments));
    EXPECT_EQ(fromDocuments.iFullHeight, 2u);
    PlayerHost::Settings unread;
    // Finding no file is reported by false, and the settings keep their defaults.
    EXPECT_FALSE(PlayerHost::ReadConfigFile(none, {none, none, none}, unread));
    EXPECT_EQ(Describe(unread), kDefaults);
}

TEST(PlayerHost, RootFolderAndUserFolders) {
    // The program's name is cut off after the last slash and "../Resources/" is put in its place,
    // without resolving the "..". A path with no slash gives a folder relative to the current one,
    // and an empty path gives no folder.
    EXPECT_EQ(PlayerHost::GetRootFolder("/opt/veltane/bin/vyrplayer"), "/opt/veltane/bin/../Resources/");
    EXPECT_EQ(PlayerHost::GetRootFolder("vyrplayer"), "../Resources/");
    EXPECT_EQ(PlayerHost::GetRootFolder(""), "");

    PlayerFolders home;
    // Unset first, so that a value in the session running the tests cannot decide the result.
    ScopedEnvironment dataHome("XDG_DATA_HOME", nullptr);
    PlayerHost::Folders folders = PlayerHost::GetUserFolders();
    EXPECT_EQ(folders.sPlayer, home.PlayerFolder());
    // The player folder has to lie directly in the engine's own work directory. The same equality
    // is checked again after each change of the environment, since both sides must follow it
    // together.
    EXPECT_EQ(folders.sPlayer, std::string(SystemInfo::GetWorkDirectory().CStr()) + "Player/");
    EXPECT_EQ(folders.sWork, SystemInfo::GetWorkDirectory().CStr());
    EXPECT_EQ(folders.sDocuments, home.oFolder.Path() + "/Documents/Tallorand/");
    {
        ScopedEnvironment absolute("XDG_DATA_HOME", "/data/me");
        EXPECT_EQ(PlayerHost::GetUserFolders().sPlayer, "/data/me/Tallorand/Player/");
        EXPECT_EQ(PlayerHost::GetUserFolders().sPlayer, std::string(SystemInfo::GetWorkDirectory().CStr()) + "Player/");
    }
    // Without HOME both take the account's home folder, never the current folder.
    ScopedEnvironment noHome("HOME", nullptr);
    EXPECT_EQ(PlayerHost::GetUserFolders().sPlayer, std::string(SystemInfo::GetWorkDirectory().CStr()) + "Player/");
    // The line above would also hold if both sides were the same relative path, so the leading
    // slash is checked on its own.
    EXPECT_EQ(PlayerHost::GetUserFolders().sPlayer[0], '/');
}

TEST(PlayerHost, FindCustomZVKTakesTheFirstOtherPackInByteOrder) {
    struct Case {
        std::vector<const char*> aNames;
        const char* pExpected;
    };
    // The extension matches in either case but only at the very end and with a name before it, so
    // "a.zvk.txt" and a bare ".zvk" do not count. The player's own startup and options packs are
    // passed over. Byte order puts 'Z' (0x5A) before 'a' (0x61), which is why "Zed.zvk" beats
    // "apple.zvk".
    const Case cases[] = {
        {{"b.zvk", "a.ZVK", "VyrStartup.zvk"}, "a.ZVK"},
        {{"VyrStartup.zvk", "VyrOptions.zvk", ".zvk", "zvk", "x.zvkk"}, ""},
        {{"Zed.zvk", "apple.zvk"}, "Zed.zvk"},  // byte order: capitals first
        {{"a.zvk.txt", "m.Zvk"}, "m.Zvk"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        // The files are created in the listed order, so a case such as "b.zvk" before "a.ZVK"
        // shows that the order of creation does not matter.
        for (const char* name : c.aNames) ASSERT_TRUE(WriteFile(folder.Path() + "/" + name, "x"));
        // The result is the bare file name, without the folder it was found in.
        EXPECT_EQ(PlayerHost::FindCustomZVK(folder.Path() + "/"), c.pExpected);
    }
    // A folder that cannot be read gives the same empty answer as one without a pack.
    EXPECT_EQ(PlayerHost::FindCustomZVK("/nonexistent/folder/"), "");
}

// A program folder with its resources, and the per-user folders, all under one temporary folder.
class PlayerHostPacks : public ::testing::Test {
protected:
    void SetUp() override {
        sResources = oFolder.Path() + "/Resources/";
        sGames = oFolder.Path() + "/games/";
        oFolders = {oFolder.Path() + "/player/", oFolder.Path() + "/documents/", oFolder.Path() + "/work/"};
        // The documents folder is named in oFolders but not created. mkdir makes one level at a
        // time, which is enough because each of these lies directly in the temporary folder.
        for (const std::string& dir : {sResources, sGames, oFolders.sPlayer, oFolders.sWork}) mkdir(dir.c_str(), 0755);
    }
    // A failed ASSERT leaves only this function: the failure is recorded, but the test that called
    // Put runs on.
    void Put(const std::string& path) { ASSERT_TRUE(WriteFile(path, "pack")); }
    // Takes the words the way a start of the program does, through ParseOptions and then
    // ResolvePacks, but without a configuration file. The words are plain pointers, so a string
    // behind one has to outlive the call; the tests keep theirs in named variables.
    PlayerHost::Launch Resolve(std::vector<const char*> words) {
        PlayerHost::Settings settings;
        PlayerHost::ParseOptions(int(words.size()), words.data(), settings);
        return PlayerHost::ResolvePacks(settings, sResources, oFolders);
    }

    TempFolder oFolder;
    std::string sResources;
    std::string sGames;
    PlayerHost::Folders oFolders;
};

TEST_F(PlayerHostPacks, APackFileMakesItsFolderTheRoot) {
    Put(sGames + "demo.zvk");
    Put(sGames + "VyrStartup.zvk");
    Put(sGames + "demo.xml");
    const std::string pack = sGames + "demo.zvk";
    PlayerHost::Launch launch = Resolve({pack.c_str()});
    EXPECT_EQ(launch.iExitStatus, -1);
    EXPECT_EQ(launch.sRoot, sGames);
    EXPECT_EQ(launch.sLoadingURI, "file://" + sGames + "VyrStartup.zvk");
    EXPECT_EQ(launch.sDataURI, "file://" + pack);
    // The configuration is the pack's path with .xml in place of .zvk, and it is set only because
    // demo.xml exists: without such a file the URI stays empty, as the next test shows.
    EXPECT_EQ(launch.sConfigURI, "file://" + sGames + "demo.xml");
    EXPECT_EQ(launch.sOutput, "root : " + sGames + "\nLoading Pack : file://" + sGames +
                                  "VyrStartup.zvk\nData Pack : file://" + pack + "\n");

    // A configuration given on the command line goes on unchanged, whatever it holds.
    launch = Resolve({"-c", "not even a URI", pack.c_str()});
    EXPECT_EQ(launch.sConfigURI, "not even a URI");
}

TEST_F(PlayerHostPacks, PacksAreSearchedBesideTheProgramAndInThePlayerFolder) {
    Put(sResources + "demo.zvk");
    Put(oFolders.sPlayer + "VyrStartup.zvk");
    PlayerHost::Launch launch = Resolve({"demo.zvk"});
    EXPECT_EQ(launch.sRoot, sResources);
    // The loading pack is looked for in the root first and in the player folder second. Here only
    // the second has one, so the root and the loading pack come from different folders.
    EXPECT_EQ(launch.sLoadingURI, "file://" + oFolders.sPlayer + "VyrStartup.zvk");
    EXPECT_EQ(launch.sDataURI, "file://" + sResources + "demo.zvk");
    EXPECT_EQ(launch.sConfigURI, "");

    // A URL goes on as it is; its configuration would be looked for beside the root.
    launch = Resolve({"http://host/games/demo.zvk"});
    EXPECT_EQ(launch.sDataURI, "http://host/games/demo.zvk");

    // Without a pack on the command line, the first custom pack beside the program is taken.
    Put(sResources + "VyrStartup.zvk");
    Put(sResources + "custom.xml");
    Put(sResources + "custom.zvk");
    launch = Resolve({"-w", "800"});
    // demo.zvk from above is still in this folder, and custom.zvk is taken because 'c' sorts
    // before 'd'.
    EXPECT_EQ(launch.sDataURI, "file://" + sResources + "custom.zvk");
    // Both folders hold a loading pack by now, so this also shows that the root's one is
    // preferred.
    EXPECT_EQ(launch.sLoadingURI, "file://" + sResources + "VyrStartup.zvk");
    EXPECT_EQ(launch.sConfigURI, "file://" + sResources + "custom.xml");
    EXPECT_EQ(launch.iMode, PlayerHost::kModePlayer);
}

TEST_F(PlayerHostPacks, MissingPacksEndTheProgram) {
    // No loading pack: status 1, and one line that says where it was looked for.
    Put(sGames + "demo.zvk");
    const std::string pack = sGames + "demo.zvk";
    PlayerHost::Launch launch = Resolve({pack.c_str()});
    EXPECT_EQ(launch.iExitStatus, 1);
    EXPECT_EQ(launch.sOutput, "");
    EXPECT_EQ(launch.sError, "vyrplayer: cannot find the loading pack VyrStartup.zvk in '" + sGames + "' or in '" +
                                 oFolders.sPlayer + "'\n");

    // No pack and no options pack.
    launch = Resolve({});
    EXPECT_EQ(launch.iExitStatus, 1);
    EXPECT_EQ(launch.sOutput, "cant find data Pack\n");
    launch = Resolve({"--about"});
    EXPECT_EQ(launch.iExitStatus, 1);

    // No pack but an options pack: the options panel.
    Put(oFolders.sPlayer + "VyrOptions.zvk");
    launch = Resolve({});
    // There is still no VyrStartup.zvk in any of the folders, so a panel can open without the
    // loading pack that a game needs.
    EXPECT_EQ(launch.iExitStatus, -1);
    EXPECT_EQ(launch.iMode, PlayerHost::kModeOptions);
    EXPECT_EQ(launch.sDataURI, "file://" + oFolders.sPlayer + "VyrOptions.zvk");
    EXPECT_EQ(launch.sOutput, "Option Panel mode\n");
    // A panel asked for by name opens as asked, not as the options panel a missing pack falls back to.
    launch = Resolve({"--about"});
    EXPECT_EQ(launch.iMode, PlayerHost::kModeAbout);
    EXPECT_EQ(launch.sDataURI, "file://" + oFolders.sPlayer + "VyrOptions.zvk");
    EXPECT_EQ(launch.sOutput, "");
    launch = Resolve({"-o"});
    EXPECT_EQ(launch.iMode, PlayerHost::kModeOptions);
    // The mode is the same as in the fallback above; only the missing "Option Panel mode" line
    // tells a panel that was asked for from one opened for lack of a pack.
    EXPECT_EQ(launch.sOutput, "");
}

TEST_F(PlayerHostPacks, ADataPackThatCannotBeReadEndsTheProgramWithItsLine) {
    // With the loading pack in place, a failure below can only come from the data pack.
    Put(oFolders.sPlayer + "VyrStartup.zvk");
    const std::string missing = sGames + "missing.zvk";
    const std::string folder = sGames + "folder.zvk";
    const std::string fifo = sGames + "fifo.zvk";
    const std::string locked = sGames + "locked.zvk";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Opening a FIFO for reading normally waits until a writer appears, so a check that simply
    // opened the pack would hang the test on this case instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Put(locked);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    const std::string fileURI = "file://" + missing;
    const std::string notRegular = "not a regular file";
    struct Case {
        std::vector<const char*> aWords;
        std::string sNamed;
        // A std::string, because strerror may reuse its buffer on the next call and the table
        // holds several of its texts.
        std::string sReason;
        bool bHolds;
    };
    const Case cases[] = {
        {{missing.c_str()}, missing, strerror(ENOENT), true},
        {{fileURI.c_str()}, missing, strerror(ENOENT), true},
        // A value forgotten at the end: its option is read as the pack.
        {{"-w", "800", "-h"}, "-h", strerror(ENOENT), true},
        {{"-f", "0", "Missing.zvk"}, "Missing.zvk", strerror(ENOENT), true},
        // The cache fetches only what begins with its schemes, byte for byte: anything else is a local file.
        {{"HTTP://host/demo.zvk"}, "HTTP://host/demo.zvk", strerror(ENOENT), true},
        {{folder.c_str()}, folder, strerror(EISDIR), true},
        {{fifo.c_str()}, fifo, notRegular, true},
        // The super-user reads any file.
        {{locked.c_str()}, locked, strerror(EACCES), geteuid() != 0},
    };
    for (const Case& c : cases) {
        if (!c.bHolds) continue;
        const PlayerHost::Launch launch = Resolve(c.aWords);
        EXPECT_EQ(launch.iExitStatus, PlayerHost::kExitFailure) << c.sNamed;
        EXPECT_EQ(launch.sError, "vyrplayer: cannot open the data pack '" + c.sNamed + "': " + c.sReason + "\n");
        // The lines about the root and the packs must not be printed for a start that fails, so
        // the pack has to be checked before they are handed out.
        EXPECT_EQ(launch.sOutput, "") << c.sNamed;
    }

    // What the cache would find goes on: a download, a name below the root or the work folder.
    Put(sResources + "beside.zvk");
    Put(oFolders.sWork + "kept.zvk");
    // A name found below the root becomes a full file URI, while one that exists only in the work
    // folder is passed on bare.
    const struct {
        const char* pPack;
        std::string sDataURI;
    } found[] = {
        {"http://host/demo.zvk", "http://host/demo.zvk"},
        {"ftp://host/demo.zvk", "ftp://host/demo.zvk"},
        {"beside.zvk", "file://" + sResources + "beside.zvk"},
        {"kept.zvk", "kept.zvk"},
    };
    for (const auto& f : found) {
        const PlayerHost::Launch launch = Resolve({f.pPack});
        EXPECT_EQ(launch.iExitStatus, -1) << f.pPack << ": " << launch.sError;
        EXPECT_EQ(launch.sDataURI, f.sDataURI) << f.pPack;
    }
}

TEST(PlayerHost, ErrorsOfTheApplicationOrItsGraphicsEndWithAFailure) {
    // 112 and 115 are there to fix the borders: the fatal categories are 113 and 114 and not a
    // wider range around them.
    const struct {
        int iCategory;
        bool bFatal;
    } cases[] = {{113, true}, {114, true}, {0, false}, {102, false}, {110, false}, {112, false}, {115, false},
                 {116, false}};
    for (const auto& c : cases) EXPECT_EQ(PlayerHost::IsFatalErrorCategory(c.iCategory), c.bFatal) << c.iCategory;
    // Status 0 needs the first argument true and the second false. The other results are 2, which
    // a caller can tell from the 1 of a missing loading pack.
    EXPECT_EQ(PlayerHost::GetExitStatus(true, false), 0);
    EXPECT_EQ(PlayerHost::GetExitStatus(true, true), 2);
    EXPECT_EQ(PlayerHost::GetExitStatus(false, false), 2);
}

TEST(PlayerHost, WindowGeometry) {
    struct Case {
        int32_t iAvailableWidth, iAvailableHeight;
        uint32_t iWidth, iHeight;
        PlayerHost::Rect oExpected;
    };
    // The window is centred by halving what is left over: (1024 - 640) / 2 = 192 on the left, and
    // 192 + 640 = 832 on the right. When either size is 0, both are replaced: 1023 wide gives a
    // left edge of 1023 / 4 = 255 and a width of 1023 / 2 = 511, so the right edge is 766. The
    // limit of 2^20 keeps huge unsigned sizes within signed arithmetic: (1024 - 1048576) / 2 =
    // -523776.
    const Case cases[] = {
        {1024, 768, 640, 480, {192, 144, 832, 624}},  // centred
        {1025, 769, 640, 480, {192, 144, 832, 624}},  // halves truncate
        {1024, 768, 0, 480, {256, 192, 768, 576}},    // no width: half the area at a quarter
        {1024, 768, 640, 0, {256, 192, 768, 576}},
        {1023, 767, 0, 0, {255, 191, 766, 574}},
        {800, 600, 1000, 700, {-100, -50, 900, 650}},  // larger than the area: measured from 0, not clamped
        {1024, 768, 0x80000000u, 0xFFFFFFFFu, {-523776, -523904, 524800, 524672}},  // held to 2^20 a side
    };
    for (const Case& c : cases) {
        const PlayerHost::Rect r = PlayerHost::ComputeWindowRect(c.iAvailableWidth, c.iAvailableHeight, c.iWidth, c.iHeight);
        // Compared as vectors so that a mismatch prints the four edges of both rectangles.
        EXPECT_EQ(std::vector<int32_t>({r.iLeft, r.iTop, r.iRight, r.iBottom}),
                  std::vector<int32_t>({c.oExpected.iLeft, c.oExpected.iTop, c.oExpected.iRight, c.oExpected.iBottom}))
            << c.iAvailableWidth << "x" << c.iAvailableHeight << " " << c.iWidth << "x" << c.iHeight;
    }
}

}  // namespace

namespace {

// The monotonic clock does not jump when the system time is set. The nanosecond part may be
// negative and still adds up: from 1.9 s to 2.1 s is 1000 - 800 = 200 ms.
double MillisecondsSince(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - start.tv_sec) * 1e3 + double(now.tv_nsec - start.tv_nsec) / 1e6;
}

TEST(PlayerHost, TicksComeAtMostOncePerMillisecondEvenAfterAStall) {
    const int kTicks = 20;
    timespec next, start;
    PlayerHost::StartTicks(next);
    // Read after StartTicks, so part of the first interval may already be over. That is why twenty
    // ticks are only required to take nineteen milliseconds.
    clock_gettime(CLOCK_MONOTONIC, &start);
    // The same timespec goes through every call, because it carries the time the next tick is due.
    for (int i = 0; i < kTicks; ++i) PlayerHost::WaitForNextTick(next, nullptr);
    EXPECT_GE(MillisecondsSince(start), kTicks - 1);

    // A frame that took 10 ticks is not followed by a burst of the ticks it missed.
    usleep(10000);
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int i = 0; i < 3; ++i) PlayerHost::WaitForNextTick(next, nullptr);
    // The first of the three ticks is overdue and may return at once, but the other two must each
    // wait a millisecond. Catching up on the missed ticks would bring all three back almost
    // immediately. Only a lower bound is checked, since a busy machine can make the waits longer.
    EXPECT_GE(MillisecondsSince(start), 2.0);
}

}  // namespace
