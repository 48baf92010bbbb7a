#include "EngineCore/HighLevel/HUD/HUDTree.h"

namespace Veltane {
namespace EngineCore {

HUDTree::HUDTree() {}

HUDTree::~HUDTree() {}

}  // namespace EngineCore
}  // namespace Veltane
