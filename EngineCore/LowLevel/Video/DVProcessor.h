#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The video processor: analyses captured video for its tracking zones. A
// game pauses it while it is stopped or paused and resumes it when it runs.
class DVProcessor {
public:
    // A processor without tracking zones, not paused.
    DVProcessor();
    // Stops the processor.
    virtual ~DVProcessor();

    // Pauses (true) or resumes (false) the processing.
    virtual void Pause(bool pause);
    // Removes every tracking zone.
    virtual void Reset();
    // Returns whether the processing is paused.
    bool IsPaused() const { return bPaused; }

    bool bPaused;

private:
    DVProcessor(const DVProcessor&) = delete;
    DVProcessor& operator=(const DVProcessor&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
