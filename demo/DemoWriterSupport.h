#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

// What the demo writer's sources share: the resource factory and a holder of one reference.
namespace Veltane {
namespace Demo {

inline EngineCore::ResourceFactory* Resources() { return EngineCore::Kernel::GetInstance()->pResourceFactory; }

// Holds one reference on a resource and lets it go at the end of the scope.
template <typename T>
class Held {
public:
    explicit Held(T* resource) : pResource(resource) {}
    ~Held() {
        if (pResource) pResource->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* Get() const { return pResource; }

private:
    T* pResource;
};

}  // namespace Demo
}  // namespace Veltane
