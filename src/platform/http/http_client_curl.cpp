/*
 * Performs one blocking HTTP exchange with libcurl, calling it through pointers that
 * HttpClient_Init fills, so HttpClient_Perform needs an Init that succeeded. Perform keeps a
 * Transfer on its stack and hands it to libcurl, which passes it to OnHeader and OnBody while
 * curl_easy_perform runs. OnHeader gathers header text, and ReportHead delivers it just before the
 * first body piece, or after a successful transfer that had none. Whether the head went out also
 * decides how a failure is classed.
 */
#include "platform/http/http_client.h"

// The type-checking wrappers of the library's header would call the library
// directly; calls go through the table below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <mutex>
#include <string_view>

#include "platform/library/lazy_library.h"

namespace {

// libcurl is loaded the first time a request is made.
#define ZK_CURL_FUNCTIONS(X) \
    X(curl_easy_cleanup) \
    X(curl_easy_getinfo) \
    X(curl_easy_init) \
    X(curl_easy_perform) \
    X(curl_easy_setopt) \
    X(curl_easy_strerror) \
    X(curl_free) \
    X(curl_global_init) \
    X(curl_slist_append) \
    X(curl_slist_free_all) \
    X(curl_url) \
    X(curl_url_cleanup) \
    X(curl_url_get) \
    X(curl_url_set)

// The slots are null until BindCurl fills them. The object must be called `calls`, the name
// ZK_LAZY_ROW takes the slot addresses from.
struct CurlCalls {
    ZK_CURL_FUNCTIONS(ZK_LAZY_SLOT)
} calls;

bool BindCurl(std::string& error)
{
    static const char* const files[] = {"libcurl.so.4|libcurl.so"};
    // Static because LazyLibrary_Bind remembers its outcome by this table's address.
    static LazyFunction functions[] = {ZK_CURL_FUNCTIONS(ZK_LAZY_ROW)};
    return LazyLibrary_Bind({files, 1, functions, std::size(functions)}, &error);
}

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
    calls.curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    // -1 also stands when the library cannot answer the query.
    curl_off_t length = -1;
    if (calls.curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
    if (t.exchange->onResponse) t.exchange->onResponse(t.exchange->user, int32_t(status), t.headers, int64_t(length));
}

// libcurl passes one complete header line per call, without a terminating null. After a 301 that
// leads to a 200, the line "HTTP/1.1 200 OK" drops the 301's lines, so only the last response's
// headers remain for ReportHead.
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
        // Returning fewer bytes than were given makes libcurl abort with a write error; the flag
        // lets HttpClient_Perform replace that message with a clearer one.
        t.bodyRefused = true;
        return 0;
    }
    return bytes;
}

// An address on port 443 goes over TLS whatever its scheme says.
std::string EffectiveUrl(const char* url)
{
    std::string result = url ? url : "";
    CURLU* parts = calls.curl_url();
    if (parts == nullptr) return result;
    char* scheme = nullptr;
    char* port = nullptr;
    if (calls.curl_url_set(parts, CURLUPART_URL, result.c_str(), 0) == CURLUE_OK &&
        calls.curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        calls.curl_url_get(parts, CURLUPART_PORT, &port, 0) == CURLUE_OK && std::string_view(scheme) == "http" &&
        std::string_view(port) == "443" && calls.curl_url_set(parts, CURLUPART_SCHEME, "https", 0) == CURLUE_OK) {
        char* secure = nullptr;
        if (calls.curl_url_get(parts, CURLUPART_URL, &secure, 0) == CURLUE_OK) result = secure;
        calls.curl_free(secure);
    }
    calls.curl_free(scheme);
    calls.curl_free(port);
    calls.curl_url_cleanup(parts);
    return result;
}

// Consulted only when no head was reported. A timeout counts here even if the connection was made
// and the server then stayed silent, as libcurl gives the same code for both.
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
    // Binding comes first, as the calls below go through its slots. Repeating it is cheap, and the
    // stored result gives later callers the same answer as the first.
    if (!BindCurl(error)) return false;
    std::call_once(once, [] { result = calls.curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result == CURLE_OK) return true;
    error = calls.curl_easy_strerror(result);
    return false;
}

HttpExchangeResult HttpClient_Perform(const HttpExchange& exchange, std::string& error)
{
    CURL* curl = calls.curl_easy_init();
    if (curl == nullptr) {
        error = "the transfer could not be created";
        return HttpExchangeResult::ConnectFailed;
    }
    Transfer t;
    t.exchange = &exchange;
    t.curl = curl;
    // Starts empty, so that a first character tells whether libcurl wrote a detailed message.
    char message[CURL_ERROR_SIZE] = {};
    calls.curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    const std::string url = EffectiveUrl(exchange.url);
    calls.curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    calls.curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    calls.curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    calls.curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    calls.curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    calls.curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    calls.curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // Less than 1 byte a second for 60 seconds ends the transfer. Total time has no limit, so a
    // slow download that keeps moving may finish.
    calls.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    calls.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    if (exchange.userAgent) calls.curl_easy_setopt(curl, CURLOPT_USERAGENT, exchange.userAgent);
    calls.curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    calls.curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    calls.curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    calls.curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

    const std::string method = exchange.method ? exchange.method : "GET";
    // POSTFIELDS turns the request into a POST, so other methods then only replace the verb.
    // libcurl does not copy the body, which must stay valid until the transfer ends. The empty
    // string matters for an empty body: with null, libcurl would ask a read callback for the data.
    if (exchange.bodyLength > 0 || exchange.sendBody) {
        calls.curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(exchange.bodyLength));
        calls.curl_easy_setopt(curl, CURLOPT_POSTFIELDS, exchange.body ? reinterpret_cast<const char*>(exchange.body) : "");
        if (method != "POST") calls.curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
        // Sent merely as a custom verb, HEAD would leave libcurl waiting for the announced body.
        calls.curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        calls.curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    curl_slist* headerList = nullptr;
    // libcurl adds "Expect: 100-continue" to large bodies; the engine never asks for it.
    headerList = calls.curl_slist_append(headerList, "Expect:");
    if (exchange.headers) {
        const std::string_view text(exchange.headers);
        size_t start = 0;
        // For "A: 1\r\nB: 2" the first line ends at 4; the next search starts on the LF at 5,
        // finds an empty line and skips it, and "B: 2" starts at 6.
        while (start < text.size()) {
            size_t end = text.find_first_of("\r\n", start);
            if (end == std::string_view::npos) end = text.size();
            if (end > start) headerList = calls.curl_slist_append(headerList, std::string(text.substr(start, end - start)).c_str());
            start = end + 1;
        }
    }
    calls.curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);

    const CURLcode code = calls.curl_easy_perform(curl);
    HttpExchangeResult result = HttpExchangeResult::Done;
    if (code == CURLE_OK) {
        ReportHead(t);
    } else {
        error = message[0] ? message : calls.curl_easy_strerror(code);
        if (t.bodyRefused) error = "the response was refused";
        // Tested first, so that a timeout in the middle of a body is a read failure and not a
        // connection failure.
        if (t.headReported) result = HttpExchangeResult::ReadFailed;
        else if (IsConnectError(code)) result = HttpExchangeResult::ConnectFailed;
        else if (code == CURLE_SEND_ERROR) result = HttpExchangeResult::SendFailed;
        else result = HttpExchangeResult::ReadFailed;
    }
    // The handle refers to this list without copying it, so it is freed only after the transfer.
    calls.curl_slist_free_all(headerList);
    calls.curl_easy_cleanup(curl);
    return result;
}
