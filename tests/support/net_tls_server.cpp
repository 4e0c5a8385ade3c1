/*
 * Wraps TestTcpServer with TLS: the constructor loads the certificate chain and key into one
 * SSL_CTX, and each accepted connection gets its own SSL on that context, completes the handshake
 * and is handed to the TlsHandler. Destruction stops the TCP server, which joins every handler,
 * before the context is freed. The handler factories mirror the plain TCP behaviours, each
 * consuming the request head with readHead first.
 */
#include "tests/support/net_tls_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <stdexcept>

namespace net_test {

TestTlsServer::TestTlsServer(const std::string& certFile, const std::string& keyFile, TlsHandler handler,
                             const std::string& address)
{
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // SSL_CTX_free does nothing with a null context, so this one path also covers SSL_CTX_new
        // failing.
        SSL_CTX_free(ctx_);
        throw std::runtime_error("cannot set up the test TLS server");
    }
    // The lambda captures the context pointer rather than this, so it only needs ctx_ to outlive
    // the TCP server, which the destructor's order keeps.
    SSL_CTX* ctx = ctx_;
    tcp_ = std::make_unique<TestTcpServer>([ctx, handler](int fd, Stopping stopping) {
        // Blocking, with timeouts long enough for a client on a busy machine;
        // stopping the server shuts the socket down, which wakes any wait.
        const timeval wait{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        // A failed handshake skips the handler; the SSL is freed either way, and the TCP server
        // then closes the socket.
        if (SSL_accept(ssl) == 1)
            handler(ssl, stopping);
        SSL_free(ssl);
    }, address);
}

TestTlsServer::~TestTlsServer()
{
    // Resetting tcp_ first joins all handlers, which still use ctx_ through their SSL objects.
    tcp_.reset();
    SSL_CTX_free(ctx_);
}

namespace {

void readHead(SSL* ssl, Stopping stopping)
{
    std::string head;
    char buf[1024];
    // At most ten reads; a stop, the blank line, or a read error other than want-read or a
    // system-call error ends it earlier.
    for (int tries = 0; tries < 10 && !stopping && head.find("\r\n\r\n") == std::string::npos; ++tries) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n > 0)
            head.append(buf, static_cast<std::size_t>(n));
        else if (SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ && SSL_get_error(ssl, n) != SSL_ERROR_SYSCALL)
            return;
    }
}

}  // namespace

TlsHandler TestTlsServer::answer(std::string response)
{
    return [response](SSL* ssl, Stopping stopping) {
        readHead(ssl, stopping);
        // One write with no retry; the close_notify sent by SSL_shutdown then marks the end of the
        // response.
        SSL_write(ssl, response.data(), static_cast<int>(response.size()));
        SSL_shutdown(ssl);
    };
}

TlsHandler TestTlsServer::answerInParts(std::vector<std::string> parts, int pauseMs)
{
    return [parts, pauseMs](SSL* ssl, Stopping stopping) {
        readHead(ssl, stopping);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0 && !pauseUnlessStopping(pauseMs, stopping))
                return;
            // A failed write, such as with the peer gone, ends the handler without a shutdown.
            if (SSL_write(ssl, parts[i].data(), static_cast<int>(parts[i].size())) <= 0)
                return;
        }
        SSL_shutdown(ssl);
    };
}

TlsHandler TestTlsServer::trickle(std::string text, int intervalMs)
{
    return [text, intervalMs](SSL* ssl, Stopping stopping) {
        readHead(ssl, stopping);
        // One byte of text per interval, wrapping around, until the server stops or a write fails.
        for (std::size_t i = 0; pauseUnlessStopping(intervalMs, stopping); ++i)
            if (SSL_write(ssl, &text[i % text.size()], 1) != 1)
                return;
    };
}

TlsHandler TestTlsServer::endlessBody(std::atomic<std::uint64_t>* sent)
{
    return [sent](SSL* ssl, Stopping stopping) {
        readHead(ssl, stopping);
        const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
        if (SSL_write(ssl, header.data(), static_cast<int>(header.size())) <= 0)
            return;
        const std::string chunk(16 * 1024, 'x');
        // Counts each 16 KiB chunk after SSL_write accepted it; the loop ends when the server
        // stops or a write fails.
        while (!stopping && SSL_write(ssl, chunk.data(), static_cast<int>(chunk.size())) > 0)
            *sent += chunk.size();
    };
}

}  // namespace net_test
