#pragma once
// A TLS server on 127.0.0.1 over TestTcpServer: handshake with the given
// certificate, then a handler that talks through the SSL object.
#include <openssl/ssl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/net_tcp_server.h"

namespace net_test {

using TlsHandler = std::function<void(SSL* ssl, Stopping stopping)>;

class TestTlsServer {
public:
    TestTlsServer(const std::string& certFile, const std::string& keyFile, TlsHandler handler,
                  const std::string& address = "127.0.0.1");
    ~TestTlsServer();
    TestTlsServer(const TestTlsServer&) = delete;
    TestTlsServer& operator=(const TestTlsServer&) = delete;

    std::uint16_t port() const { return tcp_->port(); }

    /// Reads the request head, writes response, closes with close_notify.
    static TlsHandler answer(std::string response);
    /// Reads the request head, writes each part with a pause of pauseMs
    /// before the next (separate records and reads), closes with close_notify.
    static TlsHandler answerInParts(std::vector<std::string> parts, int pauseMs);
    /// Reads the request head, then writes text one byte every intervalMs, never closing.
    static TlsHandler trickle(std::string text, int intervalMs);
    /// Reads the request head, writes a 200 header and then body bytes
    /// without end, counting them into sent.
    static TlsHandler endlessBody(std::atomic<std::uint64_t>* sent);

private:
    SSL_CTX* ctx_ = nullptr;
    std::unique_ptr<TestTcpServer> tcp_;
};

}  // namespace net_test
