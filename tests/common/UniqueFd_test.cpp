/*
 * Checks the ownership rules of UniqueFd with the two ends of a pipe, asking the kernel whether a
 * descriptor number is still open. Moving passes ownership on, assigning closes what was held
 * before, and release() gives the number up without closing it.
 */
#include "platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using zyn::platform::UniqueFd;

bool isOpen(int fd)
{
    // F_GETFD changes nothing and fails for a number that is not open, which makes it a harmless
    // probe.
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesWhatItHoldsOnceWhenDestroyedOrReassigned)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    {
        UniqueFd readEnd(pipeEnds[0]);
        UniqueFd writeEnd(pipeEnds[1]);
        UniqueFd moved = std::move(readEnd);
        EXPECT_FALSE(readEnd.valid());
        EXPECT_EQ(moved.get(), pipeEnds[0]);
        moved = std::move(writeEnd); // the read end closes here
        EXPECT_FALSE(isOpen(pipeEnds[0]));
        EXPECT_TRUE(isOpen(pipeEnds[1]));
    }
    EXPECT_FALSE(isOpen(pipeEnds[1]));
}

TEST(UniqueFd, CloseReportsTheResultAndReleaseKeepsTheDescriptorOpen)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    UniqueFd kept(pipeEnds[0]);
    EXPECT_EQ(kept.release(), pipeEnds[0]);
    EXPECT_TRUE(isOpen(pipeEnds[0]));
    ::close(pipeEnds[0]);

    UniqueFd writeEnd(pipeEnds[1]);
    EXPECT_EQ(writeEnd.close(), 0);
    EXPECT_FALSE(writeEnd.valid());
    EXPECT_EQ(writeEnd.close(), 0); // nothing held: nothing closed twice

    // This relies on no descriptor being opened since the close above, because the kernel would
    // hand out the freed number again.
    UniqueFd stale(pipeEnds[1]); // already closed above
    EXPECT_EQ(stale.close(), -1);
    EXPECT_EQ(errno, EBADF);
}

} // namespace
