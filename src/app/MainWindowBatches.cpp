// The batches that the configuration pages start: network, configuration and activation.
#include "app/MainWindow.h"

#include <QHostAddress>

void MainWindow::slot_setIPv4(bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
                              const QHostAddress& subnetMask, const QHostAddress& gateway)
{}

void MainWindow::slot_setIPv6(bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
                              int prefixLength, const QHostAddress& gateway)
{}

void MainWindow::slot_codeParamConfig()
{}

void MainWindow::slot_pwdParamConfig(int kind)
{}

void MainWindow::slot_picParamConfig()
{}

void MainWindow::slot_setZoneConfig()
{}

void MainWindow::slot_setDatetimeConfig()
{}

void MainWindow::slot_setOsd()
{}

void MainWindow::slot_btnActivatedClicked()
{}
