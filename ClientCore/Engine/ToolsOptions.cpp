#include "ClientCore/Engine/ToolsOptions.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Log;

ToolsOptions::ToolsOptions() : bShowLog(false), pLogFile(nullptr) {}

ToolsOptions::~ToolsOptions() { CloseLog(); }

void ToolsOptions::OpenLog(const EngineCore::String& path) {
    if (!bShowLog || path.IsEmpty()) return;
    CloseLog();
    // Each run replaces the last run's log. A folder that cannot be written leaves the log without a file.
    pLogFile = fopen(path.CStr(), "w");
    Log::SetOutputFile(pLogFile);
}

void ToolsOptions::CloseLog() {
    if (!pLogFile) return;
    Log::SetOutputFile(nullptr);
    fclose(pLogFile);
    pLogFile = nullptr;
}

}  // namespace ClientCore
}  // namespace Veltane
