#pragma once

#include "ClientCore/Player/VyrClient.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {
class Game;
class GamePlayer;
class HUDAction;
}  // namespace EngineCore

namespace ClientCore {

using EngineCore::String;
using EngineCore::u32;

class GameUser;
class NetworkManager;
struct ServerInfos;

// The client's host of the running game. It attaches the client to each game
// that starts (identity, save folder, callbacks), mirrors the remote users of
// a session as players of that game, and applies the player environments that
// arrive, once per frame before the game's own frame. Its XML document is the
// environment waiting to be applied. It also carries the game's AI messages
// for other users to the network, and the host's messages, event hooks, Lua
// commands and HUD calls to the game.
class GameManager : public EngineCore::XMLObject {
public:
    // The system commands this manager sends on the peer connection.
    static constexpr u32 kSystemCommandUserLeft = 2;
    static constexpr u32 kSystemCommandSceneEntered = 0x10;
    static constexpr u32 kSystemCommandSceneLeft = 0x20;
    static constexpr u32 kSystemCommandSoundDiffusion = 0x40;
    // The session status of a joined session.
    static constexpr u32 kSessionStatusConnected = 2;

    // No network manager, no game, no users; the next user ID is 5.
    GameManager();
    // Detaches from the network manager and the game and removes every user.
    ~GameManager();
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    // Keeps the network manager (null when it goes away); true.
    bool Init(NetworkManager* networkManager);
    // Attaches a game (identity, save folder, callbacks, players of the known users) and starts it; with null,
    // detaches the game and drops the queued host calls.
    void InitGame(EngineCore::Game* game, const String& packURI);
    // Ends the session: every user removed, the network reset with the flag, local user and method back to 0,
    // every registered pack destroyed.
    void Reset(bool restart);
    // The frame's work before the game's frame: the waiting environment, departed users, host calls, audio.
    void RunOneFrame();
    // Returns the user's record, creating it (without player) when unknown; null when memory is short.
    GameUser* AddGameUser(u32 userID);
    // Records a user the session announces, with its scene; a remote user gets a player of the attached game.
    void AddNewGameUser(u32 userID, u32 sceneID);
    // Removes the user of that ID; nothing for an unknown ID. Returns the count of users left.
    u32 RemoveGameUser(u32 userID);
    // Removes the user at a position of the users table.
    void RemoveGameUserAt(u32 index);
    // Asks for the network configuration at the URI: a "file:/" URI is read and applied at once (false when it
    // cannot be read or applied), any other is fetched with an HTTP GET whose answer arrives on a later frame
    // (true). False for an empty URI.
    bool GetEnvironnementConfig(const String& uri);
    // Whether the last network document (a configuration, or an environment server's answer) failed: its transfer
    // failed, or its text gave no document. Asking for a configuration clears it.
    bool HasNetworkDocumentFailed() const { return bNetworkDocumentFailed != 0; }
    // Records that a network document failed (see HasNetworkDocumentFailed).
    void SetNetworkDocumentFailed() { bNetworkDocumentFailed = 1; }

    // The environment status of a variable of a player's environment.
    enum EnvironmentStatus : EngineCore::u16 {
        kEnvironmentStatusReady = 0,
        kEnvironmentStatusNone = 1,
        kEnvironmentStatusLoading = 2,
        kEnvironmentStatusSaving = 3
    };
    // The format bytes of a local environment file.
    static constexpr EngineCore::u8 kEnvironmentFileXML = 1;
    static constexpr EngineCore::u8 kEnvironmentFileBinary = 2;
    // The bytes in front of a local environment file's compressed content: the format byte and the content's size.
    static constexpr u32 kEnvironmentFileHeaderSize = 5;
    // The largest content a local environment file may state; a larger one marks the file corrupted.
    static constexpr u32 kMaxEnvironmentFileContent = 64u << 20;

    // Empties the player's environment and loads the one of that name: from the environment server (its
    // variables arrive with the answer, on a later frame; true), else from the local file (the result of the load).
    bool GetGamePlayerEnvironment(EngineCore::GamePlayer* player, const String& name);
    // Loads the variables matching the name or pattern: they are loading until the environment server's answer
    // sets them, or read at once from the local file; those not found are none.
    bool GetGamePlayerEnvironmentVariable(EngineCore::GamePlayer* player, const String& name, const String& pattern);
    // Saves the player's whole environment under the name: posted to the environment server, else written as
    // the local file in place of the one there.
    bool SendGamePlayerEnvironment(EngineCore::GamePlayer* player, const String& name);
    // Saves the variables matching the name or pattern: posted to the environment server (they stay saving), else
    // merged into the local file (they become ready).
    bool SendGamePlayerEnvironmentVariable(EngineCore::GamePlayer* player, const String& name,
                                           const String& pattern);
    // Saves a player file: uploaded to the data server, else written into the current saves folder (false when
    // the name leaves the folder or the write fails).
    bool SaveGamePlayerFile(EngineCore::GamePlayer* player, const String& fileName, const EngineCore::Buffer& content);
    // Writes a binary variable list as the local environment file of that name; true when the file was written.
    bool SavePreBuildPlayerEnvironmentToFile(const String& name, const EngineCore::Buffer& content);
    // Reads the local environment file of that name, from the current saves folder or the older places, into
    // the environment scratch table; false (logged) when none loads or it is corrupted.
    bool LoadPlayerEnvironmentFromFile(const String& name);
    // Reads the bytes of a local environment file into the scratch table; false, with a warning naming the path
    // and the table untouched, when the file is corrupted.
    bool ReadPlayerEnvironmentFile(const EngineCore::Buffer& file, const String& path);
    // Returns the variables the last local file read gave.
    const EngineCore::StringHashTable<EngineCore::AIVariable>& GetEnvironmentScratch() const {
        return oEnvironmentScratch;
    }
    // Appends the binary variable list of the table (count, then name, type and value of each variable) to `out`.
    static void BuildEnvironmentList(const EngineCore::StringHashTable<EngineCore::AIVariable>& variables,
                                     EngineCore::Buffer& out);
    // Replaces `file` with the local environment file of a binary variable list: format byte, content size and
    // the compressed content; false when the content does not compress.
    static bool BuildEnvironmentFile(const EngineCore::Buffer& content, EngineCore::Buffer& file);

    // Returns the attached game, or null.
    EngineCore::Game* GetGame() const { return pGame; }
    // Returns the network manager, or null.
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    // Returns the identifier of the attached game towards servers; 0 without game.
    u32 GetGameID() const { return iGameID; }
    // Returns the ID under which this client takes part in a session.
    u32 GetLocalUserID() const { return iLocalUserID; }
    // Sets the local user ID; the next user ID follows it and the saves folder is taken afresh.
    void SetLocalUserID(u32 id);
    // Returns the ID the session host gives the next user that joins.
    u32 GetNextUserID() const { return iNextUserID; }
    // Sets the ID the session host gives the next user that joins.
    void SetNextUserID(u32 id) { iNextUserID = id; }
    // Returns how environments are saved to the environment server (0 one field, 1 a field per variable).
    u32 GetEnvironmentMethod() const { return iEnvironmentMethod; }
    // Sets how environments are saved to the environment server.
    void SetEnvironmentMethod(u32 method) { iEnvironmentMethod = method; }
    // Returns the folder of the attached game's saves.
    const String& GetSavesFolder() const { return sSavesFolder; }
    // Returns the folder in which environment and player files live now.
    const String& GetCurrentSavesFolder() const { return sCurrentSavesFolder; }
    // Returns the key that names the older save layout.
    const String& GetPackKey() const { return sPackKey; }
    // Returns the users table, keyed by user ID.
    const EngineCore::IntegerHashTable<GameUser*>& GetGameUsers() const { return oGameUsers; }

    // Host function called with the arguments of a hooked message: their count, the VyrClient_Argument slots and
    // the user data.
    typedef void (*EventHookCallback)(unsigned char count, const void* arguments, void* user);
    // Arguments a hook receives at most, the handler name apart.
    static constexpr u32 kMaxHookArguments = 64;
    // Argument slots the manager keeps for hook calls.
    static constexpr u32 kHookArgumentSlots = 255;
    // Arguments a Lua command or HUD call hands its action at most.
    static constexpr u32 kMaxActionArguments = 4;

    // A Lua command waiting for the next frame: the HUD action to call and its arguments separated by commas.
    struct LuaCommand {
        String sName;
        short iArgumentCount = 0;
        String sArguments;
    };
    // A HUD call waiting for the next frame: the count the caller gave, and the first four argument texts.
    struct HUDCall {
        String sAction;
        u32 iArgumentCount = 0;
        String aArguments[kMaxActionArguments];
    };

    // Queues a HUD action call of the current user's HUD for the next frame, keeping the first four arguments;
    // false for a null or empty action name.
    bool CallHUDAction(const char* action, unsigned short count, const char** arguments);
    // Hooks the messages for a handler of a model of the current user: the callback gets their arguments as they
    // pass through the flush. False when the model and handler names, joined, are already hooked.
    bool InstallCurrentUserEventHook(const char* model, const char* handler, EventHookCallback callback, void* user);
    // Removes the hook of the joined model and handler names, when there is one.
    void RemoveCurrentUserEventHook(const char* model, const char* handler);
    // Queues a message from the host for the current user's model, its arguments `count` VyrClient_Argument
    // records; it reaches the game at a next frame. False, with a warning, for a null name, an argument of
    // another kind, or a record too long for its length field.
    bool AddAIMetaMessage(const char* model, const char* handler, unsigned char count, const void* arguments);
    // Queues a HUD action call whose arguments are one text separated by commas; false for an empty name.
    bool AddLuaCommand(const String& name, short count, const String& arguments);
    // Routes the AI message record at the queue's cursor: a record for another user or for a scene leaves as a
    // frame while the session is joined (non-zero when the record was taken); any other record is offered to
    // the hooks and left for the game (0).
    u32 SendAIMetaMessage(EngineCore::CommandBuffer* queue);
    // Returns the Lua commands waiting for the next frame.
    const EngineCore::Array<LuaCommand>& GetLuaCommands() const { return aLuaCommands; }
    // Returns the HUD calls waiting for the next frame.
    const EngineCore::Array<HUDCall>& GetHUDCalls() const { return aHUDCalls; }
    // Returns the host message queue that AddAIMetaMessage fills now.
    const EngineCore::CommandBuffer& GetHostMessageQueue() const { return iQueueSelector ? oHostQueueB : oHostQueueA; }

    // The game's callbacks, installed by InitGame with this manager as user data.
    static bool GamePlayerEnvironmentSave(EngineCore::GamePlayer* player, const String& environment, void* user);
    static bool GamePlayerEnvironmentLoad(EngineCore::GamePlayer* player, const String& environment, void* user);
    static bool GamePlayerEnvironmentSaveVariable(EngineCore::GamePlayer* player, const String& environment,
                                                  const String& variable, void* user);
    static bool GamePlayerEnvironmentLoadVariable(EngineCore::GamePlayer* player, const String& environment,
                                                  const String& variable, void* user);
    static bool GamePlayerFileSave(EngineCore::GamePlayer* player, const String& name,
                                   const EngineCore::Buffer& data, void* user);
    static void GamePlayerPlayerSceneChanged(EngineCore::GamePlayer* player, void* user);
    static bool GameAIMetaMessageFlush(EngineCore::CommandBuffer* queue, void* user);

private:
    // The game's identifier, or the CRC-32 of its name exclusive-or 0x203C when it stores none.
    static u32 ComputeGameID(const EngineCore::Game* game);
    // Installs (or, with false, removes) the client's callbacks in the attached game and its message manager.
    void InstallGameCallbacks(bool install);
    // Gives every known remote user a player of the attached game.
    void CreateRemotePlayers();
    // Makes the remote player of a user in the attached game and places it in the user's scene.
    void CreateRemotePlayer(GameUser* user);
    // Applies the waiting environment document's "VE" element, then empties the document.
    void ApplyPendingEnvironment();
    // Returns the environment server when one is usable (it has a host), else null; exchanges the network
    // information with the kernel first.
    ServerInfos* UsableEnvironmentServer();
    // Posts the form body built so far to the server; the answer goes to the configuration processor when asked.
    void PostToServer(const ServerInfos& server, bool readAnswer);
    // Posts the player's variables matching the pattern (all when null) in the environment method's form.
    bool PostEnvironmentSave(const ServerInfos& server, EngineCore::GamePlayer* player, const String& name,
                             const String* pattern);
    // Creates the current saves folder on its first use.
    void CreateSavesFolder();
    // Reads the first local environment file that loads among the places, into `file`; its path in `path`.
    bool FindPlayerEnvironmentFile(const String& name, EngineCore::Buffer& file, String& path);
    // Removes the users whose record is missing or who departed.
    void SweepDepartedUsers();
    // Sends a system command on the peer connection's buffer request; nothing without one.
    void SendSystemMessage(u32 command);
    // Hands the host messages of one queue to the game, the queues alternating frame by frame; false without game.
    bool ProcessExternalAIMessage();
    // Runs the waiting Lua commands until one names a running action; false without game.
    bool ProcessLuaCommand();
    // Runs the waiting HUD calls until one names a running action; false without game.
    bool ProcessHUDCall();
    // Calls the hook of the user message at the queue's cursor, if one is installed, with its decoded arguments.
    void OfferToHooks(EngineCore::CommandBuffer* queue);
    // Decodes up to `count` arguments from `at` on, inside `end`, into the hook slots; returns the slots filled.
    u32 DecodeHookArguments(const EngineCore::u8* at, const EngineCore::u8* end, u32 count);
    // Returns the current user's HUD action of the name, cleared of its call arguments; null, with the warnings
    // and the log line of a call that cannot run, when the user has no HUD or the action is unknown (the call is
    // dropped), or when it is running (`running` set: the call waits).
    EngineCore::HUDAction* PrepareActionCall(const String& name, bool& running) const;
    // Puts an argument text into the action's next call-argument slot: empty as an empty string, "true" or
    // "false" as a boolean, a number as a number, anything else as a string.
    static void AddActionArgument(EngineCore::HUDAction& action, const String& text, bool forceString);
    // Starts the action with the arguments set, and logs the call.
    void CallAction(EngineCore::HUDAction* action, const String& logText);
    // Sends what the microphone captured for streaming to the users of the local player's diffusion list, as one
    // stream frame (preceded by the list when it changed); with an empty list the audio is discarded.
    void ProcessAudioStream();

    NetworkManager* pNetworkManager;
    EngineCore::Game* pGame;
    EngineCore::IntegerHashTable<GameUser*> oGameUsers;  // the values are owned
    u32 iLocalUserID;
    u32 iGameID;
    u32 iNextUserID;
    u32 iEnvironmentMethod;
    String sSavesFolder;
    String sCurrentSavesFolder;
    String sPackKey;
    u32 bSavesFolderCreated;
    u32 bNetworkDocumentFailed;
    EngineCore::StringHashTable<EngineCore::AIVariable> oEnvironmentScratch;  // the last local file read
    EngineCore::Buffer oOutgoingAudio;  // the frame of captured audio being sent, reused each frame
    EngineCore::Buffer oOutgoingAIFrames;  // the frame of a message leaving for the network, reused per message
    EngineCore::Array<LuaCommand> aLuaCommands;
    EngineCore::Array<HUDCall> aHUDCalls;
    // Hooks by model name followed by handler name; both tables share the keys.
    EngineCore::StringHashTable<EventHookCallback> oHookCallbacks;
    EngineCore::StringHashTable<void*> oHookUserData;
    VyrClient_Argument aHookArguments[kHookArgumentSlots];  // reused by every hook call
    String sHookKey;  // reused by every hook lookup
    EngineCore::CommandBuffer oArgumentScratch;  // the arguments of the host message being built
    EngineCore::CommandBuffer oHostQueueA;
    EngineCore::CommandBuffer oHostQueueB;
    u32 iQueueSelector;  // 1: the host adds to B and the frame hands A over first
};

}  // namespace ClientCore
}  // namespace Veltane
