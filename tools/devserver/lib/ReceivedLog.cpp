/*
 * Keeps a bounded queue of requests beside per-endpoint totals that the bound does not touch.
 * record() updates both under one lock and then wakes waitFor(), which watches the totals. The
 * readers copy out under the same lock, so their results stay valid after later requests or
 * clear().
 */
#include "tools/devserver/lib/ReceivedLog.h"

#include <algorithm>
#include <cctype>

namespace kestrovan::devserver {
namespace {

// Sizes are compared first because std::equal reads as much of b as a is long. The casts matter:
// tolower on a negative char is undefined.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Indexes counts_ unchecked, so an enumerator's value must stay below servedEndpoints.size() + 1.
std::size_t slot(Endpoint endpoint) {
    return static_cast<std::size_t>(endpoint);
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

void ReceivedLog::record(ReceivedRequest request) {
    {
        std::lock_guard lock(mutex_);
        // The endpoint is read before request is moved from. With capacity 2, a third request
        // leaves all() with two entries but the total at 3.
        ++counts_[slot(request.endpoint)];
        requests_.push_back(std::move(request));
        while (requests_.size() > capacity_) {
            requests_.pop_front();
        }
    }
    arrived_.notify_all();
}

std::vector<ReceivedRequest> ReceivedLog::all() const {
    std::lock_guard lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

std::vector<ReceivedRequest> ReceivedLog::of(Endpoint endpoint) const {
    std::lock_guard lock(mutex_);
    std::vector<ReceivedRequest> matching;
    for (const auto& request : requests_) {
        if (request.endpoint == endpoint) {
            matching.push_back(request);
        }
    }
    return matching;
}

std::size_t ReceivedLog::count(Endpoint endpoint) const {
    std::lock_guard lock(mutex_);
    return counts_[slot(endpoint)];
}

std::vector<Value> ReceivedLog::clientLogEvents() const {
    std::lock_guard lock(mutex_);
    std::vector<Value> events;
    for (const auto& request : requests_) {
        if (request.endpoint == Endpoint::clientLog && request.json && request.json->is_object()) {
            events.push_back(*request.json);
        }
    }
    return events;
}

bool ReceivedLog::waitFor(Endpoint endpoint, std::size_t wanted, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so requests recorded earlier, since the last
    // clear(), count too.
    return arrived_.wait_for(lock, timeout, [&] { return counts_[slot(endpoint)] >= wanted; });
}

void ReceivedLog::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    std::fill(counts_.begin(), counts_.end(), 0);
}

}  // namespace kestrovan::devserver
