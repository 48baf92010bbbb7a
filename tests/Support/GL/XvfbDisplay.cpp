#include "Support/GL/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Veltane {
namespace Testing {

namespace {

// Xvfb writes its display number once it accepts connections. A bound that only catches a hang: a loaded machine
// may take many seconds to start a server.
const int kStartLimitSeconds = 120;
// How often a server that closed its pipe is looked at until it has ended.
const useconds_t kEndPollMicroseconds = 10000;
// How much of the end of the server's own words a failure quotes.
const off_t kQuotedLogBytes = 512;

pid_t gServer = -1;
bool gStarted = false;
std::string gFailure;

void StopServer() {
    if (gServer <= 0) return;
    kill(gServer, SIGTERM);
    waitpid(gServer, nullptr, 0);
    gServer = -1;
}

// Reads the display number Xvfb writes when it is ready; empty when it ends first or stays silent within the bound.
std::string ReadDisplayNumber(int fd, std::chrono::steady_clock::time_point limit) {
    std::string number;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::string();
        pollfd wait = {fd, POLLIN, 0};
        const int ready = poll(&wait, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::string();
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::string();
        if (c == '\n') return number;
        number += c;
    }
}

// The last words the server wrote, on one line.
std::string LastWords(int log) {
    const off_t end = lseek(log, 0, SEEK_END);
    if (end <= 0) return "(it wrote nothing)";
    const off_t from = end > kQuotedLogBytes ? end - kQuotedLogBytes : 0;
    std::string words(size_t(end - from), '\0');
    const ssize_t got = pread(log, &words[0], words.size(), from);
    words.resize(got > 0 ? size_t(got) : 0);
    for (char& c : words)
        if (c == '\n') c = ' ';
    return words;
}

// A file for the server's own words, gone from the folder at once: only the descriptors hold it.
int OpenServerLog() {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/xvfb-display-XXXXXX";
    const int log = mkostemp(&path[0], O_CLOEXEC);
    if (log >= 0) unlink(path.c_str());
    return log;
}

// Runs in the forked child: the server's output goes to the log, and it ends with the test program, whatever ends
// the program (a signal gives atexit no chance).
[[noreturn]] void ExecServer(int readyFd, int log, pid_t testProgram) {
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != testProgram) _exit(127);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    // The write end of the pipe is the one descriptor the server keeps across exec besides its output.
    fcntl(readyFd, F_SETFD, 0);
    const std::string fd = std::to_string(readyFd);
    const std::string screen =
        std::to_string(XvfbDisplay::kScreenWidth) + "x" + std::to_string(XvfbDisplay::kScreenHeight) + "x24";
    // -noreset: a server resets when its last client leaves and refuses connections while it does, which a test
    // opening a window just after another test closed its own could meet.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    const std::string why = std::string("Xvfb could not be run: ") + std::strerror(errno) + "\n";
    (void)!write(STDERR_FILENO, why.data(), why.size());
    _exit(127);
}

bool Launch() {
    const int log = OpenServerLog();
    if (log < 0) {
        gFailure = "the display server was not started: no file for its output";
        return false;
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        close(log);
        gFailure = "the display server was not started: no pipe for its display number";
        return false;
    }
    const pid_t testProgram = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(log);
        close(ready[0]);
        close(ready[1]);
        gFailure = "the display server was not started: fork failed";
        return false;
    }
    if (child == 0) ExecServer(ready[1], log, testProgram);
    close(ready[1]);
    gServer = child;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(kStartLimitSeconds);
    const std::string number = ReadDisplayNumber(ready[0], limit);
    close(ready[0]);
    if (number.empty()) {
        // A server that closed the pipe is ending, but may not have ended yet.
        int status = 0;
        std::string why;
        pid_t ended = 0;
        while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
            usleep(kEndPollMicroseconds);
        if (ended == child) {
            gServer = -1;
            why = WIFEXITED(status) ? "it ended with status " + std::to_string(WEXITSTATUS(status))
                                    : "it was ended by signal " + std::to_string(WTERMSIG(status));
        } else {
            why = "it gave no display number within " + std::to_string(kStartLimitSeconds) + " s";
            StopServer();
        }
        gFailure = "the display server did not start: " + why + ": " + LastWords(log);
        close(log);
        return false;
    }
    close(log);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    std::atexit(StopServer);
    return true;
}

}  // namespace

bool XvfbDisplay::Start(std::string& whyNot) {
    if (!gStarted) {
        gStarted = true;
        Launch();
    }
    whyNot = gFailure;
    return gServer > 0;
}

}  // namespace Testing
}  // namespace Veltane
