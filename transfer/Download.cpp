#include "transfer/Download.h"

#include "transfer/CurlHandles.h"
#include "transfer/PendingOutputFile.h"
#include "transfer/ProgressCallbacks.h"
#include "transfer/WriteCallbacks.h"

#include <cstdio>

namespace haulquill {

namespace {

constexpr long receiveBufferSize = 512L * 1024;
// No overall limit: a large reply takes as long as it needs. But a server that stops sending
// altogether must not hold the tool for ever; the upload's 300 seconds serve as the grace.
constexpr long stallSeconds = 300;

CurlForm BuildDownloadForm(CURL* handle, const TransferArguments& record) {
    CurlForm form(curl_mime_init(handle));
    curl_mime* f = form.get();
    AddTextField(f, "qsn_transaction", record.transaction);
    AddTextField(f, "qsn_key", record.key);
    AddTextField(f, "qsn_pid", record.pid);
    AddTextField(f, "qsn_username", record.username);
    AddTextField(f, "qsn_partno", "0");
    AddTextField(f, "qsn_partcount", "0");
    AddTextField(f, "qsn_filename", record.fileName);
    AddTextField(f, "qsn_pcdescription", record.pcDescription);
    AddTextField(f, "qsn_path", record.path);
    AddTextField(f, "qsn_lastmodified", record.lastModified);
    AddTextField(f, "qsn_filesize", record.fileSize);
    AddTextField(f, "submit", "send");
    return form;
}

void PrintClosingLines(bool succeeded) {
    std::printf("answer:%s\r\n", succeeded ? "1" : "0");
    std::printf("status:completed\r\n");
}

} // namespace

int PerformDownload(TransferArguments& record) {
    if (record.argumentCount == 13 && record.outputArgument) {
        std::printf("argv[12]: %s\n", record.outputArgument->c_str());
        record.outputPath = *record.outputArgument;
    }

    CurlForm form; // declared first: released after the handle that uses it
    CurlHandle handle(curl_easy_init());
    if (!handle)
        return -1;
    CURL* h = handle.get();
    form = BuildDownloadForm(h, record);

    // Without a file to write to, no request goes out and the answer is 0: the server would
    // otherwise send the whole file for nothing, and the caller could not tell a reply that
    // went nowhere from one that arrived.
    PendingOutputFile output(record.outputPath);
    if (!output.isOpen()) {
        PrintClosingLines(false);
        return 0;
    }

    curl_easy_setopt(h, CURLOPT_URL, record.url.c_str());
    RestrictToHttp(h);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &output);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteCallback);
    // Large receive chunks: a fraction of the system calls of the 16 KiB default, which
    // matters for the multi-gigabyte replies the tool is made for.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, receiveBufferSize);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &DownloadProgressCallback);
    curl_easy_setopt(h, CURLOPT_MIMEPOST, form.get());
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    // An HTTP error status (a missing file, a failing server) is a failed download: its page
    // must not take the place of the user's file. The transfer stops at the status line; a
    // redirect is no error, and is not followed.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);

    const CURLcode result = curl_easy_perform(h);
    // libcurl lets some error statuses through (those asking for authentication): asked again.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const bool inPlace = result == CURLE_OK && status < 400 && output.commit();
    PrintClosingLines(inPlace);
    return 0;
}

} // namespace haulquill
