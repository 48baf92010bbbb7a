#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::String;
using EngineCore::s32;
using EngineCore::u32;

// The player's questions to the host system: its folders, the system version,
// the SOCKS proxy, a small preference store, hardware texts for the log, and
// the rule that turns a long key into a short file name. No state of its own:
// every call asks the system afresh.
class SystemInfo {
public:
    // Returns the number of processors reported: 0, the player does not report them.
    static s32 GetNumberOfProcessors();
    // Returns "N/A": the processor type is not reported.
    static String GetProcessorType(u32 processor);
    // Returns "N/A": the processor speed is not reported.
    static String GetProcessorSpeed(u32 processor);
    // Returns "N/A": the memory size is not reported.
    static String GetTotalRAM();
    // Returns "N/A": the display settings are not reported.
    static String GetDisplaySettings();
    // Returns "Linux (major.minor.revision)", or "Linux" when the version cannot be read.
    static String GetOSVersion();
    // Returns the folder of the configuration and log files, ending in "/".
    static String GetEngineDirectory();
    // Returns the per-user work folder, ending in "/"; it is neither checked nor created.
    static String GetWorkDirectory();
    // Reads the SOCKS proxy from the environment; true when one is set (host and port as far as given).
    static bool GetProxySettings(String* host, s32* port);
    // Reads an integer preference into `value`, left untouched when absent; always true.
    static bool GetIntRegKey(s32 root, const char* path, const char* key, int& value);
    // Stores an integer preference at once; always true.
    static bool WriteIntRegKey(s32 root, const char* path, const char* key, s32 value);
    // Reads a text preference into `value`, left untouched when absent; always true.
    static bool GetStringRegKey(s32 root, const char* path, const char* key, String& value);
    // Stores a text preference at once; always true.
    static bool WriteStringRegKey(s32 root, const char* path, const char* key, const String& value);
    // Returns the 17-character file name made of the CRC-32 of each half of `key` and "1".
    static String ComputeKeyFileName(const String& key);
};

}  // namespace ClientCore
}  // namespace Veltane
