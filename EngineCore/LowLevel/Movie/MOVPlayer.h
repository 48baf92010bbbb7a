#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Movie/MOVPlayerThread.h"

namespace Veltane {
namespace EngineCore {

class MOVMovie;

// The kernel's movie service: opens movie resources for the game and the
// scripts, and keeps the list of open movies that its thread decodes.
class MOVPlayer {
public:
    // What the platform's movie support offers; nothing fills it in this player.
    struct Caps {
        u32 iReserved = 0;
    };

    // An initialised player whose thread does not run yet.
    MOVPlayer();
    // Ends the thread and waits for it.
    virtual ~MOVPlayer();

    // Sets the initialised flag; true.
    bool Init();
    // Returns whether the player is initialised.
    bool IsInitialized() const { return bInitialized != 0; }
    // Changes nothing; true.
    bool Shutdown() { return true; }
    // Changes nothing: the movies belong to whoever opened them.
    virtual void Reset();
    // Returns the capabilities record.
    const Caps& GetCaps() const { return oCaps; }
    // Nothing to do on the main thread: the player's thread decodes.
    virtual void Update();

    // Lists the movie for the thread and starts the thread when it does not run.
    void RegisterMovie(MOVMovie* movie);
    // Takes the movie off the thread's list.
    void UnregisterMovie(MOVMovie* movie);
    // Returns the thread, for looking at its list.
    MOVPlayerThread& GetThread() { return oThread; }

    // Opens the movie resource of that name in the current pack; the caller owns the reference. Null when it
    // cannot be opened.
    virtual MOVMovie* OpenMovie(const String& name);
    // Opens a movie file under the work folder; the caller owns the reference. Null when it cannot be opened.
    virtual MOVMovie* OpenExternalMovie(const String& path);

private:
    MOVPlayer(const MOVPlayer&) = delete;
    MOVPlayer& operator=(const MOVPlayer&) = delete;

    Caps oCaps;
    u32 bInitialized;
    MOVPlayerThread oThread;
};

}  // namespace EngineCore
}  // namespace Veltane
