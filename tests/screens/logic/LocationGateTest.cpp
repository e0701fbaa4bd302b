// The location gate in virtual time over a scripted location service: each way a check
// ends, the ways out of each screen, the return from the settings, overlapping checks.

#include "KestrovanLive/screens/logic/LocationGate.h"

#include "KestrovanLive/capture/LocationServices.h"
#include "KestrovanLive/platform/host/MemoryBundle.h"
#include "KestrovanLive/platform/location/ScriptedLocationProvider.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/screens/logic/RecordingDesktopOpener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using namespace std::chrono_literals;
using LocState = LocationGate::LocState;
using Auth = LocationAuthorization;
using Step = ScriptedLocationProvider::Step;

// Compares states by name, so that a failed check prints a readable word.
std::string name(LocState state) { return std::string(locStateName(state)); }

/// A scripted platform on a loop of its own, and what reached the gate's caller.
struct GatePlatform {
    // A usage text is there by default, because without one a check fails before it asks the
    // location service anything.
    GatePlatform() {
        bundle->setInfoValue("NSLocationWhenInUseUsageDescription", Value("To record where the check is taken."));
    }

    /// A gate on this platform. Its ends are noted in `events` in order ("fix",
    /// "fail location_denied", "cancel"), its fixes in `fixes`.
    std::unique_ptr<LocationGate> makeGate() {
        // The callbacks and the log sink hold a pointer to this platform, so it must outlive the
        // gate it makes.
        LocationGate::Callbacks callbacks;
        callbacks.onFix = [this](double lat, double lng, double accuracy) {
            events.push_back("fix");
            fixes.push_back({lat, lng, accuracy});
        };
        callbacks.onFail = [this](const std::string& code) { events.push_back("fail " + code); };
        callbacks.onCancel = [this] { events.push_back("cancel"); };
        // Each log line is copied into a string, since a view may not stay valid after the call.
        LocationGateServices services{provider, bundle, opener, [this](std::string_view line) { logLines.emplace_back(line); }};
        return std::make_unique<LocationGate>(loop, std::move(callbacks), std::move(services));
    }

    /// Runs the loop until no check runs (at most a minute of virtual time).
    ::testing::AssertionResult settle(const LocationGate& gate) {
        // The minute is virtual and well above the 12 s time-out, so running out of it means that
        // a check hangs.
        if (loop.runUntil([&] { return gate.runningChecks() == 0; }, 1min)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "a check still runs";
    }

    long long elapsedMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(loop.elapsed()).count(); }

    // Must stay the first member: the provider below is built on this loop, and members are built
    // in the order they are declared and destroyed in reverse.
    VirtualLoop loop;
    std::shared_ptr<ScriptedLocationProvider> provider = std::make_shared<ScriptedLocationProvider>(loop);
    std::shared_ptr<MemoryBundle> bundle = std::make_shared<MemoryBundle>("com.example.host");
    std::shared_ptr<RecordingDesktopOpener> opener = std::make_shared<RecordingDesktopOpener>();
    std::vector<std::string> logLines;
    std::vector<std::string> events;
    std::vector<LocationFix> fixes;
};

// One scripted step: after the given delay the service delivers a single location. The last field,
// its time, is left at 0, and the tests still expect such a fix to be taken.
Step fixAfter(Duration after, double lat, double lng, double accuracy) {
    return {after, std::vector<Location>{{lat, lng, accuracy, 0}}};
}

class LocationGateTest : public ::testing::Test {
protected:
    // Must come before the references below, which are short names bound to its members.
    GatePlatform p;
    VirtualLoop& loop = p.loop;
    std::shared_ptr<ScriptedLocationProvider>& provider = p.provider;
    std::shared_ptr<RecordingDesktopOpener>& opener = p.opener;
};

// Every way one check ends, and what the chevron (and the cancel link, the same action)
// reports on the screen it leaves.
TEST(LocationGate, EachEndOfACheckAndWhatGoingBackReports) {
    // One row sets up the platform, then gives the state, reports, time and prompt count expected
    // when the check ends. What going back reports follows from the state: "cancel" while
    // checking, location_denied on denied, location_unavailable on off and unavailable.
    struct Case {
        const char* name;
        std::function<void(GatePlatform&)> platform;
        LocState state;
        std::vector<std::string> ends;  // what the check itself reported
        long long atMs;                 // when it ended
        int prompts;
        std::string back;  // what going back from the end screen reports
    };
    // Stored locations carry a time in milliseconds, so their age is set relative to the loop's
    // starting time.
    constexpr std::uint64_t start = VirtualLoop::kDefaultStartEpochMs;
    const Case cases[] = {
        {"no usage description",
         [](GatePlatform& p) { p.bundle->setInfoValue("NSLocationWhenInUseUsageDescription", Value("")); },
         LocState::checking, {"fail location_denied"}, 0, 0, "cancel"},
        {"services off", [](GatePlatform& p) { p.provider->setServicesEnabled(false); }, LocState::off, {}, 0, 0,
         "fail location_unavailable"},
        {"refused before", [](GatePlatform& p) { p.provider->setAuthorization(Auth::denied); }, LocState::denied, {}, 0, 0,
         "fail location_denied"},
        {"restricted", [](GatePlatform& p) { p.provider->setAuthorization(Auth::restricted); }, LocState::denied, {}, 0, 0,
         "fail location_denied"},
        {"not yet asked, then refused", [](GatePlatform& p) { p.provider->setPromptAnswer(Auth::denied, 3s); },
         LocState::denied, {}, 3000, 1, "fail location_denied"},
        {"not yet asked, then allowed",
         [](GatePlatform& p) {
             // The fix is asked for only after the prompt is answered, so the delays add up: 3 s
             // and 2 s end the check at 5000 ms.
             p.provider->setPromptAnswer(Auth::authorizedWhenInUse, 3s);
             p.provider->queueAnswer({fixAfter(2s, 48.85, 2.35, 20)});
         },
         LocState::checking, {"fix"}, 5000, 1, "cancel"},
        {"allowed always, a fix after 1 s",
         [](GatePlatform& p) {
             // With permission already given no prompt appears, and the check ends with the fix at
             // 1000 ms.
             p.provider->setAuthorization(Auth::authorizedAlways);
             p.provider->queueAnswer({fixAfter(1s, 48.85, 2.35, 20)});
         },
         LocState::checking, {"fix"}, 1000, 0, "cancel"},
        {"no fix in 12 s", [](GatePlatform& p) { p.provider->setAuthorization(Auth::authorizedWhenInUse); },
         LocState::unavailable, {}, 12000, 0, "fail location_unavailable"},
        {"no fix, a location 100 s old",
         [](GatePlatform& p) {
             p.provider->setAuthorization(Auth::authorizedWhenInUse);
             // The age grows while the check waits: at the 12 s time-out this location is 112 s
             // old and is still taken as the fix.
             p.provider->setLastLocation(Location{48.85, 2.35, 20, start - 100'000});
         },
         LocState::checking, {"fix"}, 12000, 0, "cancel"},
        {"no fix, a location 130 s old",
         [](GatePlatform& p) {
             p.provider->setAuthorization(Auth::authorizedWhenInUse);
             // At the time-out this one is 142 s old, too old to stand in for a fix, so the check
             // ends as unavailable.
             p.provider->setLastLocation(Location{48.85, 2.35, 20, start - 130'000});
         },
         LocState::unavailable, {}, 12000, 0, "fail location_unavailable"},
        {"an invalid fix",
         [](GatePlatform& p) {
             p.provider->setAuthorization(Auth::authorizedWhenInUse);
             // A negative accuracy marks the location as invalid. The check ends with it at 1 s
             // and does not wait out the 12 s for a better one.
             p.provider->queueAnswer({fixAfter(1s, 48.85, 2.35, -1)});
         },
         LocState::unavailable, {}, 1000, 0, "fail location_unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh platform for each row, so that the clock starts at zero and no scripted answer,
        // prompt count or log line carries over.
        GatePlatform p;
        c.platform(p);
        const auto gate = p.makeGate();
        // The gate shows the spinner from the start, before its first check has begun.
        EXPECT_EQ(name(gate->state()), "checking");
        gate->appeared();
        ASSERT_TRUE(p.settle(*gate));
        EXPECT_EQ(name(gate->state()), name(c.state));
        EXPECT_EQ(p.events, c.ends);
        EXPECT_EQ(p.elapsedMs(), c.atMs);
        EXPECT_EQ(p.provider->prompts(), c.prompts);
        // Each row that yields a fix uses the same coordinates, so one comparison serves them all,
        // whether the fix is new or stored.
        if (!p.fixes.empty()) {
            EXPECT_EQ(p.fixes[0], (LocationFix{48.85, 2.35, 20}));
        }
        // Only the row without a usage text may log, and it logs exactly one line.
        const bool missing = std::string(c.name) == "no usage description";
        EXPECT_EQ(p.logLines, missing ? std::vector<std::string>{std::string(missingUsageDescriptionLine)}
                                      : std::vector<std::string>{});
        if (missing) {
            EXPECT_EQ(p.provider->managersMade(), 0) << "nothing asked of the location service";
        }

        // Cleared so that only the report of going back is left to compare.
        p.events.clear();
        gate->goBack();
        EXPECT_EQ(p.events, std::vector<std::string>{c.back});
    }
}

TEST_F(LocationGateTest, TheAutomaticCheckRunsOncePerGate) {
    provider->setAuthorization(Auth::denied);
    auto gate = p.makeGate();
    EXPECT_FALSE(gate->started());
    gate->appeared();
    // A second call before the loop has run must not start a second check either.
    gate->appeared();
    EXPECT_TRUE(gate->started());
    ASSERT_TRUE(p.settle(*gate));
    EXPECT_EQ(name(gate->state()), "denied");
    gate->appeared();  // shown again after a transition
    EXPECT_EQ(gate->runningChecks(), 0);
    // One manager made in all shows that three appearances led to a single check.
    EXPECT_EQ(provider->managersMade(), 1);
}

TEST_F(LocationGateTest, EachCheckWithoutAUsageDescriptionLogsAndFailsAgain) {
    // A value that is not a text counts as no usage description, just like the empty text in the
    // table above.
    p.bundle->setInfoValue("NSLocationWhenInUseUsageDescription", Value(42));  // not a text
    auto gate = p.makeGate();
    gate->appeared();
    ASSERT_TRUE(p.settle(*gate));
    gate->tryAgain();
    ASSERT_TRUE(p.settle(*gate));
    // Each attempt logs and reports for itself, with nothing held back as a repeat.
    EXPECT_EQ(p.logLines.size(), 2u);
    EXPECT_EQ(p.events, (std::vector<std::string>{"fail location_denied", "fail location_denied"}));
    // This failure has no screen of its own: the gate stays on the spinner and leaves the rest to
    // its caller.
    EXPECT_EQ(name(gate->state()), "checking");
    EXPECT_EQ(provider->prompts(), 0);
}

TEST_F(LocationGateTest, TryAgainChecksAnewFromAFailureScreen) {
    // Permission is given but no answer is queued, so the first check runs into its time-out.
    provider->setAuthorization(Auth::authorizedWhenInUse);
    auto gate = p.makeGate();
    gate->appeared();
    ASSERT_TRUE(p.settle(*gate));
    ASSERT_EQ(name(gate->state()), "unavailable");
    // Queued only after the first check has ended, so that the second request is the one to
    // receive it.
    provider->queueAnswer({fixAfter(2s, 1, 2, 3)});
    gate->tryAgain();
    // Lets the new check begin without reaching its fix, which is still 2 s away.
    loop.runReady();
    EXPECT_EQ(name(gate->state()), "checking") << "the spinner is back while it checks";
    ASSERT_TRUE(p.settle(*gate));
    EXPECT_EQ(p.events, std::vector<std::string>{"fix"});
    EXPECT_EQ(p.fixes.back(), (LocationFix{1, 2, 3}));
}

TEST_F(LocationGateTest, BackFromTheSettingsWhileDeniedChecksAgainByItself) {
    provider->setAuthorization(Auth::denied);
    auto gate = p.makeGate();
    gate->appeared();
    ASSERT_TRUE(p.settle(*gate));
    ASSERT_EQ(name(gate->state()), "denied");

    // Opening the settings sets a mark. The next return to active while denied uses it up and
    // starts a check.
    gate->openSettings();
    EXPECT_TRUE(gate->leftForSettings());
    EXPECT_EQ(opener->settingsOpened(), 1);
    // Passing through inactive and background leaves the mark alone, as the user is still on the
    // way out.
    gate->onScenePhaseChange(ScenePhase::inactive);
    gate->onScenePhaseChange(ScenePhase::background);
    EXPECT_EQ(gate->runningChecks(), 0) << "only becoming active checks";

    // The user allows the location in the settings and comes back.
    provider->setAuthorization(Auth::authorizedWhenInUse);
    provider->queueAnswer({fixAfter(1s, 48.85, 2.35, 20)});
    gate->onScenePhaseChange(ScenePhase::active);
    // The mark is cleared as the check starts, so one visit to the settings leads to one check.
    EXPECT_FALSE(gate->leftForSettings());
    ASSERT_TRUE(p.settle(*gate));
    EXPECT_EQ(p.events, std::vector<std::string>{"fix"});

    // A second return finds nothing to do.
    gate->onScenePhaseChange(ScenePhase::active);
    EXPECT_EQ(gate->runningChecks(), 0);
}

TEST_F(LocationGateTest, BackFromTheSettingsWhileOffChecksAgain) {
    provider->setServicesEnabled(false);
    // Permission is already given, so the switched-off services are the only thing that stops the
    // first check.
    provider->setAuthorization(Auth::authorizedWhenInUse);
    auto gate = p.makeGate();
    gate->appeared();
    ASSERT_TRUE(p.settle(*gate));
    ASSERT_EQ(name(gate->state()), "off");
    gate->openSettings();
    provider->setServicesEnabled(true);
    gate->onScenePhaseChange(ScenePhase::active);
    ASSERT_TRUE(p.settle(*gate));
    // No answer is queued, so the new check times out. The changed state proves that it ran.
    EXPECT_EQ(name(gate->state()), "unavailable") << "checked again: services on, but no fix";
    // The first check stopped at the disabled services, so only the second one reached the point
    // of asking for a location.
    EXPECT_EQ(provider->requests(), 1);
}

TEST_F(LocationGateTest, ReturningWhileCheckingOrUnavailableStartsNoCheck) {
    provider->setAuthorization(Auth::authorizedWhenInUse);
    auto gate = p.makeGate();
    gate->appeared();
    // One second in, the automatic check is still waiting for a fix that will not come.
    loop.advance(1s);
    ASSERT_EQ(name(gate->state()), "checking");
    gate->openSettings();
    ASSERT_TRUE(gate->leftForSettings());
    gate->onScenePhaseChange(ScenePhase::active);
    // A check started here would overlap the one already running, which can still end by itself.
    EXPECT_EQ(gate->runningChecks(), 1) << "only the automatic check";
    EXPECT_TRUE(gate->leftForSettings());

    ASSERT_TRUE(p.settle(*gate));
    ASSERT_EQ(name(gate->state()), "unavailable");
    gate->onScenePhaseChange(ScenePhase::active);
    EXPECT_EQ(gate->runningChecks(), 0);
    // Unavailable is not something a visit to the settings is expected to cure, so coming back
    // starts nothing and the mark stays set.
    EXPECT_TRUE(gate->leftForSettings()) << "kept for a later return from denied or off";
    EXPECT_EQ(provider->requests(), 1);
}

TEST_F(LocationGateTest, WithoutLocationSettingsTheButtonDoesNothing) {
    provider->setAuthorization(Auth::denied);
    // The desktop has no location settings to open. The mark must then stay unset, or the next
    // return to active would start a check although the user never left.
    opener->setHasLocationSettings(false);
    auto gate = p.makeGate();
    gate->appeared();
    ASSERT_TRUE(p.settle(*gate));
    gate->openSettings();
    EXPECT_FALSE(gate->leftForSettings());
    EXPECT_EQ(opener->settingsOpened(), 0);
    gate->onScenePhaseChange(ScenePhase::active);
    EXPECT_EQ(gate->runningChecks(), 0);

    // A gate can also be made without an opener, callbacks or log sink. The button must then do
    // nothing instead of calling through a null pointer.
    LocationGate noOpener(loop, {}, {provider, p.bundle, nullptr, {}});
    noOpener.openSettings();
    EXPECT_FALSE(noOpener.leftForSettings());
}

// Overlapping checks each report their own end; the last to finish decides what shows.
TEST_F(LocationGateTest, OverlappingChecksEachReportAndTheLastDecides) {
    provider->setAuthorization(Auth::authorizedWhenInUse);
    // The automatic check's request is never answered; the try-again's is, after 2 s.
    provider->queueAnswer({});
    provider->queueAnswer({fixAfter(2s, 10, 20, 30)});
    auto gate = p.makeGate();
    gate->appeared();
    loop.advance(1s);
    gate->tryAgain();
    // Trying again does not stop the check already running, so the count is two.
    EXPECT_EQ(gate->runningChecks(), 2);
    // The clock now stands at 3 s: one before the second check and two for its fix.
    loop.advance(2s);
    EXPECT_EQ(p.events, std::vector<std::string>{"fix"}) << "the try-again's fix at 3 s";
    EXPECT_EQ(name(gate->state()), "checking");
    ASSERT_TRUE(p.settle(*gate));
    EXPECT_EQ(p.elapsedMs(), 12000) << "the automatic check times out at 12 s";
    // The time-out replaces the state although a fix was already reported. A caller has to act on
    // the fix when it comes and not wait for the final state.
    EXPECT_EQ(name(gate->state()), "unavailable");
    EXPECT_EQ(p.events, std::vector<std::string>{"fix"});

    // Two checks that both get a fix both report it.
    p.events.clear();
    p.fixes.clear();
    // The first of the two checks gets the slower answer, so the fixes arrive in reverse: the
    // second check's at 1 s, the first one's at 3 s.
    provider->queueAnswer({fixAfter(3s, 1, 1, 1)});
    provider->queueAnswer({fixAfter(1s, 2, 2, 2)});
    gate->tryAgain();
    gate->tryAgain();
    ASSERT_TRUE(p.settle(*gate));
    ASSERT_EQ(p.fixes.size(), 2u);
    EXPECT_EQ(p.fixes[0], (LocationFix{2, 2, 2}));
    EXPECT_EQ(p.fixes[1], (LocationFix{1, 1, 1}));
}

TEST_F(LocationGateTest, AGateThatGoesWithdrawsItsChecks) {
    provider->setAuthorization(Auth::authorizedWhenInUse);
    provider->queueAnswer({fixAfter(5s, 1, 2, 3)});
    auto gate = p.makeGate();
    gate->appeared();
    loop.advance(1s);
    // Destroys the gate at 1 s, with its fix due at 5 s and its time-out at 12 s.
    gate.reset();
    // Runs well past both moments, so that a callback still registered would fire now and show in
    // the events.
    loop.advance(1min);
    EXPECT_TRUE(p.events.empty());
    EXPECT_EQ(provider->managersWithDelegate(), 0);
    // An empty queue shows that the gate took its timer along and did not merely ignore it when it
    // fired.
    EXPECT_EQ(loop.queuedJobs(), 0u);
}

TEST_F(LocationGateTest, AFixCallbackMayEndTheGate) {
    provider->setAuthorization(Auth::authorizedWhenInUse);
    provider->queueAnswer({fixAfter(1s, 1, 2, 3)});
    // Declared before the callback that resets it, as the callback holds a reference to this
    // variable.
    std::unique_ptr<LocationGate> gate;
    LocationGate::Callbacks callbacks;
    int fixes = 0;
    callbacks.onFix = [&](double, double, double) {
        // Counted first, since the reset may destroy this callback together with the gate that
        // owns it.
        ++fixes;
        // The gate goes away while its own code is still calling out. After reporting a fix, that
        // code must not touch a member of the gate again.
        gate.reset();  // the caller replaces the gate at once
    };
    gate = std::make_unique<LocationGate>(loop, std::move(callbacks), LocationGateServices{provider, p.bundle, opener, {}});
    gate->appeared();
    // Waits for the pointer itself to become empty, because the gate can no longer be asked for
    // its running checks.
    ASSERT_TRUE(loop.runUntil([&] { return !gate; }, 1min));
    // Another minute gives a leftover time-out or a second report the chance to show up before the
    // count is checked.
    loop.advance(1min);
    EXPECT_EQ(fixes, 1);
    EXPECT_EQ(loop.queuedJobs(), 0u);
}

}  // namespace
}  // namespace kestrovan
