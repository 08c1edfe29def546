#pragma once

// Fixtures of the shell's tests: a scratch world (settings, XDG folders with a runtime folder,
// so that a tool left open elsewhere never makes a test exit 255), one application object on the
// offscreen platform with a 1280 x 1024 screen, and children that run the program's body.

#include "../support/Sanitizers.h"
#include "../support/ScratchDir.h"

#include <QApplication>
#include <QEvent>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class MainWindow;
class QWidget;

namespace zyn::apptest {

// The app.ini of the tests: not the first start, SafeExit true, search on `lo` only.
std::string testAppIni(bool safeExit = true, int firstTime = 1);
// The app.ini of a test that closes the program's window with work in flight and judges how the
// process ends: SafeExit false (the shipped setting: the window's shutdown ends the process), but
// true under AddressSanitizer, so that the window and the application object are destroyed and a
// use of either after the close is reported rather than cut short by the process's end.
std::string shutdownAppIni();

// A scratch folder that is HOME and the XDG folders (runtime included) while it lives.
class World final
{
public:
    World();
    const zyn::test::ScratchDir& dir() const { return m_dir; }
    std::string path(const std::string& relative) const { return m_dir.path(relative); }
    // Writes app.ini into the folder (the programs's settings when started there).
    void writeAppIni(const std::string& text) const;
    // Selects the folder's app.ini as the program settings store of this process (first call).
    void selectAppIni() const;
    // Every "*.log" file under the data folder, joined.
    std::string logText() const;

private:
    zyn::test::ScratchDir m_dir{"zyn_app"};
};

// The process's application object (offscreen, a 1280 x 1024 screen), with the English file
// loaded, the built-in skin applied and every message box answered by the hook: Ok, recording
// the box's text in boxTexts().
QApplication& app();
QStringList& boxTexts();
void settle(int rounds = 5);
// Serves this thread's events until `predicate` holds or `timeout` has passed; gives the
// predicate's last answer. `timeout` is a hang guard, so it is scaled by the sanitizer slowdown
// (tests/support/Sanitizers.h): a whole window under ThreadSanitizer on a loaded machine runs
// several times slower. A bound the test judges is timed by the test itself.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
// Serves this thread's events for `span`, never scaled, then settles: a timer of the window's
// that came due within the span has fired when it returns, however late this thread ran.
void serveEventsFor(std::chrono::milliseconds span);
// How long a new window's search may take to list a small devsim fleet before a test calls it
// stuck (a wait for it is scaled as every waitFor is).
inline constexpr std::chrono::seconds kFleetListedLimit{30};
// The window rebuilds its tree once, 200 ms after its first page switch (in its constructor), and
// a rebuild clears the current row (which stops a preview) and frees every row item. Lets that
// one-shot timer fire before a test makes a row current or holds a row: `opened` is a time after
// the window was made.
void pastStartupRebuild(std::chrono::steady_clock::time_point opened);

// A mouse event with its global position derived from the widget's.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint position, Qt::MouseButton button,
               Qt::MouseButtons held);
void sendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Forks (the caller must have no other threads), runs `body` in the child in `folder`, and gives
// the child's exit status (the low 8 bits of what body returns or passes to _exit), or -1 when
// it did not end within `limit` (it is then killed). `limit` is a hang guard, so it is scaled by
// the sanitizer slowdown (tests/support/Sanitizers.h): a bound the test judges goes through
// noteMoment / sinceNotedMoment instead.
int runChild(const std::function<int()>& body, const std::string& folder, std::chrono::milliseconds limit,
             std::chrono::milliseconds* took = nullptr);

// A moment in a child, for its parent to time from: the child notes the steady clock's reading
// (the same clock in every process of the machine) in `file` of its working folder, the first
// call only; the parent reads it back from the child's folder. Lets a test judge, say, a close
// from the moment it was asked, not from the fork (the start takes seconds of its own on a loaded
// machine or under a sanitizer).
void noteMoment(const char* file);
// The time from the moment noted in `path` to `end`; nullopt when nothing was noted.
std::optional<std::chrono::milliseconds> sinceNotedMoment(const std::string& path,
                                                          std::chrono::steady_clock::time_point end);
// The close most shutdown tests judge: in the child, notes the moment, then closes `window`; in
// the parent, once the child has ended, the time from that first close request until now
// (nullopt when the window was never asked to close).
void closeNotingTheMoment(QWidget& window);
std::optional<std::chrono::milliseconds> sinceCloseAsked(const World& world);

// argv for appMain in a child: the program name and the offscreen platform.
struct ChildArgs
{
    ChildArgs();
    int argc = 3;
    char* argv[4];

private:
    std::string m_items[3];
};

// Runs `answer` on the first modal dialog of type D that shows up within a few seconds (polled
// from the event loop that the dialog's exec runs).
template <class D>
void answerModal(const std::function<void(D&)>& answer)
{
    auto* timer = new QTimer;
    auto* tries = new int(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, answer] {
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            delete tries;
            answer(*dialog);
        } else if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
            delete tries;
        }
    });
    timer->start(10);
}

// Answers the next credentials re-entry of `window` with its own pair, ticking "do not ask again",
// so that the batches started afterwards run without a dialog (until the pair changes).
void confirmCredentialsFromNowOn(const MainWindow& window);

} // namespace zyn::apptest
