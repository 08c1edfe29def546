// The rows and columns of the two device trees.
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
