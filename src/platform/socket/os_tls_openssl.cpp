#include "platform/socket/os_tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

struct OsTlsSession {
    SSL* ssl = nullptr;
};

namespace {

SSL_CTX* ClientContext()
{
    static SSL_CTX* context = [] {
        SSL_CTX* created = SSL_CTX_new(TLS_client_method());
        if (created) {
            SSL_CTX_set_min_proto_version(created, TLS1_2_VERSION);
            SSL_CTX_set_verify(created, SSL_VERIFY_PEER, nullptr);
            SSL_CTX_set_default_verify_paths(created);
        }
        return created;
    }();
    return context;
}

std::string ErrorText(SSL* ssl)
{
    const unsigned long code = ERR_get_error();
    if (ssl && SSL_get_verify_result(ssl) != X509_V_OK)
        return X509_verify_cert_error_string(SSL_get_verify_result(ssl));
    if (code == 0) return "connection closed during the TLS handshake";
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

int64_t Outcome(SSL* ssl, int result)
{
    if (result > 0) return result;
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: return kOsTlsWouldBlock;
    case SSL_ERROR_ZERO_RETURN: return 0;
    default: ERR_clear_error(); return kOsTlsFailed;
    }
}

} // namespace

OsTlsSession* OsTls_CreateClient(OsSocketHandle socket, const std::string& host, std::string& error)
{
    SSL_CTX* context = ClientContext();
    SSL* ssl = context ? SSL_new(context) : nullptr;
    if (!ssl || SSL_set_fd(ssl, socket) != 1 || SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
        error = ErrorText(nullptr);
        SSL_free(ssl);
        return nullptr;
    }
    // An address literal is checked against the certificate's addresses,
    // any other text against its host names.
    OsSocketAddress numeric;
    const int checked = OsSocketAddress_Parse(host, 0, numeric) ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str())
                                                               : SSL_set1_host(ssl, host.c_str());
    if (checked != 1) {
        error = ErrorText(nullptr);
        SSL_free(ssl);
        return nullptr;
    }
    SSL_set_connect_state(ssl);
    return new OsTlsSession{ssl};
}

void OsTls_Destroy(OsTlsSession* session)
{
    if (!session) return;
    SSL_free(session->ssl);
    delete session;
}

int OsTls_Handshake(OsTlsSession* session, bool* wantWrite, std::string& error)
{
    ERR_clear_error();
    const int result = SSL_do_handshake(session->ssl);
    if (result == 1) return 1;
    const int reason = SSL_get_error(session->ssl, result);
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
        *wantWrite = reason == SSL_ERROR_WANT_WRITE;
        return 0;
    }
    error = ErrorText(session->ssl);
    ERR_clear_error();
    return -1;
}

int64_t OsTls_Send(OsTlsSession* session, const void* data, size_t length)
{
    if (length == 0) return 0;
    ERR_clear_error();
    return Outcome(session->ssl, SSL_write(session->ssl, data, int(length > INT32_MAX ? INT32_MAX : length)));
}

int64_t OsTls_Recv(OsTlsSession* session, void* buffer, size_t capacity)
{
    if (capacity == 0) return 0;
    ERR_clear_error();
    return Outcome(session->ssl, SSL_read(session->ssl, buffer, int(capacity > INT32_MAX ? INT32_MAX : capacity)));
}
