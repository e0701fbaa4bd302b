/*
 * Checks that a result counts as passed when its outcome text is exactly "live", whatever the
 * separate isLive flag says.
 */
#include "KestrovanLive/shared/KestrovanResult.h"

#include <gtest/gtest.h>

namespace kestrovan {
namespace {

TEST(KestrovanResult, PassedLooksOnlyAtTheOutcomeText) {
    struct Case {
        const char* outcome;
        bool isLive;
        bool passed;
    };
    // The flag contradicts the text in several rows: "live" passes with false, while "Live", "live
    // " and "not_live" fail with true.
    const Case cases[] = {
        {"live", true, true},     {"live", false, true},    {"captured", false, false},
        {"Live", true, false},    {"live ", true, false},   {"not_live", true, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        const KestrovanResult r(c.outcome, c.isLive, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(r.passed(), c.passed) << '"' << c.outcome << '"';
    }
}

}  // namespace
}  // namespace kestrovan
