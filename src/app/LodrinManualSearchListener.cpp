/*
 * Relays the start and the result of an address probe to the main window, unchanged and without
 * waiting itself.
 */
#include "app/LodrinManualSearchListener.h"

#include "app/MainWindow.h"

void LodrinManualSearchListener::onTaskStarted(const std::string& address)
{
    m_window->onManSearchDevice(address);
}

void LodrinManualSearchListener::onTaskResult(const std::string& mac, const std::string& address, int result)
{
    m_window->onManSearchProgress(mac, address, result);
}
