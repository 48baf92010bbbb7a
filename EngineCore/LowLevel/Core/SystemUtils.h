#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class String;

// Answers what the engine asks of the host system: the user's folders and
// language, the system's version, the machine's name, processor count and a
// stable identifier. Every query answers even when the system does not.
class SystemUtils {
public:
    // Salt hashed in front of the machine's identity; it never changes, so that a machine keeps its identifier.
    static const char kDeviceIdentifierSalt[];

    // Sets `folder` to $HOME, else the home folder of the user's account ("" when there is none); true.
    static bool GetCurrentUserHomeDirectory(String& folder);
    // Sets `folder` to the user's data folder: $XDG_DATA_HOME when absolute, else the home folder + "/.local/share";
    // true.
    static bool GetCurrentUserDataDirectory(String& folder);
    // Sets `folder` to the user's documents folder (the XDG one when configured, else $HOME/Documents); true.
    static bool GetCurrentUserDocumentsDirectory(String& folder);
    // Sets `folder` to the user's pictures folder (the XDG one when configured, else $HOME/Pictures); true.
    static bool GetCurrentUserPicturesDirectory(String& folder);
    // Returns the number of the user's language (LC_ALL, LC_MESSAGES, then LANG); 0 when unknown.
    static u8 GetLanguage();
    // Sets the kernel's version numbers; false (numbers unchanged) when the system does not answer.
    static bool GetVersion(u32& major, u32& minor, u32& revision);
    // Returns the system's name and version, such as "Linux (6.1.0)".
    static const char* GetVersionString();
    // Returns the empty text: the model is not reported.
    static const char* GetDeviceModel();
    // Returns the machine's name, or the empty text when there is none (the next call asks again).
    static const char* GetDeviceName();
    // Returns the number of processors online; 1 when the system does not answer.
    static u32 GetDeviceProcessorCount();
    // Returns 32 lower-case hexadecimal digits identifying the machine, or the empty text (the next call tries again).
    static const char* GetDeviceUniqueIdentifier();
};

}  // namespace EngineCore
}  // namespace Veltane
