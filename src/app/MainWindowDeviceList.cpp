// The device-list export of the ticked rows, and the refresh of long camera names from the
// cameras themselves.
#include "app/AppText.h"
#include "app/DeviceListFile.h"
#include "app/DeviceReplyTexts.h"
#include "app/MainWindow.h"

#include "common/Log.h"
#include "common/QtText.h"
#include "common/ThreadDispatcher.h"
#include "platform/CMarkupSTL.h"
#include "registry/DeviceManager.h"
#include "widgets/MsgBox.h"

#include <QPointer>
#include <QTreeWidget>

using zyn::translated;

namespace {

constexpr int kFirstExportColumn = MainWindow::ColName;
constexpr int kLastExportColumn = MainWindow::ColActivated;
constexpr int kRefreshKey = 1;

} // namespace

// Columns 0 (check box), 16 and 17 (status) are never written; columns the shown tree hides (the
// hidden ones of columnVisible, and those the manual tree never shows) are left out of the header
// and of every line.
QList<QStringList> MainWindow::checkedRowTexts(QStringList& header) const
{
    header.clear();
    QList<QStringList> rows;
    auto* tree = rowsTree();
    if (!tree)
        return rows;
    QList<int> columns;
    for (int column = kFirstExportColumn; column <= kLastExportColumn; ++column)
        if (!tree->isColumnHidden(column))
            columns << column;
    for (int column : columns)
        header << columnTitle(column);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = tree->topLevelItem(i);
        if (row->checkState(0) != Qt::Checked)
            continue;
        QStringList texts;
        for (int column : columns)
            texts << row->text(column);
        rows << texts;
    }
    return rows;
}

// False, with a box, when nothing is ticked or the file could not be written in full (the
// settings page then reports no success).
bool MainWindow::exportDeviceList(const QString& path)
{
    QStringList header;
    const QList<QStringList> rows = checkedRowTexts(header);
    if (rows.isEmpty()) {
        showErrorBox(translated("IDCS_CHOOSE_DEVICE"), this);
        return false;
    }
    QString error;
    if (!zyn::DeviceListFile::write(path, header, rows, &error)) {
        ZYN_LOGW("device list not written to %s: %s", qPrintable(path), qPrintable(error));
        showErrorBox(translated("IDCS_FILE_OPEN_ERROR"), this);
        return false;
    }
    return true;
}

// On key 1. The search answer may cut a camera's name; a camera whose name may have been cut is
// asked for its whole name. Every step gives up silently; `closing` ends it between steps.
void MainWindow::refreshDeviceInfo(const std::string& mac)
{
    // The job reads the shared flag, never the window, before it goes on: the window may be in its
    // destructor (past the shutdown's bounded wait for key 1) when a queued job runs.
    const std::shared_ptr<const std::atomic<bool>> closing = m_closing;
    if (ThreadDispatcher::instance().postIfOtherThread(kRefreshKey, [this, closing, mac] {
            if (!closing->load())
                refreshDeviceInfo(mac);
        }))
        return;
    if (closing->load())
        return;
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    const zyn::DeviceInfoPtr device = registry.getDevice(mac);
    if (!device) {
        ZYN_LOGW("not found device, mac: %s", mac.c_str());
        return;
    }
    if (!zyn::DeviceReplyTexts::wantsNameRefresh(*device))
        return;
    std::string user;
    std::string password;
    if (closing->load() || !getUserPwd(user, password, false) || user.empty() || password.empty())
        return;
    // The request may outlast the window's bounded join at shutdown: from here on the window is
    // reached only through the guard, on the GUI thread.
    QPointer<MainWindow> self(this);
    CMarkupSTL reply;
    registry.GetDeviceInfo(mac, user, password, reply);
    const std::string name = zyn::DeviceReplyTexts::deviceName(reply);
    if (name.empty())
        return;
    ThreadDispatcher::instance().postToMain([self, closing, mac, name] {
        if (self && !closing->load())
            self->applyDeviceAlias(mac, toQString(name));
    });
}

// The name that the camera itself reported stays the row's name over later search results.
void MainWindow::applyDeviceAlias(const std::string& mac, const QString& name)
{
    const QString key = toQString(mac);
    m_deviceAliases.insert(key, name);
    if (QTreeWidgetItem* row = findDeviceItem(key))
        row->setText(ColName, name);
}
