/*
 * Forwards start, stop, pause and reset calls to the processing thread, with bInitialized deciding
 * whether a stop or a zone removal reaches it. The destructor goes through Shutdown only while
 * that flag is set.
 */
#include "EngineCore/LowLevel/Video/DVProcessor.h"

namespace Veltane {
namespace EngineCore {

DVProcessor::DVProcessor() : bInitialized(0) {
    oThread.Start();
    bInitialized = 1;
}

DVProcessor::~DVProcessor() {
    if (bInitialized) Shutdown();
}

bool DVProcessor::Init() {
    oThread.Start();
    bInitialized = 1;
    return true;
}

bool DVProcessor::Shutdown() {
    if (bInitialized) oThread.Stop();
    bInitialized = 0;
    return true;
}

void DVProcessor::Pause(bool pause) { oThread.Pause(pause); }

void DVProcessor::Reset() {
    if (bInitialized) oThread.RemoveAllZones();
}

}  // namespace EngineCore
}  // namespace Veltane
