// The published properties the capture screen observes.

#include "KestrovanLive/session/Published.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

// One assignment runs in three steps: the shared will-change observers, then the property's own
// observers with the next value, then the store. That is why both observers still read "old"
// during the first set.
TEST(LivenessControllerPublishedTest, ObserversHearTheNewValueBeforeItIsStored) {
    ObjectWillChange willChange;
    Published<std::string> text("old", &willChange);
    std::vector<std::string> log;
    auto a = willChange.subscribe([&] { log.push_back("will:" + text.get()); });
    auto b = text.subscribe([&](const std::string& next) { log.push_back("next:" + next + " now:" + text.get()); });
    text.set("new");
    text.set("new");  // every assignment is announced
    EXPECT_EQ(text.get(), "new");
    // The second assignment of the same text adds two more entries, now reading "new" as the
    // stored value.
    EXPECT_EQ(log, (std::vector<std::string>{"will:old", "next:new now:old", "will:new", "next:new now:new"}));
}

TEST(LivenessControllerPublishedTest, TokensEndSubscriptionsAndMayOutliveTheProperty) {
    auto value = std::make_unique<Published<int>>(0);
    int calls = 0;
    Subscription kept = value->subscribe([&](const int&) { ++calls; });
    {
        // This token dies with the block and takes its observer along. A call that still reached
        // it would add 100, so it could not be mistaken for the one from the kept observer.
        Subscription dropped = value->subscribe([&](const int&) { calls += 100; });
    }
    value->set(1);
    EXPECT_EQ(calls, 1);
    kept.cancel();
    EXPECT_FALSE(kept);
    value->set(2);
    EXPECT_EQ(calls, 1);

    Subscription late = value->subscribe([&](const int&) { ++calls; });
    value.reset();
    late.cancel();  // the property is gone: nothing happens
    EXPECT_EQ(calls, 1);
}

TEST(LivenessControllerPublishedTest, AnObserverMayUnsubscribeAnotherDuringANotification) {
    Published<int> value(0);
    // It is declared before the first observer, whose lambda refers to it, and filled in
    // afterwards.
    Subscription second;
    int secondCalls = 0;
    Subscription first = value.subscribe([&](const int&) { second.cancel(); });
    second = value.subscribe([&](const int&) { ++secondCalls; });
    // The first observer cancels the second within this same round, and the second is skipped at
    // once rather than from the next round on.
    value.set(1);
    value.set(2);
    EXPECT_EQ(secondCalls, 0);
}

TEST(LivenessControllerPublishedDeathTest, AnotherThreadStopsTheProgramInDebugBuilds) {
    if (!threadChecksEnabled()) GTEST_SKIP() << "release build: thread affinity is not checked";
    // The threadsafe style runs the death test in a freshly started process, which suits a
    // statement that creates a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Published<int> value(0);
    EXPECT_DEATH(std::thread([&] { value.set(1); }).join(), "Published::set called off its main thread");
    // The fatal assignment happened in the child process, so this process still holds a usable
    // property.
    value.set(2);  // the owning thread may
    EXPECT_EQ(value.get(), 2);
}

}  // namespace
}  // namespace kestrovan
