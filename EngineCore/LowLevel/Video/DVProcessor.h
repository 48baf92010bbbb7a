#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Video/DVProcessorThread.h"

namespace Veltane {
namespace EngineCore {

// The video processing front end: named zones of the captured image with
// trackers whose values its thread's analysis fills in. A game pauses it
// while it is stopped or paused and resumes it when it runs.
class DVProcessor {
public:
    // Starts the processing thread.
    DVProcessor();
    // Stops the thread and waits for it.
    virtual ~DVProcessor();

    // Starts the thread unless it runs; true.
    bool Init();
    // Returns whether the processor is initialised.
    bool IsInitialized() const { return bInitialized != 0; }
    // Asks the thread to end; true.
    bool Shutdown();
    // Pauses (true) or resumes (false) the analysis.
    virtual void Pause(bool pause);
    // Removes every zone.
    virtual void Reset();
    // Returns whether the analysis is paused.
    bool IsPaused() const { return oThread.IsPaused(); }
    // Returns the thread that holds the zones.
    DVProcessorThread& GetThread() { return oThread; }

private:
    DVProcessor(const DVProcessor&) = delete;
    DVProcessor& operator=(const DVProcessor&) = delete;

    u32 bInitialized;
    DVProcessorThread oThread;
};

}  // namespace EngineCore
}  // namespace Veltane
