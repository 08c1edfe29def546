// The frame every batch shares: the busy state, the counters under the tree, the row status, the
// preview's overlay and the hops back to the GUI thread.
#include "app/MainWindow.h"
#include "app/PlaceholderPlayController.h"

#include "common/ThreadDispatcher.h"
#include "common/Translator.h"

#include <QIcon>
#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>

void MainWindow::updateCountLabels(int checked, int total)
{
    m_ui.labelChosen->setText(QString::number(checked));
    m_ui.labelTotal->setText(QString::number(total));
}

void MainWindow::clearDeviceTree(bool keepLabels)
{
    if (ThreadDispatcher::instance().postToMainIfOtherThread(
            [this, keepLabels] { clearDeviceTree(keepLabels); }))
        return;
    m_playController->stopAsync();
    if (auto* tree = qobject_cast<QTreeWidget*>(currentTree()))
        tree->clear(); // deletes every row
    m_rowTotal = 0;
    m_checkedCount = 0;
    if (!keepLabels)
        updateCountLabels(m_checkedCount, m_rowTotal);
}

QWidget* MainWindow::currentTree() const
{
    return m_trees.value(m_currentPage, nullptr);
}

void MainWindow::enterBatchBusy(bool stopPreview)
{
    if (ThreadDispatcher::instance().postToMainIfOtherThread(
            [this, stopPreview] { enterBatchBusy(stopPreview); }))
        return;
    setBatchBusy(true);
    if (stopPreview)
        m_playController->stopAsync();
}

void MainWindow::leaveBatchBusy()
{
    if (ThreadDispatcher::instance().postToMainIfOtherThread([this] { leaveBatchBusy(); }))
        return;
    setBatchBusy(false);
}

void MainWindow::setBatchBusy(bool busy)
{
    m_busy = busy;
}

void MainWindow::showPreviewMessage(const QString& text, bool keepPainting)
{}

void MainWindow::setPreviewWaiting(bool waiting)
{}

void MainWindow::slot_waitTimeout()
{}

void MainWindow::onPlayState(const std::string& mac, int state)
{}

void MainWindow::clearAllDeviceStatus()
{}

void MainWindow::loadCurrentPage(int index)
{}

int MainWindow::collectCheckedMacs(QStringList& macs, bool clearStatus)
{
    macs.clear();
    return 0;
}

void MainWindow::setDeviceStatus(const QString& mac, const QString& iconPath, const QString& text)
{
    if (ThreadDispatcher::instance().postToMainIfOtherThread(
            [this, mac, iconPath, text] { setDeviceStatus(mac, iconPath, text); }))
        return;
    QTreeWidgetItem* item = findDeviceItem(mac);
    if (!item)
        return;
    item->setData(ColStatusIcon, Qt::UserRole, iconPath);
    item->setIcon(ColStatusIcon, iconPath.isEmpty() ? QIcon() : QIcon(iconPath));
    item->setText(ColStatusText, text);
}

void MainWindow::setDeviceStatusSuccess(const QString& mac, const QString& text)
{
    setDeviceStatus(mac, Translator::instance().findFile(QStringLiteral("skin/success.png")), text);
}

void MainWindow::setDeviceStatusFail(const QString& mac, const QString& text)
{
    setDeviceStatus(mac, Translator::instance().findFile(QStringLiteral("skin/fail.png")), text);
}

void MainWindow::initToolbarPages()
{
    connect(m_ui.toolbar, &QTabWidget::currentChanged, this, &MainWindow::slot_currentToolbarChanged);
}
