// The firmware-upgrade batch and its reports in the device rows.
#include "app/MainWindow.h"

void MainWindow::slot_update()
{}

void MainWindow::onUpgrading(const std::string& mac)
{}

void MainWindow::onUpgradeProgress(const std::string& mac, int kind, int percent)
{}

void MainWindow::onUpgradeResult(const std::string& mac, int result)
{}
