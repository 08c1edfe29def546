// The single-instance guard: election by the lock file, the message to the running instance, a
// dead owner's lock and socket taken over, and the program started twice.
#include "AppTestSupport.h"

#include "app/InstanceGuard.h"

#include "../support/PrivateNetns.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using zyn::InstanceGuard;

namespace {

// The lock and socket names are built from this text, so guards made with it compete for the same
// files.
const QString kId = QStringLiteral("Guard_Test_Tool");

// QCoreApplication keeps references to argc and argv, so they are static and live as long as it
// does. The object is made on the first call, not at program start, which lets the fork case below
// put it off until after the fork; later calls return the same one.
QCoreApplication& coreApp()
{
    static int argc = 1;
    static char name[] = "guard_test";
    static char* argv[] = {name, nullptr};
    static auto* instance = new QCoreApplication(argc, argv);
    return *instance;
}

class Guard : public ::testing::Test
{
protected:
    zyn::apptest::World m_world;
};

// Both guards live in one process, so the lock has to keep out a second object and not just a
// second process.
TEST_F(Guard, SecondGuardSeesTheFirstAndItsMessageArrives)
{
    coreApp();
    InstanceGuard first(kId);
    ASSERT_FALSE(first.isRunning());
    EXPECT_TRUE(first.isHolder());
    QStringList received;
    QObject::connect(&first, &InstanceGuard::messageReceived, [&](const QString& m) { received << m; });

    InstanceGuard second(kId);
    EXPECT_TRUE(second.isRunning());
    EXPECT_FALSE(second.isHolder());
    // An empty message has to arrive as a message of its own, so the wait is for the number
    // received and not for a text.
    ASSERT_TRUE(second.sendMessage(QString(), 5000));
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return received.size() == 1; }, 5s));
    EXPECT_EQ(received.front(), QString());

    ASSERT_TRUE(second.sendMessage(QStringLiteral("raise"), 5000));
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return received.size() == 2; }, 5s));
    EXPECT_EQ(received.back(), QStringLiteral("raise"));
}

TEST_F(Guard, LockAndSocketLiveInTheRuntimeFolderNamedFromTheIdentifier)
{
    coreApp();
    InstanceGuard guard(kId);
    ASSERT_FALSE(guard.isRunning());
    const QString runtime = QString::fromStdString(m_world.path("runtime"));
    EXPECT_EQ(guard.lockPath(), runtime + "/Guard_Test_Tool.lock");
    EXPECT_EQ(guard.socketPath(), runtime + "/Guard_Test_Tool.socket");
    EXPECT_TRUE(QFileInfo::exists(guard.socketPath()));
    guard.release();
    EXPECT_FALSE(QFileInfo::exists(guard.socketPath()));
    EXPECT_FALSE(QFileInfo::exists(guard.lockPath()));
    // The first guard object still exists here, so it is release() and not the destructor that
    // freed the lock.
    InstanceGuard next(kId);
    EXPECT_FALSE(next.isRunning()) << "a released lock is free again";
}

// Mend: a lock name kept the identifier's whole length, so a long identifier made a file name over
// the file system's limit and every instance ran unguarded.
TEST_F(Guard, ALongIdentifierStillGuardsWithAShortNameEndingInAHash)
{
    coreApp();
    // With 300 characters the identifier alone is longer than the 255 bytes that common Linux file
    // systems allow for a name.
    const QString longId = QString(300, QLatin1Char('L'));
    InstanceGuard first(longId);
    ASSERT_FALSE(first.isRunning());
    // A guard that failed to make its lock would see no other instance either, so isRunning()
    // being false is not enough; isHolder() shows that the lock was really taken.
    ASSERT_TRUE(first.isHolder());
    InstanceGuard second(longId);
    EXPECT_TRUE(second.isRunning()) << "the second instance sees the first";

    const QString runtime = QString::fromStdString(m_world.path("runtime"));
    const QFileInfo lock(first.lockPath());
    EXPECT_EQ(lock.absolutePath(), runtime);
    EXPECT_TRUE(lock.fileName().startsWith(QString(16, QLatin1Char('L')))) << "the readable start is kept";
    EXPECT_LE(lock.fileName().size(), 80);

    // This identifier is also 300 characters long and differs only in the last one, so a name that
    // was merely cut short would be the same for both.
    InstanceGuard other(QString(299, QLatin1Char('L')) + QLatin1Char('M'));
    EXPECT_NE(other.lockPath(), first.lockPath()) << "ids sharing their start differ by the hash";
    EXPECT_FALSE(other.isRunning());
}

TEST_F(Guard, AnOversizedMessageIsDroppedAndTheServerGoesOn)
{
    coreApp();
    InstanceGuard first(kId);
    ASSERT_FALSE(first.isRunning());
    QStringList received;
    QObject::connect(&first, &InstanceGuard::messageReceived, [&](const QString& m) { received << m; });

    // A plain socket goes around sendMessage(), so it is the receiving side's limit that is
    // tested.
    QLocalSocket flood;
    flood.connectToServer(first.socketPath());
    ASSERT_TRUE(flood.waitForConnected(5000));
    flood.write(QByteArray(InstanceGuard::kMaxMessageBytes * 4, 'x'));
    flood.waitForBytesWritten(5000);
    // The result is not asserted: the case does not require the server to hang up within 3
    // seconds, and abort() closes this end either way. What counts is that a normal message still
    // gets through afterwards.
    zyn::apptest::waitFor([&] { return flood.state() == QLocalSocket::UnconnectedState; }, 3s);
    flood.abort();

    InstanceGuard second(kId);
    ASSERT_TRUE(second.isRunning());
    ASSERT_TRUE(second.sendMessage(QStringLiteral("after"), 5000));
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return received.contains(QStringLiteral("after")); }, 5s));
    for (const QString& m : received)
        EXPECT_LE(m.size(), InstanceGuard::kMaxMessageBytes);
}

TEST_F(Guard, AKilledOwnersLockAndSocketAreTakenOver)
{
    // The pipe tells the parent when the child's guard exists, so the kill cannot come before the
    // lock and socket are made.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t owner = fork(); // before this process makes any thread
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        close(ready[0]);
        coreApp();
        InstanceGuard guard(kId);
        const char answer = guard.isRunning() ? 'n' : 'y';
        // The child leaves through _exit, which skips destructors and exit handlers, so it never
        // runs on into the parent's part of the test or the test runner's own shutdown.
        if (write(ready[1], &answer, 1) != 1)
            _exit(2);
        pause(); // killed by the parent
        _exit(0);
    }
    // With the parent's write end closed, a child that dies early makes read() return 0 and the
    // assertion fails; left open, the read would wait forever.
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    // SIGKILL cannot be caught, so the guard's destructor never runs and its files stay behind.
    kill(owner, SIGKILL);
    // Until it is reaped, the dead child still occupies its process id and a check of that id
    // would find it.
    waitpid(owner, nullptr, 0);

    coreApp();
    InstanceGuard guard(kId);
    ASSERT_TRUE(QFileInfo::exists(guard.socketPath())) << "the dead owner left its socket";
    EXPECT_FALSE(guard.isRunning());
    ASSERT_TRUE(guard.isHolder());
    QStringList received;
    QObject::connect(&guard, &InstanceGuard::messageReceived, [&](const QString& m) { received << m; });
    InstanceGuard later(kId);
    ASSERT_TRUE(later.isRunning());
    // Delivery shows that the new guard listens on the socket again; holding the lock alone would
    // not prove that.
    ASSERT_TRUE(later.sendMessage(QStringLiteral("hello"), 5000));
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return received.contains(QStringLiteral("hello")); }, 5s));
}

TEST_F(Guard, TheProgramStartedTwiceEndsTheSecondWith255AndNoWindow)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    coreApp();
    m_world.writeAppIni(
        "[CONFIG]\nAppId=Twice_Test_Tool\nFirstTime=1\nSafeExit=false\n[Search]\nInterfaces=lo\n");
    QStringList env = QProcess::systemEnvironment();
    env << QStringLiteral("QT_QPA_PLATFORM=offscreen");

    QProcess first;
    first.setEnvironment(env);
    first.setWorkingDirectory(QString::fromStdString(m_world.path("")));
    first.start(QStringLiteral(ZYN_TOOL_PATH), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    // The path comes from a static function because making a guard here to ask for it could take
    // the lock before the program does.
    const QString socket = InstanceGuard::socketPathFor(QStringLiteral("Twice_Test_Tool"));
    // The socket shows that the first program has won the election; a second one started earlier
    // might win it instead.
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return QFileInfo::exists(socket); }, 30s));

    QProcess second;
    second.setEnvironment(env);
    second.setWorkingDirectory(first.workingDirectory());
    const auto start = std::chrono::steady_clock::now();
    second.start(QStringLiteral(ZYN_TOOL_PATH), {});
    // The bounds leave room for the second program's own start, which under ThreadSanitizer on a
    // loaded machine takes seconds; a second that opened its window would not end at all.
    ASSERT_TRUE(second.waitForFinished(60000));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 255);
    EXPECT_LT(took, 30s);
    // The log is read while the first program still runs, before it is killed, so its own closing
    // cannot have added the word.
    EXPECT_EQ(m_world.logText().find("destroy"), std::string::npos) << "no window was made or closed";
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(5000);
}

} // namespace
