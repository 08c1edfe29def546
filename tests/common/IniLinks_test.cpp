// Settings files behind links and in odd shapes: a link placed by another user must not steer a
// write, and a named pipe where a settings file should be must never hold a reader or writer.

#include "common/FileUtil.h"
#include "common/IniFile.h"
#include "platform/IniProfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Serves as both user id and group id in lchown, which takes plain numbers, so no account with
// this id has to exist.
constexpr uid_t kOtherUser = 54321;

class IniLinksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the six X's, so the template must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/zyn_inilink_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        zyn::platform::clearProfileCache();
    }
    void TearDown() override { zyn::removeDirectory(m_dir); }

    std::string file(const std::string& name) const { return m_dir + "/" + name; }

    // A failed ASSERT here returns from this helper only; the calling test goes on without the
    // pipe.
    void makePipe(const std::string& name) const { ASSERT_EQ(mkfifo(file(name).c_str(), 0600), 0); }

    // Waits for `task` at most a few seconds. Should it hang on the pipe, a writer opened without
    // waiting releases it, so that the test fails instead of hanging.
    template <class T>
    T withinSeconds(std::future<T> task, const std::string& pipe) const
    {
        if (task.wait_for(3s) != std::future_status::ready) {
            ADD_FAILURE() << "the call waited on the named pipe";
            // Opening a pipe for writing with O_NONBLOCK fails at once when nobody is reading, so
            // a negative fd is an ordinary result. If a reader is stuck in its open, this open
            // succeeds and the close gives that reader end of file.
            const int fd = open(file(pipe).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                close(fd);
        }
        // get() blocks until the task ends, so the release above has to come first.
        return task.get();
    }

    std::string m_dir;
};

TEST_F(IniLinksTest, LinkOwnedByAnotherUserIsNotWrittenThrough)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs root; run as root to check this rule";
    // The length counts the bytes of the literal: 4 for "[s]\n" and 11 for "k=original\n". Change
    // both together.
    ASSERT_TRUE(zyn::writeFile(file("root-only.ini"), "[s]\nk=original\n", 15, false));
    ASSERT_EQ(chmod(file("root-only.ini").c_str(), 0600), 0);
    ASSERT_EQ(symlink(file("root-only.ini").c_str(), file("settings.ini").c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it and give away
    // root-only.ini instead.
    ASSERT_EQ(lchown(file("settings.ini").c_str(), kOtherUser, kOtherUser), 0);

    EXPECT_FALSE(zyn::platform::writeProfileString("s", "k", "forged", file("settings.ini")));
    IniFile store(file("settings.ini"));
    EXPECT_FALSE(store.setString("k", "forged", "s"));
    EXPECT_EQ(zyn::readFile(file("root-only.ini")), "[s]\nk=original\n");
    struct stat st;
    ASSERT_EQ(lstat(file("settings.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself stays as it was";
}

TEST_F(IniLinksTest, LinkOwnedByThisUserIsWrittenThrough)
{
    ASSERT_TRUE(zyn::writeFile(file("real.ini"), "[s]\nk=old\n", 10, false));
    // A relative target is resolved from the link's own directory, so this points at real.ini
    // inside m_dir whatever the working directory is.
    ASSERT_EQ(symlink("real.ini", file("settings.ini").c_str()), 0);

    IniFile store(file("settings.ini"));
    ASSERT_TRUE(store.setString("k", "new", "s"));
    EXPECT_EQ(zyn::readFile(file("real.ini")), "[s]\nk=new\n");
    EXPECT_EQ(store.getString("k", "none", "s"), "new");
}

TEST_F(IniLinksTest, NamedPipeAtTheOverlayPathGivesTheDefaultAtOnce)
{
    // The store is built before the pipe exists, so only the getString call, which runs under the
    // time limit, can meet the pipe.
    IniFile store(file("tool.ini"));
    makePipe("tool.local.ini");
    const auto started = std::chrono::steady_clock::now();
    auto read = std::async(std::launch::async, [&] { return store.getString("k", "fallback", "s"); });
    EXPECT_EQ(withinSeconds(std::move(read), "tool.local.ini"), "fallback");
    // Tighter than the 3 s limit of withinSeconds: a read that came back after 2 s would pass
    // there and fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(IniLinksTest, NamedPipeAtTheOverlayPathLeavesTheMainFileReadable)
{
    ASSERT_TRUE(zyn::writeFile(file("tool.ini"), "[s]\nk=main\n", 11, false));
    IniFile store(file("tool.ini"));
    makePipe("tool.local.ini");
    auto read = std::async(std::launch::async, [&] { return store.getString("k", "fallback", "s"); });
    EXPECT_EQ(withinSeconds(std::move(read), "tool.local.ini"), "main");
}

TEST_F(IniLinksTest, NamedPipeAtTheMainPathRefusesTheWriteAndKeepsTheLockFree)
{
    IniFile store(file("tool.ini"));
    makePipe("tool.ini");
    auto write = std::async(std::launch::async, [&] { return store.setString("k", "v", "s"); });
    EXPECT_FALSE(withinSeconds(std::move(write), "tool.ini"));
    // The process-wide write lock is free again: another file can be written.
    EXPECT_TRUE(zyn::platform::writeProfileString("s", "k", "v", file("other.ini")));
    struct stat st;
    // stat does not open the pipe, so this check cannot block on it.
    ASSERT_EQ(stat(file("tool.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is not replaced by a file";
    EXPECT_EQ(store.getString("k", "fallback", "s"), "fallback");
}

} // namespace
