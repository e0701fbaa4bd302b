/*
 * Checks how a plan of actions is chosen, from the default pool or from a received configuration,
 * and how one planned action is replaced. The random source is passed in, which allows two kinds
 * of test. Seeded sources check properties that must hold whatever is drawn, while scripted ones
 * fix the draws so that an exact plan can be expected. Replacing an action takes no random source,
 * so its results are fixed by the plan and the inputs.
 */
#include "KestrovanLive/session/ChallengePlanner.h"

#include "KestrovanLive/platform/random/ScriptedRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using Actions = std::vector<std::string>;

// Leaves chConfig untouched, so planning uses the default pool and actionCount.
PlannerInputs defaults(bool faceTracking, std::int64_t actionCount = 3) {
    PlannerInputs inputs;
    inputs.actionCount = actionCount;
    inputs.faceTrackingEngine = faceTracking;
    return inputs;
}

// The count given here takes the place of actionCount, which stays at 3: a count of 1 gives a plan
// of one action.
PlannerInputs withConfig(Actions actions, std::int64_t count, bool randomize, bool faceTracking = true) {
    PlannerInputs inputs = defaults(faceTracking);
    inputs.chConfig = ResolvedChallenge{std::move(actions), count, false, randomize};
    return inputs;
}

// For comparing plans whose order depends on the draws.
Actions sorted(Actions actions) {
    std::sort(actions.begin(), actions.end());
    return actions;
}

TEST(PlanActions, DefaultPlansAreDistinctPoolActionsWithAHeadPose) {
    for (const bool faceTracking : {true, false}) {
        // Without face tracking the plan is one action longer than requested.
        const std::size_t expected = faceTracking ? 3 : 4;
        for (std::uint64_t seed = 1; seed <= 200; ++seed) {
            SeededRandom random(seed);
            const Actions plan = planActions(defaults(faceTracking), random);
            ASSERT_EQ(plan.size(), expected) << "seed " << seed;
            // A set drops duplicates, so equal sizes mean that no action is planned twice.
            EXPECT_EQ(std::set<std::string>(plan.begin(), plan.end()).size(), plan.size()) << "seed " << seed;
            EXPECT_TRUE(std::any_of(plan.begin(), plan.end(), [](const auto& a) { return isHeadPoseAction(a); }));
            for (const auto& action : plan) {
                EXPECT_NE(std::find(defaultActionPool().begin(), defaultActionPool().end(), action),
                          defaultActionPool().end());
            }
        }
    }
}

TEST(PlanActions, RandomisedPlanFollowsTheDrawsExactly) {
    // first = candidates[2] ("look_up"); rest (5 entries) left in order by four 0 draws;
    // plan = look_up, turn_left, turn_right, shuffled by {2, 0}: positions 0 and 2 swap.
    ScriptedRandom random({2, 0, 0, 0, 0, 2, 0});
    EXPECT_EQ(planActions(defaults(true), random), (Actions{"turn_right", "turn_left", "look_up"}));
    // All seven draws are used: one for the first action, four to shuffle the five others and two
    // to shuffle the plan of three. A change in the number or order of draws breaks this test even
    // if the plans stay valid.
    EXPECT_EQ(random.remaining(), 0u);
}

// The request is raised to at least 1, gets one more without face tracking, and is then limited by
// the six actions of the pool. So -4 gives 1 with face tracking and 1 + 1 = 2 without.
TEST(PlanActions, PlanLength) {
    struct Case {
        std::int64_t actionCount;
        bool faceTracking;
        std::size_t expected;
    };
    const Case cases[] = {
        {0, true, 1},
        {-4, true, 1},
        {0, false, 2},
        {-4, false, 2},
        {1, false, 2},
        {5, true, 5},
        {std::numeric_limits<std::int64_t>::max(), false, 6},  // no overflow; never padded
        {std::numeric_limits<std::int64_t>::min(), false, 2},
    };
    for (const auto& c : cases) {
        SeededRandom random(7);
        EXPECT_EQ(planActions(defaults(c.faceTracking, c.actionCount), random).size(), c.expected)
            << "actionCount " << c.actionCount << (c.faceTracking ? " face tracking" : " landmarks");
    }
}

TEST(PlanActions, FixedOrderConfigurationTakesItsFirstEntriesWithoutDrawing) {
    ScriptedRandom random({});  // any draw would throw
    EXPECT_EQ(planActions(withConfig({"smile", "blink", "turn_left"}, 2, false), random), (Actions{"smile", "blink"}));
    EXPECT_EQ(planActions(withConfig({"smile", "blink"}, 9, false), random), (Actions{"smile", "blink"}));
    // The extra action without face tracking applies to a fixed order too: 2 + 1 takes all three
    // entries.
    EXPECT_EQ(planActions(withConfig({"smile", "blink", "turn_left"}, 2, false, false), random),
              (Actions{"smile", "blink", "turn_left"}));
    // A count of 0 still gives one action, and a name outside the default pool is kept.
    EXPECT_EQ(planActions(withConfig({"wave", "blink"}, 0, false), random), (Actions{"wave"}));
}

TEST(PlanActions, ConfigurationWithoutHeadPoseStartsFromItsFirstEntry) {
    // No head-pose candidate: first = "blink"; rest = {"smile"}; the final shuffle of two
    // takes one draw.
    ScriptedRandom keep({0});
    // A draw is an offset from the current position: 0 leaves "blink" in place, 1 swaps it with
    // "smile".
    EXPECT_EQ(planActions(withConfig({"blink", "smile"}, 2, true), keep), (Actions{"blink", "smile"}));
    ScriptedRandom swap({1});
    EXPECT_EQ(planActions(withConfig({"blink", "smile"}, 2, true), swap), (Actions{"smile", "blink"}));
    ScriptedRandom none({});
    // With a count of 1 there is nothing to shuffle, so a single draw would already fail the test.
    EXPECT_EQ(planActions(withConfig({"blink", "smile"}, 1, true), none), (Actions{"blink"}));
}

// "turn_left" is the one head pose on offer, so it comes first and both of its entries leave the
// rest. What remains is "blink" twice and "smile", so ten requested actions give a plan of four,
// without padding.
TEST(PlanActions, LongRequestHoldsFirstOnceAndKeepsOtherDuplicates) {
    const Actions list = {"turn_left", "blink", "blink", "smile", "turn_left"};
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
        SeededRandom random(seed);
        const Actions plan = planActions(withConfig(list, 10, true), random);
        EXPECT_EQ(sorted(plan), (Actions{"blink", "blink", "smile", "turn_left"})) << "seed " << seed;
    }
}

TEST(PlanActions, EmptyListGivesTurnLeft) {
    SeededRandom random(1);
    // A plan is never empty here: with nothing on offer, one fixed action stands in, whatever the
    // count.
    EXPECT_EQ(planActions(withConfig({}, 3, true), random), (Actions{"turn_left"}));
}

// If the replaced action is the plan's last head pose, another head pose must take its place, or
// there is no swap. Otherwise an unplanned action that is no head pose goes first: "blink" gives
// way to "smile" although "look_up" is free as well. A head pose is still used when nothing else
// is on offer, as with "look_down".
TEST(SwapAction, Cases) {
    struct Case {
        const char* what;
        Actions plan;
        std::size_t index;
        std::optional<Actions> offered;  // the configuration's actions; none: the default pool
        // Empty when no swap is possible: all actions are planned already, no head pose is left
        // where one is needed, or the index lies outside the plan.
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"last head pose keeps a head pose", {"turn_left", "blink", "smile"}, 0, std::nullopt, "turn_right"},
        {"blink replaced by smile", {"turn_left", "blink", "turn_right"}, 1, std::nullopt, "smile"},
        {"everything planned", defaultActionPool(), 3, std::nullopt, std::nullopt},
        {"only blink and smile left for the last head pose",
         {"turn_left", "blink"},
         0,
         Actions{"turn_left", "blink", "smile"},
         std::nullopt},
        {"only offered actions", {"blink", "turn_left"}, 0, Actions{"blink", "turn_left", "look_down"}, "look_down"},
        {"a duplicate head pose is another head pose", {"turn_left", "turn_left", "blink"}, 0, std::nullopt, "smile"},
        {"unknown action", {"wave", "turn_left"}, 0, std::nullopt, "blink"},
        {"index outside the plan", {"turn_left"}, 1, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        PlannerInputs inputs = defaults(true);
        if (c.offered) inputs.chConfig = ResolvedChallenge{*c.offered, 3, false, true};
        EXPECT_EQ(swapAction(c.plan, c.index, inputs), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace kestrovan
