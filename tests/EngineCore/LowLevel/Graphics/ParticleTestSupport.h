#pragma once

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {
namespace ParticleTestSupport {

// A new particle system that updates on the main thread, with the given maximum count, every particle born at
// once, none born afterwards, no speed and no gravity: tests add what they look at. The caller releases it.
inline GFXParticleSystem* QuietSystem(u16 maxCount) {
    GFXParticleSystem* system = nullptr;
    GFXParticleSystem::Create(system);
    system->SetSystemUseSynchronousUpdate(true);
    system->SetParticleMaxCount(maxCount);
    system->SetParticleInitialyAlive(1.0f);
    system->SetParticleGenerationRate(0.0f);
    system->SetParticleInitialSpeed(0.0f);
    system->SetParticleLifeTime(1.0f);
    system->SetParticleLifeTimeRandom(0.0f);
    return system;
}

// Returns the instance's particles for a test to set them up before the next frame copies them.
inline GFXParticle* Writable(GFXParticleSystemInstance& instance) {
    return const_cast<GFXParticle*>(instance.GetParticles());
}

// Makes `updater` the kernel's particle updater for one scope.
class KernelUpdaterScope {
public:
    explicit KernelUpdaterScope(GFXParticleSystemUpdater* updater) {
        pPrevious = Kernel::GetInstance()->pParticleSystemUpdater;
        Kernel::GetInstance()->pParticleSystemUpdater = updater;
    }
    ~KernelUpdaterScope() { Kernel::GetInstance()->pParticleSystemUpdater = pPrevious; }

private:
    GFXParticleSystemUpdater* pPrevious;
};

// Threads started while a gate is installed wait before running their body until the gate opens: a test fills
// a queue that nothing takes yet, then lets the worker go.
class StartGate {
public:
    StartGate() {
        Open().store(false);
        pPrevious = Thread::SetCreateFunction(&GatedCreate);
    }
    ~StartGate() {
        Release();
        Thread::SetCreateFunction(pPrevious);
    }
    // Lets the waiting threads run their bodies.
    void Release() { Open().store(true, std::memory_order_release); }

private:
    struct Start {
        void* (*pRoutine)(void*);
        void* pArgument;
    };
    static std::atomic<bool>& Open() {
        static std::atomic<bool> open(true);
        return open;
    }
    static void* GatedEntry(void* start) {
        const Start body = *static_cast<Start*>(start);
        delete static_cast<Start*>(start);
        while (!Open().load(std::memory_order_acquire)) usleep(200);
        return body.pRoutine(body.pArgument);
    }
    static int GatedCreate(pthread_t* handle, const pthread_attr_t* attributes, void* (*routine)(void*),
                           void* argument) {
        return pthread_create(handle, attributes, &GatedEntry, new Start{routine, argument});
    }
    Thread::CreateFunction pPrevious;
};

// A work folder holding the resource folder `folder` (under "Resources/") beside the material world's fake
// textures, whose names holding "missing" fail to load.
struct ResourceFiles : MaterialTestSupport::MaterialWorld {
    ResourceFiles(const char* folder, const char* extension) : sFolder(folder), sExtension(extension) {
        FileManagerTestSupport::WriteFile(oFolder / ("Resources/" + sFolder + "/.keep"), "");
    }
    // Returns the path of the named resource's file.
    std::string PathOf(const char* name) const {
        return oFolder / ("Resources/" + sFolder + "/" + std::string(name) + "." + sExtension);
    }
    // Returns a new resource named `name`; the world keeps its reference.
    template <class R>
    R* NewNamed(const char* name) {
        R* resource = nullptr;
        R::Create(resource);
        resource->SetName(String(name));
        aHeld.push_back(resource);
        return resource;
    }
    std::string sFolder;
    std::string sExtension;
};

// A resource factory without creators made the kernel's for one scope: only what a test registers is found.
class BareFactoryScope {
public:
    BareFactoryScope() {
        pPrevious = Kernel::GetInstance()->pResourceFactory;
        Kernel::GetInstance()->pResourceFactory = &oFactory;
        for (u32 type = 0; type < ResourceFactory::kTypeCount; ++type)
            oFactory.SetResourceCreator(static_cast<Resource::Type>(type), nullptr);
    }
    ~BareFactoryScope() { Kernel::GetInstance()->pResourceFactory = pPrevious; }
    ResourceFactory oFactory;

private:
    ResourceFactory* pPrevious;
};

// A terrain that is the plane y = 0 everywhere.
struct PlaneTerrain : Terrain {
    bool GetHeightAndNormal(float, float, float& height, Vector3& normal) const override {
        height = 0.0f;
        normal = Vector3(0.0f, 1.0f, 0.0f);
        return true;
    }
};

}  // namespace ParticleTestSupport
}  // namespace EngineCore
}  // namespace Veltane
