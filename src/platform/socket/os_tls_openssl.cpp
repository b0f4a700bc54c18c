/*
 * Runs TLS client sessions on OpenSSL, whose functions are bound at run time into one shared
 * table. Creating a client binds that table and draws a session from a single process-wide
 * context, so it has to come before any handshake or transfer. The handshake is repeated until it
 * returns 1, and then data can move. The handshake and both transfer calls empty the thread's
 * error queue first, because SSL_get_error also looks at that queue and an old entry would be
 * taken for a new failure.
 */
#include "platform/socket/os_tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <iterator>

#include "platform/library/lazy_library.h"

struct OsTlsSession {
    SSL* ssl = nullptr;
};

namespace {

// OpenSSL is loaded the first time a secure connection is made.
#define ZK_OPENSSL_FUNCTIONS(X) \
    X(ERR_clear_error) \
    X(ERR_error_string_n) \
    X(ERR_get_error) \
    X(SSL_CTX_ctrl) \
    X(SSL_CTX_new) \
    X(SSL_CTX_set_default_verify_paths) \
    X(SSL_CTX_set_verify) \
    X(SSL_ctrl) \
    X(SSL_do_handshake) \
    X(SSL_free) \
    X(SSL_get0_param) \
    X(SSL_get_error) \
    X(SSL_get_verify_result) \
    X(SSL_new) \
    X(SSL_read) \
    X(SSL_set1_host) \
    X(SSL_set_connect_state) \
    X(SSL_set_fd) \
    X(SSL_write) \
    X(TLS_client_method) \
    X(X509_VERIFY_PARAM_set1_ip_asc) \
    X(X509_verify_cert_error_string)

// The slots and the rows in BindOpenSsl come from the same list, so a function added there gets
// both.
struct OpenSslCalls {
    ZK_OPENSSL_FUNCTIONS(ZK_LAZY_SLOT)
} calls;

bool BindOpenSsl(std::string& error)
{
    static const char* const files[] = {ZK_LAZY_FILE("ssl", OPENSSL_SHLIB_VERSION)};
    static LazyFunction functions[] = {ZK_OPENSSL_FUNCTIONS(ZK_LAZY_ROW)};
    return LazyLibrary_Bind({files, 1, functions, std::size(functions)}, &error);
}

SSL_CTX* ClientContext()
{
    // The initialiser runs once, even with concurrent first callers, and its result, null
    // included, is kept for later calls.
    static SSL_CTX* context = [] {
        SSL_CTX* created = calls.SSL_CTX_new(calls.TLS_client_method());
        if (created) {
            // The usual setter for the minimum version is a macro over SSL_CTX_ctrl, not a symbol
            // that could be loaded, hence the direct call.
            calls.SSL_CTX_ctrl(created, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
            // A client does not insist on a valid chain by default; with this flag a failed
            // verification ends the handshake.
            calls.SSL_CTX_set_verify(created, SSL_VERIFY_PEER, nullptr);
            calls.SSL_CTX_set_default_verify_paths(created);
        }
        return created;
    }();
    return context;
}

std::string ErrorText(SSL* ssl)
{
    const unsigned long code = calls.ERR_get_error();
    // A certificate problem is reported ahead of the queued error, which would only say that
    // verification failed.
    if (ssl && calls.SSL_get_verify_result(ssl) != X509_V_OK)
        return calls.X509_verify_cert_error_string(calls.SSL_get_verify_result(ssl));
    if (code == 0) return "connection closed during the TLS handshake";
    char text[256];
    calls.ERR_error_string_n(code, text, sizeof(text));
    return text;
}

int64_t Outcome(SSL* ssl, int result)
{
    if (result > 0) return result;
    switch (calls.SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
    // Both directions give the same code, so a transfer's caller is not told which one OpenSSL
    // waits for.
    case SSL_ERROR_WANT_WRITE: return kOsTlsWouldBlock;
    case SSL_ERROR_ZERO_RETURN: return 0;
    default: calls.ERR_clear_error(); return kOsTlsFailed;
    }
}

} // namespace

OsTlsSession* OsTls_CreateClient(OsSocketHandle socket, const std::string& host, std::string& error)
{
    if (!BindOpenSsl(error)) return nullptr;
    SSL_CTX* context = ClientContext();
    SSL* ssl = context ? calls.SSL_new(context) : nullptr;
    // The server name is also set through a macro, over SSL_ctrl, whose untyped pointer parameter
    // calls for the const_cast.
    if (!ssl || calls.SSL_set_fd(ssl, socket) != 1 || calls.SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str())) != 1) {
        error = ErrorText(nullptr);
        // SSL_free ignores null, so this also covers a session that was never made.
        calls.SSL_free(ssl);
        return nullptr;
    }
    // An address literal is checked against the certificate's addresses,
    // any other text against its host names.
    OsSocketAddress numeric;
    const int checked = OsSocketAddress_Parse(host, 0, numeric) ? calls.X509_VERIFY_PARAM_set1_ip_asc(calls.SSL_get0_param(ssl), host.c_str())
                                                               : calls.SSL_set1_host(ssl, host.c_str());
    if (checked != 1) {
        error = ErrorText(nullptr);
        calls.SSL_free(ssl);
        return nullptr;
    }
    // SSL_do_handshake needs to know its side beforehand; this picks the client's.
    calls.SSL_set_connect_state(ssl);
    return new OsTlsSession{ssl};
}

void OsTls_Destroy(OsTlsSession* session)
{
    if (!session) return;
    calls.SSL_free(session->ssl);
    delete session;
}

int OsTls_Handshake(OsTlsSession* session, bool* wantWrite, std::string& error)
{
    calls.ERR_clear_error();
    const int result = calls.SSL_do_handshake(session->ssl);
    if (result == 1) return 1;
    const int reason = calls.SSL_get_error(session->ssl, result);
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
        *wantWrite = reason == SSL_ERROR_WANT_WRITE;
        return 0;
    }
    // The text has to be taken before the queue is cleared below.
    error = ErrorText(session->ssl);
    calls.ERR_clear_error();
    return -1;
}

int64_t OsTls_Send(OsTlsSession* session, const void* data, size_t length)
{
    if (length == 0) return 0;
    calls.ERR_clear_error();
    // OpenSSL takes an int, so a length of 3,000,000,000 is offered as 2,147,483,647 and the
    // returned count tells the caller how far it got.
    return Outcome(session->ssl, calls.SSL_write(session->ssl, data, int(length > INT32_MAX ? INT32_MAX : length)));
}

int64_t OsTls_Recv(OsTlsSession* session, void* buffer, size_t capacity)
{
    if (capacity == 0) return 0;
    calls.ERR_clear_error();
    return Outcome(session->ssl, calls.SSL_read(session->ssl, buffer, int(capacity > INT32_MAX ? INT32_MAX : capacity)));
}
