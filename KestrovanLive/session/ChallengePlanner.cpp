/*
 * Chooses the actions of a challenge and finds a replacement for one that failed. `planActions`
 * either takes the list in its given order or draws a random plan that holds at least one head
 * pose. `swapAction` keeps that property: it will not trade the plan's last head pose for another
 * kind of action. Both read the same available list from the inputs.
 */
#include "KestrovanLive/session/ChallengePlanner.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace kestrovan {

const std::vector<std::string>& defaultActionPool() {
    static const std::vector<std::string> pool = {"turn_left", "turn_right", "look_up",
                                                  "look_down", "blink",      "smile"};
    return pool;
}

// `swapAction` takes the first match, so this order is a preference, with the actions that are not
// head poses tried first. An action missing here is never offered as a replacement.
const std::vector<std::string>& swapOrder() {
    static const std::vector<std::string> order = {"blink",      "smile",   "turn_left",
                                                   "turn_right", "look_up", "look_down"};
    return order;
}

bool isHeadPoseAction(std::string_view action) {
    return action == "turn_left" || action == "turn_right" || action == "look_up" || action == "look_down";
}

namespace {

/// max(1, base) plus the landmark engine's extra action, without overflow.
std::uint64_t planLength(std::int64_t base, bool faceTrackingEngine) {
    // The minimum of 1 also keeps `n - 1` in `planActions` from wrapping below zero.
    const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(1, base));
    return faceTrackingEngine || n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::vector<std::string> planActions(const PlannerInputs& inputs, RandomSource& random) {
    const std::int64_t base = inputs.chConfig ? inputs.chConfig->count : inputs.actionCount;
    const std::uint64_t n = planLength(base, inputs.faceTrackingEngine);
    const std::vector<std::string>& list = inputs.available();

    // Without randomising, the random source is untouched and no head pose is added, so an empty
    // list gives an empty plan.
    if (inputs.chConfig && !inputs.chConfig->randomize) {
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n, list.size()));
        return {list.begin(), list.begin() + static_cast<std::ptrdiff_t>(take)};
    }

    std::vector<std::string> candidates;
    std::copy_if(list.begin(), list.end(), std::back_inserter(candidates),
                 [](const std::string& action) { return isHeadPoseAction(action); });
    std::string first;
    if (!candidates.empty()) {
        first = candidates[static_cast<std::size_t>(random.uniformIndex(candidates.size()))];
    } else if (!list.empty()) {
        first = list.front();
    } else {
        first = "turn_left";
    }

    std::vector<std::string> rest;
    // Drops every copy of `first`, so it cannot be drawn twice; other repeats in the list remain.
    std::copy_if(list.begin(), list.end(), std::back_inserter(rest),
                 [&](const std::string& action) { return action != first; });
    random.shuffle(rest);

    std::vector<std::string> plan{first};
    // With an action count of 2, no configuration and no face tracking engine, `n` is 3: `first`
    // and two others from the shuffled rest. A short list gives a shorter plan.
    const auto others = static_cast<std::size_t>(std::min<std::uint64_t>(n - 1, rest.size()));
    plan.insert(plan.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(others));
    // Shuffled again because the chosen head pose would otherwise always come first.
    random.shuffle(plan);
    return plan;
}

std::optional<std::string> swapAction(const std::vector<std::string>& plan, std::size_t index,
                                      const PlannerInputs& inputs) {
    if (index >= plan.size()) return std::nullopt;
    const std::string& failed = plan[index];
    bool otherHeadPose = false;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (i != index && isHeadPoseAction(plan[i])) otherHeadPose = true;
    }
    // For the plan turn_left, blink with all six available, replacing turn_left skips smile and
    // gives turn_right; replacing blink gives smile, as the head pose stays.
    const bool headOnly = isHeadPoseAction(failed) && !otherHeadPose;

    const std::vector<std::string>& list = inputs.available();
    for (const std::string& candidate : swapOrder()) {
        // The failed action is still in the plan, so this also prevents it from being offered
        // again.
        if (!contains(list, candidate) || contains(plan, candidate)) continue;
        if (headOnly && !isHeadPoseAction(candidate)) continue;
        return candidate;
    }
    return std::nullopt;
}

}  // namespace kestrovan
