// The manual range search: the range dialog, the probes on dispatcher key 1 and their progress.
#include "app/LodrinManualSearchListener.h"
#include "app/MainWindow.h"

#include "registry/ManSearchManager.h"

void MainWindow::attachManualSearch()
{
    m_manualSearchListener = std::make_unique<LodrinManualSearchListener>(this);
    zyn::ManSearchManager& manager = zyn::ManSearchManager::instance();
    // Called when the manager is stopped or its last probe has ended: ends a waiting worker.
    manager.setFinishedCallback([this] { emit sig_manSearchStop(); });
    manager.addListener(m_manualSearchListener.get());
}

// The manager outlives the window: it must not call a window that is gone.
void MainWindow::detachManualSearch()
{
    zyn::ManSearchManager& manager = zyn::ManSearchManager::instance();
    manager.setFinishedCallback({});
    if (m_manualSearchListener)
        manager.removeListener(m_manualSearchListener.get());
}

// Stops a running range search; the signal ends the worker's wait, and the worker then sees
// `closing` and returns.
void MainWindow::stopManualSearch()
{
    zyn::ManSearchManager& manager = zyn::ManSearchManager::instance();
    if (!manager.isRunning())
        return;
    manager.stop();
    emit sig_manSearchStop();
}

void MainWindow::on_btnManualAdd_clicked()
{}

void MainWindow::startManSearchIp(const std::string& user, const std::string& password, uint32_t start,
                                  uint32_t end)
{}

void MainWindow::onManSearchDevice(const std::string& address)
{}

void MainWindow::onManSearchProgress(const std::string& text1, const std::string& text2, int code)
{}
