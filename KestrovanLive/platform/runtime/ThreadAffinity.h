#pragma once
// Checks of "main thread only" contracts. In debug builds of the library a check that
// fails stops the program with a message naming the operation, so a camera or network
// thread that touches main-thread state fails loudly in tests; release builds check nothing.

#include <thread>

namespace kestrovan {

class MainLoop;

/// Whether this build of the library checks thread affinity (debug builds).
bool threadChecksEnabled() noexcept;

/// Binds an object to the thread that constructs it.
class ThreadAffinity {
public:
    ThreadAffinity() noexcept : owner_(std::this_thread::get_id()) {}

    /// Debug builds: stops the program unless called on the owning thread.
    void check(const char* operation) const noexcept;

    /// Whether the calling thread is the owning thread.
    bool onOwnerThread() const noexcept { return std::this_thread::get_id() == owner_; }

private:
    std::thread::id owner_;
};

/// Debug builds: stops the program unless called on `loop`'s thread.
void requireLoopThread(const MainLoop& loop, const char* operation) noexcept;

}  // namespace kestrovan
