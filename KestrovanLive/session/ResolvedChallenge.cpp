/*
 * Reads a configuration reply in one pass and fills a ResolvedChallenge from it. The action list
 * decides whether there is a result at all, while a missing or wrongly typed count or flag only
 * falls back to its default.
 */
#include "KestrovanLive/session/ResolvedChallenge.h"

#include "KestrovanLive/platform/value/Value.h"

#include <algorithm>
#include <limits>

namespace kestrovan {

namespace {

std::optional<std::int64_t> integerOf(const Value& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        // The bound keeps the cast from changing the value: 9223372036854775808 is one above the
        // signed maximum, so it yields none and the caller keeps its fallback count.
        if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(unsignedValue);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ResolvedChallenge> parseChallengeConfig(std::string_view body, std::int64_t actionCount,
                                                      bool activeIllumination) {
    const auto reply = parseJson(body);
    if (!reply || !reply->is_object() || reply->empty()) return std::nullopt;

    const auto actions = reply->find("actions");
    if (actions == reply->end() || !actions->is_array() || actions->empty()) return std::nullopt;
    ResolvedChallenge config;
    config.actions.reserve(actions->size());
    for (const auto& action : *actions) {
        // One element that is not a text rejects the whole reply; skipping it would run a
        // different list from the one sent.
        if (!action.is_string()) return std::nullopt;
        config.actions.push_back(action.get<std::string>());
    }

    // The clamp covers only the fallback. An actionCount of 0 gives 1, but a "count" of 0 in the
    // reply replaces that and is stored as 0.
    config.count = std::max<std::int64_t>(1, actionCount);
    if (const auto count = reply->find("count"); count != reply->end()) {
        if (const auto value = integerOf(*count)) config.count = *value;
    }
    config.illumination = activeIllumination;
    if (const auto flag = reply->find("illumination"); flag != reply->end() && flag->is_boolean()) {
        config.illumination = flag->get<bool>();
    }
    config.randomize = true;
    if (const auto flag = reply->find("randomize"); flag != reply->end() && flag->is_boolean()) {
        config.randomize = flag->get<bool>();
    }
    return config;
}

}  // namespace kestrovan
