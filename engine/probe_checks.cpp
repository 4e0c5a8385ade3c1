#include "engine/probe_checks.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <optional>

#include "core/descriptor_limit.h"
#include "engine/certificate_end.h"
#include "engine/host_text.h"
#include "engine/http_body_search.h"
#include "engine/http_response_classifier.h"
#include "engine/icmp_socket.h"
#include "engine/stamped_socket_bio.h"
#include "engine/tls_handles.h"
#include "engine/udp_payload_registry.h"
#include "model/host_address.h"

namespace checks {

namespace {

constexpr const char* kBadHost = "not a host name or address";
constexpr const char* kUnresolved = "name not resolved";
constexpr const char* kNoAnswer = "no answer";

SensorResult outcome(ProbeStatus status, std::int64_t latency = -1, std::string reason = {})
{
    SensorResult r;
    r.status = status;
    r.latency = latency;
    r.reason = std::move(reason);
    return r;
}

SensorResult measured(ProbeStatus status, std::chrono::microseconds time)
{
    SensorResult r;
    r.status = status;
    r.setRoundTrip(time);
    return r;
}

SensorResult failedAt(ProbeStatus status, std::string address, std::string reason = {})
{
    SensorResult r = outcome(status);
    r.address = std::move(address);
    r.reason = std::move(reason);
    return r;
}

// What the handshake's failure was, as far as the certificate check tells.
std::string tlsFailureReason(SSL* ssl)
{
    const long verified = SSL_get_verify_result(ssl);
    switch (verified) {
    case X509_V_OK: return "TLS handshake failed";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return "certificate not for this host";
    case X509_V_ERR_CERT_HAS_EXPIRED: return "certificate expired";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "certificate not yet valid";
    default: return std::string("certificate not trusted: ") + X509_verify_cert_error_string(verified);
    }
}

SensorResult notChecked(std::string address)
{
    SensorResult r = failedAt(ProbeStatus::Error, std::move(address));
    r.notChecked = true;
    return r;
}

// Limits of this process or machine, not of the host: no descriptor or
// buffer to spare for one more socket right now.
bool isOwnLimit(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

struct OpenedSocket {
    UniqueFd fd;                          ///< non-blocking; invalid on failure
    bool ownLimit = false;                ///< failed for one of our own limits until the deadline
    Deadline::Clock::duration waited{};  ///< how long it waited for a descriptor
};

// A socket for a check. When one of our own limits stands in the way, the
// check waits for a descriptor to come free, within its deadline; once it has
// one, the deadline moves by the time waited, so that the host still gets
// the whole timeout. (The caller's deadline outlives this step.)
ProbeTask<OpenedSocket> openSocket(ProbeIo& io, int family, int type, int protocol, Deadline& deadline)
{
    const auto began = Deadline::Clock::now();
    bool waited = false;
    for (;;) {
        OpenedSocket out;
        out.fd.reset(::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
        if (out.fd) {
            if (waited) {
                out.waited = Deadline::Clock::now() - began;
                deadline.postpone(out.waited);
            }
            co_return out;
        }
        out.ownLimit = isOwnLimit(errno);
        if (!out.ownLimit || deadline.passed())
            co_return out;
        waited = true;
        co_await io.descriptorFreed(deadline);
    }
}

struct Resolved {
    std::optional<SocketAddress> address;
    bool ownLimit = false;                ///< failed while no descriptor was to be had until the deadline
    Deadline::Clock::duration waited{};  ///< how long it waited for one
};

// The host's address. A lookup that failed while the process could open no
// descriptor (for its socket, for the resolver's files) may have failed for
// that alone: it waits for one within the deadline and asks again, and once
// answered the deadline moves by the time waited, as for a socket.
ProbeTask<Resolved> resolve(ProbeIo& io, std::string host, std::uint16_t port, int family, int socketType,
                            Deadline& deadline)
{
    Resolved out;
    const auto began = Deadline::Clock::now();
    for (;;) {
        out.address = co_await io.resolve(host, port, family, socketType, deadline);
        if (out.address) {
            if (out.ownLimit) {
                out.ownLimit = false;
                out.waited = Deadline::Clock::now() - began;
                deadline.postpone(out.waited);
            }
            co_return out;
        }
        out.ownLimit = shortOfDescriptors();
        if (!out.ownLimit || deadline.passed())
            co_return out;
        co_await io.descriptorFreed(deadline);
    }
}

// SNI carries names only; an address is checked against the certificate's
// IP entries instead of its DNS names.
bool requireIdentity(SSL* ssl, const std::string& host)
{
    if (isAddressLiteral(host))
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
}

struct TlsStep {
    int result = 0;
    int error = SSL_ERROR_SYSCALL;  ///< SSL_get_error's code; NONE on success
};

// Runs one TLS step on the non-blocking socket, waiting for readiness as
// OpenSSL asks, until it succeeds, fails, or the deadline passes.
ProbeTask<TlsStep> untilDone(ProbeIo& io, SSL* ssl, int fd, Deadline deadline, std::function<int()> step)
{
    for (;;) {
        const int r = step();
        if (r > 0)
            co_return TlsStep{r, SSL_ERROR_NONE};
        const int error = SSL_get_error(ssl, r);
        short events = 0;
        if (error == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (error == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        else
            co_return TlsStep{r, error};
        if (co_await io.ready(fd, events, deadline) != WaitResult::Ready)
            co_return TlsStep{r, SSL_ERROR_SYSCALL};
    }
}

// The kernel's round trip of the handshake: its first sample is our SYN
// to the peer's SYN-ACK. Only while the SYN went out once: after a
// retransmission the connect took longer than a round trip.
std::optional<std::chrono::microseconds> handshakeRoundTrip(int fd)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_total_retrans) + sizeof info.tcpi_total_retrans ||
        info.tcpi_total_retrans != 0 || info.tcpi_rtt == 0)
        return std::nullopt;
    return std::chrono::microseconds(info.tcpi_rtt);
}

std::int64_t wholeMs(std::chrono::microseconds time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
}

// Whether reading may stop: the status line is in and, with a content
// check, its verdict is certain.
bool readEnough(const HttpResponseBuffer& response, const std::optional<HttpBodySearch>& body)
{
    return response.statusPartComplete() && (!body || body->complete());
}

// An answer the status line made available fails when the body does not
// pass the content check.
void applyContentVerdict(SensorResult& r, const std::optional<HttpBodySearch>& body)
{
    if (!body || r.status != ProbeStatus::Available)
        return;
    if (std::string miss = body->verdict(); !miss.empty()) {
        r.status = ProbeStatus::Error;
        r.details = std::move(miss);
    }
}

}  // namespace

int socketFamily(AddressFamily family)
{
    switch (family) {
    case AddressFamily::IPv4: return AF_INET;
    case AddressFamily::IPv6: return AF_INET6;
    case AddressFamily::Any: break;
    }
    return AF_UNSPEC;
}

ProbeTask<TcpConnectOutcome> connect(ProbeIo& io, std::string host, std::uint16_t port, Deadline deadline, int family)
{
    TcpConnectOutcome out;
    const Resolved resolved = co_await resolve(io, probeHostText(host), port, family, SOCK_STREAM, deadline);
    if (!resolved.address) {
        out.notChecked = resolved.ownLimit;
        if (!out.notChecked)
            out.reason = kUnresolved;
        co_return out;
    }
    const SocketAddress* address = &*resolved.address;
    out.address = socketAddressText(*address);
    OpenedSocket opened = co_await openSocket(io, address->family(), SOCK_STREAM, IPPROTO_TCP, deadline);
    if (!opened.fd) {
        out.notChecked = opened.ownLimit;
        out.reason = socketErrorReason(errno);
        co_return out;
    }
    out.fd = std::move(opened.fd);
    out.waited = resolved.waited + opened.waited;

    out.startedMs = steadyMillis();
    out.started = ReceiveStamp::Moment::now();
    if (::connect(out.fd.get(), address->get(), address->length) != 0 && errno != EINPROGRESS && errno != EINTR) {
        out.status = connectFailureStatus(errno);
        out.reason = socketErrorReason(errno);
        out.fd.reset();
        co_return out;
    }
    const WaitResult waited = co_await io.ready(out.fd.get(), POLLOUT, deadline);
    out.connectedMs = steadyMillis();
    out.connectedAt = std::chrono::steady_clock::now();
    int error = 0;
    socklen_t length = sizeof error;
    if (waited == WaitResult::TimedOut) {
        out.status = ProbeStatus::Timeout;
        out.reason = kNoAnswer;
    } else if (waited == WaitResult::Failed ||
               ::getsockopt(out.fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        out.status = ProbeStatus::Error;
    } else if (error != 0) {
        out.status = connectFailureStatus(error);
        out.reason = socketErrorReason(error);
    } else
        out.status = ProbeStatus::Available;
    if (out.status == ProbeStatus::Available)
        out.handshake = handshakeRoundTrip(out.fd.get());
    if (out.status != ProbeStatus::Available)
        out.fd.reset();
    co_return out;
}

ProbeTask<SensorResult> tcp(ProbeIo& io, std::string host, std::uint16_t port, Deadline deadline, int family)
{
    if (!isUsableHostText(host))
        co_return outcome(ProbeStatus::Error, -1, kBadHost);
    const TcpConnectOutcome c = co_await connect(io, host, port, deadline, family);
    if (c.notChecked)
        co_return notChecked(c.address);
    if (c.status != ProbeStatus::Available)
        co_return failedAt(c.status, c.address, c.reason);
    SensorResult r = measured(ProbeStatus::Available, c.connectTime());
    r.address = c.address;
    co_return r;
}

// Connected, so that an ICMP port unreachable comes back as ECONNREFUSED.
//   any datagram, even an empty one          -> available
//   ECONNREFUSED / ECONNRESET                -> refused
//   nothing before the deadline, other error -> timeout
ProbeTask<SensorResult> udp(ProbeIo& io, std::string host, std::uint16_t port, Deadline deadline, int family)
{
    if (!isUsableHostText(host))
        co_return outcome(ProbeStatus::Error, -1, kBadHost);
    const Resolved resolved = co_await resolve(io, probeHostText(host), port, family, SOCK_DGRAM, deadline);
    if (!resolved.address)
        co_return resolved.ownLimit ? notChecked({}) : outcome(ProbeStatus::Error, -1, kUnresolved);
    const SocketAddress* address = &*resolved.address;
    std::string probed = socketAddressText(*address);
    const Bytes payload = payloadForPort(port);
    OpenedSocket opened = co_await openSocket(io, address->family(), SOCK_DGRAM, IPPROTO_UDP, deadline);
    if (!opened.fd)
        co_return opened.ownLimit ? notChecked(probed) : failedAt(ProbeStatus::Error, probed);
    const UniqueFd fd = std::move(opened.fd);
    if (::connect(fd.get(), address->get(), address->length) != 0)
        co_return failedAt(errno == ENETUNREACH || errno == EHOSTUNREACH ? ProbeStatus::Timeout : ProbeStatus::Error,
                           probed, socketErrorReason(errno));

    // The reply's arrival as the kernel stamped it: a busy loop reads it late.
    ReceiveStamp::enable(fd.get());
    // No room to send it is a limit of ours, waited out as for a socket.
    // Any other failure shows again when the reply is read.
    auto sent = ReceiveStamp::Moment::now();
    const auto began = sent.steady;
    while (::send(fd.get(), payload.data(), payload.size(), MSG_NOSIGNAL) < 0 && isOwnSendLimit(errno)) {
        if (deadline.passed())
            co_return notChecked(probed);
        co_await io.descriptorFreed(deadline);
        sent = ReceiveStamp::Moment::now();
    }
    deadline.postpone(sent.steady - began);  // nothing unless it waited
    SensorResult r = co_await udpReply(io, fd.get(), deadline, sent);
    r.address = std::move(probed);
    co_return r;
}

ProbeTask<SensorResult> udpReply(ProbeIo& io, int fd, Deadline deadline, ReceiveStamp::Moment sent)
{
    char buffer[512];
    for (;;) {
        if (co_await io.ready(fd, POLLIN, deadline) != WaitResult::Ready)
            co_return outcome(ProbeStatus::Timeout, -1, kNoAnswer);
        const ReceiveStamp::Received got = ReceiveStamp::receive(fd, buffer, sizeof buffer, 0);
        if (got.size >= 0)
            co_return measured(ProbeStatus::Available, ReceiveStamp::since(sent, got.at));
        if (isTransientSocketError(errno))
            continue;
        if (errno == ECONNREFUSED || errno == ECONNRESET)
            co_return outcome(ProbeStatus::Refused, -1, "port unreachable");
        co_return outcome(ProbeStatus::Timeout, -1, socketErrorReason(errno));
    }
}

// Reads until the status line is in (the rest of the page is never
// downloaded), the server closes, fails, or the deadline passes, whichever
// comes first; then classifies whatever status line arrived. The latency is
// the time to the status line.
ProbeTask<SensorResult> http(ProbeIo& io, std::string host, std::uint16_t port, std::int32_t expectedStatus,
                             Deadline deadline, int family, ContentCheck content)
{
    if (!isUsableHostText(host))
        co_return outcome(ProbeStatus::Error, -1, kBadHost);
    host = probeHostText(host);
    const TcpConnectOutcome c = co_await connect(io, host, port, deadline, family);
    if (c.notChecked)
        co_return notChecked(c.address);
    if (c.status != ProbeStatus::Available)
        co_return failedAt(c.status, c.address, c.reason);
    deadline.postpone(c.waited);
    SensorResult r = co_await httpExchange(io, c.fd.get(), std::move(host), expectedStatus, deadline, c.started,
                                           std::move(content));
    r.address = c.address;
    co_return r;
}

ProbeTask<SensorResult> httpExchange(ProbeIo& io, int fd, std::string host, std::int32_t expectedStatus,
                                     Deadline deadline, ReceiveStamp::Moment started, ContentCheck content)
{
    // The status line's arrival as the kernel stamped it.
    ReceiveStamp::enable(fd);
    std::optional<ReceiveStamp::WallTime> arrived;
    const std::string request = httpRequestFor(bracketedHostText(host));
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && isTransientSocketError(errno) && co_await io.ready(fd, POLLOUT, deadline) == WaitResult::Ready)
            continue;
        co_return outcome(ProbeStatus::Error, -1, n < 0 ? socketErrorReason(errno) : std::string(kNoAnswer));
    }

    HttpResponseBuffer response;
    std::optional<HttpBodySearch> body;
    if (content.active())
        body.emplace(std::move(content));
    char chunk[4096];
    for (;;) {
        if (co_await io.ready(fd, POLLIN, deadline) != WaitResult::Ready)
            break;
        const ReceiveStamp::Received got = ReceiveStamp::receive(fd, chunk, sizeof chunk, 0);
        const ssize_t n = got.size;
        if (n > 0) {
            if (!response.statusPartComplete())
                arrived = got.at;
            response.append(chunk, static_cast<std::size_t>(n));
            if (body)
                body->append(chunk, static_cast<std::size_t>(n));
            if (readEnough(response, body))
                break;
        } else if (n == 0 || !isTransientSocketError(errno)) {
            break;
        }
    }
    const std::chrono::microseconds took = ReceiveStamp::since(started, arrived);
    SensorResult r = classifyHttpResponse(response.kept(), expectedStatus, wholeMs(took));
    if (r.latency >= 0)
        r.setRoundTrip(took);
    if (response.kept().empty())
        r.reason = "no HTTP answer";
    applyContentVerdict(r, body);
    co_return r;
}

// As the HTTP check, over TLS. Connect, handshake, request and reading all
// share the check's deadline. Any failure up to the request (untrusted
// certificate, wrong name, protocol failure, no answer) is error.
ProbeTask<SensorResult> https(ProbeIo& io, SSL_CTX* tls, std::string host, std::uint16_t port,
                              std::int32_t expectedStatus, Deadline deadline, int family, ContentCheck content)
{
    SensorResult failed;
    if (!isUsableHostText(host)) {
        failed.reason = kBadHost;
        co_return failed;
    }
    host = probeHostText(host);
    const TcpConnectOutcome c = co_await connect(io, host, port, deadline, family);
    failed.address = c.address;
    failed.notChecked = c.notChecked;
    if (c.status != ProbeStatus::Available) {
        failed.status = c.status;
        failed.reason = c.reason;
        co_return failed;
    }
    deadline.postpone(c.waited);
    SensorResult r =
        co_await httpsExchange(io, tls, c.fd.get(), std::move(host), expectedStatus, deadline, c.started,
                               std::move(content));
    r.address = c.address;
    co_return r;
}

ProbeTask<SensorResult> httpsExchange(ProbeIo& io, SSL_CTX* tls, int fd, std::string host,
                                      std::int32_t expectedStatus, Deadline deadline, ReceiveStamp::Moment started,
                                      ContentCheck content)
{
    SensorResult failed;
    failed.reason = "TLS not available";
    if (tls == nullptr)
        co_return failed;
    // Reads keep the kernel's arrival stamps; writes never raise SIGPIPE.
    // It outlives the SSL object, which reads and writes through it.
    StampedSocketBio stamped;
    SslPtr ssl(SSL_new(tls));
    if (!ssl || !stamped.attach(ssl.get(), fd) || !requireIdentity(ssl.get(), host))
        co_return failed;
    SSL* s = ssl.get();
    if ((co_await untilDone(io, s, fd, deadline, [s] { return SSL_connect(s); })).error != SSL_ERROR_NONE) {
        failed.reason = deadline.passed() ? std::string(kNoAnswer) : tlsFailureReason(s);
        co_return failed;
    }
    // The handshake verified the chain and the name: its dates were valid
    // then. When the leaf ends is reported whatever the answer.
    std::optional<CertificateEnd> ends;
    if (const X509* leaf = SSL_get0_peer_certificate(s))
        ends = certificateEnd(X509_get0_notAfter(leaf));
    const std::string request = httpRequestFor(bracketedHostText(host));
    std::size_t written = 0;
    const auto write = [&] { return SSL_write_ex(s, request.data(), request.size(), &written); };
    if ((co_await untilDone(io, s, fd, deadline, write)).error != SSL_ERROR_NONE) {
        failed.reason = "connection closed";
        co_return failed;
    }

    // The status line's arrival as the kernel stamped the record that brought it.
    stamped.forgetArrival();
    std::optional<ReceiveStamp::WallTime> arrived;
    HttpResponseBuffer response;
    std::optional<HttpBodySearch> body;
    if (content.active())
        body.emplace(std::move(content));
    char chunk[4096];
    std::size_t got = 0;
    int ended = SSL_ERROR_NONE;
    do {
        ended = (co_await untilDone(io, s, fd, deadline,
                                    [&] { return SSL_read_ex(s, chunk, sizeof chunk, &got); }))
                    .error;
        if (ended == SSL_ERROR_NONE) {
            // The latency ends with the status line, not with the body.
            if (!response.statusPartComplete())
                arrived = stamped.lastArrival();
            response.append(chunk, got);
            if (body)
                body->append(chunk, got);
        }
    } while (ended == SSL_ERROR_NONE && !readEnough(response, body));
    // Answer the server's close_notify, or announce that we hang up early;
    // on the non-blocking socket this never waits.
    if (ended == SSL_ERROR_ZERO_RETURN || ended == SSL_ERROR_NONE)
        SSL_shutdown(s);
    const std::chrono::microseconds took = ReceiveStamp::since(started, arrived);
    SensorResult r = classifyHttpResponse(response.kept(), expectedStatus, wholeMs(took));
    if (r.latency >= 0)
        r.setRoundTrip(took);
    if (response.kept().empty())
        r.reason = "no HTTP answer";
    applyContentVerdict(r, body);
    if (ends) {
        r.tlsDaysLeft = ends->daysLeft;
        r.tlsNotAfter = ends->text;
    }
    co_return r;
}

//   our echo reply                    -> available, round trip in ms
//   nothing before the deadline       -> timeout
//   an ICMP error about our request   -> error
//   no address, no ICMP socket        -> error (the latter with a hint)
ProbeTask<SensorResult> icmp(ProbeIo& io, std::string host, Deadline deadline, int family)
{
    SensorResult result;
    if (!isUsableHostText(host)) {
        result.reason = kBadHost;
        co_return result;
    }
    const Resolved resolved = co_await resolve(io, probeHostText(host), 0, family, SOCK_STREAM, deadline);
    result.notChecked = resolved.ownLimit;
    const std::optional<SocketAddress>& address = resolved.address;
    if (!address || (address->family() != AF_INET && address->family() != AF_INET6)) {
        if (!result.notChecked)
            result.reason = kUnresolved;
        co_return result;
    }
    result.address = socketAddressText(*address);
    EchoAnswer answer = co_await io.echo(*address, deadline);
    // No room to send it (a full send queue of the network card): a limit
    // of ours, waited out within the deadline. Once it went out, the host
    // still gets its whole timeout.
    const auto began = Deadline::Clock::now();
    while (answer.notSent && !deadline.passed()) {
        co_await io.descriptorFreed(deadline);
        Deadline whole = deadline;
        whole.postpone(Deadline::Clock::now() - began);
        answer = co_await io.echo(*address, whole);
    }
    if (answer.notSent) {
        result.notChecked = true;
        co_return result;
    }
    if (answer.noSocket) {
        result.details = IcmpSocket::kNoSocketHint;
        co_return result;
    }
    switch (answer.outcome) {
    case IcmpOutcome::Reply:
        result.status = ProbeStatus::Available;
        result.setRoundTrip(answer.roundTrip);
        break;
    case IcmpOutcome::Timeout:
        result.status = ProbeStatus::Timeout;
        result.reason = kNoAnswer;
        break;
    case IcmpOutcome::Error:
        result.status = ProbeStatus::Error;
        result.reason = "unreachable (ICMP error)";
        break;
    }
    co_return result;
}

ProbeTask<SensorResult> any(ProbeIo& io, SSL_CTX* tls, ProbeRequest request)
{
    const Deadline deadline(request.timeoutMs);
    const int family = socketFamily(request.family);
    switch (request.protocol) {
    case Protocol::ICMP: co_return co_await icmp(io, std::move(request.host), deadline, family);
    case Protocol::TCP: co_return co_await tcp(io, std::move(request.host), request.port, deadline, family);
    case Protocol::UDP: co_return co_await udp(io, std::move(request.host), request.port, deadline, family);
    case Protocol::HTTP:
        co_return co_await http(io, std::move(request.host), request.port, request.expectedStatus, deadline, family,
                                std::move(request.content));
    case Protocol::HTTPS:
        co_return co_await https(io, tls, std::move(request.host), request.port, request.expectedStatus, deadline,
                                 family, std::move(request.content));
    }
    co_return SensorResult{};
}

}  // namespace checks
