#include "EngineCore/HighLevel/HUD/HUDTree.h"

namespace Veltane {
namespace EngineCore {

HUDTree::HUDTree() : iCursorShape(kCursorShapeDefault) {}

HUDTree::~HUDTree() {}

// The tree holds no elements, actions or timers yet: there is nothing to
// reset, feed or run.
void HUDTree::Reset() { iCursorShape = kCursorShapeDefault; }

void HUDTree::UpdateFromInput() {}

void HUDTree::SetCursorShape(u8 shape) { iCursorShape = shape; }

void HUDTree::RunOneFrame(float) {}

}  // namespace EngineCore
}  // namespace Veltane
