#pragma once
// GoogleTest glue for the sandbox: skip with the reason where it cannot be made, and run a
// test body inside it with its EXPECTs reported as usual (the child prints each failure as
// it happens; the parent fails the test when the child saw any).

#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#define SKIP_UNLESS_SANDBOX()                                                                      \
    do {                                                                                           \
        if (auto why_ = ::sandbox::unavailableReason())                                            \
            GTEST_SKIP() << *why_;                                                                 \
    } while (0)

namespace sandbox {

inline void runTest(const std::function<void()>& body, const Options& options = {}) {
    int rc = run(
        [&] {
            body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        options);
    EXPECT_EQ(rc, 0) << "the sandboxed part of the test failed (see above)";
}

} // namespace sandbox
