#pragma once

#include "upgrade/UpgradeListener.h"

class MainWindow;

// The main window's observer of firmware upgrades: passes each report to the window, whose
// handlers hop to the GUI thread before they touch a row. The package kind is not used; the
// other reports keep their empty bodies. Called on upgrade-pool workers.
class LodrinUpgradeListener final : public zyn::UpgradeListener
{
public:
    explicit LodrinUpgradeListener(MainWindow* window) : m_window(window) {}

    void started(const std::string& mac, int kind) override;
    void versionRead(const std::string& mac, int kind, const zyn::DeviceInfoPtr& device) override;
    void finished(const std::string& mac, int kind, int result) override;

private:
    MainWindow* m_window;
};
