#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace ClientCore {

// The music and sound levels, 0 to 100; a negative level is muted, its
// absolute value being the level to restore.
class SoundOptions {
public:
    // Sets both levels to 100.
    SoundOptions();
    // Nothing to release.
    ~SoundOptions();

    EngineCore::s32 iMusicLevel;
    EngineCore::s32 iSoundLevel;
};

}  // namespace ClientCore
}  // namespace Veltane
