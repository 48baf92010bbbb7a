// The check of a compiled chunk beside Lua's own loading of the same chunk: the time each takes and the most heap
// each holds at once, for a long compiled script (a table of 200 000 numbers) and for hostile chunks of the longest
// size the check takes, made so that every instruction keeps path state (plain moves, a test and a jump at every
// other instruction, loops of two instructions). The check's figures come first, then Lua's for the same chunks.

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "EngineCore/External/LUA/LUAChunkCheck.h"
#include "tests/Support/Lua/LuaChunkWriter.h"

using namespace Veltane::EngineCore;
using namespace LuaChunkTest;

namespace {

// Heap bytes held through operator new (the check's vectors) and through the Lua allocator below, and the most held
// since the figure was last reset.
size_t sHeld = 0;
size_t sPeak = 0;

void Took(size_t bytes) {
    sHeld += bytes;
    sPeak = std::max(sPeak, sHeld);
}

void* CountingLuaAlloc(void*, void* block, size_t oldSize, size_t newSize) {
    if (newSize == 0) {
        std::free(block);
        sHeld -= block ? oldSize : 0;
        return nullptr;
    }
    void* grown = std::realloc(block, newSize);
    if (grown) {
        sHeld -= block ? oldSize : 0;
        Took(newSize);
    }
    return grown;
}

std::string TableOfNumbers() {
    std::string text = "local t = {";
    for (int k = 0; k < 200000; ++k) text += std::to_string(k) + ".5, ";
    return CompileToChunk(text + "} return t", "=Bench_Function_table");
}

// A main function of the longest size the check takes, its code made of `pattern` over and over.
std::string LongestOf(const std::vector<uint32_t>& prefix, const std::vector<uint32_t>& pattern) {
    Function f;
    f.iMaxStack = 250;
    f.aCode = prefix;
    const size_t room = (LUAChunkCheck::kMaxChunkSize - ChunkWriter::Write(f).size() - 4) / 4;
    while (f.aCode.size() + pattern.size() <= room) f.aCode.insert(f.aCode.end(), pattern.begin(), pattern.end());
    f.aCode.push_back(ABC(RETURN, 0, 1, 0));
    return ChunkWriter::Write(f);
}

const std::string& Chunk(int which) {
    static const std::string kChunks[] = {
        TableOfNumbers(),
        LongestOf({}, {ABC(MOVE, 1, 1, 0)}),
        LongestOf({}, {ABC(TEST, 0, 0, 0), AsBx(JMP, 0, 0)}),
        LongestOf({ABC(LOADNIL, 0, 2, 0)}, {AsBx(FORPREP, 0, 0), AsBx(FORLOOP, 0, -1)}),
    };
    return kChunks[which];
}

// Starts a peak figure from what is held now, and ends it as the most held above that.
size_t StartPeak() {
    sPeak = sHeld;
    return sHeld;
}
void SetCounters(benchmark::State& state, const std::string& chunk, size_t start) {
    state.counters["chunk_MB"] = chunk.size() / 1048576.0;
    state.counters["peak_MB"] = (sPeak - start) / 1048576.0;
}

void BM_ChunkCheck(benchmark::State& state) {
    const std::string& chunk = Chunk(static_cast<int>(state.range(0)));
    const size_t start = StartPeak();
    for (auto _ : state) {
        std::string reason;
        if (!LUAChunkCheck::Verify(chunk.data(), chunk.size(), reason)) {
            state.SkipWithError(reason.c_str());
            break;
        }
    }
    SetCounters(state, chunk, start);
}

void BM_LuaLoad(benchmark::State& state) {
    const std::string& chunk = Chunk(static_cast<int>(state.range(0)));
    const size_t start = StartPeak();
    for (auto _ : state) {
        lua_State* lua = lua_newstate(CountingLuaAlloc, nullptr);
        if (luaL_loadbuffer(lua, chunk.data(), chunk.size(), nullptr) != 0) {
            state.SkipWithError(lua_tostring(lua, -1));
            lua_close(lua);
            break;
        }
        lua_close(lua);
    }
    SetCounters(state, chunk, start);
}

}  // namespace

// The check's vectors come from operator new: counting it shows what one check holds at once.
void* operator new(size_t bytes) {
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block) throw std::bad_alloc();
    Took(malloc_usable_size(block));
    return block;
}
// Kept out of line: inlined into a vector's destructor, the free of a block from operator new reads to the compiler
// as a mismatched pair.
[[gnu::noinline]] void operator delete(void* block) noexcept {
    if (!block) return;
    sHeld -= malloc_usable_size(block);
    std::free(block);
}
void operator delete(void* block, size_t) noexcept { operator delete(block); }

// 0: a table of 200 000 numbers; 1: moves; 2: a test and a jump at every other instruction; 3: loops of two.
BENCHMARK(BM_ChunkCheck)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLoad)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
