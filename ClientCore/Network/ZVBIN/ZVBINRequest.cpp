#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"

#include <cstring>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::CommandBuffer;
using EngineCore::Log;
using EngineCore::u64;
using EngineCore::u8;

namespace {

const int kLogCategoryNetwork = 116;
const u32 kHeaderSize = MessageBuilder::kFrameHeaderSize;
// A message frame's record: u16 size S, u8 kind, u32 target, and at least the rest of a record; the record fills
// the payload exactly (L = S + 2).
const u32 kRecordSizeFieldSize = 2;
const u32 kMinRecordSize = 5;
const u32 kRecordKindAt = 2;
const u32 kRecordTargetAt = 3;

}  // namespace

bool ZVBINRequest::SendSystemMessage(u32 command) { return SendSystemMessage(command, iUserID); }

bool ZVBINRequest::SendSystemMessage(u32 command, u32 user) {
    aSentSystemMessages.Add(command);
    aSentSystemUsers.Add(user);
    return true;
}

bool ZVBINRequest::SendStream(u32 size, const void* data) {
    oOutgoingLock.Lock();
    oOutgoingStreams.AddData(size, data);
    oOutgoingLock.Unlock();
    return true;
}

void ZVBINRequest::QueueMessage(const u8* frame, u32 size) {
    oOutgoingLock.Lock();
    oOutgoingMessages.AddData(size, frame);
    oOutgoingLock.Unlock();
}

u32 ZVBINRequest::SplitWorkingBuffer(Buffer* received, CommandBuffer* ai, CommandBuffer* system, Buffer* stream) {
    if (!received || bClosed) return 0;
    u8* bytes = received->GetData();
    const u64 size = received->GetSize();
    GameManager* games = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    ZVBINConnectionManager* peers = pNetworkManager ? pNetworkManager->GetZVBINConnectionManager() : nullptr;
    const u32 ownUser = games ? games->GetLocalUserID() : 0;
    const bool hosting = peers && peers->IsHosting();

    u64 consumed = 0;
    for (u64 at = MessageBuilder::FindFrame(bytes, size, 0); at < size; at = MessageBuilder::FindFrame(bytes, size, consumed)) {
        const u32 length = MessageBuilder::ReadFrameWord(bytes + at + 5);
        // Lengths are checked before any sum: a stated length near 4 GiB must not wrap the frame's end.
        if (length > MessageBuilder::kMaxFramePayloadSize) {
            Log::ErrorF(kLogCategoryNetwork, "Peer frame refused : a payload of %u bytes is beyond %u; connection closed.",
                        length, MessageBuilder::kMaxFramePayloadSize);
            Close();
            return u32(size);
        }
        if (at + kHeaderSize + length > size) break;  // the rest of the frame has not arrived
        if (!RouteFrame(bytes + at, length, ownUser, hosting, ai, system, stream)) {
            Close();
            return u32(size);
        }
        consumed = at + kHeaderSize + length;
    }
    return u32(consumed);
}

bool ZVBINRequest::AcceptSender(u32 sender, bool hosting) {
    if (!hosting) return true;
    // A connection's first frame says whose it is (a reconnecting user claims its id again); later frames must
    // speak for the same user, or one client could remove or speak as another.
    if (iUserID == 0) iUserID = sender;
    if (sender == iUserID) return true;
    Log::WarningF(kLogCategoryNetwork, "Peer frame dropped : user %u's connection sent a frame as user %u.", iUserID,
                  sender);
    return false;
}

bool ZVBINRequest::RouteFrame(u8* frame, u32 length, u32 ownUser, bool hosting, CommandBuffer* ai,
                              CommandBuffer* system, Buffer* stream) {
    const u8 type = frame[4];
    if (!AcceptSender(MessageBuilder::ReadFrameWord(frame + 9), hosting)) return true;
    switch (type) {
        case MessageBuilder::kFrameSystem:
            if (system) system->AddData(kHeaderSize + length, frame);
            return true;
        case MessageBuilder::kFrameStream:
            if (stream) stream->AddData(kHeaderSize + length, frame);
            return true;
        case MessageBuilder::kFrameUserMessage:
        case MessageBuilder::kFrameSceneMessage:
        case MessageBuilder::kFrameBroadcastMessage:
            return RouteMessage(frame, length, ownUser, hosting, ai);
        default:
            return true;  // a frame of another kind is skipped
    }
}

bool ZVBINRequest::RouteMessage(u8* frame, u32 length, u32 ownUser, bool hosting, CommandBuffer* ai) {
    u8* record = frame + kHeaderSize;
    const u32 recordSize = length >= kRecordSizeFieldSize ? u32(record[0]) | u32(record[1]) << 8 : 0;
    // The record must fill the payload exactly, and be long enough to hold its kind and target.
    if (length < kRecordSizeFieldSize + kMinRecordSize || recordSize < kMinRecordSize ||
        recordSize + kRecordSizeFieldSize != length) {
        Log::ErrorF(kLogCategoryNetwork,
                    "Peer frame refused : a message frame of %u bytes holds a record of %u bytes; connection closed.",
                    length, recordSize + kRecordSizeFieldSize);
        return false;
    }
    const u8 type = frame[4];
    const u32 word = MessageBuilder::ReadFrameWord(frame + 13);
    ZVBINConnectionManager* peers = pNetworkManager ? pNetworkManager->GetZVBINConnectionManager() : nullptr;
    if (word == ownUser) {
        if (type != MessageBuilder::kFrameUserMessage) {
            // A scene or broadcast message that reached this user is delivered as a message for this user.
            record[kRecordKindAt] = MessageBuilder::kRecordForUser;
            MessageBuilder::WriteFrameWord(record + kRecordTargetAt, ownUser);
        }
        const bool forThisUser = record[kRecordKindAt] == MessageBuilder::kRecordForUser &&
                                 MessageBuilder::ReadFrameWord(record + kRecordTargetAt) == ownUser;
        if (!forThisUser) {
            // Only a message for this user may reach the game: any other record would act on its objects.
            Log::WarningF(kLogCategoryNetwork, "Peer frame dropped : a message of kind %u for user %u.",
                          unsigned(record[kRecordKindAt]), MessageBuilder::ReadFrameWord(record + kRecordTargetAt));
            return true;
        }
        if (ai) ai->AddData(length, record);
        return true;
    }
    if (!hosting || !peers) return true;  // a client keeps only its own
    if (type == MessageBuilder::kFrameUserMessage) {
        if (ZVBINRequest* target = peers->GetBufferRequestForUser(word)) target->QueueMessage(frame, kHeaderSize + length);
        return true;
    }
    const u32 scene = type == MessageBuilder::kFrameSceneMessage ? word : ZVBINConnectionManager::kAllScenes;
    peers->BroadcastAIMessages(frame, kHeaderSize + length, iUserID, scene);
    return true;
}

}  // namespace ClientCore
}  // namespace Veltane
