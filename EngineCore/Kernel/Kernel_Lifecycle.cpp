// The kernel's start-up and shut-down, each in its fixed order.
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/API/AIScriptAPI.h"
#include "EngineCore/Kernel/Localization.h"
#include "EngineCore/Kernel/LocationManager.h"
#include "EngineCore/Kernel/WEBBrowser.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Perlin.h"
#include "EngineCore/LowLevel/Core/StringManager.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Video/DVProcessor.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <unistd.h>

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "EngineCore/Kernel/Kernel_Lifecycle";

// Memory category of the script API registry; every other member uses the default one.
const u8 kAIMemoryCategory = 11;

struct CategoryName {
    int iCategory;
    const char* pName;
};

const CategoryName kLogCategories[] = {
    {kLogCategoryDebug, "Debug"},         {kLogCategoryRendering, "Rendering"},
    {kLogCategoryLoadSave, "Load/Save"},  {kLogCategoryImportExport, "Import/Export"},
    {kLogCategoryScripting, "Scripting"}, {kLogCategoryGame, "Game"},
    {kLogCategorySound, "Sound"},         {kLogCategoryHUD, "HUD"},
    {kLogCategoryAnimation, "Animation"}, {kLogCategoryNetwork, "Network"},
};

// Categories 1 to 23, in order; 0 is the default and stays unnamed.
const char* const kAllocCategories[] = {
    "Debug0", "Debug1",     "Debug2", "Debug3",   "Debug4",  "Debug5",   "Debug6", "Debug7",
    "Debug8", "Debug9",     "AI",     "Animations", "Dynamics", "Meshes", "Messages", "Navigation",
    "Network", "Sectoring", "Shaders", "Sounds",  "Strings", "Terrain",  "Textures",
};

// Allocates and constructs a member; a member the heap refuses stays null, and everything that uses it checks.
template <class T>
void CreateMember(T*& member, u8 category = 0) {
    Memory::Alloc(member, true, kSourceFile, __LINE__, category);
}

}  // namespace

Kernel::~Kernel() {
    Shutdown();
    oLinkedScriptByteCodes.RemoveAll(true);
    aPackNames.RemoveAll(true);
    oEmptyPackName.Empty();
    oWorkPath.Empty();
}

void Kernel::RegisterLogCategories() {
    for (const CategoryName& entry : kLogCategories) Log::RegisterCategory(entry.iCategory, entry.pName);
}

void Kernel::RegisterAllocCategories() {
    u8 category = 1;
    for (const char* name : kAllocCategories) Memory::RegisterCategory(category++, name);
}

void Kernel::Init(Mode mode) {
    if (bInitialized) return;
    iMode = mode;
    // An AI stack run while the kernel is down still reports its failing script and model here, and takes a
    // reference on each: a new run lets them go rather than dropping them.
    SetLastAIErrorScript(nullptr);
    SetLastAIErrorModel(nullptr);

    Crc32::Init();
    Math::Init();
    Perlin::Init();
    Log::Init();
    GFXFont::Init();
    RegisterLogCategories();
    RegisterAllocCategories();
    SceneDynamicsManager::Init();
    LUAMemoryWrapper_Init();

    CreateMember(pTimer);
    CreateMember(pObjectFactory);
    CreateMember(pObjectModelFactory);
    CreateMember(pResourceFactory);
    CreateMember(pSceneFactory);
    CreateMember(pGameFactory);
    CreateMember(pGFXDevice);
    CreateMember(pINPDevice);
    CreateMember(pSNDDevice);
    CreateMember(pMOVPlayer);
    CreateMember(pVIDDevice);
    CreateMember(pDVProcessor);
    CreateMember(pWEBBrowser);
    CreateMember(pParticleSystemUpdater);
    CreateMember(pAIScriptAPI, kAIMemoryCategory);
    CreateMember(pFileManager);
    CreateMember(pLocationManager);
    CreateMember(pLocalization);
    CreateMember(pNetworkInfos);

    // A new run starts with nothing of the last one: whatever these held was let go by Shutdown.
    pCurrentGame = nullptr;
    pSceneToRenderOnMainRenderTarget = nullptr;
    pMainRenderTarget = nullptr;
    pMainRenderer = nullptr;
    iLastAIErrorLine = 0;

    oWorkPath.Empty();
    bInitialized = 1;
}

void Kernel::Shutdown() {
    if (!bInitialized) return;

    WaitForPendingResources();
    Memory::Free(pMainRenderer);
    ReleaseHeldReferences();
    ShutdownDevices();

    Memory::Free(pGameFactory);
    Memory::Free(pTimer);
    DumpFactories();
    Memory::Free(pObjectFactory);
    Memory::Free(pObjectModelFactory);
    Memory::Free(pResourceFactory);
    Memory::Free(pSceneFactory);
    Memory::Free(pAIScriptAPI);
    Memory::Free(pNetworkInfos);

    Memory::Free(pLocalization);
    Memory::Free(pFileManager);
    Memory::Free(pLocationManager);
    Memory::Free(pParticleSystemUpdater);
    Memory::Free(pWEBBrowser);
    Memory::Free(pDVProcessor);
    Memory::Free(pVIDDevice);
    Memory::Free(pMOVPlayer);
    Memory::Free(pINPDevice);
    Memory::Free(pSNDDevice);
    Memory::Free(pGFXDevice);

    LUAMemoryWrapper_Shutdown();
    SceneDynamicsManager::Shutdown();
    GFXFont::Shutdown();

    oWorkPath.Empty();
    oEmptyPackName.Empty();
    aPackNames.RemoveAll(true);
    oLinkedScriptByteCodes.RemoveAll(true);

    Memory::DumpMemoryLeaks();
    Log::Shutdown();
    bInitialized = 0;
}

void Kernel::WaitForPendingResources() {
    // The file manager's worker finishes the reads the pending resources wait for. A read that never ends must not
    // hold the program forever: after a few seconds the kernel names what is left and goes on without it.
    for (u32 poll = 0; pResourceFactory && pResourceFactory->FlushPendingResources(); ++poll) {
        if (poll == kPendingResourcesMaxPolls) {
            LogPendingResources();
            return;
        }
        usleep(kPendingResourcesPollMicroseconds);
    }
}

void Kernel::LogPendingResources() const {
    const u32 count = pResourceFactory->GetPendingResourceCount();
    Log::WarningF(kLogCategoryNone, "Kernel::Shutdown ( ) : %u resource(s) still pending, not waiting any longer",
                  count);
    for (u32 i = 0; i < count; ++i) {
        const Resource* resource = pResourceFactory->GetPendingResourceAt(i);
        Log::WarningF(kLogCategoryNone, "    -> '%s' (type %u)", resource->GetName().CStr(),
                      static_cast<u32>(resource->GetType()));
    }
}

void Kernel::ReleaseHeldReferences() {
    iLastAIErrorLine = 0;
    SetLastAIErrorScript(nullptr);
    SetLastAIErrorModel(nullptr);
    Game::ClearKernelCurrentGame();
    if (pMainRenderTarget) pMainRenderTarget->Release();
    pMainRenderTarget = nullptr;
}

void Kernel::ShutdownDevices() {
    if (pSNDDevice) pSNDDevice->Shutdown();
    if (pWEBBrowser) pWEBBrowser->Shutdown();
    if (pDVProcessor) pDVProcessor->Shutdown();
    if (pVIDDevice) pVIDDevice->Shutdown();
    if (pGFXDevice) pGFXDevice->Shutdown();
}

void Kernel::DumpFactories() const {
    if (pObjectFactory) pObjectFactory->DumpContent();
    if (pObjectModelFactory) pObjectModelFactory->DumpContent();
    if (pResourceFactory) pResourceFactory->DumpContent();
    if (pSceneFactory) pSceneFactory->DumpContent();
    StringManager::GetInstance()->DumpStatistics();
}

}  // namespace EngineCore
}  // namespace Veltane
