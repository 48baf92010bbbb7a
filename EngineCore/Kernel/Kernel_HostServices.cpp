// The kernel's bridges to the host: the download cache, pack installation and
// launch, URL opening, networking and the editor. The engine core knows none
// of these; a bridge whose service the host did not install answers a fixed
// default, so that the engine runs unchanged inside a host that offers less.

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// A download or upload is complete at this progress.
const float kCompleteStatus = 1.0f;
// Progress answered when the host cannot be asked.
const float kNoCacheStatus = -1.0f;
const float kNoInstallStatus = 0.0f;

// Network status values the bridges set.
const u32 kNetworkStatusIdle = 0;
const u32 kNetworkStatusActive = 1;

// Properties above this one are accepted and yield nothing.
const u32 kLastFileProperty = 5;

// Checks a name the host will keep in its cache: the "name.ext" form, and a name that, joined to the cache
// folder, stays inside it; gives its extension lower-cased. Logs why a name is refused.
bool IsValidCacheFileName(const String& name, String& extension) {
    if (!ResourceFactory::GetLowerCaseExtension(name, extension)) {
        Log::WarningF(kLogCategoryDebug, "Cache : invalid file name ( '%s' ) : format must be 'filename.ext'",
                      name.CStr());
        return false;
    }
    if (!FileUtils::StaysInsideFolder(name.CStr())) {
        Log::ErrorF(kLogCategoryDebug, "Cache : refused file name '%s': it leaves the cache folder", name.CStr());
        return false;
    }
    return true;
}

// The name under which the host's cache keeps a file: packs and XML files as they are, scenes and models
// under their folders, every other file under the folder of its resource type. Empty for a refused name.
String BuildCompleteFileNameForCaching(const String& name) {
    String extension;
    if (!IsValidCacheFileName(name, extension)) return String();
    if (extension == "zvk" || extension == "xml") return name;
    String cacheName;
    if (extension == "scn") {
        cacheName = SceneFactory::kScenesFolder;
    } else if (extension == "mdo") {
        cacheName = ObjectModelFactory::kModelsFolder;
    } else {
        const Resource::Type type = ResourceFactory::GetResourceTypeFromExtension(extension);
        if (!ResourceFactory::IsKnownType(type)) Log::Warning(kLogCategoryNone, "Unknown resource type");
        cacheName = ResourceFactory::kResourcesRoot;
        cacheName += ResourceFactory::GetTypeFolder(type);
    }
    cacheName += name;
    return cacheName;
}

// Only movies are streamed into the cache.
bool IsStreamedType(const String& name) {
    String extension;
    return ResourceFactory::GetLowerCaseExtension(name, extension) &&
           ResourceFactory::CanResourceTypeBeStreamed(ResourceFactory::GetResourceTypeFromExtension(extension));
}

void WarnNoCache() { Log::WarningF(kLogCategoryNone, "Cache system not available..."); }
void WarnNoPackInstall() { Log::WarningF(kLogCategoryNone, "Pack install system not available..."); }
void WarnNoNetwork() { Log::WarningF(kLogCategoryNone, "Networking system not available..."); }

// Reads the size of a texture image by its extension; false for other extensions or an unreadable header.
bool ReadImageSize(const String& extension, const String& path, u32& width, u32& height) {
    u32 bytesPerPixel = 0;
    if (extension == "tga") return ImageUtils::ReadHeaderInfosTGA(path.CStr(), width, height, bytesPerPixel);
    if (extension == "jpg") return ImageUtils::ReadHeaderInfosJPG(path.CStr(), width, height);
    if (extension == "dds") return ImageUtils::ReadHeaderInfosDDS(path.CStr(), width, height, bytesPerPixel);
    if (extension == "ddz") return ImageUtils::ReadHeaderInfosDDZ(path.CStr(), width, height, bytesPerPixel);
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Cache

void Kernel::AddCacheFile(const String& name, const String& url, const String& postData, bool stream) {
    if (!oCacheAddFile.pFunction) return;
    const String cacheName = BuildCompleteFileNameForCaching(name);
    if (cacheName.IsEmpty()) return;
    oCacheAddFile.pFunction(cacheName, url, postData, stream && IsStreamedType(name), oCacheAddFile.pUser);
}

float Kernel::GetCacheFileStatus(const String& name) {
    if (!oCacheGetFileStatus.pFunction) {
        WarnNoCache();
        return kNoCacheStatus;
    }
    const String cacheName = BuildCompleteFileNameForCaching(name);
    if (cacheName.IsEmpty()) return kNoCacheStatus;
    return oCacheGetFileStatus.pFunction(cacheName, oCacheGetFileStatus.pUser);
}

float Kernel::GetCacheFileSendStatus(const String& name) {
    if (!oCacheGetFileSendStatus.pFunction) {
        WarnNoCache();
        return kNoCacheStatus;
    }
    const String cacheName = BuildCompleteFileNameForCaching(name);
    if (cacheName.IsEmpty()) return kNoCacheStatus;
    return oCacheGetFileSendStatus.pFunction(cacheName, oCacheGetFileSendStatus.pUser);
}

bool Kernel::CreateCacheFile(const String& name, const Buffer& data) {
    if (!oCacheCreateFile.pFunction) return false;
    const String cacheName = BuildCompleteFileNameForCaching(name);
    return !cacheName.IsEmpty() && oCacheCreateFile.pFunction(cacheName, data, oCacheCreateFile.pUser);
}

bool Kernel::DeleteCacheFile(const String& name) {
    if (!oCacheDeleteFile.pFunction) return false;
    const String cacheName = BuildCompleteFileNameForCaching(name);
    return !cacheName.IsEmpty() && oCacheDeleteFile.pFunction(cacheName, oCacheDeleteFile.pUser);
}

bool Kernel::SendCacheFile(const String& name, const String& url) {
    if (!oCacheSendFile.pFunction) return false;
    const String cacheName = BuildCompleteFileNameForCaching(name);
    return !cacheName.IsEmpty() && oCacheSendFile.pFunction(cacheName, url, oCacheSendFile.pUser);
}

void Kernel::ClearCache() {
    if (oCacheClear.pFunction) oCacheClear.pFunction(oCacheClear.pUser);
}

bool Kernel::GetCacheFileProperty(const String& name, FileProperty property, float& value) {
    String extension;
    if (!IsValidCacheFileName(name, extension)) return false;
    if (property < kFilePropertyWidth || property > kLastFileProperty) return false;
    if (property != kFilePropertyWidth && property != kFilePropertyHeight) return false;
    String path = GetWorkPath();
    path += ResourceFactory::kResourcesRoot;
    path += ResourceFactory::GetTypeFolder(Resource::kTypeTexture);
    path += name;
    u32 width = 0, height = 0;
    if (!ReadImageSize(extension, path, width, height)) return false;
    value = static_cast<float>(property == kFilePropertyWidth ? width : height);
    return true;
}

// ---------------------------------------------------------------------------
// Packs

void Kernel::Install(const String& packURI) {
    // With an empty name the host keys the download by its URI.
    if (!oCacheAddFile.pFunction) return WarnNoPackInstall();
    oCacheAddFile.pFunction(String(), packURI, String(), false, oCacheAddFile.pUser);
}

bool Kernel::IsInstalled(const String& packURI) {
    if (!oCacheGetFileStatus.pFunction) {
        WarnNoPackInstall();
        return false;
    }
    return oCacheGetFileStatus.pFunction(packURI, oCacheGetFileStatus.pUser) >= kCompleteStatus;
}

float Kernel::GetInstallationStatus(const String& packURI) {
    if (!oCacheGetFileStatus.pFunction) {
        WarnNoPackInstall();
        return kNoInstallStatus;
    }
    return oCacheGetFileStatus.pFunction(packURI, oCacheGetFileStatus.pUser);
}

bool Kernel::Launch(const String& packURI, const String& configurationURI) {
    if (!oPackLaunch.pFunction) {
        WarnNoPackInstall();
        return false;
    }
    return oPackLaunch.pFunction(packURI, configurationURI, oPackLaunch.pUser);
}

// ---------------------------------------------------------------------------
// URL and network

void Kernel::OpenURL(const String& url, const String& target) {
    if (!oOpenURL.pFunction) return Log::WarningF(kLogCategoryNone, "OpenURL system not available...");
    oOpenURL.pFunction(url, target, oOpenURL.pUser);
}

void Kernel::NetworkCreateHost(u16 port) {
    if (!oNetworkCreateHost.pFunction) return WarnNoNetwork();
    if (pNetworkInfos) pNetworkInfos->iNetworkStatus = kNetworkStatusActive;
    oNetworkCreateHost.pFunction(port, oNetworkCreateHost.pUser);
}

void Kernel::NetworkSearchLANServer(u16 port) {
    // The search runs on the network manager, which installs itself as the user pointer.
    if (!oNetworkSearchLANServer.pFunction || !oNetworkSearchLANServer.pUser) return WarnNoNetwork();
    oNetworkSearchLANServer.pFunction(port, oNetworkSearchLANServer.pUser);
}

void Kernel::NetworkAuthenticate(const String& url, const String& login, const String& password) {
    if (!oNetworkAuthenticate.pFunction) return WarnNoNetwork();
    if (pNetworkInfos) pNetworkInfos->iNetworkStatus = kNetworkStatusActive;
    oNetworkAuthenticate.pFunction(url, login, password, oNetworkAuthenticate.pUser);
}

void Kernel::NetworkDisconnect() {
    if (!oNetworkDisconnect.pFunction) return WarnNoNetwork();
    if (pNetworkInfos) pNetworkInfos->iNetworkStatus = kNetworkStatusIdle;
    oNetworkDisconnect.pFunction(oNetworkDisconnect.pUser);
}

// ---------------------------------------------------------------------------
// Editing tools and debugging

void Kernel::RefreshEditorUI() {
    if (pRefreshEditorUI) pRefreshEditorUI();
}

void Kernel::SetEditorProgress(float progress) {
    if (pSetEditorProgress) pSetEditorProgress(progress);
}

void Kernel::DebugAIStack(const String& text, const AIInstance* instance) {
    if (oDebugAIStack.pFunction) oDebugAIStack.pFunction(text, instance, oDebugAIStack.pUser);
}

// ---------------------------------------------------------------------------
// Last AI error

void Kernel::SetLastAIErrorScript(Script* script) {
    // Taken before the release, so that setting the held script again keeps it alive.
    if (script) script->AddRef();
    if (pLastAIErrorScript) pLastAIErrorScript->Release();
    pLastAIErrorScript = script;
}

void Kernel::SetLastAIErrorModel(AIModel* model) {
    if (model) model->AddRef();
    if (pLastAIErrorModel) pLastAIErrorModel->Release();
    pLastAIErrorModel = model;
}

}  // namespace EngineCore
}  // namespace Veltane
