// A stand-in for the player that the demo script starts: it says it is ready in the file that
// VELTANE_STAND_IN_READY names, once its stop handler is in place, and ends with status 0 the moment a SIGTERM
// comes, as fast as a player can. The script must give that status whenever the signal came.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

void EndAtOnce(int) { _exit(0); }

}  // namespace

int main() {
    struct sigaction action = {};
    action.sa_handler = EndAtOnce;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    const char* ready = std::getenv("VELTANE_STAND_IN_READY");
    if (!ready) return 3;
    const int file = open(ready, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || write(file, "ready\n", 6) != 6 || close(file) != 0) return 3;
    for (;;) pause();
}
