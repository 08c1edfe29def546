#pragma once

// What the page tests share: the application object with the dispatcher keys the main window sets
// up, waits on the GUI event loop, and one fake page host.

#include "pages/PageHost.h"

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QApplication;

namespace zyn::test {

// The one QApplication of the test process, on the offscreen platform, with HOME and the XDG
// folders pointed at a scratch folder. The first call also does what the main window does at
// start: key 0 is the GUI thread (zyn::MainThread), key 17 the page-loading thread.
QApplication& pagesApp();

// Runs the GUI event loop until the predicate holds or the time-out passes; its last answer.
bool pumpUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits until the page-loading thread has run every job queued so far and the GUI thread every
// step those jobs queued. False when that takes longer than the time-out, which is wide: a load
// of many rows from devsim took over 10 s at a load average near 30 on 8 cores.
bool drainPageLoads(std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Waits until the registry's worker has run every device operation queued so far and the GUI
// thread every step their replies queued. False when that takes longer than the time-out. The
// program waits so once after its last case, so that no request is still under way while the
// process exits (the exit destroys what a running request uses).
bool drainDeviceWork(std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The shipped English language file, loaded into Translator::instance().
void loadShippedLanguage();

// A window that hosts pages: credentials and rows set by the test, every call recorded.
class FakePageHost final : public QWidget, public PageHost
{
public:
    struct Row
    {
        std::string mac;
        bool checked = false;
        QString status; // "success: <text>" or "fail: <text>", empty when cleared
    };

    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("480917");
    bool confirms = true; // what getConfirmedUserPwd answers
    bool exportResult = true;
    std::vector<Row> rows;
    int credentialCalls = 0;
    std::vector<QString> exportedPaths;
    bool busy = false; // what isBusy answers

    bool getUserPwd(QString& userOut, QString& passwordOut) override;
    bool getConfirmedUserPwd(std::string& userOut, std::string& passwordOut, bool ask) override;
    int collectCheckedMacs(std::vector<std::string>& macs, bool clearStatus) override;
    void setDeviceStatusSuccess(const std::string& mac, const QString& text) override;
    void setDeviceStatusFail(const std::string& mac, const QString& text) override;
    bool exportDeviceList(const QString& path) override;
    bool isBusy() const override { return busy; }
    bool refusedWhileBusy() override { return busy; }
    std::shared_ptr<const void> takeRequestTicket() override { return {}; }

private:
    void setStatus(const std::string& mac, const QString& status);
};

// The page's child widget of that type and object name; a failed check when there is none.
template <class W>
W* pageChild(QWidget* page, const char* name)
{
    W* found = page->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Types ASCII text into the widget as key presses and releases, one character at a time.
void typeText(QWidget* widget, const QString& text);

// Records every message box (MsgBox::setHook) and answers OK; the hook is removed on destruction.
class BoxRecorder final
{
public:
    BoxRecorder();
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<QString> texts;
};

} // namespace zyn::test
