#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {
class Game;
class GamePlayer;
class SNDStream;
}  // namespace EngineCore

namespace ClientCore {

using EngineCore::s32;
using EngineCore::u32;

// One user of a networked session as the client knows it: the engine player
// that stands for a remote user in the current game, the scene the session
// reports for it, and the stream through which its voice is heard here. The
// record never destroys its player: whoever removes the user does.
class GameUser {
public:
    // No game, no player, no audio stream, scene 0, not departed; the user ID is the caller's to set.
    GameUser();
    // Destroys the audio stream, which leaves the sound device with it.
    ~GameUser();
    GameUser(const GameUser&) = delete;
    GameUser& operator=(const GameUser&) = delete;

    // Feeds the audio of one received stream frame (IMA ADPCM blocks at the frequency and channel count given) to
    // the user's voice: the first frame creates and registers the stream, a new format sets it up again, any other
    // frame joins the input (which keeps at most a second waiting) and places the voice between the local
    // listener's ears. Nothing for an empty frame; a format other than mono or stereo at a frequency is refused.
    void AddAudioStream(const unsigned char* data, unsigned int size, unsigned short frequency,
                        unsigned char channels);
    // Returns the stream the user's voice plays through, null before its first audio.
    EngineCore::SNDStream* GetAudioStream() const { return pAudioStream; }
    // Computes the 16.16 left and right gains of the user's voice as the local listener hears it: unity without a
    // speaker or listener object, and when the attenuation is not a finite number.
    void ComputeAudioGains(s32& left, s32& right) const;

    EngineCore::Game* pGame;          // the game attached when the record was made; may be null
    EngineCore::GamePlayer* pPlayer;  // the player of a remote user; null for the local user or without game
    u32 iUserID;
    u32 iSceneID;   // 0: none
    u32 bDeparted;  // set: the next frame removes the user

private:
    // Gives the stream its mode and the new format, puts the audio in its input and registers it (again).
    void SetupAudioStream(const unsigned char* data, unsigned int size, unsigned short frequency,
                          unsigned char channels);

    EngineCore::SNDStream* pAudioStream;  // owned; created at the first audio received
    u32 iRefusedAudioFormat;              // the format word last refused, so that a repeated refusal is logged once
};

}  // namespace ClientCore
}  // namespace Veltane
