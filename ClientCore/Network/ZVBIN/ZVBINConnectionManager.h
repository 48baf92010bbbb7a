#pragma once

#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"

namespace Veltane {
namespace ClientCore {

// The client's connections of the binary peer protocol. For now it holds the
// buffer request through which the session's system commands leave and the
// stream request of its audio, each with the user id it speaks for, whether
// this side hosts the session, the connections of the users it hosts, and a
// record of the frames it was asked to relay to the users of a scene.
class ZVBINConnectionManager {
public:
    // A relay asked of the host: the frame, the user not to send it to, and the scene whose users get it
    // (kAllScenes for every user).
    struct Broadcast {
        EngineCore::Buffer oFrame;
        u32 iSkippedUser = 0;
        u32 iScene = 0;
    };
    // The scene filter that reaches every user.
    static constexpr u32 kAllScenes = 0xFFFFFFFFu;

    // One buffer request and one stream request, nothing sent, not hosting.
    ZVBINConnectionManager() {}
    ZVBINConnectionManager(const ZVBINConnectionManager&) = delete;
    ZVBINConnectionManager& operator=(const ZVBINConnectionManager&) = delete;

    // Returns the connection that carries this client's messages and system commands.
    ZVBINRequest* GetBufferRequest() { return &oBufferRequest; }
    // Returns the connection that carries this client's audio streams.
    ZVBINRequest* GetStreamRequest() { return &oStreamRequest; }
    // Sets whether this side hosts the session.
    void SetHosting(bool hosting) { bHosting = hosting; }
    // Returns whether this side hosts the session.
    bool IsHosting() const { return bHosting; }
    // Records the connection that carries a hosted user (null forgets it).
    void SetBufferRequestForUser(u32 user, ZVBINRequest* request);
    // Returns the connection that carries a hosted user, or null.
    ZVBINRequest* GetBufferRequestForUser(u32 user);
    // Records the stream connection of a hosted user (null forgets it).
    void SetStreamRequestForUser(u32 user, ZVBINRequest* request);
    // Returns the stream connection of a user: a client's own stream request; on the host the hosted user's, or
    // null.
    ZVBINRequest* GetStreamRequestForUser(u32 user);
    // Sends a system command about `user` to every message connection but those of user `except`; recorded
    // for now (the command, then the user, then the excepted user). 1.
    u32 BroadcastSystemMessage(u32 code, u32 user, u32 except);
    // Returns the recorded system broadcasts, three words each.
    const EngineCore::Array<u32, 0>& GetSystemBroadcasts() const { return aSystemBroadcasts; }
    // Returns the round-trip clock of pings about the local user.
    EngineCore::Timer& GetPingTimer() { return oPingTimer; }
    // Points the client at a host, or with an empty host or port 65535 drops every connection; recorded for now.
    void SetHost(const EngineCore::String& host, EngineCore::u16 port);
    // Returns the host and port last given to SetHost.
    const EngineCore::String& GetHost() const { return sHost; }
    EngineCore::u16 GetHostPort() const { return iHostPort; }
    // Relays a frame to the users of a scene (kAllScenes: every user) but the skipped one; recorded for now.
    void BroadcastAIMessages(const EngineCore::u8* frame, u32 size, u32 skippedUser, u32 scene);
    // Returns the relays asked so far, oldest first.
    const EngineCore::Array<Broadcast*, 0>& GetBroadcasts() const { return aBroadcasts; }
    // Forgets the recorded relays.
    void ClearBroadcasts();
    ~ZVBINConnectionManager() { ClearBroadcasts(); }

private:
    ZVBINRequest oBufferRequest;
    ZVBINRequest oStreamRequest;
    bool bHosting = false;
    EngineCore::IntegerHashTable<ZVBINRequest*, 0> aUserRequests;
    EngineCore::Array<Broadcast*, 0> aBroadcasts;
    EngineCore::IntegerHashTable<ZVBINRequest*, 0> aUserStreamRequests;
    EngineCore::Array<u32, 0> aSystemBroadcasts;
    EngineCore::Timer oPingTimer;
    EngineCore::String sHost;
    EngineCore::u16 iHostPort = 0;
};

}  // namespace ClientCore
}  // namespace Veltane
