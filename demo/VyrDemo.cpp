// vyrdemo: writes the demo's two games with the engine's own savers, ready for the pack tool.
//   vyrdemo SCRIPTS OUTPUT
// SCRIPTS holds the handler bodies ("<Model>_<handler>.lua"); OUTPUT receives "Startup/" and "Demo/".
// Errors are one line on standard error and a non-zero exit status.

#include <cstdio>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "demo/DemoWriter.h"

using namespace Veltane;

namespace {

const int kExitFailure = 1;
const int kExitUsage = 2;

// The engine's own errors explain a failed save better than the writer can.
void PrintEngineError(int, const char* text) { std::fprintf(stderr, "vyrdemo: %s\n", text); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vyrdemo SCRIPTS OUTPUT\n");
        return kExitUsage;
    }
    EngineCore::Kernel* kernel = EngineCore::Kernel::GetInstance();
    // Editing mode: in runtime mode the engine writes no game files.
    kernel->Init(EngineCore::Kernel::kModeEditor);
    EngineCore::Log::SetErrorCallback(PrintEngineError);
    Demo::DemoWriter writer(argv[1], argv[2]);
    const bool written = writer.WriteStartup() && writer.WriteDemo();
    kernel->SetWorkPath(EngineCore::String());
    kernel->Shutdown();
    return written ? 0 : kExitFailure;
}
