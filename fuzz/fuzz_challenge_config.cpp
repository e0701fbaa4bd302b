// The challenge-configuration reply on arbitrary bytes, and the plan made from it: the
// first input byte gives the host's action count and illumination setting, the rest is
// the reply body. A reply that is read gives a non-empty action list; the plan drawn from
// it is non-empty, holds only offered actions (each at most as often as offered), and
// every replacement offered for one of its actions is an offered action.
#include "KestrovanLive/platform/random/ScriptedRandom.h"
#include "KestrovanLive/session/ChallengePlanner.h"
#include "KestrovanLive/session/ResolvedChallenge.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace {

using namespace kestrovan;

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr std::array<std::int64_t, 8> kActionCounts = {
    3, 0, 1, 2, -1, 100, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::int64_t actionCount = kActionCounts[data[0] % kActionCounts.size()];
    const bool illumination = (data[0] & 0x08) != 0;
    const bool faceTracking = (data[0] & 0x10) != 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto config = parseChallengeConfig(body, actionCount, illumination);
    if (!config) return 0;
    require(!config->actions.empty());

    PlannerInputs inputs;
    inputs.chConfig = config;
    inputs.actionCount = actionCount;
    inputs.faceTrackingEngine = faceTracking;
    SeededRandom random(size);
    const auto plan = planActions(inputs, random);
    require(!plan.empty());
    const auto& offered = config->actions;
    for (const auto& action : plan) {
        require(std::count(plan.begin(), plan.end(), action) <= std::count(offered.begin(), offered.end(), action));
    }
    for (std::size_t index = 0; index <= plan.size(); ++index) {
        if (const auto swap = swapAction(plan, index, inputs)) {
            require(index < plan.size());
            require(std::find(offered.begin(), offered.end(), *swap) != offered.end());
        }
    }
    return 0;
}
