#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::u32;

class NetworkManager;

// One connection of the binary peer protocol. It cuts received bytes into frames and routes them: AI messages for
// this client to the game, system and stream frames to their queues, and, on the host, messages for other users
// to their connections. Until connections are carried out, it records the system commands asked of it and queues
// relayed frames without sending them.
class ZVBINRequest {
public:
    // Nothing sent, no user id, open.
    ZVBINRequest() {}
    ZVBINRequest(const ZVBINRequest&) = delete;
    ZVBINRequest& operator=(const ZVBINRequest&) = delete;

    // Sets the network manager that gives the local user id and the peer connection manager.
    void SetNetworkManager(NetworkManager* manager) { pNetworkManager = manager; }
    // Queues the system command about this connection's user for the peer; true.
    bool SendSystemMessage(u32 command);
    // Queues the system command about a user for the peer; true.
    bool SendSystemMessage(u32 command, u32 user);
    // Sets the user id this connection speaks for.
    void SetUserID(u32 id) { iUserID = id; }
    // Returns the user id this connection speaks for (0 until one is given or, on the host, claimed).
    u32 GetUserID() const { return iUserID; }
    // Returns the system commands queued so far, oldest first.
    const EngineCore::Array<u32, 0>& GetSentSystemMessages() const { return aSentSystemMessages; }
    // Returns the users the queued system commands are about, in the same order.
    const EngineCore::Array<u32, 0>& GetSentSystemUsers() const { return aSentSystemUsers; }
    // Restarts the idle clock; counted for now.
    void ResetIdleTimeOut() { ++iIdleResets; }
    // Returns how often the idle clock was restarted.
    u32 GetIdleResetCount() const { return iIdleResets; }
    // Queues whole stream frames for the peer; recorded for now. True.
    bool SendStream(u32 size, const void* data);
    // Returns the stream frames queued so far.
    const EngineCore::Buffer& GetOutgoingStreams() const { return oOutgoingStreams; }

    // Cuts the received bytes into frames and routes each (payloads of AI messages for this client to `ai`, whole
    // system frames to `system`, whole stream frames to `stream`; the last two may be null). Returns how many
    // bytes at the front were consumed (foreign bytes before a consumed frame included); the caller removes them.
    // A frame that breaks the protocol (a stated length beyond kMaxFramePayloadSize, a message frame whose record
    // does not fill it) closes the connection with a logged error, and every received byte counts as consumed.
    u32 SplitWorkingBuffer(EngineCore::Buffer* received, EngineCore::CommandBuffer* ai,
                           EngineCore::CommandBuffer* system, EngineCore::Buffer* stream);
    // Appends a whole frame to the outgoing message queue, under its lock.
    void QueueMessage(const EngineCore::u8* frame, u32 size);
    // Returns the outgoing message queue (not sent yet).
    const EngineCore::Buffer& GetOutgoingMessages() const { return oOutgoingMessages; }
    // Closes the connection: nothing more is taken from it.
    void Close() { bClosed = true; }
    // Returns whether the connection was closed.
    bool IsClosed() const { return bClosed; }

private:
    // Routes one whole frame; false when it breaks the protocol and the connection must close.
    bool RouteFrame(EngineCore::u8* frame, u32 length, u32 ownUser, bool hosting, EngineCore::CommandBuffer* ai,
                    EngineCore::CommandBuffer* system, EngineCore::Buffer* stream);
    // Routes a message frame ("M", "B", "C"); false when its record does not fill it.
    bool RouteMessage(EngineCore::u8* frame, u32 length, u32 ownUser, bool hosting, EngineCore::CommandBuffer* ai);
    // On the host, whether the frame's sender is the user this connection carries (a new one claims it).
    bool AcceptSender(u32 sender, bool hosting);

    EngineCore::Array<u32, 0> aSentSystemMessages;
    EngineCore::Array<u32, 0> aSentSystemUsers;
    u32 iIdleResets = 0;
    EngineCore::Buffer oOutgoingStreams;
    u32 iUserID = 0;
    NetworkManager* pNetworkManager = nullptr;
    EngineCore::Buffer oOutgoingMessages;
    EngineCore::Thread::Mutex oOutgoingLock;
    bool bClosed = false;
};

}  // namespace ClientCore
}  // namespace Veltane
