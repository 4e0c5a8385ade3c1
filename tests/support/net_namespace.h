#pragma once
// Two network namespaces that the test creates and always deletes, joined by
// a veth pair: a client side (10.77.0.1) from which probes run, and a peer
// side (10.77.0.2) where servers and nftables rules live. Nothing touches the
// host's own namespace, so tests running side by side cannot disturb it or
// each other (every pair has names of its own).
#include <functional>
#include <string>

namespace net_test {

class TestNetwork {
public:
    static constexpr const char* kClientAddress = "10.77.0.1";
    static constexpr const char* kPeerAddress = "10.77.0.2";
    /// After addIpv6().
    static constexpr const char* kClientAddress6 = "fd77::1";
    static constexpr const char* kPeerAddress6 = "fd77::2";

    /// Empty when namespaces can be made here, else why not (for GTEST_SKIP).
    static std::string unavailableReason();

    /// Throws std::runtime_error when a step fails; what() says which.
    TestNetwork();
    ~TestNetwork();
    TestNetwork(const TestNetwork&) = delete;
    TestNetwork& operator=(const TestNetwork&) = delete;

    /// Runs fn on a thread inside the client or peer namespace and waits for
    /// it; sockets made there stay in that namespace.
    void inClient(const std::function<void()>& fn) const { runIn(client_, fn); }
    void inPeer(const std::function<void()>& fn) const { runIn(peer_, fn); }

    /// Runs a shell command inside the namespace (e.g. nft, sysctl); false on failure.
    bool execInClient(const std::string& command) const { return exec(client_, command); }
    bool execInPeer(const std::string& command) const { return exec(peer_, command); }

    /// Adds an nftables input rule in the peer, e.g. "tcp dport 9 drop".
    bool addPeerInputRule(const std::string& rule) const;

    /// Makes every address of a range (e.g. "10.78.0.0/16") silent: routed
    /// from the client to the peer, which owns them all and drops whatever
    /// arrives for them, answering nothing.
    bool addSilentRange(const std::string& cidr) const;

    /// Gives the client and the peer an IPv6 address each on their link
    /// (kClientAddress6, kPeerAddress6).
    bool addIpv6() const;

    /// As addSilentRange() for an IPv6 range (after addIpv6()).
    bool addSilentRange6(const std::string& cidr) const;

    /// Lets every group (or none) open ICMP datagram sockets in the client.
    bool allowPingSocketsInClient(bool allow) const;

    /// Gives the client's link a slow, short send queue (a token bucket of
    /// the rate, holding queueBytes at most), as a busy or slow network card
    /// has: a burst of sends overflows it, and the kernel refuses the excess
    /// (ENOBUFS) until it drains.
    bool slowClientLink(const std::string& rate, int queueBytes) const;

    /// Makes the client give up on an unanswered neighbour lookup (ARP) after
    /// one 100 ms try instead of three seconds, so that a dead host on the
    /// link is reported as unreachable quickly.
    bool shortenNeighbourLookupInClient() const;

private:
    static void runIn(const std::string& ns, const std::function<void()>& fn);
    static bool exec(const std::string& ns, const std::string& command);

    std::string client_;
    std::string peer_;
    std::string clientLink_;
    std::string peerLink_;
    bool peerTable_ = false;
};

/// Drops CAP_NET_RAW from the calling thread's effective set (root keeps its
/// uid): raw sockets then fail for this thread only. False on failure.
bool dropNetRawForThisThread();

}  // namespace net_test
