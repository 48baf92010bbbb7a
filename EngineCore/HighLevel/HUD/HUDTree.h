#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Veltane {
namespace EngineCore {

// The HUD of one user: its element tree, actions, timers and cursor.
class HUDTree : public RefCounter {
public:
    // An empty tree.
    HUDTree();
    // Releases the tree's elements.
    ~HUDTree() override;
};

}  // namespace EngineCore
}  // namespace Veltane
