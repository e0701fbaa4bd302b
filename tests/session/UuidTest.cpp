/*
 * Draws a hundred UUIDs and checks the form of each one and that none repeats.
 */
#include "KestrovanLive/platform/random/Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace kestrovan {
namespace {

TEST(RandomUuid, IsAnUpperCaseVersion4UuidAndFresh) {
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string uuid = randomUuidText();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    // A set drops duplicates, so one repeat would leave 99 or fewer.
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace kestrovan
