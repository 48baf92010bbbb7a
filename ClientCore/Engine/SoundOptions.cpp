/*
 * Starts a new options object with music and sound both at full level, hence unmuted.
 */
#include "ClientCore/Engine/SoundOptions.h"

namespace Veltane {
namespace ClientCore {

namespace {
const EngineCore::s32 kFullLevel = 100;
}

SoundOptions::SoundOptions() : iMusicLevel(kFullLevel), iSoundLevel(kFullLevel) {}

SoundOptions::~SoundOptions() {}

}  // namespace ClientCore
}  // namespace Veltane
