#include "EngineCore/External/LUA/LUAChunkCheck.h"

#include "tests/Support/Lua/LuaChunkWriter.h"
#include "tests/Support/Lua/LuaProgramGenerator.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace LuaChunkTest;

namespace {

bool Passes(const std::string& chunk, std::string* reason = nullptr) {
    std::string why;
    const bool passed = LUAChunkCheck::Verify(chunk.data(), chunk.size(), why);
    if (reason) *reason = why;
    return passed;
}

// Whether Lua's own loader takes the chunk (it is never run).
bool LuaLoads(const std::string& chunk) {
    lua_State* state = luaL_newstate();
    const bool loaded = luaL_loadbuffer(state, chunk.data(), chunk.size(), nullptr) == 0;
    lua_close(state);
    return loaded;
}

// What a program emitted, one line per emit, then its results or its error.
std::string* gEmitted = nullptr;

int Emit(lua_State* state) {
    for (int i = 1; i <= lua_gettop(state); ++i) {
        lua_getglobal(state, "tostring");
        lua_pushvalue(state, i);
        lua_call(state, 1, 1);
        *gEmitted += lua_tostring(state, -1);
        *gEmitted += '\t';
        lua_pop(state, 1);
    }
    *gEmitted += '\n';
    return 0;
}

// Runs source text or a compiled chunk in a fresh state with the base and string libraries.
std::string RunProgram(const std::string& code) {
    std::string emitted;
    gEmitted = &emitted;
    lua_State* state = luaL_newstate();
    lua_pushcfunction(state, luaopen_base);
    lua_call(state, 0, 0);
    lua_pushcfunction(state, luaopen_string);
    lua_call(state, 0, 0);
    lua_register(state, "emit", Emit);
    if (luaL_loadbuffer(state, code.data(), code.size(), "=program") != 0) {
        emitted += std::string("load error: ") + lua_tostring(state, -1);
    } else if (lua_pcall(state, 0, LUA_MULTRET, 0) != 0) {
        emitted += std::string("error: ") + lua_tostring(state, -1);
    } else {
        lua_pushcfunction(state, Emit);
        lua_insert(state, 1);
        lua_call(state, lua_gettop(state) - 1, 0);
    }
    lua_close(state);
    gEmitted = nullptr;
    return emitted;
}

// A chunk as the compiler would write it, with a numeric loop, a closure over a register, a call whose results go
// up to the top and a return of them all; each refusal case changes one thing in it.
Function ValidFunction() {
    Function child;
    child.oSource = Name::Absent();
    child.iUpvalues = 1;
    child.iVararg = 0;
    child.aCode = {ABC(GETUPVAL, 0, 0, 0), ABC(RETURN, 0, 2, 0)};
    child.aUpvalueNames = {Name("x")};
    child.aLines = {1, 1};

    Function f;
    f.iMaxStack = 6;
    f.aConstants = {Constant::Text("print"), Constant::Number(1), Constant::Number(3)};
    f.aCode = {
        ABx(LOADK, 0, 1),      // 0  (for index)
        ABx(LOADK, 1, 2),      // 1  (for limit)
        ABx(LOADK, 2, 1),      // 2  (for step)
        AsBx(FORPREP, 0, 2),   // 3  to 6
        ABx(GETGLOBAL, 4, 0),  // 4
        ABC(MOVE, 5, 3, 0),    // 5
        AsBx(FORLOOP, 0, -3),  // 6  back to 4 (the body is 4 and 5)
        ABx(CLOSURE, 5, 0),    // 7
        ABC(MOVE, 0, 0, 0),    // 8  captures register 0
        ABC(CALL, 5, 1, 0),    // 9  all results
        ABC(RETURN, 5, 0, 0),  // 10 up to the top
    };
    f.aFunctions = {child};
    f.aLines = std::vector<int>(f.aCode.size(), 1);
    f.aLocals = {{Name("(for index)"), 4, 7}, {Name("i"), 5, 6}, {Name("x"), 8, 11}};
    return f;
}

// The code of ValidFunction with a generic loop in place of the numeric one, as the compiler writes it: a jump to
// the TFORLOOP, the body, the TFORLOOP, and a jump back to the body.
std::vector<uint32_t> GenericLoop() {
    return {
        ABx(GETGLOBAL, 0, 0),   // 0  iterator
        ABC(LOADNIL, 1, 2, 0),  // 1  state and control
        AsBx(JMP, 0, 1),        // 2  to 4
        ABC(MOVE, 5, 3, 0),     // 3  the body
        ABC(TFORLOOP, 0, 0, 1), // 4
        AsBx(JMP, 0, -3),       // 5  back to 3
        ABx(CLOSURE, 5, 0),     // 6
        ABC(MOVE, 0, 0, 0),     // 7
        ABC(CALL, 5, 1, 0),     // 8
        ABC(RETURN, 5, 0, 0),   // 9
        ABC(RETURN, 0, 1, 0),   // 10
    };
}

// The code of ValidFunction with a table stored by a SETLIST whose block number, `block`, takes the word after it;
// the closure at 5 and enough instructions after for a block that large.
std::vector<uint32_t> SetListOfBlock(uint32_t block) {
    std::vector<uint32_t> code = {ABC(NEWTABLE, 0, 0, 0), ABx(LOADK, 1, 1), ABC(MOVE, 2, 2, 0),
                                  ABC(SETLIST, 0, 1, 0),  block,            ABx(CLOSURE, 5, 0),
                                  ABC(MOVE, 0, 0, 0)};
    code.insert(code.end(), block, ABC(RETURN, 0, 1, 0));
    return code;
}

struct Refusal {
    const char* pName;
    const char* pReason;
    std::function<void(Function&)> oChange;
};

}  // namespace

TEST(LUAChunkCheck, TheValidHandMadeChunkPassesAndRuns) {
    const std::string chunk = ChunkWriter::Write(ValidFunction());
    std::string reason;
    EXPECT_TRUE(Passes(chunk, &reason)) << reason;
    // The closure returns the loop index as the loop left it: its last value.
    EXPECT_EQ(RunProgram(chunk), "3\t\n");
}

namespace {

// A generic loop on four registers whose TFORLOOP asks for one variable: Lua's loader checks room for the variables
// asked for, but the TFORLOOP always writes three registers above its control registers, past this stack.
std::string GenericLoopPastItsStackChunk() {
    Function f;
    f.iMaxStack = 4;
    f.aConstants = {Constant::Text("next")};
    f.aCode = {
        ABx(GETGLOBAL, 0, 0),    // 0  iterator
        ABC(LOADNIL, 1, 2, 0),   // 1  state and control
        AsBx(JMP, 0, 1),         // 2  to 4
        ABC(MOVE, 3, 3, 0),      // 3  the body
        ABC(TFORLOOP, 0, 0, 1),  // 4  one variable, yet it writes registers 3 to 5
        AsBx(JMP, 0, -3),        // 5  back to 3
        ABC(RETURN, 0, 1, 0),    // 6
    };
    return ChunkWriter::Write(f);
}

// ValidFunction with a jump from before its loop to the RETURN that takes the call's results up to the top: on that
// path no call has left a top.
std::string JumpToAReturnUpToTheTopChunk() {
    Function f = ValidFunction();
    f.aCode[2] = AsBx(JMP, 0, 7);
    return ChunkWriter::Write(f);
}

}  // namespace

TEST(LUAChunkCheck, RefusesHandMadeChunksThatLuaLoads) {
    const struct {
        const char* pName;
        std::string sChunk;
        const char* pReason;
    } kCases[] = {
        {"a local without a name", NamelessLocalChunk(), "bad local name"},
        {"FORLOOP without FORPREP", ForLoopOnTableChunk(), "no FORPREP before it"},
        {"TFORLOOP of one variable on four registers", GenericLoopPastItsStackChunk(), "register out of range"},
        {"jump to a RETURN up to the top", JumpToAReturnUpToTheTopChunk(), "takes values up to a top nothing left"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pName);
        EXPECT_TRUE(LuaLoads(c.sChunk)) << "Lua's own loader takes it";
        std::string reason;
        EXPECT_FALSE(Passes(c.sChunk, &reason));
        EXPECT_NE(reason.find(c.pReason), std::string::npos) << reason;
    }
    EXPECT_EQ(NamelessLocalChunk().size(), 102u);
}

TEST(LUAChunkCheck, RefusesEachHandMadeFault) {
    const Refusal kCases[] = {
        // Counts and strings
        {"absent string constant", "bad string constant",
         [](Function& f) { f.aConstants[0] = Constant::AbsentText(); }},
        {"unknown constant type", "bad constant type", [](Function& f) { f.aConstants[1].iType = 5; }},
        {"absent upvalue name", "bad upvalue name",
         [](Function& f) { f.aFunctions[0].aUpvalueNames[0] = Name::Absent(); }},
        {"empty local name", "bad local name", [](Function& f) { f.aLocals[1].oName = Name(""); }},
        {"local ending past the code", "local outside the code", [](Function& f) { f.aLocals[2].iEnd = 12; }},
        {"local ending before it starts", "local outside the code",
         [](Function& f) { f.aLocals[1].iStart = 6, f.aLocals[1].iEnd = 5; }},
        {"line count not the code's", "line count differs from the code's", [](Function& f) { f.aLines.pop_back(); }},
        {"upvalue names not the upvalues'", "upvalue name count differs from the upvalues'",
         [](Function& f) { f.aFunctions[0].aUpvalueNames.push_back(Name("y")); }},
        {"more than 60 upvalues", "too many upvalues", [](Function& f) { f.aFunctions[0].iUpvalues = 61; }},
        {"stack of 251", "bad stack size", [](Function& f) { f.iMaxStack = 251; }},
        {"stack of 1", "bad stack size", [](Function& f) { f.aFunctions[0].iMaxStack = 1; }},
        {"parameters past the stack", "too many parameters", [](Function& f) { f.aFunctions[0].iParameters = 3; }},
        {"needs-arg without vararg", "bad vararg flags", [](Function& f) { f.aFunctions[0].iVararg = 5; }},
        {"main function with upvalues", "bad main function", [](Function& f) { f.iUpvalues = 1; }},
        {"no code", "no code", [](Function& f) { f.aFunctions[0].aCode.clear(), f.aFunctions[0].aLines.clear(); }},
        {"a function without its closure", "a function without its closure",
         [](Function& f) { f.aFunctions.push_back(f.aFunctions[0]); }},
        // Operands
        {"no such opcode", "no such opcode", [](Function& f) { f.aCode[5] = ABC(38, 5, 3, 0); }},
        {"register at the stack size", "register out of range", [](Function& f) { f.aCode[5] = ABC(MOVE, 6, 3, 0); }},
        {"source register at the stack size", "register out of range",
         [](Function& f) { f.aCode[5] = ABC(MOVE, 5, 6, 0); }},
        {"constant past the table", "no such constant", [](Function& f) { f.aCode[4] = ABx(LOADK, 4, 3); }},
        {"RK constant past the table", "operand out of range",
         [](Function& f) { f.aCode[5] = ABC(ADD, 5, kConstant + 3, 4); }},
        {"global named by a number", "global name is not a string constant",
         [](Function& f) { f.aCode[4] = ABx(GETGLOBAL, 4, 1); }},
        {"upvalue past the closure's", "operand out of range",
         [](Function& f) { f.aFunctions[0].aCode[0] = ABC(GETUPVAL, 0, 1, 0); }},
        {"LOADNIL range backwards", "register out of range", [](Function& f) { f.aCode[5] = ABC(LOADNIL, 5, 4, 0); }},
        {"CONCAT of one register", "register out of range", [](Function& f) { f.aCode[5] = ABC(CONCAT, 5, 4, 4); }},
        {"CALL arguments past the stack", "register out of range",
         [](Function& f) { f.aCode[5] = ABC(CALL, 5, 2, 1); }},
        {"CALL results past the stack", "register out of range", [](Function& f) { f.aCode[5] = ABC(CALL, 5, 1, 3); }},
        {"comparison flag of 2", "operand out of range",
         [](Function& f) { f.aCode[4] = ABC(EQ, 2, 4, 4), f.aCode[5] = AsBx(JMP, 0, 0); }},
        {"table size hint out of reach", "operand out of range",
         [](Function& f) { f.aCode[5] = ABC(NEWTABLE, 5, 0x1FF, 0); }},
        {"vararg in a fixed-argument function", "vararg in a fixed-argument function",
         [](Function& f) { f.aFunctions[0].aCode[0] = ABC(VARARG, 0, 2, 0); }},
        // Jumps and instruction pairs
        {"jump past the code", "jumps outside the code", [](Function& f) { f.aCode[5] = AsBx(JMP, 0, 10); }},
        {"jump before the code", "jumps outside the code", [](Function& f) { f.aCode[5] = AsBx(JMP, 0, -7); }},
        {"jump onto a closure's upvalue", "jumps outside the code", [](Function& f) { f.aCode[1] = AsBx(JMP, 0, 6); }},
        {"LOADBOOL skipping past the FORPREP into the body", "jumps into a loop from outside",
         [](Function& f) { f.aCode[2] = ABC(LOADBOOL, 2, 0, 1); }},
        {"jump onto SETLIST's block word", "jumps outside the code",
         [](Function& f) { f.aCode = SetListOfBlock(520), f.aLines.clear(), f.aCode[2] = AsBx(JMP, 0, 1); }},
        {"LOADBOOL skipping onto SETLIST's block word", "jumps outside the code",
         [](Function& f) { f.aCode = SetListOfBlock(520), f.aLines.clear(), f.aCode[2] = ABC(LOADBOOL, 1, 0, 1); }},
        {"SETLIST block word too small for C = 0", "bad block number",
         [](Function& f) { f.aCode = SetListOfBlock(520), f.aLines.clear(), f.aCode[4] = 511; }},
        {"SETLIST block past what the code could fill", "bad block number",
         [](Function& f) { f.aCode = SetListOfBlock(520), f.aLines.clear(), f.aCode[4] = 0xFFFFFFFF; }},
        {"comparison not followed by a jump", "not followed by a jump",
         [](Function& f) { f.aCode[4] = ABC(LT, 0, 4, 4); }},
        {"LOADBOOL skipping past the code", "skips past the code",
         [](Function& f) { f.aFunctions[0].aCode[0] = ABC(LOADBOOL, 0, 1, 1); }},
        {"code not ending with RETURN", "the code does not end with a RETURN",
         [](Function& f) { f.aFunctions[0].aCode[1] = ABC(MOVE, 0, 0, 0); }},
        {"closure's upvalue not MOVE or GETUPVAL", "bad upvalue of a closure",
         [](Function& f) { f.aCode[8] = ABC(LOADNIL, 0, 0, 0); }},
        {"closure capturing past the stack", "bad upvalue of a closure",
         [](Function& f) { f.aCode[8] = ABC(MOVE, 0, 6, 0); }},
        {"closure taking an upvalue the main function lacks", "bad upvalue of a closure",
         [](Function& f) { f.aCode[8] = ABC(GETUPVAL, 0, 0, 0); }},
        {"closure of no function", "no such function", [](Function& f) { f.aCode[7] = ABx(CLOSURE, 5, 1); }},
        {"a second closure of one function", "a second closure of one function",
         [](Function& f) { f.aCode[4] = ABx(CLOSURE, 4, 0), f.aCode[5] = ABC(MOVE, 0, 4, 0); }},
        {"SELF's second register at the stack size", "operand out of range",
         [](Function& f) { f.aCode[5] = ABC(SELF, 5, 4, kConstant); }},
        {"FORPREP's loop variable at the stack size", "register out of range",
         [](Function& f) { f.iMaxStack = 3; }},
        {"generic loop with no variable", "register out of range",
         [](Function& f) { f.aCode = GenericLoop(), f.aCode[4] = ABC(TFORLOOP, 0, 0, 0); }},
        {"closure with more upvalues than the code holds", "upvalues cut short",
         [](Function& f) { f.aFunctions[0].iUpvalues = 3, f.aFunctions[0].aUpvalueNames.clear(); }},
        {"call up to a top nothing left", "takes values up to a top nothing left",
         [](Function& f) { f.aCode[9] = ABC(CALL, 5, 1, 1); }},
        {"top left unused", "values up to the top left unused",
         [](Function& f) { f.aCode[10] = ABC(RETURN, 5, 1, 0); }},
        {"top starting below the return", "values up to the top start below its operands",
         [](Function& f) { f.aCode[10] = ABC(RETURN, 4, 0, 0), f.aCode[9] = ABC(CALL, 3, 1, 0); }},
        // Loops
        {"FORPREP to a MOVE", "not paired with a FORLOOP", [](Function& f) { f.aCode[3] = AsBx(FORPREP, 0, 1); }},
        {"FORLOOP on other registers", "not paired with a FORLOOP",
         [](Function& f) { f.aCode[6] = AsBx(FORLOOP, 1, -3); }},
        {"FORLOOP back elsewhere", "not paired with a FORLOOP", [](Function& f) { f.aCode[6] = AsBx(FORLOOP, 0, -2); }},
        {"jump into the loop body", "jumps into a loop from outside",
         [](Function& f) { f.aCode[2] = AsBx(JMP, 0, 2); }},
        {"jump onto the FORLOOP", "jumps into a loop from outside", [](Function& f) { f.aCode[2] = AsBx(JMP, 0, 3); }},
        {"body writing the loop index", "writes the control registers of its loop",
         [](Function& f) { f.aCode[5] = ABC(MOVE, 0, 3, 0); }},
        {"body writing the loop step", "writes the control registers of its loop",
         [](Function& f) { f.aCode[4] = ABx(GETGLOBAL, 2, 0); }},
        {"body calling over the loop registers", "writes the control registers of its loop",
         [](Function& f) { f.aCode[5] = ABC(CALL, 1, 1, 1); }},
        {"generic loop without its entry jump", "not in the shape of a generic loop",
         [](Function& f) { f.aCode = GenericLoop(), f.aCode[2] = ABC(MOVE, 5, 5, 0); }},
        {"generic loop jumping back past its body", "not in the shape of a generic loop",
         [](Function& f) { f.aCode = GenericLoop(), f.aCode[5] = AsBx(JMP, 0, -4); }},
        {"generic loop variables past the stack", "register out of range",
         [](Function& f) { f.aCode = GenericLoop(), f.aCode[4] = ABC(TFORLOOP, 0, 0, 4); }},
        {"generic loop body writing its state", "writes the control registers of its loop",
         [](Function& f) { f.aCode = GenericLoop(), f.aCode[3] = ABC(MOVE, 1, 3, 0); }},
        {"jump into a generic loop body", "jumps into a loop from outside",
         [](Function& f) { f.aCode = GenericLoop(), f.aCode[1] = AsBx(JMP, 0, 1); }},
        {"loop registers held by a closure past a CLOSE above them", "prepares registers a closure holds",
         [](Function& f) {
             f.aCode = {ABx(CLOSURE, 5, 0), ABC(MOVE, 0, 1, 0), ABC(CLOSE, 2, 0, 0), ABx(LOADK, 0, 1),
                        ABx(LOADK, 1, 2), ABx(LOADK, 2, 1), AsBx(FORPREP, 0, 1), ABC(CALL, 5, 1, 1),
                        AsBx(FORLOOP, 0, -2), ABC(RETURN, 0, 1, 0), ABC(RETURN, 0, 1, 0)};
         }},
        {"loop registers held by a closure", "prepares registers a closure holds", [](Function& f) {
             // The closure and its capture of register 1 come before the loop, and nothing closes it.
             f.aCode = {ABx(CLOSURE, 5, 0), ABC(MOVE, 0, 1, 0), ABx(LOADK, 0, 1), ABx(LOADK, 1, 2), ABx(LOADK, 2, 1),
                        AsBx(FORPREP, 0, 1), ABC(CALL, 5, 1, 1), AsBx(FORLOOP, 0, -2), ABC(RETURN, 0, 1, 0),
                        ABC(RETURN, 0, 1, 0), ABC(RETURN, 0, 1, 0)};
         }},
    };
    {
        // The cases start from chunks that pass.
        std::string reason;
        ASSERT_TRUE(Passes(ChunkWriter::Write(ValidFunction()), &reason)) << reason;
        Function generic = ValidFunction();
        generic.aCode = GenericLoop();
        ASSERT_TRUE(Passes(ChunkWriter::Write(generic), &reason)) << reason;
        Function list = ValidFunction();
        list.aCode = SetListOfBlock(520);
        list.aLines.clear();
        ASSERT_TRUE(Passes(ChunkWriter::Write(list), &reason)) << reason;
    }
    for (const Refusal& c : kCases) {
        SCOPED_TRACE(c.pName);
        Function f = ValidFunction();
        c.oChange(f);
        std::string reason;
        EXPECT_FALSE(Passes(ChunkWriter::Write(f), &reason));
        EXPECT_NE(reason.find(c.pReason), std::string::npos) << reason;
    }
}

TEST(LUAChunkCheck, RefusesBadHeadersAndCutOrPaddedChunks) {
    const std::string valid = ChunkWriter::Write(ValidFunction());
    std::vector<std::pair<std::string, std::string>> cases;
    // Every header byte: signature, version, format, byte order, sizes of int, size_t, instruction and number, and
    // whether numbers are integral.
    for (size_t k = 0; k < 12; ++k) {
        std::string chunk = valid;
        chunk[k] = static_cast<char>(chunk[k] ^ 0x01);
        cases.push_back({"header byte " + std::to_string(k), chunk});
    }
    for (size_t size : {size_t(0), size_t(11), size_t(12), size_t(40), valid.size() - 1}) {
        cases.push_back({"cut to " + std::to_string(size), valid.substr(0, size)});
    }
    cases.push_back({"a byte after the chunk", valid + '\0'});
    std::string hugeCount = valid;
    // The code count of the main function, after the header and its source name "=test".
    const size_t codeCount = 12 + 8 + 6 + 4 + 4 + 4;
    hugeCount.replace(codeCount, 4, std::string("\xff\xff\xff\x3f", 4));
    cases.push_back({"code count past the bytes", hugeCount});
    // The constant count after the main function's 11 instructions, as large and as negative as an int goes.
    const size_t constantCount = codeCount + 4 + 11 * 4;
    for (const char* count : {"\xff\xff\xff\x7f", "\xff\xff\xff\xff", "\x00\x00\x00\x80"}) {
        std::string chunk = valid;
        chunk.replace(constantCount, 4, std::string(count, 4));
        cases.push_back({"constant count " + std::to_string(static_cast<unsigned char>(count[3])), chunk});
    }
    // Strings whose last byte is not the zero that ends them: a string constant and a local's name.
    for (const std::string text : {std::string("print", 6), std::string("(for index)", 12)}) {
        std::string chunk = valid;
        const size_t at = chunk.find(text);
        chunk[at + text.size() - 1] = 'x';
        cases.push_back({"unterminated " + text.substr(0, text.size() - 1), chunk});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_FALSE(Passes(c.second));
    }
}

// A chunk of the longest size is read (here to find bytes after its function); one byte more is refused unread.
TEST(LUAChunkCheck, RefusesChunksPastTheLongestAScriptNeeds) {
    const std::string valid = ChunkWriter::Write(ValidFunction());
    const struct {
        size_t iSize;
        const char* pReason;
    } kCases[] = {
        {LUAChunkCheck::kMaxChunkSize, "bytes after the chunk"},
        {LUAChunkCheck::kMaxChunkSize + 1, "chunk too large (4194305 bytes, at most 4194304 for a script)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.iSize);
        std::string chunk = valid;
        chunk.resize(c.iSize, '\0');
        std::string reason;
        EXPECT_FALSE(Passes(chunk, &reason));
        EXPECT_NE(reason.find(c.pReason), std::string::npos) << reason;
    }
}

TEST(LUAChunkCheck, RefusesFunctionsNestedPastTheCompilersLimit) {
    const auto nested = [](int depth) {
        Function f;
        f.iVararg = 0;
        f.aCode = {ABC(RETURN, 0, 1, 0)};
        for (int k = 0; k < depth; ++k) {
            Function outer;
            outer.iVararg = k + 1 == depth ? 2 : 0;
            outer.aCode = {ABx(CLOSURE, 0, 0), ABC(RETURN, 0, 1, 0)};
            outer.aFunctions = {f};
            f = outer;
        }
        return ChunkWriter::Write(f);
    };
    std::string reason;
    EXPECT_TRUE(Passes(nested(150), &reason)) << reason;
    EXPECT_FALSE(Passes(nested(202)));
}

// Every chunk the compiler writes passes and runs as its source does: the demo's scripts and random programs.
TEST(LUAChunkCheck, PassesWhatTheCompilerWritesAndItRunsAsTheSource) {
    const std::string folder = std::string(VELTANE_TEST_DATA) + "/../../demo/scripts";
    DIR* directory = opendir(folder.c_str());
    ASSERT_NE(directory, nullptr) << folder;
    int scripts = 0;
    while (dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".lua") != 0) continue;
        std::ifstream file(folder + "/" + name);
        std::stringstream text;
        text << file.rdbuf();
        const std::string chunk = CompileToChunk(text.str(), name.c_str());
        std::string reason;
        EXPECT_TRUE(!chunk.empty() && Passes(chunk, &reason)) << name << ": " << reason;
        ++scripts;
    }
    closedir(directory);
    EXPECT_GE(scripts, 10);

    LuaProgramGenerator generator(20261218);
    constexpr int kPrograms = 1000;
    for (int n = 0; n < kPrograms; ++n) {
        const std::string program = generator.Program();
        const std::string chunk = CompileToChunk(program, "=program");
        ASSERT_FALSE(chunk.empty()) << program;
        std::string reason;
        ASSERT_TRUE(Passes(chunk, &reason)) << "program " << n << ": " << reason << "\n" << program;
        ASSERT_EQ(RunProgram(chunk), RunProgram(program)) << "program " << n << "\n" << program;
    }
}

namespace {

// A closure of a one-upvalue function, to capture registers with.
Function OneUpvalueChild() {
    Function child;
    child.oSource = Name::Absent();
    child.iUpvalues = 1;
    child.iVararg = 0;
    child.aCode = {ABC(RETURN, 0, 1, 0)};
    child.aUpvalueNames = {Name("u")};
    return child;
}

// `branches` two-way branches one after another, each capturing another register on one side only, then `tail`
// plain instructions: harmless code whose every join brings something new.
Function BranchesThenTail(int branches, int tail) {
    Function f;
    f.iMaxStack = 250;
    for (int k = 0; k < branches; ++k) {
        const std::vector<uint32_t> branch = {ABC(TEST, 0, 0, 0), AsBx(JMP, 0, 1), AsBx(JMP, 0, 2),
                                              ABx(CLOSURE, 249, k), ABC(MOVE, 0, k % 249, 0)};
        f.aCode.insert(f.aCode.end(), branch.begin(), branch.end());
        f.aFunctions.push_back(OneUpvalueChild());
    }
    f.aCode.insert(f.aCode.end(), tail, ABC(MOVE, 1, 1, 0));
    f.aCode.push_back(ABC(RETURN, 0, 1, 0));
    return f;
}

// `loops` backward jumps nested around `tail` plain instructions, each from a capture of another register to its own
// start: harmless code made so that every pass of the path analysis brings one register more.
Function NestedBackwardJumps(int loops, int tail) {
    Function f;
    f.iMaxStack = 250;
    f.aCode.assign(loops + tail, ABC(MOVE, 1, 1, 0));
    for (int k = loops - 1; k >= 0; --k) {
        f.aCode.push_back(ABx(CLOSURE, 249, loops - 1 - k));
        f.aCode.push_back(ABC(MOVE, 0, k % 248 + 1, 0));
        f.aCode.push_back(ABC(TEST, 0, 0, 0));
        f.aCode.push_back(AsBx(JMP, 0, k - static_cast<int>(f.aCode.size()) - 1));
        f.aFunctions.push_back(OneUpvalueChild());
    }
    f.aCode.push_back(ABC(RETURN, 0, 1, 0));
    return f;
}

}  // namespace

// The path analysis follows code in order and stops at a share of visits per instruction: a hostile chunk of a few
// megabytes would otherwise hold the player for minutes before the model registers.
TEST(LUAChunkCheck, PathAnalysisWorkStaysBounded) {
    std::string reason;
    EXPECT_TRUE(Passes(ChunkWriter::Write(BranchesThenTail(249, 20000)), &reason)) << reason;
    EXPECT_FALSE(Passes(ChunkWriter::Write(NestedBackwardJumps(200, 20000)), &reason));
    EXPECT_NE(reason.find("paths too tangled to follow"), std::string::npos) << reason;
}

namespace {

// `count` copies of `item`, each with its index where `item` holds "#".
std::string Repeat(const std::string& item, int count) {
    std::string out;
    for (int k = 0; k < count; ++k) {
        std::string one = item;
        for (size_t at = one.find('#'); at != std::string::npos; at = one.find('#', at)) {
            one.replace(at, 1, std::to_string(k));
        }
        out += one;
    }
    return out;
}

}  // namespace

// Sources at the compiler's own limits: the most locals, upvalues and nested functions it takes, table constructors
// long enough that SETLIST's block number takes the word after it, constants past what an RK operand reaches, and
// jumps longer than 0x7fff instructions.
TEST(LUAChunkCheck, PassesWhatTheCompilerWritesAtItsLimits) {
    std::string nestedEnds;
    for (int k = 189; k >= 0; --k) nestedEnds += " end f" + std::to_string(k) + "()";
    const std::pair<const char*, std::string> kSources[] = {
        {"200 locals", "local " + Repeat("v#,", 199) + "v199 = 1, 2\nreturn v0, v1, v199"},
        {"60 upvalues through 10 functions",
         Repeat("local u# = # ", 60) + "return " + Repeat("(function() ", 10) + "local s = 0 " +
             Repeat("u# = u# + 1 s = s + u# ", 60) + "return s" + Repeat(" end)()", 10)},
        {"190 nested functions",
         "local x = 1 " + Repeat("local function f#() x = x + 1 ", 190) + nestedEnds + " return x"},
        {"30000 array items", "local t = {" + Repeat("#, ", 30000) + "} return #t, t[30000]"},
        {"30000 nils then a call", "local function g() return 1, 2 end local t = {" + Repeat("nil, ", 30000) +
                                       "g()} return t[30001], t[30002]"},
        {"26000 items then varargs", "local function f(...) return {" + Repeat("1, ", 26000) +
                                         "...} end return #f(7, 8, 9)"},
        {"300 string constants", "local t = {} " + Repeat("t.k# = t.k# or #.25 ", 300) + "return t.k299"},
        {"70000 number constants", "local a = 0 " + Repeat("a = a + #.5 ", 70000) + "return a"},
        {"a jump over 40000 instructions", "local a, x = 0, ... if not x then " + Repeat("a = a + 1 ", 40000) +
                                               "end return a"},
        {"a numeric loop of 130000 instructions", "local a = 0 for i = 1, 2 do " + Repeat("a = a + 1 ", 65000) +
                                                      "end return a"},
        {"a generic loop of 130000 instructions",
         "local a = 0 for k, v in pairs({1, 2}) do " + Repeat("a = a + v ", 65000) + "end return a"},
        {"45 nested loops", "local a = 0 " +
                                Repeat("for i# = 1, 2 do for k# in pairs({1}) do while a < 1e9 do ", 15) +
                                "a = a + 1 " + Repeat("break end end end ", 15) + "return a"},
        {"infinities and a negative zero", "local r, n, z = 1e400, -1e400, -0 return r, n, 1 / z"},
    };
    for (const auto& source : kSources) {
        SCOPED_TRACE(source.first);
        const std::string chunk = CompileToChunk(source.second, "=program");
        ASSERT_FALSE(chunk.empty()) << "the compiler takes it";
        std::string reason;
        EXPECT_TRUE(Passes(chunk, &reason)) << reason;
        const std::string ran = RunProgram(chunk);
        EXPECT_EQ(ran, RunProgram(source.second));
        EXPECT_EQ(ran.find("error"), std::string::npos) << ran;
    }
}
