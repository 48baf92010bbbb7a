#pragma once

#include <string>

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The engine's own text for Lua run-time errors. The scripts of an AI model
// are chunks named after the model and the member ("Orc_Handler_onInit",
// "Orc_State_Idle_onLoop", "Orc_Function_hit"), so an error raised inside one
// of them can say "[Handler] Orc.onInit (line 12): ..." instead of the bare
// chunk name. Lua raises its errors with a "chunk:line:" position of its own;
// the message handler below swaps that position for the engine's text.

// Returns Lua's printable name of a chunk source, at most 254 characters: the name after "=", the tail of the name
// after "@" (cut with "..." in front), else `[string "` with the first line of the source (cut with "...") and `"]`.
std::string LUARunError_BuildChunkId(const char* source);
// Returns the engine's text of a run-time error raised at `line` of the chunk whose source name is `source`:
// "[Function] Model.member (line N): message", likewise "[Handler]" and "[State]", or, for a chunk not named after
// a model member, "name (Line N): message".
std::string LUARunError_Format(const char* source, int line, const std::string& message);
// A lua_pcall message handler: when the error was raised inside a Lua function, returns the message with Lua's
// position replaced by LUARunError_Format's text; a message raised by a C function, or one that is not a string,
// is returned as it is.
int LUARunError_MessageHandler(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
