#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"

namespace ObjectTest {

using namespace Veltane::EngineCore;

// The object factory the tests make their objects with: built once, installed in the kernel whenever none is,
// and kept until the process ends, so that no object outlives the pool it came from.
inline ObjectFactory& SharedFactory() {
    static ObjectFactory* factory = new ObjectFactory;
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel->pObjectFactory) kernel->pObjectFactory = factory;
    return *kernel->pObjectFactory;
}

// Returns a new object with the blocks of `type` and one reference, from the kernel's factory.
inline Object* NewObject(u32 type, u32 id = 0) { return SharedFactory().CreateObject(type, id); }

}  // namespace ObjectTest
