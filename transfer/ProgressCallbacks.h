#pragma once
// Progress lines for the two requests: "progress:<done>\t<total>", one per call, flushed at
// once so the starting process sees each as it comes. Installed as libcurl transfer-info
// callbacks; they never abort a transfer.

#include <curl/curl.h>

namespace haulquill {

int UploadProgressCallback(void* unused, curl_off_t downloadTotal, curl_off_t downloadNow,
                           curl_off_t uploadTotal, curl_off_t uploadNow);
int DownloadProgressCallback(void* unused, curl_off_t downloadTotal, curl_off_t downloadNow,
                             curl_off_t uploadTotal, curl_off_t uploadNow);

} // namespace haulquill
