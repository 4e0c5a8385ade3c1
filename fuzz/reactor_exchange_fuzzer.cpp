// A check's exchange with its peer, run by the ProbeReactor as in a real
// pass, while the peer sends any bytes with any pauses between them:
//   HTTP   over a socket pair: the peer reads the request, sends the bytes
//          and hangs up; the outcome must be the one the whole response
//          gives (however it was split), and come well before the deadline
//   HTTPS  the same through a TLS handshake against bytes that can never
//          carry a trusted certificate: always error
//   UDP    over connected loopback sockets: any datagram is available,
//          none a timeout; sent where nothing listens: refused or timeout
// Input: kind byte, status byte (the expected code), then chunks of
// [length][pause][bytes]; the pause is 0, 50 us, 500 us or 2 ms.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "engine/http_response_classifier.h"
#include "engine/probe_checks.h"
#include "engine/probe_reactor.h"
#include "engine/tls_handles.h"

namespace {

constexpr int kDeadlineMs = 2000;
constexpr int kSilentDeadlineMs = 10;  // when nothing will be sent at all

struct Chunk {
    std::string bytes;
    std::chrono::microseconds pause{0};
};

std::vector<Chunk> chunksOf(const std::uint8_t* data, std::size_t size)
{
    static constexpr std::chrono::microseconds kPauses[] = {std::chrono::microseconds(0),
                                                           std::chrono::microseconds(50),
                                                           std::chrono::microseconds(500),
                                                           std::chrono::microseconds(2000)};
    // Pauses add up to 200 ms at most: well within the deadline.
    std::chrono::microseconds paused{0};
    std::vector<Chunk> chunks;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 2);
        Chunk c;
        c.pause = kPauses[data[at + 1] % 4];
        if ((paused += c.pause) > std::chrono::milliseconds(200))
            c.pause = std::chrono::microseconds(0);
        c.bytes.assign(reinterpret_cast<const char*>(data + at + 2), length);
        chunks.push_back(std::move(c));
        at += 2 + length;
    }
    return chunks;
}

ProbeReactor& reactor()
{
    static ProbeReactor instance(nullptr, 64);
    return instance;
}

// A client context that trusts nothing: no handshake can ever verify.
// Freed at exit (before the reactor, made earlier), so that the leak check
// at the end sees only what the checks left behind.
SSL_CTX* tls()
{
    static const SslCtxPtr context = [] {
        SslCtxPtr c(SSL_CTX_new(TLS_client_method()));
        if (!c)
            std::abort();
        SSL_CTX_set_verify(c.get(), SSL_VERIFY_PEER, nullptr);
        return c;
    }();
    return context.get();
}

// OpenSSL keeps state for each thread (error queue, random generators)
// until the thread ends; the reactor's lives as long as the process, so the
// leak check would count that state as lost. Dropping it after each
// exchange leaves the check only what the exchange itself left behind.
ProbeTask<SensorResult> httpsThenForget(ProbeIo& io, int fd, std::int32_t expected, Deadline deadline)
{
    SensorResult r = co_await checks::httpsExchange(io, tls(), fd, "peer.test", expected, deadline, steadyMillis());
    OPENSSL_thread_stop();
    co_return r;
}

// Runs a check on the reactor and waits for its one outcome.
class Outcome {
public:
    void start(ProbeReactor::Check check)
    {
        reactor().startCheck(std::move(check), [state = state_](SensorResult r) {
            std::lock_guard lock(state->mutex);
            state->result = std::move(r);
            ++state->calls;
            state->changed.notify_all();
        });
    }
    SensorResult wait()
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->changed.wait_for(lock, std::chrono::seconds(20), [&] { return state_->calls > 0; })) {
            std::fprintf(stderr, "the check never ended\n");
            std::abort();
        }
        return state_->result;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        SensorResult result;
        int calls = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Reads what the check sent until it has sent at least want bytes, or
// nothing more comes for a while (the peer answers only once asked).
void readRequest(int fd, std::size_t want)
{
    char buffer[4096];
    std::size_t got = 0;
    while (got < want) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            return;
        got += static_cast<std::size_t>(n);
    }
}

void sendChunks(int fd, const std::vector<Chunk>& chunks, int flags)
{
    for (const Chunk& c : chunks) {
        if (c.pause.count() > 0)
            std::this_thread::sleep_for(c.pause);
        (void)::send(fd, c.bytes.data(), c.bytes.size(), flags);
    }
}

void streamExchange(bool overTls, std::int32_t expected, const std::vector<Chunk>& chunks)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    UniqueFd check(pair[0]), peer(pair[1]);
    const int flags = ::fcntl(check.get(), F_GETFL);
    ::fcntl(check.get(), F_SETFL, flags | O_NONBLOCK);

    const int fd = check.get();
    const auto started = std::chrono::steady_clock::now();
    Outcome outcome;
    outcome.start([fd, overTls, expected](ProbeIo& io) {
        const Deadline deadline(kDeadlineMs);
        if (overTls)
            return httpsThenForget(io, fd, expected, deadline);
        return checks::httpExchange(io, fd, "peer.test", expected, deadline, ReceiveStamp::Moment::now());
    });
    // The HTTP request ends with an empty line; a ClientHello is longer
    // than its record header.
    readRequest(peer.get(), overTls ? 6 : httpRequestFor("peer.test").size());
    sendChunks(peer.get(), chunks, MSG_NOSIGNAL);
    ::shutdown(peer.get(), SHUT_WR);
    const SensorResult r = outcome.wait();
    const auto took = std::chrono::steady_clock::now() - started;
    peer.reset();

    if (overTls) {
        if (r.status != ProbeStatus::Error || r.latency != -1 || r.tlsDaysLeft != ScanResult::kNoTlsDays ||
            !r.tlsNotAfter.empty())
            std::abort();
        return;
    }
    // The peer hung up: no reason to wait for the deadline.
    if (took >= std::chrono::milliseconds(kDeadlineMs))
        std::abort();
    HttpResponseBuffer whole;
    for (const Chunk& c : chunks)
        whole.append(c.bytes.data(), c.bytes.size());
    const SensorResult wanted = classifyHttpResponse(whole.kept(), expected, r.latency);
    if (r.status != wanted.status || r.details != wanted.details)
        std::abort();
    const bool hasCode = r.details.rfind("HTTP:", 0) == 0 && r.details != "HTTP:error";
    if ((r.latency >= 0) != hasCode)
        std::abort();
}

UniqueFd boundUdp()
{
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        std::abort();
    return fd;
}

sockaddr_in addressOf(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        std::abort();
    return a;
}

void connectTo(int fd, const sockaddr_in& to)
{
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        std::abort();
}

void udpExchange(bool towardsNothing, const std::vector<Chunk>& chunks)
{
    UniqueFd check = boundUdp();
    UniqueFd peer = boundUdp();
    if (towardsNothing) {
        // A port free again at once: the kernel answers port unreachable.
        const sockaddr_in gone = addressOf(peer.get());
        peer.reset();
        connectTo(check.get(), gone);
    } else {
        connectTo(check.get(), addressOf(peer.get()));
        connectTo(peer.get(), addressOf(check.get()));
    }
    const int fd = check.get();
    const bool silent = towardsNothing || chunks.empty();
    Outcome outcome;
    const ReceiveStamp::Moment sent = ReceiveStamp::Moment::now();
    if (towardsNothing)
        (void)::send(fd, "?", 1, 0);
    outcome.start([fd, silent, sent](ProbeIo& io) {
        return checks::udpReply(io, fd, Deadline(silent ? kSilentDeadlineMs : kDeadlineMs), sent);
    });
    if (!towardsNothing)
        sendChunks(peer.get(), chunks, 0);
    const SensorResult r = outcome.wait();
    if (towardsNothing) {
        if (r.status != ProbeStatus::Refused && r.status != ProbeStatus::Timeout)
            std::abort();
    } else if (chunks.empty()) {
        if (r.status != ProbeStatus::Timeout || r.latency != -1)
            std::abort();
    } else if (r.status != ProbeStatus::Available || r.latency < 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t kind = data[0] % 4;
    const std::int32_t expected = data[1] == 0 ? 0 : 99 + data[1];
    const std::vector<Chunk> chunks = chunksOf(data + 2, size - 2);
    switch (kind) {
    case 0: streamExchange(false, expected, chunks); break;
    case 1: streamExchange(true, expected, chunks); break;
    case 2: udpExchange(false, chunks); break;
    case 3: udpExchange(true, chunks); break;
    }
    return 0;
}
