/*
 * Runs a small HTTP server on one thread with an epoll loop. start parses the listen text, binds a
 * nonblocking listening socket, registers it and an eventfd with epoll, and only then starts the
 * thread running Impl::run. Each accepted socket becomes a Connection keyed by its descriptor.
 * serve reads until a blank line ends the request head, handle turns that head into a complete
 * response, answer switches the socket to write interest, and flush sends the response,
 * half-closes and drains. Every Connection carries a deadline: nextTimeoutMs wakes the loop for
 * the earliest one and expire drops those past it.
 */
#include "engine/metrics_endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "core/unique_fd.h"
#include "engine/metrics_format.h"

namespace {

using Clock = std::chrono::steady_clock;

// "ADDR:PORT", "[V6]:PORT" or "localhost:PORT" as a socket address.
bool parseListen(const std::string& listen, sockaddr_storage& address, socklen_t& length, std::string& error)
{
    // The last colon splits host from port, so "[::1]:9788" keeps the address's own colons in the
    // host part, and so does an unbracketed "::1:9788" (host "::1", port 9788).
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon + 1 == listen.size()) {
        error = "\"" + listen + "\" is not ADDRESS:PORT";
        return false;
    }
    std::string host = listen.substr(0, colon);
    const std::string portText = listen.substr(colon + 1);
    // The size test comes before std::stoi, so a long run of digits is rejected before it could
    // overflow stoi. "99999" passes the size test but fails the 65535 bound. "0" is accepted and
    // lets the kernel pick a port.
    if (portText.find_first_not_of("0123456789") != std::string::npos || portText.size() > 5 ||
        std::stoi(portText) > 65535) {
        error = "\"" + portText + "\" is not a port";
        return false;
    }
    const auto port = static_cast<std::uint16_t>(std::stoi(portText));
    // Brackets are stripped only as a pair; "[::1" keeps its bracket and then fails both inet_pton
    // calls.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // "localhost" always means IPv4 loopback here, never ::1.
    if (host == "localhost")
        host = "127.0.0.1";
    // Zeroing leaves the fields not set below, such as the IPv6 flow info and scope id, at zero
    // for bind.
    std::memset(&address, 0, sizeof address);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    // IPv4 is tried first; an empty host (":9788") fails both parses and gets the error below.
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
        return true;
    }
    if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
        return true;
    }
    error = "\"" + host + "\" is not an IP address";
    return false;
}

std::string statusText(int code)
{
    switch (code) {
    case 200: return "200 OK";
    case 400: return "400 Bad Request";
    case 404: return "404 Not Found";
    case 405: return "405 Method Not Allowed";
    case 408: return "408 Request Timeout";
    case 431: return "431 Request Header Fields Too Large";
    case 503: return "503 Service Unavailable";
    }
    // A code without a case is sent as the bare number, with no reason phrase.
    return std::to_string(code);
}

// Content-Length is always the body's size, even when withBody is false, so a HEAD answer reports
// the length the GET body would have. extraHeader must carry its own CRLF.
std::string response(int code, const std::string& contentType, const std::string& body, bool withBody,
                     const char* extraHeader = nullptr)
{
    std::string text = "HTTP/1.1 " + statusText(code) + "\r\nContent-Type: " + contentType +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
    if (extraHeader)
        text += extraHeader;
    text += "\r\n";
    if (withBody)
        text += body;
    return text;
}

// The body is the status text itself plus a newline, e.g. "404 Not Found\n".
std::string plain(int code, const char* extraHeader = nullptr)
{
    return response(code, "text/plain; charset=utf-8", statusText(code) + "\n", true, extraHeader);
}

// ASCII-only case folding, enough to match the header name "Accept" in any case.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

struct MetricsEndpoint::Impl {
    // One client's state. in collects request bytes until the head is complete. out holds the
    // whole answer and sent counts how much of it went out. deadline moves from the request
    // timeout, to 30 seconds for sending, to 1 second for draining.
    struct Connection {
        UniqueFd fd;
        std::string in;
        std::string out;
        std::size_t sent = 0;
        Clock::time_point deadline;
        bool answering = false;
        bool draining = false;  ///< answered; waiting for the client to close
    };

    UniqueFd listenFd;
    UniqueFd epollFd;
    UniqueFd stopFd;
    UniqueFd spareFd;  ///< held back for when descriptors run out
    MetricsEndpoint::SnapshotSource source;
    Limits limits;
    std::string address;
    int port = 0;
    // Keyed by descriptor number; erasing an entry closes its socket through UniqueFd.
    std::map<int, Connection> connections;
    std::thread thread;

    // Loop body for the endpoint's thread; it returns only on a stop signal or an epoll_wait
    // failure other than EINTR.
    void run()
    {
        epoll_event events[32];
        for (;;) {
            const int timeout = nextTimeoutMs();
            // With no connections the timeout is -1, so the loop sleeps until a new client or the
            // stop signal arrives.
            const int n = ::epoll_wait(epollFd.get(), events, 32, timeout);
            if (n < 0 && errno != EINTR)
                return;
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                // The stop event returns at once, even with other events left; the remaining
                // connections are closed when Impl is destroyed.
                if (fd == stopFd.get())
                    return;
                if (fd == listenFd.get())
                    acceptAll();
                else
                    serve(fd, events[i].events);
            }
            // Runs after every wake, including a bare timeout with n == 0 and an interrupted wait.
            expire();
        }
    }

    // Linear scan for the earliest deadline; connections are capped by limits.maxConnections, so
    // the scan stays short.
    int nextTimeoutMs() const
    {
        if (connections.empty())
            return -1;
        Clock::time_point first = Clock::time_point::max();
        for (const auto& entry : connections)
            first = std::min(first, entry.second.deadline);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now()).count();
        // duration_cast truncates, so a deadline 0.4 ms away gives 0; adding one waits 1 ms
        // instead of waking early and spinning. A deadline already past (left = -5) clamps to 0,
        // so the wait returns at once and expire handles it.
        return static_cast<int>(std::max<long long>(left + 1, 0));
    }

    // Accepts until the backlog is empty, so one readiness event takes every waiting client.
    void acceptAll()
    {
        for (;;) {
            UniqueFd fd(::accept4(listenFd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!fd && (errno == EMFILE || errno == ENFILE) && spareFd) {
                // Out of descriptors: the waiting client would keep the
                // listening socket readable and spin this loop. The spare
                // descriptor makes room to take it and turn it away.
                spareFd.reset();
                // The turned-away socket closes at the end of this scope, so the client sees its
                // connection end rather than waiting.
                const UniqueFd turnedAway(::accept4(listenFd.get(), nullptr, nullptr, SOCK_CLOEXEC));
                // If reopening fails, spareFd stays empty and a later EMFILE falls through to the
                // return below.
                spareFd = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                continue;
            }
            // Any other accept failure also ends this round.
            if (!fd)
                return;  // EAGAIN
            // The new socket closes when fd goes out of scope at continue, right after the 503.
            if (static_cast<int>(connections.size()) >= limits.maxConnections) {
                // A short answer fits the socket's buffer, so it never blocks.
                const std::string busy = plain(503);
                [[maybe_unused]] const ssize_t w = ::send(fd.get(), busy.data(), busy.size(), MSG_NOSIGNAL);
                continue;
            }
            epoll_event event{};
            event.events = EPOLLIN | EPOLLRDHUP;
            event.data.fd = fd.get();
            // A socket that cannot be registered is closed the same way.
            if (::epoll_ctl(epollFd.get(), EPOLL_CTL_ADD, fd.get(), &event) != 0)
                continue;
            // The key is read before the move, which leaves fd empty.
            const int key = fd.get();
            Connection& connection = connections[key];
            connection.fd = std::move(fd);
            // The whole request head must arrive within this time, counted from accept.
            connection.deadline = Clock::now() + std::chrono::milliseconds(limits.requestTimeoutMs);
        }
    }

    void close(int fd) { connections.erase(fd); }  // closing removes it from the epoll set

    void serve(int fd, std::uint32_t events)
    {
        auto it = connections.find(fd);
        // Ignores an event for a descriptor already closed earlier in the same batch.
        if (it == connections.end())
            return;
        Connection& connection = it->second;
        // Reading phase: the answer has not been built yet.
        if (!connection.answering) {
            if (!(events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
                return;
            char buffer[4096];
            bool ended = false;  // the client sent all it will (or failed)
            // Reads until the socket is empty, or stops early once more than maxRequestBytes have
            // been collected.
            for (;;) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got > 0) {
                    connection.in.append(buffer, static_cast<std::size_t>(got));
                    if (connection.in.size() > limits.maxRequestBytes)
                        break;
                    continue;
                }
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                if (got < 0 && errno == EINTR)
                    continue;
                // recv returned 0 (the client shut its writing side) or failed for good.
                ended = true;
                break;
            }
            // The end is searched in everything read, so a 9000-byte read whose head ends at byte
            // 300 is still answered normally when the limit is 8192.
            const std::size_t headEnd = headerEnd(connection.in);
            if (headEnd == std::string::npos) {
                // No blank line yet. Past the limit the client gets 431; a client that has
                // finished without one is closed unanswered. Otherwise the code waits for more
                // bytes until the deadline.
                if (connection.in.size() > limits.maxRequestBytes)
                    answer(connection, plain(431));
                else if (ended)
                    close(fd);
                return;
            }
            if (headEnd > limits.maxRequestBytes) {
                answer(connection, plain(431));
                return;
            }
            // Any bytes after the head, such as a request body, are ignored.
            answer(connection, handle(connection.in.substr(0, headEnd)));
            return;
        }
        // Writing or draining phase: an error or hang-up ends the connection.
        if (events & (EPOLLERR | EPOLLHUP)) {
            close(fd);
            return;
        }
        if (connection.draining) {
            // Whatever the client still sends is read and dropped until it
            // closes: closing with unread bytes would reset the connection
            // and could destroy the answer before the client has read it.
            char buffer[4096];
            for (;;) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got > 0)
                    continue;
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                    return;
                // recv returned 0 (the client closed) or failed, so draining is over.
                close(fd);
                return;
            }
        }
        // Writing phase: there is room again in the send buffer.
        flush(fd, connection);
    }

    // Bare LF line ends are accepted as well as CRLF. The result is the offset just past the
    // earlier blank line. For "GET / HTTP/1.1\r\n\r\n", "\r\n\r\n" is found at 14, giving 18, and
    // "\n\n" is not found.
    static std::size_t headerEnd(const std::string& in)
    {
        const std::size_t crlf = in.find("\r\n\r\n");
        const std::size_t lf = in.find("\n\n");
        if (crlf == std::string::npos && lf == std::string::npos)
            return std::string::npos;
        return std::min(crlf == std::string::npos ? std::string::npos : crlf + 4,
                        lf == std::string::npos ? std::string::npos : lf + 2);
    }

    // Builds the whole response text for one request head. The head always contains a '\n',
    // because headerEnd found a blank line.
    std::string handle(const std::string& head)
    {
        const std::size_t lineEnd = head.find('\n');
        std::string line = head.substr(0, lineEnd);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t sp1 = line.find(' ');
        const std::size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
        // The request line needs two spaces and a version starting with "HTTP/". compare returns
        // nonzero when fewer than five characters follow the second space.
        if (sp1 == std::string::npos || sp2 == std::string::npos || line.compare(sp2 + 1, 5, "HTTP/") != 0)
            return plain(400);
        const std::string method = line.substr(0, sp1);
        std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        // The query string is dropped, so "/metrics?x=1" is served too.
        target = target.substr(0, target.find('?'));
        // The path is checked before the method, so a POST to another path gets 404, not 405.
        if (target != "/metrics")
            return plain(404);
        const bool head_ = method == "HEAD";
        if (method != "GET" && !head_)
            return plain(405, "Allow: GET, HEAD\r\n");

        // Repeated Accept fields are joined with commas, which HTTP treats as one list.
        std::string accept;
        std::size_t pos = lineEnd + 1;
        while (pos < head.size()) {
            std::size_t end = head.find('\n', pos);
            if (end == std::string::npos)
                end = head.size();
            std::string_view field(head.data() + pos, end - pos);
            if (!field.empty() && field.back() == '\r')
                field.remove_suffix(1);
            const std::size_t colon = field.find(':');
            // The field name is compared as written, untrimmed; the value keeps its leading space,
            // and metricsFormatForAccept trims it.
            if (colon != std::string_view::npos && equalsNoCase(field.substr(0, colon), "accept")) {
                if (!accept.empty())
                    accept += ',';
                accept += field.substr(colon + 1);
            }
            pos = end + 1;
        }
        const MetricsFormat format = metricsFormatForAccept(accept);
        // source runs here, on the loop thread, for every GET and HEAD; HEAD still renders the
        // body to get its Content-Length.
        const std::string body = renderMetrics(source(), format);
        return response(200, metricsContentType(format), body, !head_);
    }

    void answer(Connection& connection, std::string text)
    {
        connection.answering = true;
        connection.in.clear();
        // Frees the request buffer, which can be near maxRequestBytes, while the answer is being
        // sent.
        connection.in.shrink_to_fit();
        connection.out = std::move(text);
        // A reader that takes the answer slower than this holds a place too long.
        connection.deadline = Clock::now() + std::chrono::seconds(30);
        epoll_event event{};
        event.events = EPOLLOUT;
        event.data.fd = connection.fd.get();
        ::epoll_ctl(epollFd.get(), EPOLL_CTL_MOD, connection.fd.get(), &event);
        // Tries sending at once; a short answer usually completes here without waiting for
        // EPOLLOUT.
        flush(connection.fd.get(), connection);
    }

    void flush(int fd, Connection& connection)
    {
        while (connection.sent < connection.out.size()) {
            const ssize_t n = ::send(fd, connection.out.data() + connection.sent,
                                     connection.out.size() - connection.sent, MSG_NOSIGNAL);
            if (n > 0) {
                connection.sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // A send of 0 or a hard error ends the connection.
            close(fd);
            return;
        }
        ::shutdown(fd, SHUT_WR);
        connection.draining = true;
        connection.deadline = Clock::now() + std::chrono::seconds(1);
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = fd;
        ::epoll_ctl(epollFd.get(), EPOLL_CTL_MOD, fd, &event);
    }

    // Erasing closes the socket, whatever phase the connection is in: an incomplete request, a
    // slow reader or an unfinished drain.
    void expire()
    {
        const auto now = Clock::now();
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->second.deadline <= now)
                it = connections.erase(it);
            else
                ++it;
        }
    }
};

MetricsEndpoint::MetricsEndpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Writing the eventfd wakes epoll_wait, run returns, and the join completes before Impl and its
// descriptors are destroyed.
MetricsEndpoint::~MetricsEndpoint()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(impl_->stopFd.get(), &one, sizeof one);
    if (impl_->thread.joinable())
        impl_->thread.join();
}

int MetricsEndpoint::port() const { return impl_->port; }

std::string MetricsEndpoint::address() const { return impl_->address; }

std::variant<std::unique_ptr<MetricsEndpoint>, std::string> MetricsEndpoint::start(const std::string& listen,
                                                                                   SnapshotSource source)
{
    return start(listen, std::move(source), Limits{});
}

// Every early return drops impl, closing whatever descriptors were already opened; no thread
// exists yet at those points.
std::variant<std::unique_ptr<MetricsEndpoint>, std::string> MetricsEndpoint::start(const std::string& listen,
                                                                                   SnapshotSource source,
                                                                                   Limits limits)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    std::string error;
    if (!parseListen(listen, address, length, error))
        return error;
    auto impl = std::make_unique<Impl>();
    impl->source = std::move(source);
    impl->limits = limits;
    impl->listenFd = UniqueFd(::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!impl->listenFd)
        return std::string("cannot make a socket: ") + std::strerror(errno);
    const int on = 1;
    ::setsockopt(impl->listenFd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (address.ss_family == AF_INET6)
        ::setsockopt(impl->listenFd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(impl->listenFd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return "cannot listen on " + listen + ": " + std::strerror(errno);
    if (::listen(impl->listenFd.get(), 64) != 0)
        return "cannot listen on " + listen + ": " + std::strerror(errno);
    // Reads back the bound address so port() and address() report the kernel's choice when port 0
    // was asked for.
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(impl->listenFd.get(), reinterpret_cast<sockaddr*>(&bound), &boundLength);
    char text[INET6_ADDRSTRLEN] = {};
    if (bound.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&bound);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        impl->port = ntohs(v6->sin6_port);
        impl->address = std::string("[").append(text).append("]:").append(std::to_string(impl->port));
    } else {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&bound);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        impl->port = ntohs(v4->sin_port);
        impl->address = std::string(text) + ":" + std::to_string(impl->port);
    }
    // The spare descriptor is taken while descriptors are still available. If it cannot be opened,
    // the turn-away path in acceptAll stays disabled.
    impl->spareFd = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    impl->epollFd = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
    impl->stopFd = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!impl->epollFd || !impl->stopFd)
        return std::string("cannot make an event loop: ") + std::strerror(errno);
    for (const int fd : {impl->listenFd.get(), impl->stopFd.get()}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (::epoll_ctl(impl->epollFd.get(), EPOLL_CTL_ADD, fd, &event) != 0)
            return std::string("cannot make an event loop: ") + std::strerror(errno);
    }
    // The raw pointer stays valid: moving the unique_ptr does not move the Impl, and the
    // destructor joins the thread before Impl is freed.
    Impl* loop = impl.get();
    impl->thread = std::thread([loop] { loop->run(); });
    return std::make_unique<MetricsEndpoint>(std::move(impl));
}

// Parses only, without binding, so an address that is busy or not on this host still yields an
// empty error.
std::string listenAddressError(const std::string& listen)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    std::string error;
    parseListen(listen, address, length, error);
    return error;
}

bool isLoopbackListenAddress(const std::string& listen)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    std::string error;
    if (!parseListen(listen, address, length, error))
        return false;
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
}
