#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Object/Object.h"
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

class AIInstance;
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

    // Lifecycle: a game is stopped, running or paused; the kernel runs one frame of every running game.

    // Starts the game from the stopped state (reset, default user, scenes, HUD and AI made ready), or only sets the
    // running flag from the running or paused state; false, with the game left stopped, when an exception escaped.
    bool Run();
    // Delivers "onApplicationWillQuit" to the current user's AI at once when the game runs or is paused, then
    // resets the game; true.
    bool Stop();
    // Returns the game to its stopped, empty state: no users, runtime objects, forced loads or loaded scenes; true.
    bool Reset();
    // Pauses the game: no AI, scene or HUD frame runs until it resumes.
    void Pause();
    // Resumes a paused or running game, or runs a stopped one.
    void Resume();
    // Asks the next frame to stop the game and run it again.
    void RestartNextFrame() { bRestartRequested = 1; }
    // Asks the next frame to stop the game and tell the host.
    void StopNextFrame() { bStopRequested = 1; }
    // Returns whether the game runs (not paused, not stopped).
    bool IsRunning() const { return bRunning != 0; }
    // Returns whether the game is paused.
    bool IsPaused() const { return bPaused != 0; }
    // Runs one frame: requests, input, overlay movie end, user events, HUD input, AI messages, preloading, the
    // current user's AI, scene and HUD, the sound listener, the movie player, then the deferred destructions and
    // scene unloads. Returns the current user's AI frame result, true when it did not run.
    bool RunOneFrame();
    // Queues "onApplicationWillQuit" for every active AI instance of the current user whose model handles it.
    void SendOnApplicationWillQuit();
    // Makes this game the one the kernel processes, holding a reference; nothing when it is already.
    void MakeKernelCurrentGame();
    // Releases the kernel's current game, if any, and leaves the kernel without one.
    static void ClearKernelCurrentGame();

    // Plays a movie over the scene through the movie player; nothing when that movie already plays. Returns
    // whether an overlay movie plays afterwards.
    bool PlayOverlayMovie(const String& name);
    // The same for a movie outside the packs, which the host plays itself when it installed its callback.
    bool PlayOverlayExternalMovie(const String& name);
    // Stops the overlay movie, telling the host first; the host calls it when a movie it played has ended.
    void StopOverlayMovie();
    // Returns the name of the playing overlay movie (empty while none plays).
    const String& GetOverlayMovieName() const { return oOverlayMovieName; }
    // Takes a picture of the main render target at width x height and hands it on as a texture of that name
    // (`toTexture`) or as a file of that name; false without a current user or when it cannot be taken.
    bool TakeScreenshot(const String& name, bool toTexture, u16 width, u16 height);

    // Makes the message manager unless there is one; returns whether there is one afterwards.
    bool CreateMessageManager();
    // Destroys the message manager; nothing when there is none.
    void DestroyMessageManager();
    // Replaces the edition data with an empty one; returns whether it was made.
    bool CreateEditionData();
    // Destroys the edition data; nothing when there is none.
    void DestroyEditionData();
    // Writes the edition data in a section of its own; false without edition data.
    bool SaveEditionData(File& file);
    // Reads the edition section of a game file of that version into the edition data; false, reading nothing,
    // for a file older than the section, and false without edition data (the section is skipped).
    bool LoadEditionData(File& file, u8 version);

    // The game file: "Games/<name>.gam" under the kernel's work path.

    // Version the writer writes and the newest the reader knows.
    static constexpr u8 kGameFileVersion = 12;
    // Extension of game files.
    static constexpr const char* kGameFileExtension = "gam";
    // First game file version with the main object and camera model names.
    static constexpr u8 kMainModelsVersion = 3;
    // Last game file version with the string that stands after the main AI model.
    static constexpr u8 kLastLegacyStringVersion = 3;
    // First game file version with the edition section.
    static constexpr u8 kEditionSectionVersion = 6;
    // First game file version that counts its main AI models.
    static constexpr u8 kMainAIModelCountVersion = 8;
    // First game file version with the game identifier.
    static constexpr u8 kGameIdentifierVersion = 11;

    // Builds the path of the game file named after the game; false, with an error, for a name that would leave
    // the games folder.
    bool BuildFilePath(String& path) const;
    // Opens the game file named after the game, checks its header and reads it; false when it cannot.
    bool Load();
    // Reads the body of an opened game file of that version (what follows the header); true.
    bool Load(File& file, u8 version);
    // Writes the game file named after the game with the game's header kind; false when it cannot.
    bool Save();
    // Writes the body of the game file at the cursor; true.
    bool Save(File& file);
    // Drops the users, runtime objects, forced loads, main models and referenced scenes, then loads the game file
    // again; the initial environment, options and callbacks stay. Returns the result of Load.
    bool Reload();
    // Records the path of the pack the game was opened from; the pack folder is its folder with the final "/".
    void SetPackPath(const String& path);
    // Returns the path of the pack the game was opened from.
    const String& GetPackPath() const { return oPackPath; }
    // Returns the folder of that pack, with its final "/".
    const String& GetPackFolder() const { return oPackFolder; }

    // Runtime objects: objects the game creates while it runs, keyed by IDs with kRuntimeObjectIDFlag set.

    // The bit that marks a runtime object ID.
    static constexpr u32 kRuntimeObjectIDFlag = 0x80000000u;
    // Asked for as an ID, the next free runtime ID.
    static constexpr u32 kNextRuntimeObjectID = 0x80000000u;
    // The first ID handed out automatically.
    static constexpr u32 kFirstAutomaticRuntimeObjectID = 0x80000008u;

    // Creates an object from the model (an empty one for null) under a runtime ID (kNextRuntimeObjectID: the next
    // free one) and registers it with its group members; returns it without an added reference, or null.
    Object* CreateRuntimeObject(ObjectModel* model, u32 id);
    // Registers an object under `id` and a group's members under fresh IDs, depth first; false, with nothing
    // left registered by this call, when an ID is taken or the table cannot grow.
    bool AddRuntimeObjectRecursive(u32 id, Object* object);
    // Destroys a runtime object now, or marks it skipped and queues it for the end of the frame (`deferred`); a
    // group's members are destroyed with it or, without `withMembers`, detached.
    bool DestroyRuntimeObject(u32 id, bool deferred, bool withMembers);
    // Merges the meshes of a runtime group's shape members into one new runtime shape object placed where the group
    // is, under the next automatic ID (`id` is not used); returns it without an added reference. Null, with nothing
    // changed and no message, when the group is not a plain group of plain runtime shapes with unskinned meshes
    // without curves, material overrides or lightmap texture; null too when memory is short.
    Object* CombineRuntimeObjectGroup(Object* group, u32 id);
    // Destroys the objects queued for the end of the frame, the last queued first, with their group members.
    void DestroyQueuedRuntimeObjects();
    // Destroys every runtime object and starts the automatic IDs again.
    void DestroyAllRuntimeObjects();
    // Sets the next automatic ID to one above the highest registered or queued ID (kFirstAutomaticRuntimeObjectID
    // at least).
    void AdjustNextValidRuntimeObjectID();
    // Returns the runtime object registered under `id`, or null.
    Object* GetRuntimeObject(u32 id) const;

    // Users: the local (default) user and the remote ones, each a GamePlayer kept under its user ID.

    // Returns the user of that ID (existing or new); a new default user gets the main AI models, main object,
    // main camera and initial environment. Null when it cannot be added.
    GamePlayer* CreatePlayer(u32 id, u32 mainObjectID, u32 mainCameraID);
    // Destroys the user of that ID with its main object and camera; nothing when there is none.
    void DestroyPlayer(u32 id);
    // Leaves the current user's scene and destroys every user.
    void DestroyAllPlayers();
    // Moves the default user, when it exists, to the new ID; false, with nothing changed, when that cannot be done.
    bool SetDefaultPlayerID(u32 id);
    // Tells the current user's AI of the users that joined since the last frame.
    void HandleNewConnectedPlayers();
    // Tells the current user's AI of the users that left since the last frame.
    void HandleNewDisconnectedPlayers();
    // Brings the current user scene's user list up to date, telling the current user's AI who entered and left.
    void UpdateCurrentPlayerScenePlayerList();
    // Rebuilds the current user scene's user list without telling anyone.
    void RebuildCurrentPlayerScenePlayerList();
    // Moves the current user, its main object and camera into `scene` (null: no scene).
    void SetCurrentPlayerScene(Scene* scene);
    // Starts preloading the scene the current user will enter; false for the current user scene or when the
    // scene cannot start.
    bool StartCurrentPlayerScenePreloading(Scene* scene);
    // Returns how far the preloading scene has come (0 to 1), or -1 when none is preloading.
    float GetCurrentPlayerScenePreloadingStatus() const;
    // Sets the model the default user's main object is made from.
    void SetPlayerMainObjectModel(ObjectModel* model);
    // Sets the model the default user's main camera is made from.
    void SetPlayerMainCameraModel(ObjectModel* model);
    // Adds a model the default user's AI runs; false for null or a model already listed.
    bool AddPlayerMainAIModel(AIModel* model);
    // Removes the main AI model at a position; nothing past the end.
    void RemovePlayerMainAIModelAt(u32 index);
    // Removes every main AI model.
    void RemoveAllPlayerMainAIModels();

    // Additional references and forced loading: what the game uses besides its scenes.

    // First game file version with the additional resource references.
    static constexpr u8 kAdditionalResourcesVersion = 5;
    // First game file version with the additional object model references.
    static constexpr u8 kAdditionalModelsVersion = 7;

    // Lists the resource unless it is listed already.
    void AddAdditionalResourceReference(Resource::Type type, const String& name);
    // Removes the first equal resource reference; nothing when there is none.
    void RemoveAdditionalResourceReference(Resource::Type type, const String& name);
    // Removes the resource reference at a position; nothing past the end.
    void RemoveAdditionalResourceReferenceAt(u32 index);
    // Returns whether the resource is listed.
    bool HasAdditionalResourceReference(Resource::Type type, const String& name) const;
    // Lists the object model name unless it is listed already.
    void AddAdditionalObjectModelReference(const String& name);
    // Removes the object model name; nothing when it is not listed.
    void RemoveAdditionalObjectModelReference(const String& name);
    // Removes the object model name at a position; nothing past the end.
    void RemoveAdditionalObjectModelReferenceAt(u32 index);
    // Returns whether the object model name is listed.
    bool HasAdditionalObjectModelReference(const String& name) const;
    // Reads the resource references of a game file of that version in place of the current ones; false, with a
    // logged error, when the file ends inside them.
    bool LoadAdditionalResourcesReferences(File& file, u8 version);
    // Writes the resource references.
    bool SaveAdditionalResourcesReferences(File& file);
    // Reads the object model references of a game file of that version in place of the current ones; false, with
    // a logged error, when the file ends inside them.
    bool LoadAdditionalModelsReferences(File& file, u8 version);
    // Writes the object model references.
    bool SaveAdditionalModelsReferences(File& file);
    // Keeps the named object model loaded by holding one reference to it, or (without `force`) lets it go.
    void ForceObjectModelToBeLoaded(const String& name, bool force);
    // Keeps the resource loaded by holding one reference to it, or (without `force`) lets it go.
    void ForceResourceToBeLoaded(Resource::Type type, const String& name, bool force);
    // Lets every forced object model go.
    void RemoveAllObjectModelsForcedToBeLoaded();
    // Lets every forced resource go.
    void RemoveAllResourcesForcedToBeLoaded();
    // Appends the resources of that type (Resource::kTypeAll: any) the game refers to through its main models,
    // scenes and additional object models, each once; true when anything was appended.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool withEditionData) const;
    // Appends the object models the game refers to through its main models and scenes, each once; true when
    // anything was appended.
    bool SearchReferencedObjectModels(Object::Type type, Array<ObjectModel*>& models, bool skipSceneObjects) const;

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

    // Registers an object and its members depth first, noting each registered ID in `registered`.
    bool RegisterRuntimeObjectTree(u32 id, Object* object, Array<u32>& registered);
    // Hands out the next automatic runtime ID; false, with a warning, when none is left.
    bool TakeNextRuntimeObjectID(u32& id);
    // Sends a user event handler with a user ID to the current user's AI instances that handle it.
    void SendPlayerEvent(GamePlayer* current, const char* handler, u32 userID);
    // Sends the event to one instance of the current user's AI; false when the instance does not take it.
    bool SendPlayerEvent(GamePlayer* current, AIInstance* instance, const char* handler, u32 userID);
    // Sends a session event for each queued user ID, then empties the queue; nothing without a current user.
    void HandlePlayerSessionEvents(IntegerHashTable<u32>& ids, const char* handler);
    // Holds `model` in `slot` with a reference, releasing the old one.
    static void ReplaceObjectModel(ObjectModel*& slot, ObjectModel* model);

    // Applies the defaults every game starts with, in their fixed order.
    void ApplyDefaultOptions();
    // Passes an option just stored on to the device, renderer, input or sound device it drives.
    void ApplyOption(u32 option, u32 value);
    // Applies a dynamic shadows quality preset, storing the options it overwrites.
    void ApplyShadowPreset(u32 value);
    // Puts the average of the samples without the shortest and the longest into the average frame time.
    void UpdateAverageFrameTime();

    // Destroys the users, the runtime objects and the forced loads (what Reset, Reload and the destructor drop).
    void DropPlayersAndRuntimeContent();
    // Lets the main AI models, main object and camera models and referenced scenes go (what Reload and the
    // destructor drop besides).
    void ReleaseMadeOfContent();
    // Starts an overlay movie after stopping the current one; `external` lets the host play it.
    bool StartOverlayMovie(const String& name, bool external);
    // Builds the default user up again and makes its scenes, HUD and AI ready for a new run.
    void PrepareDefaultPlayer();
    // Runs the preloading step and the current user's AI, scene and HUD frames; the AI's result, or true.
    bool RunCurrentPlayerFrame();
    // Places the sound listener at the current user's camera, or at the origin without one.
    void UpdateSoundListener();
    // Clears the scenes queued for unloading with their runtime objects; true when any was queued.
    bool ServeSceneUnloadQueue();
    // Reads the main AI, object and camera models of the game file body.
    void LoadMainModels(File& file, u8 version);
    // Replaces a main model slot by the object model of the name read (prefixed by the current pack name).
    bool LoadMainObjectModel(const String& name, ObjectModel*& slot);
};

}  // namespace EngineCore
}  // namespace Veltane
