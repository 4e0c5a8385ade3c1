#pragma once
// The five checks, written once as coroutines over a ProbeIo (see
// probe_io.h): run through BlockingProbeIo they are the synchronous checks
// of PosixSensor; run by the ProbeReactor many are in flight on one thread.
// Every check takes its arguments by value (they live in its frame while it
// waits) and shares one deadline between its steps.
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "engine/deadline.h"
#include "engine/probe_io.h"
#include "engine/probe_request.h"
#include "engine/probe_task.h"
#include "engine/sensor.h"
#include "engine/tcp_connect.h"
#include "model/content_check.h"

namespace checks {

// The host is a name or an address literal (IPv6 also in brackets); family
// (AF_UNSPEC, AF_INET, AF_INET6) says which addresses of a name may be
// used: the first the system's resolver gives. The result names the address
// probed.

/// A TCP connect; available once the handshake completes.
ProbeTask<SensorResult> tcp(ProbeIo& io, std::string host, std::uint16_t port, Deadline deadline,
                            int family = AF_UNSPEC);
/// One request datagram suited to the port; any answer is available.
ProbeTask<SensorResult> udp(ProbeIo& io, std::string host, std::uint16_t port, Deadline deadline,
                            int family = AF_UNSPEC);
/// "GET / HTTP/1.1", read until the status line is in; with an active
/// content check, on through the first 64 KiB of the body until the verdict
/// is certain. An available answer that fails the check reads error.
ProbeTask<SensorResult> http(ProbeIo& io, std::string host, std::uint16_t port, std::int32_t expectedStatus,
                             Deadline deadline, int family = AF_UNSPEC, ContentCheck content = {});
/// As http() over TLS; tls may be null (then: error). Once the certificate
/// verified, the result also carries when it ends.
ProbeTask<SensorResult> https(ProbeIo& io, SSL_CTX* tls, std::string host, std::uint16_t port,
                              std::int32_t expectedStatus, Deadline deadline, int family = AF_UNSPEC,
                              ContentCheck content = {});
/// One ICMP echo request (ICMPv6 for an IPv6 address).
ProbeTask<SensorResult> icmp(ProbeIo& io, std::string host, Deadline deadline, int family = AF_UNSPEC);
/// The check the request's protocol calls for, with its own deadline.
ProbeTask<SensorResult> any(ProbeIo& io, SSL_CTX* tls, ProbeRequest request);

/// The socket family for a target's choice.
int socketFamily(AddressFamily family);

/// The connect step shared by TCP, HTTP and HTTPS (see connectTcp()).
ProbeTask<TcpConnectOutcome> connect(ProbeIo& io, std::string host, std::uint16_t port, Deadline deadline,
                                     int family = AF_UNSPEC);
/// The reply part of the UDP check (see awaitUdpReply()).
ProbeTask<SensorResult> udpReply(ProbeIo& io, int fd, Deadline deadline, ReceiveStamp::Moment sent);
/// The exchange part of the HTTP check over a connected socket: the request
/// for host, then reading until the status line is in; the latency counts
/// from started to the status line's arrival as the kernel stamped it.
ProbeTask<SensorResult> httpExchange(ProbeIo& io, int fd, std::string host, std::int32_t expectedStatus,
                                     Deadline deadline, ReceiveStamp::Moment started, ContentCheck content = {});
/// As httpExchange(), through a TLS handshake first.
ProbeTask<SensorResult> httpsExchange(ProbeIo& io, SSL_CTX* tls, int fd, std::string host,
                                      std::int32_t expectedStatus, Deadline deadline, ReceiveStamp::Moment started,
                                      ContentCheck content = {});

/// Runs a task to its end through BlockingProbeIo and returns its value.
template <class T>
T runBlocking(ProbeTask<T> task)
{
    task.start();
    return task.take();
}

}  // namespace checks
