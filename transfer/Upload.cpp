#include "Upload.h"

#include "Crc32.h"
#include "CurlHandles.h"
#include "ProgressCallbacks.h"
#include "WriteCallbacks.h"

#include <cstdio>

namespace {

constexpr long timeout = 300; // seconds for the whole request

// fileReadable tells whether libcurl could open the file for the file part.
CurlForm BuildUploadForm(CURL* handle, const TransferArguments& record, const std::string& crcText,
                         bool& fileReadable) {
    CurlForm form(curl_mime_init(handle));
    curl_mime* f = form.get();
    AddTextField(f, "qsn_transaction", record.transaction);
    AddTextField(f, "qsn_key", record.key);
    AddTextField(f, "qsn_pid", record.pid);
    AddTextField(f, "qsn_username", record.username);
    AddTextField(f, "qsn_partno", record.partNo);
    AddTextField(f, "qsn_partcount", record.partCount);
    // libcurl reads the file while it sends, so memory stays flat whatever its size.
    curl_mimepart* file = curl_mime_addpart(f);
    curl_mime_name(file, "qsn_file");
    fileReadable = curl_mime_filedata(file, record.fileName.c_str()) == CURLE_OK;
    AddTextField(f, "qsn_pcdescription", record.pcDescription);
    AddTextField(f, "qsn_path", record.path);
    AddTextField(f, "qsn_lastmodified", record.lastModified);
    AddTextField(f, "qsn_crc", crcText);
    AddTextField(f, "qsn_filesize", record.fileSize);
    AddTextField(f, "submit", "send");
    return form;
}

} // namespace

int PerformUpload(const TransferArguments& record) {
    const std::string crcText = std::to_string(Crc32(record.fileName));

    CurlForm form; // declared first: released after the handle that uses it
    CurlHandle handle(curl_easy_init());
    if (!handle)
        return -1;
    CURL* h = handle.get();
    bool fileReadable = false;
    form = BuildUploadForm(h, record, crcText, fileReadable);
    ResponseBuffer response;

    curl_easy_setopt(h, CURLOPT_URL, record.url.c_str());
    RestrictToHttp(h);
    curl_easy_setopt(h, CURLOPT_MIMEPOST, form.get());
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &UploadProgressCallback);
    curl_easy_setopt(h, CURLOPT_MAX_SEND_SPEED_LARGE,
                     static_cast<curl_off_t>(record.sendSpeedLimit));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, timeout);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteMemoryCallback);

    // Without its file the request still goes out but is cut short; whatever the server
    // answers to a form that never carried the file, the upload failed.
    const CURLcode result = curl_easy_perform(h);
    const bool uploaded = result == CURLE_OK && fileReadable;
    // The reply is text: it ends at its first NUL byte, and an empty reply leaves "answer:"
    // directly followed by the line end.
    std::printf("answer:%s\r\n", uploaded ? response.memory.c_str() : "0");
    std::printf("status:completed\r\n");
    return 0;
}
