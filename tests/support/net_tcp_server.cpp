/*
 * Runs the socket side of the probe test servers: boundSocket makes a socket on a port the system
 * picks, TestTcpServer's accept thread polls the listening socket and starts one handler thread
 * per connection, and the handler factories build peer behaviours from the shared helpers
 * pauseUnlessStopping, readRequestHead and sendAll. Every wait polls or sleeps in short steps, so
 * a handler sees the shared stopping flag soon after the destructor sets it. The server keeps the
 * open client descriptors under a mutex so that the destructor can shut them down before joining
 * the handlers, and each handler thread closes its own descriptor.
 */
#include "tests/support/net_tcp_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace net_test {

namespace {

// Server threads write to peers that may have gone; SIGPIPE stays pending on
// the (blocked) server thread instead of ending the test process.
void blockSigpipeHere()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

int boundSocket(const std::string& address, int type, std::uint16_t& port)
{
    const bool v6 = address.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket() failed");
    // The port stays zero in the address, so bind lets the kernel pick a free one; getsockname
    // below reads it back.
    sockaddr_storage storage{};
    socklen_t len = 0;
    bool parsed = false;
    if (v6) {
        // Only this address: an IPv4 probe must not reach it through a mapped one.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        parsed = inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) == 1;
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        parsed = inet_pton(AF_INET, address.c_str(), &a->sin_addr) == 1;
        len = sizeof *a;
    }
    // An unparsable address and a failed bind both close the socket before throwing, so no
    // descriptor is left open.
    if (!parsed || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0) {
        ::close(fd);
        throw std::runtime_error("bind to " + address + " failed");
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len);
    // The port fields are in network byte order; ntohs gives the host value that a test connects
    // to.
    port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

namespace {

}  // namespace

TestTcpServer::TestTcpServer(TcpHandler handler, const std::string& address) : handler_(std::move(handler))
{
    // boundSocket fills port_ before listen, so port() is valid as soon as the constructor
    // returns.
    listenFd_ = boundSocket(address, SOCK_STREAM, port_);
    if (::listen(listenFd_, 128) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("listen() failed");
    }
    // The acceptor starts only after listen succeeded, so a throw above leaves no thread running.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

TestTcpServer::~TestTcpServer()
{
    // The order matters: the flag ends the accept loop within one 20 ms poll, and joining the
    // acceptor first means no handler is added to handlers_ while they are being joined.
    stopping_ = true;
    acceptor_.join();
    {
        // Handlers still running have their descriptor in clients_ and are reached here; handlers
        // that already finished have removed theirs.
        std::lock_guard lock(mutex_);
        for (int fd : clients_)
            ::shutdown(fd, SHUT_RDWR);  // wakes handlers blocked on the socket
    }
    // Each handler erases and closes its own descriptor before it ends, so after these joins only
    // the listening socket is left to close.
    for (auto& t : handlers_)
        t.join();
    ::close(listenFd_);
}

void TestTcpServer::acceptLoop()
{
    blockSigpipeHere();
    while (!stopping_) {
        // The 20 ms timeout bounds how long the loop takes to see stopping_ when no connection
        // arrives.
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Counted before the handler starts, so accepted() includes connections whose handler
        // returns at once.
        ++accepted_;
        // The lock keeps clients_ and handlers_ in step with the destructor's shutdown pass and
        // with the erase done by finishing handlers.
        std::lock_guard lock(mutex_);
        clients_.push_back(fd);
        handlers_.emplace_back([this, fd] {
            blockSigpipeHere();
            handler_(fd, stopping_);
            std::lock_guard lock(mutex_);
            // The descriptor leaves clients_ under the lock before it is closed, so the destructor
            // never shuts down a number that was already closed and reused.
            std::erase(clients_, fd);
            ::close(fd);
        });
    }
}

bool pauseUnlessStopping(int ms, Stopping stopping)
{
    // Example: ms 50 sleeps in 10 ms steps, about five checks; ms 3 sleeps in 3 ms steps.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (stopping)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    }
    // Checked again after the last sleep, so a stop that came during it still gives false.
    return !stopping;
}

std::string readRequestHead(int fd, Stopping stopping)
{
    std::string head;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char buf[1024];
    // Ends at the blank line closing the head, at a stop, or 2 s after the start; bytes after the
    // blank line that came in the same read stay in head and are returned with it.
    while (!stopping && std::chrono::steady_clock::now() < end && head.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero is the peer's orderly close and negative an error; either ends the read with what
        // has come so far.
        if (n <= 0)
            break;
        head.append(buf, static_cast<std::size_t>(n));
    }
    return head;
}

bool sendAll(int fd, const std::string& data, Stopping stopping)
{
    for (std::size_t sent = 0; sent < data.size();) {
        if (stopping)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        // The POLLOUT check with MSG_DONTWAIT keeps the loop from blocking past a stop, and
        // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full send buffer or an interrupted call is retried after the next poll instead of
        // being taken as the peer going away.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        // Partial sends advance the offset, so a 64 KiB chunk may go out over several sends.
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

TcpHandler holdSilently()
{
    return [](int, Stopping stopping) {
        while (pauseUnlessStopping(50, stopping)) {
        }
    };
}

TcpHandler answer(std::string response, bool thenHoldOpen)
{
    return [response, thenHoldOpen](int fd, Stopping stopping) {
        readRequestHead(fd, stopping);
        sendAll(fd, response, stopping);
        while (thenHoldOpen && pauseUnlessStopping(50, stopping)) {
        }
    };
}

TcpHandler answerInParts(std::vector<std::string> parts, int pauseMs)
{
    return [parts, pauseMs](int fd, Stopping stopping) {
        readRequestHead(fd, stopping);
        // TCP_NODELAY makes each part leave at once instead of waiting to be merged with the next
        // one.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // The pause comes only between parts, so three parts mean two pauses; a stop or a
            // failed send ends the handler, and the server then closes the connection.
            if ((i > 0 && !pauseUnlessStopping(pauseMs, stopping)) || !sendAll(fd, parts[i], stopping))
                return;
        }
    };
}

TcpHandler trickle(std::string text, int intervalMs)
{
    return [text, intervalMs](int fd, Stopping stopping) {
        readRequestHead(fd, stopping);
        // The index wraps over text, so "ab" sends a, b, a, b and so on until the server stops or
        // a send fails.
        for (std::size_t i = 0; pauseUnlessStopping(intervalMs, stopping); ++i)
            if (!sendAll(fd, std::string(1, text[i % text.size()]), stopping))
                return;
    };
}

TcpHandler endlessBody(std::atomic<std::uint64_t>* sent)
{
    return [sent](int fd, Stopping stopping) {
        readRequestHead(fd, stopping);
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", stopping))
            return;
        // *sent grows only after a whole 64 KiB chunk has been sent.
        const std::string chunk(64 * 1024, 'x');
        while (sendAll(fd, chunk, stopping))
            if (sent)
                *sent += chunk.size();
    };
}

TcpHandler resetAtOnce()
{
    return [](int fd, Stopping) {
        // The handler reads and writes nothing, so the reset follows right after the accept,
        // before any request is read.
        const linger abort{1, 0};  // the close after the handler then sends RST
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    };
}

ClosedTcpPort::ClosedTcpPort()
{
    // Uses the same boundSocket as the servers, so the port is picked by the system and a failure
    // throws the same way.
    fd_ = boundSocket("127.0.0.1", SOCK_STREAM, port_);
}

ClosedTcpPort::~ClosedTcpPort()
{
    ::close(fd_);
}

int openDescriptorCount()
{
    // The count includes the descriptor opendir holds and the "." and ".." entries on every call,
    // so only the difference between two counts means anything.
    DIR* dir = ::opendir("/proc/self/fd");
    // -1 when the directory cannot be opened.
    if (!dir)
        return -1;
    int count = 0;
    while (::readdir(dir))
        ++count;
    ::closedir(dir);
    return count;
}

}  // namespace net_test
