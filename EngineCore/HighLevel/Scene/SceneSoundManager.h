#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class Scene;
class SNDMusic;

// The music of one scene. It keeps the musics the scene file references,
// plays one of them (or any music resource) at a time on the sound device's
// music channels, cross-fades from the current music to the next over a
// given time, and moves its music volume towards a target. The scene's frame
// runs it, also while the scene is paused.
class SceneSoundManager : public CategoryAllocated<20> {
public:
    // The index of no music: SetNextMusic with it fades the music out.
    static constexpr u32 kNoMusicIndex = 0xFFFFFFFFu;
    // The version the sound record is written with.
    static constexpr u8 kRecordVersion = 1;

    // A manager without scene or music; its volume rises from 0 to 1 over the first half second.
    SceneSoundManager();
    // Stops the channels and releases every music.
    virtual ~SceneSoundManager();

    // Links the manager to its scene.
    void SetScene(Scene* scene) { pScene = scene; }

    // Appends the music with a reference of the list's own; nothing for null or a music already listed.
    void AddReferencedMusic(SNDMusic* music);
    // Releases the entry at `index` and closes the gap; nothing for an index not below the count.
    void RemoveReferencedMusicAt(u32 index);
    // Releases the first entry equal to `music` and closes the gap; nothing when it is null or absent.
    void RemoveReferencedMusic(SNDMusic* music);
    // Stops the playing channels, releases the current, the next and every referenced music, and frees the list.
    void RemoveAllReferencedMusics();
    // Returns the number of referenced musics.
    u32 GetReferencedMusicCount() const { return aReferencedMusics.GetCount(); }
    // Returns the referenced music at `index`, or null for an index not below the count.
    SNDMusic* GetReferencedMusicAt(u32 index) const;

    // Cross-fades over `fadeTime` seconds to the referenced music at `index`; kNoMusicIndex or an index not below
    // the count fades the music out.
    void SetNextMusic(u32 index, float fadeTime);
    // Cross-fades over `fadeTime` seconds to any music (null: fades the music out); nothing when it is the next
    // music already.
    void SetNextMusicAdditional(SNDMusic* music, float fadeTime);
    // Moves the music volume to `volume` over `fadeTime` seconds (at once, unclamped, when it is 0).
    void SetMusicVolume(float volume, float fadeTime);
    // Returns the music volume applied now (not the target).
    float GetMusicVolume() const { return fMusicVolume; }
    // Returns the current music, or null.
    SNDMusic* GetCurrentMusic() const { return pCurrentMusic; }
    // Returns the current music's length in seconds, 0 without one.
    float GetCurrentMusicLength() const;
    // Returns the current music's playback position in seconds, 0 without one.
    float GetCurrentMusicPlaybackCursor() const;
    // Does nothing: a music stream cannot be moved.
    void SetCurrentMusicPlaybackCursor(float) {}
    // Does nothing: the manager has no spectrum analyser.
    void EnableMusicSpectrumAnalyzer(bool) {}
    // Returns 0 for every band: the manager has no spectrum analyser.
    float GetMusicSpectrumAnalyzerValue(u32) const { return 0.0f; }

    // Advances the volume fade and the cross-fade by `frameTime` seconds.
    virtual void RunOneFrame(float frameTime);
    // Stops the playing channels, releases the current and the next music and restores the fade defaults; the
    // referenced musics stay.
    virtual void Reinit();
    // Stops the music and forgets the scene's musics: RemoveAllReferencedMusics.
    virtual void Clear();
    // Reads the sound record inside the section the caller opened, adding each music it names that loads; false
    // with a logged error when the record lists more names than the section holds (those that fit are read).
    virtual bool Load(File& file);
    // Writes the sound record inside the section the caller opened; false when a write was lost.
    virtual bool Save(File& file);
    // Appends each referenced music (when `type` is the music type or Resource::kTypeAll, and modified when
    // `onlyModified`) once, and whatever each music refers to; true when anything was appended.
    bool SearchReferencedResources(u32 type, Array<ResourceRef>& references, bool onlyModified) const;

    Scene* pScene;                         // the owning scene; not held
    Array<SNDMusic*> aReferencedMusics;    // the scene's musics, one reference each, no duplicates
    SNDMusic* pCurrentMusic;               // playing now, one reference; null for none
    int iCurrentChannel;                   // the device channel of the current music, -1 for none
    SNDMusic* pNextMusic;                  // taking over, one reference; equal to the current one when no fade runs,
                                           // unless it fades in again over itself
    int iNextChannel;                      // the device channel of the next music, -1 for none
    float fCrossFadeTime;                  // seconds the running cross-fade lasts
    float fCrossFadeElapsedTime;           // seconds of it gone
    float fMusicVolume;                    // the level applied now
    float fMusicVolumeTarget;              // the level the volume moves to; not clamped
    float fMusicVolumeFadeTime;            // seconds left to reach the target
    SceneSoundManager* pPreviousManager;   // the live managers' list, to find a channel another scene plays on
    SceneSoundManager* pNextManager;

private:
    SceneSoundManager(const SceneSoundManager&) = delete;
    SceneSoundManager& operator=(const SceneSoundManager&) = delete;

    // Stops the current and the next channel on the sound device (each once) and forgets them.
    void StopChannels();
    // Stops a channel on the sound device, unless another manager still plays on it.
    void StopChannel(int channel) const;
    // Returns whether another live manager's current or next channel is `channel`.
    bool IsChannelPlayedElsewhere(int channel) const;
    // Releases the current and the next music; both become null.
    void ReleasePlayingMusics();
    // Returns whether a cross-fade runs: the next music differs from the current one, or it is the current one
    // fading in again on a channel of its own.
    bool IsTransitionPending() const;
    // Makes the next music current at the end of a cross-fade.
    void FinishTransition();
};

}  // namespace EngineCore
}  // namespace Veltane
