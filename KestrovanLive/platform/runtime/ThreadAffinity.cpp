/*
 * Compares the calling thread with the one a contract names and, when NDEBUG is not defined,
 * prints the operation's name to stderr and aborts on a mismatch.
 */
#include "KestrovanLive/platform/runtime/ThreadAffinity.h"

#include "KestrovanLive/platform/runtime/MainLoop.h"

#include <cstdio>
#include <cstdlib>

namespace kestrovan {

namespace {

[[noreturn]] void wrongThread(const char* operation) noexcept {
    std::fprintf(stderr, "KestrovanLive: %s called off its main thread\n", operation);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

// Settled by NDEBUG where this file is compiled, so a caller's own setting changes nothing.
bool threadChecksEnabled() noexcept {
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

void ThreadAffinity::check(const char* operation) const noexcept {
    if (threadChecksEnabled() && !onOwnerThread()) wrongThread(operation);
}

void requireLoopThread(const MainLoop& loop, const char* operation) noexcept {
    if (threadChecksEnabled() && !loop.isLoopThread()) wrongThread(operation);
}

}  // namespace kestrovan
