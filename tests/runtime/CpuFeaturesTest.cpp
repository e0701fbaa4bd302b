// The switch that leaves vector sets out of the kernels' choice.

#include "KestrovanLive/platform/runtime/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestrovan::cpu {
namespace {

// Each case changes the variable and asks again, so disabled() has to follow the environment as it
// stands now and not keep an earlier answer.
TEST(CpuFeatures, TheDisableListNamesWholeSetsOnly) {
    struct Case {
        const char* list;
        bool avx512;
        bool avx2;
    };
    // Names count as whole items between commas: "avx5120" and "avx" disable neither set, while an
    // unknown name or an empty item leaves its neighbours in force.
    const Case cases[] = {
        {"avx512", true, false},
        {"avx2", false, true},
        {"avx2,avx512", true, true},
        {"avx512,avx2", true, true},
        {"sse,avx2", false, true},
        {",avx512,", true, false},
        {"", false, false},
        {"avx5120", false, false},
        {"avx", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ASSERT_EQ(setenv("KESTROVAN_CPU_DISABLE", c.list, 1), 0);
        EXPECT_EQ(detail::disabled("avx512"), c.avx512);
        EXPECT_EQ(detail::disabled("avx2"), c.avx2);
    }
    // Removed is a separate case from empty, and this also keeps the last value from reaching
    // later tests in the process.
    ASSERT_EQ(unsetenv("KESTROVAN_CPU_DISABLE"), 0);
    EXPECT_FALSE(detail::disabled("avx512"));
}

}  // namespace
}  // namespace kestrovan::cpu
