#pragma once
// Helpers of the runtime tests: an event log stamped with virtual time.

#include "KestrovanLive/platform/runtime/VirtualLoop.h"

#include <chrono>
#include <string>
#include <vector>

namespace kestrovan::test {

using namespace std::chrono_literals;

/// Milliseconds of virtual time since the loop started.
inline long long elapsedMs(const VirtualLoop& loop) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(loop.elapsed()).count();
}

/// Events in the order they happened, each as "name@ms".
class Trace {
public:
    explicit Trace(const VirtualLoop& loop) : loop_(loop) {}
    void add(const std::string& event) { events_.push_back(event + "@" + std::to_string(elapsedMs(loop_))); }
    const std::vector<std::string>& events() const { return events_; }

private:
    const VirtualLoop& loop_;
    std::vector<std::string> events_;
};

/// Counts the frames holding it that are still alive (constructed minus destroyed).
class LiveCounter {
public:
    class Guard {
    public:
        explicit Guard(LiveCounter& counter) : counter_(counter) { ++counter_.live_; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { --counter_.live_; }

    private:
        LiveCounter& counter_;
    };
    int live() const { return live_; }

private:
    int live_ = 0;
};

}  // namespace kestrovan::test
