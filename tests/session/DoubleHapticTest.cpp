/*
 * Checks a haptic cue made of two heavy impacts, the first at once and the second from a job on
 * the loop 130 ms later, with virtual time stepped to either side of that moment.
 */
#include "KestrovanLive/platform/haptics/DoubleHaptic.h"
#include "KestrovanLive/platform/haptics/RecordingHaptics.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace kestrovan {
namespace {

using namespace std::chrono_literals;

TEST(DoubleHaptic, SecondHeavyImpactFollows130msLater) {
    VirtualLoop loop;
    auto haptics = std::make_shared<RecordingHaptics>();
    doubleHaptic(haptics, loop);
    EXPECT_EQ(haptics->impacts(ImpactStyle::heavy), 1u);

    loop.advance(129ms);
    EXPECT_EQ(haptics->impacts(ImpactStyle::heavy), 1u);
    loop.advance(1ms);
    EXPECT_EQ(haptics->impacts(ImpactStyle::heavy), 2u);
    EXPECT_EQ(haptics->cues().size(), 2u);
}

TEST(DoubleHaptic, PendingImpactKeepsTheFeedbackAlive) {
    VirtualLoop loop;
    auto haptics = std::make_shared<RecordingHaptics>();
    std::weak_ptr<RecordingHaptics> watch = haptics;
    doubleHaptic(haptics, loop);
    // From here the queued job holds the last reference, and it must let go once it has run.
    haptics.reset();
    ASSERT_FALSE(watch.expired());
    loop.advance(200ms);
    EXPECT_TRUE(watch.expired());
}

TEST(DoubleHaptic, NullFeedbackGivesNoCue) {
    VirtualLoop loop;
    doubleHaptic(nullptr, loop);
    // With no job queued, nothing can use the null pointer later.
    EXPECT_EQ(loop.queuedJobs(), 0u);
}

}  // namespace
}  // namespace kestrovan
