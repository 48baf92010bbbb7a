#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

// A fixed array of equal blocks, each on exactly one of two doubly linked
// lists: the free list or the used list. Blocks are taken and given back in
// constant time, and ownership of an address is a range test. The pool takes
// no lock: its owner serialises access when threads share it.
template <u32 PAYLOAD, u32 BLOCK_COUNT>
class Pool {
public:
    static const u32 kPayloadSize = PAYLOAD;
    static const u32 kBlockCount = BLOCK_COUNT;

    // Leaves the pool unset: no memory until Init.
    constexpr Pool() : pBlocks(nullptr), pUsedHead(nullptr), pFreeHead(nullptr), iBlockCount(0), iUsedCount(0) {}
    // Frees the block array unless blocks are still out: a pool that is a
    // static object may outlive its users' release calls at process exit, and
    // a late release must still find its owner rather than be taken for a
    // heap block.
    ~Pool() {
        if (!iUsedCount) Shutdown();
    }

    // Allocates the block array and puts every block on the free list; false when the heap refuses.
    bool Init(u8 category) {
        if (iBlockCount) return true;
        void* array = Memory::OptimizedMallocWithHeader(kArrayBytes, BLOCK_COUNT, category,
                                                         "EngineCore/LowLevel/Core/Pool", __LINE__);
        if (!array) return false;
        pBlocks = static_cast<Block*>(array);
        for (u32 i = 0; i < BLOCK_COUNT; ++i) {
            pBlocks[i].pNext = (i + 1 < BLOCK_COUNT) ? &pBlocks[i + 1] : nullptr;
            pBlocks[i].pPrevious = i ? &pBlocks[i - 1] : nullptr;
        }
        pFreeHead = pBlocks;
        pUsedHead = nullptr;
        iUsedCount = 0;
        iBlockCount = BLOCK_COUNT;
        return true;
    }

    // Frees the block array and clears the pool.
    void Shutdown() {
        if (pBlocks) Memory::OptimizedFreeWithHeader(pBlocks, Memory::GetHeaderWord(pBlocks) * sizeof(Block));
        pBlocks = pUsedHead = pFreeHead = nullptr;
        iBlockCount = iUsedCount = 0;
    }

    // Returns whether the block array is allocated.
    bool IsInitialized() const { return iBlockCount != 0; }
    // Returns the number of blocks handed out.
    u32 GetUsedCount() const { return iUsedCount; }
    // Returns the number of blocks in the array (0 while unset).
    u32 GetBlockCount() const { return iBlockCount; }

    // Returns the first byte of the block array (null while unset).
    const void* GetArrayStart() const { return pBlocks; }
    // Returns the byte size of the block array.
    static constexpr u32 GetArrayBytes() { return kArrayBytes; }

    // Returns the payload of the block at a position below the block count, whichever list it is on.
    void* GetPayloadAt(u32 index) { return pBlocks[index].aPayload; }
    // Returns the payload at the head of the used list (the last one taken), or null.
    void* GetFirstUsed() const { return pUsedHead ? pUsedHead->aPayload : nullptr; }
    // Returns the payload after `payload` on the used list (taken earlier), or null at the end.
    void* GetNextUsed(const void* payload) const {
        Block* next = BlockOf(payload)->pNext;
        return next ? next->aPayload : nullptr;
    }

    // Returns a payload from the free list, or null when the pool is exhausted or unset.
    void* Take() {
        Block* block = pFreeHead;
        if (!block) return nullptr;
        pFreeHead = block->pNext;
        if (pFreeHead) pFreeHead->pPrevious = nullptr;
        block->pPrevious = nullptr;
        block->pNext = pUsedHead;
        if (pUsedHead) pUsedHead->pPrevious = block;
        pUsedHead = block;
        ++iUsedCount;
        return block->aPayload;
    }

    // Returns whether a payload address lies in this pool while it has blocks out.
    bool Owns(const void* payload) const {
        if (!iUsedCount) return false;
        const u8* address = static_cast<const u8*>(payload);
        const u8* first = reinterpret_cast<const u8*>(pBlocks);
        return address >= first && address < first + kArrayBytes;
    }

    // Gives back a payload this pool owns.
    void Give(void* payload) {
        Block* block = const_cast<Block*>(BlockOf(payload));
        if (block->pPrevious) block->pPrevious->pNext = block->pNext;
        else pUsedHead = block->pNext;
        if (block->pNext) block->pNext->pPrevious = block->pPrevious;
        block->pPrevious = nullptr;
        block->pNext = pFreeHead;
        if (pFreeHead) pFreeHead->pPrevious = block;
        pFreeHead = block;
        --iUsedCount;
    }

private:
    // Two link words, then the payload; the payload stays 16-byte aligned.
    struct Block {
        Block* pNext;
        Block* pPrevious;
        alignas(16) u8 aPayload[PAYLOAD];
    };
    static const u32 kArrayBytes = BLOCK_COUNT * sizeof(Block);

    static const Block* BlockOf(const void* payload) {
        return reinterpret_cast<const Block*>(static_cast<const u8*>(payload) - offsetof(Block, aPayload));
    }

    Block* pBlocks;
    Block* pUsedHead;
    Block* pFreeHead;
    u32 iBlockCount;
    u32 iUsedCount;
};

}  // namespace EngineCore
}  // namespace Veltane
