#pragma once

#include "EngineCore/HighLevel/API/ScriptAPI.h"

namespace Veltane {
namespace EngineCore {

// The registry of the 33 script packages that every game opens in its Lua state, in their fixed order.
class AIScriptAPI : public ScriptAPI {
public:
    // Registers the 33 package singletons, "ai" first and "xml" last.
    AIScriptAPI();

private:
    AIScriptAPI(const AIScriptAPI&) = delete;
    AIScriptAPI& operator=(const AIScriptAPI&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
