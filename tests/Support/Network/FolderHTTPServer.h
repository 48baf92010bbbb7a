#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace Veltane {
namespace Test {

// A plain HTTP server that knows nothing of this engine: Python's http.server serving a folder on 127.0.0.1, on a
// port the system picks. It answers as any static web server does (HTTP/1.0, a Content-Length, 404 for a missing
// file), so that downloads are shown against a server other than the tests' own.
class FolderHTTPServer {
public:
    // Starts serving `folder`; GetPort is 0 when the server could not start.
    explicit FolderHTTPServer(const std::string& folder);
    // Stops the server and waits for it.
    ~FolderHTTPServer();
    FolderHTTPServer(const FolderHTTPServer&) = delete;
    FolderHTTPServer& operator=(const FolderHTTPServer&) = delete;

    // Returns the port it listens on, 0 when it did not start.
    uint16_t GetPort() const { return iPort; }
    // Returns "http://127.0.0.1:<port>/" followed by `path`.
    std::string Url(const std::string& path) const;

private:
    // Reads the server's first line ("Serving HTTP on 127.0.0.1 port N ...") for its port; 0 when it never comes.
    uint16_t ReadPort(int output);
    // Stops the server process, if any, and waits for it.
    void Stop();

    pid_t iPid;
    uint16_t iPort;
};

}  // namespace Test
}  // namespace Veltane
