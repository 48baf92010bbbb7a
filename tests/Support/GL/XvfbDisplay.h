#pragma once

#include <string>

namespace Veltane {
namespace Testing {

// A private X server for the tests that need a display: Xvfb with one
// 1024 x 768 screen at 24 bits, started once per test process on a display
// number it picks itself (so parallel test processes never share one) and
// stopped when the process ends. The tests always use their own server, never
// a desktop or another process's server that DISPLAY may name.
class XvfbDisplay {
public:
    // Width and height of the screen.
    static constexpr int kScreenWidth = 1024;
    static constexpr int kScreenHeight = 768;

    // Starts the server unless it runs, points DISPLAY and SDL's video driver at it; false with the reason when
    // Xvfb is missing or does not answer.
    static bool Start(std::string& whyNot);
};

}  // namespace Testing
}  // namespace Veltane
