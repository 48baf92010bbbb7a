/*
 * Turns the arguments of a Lua logging call into one line of text and hands it to the engine log
 * at the chosen level. The three script functions differ only in the log function they pass to a
 * common writer. That writer sends a lone string straight through and has anything else assembled,
 * argument by argument, in a static buffer that the next assembled line overwrites.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Log.h"

#include <lua.hpp>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;
// The log's three level functions must keep this exact signature to be passed as a writer.
typedef void (*LogWriter)(int category, const char* text);

// The line being built: its characters so far, always NUL-terminated, and never beyond the buffer.
class LineWriter {
public:
    LineWriter(char* buffer, u32 size) : pBuffer(buffer), iSize(size), iLength(0) { pBuffer[0] = '\0'; }

    // Appends up to `length` characters, as many as fit.
    void Append(const char* text, size_t length) {
        // One byte is held back for the NUL: with 2048 bytes and 2040 used, 7 more characters fit.
        // Since iLength stays at most iSize - 1, the subtraction cannot wrap below zero.
        const size_t room = iSize - 1 - iLength;
        if (length > room) length = room;
        if (length == 0) return;
        std::memcpy(pBuffer + iLength, text, length);
        iLength += static_cast<u32>(length);
        pBuffer[iLength] = '\0';
    }
    // Appends a formatted text, cut where the buffer ends.
    void AppendF(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // Unlike the room in Append, this one includes the NUL, because vsnprintf counts it in the
        // size it is given.
        const u32 room = iSize - iLength;
        va_list arguments;
        va_start(arguments, format);
        const int written = std::vsnprintf(pBuffer + iLength, room, format, arguments);
        va_end(arguments);
        // A failed format may have left partial output, so the line is closed again at its old
        // end.
        if (written < 0) {
            pBuffer[iLength] = '\0';
            return;
        }
        // vsnprintf returns the length the full text would have had, not what it stored. With 8
        // bytes of room and a 12-character text, only 7 are counted, which leaves iLength on the
        // NUL.
        iLength += static_cast<u32>(written) < room ? static_cast<u32>(written) : room - 1;
    }

private:
    char* pBuffer;
    u32 iSize;
    u32 iLength;
};

// Appends a light userdata: an object handle by the object's edited name or its ID, anything else by its key.
void AppendHandle(lua_State* state, int index, LineWriter& line) {
    const AIStack::Handle* entry = Rules::GetHandleEntry(state, index);
    // The type is tested before the pointer is cast, as handles of other kinds point to other
    // things; those, and object handles with a null pointer, fall through to the key.
    if (entry && entry->iType == AIStack::kHandleTypeObject && entry->pPointer) {
        const Object* object = static_cast<const Object*>(entry->pPointer);
        if (object->pEditionData) {
            const String& name = object->pEditionData->oName;
            line.Append(name.GetBuffer(), name.GetLength());
        } else {
            // Eight digits with a prefix: an ID of 42 prints as 0x0000002a.
            line.AppendF("%#.8x", object->GetID());
        }
        return;
    }
    line.AppendF("%#.8lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(lua_touserdata(state, index))));
}

// Writes the call's arguments as one line at the level of `writer`.
int WriteLine(lua_State* state, LogWriter writer) {
    // A single string goes out whole: it needs no joining, so the line's bound does not apply.
    if (lua_gettop(state) == 1 && lua_type(state, 1) == LUA_TSTRING) {
        // The test uses the actual Lua type, so a lone number is not taken for a string and still
        // gets its five decimals.
        writer(kLogCategoryScripting, lua_tostring(state, 1));
    } else {
        writer(kLogCategoryScripting, AIScriptAPI_Log_BuildMessageBuffer(state));
    }
    return 0;
}

}  // namespace

const char* AIScriptAPI_Log_BuildMessageBuffer(lua_State* state) {
    // Static storage keeps the returned pointer valid after the function ends.
    static char aMessageBuffer[kLogMessageBufferSize];
    LineWriter line(aMessageBuffer, kLogMessageBufferSize);
    const int count = lua_gettop(state);
    // Lua arguments are numbered from 1 and joined in order: ("hp ", 3, true) gives "hp
    // 3.00000true".
    for (int i = 1; i <= count; ++i) {
        switch (lua_type(state, i)) {
            case LUA_TNIL:
                line.Append("nil", 3);
                break;
            case LUA_TBOOLEAN:
                if (lua_toboolean(state, i)) {
                    line.Append("true", 4);
                } else {
                    line.Append("false", 5);
                }
                break;
            case LUA_TNUMBER:
                line.AppendF("%.5f", lua_tonumber(state, i));
                break;
            case LUA_TSTRING: {
                size_t length = 0;
                // The length comes from Lua, so no scan for a terminator is needed.
                const char* text = lua_tolstring(state, i, &length);
                line.Append(text, length < kLogMessageStringLimit ? length : kLogMessageStringLimit);
                break;
            }
            case LUA_TLIGHTUSERDATA:
                AppendHandle(state, i, line);
                break;
            default:
                break;
        }
    }
    return aMessageBuffer;
}

int AIScriptAPI_Log_message(lua_State* state) { return WriteLine(state, &Log::Message); }

int AIScriptAPI_Log_warning(lua_State* state) { return WriteLine(state, &Log::Warning); }

int AIScriptAPI_Log_error(lua_State* state) { return WriteLine(state, &Log::Error); }

const ScriptAPIFunctionDesc AIScriptAPI_Log::aTheFunctions[] = {
    {"message", AIScriptAPI_Log_message, "", "...",
     "Call this function to print a message into the log. You can put any number of arguments, and variables will "
     "be evaluated.",
     0},
    {"warning", AIScriptAPI_Log_warning, "", "...",
     "Call this function to print a warning into the log. You can put any number of arguments, and variables will "
     "be evaluated.",
     0},
    {"error", AIScriptAPI_Log_error, "", "...",
     "Call this function to print an error into the log. You can put any number of arguments, and variables will "
     "be evaluated.",
     0},
    {},
};
// With a constant count of zero the array still holds its closing record.
const ScriptAPIConstantDesc AIScriptAPI_Log::aTheConstants[] = {{}};
AIScriptAPI_Log oAIScriptAPI_Log;

}  // namespace EngineCore
}  // namespace Veltane
