#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class AIModel;
class AIStack;
class Buffer;
class File;
class GameEditionData;
class GameFactory;
class GamePlayer;
class MOVMovie;
class MessageManager;
class Object;
class ObjectModel;
class Scene;

// One running application: its users, scenes, runtime objects, AI state,
// options and frame timing, and the callbacks through which the host client
// takes part. The record is public so that the engine's parts that own its
// fields read and write them directly. Main thread only.
class Game : public RefCounter {
public:
    // Option numbers, as the scripts' kOption constants name them; 23 to 31 are stored and mean nothing.
    enum Option : u32 {
        kOptionFullscreen = 0,
        kOptionTexturesQuality = 1,
        kOptionDynamicShadowsQuality = 2,
        kOptionSwapInterval = 4,
        kOptionTerrainsQuality = 9,
        kOptionNetworkStreams = 10,
        kOptionShadersQuality = 11,
        kOptionViewportRotation = 12,
        kOptionAutomaticVirtualKeyboard = 13,
        kOptionFullscreenWidth = 14,
        kOptionFullscreenHeight = 15,
        kOptionDynamicShadowsBufferCount = 16,
        kOptionDynamicShadowsBufferSize = 17,
        kOptionDynamicShadowsScreenSpaceBlur = 18,
        kOptionDynamicShadowsPCFSampleCount = 19,
        kOptionDynamicShadowsConstantSampling = 20,
        kOptionHardwareOcclusion = 21,
        kOptionAudioMasterVolume = 22,
    };
    // Number of option slots.
    static constexpr u32 kOptionCount = 32;
    // First game file version with the options section.
    static constexpr u8 kOptionsSectionVersion = 12;
    // Capacity of the frame time ring after a reset, and its bounds.
    static constexpr u32 kDefaultFrameTimeSampleCount = 16;
    static constexpr u32 kMinFrameTimeSampleCount = 3;
    static constexpr u32 kMaxFrameTimeSampleCount = 64;

    // A scene the game is made of, held with one reference.
    struct SceneRef {
        Scene* pScene;
        u32 iFlags;
    };

    // The host's callbacks; each gets back the user data it was installed with.
    typedef void (*PlayerSceneChangedCallback)(GamePlayer* player, void* userData);
    typedef bool (*PlayerEnvironmentCallback)(GamePlayer* player, const String& environment, void* userData);
    typedef bool (*PlayerEnvironmentVariableCallback)(GamePlayer* player, const String& environment,
                                                      const String& variable, void* userData);
    typedef bool (*PlayerFileSaveCallback)(GamePlayer* player, const String& name, const Buffer& data, void* userData);
    typedef void (*StopCallback)(Game* game, void* userData);
    typedef bool (*PlayOverlayExternalMovieCallback)(Game* game, const String& movie, void* userData);
    typedef void (*StopOverlayExternalMovieCallback)(Game* game, void* userData);
    typedef void (*OptionCallback)(Game* game, u32 option, u32 value, void* userData);

    // One installed callback: the function (null when none) and its user data.
    template <class F>
    struct Callback {
        F pFunction;
        void* pUserData;
    };

    // A stopped game with the default options applied, a message manager, edition data and an AI stack.
    Game();
    // Logs the average frame rate and frees what the game owns.
    ~Game() override;

    // Returns the kernel's game factory.
    static GameFactory* GetFactory();

    // Installs (or, with a null function, removes) the callback called after the current user changed scene.
    void SetPlayerSceneChangedCallback(PlayerSceneChangedCallback function, void* userData);
    // Installs (or removes) the callback that saves a file for a user.
    void SetPlayerFileSaveCallback(PlayerFileSaveCallback function, void* userData);
    // Installs (or removes) the callback called when a requested stop has been served.
    void SetStopCallback(StopCallback function, void* userData);
    // Installs (or removes) the callback through which the host plays an overlay movie itself.
    void SetPlayOverlayExternalMovieCallback(PlayOverlayExternalMovieCallback function, void* userData);
    // Installs (or removes) the callback called at every stop of an overlay movie.
    void SetStopOverlayExternalMovieCallback(StopOverlayExternalMovieCallback function, void* userData);
    // Installs (or removes) the callback told of every option applied; while installed it switches full screen.
    void SetOptionCallback(OptionCallback function, void* userData);

    // Returns the scene of the current user, or null.
    Scene* GetCurrentPlayerScene() const { return pCurrentPlayerScene; }

    // Stores an option and, with `apply`, tells the option callback and applies it to the devices and the renderer.
    // An option number of kOptionCount or above is ignored with a warning.
    void SetOption(u32 option, u32 value, bool apply);
    // Returns an option's stored value; 0, with a warning, for a number of kOptionCount or above.
    u32 GetOption(u32 option) const;
    // Writes the options section of the game file.
    void SaveOptionsData(File& file);
    // Reads the options section of a game file of that version and applies each option; a file older than the
    // section reads nothing.
    void LoadOptionsData(File& file, u8 version);

    // Measures the frame since the last call, sleeps away what is left of the minimum frame time and records the
    // frame time. Called once per drawn frame.
    void UpdateFrameTimer();
    // Returns the whole milliseconds to sleep after a frame that took `measured` seconds (0 when none).
    u32 GetFrameSleepTime(float measured) const;
    // Records a frame that took `measured` seconds (the sleep not counted): clamps it between the minimum and the
    // maximum frame time, adds it to the total, restarts the frame timer and updates the average.
    void RecordFrameTime(float measured);
    // Empties the frame time ring and gives it `count` samples, held to 3..64.
    void ResetAverageFrameTimeSampleQueue(u32 count);
    // Sets the shortest frame; shorter frames sleep.
    void SetMinFrameTime(float seconds) { fMinFrameTime = seconds; }
    // Sets the longest time step a frame is given.
    void SetMaxFrameTime(float seconds) { fMaxFrameTime = seconds; }
    // Sets the total frame time; 0 or less sets 0.
    void SetTotalFrameTime(float seconds) { fTotalFrameTime = seconds > 0.0f ? seconds : 0.0f; }
    // Returns the last frame time: the time step of the next frame.
    float GetFrameTime() const { return fFrameTime; }
    // Returns the average of the recent frame times without the shortest and the longest.
    float GetAverageFrameTime() const { return fAverageFrameTime; }
    // Returns the sum of the frame times since the last reset.
    float GetTotalFrameTime() const { return fTotalFrameTime; }
    // Returns the shortest frame.
    float GetMinFrameTime() const { return fMinFrameTime; }
    // Returns the longest time step.
    float GetMaxFrameTime() const { return fMaxFrameTime; }
    // Returns the frame time ring.
    const Queue<float>& GetFrameTimeSamples() const { return oFrameTimeSamples; }

    // Reference flag: a scene that fails to load does not fail LoadAllReferencedScenes.
    static constexpr u32 kSceneRefExternal = 0x01;
    // Reference flag: added while the game runs; neither saved nor loaded with the others.
    static constexpr u32 kSceneRefRuntime = 0x02;
    // First game file version whose scene references carry their flags.
    static constexpr u8 kSceneRefFlagsVersion = 10;
    // First game file version with the initial environment section.
    static constexpr u8 kPlayerEnvironmentVersion = 9;

    // References the scene of that name with the given flags unless its ID is referenced already.
    void AddReferencedScene(const String& name, u32 flags);
    // Removes the reference whose ID is that of the name; nothing when there is none.
    void RemoveReferencedScene(const String& name);
    // Removes the reference at a table position; nothing past the end.
    void RemoveReferencedSceneAt(u32 index);
    // Releases and removes every reference.
    void RemoveAllReferencedScenes();
    // Returns the number of referenced scenes.
    u32 GetReferencedSceneCount() const { return oReferencedScenes.GetCount(); }
    // Returns the name of the scene at a table position, or null past the end.
    const String* GetReferencedSceneNameAt(u32 index) const;
    // Sets or clears the external flag of the reference at a table position; nothing past the end.
    void SetReferencedSceneExternalAt(u32 index, bool external);
    // Loads every referenced scene not added at run time; false when one without the external flag failed.
    bool LoadAllReferencedScenes();
    // Stops the preloading of every referenced scene and clears it; the references stay.
    void UnloadAllReferencedScenes();
    // Queues a scene for unloading at the end of the frame, once.
    void UnloadReferencedScene(u32 sceneID);
    // Reads the scene references of a game file of that version in place of the current ones.
    bool LoadReferencedScenes(File& file, u8 version);
    // Writes the scene references not added at run time, in table order.
    bool SaveReferencedScenes(File& file);
    // Returns the object an object reference names: a runtime object for scene ID 0, else an object of a loaded
    // referenced scene; null when there is none.
    Object* GetObject(u32 objectID, u32 sceneID) const;

    // Returns the initial environment variable of that name, adding a nil one when missing; null when it cannot
    // be added.
    AIVariable* AddPlayerInitialEnvironmentVariable(const String& name);
    // Stores a copy of the value under the name, adding the variable when missing; null when it cannot be added.
    AIVariable* SetPlayerInitialEnvironmentVariable(const String& name, const AIVariable& value);
    // Returns the initial environment variable of that name, or null.
    AIVariable* GetPlayerInitialEnvironmentVariable(const String& name);
    // Returns the initial environment variable of that name, or null.
    const AIVariable* GetPlayerInitialEnvironmentVariable(const String& name) const;
    // Returns the number of initial environment variables.
    u32 GetPlayerInitialEnvironmentVariableCount() const { return oPlayerInitialEnvironment.GetCount(); }
    // Returns the name at a position of the name order, or null past the end.
    const String* GetPlayerInitialEnvironmentVariableNameAt(u32 index) const;
    // Returns the variable at a position of the name order, or null past the end.
    AIVariable* GetPlayerInitialEnvironmentVariableAt(u32 index);
    // Returns the variable at a position of the name order, or null past the end.
    const AIVariable* GetPlayerInitialEnvironmentVariableAt(u32 index) const;
    // Removes the variable of that name; nothing when there is none.
    void RemovePlayerInitialEnvironmentVariable(const String& name);
    // Removes the variable at a position of the name order; nothing past the end.
    void RemovePlayerInitialEnvironmentVariableAt(u32 index);
    // Removes every variable, keeping the storage.
    void RemoveAllPlayerInitialEnvironmentVariables();
    // Merges the initial environment section of a game file of that version into the variables.
    bool LoadPlayerInitialEnvironment(File& file, u8 version);
    // Writes the initial environment section.
    bool SavePlayerInitialEnvironment(File& file);
    // Makes the user's environment a copy of the initial environment.
    void AffectPlayerInitialEnvironment(GamePlayer* player) const;
    // Stores the URL the client saves and loads environments at; false without the kernel's network record.
    bool SetCurrentPlayerEnvironmentURL(const String& url);
    // Stores how the client transfers environments; false without the kernel's network record.
    bool SetCurrentPlayerEnvironmentMethod(u8 method);
    // Returns the URL the client saves and loads environments at.
    const String& GetCurrentPlayerEnvironmentURL() const;
    // Returns how the client transfers environments.
    u8 GetCurrentPlayerEnvironmentMethod() const;
    // Installs (or, with a null function, removes) the callback that saves the current user's environment.
    void SetPlayerEnvironmentSaveCallback(PlayerEnvironmentCallback function, void* userData);
    // Installs (or removes) the callback that loads the current user's environment.
    void SetPlayerEnvironmentLoadCallback(PlayerEnvironmentCallback function, void* userData);
    // Installs (or removes) the callback that saves one variable of the current user's environment.
    void SetPlayerEnvironmentVariableSaveCallback(PlayerEnvironmentVariableCallback function, void* userData);
    // Installs (or removes) the callback that loads one variable of the current user's environment.
    void SetPlayerEnvironmentVariableLoadCallback(PlayerEnvironmentVariableCallback function, void* userData);
    // Asks the client to save the current user's environment; false without a current user or callback.
    bool SaveCurrentPlayerEnvironment();
    // Names the current user's environment and asks the client to load it; false without a current user (the name
    // is then not stored) or callback.
    bool LoadCurrentPlayerEnvironment(const String& environment);
    // Asks the client to save one variable of the current user's environment; false without a current user or
    // callback.
    bool SaveCurrentPlayerEnvironmentVariable(const String& variable);
    // Asks the client to load one variable of the current user's environment; false without a current user or
    // callback.
    bool LoadCurrentPlayerEnvironmentVariable(const String& variable);
    // Returns the current user, or null.
    GamePlayer* GetCurrentPlayer() const;

    String oName;
    u32 bRunning;
    u32 bPaused;
    u32 bRestartRequested;
    u32 bStopRequested;
    MessageManager* pMessageManager;  // owned, in the "Messages" memory category
    AIStack* pAIStack;                // owned, in the "AI" memory category
    u32 iCurrentPlayerID;
    u32 iDefaultPlayerID;
    Scene* pCurrentPlayerScene;  // holds a reference
    Scene* pPreloadingScene;     // no reference
    IntegerHashTable<SceneRef> oReferencedScenes;  // by scene ID
    IntegerHashTable<GamePlayer*> oPlayers;        // by user ID; one reference each
    IntegerHashTable<Object*> oRuntimeObjects;     // by object ID
    u32 iNextRuntimeObjectID;
    Array<AIModel*> aMainAIModels;  // one reference each
    ObjectModel* pMainObjectModel;  // one reference
    ObjectModel* pMainCameraModel;  // one reference
    GameEditionData* pEditionData;  // owned
    float fFrameTime;
    Timer oFrameTimer;
    float fAverageFrameTime;
    Queue<float> oFrameTimeSamples;
    float fTotalFrameTime;
    float fMinFrameTime;
    float fMaxFrameTime;
    u32 iFrameCount;  // frames run since the last reset
    u8 iHeaderKind;   // engine file header kind of the game file
    Array<ResourceRef> aAdditionalResourceReferences;
    Array<String> aAdditionalObjectModelReferences;
    StringHashTable<AIVariable> oPlayerInitialEnvironment;
    Array<u32> aSceneUnloadQueue;
    Array<u32> aRuntimeObjectDestructionQueue;
    Array<ObjectModel*> aForcedObjectModels;  // one reference each
    Array<Resource*> aForcedResources;        // one reference each
    u32 iGameIdentifier;
    String oOverlayMovieName;  // not empty while an overlay movie plays
    MOVMovie* pOverlayMovie;   // holds a reference; null when the host plays the movie
    String oPackPath;
    String oPackFolder;
    u32 aOptions[kOptionCount];
    Callback<PlayerSceneChangedCallback> oPlayerSceneChangedCallback;
    Callback<PlayerEnvironmentCallback> oPlayerEnvironmentSaveCallback;
    Callback<PlayerEnvironmentCallback> oPlayerEnvironmentLoadCallback;
    Callback<PlayerEnvironmentVariableCallback> oPlayerEnvironmentVariableSaveCallback;
    Callback<PlayerEnvironmentVariableCallback> oPlayerEnvironmentVariableLoadCallback;
    Callback<PlayerFileSaveCallback> oPlayerFileSaveCallback;
    Callback<StopCallback> oStopCallback;
    Callback<PlayOverlayExternalMovieCallback> oPlayOverlayExternalMovieCallback;
    Callback<StopOverlayExternalMovieCallback> oStopOverlayExternalMovieCallback;
    Callback<OptionCallback> oOptionCallback;
    IntegerHashTable<u32> oNewConnectedPlayerIDs;
    IntegerHashTable<u32> oNewDisconnectedPlayerIDs;

private:
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Applies the defaults every game starts with, in their fixed order.
    void ApplyDefaultOptions();
    // Passes an option just stored on to the device, renderer, input or sound device it drives.
    void ApplyOption(u32 option, u32 value);
    // Applies a dynamic shadows quality preset, storing the options it overwrites.
    void ApplyShadowPreset(u32 value);
    // Puts the average of the samples without the shortest and the longest into the average frame time.
    void UpdateAverageFrameTime();
};

}  // namespace EngineCore
}  // namespace Veltane
