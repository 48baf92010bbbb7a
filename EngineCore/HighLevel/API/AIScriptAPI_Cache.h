#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "cache" script package: scripts fetch files into the player's cache, follow and upload them, remove them
// and read the size of cached images. The engine keeps no cache of its own: every function goes through the
// kernel's cache operations, which forward to the callbacks the client installs.
class AIScriptAPI_Cache : public ScriptAPIStaticPackage<AIScriptAPI_Cache> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "cache";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 8;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 2;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Cache oAIScriptAPI_Cache;

// addFile(sFileName, sFileURI): asks the cache to fetch the file from the URI.
int AIScriptAPI_Cache_addFile(lua_State* state);
// addStreamFile(sFileName, sFileURI): the same, streamed when the file is a movie.
int AIScriptAPI_Cache_addStreamFile(lua_State* state);
// getFileStatus(sFileName): the download status (-1 unknown, -2 failed, the fraction received, 1 complete).
int AIScriptAPI_Cache_getFileStatus(lua_State* state);
// sendFile(sFileName, sFileURI): asks the cache to upload the cached file to the URI; whether it took it.
int AIScriptAPI_Cache_sendFile(lua_State* state);
// getFileSendStatus(sFileName): the upload status, with the same values as getFileStatus.
int AIScriptAPI_Cache_getFileSendStatus(lua_State* state);
// removeFile(sFileName): removes the file from the cache.
int AIScriptAPI_Cache_removeFile(lua_State* state);
// empty(): empties the cache when the client offers that.
int AIScriptAPI_Cache_empty(lua_State* state);
// getFileProperty(sFileName, kProperty): the width or height of a cached image; nil otherwise.
int AIScriptAPI_Cache_getFileProperty(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
