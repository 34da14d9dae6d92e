/*
 * Calls both progress callbacks directly with chosen counters and compares the captured stdout,
 * and their zero return, with exact values.
 */
#include "transfer/ProgressCallbacks.h"

#include <gtest/gtest.h>

using namespace haulquill;

// Each call prints one line, done first, total second, exact past 32 bits.
TEST(ProgressCallbacks, PrintTheirDirectionsCountersInFull) {
    const curl_off_t big = (curl_off_t{5} << 31) + 3; // 10 GiB + 3
    testing::internal::CaptureStdout();
    // The arguments follow libcurl's order: download total, downloaded, upload total, uploaded. So
    // 11 and 12 must not show here.
    EXPECT_EQ(UploadProgressCallback(nullptr, 11, 12, big, big - 1), 0);
    EXPECT_EQ(DownloadProgressCallback(nullptr, big, 7, 13, 14), 0);
    EXPECT_EQ(DownloadProgressCallback(nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "progress:10737418242\t10737418243\n"
                                                      "progress:7\t10737418243\n"
                                                      "progress:0\t0\n");
}
