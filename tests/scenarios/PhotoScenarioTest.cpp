// Whole sessions in real time on the landmark engine (V4L2 capture, dlib, the pose solver)
// over the animated photograph, against the reference service in this process: a simulated
// person reads the screen and acts, and nothing below the camera is scripted.

#include "examples/photo/PhotoSession.h"

#include "KestrovanLive/capture/FrameFreshness.h"
#include "KestrovanLive/platform/http/HttpSession.h"
#include "KestrovanLive/platform/landmarks/LandmarkModel.h"
#include "KestrovanLive/platform/runtime/RunLoop.h"
#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/shared/DictionaryBridge.h"
#include "KestrovanLive/shared/Localization.h"
#include "tools/devserver/lib/DevServer.h"

#include <gtest/gtest.h>

#include <iostream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan::photo {
namespace {

using namespace std::chrono_literals;
using Phase = LivenessController::Phase;

std::shared_ptr<const LandmarkModel> model() {
    static const std::shared_ptr<const LandmarkModel> loaded = LandmarkModel::load();
    return loaded;
}

std::string hexOf(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

/// What one session showed and what the service made of it.
struct SessionRecord {
    std::vector<KestrovanResult> results;
    /// The service's verdict ("live", "not_live", ...); empty without a verification.
    std::string outcome;
    Value reasons = Value::array();
    /// The device's frame statistics and each proof frame's tag and difference hash, as sent.
    Value integrity;
    std::vector<std::string> frameLabels;
    /// The screen-replay score the device sent; none without a verification.
    std::optional<double> screenScore;
    /// Each phase change and title, with the loop time it happened at.
    std::vector<std::pair<LoopTime, Phase>> phases;
    std::vector<std::string> titles;
    /// The wrong-direction state was shown while this arrow was up.
    std::vector<std::optional<std::string>> wrongUnder;
    std::int64_t passes = 0;
    std::int64_t failures = 0;
    std::vector<PhotoUser::Event> events;

    bool sawTitle(const std::string& text) const { return std::find(titles.begin(), titles.end(), text) != titles.end(); }
    std::optional<LoopTime> firstPhase(Phase phase) const {
        for (const auto& [at, p] : phases) {
            if (p == phase) return at;
        }
        return std::nullopt;
    }
    std::optional<LoopTime> eventAt(const std::string& what) const {
        for (const auto& e : events) {
            if (e.what == what) return e.at;
        }
        return std::nullopt;
    }
    /// Why the session did not end "live", for the failure messages.
    std::string cause() const {
        std::string text = "results " + std::to_string(results.size());
        if (!results.empty()) {
            const KestrovanResult& r = results.front();
            text += ", outcome " + std::string(r.outcome());
            if (r.errorCode()) text += " (" + *r.errorCode() + ")";
        }
        text += ", service " + (outcome.empty() ? std::string("(no verification)") : outcome) + " " + reasons.dump();
        text += ", frames " + integrity.dump() + ",";
        for (const std::string& tag : frameLabels) text += " " + tag;
        text += ", passes " + std::to_string(passes) + ", failed attempts " + std::to_string(failures);
        text += ", last titles:";
        for (std::size_t i = titles.size() > 6 ? titles.size() - 6 : 0; i < titles.size(); ++i) text += " [" + titles[i] + "]";
        return text;
    }
};

struct SessionSetup {
    Scenario scenario = Scenario::cooperative;
    std::uint64_t seed = 1;
    /// The service's challenge configuration; none: its default (random actions).
    std::optional<Value> challenges;
};

/// Actions in this order, not shuffled (the landmark engine adds one to the count).
Value fixedActions(std::vector<std::string> actions) {
    const auto count = static_cast<std::int64_t>(actions.size()) - 1;
    return Value{{"actions", std::move(actions)}, {"count", count}, {"illumination", true}, {"randomize", false}};
}

SessionRecord runSession(const SessionSetup& setup) {
    devserver::DevServer server;
    if (setup.challenges) server.setChallengeConfig(*setup.challenges);
    server.start();
    Value dict = Value::object();
    dict["baseUrl"] = server.baseUrl();
    dict["subjectId"] = "scenario-subject";
    KestrovanConfig config = DictionaryBridge::config(dict);
    configureLocalization(config);

    SessionRecord record;
    RunLoop loop;
    {
        PhotoSession session(loop, std::move(config),
                             PhotoSession::Options{.photo = KV_SOURCE_DIR "/tests/data/astronaut.jpg",
                                                   .scenario = setup.scenario,
                                                   .seed = setup.seed,
                                                   .model = model()});
        LivenessController& controller = session.controller();
        std::vector<Subscription> watch;
        watch.push_back(controller.phase.subscribe([&](const Phase& p) {
            if (p != controller.phase.get()) record.phases.emplace_back(loop.steadyNow(), p);
        }));
        watch.push_back(controller.big.subscribe([&](const std::string& text) {
            if (text != controller.big.get()) record.titles.push_back(text);
        }));
        watch.push_back(controller.wrong.subscribe([&](const bool& w) {
            if (w && !controller.wrong.get() && controller.phase.get() == Phase::action) {
                record.wrongUnder.push_back(controller.dir.get());
            }
        }));
        session.begin();
        loop.runUntil([&] { return !session.results().empty(); }, 150s);
        // A second result would show within a moment.
        loop.runUntil([&, until = loop.steadyNow() + 500ms] { return loop.steadyNow() >= until; }, 1s);
        session.end();
        record.results = session.results();
        record.passes = controller.passTick.get();
        record.failures = controller.failTick.get();
        record.events = session.user().events();
    }
    const auto verifies = server.received().of(devserver::Endpoint::verify);
    if (!verifies.empty() && verifies.back().json) {
        const Value& body = *verifies.back().json;
        if (const auto verdict = server.service().verificationOf(body.value("request_id", ""))) {
            record.outcome = verdict->value("outcome", "");
            if (verdict->contains("reasons")) record.reasons = (*verdict)["reasons"];
        }
        if (body.contains("frame_integrity")) record.integrity = body["frame_integrity"];
        if (body.contains("frames") && body["frames"].is_array()) {
            for (const Value& frame : body["frames"]) {
                const Value* tag = frame.is_object() && frame.contains("proves_action") ? &frame["proves_action"] : nullptr;
                std::string label = tag && tag->is_string() ? tag->get<std::string>() : "-";
                if (const auto hash = frameDHash(frame.value("image_b64", ""))) label += ":" + hexOf(*hash);
                record.frameLabels.push_back(std::move(label));
            }
        }
        if (body.contains("pad") && body["pad"].contains("screen_score")) {
            record.screenScore = body["pad"]["screen_score"].get<double>();
        }
    }
    HttpSession::closeIdleConnections();
    return record;
}

TEST(PhotoScenario, CooperativeUsersEndLiveInNineSessionsOfTen) {
    int live = 0;
    std::string failures;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        const SessionRecord record = runSession({.scenario = Scenario::cooperative, .seed = seed, .challenges = std::nullopt});
        if (record.results.size() == 1 && record.outcome == "live") {
            ++live;
        } else {
            failures += "\n  seed " + std::to_string(seed) + ": " + record.cause();
        }
    }
    std::cout << live << " of 10 sessions live" << (failures.empty() ? "" : ", the others:") << failures << "\n";
    EXPECT_GE(live, 9) << failures;
}

TEST(PhotoScenario, WrongWayFirstSeesTheWrongDirectionThenPasses) {
    const SessionRecord record = runSession(
        {.scenario = Scenario::wrongWayFirst, .seed = 3, .challenges = fixedActions({"turn_left", "blink"})});
    EXPECT_TRUE(record.eventAt("turned the wrong way"));
    ASSERT_FALSE(record.wrongUnder.empty()) << record.cause();
    EXPECT_EQ(record.wrongUnder.front(), "left");
    EXPECT_TRUE(record.eventAt("saw the red hint")) << record.cause();
    EXPECT_EQ(record.passes, 2) << record.cause();
    EXPECT_EQ(record.outcome, "live") << record.cause();
}

TEST(PhotoScenario, LeavingMidActionStartsOverAndThenPasses) {
    const SessionRecord record = runSession({.scenario = Scenario::leavesMidAction, .seed = 4, .challenges = std::nullopt});
    EXPECT_TRUE(record.eventAt("left the picture"));
    EXPECT_TRUE(record.sawTitle(localized("keep_in_view"))) << record.cause();
    EXPECT_EQ(record.outcome, "live") << record.cause();
}

TEST(PhotoScenario, HeldUpStillPhotographNeverPassesAChallenge) {
    const SessionRecord record = runSession({.scenario = Scenario::stillPhotograph, .seed = 5, .challenges = std::nullopt});
    // It is a face in the oval, so the session reaches the actions, and only fails them.
    EXPECT_TRUE(record.firstPhase(Phase::action)) << record.cause();
    EXPECT_EQ(record.passes, 0) << record.cause();
    EXPECT_GE(record.failures, 1) << record.cause();
    ASSERT_EQ(record.results.size(), 1u);
    EXPECT_FALSE(record.results.front().isLive());
    EXPECT_NE(record.outcome, "live");
}

TEST(PhotoScenario, TwoFacesKeepTheSessionFromTheHoldUntilOneLeaves) {
    const SessionRecord record = runSession({.scenario = Scenario::twoFaces, .seed = 6, .challenges = std::nullopt});
    EXPECT_TRUE(record.sawTitle(localized("one_face"))) << record.cause();
    const auto left = record.eventAt("second person left");
    const auto hold = record.firstPhase(Phase::hold);
    ASSERT_TRUE(left) << record.cause();
    ASSERT_TRUE(hold) << record.cause();
    EXPECT_GT(*hold, *left);
    EXPECT_EQ(record.outcome, "live") << record.cause();
}

TEST(PhotoScenario, ScreenReplayScoresAboveTheCooperativeUser) {
    // Blink and smile only: the test is about the screen's picture, not the turns. Three
    // times over, so that either session analyses enough frames, however slowly the machine
    // draws them: the flicker cue needs eight, and the average then spans more than a few.
    const Value actions = fixedActions({"blink", "smile", "blink", "smile", "blink", "smile"});
    const SessionRecord user = runSession({.scenario = Scenario::cooperative, .seed = 7, .challenges = actions});
    const SessionRecord replay = runSession({.scenario = Scenario::screenReplay, .seed = 7, .challenges = actions});
    ASSERT_TRUE(user.screenScore) << user.cause();
    ASSERT_TRUE(replay.screenScore) << replay.cause();
    EXPECT_GT(*replay.screenScore, *user.screenScore);
    std::cout << "screen-replay score: cooperative " << *user.screenScore << ", replay " << *replay.screenScore << "\n";
}

}  // namespace
}  // namespace kestrovan::photo
