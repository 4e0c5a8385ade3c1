#pragma once
// A chain of network namespaces that the test creates and always deletes:
// a client, three routers and a host, each link its own address range,
// forwarding on in the routers, IPv4 and IPv6:
//
//   client --link 1-- router 1 --link 2-- router 2 --link 3-- router 3 --link 4-- host
//   10.81.k.1 / fd81:k::1 is the left end of link k, 10.81.k.2 / fd81:k::2 its right end
//
// From the client the host is four hops away: routers 1 to 3 answer limits
// 1 to 3 with "time exceeded", the host answers limit 4.
#include <functional>
#include <string>

namespace net_test {

class RouterChain {
public:
    static constexpr int kRouters = 3;
    static constexpr int kHops = kRouters + 1;

    /// Empty when the chain can be made here, else why not (for GTEST_SKIP).
    static std::string unavailableReason();

    /// Throws std::runtime_error when a step fails; what() says which.
    RouterChain();
    ~RouterChain();
    RouterChain(const RouterChain&) = delete;
    RouterChain& operator=(const RouterChain&) = delete;

    /// The address through which hop n (1..kHops) is reached from the
    /// client: the right end of link n.
    static std::string hopAddress(int hop, bool ipv6 = false);
    static std::string hostAddress(bool ipv6 = false) { return hopAddress(kHops, ipv6); }

    /// Runs fn on a thread inside the client namespace and waits for it.
    void inClient(const std::function<void()>& fn) const;
    /// Runs a shell command in node n (0 client, 1..3 routers, 4 host).
    bool exec(int node, const std::string& command) const;

    /// Drops everything that crosses link n (1..4), both ways, at the node
    /// on its right end (nftables in that node).
    bool dropLink(int link) const;
    /// Router n sends no ICMP errors (it still forwards).
    bool silenceRouter(int router) const;
    /// Lets every group, or none, open ICMP datagram sockets in the client.
    bool allowPingSocketsInClient(bool allow) const;

private:
    bool addRule(int node, const std::string& chain, const std::string& rule) const;

    std::string names_[kHops + 1];
    mutable bool tables_[kHops + 1] = {};
};

}  // namespace net_test
