#pragma once

// The world the hud package's tests run in: the script package harness (a local current user and a remote user),
// a work folder with a resource factory in the kernel, where templates are saved by the template's own writer and
// textures, fonts and sound banks are registered by name, and an input device the HUD's input pass reads.

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "Support/ScriptAPI/ScriptAPIHarness.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <string>
#include <vector>

namespace HUDPackageTest {

using namespace Veltane::EngineCore;

// The local and the remote user as locals of a handler: me, them.
constexpr const char kUsers[] = "local me, them = application.getCurrentUser(), application.getUser(2) ";

class World {
public:
    World() {
        Kernel* kernel = Kernel::GetInstance();
        sWork = oFolder / "work/";
        kernel->SetWorkPath(String(sWork.c_str()));
        kernel->pResourceFactory = &oFactory;
        kernel->pINPDevice = &oInput;
        oInput.EnableMouseHandling();
        oInput.bMouseInsideWindow = true;
        ResourceTestSupport::WriteFile(sWork + "Resources/HUD/.keep", "");
    }
    ~World() {
        for (Resource* resource : aHeld) resource->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pINPDevice = nullptr;
        kernel->pResourceFactory = nullptr;
        kernel->SetWorkPath(String());
    }

    // Runs `text` after kUsers in a handler of the object's AI; false when it fails.
    bool Run(const std::string& text) { return oHarness.RunOnObject(kUsers + text); }
    // Returns what probe recorded since the last look.
    std::vector<std::string> Probes() { return oHarness.TakeProbes(); }
    // The local user's HUD tree, and the remote user's.
    HUDTree& Mine() const { return *oHarness.pLocalUser->GetHUDTree(); }
    HUDTree& Theirs() const { return *oHarness.pRemoteUser->GetHUDTree(); }

    // Saves the template under its name with the template's own writer; false when it cannot be written.
    bool SaveTemplate(HUDTemplate& hud, const char* name) {
        hud.SetName(String(name));
        return hud.Save();
    }
    // Registers a new resource of the type under the name; the world keeps a reference.
    Resource* Register(Resource::Type type, const char* name) {
        Resource* resource = oFactory.CreatePersistantResource(type, String(name));
        if (resource) aHeld.push_back(resource);
        return resource;
    }
    // Registers a resource made elsewhere under its name; the world takes over the caller's reference.
    void Register(Resource* resource, const char* name) {
        resource->SetName(String(name));
        oFactory.AddPersistantResource(resource);
        aHeld.push_back(resource);
    }

    ScriptAPITest::Harness oHarness;
    ResourceTestSupport::TempFolder oFolder;
    std::string sWork;
    ResourceFactory oFactory;
    INPDevice oInput;
    std::vector<Resource*> aHeld;
};

}  // namespace HUDPackageTest
