#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {
class Game;
class GamePlayer;
}  // namespace EngineCore

namespace ClientCore {

using EngineCore::u32;

// One user of a networked session as the client knows it: the engine player
// that stands for a remote user in the current game, and the scene the
// session reports for it. The record never destroys its player: whoever
// removes the user does.
class GameUser {
public:
    // No game, no player, scene 0, not departed; the user ID is the caller's to set.
    GameUser() : pGame(nullptr), pPlayer(nullptr), iUserID(0), iSceneID(0), bDeparted(0) {}
    GameUser(const GameUser&) = delete;
    GameUser& operator=(const GameUser&) = delete;

    // Takes the audio of one received stream frame with its frequency and channel count; kept for now (the
    // bytes appended, the last format remembered).
    void AddAudioStream(const unsigned char* data, unsigned int size, unsigned short frequency,
                        unsigned char channels) {
        oReceivedAudio.AddData(size, data);
        iAudioFrequency = frequency;
        iAudioChannels = channels;
        ++iAudioStreamCount;
    }

    EngineCore::Buffer oReceivedAudio;  // the audio received so far
    unsigned short iAudioFrequency = 0;
    unsigned char iAudioChannels = 0;
    u32 iAudioStreamCount = 0;
    EngineCore::Game* pGame;          // the game attached when the record was made; may be null
    EngineCore::GamePlayer* pPlayer;  // the player of a remote user; null for the local user or without game
    u32 iUserID;
    u32 iSceneID;   // 0: none
    u32 bDeparted;  // set: the next frame removes the user
};

}  // namespace ClientCore
}  // namespace Veltane
