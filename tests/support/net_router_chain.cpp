#include "tests/support/net_router_chain.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/support/net_namespace.h"

namespace net_test {

namespace {

bool shell(const std::string& command)
{
    const std::string quiet = command + " >/dev/null 2>&1";
    return std::system(quiet.c_str()) == 0;
}

std::string end(int link, int side, bool ipv6)
{
    return ipv6 ? "fd81:" + std::to_string(link) + "::" + std::to_string(side)
                : "10.81." + std::to_string(link) + "." + std::to_string(side);
}

// Chains left behind by a test process that died: names carry the pid.
void removeStaleChains()
{
    FILE* list = ::popen("ip netns list 2>/dev/null", "r");
    if (!list)
        return;
    char line[256];
    while (std::fgets(line, sizeof line, list)) {
        unsigned pid = 0;
        char tag = 0;
        if (std::sscanf(line, "tvr%u%c", &pid, &tag) == 2 && ::kill(static_cast<pid_t>(pid), 0) != 0) {
            std::string name(line);
            shell("ip netns del " + name.substr(0, name.find_first_of(" \n")));
        }
    }
    ::pclose(list);
}

}  // namespace

std::string RouterChain::unavailableReason() { return TestNetwork::unavailableReason(); }

std::string RouterChain::hopAddress(int hop, bool ipv6) { return end(hop, 2, ipv6); }

RouterChain::RouterChain()
{
    static std::atomic<int> counter{0};
    removeStaleChains();
    const std::string id = std::to_string(::getpid()) + "r" + std::to_string(counter++);
    for (int n = 0; n <= kHops; ++n)
        names_[n] = "tvr" + id + "n" + std::to_string(n);
    std::vector<std::string> steps;
    for (int n = 0; n <= kHops; ++n) {
        steps.push_back("ip netns add " + names_[n]);
        steps.push_back("ip -n " + names_[n] + " link set lo up");
    }
    for (int link = 1; link <= kHops; ++link) {
        // Interface names: 15 bytes at most; "l" left end, "r" right end.
        const std::string left = "tvl" + id + "k" + std::to_string(link);
        const std::string right = "tvq" + id + "k" + std::to_string(link);
        const std::string& a = names_[link - 1];
        const std::string& b = names_[link];
        steps.push_back("ip link add " + left + " netns " + a + " type veth peer name " + right + " netns " + b);
        steps.push_back("ip -n " + a + " addr add " + end(link, 1, false) + "/24 dev " + left);
        steps.push_back("ip -n " + b + " addr add " + end(link, 2, false) + "/24 dev " + right);
        // nodad: usable at once, without duplicate address detection's wait.
        steps.push_back("ip -n " + a + " addr add " + end(link, 1, true) + "/64 dev " + left + " nodad");
        steps.push_back("ip -n " + b + " addr add " + end(link, 2, true) + "/64 dev " + right + " nodad");
        steps.push_back("ip -n " + a + " link set " + left + " up");
        steps.push_back("ip -n " + b + " link set " + right + " up");
    }
    for (int n = 1; n <= kRouters; ++n) {
        steps.push_back("ip netns exec " + names_[n] +
                        " sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1");
        // Routes to the links beyond the neighbours, each way.
        for (int link = 1; link <= kHops; ++link) {
            int via = 0;
            if (link > n + 1)
                via = n + 1;  // right neighbour, the right end of link n + 1
            else if (link < n)
                via = -n;  // left neighbour, the left end of link n
            if (via == 0)
                continue;
            for (const bool v6 : {false, true}) {
                const std::string gateway = via > 0 ? end(n + 1, 2, v6) : end(n, 1, v6);
                const std::string prefix = v6 ? "fd81:" + std::to_string(link) + "::/64"
                                              : "10.81." + std::to_string(link) + ".0/24";
                steps.push_back("ip -n " + names_[n] + (v6 ? " -6" : "") + " route add " + prefix + " via " +
                                gateway);
            }
        }
    }
    for (const bool v6 : {false, true}) {
        steps.push_back("ip -n " + names_[0] + (v6 ? " -6" : "") + " route add default via " + end(1, 2, v6));
        steps.push_back("ip -n " + names_[kHops] + (v6 ? " -6" : "") + " route add default via " +
                        end(kHops, 1, v6));
    }
    for (const auto& step : steps) {
        if (!shell(step)) {
            for (const auto& name : names_)
                shell("ip netns del " + name);
            throw std::runtime_error("router chain step failed: " + step);
        }
    }
    // Neighbours learnt along the whole path, each way, as on a network in
    // use: a new link's first packets wait about a second for neighbour
    // discovery, and a trace would read that as hops that never answered.
    for (const bool v6 : {false, true})
        shell("ip netns exec " + names_[0] + " ping " + (v6 ? "-6 " : "") + "-c 1 -W 3 " + hostAddress(v6) +
              " >/dev/null 2>&1");
}

RouterChain::~RouterChain()
{
    for (const auto& name : names_)
        shell("ip netns del " + name);
}

void RouterChain::inClient(const std::function<void()>& fn) const
{
    bool entered = false;
    std::thread([&] {
        const int fd = ::open(("/run/netns/" + names_[0]).c_str(), O_RDONLY | O_CLOEXEC);
        entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
        if (entered)
            fn();
    }).join();
    if (!entered)
        throw std::runtime_error("cannot enter network namespace " + names_[0]);
}

bool RouterChain::exec(int node, const std::string& command) const
{
    return shell("ip netns exec " + names_[node] + " sh -c \"" + command + "\"");
}

bool RouterChain::addRule(int node, const std::string& chain, const std::string& rule) const
{
    if (!tables_[node]) {
        if (!exec(node, "nft add table inet tvchain"))
            return false;
        for (const char* hook : {"prerouting", "output"})
            if (!exec(node, std::string("nft 'add chain inet tvchain ") + hook + " { type filter hook " + hook +
                                " priority 0 ; policy accept ; }'"))
                return false;
        tables_[node] = true;
    }
    return exec(node, "nft add rule inet tvchain " + chain + " " + rule);
}

bool RouterChain::dropLink(int link) const
{
    // Everything that arrives over the link at its right end is gone there,
    // before routing: not even an expiring hop limit is answered.
    // Neighbour discovery still works (as ARP does for IPv4, which nftables'
    // inet family does not see): the link is up, only traffic is lost.
    return addRule(link, "prerouting",
                   "iifname \\\"tvq*\\\" icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert } accept") &&
           addRule(link, "prerouting", "iifname \\\"tvq*\\\" drop");
}

bool RouterChain::silenceRouter(int router) const
{
    return addRule(router, "output", "icmp type { time-exceeded, destination-unreachable } drop") &&
           addRule(router, "output", "icmpv6 type { time-exceeded, destination-unreachable } drop");
}

bool RouterChain::allowPingSocketsInClient(bool allow) const
{
    return exec(0, std::string("sysctl -qw net.ipv4.ping_group_range='") + (allow ? "0 2147483647" : "1 0") + "'");
}

}  // namespace net_test
