#include "EngineCore/External/LUA/LUAChunkCheck.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <queue>
#include <vector>

namespace Veltane {
namespace EngineCore {

namespace {

// The chunk header of this Lua: signature, version 5.1, the official format, then the sizes of its types.
constexpr unsigned char kVersion = 0x51;
constexpr unsigned char kFormat = 0;
constexpr size_t kHeaderSize = 12;
// An instruction is 32 bits: opcode 6, A 8, C 9, B 9; Bx is B and C read as one unsigned field, sBx is Bx offset.
typedef uint32_t Instruction;
constexpr int kMaxSBx = (1 << 18) / 2 - 1;
constexpr int kMaxBx = (1 << 18) - 1;
constexpr int kMaxC = (1 << 9) - 1;
// An RK operand with this bit names a constant, otherwise a register.
constexpr int kConstantBit = 1 << 8;
// The compiler's limits: registers per function, upvalues per function, nested blocks and functions.
constexpr int kMaxStack = 250;
constexpr int kMaxUpvalues = 60;
constexpr int kMaxNesting = 200;
// Items a table constructor stores per SETLIST.
constexpr int64_t kFieldsPerFlush = 50;
// A register range reaching past every register: what a call or a multiple result may overwrite.
constexpr int kTopRegister = 255;
// Flags of a function's vararg byte.
constexpr int kVarargHasArg = 1;
constexpr int kVarargIsVararg = 2;
constexpr int kVarargNeedsArg = 4;
// Visits of one instruction the path analysis may make on average over the whole chunk, and a few more. Taken in code
// order, the compiler's structured code settles in about two visits each; a tangle of jumps made so that every pass
// brings something new could otherwise keep the check busy for minutes before a model registers.
constexpr int64_t kVisitsPerInstruction = 16;
constexpr int64_t kVisitsBase = 1 << 16;

enum OpCode {
    kMove, kLoadK, kLoadBool, kLoadNil, kGetUpval, kGetGlobal, kGetTable, kSetGlobal, kSetUpval, kSetTable,
    kNewTable, kSelf, kAdd, kSub, kMul, kDiv, kMod, kPow, kUnm, kNot, kLen, kConcat, kJmp, kEq, kLt, kLe, kTest,
    kTestSet, kCall, kTailCall, kReturn, kForLoop, kForPrep, kTForLoop, kSetList, kClose, kClosure, kVarArg,
    kOpCount
};

const char* const kOpNames[kOpCount] = {
    "MOVE", "LOADK", "LOADBOOL", "LOADNIL", "GETUPVAL", "GETGLOBAL", "GETTABLE", "SETGLOBAL", "SETUPVAL",
    "SETTABLE", "NEWTABLE", "SELF", "ADD", "SUB", "MUL", "DIV", "MOD", "POW", "UNM", "NOT", "LEN", "CONCAT", "JMP",
    "EQ", "LT", "LE", "TEST", "TESTSET", "CALL", "TAILCALL", "RETURN", "FORLOOP", "FORPREP", "TFORLOOP", "SETLIST",
    "CLOSE", "CLOSURE", "VARARG"};

inline int OpOf(Instruction i) { return static_cast<int>(i & 0x3F); }
inline int AOf(Instruction i) { return static_cast<int>((i >> 6) & 0xFF); }
inline int COf(Instruction i) { return static_cast<int>((i >> 14) & 0x1FF); }
inline int BOf(Instruction i) { return static_cast<int>(i >> 23); }
inline int BxOf(Instruction i) { return static_cast<int>(i >> 14); }
inline int SBxOf(Instruction i) { return BxOf(i) - kMaxSBx; }

// Registers, as a set of 256 bits.
struct RegisterSet {
    uint64_t aWords[4] = {0, 0, 0, 0};

    // The bits of word `w` that lie in the registers from..to, clamped to 0..255.
    static uint64_t Mask(int w, int from, int to) {
        const int low = std::max(from, w * 64);
        const int high = std::min(to, w * 64 + 63);
        if (low > high) return 0;
        const int count = high - low + 1;
        const uint64_t bits = count == 64 ? ~uint64_t(0) : ((uint64_t(1) << count) - 1);
        return bits << (low - w * 64);
    }
    void Add(int from, int to) {
        for (int w = 0; w < 4; ++w) aWords[w] |= Mask(w, from, to);
    }
    void Remove(int from, int to) {
        for (int w = 0; w < 4; ++w) aWords[w] &= ~Mask(w, from, to);
    }
    bool HasAll(int from, int to) const {
        for (int w = 0; w < 4; ++w) {
            const uint64_t mask = Mask(w, from, to);
            if ((aWords[w] & mask) != mask) return false;
        }
        return true;
    }
    bool HasAny(int from, int to) const {
        for (int w = 0; w < 4; ++w) {
            if (aWords[w] & Mask(w, from, to)) return true;
        }
        return false;
    }
    bool operator==(const RegisterSet& other) const { return std::memcmp(aWords, other.aWords, sizeof aWords) == 0; }
};

// Up to two inclusive register ranges an instruction writes.
struct Writes {
    int aFrom[2];
    int aTo[2];
    int iCount;
};

Writes WritesOf(Instruction i) {
    const int a = AOf(i);
    Writes w = {{a, 0}, {a, 0}, 1};
    switch (OpOf(i)) {
        case kLoadNil: w.aTo[0] = BOf(i); break;
        case kSelf: w.aTo[0] = a + 1; break;
        case kConcat:
            w.aFrom[1] = BOf(i);
            w.aTo[1] = COf(i);
            w.iCount = 2;
            break;
        // A call's frame starts above its function: the callee and its results may overwrite everything from A up.
        case kCall:
        case kTailCall: w.aTo[0] = kTopRegister; break;
        case kVarArg: w.aTo[0] = BOf(i) == 0 ? kTopRegister : a + BOf(i) - 2; break;
        case kTForLoop:
            w.aFrom[0] = a + 2;
            w.aTo[0] = kTopRegister;
            break;
        case kForPrep: w.aTo[0] = a + 2; break;
        case kForLoop:
            w.aFrom[1] = a + 3;
            w.aTo[1] = a + 3;
            w.iCount = 2;
            break;
        case kSetGlobal:
        case kSetUpval:
        case kSetTable:
        case kJmp:
        case kEq:
        case kLt:
        case kLe:
        case kTest:
        case kReturn:
        case kSetList:
        case kClose: w.iCount = 0; break;
        default: break;
    }
    return w;
}

bool WritesAny(const Writes& w, int from, int to) {
    for (int k = 0; k < w.iCount; ++k) {
        if (w.aFrom[k] <= to && from <= w.aTo[k]) return true;
    }
    return false;
}

// What the check knows of one function before its code is read.
struct FunctionInfo {
    int iUpvalues = 0;
    int iParameters = 0;
    int iVararg = 0;
    int iMaxStack = 0;
    std::vector<Instruction> aCode;
    std::vector<int> aConstantTypes;
    std::vector<int> aChildUpvalues;
};

// A numeric loop (FORPREP at iPrep, FORLOOP at iLoop) or a generic one (JMP at iPrep, TFORLOOP at iLoop, JMP back
// after it), with its control registers from iBase.
struct Loop {
    int iPrep;
    int iLoop;
    int iBase;
    bool bGeneric;
    // The last instruction of the loop: the FORLOOP, or the JMP after the TFORLOOP.
    int End() const { return bGeneric ? iLoop + 1 : iLoop; }
    // Whether a jump to `pc` must come from inside the loop: its body, its FORLOOP, or the JMP back of a generic
    // loop (whose TFORLOOP the compiler may reach from before the loop, through the jump to its entry jump).
    bool Guards(int pc) const { return pc > iPrep && pc <= End() && !(bGeneric && pc == iLoop); }
    bool Holds(int pc) const { return pc > iPrep && pc <= End(); }
};

// What is known on entry to an instruction: registers that may have an open upvalue (a closure made here holds
// them), and registers a FORPREP made numbers that nothing has written since.
struct FlowState {
    bool bSeen = false;
    RegisterSet oOpen;
    RegisterSet oNumbers;
};

class ChunkChecker {
public:
    ChunkChecker(const unsigned char* bytes, size_t size) : pBytes(bytes), iSize(size) {}

    bool Check(std::string& reason) {
        const bool ok = CheckHeader() && CheckFunction(0, true, nullptr) && CheckEnd();
        if (!ok) reason = sReason;
        return ok;
    }

private:
    const unsigned char* pBytes;
    size_t iSize;
    size_t iOffset = 0;
    std::string sReason;
    // What is left of the path analysis's visits: each function's code adds its share as it is read.
    int64_t iVisitsLeft = kVisitsBase;
    // The function being read, for messages: its depth and the byte where it starts.
    size_t iFunctionOffset = 0;

    bool Fail(const char* what) {
        char text[160];
        std::snprintf(text, sizeof text, "%s (function at byte %zu)", what, iFunctionOffset);
        sReason = text;
        return false;
    }
    bool FailAt(int pc, Instruction i, const char* what) {
        char text[200];
        const int op = OpOf(i);
        std::snprintf(text, sizeof text, "instruction %d (%s): %s (function at byte %zu)", pc,
                      op < kOpCount ? kOpNames[op] : "?", what, iFunctionOffset);
        sReason = text;
        return false;
    }

    // ---- reading

    bool ReadBytes(void* out, size_t count) {
        if (iSize - iOffset < count) return Fail("chunk cut short");
        std::memcpy(out, pBytes + iOffset, count);
        iOffset += count;
        return true;
    }
    bool ReadByte(int& value) {
        unsigned char byte = 0;
        if (!ReadBytes(&byte, 1)) return false;
        value = byte;
        return true;
    }
    bool ReadInt(int& value) { return ReadBytes(&value, sizeof value); }
    // Reads a count and checks that `itemSize` bytes for each are there.
    bool ReadCount(int& count, size_t itemSize, const char* what) {
        if (!ReadInt(count)) return false;
        if (count < 0 || static_cast<uint64_t>(count) * itemSize > iSize - iOffset) return Fail(what);
        return true;
    }
    // Reads a string: a size, then that many bytes ending in a zero. A size of 0 stands for no string at all, which
    // only a source name may be. Present names (`minLength` 2) hold at least one character.
    bool ReadString(bool mayBeAbsent, size_t minLength, const char* what) {
        size_t length = 0;
        if (!ReadBytes(&length, sizeof length)) return false;
        if (length == 0 && mayBeAbsent) return true;
        if (length < minLength || length > iSize - iOffset || pBytes[iOffset + length - 1] != 0) return Fail(what);
        iOffset += length;
        return true;
    }

    bool CheckHeader() {
        unsigned char expected[kHeaderSize];
        std::memcpy(expected, LUA_SIGNATURE, 4);
        const int one = 1;
        const lua_Number half = static_cast<lua_Number>(0.5);
        expected[4] = kVersion;
        expected[5] = kFormat;
        expected[6] = *reinterpret_cast<const unsigned char*>(&one);
        expected[7] = sizeof(int);
        expected[8] = sizeof(size_t);
        expected[9] = sizeof(Instruction);
        expected[10] = sizeof(lua_Number);
        expected[11] = static_cast<lua_Number>(static_cast<int64_t>(half)) == half;
        if (iSize < kHeaderSize || std::memcmp(pBytes, expected, kHeaderSize) != 0) {
            return Fail("not a chunk of this Lua (header)");
        }
        iOffset = kHeaderSize;
        return true;
    }

    bool CheckEnd() {
        if (iOffset != iSize) return Fail("bytes after the chunk");
        return true;
    }

    // Reads and checks one function and, first, the functions nested in it; `upvalues` receives its upvalue count.
    bool CheckFunction(int depth, bool isMain, int* upvalues) {
        if (depth > kMaxNesting) return Fail("functions nested too deeply");
        iFunctionOffset = iOffset;
        const size_t start = iOffset;
        FunctionInfo f;
        int lineDefined = 0;
        int lastLineDefined = 0;
        if (!ReadString(true, 1, "bad source name") || !ReadInt(lineDefined) || !ReadInt(lastLineDefined) ||
            !ReadByte(f.iUpvalues) || !ReadByte(f.iParameters) || !ReadByte(f.iVararg) || !ReadByte(f.iMaxStack)) {
            return false;
        }
        if (!CheckLimits(f, isMain)) return false;
        int codeCount = 0;
        if (!ReadCount(codeCount, sizeof(Instruction), "bad code count")) return false;
        if (codeCount == 0) return Fail("no code");
        f.aCode.resize(codeCount);
        if (!ReadBytes(f.aCode.data(), codeCount * sizeof(Instruction))) return false;
        iVisitsLeft += kVisitsPerInstruction * codeCount;
        if (!ReadConstants(f)) return false;
        int childCount = 0;
        if (!ReadCount(childCount, 1, "bad function count")) return false;
        if (childCount > kMaxBx + 1) return Fail("too many functions");
        for (int k = 0; k < childCount; ++k) {
            int childUpvalues = 0;
            if (!CheckFunction(depth + 1, false, &childUpvalues)) return false;
            f.aChildUpvalues.push_back(childUpvalues);
        }
        iFunctionOffset = start;
        if (!ReadDebug(f, codeCount)) return false;
        if (!CheckCode(f)) return false;
        if (upvalues) *upvalues = f.iUpvalues;
        return true;
    }

    bool CheckLimits(const FunctionInfo& f, bool isMain) {
        if (f.iUpvalues > kMaxUpvalues) return Fail("too many upvalues");
        // Registers 0 and 1 always exist in what the compiler writes.
        if (f.iMaxStack < 2 || f.iMaxStack > kMaxStack) return Fail("bad stack size");
        if (f.iVararg & ~(kVarargHasArg | kVarargIsVararg | kVarargNeedsArg)) return Fail("bad vararg flags");
        if ((f.iVararg & (kVarargHasArg | kVarargNeedsArg)) && !(f.iVararg & kVarargIsVararg)) {
            return Fail("bad vararg flags");
        }
        if ((f.iVararg & kVarargNeedsArg) && !(f.iVararg & kVarargHasArg)) return Fail("bad vararg flags");
        // The old-style "arg" table takes the register after the parameters.
        if (f.iParameters + ((f.iVararg & kVarargHasArg) ? 1 : 0) > f.iMaxStack) return Fail("too many parameters");
        if (isMain && (f.iUpvalues != 0 || f.iParameters != 0 || f.iVararg != kVarargIsVararg)) {
            return Fail("bad main function");
        }
        return true;
    }

    bool ReadConstants(FunctionInfo& f) {
        int count = 0;
        if (!ReadCount(count, 1, "bad constant count")) return false;
        if (count > kMaxBx + 1) return Fail("too many constants");
        f.aConstantTypes.resize(count);
        for (int k = 0; k < count; ++k) {
            int type = 0;
            if (!ReadByte(type)) return false;
            f.aConstantTypes[k] = type;
            switch (type) {
                case LUA_TNIL: break;
                case LUA_TBOOLEAN: {
                    int value = 0;
                    if (!ReadByte(value)) return false;
                    if (value > 1) return Fail("bad boolean constant");
                    break;
                }
                case LUA_TNUMBER: {
                    lua_Number value;
                    if (!ReadBytes(&value, sizeof value)) return false;
                    break;
                }
                case LUA_TSTRING:
                    if (!ReadString(false, 1, "bad string constant")) return false;
                    break;
                default: return Fail("bad constant type");
            }
        }
        return true;
    }

    bool ReadDebug(const FunctionInfo& f, int codeCount) {
        int lines = 0;
        if (!ReadCount(lines, sizeof(int), "bad line count")) return false;
        if (lines != 0 && lines != codeCount) return Fail("line count differs from the code's");
        iOffset += static_cast<size_t>(lines) * sizeof(int);
        int locals = 0;
        // A local takes at least a string size, one character and two positions.
        if (!ReadCount(locals, sizeof(size_t) + 2 + 2 * sizeof(int), "bad local count")) return false;
        for (int k = 0; k < locals; ++k) {
            int startPc = 0;
            int endPc = 0;
            if (!ReadString(false, 2, "bad local name") || !ReadInt(startPc) || !ReadInt(endPc)) return false;
            if (startPc < 0 || startPc > endPc || endPc > codeCount) return Fail("local outside the code");
        }
        int names = 0;
        if (!ReadCount(names, sizeof(size_t) + 2, "bad upvalue name count")) return false;
        if (names != 0 && names != f.iUpvalues) return Fail("upvalue name count differs from the upvalues'");
        for (int k = 0; k < names; ++k) {
            if (!ReadString(false, 2, "bad upvalue name")) return false;
        }
        return true;
    }

    // ---- code

    bool IsRegister(const FunctionInfo& f, int r) const { return r >= 0 && r < f.iMaxStack; }
    bool IsRK(const FunctionInfo& f, int x) const {
        if (x & kConstantBit) return (x & ~kConstantBit) < static_cast<int>(f.aConstantTypes.size());
        return IsRegister(f, x);
    }
    bool IsStringConstant(const FunctionInfo& f, int k) const {
        return k < static_cast<int>(f.aConstantTypes.size()) && f.aConstantTypes[k] == LUA_TSTRING;
    }
    static bool IsTest(int op) { return op == kEq || op == kLt || op == kLe || op == kTest || op == kTestSet; }
    // Whether an instruction leaves the stack top at the end of a variable number of values for the next one.
    static bool SetsTop(Instruction i) {
        const int op = OpOf(i);
        return (op == kCall && COf(i) == 0) || op == kTailCall || (op == kVarArg && BOf(i) == 0);
    }
    // Whether an instruction takes its values up to the stack top the one before it left.
    static bool UsesTop(Instruction i) {
        const int op = OpOf(i);
        return (op == kCall || op == kTailCall || op == kReturn || op == kSetList) && BOf(i) == 0;
    }

    // A table size hint, decoded as Lua does ("floating point byte"), in 64 bits.
    static int64_t DecodeSizeHint(int x) {
        const int exponent = (x >> 3) & 31;
        if (exponent == 0) return x;
        return static_cast<int64_t>((x & 7) + 8) << (exponent - 1);
    }

    // Checks one instruction's operands; marks the words that are operands of it (not instructions) and collects
    // its jumps as (from, to) pairs.
    bool CheckOperands(const FunctionInfo& f, int pc, std::vector<char>& operandWord,
                       std::vector<std::pair<int, int>>& jumps) {
        const int count = static_cast<int>(f.aCode.size());
        const Instruction i = f.aCode[pc];
        const int op = OpOf(i);
        const int a = AOf(i);
        const int b = BOf(i);
        const int c = COf(i);
        if (op >= kOpCount) return FailAt(pc, i, "no such opcode");
        switch (op) {
            case kMove:
            case kUnm:
            case kNot:
            case kLen:
                if (!IsRegister(f, a) || !IsRegister(f, b)) return FailAt(pc, i, "register out of range");
                break;
            case kLoadK:
                if (!IsRegister(f, a)) return FailAt(pc, i, "register out of range");
                if (BxOf(i) >= static_cast<int>(f.aConstantTypes.size())) return FailAt(pc, i, "no such constant");
                break;
            case kLoadBool:
                if (!IsRegister(f, a) || b > 1 || c > 1) return FailAt(pc, i, "bad operands");
                if (c && pc + 2 >= count) return FailAt(pc, i, "skips past the code");
                if (c) jumps.push_back({pc, pc + 2});
                break;
            case kLoadNil:
                if (!IsRegister(f, a) || !IsRegister(f, b) || b < a) return FailAt(pc, i, "register out of range");
                break;
            case kGetUpval:
            case kSetUpval:
                if (!IsRegister(f, a) || b >= f.iUpvalues) return FailAt(pc, i, "operand out of range");
                break;
            case kGetGlobal:
            case kSetGlobal:
                if (!IsRegister(f, a)) return FailAt(pc, i, "register out of range");
                if (!IsStringConstant(f, BxOf(i))) return FailAt(pc, i, "global name is not a string constant");
                break;
            case kGetTable:
                if (!IsRegister(f, a) || !IsRegister(f, b) || !IsRK(f, c)) return FailAt(pc, i, "operand out of range");
                break;
            case kSetTable:
            case kAdd:
            case kSub:
            case kMul:
            case kDiv:
            case kMod:
            case kPow:
                if (!IsRegister(f, a) || !IsRK(f, b) || !IsRK(f, c)) return FailAt(pc, i, "operand out of range");
                break;
            case kNewTable: {
                // The compiler counts at most one hash item per instruction and a flush of array items per one.
                const int64_t limit = 2 * kFieldsPerFlush * count + 16;
                if (!IsRegister(f, a) || DecodeSizeHint(b) > limit || DecodeSizeHint(c) > limit) {
                    return FailAt(pc, i, "operand out of range");
                }
                break;
            }
            case kSelf:
                if (!IsRegister(f, a + 1) || !IsRegister(f, b) || !IsRK(f, c)) {
                    return FailAt(pc, i, "operand out of range");
                }
                break;
            case kConcat:
                if (!IsRegister(f, a) || b >= c || !IsRegister(f, c)) return FailAt(pc, i, "register out of range");
                break;
            case kJmp:
                if (a != 0) return FailAt(pc, i, "bad operands");
                jumps.push_back({pc, pc + 1 + SBxOf(i)});
                break;
            case kEq:
            case kLt:
            case kLe:
                if (a > 1 || !IsRK(f, b) || !IsRK(f, c)) return FailAt(pc, i, "operand out of range");
                break;
            case kTest:
                if (!IsRegister(f, a) || c > 1) return FailAt(pc, i, "operand out of range");
                break;
            case kTestSet:
                if (!IsRegister(f, a) || !IsRegister(f, b) || c > 1) return FailAt(pc, i, "operand out of range");
                break;
            case kCall:
            case kTailCall:
                if (!IsRegister(f, a) || (b > 0 && !IsRegister(f, a + b - 1)) || (c > 1 && !IsRegister(f, a + c - 2))) {
                    return FailAt(pc, i, "register out of range");
                }
                if (op == kTailCall && c != 0) return FailAt(pc, i, "bad result count");
                break;
            case kReturn:
                if (!IsRegister(f, a) || (b > 1 && !IsRegister(f, a + b - 2))) {
                    return FailAt(pc, i, "register out of range");
                }
                break;
            case kForLoop:
            case kForPrep:
                if (!IsRegister(f, a + 3)) return FailAt(pc, i, "register out of range");
                jumps.push_back({pc, pc + 1 + SBxOf(i)});
                break;
            case kTForLoop:
                if (c < 1 || !IsRegister(f, a + 2 + std::max(c, 3))) return FailAt(pc, i, "register out of range");
                jumps.push_back({pc, pc + 2});
                break;
            case kSetList: {
                if (!IsRegister(f, a + b)) return FailAt(pc, i, "register out of range");
                int64_t block = c;
                if (c == 0) {
                    // The block number does not fit C: the next word holds it.
                    if (pc + 2 >= count) return FailAt(pc, i, "cut short");
                    block = f.aCode[pc + 1];
                    if (block <= kMaxC) return FailAt(pc, i, "bad block number");
                    operandWord[pc + 1] = 1;
                }
                // Every block is stored by its own instruction.
                if (block > count) return FailAt(pc, i, "bad block number");
                break;
            }
            case kClose:
                if (!IsRegister(f, a)) return FailAt(pc, i, "register out of range");
                break;
            case kClosure: {
                if (!IsRegister(f, a)) return FailAt(pc, i, "register out of range");
                const int child = BxOf(i);
                if (child >= static_cast<int>(f.aChildUpvalues.size())) return FailAt(pc, i, "no such function");
                const int upvalues = f.aChildUpvalues[child];
                if (pc + upvalues + 1 >= count) return FailAt(pc, i, "upvalues cut short");
                for (int k = 1; k <= upvalues; ++k) {
                    const Instruction u = f.aCode[pc + k];
                    const int uop = OpOf(u);
                    if (AOf(u) != 0 || COf(u) != 0) return FailAt(pc + k, u, "bad upvalue of a closure");
                    if (uop == kMove ? !IsRegister(f, BOf(u)) : uop != kGetUpval || BOf(u) >= f.iUpvalues) {
                        return FailAt(pc + k, u, "bad upvalue of a closure");
                    }
                    operandWord[pc + k] = 1;
                }
                break;
            }
            case kVarArg:
                if (!(f.iVararg & kVarargIsVararg)) return FailAt(pc, i, "vararg in a fixed-argument function");
                if (!IsRegister(f, a) || (b > 1 && !IsRegister(f, a + b - 2))) {
                    return FailAt(pc, i, "register out of range");
                }
                break;
            default: break;
        }
        if ((IsTest(op) || op == kTForLoop) && (pc + 1 >= count || OpOf(f.aCode[pc + 1]) != kJmp)) {
            return FailAt(pc, i, "not followed by a jump");
        }
        if (IsTest(op)) jumps.push_back({pc, pc + 2});
        return true;
    }

    // The operands of `pc` taking values up to the stack top: the instruction before must leave it, for them alone.
    bool CheckTopUse(const FunctionInfo& f, int pc, const std::vector<char>& operandWord,
                     const std::vector<char>& jumpTarget) {
        const Instruction i = f.aCode[pc];
        const bool uses = UsesTop(i);
        const bool before = pc > 0 && !operandWord[pc - 1] && SetsTop(f.aCode[pc - 1]);
        if (!uses) {
            if (pc > 0 && !operandWord[pc - 1] && SetsTop(f.aCode[pc - 1])) {
                return FailAt(pc, i, "values up to the top left unused");
            }
            return true;
        }
        if (!before || jumpTarget[pc]) return FailAt(pc, i, "takes values up to a top nothing left");
        const Instruction p = f.aCode[pc - 1];
        const int op = OpOf(i);
        if (OpOf(p) == kTailCall && (op != kReturn || AOf(p) != AOf(i))) return FailAt(pc, i, "bad tail call");
        // The values left start at the producer's A and must lie above what this instruction keeps.
        const int lowest = op == kReturn ? AOf(i) : AOf(i) + 1;
        if (AOf(p) < lowest) return FailAt(pc, i, "values up to the top start below its operands");
        return true;
    }

    // Finds the loops and checks that each has the compiler's shape and is entered only through its preparation.
    bool CheckLoops(const FunctionInfo& f, const std::vector<char>& operandWord,
                    const std::vector<std::pair<int, int>>& jumps, std::vector<Loop>& loops) {
        const int count = static_cast<int>(f.aCode.size());
        std::vector<int> preparedBy(count, -1);
        for (int pc = 0; pc < count; ++pc) {
            if (operandWord[pc]) continue;
            const Instruction i = f.aCode[pc];
            if (OpOf(i) == kForPrep) {
                const int target = pc + 1 + SBxOf(i);
                if (target <= pc || target >= count || operandWord[target]) {
                    return FailAt(pc, i, "does not jump forward to its FORLOOP");
                }
                const Instruction l = f.aCode[target];
                if (OpOf(l) != kForLoop || AOf(l) != AOf(i) || target + 1 + SBxOf(l) != pc + 1) {
                    return FailAt(pc, i, "not paired with a FORLOOP");
                }
                if (preparedBy[target] != -1) return FailAt(pc, i, "shares its FORLOOP");
                preparedBy[target] = pc;
                loops.push_back({pc, target, AOf(i), false});
            } else if (OpOf(i) == kForLoop && preparedBy[pc] == -1) {
                return FailAt(pc, i, "no FORPREP before it");
            } else if (OpOf(i) == kTForLoop) {
                // The compiler writes: JMP to the TFORLOOP, the body, the TFORLOOP, JMP back to the body.
                const int body = pc + 2 + SBxOf(f.aCode[pc + 1]);
                const int entry = body - 1;
                if (entry < 0 || entry >= pc || operandWord[entry] || OpOf(f.aCode[entry]) != kJmp ||
                    entry + 1 + SBxOf(f.aCode[entry]) != pc) {
                    return FailAt(pc, i, "not in the shape of a generic loop");
                }
                loops.push_back({entry, pc, AOf(i), true});
            }
        }
        std::sort(loops.begin(), loops.end(), [](const Loop& x, const Loop& y) { return x.iPrep < y.iPrep; });
        // Loops nest: each lies inside the body of every loop that holds its start.
        std::vector<int> open;
        std::vector<int> guard(count, -1);
        for (size_t k = 0; k < loops.size(); ++k) {
            const Loop& loop = loops[k];
            while (!open.empty() && loops[open.back()].End() < loop.iPrep) open.pop_back();
            if (!open.empty()) {
                const Loop& outer = loops[open.back()];
                const int bodyEnd = outer.iLoop - 1;
                if (loop.iPrep <= outer.iPrep || loop.End() > bodyEnd) {
                    return FailAt(loop.iPrep, f.aCode[loop.iPrep], "loops overlap");
                }
            }
            open.push_back(static_cast<int>(k));
            if (open.size() > kMaxNesting) return FailAt(loop.iPrep, f.aCode[loop.iPrep], "loops nested too deeply");
            for (int pc = loop.iPrep + 1; pc <= loop.End(); ++pc) {
                if (loop.Guards(pc)) guard[pc] = static_cast<int>(k);
            }
        }
        for (const std::pair<int, int>& jump : jumps) {
            const int g = guard[jump.second];
            if (g == -1) continue;
            const Loop& loop = loops[g];
            const bool fromPrep = !loop.bGeneric && jump.first == loop.iPrep;
            if (!fromPrep && !loop.Holds(jump.first)) {
                return FailAt(jump.first, f.aCode[jump.first], "jumps into a loop from outside");
            }
        }
        // Nothing inside a body writes or captures the loop's control registers.
        for (const Loop& loop : loops) {
            for (int pc = loop.iPrep + 1; pc < loop.iLoop; ++pc) {
                if (operandWord[pc]) continue;
                const Instruction i = f.aCode[pc];
                if (WritesAny(WritesOf(i), loop.iBase, loop.iBase + 2) ||
                    (OpOf(i) == kClosure && Captures(f, pc, loop.iBase, loop.iBase + 2))) {
                    return FailAt(pc, i, "writes the control registers of its loop");
                }
            }
        }
        return true;
    }

    static bool Captures(const FunctionInfo& f, int pc, int from, int to) {
        const int upvalues = f.aChildUpvalues[BxOf(f.aCode[pc])];
        for (int k = 1; k <= upvalues; ++k) {
            const Instruction u = f.aCode[pc + k];
            if (OpOf(u) == kMove && BOf(u) >= from && BOf(u) <= to) return true;
        }
        return false;
    }

    // Follows every path through the code: a FORPREP must not prepare registers a closure may still change, and a
    // FORLOOP must find its three registers as its FORPREP left them, numbers, on every path that reaches it.
    bool CheckFlow(const FunctionInfo& f) {
        const int count = static_cast<int>(f.aCode.size());
        std::vector<FlowState> states(count);
        // The lowest queued instruction first: every forward join then has all it needs before it is followed.
        std::priority_queue<int, std::vector<int>, std::greater<int>> work;
        std::vector<char> queued(count, 0);
        states[0].bSeen = true;
        work.push(0);
        queued[0] = 1;
        while (!work.empty()) {
            const int pc = work.top();
            work.pop();
            queued[pc] = 0;
            if (--iVisitsLeft < 0) return Fail("paths too tangled to follow");
            FlowState out = states[pc];
            const Instruction i = f.aCode[pc];
            const int op = OpOf(i);
            const int a = AOf(i);
            const Writes writes = WritesOf(i);
            for (int k = 0; k < writes.iCount; ++k) out.oNumbers.Remove(writes.aFrom[k], writes.aTo[k]);
            int next = pc + 1;
            int successors[2] = {-1, -1};
            switch (op) {
                case kForPrep:
                    if (out.oOpen.HasAny(a, a + 2)) return FailAt(pc, i, "prepares registers a closure holds");
                    out.oNumbers.Add(a, a + 2);
                    successors[0] = pc + 1 + SBxOf(i);
                    break;
                case kForLoop:
                    if (!states[pc].oNumbers.HasAll(a, a + 2)) {
                        return FailAt(pc, i, "loop registers not prepared as numbers");
                    }
                    out.oNumbers.Add(a, a);
                    successors[0] = pc + 1 + SBxOf(i);
                    successors[1] = next;
                    break;
                case kJmp: successors[0] = pc + 1 + SBxOf(i); break;
                case kReturn: break;
                case kLoadBool: successors[0] = COf(i) ? pc + 2 : next; break;
                case kEq:
                case kLt:
                case kLe:
                case kTest:
                case kTestSet:
                case kTForLoop:
                    successors[0] = next;
                    successors[1] = pc + 2;
                    break;
                case kClose: out.oOpen.Remove(a, kTopRegister); successors[0] = next; break;
                case kClosure: {
                    const int upvalues = f.aChildUpvalues[BxOf(i)];
                    for (int k = 1; k <= upvalues; ++k) {
                        const Instruction u = f.aCode[pc + k];
                        if (OpOf(u) != kMove) continue;
                        out.oOpen.Add(BOf(u), BOf(u));
                        out.oNumbers.Remove(BOf(u), BOf(u));
                    }
                    successors[0] = pc + 1 + upvalues;
                    break;
                }
                case kSetList: successors[0] = COf(i) == 0 ? pc + 2 : next; break;
                default: successors[0] = next; break;
            }
            for (int s : successors) {
                if (s < 0) continue;
                if (Merge(states[s], out) && !queued[s]) {
                    queued[s] = 1;
                    work.push(s);
                }
            }
        }
        return true;
    }

    // Joins what reaches an instruction along another path; returns whether it changed.
    static bool Merge(FlowState& into, const FlowState& from) {
        if (!into.bSeen) {
            into = from;
            into.bSeen = true;
            return true;
        }
        FlowState joined = into;
        for (int w = 0; w < 4; ++w) {
            joined.oOpen.aWords[w] |= from.oOpen.aWords[w];
            joined.oNumbers.aWords[w] &= from.oNumbers.aWords[w];
        }
        if (joined.oOpen == into.oOpen && joined.oNumbers == into.oNumbers) return false;
        into = joined;
        return true;
    }

    bool CheckCode(const FunctionInfo& f) {
        const int count = static_cast<int>(f.aCode.size());
        std::vector<char> operandWord(count, 0);
        std::vector<std::pair<int, int>> jumps;
        for (int pc = 0; pc < count; ++pc) {
            if (operandWord[pc]) continue;
            if (!CheckOperands(f, pc, operandWord, jumps)) return false;
        }
        if (OpOf(f.aCode[count - 1]) != kReturn || operandWord[count - 1]) {
            return FailAt(count - 1, f.aCode[count - 1], "the code does not end with a RETURN");
        }
        std::vector<char> jumpTarget(count, 0);
        for (const std::pair<int, int>& jump : jumps) {
            if (jump.second < 0 || jump.second >= count || operandWord[jump.second]) {
                return FailAt(jump.first, f.aCode[jump.first], "jumps outside the code");
            }
            jumpTarget[jump.second] = 1;
        }
        // Each nested function has one closure, made with as many upvalues as it has.
        std::vector<char> closed(f.aChildUpvalues.size(), 0);
        for (int pc = 0; pc < count; ++pc) {
            if (operandWord[pc]) continue;
            if (!CheckTopUse(f, pc, operandWord, jumpTarget)) return false;
            if (OpOf(f.aCode[pc]) != kClosure) continue;
            char& seen = closed[BxOf(f.aCode[pc])];
            if (seen) return FailAt(pc, f.aCode[pc], "a second closure of one function");
            seen = 1;
        }
        if (std::find(closed.begin(), closed.end(), 0) != closed.end()) return Fail("a function without its closure");
        std::vector<Loop> loops;
        return CheckLoops(f, operandWord, jumps, loops) && CheckFlow(f);
    }
};

}  // namespace

bool LUAChunkCheck::IsCompiled(const char* bytes, size_t size) {
    return size > 0 && bytes[0] == LUA_SIGNATURE[0];
}

bool LUAChunkCheck::Verify(const char* bytes, size_t size, std::string& reason) {
    // A script holds one function, handler or state script of a model: a long hand-written one compiles to a few
    // hundred kilobytes, and a table of 200 000 numbers to 3.5 MB. The path analysis keeps 72 bytes for each 4-byte
    // instruction, so a longer chunk would cost the check far more memory than Lua needs to hold it: over 1.3 GB at
    // the 64 MB a pack entry may hold.
    if (size > kMaxChunkSize) {
        reason = "chunk too large (" + std::to_string(size) + " bytes, at most " + std::to_string(kMaxChunkSize) +
                 " for a script)";
        return false;
    }
    ChunkChecker checker(reinterpret_cast<const unsigned char*>(bytes), size);
    return checker.Check(reason);
}

}  // namespace EngineCore
}  // namespace Veltane
