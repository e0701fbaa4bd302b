/*
 * Keeps the set of sockets that libcurl has open for a followed handle, so that a connection can
 * be picked out by its two port numbers and its send queue measured. Call follow before the
 * transfer: sockets enter and leave open_ only through the two callbacks it installs. Those hold a
 * raw pointer to this object, which must therefore outlive the connections made through it.
 */
#include "KestrovanLive/platform/http/ConnectionSockets.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace kestrovan::detail {
namespace {

std::optional<int> portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return std::nullopt;
}

std::optional<int> localPort(curl_socket_t socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    return portOf(address);
}

std::optional<int> peerPort(curl_socket_t socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    return portOf(address);
}

}  // namespace

bool ConnectionSockets::follow(CURL* easy) {
    return curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &ConnectionSockets::onSocket) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, static_cast<void*>(this)) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &ConnectionSockets::onClose) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, static_cast<void*>(this)) == CURLE_OK;
}

curl_socket_t ConnectionSockets::find(int port, int peer) const {
    for (const curl_socket_t socket : open_) {
        // An empty optional never equals a number, so a socket that has no peer yet, or is not
        // IPv4 or IPv6, is passed over.
        if (localPort(socket) == port && peerPort(socket) == peer) return socket;
    }
    return CURL_SOCKET_BAD;
}

int ConnectionSockets::sendQueueBytes(curl_socket_t socket) {
    int bytes = 0;
    // The result -1 means that the size could not be read, which keeps it apart from 0, an empty
    // queue.
    return socket != CURL_SOCKET_BAD && ::ioctl(socket, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

int ConnectionSockets::onSocket(void* self, curl_socket_t socket, curlsocktype) {
    static_cast<ConnectionSockets*>(self)->open_.insert(socket);
    return CURL_SOCKOPT_OK;
}

int ConnectionSockets::onClose(void* self, curl_socket_t socket) {
    static_cast<ConnectionSockets*>(self)->open_.erase(socket);
    // With this callback installed libcurl leaves the closing to it. The socket is taken out of
    // open_ first, because its number can be reused once closed.
    return ::close(socket);
}

}  // namespace kestrovan::detail
