#include "core/net_startup.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/unique_fd.h"

// A probe writing to a peer that has gone must get an error, not end the program.
TEST(NetStartupTest, WriteToAClosedPeerFailsWithEpipe)
{
    EXPECT_TRUE(startNetworking());
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    UniqueFd ours(fds[0]);
    ::close(fds[1]);
    errno = 0;
    EXPECT_EQ(::write(ours.get(), "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    stopNetworking();
}
