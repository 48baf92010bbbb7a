#pragma once

// The test framework first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Support/GL/PNGWriter.h"

// The demo as a new user sees it: the player started through the same script as `make run`, on the display the
// test runs on (an Xvfb screen of 1024 x 768 at 24 bits), read back from the root window and driven through the
// X test extension, as a person at the keyboard would drive it.
namespace DemoTest {

using Clock = std::chrono::steady_clock;

// Where the tree, the build and the failure pictures are.
const std::string kSourceFolder = VELTANE_SOURCE_DIR;
const std::string kBuildFolder = VELTANE_BUILD_DIR;
const std::string kFailureFolder = VELTANE_DEMO_FAILURE_DIR;
// Where the tour's screenshots go, beside the test's log.
const std::string kShotFolder = VELTANE_DEMO_SHOT_DIR;
const std::string kScript = kSourceFolder + "/scripts/demo.sh";
// Runs a command on an Xvfb of its own and gives the command's status; kDisplayFailed, with a line of its own on
// standard error, when the display failed (it did not start, or ended during the run).
const std::string kOnDisplayScript = kSourceFolder + "/tests/Support/run-on-display.sh";
const int kDisplayFailed = 125;
const char kDisplayFailureLine[] = "run-on-display: ";

// Whether a run through the display script ended by the display's failure rather than the command's own status 125:
// the script then says so on a line of its own.
inline bool DisplayFailed(int status, const std::string& standardError) {
    if (status != kDisplayFailed) return false;
    const std::string line = std::string("\n") + kDisplayFailureLine;
    return standardError.rfind(kDisplayFailureLine, 0) == 0 || standardError.find(line) != std::string::npos;
}

const int kScreenWidth = 1024;
const int kScreenHeight = 768;
// The window `make run` asks for, centred on the screen.
const int kWindowWidth = 800;
const int kWindowHeight = 600;
const int kWindowX = (kScreenWidth - kWindowWidth) / 2;
const int kWindowY = (kScreenHeight - kWindowHeight) / 2;

// How long the demo may take to draw its first frame of "Demo": a bound that only catches a hang. On two busy
// processors a player drawing in software, or built with a sanitizer, takes 5 to 15 s to get there.
const std::chrono::seconds kDrawLimit(60);
const std::chrono::milliseconds kPoll(50);

// An RGB colour read back from the screen.
struct RGB {
    int r, g, b;
};
inline bool Near(const RGB& a, const RGB& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
inline std::string ToText(const RGB& c) {
    char text[32];
    std::snprintf(text, sizeof(text), "(%d, %d, %d)", c.r, c.g, c.b);
    return text;
}
inline void PrintTo(const RGB& c, std::ostream* out) { *out << ToText(c); }

// The sky box's colour as the player shows it (the demo writer's sky texture at the scene's sky colour), and the
// root window's own black.
const RGB kSkyColor = {0x7C, 0xA3, 0xCA};
const RGB kRootBlack = {0, 0, 0};
const int kExactTolerance = 2;

// The whole screen, read from the root window.
class Screenshot {
public:
    // Reads the root window of the display; empty when it cannot.
    explicit Screenshot(Display* display) {
        if (!display) return;
        XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, kScreenWidth, kScreenHeight, AllPlanes,
                                  ZPixmap);
        if (!image) return;
        aPixels.resize(size_t(kScreenWidth) * kScreenHeight);
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                aPixels[size_t(y) * kScreenWidth + x] = {int((pixel & image->red_mask) >> 16),
                                                        int((pixel & image->green_mask) >> 8),
                                                        int(pixel & image->blue_mask)};
            }
        XDestroyImage(image);
    }
    bool IsEmpty() const { return aPixels.empty(); }
    RGB At(int x, int y) const { return aPixels[size_t(y) * kScreenWidth + x]; }
    // Writes the picture as a PNG for a person to look at, with the failure pictures; returns the path.
    std::string Save(const std::string& name) const { return SaveTo(kFailureFolder, name); }
    // Writes the picture as "<folder>/<name>.png"; returns the path.
    std::string SaveTo(const std::string& folder, const std::string& name) const {
        std::vector<unsigned char> rgba;
        rgba.reserve(aPixels.size() * 4);
        for (const RGB& c : aPixels) {
            rgba.push_back(static_cast<unsigned char>(c.r));
            rgba.push_back(static_cast<unsigned char>(c.g));
            rgba.push_back(static_cast<unsigned char>(c.b));
            rgba.push_back(255);
        }
        std::system(("mkdir -p '" + folder + "'").c_str());
        const std::string path = folder + "/" + name + ".png";
        Veltane::Testing::PNGWriter::WriteRGBA(path.c_str(), kScreenWidth, kScreenHeight, rgba.data());
        return path;
    }

private:
    std::vector<RGB> aPixels;
};

// Reads a whole file; empty when it is missing.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits a text into its lines.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs a shell command with the fixture's environment; returns its exit status, or -1.
inline int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a shell command; its standard output.
inline std::string CommandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        for (size_t read; (read = fread(chunk, 1, sizeof(chunk), pipe)) > 0;) output.append(chunk, read);
        pclose(pipe);
    }
    return output;
}

// What every thread of a process and of its children is doing, for a stop that hangs: each thread's kernel wait,
// and the debugger's backtraces when one is installed.
inline std::string ThreadReport(pid_t pid) {
    return CommandOutput("tree() { echo $1; for c in $(cat /proc/$1/task/*/children 2>/dev/null); do tree $c; done; };"
                         "for p in $(tree " + std::to_string(pid) + "); do"
                         "  echo \"process $p ($(cat /proc/$p/comm 2>/dev/null)):\";"
                         "  for t in /proc/$p/task/*; do"
                         "    echo \"  thread $(cat $t/comm 2>/dev/null) waits in $(cat $t/wchan 2>/dev/null)\";"
                         "  done;"
                         "  command -v gdb >/dev/null && timeout 120 gdb -p $p -batch -nx -ex 'thread apply all bt 25'"
                         "    2>/dev/null | grep -E '^(Thread |#)' | head -n 600;"
                         "done");
}

// Pointer and keyboard through the X test extension, as a person would use them.
inline bool Xdotool(const std::string& arguments) { return RunCommand("xdotool " + arguments) == 0; }

// A temporary folder that holds the player's every per-user folder, removed at the end.
class UserFolders {
public:
    UserFolders() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vyrdemo-test.XXXXXX";
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        if (mkdtemp(path.data())) sPath = path.data();
    }
    ~UserFolders() {
        if (!sPath.empty()) RunCommand("rm -rf '" + sPath + "'");
    }
    UserFolders(const UserFolders&) = delete;
    UserFolders& operator=(const UserFolders&) = delete;

    const std::string& Path() const { return sPath; }
    std::string Home() const { return sPath + "/home"; }
    std::string Data() const { return sPath + "/data"; }
    std::string Config() const { return sPath + "/config"; }
    // The player's log file.
    std::string LogFile() const { return Data() + "/Tallorand/Player/VyrLog.txt"; }
    std::string StandardError() const { return sPath + "/stderr"; }

private:
    std::string sPath;
};

// How long a stop after SIGTERM may take before the test calls it a hang. How fast the player stops is no test's
// business: on a busy machine the system alone takes seconds to take a process's memory down once it has exited.
const std::chrono::milliseconds kStopHangLimit(120000);

// The demo's player process, started with `scripts/demo.sh play` (which becomes the player itself) in a
// current folder of its own, with temporary user folders, its standard error kept in a file.
class DemoPlayer {
public:
    // `extraEnvironment` holds "NAME=value" words set for the player; `packFolder` empty plays the built packs;
    // `serverArguments` non-empty runs the player on an Xvfb of its own started with those arguments.
    DemoPlayer(const UserFolders& folders, const std::vector<std::string>& extraEnvironment = {},
               const std::string& packFolder = "", const std::string& serverArguments = "")
        : oFolders(folders) {
        for (const std::string& folder : {folders.Home(), folders.Data(), folders.Config(), folders.Path() + "/cwd"})
            RunCommand("mkdir -p '" + folder + "'");
        std::vector<std::string> words;
        bOnOwnDisplay = !serverArguments.empty();
        if (bOnOwnDisplay) {
            words = {"bash", kOnDisplayScript, "-s", serverArguments};
        }
        words.insert(words.end(), {"bash", kScript, "play", kBuildFolder});
        if (!packFolder.empty()) words.push_back(packFolder);
        pid_t pid = fork();
        if (pid == 0) {
            setenv("HOME", folders.Home().c_str(), 1);
            setenv("XDG_DATA_HOME", folders.Data().c_str(), 1);
            setenv("XDG_CONFIG_HOME", folders.Config().c_str(), 1);
            for (const std::string& word : extraEnvironment) putenv(strdup(word.c_str()));
            if (chdir((folders.Path() + "/cwd").c_str()) != 0) _exit(127);
            const int err = open(folders.StandardError().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int out = open("/dev/null", O_WRONLY);
            if (err < 0 || out < 0) _exit(127);
            dup2(err, 2);
            dup2(out, 1);
            std::vector<char*> argv;
            for (std::string& word : words) argv.push_back(&word[0]);
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        iPid = pid;
    }
    ~DemoPlayer() {
        // A player on a display of its own is stopped through the script that runs it, which ends the display too.
        if (bOnOwnDisplay && iPid > 0) kill(iPid, SIGTERM);
        if (bOnOwnDisplay && WaitForExit(2 * kStopHangLimit) >= 0) return;
        if (iPid > 0) {
            kill(iPid, SIGKILL);
            waitpid(iPid, nullptr, 0);
        }
    }
    DemoPlayer(const DemoPlayer&) = delete;
    DemoPlayer& operator=(const DemoPlayer&) = delete;

    // Whether the process still runs.
    bool IsRunning() {
        if (iPid <= 0) return false;
        int status = 0;
        if (waitpid(iPid, &status, WNOHANG) == iPid) {
            iStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            iPid = -1;
            return false;
        }
        return true;
    }
    // Waits up to `limit` for the process to end; its exit status (128 + signal for a signal), or -1 if it runs.
    int WaitForExit(std::chrono::milliseconds limit) {
        const Clock::time_point end = Clock::now() + limit;
        while (IsRunning() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return IsRunning() ? -1 : iStatus;
    }
    // Sends SIGTERM and waits up to `limit`; the exit status and, in `took`, the time it took.
    int Terminate(std::chrono::milliseconds limit, std::chrono::milliseconds& took) {
        const Clock::time_point start = Clock::now();
        if (iPid > 0) kill(iPid, SIGTERM);
        const int status = WaitForExit(limit);
        took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (status < 0 && iPid > 0) sHangReport = "where it hangs:\n" + ThreadReport(iPid);
        return status;
    }
    // The player's standard error so far.
    std::string StandardError() const { return ReadText(oFolders.StandardError()); }
    // Where the player was when a stop took longer than its bound; empty otherwise.
    const std::string& HangReport() const { return sHangReport; }

private:
    const UserFolders& oFolders;
    pid_t iPid = -1;
    int iStatus = -1;
    bool bOnOwnDisplay = false;
    std::string sHangReport;
};

// Lines a sanitizer prints when it finds a fault: none may appear, even on a failure path.
inline bool HasSanitizerReport(const std::string& text) {
    return text.find("Sanitizer") != std::string::npos || text.find("runtime error:") != std::string::npos;
}


}  // namespace DemoTest
