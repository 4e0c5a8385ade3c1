/*
 * Implements an OpenSSL BIO whose read goes through ReceiveStamp::receive, which keeps the
 * kernel's arrival stamp, and whose write uses send() with MSG_NOSIGNAL. One BIO_METHOD is built
 * lazily and shared by every connection. attach() stores this object as the BIO's data, and each
 * callback finds fd_, ended_ and lastArrival_ through ownerOf.
 */
#include "engine/stamped_socket_bio.h"

#include <sys/socket.h>

#include <cerrno>
#include <memory>

namespace {

struct MethodDeleter {
    void operator()(BIO_METHOD* method) const noexcept { BIO_meth_free(method); }
};

bool isRetry(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

StampedSocketBio* ownerOf(BIO* bio)
{
    return static_cast<StampedSocketBio*>(BIO_get_data(bio));
}

}  // namespace

BIO_METHOD* StampedSocketBio::method()
{
    // Built once as a function-local static. If any setter fails the method is discarded, so
    // method() returns null and every later attach fails.
    static const std::unique_ptr<BIO_METHOD, MethodDeleter> made = [] {
        std::unique_ptr<BIO_METHOD, MethodDeleter> m(
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "stamped socket"));
        if (m && (BIO_meth_set_read(m.get(), &StampedSocketBio::read) != 1 ||
                  BIO_meth_set_write(m.get(), &StampedSocketBio::write) != 1 ||
                  BIO_meth_set_ctrl(m.get(), &StampedSocketBio::control) != 1))
            m.reset();
        return m;
    }();
    return made.get();
}

bool StampedSocketBio::attach(SSL* ssl, int fd)
{
    BIO_METHOD* const m = method();
    BIO* const bio = m != nullptr ? BIO_new(m) : nullptr;
    if (bio == nullptr)
        return false;
    // Reset so that an object reused for a new connection carries no end-of-file or stamp from the
    // last one.
    fd_ = fd;
    ended_ = false;
    lastArrival_.reset();
    BIO_set_data(bio, this);
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl, bio, bio);
    ReceiveStamp::enable(fd);
    return true;
}

int StampedSocketBio::read(BIO* bio, char* buffer, int size)
{
    // Cleared first so that a stale retry flag never makes OpenSSL retry after a real result or
    // end-of-file.
    BIO_clear_retry_flags(bio);
    StampedSocketBio* const self = ownerOf(bio);
    if (buffer == nullptr || size <= 0)
        return 0;
    const ReceiveStamp::Received got =
        ReceiveStamp::receive(self->fd_, buffer, static_cast<std::size_t>(size), 0);
    if (got.size > 0) {
        // A read without a stamp keeps the earlier stamp rather than clearing it.
        if (got.at)
            self->lastArrival_ = got.at;
        return static_cast<int>(got.size);
    }
    if (got.size == 0) {
        self->ended_ = true;
        return 0;
    }
    // Retryable errno values set the retry flag, so OpenSSL reports want-read on the non-blocking
    // socket instead of failing.
    if (isRetry(errno))
        BIO_set_retry_read(bio);
    return -1;
}

int StampedSocketBio::write(BIO* bio, const char* data, int size)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(ownerOf(bio)->fd_, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (n >= 0)
        return static_cast<int>(n);
    if (isRetry(errno))
        BIO_set_retry_write(bio);
    return -1;
}

long StampedSocketBio::control(BIO* bio, int command, long, void* pointer)
{
    const StampedSocketBio* const self = ownerOf(bio);
    switch (command) {
    case BIO_CTRL_FLUSH: return 1;  // nothing is buffered here
    case BIO_CTRL_EOF: return self->ended_ ? 1 : 0;
    case BIO_C_GET_FD:
        if (pointer != nullptr)
            *static_cast<int*>(pointer) = self->fd_;
        return self->fd_;
    default: return 0;
    }
}
