// The two pages (automatic and manual search), the refresh menu, the configuration tab change and
// the first-run tour.
#include "app/AppText.h"
#include "app/MainWindow.h"

#include "common/IniFile.h"
#include "common/Log.h"
#include "registry/DeviceManager.h"
#include "widgets/ToolButton.h"
#include "widgets/TourGuide.h"
#include "widgets/VistaTreeWidget.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

using zyn::translated;

namespace {

QPushButton* navButton(QWidget* parent, const char* name, const char* key)
{
    auto* button = new QPushButton(translated(key), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Expanding, button->sizePolicy().verticalPolicy());
    button->setMinimumWidth(50);
    return button;
}

} // namespace

void MainWindow::createNavButtons()
{
    m_navButtons = {navButton(m_ui.boxTools1, "btnAutoSearch", "IDCS_AUTO_SEARCH"),
                    navButton(m_ui.boxTools1, "btnManualSearch", "IDCS_MANUAL_SEARCH")};
    for (QPushButton* button : m_navButtons) {
        m_ui.layoutNav->addWidget(button);
        connect(button, &QPushButton::clicked, this, &MainWindow::NavButtonClicked);
    }
    m_currentPage = AutoSearchPage;
    m_navButtons.at(AutoSearchPage)->click();
}

void MainWindow::NavButtonClicked()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button)
        return;
    on_btnDeselect_clicked(); // the tree being left keeps no ticks
    dropQueuedPreview(); // a row of the tree being left waits for no preview
    const bool manual = button->objectName() == QLatin1String("btnManualSearch");
    switchPage(manual ? ManualSearchPage : AutoSearchPage, button);
    // The page shown starts without ticks now, not at its rebuild: a tick made meanwhile stays.
    on_btnDeselect_clicked();
    QTimer::singleShot(200, this, &MainWindow::slot_reloadDeviceTree);
}

void MainWindow::switchPage(int page, QPushButton* sender)
{
    settleRows(); // the rows of the page being left, as its table and filters gave them
    const bool manual = page == ManualSearchPage;
    m_currentPage = page;
    m_ui.btnClearDev->setVisible(manual);
    m_ui.btnManualAdd->setVisible(manual);
    // Switched in the same click, so look-ups after it use the table of the page shown.
    zyn::DeviceManager::instance().setManualMode(manual ? 1 : 0);
    setManualSidePanel(manual);
    m_ui.btnRefresh->setHasMenu(!manual);
    m_ui.stackedWidget->setCurrentIndex(page);
    for (QPushButton* button : m_navButtons)
        button->setChecked(button == sender);
}

void MainWindow::slot_reloadDeviceTree()
{
    reloadDeviceTree();
}

void MainWindow::slot_refreshMenuTriggered(QAction* action)
{
    if (!action)
        return;
    // Only the window's own refresh of held-back devices changes; the registry keeps its interval.
    m_refreshInterval = action->data().toInt();
    m_autoRefreshDisabled = m_refreshInterval == 0;
    m_refreshTick = 0;
}

void MainWindow::slot_currentToolbarChanged(int index)
{
    loadCurrentPage(index);
}

void MainWindow::ClientTourGuide()
{
    show();
    IniFile& program = IniFile::programIni();
    const int firstTime = program.getInt("FirstTime", 0, "CONFIG");
    if (program.getBool("SuperUser", false, "CONFIG"))
        ZYN_LOGI("superUser:%s", "1");
    if (firstTime == 0) {
        maximizeWindow(false);
        scrollSidePanelToBottom();
        program.setInt("FirstTime", 1, "CONFIG");
        auto* guide = new TourGuide(this);
        guide->setObjectName(QStringLiteral("tourGuide"));
        const struct
        {
            QWidget* target;
            const char* heading;
            const char* text;
            int placement;
        } steps[] = {
            {m_ui.btnHelp, "IDCS_GUIDE_ABOUT", "IDCS_GUIDE_ABOUT_FUNCTION", 1},
            {sidePanelWidget("btnSwitchRestore"), "IDCS_DEVICE_RESTORE_OPTIONS",
             "IDCS_GUIDE_RESTORE_FUNCTION", 1},
            {sidePanelWidget("widSwitchSearchConfig"), "IDCS_SEARCH_OPTIONS",
             "IDCS_GUIDE_AUTO_SEARCH_FUNCTION", 1},
            {sidePanelWidget("widSwitchDevPwdConfig"), "IDCS_PWD_OPTIONS", "IDCS_GUIDE_PWS_FUNCTION", 1},
            {m_navButtons.at(AutoSearchPage), "IDCS_AUTO_SEARCH", "IDCS_GUIDE_AUTO_TABLE_FUNCTION", 0},
            {m_navButtons.at(ManualSearchPage), "IDCS_MANUAL_SEARCH", "IDCS_GUIDE_MANU_TABLE_FUNCTION", 0},
            {m_ui.treeDevice->header(), "IDCS_GUIDE_DEVICE_TITLE", "IDCS_GUIDE_DEVICE_TITLE_FUNCTION", 1},
        };
        for (const auto& step : steps)
            guide->addStep(step.target, translated(step.heading), {translated(step.text)}, step.placement);
        guide->show();
    }
    zyn::DeviceManager::instance().manualSearch(true);
    m_searchStartTime = nowSeconds();
}
