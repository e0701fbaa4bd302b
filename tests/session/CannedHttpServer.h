/*
 * Runs one background thread that polls a listening socket and handles one connection at a time:
 * read the request head, record it, send a reply. The socket listens before the constructor
 * returns, so a client may connect as soon as the object exists. The recorded heads are shared
 * with the test's thread under a mutex, and an atomic flag ends the loop. Destruction waits for
 * the thread, so nothing is served afterwards.
 */
#pragma once
// A loopback HTTP server for tests that answers each connection with the next canned reply
// (the last one repeats) and records the request heads it received.

#include "KestrovanLive/platform/files/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrovan::testing {

class CannedHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
    };

    // The list needs at least one reply: serve() uses size() - 1 as its highest index, which would
    // wrap around on an empty list.
    explicit CannedHttpServer(std::vector<Reply> replies) : replies_(std::move(replies)) {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // The port stays zero, which lets the system pick a free one; getsockname then reads back
        // which one it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_.get(), 8) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
        // Started last, once the listener and port are set. If the checks above throw, there is no
        // running thread to join.
        thread_ = std::thread([this] { serve(); });
    }

    CannedHttpServer(const CannedHttpServer&) = delete;
    CannedHttpServer& operator=(const CannedHttpServer&) = delete;

    ~CannedHttpServer() {
        // An idle thread sees the flag within about 20 ms. A connection in progress is finished
        // first, which can take 2 seconds or more when its client stays silent.
        stop_ = true;
        thread_.join();
    }

    int port() const { return port_; }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

    /// The request heads received so far (request line and header fields).
    std::vector<std::string> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    void serve() {
        std::size_t next = 0;
        while (!stop_) {
            pollfd waiting{listener_.get(), POLLIN, 0};
            // The short timeout brings the loop back to the stop flag even when nobody connects.
            if (::poll(&waiting, 1, 20) <= 0) continue;
            UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection) continue;
            std::string head;
            char buffer[4096];
            // Reads until the blank line that ends the header fields, as one recv may return just
            // a part. A silent or closed client ends the loop early, and what had arrived is still
            // recorded and answered.
            while (head.find("\r\n\r\n") == std::string::npos) {
                pollfd readable{connection.get(), POLLIN, 0};
                if (::poll(&readable, 1, 2000) <= 0) break;
                const ssize_t got = ::recv(connection.get(), buffer, sizeof buffer, 0);
                if (got <= 0) break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            {
                // Recorded before the reply goes out, so a client that has its reply finds its
                // request in requests(). The lock is released before the slower sending starts.
                std::lock_guard guard(lock_);
                requests_.push_back(head);
            }
            // With two replies, successive connections get indexes 0, 1, 1 and so on.
            const Reply& reply = replies_[std::min(next++, replies_.size() - 1)];
            const std::string response = "HTTP/1.1 " + std::to_string(reply.status) +
                                         " Canned\r\nContent-Type: application/json\r\nContent-Length: " +
                                         std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                                         reply.body;
            std::size_t sent = 0;
            while (sent < response.size()) {
                // send may take part of the data, hence the loop. MSG_NOSIGNAL turns a connection
                // closed by the client into an error return instead of a SIGPIPE that would end
                // the test process.
                const ssize_t n = ::send(connection.get(), response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
        }
    }

    // Needs no lock: filled before the thread starts and just read after that.
    std::vector<Reply> replies_;
    UniqueFd listener_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
};

}  // namespace kestrovan::testing
