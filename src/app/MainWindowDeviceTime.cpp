// The device-time column (column 13): every 5000 ms, while the column is shown, one job per
// device of the active table reads the camera's clock on the window's own device-time thread.
#include "app/DeviceReplyTexts.h"
#include "app/MainWindow.h"

#include "common/MessageThread.h"
#include "common/QtText.h"
#include "common/ThreadDispatcher.h"
#include "platform/CMarkupSTL.h"
#include "registry/DeviceApi.h"
#include "registry/DeviceManager.h"
#include "widgets/VistaTreeWidget.h"

#include <QPointer>
#include <QTreeWidget>

namespace {

constexpr int kDeviceTimeColumn = MainWindow::ColDeviceTime;
constexpr int kDeviceTimeoutMs = 5000;

} // namespace

// The automatic tree's section follows columnVisible (the manual tree always hides the column).
bool MainWindow::deviceTimeColumnShown() const
{
    return !m_ui.treeDevice->isColumnHidden(kDeviceTimeColumn);
}

// A new pass starts only once every job of the previous one has begun, so a slow camera never
// lets the queue grow. The jobs are posted from inside the registry's locked walk.
void MainWindow::slot_handleDevTimeTimer()
{
    if (m_devTimeJobs->load() > 0 || !deviceTimeColumnShown())
        return;
    const std::shared_ptr<zyn::MessageThread> thread = m_devTimeThread;
    const std::shared_ptr<std::atomic<int32_t>> jobs = m_devTimeJobs;
    zyn::DeviceManager::instance().forEachDevice([this, &thread, &jobs](const zyn::DeviceInfoPtr& device) {
        jobs->fetch_add(1); // counted before the post: the job may begin at once
        if (!thread->post([this, device] { readDeviceTime(device); }))
            jobs->fetch_sub(1);
        return true;
    });
}

// On the device-time thread. Fails silently: no record, not a camera, no credentials, no answer
// or an answer without the time change nothing.
void MainWindow::readDeviceTime(const zyn::DeviceInfoPtr& device)
{
    m_devTimeJobs->fetch_sub(1);
    if (isClosing() || !device || !zyn::DeviceReplyTexts::isCamera(*device))
        return;
    std::string user;
    std::string password;
    if (!getUserPwd(user, password, false) || user.empty() || password.empty())
        return;
    // The request may outlast the window's bounded join at shutdown: from here on the window is
    // reached only through the guard, on the GUI thread.
    QPointer<MainWindow> window(this);
    std::string text;
    const std::shared_ptr<DeviceApi> api =
        zyn::DeviceManager::getDeviceApi(device, user, password, kDeviceTimeoutMs);
    CMarkupSTL reply;
    if (api && api->GetDateAndTime(reply) == 200)
        text = zyn::DeviceReplyTexts::currentTime(reply);
    if (text.empty())
        return;
    ThreadDispatcher::instance().invokeOnMain([window, mac = device->mac, text] {
        if (window && !window->isClosing())
            window->applyDeviceTime(mac, toQString(text));
    });
}

void MainWindow::applyDeviceTime(const std::string& mac, const QString& text)
{
    if (QTreeWidgetItem* row = findDeviceItem(toQString(mac)))
        row->setText(kDeviceTimeColumn, text);
}
