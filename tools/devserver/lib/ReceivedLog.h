#pragma once
// What the service received, kept for tests to inspect. Thread-safe.

#include "KestrovanLive/platform/value/Value.h"
#include "tools/devserver/lib/Endpoint.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrovan::devserver {

/// One request as it arrived.
struct ReceivedRequest {
    Endpoint endpoint = Endpoint::unknown;
    std::string method;
    std::string path;  ///< as sent, e.g. "//v1/clientlog" for a base URL ending in "/"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<Value> json;  ///< the body parsed, when it is JSON
    bool faulted = false;       ///< a fault was injected into its reply

    /// The first value of a header (case-insensitive name), if present.
    std::optional<std::string> header(std::string_view name) const;
};

/// The most recent requests, oldest first, up to a bound.
class ReceivedLog {
public:
    explicit ReceivedLog(std::size_t capacity = 1000) : capacity_(capacity) {}

    /// Adds one request, dropping the oldest beyond the capacity.
    void record(ReceivedRequest request);

    /// Every kept request, oldest first.
    std::vector<ReceivedRequest> all() const;
    /// Requests of one endpoint, oldest first.
    std::vector<ReceivedRequest> of(Endpoint endpoint) const;
    /// How many requests of one endpoint arrived since the last clear (not bounded).
    std::size_t count(Endpoint endpoint) const;
    /// Client-log events that were JSON objects, oldest first.
    std::vector<Value> clientLogEvents() const;

    /// Waits until at least `wanted` requests of the endpoint arrived; false on time-out.
    bool waitFor(Endpoint endpoint, std::size_t wanted, std::chrono::milliseconds timeout) const;

    /// Forgets everything.
    void clear();

private:
    std::size_t capacity_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::deque<ReceivedRequest> requests_;
    std::vector<std::size_t> counts_ = std::vector<std::size_t>(servedEndpoints.size() + 1, 0);
};

}  // namespace kestrovan::devserver
