#include "transfer/Upload.h"

#include "platform/files/UniqueFd.h"
#include "transfer/Crc32.h"
#include "transfer/CurlHandles.h"
#include "transfer/ProgressCallbacks.h"
#include "transfer/WriteCallbacks.h"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace haulquill {

namespace {

constexpr long timeout = 300; // seconds for the whole request
// Large send chunks: every chunk costs a read, a send and a flushed progress line; with
// libcurl's default of 64 KiB a fast upload spent about a third more system time. But every
// page of the buffer is fresh memory, a page fault the first time it is filled (several
// microseconds in a virtual machine): the buffer grows with the file, a sixteenth of it, from
// libcurl's default up to 2 MiB. Only without a speed cap: libcurl sends a chunk in one burst,
// so a cap wants small ones.
constexpr long smallestSendBufferSize = 64L * 1024;
constexpr long largestSendBufferSize = 2048L * 1024;

long SendBufferSize(std::uint64_t fileSize) {
    long size = smallestSendBufferSize;
    while (size < largestSendBufferSize && static_cast<std::uint64_t>(size) * 16 < fileSize)
        size *= 2;
    return size;
}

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

void PrintClosingLines(const char* answer) {
    std::printf("answer:%s\r\n", answer);
    std::printf("status:completed\r\n");
}

// The file to send, opened for its checksum. Opening does not wait (a FIFO without a writer
// would hold it for ever); whether it is a regular file is told by what was opened, not by a
// look at the name beforehand.
struct UploadFile {
    platform::files::UniqueFd fd;
    bool regular = false;
    std::uint64_t size = 0;

    explicit UploadFile(const std::string& name)
        : fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
        struct stat info {};
        regular = fd.valid() && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
        if (regular)
            size = static_cast<std::uint64_t>(info.st_size);
    }
};

} // namespace

int PerformUpload(const TransferArguments& record) {
    // Only a regular file has an end to send: a device such as /dev/zero, a FIFO or a folder
    // is refused before any request. A file that cannot be opened still goes the usual road
    // (the request is made and fails for want of the file).
    UploadFile file(record.fileName);
    if (file.fd.valid() && !file.regular) {
        PrintClosingLines("0");
        return 0;
    }
    const std::string crcText = std::to_string(file.fd.valid() ? Crc32(file.fd.get()) : 0u);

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
    if (record.sendSpeedLimit <= 0) // libcurl refuses a negative cap: none then
        curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, SendBufferSize(file.size));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteMemoryCallback);

    // Without its file the request still goes out but is cut short; whatever the server
    // answers to a form that never carried the file, the upload failed.
    const CURLcode result = curl_easy_perform(h);
    const bool uploaded = result == CURLE_OK && fileReadable;
    // The reply is text: it ends at its first NUL byte, and an empty reply leaves "answer:"
    // directly followed by the line end.
    PrintClosingLines(uploaded ? response.memory.c_str() : "0");
    return 0;
}

} // namespace haulquill
