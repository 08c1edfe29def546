// The main window's side of the side panel: its signals, the credentials it shows, its state on
// the manual page and the tour's targets in it.
#include "app/MainWindow.h"

#include "app/PlaceholderPlayController.h"

// TODO(side panel): the form holds a plain widget in the side panel's slot until the side panel
// exists; these routines then talk to it.

void MainWindow::connectFactoryRecovery()
{}

void MainWindow::connectSidePanel()
{
    m_playController->setStateListener(
        [this](const std::string& mac, int state) { onPlayState(mac, state); });
}

void MainWindow::setManualSidePanel(bool manual)
{}

void MainWindow::scrollSidePanelToBottom()
{}

QWidget* MainWindow::sidePanelWidget(const char* name) const
{
    return m_ui.sideToolbar->findChild<QWidget*>(QString::fromLatin1(name));
}
