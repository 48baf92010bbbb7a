#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The HUD of one user: its element tree, actions, timers and cursor.
class HUDTree : public RefCounter {
public:
    // Cursor shapes, as the scripts' kCursorShape constants name them.
    enum CursorShapeType : u8 {
        kCursorShapeDefault = 0,
        kCursorShapeNone = 1,
    };

    // An empty tree showing the default cursor.
    HUDTree();
    // Releases the tree's elements.
    ~HUDTree() override;

    // Returns the tree to its initial state for a new run.
    virtual void Reset();
    // Feeds the frame's input to the elements.
    virtual void UpdateFromInput();
    // Sets the cursor shape requested for this frame.
    virtual void SetCursorShape(u8 shape);
    // Returns the cursor shape requested for this frame.
    u8 GetCursorShape() const { return iCursorShape; }
    // Runs the actions, timers and elements for one frame of `seconds`.
    virtual void RunOneFrame(float seconds);

    u8 iCursorShape;  // CursorShapeType the host shows
};

}  // namespace EngineCore
}  // namespace Veltane
