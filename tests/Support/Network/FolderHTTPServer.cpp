#include "Support/Network/FolderHTTPServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace Veltane {
namespace Test {

namespace {
// Generous: the interpreter starts slowly on a busy machine. Only a server that never starts waits this long.
const int kStartSeconds = 60;
const char kPortWord[] = " port ";
const char kSystemPython[] = "/usr/bin/python3";
}  // namespace

FolderHTTPServer::FolderHTTPServer(const std::string& folder) : iPid(-1), iPort(0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // Every request is logged on standard error: it stays out of the test's output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-u"), const_cast<char*>("-m"),
                    const_cast<char*>("http.server"), const_cast<char*>("--bind"), const_cast<char*>("127.0.0.1"),
                    const_cast<char*>("--directory"), const_cast<char*>(folder.c_str()), const_cast<char*>("0"),
                    nullptr};
    // The system's interpreter (the Debian package the install script asks for) starts at once; a wrapper found
    // first on the path may take seconds.
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, kSystemPython, &actions, nullptr, argv, environ) == 0 ||
                         posix_spawnp(&pid, "python3", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (started) iPid = pid;
    if (started) iPort = ReadPort(fds[0]);
    close(fds[0]);
    if (iPort == 0) Stop();
}

FolderHTTPServer::~FolderHTTPServer() { Stop(); }

std::string FolderHTTPServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(iPort) + "/" + path;
}

uint16_t FolderHTTPServer::ReadPort(int output) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry = {output, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) continue;
        char chunk[256];
        const ssize_t count = read(output, chunk, sizeof(chunk));
        if (count <= 0) break;
        line.append(chunk, size_t(count));
    }
    const size_t at = line.find(kPortWord);
    if (at == std::string::npos) return 0;
    const long port = std::strtol(line.c_str() + at + std::strlen(kPortWord), nullptr, 10);
    return port > 0 && port <= 0xFFFF ? uint16_t(port) : 0;
}

void FolderHTTPServer::Stop() {
    if (iPid <= 0) return;
    kill(iPid, SIGTERM);
    waitpid(iPid, nullptr, 0);
    iPid = -1;
}

}  // namespace Test
}  // namespace Veltane
