#pragma once
// A loopback HTTP/1.1 server for transport tests. It serves one connection at a time and
// meets the n-th request it reads (counted over all connections) with the n-th step of its
// script, the last step repeating: a reply (at once or paced in chunks), a close without a
// reply, or a stall that never ends. It can read request bodies at a set pace, and records
// every request head with the connection it came on.

#include "KestrovanLive/platform/files/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrovan::test {

class ScriptedHttpServer {
public:
    /// Data sent or read `bytes` at a time with `gap` between them; 0 bytes: all at once.
    struct Pace {
        std::size_t bytes = 0;
        std::chrono::milliseconds gap{0};
    };

    struct Step {
        enum class Action {
            reply,              ///< status 200 with `body`, the connection kept open
            closeWithoutReply,  ///< read the request, then close the connection
            stall,              ///< read the request (or `stallAfterBytes` of its body), then nothing
        };
        Action action = Action::reply;
        std::string body = "{}";
        Pace replyPace;        ///< how the reply body goes out
        Pace readPace;         ///< how the request body is read
        /// For `stall`: stop reading the request body after this many bytes; for `reply`
        /// with `stallMidReply`: stop sending after the head and this many body bytes.
        std::size_t stallAfterBytes = SIZE_MAX;
        bool stallMidReply = false;

        static Step reply(std::string replyBody = "{}") {
            Step step;
            step.body = std::move(replyBody);
            return step;
        }
        static Step closeWithoutReply() {
            Step step;
            step.action = Action::closeWithoutReply;
            return step;
        }
        static Step stall() {
            Step step;
            step.action = Action::stall;
            return step;
        }
    };

    struct Received {
        std::size_t connection = 0;  ///< 1 for the first connection accepted
        std::string head;            ///< request line and header fields
        std::size_t bodyBytes = 0;   ///< body bytes read
    };

    /// `narrowLink`: connections with small segments and a small receive window, as on a
    /// real uplink, so that a slowly read body holds the sender back. (Loopback's 64 KiB
    /// segments let the sender's kernel take megabytes at once.)
    explicit ScriptedHttpServer(std::vector<Step> script, bool narrowLink = false) : script_(std::move(script)) {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (narrowLink && listener_) {
            const int segment = 1024;
            const int window = 16 * 1024;
            ::setsockopt(listener_.get(), IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
            ::setsockopt(listener_.get(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        }
        if (script_.empty() || !listener_ ||
            ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_.get(), 8) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    ~ScriptedHttpServer() {
        stop_ = true;
        thread_.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    /// The requests read so far, oldest first.
    std::vector<Received> received() const {
        std::lock_guard guard(lock_);
        return received_;
    }

private:
    static constexpr int kPollMs = 20;

    void serve() {
        std::size_t connections = 0;
        while (!stop_) {
            pollfd waiting{listener_.get(), POLLIN, 0};
            if (::poll(&waiting, 1, kPollMs) <= 0) continue;
            UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection) serveConnection(connection.get(), ++connections);
        }
    }

    // Requests on one connection until the peer closes, a step closes, or the server stops.
    void serveConnection(int fd, std::size_t connection) {
        std::string pending;
        for (;;) {
            std::optional<std::string> head = readHead(fd, pending);
            if (!head) return;
            const Step& step = script_[std::min(steps_++, script_.size() - 1)];
            const std::size_t length = contentLength(*head);
            const std::size_t wanted = step.action == Step::Action::stall ? std::min(length, step.stallAfterBytes) : length;
            const std::size_t bodyBytes = readBody(fd, pending, wanted, step.readPace);
            {
                std::lock_guard guard(lock_);
                received_.push_back({connection, *head, bodyBytes});
            }
            if (bodyBytes < wanted) return;
            switch (step.action) {
                case Step::Action::closeWithoutReply: return;
                case Step::Action::stall: holdOpen(fd); return;
                case Step::Action::reply:
                    if (!sendReply(fd, step)) return;
                    if (step.stallMidReply) {
                        holdOpen(fd);
                        return;
                    }
                    break;
            }
        }
    }

    // Waits until data is readable (true), the peer closed or failed, or the server stops.
    bool readable(int fd) const {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, kPollMs);
            if (ready < 0) return false;
            if (ready > 0) return true;
        }
        return false;
    }

    // Receives at most `most` bytes into `into`; false on end of stream, error or stop.
    bool receive(int fd, std::string& into, std::size_t most) const {
        if (!readable(fd)) return false;
        char buffer[16384];
        const ssize_t got = ::recv(fd, buffer, std::min(most, sizeof buffer), 0);
        if (got <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    std::optional<std::string> readHead(int fd, std::string& pending) const {
        std::size_t end = 0;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            if (!receive(fd, pending, SIZE_MAX)) return std::nullopt;
        }
        std::string head = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        return head;
    }

    static std::size_t contentLength(const std::string& head) {
        std::string lower(head);
        std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
        const auto at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
    }

    // Reads `wanted` body bytes (the first of them may already be pending) at `pace`.
    std::size_t readBody(int fd, std::string& pending, std::size_t wanted, Pace pace) const {
        std::size_t have = std::min(pending.size(), wanted);
        pending.erase(0, have);
        while (have < wanted) {
            if (pace.bytes > 0) std::this_thread::sleep_for(pace.gap);
            std::string chunk;
            const std::size_t most = std::min(wanted - have, pace.bytes > 0 ? pace.bytes : SIZE_MAX);
            if (!receive(fd, chunk, most)) break;
            have += chunk.size();
        }
        return have;
    }

    bool sendAll(int fd, std::string_view data) const {
        while (!data.empty()) {
            const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    bool sendReply(int fd, const Step& step) const {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(step.body.size()) + "\r\n\r\n";
        if (!sendAll(fd, head)) return false;
        std::string_view body(step.body);
        if (step.stallMidReply) body = body.substr(0, std::min(body.size(), step.stallAfterBytes));
        const std::size_t chunk = step.replyPace.bytes > 0 ? step.replyPace.bytes : std::max<std::size_t>(body.size(), 1);
        for (std::size_t at = 0; at < body.size() && !stop_; at += chunk) {
            if (at > 0) std::this_thread::sleep_for(step.replyPace.gap);
            if (!sendAll(fd, body.substr(at, chunk))) return false;
        }
        return !stop_;
    }

    // Holds the connection open, reading nothing more, until the peer closes it or the
    // server stops.
    void holdOpen(int fd) const {
        while (!stop_) {
            pollfd p{fd, POLLRDHUP, 0};
            if (::poll(&p, 1, kPollMs) != 0) return;  // closed by the peer, or failed
        }
    }

    const std::vector<Step> script_;
    std::size_t steps_ = 0;  // server thread only
    UniqueFd listener_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<Received> received_;  // guarded by lock_
};

}  // namespace kestrovan::test
