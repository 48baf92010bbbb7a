#include "ClientCore/Game/GameUser.h"

#include <algorithm>
#include <cmath>

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::GamePlayer;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::Object;
using EngineCore::SNDDevice;
using EngineCore::SNDStream;
using EngineCore::Vector3;

namespace {

const int kLogCategoryNetwork = 116;
// A voice decoded from the network and mixed into the output by the converter thread.
const u32 kVoiceMode = SNDStream::kModeDecode | SNDStream::kModeMix;
// Never a format word, which holds 24 bits.
const u32 kNoFormat = 0xFFFFFFFFu;
// Received audio that waits to be played beyond this many seconds is dropped.
const u32 kMaxVoiceBacklogSeconds = 1;
// Beyond this distance a voice is no quieter.
const float kMaxVoiceDistance = 1000.0f;
// A speaker nearer than this (squared) stands at the listener's place: it has no side.
const float kMinSquaredDistance = 1e-10f;
// The quietest share of the voice either ear keeps, and the loudest.
const float kMinEarGain = 0.2f;
const float kMaxEarGain = 1.0f;

// The object the local user hears from: its sound source object, else its active camera, else its main camera.
const Object* FindListener(const GamePlayer& local) {
    if (const Object* source = local.GetSoundSourceObject()) return source;
    if (const Object* active = local.GetActiveCamera()) return active;
    return local.GetMainCamera();
}

// A voice plays in mono or stereo at some frequency; the sound device cannot play any other count of channels,
// and would keep what it decoded for them.
bool IsPlayableAudioFormat(unsigned short frequency, unsigned char channels) {
    return frequency != 0 && (channels == 1 || channels == 2);
}

float ClampEarGain(float gain) {
    if (gain <= kMinEarGain) return kMinEarGain;
    if (gain >= kMaxEarGain) return kMaxEarGain;
    return gain;
}

}  // namespace

GameUser::GameUser()
    : pGame(nullptr),
      pPlayer(nullptr),
      iUserID(0),
      iSceneID(0),
      bDeparted(0),
      pAudioStream(nullptr),
      iRefusedAudioFormat(kNoFormat) {}

GameUser::~GameUser() { Memory::Free(pAudioStream); }

void GameUser::AddAudioStream(const unsigned char* data, unsigned int size, unsigned short frequency,
                              unsigned char channels) {
    if (!data || size == 0) return;
    if (!IsPlayableAudioFormat(frequency, channels)) {
        // Logged once while it repeats: a peer that keeps sending it must not flood the log.
        const u32 format = static_cast<u32>(channels) << 16 | frequency;
        if (format != iRefusedAudioFormat)
            Log::WarningF(kLogCategoryNetwork, "GameUser %u : audio refused, %u Hz and %u channels cannot be played",
                          iUserID, static_cast<u32>(frequency), static_cast<u32>(channels));
        iRefusedAudioFormat = format;
        return;
    }
    if (!pAudioStream && !Memory::Alloc(pAudioStream, true, __FILE__, __LINE__, 0)) return;
    if (pAudioStream->iFrequency != frequency || pAudioStream->iChannelCount != channels) {
        SetupAudioStream(data, size, frequency, channels);
        return;
    }
    s32 left = 0;
    s32 right = 0;
    ComputeAudioGains(left, right);
    SNDStream& stream = *pAudioStream;
    EngineCore::Buffer& input = stream.GetInputAudioBuffer();
    // IMA ADPCM carries two samples a byte.
    const u32 backlogLimit = static_cast<u32>(frequency) * channels / 2 * kMaxVoiceBacklogSeconds;
    stream.LockInputAudioBuffer();
    stream.ClearInputAudioBuffer();
    // The decoder plays only once more has come than it is due, so the input must queue a little; but a sender
    // faster than the voice plays would make the delay, and the input, grow without end.
    if (input.GetSize() > backlogLimit) input.SetDataSize(0);
    stream.iLeftGain.store(left, std::memory_order_release);
    stream.iRightGain.store(right, std::memory_order_release);
    if (!input.AddData(size, data))
        Log::WarningF(kLogCategoryNetwork, "GameUser %u : no room for %u bytes of audio", iUserID, size);
    stream.UnlockInputAudioBuffer();
}

void GameUser::SetupAudioStream(const unsigned char* data, unsigned int size, unsigned short frequency,
                                unsigned char channels) {
    SNDDevice* device = Kernel::GetInstance()->pSNDDevice;
    SNDStream& stream = *pAudioStream;
    // A stream with a frequency was registered: the converter thread lets it go before it changes.
    if (stream.iFrequency != 0 && device) device->UnregisterStream(&stream);
    stream.iMode = kVoiceMode;
    stream.SetAudioChannelCount(channels);
    stream.SetAudioFrequency(frequency);
    // Bytes of the former format would play as noise in the new one.
    stream.GetInputAudioBuffer().SetDataSize(0);
    if (!stream.GetInputAudioBuffer().AddData(size, data))
        Log::WarningF(kLogCategoryNetwork, "GameUser %u : no room for %u bytes of audio", iUserID, size);
    if (!device || !device->RegisterStream(&stream))
        Log::WarningF(kLogCategoryNetwork, "GameUser %u : the voice (%u Hz, %u channels) was not registered", iUserID,
                      static_cast<u32>(frequency), static_cast<u32>(channels));
}

void GameUser::ComputeAudioGains(s32& left, s32& right) const {
    left = SNDStream::kUnitGain;
    right = SNDStream::kUnitGain;
    const Object* speaker = pPlayer ? pPlayer->GetSoundSourceObject() : nullptr;
    if (!speaker || !pGame) return;
    const GamePlayer* local = pGame->GetCurrentPlayer();
    const Object* listener = local ? FindListener(*local) : nullptr;
    if (!listener) return;

    const float reference = local->GetSoundSourceReferenceDistance();
    const float rolloff = local->GetSoundSourceRolloffFactor();
    const Vector3 d =
        speaker->oTransform.ComputeGlobalTranslation() - listener->oTransform.ComputeGlobalTranslation();
    const float squared = d.Dot(d);
    const float distance = std::sqrt(squared);
    const float excess = distance <= reference ? 0.0f : std::min(distance, kMaxVoiceDistance) - reference;
    // A reference distance and a rolloff of 0 make 0 / 0; so do positions that are not finite.
    const float attenuation = reference / (excess * rolloff + reference);
    const Vector3 direction = squared > kMinSquaredDistance ? d / distance : Vector3();
    float side = direction.Dot(listener->oTransform.ComputeGlobalXAxis());
    side *= std::fabs(side);
    if (!std::isfinite(attenuation) || !std::isfinite(side)) return;

    left = static_cast<s32>(ClampEarGain(attenuation * (1.0f - side)) * SNDStream::kUnitGain);
    right = static_cast<s32>(ClampEarGain(attenuation * (1.0f + side)) * SNDStream::kUnitGain);
}

}  // namespace ClientCore
}  // namespace Veltane
