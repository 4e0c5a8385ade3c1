/*
 * Builds, for each TestNetwork, two network namespaces joined by a veth pair, by running ip, nft,
 * tc and sysctl as shell commands, and deletes them on destruction. Names carry the pid and a
 * per-process counter, so each new network first clears pairs whose process is gone. Further
 * helpers shape the pair: dropped address ranges, IPv6, ping sockets, a slow link. runIn enters a
 * namespace on a throwaway thread; exec runs a command there.
 */
#include "tests/support/net_namespace.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace net_test {

namespace {

bool shell(const std::string& command)
{
    const std::string quiet = command + " >/dev/null 2>&1";
    // Output is discarded, and only a zero exit status counts as success.
    return std::system(quiet.c_str()) == 0;
}

bool onPath(const char* tool)
{
    return shell(std::string("command -v ") + tool);
}

// Pairs left behind by a test process that died: names carry the pid.
void removeStaleNamespaces()
{
    FILE* list = ::popen("ip netns list 2>/dev/null", "r");
    if (!list)
        return;
    char line[256];
    while (std::fgets(line, sizeof line, list)) {
        unsigned pid = 0;
        char side = 0;
        // A line such as "tvt4242n0c" gives pid 4242 and side 'n'. The pair is removed only when
        // kill with signal 0 finds no such process.
        if (std::sscanf(line, "tvt%u%c", &pid, &side) == 2 && ::kill(static_cast<pid_t>(pid), 0) != 0) {
            std::string name(line);
            // The name is cut at the first space or newline, dropping whatever follows it on the
            // line.
            name = name.substr(0, name.find_first_of(" \n"));
            shell("ip netns del " + name);
        }
    }
    ::pclose(list);
}

}  // namespace

std::string TestNetwork::unavailableReason()
{
    if (::geteuid() != 0)
        return "needs root to create network namespaces";
    if (!onPath("ip"))
        return "needs the ip command (iproute2)";
    if (!onPath("nft"))
        return "needs the nft command (nftables)";
    return {};
}

TestNetwork::TestNetwork()
{
    static std::atomic<int> counter{0};
    removeStaleNamespaces();
    // For pid 4242 and the first network, this gives namespaces tvt4242n0c and tvt4242n0p and
    // links tva4242n0 and tvb4242n0.
    const std::string id = std::to_string(::getpid()) + "n" + std::to_string(counter++);
    client_ = "tvt" + id + "c";
    peer_ = "tvt" + id + "p";
    const std::string vethClient = "tva" + id, vethPeer = "tvb" + id;  // interface names: 15 bytes at most
    clientLink_ = vethClient;
    peerLink_ = vethPeer;
    const std::string steps[] = {
        "ip netns add " + client_,
        "ip netns add " + peer_,
        "ip link add " + vethClient + " netns " + client_ + " type veth peer name " + vethPeer + " netns " + peer_,
        "ip -n " + client_ + " addr add " + kClientAddress + "/24 dev " + vethClient,
        "ip -n " + peer_ + " addr add " + kPeerAddress + "/24 dev " + vethPeer,
        "ip -n " + client_ + " link set " + vethClient + " up",
        "ip -n " + peer_ + " link set " + vethPeer + " up",
        "ip -n " + client_ + " link set lo up",
        "ip -n " + peer_ + " link set lo up",
    };
    for (const auto& step : steps) {
        if (!shell(step)) {
            // Both namespaces are deleted whichever step failed; deleting one never added just
            // fails quietly.
            shell("ip netns del " + client_);
            shell("ip netns del " + peer_);
            throw std::runtime_error("network namespace step failed: " + step);
        }
    }
}

TestNetwork::~TestNetwork()
{
    // Deleting a namespace takes its end of the veth pair and the pair with it.
    shell("ip netns del " + client_);
    shell("ip netns del " + peer_);
}

bool TestNetwork::addPeerInputRule(const std::string& rule) const
{
    // The table and chain are created on first use only. If that fails, the flag stays false and
    // the next call tries again.
    if (!peerTable_) {
        if (!execInPeer("nft add table inet tvtest") ||
            !execInPeer("nft 'add chain inet tvtest input { type filter hook input priority 0 ; policy accept ; }'"))
            return false;
        const_cast<TestNetwork*>(this)->peerTable_ = true;
    }
    return execInPeer("nft add rule inet tvtest input " + rule);
}

bool TestNetwork::addSilentRange(const std::string& cidr) const
{
    // Client traffic to the range is routed to the peer, which owns those addresses but drops
    // their input, so connections get no reply at all. The steps stop at the first failure and
    // leave earlier ones in place.
    return execInPeer("ip addr add " + cidr + " dev lo") && addPeerInputRule("ip daddr " + cidr + " drop") &&
           execInClient(std::string("ip route add ") + cidr + " via " + kPeerAddress);
}

bool TestNetwork::addIpv6() const
{
    // nodad: usable at once, without duplicate address detection's wait.
    return execInClient(std::string("ip addr add ") + kClientAddress6 + "/64 dev " + clientLink_ + " nodad") &&
           execInPeer(std::string("ip addr add ") + kPeerAddress6 + "/64 dev " + peerLink_ + " nodad");
}

bool TestNetwork::addSilentRange6(const std::string& cidr) const
{
    return execInPeer("ip addr add " + cidr + " dev lo") && addPeerInputRule("ip6 daddr " + cidr + " drop") &&
           execInClient(std::string("ip -6 route add ") + cidr + " via " + kPeerAddress6);
}

bool TestNetwork::allowPingSocketsInClient(bool allow) const
{
    // A range of "1 0" matches no group, turning ping sockets off; the other range covers every
    // group.
    return execInClient(std::string("sysctl -qw net.ipv4.ping_group_range='") +
                        (allow ? "0 2147483647" : "1 0") + "'");
}

bool TestNetwork::slowClientLink(const std::string& rate, int queueBytes) const
{
    const std::string bytes = std::to_string(queueBytes);
    // replace installs or overrides the root qdisc, so repeated calls change the rate without
    // stacking.
    return execInClient("tc qdisc replace dev " + clientLink_ + " root tbf rate " + rate + " burst " + bytes +
                        " limit " + bytes);
}

bool TestNetwork::shortenNeighbourLookupInClient() const
{
    const std::string prefix = "net.ipv4.neigh." + clientLink_ + ".";
    // One solicitation with 100 ms between retries makes an unreachable neighbour fail fast.
    return execInClient("sysctl -qw " + prefix + "mcast_solicit=1 " + prefix + "ucast_solicit=1 " + prefix +
                        "app_solicit=0 " + prefix + "retrans_time_ms=100");
}

void TestNetwork::runIn(const std::string& ns, const std::function<void()>& fn)
{
    bool entered = false;
    // setns changes only the calling thread's namespace, so a fresh thread leaves the caller's
    // unchanged. entered is read only after join.
    std::thread([&] {
        const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
        if (entered)
            fn();
    }).join();
    if (!entered)
        throw std::runtime_error("cannot enter network namespace " + ns);
}

bool TestNetwork::exec(const std::string& ns, const std::string& command)
{
    // The command runs under sh -c inside the namespace, so it can use shell syntax such as
    // redirections.
    return shell("ip netns exec " + ns + " sh -c \"" + command + "\"");
}

bool dropNetRawForThisThread()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // Capabilities are per thread, and this clears CAP_NET_RAW from the effective set only,
    // leaving the permitted set untouched. Version 3 splits the set over two 32-bit words, hence
    // the word index and the bit.
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace net_test

