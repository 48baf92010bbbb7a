#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"

#include <cmath>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

namespace Veltane {
namespace EngineCore {

namespace {

const float kDefaultCrossFadeTime = 0.5f;
const float kDefaultMusicVolumeTarget = 1.0f;
const float kDefaultMusicVolumeFadeTime = 0.5f;
// Below this a volume difference, a fade time or a cross-fade time counts as none.
const float kEpsilon = 1e-6f;
// The smallest sound record entry: a name's 32-bit length.
const u32 kMinNameBytes = 4;

SNDDevice* GetDevice() { return Kernel::GetInstance()->pSNDDevice; }

// The live managers, linked through their own fields (main thread only).
SceneSoundManager* pFirstManager = nullptr;

void SetChannelVolume(int channel, float volume) {
    SNDDevice* device = GetDevice();
    if (device && channel != SNDDevice::kNoChannel) device->SetMusicChannelVolume(channel, volume);
}

// Clamps a fading volume to 0..1; NaN gives 0.
float ClampFadingVolume(float volume) { return volume > 0.0f ? (volume < 1.0f ? volume : 1.0f) : 0.0f; }

}  // namespace

SceneSoundManager::SceneSoundManager()
    : pScene(nullptr),
      pCurrentMusic(nullptr),
      iCurrentChannel(SNDDevice::kNoChannel),
      pNextMusic(nullptr),
      iNextChannel(SNDDevice::kNoChannel),
      fCrossFadeTime(kDefaultCrossFadeTime),
      fCrossFadeElapsedTime(0.0f),
      fMusicVolume(0.0f),
      fMusicVolumeTarget(kDefaultMusicVolumeTarget),
      fMusicVolumeFadeTime(kDefaultMusicVolumeFadeTime),
      pPreviousManager(nullptr),
      pNextManager(pFirstManager) {
    if (pNextManager) pNextManager->pPreviousManager = this;
    pFirstManager = this;
}

SceneSoundManager::~SceneSoundManager() {
    RemoveAllReferencedMusics();
    if (pPreviousManager)
        pPreviousManager->pNextManager = pNextManager;
    else
        pFirstManager = pNextManager;
    if (pNextManager) pNextManager->pPreviousManager = pPreviousManager;
}

// Referenced musics ---------------------------------------------------------------------------------------------------

void SceneSoundManager::AddReferencedMusic(SNDMusic* music) {
    if (!music) return;
    for (u32 i = 0; i < aReferencedMusics.GetCount(); ++i)
        if (aReferencedMusics[i] == music) return;
    if (aReferencedMusics.Add(music) == Array<SNDMusic*>::kInvalidIndex) {
        Log::Error(kLogCategorySound, "Not enougth memory to reference a music");
        return;
    }
    music->AddRef();
}

void SceneSoundManager::RemoveReferencedMusicAt(u32 index) {
    if (index >= aReferencedMusics.GetCount()) return;
    SNDMusic* music = aReferencedMusics[index];
    aReferencedMusics.RemoveAt(index, 1);
    music->Release();
}

void SceneSoundManager::RemoveReferencedMusic(SNDMusic* music) {
    if (!music) return;
    for (u32 i = 0; i < aReferencedMusics.GetCount(); ++i) {
        if (aReferencedMusics[i] == music) {
            RemoveReferencedMusicAt(i);
            return;
        }
    }
}

void SceneSoundManager::RemoveAllReferencedMusics() {
    // A channel left playing could no longer be stopped or faded, and its number, kept, would later reach
    // whatever music reuses the stream slot.
    StopChannels();
    ReleasePlayingMusics();
    for (u32 i = 0; i < aReferencedMusics.GetCount(); ++i) aReferencedMusics[i]->Release();
    aReferencedMusics.RemoveAll(true);
}

SNDMusic* SceneSoundManager::GetReferencedMusicAt(u32 index) const {
    return index < aReferencedMusics.GetCount() ? aReferencedMusics[index] : nullptr;
}

// Playing -------------------------------------------------------------------------------------------------------------

void SceneSoundManager::SetNextMusic(u32 index, float fadeTime) {
    SetNextMusicAdditional(GetReferencedMusicAt(index), fadeTime);
}

void SceneSoundManager::SetNextMusicAdditional(SNDMusic* music, float fadeTime) {
    if (music == pNextMusic) return;
    if (iNextChannel != iCurrentChannel) StopChannel(iNextChannel);
    if (pNextMusic) pNextMusic->Release();
    pNextMusic = nullptr;
    fCrossFadeTime = fadeTime;
    fCrossFadeElapsedTime = 0.0f;
    iNextChannel = SNDDevice::kNoChannel;
    if (!music) return;
    music->AddRef();
    pNextMusic = music;
    SNDDevice* device = GetDevice();
    if (device) iNextChannel = device->PlayMusic(music, 0.0f, true, 1.0f);
}

void SceneSoundManager::SetMusicVolume(float volume, float fadeTime) {
    fMusicVolumeTarget = volume;
    fMusicVolumeFadeTime = fadeTime;
}

float SceneSoundManager::GetCurrentMusicLength() const { return pCurrentMusic ? pCurrentMusic->GetLength() : 0.0f; }

float SceneSoundManager::GetCurrentMusicPlaybackCursor() const {
    return pCurrentMusic ? pCurrentMusic->GetCursor() : 0.0f;
}

void SceneSoundManager::RunOneFrame(float frameTime) {
    if (std::fabs(fMusicVolume - fMusicVolumeTarget) >= kEpsilon) {
        if (fMusicVolumeFadeTime <= kEpsilon) {
            fMusicVolume = fMusicVolumeTarget;
        } else {
            // A frame longer than the time left passes the target; the next one, with no time left, sets it.
            fMusicVolume = ClampFadingVolume(fMusicVolume +
                                             frameTime * (fMusicVolumeTarget - fMusicVolume) / fMusicVolumeFadeTime);
            fMusicVolumeFadeTime -= frameTime;
            if (!(fMusicVolumeFadeTime > 0.0f)) fMusicVolumeFadeTime = 0.0f;
        }
    }
    if (!IsTransitionPending()) {
        SetChannelVolume(iCurrentChannel, fMusicVolume);
        return;
    }
    // Written so that a cross-fade time that is not a number ends the transition rather than running forever.
    if (!(fCrossFadeElapsedTime < fCrossFadeTime)) {
        FinishTransition();
    } else {
        const float f = std::fabs(fCrossFadeTime) < kEpsilon ? 0.0f : fCrossFadeElapsedTime / fCrossFadeTime;
        SetChannelVolume(iCurrentChannel, fMusicVolume * (1.0f - f));
        SetChannelVolume(iNextChannel, fMusicVolume * f);
    }
    fCrossFadeElapsedTime += frameTime;
}

bool SceneSoundManager::IsTransitionPending() const {
    // The current music asked for again while another was pending fades in again over itself on a channel of its
    // own. A device that restarted it on the channel it plays on leaves nothing to fade.
    return pNextMusic != pCurrentMusic || (iNextChannel != SNDDevice::kNoChannel && iNextChannel != iCurrentChannel);
}

void SceneSoundManager::FinishTransition() {
    StopChannel(iCurrentChannel);
    if (pNextMusic) pNextMusic->AddRef();
    if (pCurrentMusic) pCurrentMusic->Release();
    pCurrentMusic = pNextMusic;
    iCurrentChannel = iNextChannel;
    iNextChannel = SNDDevice::kNoChannel;
    fCrossFadeTime = 0.0f;
    fCrossFadeElapsedTime = 0.0f;
}

bool SceneSoundManager::IsChannelPlayedElsewhere(int channel) const {
    for (const SceneSoundManager* other = pFirstManager; other; other = other->pNextManager) {
        if (other != this && (other->iCurrentChannel == channel || other->iNextChannel == channel)) return true;
    }
    return false;
}

void SceneSoundManager::StopChannel(int channel) const {
    SNDDevice* device = GetDevice();
    if (!device || channel == SNDDevice::kNoChannel) return;
    // A music plays on the channel of its stream, so two scenes that play the same music share its channel: it
    // stops when the last of them leaves it, not under the other's feet.
    if (IsChannelPlayedElsewhere(channel)) return;
    device->StopChannel(channel);
}

void SceneSoundManager::StopChannels() {
    StopChannel(iCurrentChannel);
    if (iNextChannel != iCurrentChannel) StopChannel(iNextChannel);
    iCurrentChannel = SNDDevice::kNoChannel;
    iNextChannel = SNDDevice::kNoChannel;
}

void SceneSoundManager::ReleasePlayingMusics() {
    if (pCurrentMusic) pCurrentMusic->Release();
    if (pNextMusic) pNextMusic->Release();
    pCurrentMusic = nullptr;
    pNextMusic = nullptr;
}

void SceneSoundManager::Reinit() {
    StopChannels();
    ReleasePlayingMusics();
    fCrossFadeTime = kDefaultCrossFadeTime;
    fCrossFadeElapsedTime = 0.0f;
    fMusicVolume = 0.0f;
    fMusicVolumeTarget = kDefaultMusicVolumeTarget;
    fMusicVolumeFadeTime = kDefaultMusicVolumeFadeTime;
}

void SceneSoundManager::Clear() { RemoveAllReferencedMusics(); }

// Sound record --------------------------------------------------------------------------------------------------------

bool SceneSoundManager::Load(File& file) {
    // A scene written without a sound record (an empty section) references no music.
    if (file.GetReadableSize() == 0) return true;
    u8 version = 0;
    u32 count = 0;
    file >> version >> count;
    if (file.HasReadError()) return false;
    bool whole = true;
    const u32 fitting = file.GetReadableSize() / kMinNameBytes;
    if (count > fitting) {
        Log::ErrorF(kLogCategoryLoadSave, "The music record lists %u musics, more than its %u bytes hold", count,
                    file.GetReadableSize());
        count = fitting;
        whole = false;
    }
    for (u32 i = 0; i < count; ++i) {
        String name;
        file >> name;
        if (file.HasReadError()) return false;
        if (name.IsEmpty()) continue;
        // The factory logs a music that cannot be loaded; the record goes on with the next name.
        Resource* music = Resource::GetPackResource(Resource::kTypeMusic, name);
        if (!music) continue;
        AddReferencedMusic(static_cast<SNDMusic*>(music));
        music->Release();
    }
    return whole;
}

bool SceneSoundManager::Save(File& file) {
    file << kRecordVersion << aReferencedMusics.GetCount();
    for (u32 i = 0; i < aReferencedMusics.GetCount(); ++i)
        file << Resource::WithoutImportPrefix(aReferencedMusics[i]->GetName());
    return !file.HasWriteError();
}

bool SceneSoundManager::SearchReferencedResources(u32 type, Array<ResourceRef>& references, bool onlyModified) const {
    const Resource::Type filter = static_cast<Resource::Type>(type);
    bool found = false;
    for (u32 i = 0; i < aReferencedMusics.GetCount(); ++i) {
        const SNDMusic* music = aReferencedMusics[i];
        found |= Resource::ListReference(music, filter, references, onlyModified);
        found |= music->SearchReferencedResources(filter, references, onlyModified, false);
    }
    return found;
}

}  // namespace EngineCore
}  // namespace Veltane
