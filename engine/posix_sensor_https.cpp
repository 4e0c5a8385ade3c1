#include "engine/posix_sensor.h"

#include <arpa/inet.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include "engine/host_text.h"
#include "engine/http_response_classifier.h"
#include "engine/sigpipe_guard.h"
#include "engine/socket_wait.h"
#include "engine/tcp_connect.h"

namespace {

bool isAddressLiteral(const std::string& host)
{
    in6_addr scratch{};
    return inet_pton(AF_INET, host.c_str(), &scratch) == 1 || inet_pton(AF_INET6, host.c_str(), &scratch) == 1;
}

// SNI carries names only; an address is checked against the certificate's
// IP entries instead of its DNS names.
bool requireIdentity(SSL* ssl, const std::string& host)
{
    if (isAddressLiteral(host))
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
}

// Runs one TLS step on the non-blocking socket, waiting for readiness as
// OpenSSL asks, until it succeeds, fails, or the deadline passes. Returns
// the step's last return value and its SSL_get_error code.
template <class Step>
std::pair<int, int> untilDone(SSL* ssl, int fd, const Deadline& deadline, Step step)
{
    for (;;) {
        const int r = step();
        if (r > 0)
            return {r, SSL_ERROR_NONE};
        const int error = SSL_get_error(ssl, r);
        short events = 0;
        if (error == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (error == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        else
            return {r, error};
        if (waitFor(fd, events, deadline) != WaitResult::Ready)
            return {r, SSL_ERROR_SYSCALL};
    }
}

}  // namespace

SensorResult PosixSensor::probeHttps(const std::string& host, std::uint16_t port, std::int32_t expectedStatus,
                                     int timeoutMs)
{
    return neverThrows([&] { return httpsCheck(host, port, expectedStatus, Deadline(timeoutMs)); });
}

// As the HTTP check, over TLS. Connect, handshake, request and reading all
// share the check's deadline. Any failure up to the request (untrusted
// certificate, wrong name, protocol failure, no answer) is error.
SensorResult PosixSensor::httpsCheck(const std::string& host, std::uint16_t port, std::int32_t expectedStatus,
                                     const Deadline& deadline)
{
    SensorResult failed;
    if (!isUsableHostText(host))
        return failed;
    const TcpConnectOutcome c = connectTcp(host, port, deadline);
    if (c.status != ProbeStatus::Available) {
        failed.status = c.status;
        return failed;
    }
    if (!tls_)
        return failed;
    SslPtr ssl(SSL_new(tls_.get()));
    if (!ssl || SSL_set_fd(ssl.get(), c.fd.get()) != 1 || !requireIdentity(ssl.get(), host))
        return failed;

    const SigpipeGuard noSigpipe;
    const int fd = c.fd.get();
    if (untilDone(ssl.get(), fd, deadline, [&] { return SSL_connect(ssl.get()); }).second != SSL_ERROR_NONE)
        return failed;
    const std::string request = httpRequestFor(host);
    std::size_t written = 0;
    const auto write = [&] { return SSL_write_ex(ssl.get(), request.data(), request.size(), &written); };
    if (untilDone(ssl.get(), fd, deadline, write).second != SSL_ERROR_NONE)
        return failed;

    HttpResponseBuffer response;
    char chunk[4096];
    std::size_t got = 0;
    int ended = SSL_ERROR_NONE;
    do {
        ended = untilDone(ssl.get(), fd, deadline, [&] { return SSL_read_ex(ssl.get(), chunk, sizeof chunk, &got); })
                    .second;
        if (ended == SSL_ERROR_NONE)
            response.append(chunk, got);
    } while (ended == SSL_ERROR_NONE && !response.statusPartComplete());
    const std::int64_t t1 = steadyMillis();
    // Answer the server's close_notify, or announce that we hang up early;
    // on the non-blocking socket this never waits.
    if (ended == SSL_ERROR_ZERO_RETURN || ended == SSL_ERROR_NONE)
        SSL_shutdown(ssl.get());
    return classifyHttpResponse(response.kept(), expectedStatus, t1 - c.startedMs);
}
