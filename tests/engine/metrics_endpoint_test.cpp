// The endpoint as clients meet it on loopback: what it answers to which
// request, and how it holds up against requests that are too long, too slow
// or too many at once.
#include "engine/metrics_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "engine/metrics_format.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One checked, available TCP series. It is passed as the snapshot provider, so every scrape in
// these tests renders this same snapshot.
MetricsSnapshot sample()
{
    MetricsSnapshot snapshot;
    snapshot.location = "lab";
    snapshot.program = "tellurivaned";
    snapshot.version = "1.0.0";
    MetricsSeries series;
    series.host = "h";
    series.service = "ssh";
    series.protocol = Protocol::TCP;
    series.port = 22;
    series.checked = true;
    series.status = ProbeStatus::Available;
    snapshot.series.push_back(series);
    return snapshot;
}

// Port 0 lets the kernel pick a free port, which is read back with port(). On failure it records
// the error text and returns null, so callers follow with ASSERT_TRUE.
std::unique_ptr<MetricsEndpoint> startEndpoint(MetricsEndpoint::Limits limits = {})
{
    auto started = MetricsEndpoint::start("127.0.0.1:0", sample, limits);
    if (auto* error = std::get_if<std::string>(&started)) {
        ADD_FAILURE() << *error;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<MetricsEndpoint>>(started));
}

// Blocking connect to 127.0.0.1. A failed connect is recorded but the descriptor is still
// returned, so the test goes on and fails at its own checks.
UniqueFd connectTo(int port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        ADD_FAILURE() << "connect failed";
    return fd;
}

void sendAll(int fd, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL makes writing to a socket the server already closed return an error instead
        // of raising SIGPIPE in the test process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;  // the server may close early (an oversized request)
        sent += static_cast<std::size_t>(n);
    }
}

// Everything the server sends until it closes, or until timeout; closed
// tells which.
std::string readAll(int fd, std::chrono::milliseconds timeout, bool* closed = nullptr)
{
    std::string text;
    // One deadline covers all reads, so a server that keeps sending small pieces cannot stretch
    // the wait past the timeout.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        // A poll timeout or error ends the loop with closed set to false.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is an orderly close. A negative result, such as a reset, is also reported as closed
        // with whatever text arrived before it.
        if (n <= 0) {
            if (closed)
                *closed = true;
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (closed)
        *closed = false;
    return text;
}

// One request per connection. The answer is complete only once the server closes; a server that
// keeps the connection open makes this wait the full 5 seconds.
std::string exchange(int port, const std::string& request)
{
    UniqueFd fd = connectTo(port);
    sendAll(fd.get(), request);
    return readAll(fd.get(), 5s);
}

// Everything up to the first CRLF, or the whole answer when there is none.
std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// Everything after the first blank line; empty when the head never ends.
std::string body(const std::string& answer)
{
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

TEST(MetricsEndpoint, AnswersOnlyGetMetrics)
{
    auto endpoint = startEndpoint();
    ASSERT_TRUE(endpoint);
    const std::string text = renderMetrics(sample(), MetricsFormat::PrometheusText);
    const std::string openMetrics = renderMetrics(sample(), MetricsFormat::OpenMetrics);
    // The rows cover these rules. Bare LF line ends are accepted. A query string does not change
    // the path match. Only the exact path /metrics matches. Methods are case sensitive, so "get"
    // gets 405, not 400. A first line that is no request line gets 400.
    const struct {
        const char* request;
        const char* status;
        const char* contentType;  // nullptr: not checked
        const std::string* body;  // nullptr: not checked
    } cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", "text/plain; version=0.0.4", &text},
        {"GET /metrics HTTP/1.0\n\n", "HTTP/1.1 200 OK", "text/plain; version=0.0.4", &text},
        {"GET /metrics?name[]=probe_success HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", nullptr, &text},
        {"GET /metrics HTTP/1.1\r\naccept: application/openmetrics-text;version=1.0.0,text/plain;q=0.5\r\n\r\n",
         "HTTP/1.1 200 OK", "application/openmetrics-text; version=1.0.0", &openMetrics},
        {"HEAD /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/plain; version=0.0.4", nullptr},
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", nullptr, nullptr},
        {"GET /metrics/ HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", nullptr, nullptr},
        {"GET /metricsx HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", nullptr, nullptr},
        {"POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", nullptr, nullptr},
        {"DELETE /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", nullptr, nullptr},
        {"get /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", nullptr, nullptr},
        {"hello\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr, nullptr},
        {"\x16\x03\x01\x02\x01\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // Each case uses a fresh connection, so one refusal cannot affect the next case.
        const std::string answer = exchange(endpoint->port(), c.request);
        EXPECT_EQ(statusLine(answer), c.status);
        if (c.contentType) {
            EXPECT_NE(answer.find(std::string("Content-Type: ") + c.contentType), std::string::npos) << answer;
        }
        if (c.body) {
            EXPECT_EQ(body(answer), *c.body);
        }
    }
    // HEAD tells the length of what GET would send, and sends none of it.
    const std::string head = exchange(endpoint->port(), "HEAD /metrics HTTP/1.1\r\n\r\n");
    // Content-Length equals the size of the plain text rendering, since the sample snapshot is the
    // same one the endpoint renders.
    EXPECT_NE(head.find("Content-Length: " + std::to_string(text.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(body(head), "");
}

TEST(MetricsEndpoint, AnswerSurvivesWhatTheClientStillSends)
{
    auto endpoint = startEndpoint();
    ASSERT_TRUE(endpoint);
    // A request followed by its end of sending (as `printf ... | nc -N` does).
    {
        // After SHUT_WR the server sees end of input. The reply must still come back over the
        // half-closed connection.
        UniqueFd fd = connectTo(endpoint->port());
        sendAll(fd.get(), "GET /metrics HTTP/1.1\r\n\r\n");
        ::shutdown(fd.get(), SHUT_WR);
        EXPECT_EQ(statusLine(readAll(fd.get(), 5s)), "HTTP/1.1 200 OK");
    }
    // A body the endpoint never reads: the refusal still arrives whole
    // instead of being reset away with the unread bytes.
    for (int i = 0; i < 20; ++i) {
        UniqueFd fd = connectTo(endpoint->port());
        // The head promises 60000 body bytes. The short sleep lets the server answer before the
        // body arrives.
        sendAll(fd.get(), "POST /metrics HTTP/1.1\r\nContent-Length: 60000\r\n\r\n");
        std::this_thread::sleep_for(5ms);
        sendAll(fd.get(), std::string(60000, 'b'));
        // Twenty tries are made because losing the answer to a reset depends on timing and would
        // show only some of the time.
        const std::string answer = readAll(fd.get(), 5s);
        ASSERT_EQ(statusLine(answer), "HTTP/1.1 405 Method Not Allowed") << "try " << i;
        EXPECT_NE(answer.find("Allow: GET, HEAD\r\n"), std::string::npos);
    }
}

TEST(MetricsEndpoint, RequestsUpToEightKibibytesAndNoMore)
{
    auto endpoint = startEndpoint();  // the limits it has in the programs
    ASSERT_TRUE(endpoint);
    // Builds a request of exactly total bytes. The start is 30 bytes and the end is 4, so
    // request(8192) pads the header with 8158 'p'.
    const auto request = [](std::size_t total) {
        const std::string start = "GET /metrics HTTP/1.1\r\nX-Pad: ";
        const std::string end = "\r\n\r\n";
        return start + std::string(total - start.size() - end.size(), 'p') + end;
    };
    // The limit includes its last byte: 8192 bytes are served, and one byte more is refused with
    // 431.
    EXPECT_EQ(statusLine(exchange(endpoint->port(), request(8192))), "HTTP/1.1 200 OK");
    EXPECT_EQ(statusLine(exchange(endpoint->port(), request(8193))), "HTTP/1.1 431 Request Header Fields Too Large");

    // A head that never ends is cut off once it passes the limit, not read on.
    UniqueFd fd = connectTo(endpoint->port());
    // 64 KiB with no end of head. The server must answer 431 and close on its own instead of
    // waiting for a blank line that never comes.
    sendAll(fd.get(), "GET /metrics HTTP/1.1\r\nX-Pad: " + std::string(64 * 1024, 'p'));
    bool closed = false;
    const std::string answer = readAll(fd.get(), 5s, &closed);
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_TRUE(closed);
}

TEST(MetricsEndpoint, SlowRequestIsClosedAtItsDeadline)
{
    MetricsEndpoint::Limits limits;
    // The test shortens the request deadline to 300 ms so it runs quickly.
    limits.requestTimeoutMs = 300;
    auto endpoint = startEndpoint(limits);
    ASSERT_TRUE(endpoint);
    // One byte at a time keeps the connection busy but never finishes it.
    UniqueFd fd = connectTo(endpoint->port());
    const auto start = Clock::now();
    bool closed = false;
    // A byte goes out about every 100 ms, for at most about 2 seconds. An idle timer restarted by
    // each byte would never fire, so only a deadline for the whole request closes it within 1500
    // ms.
    for (int i = 0; i < 20 && !closed; ++i) {
        sendAll(fd.get(), "G");
        readAll(fd.get(), 100ms, &closed);
    }
    EXPECT_TRUE(closed) << "a trickling client holds its place past the deadline";
    EXPECT_LT(Clock::now() - start, 1500ms);
    // And the endpoint still serves others.
    EXPECT_EQ(statusLine(exchange(endpoint->port(), "GET /metrics HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
}

TEST(MetricsEndpoint, TooManyConnectionsAreTurnedAwayAndPlacesComeBack)
{
    MetricsEndpoint::Limits limits;
    // Three places only, so three idle clients fill the endpoint.
    limits.maxConnections = 3;
    auto endpoint = startEndpoint(limits);
    ASSERT_TRUE(endpoint);
    std::vector<UniqueFd> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(connectTo(endpoint->port()));
    std::this_thread::sleep_for(100ms);  // the loop has taken them in
    // The fourth client gets a 503 answer at once, not a silent wait in the queue.
    EXPECT_EQ(statusLine(exchange(endpoint->port(), "GET /metrics HTTP/1.1\r\n\r\n")),
              "HTTP/1.1 503 Service Unavailable");
    idle.pop_back();  // one client leaves: its place is free again
    std::string answer;
    // The server notices the departed client on its own schedule. The test retries up to 50 times
    // 20 ms apart, about one second, before giving up.
    for (int i = 0; i < 50 && statusLine(answer) != "HTTP/1.1 200 OK"; ++i) {
        std::this_thread::sleep_for(20ms);
        answer = exchange(endpoint->port(), "GET /metrics HTTP/1.1\r\n\r\n");
    }
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
}

TEST(MetricsEndpoint, ServesEveryClientFromOneThread)
{
    std::atomic<int> calls{0};
    std::set<std::thread::id> threads;
    std::mutex mutex;
    // Started without limits, so defaults apply. The provider runs once per served GET.
    auto started = MetricsEndpoint::start("127.0.0.1:0", [&] {
        // The mutex guards the set, since the test cannot assume which thread calls the provider.
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        ++calls;
        return sample();
    });
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MetricsEndpoint>>(started));
    auto& endpoint = std::get<std::unique_ptr<MetricsEndpoint>>(started);
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&] {
            for (int k = 0; k < 5; ++k)
                exchange(endpoint->port(), "GET /metrics HTTP/1.1\r\n\r\n");
        });
    for (auto& t : clients)
        t.join();
    // Four clients times five requests gives 20 provider calls, one for each GET.
    EXPECT_EQ(calls.load(), 20);
    // All calls ran on a single thread, so the provider needs no locking of its own in the
    // programs.
    EXPECT_EQ(threads.size(), 1u);
}

TEST(MetricsEndpoint, StopsWithClientsStillConnected)
{
    auto endpoint = startEndpoint();
    ASSERT_TRUE(endpoint);
    UniqueFd client = connectTo(endpoint->port());
    // The request is left unfinished, so the connection is still open and waiting when the
    // endpoint stops.
    sendAll(client.get(), "GET /met");
    std::this_thread::sleep_for(50ms);
    const auto start = Clock::now();
    // Destroying the endpoint must finish within 500 ms, without waiting for the pending request's
    // deadline.
    endpoint.reset();
    EXPECT_LT(Clock::now() - start, 500ms);
    bool closed = false;
    // The abandoned client then sees its connection closed.
    readAll(client.get(), 1s, &closed);
    EXPECT_TRUE(closed);
}

TEST(MetricsEndpoint, ListenAddresses)
{
    const struct {
        const char* listen;
        bool starts;
        bool loopback;
    } cases[] = {
        {"127.0.0.1:0", true, true},
        {"127.0.0.2:0", true, true},
        {"[::1]:0", true, true},
        {"localhost:0", true, true},
        {"0.0.0.0:9788", false, false},  // not started here: no test listens beyond loopback
        {"192.0.2.1:9788", false, false},
        {"[::]:9788", false, false},
        {"127.0.0.1", false, false},
        {"127.0.0.1:", false, false},
        {"127.0.0.1:65536", false, false},
        {"127.0.0.1:http", false, false},
        {"example.org:9788", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listen);
        EXPECT_EQ(isLoopbackListenAddress(c.listen), c.loopback);
        // Every row is either loopback and startable, or neither, so only loopback addresses are
        // ever bound here.
        if (!c.loopback && !c.starts)
            continue;  // never bind a non-loopback address in a test
        auto started = MetricsEndpoint::start(c.listen, sample);
        EXPECT_EQ(std::holds_alternative<std::unique_ptr<MetricsEndpoint>>(started), c.starts);
    }
    // Words, not a bind, for the malformed ones.
    for (const char* bad : {"127.0.0.1", "127.0.0.1:65536", "example.org:9788"}) {
        auto started = MetricsEndpoint::start(bad, sample);
        ASSERT_TRUE(std::holds_alternative<std::string>(started)) << bad;
        EXPECT_FALSE(std::get<std::string>(started).empty());
    }
    // A port another server holds.
    auto first = startEndpoint();
    ASSERT_TRUE(first);
    // address() gives back a host:port string that start accepts, so the second endpoint tries the
    // same port and fails to bind.
    auto second = MetricsEndpoint::start(first->address(), sample);
    ASSERT_TRUE(std::holds_alternative<std::string>(second));
    EXPECT_NE(std::get<std::string>(second).find("cannot listen"), std::string::npos);
}

}  // namespace
