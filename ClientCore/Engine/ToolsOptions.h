#pragma once

#include <cstdio>

#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace ClientCore {

// The log file: where it goes, whether there is one, and the open stream the
// engine log writes to.
class ToolsOptions {
public:
    // No path, no log file.
    ToolsOptions();
    // Closes the log file.
    ~ToolsOptions();
    ToolsOptions(const ToolsOptions&) = delete;
    ToolsOptions& operator=(const ToolsOptions&) = delete;

    // Opens `path` afresh as the engine log's file; nothing without ShowLog or with an empty path.
    void OpenLog(const EngineCore::String& path);
    // Detaches the log file from the engine log and closes it.
    void CloseLog();

    EngineCore::String sLogPath;
    EngineCore::u32 bShowLog;
    FILE* pLogFile;
};

}  // namespace ClientCore
}  // namespace Veltane
