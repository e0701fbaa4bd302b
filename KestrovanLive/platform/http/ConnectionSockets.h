#pragma once
// Internal: the sockets of the HTTP worker's connections, for a look at their send queues.

#include <curl/curl.h>

#include <set>

namespace kestrovan::detail {

/// The sockets libcurl has open for the worker's connections (worker thread only).
/// libcurl does not say which connection a running transfer uses; the local port it
/// tells just before the request goes out finds the socket here. Installed on every
/// transfer as its sockopt and close-socket callbacks, so connections kept for reuse and
/// closed later are followed too; it must outlive the multi handle that owns them.
class ConnectionSockets {
public:
    ConnectionSockets() = default;
    ConnectionSockets(const ConnectionSockets&) = delete;
    ConnectionSockets& operator=(const ConnectionSockets&) = delete;

    /// Installs the callbacks on a transfer. False when libcurl refuses one of them.
    bool follow(CURL* easy);

    /// The open socket connected from local port `port` to peer port `peerPort`;
    /// CURL_SOCKET_BAD when there is none.
    curl_socket_t find(int port, int peerPort) const;

    /// Bytes the kernel holds for the socket that are not yet sent or not yet
    /// acknowledged by the peer; -1 when it cannot tell.
    static int sendQueueBytes(curl_socket_t socket);

private:
    static int onSocket(void* self, curl_socket_t socket, curlsocktype purpose);
    static int onClose(void* self, curl_socket_t socket);

    std::set<curl_socket_t> open_;
};

}  // namespace kestrovan::detail
