#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace ClientCore {

// The desktop's pointer as the player shows it: one of the system's own
// shapes for each cursor shape a HUD asks for, and its visibility. Every call
// does nothing while no video system runs.
class SystemCursor {
public:
    // Shows the system shape that stands for a HUD cursor shape: hand, crosshair, wait and I-beam for the HUD's
    // hand, cross, waiting and I-beam shapes, the arrow for any other.
    static void SetShape(EngineCore::u8 hudShape);
    // Shows the arrow.
    static void SetArrow();
    // Shows or hides the pointer.
    static void Show(bool show);
    // Frees the shapes made so far; the next SetShape makes them again.
    static void FreeShapes();
};

}  // namespace ClientCore
}  // namespace Veltane
