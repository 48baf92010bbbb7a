#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

#include <cstddef>
#include <cstring>

namespace Veltane {
namespace EngineCore {

class AIController;
class AIInstance;
class Object;

// The AI message queue of one game. Messages are serialised when they are
// sent and delivered once per frame by the flush, so that no handler runs
// inside another's call; delayed messages wait in a second queue until their
// time has come. Records may cross the network, so they hold no address:
// numbers are little-endian and an object is named by its scene ID and object
// ID, looked up again at delivery. Main thread only.
//
// Record: u16 length of what follows, u8 type, the target (scene ID and object
// ID for object types, else one u32), u32 model name length counting its NUL,
// the name, u8 argument count, then the arguments, each a tag and its value.
class MessageManager {
public:
    // What a record asks for and of whom: values below 16 address objects, values with 0x10 set address users.
    enum AIMessageType : u8 {
        kMessageObjectEvent = 1,
        kMessageObjectState = 2,
        kMessageObjectVariable = 4,
        kMessagePlayerEvent = 17,
        kMessagePlayerState = 18,
        kMessagePlayerVariable = 20,
        kMessageScenePlayersEvent = 34,
    };
    // Tags of the arguments.
    enum ArgumentTag : u8 {
        kArgumentBoolean = 1,
        kArgumentS8 = 2,
        kArgumentU8 = 3,
        kArgumentS16 = 4,
        kArgumentU16 = 5,
        kArgumentS32 = 6,
        kArgumentU32 = 7,
        kArgumentFloat = 8,
        kArgumentString = 9,
        kArgumentObject = 10,  // scene ID then object ID; both 0 for none
    };

    // Arguments of one message, the handler, state or variable name counting as one.
    static constexpr u32 kMaxArgumentCount = 255;
    // Characters of a handler, state or variable name.
    static constexpr u32 kMaxHandlerNameLength = 254;
    // Bytes of a record after its length field.
    static constexpr u32 kMaxRecordLength = 0xFFFF;
    // Records queued during one flush that the flush still delivers; the rest wait for the next frame.
    static constexpr u32 kMaxNewMessagesPerFlush = 64;

    // Called by the flush with the queue's cursor at a record. Returns true once it has taken the record (for
    // distant users) and moved the cursor past it; false to have it delivered here. It reads records and moves the
    // cursor, and leaves the records as they are.
    typedef bool (*FlushCallback)(CommandBuffer* queue, void* user);

    // Empty queues, nil arguments, no flush callback.
    MessageManager();
    // Frees the queues.
    ~MessageManager();

    // Pushes a boolean argument for the message being built.
    void PushMessageArgument(bool value) {
        u8* bytes = AppendArgument(kArgumentBoolean, 1);
        if (bytes) bytes[0] = static_cast<u8>(value ? 1 : 0);
    }
    // Pushes a number argument.
    void PushMessageArgument(float value) {
        u8* bytes = AppendArgument(kArgumentFloat, 4);
        if (bytes) StoreFloat(bytes, value);
    }
    // Pushes a string argument (a null text as the empty string).
    void PushMessageArgument(const char* value);
    // Pushes the first `length` characters of a text as a string argument, up to the first NUL among them as a
    // text without a length would end there; a null text is the empty string.
    void PushMessageArgument(const char* value, size_t length);
    // Pushes an object argument by its scene ID and ID (null: an object for none).
    void PushMessageArgument(const Object* value);

    // Queues a message built from the pushed arguments for this frame's flush: the target is an Object for object
    // types, a GamePlayer for user types, a Scene for kMessageScenePlayersEvent. False, with a logged error, when
    // the record would be too long. The pushed arguments are consumed either way.
    bool SendAIMessage(const void* target, const char* model, AIMessageType type);
    // As SendAIMessage for a user type, the target given by its user-ID word: a user that need not exist here, as
    // the users of other machines. False, with a logged error, for a type that addresses no user.
    bool SendAIMessageToUser(u32 userID, const char* model, AIMessageType type);
    // As SendAIMessage, delivered in the first frame that ends `delay` seconds or more from now.
    bool PostAIMessage(const void* target, const char* model, AIMessageType type, float delay);
    // Appends records serialised elsewhere (received from the network); records cut short at the end of the buffer
    // are refused with a logged error. False for a null buffer.
    bool SendAIMessageBuffer(AIMessageType type, const CommandBuffer* records);
    // Installs (or, with null, removes) the callback that may take records before they are delivered.
    void SetAIMessageFlushCallback(FlushCallback callback, void* user);

    // Ages the delayed messages by `elapsed` seconds and queues those whose time has come, earliest first.
    bool UpdateAIPendingMessages(float elapsed);
    // Delivers the queued messages; messages sent meanwhile are delivered too, up to kMaxNewMessagesPerFlush.
    bool FlushAIMessages();

    // Returns the active instance of the named model on an active object with AI of the current game, or null.
    AIInstance* GetObjectAIInstance(u32 sceneID, u32 objectID, const String& model) const;
    // Returns the active instance of the named model of a user of the current game, or null.
    AIInstance* GetPlayerAIInstance(u32 userID, const String& model) const;

    // Makes the queued messages forget an object being destroyed: messages to it find no target and arguments
    // naming it name none. Nothing for null.
    void InvalidateObjectReferences(const Object* object);
    // Does the work for one queue, from its cursor on; `pending` says whether each record follows a delay.
    void InvalidateObjectReferences(const Object* object, CommandBuffer* queue, bool pending);

    // Throws away the queued messages and the pushed arguments.
    void Reset();

    // Returns the queue of messages for the next flush.
    const CommandBuffer& GetImmediateQueue() const { return oImmediateQueue; }
    // Returns the delayed messages in posting order, each behind the time it has left.
    const CommandBuffer& GetPendingQueue() const { return oPendingQueue; }
    // Returns the number of arguments pushed for the message being built.
    u32 GetArgumentCount() const { return iArgumentCount; }

private:
    MessageManager(const MessageManager&) = delete;
    MessageManager& operator=(const MessageManager&) = delete;

    // Returns in `first` and `second` the words that name a target in a record of the type: scene ID and object ID
    // for object types, else one word (second 0).
    static void GetTargetWords(const void* target, AIMessageType type, u32& first, u32& second);
    // Appends one record of the pushed arguments to `out`, its target given by its words; false when it would be
    // too long.
    bool WriteRecord(CommandBuffer& out, u32 first, u32 second, const char* model, AIMessageType type) const;
    // Queues one record of the pushed arguments for the next flush, noting it for delivery.
    bool QueueRecord(u32 first, u32 second, const char* model, AIMessageType type);
    // Appends an argument's tag and room for its value of `valueSize` bytes, counting it; returns the value's
    // bytes, or null (nothing appended) past the argument limit or without memory. A script's event packs up to 255
    // arguments, so the common case, room left and under the limit, is written here without a call.
    u8* AppendArgument(u8 tag, u32 valueSize) {
        const u32 size = oArguments.GetSize();
        if (iArgumentCount >= kMaxArgumentCount || valueSize >= oArguments.GetCapacity() - size) {
            return AppendArgumentSlowly(tag, valueSize);
        }
        oArguments.SetDataSize(size + 1 + valueSize);
        u8* bytes = oArguments.GetData() + size;
        bytes[0] = tag;
        ++iArgumentCount;
        return bytes + 1;
    }
    // AppendArgument when the limit is reached (warned) or the buffer must grow.
    u8* AppendArgumentSlowly(u8 tag, u32 valueSize);
    // Stores a number as its 32-bit pattern, low byte first.
    static void StoreFloat(u8* bytes, float value) {
        u32 bits;
        std::memcpy(&bits, &value, sizeof(bits));
        for (u32 i = 0; i < 4; ++i) bytes[i] = static_cast<u8>(bits >> (8 * i));
    }
    // Forgets the pushed arguments.
    void ClearArguments();
    // Returns whether another argument may be pushed, warning when not.
    bool CanPushArgument() const;
    // What SendAIMessage knew of a record it wrote into the immediate queue: delivery then need not walk its
    // arguments to check them, nor to learn whether one is a string.
    struct WrittenRecord {
        u32 iStart;  // offset in the immediate queue
        bool bHasText;  // an argument after the first is a string
    };
    // Returns the note of the record at `start` when SendAIMessage wrote it, else null. `next` is where to look
    // among the notes, which are in queue order; the search moves it on. The note is good until a message is sent.
    const WrittenRecord* FindWrittenRecord(u32 start, u32& next) const;
    // Forgets the notes of records before `offset`, which the queue drops, and moves the others down with it.
    void DropWrittenRecords(u32 offset);
    // Delivers the record that starts at `start` and ends at `end` (both inside the queue); `written` is its note
    // when SendAIMessage wrote it.
    void DeliverRecord(u32 start, u32 end, const WrittenRecord* written);
    // Finds the instance a record is for; null when it has none.
    AIInstance* FindTarget(u8 type, const u8*& cursor, const u8* end) const;
    // Returns the active instance of the named model in a controller, or null.
    static AIInstance* FindInstance(const AIController* controller, const char* model, u32 length);
    // Decodes one argument into `out`; false for an unknown tag or one that runs past `end`.
    static bool DecodeArgument(const u8*& cursor, const u8* end, AIVariable& out);
    // Checks `count` arguments from `cursor` on, moving the cursor past them; false when one is malformed. Sets
    // `hasText` when one is a string.
    static bool CheckArguments(u32 count, const u8*& cursor, const u8* end, bool& hasText);
    // Returns the arguments of the event being delivered, wherever they are now; null when there are none.
    const u8* GetDeliveredArguments() const;
    // Copies the arguments of the event being delivered out of the queue, before a reset takes them away.
    void KeepDeliveredArguments();
    // The delivered arguments as a handler call takes them.
    class RecordArguments;
    // Copies a string argument (whatever its tag) into the handler name; false when it is malformed or too long.
    bool ReadHandlerName(const u8*& cursor, const u8* end);

    CommandBuffer oImmediateQueue;
    CommandBuffer oPendingQueue;
    CommandBuffer oArguments;
    // A delayed record whose time has come, found by ageing.
    struct ExpiredRecord {
        float fDelay;
        u32 iStart;  // of its delay field
        u32 iEnd;
    };

    Array<WrittenRecord, 15> aWrittenRecords;  // in queue order; received and delayed records have none
    bool bTextAfterName;  // a string was pushed after the first argument of the message being built
    CommandBuffer oRecordScratch;  // a delayed record is built here before it is queued
    Array<ExpiredRecord, 15> aExpired;  // reused by every ageing
    // Where the arguments of the event being delivered are. A handler's start-up (onInit, the model's scripts) or
    // a finaliser may queue messages before or while they are pushed, which moves the queue but keeps their offset;
    // only a reset takes them away, and it copies them into oDeliveredArguments first.
    enum DeliveredArguments : u8 { kNoDelivery, kDeliveredFromQueue, kDeliveredKept };
    CommandBuffer oDeliveredArguments;
    u32 iDeliveredStart;  // offset in the immediate queue
    u32 iDeliveredSize;
    DeliveredArguments eDeliveredArguments;
    AIVariable oDecodedValue;  // a variable message's value
    char acHandlerName[kMaxHandlerNameLength + 1];
    u8 iArgumentCount;
    bool bFlushing;
    FlushCallback pFlushCallback;
    void* pFlushCallbackUser;
};

}  // namespace EngineCore
}  // namespace Veltane
