#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class HUDAction;

// Calls a HUD action at a fixed interval while it runs: the tree asks it
// every frame whether it ticks and then calls its action. It does not own
// the action; both belong to the same tree.
class HUDTimer {
public:
    // Bits of iFlags.
    enum Flag : u32 { kFlagRunning = 0x01, kFlagPaused = 0x02 };

    // A stopped timer of one second without an action.
    HUDTimer();
    // Script handles to it resolve to nothing from now on.
    ~HUDTimer();

    // Adds the frame time while running; true, with the elapsed time back at 0, once it reaches the tick time
    // (at most one tick a frame: the time beyond is dropped).
    bool RunOneFrame(float dt);

    float fElapsedTime;        // seconds since the last tick or the start
    u32 iFlags;                // Flag bits; 0 is stopped
    float fTickTime;           // seconds between ticks
    HUDAction* pOnTickAction;  // not owned
};

}  // namespace EngineCore
}  // namespace Veltane
