#include <cstring>
#include <vector>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::CommandBuffer;
using EngineCore::Crc32;
using EngineCore::Game;
using EngineCore::GamePlayer;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::MessageManager;
using EngineCore::u16;
using EngineCore::u64;
using EngineCore::u8;

namespace {

const int kLogCategoryNetwork = 116;
const u32 kHeaderSize = MessageBuilder::kFrameHeaderSize;
// The one session a host offers, and the mark before the id it assigns.
const char kDefaultSession[] = "Default";
const u8 kAssignedUserMark = 'U';
// A port no host listens on: SetHost with it drops every connection.
const u16 kNoHostPort = 65535;
// A stream frame's data size and format word lie in front of its audio.
const u32 kStreamWordsSize = 8;

void AppendWord(Buffer* out, u32 value) {
    u8 bytes[4];
    MessageBuilder::WriteFrameWord(bytes, value);
    out->AddData(4, bytes);
}

GameUser* FindUser(GameManager* games, u32 user) {
    GameUser* const* known = games->GetGameUsers().Get(user);
    return known ? *known : nullptr;
}

// Reads a payload's words without ever passing the frame's end.
class PayloadReader {
public:
    PayloadReader(const u8* payload, u32 length) : pPayload(payload), iLength(length) {}
    bool ReadWord(u32& value) {
        if (u64(iAt) + 4 > iLength) return false;
        value = MessageBuilder::ReadFrameWord(pPayload + iAt);
        iAt += 4;
        return true;
    }
    bool ReadBytes(u32 count, const u8*& bytes) {
        if (u64(iAt) + count > iLength) return false;
        bytes = pPayload + iAt;
        iAt += count;
        return true;
    }
    u32 GetRemaining() const { return iLength - iAt; }

private:
    const u8* pPayload;
    u32 iLength;
    u32 iAt = 0;
};

// What a client does with a session-info command; false when the payload does not hold what it states.
bool ProcessSessionInfo(const u8* payload, u32 length, u32 sender, NetworkManager* network, u32& result) {
    NetworkInfos* infos = network->GetNetworkInfos();
    GameManager* games = network->GetGameManager();
    ServerInfos* server = infos ? infos->GetServer(infos->iCurrentServerKey.load()) : nullptr;
    // The whole list is read before anything changes, so that a command cut short changes nothing.
    EngineCore::IntegerHashTable<SessionInfos, 0> sessions;
    bool assigned = false;
    u32 assignedUser = 0;
    if (length > 4) {
        PayloadReader reader(payload, length);
        u32 count = 0;
        if (!reader.ReadWord(count)) return false;
        for (u32 i = 0; i < count; ++i) {
            u32 nameLength = 0, value = 0;
            const u8* name = nullptr;
            if (!reader.ReadWord(nameLength) || !reader.ReadBytes(nameLength, name) || !reader.ReadWord(value))
                return false;
            const char* text = reinterpret_cast<const char*>(name);
            SessionInfos session;
            session.sName.AddData(u32(strnlen(text, nameLength)), text);
            session.iUserCount = value;
            const u32 key = Crc32::Compute(session.sName.GetLength(), session.sName.CStr());
            sessions.Remove(key);
            sessions.Add(key, session);
        }
        const u8* mark = nullptr;
        if (reader.GetRemaining() && reader.ReadBytes(1, mark) && *mark == kAssignedUserMark) {
            if (!reader.ReadWord(assignedUser)) return false;
            assigned = true;
        }
    }
    if (server) {
        server->aSessions.RemoveAll(true);
        for (u32 i = 0; i < sessions.GetCount(); ++i)
            server->aSessions.Add(sessions.GetKeyAt(i), sessions.GetValueAt(i));
    }
    if (length <= 4) return true;
    if (infos) {
        infos->iServerStatus = infos->iCurrentServerKey.load() ? NetworkInfos::kStatusConnected : NetworkInfos::kStatusNone;
        infos->iSessionStatus =
            infos->iCurrentSessionKey.load() ? NetworkInfos::kStatusConnected : NetworkInfos::kStatusNone;
    }
    if (!assigned) return true;
    games->SetLocalUserID(sender);
    ZVBINConnectionManager* peers = network->GetZVBINConnectionManager();
    peers->GetBufferRequest()->SetUserID(sender);
    peers->GetStreamRequest()->SetUserID(sender);
    if (Game* game = games->GetGame()) game->SetDefaultPlayerID(assignedUser);
    games->AddNewGameUser(assignedUser, 0);
    result = sender;
    return true;
}

// A user's scene goes back to none (a user not known yet is added without scene).
void ClearUserScene(GameManager* games, u32 user) {
    if (GameUser* known = FindUser(games, user)) {
        known->iSceneID = 0;
        if (known->pPlayer) known->pPlayer->SetCurrentSceneID(0);
    } else {
        games->AddNewGameUser(user, 0);
    }
}

// What a client does with one system command; false when the payload does not hold what it states.
bool ProcessClientCommand(u32 code, u32 sender, const u8* payload, u32 length, NetworkManager* network, u32& result) {
    GameManager* games = network->GetGameManager();
    ZVBINConnectionManager* peers = network->GetZVBINConnectionManager();
    NetworkInfos* infos = network->GetNetworkInfos();
    const bool own = sender == games->GetLocalUserID();
    PayloadReader reader(payload, length);
    switch (code) {
        case MessageBuilder::kCommandPing:
            peers->GetBufferRequest()->SendSystemMessage(MessageBuilder::kCommandPong);
            return true;
        case MessageBuilder::kCommandPong: {
            ServerInfos* server = infos ? infos->GetServer(infos->iCurrentServerKey.load()) : nullptr;
            if (!server) return true;
            server->fCurrentPingDelay = peers->ReadPingTimer();
            server->fAveragePingDelay = (server->fAveragePingDelay + server->fCurrentPingDelay) * 0.5f;
            return true;
        }
        case MessageBuilder::kCommandJoin:
            if (own) {
                if (infos) infos->iSessionStatus = NetworkInfos::kStatusConnected;
                const Game* game = games->GetGame();
                const EngineCore::Scene* scene = game ? game->GetCurrentPlayerScene() : nullptr;
                if (scene && scene->iID)
                    peers->GetBufferRequest()->SendSystemMessage(MessageBuilder::kCommandUserScene);
            } else {
                games->AddNewGameUser(sender, 0);
            }
            return true;
        case MessageBuilder::kCommandUserLeft:
            if (own) {
                if (infos) infos->iSessionStatus = NetworkInfos::kStatusNone;
                peers->SetHost(String(), kNoHostPort);
            } else {
                games->RemoveGameUser(sender);
            }
            return true;
        case MessageBuilder::kCommandSessionClosed:
            if (infos) {
                infos->iServerStatus = NetworkInfos::kStatusNone;
                infos->iSessionStatus = NetworkInfos::kStatusNone;
            }
            return true;
        case MessageBuilder::kCommandUserScene: {
            u32 scene = 0;
            if (!reader.ReadWord(scene)) return false;
            if (!own) games->AddNewGameUser(sender, scene);
            return true;
        }
        case MessageBuilder::kCommandSceneLeft:
            if (!own) ClearUserScene(games, sender);
            return true;
        case MessageBuilder::kCommandSessionInfo:
            return ProcessSessionInfo(payload, length, sender, network, result);
        case MessageBuilder::kCommandAudioKey:
            if (length != MessageBuilder::kAudioKeySize) return false;
            if (own) peers->GetStreamRequest()->SetAudioKey(payload);
            return true;
        default:
            return true;
    }
}

// Whether the host relays the command to every user.
bool IsRelayedCommand(u32 code) {
    return code == MessageBuilder::kCommandJoin || code == MessageBuilder::kCommandUserLeft ||
           code == MessageBuilder::kCommandUserScene || code == MessageBuilder::kCommandSceneLeft;
}

// What the host does with one system command from the connection `from` (null when unknown); false when the
// payload does not hold what it states.
bool ProcessHostCommand(u32 code, u32 sender, ZVBINRequest* from, const u8* payload, u32 length,
                        NetworkManager* network, u32& result) {
    const u32 connectionUser = from ? from->GetUserID() : 0;  // 0 for none yet
    GameManager* games = network->GetGameManager();
    ZVBINConnectionManager* peers = network->GetZVBINConnectionManager();
    const u32 local = games->GetLocalUserID();
    const bool own = sender == local;
    PayloadReader reader(payload, length);
    switch (code) {
        case MessageBuilder::kCommandPing:
        case MessageBuilder::kCommandPong:
            if (ZVBINRequest* request = peers->GetBufferRequestForUser(sender)) {
                request->ResetIdleTimeOut();
                if (code == MessageBuilder::kCommandPing) request->SendSystemMessage(MessageBuilder::kCommandPong);
            }
            return true;
        case MessageBuilder::kCommandJoin: {
            if (!own) games->AddNewGameUser(sender, 0);
            peers->BroadcastSystemMessage(code, sender, local);
            ZVBINRequest* request = peers->GetBufferRequestForUser(sender);
            if (!request) return true;
            // The joiner learns the scene of every user the host knows, the host's own first.
            request->SendSystemMessage(MessageBuilder::kCommandUserScene, local);
            const EngineCore::IntegerHashTable<GameUser*>& users = games->GetGameUsers();
            for (u32 i = 0; i < users.GetCount(); ++i)
                if (const GameUser* user = users.GetValueAt(i))
                    request->SendSystemMessage(MessageBuilder::kCommandUserScene, user->iUserID);
            return true;
        }
        case MessageBuilder::kCommandUserLeft: {
            // A departure can reach the host twice (the client says so, then its connection ends): it is relayed
            // once, while the user is still known.
            const bool known = own || FindUser(games, sender);
            if (!own) games->RemoveGameUser(sender);
            if (known) peers->BroadcastSystemMessage(code, sender, local);
            // A client says it left just before it closes; one that stays on would still be relayed to, and speak,
            // as a user everyone was told is gone. Its connection (and with it its audio connection) is let go.
            if (!own && connectionUser == sender)
                if (ZVBINRequest* request = peers->GetBufferRequestForUser(sender)) request->Close();
            return true;
        }
        case MessageBuilder::kCommandUserScene: {
            u32 scene = 0;
            if (!reader.ReadWord(scene)) return false;
            if (!own) games->AddNewGameUser(sender, scene);
            // The socket thread relays scene messages by the scene each connection's user is in.
            if (ZVBINRequest* request = peers->GetBufferRequestForUser(sender)) request->SetSceneID(scene);
            peers->BroadcastSystemMessage(code, sender, local);
            return true;
        }
        case MessageBuilder::kCommandSceneLeft:
            if (!own) ClearUserScene(games, sender);
            if (ZVBINRequest* request = peers->GetBufferRequestForUser(sender)) request->SetSceneID(0);
            peers->BroadcastSystemMessage(code, sender, local);
            return true;
        case MessageBuilder::kCommandSessionInfo: {
            u32 gameID = 0;
            if (!reader.ReadWord(gameID)) return false;
            if (gameID != games->GetGameID()) return true;
            // A connection gets one id: asking again, in the same read or a later one, is answered with the id it
            // has, so that a burst of requests cannot fill the game with users no connection stands for.
            const u32 known = connectionUser ? connectionUser : result;
            if (sender == 0 && known != 0 && known != MessageBuilder::kNoUser) {
                result = known;
            } else if (sender == 0) {
                const u32 assigned = games->GetNextUserID() + 1;
                // The connection takes the id before the game has the user: one the socket thread refused or let
                // go meanwhile takes none, and leaves no user behind whose departure no one would tell.
                if (from && !from->GiveUserID(assigned, false)) return true;
                games->SetNextUserID(assigned);
                games->AddNewGameUser(assigned, 0);
                peers->NoteUserGiven(assigned);
                result = assigned;
            } else {
                result = sender;
            }
            return true;
        }
        case MessageBuilder::kCommandSoundDiffusion: {
            u32 reserved = 0, count = 0;
            if (!reader.ReadWord(reserved) || !reader.ReadWord(count) || u64(count) * 4 > reader.GetRemaining())
                return false;
            GameUser* user = own ? nullptr : FindUser(games, sender);
            if (!user || !user->pPlayer) return true;
            std::vector<u32> listeners(count);
            for (u32& id : listeners) reader.ReadWord(id);
            user->pPlayer->SetSoundDiffusionList(listeners.data(), count);
            return true;
        }
        default:
            return true;
    }
}

}  // namespace

u32 MessageBuilder::BuildServerMessage_BIN(GameManager* game, u32 user, ServerCommandCode code, Buffer* out) {
    NetworkManager* network = game ? game->GetNetworkManager() : nullptr;
    ZVBINConnectionManager* peers = network ? network->GetZVBINConnectionManager() : nullptr;
    if (!peers) return 0;
    if (!out) return 1;
    const bool hosting = peers->IsHosting();
    Game* engineGame = game->GetGame();
    switch (code) {
        case kCommandUserScene: {
            u32 scene = 0;
            if (user == game->GetLocalUserID()) {
                const EngineCore::Scene* current = engineGame ? engineGame->GetCurrentPlayerScene() : nullptr;
                scene = current ? current->iID : 0;
            } else if (const GameUser* known = FindUser(game, user)) {
                scene = known->iSceneID;
            }
            AppendFrameHeader(out, kFrameSystem, 4, user, code);
            AppendWord(out, scene);
            return 1;
        }
        case kCommandUserLeft:
            AppendFrameHeader(out, kFrameSystem, 0, user, code);
            if (!hosting) BuildServerMessage_BIN(game, user, kCommandSessionInfo, out);
            return 1;
        case kCommandSessionInfo:
            if (!hosting) {
                AppendFrameHeader(out, kFrameSystem, 4, user, code);
                AppendWord(out, game->GetGameID());
                return 1;
            }
            AppendFrameHeader(out, kFrameSystem, 25, user, code);
            AppendWord(out, 1);
            AppendWord(out, sizeof(kDefaultSession));
            out->AddData(sizeof(kDefaultSession), kDefaultSession);
            AppendWord(out, game->GetGameUsers().GetCount());
            out->AddData(1, &kAssignedUserMark);
            AppendWord(out, user);
            return 1;
        case kCommandJoin: {
            Kernel* kernel = network->GetKernel();
            Kernel::NetworkInfosRecord* infos = kernel ? kernel->GetNetworkInfos() : nullptr;
            Kernel::ServerInfos* server = infos ? infos->oServers.Get(infos->iCurrentServer) : nullptr;
            Kernel::SessionInfos* session = server ? server->oSessions.Get(infos->iCurrentSession) : nullptr;
            if (!session || session->oName.IsEmpty()) return 1;
            const u32 nameSize = session->oName.GetLength() + 1;
            AppendFrameHeader(out, kFrameSystem, nameSize + 8, user, code);
            AppendWord(out, game->GetGameID());
            AppendWord(out, nameSize);
            out->AddData(nameSize, session->oName.CStr());
            if (!hosting) BuildServerMessage_BIN(game, user, kCommandSessionInfo, out);
            return 1;
        }
        case kCommandSoundDiffusion: {
            const GamePlayer* player = engineGame ? engineGame->GetCurrentPlayer() : nullptr;
            if (!player) return 1;
            const EngineCore::Array<u32>& listeners = player->GetSoundDiffusionList();
            AppendFrameHeader(out, kFrameSystem, 4 * listeners.GetCount() + 8, user, code);
            AppendWord(out, 0);
            AppendWord(out, listeners.GetCount());
            for (u32 i = 0; i < listeners.GetCount(); ++i) AppendWord(out, listeners[i]);
            return 1;
        }
        case kCommandPing:
            // A ping about this client's own user starts the round trip its pong ends.
            if (user == game->GetLocalUserID()) peers->RestartPingTimer();
            AppendFrameHeader(out, kFrameSystem, 0, user, code);
            return 1;
        case kCommandSceneLeft:
        case kCommandPong:
            AppendFrameHeader(out, kFrameSystem, 0, user, code);
            return 1;
        default:
            return 1;
    }
}

u32 MessageBuilder::ProcessSystem(CommandBuffer* frames, NetworkManager* network, ZVBINRequest* from) {
    GameManager* games = network ? network->GetGameManager() : nullptr;
    ZVBINConnectionManager* peers = network ? network->GetZVBINConnectionManager() : nullptr;
    if (!frames || !games || !peers) return kNoUser;
    const bool hosting = peers->IsHosting();
    const u8* bytes = frames->GetData();
    const u64 size = frames->GetSize();
    u32 result = kNoUser;
    u64 consumed = frames->GetReadCursor();
    bool held = false;
    while (size - consumed > 4) {
        const u64 at = FindFrame(bytes, size, consumed);
        if (at >= size) break;
        const u8* frame = bytes + at;
        const u32 length = ReadFrameWord(frame + 5);
        if (at + kHeaderSize + length > size) break;
        if (frame[4] == kFrameSystem) {
            const u32 sender = ReadFrameWord(frame + 9);
            const u32 code = ReadFrameWord(frame + 13);
            // A command the host relays to every user waits, with the rest, while one of them holds its sender
            // back: a flood of commands is slowed like a flood of messages.
            held = hosting && IsRelayedCommand(code) &&
                   peers->HoldsBackBroadcast(from, games->GetLocalUserID(), ZVBINConnectionManager::kAllScenes,
                                             kHeaderSize + length);
            if (held) break;
            const bool fits = hosting ? ProcessHostCommand(code, sender, from, frame + kHeaderSize,
                                                           length, network, result)
                                      : ProcessClientCommand(code, sender, frame + kHeaderSize, length, network, result);
            if (!fits) {
                Log::ErrorF(kLogCategoryNetwork,
                            "Peer system command %u refused : its %u bytes do not hold what it states; connection "
                            "closed.",
                            code, length);
                if (from) from->Close();
                frames->SetDataSize(0);
                frames->SetReadCursor(0);
                return result;
            }
        }
        consumed = at + kHeaderSize + length;
    }
    if (consumed >= size) {
        frames->SetDataSize(0);
        frames->SetReadCursor(0);
    } else {
        frames->RemoveLeft(u32(consumed));
        // Held-back commands are read again from the front; anything else left is no whole frame.
        frames->SetReadCursor(held ? 0 : frames->GetSize());
    }
    return result;
}

void MessageBuilder::ProcessAIMessages(CommandBuffer* records, NetworkManager* network) {
    GameManager* games = network ? network->GetGameManager() : nullptr;
    Game* game = games ? games->GetGame() : nullptr;
    if (!records) return;
    // Records that no game takes are dropped: a host without a game is still relayed every broadcast, and kept
    // records would pile up for as long as peers send.
    if (game && game->pMessageManager)
        game->pMessageManager->SendAIMessageBuffer(MessageManager::kMessagePlayerEvent, records);
    records->SetDataSize(0);
    records->SetReadCursor(0);
}

namespace {

// Whether one of the sender's remote listeners holds `from` back (ZVBINConnectionManager::HoldsBackStream).
bool HoldsBackSomeListener(GameManager* games, ZVBINConnectionManager* peers, u32 sender, ZVBINRequest* from,
                           u32 size) {
    const GameUser* user = FindUser(games, sender);
    const GamePlayer* player = user ? user->pPlayer : nullptr;
    const u32 count = player ? player->GetSoundDiffusionList().GetCount() : 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 listener = player->GetSoundDiffusionList()[i];
        if (listener != games->GetLocalUserID() && peers->HoldsBackStream(listener, from, size)) return true;
    }
    return false;
}

}  // namespace

u32 MessageBuilder::ProcessStream(Buffer* frames, NetworkManager* network, ZVBINRequest* from) {
    GameManager* games = network ? network->GetGameManager() : nullptr;
    if (!frames || !games) return kNoUser;
    ZVBINConnectionManager* peers = network->GetZVBINConnectionManager();
    const bool hosting = peers && peers->IsHosting();
    const u8* bytes = frames->GetData();
    const u64 size = frames->GetSize();
    u32 result = kNoUser;
    u64 consumed = 0;
    // A sender held back keeps the rest of its frames until its listeners have taken what they were given.
    while (size - consumed > 4 && !(from && from->GetHeldBackFor())) {
        const u64 at = FindFrame(bytes, size, consumed);
        if (at >= size) break;
        const u8* frame = bytes + at;
        const u32 length = ReadFrameWord(frame + 5);
        const u32 sender = ReadFrameWord(frame + 9);
        result = sender;
        if (at + kHeaderSize + length > size) break;  // the rest comes with the next call
        // A listener over its share holds the sender back before the frame goes to anyone: it waits here.
        if (frame[4] == kFrameStream && hosting && from && HoldsBackSomeListener(games, peers, sender, from, kHeaderSize + length))
            break;
        consumed = at + kHeaderSize + length;
        if (frame[4] != kFrameStream) continue;
        const u32 dataSize = length >= kStreamWordsSize ? ReadFrameWord(frame + kHeaderSize) : 0;
        if (length < kStreamWordsSize || dataSize > length - kStreamWordsSize) {
            Log::WarningF(kLogCategoryNetwork, "Peer stream frame skipped : %u bytes of audio in a payload of %u.",
                          dataSize, length);
            continue;
        }
        const u32 format = ReadFrameWord(frame + kHeaderSize + 4);
        GameUser* user = FindUser(games, sender);
        if (hosting) {
            // The host plays a frame only for its own user, and relays it to every other listener.
            bool play = false;
            const GamePlayer* player = user ? user->pPlayer : nullptr;
            const u32 count = player ? player->GetSoundDiffusionList().GetCount() : 0;
            for (u32 i = 0; i < count; ++i) {
                const u32 listener = player->GetSoundDiffusionList()[i];
                if (listener == games->GetLocalUserID()) {
                    play = true;
                } else {
                    peers->SendStreamToUser(listener, kHeaderSize + length, frame);
                }
            }
            if (!play) continue;
        }
        if (user)
            user->AddAudioStream(frame + kHeaderSize + kStreamWordsSize, dataSize, u16(format & 0xFFFF),
                                 u8((format >> 16) & 0xFF));
    }
    if (consumed >= size) frames->SetDataSize(0);
    else frames->RemoveLeft(u32(consumed));
    return result;
}

}  // namespace ClientCore
}  // namespace Veltane
