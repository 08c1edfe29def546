#include "PageTestSupport.h"

#include "common/MainThread.h"
#include "common/ThreadDispatcher.h"
#include "common/Translator.h"
#include "pages/PageThreads.h"
#include "platform/CMarkupSTL.h"
#include "registry/DeviceManager.h"
#include "widgets/MsgBox.h"

#include "../support/Eventually.h"
#include "../support/ScratchDir.h"
#include "../support/SourceDir.h"
#include "../support/WindowLeftovers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace zyn::test {

namespace {

// Every case of the program fails when it leaves a hidden modal window or an input grab behind.
const bool kWindowLeftoversChecked = zyn::test::checkWindowLeftovers();

// After the last case: the device operations a case left under way end before the process does.
class DeviceWorkDrained final : public ::testing::Environment
{
public:
    void TearDown() override
    {
        if (QApplication::instance() && !drainDeviceWork())
            ADD_FAILURE() << "a device operation was still under way at the end of the program";
    }
};

[[maybe_unused]] ::testing::Environment* const g_deviceWorkDrained =
    ::testing::AddGlobalTestEnvironment(new DeviceWorkDrained);

} // namespace

QApplication& pagesApp()
{
    static QApplication* instance = [] {
        static ScratchDir home("zyn_pages"); // HOME and the XDG folders
        home.makeFolder("runtime");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QStandardPaths::setTestModeEnabled(true);
        static int argc = 1;
        static char name[] = "pages_test";
        static char* argv[] = {name, nullptr};
        auto* app = new QApplication(argc, argv);
        // As the main window does at start: the GUI thread under key 0, the loading thread 17.
        zyn::registerClosureMetaType();
        zyn::MainThread::instance();
        ThreadDispatcher::instance().registerThread(kGuiThreadKey, &zyn::MainThread::postClosure, -1);
        ThreadDispatcher::instance().createThread(kPageLoadThreadKey);
        zyn::test::followWindowLeftovers();
        return app;
    }();
    return *instance;
}

bool pumpUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    return eventually(predicate, timeout, [] {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
}

bool drainPageLoads(std::chrono::milliseconds timeout)
{
    // Jobs run in posting order, and a job's steps are queued for the GUI thread before the job
    // ends; so once a marker job has run, a marker step queued after it runs after those steps.
    auto loadsDone = std::make_shared<std::atomic<bool>>(false);
    auto stepsDone = std::make_shared<std::atomic<bool>>(false);
    ThreadDispatcher::instance().post(kPageLoadThreadKey, [loadsDone, stepsDone] {
        ThreadDispatcher::instance().post(kGuiThreadKey, [stepsDone] { stepsDone->store(true); });
        loadsDone->store(true);
    });
    return pumpUntil([&] { return loadsDone->load() && stepsDone->load(); }, timeout);
}

bool drainDeviceWork(std::chrono::milliseconds timeout)
{
    // The worker runs its work in posting order, and a reply's steps are queued for the GUI
    // thread before its work ends; a request for a device the registry does not hold sends nothing
    // and answers at once, so its answer comes after every earlier request's steps.
    auto done = std::make_shared<std::atomic<bool>>(false);
    DeviceManager::instance().GetDeviceInfo(
        "00:00:00:00:00:00", "", "", [done](const std::string&, int, const std::shared_ptr<CMarkupSTL>&) {
            ThreadDispatcher::instance().post(kGuiThreadKey, [done] { done->store(true); });
        });
    return pumpUntil([&] { return done->load(); }, timeout);
}

void loadShippedLanguage()
{
    Translator::instance().load(Translator::kDefaultLanguageId,
                                QString::fromUtf8(zyn::test::sourceDir()) + QStringLiteral("/resources"));
}

bool FakePageHost::getUserPwd(QString& userOut, QString& passwordOut)
{
    ++credentialCalls;
    userOut = user;
    passwordOut = password;
    return true;
}

bool FakePageHost::getConfirmedUserPwd(std::string& userOut, std::string& passwordOut, bool ask)
{
    ++credentialCalls;
    if (!confirms)
        return false;
    userOut = user.toStdString();
    passwordOut = password.toStdString();
    return true;
}

int FakePageHost::collectCheckedMacs(std::vector<std::string>& macs, bool clearStatus)
{
    int count = 0;
    for (Row& row : rows) {
        if (clearStatus)
            row.status.clear();
        if (row.checked) {
            macs.push_back(row.mac);
            ++count;
        }
    }
    return count;
}

void FakePageHost::setDeviceStatusSuccess(const std::string& mac, const QString& text)
{
    setStatus(mac, QStringLiteral("success: ") + text);
}

void FakePageHost::setDeviceStatusFail(const std::string& mac, const QString& text)
{
    setStatus(mac, QStringLiteral("fail: ") + text);
}

bool FakePageHost::exportDeviceList(const QString& path)
{
    exportedPaths.push_back(path);
    return exportResult;
}

void FakePageHost::setStatus(const std::string& mac, const QString& status)
{
    for (Row& row : rows) {
        if (row.mac == mac)
            row.status = status;
    }
}

void typeText(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        // Qt's key codes of printable ASCII are the upper-case characters' codes.
        const int key = ch.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

BoxRecorder::BoxRecorder()
{
    MsgBox::setHook([this](MsgBox::Kind, const QString&, const QString& text, int, QWidget*) {
        texts.push_back(text);
        return int(MsgBox::Ok);
    });
}

BoxRecorder::~BoxRecorder()
{
    MsgBox::setHook({});
}

} // namespace zyn::test
