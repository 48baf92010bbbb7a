#pragma once

// A small writer of Lua 5.1 compiled chunks, for tests that need chunks no compiler writes: each field of a function
// is given as it stands in the chunk, so that a test can put any count, operand or name where it likes.

#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace LuaChunkTest {

// Returns what Lua's own compiler writes for `text` compiled under `name` (as a "lub" file holds it), or nothing when
// the text does not compile.
inline std::string CompileToChunk(const std::string& text, const char* name) {
    lua_State* state = luaL_newstate();
    std::string bytes;
    if (luaL_loadbuffer(state, text.data(), text.size(), name) == 0) {
        lua_dump(
            state,
            [](lua_State*, const void* data, size_t size, void* out) {
                static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
                return 0;
            },
            &bytes);
    }
    lua_close(state);
    return bytes;
}

enum Op {
    MOVE, LOADK, LOADBOOL, LOADNIL, GETUPVAL, GETGLOBAL, GETTABLE, SETGLOBAL, SETUPVAL, SETTABLE, NEWTABLE, SELF,
    ADD, SUB, MUL, DIV, MOD, POW, UNM, NOT, LEN, CONCAT, JMP, EQ, LT, LE, TEST, TESTSET, CALL, TAILCALL, RETURN,
    FORLOOP, FORPREP, TFORLOOP, SETLIST, CLOSE, CLOSURE, VARARG
};

constexpr int kBiasSBx = 131071;
constexpr int kConstant = 256;

inline uint32_t ABC(int op, int a, int b, int c) {
    return static_cast<uint32_t>(op) | static_cast<uint32_t>(a) << 6 | static_cast<uint32_t>(c) << 14 |
           static_cast<uint32_t>(b) << 23;
}
inline uint32_t ABx(int op, int a, int bx) {
    return static_cast<uint32_t>(op) | static_cast<uint32_t>(a) << 6 | static_cast<uint32_t>(bx) << 14;
}
inline uint32_t AsBx(int op, int a, int sbx) { return ABx(op, a, sbx + kBiasSBx); }

// A string field: text, or the absent string (size 0) the format allows for source names.
struct Name {
    std::string sText;
    bool bAbsent = false;
    Name(const char* text = "") : sText(text) {}
    Name(std::string text) : sText(std::move(text)) {}
    static Name Absent() {
        Name name;
        name.bAbsent = true;
        return name;
    }
};

struct Constant {
    int iType;  // LUA_TNIL 0, LUA_TBOOLEAN 1, LUA_TNUMBER 3, LUA_TSTRING 4, or any other byte
    double fNumber;
    std::string sText;
    bool bAbsent = false;  // a string constant of size 0
    static Constant Nil() { return {0, 0, "", false}; }
    static Constant Number(double value) { return {3, value, "", false}; }
    static Constant Text(const std::string& text) { return {4, 0, text, false}; }
    static Constant AbsentText() { return {4, 0, "", true}; }
};

struct Local {
    Name oName;
    int iStart;
    int iEnd;
};

struct Function {
    Name oSource = Name("=test");
    int iLineDefined = 0;
    int iLastLine = 0;
    int iUpvalues = 0;
    int iParameters = 0;
    int iVararg = 2;
    int iMaxStack = 2;
    std::vector<uint32_t> aCode;
    std::vector<Constant> aConstants;
    std::vector<Function> aFunctions;
    std::vector<int> aLines;
    std::vector<Local> aLocals;
    std::vector<Name> aUpvalueNames;
};

class ChunkWriter {
public:
    // Returns the whole chunk: this build's header, then the main function.
    static std::string Write(const Function& main) {
        std::string out("\033Lua\x51\x00\x01\x04\x08\x04\x08\x00", 12);
        WriteFunction(out, main);
        return out;
    }

private:
    template <typename T>
    static void Put(std::string& out, T value) {
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    static void PutName(std::string& out, const Name& name) {
        if (name.bAbsent) {
            Put<size_t>(out, 0);
            return;
        }
        Put<size_t>(out, name.sText.size() + 1);
        out.append(name.sText);
        out.push_back('\0');
    }
    static void WriteFunction(std::string& out, const Function& f) {
        PutName(out, f.oSource);
        Put<int>(out, f.iLineDefined);
        Put<int>(out, f.iLastLine);
        for (int byte : {f.iUpvalues, f.iParameters, f.iVararg, f.iMaxStack}) out.push_back(static_cast<char>(byte));
        Put<int>(out, static_cast<int>(f.aCode.size()));
        for (uint32_t i : f.aCode) Put<uint32_t>(out, i);
        Put<int>(out, static_cast<int>(f.aConstants.size()));
        for (const Constant& k : f.aConstants) {
            out.push_back(static_cast<char>(k.iType));
            if (k.iType == 1) out.push_back(static_cast<char>(k.fNumber != 0));
            if (k.iType == 3) Put<double>(out, k.fNumber);
            if (k.iType == 4) PutName(out, k.bAbsent ? Name::Absent() : Name(k.sText));
        }
        Put<int>(out, static_cast<int>(f.aFunctions.size()));
        for (const Function& child : f.aFunctions) WriteFunction(out, child);
        Put<int>(out, static_cast<int>(f.aLines.size()));
        for (int line : f.aLines) Put<int>(out, line);
        Put<int>(out, static_cast<int>(f.aLocals.size()));
        for (const Local& local : f.aLocals) {
            PutName(out, local.oName);
            Put<int>(out, local.iStart);
            Put<int>(out, local.iEnd);
        }
        Put<int>(out, static_cast<int>(f.aUpvalueNames.size()));
        for (const Name& name : f.aUpvalueNames) PutName(out, name);
    }
};

// The first reproduced chunk: one local whose debug name is absent, then a call of it while it holds nil. Lua's
// error message looks the name up and crashed on the missing string.
inline std::string NamelessLocalChunk() {
    Function f;
    f.oSource = Name("=Crash_Handler_ok");
    f.aCode = {ABC(LOADNIL, 0, 0, 0), ABC(CALL, 0, 1, 1), ABC(RETURN, 0, 1, 0)};
    f.aLocals = {{Name::Absent(), 0, 3}};
    return ChunkWriter::Write(f);
}

// The second: a FORLOOP with no FORPREP, run on a register holding a table, leaves the table's address in a number.
inline std::string ForLoopOnTableChunk() {
    Function f;
    f.iMaxStack = 5;
    f.aConstants = {Constant::Text("leak")};
    f.aCode = {
        ABC(NEWTABLE, 0, 0, 0),  ABC(LOADNIL, 1, 2, 0), AsBx(FORLOOP, 0, 1), AsBx(JMP, 0, 0),
        ABx(SETGLOBAL, 0, 0),    ABC(RETURN, 0, 1, 0),
    };
    return ChunkWriter::Write(f);
}

}  // namespace LuaChunkTest
