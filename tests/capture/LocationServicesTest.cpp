/*
 * Runs the location coroutines against a scripted provider on a virtual clock, so the length of a
 * wait can be checked to the millisecond. A test sets the authorisation, the last known location
 * and the scripted answers first, then runs the call on the loop and compares the fix, the virtual
 * time used and the provider's counts of requests and prompts. Table tests that check times build
 * a loop and provider for each case; the others share the fixture's pair, whose clock and counts
 * carry on from call to call.
 */
#include "KestrovanLive/capture/LocationServices.h"

#include "KestrovanLive/capture/LocationRequests.h"
#include "KestrovanLive/platform/host/MemoryBundle.h"
#include "KestrovanLive/platform/location/ScriptedLocationProvider.h"
#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/platform/runtime/WithTimeout.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrovan {
namespace {

using namespace std::chrono_literals;
using Step = ScriptedLocationProvider::Step;
using Code = LocationError::Code;

class LocationServicesTest : public ::testing::Test {
protected:
    LocationServicesTest() : provider(std::make_shared<ScriptedLocationProvider>(loop)) {}

    // Whole virtual milliseconds on the fixture's loop, with fractions cut off. A test that times
    // a second call on the same loop has to subtract an earlier reading.
    long long elapsedMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(loop.elapsed()).count(); }

    // A location measured `ageSeconds` ago (negative: in the future).
    Location aged(double lat, double lng, double accuracy, double ageSeconds) const {
        // The sum stays in double until the end, so a negative age adds time: 30 gives nowMs() -
        // 30000, and -30 gives nowMs() + 30000. The age must not reach back past zero on the
        // loop's clock, because converting a negative double to an unsigned integer is undefined.
        return {lat, lng, accuracy, static_cast<std::uint64_t>(static_cast<double>(loop.nowMs()) - ageSeconds * 1000)};
    }

    // `after` counts from the step before it, not from the request: two steps of 500 ms each bring
    // the second one at 1000 ms.
    static Step fixAfter(Duration after, std::vector<Location> locations) { return {after, std::move(locations)}; }
    static Step errorAfter(Duration after, Code code) { return {after, LocationError{code, "scripted"}}; }

    // Must stay above the provider: members are initialised in declaration order, and the provider
    // is constructed with this loop.
    VirtualLoop loop;
    std::shared_ptr<ScriptedLocationProvider> provider;
};

// currentFix

struct CurrentFixCase {
    const char* name;
    std::optional<double> cachedAgeSeconds;  // the last known location (1, 2, 30 m), if any
    std::optional<std::vector<Step>> answer;  // none: the request is never answered
    std::optional<LocationFix> expected;
    // Virtual time at which the call must have returned: 5000 is the full wait, 1000 the moment of
    // the scripted step that ends it early.
    long long atMs;
};

// currentFix(5, 60, p) waits up to 5 s and accepts a cached location up to 60 s old, so an age of
// 30 passes and 90 does not. A locationUnknown error keeps the wait open, while a network error, a
// denial or an empty update ends it and leads to the cache. A fix with negative accuracy ends it
// too, but gives none even when the cache is young.
TEST_F(LocationServicesTest, CurrentFixPrefersAFreshFixAndFallsBackToAYoungCachedOne) {
    // The timestamp 0 does not stop these from being accepted on delivery: the age limit is
    // applied to the cached location only.
    const Location fresh{48.85, 2.35, 20, 0};
    const Location older{48.0, 2.0, 50, 0};
    const LocationFix cachedFix{1, 2, 30};
    const CurrentFixCase cases[] = {
        {"cached 30 s old, no fix in 5 s", 30, std::nullopt, cachedFix, 5000},
        {"cached 90 s old, no fix in 5 s", 90, std::nullopt, std::nullopt, 5000},
        {"cached 30 s in the future counts by its distance", -30, std::nullopt, cachedFix, 5000},
        {"no cache, no fix", std::nullopt, std::nullopt, std::nullopt, 5000},
        {"a fix after 1 s is taken at once", 30, std::vector{fixAfter(1s, {fresh})}, LocationFix{48.85, 2.35, 20}, 1000},
        {"location unknown, then a fix", std::nullopt,
         std::vector{errorAfter(500ms, Code::locationUnknown), fixAfter(500ms, {fresh})}, LocationFix{48.85, 2.35, 20},
         1000},
        {"the last location of an update", std::nullopt, std::vector{fixAfter(1s, {older, fresh})},
         LocationFix{48.85, 2.35, 20}, 1000},
        {"a failure falls back to the cache", 30, std::vector{errorAfter(1s, Code::network)}, cachedFix, 1000},
        {"a failure without cache", std::nullopt, std::vector{errorAfter(1s, Code::denied)}, std::nullopt, 1000},
        {"an invalid fresh fix gives none, not the cache", 30, std::vector{fixAfter(1s, {{5, 6, -1, 0}})}, std::nullopt,
         1000},
        {"an empty update is no fix", 30, std::vector{fixAfter(1s, {})}, cachedFix, 1000},
    };
    for (const auto& c : cases) {
        // A new loop and provider for each case start the clock and the request count at zero and
        // keep unanswered requests from reaching the next case.
        VirtualLoop caseLoop;
        auto p = std::make_shared<ScriptedLocationProvider>(caseLoop);
        p->setAuthorization(LocationAuthorization::authorizedWhenInUse);
        if (c.cachedAgeSeconds) {
            const auto ts = static_cast<double>(caseLoop.nowMs()) - *c.cachedAgeSeconds * 1000;
            p->setLastLocation(Location{1, 2, 30, static_cast<std::uint64_t>(ts)});
        }
        // With nothing queued the request stays open, so only the 5 s time-out can end the call.
        if (c.answer) p->queueAnswer(*c.answer);

        const auto fix = runTask(caseLoop, currentFix(5, 60, p));
        EXPECT_EQ(fix, c.expected) << c.name;
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(caseLoop.elapsed()).count(), c.atMs) << c.name;
        EXPECT_EQ(p->requests(), 1) << c.name << ": the fresh request always goes out";
        EXPECT_EQ(p->desiredAccuracy(), LocationManager::accuracyHundredMeters) << c.name;
        EXPECT_EQ(p->managersWithDelegate(), 0) << c.name << ": the request left its manager";

        caseLoop.advance(1min);  // the time-out and late callbacks find the request finished
        EXPECT_EQ(caseLoop.queuedJobs(), 0u) << c.name;
    }
}

TEST_F(LocationServicesTest, CurrentFixWithoutAuthorisationAsksNothing) {
    // One second old and accurate, so it would pass as a fallback; getting none shows that the
    // missing authorisation is decided before the cache is looked at.
    provider->setLastLocation(aged(1, 2, 3, 1));
    for (auto status : {LocationAuthorization::notDetermined, LocationAuthorization::denied,
                        LocationAuthorization::restricted}) {
        provider->setAuthorization(status);
        EXPECT_EQ(runTask(loop, currentFix(5, 60, provider)), std::nullopt);
    }
    // Checked after the loop, so the zeros cover all three statuses together.
    EXPECT_EQ(elapsedMs(), 0);
    EXPECT_EQ(provider->requests(), 0);
    EXPECT_EQ(provider->prompts(), 0);
}

TEST_F(LocationServicesTest, CancellingCurrentFixEndsItAtOnceAndLeavesTheManager) {
    provider->setAuthorization(LocationAuthorization::authorizedAlways);
    // The answer is due at 3 s and the time-out at 5 s, so cancelling at 1 s catches the request
    // with both still pending.
    provider->queueAnswer({fixAfter(3s, {{1, 2, 3, 0}})});
    auto handle = spawn(loop, currentFix(5, 60, provider));
    loop.advance(1s);
    ASSERT_FALSE(handle.done());
    handle.cancel();
    // Lets the cancelled coroutine unwind without advancing the clock, so it has to finish before
    // either pending event is due.
    loop.runReady();
    ASSERT_TRUE(handle.done());
    EXPECT_THROW(handle.result(), Cancelled);
    EXPECT_EQ(provider->managersWithDelegate(), 0);
    // Passes the 3 s answer and the 5 s time-out, which must find the request finished and leave
    // no job behind.
    loop.advance(10s);
    EXPECT_EQ(loop.queuedJobs(), 0u);
}

// timedFix

TEST_F(LocationServicesTest, TimedFixTakesALocationWithinTheBudgetWhateverItsAccuracy) {
    provider->setAuthorization(LocationAuthorization::authorizedWhenInUse);
    // A fallback taken by mistake would show up as 9, 9, 9.
    provider->setLastLocation(aged(9, 9, 9, 600));
    // The far more accurate location comes second, so the expected 5000 m proves that timedFix
    // takes the first of an update, where currentFix takes the last.
    provider->queueAnswer({fixAfter(1s, {{10, 20, 5000, 0}, {11, 21, 5, 0}})});
    EXPECT_EQ(runTask(loop, timedFix(3, provider)), (LocationFix{10, 20, 5000})) << "the first location of the answer";
    EXPECT_EQ(elapsedMs(), 1000);

    // The same accuracy of -1 makes currentFix return none; timedFix hands it on unchanged.
    provider->queueAnswer({fixAfter(1s, {{12, 22, -1, 0}})});
    EXPECT_EQ(runTask(loop, timedFix(3, provider)), (LocationFix{12, 22, -1})) << "even an invalid accuracy";
}

TEST_F(LocationServicesTest, TimedFixFallsBackToTheLastKnownLocationOnceTheRequestIsAnswered) {
    provider->setAuthorization(LocationAuthorization::authorizedWhenInUse);
    // An hour old: this fallback has no age limit, unlike the one in currentFix.
    const Location last = aged(7, 8, 40, 3600);
    provider->setLastLocation(last);

    // A failure inside the budget: the last known location at once.
    provider->queueAnswer({errorAfter(1s, Code::network)});
    EXPECT_EQ(runTask(loop, timedFix(3, provider)), (LocationFix{7, 8, 40}));
    EXPECT_EQ(elapsedMs(), 1000);

    // The answer comes after the budget: the budget decided (none, so the last known
    // location), but the operation returns only with the late answer.
    const auto start = elapsedMs();
    // The 3 s budget runs out first, yet the call returns at 7000 ms and not at 3000: the budget
    // settles the result, not the moment of return.
    provider->queueAnswer({errorAfter(7s, Code::network)});
    EXPECT_EQ(runTask(loop, timedFix(3, provider)), (LocationFix{7, 8, 40}));
    EXPECT_EQ(elapsedMs() - start, 7000);

    // A late location is not taken as the answer, although it becomes the last known one.
    const auto again = elapsedMs();
    provider->queueAnswer({fixAfter(5s, {{50, 60, 10, 0}})});
    EXPECT_EQ(runTask(loop, timedFix(3, provider)), (LocationFix{50, 60, 10}));
    EXPECT_EQ(elapsedMs() - again, 5000);

    // No last known location at all.
    provider->setLastLocation(std::nullopt);
    provider->queueAnswer({errorAfter(4s, Code::other)});
    EXPECT_EQ(runTask(loop, timedFix(3, provider)), std::nullopt);
}

TEST_F(LocationServicesTest, TimedFixNeedsAHardBoundFromItsCallerWhenTheServiceNeverAnswers) {
    provider->setAuthorization(LocationAuthorization::authorizedWhenInUse);
    provider->setLastLocation(aged(1, 1, 1, 10));
    // No scripted answer: the one-shot request is never answered.
    auto bounded = [p = provider]() -> Task<std::optional<LocationFix>> { co_return co_await timedFix(3, p); };
    auto outer = [&]() -> Task<std::optional<LocationFix>> { co_return co_await withTimeout(10.0, bounded); };
    // None, although a last known location is set: the outer limit of 10 s cancels timedFix before
    // it reaches its fallback. The 3 s budget alone did not end the call.
    EXPECT_EQ(runTask(loop, outer), std::nullopt);
    EXPECT_EQ(elapsedMs(), 10000);
    EXPECT_EQ(provider->managersWithDelegate(), 0) << "the cancelled request left its manager";
}

TEST_F(LocationServicesTest, TimedFixWithoutAuthorisationGivesNoneWithoutFallback) {
    provider->setAuthorization(LocationAuthorization::denied);
    provider->setLastLocation(aged(1, 2, 3, 1));
    EXPECT_EQ(runTask(loop, timedFix(3, provider)), std::nullopt);
    EXPECT_EQ(provider->requests(), 0);
    EXPECT_EQ(elapsedMs(), 0);
}

// lastKnownFix

TEST_F(LocationServicesTest, LastKnownFixIsTheServicesLastLocationWhenAuthorised) {
    // Called directly, without runTask, as the function returns a plain value. The checks go
    // through neither location nor authorisation, then the location alone, then both, then the
    // authorisation alone; only both together give a fix.
    EXPECT_EQ(lastKnownFix(provider), std::nullopt);
    provider->setLastLocation(aged(45.5, -73.6, 65, 86400));
    EXPECT_EQ(lastKnownFix(provider), std::nullopt) << "not determined";
    provider->setAuthorization(LocationAuthorization::authorizedAlways);
    EXPECT_EQ(lastKnownFix(provider), (LocationFix{45.5, -73.6, 65})) << "any age";
    provider->setLastLocation(std::nullopt);
    EXPECT_EQ(lastKnownFix(provider), std::nullopt);
    EXPECT_EQ(provider->requests(), 0);
}

// locationAuthorization

TEST_F(LocationServicesTest, AuthorisationIsAskedOnlyWhenNotDetermined) {
    for (auto status : {LocationAuthorization::authorizedAlways, LocationAuthorization::authorizedWhenInUse,
                        LocationAuthorization::denied, LocationAuthorization::restricted}) {
        provider->setAuthorization(status);
        EXPECT_EQ(runTask(loop, locationAuthorization(provider)), status);
    }
    EXPECT_EQ(provider->prompts(), 0);
    EXPECT_EQ(elapsedMs(), 0);
}

TEST_F(LocationServicesTest, TheUsersAnswerToThePromptIsReturnedNotTheFirstUndeterminedReport) {
    for (auto answer : {LocationAuthorization::authorizedWhenInUse, LocationAuthorization::denied}) {
        VirtualLoop caseLoop;
        auto p = std::make_shared<ScriptedLocationProvider>(caseLoop);
        // The authorisation is left as the provider starts out, and the answer follows the prompt
        // by 2 s. A wait that ended on a report of the still undetermined status would return
        // before the 2000 ms expected below.
        p->setPromptAnswer(answer, 2s);
        EXPECT_EQ(runTask(caseLoop, locationAuthorization(p)), answer);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(caseLoop.elapsed()).count(), 2000);
        EXPECT_EQ(p->prompts(), 1);
        EXPECT_EQ(p->managersWithDelegate(), 0);
    }
}

TEST_F(LocationServicesTest, APermissionRequestResumesOnceAndIgnoresLaterChanges) {
    provider->setPromptAnswer(LocationAuthorization::authorizedWhenInUse, 1s);
    // Made directly instead of through locationAuthorization, so that the test keeps hold of the
    // request and can call its delegate method after it has finished.
    auto request = PermissionRequest::make(*provider);
    auto handle = spawn(loop, request->run());
    loop.advance(5s);
    ASSERT_TRUE(handle.done());
    EXPECT_EQ(handle.result(), LocationAuthorization::authorizedWhenInUse);
    // A later report reaches the request directly: it has nothing left to resume.
    request->locationManagerDidChangeAuthorization(*provider->makeManager());
    loop.advance(1s);
    EXPECT_EQ(handle.result(), LocationAuthorization::authorizedWhenInUse);
}

// locationServicesEnabled and the usage description

TEST_F(LocationServicesTest, ServicesEnabledIsAskedOffTheLoopThread) {
    EXPECT_TRUE(runTask(loop, locationServicesEnabled(provider)));
    provider->setServicesEnabled(false);
    EXPECT_FALSE(runTask(loop, locationServicesEnabled(provider)));
    EXPECT_EQ(elapsedMs(), 0);
}

TEST(LocationServicesWithoutProvider, TheUnavailableServiceIsOffRestrictedAndHasNoFix) {
    VirtualLoop loop;
    // The calls below that omit the provider argument use the shared one. Passing nullptr does not
    // make shared() null: the last check calls makeManager() through it.
    LocationProvider::setShared(nullptr);
    EXPECT_FALSE(runTask(loop, locationServicesEnabled()));
    EXPECT_EQ(runTask(loop, locationAuthorization()), LocationAuthorization::restricted);
    EXPECT_EQ(runTask(loop, currentFix(12, 120)), std::nullopt);
    EXPECT_EQ(runTask(loop, timedFix(3)), std::nullopt);
    EXPECT_EQ(lastKnownFix(), std::nullopt);
    // Its request fails at once rather than hanging.
    EXPECT_EQ(runTask(loop, request(LocationProvider::shared()->makeManager())), std::nullopt);
}

TEST(LocationUsageDescription, NeedsANonEmptyText) {
    // A value of another type is not converted to text: 5, true and an array holding a string all
    // count as no description.
    const std::pair<std::optional<Value>, bool> cases[] = {
        {std::nullopt, false},
        {Value(""), false},
        {Value(5), false},
        {Value(true), false},
        {Value::array({"x"}), false},
        {Value("We check where the capture happens."), true},
    };
    for (const auto& [value, expected] : cases) {
        auto bundle = std::make_shared<MemoryBundle>("com.example");
        // For nullopt the key is left out altogether, which is a different case from a key that
        // holds a value of the wrong type.
        if (value) bundle->setInfoValue(std::string(locationUsageDescriptionKey), *value);
        EXPECT_EQ(hasLocationUsageDescription(bundle), expected) << (value ? toJson(*value) : "missing");
    }
    EXPECT_FALSE(hasLocationUsageDescription()) << "the default main bundle has no information values";
}

}  // namespace
}  // namespace kestrovan
