#pragma once
// The socket under a TLS connection, read with recvmsg() so that the
// kernel's arrival stamp (SO_TIMESTAMPNS) of what OpenSSL reads is kept:
// OpenSSL's own socket BIO reads with read(), which carries no stamp, and
// the HTTPS latency would end when a busy loop got round to reading. Writes
// go out with MSG_NOSIGNAL: a peer that has gone is an error of the check,
// never a SIGPIPE for the process.
#include <openssl/ssl.h>

#include <optional>

#include "engine/receive_stamp.h"

class StampedSocketBio {
public:
    StampedSocketBio() = default;
    StampedSocketBio(const StampedSocketBio&) = delete;
    StampedSocketBio& operator=(const StampedSocketBio&) = delete;

    /// Gives ssl a BIO over the non-blocking socket fd for reading and
    /// writing (ssl owns the BIO; the socket stays the caller's) and asks the
    /// kernel to stamp arrivals. This object must outlive ssl. False when
    /// OpenSSL has no memory for it.
    bool attach(SSL* ssl, int fd);

    /// The kernel's stamp of the bytes of the last read that got any, since
    /// the last forgetArrival(); none when the kernel gave no stamp.
    std::optional<ReceiveStamp::WallTime> lastArrival() const { return lastArrival_; }
    void forgetArrival() { lastArrival_.reset(); }

private:
    static BIO_METHOD* method();
    static int read(BIO* bio, char* buffer, int size);
    static int write(BIO* bio, const char* data, int size);
    static long control(BIO* bio, int command, long number, void* pointer);

    int fd_ = -1;
    bool ended_ = false;  ///< the peer closed its side (BIO_eof)
    std::optional<ReceiveStamp::WallTime> lastArrival_;
};
