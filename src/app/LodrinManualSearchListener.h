#pragma once

#include "registry/ManSearchListener.h"

class MainWindow;

// The main window's observer of the manual range search: a probe that starts and a probe that
// ends are passed to the window, which posts them to the GUI thread. The other notifications keep
// their empty bodies. Called on the manager's pool threads.
class LodrinManualSearchListener final : public zyn::ManSearchListener
{
public:
    explicit LodrinManualSearchListener(MainWindow* window) : m_window(window) {}

    void onTaskStarted(const std::string& address) override;
    void onTaskResult(const std::string& mac, const std::string& address, int result) override;

private:
    MainWindow* m_window;
};
