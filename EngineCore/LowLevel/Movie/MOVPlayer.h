#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

class MOVMovie;

// The movie player: opens movies by name and, on its own thread once one
// exists, decodes the playing ones. The game calls Update every frame and
// Reset when it starts again.
class MOVPlayer {
public:
    // A player with no movie open.
    MOVPlayer();
    // Stops the player.
    virtual ~MOVPlayer();

    // Opens the movie resource of that name; the caller owns the reference. Null when it cannot be opened.
    virtual MOVMovie* OpenMovie(const String& name);
    // Opens a movie file outside the packs; the caller owns the reference. Null when it cannot be opened.
    virtual MOVMovie* OpenExternalMovie(const String& path);
    // Nothing to do on the main thread: the player's thread decodes.
    virtual void Update();
    // Nothing to forget: the movies belong to whoever opened them.
    virtual void Reset();

private:
    MOVPlayer(const MOVPlayer&) = delete;
    MOVPlayer& operator=(const MOVPlayer&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
