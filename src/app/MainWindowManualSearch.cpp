// The manual range search: the range dialog, the probes on dispatcher key 1 and their progress.
#include "app/MainWindow.h"

void MainWindow::attachManualSearch()
{}

// Stops a running range search so that its waiting worker ends.
void MainWindow::stopManualSearch()
{}

void MainWindow::on_btnManualAdd_clicked()
{}

void MainWindow::startManSearchIp(const std::string& user, const std::string& password, uint32_t start,
                                  uint32_t end)
{}

void MainWindow::onManSearchDevice(const std::string& address)
{}

void MainWindow::onManSearchProgress(const std::string& text1, const std::string& text2, int code)
{}
