/*
 * Forwards three kinds of upgrade report to the main window on the calling thread, keeping no
 * state of its own between calls.
 */
#include "app/LodrinUpgradeListener.h"

#include "app/MainWindow.h"

void LodrinUpgradeListener::started(const std::string& mac, int kind)
{
    m_window->onUpgrading(mac);
}

void LodrinUpgradeListener::versionRead(const std::string& mac, int kind, const zyn::DeviceInfoPtr& device)
{
    m_window->onUpgradeVersion(mac, device);
}

void LodrinUpgradeListener::finished(const std::string& mac, int kind, int result)
{
    m_window->onUpgradeResult(mac, result);
}
