#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <mutex>
#include <string_view>

namespace {

// Longest wait for a connection, and for a stalled transfer to move again.
constexpr long kConnectTimeoutSeconds = 60;
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 16;

struct Transfer {
    const HttpExchange* exchange = nullptr;
    CURL* curl = nullptr;
    std::string headers;
    bool headReported = false;
    bool bodyRefused = false;
};

void ReportHead(Transfer& t)
{
    if (t.headReported) return;
    t.headReported = true;
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
    if (t.exchange->onResponse) t.exchange->onResponse(t.exchange->user, int32_t(status), t.headers, int64_t(length));
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Each response of a redirect chain or an interim reply starts afresh.
    if (bytes >= 5 && std::string_view(data, 5) == "HTTP/") t.headers.clear();
    t.headers.append(data, bytes);
    return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    ReportHead(t);
    if (t.exchange->onBody && !t.exchange->onBody(t.exchange->user, reinterpret_cast<const uint8_t*>(data), bytes)) {
        t.bodyRefused = true;
        return 0;
    }
    return bytes;
}

// An address on port 443 goes over TLS whatever its scheme says.
std::string EffectiveUrl(const char* url)
{
    std::string result = url ? url : "";
    CURLU* parts = curl_url();
    if (parts == nullptr) return result;
    char* scheme = nullptr;
    char* port = nullptr;
    if (curl_url_set(parts, CURLUPART_URL, result.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_PORT, &port, 0) == CURLUE_OK && std::string_view(scheme) == "http" &&
        std::string_view(port) == "443" && curl_url_set(parts, CURLUPART_SCHEME, "https", 0) == CURLUE_OK) {
        char* secure = nullptr;
        if (curl_url_get(parts, CURLUPART_URL, &secure, 0) == CURLUE_OK) result = secure;
        curl_free(secure);
    }
    curl_free(scheme);
    curl_free(port);
    curl_url_cleanup(parts);
    return result;
}

bool IsConnectError(CURLcode code)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return true;
    default:
        return false;
    }
}

} // namespace

bool HttpClient_Init(std::string& error)
{
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result == CURLE_OK) return true;
    error = curl_easy_strerror(result);
    return false;
}

HttpExchangeResult HttpClient_Perform(const HttpExchange& exchange, std::string& error)
{
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        error = "the transfer could not be created";
        return HttpExchangeResult::ConnectFailed;
    }
    Transfer t;
    t.exchange = &exchange;
    t.curl = curl;
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    const std::string url = EffectiveUrl(exchange.url);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    if (exchange.userAgent) curl_easy_setopt(curl, CURLOPT_USERAGENT, exchange.userAgent);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

    const std::string method = exchange.method ? exchange.method : "GET";
    if (exchange.bodyLength > 0 || exchange.sendBody) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(exchange.bodyLength));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, exchange.body ? reinterpret_cast<const char*>(exchange.body) : "");
        if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    curl_slist* headerList = nullptr;
    // libcurl adds "Expect: 100-continue" to large bodies; the engine never asks for it.
    headerList = curl_slist_append(headerList, "Expect:");
    if (exchange.headers) {
        const std::string_view text(exchange.headers);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find_first_of("\r\n", start);
            if (end == std::string_view::npos) end = text.size();
            if (end > start) headerList = curl_slist_append(headerList, std::string(text.substr(start, end - start)).c_str());
            start = end + 1;
        }
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);

    const CURLcode code = curl_easy_perform(curl);
    HttpExchangeResult result = HttpExchangeResult::Done;
    if (code == CURLE_OK) {
        ReportHead(t);
    } else {
        error = message[0] ? message : curl_easy_strerror(code);
        if (t.bodyRefused) error = "the response was refused";
        if (t.headReported) result = HttpExchangeResult::ReadFailed;
        else if (IsConnectError(code)) result = HttpExchangeResult::ConnectFailed;
        else if (code == CURLE_SEND_ERROR) result = HttpExchangeResult::SendFailed;
        else result = HttpExchangeResult::ReadFailed;
    }
    curl_slist_free_all(headerList);
    curl_easy_cleanup(curl);
    return result;
}
