#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <string>
#include <vector>

namespace Veltane {
namespace Testing {

using EngineCore::s64;
using EngineCore::u8;
using EngineCore::u16;
using EngineCore::u32;

// A recording layer over the engine's GL entry-point table. Install puts a
// wrapper in every bound slot; each wrapper logs its call as text, such as
// "glHint(0xC50, 0x1102)" (unsigned integers in hexadecimal, signed in
// decimal), and forwards it to the entry point it replaced, unless the call
// was chosen to fail: it is then not forwarded and answers zero or null.
class GLRecorder {
public:
    // Matches a refusal to every call of its slot, whatever its first argument.
    static constexpr s64 kAnyArgument = INT64_MIN;

    // Wraps every bound slot of glDriver that is not wrapped yet; slots bound later are not wrapped.
    static void Install();
    // Puts the wrapped entry points back, then forgets the calls and refusals.
    static void Uninstall();

    // Returns the calls recorded since the last Clear, oldest first.
    static const std::vector<std::string>& GetCalls();
    // Returns the recorded calls of one GL function, oldest first.
    static std::vector<std::string> GetCallsOf(const char* name);
    // Forgets the recorded calls.
    static void Clear();

    // Makes calls of the slot fail (only those whose first argument is `firstArgument`, unless kAnyArgument).
    static void Refuse(u32 slot, s64 firstArgument = kAnyArgument);
    // Lets every call through again.
    static void ClearRefusals();

    // Formats a call as the recorder logs it, for comparisons: Format("glHint", {0xC50u, 0x1102u}).
    static std::string FormatUnsignedCall(const char* name, const std::vector<u32>& arguments);
};

}  // namespace Testing
}  // namespace Veltane
