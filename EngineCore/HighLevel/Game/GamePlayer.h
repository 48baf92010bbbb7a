#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class AIController;
class Buffer;
class Game;
class HUDTree;
class Object;

// One user of a game: its ID, whether it plays on this machine, the scene it
// is in, its AI and HUD, the objects that stand for it, its environment of
// script values and where its voice goes to and comes from. The game keys the
// records by user ID and owns one reference to each.
class GamePlayer : public RefCounter {
public:
    // Flag bits.
    enum Flag : u32 {
        kFlagRemote = 0x02,                     // the user plays on another machine
        kFlagSoundDiffusionListChanged = 0x04,  // the host has not yet seen the diffusion list's last change
    };

    // A local user with ID 0xFFFFFFFF in no scene, with an empty environment named "Default", an AI controller
    // and a HUD tree.
    GamePlayer();
    // Releases the HUD tree and the objects held, empties the diffusion list and frees the AI controller.
    ~GamePlayer() override;

    // Sets the user ID (the key the game keeps the user under).
    void SetID(u32 id) { iID = id; }
    // Returns the user ID.
    u32 GetID() const { return iID; }
    // Sets the owning game (no reference is held).
    void SetGame(Game* game) { pGame = game; }
    // Returns the owning game.
    Game* GetGame() const { return pGame; }
    // Sets the ID of the scene the user is in (0: none).
    void SetCurrentSceneID(u32 id) { iSceneID = id; }
    // Returns the ID of the scene the user is in.
    u32 GetCurrentSceneID() const { return iSceneID; }
    // Marks the user as playing on this machine (true) or on another one (false).
    void SetLocal(bool local);
    // Returns whether the user plays on this machine.
    bool IsLocal() const { return (iFlags & kFlagRemote) == 0; }
    // Returns the flag bits.
    u32 GetFlags() const { return iFlags; }
    // Clears flag bits; the host clears kFlagSoundDiffusionListChanged once it has read the list.
    void ClearFlags(u32 flags) { iFlags &= ~flags; }

    // Returns the user's AI controller, or null when it could not be allocated.
    AIController* GetAIController() const { return pAIController; }
    // Returns the user's HUD tree, or null.
    HUDTree* GetHUDTree() const { return pHUDTree; }

    // Holds `object` as the object that stands for the user, marked temporary so that its scene does not save it.
    void SetMainObject(Object* object);
    // Holds `camera` as the user's own camera; anything but a camera clears it.
    void SetMainCamera(Object* camera);
    // Holds `camera` as the camera that views the scene in place of the main camera; anything but a camera clears it.
    void SetActiveCamera(Object* camera);
    // Holds the object at whose position the voice received from this user is played (any type, or null).
    void SetSoundSourceObject(Object* object);
    // Returns the main object, or null.
    Object* GetMainObject() const { return pMainObject; }
    // Returns the main camera, or null.
    Object* GetMainCamera() const { return pMainCamera; }
    // Returns the active camera, or null.
    Object* GetActiveCamera() const { return pActiveCamera; }
    // Returns the sound source object, or null.
    Object* GetSoundSourceObject() const { return pSoundSourceObject; }

    // Sets the voice's rolloff factor; a negative factor or NaN is stored as 0.
    void SetSoundSourceRolloffFactor(float factor);
    // Sets the voice's reference distance; a negative distance or NaN is stored as 0.
    void SetSoundSourceReferenceDistance(float distance);
    // Returns the voice's rolloff factor.
    float GetSoundSourceRolloffFactor() const { return fSoundSourceRolloffFactor; }
    // Returns the voice's reference distance.
    float GetSoundSourceReferenceDistance() const { return fSoundSourceReferenceDistance; }

    // Makes the active camera, else the main camera, the camera of the game's current user scene, when that scene
    // is the one this local user is in.
    void SetupCamera();

    // Makes a HUD tree when there is none; returns whether there is one afterwards.
    bool CreateHUDTree();
    // Releases the HUD tree; nothing when there is none.
    void DestroyHUDTree();

    // Adds a user to those that receive this user's microphone; true when it is in the list afterwards.
    bool AddUserToSoundDiffusionList(u32 userID);
    // Removes a user from those that receive this user's microphone; nothing when it is not there.
    void RemoveUserFromSoundDiffusionList(u32 userID);
    // Removes every user from the diffusion list and frees its storage; nothing when it is empty.
    void EmptySoundDiffusionList();
    // Makes the diffusion list the `count` users given, each once in the order it first comes; as
    // EmptySoundDiffusionList then AddUserToSoundDiffusionList for each, in time that grows with the count, not
    // its square. False when the list could not grow: it then holds the users it could take.
    bool SetSoundDiffusionList(const u32* users, u32 count);
    // Returns the users that receive this user's microphone.
    const Array<u32>& GetSoundDiffusionList() const { return aSoundDiffusionList; }
    // Moves what the sound device captured for streaming into `out` with its channel count and rate; false when the
    // device is not recording for streaming or captured nothing (`out` then unchanged).
    bool FlushSoundDiffusionCaptureStream(Buffer& out, u8& channels, u16& frequency);

    // Returns the variable of that name, adding a nil one at its sorted place when there is none; null when it
    // cannot be added.
    AIVariable* AddEnvironmentVariable(const String& name);
    // Gives the variable of that name a copy of `value`, adding it when there is none; null when it cannot be added.
    AIVariable* SetEnvironmentVariable(const String& name, const AIVariable& value);
    // Removes the variable of that name; nothing when there is none.
    void RemoveEnvironmentVariable(const String& name);
    // Removes the variable at a position of the name order; nothing for a position past the end.
    void RemoveEnvironmentVariableAt(u32 index);
    // Removes every variable, keeping the table's storage.
    void RemoveAllEnvironmentVariables();
    // Returns the variables, sorted by name.
    const StringHashTable<AIVariable>& GetEnvironmentVariables() const { return oEnvironmentVariables; }
    // Sets the name the environment is saved and loaded under.
    void SetEnvironmentName(const String& name) { oEnvironmentName = name; }
    // Returns the name the environment is saved and loaded under.
    const String& GetEnvironmentName() const { return oEnvironmentName; }

private:
    // Releases `held` unless it is `object`; true when the caller is to store `object`.
    static bool ReleaseUnlessSame(Object* held, Object* object);
    // Returns `object` when it is a camera, else null.
    static Object* CameraOrNull(Object* object);

    u32 iFlags;
    u32 iID;
    u32 iSceneID;
    Game* pGame;
    AIController* pAIController;  // owned
    Object* pMainObject;          // holds a reference
    Object* pMainCamera;          // holds a reference
    Object* pActiveCamera;        // holds a reference; wins over the main camera
    HUDTree* pHUDTree;            // holds a reference
    String oEnvironmentName;
    StringHashTable<AIVariable> oEnvironmentVariables;
    Object* pSoundSourceObject;   // holds a reference
    float fSoundSourceReferenceDistance;
    float fSoundSourceRolloffFactor;
    Array<u32> aSoundDiffusionList;  // no ID twice
};

}  // namespace EngineCore
}  // namespace Veltane
