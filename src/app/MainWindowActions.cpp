// Reactions to one device and to the window's small controls: the current row, clicks on rows,
// the side panel switch, the single-device restore, the help menu, and the queued route of
// closures to the GUI thread.
#include "app/AppText.h"
#include "app/MainWindow.h"
#include "app/PlaceholderPlayController.h"

#include "common/IniFile.h"
#include "common/Thread.h"
#include "widgets/CAboutDlg.h"

#include <QAction>
#include <QFrame>

void MainWindow::slot_helpMenuTriggered(QAction* action)
{
    if (!action)
        return;
    if (action->text() == zyn::translated("IDCS_ABOUT_TOOL")) {
        CAboutDlg about(this);
        about.exec();
    } else if (action->text() == zyn::translated("IDCS_CLOSED")) {
        close();
    }
}

void MainWindow::on_switchSideToolbar_toggled(bool checked)
{
    userConfig().setBool("SideToolbarVisible", checked, "CONFIG");
    m_ui.line2->setVisible(checked);
    m_ui.boxSideToolbar->setVisible(checked);
    showPreviewMessage(QString(), true);
    m_playController->stopAsync();
}

void MainWindow::postClosure(const Closure& closure)
{
    emit sig_executeClosure(new Closure(closure));
}

// An exception leaving a slot would end the process, so the closure runs guarded: what it throws
// is logged (level 3) and goes no further, and the closure is deleted either way.
void MainWindow::slot_executeClosure(Closure* closure)
{
    const std::unique_ptr<Closure> owned(closure);
    if (owned)
        zyn::runClosureGuarded(*owned, "slot_executeClosure");
}

void MainWindow::on_treeDevice_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{}

void MainWindow::on_treeDevice_2_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{}

void MainWindow::on_treeDevice_itemClicked(QTreeWidgetItem* item, int column)
{}

void MainWindow::on_treeDevice_2_itemClicked(QTreeWidgetItem* item, int column)
{}

void MainWindow::on_treeDevice_itemDoubleClicked(QTreeWidgetItem* item, int column)
{}

void MainWindow::on_treeDevice_2_itemDoubleClicked(QTreeWidgetItem* item, int column)
{}

void MainWindow::on_btnSameModel_clicked()
{}

void MainWindow::slot_restoreFactorySettings()
{}
