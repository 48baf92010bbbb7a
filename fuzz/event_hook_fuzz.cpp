// Feeds arbitrary bytes to the game manager's flush callback as a queue of AI message records, with a host hook
// installed for whatever model and handler the first record names, outside a session so that every record is
// offered to the hooks. Before the bytes, a record of 64 texts fills every hook slot: no slot the hook sees for the
// fuzzed records may still hold one of them. Whatever the bytes, the hook gets at most 64 slots, each of a known
// kind, every text inside the record's bytes and ending there, and nothing is read outside the queue.
//
// The seeds in fuzz/corpus/event_hook are records the game manager and the message manager write themselves
// (fuzz/make_fuzz_corpus.cpp).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Log.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::CommandBuffer;
using Veltane::EngineCore::String;

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// The bytes the hook may see texts in: the fuzzed record being offered.
const uint8_t* gRecordStart = nullptr;
const uint8_t* gRecordEnd = nullptr;
int gCalls = 0;

void Hook(unsigned char count, const void* arguments, void*) {
    ++gCalls;
    Check(count <= GameManager::kMaxHookArguments);
    const VyrClient_Argument* slots = static_cast<const VyrClient_Argument*>(arguments);
    for (unsigned i = 0; i < count; ++i) {
        switch (slots[i].iKind) {
            case 0:
                Check(slots[i].oValue.pString == nullptr);
                break;
            case kVyrClientArgumentNumber:
                break;
            case kVyrClientArgumentBoolean:
                Check(slots[i].oValue.bBoolean <= 1);
                break;
            case kVyrClientArgumentString: {
                const uint8_t* text = reinterpret_cast<const uint8_t*>(slots[i].oValue.pString);
                Check(text >= gRecordStart && text < gRecordEnd);
                Check(std::memchr(text, 0, size_t(gRecordEnd - text)) != nullptr);
                break;
            }
            default:
                Check(false);
        }
    }
}

void Silent(int, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Veltane::EngineCore::Log::SetMessageCallback(Silent);
    GameManager manager;
    gCalls = 0;

    // Every slot holds a text of the first queue first.
    CommandBuffer stale;
    stale.Write_u16(0);
    stale.Write_u8(0x11);
    stale.Write_u32(0);
    stale.Write_string("M");
    stale.Write_u8(65);
    for (int i = 0; i < 65; ++i) {
        stale.Write_u8(9);
        stale.Write_string(i ? "stale" : "h");
    }
    const uint32_t staleLength = stale.GetSize() - 2;
    stale.GetData()[0] = uint8_t(staleLength);
    stale.GetData()[1] = uint8_t(staleLength >> 8);
    Check(manager.InstallCurrentUserEventHook("M", "h", Hook, nullptr));
    gRecordStart = stale.GetData();
    gRecordEnd = stale.GetData() + stale.GetSize();
    manager.SendAIMetaMessage(&stale);
    Check(gCalls == 1);

    // The fuzzed queue: the hook listens to the first record's model and handler, joined.
    CommandBuffer queue;
    queue.AddData(uint32_t(size), data);
    String key;
    uint8_t count = 0;
    if (MessageBuilder::GetEventName(&queue, key, count)) {
        manager.InstallCurrentUserEventHook(key.CStr(), "", Hook, nullptr);
    }
    // Record after record, as the flush offers them; a record is its stated length and the two bytes before it.
    while (queue.GetRemainingSize() >= 2) {
        const uint32_t at = queue.GetReadCursor();
        const uint64_t end = uint64_t(at) + 2 + (uint32_t(data[at]) | uint32_t(data[at + 1]) << 8);
        gRecordStart = queue.GetData() + at;
        gRecordEnd = queue.GetData() + (end < size ? end : size);
        Check(manager.SendAIMetaMessage(&queue) == 0);
        Check(queue.GetReadCursor() == at);
        if (end >= size) break;
        queue.SetReadCursor(uint32_t(end));
    }
    Veltane::EngineCore::Log::SetMessageCallback(nullptr);
    return 0;
}
