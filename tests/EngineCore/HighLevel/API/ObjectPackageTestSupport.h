#pragma once

// The objects a Lua test reaches through obj(i), shared by the object package's tests.

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Object/Object.h"

#include <lua.hpp>

#include <vector>

namespace ObjectPackageTest {

// The objects the Lua helper obj(i) hands out.
inline std::vector<Veltane::EngineCore::Object*>& Objects() {
    static std::vector<Veltane::EngineCore::Object*> objects;
    return objects;
}

// obj(i): a new handle on object i of the test.
inline int PushObject(lua_State* state) {
    using namespace Veltane::EngineCore;
    ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeObject,
                                     Objects()[static_cast<size_t>(lua_tonumber(state, 1))]);
    return 1;
}

}  // namespace ObjectPackageTest
