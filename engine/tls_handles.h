/*
 * Gives SSL_CTX and SSL objects unique_ptr owners that free them with the matching OpenSSL calls.
 */
#pragma once
// Owning pointers for OpenSSL objects.
#include <openssl/ssl.h>

#include <memory>

struct SslCtxDeleter {
    void operator()(SSL_CTX* ctx) const noexcept { SSL_CTX_free(ctx); }
};
struct SslDeleter {
    void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};

using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxDeleter>;
using SslPtr = std::unique_ptr<SSL, SslDeleter>;
