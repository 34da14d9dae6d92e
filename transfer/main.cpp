// Haulquill: one exchange with the backup server per run, an upload or a download (or both),
// reported as lines on standard output. The exit status says only whether a request could
// be set up.

#include "transfer/Download.h"
#include "transfer/TransferArguments.h"
#include "transfer/Upload.h"

#include <csignal>
#include <cstdio>
#include <curl/curl.h>

int main(int argumentCount, char** arguments) {
    // A write to a pipe or FIFO whose reader has gone (the output file, or standard output
    // itself) is a failure like any other: it fails with EPIPE and the run ends normally,
    // instead of the process dying where libcurl does not happen to be holding SIGPIPE off.
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < argumentCount && i < 12; ++i)
        std::printf("argv[%d]: %s\n", i, arguments[i]);

    curl_global_init(CURL_GLOBAL_ALL);
    if (argumentCount < 12 || argumentCount > 14)
        return -1;

    haulquill::TransferArguments record =
        haulquill::FillTransferArguments(argumentCount, arguments);
    if (haulquill::StripEnclosingQuotes(record.fileName))
        std::printf("Test FileName: %s\n", record.fileName.c_str());
    if (haulquill::StripEnclosingQuotes(record.path))
        std::printf("Test PATH: %s\n", record.path.c_str());

    if (record.transaction.find("upload") != std::string::npos &&
        haulquill::PerformUpload(record) == -1)
        return -1;
    if (record.transaction.find("getfile") != std::string::npos &&
        haulquill::PerformDownload(record) == -1)
        return -1;
    return 0;
}
