// The 90 s watchdog firing in each phase a session can be stuck in: the hold, an action,
// the illumination flashes and a verify call that does not come back.

#include "SessionScenario.h"

#include "KestrovanLive/session/ActionTexts.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrovan::scenario {
namespace {

using devserver::Endpoint;
using devserver::Fault;

/// When the illumination step starts after a good face appears at 0 (deterministic: the
/// scenario's random source is seeded).
std::chrono::milliseconds illuminationOffset() {
    SessionScenario pilot(activeChoice());
    pilot.challenge = ResolvedChallenge{{"blink"}, 1, true, false};
    pilot.start({{0ms, goodFace()}});
    pilot.runTo(5s);
    const auto at = SessionScenario::firstTime(pilot.phases, "illum");
    return at ? *at : 0ms;
}

struct WatchdogCase {
    const char* name;
    ConfigChoice choice;
    /// Starts the session and runs it to shortly before the watchdog.
    std::function<void(SessionScenario&)> runUpTo90s;
    Phase stuckIn;
};

TEST(LivenessControllerWatchdogTest, FiresInEveryPhaseWithOneTimeoutResult) {
    const WatchdogCase cases[] = {
        {"hold: the phone never stops shaking", {},
         [](SessionScenario& s) {
             s.make();
             DeviceMotion shaking;
             shaking.rotationRate.x = 2.0;
             s.loop.postDelayed(600ms, [&s, shaking] { s.motion->hold(shaking); });
             s.start({{0ms, goodFace()}});
             s.runTo(89'900ms);
         },
         Phase::hold},
        {"action: the user never blinks", activeChoice(),
         [](SessionScenario& s) {
             s.challenge = ResolvedChallenge{{"blink", "smile"}, 1, false, false};
             LivenessController& c = s.start({{0ms, goodFace()}});
             s.runTo(89'900ms);
             // Six time-outs (7 s + 5 x 11 s) restarted the session from positioning at
             // about 65 s; the second round is in its third attempt (about 85 s to 96 s).
             EXPECT_EQ(c.uxTimeouts(), 8);
             const auto seq = s.phaseSequence();
             EXPECT_EQ(std::count(seq.begin(), seq.end(), "position"), 2);
             EXPECT_EQ(c.big.get(), actionTitle("blink"));
         },
         Phase::action},
        {"illum: the flashes run when the 90 s end", activeChoice(),
         [](SessionScenario& s) {
             s.challenge = ResolvedChallenge{{"blink"}, 1, true, false};
             const auto offset = illuminationOffset();
             ASSERT_GT(offset, 0ms);
             // The step (3 x 300 ms) starts about 400 ms before the watchdog fires.
             s.start({{0ms, FaceState::noFace()}, {89'600ms - offset, goodFace()}});
             s.runTo(89'900ms);
         },
         Phase::illum},
        {"submit: the verify reply comes too late", submittingChoice(),
         [](SessionScenario& s) {
             Fault slow;
             slow.delay = 40'000ms;  // sent at about 63 s, its 30 s limit would end it after 90 s
             s.server.setFault(Endpoint::verify, slow);
             LivenessController& c = s.start({{0ms, FaceState::noFace()}, {62'000ms, goodFace()}});
             ASSERT_TRUE(s.loop.runUntil([&c] { return c.phase.get() == Phase::submit; }, 100s, realTimeGuard));
             ASSERT_LT(s.now(), 65'000ms);
             s.runTo(89'900ms);
             EXPECT_EQ(s.server.received().count(Endpoint::verify), 1u);  // sent, not yet answered
         },
         Phase::submit},
        {"position: no face after a challenge-configuration fetch that gave up", activeChoice(),
         [](SessionScenario& s) {
             s.challenge.reset();
             Fault slow;
             slow.delay = 100'000ms;  // the fetch gives up after its 6 s
             s.server.setFault(Endpoint::challengeConfig, slow);
             s.start({});
             s.runTo(89'900ms);
             EXPECT_EQ(s.server.received().count(Endpoint::challengeConfig), 1u);
         },
         Phase::position},
        {"done: the closing pause of a live verdict", submittingChoice(),
         [](SessionScenario& s) {
             s.server.setVerdictOverride(devserver::VerdictOverride{"live", 0.9, std::nullopt});
             LivenessController& c = s.start({{0ms, FaceState::noFace()}, {88'000ms, goodFace()}});
             // The service answers while virtual time stands still, about 89.4 s in.
             ASSERT_TRUE(s.loop.runUntil([&c] { return c.phase.get() == Phase::done; }, 100s, realTimeGuard));
             ASSERT_LT(s.now(), 89'900ms);
             EXPECT_EQ(c.outcome.get(), "live");
             s.runTo(89'900ms);
         },
         Phase::done},
    };
    for (const WatchdogCase& k : cases) {
        SCOPED_TRACE(k.name);
        SessionScenario s(k.choice);
        k.runUpTo90s(s);
        ASSERT_TRUE(s.controller);
        LivenessController& c = *s.controller;
        EXPECT_TRUE(s.results.empty());
        EXPECT_EQ(c.phase.get(), k.stuckIn);

        s.runTo(90'000ms);
        ASSERT_EQ(s.results.size(), 1u);
        const KestrovanResult& r = s.results[0];
        EXPECT_EQ(r.outcome(), "error");
        EXPECT_EQ(r.errorCode(), "timeout");
        EXPECT_FALSE(r.isLive());
        EXPECT_FALSE(r.score());
        EXPECT_FALSE(r.selfieImageB64());
        EXPECT_TRUE(r.frameImagesB64().empty());
        EXPECT_EQ(c.phase.get(), Phase::error);
        EXPECT_EQ(c.big.get(), localized("timed_out"));
        EXPECT_EQ(c.hint.get(), localized("timed_out_hint"));
        EXPECT_FALSE(s.camera->running());
        EXPECT_TRUE(c.flowTask().done());

        const auto timeouts = s.logEvents("flow_timeout");
        ASSERT_EQ(timeouts.size(), 1u);
        EXPECT_EQ(timeouts[0]["extra"]["phase"], std::string(phaseName(k.stuckIn)));

        // Whatever was still running (a late verify reply included) changes nothing.
        const std::size_t changes = s.publishedChanges;
        s.settle(110s);  // a reply still on its way lands
        s.runTo(200s);
        EXPECT_EQ(s.results.size(), 1u);
        EXPECT_EQ(c.phase.get(), Phase::error);
        EXPECT_EQ(s.publishedChanges, changes);
        EXPECT_TRUE(s.logEvents("flow_error").empty());
        EXPECT_EQ(s.logEvents("flow_timeout").size(), 1u);
        // A verdict logs "flow_done" before its closing pause; the host never gets it.
        EXPECT_EQ(s.logEvents("flow_done").size(), k.stuckIn == Phase::done ? 1u : 0u);
    }
}

}  // namespace
}  // namespace kestrovan::scenario
