#pragma once

#include <string>

namespace Veltane {
namespace Testing {

// A private X server for the tests that need a display: Xvfb with one
// 1024 x 768 screen at 24 bits, started once per test process on a display
// number it picks itself (so parallel test processes never share one) and
// stopped when the process ends, however it ends: the server has a parent-death
// signal, since a program killed by a signal runs no exit handler. The server
// must be started from the program's main thread, whose end is the one that
// signal follows. The tests always use their own server, never a desktop or
// another process's server that DISPLAY may name; a test whose server does not
// start fails with the server's words.
class XvfbDisplay {
public:
    // Width and height of the screen.
    static constexpr int kScreenWidth = 1024;
    static constexpr int kScreenHeight = 768;

    // Starts the server unless it runs, points DISPLAY and SDL's video driver at it; false with the reason, the
    // server's own words included, when Xvfb is missing, ends or gives no display number within a minute.
    static bool Start(std::string& whyNot);
};

}  // namespace Testing
}  // namespace Veltane
