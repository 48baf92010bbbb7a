#pragma once

#include <atomic>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class MOVMovie;

// "MOVPlayerThread": the one place where movies' clocks advance and their
// audio, video and picture steps run. It polls the registered movies every
// millisecond, ends by itself once none is registered and is started again by
// the next registration.
class MOVPlayerThread : public Thread {
public:
    // A thread that is not running, with room for 32 movies.
    MOVPlayerThread();
    // Asks the thread to end and waits for it, then frees the list.
    ~MOVPlayerThread() override;

    // The loop: one pass a millisecond until the exit flag is set.
    int Run() override;
    // One pass over the movies with the seconds since the last one; false once the list is empty (the thread then
    // ends). Takes the list mutex for the whole pass.
    bool RunOnePass(float seconds);

    // Appends the movie unless it is listed; true when the thread must be started to play it (it is not running,
    // or it has decided to end and will not look at the list again).
    bool RegisterMovie(MOVMovie* movie);
    // Starts the thread after RegisterMovie asked for it, first waiting for a run that has decided to end.
    bool Restart();
    // Removes the movie from the list; once this returns no pass works on it.
    void UnregisterMovie(MOVMovie* movie);
    // Returns how many movies are registered.
    u32 GetMovieCount();
    // Returns whether the registered movies include this one.
    bool HasMovie(MOVMovie* movie);

private:
    // Runs the steps of one movie that may play or buffer.
    static void StepMovie(MOVMovie* movie, float seconds);

    std::atomic<u32> bExit;       // Run returns at the end of its pass when set
    std::atomic<u32> bEnding;     // the thread found the list empty and is on its way out
    Thread::Mutex oListMutex;     // guards the list
    Array<MOVMovie*, 0> aMovies;  // in registration order, no references: a movie unregisters before it dies
};

}  // namespace EngineCore
}  // namespace Veltane
