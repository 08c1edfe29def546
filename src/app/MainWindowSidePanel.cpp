// The main window's side of the side panel: its signals, the credentials it shows, the preview it
// hosts, its state on the manual page and the tour's targets in it.
#include "app/GuiHop.h"
#include "app/MainWindow.h"

#include "liveview/PlayController.h"

#include "common/IniFile.h"
#include "common/NetUtil.h"
#include "registry/DeviceManager.h"
#include "widgets/SideToolbar.h"
#include "widgets/VideoView.h"

#include <algorithm>

namespace {

// The PC's adapters that the search's allow-list admits, in the system's order: the adapter box
// offers no adapter the search would refuse.
bool enumSearchAdapters(const zyn::AdapterCallback& callback)
{
    const std::vector<std::string> allowed = zyn::DeviceManager::searchInterfaces();
    return zyn::enumAdapters([&](const zyn::AdapterInfo& adapter) {
        const bool admitted =
            allowed.empty()
            || std::find(allowed.begin(), allowed.end(), adapter.adapterName) != allowed.end();
        return !admitted || callback(adapter);
    });
}

} // namespace

void MainWindow::connectFactoryRecovery()
{
    connect(m_ui.sideToolbar, &SideToolbar::sig_factoryRecovery, this,
            &MainWindow::slot_restoreFactorySettings);
}

void MainWindow::connectSidePanel()
{
    // Called on the controller's threads, at times under its lock: it only hops, and the hop is
    // dropped when the window is gone by then.
    m_playController->setStateListener([this](const std::string& mac, int state, uint64_t start) {
        zyn::hopToGui(this, [mac, state, start](MainWindow* w) { w->onPlayState(mac, state, start); });
    });
    SideToolbar* panel = m_ui.sideToolbar;
    panel->video()->setPlayController(m_playController);
    QString user;
    QString password;
    getUserPwd(user, password);
    panel->setUser(user);
    panel->setPassword(password);
    panel->setSavePassword(userConfig().getBool("SavePassword", false, "CONFIG"));
    connect(panel, &SideToolbar::sig_modifyUserPwd, this, &MainWindow::slot_modifyUserPwd);
    connect(panel, &SideToolbar::sig_savePassword, this, &MainWindow::slot_savePassword);
    panel->fillNicCombo(&enumSearchAdapters);
    connect(panel, &SideToolbar::sig_switchNetworkAdapter, this, &MainWindow::slot_switchNetworkAdapter);
}

// On the manual page the adapter choice and the factory restore (both of the multicast search)
// are off.
void MainWindow::setManualSidePanel(bool manual)
{
    m_ui.sideToolbar->setNicComboEnabled(!manual);
    m_ui.sideToolbar->setFactoryRecoveryEnabled(!manual);
}

void MainWindow::scrollSidePanelToBottom()
{
    m_ui.sideToolbar->scrollToBottom();
}

QWidget* MainWindow::sidePanelWidget(const char* name) const
{
    return m_ui.sideToolbar->findChild<QWidget*>(QString::fromLatin1(name));
}
