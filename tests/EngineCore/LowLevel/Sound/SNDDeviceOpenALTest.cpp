#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Log.h"

using namespace Veltane::EngineCore;

// OpenAL reads its driver list and log settings once per process, so the
// cases that need other settings run in a fresh child process of their own.
namespace {

std::vector<std::string>& Messages() {
    static std::vector<std::string> lines;
    return lines;
}

std::vector<std::string>& Warnings() {
    static std::vector<std::string> lines;
    return lines;
}

void RecordMessage(int, const char* text) { Messages().push_back(text); }
void RecordWarning(int, const char* text) { Warnings().push_back(text); }

// Records the log's messages and warnings while it lives.
struct LogLines {
    LogLines() {
        Messages().clear();
        Warnings().clear();
        Log::SetMessageCallback(RecordMessage);
        Log::SetWarningCallback(RecordWarning);
    }
    ~LogLines() {
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
    }
};

// Sets an environment variable while it lives, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : sName(name) {
        const char* old = getenv(name);
        bHadValue = old != nullptr;
        if (old) sOld = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (bHadValue)
            setenv(sName.c_str(), sOld.c_str(), 1);
        else
            unsetenv(sName.c_str());
    }

private:
    std::string sName;
    std::string sOld;
    bool bHadValue;
};

// A temporary folder for the library's log file, removed with what it holds.
class TempFolder {
public:
    TempFolder() {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sndXXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) sPath = buffer.data();
    }
    ~TempFolder() {
        if (sPath.empty()) return;
        std::remove(File("openal.log").c_str());
        rmdir(sPath.c_str());
    }
    std::string File(const char* name) const { return sPath + "/" + name; }
    std::string sPath;
};

std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Tests run without a sound card: on the library's null driver unless told otherwise.
void UseNullDriverUnlessSet() { setenv("ALSOFT_DRIVERS", "null", 0); }

}  // namespace

TEST(SNDDeviceOpenALTest, TheNullDriverStartsWithItsLinesAnd64Sources) {
    UseNullDriverUnlessSet();
    LogLines log;
    SNDDevice device;
    ASSERT_TRUE(device.Init());
    EXPECT_TRUE(device.IsInitialized());
    EXPECT_EQ(device.oOpenAL.GetSourceCount(), 64u);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(device.GetCaps().aWords[i], 0u);
    const bool canCapture = device.GetCaps().aWords[5] == 1;

    std::vector<std::string> expected = {"--------------------------------------------", "SND Driver Vendor : ",
                                         "SND Driver : ", "SND Driver Version : ", "SND Output default specifier : "};
    if (canCapture) expected.push_back("SND Capture default specifier : ");
    expected.push_back("--------------------------------------------");
    ASSERT_EQ(Messages().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Messages()[i].compare(0, expected[i].size(), expected[i]), 0) << Messages()[i];
    EXPECT_TRUE(Warnings().empty());

    EXPECT_TRUE(device.Init()) << "again while initialised";
    EXPECT_EQ(Messages().size(), expected.size()) << "and nothing logged again";
    // An error of an earlier call, never read, does not keep the library from closing.
    alSourcei(0, AL_LOOPING, AL_TRUE);
    EXPECT_TRUE(device.Shutdown());
    EXPECT_FALSE(device.IsInitialized());
    EXPECT_EQ(device.oOpenAL.GetSourceCount(), 0u);
    ASSERT_TRUE(device.Init()) << "a later Init starts the library again";
    EXPECT_EQ(device.oOpenAL.GetSourceCount(), 64u);
}

TEST(SNDDeviceOpenALTest, ADriverListNamingNoDriverFailsWithOneLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopedEnv drivers("ALSOFT_DRIVERS", "nosuchdriver");
    EXPECT_EXIT(
        {
            LogLines log;
            SNDDevice device;
            const bool failed = !device.Init() && !device.IsInitialized();
            const bool oneLine = Warnings() == std::vector<std::string>{"OpenAL could not be initialized."};
            exit(failed && oneLine && Messages().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The library complains at exit about devices left open. A forked process
// starts the device, shuts it down or not, and exits; its log tells.
// Returns 0 when the log mentions a device left open exactly when it was.
int CheckDeviceLeftOpenAtExit(bool shutDown) {
    TempFolder folder;
    if (folder.sPath.empty()) return 2;
    const std::string logPath = folder.File("openal.log");
    setenv("ALSOFT_LOGFILE", logPath.c_str(), 1);
    fflush(nullptr);  // what the child inherits unwritten would be written twice
    const pid_t pid = fork();
    if (pid == 0) {
        SNDDevice* device = new SNDDevice;
        const bool started = device->Init();
        if (shutDown) device->Shutdown();
        exit(started ? 0 : 3);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 4;
    const bool leftOpen = ReadText(logPath).find("not closed") != std::string::npos;
    return leftOpen == !shutDown ? 0 : 1;
}

TEST(SNDDeviceOpenALTest, ShutdownLeavesNoDeviceOpenAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    UseNullDriverUnlessSet();
    EXPECT_EXIT(exit(CheckDeviceLeftOpenAtExit(false)), ::testing::ExitedWithCode(0), "")
        << "the check sees a device left open";
    EXPECT_EXIT(exit(CheckDeviceLeftOpenAtExit(true)), ::testing::ExitedWithCode(0), "");
}
