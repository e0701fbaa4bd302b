#pragma once
// The title, hint and arrow direction of each challenge action.

#include <optional>
#include <string>
#include <string_view>

namespace kestrovan {

/// Title key: "act_" + the action for the six known actions, else "act_follow".
std::string_view actionTitleKey(std::string_view action);

/// Hint key: "hint_" + the action for the six known actions, else "act_follow".
std::string_view actionHintKey(std::string_view action);

/// The action's title through the text lookup.
std::string actionTitle(std::string_view action);

/// The action's hint through the text lookup.
std::string actionHint(std::string_view action);

/// The hint of a retry: the text of "try_again_with" with every "{0}" replaced by
/// `actionHint(action)`.
std::string actionRetryHint(std::string_view action);

/// The arrow of a head-pose action: "left", "right", "up" or "down"; none for the others.
std::optional<std::string> actionDir(std::string_view action);

}  // namespace kestrovan
