#include "EngineCore/LowLevel/Movie/MOVPlayerThread.h"

#include <unistd.h>

#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Room the list starts with.
const u32 kInitialMovieRoom = 32;
// The pause between two passes.
const useconds_t kPassMicroseconds = 1000;
// How often the destructor looks whether the thread has ended.
const useconds_t kWaitMicroseconds = 10000;

}  // namespace

MOVPlayerThread::MOVPlayerThread() : bExit(0), bEnding(0) {
    SetName("MOVPlayerThread");
    aMovies.Grow(kInitialMovieRoom);
}

MOVPlayerThread::~MOVPlayerThread() {
    bExit.store(1, std::memory_order_release);
    while (IsRunning()) usleep(kWaitMicroseconds);
    Wait();
    aMovies.RemoveAll(true);
}

bool MOVPlayerThread::RegisterMovie(MOVMovie* movie) {
    oListMutex.Lock();
    aMovies.AddIfNotPresent(movie);
    // The end of the thread is decided under this mutex: a thread that has decided it will not see this movie.
    const bool start = !IsRunning() || bEnding.load(std::memory_order_acquire);
    oListMutex.Unlock();
    return start;
}

bool MOVPlayerThread::Restart() {
    Wait();
    bEnding.store(0, std::memory_order_release);
    // Cleared before the start, never by the thread: a stop asked for as soon as the thread starts is kept.
    bExit.store(0, std::memory_order_release);
    return Start();
}

void MOVPlayerThread::UnregisterMovie(MOVMovie* movie) {
    oListMutex.Lock();
    for (u32 i = 0; i < aMovies.GetCount(); ++i) {
        if (aMovies[i] != movie) continue;
        aMovies.RemoveAt(i, 1);
        break;
    }
    oListMutex.Unlock();
}

u32 MOVPlayerThread::GetMovieCount() {
    oListMutex.Lock();
    const u32 count = aMovies.GetCount();
    oListMutex.Unlock();
    return count;
}

bool MOVPlayerThread::HasMovie(MOVMovie* movie) {
    oListMutex.Lock();
    bool found = false;
    for (u32 i = 0; i < aMovies.GetCount() && !found; ++i) found = aMovies[i] == movie;
    oListMutex.Unlock();
    return found;
}

int MOVPlayerThread::Run() {
    Timer timer;
    while (!bExit.load(std::memory_order_acquire)) {
        timer.Update();
        const float seconds = timer.GetElapsed();
        timer.Reset();
        if (!RunOnePass(seconds)) break;
        usleep(kPassMicroseconds);
    }
    return 0;
}

bool MOVPlayerThread::RunOnePass(float seconds) {
    oListMutex.Lock();
    const bool any = aMovies.GetCount() != 0;
    if (!any) {
        // Decided under the list mutex, so that a registration in the gap before the thread has ended knows to
        // start it again.
        bEnding.store(1, std::memory_order_release);
    } else {
        try {
            for (u32 i = 0; i < aMovies.GetCount(); ++i) StepMovie(aMovies[i], seconds);
        } catch (...) {
            // A failing movie ends this pass only.
        }
    }
    oListMutex.Unlock();
    return any;
}

void MOVPlayerThread::StepMovie(MOVMovie* movie, float seconds) {
    if (!(movie->GetFrameRate() > 0.0f)) return;
    const u32 flags = movie->GetMovieFlags();
    if (!(flags & (MOVMovie::kFlagPaused | MOVMovie::kFlagStopRequested | MOVMovie::kFlagBuffering))) {
        // A busy movie is skipped: its clock does not move by this pass.
        if (!movie->TryLock()) return;
        movie->AdvancePlaybackClock(seconds);
        movie->BufferAndDecodeAudio();
        movie->BufferFrame();
        movie->DecodeFrame();
        movie->Unlock();
    } else if (flags & MOVMovie::kFlagBuffering) {
        if (!movie->TryLock()) return;
        movie->BufferFrame();
        movie->BufferAndDecodeAudio();
        if (movie->GetNextFrameTime() >= double(movie->GetPlaybackClock()) && movie->GetBufferringProgress() > 0.5f)
            movie->EndBuffering();
        movie->Unlock();
    }
}

}  // namespace EngineCore
}  // namespace Veltane
