#pragma once

#include <cstddef>
#include <string>

namespace Veltane {
namespace EngineCore {

// The check a compiled Lua chunk passes before Lua loads it. Lua 5.1 trusts its byte code: a hand-made chunk can
// run a numeric loop step on a table and read its address as a number, jump into the middle of an instruction's
// operands, or carry debug names that crash the error-message code. Packs come from servers, so a chunk is loaded
// only when it is one that Lua 5.1's own compiler, built as this program's Lua is, could have written: the header
// of this build, every count and string within the bytes there, every operand in range, jumps and loops in the
// shapes the compiler writes, and a numeric loop step only on the registers its own loop preparation made numbers.
class LUAChunkCheck {
public:
    // The longest chunk that passes: far beyond what one compiled script needs, and it bounds the check's memory.
    static constexpr size_t kMaxChunkSize = 4u << 20;

    // Returns whether `bytes` start as a compiled chunk does, with Lua's signature byte, rather than as source text.
    static bool IsCompiled(const char* bytes, size_t size);
    // Returns whether `bytes` hold a whole compiled chunk that passes the check; when not, `reason` tells what is
    // wrong and where.
    static bool Verify(const char* bytes, size_t size, std::string& reason);
};

}  // namespace EngineCore
}  // namespace Veltane
