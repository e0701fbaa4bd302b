#pragma once
// Choosing the challenge actions of a session, and a replacement for an action the user
// keeps failing.

#include "KestrovanLive/platform/random/RandomSource.h"
#include "KestrovanLive/session/ResolvedChallenge.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan {

/// The built-in action pool, in this order: "turn_left", "turn_right", "look_up",
/// "look_down", "blink", "smile".
const std::vector<std::string>& defaultActionPool();

/// The order in which `swapAction` tries replacements: "blink", "smile", "turn_left",
/// "turn_right", "look_up", "look_down".
const std::vector<std::string>& swapOrder();

/// True for the head-pose actions "turn_left", "turn_right", "look_up", "look_down".
bool isHeadPoseAction(std::string_view action);

/// What the planner reads of the controller.
struct PlannerInputs {
    /// The service's challenge configuration, when one was fetched.
    std::optional<ResolvedChallenge> chConfig;
    /// The host's requested number of actions (`config.actionCount`).
    std::int64_t actionCount = 3;
    /// The controller's action pool.
    std::vector<std::string> pool = defaultActionPool();
    /// The camera is the face-tracking engine; the landmark engine gets one extra action.
    bool faceTrackingEngine = false;

    /// The service's actions when a configuration is present, else the pool.
    const std::vector<std::string>& available() const { return chConfig ? chConfig->actions : pool; }
};

/// The session's plan, never empty. n = max(1, the configuration's count or else
/// `actionCount`) plus 1 on the landmark engine. A configuration with `randomize` false
/// gives its first n actions in order. Otherwise one head-pose action of the list (chosen
/// at random; the list's first entry when it has none; "turn_left" for an empty list) is
/// joined by the first n - 1 of the other entries after a shuffle, and the whole plan is
/// shuffled again. Draws only from `random`.
std::vector<std::string> planActions(const PlannerInputs& inputs, RandomSource& random);

/// A replacement for plan[index]: the first action of `swapOrder()` that the available
/// list offers and the plan does not hold yet; when the failing action is the plan's only
/// head-pose action, the first such head-pose action. None when there is none, or when
/// `index` is outside the plan. The plan is not changed.
std::optional<std::string> swapAction(const std::vector<std::string>& plan, std::size_t index,
                                      const PlannerInputs& inputs);

}  // namespace kestrovan
