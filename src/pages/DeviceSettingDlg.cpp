/*
 * Sends one configuration file to many devices, saves each device's configuration to a folder, and
 * has the host write the device list. For an import or export, the click handler gathers the MACs,
 * the path and the confirmed credentials on the GUI thread, admitted turns the MACs into records,
 * and startJob hands a Job holding all this to the worker. Job::run takes the devices one by one
 * and posts each outcome back to showRow through a guarded pointer, then a last step that enables
 * the buttons again. Page and worker share the m_closing flag, which stops a run between two
 * devices.
 */
#include "pages/DeviceSettingDlg.h"

#include "common/App.h"
#include "common/Base64.h"
#include "common/FileUtil.h"
#include "common/IniFile.h"
#include "common/Log.h"
#include "common/MacAddress.h"
#include "common/MessageThread.h"
#include "common/ThreadDispatcher.h"
#include "pages/FileChooser.h"
#include "pages/PageHost.h"
#include "pages/PageText.h"
#include "pages/PageThreads.h"
#include "registry/DeviceApi.h"
#include "registry/DeviceManager.h"
#include "widgets/MsgBox.h"
#include "widgets/WidgetHelpers.h"
#include "widgets/ZynLineEdit.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

// Both folder keys are read and written in this section of the user's settings.
constexpr const char* kSection = "CONFIG";
constexpr const char* kConfigDirKey = "ConfigFileDirectory";
constexpr const char* kDevListDirKey = "DevListDirectory";
constexpr const char* kImportFail = "IDS_CONFIG_FILE_IMPORT_FAIL";
constexpr const char* kImportSuccess = "IDS_CONFIG_FILE_IMPORT_SUCCESS";
constexpr const char* kExportFail = "IDS_CONFIG_FILE_EXPORT_FAIL";
constexpr const char* kExportSuccess = "IDS_CONFIG_FILE_EXPORT_SUCCESS";
constexpr const char* kExportNotAFile = "IDS_CONFIG_FILE_EXPORT_NOT_A_FILE";
// Given to getDeviceApi anew for each device, so it belongs to one device's api object and not to
// the whole run.
constexpr int kRequestTimeoutMs = 5000;

// What one device's request came to: the row's icon and text key.
struct Outcome
{
    bool success = false;
    // Points at one of the constant texts above, so a copy stays valid after the job is gone.
    const char* key = nullptr;
};

using zyn::named;

QPushButton* actionButton(const char* key, const char* objectName, QWidget* parent)
{
    // The object name has to be the middle part of an on_..._clicked slot, since
    // connectSlotsByName goes by it.
    auto* button = named(new QPushButton(zyn::pageText(key), parent), objectName);
    button->setMinimumWidth(120);
    return button;
}

ZynLineEdit* folderEdit(const char* objectName, QWidget* parent)
{
    auto* edit = named(new ZynLineEdit(parent), objectName);
    edit->setMinimumWidth(200);
    edit->setMaximumWidth(500);
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return edit;
}

// The stored folder, or the default shown (not stored): "<Documents>/<application name>/<name>".
QString storedFolder(const char* key, const char* defaultName)
{
    // An empty stored text counts as not stored, so the default below is shown again.
    const std::string stored = userConfig().getString(key, "", kSection);
    if (!stored.empty())
        return QString::fromStdString(stored);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString app = QString::fromStdString(zyn::App::instance().name());
    // With an application named App and the default name ConfigFiles this gives App/ConfigFiles
    // under the documents folder, written with the platform's separators.
    return QDir::toNativeSeparators(
        QDir::cleanPath(documents + '/' + app + '/' + QLatin1String(defaultName)));
}

bool isOnvif(const zyn::DeviceInfoPtr& device)
{
    // Only the whole text counts, in either case: "onvif" matches, "ONVIF-2" does not.
    return QString::fromStdString(device->productSeries).compare(QLatin1String("ONVIF"), Qt::CaseInsensitive)
           == 0;
}

// Replaces the file only once every byte is written: a failed write keeps the earlier file.
bool writeWhole(const QString& path, const std::string& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto size = static_cast<qint64>(bytes.size());
    // commit runs only after a full write; without it QSaveFile discards its temporary file when
    // it goes out of scope.
    return file.write(bytes.data(), size) == size && file.commit();
}

} // namespace

// One import or export run: the admitted records in row order and copies of all it needs, so that
// the worker never touches the page or its host.
struct DeviceSettingDlg::Job
{
    // Chooses the branch in run and, when the worker cannot take the job, the failure text in
    // startJob.
    bool import = false;
    std::vector<zyn::DeviceInfoPtr> devices;
    std::string user;
    std::string password;
    QString path; // import: the file; export: the folder
    // Copied on the worker but looked into only on the GUI thread, where the page is destroyed.
    QPointer<DeviceSettingDlg> page;
    // Shared with the page rather than reached through it, so the worker can still read the flag
    // after the page is gone.
    std::shared_ptr<std::atomic<bool>> closing;
    std::shared_ptr<const void> ticket; // the host's, held while the job is under way

    void run() const;
    Outcome importInto(const zyn::DeviceInfoPtr& device, bool readable, const std::string& content) const;
    Outcome exportFrom(const zyn::DeviceInfoPtr& device) const;
    void post(const std::function<void(DeviceSettingDlg&)>& step) const;
};

void DeviceSettingDlg::Job::run() const
{
    // Read once, whole or not at all: an unreadable file reaches no device.
    std::string content;
    // The && keeps an export, whose path is a folder, from being read as a file.
    const bool readable = import && zyn::readFile(path.toStdWString(), content);
    for (const zyn::DeviceInfoPtr& device : devices) {
        // Tested between devices only: a request already under way runs to its end first.
        if (closing->load())
            break;
        const Outcome outcome = import ? importInto(device, readable, content) : exportFrom(device);
        // Copied into the step, which runs later on the GUI thread and must not lean on this
        // loop's variables.
        const std::string mac = device->mac;
        post([mac, outcome](DeviceSettingDlg& page) { page.showRow(mac, outcome.success, outcome.key); });
    }
    // Reached after an early break too, so the buttons come back if the page still exists.
    post([](DeviceSettingDlg& page) { page.setActionsEnabled(true); });
}

Outcome DeviceSettingDlg::Job::importInto(const zyn::DeviceInfoPtr& device, bool readable,
                                          const std::string& content) const
{
    // Holds for both branches below, although importConfig is given the path and not the bytes
    // read.
    if (!readable)
        return {false, kImportFail};
    const auto api = zyn::DeviceManager::getDeviceApi(device, user, password, kRequestTimeoutMs);
    if (!api)
        return {false, kImportFail};
    // Starts as a failure: only 200 counts as success below.
    int status = -1;
    // A new-version device takes the file's bytes together with the password, the other kind takes
    // the path. Both replies are dropped; the status alone decides.
    if (zyn::isNewVersionDevice(device)) {
        CMarkupSTL reply;
        status = api->importSetting(content, password, reply);
    } else {
        std::string reply;
        status = api->importConfig(path.toStdWString(), reply);
    }
    return status == 200 ? Outcome{true, kImportSuccess} : Outcome{false, kImportFail};
}

Outcome DeviceSettingDlg::Job::exportFrom(const zyn::DeviceInfoPtr& device) const
{
    // The file is named from the MAC: a text that is no MAC could name a path elsewhere.
    const QString name = exportFileName(device->mac);
    if (name.isEmpty()) {
        ZYN_LOGE("no export for a record whose MAC does not read, mac: %s", device->mac.c_str());
        return {false, kExportFail};
    }
    const auto api = zyn::DeviceManager::getDeviceApi(device, user, password, kRequestTimeoutMs);
    if (!api)
        return {false, kExportFail};
    std::string reply;
    if (api->exportSetting(reply) != 200)
        return {false, kExportFail};
    std::string bytes;
    // The reply of an older device is the file itself and is saved as received. That of a
    // new-version device is Base64, so "YWJj" is saved as the three bytes abc.
    if (!zyn::isNewVersionDevice(device)) {
        bytes = std::move(reply);
    } else if (!zyn::base64DecodeWhole(reply, bytes) || bytes.empty()) {
        // An error page sent with status 200 is no backup: nothing is written, the row says so.
        ZYN_LOGW("export of %s: the reply (%zu bytes) is no Base64 file", device->mac.c_str(), reply.size());
        return {false, kExportNotAFile};
    }
    // The name depends only on the MAC, so a second export into the same folder replaces the
    // first.
    if (!writeWhole(QDir(path).filePath(name), bytes))
        return {false, kExportFail};
    return {true, kExportSuccess};
}

// Runs step on the GUI thread. The guard is tested there and not here, since the page may go while
// the step still waits in the queue.
void DeviceSettingDlg::Job::post(const std::function<void(DeviceSettingDlg&)>& step) const
{
    ThreadDispatcher::instance().post(zyn::kGuiThreadKey, [guard = page, step] {
        if (DeviceSettingDlg* live = guard.data())
            step(*live);
    });
}

// The order matters: the form must exist before the folders are filled in, and the object names
// must be set before the slots are joined by name. The host is kept as a reference found through
// parent, so it has to outlive the page's use of it.
DeviceSettingDlg::DeviceSettingDlg(QWidget* parent)
    : QWidget(parent)
    , m_host(zyn::pageHostOf(parent))
    , m_worker(std::make_shared<zyn::MessageThread>())
{
    setObjectName(QStringLiteral("DeviceSettingDlg"));
    buildForm();
    resize(998, 300);
    m_editOutDir->setText(storedFolder(kConfigDirKey, "ConfigFiles"));
    m_editDevListOutDir->setText(storedFolder(kDevListDirKey, "DeviceListFile"));
    QMetaObject::connectSlotsByName(this);
}

// Stops the worker before the members go. A job still running after the limit touches only its own
// copies and the guarded pointer.
DeviceSettingDlg::~DeviceSettingDlg()
{
    stopWorker();
}

// Lays out three rows of label, field, chooser button and action button. Qt's tab chain follows
// the order of creation, so the widgets are made row by row; one created elsewhere changes where
// Tab goes and which widget follows a disabled button.
void DeviceSettingDlg::buildForm()
{
    auto* outer = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* grid = named(new QGridLayout, "gridLayout");
    grid->setContentsMargins(20, 0, 0, 0);
    m_labelProfile = named(new QLabel(zyn::pageText("IDS_LABEL_IMPORT_PROFILE"), this), "labelProfile");
    m_editProfile = folderEdit("editProfile", this);
    m_btnSelectProfile = actionButton("IDS_SELECT_FILE", "btnSelectProfile", this);
    m_btnImport = actionButton("IDS_BTN_IMPORT_CONFIG", "btnImport", this);
    m_labelOutDir = named(new QLabel(zyn::pageText("IDS_EXPORT_CONFIG_OUT_DIR"), this), "labelOutDir");
    m_editOutDir = folderEdit("editOutDir", this);
    m_btnSelectOutDir = actionButton("IDS_SELECT_DIR", "btnSelectOutDir", this);
    m_btnExport = actionButton("IDS_BTN_EXPORT_CONFIG", "btnExport", this);
    m_labelDevListOutDir =
        named(new QLabel(zyn::pageText("IDS_EXPORT_DEV_LIST_OUT_DIR"), this), "labelDevListOutDir");
    m_editDevListOutDir = folderEdit("editDevListOutDir", this);
    m_btnDevListSelectOutDir = actionButton("IDS_SELECT_DIR", "btnDevListSelectOutDir", this);
    m_btnDevListExport = actionButton("IDCS_DEVICE_EXPORT", "btnDevListExport", this);
    QWidget* const cells[3][4] = {
        {m_labelProfile, m_editProfile, m_btnSelectProfile, m_btnImport},
        {m_labelOutDir, m_editOutDir, m_btnSelectOutDir, m_btnExport},
        {m_labelDevListOutDir, m_editDevListOutDir, m_btnDevListSelectOutDir, m_btnDevListExport},
    };
    // The grid columns of the four cells; 1 and 3 are left for the spacers below.
    constexpr int kColumns[4] = {0, 2, 4, 5};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c)
            grid->addWidget(cells[r][c], r, kColumns[c]);
    }
    grid->addItem(new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 1);
    // Starts in row 0, column 3 and covers three rows and one column.
    grid->addItem(new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3, 3, 1);
    // Spare width goes to the field column, though a field itself stops at its maximum of 500.
    grid->setColumnStretch(2, 1);
    row->addLayout(grid, 1);
    row->addStretch();
    outer->addLayout(row);
    outer->addStretch();
}

// QWidget::setEnabled is not virtual, so this method only hides it: a call through a QWidget
// pointer skips the move to the GUI thread.
void DeviceSettingDlg::setEnabled(bool enabled)
{
    // True means the call has been queued and will enter here again on the GUI thread.
    if (zyn::repostToGui(this, &DeviceSettingDlg::setEnabled, enabled))
        return;
    QWidget::setEnabled(enabled);
}

QString DeviceSettingDlg::exportFileName(const std::string& mac)
{
    // For example "00:11:22:33:44:55" gives "001122334455.config.txt". Only ':' is taken out; any
    // other separator that fromText lets through stays in the name.
    if (!zyn::MacAddress::fromText(mac).isValid())
        return {};
    return QString::fromStdString(mac).remove(QLatin1Char(':')) + QStringLiteral(".config.txt");
}

void DeviceSettingDlg::stopWorker()
{
    // Set before the wait, so that a run in progress sees it at its next device and the wait can
    // end sooner.
    m_closing->store(true);
    zyn::stopWithinLimit(m_worker, ThreadDispatcher::kStopLimitMs, "settings page");
}

void DeviceSettingDlg::on_btnSelectProfile_clicked()
{
    zyn::FileChooserRequest request;
    request.kind = zyn::FileChoice::OpenFile;
    request.parent = this;
    // The dialog starts in the folder that exports are written to.
    request.directory = m_editOutDir->text();
    request.filter = zyn::pageText("IDS_SelectProfileFilter");
    const QString chosen = zyn::chooseFile(request);
    // A cancel keeps the earlier choice. Unlike the two folders, the file is not stored in the
    // settings.
    if (!chosen.isEmpty())
        m_editProfile->setText(QDir::toNativeSeparators(chosen));
}

void DeviceSettingDlg::on_btnSelectOutDir_clicked()
{
    zyn::FileChooserRequest request;
    request.kind = zyn::FileChoice::Folder;
    request.parent = this;
    const QString chosen = QDir::toNativeSeparators(zyn::chooseFile(request));
    if (chosen.isEmpty())
        return;
    // Shown and stored together. A folder typed into the field is used by an export too, but it is
    // not stored.
    m_editOutDir->setText(chosen);
    userConfig().setString(kConfigDirKey, chosen.toStdString(), kSection);
}

void DeviceSettingDlg::on_btnDevListSelectOutDir_clicked()
{
    zyn::FileChooserRequest request;
    request.kind = zyn::FileChoice::Folder;
    request.parent = this;
    const QString chosen = QDir::toNativeSeparators(zyn::chooseFile(request));
    if (chosen.isEmpty())
        return;
    m_editDevListOutDir->setText(chosen);
    userConfig().setString(kDevListDirKey, chosen.toStdString(), kSection);
}

// The busy test comes first because collecting the MACs clears the row statuses, among them those
// of a running batch. The credentials are asked for only once a file and at least one row are
// known.
void DeviceSettingDlg::on_btnImport_clicked()
{
    if (m_host.refusedWhileBusy())
        return;
    if (m_editProfile->text().isEmpty()) {
        showErrorBox(zyn::pageText("IDS_SELECT_CONFIG_FILE"));
        return;
    }
    std::vector<std::string> macs;
    if (!collectMacs(macs))
        return;
    auto job = std::make_shared<Job>();
    // Fills the credentials straight into the job. On false the job is just dropped, as nothing
    // has been sent or disabled yet.
    if (!m_host.getConfirmedUserPwd(job->user, job->password, true))
        return;
    job->import = true;
    job->path = m_editProfile->text();
    // Devices that cannot take part get their row text here, before the job starts.
    job->devices = admitted(macs, kImportFail);
    startJob(job);
}

void DeviceSettingDlg::on_btnExport_clicked()
{
    if (m_host.refusedWhileBusy())
        return;
    std::vector<std::string> macs;
    QString folder;
    // The || stops at the first failure, so no folder is created when no row is ticked.
    if (!collectMacs(macs) || !prepareFolder(m_editOutDir, folder))
        return;
    auto job = std::make_shared<Job>();
    if (!m_host.getConfirmedUserPwd(job->user, job->password, true))
        return;
    // job->import keeps its default false, which is what makes this run an export.
    job->path = folder;
    job->devices = admitted(macs, kExportFail);
    startJob(job);
}

// Runs wholly on the GUI thread, without a job or the worker. The MACs and the credentials serve
// only as checks here: the host gets nothing but the path.
void DeviceSettingDlg::on_btnDevListExport_clicked()
{
    std::vector<std::string> macs;
    QString folder;
    if (!collectMacs(macs) || !prepareFolder(m_editDevListOutDir, folder))
        return;
    // Asked as for the other actions, though the list needs no device.
    std::string user;
    std::string password;
    if (!m_host.getConfirmedUserPwd(user, password, true))
        return;
    zyn::FileChooserRequest request;
    request.kind = zyn::FileChoice::SaveFile;
    request.parent = this;
    request.caption = zyn::pageText("IDCS_SELECT_FILE");
    request.directory = folder;
    request.filter = QStringLiteral("CSV(*.csv);;All File(*.*)");
    const QString path = zyn::chooseFile(request);
    // On false the window has shown its own box already.
    if (!path.isEmpty() && m_host.exportDeviceList(path))
        showSuccessBox(zyn::pageText("IDCS_EXPORT_SUC"));
}

bool DeviceSettingDlg::collectMacs(std::vector<std::string>& macs)
{
    if (m_host.collectCheckedMacs(macs, true) > 0)
        return true;
    showErrorBox(zyn::pageText("IDCS_CHOOSE_DEVICE"));
    return false;
}

bool DeviceSettingDlg::prepareFolder(const ZynLineEdit* edit, QString& folder)
{
    // Set before the checks, so the caller's string changes even when the result is false.
    folder = edit->text();
    if (folder.isEmpty()) {
        showErrorBox(zyn::pageText("IDS_SELECT_OUT_DIR"));
        return false;
    }
    // createDirectories is tried only for a folder that does not exist yet.
    if (!QDir(folder).exists() && !zyn::createDirectories(folder.toStdString())) {
        showErrorBox(zyn::pageText("IDS_OUT_DIR_CREATE_FAIL"));
        return false;
    }
    return true;
}

// Tests in a fixed order, because the later tests need a record: unknown MAC, ONVIF, not
// activated. Of three MACs, one unknown and one not activated, it returns one device and marks two
// rows as failed. The order of macs is kept and becomes the order of the requests.
std::vector<zyn::DeviceInfoPtr> DeviceSettingDlg::admitted(const std::vector<std::string>& macs,
                                                           const char* failKey)
{
    std::vector<zyn::DeviceInfoPtr> devices;
    for (const std::string& mac : macs) {
        const zyn::DeviceInfoPtr device = zyn::DeviceManager::instance().getDevice(mac);
        if (!device)
            showRow(mac, false, failKey);
        else if (isOnvif(device))
            showRow(mac, false, "IDCS_UNSUPPORTED_DEVICETYPE");
        else if (device->activated == 0)
            showRow(mac, false, "IDCS_DEVICE_NOT_ACTIVATED");
        else
            devices.push_back(device);
    }
    return devices;
}

void DeviceSettingDlg::startJob(const std::shared_ptr<Job>& job)
{
    // Nothing was admitted, and admitted has already told each row why.
    if (job->devices.empty())
        return;
    // Page, flag and ticket are set and the buttons disabled before the post, because the worker
    // may begin at once.
    job->page = this;
    job->closing = m_closing;
    job->ticket = m_host.takeRequestTicket();
    setActionsEnabled(false);
    // The lambda holds the job, and with it the host's ticket, for as long as the worker keeps the
    // lambda.
    if (m_worker->post([job] { job->run(); }))
        return;
    // No worker: every admitted device fails as a request would.
    for (const zyn::DeviceInfoPtr& device : job->devices)
        showRow(device->mac, false, job->import ? kImportFail : kExportFail);
    setActionsEnabled(true);
}

void DeviceSettingDlg::showRow(const std::string& mac, bool success, const char* key)
{
    // The text is looked up here on the GUI thread; the worker passes only the key.
    if (success)
        m_host.setDeviceStatusSuccess(mac, zyn::pageText(key));
    else
        m_host.setDeviceStatusFail(mac, zyn::pageText(key));
}

void DeviceSettingDlg::setActionsEnabled(bool enabled)
{
    QPushButton* const actions[] = {m_btnImport, m_btnExport, m_btnDevListExport};
    if (!enabled) {
        // A disabled button hands the focus on to the next widget of the chain, here a folder
        // field, which would take the next key typed. So the pressed button hands it to the page
        // itself (which takes no key) while the job runs, and takes it back at the end unless the
        // user has put it somewhere meanwhile. The page, not no widget: a window made active with
        // no focus widget gives the focus to the first widget of its chain (the Help button), and
        // the window manager makes the window active again after the confirmation dialog only once
        // the job has started.
        QWidget* focused = window()->focusWidget();
        m_focusBack = std::find(std::begin(actions), std::end(actions), focused) != std::end(actions)
                          ? static_cast<QPushButton*>(focused)
                          : nullptr;
        if (m_focusBack)
            setFocus(Qt::OtherFocusReason);
    }
    // Comes after the focus has been moved: disabling a focused button first would already have
    // handed the focus on.
    for (QPushButton* action : actions)
        action->setEnabled(enabled);
    if (enabled && m_focusBack && window()->focusWidget() == this)
        m_focusBack->setFocus(Qt::OtherFocusReason);
    // Forgotten even when the focus was not given back, so that the next run starts afresh.
    if (enabled)
        m_focusBack = nullptr;
}
