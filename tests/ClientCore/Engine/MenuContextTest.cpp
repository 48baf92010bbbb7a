#include "ClientCore/Engine/MenuContext.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"

using namespace Veltane::ClientCore;
using namespace EngineTest;
using Veltane::EngineCore::Kernel;

namespace MenuContextTest {

// What a pop-up was shown, and the item it answers with.
struct RecordingPopUp {
    struct Shown {
        std::vector<u32> ids;
        std::vector<std::string> labels;
        std::vector<bool> checks;
        void* window;
    };
    std::vector<Shown> shown;
    u32 iAnswer = 0;

    static u32 PopUp(const MenuContext::Item* items, u32 count, void* window, void* user) {
        RecordingPopUp* self = static_cast<RecordingPopUp*>(user);
        Shown record;
        for (u32 i = 0; i < count; ++i) {
            record.ids.push_back(items[i].iCommandID);
            record.labels.push_back(items[i].pLabel);
            record.checks.push_back(items[i].bChecked);
        }
        record.window = window;
        self->shown.push_back(record);
        return self->iAnswer;
    }
    void InstallIn(MenuContext& menu) { menu.SetPopUpFunction(&PopUp, this); }
};

// Lists the names in a folder.
bool ListFolder(const char* folder, std::vector<std::string>& names) {
    DIR* dir = opendir(folder);
    if (!dir) return false;
    while (const dirent* entry = readdir(dir)) names.push_back(entry->d_name);
    closedir(dir);
    return true;
}

std::string Hex(const String& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (u32 i = 0; i < text.GetLength(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (!out.empty()) out += ' ';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// The menu of an engine that was never started: enough for its labels.
TEST(MenuContext, LabelsComeFromTheDecodedReplacementText) {
    const std::string longText = std::string(4999, 'a') + "|";
    const struct {
        std::string text;
        std::vector<std::string> labels;  // UTF-8, as the box shows them
    } cases[] = {
        {"A|B|C|", {"A", "B", "C"}},
        {"A|B|", {"A", "B", "Options..."}},
        {"|x|y|z|", {"|x", "y", "z"}},                      // the first search starts at index 1
        {"A|B", {"A", "Mute", "A"}},                         // a missing "|" restarts at index 1
        {"", {"FullScreen", "Mute", "Options..."}},
        {"no separator", {"FullScreen", "Mute", "Options..."}},
        {"|", {"FullScreen", "Mute", "Options..."}},
        {"A|B|C|D|", {"A", "B", "C"}},                       // text after the third "|" is not used
        {"A||C|", {"A", "|C", "Options..."}},                // the next search starts two past the last "|"
        {"&Eacute;t&eacute;|M|O|", {"\xC3\x89t\xC3\xA9", "M", "O"}},
        {"&euro;\x81|\x9F|x|", {"\xE2\x82\xAC\xEF\xBF\xBD", "\xC5\xB8", "x"}},  // unassigned 0x81: U+FFFD
        {"abc|", {"abc", "Mute", "abc"}},                    // the next search would start past the end
        {longText, {std::string(4999, 'a'), "Mute", std::string(4999, 'a')}},
    };
    for (const auto& c : cases) {
        ClientEngine engine;
        engine.SetContextMenuLocalization(String(c.text.c_str()));
        MenuContext menu;
        RecordingPopUp popUp;
        popUp.InstallIn(menu);
        menu.InitControls(&engine);
        menu.ShowMenuContext(nullptr);
        ASSERT_EQ(popUp.shown.size(), 1u) << c.text.substr(0, 40);
        EXPECT_EQ(popUp.shown[0].labels, c.labels) << c.text.substr(0, 40);
    }

    // The parser itself works on the decoded Windows Latin-1 bytes.
    String labels[MenuContext::kItemCount] = {"1", "2", "3"};
    String decoded("&Eacute;t&eacute;|M|O|");
    decoded.HTMLDecode();
    MenuContext::ParseLabels(decoded, labels);
    EXPECT_EQ(Hex(labels[0]), "C9 74 E9");
}

TEST(MenuContext, ItemsAreBuiltOnceAndOnlyWithAnEngine) {
    MenuContext menu;
    RecordingPopUp popUp;
    popUp.InstallIn(menu);
    menu.ShowMenuContext(nullptr);
    EXPECT_TRUE(popUp.shown.empty()) << "nothing is shown without an engine";
    EXPECT_FALSE(menu.IsBuilt());

    ClientEngine engine;
    engine.SetContextMenuLocalization(String("A|B|C|"));
    menu.InitControls(&engine);
    int window = 0;
    menu.ShowMenuContext(&window);
    engine.SetContextMenuLocalization(String("X|Y|Z|"));
    menu.ShowMenuContext(&window);
    ASSERT_EQ(popUp.shown.size(), 2u);
    EXPECT_EQ(popUp.shown[1].ids, (std::vector<u32>{101, 102, 103}));
    EXPECT_EQ(popUp.shown[1].labels, (std::vector<std::string>{"A", "B", "C"})) << "a later text changes nothing";
    EXPECT_EQ(popUp.shown[1].window, &window);
    EXPECT_EQ(menu.GetLabel(1), String("A"));
    EXPECT_TRUE(menu.GetLabel(0).IsEmpty());
    EXPECT_TRUE(menu.GetLabel(4).IsEmpty());
}

// A started engine (no display): its options and its sound device.
class MenuContextItems : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 0);
        ASSERT_TRUE(oEngine.Init());
        pMenu = oEngine.GetMenuContext();
        ASSERT_NE(pMenu, nullptr);
        oPopUp.InstallIn(*pMenu);
        pOptions = oEngine.GetOptionsManager();
    }
    // Shows the menu answering with `item`; returns whether item 2 was checked.
    bool Choose(u32 item) {
        oPopUp.iAnswer = item;
        pMenu->ShowMenuContext(nullptr);
        return !oPopUp.shown.empty() && oPopUp.shown.back().checks == std::vector<bool>{false, true, false};
    }

    PlayerFolders oFolders;
    ClientEngine oEngine;
    MenuContext* pMenu = nullptr;
    OptionsManager* pOptions = nullptr;
    RecordingPopUp oPopUp;
};

TEST_F(MenuContextItems, MuteNegatesBothLevelsAndTheCheckFollowsTheSoundLevel) {
    Veltane::EngineCore::SNDDevice* sound = Kernel::GetInstance()->pSNDDevice;
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(sound->IsInitialized() || sound->Init());
    pOptions->SetSoundLevel(70);
    pOptions->SetMusicLevel(40);
    oEngine.ApplyAudioOptions();
    EXPECT_FALSE(Choose(2)) << "no check at 70";
    EXPECT_EQ(pOptions->GetSoundLevel(), -70);
    EXPECT_EQ(pOptions->GetMusicLevel(), -40);
    EXPECT_FLOAT_EQ(sound->GetMasterVolume(), 0.0f) << "the audio options were applied";
    EXPECT_TRUE(Choose(0)) << "checked after one use";
    EXPECT_TRUE(Choose(2));
    EXPECT_EQ(pOptions->GetSoundLevel(), 70) << "a second use restores";
    EXPECT_EQ(pOptions->GetMusicLevel(), 40);
    EXPECT_FLOAT_EQ(sound->GetMasterVolume(), 1.0f);

    // The check follows the sound level only.
    const struct {
        s32 sound, music;
        bool checked;
    } cases[] = {{0, 50, true}, {1, 0, false}, {-1, 80, true}, {100, -100, false}};
    for (const auto& c : cases) {
        pOptions->SetSoundLevel(c.sound);
        pOptions->SetMusicLevel(c.music);
        EXPECT_EQ(Choose(0), c.checked) << c.sound << " " << c.music;
    }
    pOptions->SetSoundLevel(0);
    pOptions->SetMusicLevel(0);
    Choose(2);
    EXPECT_EQ(pOptions->GetSoundLevel(), 0) << "0 stays 0";
}

TEST_F(MenuContextItems, NumbersOutsideTheMenuRunNothing) {
    pOptions->SetSoundLevel(70);
    pOptions->SetMusicLevel(40);
    pMenu->SetOptionsProgram(String((oFolders.oFolder.Path() + "/never-started").c_str()));
    LogRecorder warnings(LogRecorder::kWarnings);
    for (u32 item : {0u, 4u, 5u, 101u, 102u, 0xFFFFFFFFu}) {  // command IDs are not item numbers
        Choose(item);
        pMenu->OnMenuContextItem(item);
    }
    EXPECT_EQ(pOptions->GetSoundLevel(), 70);
    EXPECT_EQ(pOptions->GetMusicLevel(), 40);
    EXPECT_TRUE(LogRecorder::Lines().empty()) << "no start of the options panel was tried";
}

// Returns the states of this process's children (zombies included) whose command name is `name`.
std::vector<char> ChildrenNamed(const std::string& name) {
    std::vector<char> states;
    std::vector<std::string> entries;
    if (!ListFolder("/proc", entries)) return states;
    for (const std::string& entry : entries) {
        const std::string stat = ReadFile("/proc/" + entry + "/stat");
        // "pid (command) state ppid ...": the command may hold spaces and parentheses, so the last ")" ends it.
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
        const char state = stat[close + 2];
        const long parent = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (parent == long(getpid()) && stat.substr(open + 1, close - open - 1) == name) states.push_back(state);
    }
    return states;
}

// Tries of 10 ms at least: a bound of a minute that only catches a hang, since a busy machine may take seconds to
// start a shell.
const int kHangTries = 6000;

// Waits (a minute at most) for a file's text to end with `last`; returns the text.
std::string WaitForFile(const std::string& path, const std::string& last) {
    for (int tries = 0; tries < kHangTries; ++tries) {
        const std::string text = ReadFile(path);
        if (text.size() >= last.size() && text.compare(text.size() - last.size(), last.size(), last) == 0)
            return text;
        usleep(10000);
    }
    return ReadFile(path);
}

TEST_F(MenuContextItems, OptionsStartTheNamedProgramWithOnlyTheOptionsArgument) {
    // A folder name a shell would split and run: the program is started without one.
    const std::string folder = oFolders.oFolder.Path() + "/a b;touch shell-ran";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string program = folder + "/player";
    const std::string record = oFolders.oFolder.Path() + "/arguments";
    const std::string go = oFolders.oFolder.Path() + "/go";
    // The program records its arguments, then waits for the test: a caller that waited for it would hang here.
    ASSERT_TRUE(WriteFile(program,
                          "#!/bin/sh\n"
                          "{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } > '" + record + ".part'\n"
                          "mv '" + record + ".part' '" + record + "'\n"
                          "n=0; while [ ! -e '" + go + "' ] && [ $n -lt " + std::to_string(kHangTries) +
                              " ]; do sleep 0.01; n=$((n+1)); done\n"
                          "[ -e '" + go + "' ] && echo released >> '" + record + "'\n"));
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    pMenu->SetOptionsProgram(String(program.c_str()));
    pOptions->SetSoundLevel(70);

    Choose(3);
    EXPECT_EQ(WaitForFile(record, "\n"), "1\n[-o]\n");
    ASSERT_TRUE(WriteFile(go, ""));
    EXPECT_EQ(WaitForFile(record, "released\n"), "1\n[-o]\nreleased\n") << "the menu did not wait for the program";
    EXPECT_EQ(pOptions->GetSoundLevel(), 70);
    EXPECT_NE(access((oFolders.oFolder.Path() + "/shell-ran").c_str(), F_OK), 0);
    EXPECT_NE(access("shell-ran", F_OK), 0);

    // The ended program is reaped by the menu's next start of a panel (here one that fails).
    pMenu->SetOptionsProgram(String((oFolders.oFolder.Path() + "/missing").c_str()));
    bool reaped = false;
    for (int tries = 0; tries < kHangTries && !reaped; ++tries) {
        usleep(10000);
        LogRecorder quiet(LogRecorder::kWarnings);
        pMenu->OnMenuContextItem(3);
        reaped = ChildrenNamed("player").empty();
    }
    EXPECT_TRUE(reaped);
}

TEST_F(MenuContextItems, AMissingProgramLogsAWarningAndChangesNothing) {
    const std::string program = oFolders.oFolder.Path() + "/no-such-player";
    pMenu->SetOptionsProgram(String(program.c_str()));
    pOptions->SetSoundLevel(70);
    LogRecorder warnings(LogRecorder::kWarnings);
    Choose(3);
    ASSERT_EQ(LogRecorder::Texts().size(), 1u);
    EXPECT_NE(LogRecorder::Texts()[0].find("Could not start the options panel " + program), std::string::npos)
        << LogRecorder::Texts()[0];
    EXPECT_EQ(pOptions->GetSoundLevel(), 70);
    EXPECT_TRUE(ChildrenNamed("no-such-player").empty()) << "no child was left behind";
}

}  // namespace MenuContextTest
