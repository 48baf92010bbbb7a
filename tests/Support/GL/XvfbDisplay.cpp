#include "Support/GL/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace Veltane {
namespace Testing {

namespace {

// Xvfb writes its display number once it accepts connections; a loaded machine may take a while.
const int kStartTimeoutMs = 20000;

pid_t gServer = -1;
bool gStarted = false;
std::string gFailure;

void StopServer() {
    if (gServer <= 0) return;
    kill(gServer, SIGTERM);
    waitpid(gServer, nullptr, 0);
    gServer = -1;
}

// Reads the display number Xvfb writes when it is ready; empty when it ends or stays silent.
std::string ReadDisplayNumber(int fd) {
    std::string number;
    for (;;) {
        pollfd wait = {fd, POLLIN, 0};
        if (poll(&wait, 1, kStartTimeoutMs) <= 0) return std::string();
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got <= 0) return std::string();
        if (c == '\n') return number;
        number += c;
    }
}

bool Launch() {
    int ready[2];
    if (pipe(ready) != 0) {
        gFailure = "no pipe for Xvfb";
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        gFailure = "could not fork Xvfb";
        return false;
    }
    if (child == 0) {
        close(ready[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        const std::string fd = std::to_string(ready[1]);
        const std::string screen =
            std::to_string(XvfbDisplay::kScreenWidth) + "x" + std::to_string(XvfbDisplay::kScreenHeight) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    gServer = child;
    const std::string number = ReadDisplayNumber(ready[0]);
    close(ready[0]);
    if (number.empty()) {
        StopServer();
        gFailure = "Xvfb is missing or did not start";
        return false;
    }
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
