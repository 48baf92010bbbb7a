#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class AIModel;
class AIScriptAPI;
class DVProcessor;
class FileManager;
class GFXDevice;
class GFXParticleSystemUpdater;
class GFXRenderTarget;
class Game;
class GameFactory;
class INPDevice;
class Localization;
class LocationManager;
class MOVPlayer;
class ObjectFactory;
class ObjectModelFactory;
class Renderer;
class ResourceFactory;
class SNDDevice;
class Scene;
class SceneFactory;
class Script;
class Timer;
class VIDDevice;
class WEBBrowser;

// The one object of the engine core that every part reaches: the engine-wide
// managers, factories and devices, the work path, the engine mode and the
// folders of the packs being loaded. Reached through GetInstance; the record
// is public so that the engine's parts can read its members directly.
class Kernel {
public:
    // What the engine runs as.
    enum Mode : u32 {
        kModeEditor = 0,   // resources keep edition data and the editing overlays are drawn
        kModeRuntime = 1,  // the player
    };

    // Header kind that new engine files are written with, unless their owner says otherwise.
    static constexpr u32 kDefaultHeaderKind = 3;

    // Script byte code that the host linked into its program: the bytes are the host's and must outlive their
    // registration.
    struct ScriptByteCodeRef {
        u32 iSize;           // number of bytes
        const u8* pBytes;    // the byte code, not copied
    };

    // The servers and sessions the client reports to scripts.
    struct NetworkInfosRecord;

    // Returns the kernel; never null, usable before Init.
    static Kernel* GetInstance();

    // Runtime mode, default header kind, everything else empty or null; creates nothing.
    Kernel();
    // Releases the names and the byte code table (the members are Shutdown's to destroy).
    ~Kernel();

    // Sets the root folder of relative file names.
    void SetWorkPath(const String& path) { oWorkPath = path; }
    // Returns the root folder of relative file names (empty until the client sets it).
    const String& GetWorkPath() const { return oWorkPath; }
    // Returns the engine mode.
    Mode GetMode() const { return iMode; }
    // Returns the file manager, null before Init.
    FileManager* GetFileManager() const { return pFileManager; }
    // Returns the main renderer, creating it once the graphics device is initialised; null before that or
    // when it cannot be allocated.
    Renderer* GetMainRenderer();

    // Pushes the folder of a model or scene being loaded; the names it refers to are relative to it.
    void PushPackName(const String& name);
    // Pops the innermost folder; nothing when none is pushed.
    void PopPackName();
    // Returns the innermost folder, or an empty name when none is pushed.
    const String& GetPackName() const;

    // Registers byte code under a script name; false, with nothing changed, when the name is taken.
    bool RegisterLinkedScriptByteCode(const char* name, u32 size, const u8* bytes);
    // Forgets the byte code of a script name; nothing when it is not registered.
    void UnregisterLinkedScriptByteCode(const char* name);
    // Returns the byte code registered under a script name, or null.
    const ScriptByteCodeRef* GetLinkedScriptByteCode(const String& name) const;

    u32 bInitialized;                                // Init has completed
    Mode iMode;                                      // what the engine runs as
    u32 bEmbedded;                                   // running inside a browser plug-in
    u32 iDefaultHeaderKind;                          // header kind of new engine files
    Timer* pTimer;                                   // the engine clock
    ObjectFactory* pObjectFactory;
    ObjectModelFactory* pObjectModelFactory;
    ResourceFactory* pResourceFactory;
    SceneFactory* pSceneFactory;
    GameFactory* pGameFactory;
    AIScriptAPI* pAIScriptAPI;                       // in the "AI" memory category
    String oWorkPath;                                // root of relative file names
    Array<String, 0> aPackNames;                     // folders of the loads in progress, innermost last
    String oEmptyPackName;                           // what GetPackName answers with no folder pushed
    GFXDevice* pGFXDevice;
    INPDevice* pINPDevice;
    SNDDevice* pSNDDevice;
    MOVPlayer* pMOVPlayer;
    VIDDevice* pVIDDevice;
    DVProcessor* pDVProcessor;
    WEBBrowser* pWEBBrowser;
    GFXParticleSystemUpdater* pParticleSystemUpdater;
    Game* pCurrentGame;                              // holds a reference while a game is processed
    Scene* pSceneToRenderOnMainRenderTarget;         // no reference held
    Renderer* pMainRenderer;                         // created on first need
    GFXRenderTarget* pMainRenderTarget;              // holds a reference
    FileManager* pFileManager;
    Localization* pLocalization;
    NetworkInfosRecord* pNetworkInfos;
    LocationManager* pLocationManager;
    u32 iLastAIErrorLine;                            // line of the last script error
    Script* pLastAIErrorScript;                      // holds a reference
    AIModel* pLastAIErrorModel;                      // holds a reference
    StringHashTable<ScriptByteCodeRef, 0> oLinkedScriptByteCodes;  // by script name
    u32 bLastRenderingError;                         // the last render failed

private:
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
