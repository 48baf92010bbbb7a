#include "EngineCore/HighLevel/Game/MessageManager.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/AI/AIArguments.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

const u32 kImmediateReserve = 512;
const u32 kPendingReserve = 256;
const u32 kArgumentsReserve = 128;
const u32 kNoUser = 0xFFFFFFFFu;
// Texts up to this long are scanned for a NUL byte by byte, longer ones by the library.
const size_t kShortTextLength = 32;
// Bytes of a record after its length field besides its target, name characters and arguments: type, name
// length, name terminator and argument count.
const u32 kRecordOverhead = 1 + 4 + 1 + 1;
const u32 kLengthFieldSize = 2;
const u32 kDelayFieldSize = 4;
// Written over the delay of a record that ageing has moved to the immediate queue; no posted delay can be it.
const float kServedDelay = -std::numeric_limits<float>::infinity();

u32 LoadU32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

void StoreU32(u8* p, u32 value) {
    for (u32 i = 0; i < 4; ++i) p[i] = static_cast<u8>(value >> (8 * i));
}

u16 LoadU16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }

float LoadF32(const u8* p) {
    const u32 bits = LoadU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void StoreF32(u8* p, float value) {
    u32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    StoreU32(p, bits);
}

// Returns the characters of a text of `length` bytes up to its first NUL, the length a C string of it would have.
size_t TextLength(const char* text, size_t length) {
    // Most texts are short enough that scanning them here costs less than a library call.
    if (length <= kShortTextLength) {
        size_t size = 0;
        while (size < length && text[size]) ++size;
        return size;
    }
    const void* nul = std::memchr(text, 0, length);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : length;
}

// Whether a record of this type names its target by scene ID and object ID (else by one u32).
bool IsObjectType(u8 type) { return type < 0x10; }

u32 TargetSize(u8 type) { return IsObjectType(type) ? 8 : 4; }

// Bytes of the value after each tag, four bits a tag from tag 0 in the low bits: 0 for a string, whose size is in
// its length word, and for tags that mean nothing. Shifting a constant keeps a memory read out of the chain that
// walks a record's arguments one after another.
const u64 kFixedValueSizes = 0x80444221110ull;
const u32 kTagCount = 11;

u32 FixedValueSize(u8 tag) { return tag < kTagCount ? static_cast<u32>(kFixedValueSizes >> (4 * tag)) & 0xF : 0; }

// Bytes of an argument's value after its tag, or 0 for an unknown tag; a string's size depends on its length word,
// read at `value` when `end` allows.
u64 ArgumentValueSize(u8 tag, const u8* value, const u8* end) {
    if (tag != MessageManager::kArgumentString) return FixedValueSize(tag);
    if (end - value < 4) return UINT64_MAX;
    return 4 + static_cast<u64>(LoadU32(value));
}

// Grows a queue geometrically: buffers grow to the exact size asked, and records arrive a few bytes at a time.
bool MakeRoom(CommandBuffer& queue, u32 extra) {
    const u64 needed = static_cast<u64>(queue.GetSize()) + extra;
    if (needed <= queue.GetCapacity()) return true;
    if (needed > 0xFFFFFFFFu) return false;
    u64 capacity = static_cast<u64>(queue.GetCapacity()) * 2;
    if (capacity < needed) capacity = needed;
    if (capacity > 0xFFFFFFFFu) capacity = 0xFFFFFFFFu;
    return queue.Reserve(static_cast<u32>(capacity));
}

// Returns the end of the record whose length field is at `start`, or 0 when the record runs past `size`.
u32 RecordEnd(const u8* data, u32 start, u32 size) {
    if (size - start < kLengthFieldSize) return 0;
    const u64 end = static_cast<u64>(start) + kLengthFieldSize + LoadU16(data + start);
    return end <= size ? static_cast<u32>(end) : 0;
}

Game* CurrentGame() { return Kernel::GetInstance()->pCurrentGame; }

// Reads one argument at `cursor` and hands its value to `sink` (Number, Boolean, Text or Object by its scene ID and
// ID), moving the cursor past it; false, with nothing handed, for an unknown tag or one that runs past `end`.
template <typename Sink>
bool ReadArgument(const u8*& cursor, const u8* end, Sink& sink) {
    if (cursor == end) return false;
    const u8 tag = *cursor;
    const u8* value = cursor + 1;
    const u64 size = ArgumentValueSize(tag, value, end);
    if (size == 0 || size > static_cast<u64>(end - value)) return false;
    switch (tag) {
        case MessageManager::kArgumentBoolean:
            sink.Boolean(value[0] != 0);
            break;
        case MessageManager::kArgumentS8:
            sink.Number(static_cast<float>(static_cast<s8>(value[0])));
            break;
        case MessageManager::kArgumentU8:
            sink.Number(static_cast<float>(value[0]));
            break;
        case MessageManager::kArgumentS16:
            sink.Number(static_cast<float>(static_cast<s16>(LoadU16(value))));
            break;
        case MessageManager::kArgumentU16:
            sink.Number(static_cast<float>(LoadU16(value)));
            break;
        case MessageManager::kArgumentS32:
            sink.Number(static_cast<float>(static_cast<s32>(LoadU32(value))));
            break;
        case MessageManager::kArgumentU32:
            sink.Number(static_cast<float>(LoadU32(value)));
            break;
        case MessageManager::kArgumentFloat:
            sink.Number(LoadF32(value));
            break;
        case MessageManager::kArgumentString: {
            const u32 length = LoadU32(value);
            if (length == 0 || value[4 + length - 1] != 0) return false;
            sink.Text(reinterpret_cast<const char*>(value + 4), length - 1);
            break;
        }
        case MessageManager::kArgumentObject:
            sink.Object(LoadU32(value), LoadU32(value + 4));
            break;
        default:
            return false;
    }
    cursor = value + size;
    return true;
}

// Returns the object an argument names, looked up now: it may have gone since the message was sent.
Object* FindArgumentObject(u32 sceneID, u32 objectID) {
    Game* game = CurrentGame();
    return game ? game->GetObject(objectID, sceneID) : nullptr;
}

// Writes the argument into an AI variable.
struct VariableSink {
    void Number(float value) { pOut->SetNumberValue(value); }
    void Boolean(bool value) { pOut->SetBooleanValue(value); }
    void Text(const char* value, u32) { pOut->SetStringValue(value); }
    void Object(u32 sceneID, u32 objectID) {
        const EngineCore::Object* object = FindArgumentObject(sceneID, objectID);
        pOut->SetObjectValue(object && object->pScene ? object->pScene->iID : 0, object ? object->GetID() : 0);
    }
    AIVariable* pOut;
};

// Pushes the argument onto the Lua stack, an object as a handle of the stack.
struct LuaSink {
    void Number(float value) { lua_pushnumber(pState, value); }
    void Boolean(bool value) { lua_pushboolean(pState, value ? 1 : 0); }
    // A text with an inner NUL ends there, as it does in a variable.
    void Text(const char* value, u32 length) { lua_pushlstring(pState, value, TextLength(value, length)); }
    void Object(u32 sceneID, u32 objectID) {
        AIArguments::PushObject(pState, *pStack, FindArgumentObject(sceneID, objectID));
    }
    void Nil() { lua_pushnil(pState); }
    lua_State* pState;
    AIStack* pStack;
};

}  // namespace

// The arguments of the event being delivered, read where the message manager keeps them at each one: a Lua string
// may start the collector, whose finalisers may send messages and move the queue.
class MessageManager::RecordArguments : public AIArguments {
public:
    // The `count` arguments of the delivery, checked already; `hasText` when one is a string.
    RecordArguments(u8 count, bool hasText, const MessageManager& owner)
        : AIArguments(count, hasText), oOwner(owner) {}

    void Push(lua_State* state, AIStack& stack) const override {
        LuaSink sink = {state, &stack};
        const u32 size = oOwner.iDeliveredSize;
        const u8* bytes = oOwner.GetDeliveredArguments();
        u32 at = 0;
        // The common tags are read here, the others through the general reader. Every read stays inside the
        // arguments; should one not read, nil keeps the count the call was promised.
        for (u8 i = 0; i < iCount; ++i) {
            const u32 left = bytes && at < size ? size - at - 1 : 0;
            const u8* value = bytes ? bytes + at + 1 : nullptr;
            switch (left ? bytes[at] : 0) {
                case kArgumentFloat:
                    if (left < 4) break;
                    sink.Number(LoadF32(value));
                    at += 1 + 4;
                    continue;
                case kArgumentBoolean:
                    sink.Boolean(value[0] != 0);
                    at += 1 + 1;
                    continue;
                case kArgumentString: {
                    const u32 length = left >= 4 ? LoadU32(value) : 0;
                    if (length == 0 || length > left - 4) break;
                    sink.Text(reinterpret_cast<const char*>(value + 4), length - 1);
                    at += 1 + 4 + length;
                    // Making the string may have run the collector, whose finalisers may have moved the queue.
                    bytes = oOwner.GetDeliveredArguments();
                    continue;
                }
                default:
                    if (ReadAt(at, sink)) {
                        bytes = oOwner.GetDeliveredArguments();
                        continue;
                    }
                    break;
            }
            sink.Nil();
        }
    }

    bool CopyTo(AIVariable* out) const override {
        u32 at = 0;
        for (u8 i = 0; i < iCount; ++i) {
            VariableSink sink = {&out[i]};
            if (!ReadAt(at, sink)) return false;
        }
        return true;
    }

private:
    // Hands the argument at offset `at` to the sink and moves `at` past it; false when it does not read.
    template <typename Sink>
    bool ReadAt(u32& at, Sink& sink) const {
        const u8* bytes = oOwner.GetDeliveredArguments();
        if (!bytes) return false;
        const u8* cursor = bytes + at;
        if (!ReadArgument(cursor, bytes + oOwner.iDeliveredSize, sink)) return false;
        at = static_cast<u32>(cursor - bytes);
        return true;
    }

    const MessageManager& oOwner;
};

MessageManager::MessageManager()
    : bTextAfterName(false), iDeliveredStart(0), iDeliveredSize(0), eDeliveredArguments(kNoDelivery),
      acHandlerName(), iArgumentCount(0),
      bFlushing(false), pFlushCallback(nullptr), pFlushCallbackUser(nullptr) {
    oImmediateQueue.Reserve(kImmediateReserve);
    oPendingQueue.Reserve(kPendingReserve);
    oArguments.Reserve(kArgumentsReserve);
}

MessageManager::~MessageManager() {}

// ---------------------------------------------------------------------------
// Building messages

bool MessageManager::CanPushArgument() const {
    if (iArgumentCount < kMaxArgumentCount) return true;
    Log::Warning(kLogCategoryScripting, "Too many message arguments (max 255)");
    return false;
}

void MessageManager::PushMessageArgument(const char* value) {
    const char* text = value ? value : "";
    PushMessageArgument(text, std::strlen(text));
}

void MessageManager::PushMessageArgument(const char* value, size_t length) {
    const char* text = value ? value : "";
    if (!value) length = 0;
    // Texts from scripts come with their length, but one with an inner NUL has always ended there. A short one is
    // copied as it is scanned, in room for all of it, and the room it did not use is given back.
    const bool isShort = length <= kShortTextLength;
    const size_t room = isShort ? length : TextLength(text, length);
    // A text longer than a record can carry is pushed all the same: the send refuses the message whole.
    u8* bytes = room < 0xFFFFFFFFu - 5 ? AppendArgument(kArgumentString, static_cast<u32>(4 + room + 1)) : nullptr;
    if (!bytes) {
        if (iArgumentCount < kMaxArgumentCount) {
            Log::Error(kLogCategoryScripting, "Not enough memory for an AI message argument");
        }
        return;
    }
    // The first argument names the handler, state or variable: what comes after it is what a handler receives.
    if (iArgumentCount > 1) bTextAfterName = true;
    u8* characters = bytes + 4;
    size_t size = room;
    if (isShort) {
        size = 0;
        while (size < length && text[size]) {
            characters[size] = static_cast<u8>(text[size]);
            ++size;
        }
        oArguments.SetDataSize(oArguments.GetSize() - static_cast<u32>(room - size));
    } else {
        std::memcpy(characters, text, size);
    }
    characters[size] = 0;
    StoreU32(bytes, static_cast<u32>(size + 1));
}

void MessageManager::PushMessageArgument(const Object* value) {
    u8* bytes = AppendArgument(kArgumentObject, 8);
    if (!bytes) return;
    StoreU32(bytes, value && value->pScene ? value->pScene->iID : 0);
    StoreU32(bytes + 4, value ? value->GetID() : 0);
}

u8* MessageManager::AppendArgumentSlowly(u8 tag, u32 valueSize) {
    if (!CanPushArgument()) return nullptr;
    const u32 start = oArguments.GetSize();
    if (!MakeRoom(oArguments, 1 + valueSize)) return nullptr;
    oArguments.SetDataSize(start + 1 + valueSize);
    u8* bytes = oArguments.GetData() + start;
    bytes[0] = tag;
    ++iArgumentCount;
    return bytes + 1;
}

void MessageManager::ClearArguments() {
    oArguments.SetDataSize(0);
    iArgumentCount = 0;
    bTextAfterName = false;
}

void MessageManager::GetTargetWords(const void* target, AIMessageType type, u32& first, u32& second) {
    second = 0;
    if (IsObjectType(type)) {
        const Object* object = static_cast<const Object*>(target);
        first = object && object->pScene ? object->pScene->iID : 0;
        second = object ? object->GetID() : 0;
    } else if (type & 0x10) {
        const GamePlayer* player = static_cast<const GamePlayer*>(target);
        first = player ? player->GetID() : kNoUser;
    } else if (type == kMessageScenePlayersEvent) {
        const Scene* scene = static_cast<const Scene*>(target);
        first = scene ? scene->iID : 0;
    } else {
        // Other types carry a number in place of a target; delivery skips them.
        first = static_cast<u32>(reinterpret_cast<uintptr_t>(target));
    }
}

bool MessageManager::WriteRecord(CommandBuffer& out, u32 first, u32 second, const char* model,
                                 AIMessageType type) const {
    const char* name = model ? model : "";
    const u64 nameLength = std::strlen(name);
    const u64 length = TargetSize(type) + nameLength + kRecordOverhead + oArguments.GetSize();
    // The length field has 16 bits: a longer record would be read back as another one.
    if (length > kMaxRecordLength) {
        Log::ErrorF(kLogCategoryScripting, "AI message to model '%s' refused: %llu bytes exceed the limit of %u",
                    name, static_cast<unsigned long long>(length), kMaxRecordLength);
        return false;
    }
    const u32 start = out.GetSize();
    if (!MakeRoom(out, static_cast<u32>(kLengthFieldSize + length))) return false;
    out.SetDataSize(start + kLengthFieldSize + static_cast<u32>(length));

    // Written in place: the room is there, and going through the buffer's appends costs more than the copies.
    u8* head = out.GetData() + start;
    u32 at = 0;
    head[at++] = static_cast<u8>(length);
    head[at++] = static_cast<u8>(length >> 8);
    head[at++] = type;
    StoreU32(head + at, first);
    at += 4;
    if (IsObjectType(type)) {
        StoreU32(head + at, second);
        at += 4;
    }
    StoreU32(head + at, static_cast<u32>(nameLength + 1));
    at += 4;
    std::memcpy(head + at, name, nameLength + 1);
    at += static_cast<u32>(nameLength + 1);
    head[at++] = iArgumentCount;
    if (oArguments.GetSize()) std::memcpy(head + at, oArguments.GetData(), oArguments.GetSize());
    return true;
}

bool MessageManager::SendAIMessage(const void* target, const char* model, AIMessageType type) {
    u32 first, second;
    GetTargetWords(target, type, first, second);
    return QueueRecord(first, second, model, type);
}

bool MessageManager::SendAIMessageToUser(u32 userID, const char* model, AIMessageType type) {
    if (!(type & 0x10)) {
        Log::ErrorF(kLogCategoryScripting, "AI message of type %u to user %u refused: the type addresses no user",
                    unsigned(type), userID);
        ClearArguments();
        return false;
    }
    return QueueRecord(userID, 0, model, type);
}

bool MessageManager::QueueRecord(u32 first, u32 second, const char* model, AIMessageType type) {
    const u32 start = oImmediateQueue.GetSize();
    const bool written = WriteRecord(oImmediateQueue, first, second, model, type);
    // Without room for the note the record is only checked at delivery, as a received one is.
    if (written) aWrittenRecords.Add(WrittenRecord{start, bTextAfterName});
    ClearArguments();
    return written;
}

bool MessageManager::PostAIMessage(const void* target, const char* model, AIMessageType type, float delay) {
    // A delay that is not a number would never expire; minus infinity marks served records.
    if (delay != delay || delay == kServedDelay) delay = 0.0f;
    oRecordScratch.SetDataSize(0);
    u32 first, second;
    GetTargetWords(target, type, first, second);
    u8 delayBytes[kDelayFieldSize];
    StoreF32(delayBytes, delay);
    const bool written = MakeRoom(oRecordScratch, kDelayFieldSize) &&
                         oRecordScratch.AddData(kDelayFieldSize, delayBytes) &&
                         WriteRecord(oRecordScratch, first, second, model, type);
    ClearArguments();
    if (!written) return false;

    // Kept in posting order: ageing picks out the records whose time has come and orders them, which keeps a post
    // from moving the queue behind it.
    if (!MakeRoom(oPendingQueue, oRecordScratch.GetSize())) {
        Log::Warning(kLogCategoryScripting, "Not enough memory to post an AI message: dropped");
        return false;
    }
    return oPendingQueue.AddData(oRecordScratch.GetSize(), oRecordScratch.GetData());
}

bool MessageManager::SendAIMessageBuffer(AIMessageType, const CommandBuffer* records) {
    if (!records) return false;
    // Only whole records join the queue: one cut short would swallow the records queued behind it.
    const u8* data = records->GetData();
    const u32 size = records->GetSize();
    u32 whole = 0;
    while (whole < size) {
        const u32 end = RecordEnd(data, whole, size);
        if (!end) break;
        whole = end;
    }
    if (whole < size) {
        Log::ErrorF(kLogCategoryScripting, "AI message buffer: %u bytes at offset %u do not form a whole record",
                    size - whole, whole);
    }
    if (whole == 0) return true;
    return MakeRoom(oImmediateQueue, whole) && oImmediateQueue.AddData(whole, data);
}

void MessageManager::SetAIMessageFlushCallback(FlushCallback callback, void* user) {
    pFlushCallback = callback;
    pFlushCallbackUser = user;
}

// ---------------------------------------------------------------------------
// Ageing and delivery

bool MessageManager::UpdateAIPendingMessages(float elapsed) {
    u8* data = oPendingQueue.GetData();
    const u32 size = oPendingQueue.GetSize();
    aExpired.RemoveAll(false);
    u32 at = 0;
    while (size - at >= kDelayFieldSize + kLengthFieldSize) {
        const u32 end = RecordEnd(data, at + kDelayFieldSize, size);
        if (!end) break;
        const float delay = LoadF32(data + at) - elapsed;
        StoreF32(data + at, delay);
        if (delay < 0.0f && aExpired.Add(ExpiredRecord{delay, at, end}) == Array<ExpiredRecord, 15>::kInvalidIndex) break;
        at = end;
    }
    if (aExpired.GetCount() == 0) return true;

    // Earliest deadline first; records due at the same time keep their posting order.
    ExpiredRecord* expired = &aExpired[0];
    const u32 count = aExpired.GetCount();
    std::stable_sort(expired, expired + count,
                     [](const ExpiredRecord& a, const ExpiredRecord& b) { return a.fDelay < b.fDelay; });
    u32 moved = 0;
    for (; moved < count; ++moved) {
        const u32 start = expired[moved].iStart + kDelayFieldSize;
        const u32 recordSize = expired[moved].iEnd - start;
        if (!MakeRoom(oImmediateQueue, recordSize)) break;
        oImmediateQueue.AddData(recordSize, data + start);
        // Marked as served so that the compaction below drops it.
        StoreF32(data + expired[moved].iStart, kServedDelay);
    }

    // Close the gaps the served records leave, keeping the others in posting order.
    u32 kept = 0;
    at = 0;
    while (size - at >= kDelayFieldSize + kLengthFieldSize) {
        const u32 end = RecordEnd(data, at + kDelayFieldSize, size);
        if (!end) break;
        if (!(LoadF32(data + at) == kServedDelay)) {
            if (kept != at) std::memmove(data + kept, data + at, end - at);
            kept += end - at;
        }
        at = end;
    }
    oPendingQueue.SetDataSize(kept);
    return true;
}

bool MessageManager::FlushAIMessages() {
    // A handler that flushes again would deliver records the outer flush is in the middle of.
    if (bFlushing) return true;
    bFlushing = true;
    CommandBuffer& queue = oImmediateQueue;
    queue.SetReadCursor(0);
    const u32 entrySize = queue.GetSize();
    u32 newMessages = 0;
    bool limited = false;
    u32 nextWritten = 0;

    while (queue.GetReadCursor() < queue.GetSize()) {
        const u32 start = queue.GetReadCursor();
        if (start > entrySize && ++newMessages >= kMaxNewMessagesPerFlush) {
            limited = true;
            break;
        }
        if (pFlushCallback) {
            if (pFlushCallback(&queue, pFlushCallbackUser)) {
                // A callback that took the record without moving on would hold the flush forever.
                if (queue.GetReadCursor() <= start) {
                    const u32 end = RecordEnd(queue.GetData(), start, queue.GetSize());
                    queue.SetReadCursor(end ? end : queue.GetSize());
                }
                continue;
            }
        }
        // A callback may only move on: going back would deliver records twice.
        const u32 at = queue.GetReadCursor() < start ? start : queue.GetReadCursor();
        if (at >= queue.GetSize()) break;
        const u32 end = RecordEnd(queue.GetData(), at, queue.GetSize());
        if (!end) {
            Log::Error(kLogCategoryScripting, "AI message queue ends with a truncated record: dropped");
            queue.SetReadCursor(queue.GetSize());
            break;
        }
        // Past the record before its handler runs: what the handler sends, posts or destroys concerns only the
        // records after it.
        queue.SetReadCursor(end);
        DeliverRecord(at, end, FindWrittenRecord(at, nextWritten));
    }

    if (limited) {
        DropWrittenRecords(queue.GetReadCursor());
        queue.RemoveLeft(queue.GetReadCursor());
        Log::Warning(kLogCategoryScripting, "New messages limit per frame reached, delaying some messages to next frame");
    } else {
        queue.SetDataSize(0);
        aWrittenRecords.RemoveAll(false);
    }
    queue.SetReadCursor(0);
    bFlushing = false;
    return true;
}

const MessageManager::WrittenRecord* MessageManager::FindWrittenRecord(u32 start, u32& next) const {
    const u32 count = aWrittenRecords.GetCount();
    while (next < count && aWrittenRecords[next].iStart < start) ++next;
    return next < count && aWrittenRecords[next].iStart == start ? &aWrittenRecords[next] : nullptr;
}

void MessageManager::DropWrittenRecords(u32 offset) {
    u32 next = 0;
    FindWrittenRecord(offset, next);
    aWrittenRecords.RemoveAt(0, next);
    for (u32 i = 0; i < aWrittenRecords.GetCount(); ++i) aWrittenRecords[i].iStart -= offset;
}

void MessageManager::DeliverRecord(u32 start, u32 end, const WrittenRecord* written) {
    const u8* cursor = oImmediateQueue.GetData() + start + kLengthFieldSize;
    const u8* limit = oImmediateQueue.GetData() + end;
    if (cursor == limit) return;
    const u8 type = *cursor++;
    AIInstance* instance = FindTarget(type, cursor, limit);
    if (!instance || cursor == limit) return;
    const u8 count = *cursor++;

    switch (type) {
        case kMessageObjectEvent:
        case kMessagePlayerEvent:
        case kMessageScenePlayersEvent: {
            if (count == 0 || !ReadHandlerName(cursor, limit)) return;
            const u8* first = cursor;
            bool hasText = false;
            if (written) {
                // Written here from pushed arguments, which end the record: the push already made them sound.
                hasText = written->bHasText;
                cursor = limit;
            } else if (!CheckArguments(count - 1, cursor, limit, hasText)) {
                return;
            }
            // Read from the queue where they lie: only a reset of the queue during the call takes them away, and
            // the reset keeps them first, in room taken now so that keeping them cannot fail then.
            const u32 size = static_cast<u32>(cursor - first);
            oDeliveredArguments.SetDataSize(0);
            if (!MakeRoom(oDeliveredArguments, size)) {
                Log::Warning(kLogCategoryScripting, "Not enough memory to deliver an AI message: dropped");
                return;
            }
            iDeliveredStart = static_cast<u32>(first - oImmediateQueue.GetData());
            iDeliveredSize = size;
            eDeliveredArguments = kDeliveredFromQueue;
            RecordArguments arguments(static_cast<u8>(count - 1), hasText, *this);
            instance->CallHandler(acHandlerName, arguments);
            eDeliveredArguments = kNoDelivery;
            return;
        }
        case kMessageObjectState:
        case kMessagePlayerState:
            if (count == 0 || !ReadHandlerName(cursor, limit)) return;
            instance->CallState(acHandlerName, 0, nullptr);
            return;
        case kMessageObjectVariable:
        case kMessagePlayerVariable: {
            if (count < 2 || !ReadHandlerName(cursor, limit)) return;
            AIVariable& value = oDecodedValue;
            if (!DecodeArgument(cursor, limit, value)) return;
            u32 index;
            if (!instance->GetModel()->aVariables.SearchIndex(String(acHandlerName), index)) return;
            AIVariable* variable = instance->GetVariableAt(index);
            if (variable) *variable = value;
            return;
        }
        default:
            return;
    }
}

AIInstance* MessageManager::FindTarget(u8 type, const u8*& cursor, const u8* end) const {
    const bool object = IsObjectType(type);
    if (!object && !(type & 0x10) && type != kMessageScenePlayersEvent) return nullptr;
    const u32 targetSize = TargetSize(type);
    if (static_cast<u64>(end - cursor) < targetSize + 4) return nullptr;
    const u32 first = LoadU32(cursor);
    const u32 second = object ? LoadU32(cursor + 4) : 0;
    cursor += targetSize;
    const u32 nameSize = LoadU32(cursor);
    cursor += 4;
    if (nameSize == 0 || nameSize > static_cast<u64>(end - cursor) || cursor[nameSize - 1] != 0) return nullptr;
    const char* model = reinterpret_cast<const char*>(cursor);
    const u32 modelLength = static_cast<u32>(std::strlen(model));
    cursor += nameSize;

    Game* game = CurrentGame();
    if (!game) return nullptr;
    if (object) {
        if (second == 0) return nullptr;
        Object* target = game->GetObject(second, first);
        if (!target || !(target->iStateFlags & Object::kStateActive) ||
            !(target->iStatusFlags & Object::kControllerAI)) {
            return nullptr;
        }
        return FindInstance(target->GetAIController(), model, modelLength);
    }
    u32 userID = first;
    if (type == kMessageScenePlayersEvent) {
        // Only the local user hears an event sent to a scene's users, and only while in that scene.
        const Game::SceneRef* ref = game->oReferencedScenes.Get(first);
        if (!ref || !ref->pScene || !ref->pScene->HasPlayer(game->iCurrentPlayerID)) return nullptr;
        userID = game->iCurrentPlayerID;
    }
    GamePlayer* const* player = game->oPlayers.Get(userID);
    if (!player || !*player) return nullptr;
    return FindInstance((*player)->GetAIController(), model, modelLength);
}

AIInstance* MessageManager::FindInstance(const AIController* controller, const char* model, u32 length) {
    if (!controller) return nullptr;
    for (u32 i = 0; i < controller->GetAIInstanceCount(); ++i) {
        AIInstance* instance = controller->GetAIInstanceAt(i);
        if (instance->GetModel()->HasLuaName(model, length)) return instance->IsActive() ? instance : nullptr;
    }
    return nullptr;
}

AIInstance* MessageManager::GetObjectAIInstance(u32 sceneID, u32 objectID, const String& model) const {
    Game* game = CurrentGame();
    if (objectID == 0 || !game) return nullptr;
    Object* object = game->GetObject(objectID, sceneID);
    if (!object || !(object->iStateFlags & Object::kStateActive) ||
        !(object->iStatusFlags & Object::kControllerAI)) {
        return nullptr;
    }
    return FindInstance(object->GetAIController(), model.GetSize() ? model.GetBuffer() : "", model.GetLength());
}

AIInstance* MessageManager::GetPlayerAIInstance(u32 userID, const String& model) const {
    Game* game = CurrentGame();
    if (!game) return nullptr;
    GamePlayer* const* player = game->oPlayers.Get(userID);
    if (!player || !*player) return nullptr;
    return FindInstance((*player)->GetAIController(), model.GetSize() ? model.GetBuffer() : "", model.GetLength());
}

bool MessageManager::ReadHandlerName(const u8*& cursor, const u8* end) {
    if (end - cursor < 1 + 4) return false;
    const u32 size = LoadU32(cursor + 1);
    const u8* text = cursor + 1 + 4;
    if (size == 0 || size > kMaxHandlerNameLength + 1 || size > static_cast<u64>(end - text) || text[size - 1] != 0) {
        return false;
    }
    std::memcpy(acHandlerName, text, size);
    cursor = text + size;
    return true;
}

bool MessageManager::DecodeArgument(const u8*& cursor, const u8* end, AIVariable& out) {
    VariableSink sink = {&out};
    return ReadArgument(cursor, end, sink);
}

bool MessageManager::CheckArguments(u32 count, const u8*& cursor, const u8* end, bool& hasText) {
    const u8* at = cursor;
    for (u32 i = 0; i < count; ++i) {
        if (at == end) return false;
        const u8 tag = *at++;
        const u64 left = static_cast<u64>(end - at);
        u64 size;
        if (tag == kArgumentString) {
            if (left < 4) return false;
            const u32 length = LoadU32(at);
            // Its length counts its terminator, which must be there.
            if (length == 0 || length > left - 4 || at[4 + length - 1] != 0) return false;
            size = 4 + static_cast<u64>(length);
            hasText = true;
        } else {
            size = FixedValueSize(tag);
            if (size == 0 || size > left) return false;
        }
        at += size;
    }
    cursor = at;
    return true;
}

const u8* MessageManager::GetDeliveredArguments() const {
    switch (eDeliveredArguments) {
        case kDeliveredFromQueue:
            // Appends only move the queue; it never loses bytes before the cursor during a delivery but by a reset.
            return static_cast<u64>(iDeliveredStart) + iDeliveredSize <= oImmediateQueue.GetSize()
                       ? oImmediateQueue.GetData() + iDeliveredStart
                       : nullptr;
        case kDeliveredKept:
            return oDeliveredArguments.GetData();
        default:
            return nullptr;
    }
}

void MessageManager::KeepDeliveredArguments() {
    if (eDeliveredArguments != kDeliveredFromQueue) return;
    const u8* bytes = GetDeliveredArguments();
    // The room was taken when the delivery began.
    oDeliveredArguments.SetDataSize(0);
    if (bytes && iDeliveredSize) oDeliveredArguments.AddData(iDeliveredSize, bytes);
    eDeliveredArguments = bytes ? kDeliveredKept : kNoDelivery;
}

// ---------------------------------------------------------------------------
// Forgetting objects

void MessageManager::InvalidateObjectReferences(const Object* object) {
    if (!object) return;
    InvalidateObjectReferences(object, &oImmediateQueue, false);
    InvalidateObjectReferences(object, &oPendingQueue, true);
}

void MessageManager::InvalidateObjectReferences(const Object* object, CommandBuffer* queue, bool pending) {
    if (!object || !queue) return;
    // Messages carry 0 for an object in no scene, so that is what an object in no scene matches.
    const u32 sceneID = object->pScene ? object->pScene->iID : 0;
    const u32 objectID = object->GetID();
    u8* data = queue->GetData();
    const u32 size = queue->GetSize();
    u32 at = queue->GetReadCursor();
    while (at < size) {
        if (pending) {
            if (size - at < kDelayFieldSize) break;
            at += kDelayFieldSize;
        }
        const u32 end = RecordEnd(data, at, size);
        if (!end) break;
        u8* cursor = data + at + kLengthFieldSize;
        u8* limit = data + end;
        at = end;
        if (cursor == limit) continue;
        const u8 type = *cursor++;
        const u32 targetSize = TargetSize(type);
        if (static_cast<u64>(limit - cursor) < targetSize + 4) continue;
        if (IsObjectType(type) && LoadU32(cursor) == sceneID && LoadU32(cursor + 4) == objectID) {
            StoreU32(cursor, 0);
            StoreU32(cursor + 4, 0);
        }
        cursor += targetSize;
        const u32 nameSize = LoadU32(cursor);
        cursor += 4;
        if (nameSize >= static_cast<u64>(limit - cursor)) continue;
        cursor += nameSize;
        const u8 count = *cursor++;
        for (u32 i = 0; i < count && cursor < limit; ++i) {
            const u8 tag = *cursor;
            const u64 valueSize = ArgumentValueSize(tag, cursor + 1, limit);
            if (valueSize == 0 || valueSize > static_cast<u64>(limit - cursor - 1)) break;
            if (tag == kArgumentObject && LoadU32(cursor + 1) == sceneID && LoadU32(cursor + 5) == objectID) {
                StoreU32(cursor + 1, 0);
                StoreU32(cursor + 5, 0);
            }
            cursor += 1 + valueSize;
        }
    }
}

void MessageManager::Reset() {
    // A handler being started or called may reset the game before the event's arguments are on its stack.
    KeepDeliveredArguments();
    oImmediateQueue.SetDataSize(0);
    aWrittenRecords.RemoveAll(false);
    oImmediateQueue.SetReadCursor(0);
    oPendingQueue.SetDataSize(0);
    ClearArguments();
}

}  // namespace EngineCore
}  // namespace Veltane
