// The device-time column, the batch restore and the device-list export.
#include "app/MainWindow.h"

void MainWindow::slot_handleDevTimeTimer()
{}

void MainWindow::readDeviceTime(const zyn::DeviceInfoPtr& device)
{}

bool MainWindow::exportDeviceList(const QString& path)
{
    return false;
}

void MainWindow::slot_batchRestoreFactorySettings()
{}

// Runs on dispatcher key 1 for every new row.
void MainWindow::refreshDeviceInfo(const std::string& mac)
{}
