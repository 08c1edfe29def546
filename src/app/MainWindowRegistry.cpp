// The registry's notifications, the hold-back of search results and the refresh.
#include "app/MainWindow.h"

bool MainWindow::filterDevice(const zyn::DeviceInfoPtr& device)
{
    return false;
}

void MainWindow::onDeviceAdded(const zyn::DeviceInfoPtr& device)
{}

void MainWindow::onDeviceChanged(const zyn::DeviceInfoPtr& oldDevice, const zyn::DeviceInfoPtr& newDevice)
{}

void MainWindow::onDeviceRemoved(const zyn::DeviceInfoPtr& device)
{}

void MainWindow::flushPendingDevices(bool all)
{}

void MainWindow::slot_timeout()
{}

void MainWindow::slot_switchNetworkAdapter(const QString& adapter)
{}

void MainWindow::slot_stopRefreshTimeout()
{}

void MainWindow::on_btnRefresh_clicked()
{}

void MainWindow::on_btnClearDev_clicked()
{}
