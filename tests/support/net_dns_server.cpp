/*
 * Runs a UDP name server on its own thread that answers A queries with kAnswer after a global or
 * per-zone delay. serve() takes in every waiting query and asks delayFor for the zone of its name.
 * It then answers NXDOMAIN at once, drops the query, or queues the answer with a due time that
 * later passes send. The zone map is shared with the test thread under zonesMutex_, while the
 * global delay and the counters are atomics read without that lock.
 */
#include "tests/support/net_dns_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tests/support/net_namespace.h"

namespace net_test {

namespace {

// delayFor's result for a name of no zone, kept apart from -1 (dead) and -2 (missing), which zones
// can give.
constexpr int kNoZone = -3;

// The question's name in dotted form, lower case ("" when unreadable).
std::string questionName(const std::uint8_t* query, std::size_t size)
{
    std::string name;
    for (std::size_t at = 12; at < size && query[at] != 0; at += query[at] + 1) {
        if (at + 1 + query[at] > size)
            return {};
        if (!name.empty())
            name += '.';
        for (std::size_t i = 0; i < query[at]; ++i)
            name += static_cast<char>(std::tolower(query[at + 1 + i]));
    }
    return name;
}

// The answer to one query: its header and question, then one A record that
// points back at the question's name. Queries for other types get no record;
// a missing name gets NXDOMAIN.
std::vector<std::uint8_t> answerFor(const std::uint8_t* query, std::size_t size, bool missing = false)
{
    if (size < 12)
        return {};
    std::size_t end = 12;  // past the question name
    while (end < size && query[end] != 0)
        end += query[end] + 1;
    // After the zero root byte come two bytes of type and two of class. So end lands just past the
    // question, and query[end-4..end-3] is the type, where 1 means A.
    end += 5;  // the root label, type, class
    if (end > size)
        return {};
    const bool typeA = !missing && query[end - 4] == 0 && query[end - 3] == 1;
    std::vector<std::uint8_t> out(query, query + end);
    out[2] = 0x81;               // response, recursion desired
    out[3] = missing ? 0x83 : 0x80;  // recursion available, NXDOMAIN or no error
    out[6] = 0;
    out[7] = typeA ? 1 : 0;  // answers
    for (int i = 8; i < 12; ++i)
        out[i] = 0;  // no authority or additional records
    if (typeA) {
        in_addr address{};
        inet_pton(AF_INET, TestDnsServer::kAnswer, &address);
        const auto* a = reinterpret_cast<const std::uint8_t*>(&address);
        const std::uint8_t record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, a[0], a[1], a[2], a[3]};
        out.insert(out.end(), record, record + sizeof record);
    }
    return out;
}

}  // namespace

std::string TestDnsServer::unavailableReason()
{
    if (const std::string why = TestNetwork::unavailableReason(); !why.empty())
        return "namespace tests skipped: " + why;
    if (systemNameServer().empty())
        return "the system's name server is not an IPv4 address";
    return {};
}

std::string TestDnsServer::systemNameServer()
{
    std::ifstream conf("/etc/resolv.conf");
    std::string line;
    while (std::getline(conf, line)) {
        std::istringstream words(line);
        std::string key, value;
        if (!(words >> key >> value) || key != "nameserver")
            continue;
        in_addr scratch{};
        return inet_pton(AF_INET, value.c_str(), &scratch) == 1 ? value : std::string();
    }
    return "127.0.0.1";  // the resolver's own default
}

TestDnsServer::TestDnsServer(const TestNetwork& network)
{
    const std::string address = systemNameServer();
    if (address.empty())
        throw std::runtime_error("the system's first name server is not an IPv4 address");
    // A 127.x address is already on the loopback device, so only other addresses are added there.
    if (address.rfind("127.", 0) != 0 && !network.execInClient("ip addr add " + address + "/32 dev lo"))
        throw std::runtime_error("cannot add " + address + " to the client namespace");
    network.inClient([&] {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(53);
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        const int buffer = 4 << 20;
        // SO_RCVBUFFORCE may pass the system limit but needs privilege. When it fails, SO_RCVBUF
        // asks for the same 4 MiB within that limit, so a burst of queries is queued rather than
        // lost.
        if (fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    });
    if (fd_ < 0)
        throw std::runtime_error("cannot bind UDP port 53 on " + address);
    // The thread starts only after fd_ is bound, so serve() never sees -1.
    thread_ = std::thread([this] { serve(); });
}

TestDnsServer::~TestDnsServer()
{
    // serve() polls with a 5 ms timeout and checks stopping_ on each pass, so join returns within
    // about one pass.
    stopping_ = true;
    thread_.join();
    ::close(fd_);
}

void TestDnsServer::serve()
{
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::vector<std::uint8_t> answer;
        sockaddr_in to;
        bool held;  // received while silent: answered once a delay is set
    };
    std::vector<Pending> pending;
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        const int delay = delayMs_;
        for (auto it = pending.begin(); it != pending.end();) {
            // A held answer's due time counts from when a delay of 0 or more appears, not from its
            // arrival. With setDelay(-1) then setDelay(200ms), it goes out about 200 ms after the
            // change.
            if (it->held && delay >= 0) {
                it->held = false;
                it->due = now + std::chrono::milliseconds(delay);
            }
            if (!it->held && it->due <= now) {
                ::sendto(fd_, it->answer.data(), it->answer.size(), 0, reinterpret_cast<sockaddr*>(&it->to),
                         sizeof it->to);
                ++answered_;
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0)
            continue;
        // Everything that has arrived, before answering: a burst of queries
        // is all taken in, as by a name server built for many clients.
        for (;;) {
            std::uint8_t query[512];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                ::recvfrom(fd_, query, sizeof query, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0)
                break;
            ++queries_;
            const int own = delayFor(questionName(query, static_cast<std::size_t>(n)));
            if (own == -2) {
                const auto answer = answerFor(query, static_cast<std::size_t>(n), true);
                ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
                ++answered_;
                continue;
            }
            if (own == -1)
                continue;  // a dead zone: never answered
            // A zone's own delay overrides the global one. Only names of no zone under a negative
            // global delay are held, since own is at least 0 by this point.
            const int wait = own == kNoZone ? delay : own;
            pending.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(wait, 0)),
                               answerFor(query, static_cast<std::size_t>(n)), from, wait < 0});
        }
    }
}

void TestDnsServer::setZoneDelay(const std::string& zone, std::chrono::milliseconds delay)
{
    std::lock_guard lock(zonesMutex_);
    // Negative delays clamp to -1, so a zone never reports -2, which delayFor keeps for missing
    // zones.
    zones_[zone].delayMs = static_cast<int>(std::max<std::int64_t>(delay.count(), -1));
}

void TestDnsServer::setZoneMissing(const std::string& zone)
{
    std::lock_guard lock(zonesMutex_);
    zones_[zone].missing = true;
}

int TestDnsServer::queriesFor(const std::string& zone) const
{
    std::lock_guard lock(zonesMutex_);
    const auto found = zones_.find(zone);
    return found == zones_.end() ? 0 : found->second.queries;
}

int TestDnsServer::delayFor(const std::string& name)
{
    std::lock_guard lock(zonesMutex_);
    // Matching goes by whole labels: "a.dead.test" and "dead.test" belong to zone "dead.test", but
    // "undead.test" does not. With overlapping zones, the first in key order wins and only it is
    // counted.
    for (auto& [suffix, zone] : zones_) {
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            (name.size() == suffix.size() || name[name.size() - suffix.size() - 1] == '.')) {
            ++zone.queries;
            return zone.missing ? -2 : zone.delayMs;
        }
    }
    return kNoZone;
}

int threadCount()
{
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        // Skips "." and "..", leaving one entry per thread; an unreadable directory gives 0.
        while (const dirent* entry = ::readdir(tasks))
            count += entry->d_name[0] != '.';
        ::closedir(tasks);
    }
    return count;
}

}  // namespace net_test
