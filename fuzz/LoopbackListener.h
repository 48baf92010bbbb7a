#pragma once

// The listening socket on 127.0.0.1 that the network fuzz targets connect their transfers to: made once, on a port
// the system picks, and kept for the whole run.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace LoopbackListener {

// Returns the listening socket (-1 when it cannot be made) and its port in `port`.
inline int Get(uint16_t* port) {
    static int listener = -1;
    static uint16_t listenerPort = 0;
    if (listener < 0) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            close(listener);
            listener = -1;
            return -1;
        }
        listenerPort = ntohs(address.sin_port);
    }
    *port = listenerPort;
    return listener;
}

}  // namespace LoopbackListener
