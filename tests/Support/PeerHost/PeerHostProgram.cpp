// A second engine for the peer protocol tests: it hosts a session on the port it is given, on 127.0.0.1 and every
// other address of the machine, and runs its network frames until its standard input closes.
//
//   veltane_peer_host PORT LOCAL_USER NEXT_USER [listener]
//
// Once listening it prints what it registered ("server NAME SESSION SERVER_STATUS SESSION_STATUS", "kernel NAME
// SESSION") and "ready"; then "users N" whenever the number of users it knows changes. With "listener" it runs
// the listener game, its user in the scene "Hall", and prints "record ARGUMENTS" for each onPing its AI receives.
#include <ftw.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "Support/Game/ListenerGame.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::Kernel;

namespace {

char gHome[4096];

// Removes the fresh home with everything the engine wrote there.
void RemoveHome() {
    nftw(gHome, [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

// The engine writes its per-user files under HOME: a fresh folder keeps them out of the user's, and goes when the
// program ends.
bool UseFreshHome() {
    const char* temp = getenv("TMPDIR");
    snprintf(gHome, sizeof(gHome), "%s/veltane-peer-XXXXXX", temp && *temp ? temp : "/tmp");
    if (!mkdtemp(gHome)) return false;
    atexit(RemoveHome);
    setenv("HOME", gHome, 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    return true;
}

bool InputClosed() {
    pollfd entry = {0, POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0) return false;
    char byte;
    return read(0, &byte, 1) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool listening = argc == 5 && strcmp(argv[4], "listener") == 0;
    if ((argc != 4 && !listening) || !UseFreshHome()) {
        fprintf(stderr, "usage: %s PORT LOCAL_USER NEXT_USER [listener]\n", argv[0]);
        return 2;
    }
    const unsigned port = unsigned(strtoul(argv[1], nullptr, 10));
    ClientEngine engine;
    if (!engine.Init()) return 1;
    NetworkManager* network = engine.GetNetworkManager();
    GameManager* games = engine.GetGameManager();
    games->SetLocalUserID(u32(strtoul(argv[2], nullptr, 10)));
    games->SetNextUserID(u32(strtoul(argv[3], nullptr, 10)));
    ZVBINConnectionManager* peers = network->GetZVBINConnectionManager();
    peers->CreateHost(Veltane::EngineCore::u16(port));
    if (!peers->IsHosting()) return 1;
    Veltane::Test::ListenerGame listener;
    if (listening) {
        games->InitGame(listener.pGame, String());
        // The kernel learns of the hosted session in a network frame: the scene is then announced to it.
        network->RunOneFrame();
        if (!listener.Enter()) {
            games->InitGame(nullptr, String());
            return 1;
        }
    }

    NetworkInfos* infos = network->GetNetworkInfos();
    const ServerInfos* server = infos->GetServer(infos->iCurrentServerKey.load());
    printf("server %s %s %u %u\n", server ? server->sName.CStr() : "-", server ? server->sSessionCookie.CStr() : "-",
           infos->iServerStatus.load(), infos->iSessionStatus.load());
    const Kernel::NetworkInfosRecord* record = Kernel::GetInstance()->GetNetworkInfos();
    const Kernel::ServerInfos* kernelServer = record ? record->oServers.Get(record->iCurrentServer) : nullptr;
    const Kernel::SessionInfos* session = kernelServer ? kernelServer->oSessions.Get(record->iCurrentSession) : nullptr;
    printf("kernel %s %s\nready\n", kernelServer ? kernelServer->oName.CStr() : "-", session ? session->oName.CStr() : "-");
    fflush(stdout);

    u32 users = games->GetGameUsers().GetCount();
    while (!InputClosed()) {
        network->RunOneFrame();
        if (listening) {
            games->RunOneFrame();
            listener.Flush();
            for (const std::string& line : listener.TakeLines()) printf("record %s\n", line.c_str());
            fflush(stdout);
        }
        if (games->GetGameUsers().GetCount() != users) {
            users = games->GetGameUsers().GetCount();
            printf("users %u\n", users);
            fflush(stdout);
        }
        usleep(1000);
    }
    games->InitGame(nullptr, String());
    return 0;
}
