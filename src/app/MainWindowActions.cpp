// Reactions to one device and to the window's small controls: the current row, clicks on rows,
// the side panel switch, the single-device restore, the help menu, and the queued route of
// closures to the GUI thread.
#include "app/AppText.h"
#include "app/MainWindow.h"
#include "liveview/PlayController.h"

#include "common/IniFile.h"
#include "common/Log.h"
#include "common/Thread.h"
#include "common/ThreadDispatcher.h"
#include "pages/CDeviceActivateDlg.h"
#include "registry/DeviceManager.h"
#include "widgets/CAboutDlg.h"
#include "widgets/MsgBox.h"
#include "widgets/SideToolbar.h"

#include <QAction>
#include <QDesktopServices>
#include <QFrame>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kCheckColumn = MainWindow::ColCheck;
constexpr int kModelColumn = MainWindow::ColModel;
constexpr int kActionMacColumn = MainWindow::ColMac;
constexpr int kExplainColumn = MainWindow::ColStatusText;

bool isTicked(const QTreeWidgetItem* item)
{
    return item->checkState(kCheckColumn) == Qt::Checked;
}

// The key of the overlay text that refuses a preview of the device, or null when it may be
// previewed. The version test is a byte-wise comparison with "5.1." ("5.10" counts as at or
// above); a device below it is handed to the controller, which makes its own activation check.
const char* previewRefusal(const zyn::DeviceInfo& device, const QString& user, const QString& password)
{
    if (QString::fromStdString(device.productSeries).compare(QStringLiteral("Zyn_IPC"), Qt::CaseInsensitive)
        != 0)
        return "IDCS_UNSUPPORTED_DEVICETYPE";
    if (device.softwareVer.compare("5.1.") >= 0 && device.activated == 0)
        return "IDCS_DEVICE_NOT_ACTIVATED";
    if (user.isEmpty() || password.isEmpty())
        return "IDCS_USER_PWD_EMPTY";
    return nullptr;
}

// Device types the single-device restore serves: exact, case included.
bool restoresFactorySettings(const std::string& type)
{
    return type == "Zyn_IPC" || type == "Zyn_NETKEYBOARD";
}

} // namespace

void MainWindow::slot_helpMenuTriggered(QAction* action)
{
    if (!action)
        return;
    if (action->text() == zyn::translated("IDCS_ABOUT_TOOL")) {
        CAboutDlg about(this);
        about.exec();
    } else if (action->text() == zyn::translated("IDCS_CLOSED")) {
        close();
    }
}

void MainWindow::on_switchSideToolbar_toggled(bool checked)
{
    userConfig().setBool("SideToolbarVisible", checked, "CONFIG");
    m_ui.line2->setVisible(checked);
    m_ui.boxSideToolbar->setVisible(checked);
    showPreviewMessage(QString(), true);
    m_playController->stopAsync();
    dropQueuedPreview();
    // A refusal's text is gone too; a click on the row shows no refusal again (restartStoppedPreview).
    m_previewInPlace = false;
}

void MainWindow::postClosure(const Closure& closure)
{
    auto posted = std::make_unique<Closure>(closure);
    Closure* const handle = posted.get();
    {
        std::lock_guard<std::mutex> lock(m_postedMutex);
        m_posted.push_back(std::move(posted));
    }
    emit sig_executeClosure(handle);
}

// Takes a closure back from the hand-off list under its lock; one that did not come through
// postClosure (a direct emit) is owned by the caller of the slot as it always was.
std::unique_ptr<Closure> MainWindow::takePosted(Closure* closure)
{
    std::lock_guard<std::mutex> lock(m_postedMutex);
    const auto found =
        std::find_if(m_posted.begin(), m_posted.end(),
                     [closure](const std::unique_ptr<Closure>& posted) { return posted.get() == closure; });
    if (found == m_posted.end())
        return std::unique_ptr<Closure>(closure);
    std::unique_ptr<Closure> owned = std::move(*found);
    m_posted.erase(found);
    return owned;
}

// An exception leaving a slot would end the process, so the closure runs guarded: what it throws
// is logged (level 3) and goes no further, and the closure is deleted either way.
void MainWindow::slot_executeClosure(Closure* closure)
{
    if (!closure)
        return;
    const std::unique_ptr<Closure> owned = takePosted(closure);
    zyn::runClosureGuarded(*owned, "slot_executeClosure");
}

void MainWindow::on_treeDevice_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    onCurrentRowChanged(current, previous);
}

void MainWindow::on_treeDevice_2_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    onCurrentRowChanged(current, previous);
}

void MainWindow::on_treeDevice_itemClicked(QTreeWidgetItem* item, int column)
{
    onRowClicked(item, column);
}

void MainWindow::on_treeDevice_2_itemClicked(QTreeWidgetItem* item, int column)
{
    onRowClicked(item, column);
}

void MainWindow::on_treeDevice_itemTicked(QTreeWidgetItem* item, int column)
{
    onRowClicked(item, column);
}

void MainWindow::on_treeDevice_2_itemTicked(QTreeWidgetItem* item, int column)
{
    onRowClicked(item, column);
}

void MainWindow::on_treeDevice_itemDoubleClicked(QTreeWidgetItem* item, int)
{
    onRowDoubleClicked(item);
}

void MainWindow::on_treeDevice_2_itemDoubleClicked(QTreeWidgetItem* item, int)
{
    onRowDoubleClicked(item);
}

// Ticks every row whose model is the one all ticked rows share. Nothing is ticked when there is
// no such model (nothing ticked, or ticked rows of several models): rows without a model text are
// not "the same model" as nothing.
void MainWindow::on_btnSameModel_clicked()
{
    auto* tree = rowsTree();
    if (!tree)
        return;
    const QString reference = checkedRowsModel();
    int count = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (!isTicked(item) && !reference.isEmpty() && item->text(kModelColumn) == reference)
            item->setCheckState(kCheckColumn, Qt::Checked);
        if (isTicked(item))
            ++count;
    }
    m_checkedCount = count;
    updateCountLabels(m_checkedCount, m_rowTotal);
}

// The boxes have no parent window. The command is sent once; nothing waits for the device. As the
// restore tab's batch, it is refused while a batch runs (the device may be one being upgraded).
void MainWindow::slot_restoreFactorySettings()
{
    if (refusedWhileBusy())
        return;
    SideToolbar* panel = m_ui.sideToolbar;
    const QString mac = panel->factoryRecoveryMac().toUpper();
    if (mac.isEmpty()) {
        showErrorBox(zyn::translated("IDCS_MAC_EMPTY"), nullptr);
        return;
    }
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    const zyn::DeviceInfoPtr device = registry.getDevice(mac.toStdString());
    if (!device) {
        showErrorBox(zyn::translated("IDCS_DEVICE_NOT_EXIST"), nullptr);
        return;
    }
    if (!restoresFactorySettings(device->productSeries)) {
        showErrorBox(zyn::translated("IDCS_ONLY_SUPPORT_IPC"), nullptr);
        return;
    }
    if (!registry.restoreFactorySettings(mac.toStdString())) {
        showErrorBox(zyn::translated("IDCS_RESTORE_ERROR"), nullptr);
        return;
    }
    panel->setFactoryRecoveryMac(QString());
    showSuccessBox(zyn::translated("IDCS_RESTORE_SUCCESS"), nullptr);
}

// A new current row: the running preview stops, the side panel shows the MAC, the device check
// runs, and a new preview starts when the checks allow it. Runs for either tree. A row the toolkit
// makes current because the window took the current one away (a device leaving) is no choice of
// the user's: the preview stops as with no current row, and nothing else changes.
void MainWindow::onCurrentRowChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (!current) {
        choosePreview(QString());
        leaveRunningPreview();
        showPreviewMessage(QString(), true);
        return;
    }
    if (current == previous)
        return;
    leaveRunningPreview();
    showPreviewMessage(QString(), true);
    if (m_rowsMovedByWindow > 0) {
        choosePreview(QString()); // the device left holds the tree no longer
        m_previewInPlace = false;
        return;
    }
    showRowDevice(current);
}

void MainWindow::showRowDevice(QTreeWidgetItem* row)
{
    const QString mac = row->text(kActionMacColumn);
    choosePreview(mac);
    m_previewInPlace = false;
    m_ui.sideToolbar->setCurrentMac(mac);
    const std::string macText = mac.toStdString();
    if (!zyn::DeviceManager::instance().getDevice(macText)) {
        ZYN_LOGW("not found device, mac: %s", macText.c_str());
        return;
    }
    QString user;
    QString password;
    getUserPwd(user, password);
    startDeviceCheck(macText, user, password);
    startRowPreview(row);
}

void MainWindow::startRowPreview(QTreeWidgetItem* row)
{
    if (m_busy || !m_ui.switchSideToolbar->isChecked()) {
        // Nothing starts: a click on the row starts it later (restartStoppedPreview).
        dropQueuedPreview();
        m_previewInPlace = false;
        return;
    }
    m_previewQueued = false;
    const QString mac = row->text(kActionMacColumn);
    const std::string macText = mac.toStdString();
    const zyn::DeviceInfoPtr device = zyn::DeviceManager::instance().getDevice(macText);
    if (!device) { // gone while it waited its turn
        setPreviewWaiting(false);
        clearPreviewStatus(mac);
        return;
    }
    QString user;
    QString password;
    getUserPwd(user, password);
    clearAllDeviceStatus();
    if (const char* refusal = previewRefusal(*device, user, password)) {
        setPreviewWaiting(false);
        showPreviewMessage(zyn::translated(refusal), false);
        m_previewInPlace = true; // a click has nothing to start
        return;
    }
    row->setText(kExplainColumn, zyn::translated("IDCS_STARTTING"));
    m_previewInPlace = true;
    if (m_startUnderWay) {
        // Started once the start under way reports (startQueuedPreview), the device's record and
        // the credentials read anew then; a click has nothing to start meanwhile. The view waits.
        m_previewQueued = true;
        setPreviewWaiting(true);
        return;
    }
    m_playController->setUser(user.toStdString());
    m_playController->setPassword(password.toStdString());
    if (const uint64_t start = m_playController->startAsync(macText)) {
        m_startUnderWay = start;
        m_startCut = false;
        m_latestStart = start;
        m_latestStartMac = mac;
        m_startLimit->start();
    }
}

// The answer comes on the registry's worker, which may end the check after the window is gone
// (the shutdown's join of it is bounded): it reaches the window only through the guard, on the
// GUI thread, and not once the window is closing.
void MainWindow::startDeviceCheck(const std::string& mac, const QString& user, const QString& password)
{
    zyn::DeviceManager::instance().checkDevice(
        mac, user.toStdString(), password.toStdString(),
        [self = QPointer<MainWindow>(this), closing = m_closing](bool passed) {
            ThreadDispatcher::instance().postToMain([self, closing, passed] {
                if (self && !closing->load())
                    self->setActivationOnvifBoxVisible(passed);
            });
        });
}

void MainWindow::setActivationOnvifBoxVisible(bool visible)
{
    if (m_activatePage)
        m_activatePage->setOnvifBoxVisible(visible);
}

// A click on the check box ticks or unticks the row: it reloads the page, and the counts and the
// same-model button follow the ticked rows. It asks nothing of the device and leaves the preview
// and every row's status as they are.
void MainWindow::onRowClicked(QTreeWidgetItem* item, int column)
{
    if (column != kCheckColumn) {
        restartStoppedPreview(item);
        return;
    }
    loadCurrentPage(m_ui.toolbar->currentIndex());
    auto* tree = rowsTree();
    if (!tree)
        return;
    int count = 0;
    bool sameModel = false;
    QString model;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        if (!isTicked(item))
            continue;
        if (count++ == 0) {
            model = item->text(kModelColumn);
            sameModel = true;
        } else if (item->text(kModelColumn) != model) {
            sameModel = false;
        }
    }
    m_ui.btnSameModel->setEnabled(sameModel);
    m_checkedCount = count;
    updateCountLabels(m_checkedCount, m_rowTotal);
}

// The row that plays, starts or waits for its turn stays as it is, and so does one whose device
// may not be previewed (its refusal was shown when it became current).
void MainWindow::restartStoppedPreview(QTreeWidgetItem* item)
{
    auto* tree = qobject_cast<QTreeWidget*>(currentTree());
    if (!item || !tree || item != tree->currentItem() || previewInPlaceFor(item->text(kActionMacColumn)))
        return;
    const zyn::DeviceInfoPtr device =
        zyn::DeviceManager::instance().getDevice(item->text(kActionMacColumn).toStdString());
    QString user;
    QString password;
    getUserPwd(user, password);
    if (device && previewRefusal(*device, user, password))
        return;
    showRowDevice(item);
}

// The device's web page in the browser; the address carries no credentials. Where no browser can
// be started, a box says so and gives the address.
void MainWindow::onRowDoubleClicked(QTreeWidgetItem* item)
{
    if (!item || m_busy)
        return;
    const std::string url =
        zyn::DeviceManager::instance().getWebUrl(item->text(kActionMacColumn).toStdString());
    if (url.empty())
        return;
    const QString address = QString::fromStdString(url);
    // The address on a line of its own, where it fits whole: the box would otherwise break the
    // line inside it, after "http://".
    if (!QDesktopServices::openUrl(QUrl(address)))
        showErrorBox(zyn::translated("IDCS_BROWSER_START_FAIL").arg(QLatin1Char('\n') + address), this);
}
