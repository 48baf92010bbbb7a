/*
 * Ties the loaded game to the network session: it keeps a record for each session user, gives
 * remote users players in the game, and sends out the local player's audio and scene changes.
 * InitGame prepares identifier and folders, installs the callbacks, runs the game, then creates
 * players for remote users already recorded; those who join later get theirs through
 * AddNewGameUser. RunOneFrame does the recurring work once a game is set. Comparing a user's ID
 * with iLocalUserID decides whether the user is represented by the game's default player or by a
 * separate one.
 */
#include "ClientCore/Game/GameManager.h"

#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Crc32;
using EngineCore::Game;
using EngineCore::GamePlayer;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Memory;

namespace {

const int kLogCategoryClient = 0;
// Users the session host numbers after the local user: the IDs between are kept for the host's own use.
const u32 kUserIDSpacing = 5;
// Mixed into the CRC-32 of a game's name when its file stores no identifier, so that an unnamed game still
// gets an identifier other than 0.
const u32 kGameIDNameKey = 0x203C;
// Lets the game choose the runtime objects of a remote user's player.
const u32 kGameChoosesObject = Game::kNextRuntimeObjectID;
const char kSavesFolder[] = ".saves";
const char kEnvironmentElement[] = "VE";

}  // namespace

GameManager::GameManager()
    : pNetworkManager(nullptr),
      pGame(nullptr),
      iLocalUserID(0),
      iGameID(0),
      iNextUserID(kUserIDSpacing),
      iEnvironmentMethod(0),
      bSavesFolderCreated(0),
      bNetworkDocumentFailed(0),
      aHookArguments(),
      iQueueSelector(0) {}

GameManager::~GameManager() {
    // The network manager must drop its pointer to this object, but pNetworkManager itself stays
    // set here, so removing the local user below can still send the user-left message.
    if (pNetworkManager) pNetworkManager->SetGameManager(nullptr);
    if (pGame) InstallGameCallbacks(false);
    while (oGameUsers.GetCount()) RemoveGameUserAt(0);
    oGameUsers.RemoveAll(true);
}

bool GameManager::Init(NetworkManager* networkManager) {
    pNetworkManager = networkManager;
    return true;
}

// Besides storing the ID, this restarts remote numbering and points the current saves folder back
// at the game's own, marked as not yet created. An ID of 1 makes the next user ID 6, leaving 2 to
// 5 unused.
void GameManager::SetLocalUserID(u32 id) {
    iLocalUserID = id;
    iNextUserID = id + kUserIDSpacing;
    sCurrentSavesFolder = sSavesFolder;
    bSavesFolderCreated = 0;
}

// An identifier stored in the game wins; a stored 0 counts as none. Otherwise the name decides, so
// renaming such a game changes its ID and with it the saves folder built in InitGame. A CRC of 0
// becomes 0x203C.
u32 GameManager::ComputeGameID(const Game* game) {
    if (game->iGameIdentifier) return game->iGameIdentifier;
    return Crc32::Compute(game->oName.GetLength(), game->oName.CStr()) ^ kGameIDNameKey;
}

void GameManager::InitGame(Game* game, const String& packURI) {
    if (!game) {
        iGameID = 0;
        pGame = nullptr;
        aLuaCommands.RemoveAll(true);
        aHUDCalls.RemoveAll(true);
        return;
    }
    pGame = game;
    iGameID = ComputeGameID(game);
    sPackKey = SystemInfo::ComputeKeyFileName(packURI);
    sSavesFolder = SystemInfo::GetWorkDirectory() + String(kSavesFolder);
    // Each identifier gets its own subfolder: 0x2A gives ".saves/0000002a". Without a pack URI the
    // plain ".saves" folder is used.
    if (!packURI.IsEmpty()) {
        String id;
        id.Format("%.8x", iGameID);
        sSavesFolder += '/';
        sSavesFolder += id;
    }
    // The ID does not change here. The call copies the new saves folder into the current one and
    // clears its created mark, so it must come after the folder is built.
    SetLocalUserID(iLocalUserID);
    // The callbacks go in before the run, so that saves, loads and scene changes during startup
    // already reach this object.
    InstallGameCallbacks(true);
    // A run starts the game's default user under ID 0 whatever was set before: the user is moved to the local
    // user's ID once it exists, so that it stands for the local user.
    game->Stop();
    game->Run();
    game->SetDefaultPlayerID(iLocalUserID);
    // Users may have been recorded while no game was set and so have no player yet.
    CreateRemotePlayers();
}

// Removal clears both the functions and the user pointer, so the game keeps no reference to this
// manager. pGame must be set, as it is used unchecked.
void GameManager::InstallGameCallbacks(bool install) {
    void* user = install ? this : nullptr;
    pGame->SetPlayerEnvironmentSaveCallback(install ? GamePlayerEnvironmentSave : nullptr, user);
    pGame->SetPlayerEnvironmentLoadCallback(install ? GamePlayerEnvironmentLoad : nullptr, user);
    pGame->SetPlayerEnvironmentVariableSaveCallback(install ? GamePlayerEnvironmentSaveVariable : nullptr, user);
    pGame->SetPlayerEnvironmentVariableLoadCallback(install ? GamePlayerEnvironmentLoadVariable : nullptr, user);
    pGame->SetPlayerFileSaveCallback(install ? GamePlayerFileSave : nullptr, user);
    pGame->SetPlayerSceneChangedCallback(install ? GamePlayerPlayerSceneChanged : nullptr, user);
    if (pGame->pMessageManager)
        pGame->pMessageManager->SetAIMessageFlushCallback(install ? GameAIMetaMessageFlush : nullptr, user);
}

void GameManager::CreateRemotePlayers() {
    for (u32 i = 0; i < oGameUsers.GetCount(); ++i) {
        GameUser* user = oGameUsers.GetValueAt(i);
        if (user && user->iUserID != iLocalUserID) CreateRemotePlayer(user);
    }
}

void GameManager::CreateRemotePlayer(GameUser* user) {
    // The result is stored even when it is null: the user stays recorded without a player, and
    // later scene updates test for that.
    user->pPlayer = pGame->CreatePlayer(user->iUserID, kGameChoosesObject, kGameChoosesObject);
    if (!user->pPlayer) return;
    user->pPlayer->SetCurrentSceneID(user->iSceneID);
    user->pPlayer->SetLocal(false);
}

// The order matters: users go first, while iLocalUserID still tells the local user from the others
// and the network can still carry the user-left message. Only then are the network reset and the
// ID cleared.
void GameManager::Reset(bool restart) {
    while (oGameUsers.GetCount()) RemoveGameUserAt(0);
    if (pNetworkManager) pNetworkManager->Reset(restart);
    iEnvironmentMethod = 0;
    iLocalUserID = 0;
    Kernel* kernel = Kernel::GetInstance();
    if (kernel->GetFileManager()) kernel->GetFileManager()->RemoveAllPakFile(true);
}

// Departed users are swept before the queued messages and commands are processed, so those steps
// run without the departed players.
void GameManager::RunOneFrame() {
    if (!pGame) return;
    ApplyPendingEnvironment();
    SweepDepartedUsers();
    ProcessExternalAIMessage();
    ProcessLuaCommand();
    ProcessHUDCall();
    ProcessAudioStream();
}

void GameManager::ApplyPendingEnvironment() {
    if (IsEmpty()) return;
    const EngineCore::XMLNode* root = GetDocument()->RootElement();
    if (root) MessageBuilder::GamePlayerEnvironmentLoad(root->FirstChildElement(kEnvironmentElement), pGame);
    // The document is dropped even if it has no root element, so it is applied at most once and
    // never retried on the next frame.
    Empty();
}

void GameManager::SweepDepartedUsers() {
    u32 i = 0;
    while (i < oGameUsers.GetCount()) {
        const GameUser* user = oGameUsers.GetValueAt(i);
        // Removal moves the next user into this index, so the index advances only when the current
        // user stays.
        if (!user || user->bDeparted) RemoveGameUserAt(i);
        else ++i;
    }
}

// Asking again for a known ID returns the existing record, so there is one per user. The table
// owns the record from here on and RemoveGameUserAt frees it; null means that allocation or
// insertion failed.
GameUser* GameManager::AddGameUser(u32 userID) {
    if (GameUser** known = oGameUsers.Get(userID)) return *known;
    GameUser* user = nullptr;
    if (!Memory::Alloc(user, true, __FILE__, __LINE__, 0)) return nullptr;
    user->iUserID = userID;
    user->pGame = pGame;
    if (!oGameUsers.Add(userID, user)) {
        Memory::Free(user);
        return nullptr;
    }
    return user;
}

void GameManager::AddNewGameUser(u32 userID, u32 sceneID) {
    GameUser** known = oGameUsers.Get(userID);
    Log::MessageF(kLogCategoryClient, "GameManager::AddNewGameUser %i, %i", userID, sceneID);
    if (known && *known) {
        (*known)->iSceneID = sceneID;
        if ((*known)->pPlayer) (*known)->pPlayer->SetCurrentSceneID(sceneID);
        return;
    }
    GameUser* user = AddGameUser(userID);
    if (!user) return;
    user->iSceneID = sceneID;
    // The game's default player stands for the local user: it never gets a player of its own here.
    if (userID != iLocalUserID && pGame) CreateRemotePlayer(user);
}

// Returns how many users remain, whether or not the ID was found.
u32 GameManager::RemoveGameUser(u32 userID) {
    u32 index = 0;
    if (oGameUsers.SearchIndex(userID, index) && oGameUsers.GetValueAt(index)) RemoveGameUserAt(index);
    return oGameUsers.GetCount();
}

void GameManager::RemoveGameUserAt(u32 index) {
    if (index >= oGameUsers.GetCount()) return;
    GameUser* user = oGameUsers.GetValueAt(index);
    if (user) {
        Log::MessageF(kLogCategoryClient, "GameManager::RemoveGameUser : %d", user->iUserID);
        // A remote user's player is destroyed with the record. The local user has no separate
        // player to destroy, so the session is told of the departure instead.
        if (user->iUserID != iLocalUserID) {
            if (pGame) pGame->DestroyPlayer(user->iUserID);
        } else {
            SendSystemMessage(kSystemCommandUserLeft);
        }
        Memory::Free(user);
    }
    oGameUsers.RemoveAt(index);
}

// Sends one captured chunk to the listeners the current player has chosen. The same buffer
// receives the capture, is wrapped into a message in place and is emptied afterwards, so nothing
// is carried over to the next frame.
void GameManager::ProcessAudioStream() {
    GamePlayer* player = pGame ? pGame->GetCurrentPlayer() : nullptr;
    if (!player) return;
    EngineCore::u8 channels = 0;
    EngineCore::u16 frequency = 0;
    if (!player->FlushSoundDiffusionCaptureStream(oOutgoingAudio, channels, frequency)) return;
    const EngineCore::Array<u32>& listeners = player->GetSoundDiffusionList();
    if (listeners.GetCount() == 0) {
        oOutgoingAudio.SetDataSize(0);
        return;
    }
    // The list goes with the audio it applies to, so that the host relays this frame to the new listeners.
    if (player->GetFlags() & GamePlayer::kFlagSoundDiffusionListChanged) {
        player->ClearFlags(GamePlayer::kFlagSoundDiffusionListChanged);
        SendSystemMessage(kSystemCommandSoundDiffusion);
    }
    // The channel count sits above the 16-bit frequency: 2 channels at 44100 Hz give 0x0002AC44.
    const u32 format = static_cast<u32>(channels) << 16 | frequency;
    MessageBuilder::BuildAudioStream_BIN(&oOutgoingAudio, iLocalUserID, 0, format, &oOutgoingAudio);
    ZVBINConnectionManager* peers = pNetworkManager ? pNetworkManager->GetZVBINConnectionManager() : nullptr;
    // A host sends a copy to each listener itself; any other peer sends the stream once and leaves
    // the relaying to the host.
    if (peers && peers->IsHosting()) {
        for (u32 i = 0; i < listeners.GetCount(); ++i)
            peers->SendStreamToUser(listeners[i], oOutgoingAudio.GetSize(), oOutgoingAudio.GetData());
    } else if (peers && peers->GetStreamRequest()) {
        peers->GetStreamRequest()->SendStream(oOutgoingAudio);
    }
    oOutgoingAudio.SetDataSize(0);
}

void GameManager::SendSystemMessage(u32 command) {
    ZVBINConnectionManager* peers = pNetworkManager ? pNetworkManager->GetZVBINConnectionManager() : nullptr;
    if (peers) peers->GetBufferRequest()->SendSystemMessage(command);
}

// The user pointer is the manager passed in by InstallGameCallbacks. Scene changes of remote
// players, or outside a connected session, are not announced.
void GameManager::GamePlayerPlayerSceneChanged(GamePlayer* player, void* user) {
    GameManager* manager = static_cast<GameManager*>(user);
    if (!manager || !player || !player->IsLocal()) return;
    const Kernel::NetworkInfosRecord* network = Kernel::GetInstance()->GetNetworkInfos();
    if (!network || network->iCurrentSessionStatus != kSessionStatusConnected) return;
    const Game* game = manager->pGame;
    // The message follows from the state after the change: having a current scene means entered,
    // having none means left.
    const bool inScene = game && game->GetCurrentPlayerScene();
    manager->SendSystemMessage(inScene ? kSystemCommandSceneEntered : kSystemCommandSceneLeft);
}

}  // namespace ClientCore
}  // namespace Veltane
