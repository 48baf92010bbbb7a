/*
 * Builds the one kernel record and keeps three pieces of its state: the main renderer, the stack
 * of pack folders and the table of linked byte code. The renderer is made on the first request
 * that finds the graphics device initialised, then reused. A load pushes its folder, name lookups
 * read the top of the stack, and a pop uncovers the folder below, so pushes and pops must pair up.
 */
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "EngineCore/Kernel/Kernel";

}  // namespace

Kernel* Kernel::GetInstance() {
    // Built on first use rather than as a global: other globals may reach the
    // kernel while the program starts, and it must be whole when they do. Its
    // constructor allocates nothing and logs nothing, so it needs neither the
    // string pools nor the log to exist yet.
    static Kernel oTheKernel;
    return &oTheKernel;
}

// The host callbacks are absent here because their own default initialisers make them null; a
// plain pointer or number without one must be set in this list.
Kernel::Kernel()
    : bInitialized(0),
      iMode(kModeRuntime),
      bEmbedded(0),
      iDefaultHeaderKind(kDefaultHeaderKind),
      pTimer(nullptr),
      pObjectFactory(nullptr),
      pObjectModelFactory(nullptr),
      pResourceFactory(nullptr),
      pSceneFactory(nullptr),
      pGameFactory(nullptr),
      pAIScriptAPI(nullptr),
      pGFXDevice(nullptr),
      pINPDevice(nullptr),
      pSNDDevice(nullptr),
      pMOVPlayer(nullptr),
      pVIDDevice(nullptr),
      pDVProcessor(nullptr),
      pWEBBrowser(nullptr),
      pParticleSystemUpdater(nullptr),
      pCurrentGame(nullptr),
      pSceneToRenderOnMainRenderTarget(nullptr),
      pMainRenderer(nullptr),
      pMainRenderTarget(nullptr),
      pFileManager(nullptr),
      pLocalization(nullptr),
      pNetworkInfos(nullptr),
      pLocationManager(nullptr),
      iLastAIErrorLine(0),
      pLastAIErrorScript(nullptr),
      pLastAIErrorModel(nullptr),
      bLastRenderingError(0) {}

Renderer* Kernel::GetMainRenderer() {
    if (pMainRenderer) return pMainRenderer;
    // This refusal is not remembered, so a later call can still create the renderer.
    if (!pGFXDevice || !pGFXDevice->IsInitialized()) return nullptr;
    Renderer* renderer = nullptr;
    if (!Memory::Alloc(renderer, true, kSourceFile, __LINE__, 0)) {
        Log::Error(kLogCategoryRendering, "Not enough memory to allocate the main renderer");
        return nullptr;
    }
    pMainRenderer = renderer;
    return pMainRenderer;
}

void Kernel::PushPackName(const String& name) {
    aPackNames.Add(name);
    // An empty name is pushed too and only its log line is skipped, which keeps the matching pop
    // from removing an outer folder.
    if (!name.IsEmpty()) Log::MessageF(kLogCategoryDebug, "Push pack : %s", name.CStr());
}

void Kernel::PopPackName() {
    const u32 count = aPackNames.GetCount();
    if (count == 0) return;
    const String& top = aPackNames[count - 1];
    // Logged before the removal, because top refers to the entry inside the array.
    if (!top.IsEmpty()) Log::MessageF(kLogCategoryDebug, "Pop pack : %s", top.CStr());
    aPackNames.RemoveAt(count - 1, 1);
}

const String& Kernel::GetPackName() const {
    const u32 count = aPackNames.GetCount();
    // With "A" then "B" pushed, count is 2 and index 1 gives "B"; after one pop, index 0 gives
    // "A". The result is a reference, so copy it before the stack changes.
    return count ? aPackNames[count - 1] : oEmptyPackName;
}

bool Kernel::RegisterLinkedScriptByteCode(const char* name, u32 size, const u8* bytes) {
    // Pairs the host's pointer with its size; the table key is a String built from the name.
    const ScriptByteCodeRef code = {size, bytes};
    return oLinkedScriptByteCodes.Add(String(name), code);
}

void Kernel::UnregisterLinkedScriptByteCode(const char* name) { oLinkedScriptByteCodes.Remove(String(name)); }

const Kernel::ScriptByteCodeRef* Kernel::GetLinkedScriptByteCode(const String& name) const {
    return oLinkedScriptByteCodes.Get(name);
}

}  // namespace EngineCore
}  // namespace Veltane
