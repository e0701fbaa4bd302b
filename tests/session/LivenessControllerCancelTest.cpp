// end() during every kind of wait of a session: afterwards nothing is published, logged
// or delivered, whatever was still pending.

#include "SessionScenario.h"

#include "KestrovanLive/session/ActionTexts.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrovan::scenario {
namespace {

using devserver::Endpoint;
using devserver::Fault;

// The service holds its answer back for this long, which keeps a call open while end() comes.
Fault delayed(std::chrono::milliseconds by) {
    Fault fault;
    fault.delay = by;
    return fault;
}

// One wait of a session and the way into it. An empty setup means that the scenario's defaults are
// enough.
struct CancelCase {
    const char* name;
    ConfigChoice choice;
    FaceState face;
    /// Prepares the scenario before begin().
    std::function<void(SessionScenario&)> setup;
    /// Runs the started session into the wait that end() interrupts.
    std::function<void(SessionScenario&)> runIntoWait;
};

ConfigChoice clipChoice() {
    ConfigChoice choice;
    choice.recordVideo = true;
    return choice;
}

// A failed ASSERT returns only from this helper, not from its caller; the failure is still
// recorded for the test.
void untilBig(SessionScenario& s, const std::string& text) {
    ASSERT_TRUE(s.loop.runUntil([&s, text] { return s.controller->big.get() == text; }, 20s, realTimeGuard)) << text;
}

TEST(LivenessControllerCancelTest, EndDuringAnyWaitLeavesNoTrace) {
    // A ready challenge with blink as its only action, so the session reaches that action on a
    // known path.
    const auto blinkOnly = [](SessionScenario& s) { s.challenge = ResolvedChallenge{{"blink"}, 1, false, false}; };
    const CancelCase cases[] = {
        {"a position tick", {}, FaceState::noFace(), {}, [](SessionScenario& s) { s.runTo(1'000ms); }},
        {"the challenge-configuration fetch at the head", activeChoice(), goodFace(),
         [](SessionScenario& s) {
             // Without a ready challenge the controller has to fetch one, and the delay below
             // keeps that fetch open.
             s.challenge.reset();
             s.server.setFault(Endpoint::challengeConfig, delayed(3'000ms));
         },
         [](SessionScenario& s) {
             ASSERT_TRUE(s.pumpUntil([&s] { return s.server.received().count(Endpoint::challengeConfig) >= 1; }));
         }},
        {"the pause after a camera heal", {}, FaceState::noFace(), {},
         [](SessionScenario& s) {
             ASSERT_TRUE(s.loop.runUntil([&s] { return s.camera->restartCalls() == 1; }, 10s, realTimeGuard));
             // The restart marks the start of the pause, so 300 ms later 500 ms of it are left.
             s.runTo(s.now() + 300ms);  // within its 800 ms
         }},
        {"the pause before an action", activeChoice(), goodFace(), blinkOnly,
         [](SessionScenario& s) { untilBig(s, localized("get_ready")); }},
        {"an action tick", activeChoice(), goodFace(), blinkOnly,
         [](SessionScenario& s) {
             // The action's title shows that the pause before it is over; 200 ms more lands among
             // the ticks, and the phase check proves that the action hasn't ended yet.
             untilBig(s, actionTitle("blink"));
             s.runTo(s.now() + 200ms);
             ASSERT_EQ(s.controller->phase.get(), Phase::action);
         }},
        {"an illumination flash", activeChoice(), goodFace(),
         [](SessionScenario& s) { s.challenge = ResolvedChallenge{{"blink"}, 1, true, false}; },
         [](SessionScenario& s) {
             // A flash colour is set only while a flash is on, so its presence marks the wait.
             ASSERT_TRUE(s.loop.runUntil([&s] { return s.controller->flashColor.get().has_value(); }, 20s, realTimeGuard));
             s.runTo(s.now() + 100ms);
             ASSERT_EQ(s.controller->phase.get(), Phase::illum);
         }},
        {"the passive clip wait", clipChoice(), goodFace(),
         [](SessionScenario& s) {
             s.makeClip = [&s] {
                 ClipRecorder::Options options;
                 // The clip takes its time from the virtual loop, in seconds. On the real clock
                 // its length wouldn't match the virtual time the session waits.
                 options.clock = [&s] { return std::chrono::duration<double>(s.loop.elapsed()).count(); };
                 options.realTime = false;
                 return ClipRecorder::create(options);
             };
         },
         [](SessionScenario& s) {
             s.runTo(2'500ms);  // the hold ended at about 1.1 s; the clip wait lasts 3 s or more
             ASSERT_EQ(s.controller->phase.get(), Phase::hold);
             ASSERT_TRUE(s.camera->clip());
         }},
        {"the consent call in the background", submittingChoice(), goodFace(),
         [](SessionScenario& s) { s.server.setFault(Endpoint::consent, delayed(3'000ms)); },
         [](SessionScenario& s) {
             s.runTo(500ms);  // time moves on only once the service holds the call in its delay
             ASSERT_EQ(s.server.received().count(Endpoint::consent), 1u);  // sent, not yet answered
         }},
        {"the request call in the background", submittingChoice(), goodFace(),
         [](SessionScenario& s) { s.server.setFault(Endpoint::request, delayed(3'000ms)); },
         [](SessionScenario& s) {
             s.runTo(500ms);
             // The request may still be on its way at 500 ms, so the loop is pumped until the
             // service has it. The count of exactly 1 then rules out a repeated call.
             ASSERT_TRUE(s.pumpUntil([&s] { return s.server.received().count(Endpoint::request) >= 1; }));
             ASSERT_EQ(s.server.received().count(Endpoint::request), 1u);  // sent, not yet answered
         }},
        {"the verify call at submission", submittingChoice(), goodFace(),
         [](SessionScenario& s) { s.server.setFault(Endpoint::verify, delayed(3'000ms)); },
         [](SessionScenario& s) {
             ASSERT_TRUE(s.loop.runUntil([&s] { return s.controller->phase.get() == Phase::submit; }, 100s, realTimeGuard));
             s.settle(50ms);  // the verify call goes out and waits in the service's delay
             ASSERT_EQ(s.server.received().count(Endpoint::verify), 1u);
         }},
        {"the closing pause before delivery", {}, goodFace(), {},
         [](SessionScenario& s) {
             // Phase done is published before the result is delivered. Stopping 400 ms later falls
             // between the two, where ending must still hold the result back.
             ASSERT_TRUE(s.loop.runUntil([&s] { return s.controller->phase.get() == Phase::done; }, 20s, realTimeGuard));
             s.runTo(s.now() + 400ms);
         }},
    };
    for (const CancelCase& k : cases) {
        SCOPED_TRACE(k.name);
        SessionScenario s(k.choice);
        // Setup comes before make(), so that the challenge, faults and clip factory are in place
        // when the controller is built.
        if (k.setup) k.setup(s);
        LivenessController& c = s.make();
        s.start({{0ms, k.face}});
        k.runIntoWait(s);
        // Proves that the session really is waiting. If it had already finished, the checks after
        // end() would show nothing about cancelling.
        ASSERT_TRUE(s.results.empty());
        ASSERT_FALSE(c.flowTask().done());

        c.end();
        // Taken after end() returns, so whatever end() itself publishes is allowed and only later
        // changes count.
        const std::size_t changes = s.publishedChanges;
        const Phase phaseAtEnd = c.phase.get();
        s.settle(1s);  // late replies of the service land
        // Far beyond the longest wait in the table, so any timer left behind would have fired by
        // now.
        s.runTo(200s);

        EXPECT_TRUE(s.results.empty());
        // The flow must have run to its end, not merely gone quiet: a task still suspended could
        // wake up later.
        EXPECT_TRUE(c.flowTask().done());
        EXPECT_EQ(s.publishedChanges, changes);
        EXPECT_EQ(c.phase.get(), phaseAtEnd);
        EXPECT_FALSE(s.camera->running());
        // Every event sent has arrived by now.
        EXPECT_EQ(s.logEvents("flow_start").size(), 1u);
        // The flow_start event found above shows that events do reach the service, so these empty
        // lists mean that nothing was sent. A cancelled session reports neither a timeout, an
        // error nor a completion.
        EXPECT_TRUE(s.logEvents("flow_timeout").empty());
        EXPECT_TRUE(s.logEvents("flow_error").empty());
        EXPECT_TRUE(s.logEvents("flow_done").empty());
    }
}

}  // namespace
}  // namespace kestrovan::scenario
