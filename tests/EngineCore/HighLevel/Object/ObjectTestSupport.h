#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <string>
#include <vector>

namespace ObjectTest {

using namespace Veltane::EngineCore;

// The factory builds its objects in advance under the kernel's mode (an editor kernel gives each its edition
// data), as an engine's factory does for the one mode it lives in. Tests switch modes, so the shared factory is
// always built as a runtime one, whatever the mode of the test that first asks for it.
inline ObjectFactory* NewRuntimeFactory() {
    Kernel* kernel = Kernel::GetInstance();
    const Kernel::Mode mode = kernel->iMode;
    kernel->iMode = Kernel::kModeRuntime;
    ObjectFactory* factory = new ObjectFactory;
    kernel->iMode = mode;
    return factory;
}

// The object factory the tests make their objects with: built once for a runtime kernel, installed in the kernel
// whenever none is, and kept until the process ends, so that no object outlives the pool it came from.
inline ObjectFactory& SharedFactory() {
    static ObjectFactory* factory = NewRuntimeFactory();
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel->pObjectFactory) kernel->pObjectFactory = factory;
    return *kernel->pObjectFactory;
}

// Returns a new object with the blocks of `type` and one reference, from the kernel's factory.
inline Object* NewObject(u32 type, u32 id = 0) { return SharedFactory().CreateObject(type, id); }

// Installs a factory of the test's own in the kernel while it lives, so that pool counts and dumps start afresh;
// the previous one comes back afterwards. Objects made while it lives must be gone before it is.
struct OwnFactory {
    OwnFactory() : pPrevious(Kernel::GetInstance()->pObjectFactory) { Kernel::GetInstance()->pObjectFactory = &oFactory; }
    ~OwnFactory() { Kernel::GetInstance()->pObjectFactory = pPrevious; }
    ObjectFactory* operator->() { return &oFactory; }

    ObjectFactory oFactory;
    ObjectFactory* pPrevious;
};

// Collects the messages ("M text") and warnings ("W text") the log reports while it lives.
class LogLines {
public:
    LogLines() {
        Lines().clear();
        Log::SetMessageCallback(RecordMessage);
        Log::SetWarningCallback(RecordWarning);
    }
    ~LogLines() {
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }

private:
    static void RecordMessage(int, const char* text) { Lines().push_back(std::string("M ") + text); }
    static void RecordWarning(int, const char* text) { Lines().push_back(std::string("W ") + text); }
};

}  // namespace ObjectTest
