// The environment every new user starts with, its game file section, and the
// requests through which scripts have the client save and load the current
// user's environment.

#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Veltane {
namespace EngineCore {

namespace {

// GetCurrentPlayerEnvironmentURL returns a reference, so it needs a string that outlives the call
// when the kernel has no network record.
const String kNoURL;

}  // namespace

// Finds or adds: a name already in the table keeps its value, so adding it twice leaves one entry.
// The pointer leads into the table, and a later insertion may move what it points to, so use it
// before adding another name.
AIVariable* Game::AddPlayerInitialEnvironmentVariable(const String& name) {
    AIVariable* variable = oPlayerInitialEnvironment.Get(name);
    if (variable) return variable;
    if (!oPlayerInitialEnvironment.AddEmpty(name)) return nullptr;
    // AddEmpty only tells whether the entry was made, so the new value is looked up by its name.
    return oPlayerInitialEnvironment.Get(name);
}

// Creates the variable when the name is new and overwrites it otherwise. On null the name could
// not be added and nothing was stored.
AIVariable* Game::SetPlayerInitialEnvironmentVariable(const String& name, const AIVariable& value) {
    // The value may be one of the table's own, which an insertion moves: copy it first.
    const AIVariable copy(value);
    AIVariable* variable = AddPlayerInitialEnvironmentVariable(name);
    if (variable) *variable = copy;
    return variable;
}

AIVariable* Game::GetPlayerInitialEnvironmentVariable(const String& name) { return oPlayerInitialEnvironment.Get(name); }

const AIVariable* Game::GetPlayerInitialEnvironmentVariable(const String& name) const {
    return oPlayerInitialEnvironment.Get(name);
}

// Valid indexes run from 0 to the count less one: with three variables, index 3 gives null. The
// name returned is the table's own key, not a copy.
const String* Game::GetPlayerInitialEnvironmentVariableNameAt(u32 index) const {
    return index < oPlayerInitialEnvironment.GetCount() ? &oPlayerInitialEnvironment.GetKeyAt(index) : nullptr;
}

AIVariable* Game::GetPlayerInitialEnvironmentVariableAt(u32 index) {
    return index < oPlayerInitialEnvironment.GetCount() ? &oPlayerInitialEnvironment.GetValueAt(index) : nullptr;
}

const AIVariable* Game::GetPlayerInitialEnvironmentVariableAt(u32 index) const {
    return index < oPlayerInitialEnvironment.GetCount() ? &oPlayerInitialEnvironment.GetValueAt(index) : nullptr;
}

void Game::RemovePlayerInitialEnvironmentVariable(const String& name) { oPlayerInitialEnvironment.Remove(name); }

void Game::RemovePlayerInitialEnvironmentVariableAt(u32 index) { oPlayerInitialEnvironment.RemoveAt(index); }

void Game::RemoveAllPlayerInitialEnvironmentVariables() { oPlayerInitialEnvironment.RemoveAll(false); }

// Merges the section into the table: variables the file does not name stay as they were. The
// result is true on all paths, even for a section cut short, so Game::Load(File&, u8) also asks
// the file for read errors once its readers are done.
bool Game::LoadPlayerInitialEnvironment(File& file, u8 version) {
    if (version < kPlayerEnvironmentVersion) return true;
    if (!file.BeginReadSection()) {
        // A failed entry still opens a section, as in LoadEditionData, so it is closed before the
        // options are read.
        file.EndReadSection();
        return true;
    }
    u32 count = 0;
    file >> count;
    // A count the section cannot hold stops at the first record that runs past it.
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) {
        String name;
        file >> name;
        // Tested before the add, so that a name cut short makes no variable. With a count of 5 and
        // data for two records, the third name fails here and the first two variables stay.
        if (file.HasReadError()) break;
        AIVariable* variable = AddPlayerInitialEnvironmentVariable(name);
        if (variable) variable->Load(file);
    }
    file.EndReadSection();
    return true;
}

// Writes the count, then each name followed by its value, the order LoadPlayerInitialEnvironment
// reads them in. Failed writes do not show in the result: Game::Save() asks the file for them
// after closing it.
bool Game::SavePlayerInitialEnvironment(File& file) {
    if (!file.BeginWriteSection()) return true;
    file << oPlayerInitialEnvironment.GetCount();
    for (u32 i = 0; i < oPlayerInitialEnvironment.GetCount(); ++i) {
        file << oPlayerInitialEnvironment.GetKeyAt(i);
        oPlayerInitialEnvironment.GetValueAt(i).Save(file);
    }
    file.EndWriteSection();
    return true;
}

// Replaces the user's environment rather than merging into it: variables the user already had are
// dropped, even those with no counterpart in the initial environment.
void Game::AffectPlayerInitialEnvironment(GamePlayer* player) const {
    if (!player) return;
    player->RemoveAllEnvironmentVariables();
    for (u32 i = 0; i < oPlayerInitialEnvironment.GetCount(); ++i) {
        player->SetEnvironmentVariable(oPlayerInitialEnvironment.GetKeyAt(i), oPlayerInitialEnvironment.GetValueAt(i));
    }
}

// The URL is kept in the kernel's network record, not in the game, so it does not go away with the
// game. Without a record nothing is stored.
bool Game::SetCurrentPlayerEnvironmentURL(const String& url) {
    Kernel::NetworkInfosRecord* infos = Kernel::GetInstance()->GetNetworkInfos();
    if (!infos) return false;
    infos->oPlayerEnvironmentURL = url;
    return true;
}

bool Game::SetCurrentPlayerEnvironmentMethod(u8 method) {
    Kernel::NetworkInfosRecord* infos = Kernel::GetInstance()->GetNetworkInfos();
    if (!infos) return false;
    infos->iPlayerEnvironmentMethod = method;
    return true;
}

// With a record, the reference is to the record's own string, so a later
// SetCurrentPlayerEnvironmentURL changes what the caller sees.
const String& Game::GetCurrentPlayerEnvironmentURL() const {
    const Kernel::NetworkInfosRecord* infos = Kernel::GetInstance()->GetNetworkInfos();
    return infos ? infos->oPlayerEnvironmentURL : kNoURL;
}

// A result of 0 may be the stored method or mean that there is no record.
u8 Game::GetCurrentPlayerEnvironmentMethod() const {
    const Kernel::NetworkInfosRecord* infos = Kernel::GetInstance()->GetNetworkInfos();
    return infos ? infos->iPlayerEnvironmentMethod : 0;
}

// There is one slot per request: a new callback replaces the former function and its user data
// together. A null function makes the matching request return false.
void Game::SetPlayerEnvironmentSaveCallback(PlayerEnvironmentCallback function, void* userData) {
    oPlayerEnvironmentSaveCallback = {function, userData};
}

void Game::SetPlayerEnvironmentLoadCallback(PlayerEnvironmentCallback function, void* userData) {
    oPlayerEnvironmentLoadCallback = {function, userData};
}

void Game::SetPlayerEnvironmentVariableSaveCallback(PlayerEnvironmentVariableCallback function, void* userData) {
    oPlayerEnvironmentVariableSaveCallback = {function, userData};
}

void Game::SetPlayerEnvironmentVariableLoadCallback(PlayerEnvironmentVariableCallback function, void* userData) {
    oPlayerEnvironmentVariableLoadCallback = {function, userData};
}

// The table holds pointers, so Get yields the address of a slot, or null for an unknown ID. No
// reference is added for the caller: code that may lose the user midway takes its own, as
// RunCurrentPlayerFrame does.
GamePlayer* Game::GetCurrentPlayer() const {
    GamePlayer* const* player = oPlayers.Get(iCurrentPlayerID);
    return player ? *player : nullptr;
}

// The game writes nothing itself: the callback does the work and its answer is the result.
bool Game::SaveCurrentPlayerEnvironment() {
    GamePlayer* player = GetCurrentPlayer();
    const Callback<PlayerEnvironmentCallback>& save = oPlayerEnvironmentSaveCallback;
    if (!player || !save.pFunction) return false;
    return save.pFunction(player, player->GetEnvironmentName(), save.pUserData);
}

bool Game::LoadCurrentPlayerEnvironment(const String& environment) {
    GamePlayer* player = GetCurrentPlayer();
    if (!player) return false;
    // Set before the callback is looked for, so the user keeps the new name even if the load fails
    // or no callback is there, and later save requests pass that name.
    player->SetEnvironmentName(environment);
    const Callback<PlayerEnvironmentCallback>& load = oPlayerEnvironmentLoadCallback;
    if (!load.pFunction) return false;
    return load.pFunction(player, player->GetEnvironmentName(), load.pUserData);
}

bool Game::SaveCurrentPlayerEnvironmentVariable(const String& variable) {
    GamePlayer* player = GetCurrentPlayer();
    const Callback<PlayerEnvironmentVariableCallback>& save = oPlayerEnvironmentVariableSaveCallback;
    if (!player || !save.pFunction) return false;
    return save.pFunction(player, player->GetEnvironmentName(), variable, save.pUserData);
}

// Unlike LoadCurrentPlayerEnvironment, this leaves the environment name alone and asks for one
// variable under the current name.
bool Game::LoadCurrentPlayerEnvironmentVariable(const String& variable) {
    GamePlayer* player = GetCurrentPlayer();
    const Callback<PlayerEnvironmentVariableCallback>& load = oPlayerEnvironmentVariableLoadCallback;
    if (!player || !load.pFunction) return false;
    return load.pFunction(player, player->GetEnvironmentName(), variable, load.pUserData);
}

}  // namespace EngineCore
}  // namespace Veltane
