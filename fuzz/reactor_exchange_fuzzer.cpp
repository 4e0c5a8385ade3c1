// A check's exchange with its peer over real sockets, while the peer sends
// any bytes, split and timed any way:
//   HTTP   over a socket pair: the outcome must be the one the bytes that
//          arrived before the check stopped reading give (however they were
//          split), with a latency exactly when a status code came back
//   HTTPS  the same through a TLS handshake against bytes that can never
//          carry a trusted certificate: always error
//   UDP    over connected loopback sockets: a datagram is available, none a
//          timeout; sent where nothing listens: refused or timeout
// The peer lives in this process and moves only when the check waits: each
// time the check waits to read and nothing is left for it, the peer takes
// its next step. So every split and every silence is met in microseconds and
// the same input always runs the same way (no sleeps, no second thread); a
// silence is the check's deadline passing.
// Input: kind byte, status byte (the expected code), then chunks of
// [length][timing][bytes]; timing % 4:
//   0 arrives together with the chunk before it
//   1 arrives on its own, at the check's next wait
//   2 arrives a byte at a time, one at each wait
//   3 never arrives: the peer falls silent until the deadline
// After the last chunk the peer hangs up (stream) or falls silent (UDP).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/unique_fd.h"
#include "engine/http_response_classifier.h"
#include "engine/probe_checks.h"
#include "engine/probe_io.h"
#include "engine/tls_handles.h"

namespace {

constexpr int kDeadlineMs = 2000;
// How long a wait lasts for what the kernel is about to hand the check: an
// ICMP error about its datagram, the peer's datagram (on loopback both are
// there at once, the stream's bytes even before send() returns).
constexpr int kErrorPatienceMs = 200;
constexpr int kArrivalPatienceMs = 1000;

enum class Timing { Together, OnItsOwn, ByteByByte, Never };

struct Chunk {
    std::string bytes;
    Timing timing = Timing::Together;
};

std::vector<Chunk> chunksOf(const std::uint8_t* data, std::size_t size)
{
    std::vector<Chunk> chunks;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 2);
        Chunk c;
        c.timing = static_cast<Timing>(data[at + 1] % 4);
        c.bytes.assign(reinterpret_cast<const char*>(data + at + 2), length);
        chunks.push_back(std::move(c));
        at += 2 + length;
    }
    return chunks;
}

// A client context that trusts nothing: no handshake can ever verify.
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

bool readable(int fd, int waitMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, waitMs) > 0;
}

// The other end of the check's socket, moved a step at each of the check's
// waits for reading.
class Peer {
public:
    Peer(int fd, std::vector<Chunk> chunks, bool stream) : fd_(fd), chunks_(std::move(chunks)), stream_(stream) {}

    /// Sends what reaches the check before its next wait ends: false when
    /// nothing will (the peer has fallen silent).
    bool step()
    {
        drainRequest();
        bool sentAny = false;
        for (;;) {
            if (silent_)
                return sentAny;
            if (next_ == chunks_.size()) {
                if (!stream_) {
                    silent_ = true;
                    return sentAny;
                }
                if (!hungUp_)
                    ::shutdown(fd_, SHUT_WR);
                hungUp_ = true;
                return true;
            }
            const Chunk& c = chunks_[next_];
            if (sentAny && c.timing != Timing::Together)
                return true;  // at a later wait
            if (c.timing == Timing::Never) {
                silent_ = true;
                return sentAny;
            }
            if (!stream_) {
                (void)::send(fd_, c.bytes.data(), c.bytes.size(), MSG_DONTWAIT);
                ++datagrams_;
                ++next_;
                sentAny = true;
                continue;
            }
            const std::size_t left = c.bytes.size() - offset_;
            const std::size_t count = c.timing == Timing::ByteByByte ? std::min<std::size_t>(1, left) : left;
            const ssize_t n = count > 0 ? ::send(fd_, c.bytes.data() + offset_, count, MSG_DONTWAIT | MSG_NOSIGNAL) : 0;
            if (n > 0) {
                delivered_.append(c.bytes.data() + offset_, static_cast<std::size_t>(n));
                sentAny = true;
            }
            offset_ += count;
            if (offset_ < c.bytes.size())
                return true;  // the rest at the following waits
            offset_ = 0;
            ++next_;
        }
    }

    /// The bytes sent so far (stream).
    const std::string& delivered() const { return delivered_; }
    /// The datagrams sent so far (UDP).
    std::size_t datagrams() const { return datagrams_; }

private:
    // What the check sent (its request, its handshake) is read and dropped.
    void drainRequest()
    {
        if (!stream_)
            return;
        char sink[4096];
        while (::recv(fd_, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }

    int fd_;
    std::vector<Chunk> chunks_;
    bool stream_;
    std::size_t next_ = 0;
    std::size_t offset_ = 0;  ///< bytes of chunk next_ already sent
    bool silent_ = false;
    bool hungUp_ = false;
    std::string delivered_;
    std::size_t datagrams_ = 0;
};

// Answers the check's waits at once: its socket is ready when something is
// there to read (or it may write); otherwise the peer takes a step first.
class PeerIo : public ProbeIo {
public:
    PeerIo(Peer& peer, int checkFd, int errorPatienceMs = 0)
        : peer_(peer), checkFd_(checkFd), errorPatienceMs_(errorPatienceMs)
    {
    }

    bool begin(ReadyWait& wait) override
    {
        wait.result = answer(wait);
        return true;
    }
    bool suspend(ReadyWait&, std::coroutine_handle<>) override { std::abort(); }
    // The exchanges never look up names nor send echoes.
    bool begin(ResolveWait&) override { std::abort(); }
    bool suspend(ResolveWait&, std::coroutine_handle<>) override { std::abort(); }
    bool begin(EchoWait&) override { std::abort(); }
    bool suspend(EchoWait&, std::coroutine_handle<>) override { std::abort(); }

private:
    WaitResult answer(const ReadyWait& wait)
    {
        if (wait.fd != checkFd_)
            std::abort();
        if (wait.deadline.passed())
            return WaitResult::TimedOut;
        if ((wait.events & POLLIN) == 0 || readable(checkFd_, 0))
            return WaitResult::Ready;
        // What the peer sent is there at once (a loopback datagram in
        // microseconds); otherwise only an error the kernel is about to
        // queue (port unreachable) may still come.
        const bool sent = peer_.step();
        return readable(checkFd_, sent ? kArrivalPatienceMs : errorPatienceMs_) ? WaitResult::Ready
                                                                                : WaitResult::TimedOut;
    }

    Peer& peer_;
    int checkFd_;
    int errorPatienceMs_;
};

void streamExchange(bool overTls, std::int32_t expected, std::vector<Chunk> chunks)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    UniqueFd check(pair[0]), other(pair[1]);
    Peer peer(other.get(), std::move(chunks), true);
    PeerIo io(peer, check.get());
    const Deadline deadline(kDeadlineMs);
    const auto started = std::chrono::steady_clock::now();
    const SensorResult r =
        overTls ? checks::runBlocking(checks::httpsExchange(io, tls(), check.get(), "peer.test", expected, deadline,
                                                            ReceiveStamp::Moment::now()))
                : checks::runBlocking(checks::httpExchange(io, check.get(), "peer.test", expected, deadline,
                                                           ReceiveStamp::Moment::now()));
    // Nothing in the exchange waits for real.
    if (std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(kDeadlineMs))
        std::abort();
    if (overTls) {
        if (r.status != ProbeStatus::Error || r.latency != -1 || r.tlsDaysLeft != ScanResult::kNoTlsDays ||
            !r.tlsNotAfter.empty())
            std::abort();
        return;
    }
    // The check read every byte that arrived before it stopped: at the
    // status line's end, at the hang-up or at the silence.
    HttpResponseBuffer arrived;
    arrived.append(peer.delivered().data(), peer.delivered().size());
    const SensorResult wanted = classifyHttpResponse(arrived.kept(), expected, r.latency);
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

void udpExchange(bool towardsNothing, std::vector<Chunk> chunks)
{
    UniqueFd check = boundUdp();
    UniqueFd other = boundUdp();
    if (towardsNothing) {
        // A port free again at once: the kernel answers port unreachable.
        const sockaddr_in gone = addressOf(other.get());
        other.reset();
        connectTo(check.get(), gone);
        chunks.clear();
    } else {
        connectTo(check.get(), addressOf(other.get()));
        connectTo(other.get(), addressOf(check.get()));
    }
    Peer peer(other.get(), std::move(chunks), false);
    PeerIo io(peer, check.get(), towardsNothing ? kErrorPatienceMs : 0);
    const ReceiveStamp::Moment sent = ReceiveStamp::Moment::now();
    if (towardsNothing)
        (void)::send(check.get(), "?", 1, 0);
    const SensorResult r = checks::runBlocking(checks::udpReply(io, check.get(), Deadline(kDeadlineMs), sent));
    if (towardsNothing) {
        if (r.status != ProbeStatus::Refused && r.status != ProbeStatus::Timeout)
            std::abort();
    } else if (peer.datagrams() == 0) {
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
    std::vector<Chunk> chunks = chunksOf(data + 2, size - 2);
    switch (kind) {
    case 0: streamExchange(false, expected, std::move(chunks)); break;
    case 1: streamExchange(true, expected, std::move(chunks)); break;
    case 2: udpExchange(false, std::move(chunks)); break;
    case 3: udpExchange(true, std::move(chunks)); break;
    }
    return 0;
}
