/*
 * Checks how LivenessState turns a controller's published values into Qt properties and change
 * signals. Each test calls `set` on a field of the controller, then reads the state object or
 * counts its signals. Nothing here waits for events: the signals and new values are expected as
 * soon as `set` returns.
 */
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/screens/qt/LivenessState.h"

#include "../QtTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace kestrovan {
namespace {

using Phase = LivenessController::Phase;

/// A controller that never begins, whose published state the test assigns.
struct StateFixture : ::testing::Test {
    // Declaration order matters: the controller is built from the environment of `platform` and
    // `loop`, and `state` from the controller, so destruction runs in reverse and `state` goes
    // first.
    VirtualLoop loop;
    test::ScriptedPlatform platform;
    LivenessController controller{KestrovanConfig::defaults("", "s"), nullptr, platform.environment(loop)};
    LivenessState state{controller};
};

TEST_F(StateFixture, StartsWithThePublishedValues) {
    EXPECT_EQ(state.phase(), LivenessState::Phase::Position);
    EXPECT_EQ(state.big().toStdString(), controller.big.get());
    EXPECT_FALSE(state.flashColor().isValid());
    EXPECT_TRUE(state.dir().isEmpty());
    EXPECT_FALSE(state.score().isValid());
}

TEST_F(StateFixture, SignalsOnlyWhenTheValueChanges) {
    QSignalSpy ring(&state, &LivenessState::ringChanged);
    QSignalSpy phase(&state, &LivenessState::phaseChanged);
    QSignalSpy any(&state, &LivenessState::changed);
    controller.ring.set(0.0f);  // the value it has
    controller.phase.set(Phase::position);
    EXPECT_EQ(ring.count(), 0);
    EXPECT_EQ(phase.count(), 0);
    controller.ring.set(0.5f);
    controller.ring.set(0.5f);
    EXPECT_EQ(ring.count(), 1);
    controller.phase.set(Phase::action);
    EXPECT_EQ(phase.count(), 1);
    // `changed` fires along with the specific signals: one ring change and one phase change make
    // two, and the repeated 0.5 adds none.
    EXPECT_EQ(any.count(), 2);
    // NaN compares unequal to itself, so a plain comparison would signal on both calls; only the
    // step from 0.5 to NaN may count.
    controller.ring.set(NAN);
    controller.ring.set(NAN);  // NaN again is no change
    EXPECT_EQ(ring.count(), 2);
}

TEST_F(StateFixture, ReadersSeeTheNewValueInsideTheSignal) {
    std::vector<QString> seen;
    QObject::connect(&state, &LivenessState::dirChanged, [&] { seen.push_back(state.dir()); });
    QObject::connect(&state, &LivenessState::flashColorChanged, [&] { seen.push_back(state.flashColor().name()); });
    controller.dir.set(std::string("left"));
    // An unset direction reads as an empty string, hence the second entry in `seen`.
    controller.dir.set(std::nullopt);
    controller.flashColor.set(Color::srgb(1, 0, 0));
    EXPECT_EQ(seen, (std::vector<QString>{"left", "", "#ff0000"}));
    // The controller itself stores the value only after its observers ran.
    EXPECT_EQ(controller.dir.get(), std::nullopt);
}

TEST_F(StateFixture, OptionalValues) {
    QSignalSpy score(&state, &LivenessState::scoreChanged);
    controller.score.set(87);
    EXPECT_EQ(state.score().toLongLong(), 87);
    controller.score.set(std::nullopt);
    EXPECT_FALSE(state.score().isValid());
    // Setting 87 and clearing it again are one change each.
    EXPECT_EQ(score.count(), 2);
    controller.outcome.set(std::string("referred"));
    EXPECT_EQ(state.outcome(), "referred");
    EXPECT_EQ(state.outcomeText(), "referred");
}

}  // namespace
}  // namespace kestrovan
