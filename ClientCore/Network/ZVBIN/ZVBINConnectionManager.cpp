#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Memory;

void ZVBINConnectionManager::SetBufferRequestForUser(u32 user, ZVBINRequest* request) {
    aUserRequests.Remove(user);
    if (request) aUserRequests.Add(user, request);
}

ZVBINRequest* ZVBINConnectionManager::GetBufferRequestForUser(u32 user) {
    ZVBINRequest** request = aUserRequests.Get(user);
    return request ? *request : nullptr;
}

void ZVBINConnectionManager::SetStreamRequestForUser(u32 user, ZVBINRequest* request) {
    aUserStreamRequests.Remove(user);
    if (request) aUserStreamRequests.Add(user, request);
}

ZVBINRequest* ZVBINConnectionManager::GetStreamRequestForUser(u32 user) {
    if (!bHosting) return &oStreamRequest;
    ZVBINRequest** request = aUserStreamRequests.Get(user);
    return request ? *request : nullptr;
}

u32 ZVBINConnectionManager::BroadcastSystemMessage(u32 code, u32 user, u32 except) {
    aSystemBroadcasts.Add(code);
    aSystemBroadcasts.Add(user);
    aSystemBroadcasts.Add(except);
    return 1;
}

void ZVBINConnectionManager::SetHost(const EngineCore::String& host, EngineCore::u16 port) {
    sHost = host;
    iHostPort = port;
}

void ZVBINConnectionManager::BroadcastAIMessages(const EngineCore::u8* frame, u32 size, u32 skippedUser, u32 scene) {
    Broadcast* broadcast = nullptr;
    if (!Memory::Alloc(broadcast, true, __FILE__, __LINE__, 17)) return;
    broadcast->oFrame.AddData(size, frame);
    broadcast->iSkippedUser = skippedUser;
    broadcast->iScene = scene;
    aBroadcasts.Add(broadcast);
}

void ZVBINConnectionManager::ClearBroadcasts() {
    for (u32 i = 0; i < aBroadcasts.GetCount(); ++i) Memory::Free(aBroadcasts[i]);
    aBroadcasts.RemoveAll(true);
}

}  // namespace ClientCore
}  // namespace Veltane
