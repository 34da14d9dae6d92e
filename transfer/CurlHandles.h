#pragma once
// Owning handles for libcurl's request and form objects, and the options both requests
// share.

#include <curl/curl.h>
#include <memory>
#include <string>

namespace haulquill {

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMimeFree {
    void operator()(curl_mime* form) const { curl_mime_free(form); }
};
using CurlHandle = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlForm = std::unique_ptr<curl_mime, CurlMimeFree>;

// Adds a text field; the value is copied.
inline void AddTextField(curl_mime* form, const char* name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, name);
    curl_mime_data(part, value.data(), value.size());
}

// The server is an HTTP endpoint: refuse every other scheme, whatever the address says.
// TLS peer and host verification stay at libcurl's default, on.
inline void RestrictToHttp(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
}

} // namespace haulquill
