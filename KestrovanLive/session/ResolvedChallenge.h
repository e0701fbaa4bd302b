#pragma once
// The challenge configuration the verification service prescribes, and how its reply is read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan {

/// Which challenge actions a session offers, how many it runs, whether the illumination
/// step runs and whether the order is randomised. A plain value.
struct ResolvedChallenge {
    /// The action identifiers the service allows, in its order; never empty.
    std::vector<std::string> actions;
    /// How many actions to run; stored as sent (the planner raises values below 1).
    std::int64_t count = 1;
    /// Whether active sessions run the illumination step.
    bool illumination = false;
    /// Whether the planner randomises the order.
    bool randomize = true;

    friend bool operator==(const ResolvedChallenge&, const ResolvedChallenge&) = default;
};

/// Reads a reply body of the challenge-configuration endpoint: a JSON object whose
/// "actions" is a list of texts with at least one element (else none). "count" is taken
/// when it is a JSON integer that fits 64 bits (2.5, "2" or true do not), else
/// max(1, `actionCount`); "illumination" and "randomize" when they are JSON Booleans, else
/// `activeIllumination` and true. Other keys are ignored. Never throws.
std::optional<ResolvedChallenge> parseChallengeConfig(std::string_view body, std::int64_t actionCount,
                                                      bool activeIllumination);

}  // namespace kestrovan
