#include "engine/dns_resolver.h"

#include <ares.h>
#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/descriptor_limit.h"
#include "engine/address_order.h"

namespace {

// c-ares wants its global state set up once per process before any channel.
bool libraryReady()
{
    static const bool ready = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS;
    return ready;
}

struct Request {
    DnsResolver* resolver;
    DnsResolver::Answer answer;
};

DnsResolver::Outcome outcomeOf(int status)
{
    switch (status) {
    case ARES_SUCCESS: return DnsResolver::Outcome::Found;
    case ARES_ETIMEOUT: return DnsResolver::Outcome::Unanswered;
    case ARES_ENOMEM:
    case ARES_ECANCELLED:
    case ARES_EDESTRUCTION:
    case ARES_ENOTINITIALIZED: return DnsResolver::Outcome::Failed;
    default:
        // No such name, no address of the family, a refused or failed
        // query, no name server at all: DNS cannot say, another source may.
        return DnsResolver::Outcome::NoAddress;
    }
}

// c-ares tries a silent server four times by default, with the wait
// doubling each round (75 s in all); the system's resolver twice (15 s). The
// configuration's "attempts" holds for both; without one, the system's.
constexpr int kSystemDefaultTries = 2;

bool configuresAttempts()
{
    if (const char* env = std::getenv("RES_OPTIONS"); env && std::strstr(env, "attempts:"))
        return true;
    std::ifstream conf("/etc/resolv.conf");
    std::string line;
    while (std::getline(conf, line))
        if (line.rfind("options", 0) == 0 && line.find("attempts:") != std::string::npos)
            return true;
    return false;
}

}  // namespace

DnsResolver::DnsResolver(const DnsSettings& settings, Watch watch) : watch_(std::move(watch))
{
    if (!libraryReady())
        return;
    ares_options options{};
    int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_SOCK_RCVBUF;
    options.sock_state_cb = &DnsResolver::onSocketState;
    options.sock_state_cb_data = this;
    // Answers to many names come close together; the kernel caps this at
    // its maximum (net.core.rmem_max).
    options.socket_receive_buffer_size = 1 << 20;
    if (settings.tryTimeout.count() > 0) {
        options.timeout = static_cast<int>(settings.tryTimeout.count());
        mask |= ARES_OPT_TIMEOUTMS;
    }
    if (settings.tries > 0) {
        options.tries = settings.tries;
        mask |= ARES_OPT_TRIES;
    } else if (settings.servers.empty() && !configuresAttempts()) {
        options.tries = kSystemDefaultTries;
        mask |= ARES_OPT_TRIES;
    }
    ares_channel channel = nullptr;
    if (ares_init_options(&channel, &options, mask) != ARES_SUCCESS) {
        startedShort_ = shortOfDescriptors();
        if (channel)
            ares_destroy(channel);
        return;
    }
    if (!settings.servers.empty() && ares_set_servers_ports_csv(channel, settings.servers.c_str()) != ARES_SUCCESS) {
        ares_destroy(channel);
        return;
    }
    channel_ = channel;
}

DnsResolver::~DnsResolver()
{
    closing_ = true;  // the loop is going too: its sockets close with the channel
    if (channel_)
        ares_destroy(channel_);
}

void DnsResolver::lookUp(const std::string& host, int family, Answer answer)
{
    if (!channel_) {
        answer(Outcome::Failed, std::nullopt);
        return;
    }
    ares_addrinfo_hints hints{};
    hints.ai_family = family;
    hints.ai_flags = ARES_AI_NOSORT;  // put in the system's order below
    ++pending_;
    auto* request = new Request{this, std::move(answer)};  // owned by c-ares until onAnswer
    ares_getaddrinfo(channel_, host.c_str(), nullptr, &hints, &DnsResolver::onAnswer, request);
}

void DnsResolver::onAnswer(void* arg, int status, int, ares_addrinfo* result)
{
    std::unique_ptr<Request> request(static_cast<Request*>(arg));
    std::unique_ptr<ares_addrinfo, void (*)(ares_addrinfo*)> list(result, &ares_freeaddrinfo);
    DnsResolver& self = *request->resolver;
    --self.pending_;
    if (status == ARES_EDESTRUCTION || self.closing_)
        return;
    std::vector<SocketAddress> all;
    for (const ares_addrinfo_node* node = list && status == ARES_SUCCESS ? list->nodes : nullptr; node;
         node = node->ai_next) {
        if (!node->ai_addr || node->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        SocketAddress one;
        std::memcpy(&one.storage, node->ai_addr, node->ai_addrlen);
        one.length = node->ai_addrlen;
        all.push_back(one);
    }
    std::optional<SocketAddress> address;
    if (!all.empty())
        address = inSystemAddressOrder(std::move(all)).front();
    Outcome outcome = outcomeOf(status);
    if (outcome == Outcome::Found && !address)
        outcome = Outcome::NoAddress;
    request->answer(outcome, std::move(address));
}

void DnsResolver::onSocketState(void* self, int fd, int readable, int writable)
{
    auto& resolver = *static_cast<DnsResolver*>(self);
    if (!resolver.closing_ && resolver.watch_)
        resolver.watch_(fd, readable != 0, writable != 0);
}

void DnsResolver::process(int fd, bool readable, bool writable)
{
    if (channel_)
        ares_process_fd(channel_, readable ? fd : ARES_SOCKET_BAD, writable ? fd : ARES_SOCKET_BAD);
}

void DnsResolver::processTimeouts()
{
    if (channel_)
        ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

std::optional<std::chrono::steady_clock::time_point> DnsResolver::nextTimeout() const
{
    if (!channel_ || pending_ == 0)
        return std::nullopt;
    timeval left{};
    if (ares_timeout(channel_, nullptr, &left) == nullptr)
        return std::nullopt;
    return std::chrono::steady_clock::now() + std::chrono::seconds(left.tv_sec) +
           std::chrono::microseconds(left.tv_usec);
}
