#include "transfer/ProgressCallbacks.h"

#include <cstdio>

namespace haulquill {

namespace {

// Counters are 64-bit throughout, so files of 2 GiB and more are reported exactly.
int PrintProgress(curl_off_t done, curl_off_t total) {
    std::printf("progress:%" CURL_FORMAT_CURL_OFF_T "\t%" CURL_FORMAT_CURL_OFF_T "\n", done, total);
    std::fflush(stdout);
    return 0;
}

} // namespace

int UploadProgressCallback(void*, curl_off_t, curl_off_t, curl_off_t uploadTotal,
                           curl_off_t uploadNow) {
    return PrintProgress(uploadNow, uploadTotal);
}

int DownloadProgressCallback(void*, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t,
                             curl_off_t) {
    return PrintProgress(downloadNow, downloadTotal);
}

} // namespace haulquill
