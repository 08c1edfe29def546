// The rows and columns of the two device trees, and the header's menus.
#include "app/MainWindow.h"

#include <QTreeWidget>

void MainWindow::initDeviceTree(QTreeWidget* tree, bool isAutoTree)
{}

void MainWindow::reloadDeviceTree()
{}

QTreeWidgetItem* MainWindow::addDeviceItem(const zyn::DeviceInfoPtr& device)
{
    return nullptr;
}

QTreeWidgetItem* MainWindow::findDeviceItem(const QString& mac) const
{
    return nullptr;
}

void MainWindow::takeDeviceItem(const QString& mac)
{}

void MainWindow::on_btnSelectAll_clicked()
{}

void MainWindow::on_btnDeselect_clicked()
{}

QString MainWindow::checkedRowsModel() const
{
    return {};
}

bool MainWindow::checkedRowsAlike(std::string& firstMac) const
{
    return false;
}

void MainWindow::slot_checkStausChange(int state)
{}

void MainWindow::slot_deviceNameMenuTriggered(const QString& name)
{}

void MainWindow::slot_deviceTypeMenuTriggered(QAction* action)
{}

void MainWindow::slot_ipaddressMenuTriggered(const QString& start, const QString& end)
{}

void MainWindow::slot_macMenuTriggered(const QString& start, const QString& end)
{}

void MainWindow::slot_filterCleared(int column)
{}

void MainWindow::slot_columnVisibleChanged(int column, bool visible)
{}

void MainWindow::slot_sectionResized(int column, int oldSize, int newSize)
{}
