/*
 * Sets up and drives the surroundings of a window test: settings and data in a scratch folder, one
 * application object on an offscreen screen, event serving, synthetic input and forked children. A
 * test either calls app() and works in its own process, or hands a body to runChild, which gives
 * back an exit status while further results travel as files in the child's folder. Waits for a
 * condition are stretched by the sanitizer factor, whereas timed spans and noted moments are real
 * time. Event serving belongs to the thread that made the application object.
 */
#include "AppTestSupport.h"

#include "app/MainWindow.h"

#include "common/IniFile.h"
#include "common/Translator.h"
#include "widgets/CCheckUserPwdDlg.h"
#include "widgets/MsgBox.h"
#include "widgets/PasswordLineEdit.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynStyle.h"

#include "../support/Sanitizers.h"
#include "../support/SourceDir.h"
#include "../support/WindowLeftovers.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace zyn::apptest {

namespace {

// Every case of the program fails when it leaves a hidden modal window or an input grab behind.
// The benchmarks that share this file run no cases (and link no gtest): they leave the check out,
// which would also look at every event they time.
#ifndef ZYN_BENCH_PROGRAM
const bool kWindowLeftoversChecked = zyn::test::checkWindowLeftovers();
#endif

const char* const kScreenConfig =
    R"({"screens":[{"name":"main","x":0,"y":0,"width":1280,"height":1024,"logicalDpi":96,"dpr":1}]})";

// The screen file goes into the world's runtime folder (one per test process).
std::string platformArgument()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime ? runtime : QDir::tempPath().toStdString();
    // The process id keeps a test and its forked child apart when they share the runtime folder:
    // each writes and reads its own screen file.
    const std::string config = folder + "/screens." + std::to_string(getpid()) + ".json";
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is handed out.
    std::ofstream(config) << kScreenConfig;
    return "offscreen:configfile=" + config;
}

} // namespace

std::string testAppIni(bool safeExit, int firstTime)
{
    return "[CONFIG]\nFirstTime=" + std::to_string(firstTime) + "\nSafeExit=" + (safeExit ? "true" : "false")
           + "\n[Search]\nInterfaces=lo\n";
}

std::string shutdownAppIni()
{
    return testAppIni(zyn::test::kUnderAddressSanitizer);
}

World::World()
{
    m_dir.makeFolder("runtime");
    m_dir.makeFolder("data");
}

void World::writeAppIni(const std::string& text) const
{
    m_dir.write("app.ini", text);
}

void World::selectAppIni() const
{
    IniFile::programIni(path("app.ini"));
}

std::string World::logText() const
{
    std::string all;
    // Files come in directory order, so the joined text is not chronological across files. With no
    // log file, or none that opens, the result is empty, and a check that some text is absent then
    // passes as well.
    QDirIterator it(QString::fromStdString(path("data")), {QStringLiteral("*.log")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll().toStdString();
    }
    return all;
}

QStringList& boxTexts()
{
    static QStringList texts;
    return texts;
}

QApplication& app()
{
    static QApplication* instance = [] {
        // QApplication keeps references to argc and argv for as long as it lives, so the strings,
        // the count and the pointer array are static rather than locals of this lambda.
        static std::string platform = platformArgument();
        static std::string name = "app_test";
        static std::string option = "-platform";
        static int argc = 3;
        static char* argv[] = {name.data(), option.data(), platform.data(), nullptr};
        auto* created = new QApplication(argc, argv);
        Translator::instance().load(1033,
                                    QString::fromUtf8(zyn::test::sourceDir()) + QStringLiteral("/resources"));
        ZynStyle::addFontSubstitutes();
        QApplication::setStyle(new ZynStyle);
        QFile sheet(QStringLiteral(":/skin/qss/General.css"));
        if (sheet.open(QIODevice::ReadOnly))
            created->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        // Nobody is there to press a button: the hook records the text and answers Ok, so a box
        // does not hold up the test.
        MsgBox::setHook([](MsgBox::Kind, const QString&, const QString& text, int, QWidget*) {
            boxTexts().push_back(text);
            return static_cast<int>(MsgBox::Ok);
        });
#ifndef ZYN_BENCH_PROGRAM
        zyn::test::followWindowLeftovers();
#endif
        return created;
    }();
    return *instance;
}

void settle(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        // processEvents called outside a running event loop leaves deleteLater requests pending,
        // so they are delivered explicitly. Several rounds are made because handling one event may
        // post another.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

namespace {

// Serves events until `done` holds or `end` has come; gives `done`'s last answer.
bool serveEventsUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point end)
{
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    // Asked once more after the deadline, so a condition that came true during the last round
    // still counts, and a deadline already past still gives a real answer.
    return done();
}

} // namespace

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    return serveEventsUntil(predicate,
                            std::chrono::steady_clock::now() + timeout * zyn::test::kSanitizerSlowdown);
}

void serveEventsFor(std::chrono::milliseconds span)
{
    // The condition is never true, so this serves events for the whole span; the result says
    // nothing and is dropped.
    serveEventsUntil([] { return false; }, std::chrono::steady_clock::now() + span);
    // This thread may have been held past the span since it last served events: a timer that came
    // due meanwhile fires here.
    settle();
}

void pastStartupRebuild(std::chrono::steady_clock::time_point opened)
{
    // The one-shot timer belongs to this thread and fires in the processEvents calls below, so
    // load can only delay it, never skip it: past its 200 ms (coarse timers may be 5 % early or
    // late) one more round of events delivers it.
    waitFor([&] { return std::chrono::steady_clock::now() - opened > std::chrono::milliseconds(400); },
            std::chrono::seconds(5));
    // If more than 400 ms had already gone by, waitFor returned at its first check without serving
    // an event, and the timer is delivered here.
    settle();
}

void sendMouse(QWidget* widget, QEvent::Type type, QPoint position, Qt::MouseButton button,
               Qt::MouseButtons held)
{
    const QPointF local(position);
    const QPointF global(widget->mapToGlobal(position));
    QMouseEvent event(type, local, local, global, button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

void sendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(widget, &release);
}

int runChild(const std::function<int()>& body, const std::string& folder, std::chrono::milliseconds limit,
             std::chrono::milliseconds* took)
{
    const auto start = std::chrono::steady_clock::now();
    limit *= zyn::test::kSanitizerSlowdown;
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(120);
        // _exit skips the static destructors and exit handlers the child inherited from the test
        // program. The mask keeps the low 8 bits: a body returning -1 gives 255, and 256 gives 0.
        _exit(body() & 0xFF);
    }
    int status = 0;
    while (true) {
        // WNOHANG makes this a poll every 10 ms; a blocking wait could not enforce the limit.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() - start > limit) {
            kill(pid, SIGKILL);
            // The killed child is still waited for, so that no zombie is left. `took` stays
            // unwritten on this path.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (took)
        *took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // A child ended by a signal gives 128 plus its number, so SIGSEGV (11) reads as 139 and cannot
    // pass for a normal 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void noteMoment(const char* file)
{
    if (QFile::exists(QLatin1String(file)))
        return;
    // The raw tick count is written; sinceNotedMoment rebuilds the time point with the same
    // clock's duration type, so no unit conversion is involved.
    std::ofstream(file) << std::chrono::steady_clock::now().time_since_epoch().count();
}

std::optional<std::chrono::milliseconds> sinceNotedMoment(const std::string& path,
                                                          std::chrono::steady_clock::time_point end)
{
    std::ifstream in(path);
    std::chrono::steady_clock::rep ticks = 0;
    if (!(in >> ticks))
        return std::nullopt;
    const std::chrono::steady_clock::time_point noted{std::chrono::steady_clock::duration(ticks)};
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - noted);
}

namespace {
constexpr const char* kCloseAskedFile = "close-asked";
}

void closeNotingTheMoment(QWidget& window)
{
    noteMoment(kCloseAskedFile);
    window.close();
}

std::optional<std::chrono::milliseconds> sinceCloseAsked(const World& world)
{
    return sinceNotedMoment(world.path(kCloseAskedFile), std::chrono::steady_clock::now());
}

ChildArgs::ChildArgs()
{
    m_items[0] = "zyn_tool";
    m_items[1] = "-platform";
    m_items[2] = platformArgument();
    // The pointers lead into this object's own strings, so it must outlive every use of argv, and
    // a copy would still point into the original.
    for (int i = 0; i < 3; ++i)
        argv[i] = m_items[i].data();
    argv[3] = nullptr;
}

void confirmCredentialsFromNowOn(const MainWindow& window)
{
    QString user;
    QString password;
    window.getUserPwd(user, password);
    // The password is captured by value because the answer runs later, from the event loop, when
    // this function's locals are gone.
    answerModal<CCheckUserPwdDlg>([password](CCheckUserPwdDlg& dialog) {
        dialog.passwordEdit()->setText(password);
        dialog.checkBox()->setChecked(true);
        dialog.slot_OK();
    });
}

} // namespace zyn::apptest
