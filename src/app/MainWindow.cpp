// Construction of the main window: the form, then its collaborators wired in a fixed order
// (dispatcher threads, timers, listeners, the device registry and its search), then the tour.
#include "app/MainWindow.h"

#include "app/AppText.h"
#include "app/LodrinManualSearchListener.h"
#include "app/LodrinUpgradeListener.h"
#include "liveview/PlayController.h"

#include "common/IniFile.h"
#include "common/MainThread.h"
#include "common/MessageThread.h"
#include "common/ThreadDispatcher.h"
#include "common/Translator.h"
#include "registry/DeviceManager.h"
#include "upgrade/UpgradeManager.h"
#include "widgets/NcFramelessHelper.h"
#include "widgets/ToolButton.h"
#include "widgets/VistaTreeWidget.h"
#include "widgets/ZynLabel.h"
#include "widgets/ZynMenu.h"

#include <QActionGroup>
#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using zyn::translated;

// Later steps rely on earlier ones: setupUi makes the widgets, applyInitialSize sets the width
// createTitle reads, and createRefreshMenu loads the interval startRegistry passes on. The
// registry starts after the trees, credentials and timers exist, since its callbacks use the
// window.
MainWindow::MainWindow(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::FramelessWindowHint)
    , m_playController(std::make_shared<zyn::PlayController>())
    , m_devTimeThread(std::make_shared<zyn::MessageThread>())
{
    m_frameless = new NcFramelessHelper(this);
    m_ui.setupUi(this);
    // Connects slots such as on_btnHelp_clicked by the objectName of existing children, so it has
    // to follow setupUi; a child created later is not picked up.
    QMetaObject::connectSlotsByName(this);
    setWindowTitle(translated("IDCS_TOOL_NAME"));
    const QString iconFile = Translator::instance().findFile(QStringLiteral("app.ico"));
    if (!iconFile.isEmpty())
        setWindowIcon(QIcon(iconFile));
    registerThreads();
    applyInitialSize();
    createTitle();
    createHelpMenu();
    createRefreshMenu();
    setupSideToolbarSwitch();
    setupTrees();
    setupTexts();
    connectFactoryRecovery();
    initToolbarPages();
    createNavButtons();
    // Qt must know the argument types of a queued signal before it is first emitted from another
    // thread, or it drops the call with a warning.
    zyn::registerClosureMetaType();
    qRegisterMetaType<Closure*>("Closure*"); // sig_executeClosure is queued from other threads
    connect(this, &MainWindow::sig_executeClosure, this, &MainWindow::slot_executeClosure);
    showLogo();
    loadCredentials();
    m_tickTimer = new QTimer(this);
    connect(m_tickTimer, &QTimer::timeout, this, &MainWindow::slot_timeout);
    m_tickTimer->start(1000);
    connectSidePanel();
    m_waitTimer = new QTimer(this);
    connect(m_waitTimer, &QTimer::timeout, this, &MainWindow::slot_waitTimeout);
    m_startLimit = new QTimer(this);
    m_startLimit->setSingleShot(true);
    m_startLimit->setInterval(kPreviewWaitLimitMs);
    // When a start's outcome has not come within the 8000 ms, its token is forgotten first, so
    // that startQueuedPreview finds no start under way and the waiting row gets its turn.
    // Otherwise one silent start could hold back later previews.
    connect(m_startLimit, &QTimer::timeout, this, [this] {
        m_startUnderWay.reset();
        m_startCut = false;
        startQueuedPreview();
    });
    setupFrameless();
    m_devTimeTimer = new QTimer(this);
    connect(m_devTimeTimer, &QTimer::timeout, this, &MainWindow::slot_handleDevTimeTimer);
    m_devTimeTimer->start(5000);
    attachManualSearch();
    attachUpgradeManager();
    startRegistry();
    ClientTourGuide();
}

MainWindow::~MainWindow()
{
    // Runs in the destructor's body because the members the shutdown works on are destroyed only
    // after it; this also covers a window deleted without a close.
    destroy();
}

void MainWindow::registerThreads()
{
    ThreadDispatcher& dispatcher = ThreadDispatcher::instance();
    zyn::MainThread::instance(); // made here, on the GUI thread
    // Key 0 leads to the GUI thread. It is registered before the worker threads are made, so their
    // jobs can hop back to the widgets.
    dispatcher.registerThread(ThreadDispatcher::kMainKey, &zyn::MainThread::postClosure, -1);
    dispatcher.createThread(1);
    dispatcher.createThread(17);
}

void MainWindow::applyInitialSize()
{
    IniFile& program = IniFile::programIni();
    const int minWidth = program.getInt("MinWidth", 800, "MainDlg");
    const int minHeight = program.getInt("MinHeight", 600, "MainDlg");
    setMinimumSize(minWidth, minHeight);
    // A stored size is only raised to the minimum: with 800 as the minimum, a saved 640 opens at
    // 800 and a saved 1200 stays 1200. Without a saved value the minimum itself is used.
    const int width = std::max(userConfig().getInt("DialogWidth", minWidth, "CONFIG"), minWidth);
    const int height = std::max(userConfig().getInt("DialogHeight", minHeight, "CONFIG"), minHeight);
    resize(width, height);
}

void MainWindow::createTitle()
{
    m_title = new ZynLabel(QApplication::applicationName(), this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setGeometry(0, 0, width(), m_ui.titlebar->height());
    m_title->installEventFilter(this);
    m_ui.titlebar->installEventFilter(this);
    // A child made later is stacked above earlier ones, so without this the label would lie over
    // the title bar and take its mouse events.
    m_ui.titlebar->raise();
    setupFrameKeys();
}

void MainWindow::createHelpMenu()
{
    auto* menu = new ButtonMenu(m_ui.btnHelp);
    auto* group = new QActionGroup(menu);
    QAction* about = menu->addAction(translated("IDCS_ABOUT_TOOL"));
    menu->addSeparator();
    QAction* close = menu->addAction(translated("IDCS_CLOSED"));
    for (QAction* action : {about, close}) {
        action->setCheckable(false);
        group->addAction(action);
    }
    m_ui.btnHelp->setMenu(menu);
    connect(menu, &QMenu::triggered, this, &MainWindow::slot_helpMenuTriggered);
}

void MainWindow::createRefreshMenu()
{
    // The registry's interval decides the starting state: 0 means automatic refresh is off,
    // another value is the period in seconds.
    m_refreshInterval = zyn::DeviceManager::instance().autoSearchInterval();
    m_refreshTick = 0;
    m_autoRefreshDisabled = m_refreshInterval == 0;
    ToolButton* button = m_ui.btnRefresh;
    button->setText(translated("IDCS_REFRESH"));
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + 40);
    QMenu* menu = button->ownMenu();
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    const struct
    {
        const char* key;
        int seconds;
    } entries[] = {{"IDCS_REFRESH_DISABLE", 0},
                   {"IDCS_AUTO_REFRESH_BY_5S", 5},
                   {"IDCS_AUTO_REFRESH_BY_10S", 10},
                   {"IDCS_AUTO_REFRESH_BY_15S", 15}};
    for (const auto& entry : entries) {
        QAction* action = menu->addAction(translated(entry.key));
        action->setCheckable(true);
        action->setData(entry.seconds);
        // An interval of 10 ticks the 10-second entry. With 0, or a value outside the list such as
        // 7, no entry is ticked; the disable entry starts unticked as well.
        action->setChecked(entry.seconds != 0 && entry.seconds == m_refreshInterval);
        group->addAction(action);
    }
    connect(menu, &QMenu::triggered, this, &MainWindow::slot_refreshMenuTriggered);
}

void MainWindow::setupSideToolbarSwitch()
{
    const bool visible = userConfig().getBool("SideToolbarVisible", true, "CONFIG");
    m_ui.switchSideToolbar->setCheckable(true);
    // setChecked emits toggled only when the state changes, so the line and the side box are set
    // directly below for either value.
    m_ui.switchSideToolbar->setChecked(visible);
    m_ui.line2->setVisible(visible);
    m_ui.boxSideToolbar->setVisible(visible);
}

void MainWindow::setupTrees()
{
    initDeviceTree(m_ui.treeDevice, true);
    initDeviceTree(m_ui.treeDevice_2, false);
    m_trees = {m_ui.treeDevice, m_ui.treeDevice_2};
}

void MainWindow::setupTexts()
{
    m_ui.btnSameModel->setText(translated("IDCS_DEVICE_SAME"));
    m_ui.btnSameModel->setEnabled(false);
    m_ui.btnManualAdd->setText(translated("IDCS_MANUAL_ADD_DEVICE"));
    m_ui.btnClearDev->setText(translated("IDCS_CLEAR_ALL_DEVICE"));
    m_ui.labelChoose->setText(translated("IDCS_HAVE_CHOOSE"));
    m_ui.labelChoose->setAlignment(Qt::AlignCenter);
    m_ui.labelChosen->setText(QStringLiteral("0"));
    m_ui.labelChosen->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_ui.labelSeparator->setText(QStringLiteral("/"));
    m_ui.labelSeparator->setAlignment(Qt::AlignCenter);
    m_ui.labelTotal->setText(QStringLiteral("0"));
    m_ui.labelTotal->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void MainWindow::showLogo()
{
    const QString logo = Translator::instance().findFile(QStringLiteral("skin/logo_title.png"));
    // Without a logo file the label keeps its look. The path is quoted in the style sheet so that
    // blanks or brackets in a folder name do not break the url.
    if (!logo.isEmpty())
        m_ui.icon->setStyleSheet(QStringLiteral("QLabel{ border-image: url(\"%1\");}").arg(logo));
}

void MainWindow::setupFrameless()
{
    m_frameless->setRubberBandOnResize(true);
    m_frameless->attachTo(this);
}

void MainWindow::attachUpgradeManager()
{
    m_upgradeListener = std::make_unique<LodrinUpgradeListener>(this);
    zyn::UpgradeManager& manager = zyn::UpgradeManager::instance();
    // The busy state spans the whole run: it begins here, with the preview stopped, and ends in
    // the run-finished handler, not with a single device's result.
    manager.setRunStartedHandler([this] { enterBatchBusy(true); });
    manager.setRunFinishedHandler([this] { leaveBatchBusy(); });
    manager.setProgressHandler(
        [this](const std::string& mac, int kind, int progress) { onUpgradeProgress(mac, kind, progress); });
    // The manager gets a plain pointer while the window keeps ownership, so the listener has to be
    // detached before the window frees it.
    manager.addListener(m_upgradeListener.get());
}

void MainWindow::startRegistry()
{
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    registry.enableAutoSearch(true);
    // The registry gets one less than the window's interval: 5 is passed as 4, and 0 as -1. The
    // filter and the three listeners are set before startSearch in the same chain, so a device
    // found at once already meets them.
    registry.setAutoSearchInterval(m_refreshInterval - 1)
        .setExtendedSearch(true)
        .setFilter([this](const zyn::DeviceInfoPtr& device) { return filterDevice(device); })
        .setAddedListener([this](const zyn::DeviceInfoPtr& device) { onDeviceAdded(device); })
        .setChangedListener([this](const zyn::DeviceInfoPtr& oldDevice, const zyn::DeviceInfoPtr& newDevice) {
            onDeviceChanged(oldDevice, newDevice);
        })
        .setRemovedListener([this](const zyn::DeviceInfoPtr& device) { onDeviceRemoved(device); })
        .startSearch();
    registry.setNetworkAdapter(nullptr);
}
