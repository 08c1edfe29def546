#pragma once

#include "app/MainWindowForm.h"
#include "app/PendingRequests.h"

#include "common/Closure.h"
#include "common/Event.h"
#include "pages/PageHost.h"
#include "registry/DeviceInfo.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class DeviceRowWords;
class VistaTreeWidgetItem;
class DeviceTypeFilterMenu;
class NcFramelessHelper;
class QAction;
class QCheckBox;
class QHostAddress;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class ZynLabel;

namespace zyn {
class MessageThread;
class PlayController;
} // namespace zyn

class LodrinManualSearchListener;
class LodrinUpgradeListener;

class CMarkupSTL;
class CDeviceActivateDlg;
class DeviceDatetimeDlg;
class DeviceImageConfig;
class DeviceNetworkConfig;
class DeviceOsdDlg;
class DevicePwdConfigDlg;
class DeviceRestoreSettingsPage;
class DeviceSettingDlg;
class DeviceUpgradePage;
class DeviceVideoConfigPage;
class DeviceZoneDlg;

// The program's only top-level window: a frameless dialog with its own title bar, the two device
// trees (automatic search, manual search) on a stacked page with tool rows above and below them,
// the side panel at the right and the tab widget of configuration pages at the bottom.
//
// One class with many duties, one .cpp file per duty: MainWindow.cpp (construction),
// MainWindowForm.cpp (its widgets, class MainWindowForm), MainWindowFrame.cpp (title bar, maximise, drag, keys),
// MainWindowNavigation.cpp (the two pages, refresh menu, first-run tour), MainWindowShutdown.cpp
// (close and ordered shutdown), MainWindowCredentials.cpp, MainWindowActions.cpp (single-device
// actions and the help menu), MainWindowSidePanel.cpp, MainWindowPreview.cpp, MainWindowRows.cpp,
// MainWindowRowTexts.cpp and MainWindowRowWork.cpp (device rows and the tree's rebuild),
// MainWindowColumns.cpp, MainWindowFilters.cpp (header, sorting, filter menus),
// MainWindowRegistry.cpp and MainWindowRefresh.cpp (registry notifications and refresh),
// MainWindowManualSearch.cpp, MainWindowBatch.cpp (busy state, counters, row status, the
// configuration tabs), MainWindowBatches.cpp, MainWindowNetworkBatch.cpp, MainWindowActivation.cpp,
// MainWindowUpgrade.cpp and MainWindowRestore.cpp (the batches the tabs start),
// MainWindowResults.cpp (their results in the rows), MainWindowDeviceList.cpp (list export, name
// refresh) and MainWindowDeviceTime.cpp (the device-time column).
//
// Threading: GUI thread, except where a member says it may be called from any thread; those hop
// to the GUI thread through the dispatcher's key 0 before touching a widget. `closing` is read by
// jobs on other threads.
class MainWindow final : public QDialog, public zyn::PageHost
{
    Q_OBJECT
public:
    // Answers "is a firmware upgrade running" for closeEvent (the upgrade manager by default).
    using UpgradeProbe = std::function<bool()>;

    // Pages of the stacked widget.
    enum Page { AutoSearchPage = 0, ManualSearchPage = 1 };

    explicit MainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MainWindow() override;

    // Ordered shutdown of every activity; safe to run twice (closeEvent, then the destructor).
    void destroy();
    void ClientTourGuide();

    // ---- credentials (copies taken under one lock: any thread) ----
    bool getUserPwd(QString& user, QString& password) const;
    // The UTF-8 form; with `ask` the user confirms them first (checkUserPwd).
    bool getUserPwd(std::string& user, std::string& password, bool ask);
    bool checkUserPwd(QString& user, QString& password);
    bool getConfirmedUserPwd(std::string& user, std::string& password, bool ask);
    // The factory value of the device password that start-up begins with.
    static constexpr const char* kDefaultDevicePassword = "480917";

    // ---- batch frame and counters ----
    void updateCountLabels(int checked, int total);
    // Any thread: hops to the GUI thread.
    void clearDeviceTree(bool keepLabels);
    void enterBatchBusy(bool stopPreview);
    void leaveBatchBusy();
    void setBatchBusy(bool busy);
    bool isBatchBusy() const { return m_busy; }
    void showPreviewMessage(const QString& text, bool keepPainting);
    void setPreviewWaiting(bool waiting);
    // A play state of the controller, from any thread. `start` is the token of the start it
    // belongs to; without one it counts as the latest start's (tests hand states in so).
    void onPlayState(const std::string& mac, int state, std::optional<uint64_t> start = std::nullopt);
    // A stop of the device's preview reported: the view stopped and empty, and no "Starting" or
    // "Started" in a row of the device, unless another device's preview was chosen since.
    void showPreviewStopped(const QString& mac);
    void clearPreviewStatus(const QString& mac);
    void clearAllDeviceStatus();
    void loadCurrentPage(int index);
    // Every batch passes clearStatus true: each row's status is cleared (clearStatusForBatch).
    int collectCheckedMacs(QStringList& macs, bool clearStatus);
    void setDeviceStatus(const QString& mac, const QString& iconPath, const QString& text);
    void setDeviceStatusSuccess(const QString& mac, const QString& text);
    void setDeviceStatusFail(const QString& mac, const QString& text);
    // Any thread: runs the closure on the GUI thread through sig_executeClosure, in posting order.
    void postClosure(const Closure& closure);

    // ---- device rows ----
    void initDeviceTree(QTreeWidget* tree, bool isAutoTree);
    // Rebuilds the shown tree from the registry's table. A table of up to kRebuildRowsPerTurn
    // records is rebuilt before this returns; a larger one in parts of that many records, one per
    // turn of the event loop, its rows going in as one block after the last part (see
    // MainWindowRowWork.cpp). Meanwhile the old rows stay shown, the registry's notifications wait
    // behind the rebuild, and any look-up or visit of rows completes the rebuild first.
    void reloadDeviceTree();
    static constexpr size_t kRebuildRowsPerTurn = 1000;
    // Completes a rebuild under way and applies the notifications that waited behind it.
    void settleRows();
    // Whether a rebuild, notifications that waited behind one or rows it left are still to be
    // applied or deleted (each in a later turn of the event loop).
    bool rowWorkPending() const { return rowsAwaitRebuild() || !m_retiredRows.empty(); }
    // Whether the toolkit is still to learn the places of a rebuild's rows (later turns; no row
    // changes, so nothing waits for it).
    bool rowPlacesPending() const { return !m_rowPlacesTree.isNull(); }
    // Whether the refresh tick's flush of parked notifications goes on in a later turn (it runs
    // in slices of the GUI thread's time, and after a rebuild under way).
    bool parkedFlushPending() const { return m_flushParkedLater || m_flushParkedAfterRowWork; }
    QTreeWidgetItem* addDeviceItem(const zyn::DeviceInfoPtr& device);
    QTreeWidgetItem* findDeviceItem(const QString& mac) const;
    void takeDeviceItem(const QString& mac);
    void on_btnSelectAll_clicked();
    void on_btnDeselect_clicked();
    QString checkedRowsModel() const;
    bool checkedRowsAlike(std::string& firstMac) const;
    // Why the ticked rows are not alike, as a translation key: nothing ticked, a recorder or an
    // ONVIF device among them (the pages configure neither), or devices of different models.
    const char* unlikeReason() const;

    // ---- registry notifications (any thread) ----
    bool filterDevice(const zyn::DeviceInfoPtr& device);
    void onDeviceAdded(const zyn::DeviceInfoPtr& device);
    void onDeviceChanged(const zyn::DeviceInfoPtr& oldDevice, const zyn::DeviceInfoPtr& newDevice);
    void onDeviceRemoved(const zyn::DeviceInfoPtr& device);
    void flushPendingDevices(bool all);

    // ---- manual range search (any thread) ----
    void startManSearchIp(const std::string& user, const std::string& password, uint32_t start, uint32_t end);
    // GUI thread: what the add button does once its dialog is accepted: checks the range and the credentials,
    // enters the busy state, shows the wait icon and starts the search.
    void startManualRangeSearch(uint32_t start, uint32_t end);
    void onManSearchDevice(const std::string& address);
    void onManSearchProgress(const std::string& text1, const std::string& text2, int code);

    // ---- upgrade reports (any thread) ----
    void onUpgrading(const std::string& mac);
    void onUpgradeProgress(const std::string& mac, int kind, int percent);
    // The versions an upgrade read after the restart, shown in the row before its result.
    void onUpgradeVersion(const std::string& mac, const zyn::DeviceInfoPtr& device);
    void onUpgradeResult(const std::string& mac, int result);
    // The translated row text of an upgrade result: 0 and 15 "IDCS_SUCCESS_UPDATE", 2
    // "IDCS_UPDATE_ERROR", 3, 12 and 19 "IDCS_UPDATING", 4 "IDS_NOT_FOUND_DEVICE", 5
    // "IDCS_DEVICE_NOT_ACTIVATED", 6 "IDCS_NOT_SUPPORT", 8 "IDCS_USERPWD_ERROR", any other value
    // "IDCS_UPDATE_FAIL".
    static QString upgradeResultText(int result);

    // ---- activation batch (MainWindowActivation.cpp) ----
    // (question id, question text) as a device offers them, or (question id, answer text).
    using QuestionPairs = QList<QPair<int, QString>>;
    // The two phases of an activation: refusals and old devices' activation, then the security
    // questions (and the new devices' activation). Any thread: they re-post themselves to
    // dispatcher key 1 and run there; widgets are reached through hops to the GUI thread.
    void activateWorker(const QStringList& macs, const std::string& user, const std::string& password,
                        bool onvif);
    void HandleSecurityQuestionsV24(const QStringList& macs, const std::string& user,
                                    const std::string& password, bool onvif);
    // Switches the activation page off while a phase runs and on after it (not while the window
    // is busy). Any thread: the page is a widget, switched on the GUI thread.
    void enableActivatePage(bool enabled);
    // Activates one new device with the answers (empty: no security questions), trying for 30 s
    // until it answers at all. The last HTTP status; -1 without an answer or for an empty password.
    // Blocks the calling thread (key 1).
    int ActivateDeviceV52(const QuestionPairs& answers, const std::string& mac, const std::string& password,
                          bool onvif, const std::string& user);
    // The "ActiveDeviceConfig" document of a new device; the ONVIF password's AES key is the user
    // name, or "admin" when it is empty.
    static std::string activationBodyV52(const QuestionPairs& answers, const std::string& password,
                                         bool onvif, const std::string& user);
    // Upper-case MD5 hex over the low byte of each UTF-16 unit of the answer.
    static std::string answerDigest(const QString& answer);

    // ---- device-time column ----
    void readDeviceTime(const zyn::DeviceInfoPtr& device);
    bool exportDeviceList(const QString& path);

    // ---- state read by tests and by jobs on other threads ----
    bool isClosing() const { return m_closing->load(); }
    // The flag itself, for work that may end after the window is gone: it outlives the window.
    std::shared_ptr<const std::atomic<bool>> closingFlag() const { return m_closing; }
    bool isMaximized() const { return m_maximized; }
    int currentPage() const { return m_currentPage; }
    int refreshInterval() const { return m_refreshInterval; }
    bool isAutoRefreshDisabled() const { return m_autoRefreshDisabled; }
    QWidget* currentTree() const;
    NcFramelessHelper* framelessHelper() const { return m_frameless; }
    // The preview's controller (shared with the side panel's view).
    std::shared_ptr<zyn::PlayController> playController() const { return m_playController; }
    // The thread of the device-time jobs (started by its first job).
    zyn::MessageThread& deviceTimeThread() { return *m_devTimeThread; }

    // Replaces the upgrade probe (an empty one restores the default). GUI thread.
    static void setUpgradeProbe(UpgradeProbe probe);

signals:
    void sig_executeClosure(Closure* closure);
    void sig_manSearchStop();
    void sig_manSearchEnd();

public slots:
    void NavButtonClicked();
    void slot_refreshMenuTriggered(QAction* action);
    void slot_reloadDeviceTree();
    void slot_currentToolbarChanged(int index);
    void slot_helpMenuTriggered(QAction* action);
    void slot_executeClosure(Closure* closure);
    void slot_timeout();
    void slot_waitTimeout();
    void slot_handleDevTimeTimer();
    void slot_modifyUserPwd(const QString& user, const QString& password);
    void slot_savePassword(bool save);
    void slot_switchNetworkAdapter(const QString& adapter);
    void slot_stopRefreshTimeout();
    void slot_restoreFactorySettings();

    // Frame and tool rows (connected by name).
    void on_btnHelp_clicked();
    void on_btnMin_clicked();
    void on_btnMax_clicked();
    void on_btnRestore_clicked();
    void on_btnClose_clicked();
    void on_switchSideToolbar_toggled(bool checked);
    void on_btnRefresh_clicked();
    void on_btnSameModel_clicked();
    void on_btnClearDev_clicked();
    void on_btnManualAdd_clicked();
    void on_treeDevice_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_treeDevice_2_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_treeDevice_itemClicked(QTreeWidgetItem* item, int column);
    void on_treeDevice_2_itemClicked(QTreeWidgetItem* item, int column);
    // Space ticked or unticked a row: as a click on its box.
    void on_treeDevice_itemTicked(QTreeWidgetItem* item, int column);
    void on_treeDevice_2_itemTicked(QTreeWidgetItem* item, int column);
    void on_treeDevice_itemDoubleClicked(QTreeWidgetItem* item, int column);
    void on_treeDevice_2_itemDoubleClicked(QTreeWidgetItem* item, int column);

    // Header and filter menus.
    void slot_checkStausChange(int state);
    void slot_deviceNameMenuTriggered(const QString& name);
    void slot_deviceTypeMenuTriggered(QAction* action);
    void slot_ipaddressMenuTriggered(const QString& start, const QString& end);
    void slot_macMenuTriggered(const QString& start, const QString& end);
    void slot_filterCleared(int column);
    void slot_columnVisibleChanged(int column, bool visible);
    void slot_sectionResized(int column, int oldSize, int newSize);

    // Batches started by the configuration pages.
    void slot_update();
    void slot_setIPv4(bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
                      const QHostAddress& subnetMask, const QHostAddress& gateway);
    void slot_setIPv6(bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
                      int prefixLength, const QHostAddress& gateway);
    void slot_codeParamConfig();
    void slot_pwdParamConfig(int kind);
    void slot_picParamConfig();
    void slot_setZoneConfig();
    void slot_setDatetimeConfig();
    void slot_setOsd();
    void slot_btnActivatedClicked();
    void slot_batchRestoreFactorySettings();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Construction steps, in order.
    void registerThreads();
    void applyInitialSize();
    void createTitle();
    void createHelpMenu();
    void createRefreshMenu();
    void setupSideToolbarSwitch();
    void setupTrees();
    void setupTexts();
    void connectFactoryRecovery();
    void initToolbarPages();
    void createNavButtons();
    void showLogo();
    void loadCredentials();
    void connectSidePanel();
    void setupFrameless();
    void attachManualSearch();
    void attachUpgradeManager();
    void startRegistry();

    // Takes back a closure postClosure handed over (see m_posted). GUI thread.
    std::unique_ptr<Closure> takePosted(Closure* closure);

    // Frame.
    void setupFrameKeys();
    void toggleMaximized();
    void maximizeWindow(bool lockFrame);
    void showFrameButtons();
    void saveWindowSize();

    // Navigation.
    void switchPage(int page, QPushButton* sender);
    // Side panel (MainWindowSidePanel.cpp).
    void setManualSidePanel(bool manual);
    void scrollSidePanelToBottom();
    QWidget* sidePanelWidget(const char* name) const;

    // Shutdown.
    void stopWorkers();
    void stopDeviceTimeThread();
    void releasePlayController();
    // False while a range search's stop runs on a thread of its own (the close then comes again).
    bool stopManualSearch();
    void joinManualSearchStop();
    void detachManualSearch();

    // The busy icon over the window below the title bar, shown until sig_manSearchEnd.
    void showSearchWaitIcon(const QString& objectName);
    void detachUpgradeManager();

    MainWindowForm m_ui;
    ZynLabel* m_title = nullptr;
    NcFramelessHelper* m_frameless = nullptr;

    int m_currentPage = AutoSearchPage;
    QList<QPushButton*> m_navButtons;
    QList<QTreeWidget*> m_trees;
    bool m_maximized = false;
    QRect m_normalGeometry;
    bool m_dragging = false;
    QPoint m_dragOffset;
    int m_refreshInterval = 5;
    bool m_autoRefreshDisabled = false;
    int m_refreshTick = 0;
    int64_t m_searchStartTime = 0;
    bool m_frozen = false;
    // Set when the shutdown begins. A job on another thread keeps its own reference: a device
    // operation may outlast the shutdown's bounded wait for it, and the job reads the flag, never
    // the window, before it goes on.
    const std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);

    bool m_busy = false;
    int m_rowTotal = 0;
    int m_checkedCount = 0;

    std::shared_ptr<zyn::PlayController> m_playController;
    bool m_previewReleased = false; // the controller was released (shutdown)
    std::optional<QString> m_previewMac; // see choosePreview
    bool m_previewInPlace = false; // see previewInPlaceFor
    // The token of the preview start handed to the controller whose outcome has not been reported
    // (see MainWindowPreview.cpp), the token of the latest start handed (whose states the view
    // shows) and its device's MAC, and whether the chosen row's preview waits its turn.
    std::optional<uint64_t> m_startUnderWay;
    // A stop has been posted to cut the start under way short. It only saves posting more stops
    // for the later choices: the controller takes another stop as it takes the first, and nothing
    // a user sees depends on it.
    bool m_startCut = false;
    uint64_t m_latestStart = 0;
    QString m_latestStartMac;
    bool m_previewQueued = false;
    std::shared_ptr<zyn::MessageThread> m_devTimeThread;
    // Closures handed over by postClosure and not yet run: the queued sig_executeClosure carries
    // only the pointer, ownership goes through this lock (the event queue's own lock is no
    // hand-off a race detector can see). Those still here when the window goes are deleted with it.
    std::mutex m_postedMutex;
    std::vector<std::unique_ptr<Closure>> m_posted; // guarded by m_postedMutex
    std::unique_ptr<LodrinUpgradeListener> m_upgradeListener;
    std::unique_ptr<LodrinManualSearchListener> m_manualSearchListener;

    QTimer* m_tickTimer = nullptr;
    QTimer* m_waitTimer = nullptr;
    QTimer* m_startLimit = nullptr; // how long the window waits for a start's outcome
    QTimer* m_devTimeTimer = nullptr;

    // Device credentials: read from any thread, so copied in and out under the lock.
    mutable std::mutex m_credentialsMutex;
    QString m_user;
    QString m_password;
    bool m_confirmCredentials = true;

    // ---- batch frame: configuration tabs, busy state, result texts, play states
    // (MainWindowBatch.cpp, MainWindowResults.cpp, MainWindowPreview.cpp) ----
public:
    // The tabs of the configuration toolbar, in index order.
    enum ToolbarTab {
        UpgradeTab = 0,
        NetworkTab,
        VideoTab,
        PasswordTab,
        ImageTab,
        ZoneTab,
        DatetimeTab,
        OsdTab,
        SettingTab,
        ActivateTab,
        RestoreTab,
        ToolbarTabCount
    };

    // The translated title of a toolbar tab; empty for an index outside 0 to 10.
    static QString toolbarPageTitle(int index);
    // The row text of an HTTP status: 200 "IDCS_SUCCESS_SET", 401 "IDCS_USERPWD_ERROR", any other
    // value (-1: no answer) "IDCS_CONFIG_SET_FAIL"; translated.
    static QString setResultText(int status);

    // Result handlers of the batches: any thread (they hop to the GUI thread first); the MAC is the
    // registry's UTF-8 text, the reply is not read. Status 200 (recorders: code 0) gives the
    // success icon and "IDCS_SUCCESS_SET", anything else the failure icon and setResultText
    // (recorders: "IDCS_CONFIG_SET_FAIL"). A MAC without a row changes nothing.
    void onOsdResult(const std::string& mac, int status, const std::shared_ptr<CMarkupSTL>& reply);
    void onCodeParamResult(const std::string& mac, int status, const std::shared_ptr<CMarkupSTL>& reply);
    void onPicParamResult(const std::string& mac, int status, const std::shared_ptr<CMarkupSTL>& reply);
    void onTimeResult(const std::string& mac, int status, const std::shared_ptr<CMarkupSTL>& reply);
    // The one handler that hops through postClosure (the queued sig_executeClosure).
    void onPwdResult(const std::string& mac, int status, const std::shared_ptr<CMarkupSTL>& reply);
    void showSetResult(const std::string& mac, int status);
    void showSetResultV6(const std::string& mac, int status);
    void showRecorderSetResult(const std::string& mac, int code);

    // True while the preview's wait indicator runs (its timer is active).
    bool isPreviewWaiting() const;
    // How long the view waits for a preview start, and the window for a start's outcome.
    static constexpr int kPreviewWaitLimitMs = 8000;

    // The page host of the configuration pages (GUI thread). getConfirmedUserPwd and
    // exportDeviceList above serve it as they are.
    bool getUserPwd(QString& user, QString& password) override;
    int collectCheckedMacs(std::vector<std::string>& macs, bool clearStatus) override;
    void setDeviceStatusSuccess(const std::string& mac, const QString& text) override;
    void setDeviceStatusFail(const std::string& mac, const QString& text) override;
    bool isBusy() const override { return m_busy; }
    // While busy (an upgrade run counts from its start to its end) every batch and page action is
    // refused: "IDS_UPGRADING_WARN" during an upgrade, else "IDS_BATCH_RUNNING_WARN", in an error
    // box without a parent.
    bool refusedWhileBusy() override;
    // A ticket of batchRequests for a page's own job (the settings page's import and export).
    std::shared_ptr<const void> takeRequestTicket() override { return m_batchRequests.take(); }
    // The upgrade and the network batches also wait for the device requests that a configuration,
    // password, activation or restore batch, or the settings page's import or export, still has
    // under way: refused while any is, with "IDS_BATCH_RUNNING_WARN" in an error box without a
    // parent (after refusedWhileBusy's own).
    bool refusedBesidePendingRequests();
    // Those batches' requests: each takes a ticket when it is posted (see PendingRequests.h).
    const zyn::PendingRequests& batchRequests() const { return m_batchRequests; }

private:
    // The row status of an HTTP result; any thread (hops to the GUI thread).
    void showHttpResult(const std::string& mac, int status);
    // The row made current chooses the preview (empty MAC: none); leaving a device whose preview
    // starts ends the view's wait for it, and a preview waiting for its turn is given up.
    void choosePreview(const QString& mac);
    // Whether a play state for the MAC may change the window: it has a row and is the chosen
    // preview (any row, before a row was first made current).
    bool isPreviewOf(const std::string& mac) const;
    // Whether the chosen preview is the MAC's and is in place: started and not ended since (no
    // failure or stop reported), or refused with its reason shown. A click on the current row
    // starts its preview again when it is not.
    bool previewInPlaceFor(const QString& mac) const;
    // Whether the row shows the "Starting" or "Started" of the MAC's preview that is in place: a
    // mark still true, which the window itself takes away when that preview stops or fails.
    bool showsLivePreviewMark(const QString& mac, const QTreeWidgetItem* row) const;
    // Whether the row's status text is a preview's "Starting" or "Started", of any preview.
    static bool showsPreviewMark(const QTreeWidgetItem* row);
    // A batch that starts empties the row's status, but a live preview's mark (above) stays.
    void clearStatusForBatch(const QString& mac, QTreeWidgetItem* row) const;
    // Hands the row's preview to the controller, or notes it to be started once the start under
    // way has ended (one start at a time, the latest choice wins; the row shows "Starting" and the
    // view waits meanwhile). The device's record and the credentials are read now, and again when
    // a noted start's turn comes; a refusal is shown at once, with nothing noted.
    void startRowPreview(QTreeWidgetItem* row);
    // Whether the play state of that start reports the outcome of the start under way (which then
    // has ended).
    bool endsStartUnderWay(std::optional<uint64_t> start, int state) const;
    // Whether a state of that start is one of the latest start handed (or comes without a token).
    bool isLatestStart(std::optional<uint64_t> start) const;
    // The current row changes: the start under way is cut short once (later changes only move the
    // choice), or, with none under way, the running preview stops; the view drops its picture.
    void leaveRunningPreview();
    // A chosen row waiting for its turn is given up (a batch, the side panel hidden, a page switch):
    // its mark and the wait go, and a click on the row starts it again.
    void dropQueuedPreview();
    // The start under way has ended (or the window waited for it long enough): the chosen row's
    // preview, when it waits for its turn and its row is still current, starts now.
    void startQueuedPreview();
    // onPlayState after the hop: the view, the wait indicator and the row of the MAC.
    void showPlayState(const QString& mac, int state);

    DeviceUpgradePage* m_upgradePage = nullptr;
    DeviceNetworkConfig* m_networkPage = nullptr;
    DeviceVideoConfigPage* m_videoPage = nullptr;
    DevicePwdConfigDlg* m_pwdPage = nullptr;
    DeviceImageConfig* m_imagePage = nullptr;
    DeviceZoneDlg* m_zonePage = nullptr;
    DeviceDatetimeDlg* m_datetimePage = nullptr;
    DeviceOsdDlg* m_osdPage = nullptr;
    DeviceSettingDlg* m_settingPage = nullptr;
    CDeviceActivateDlg* m_activatePage = nullptr;
    DeviceRestoreSettingsPage* m_restorePage = nullptr;

    // ---- device rows, columns and the registry's notifications (MainWindowColumns.cpp,
    // MainWindowRowTexts.cpp, MainWindowRows.cpp, MainWindowRegistry.cpp, MainWindowRefresh.cpp) ----
public:
    // Columns of both device trees.
    enum Column {
        ColCheck = 0,
        ColName = 1,
        ColType = 2,
        ColModel = 3,
        ColIp = 4,
        ColHttpPort = 5,
        ColDataPort = 6,
        ColMask = 7,
        ColGateway = 8,
        ColVersion = 9,
        ColBuildDate = 10,
        ColMac = 11,
        ColKernel = 12,
        ColDeviceTime = 13,
        ColUpTime = 14,
        ColActivated = 15,
        ColStatusIcon = 16,
        ColStatusText = 17,
        ColumnCount = 18
    };
    // Seconds since 1970 for the hold-back of search results; tests put their own clock in (an
    // empty one restores the system clock). GUI thread.
    using Clock = std::function<int64_t()>;
    static void setClock(Clock clock);
    static int64_t nowSeconds();
    // Whether a firmware upgrade runs, and whether one runs for that MAC (the upgrade probe,
    // when one is set, answers both).
    static bool isUpgradeRunning();
    static bool isUpgradingMac(const std::string& mac);

    static QString columnTitle(int column);
    static QString deviceTypeText(const std::string& productSeries);
    static QString formatUpTime(int64_t seconds);
    // The version column's text of a record (empty for none).
    static QString versionText(const zyn::DeviceInfoPtr& device);
    // The name column's text: `alias` when not empty, else devName; percent-decoded for ONVIF.
    static QString nameText(const zyn::DeviceInfoPtr& device, const QString& alias);
    // The model column's text: productModel, percent-decoded for ONVIF.
    static QString modelText(const zyn::DeviceInfoPtr& device);

    void loadColumnSettings(QMap<int, int>& widths, QMap<int, bool>& visible) const;
    bool saveColumnWidth(int column, int width);
    bool saveColumnVisible(int column, bool visible);
    const QMap<int, int>& columnWidths() const { return m_columnWidths; }
    const QMap<int, bool>& columnVisible() const { return m_columnVisible; }

    // The check-all box of a tree's header, or null (MainWindowFilters.cpp).
    static QCheckBox* checkAllBox(const QTreeWidget* tree);
    void updateDeviceItem(QTreeWidgetItem* item, const zyn::DeviceInfoPtr& device);
    // The record whose name, model and version texts a row of this device shows.
    zyn::DeviceInfoPtr recordForTexts(const zyn::DeviceInfoPtr& device) const;
    void removeDeviceRow(const zyn::DeviceInfoPtr& device);
    // Calls the visitor with (MAC, row) for every row of the tree shown, until it returns false.
    void forEachRow(const std::function<bool(const QString& mac, QTreeWidgetItem* item)>& visitor) const;
    // The same for a change of every row: the tree's model tells no one of each row's change (only
    // the view listens, and it looks each changed row up); the view repaints once after.
    void changeEveryRow(const std::function<void(QTreeWidgetItem* item)>& change) const;
    int collectAllMacs(QStringList& macs) const;
    // Whether a row would be hidden by the header's filters.
    bool isFilteredOut(const zyn::DeviceInfoPtr& device) const;
    // The same, the device's type text given.
    bool isFilteredOut(const zyn::DeviceInfoPtr& device, const QString& typeText) const;
    // Asks the device for its own name (dispatcher key 1).
    void refreshDeviceInfo(const std::string& mac);

    void refreshCurrentView(bool manual);
    // Any thread: re-posts itself to dispatcher key 1.
    void refreshManualDevices(const QStringList& macs, const std::string& user, const std::string& password);

    int64_t searchStartTime() const { return m_searchStartTime; }
    bool isFrozen() const { return m_frozen; }
    QMap<QString, QString>& deviceAliases() { return m_deviceAliases; }
    // GUI thread: whether a notification of the device (its record's MAC) waits for the refresh tick.
    bool isParked(const std::string& mac) const { return m_pendingMacs.count(mac) != 0; }

private:
    struct PendingDevice
    {
        zyn::DeviceInfoPtr device;
        bool pending = false;
    };
    bool isHeldBack() const;
    // Holds back a notification of the device until the refresh tick (or a flush of all).
    void parkDevice(const zyn::DeviceInfoPtr& device);
    // Applies the parked notifications from `from` on (in MAC order), a slice at a time.
    void flushParkedFrom(const std::string& from);
    // Applies a held-back entry (the registry's record of now); false when it stays pending.
    bool applyPending(const std::string& mac, PendingDevice& entry, DeviceRowWords& words);
    // addDeviceItem with the words of a run of rows (a flush's slice).
    QTreeWidgetItem* addDeviceItem(const zyn::DeviceInfoPtr& device, DeviceRowWords& words);
    // A new row for the device, not yet in a tree (null when the filters leave it out); it enters
    // the shown tree's row index.
    QTreeWidgetItem* makeDeviceRow(const zyn::DeviceInfoPtr& device, DeviceRowWords& words);
    // makeDeviceRow past the filters: `key` is the upper-case `mac`, the record's MAC text.
    QTreeWidgetItem* newDeviceRow(const zyn::DeviceInfoPtr& device, const QString& mac, const QString& key,
                                  DeviceRowWords& words);
    // newDeviceRow's row before it enters an index.
    VistaTreeWidgetItem* unindexedRow(const zyn::DeviceInfoPtr& device, const QString& mac,
                                      const QString& key, DeviceRowWords& words);
    // reloadDeviceTree's steps (MainWindowRowWork.cpp): every row out of the tree (as a clear leaves
    // it), by index key; one part of the records listed now, old rows renewed in place and new ones
    // made out of any tree; the listed rows in as one block; a row renewed as a new row of its record.
    using RowsByKey = QHash<QString, QTreeWidgetItem*>;
    struct RowRebuild;
    struct RowRebuildDeleter
    {
        void operator()(RowRebuild* rebuild) const;
    };
    static RowsByKey takeEveryRow(QTreeWidget* tree, RowsByKey& index);
    void buildRebuildPart(RowRebuild& rebuild);
    void finishRebuild();
    // A header click's sort: the tree's rows now, and once more the rows of a rebuild of that tree
    // under way when they go in (which would otherwise bring back the registry's order).
    void sortRows(QTreeWidget* tree, int column, Qt::SortOrder order);
    void stepRebuild();
    // Runs the next step of the row work (a part, the end of the rebuild, a slice of the waiting
    // notifications) in a later turn of the event loop; one step is scheduled at a time.
    void scheduleRowWork();
    void doRowWork();
    // A registry notification's effect on the rows, kept in order while row work is pending (true).
    bool holdBehindRowWork(std::function<void(MainWindow*)> change);
    // Applies waiting notifications, for one slice of the GUI thread's time or (all) every one.
    void applyHeldRowChanges(bool all);
    // Whether a rebuild, or notifications that wait behind one, are still to be applied.
    bool rowsAwaitRebuild() const;
    // Rows the rebuild took out of the tree (a caller up the stack may still hold one): a part of
    // them deleted per turn.
    void deleteRetiredRows();
    // After a rebuild's block went in: the tree's model finds the rows' places, a slice of the GUI
    // thread's time per turn, once every other piece of row work is done (see
    // VistaTreeWidget::learnRowPlaces). Not row work a caller waits for: no row changes.
    void learnRowPlaces();
    // The shown tree with row work settled: for every look-up, visit or change of rows.
    QTreeWidget* rowsTree() const;
    void renewRow(QTreeWidgetItem* item, const zyn::DeviceInfoPtr& device, const QString& mac,
                  DeviceRowWords& words);
    // The type menu learns the device's type; false when the filters leave the device out.
    bool listsDevice(const zyn::DeviceInfoPtr& device, DeviceRowWords& words);
    void updateDeviceItem(QTreeWidgetItem* item, const zyn::DeviceInfoPtr& device, DeviceRowWords& words);
    // The texts of the device's row up to the activation column (the check column's and the
    // device time's empty; the up time's when the record knows none); `mac` is the record's.
    QStringList rowTexts(const zyn::DeviceInfoPtr& device, const QString& mac, DeviceRowWords& words) const;
    // The index of a tree's rows by upper-case MAC (made on first use).
    std::shared_ptr<QHash<QString, QTreeWidgetItem*>> rowIndex(const QTreeWidget* tree) const;
    // Queues the device's name refresh once per record, and again only when the record's name or
    // version changed: a rebuilt row asks nothing.
    void queueNameRefresh(const zyn::DeviceInfoPtr& device, const QString& upperMac);
    // The status icon (its path is the status kind) and text of a row.
    static void setRowStatus(QTreeWidgetItem* item, const QString& iconPath, const QString& text);
    void ageUpTimes();
    QTreeWidget* shownTree() const;
    // The shown tree's check-all box follows its rows: ticked exactly when every row is, without
    // ticking or unticking a row itself.
    void followRowsInCheckAllBox(int checked, int total);
    void showRowCounters();

    QMap<int, int> m_columnWidths;
    QMap<int, bool> m_columnVisible;
    // MAC -> the name the device itself reported.
    QMap<QString, QString> m_deviceAliases;
    // Upper-case MAC -> the name and version its last name refresh was queued for.
    // What a device's last name refresh was queued for, by upper-case MAC.
    struct NameRefreshKey
    {
        bool asked = false;
        std::string devName;
        std::string softwareVer;
        int32_t build = 0;
    };
    QHash<QString, NameRefreshKey> m_nameRefreshKeys;
    // Held-back notifications by MAC text, in byte order of the key.
    std::map<std::string, PendingDevice> m_pendingDevices;
    // The MACs of m_pendingDevices whose entry is pending: the tick visits these only.
    std::set<std::string> m_pendingMacs;
    mutable QHash<const QTreeWidget*, std::shared_ptr<QHash<QString, QTreeWidgetItem*>>> m_rowIndexes;
    std::unique_ptr<RowRebuild, RowRebuildDeleter> m_rebuild;
    // The order a header click gave a tree's rows, kept until a rebuild puts them back in the
    // registry's order: an arriving row takes its place by it (sortedRowPlace).
    QHash<const QTreeWidget*, std::pair<int, Qt::SortOrder>> m_rowOrder;
    std::deque<std::function<void(MainWindow*)>> m_heldRowChanges;
    std::vector<std::unique_ptr<QTreeWidgetItem>> m_retiredRows;
    bool m_rowWorkScheduled = false;
    // The tree whose rows' places are still to be learnt (null: none), and the next row.
    QPointer<VistaTreeWidget> m_rowPlacesTree;
    int m_rowPlacesNext = 0;
    bool m_settlingRows = false;
    // The refresh tick's flush came while row work was pending: it runs once that is done.
    bool m_flushParkedAfterRowWork = false;
    bool m_flushParkedLater = false; // a slice of the parked flush is queued for a later turn
    int m_ageTick = 0;

    // ---- header, sorting and filter menus (MainWindowFilters.cpp) ----
public:
    // The filter menus of a tree's header (null before initDeviceTree ran for it).
    DeviceTypeFilterMenu* typeFilterMenu(const QTreeWidget* tree) const;

private:
    // initDeviceTree, steps 1-2: the header with its column menu and section widgets, wired to the
    // window; the manual tree's never-shown columns greyed out in the column menu.
    void installDeviceTreeHeader(QTreeWidget* tree, bool isAutoTree);
    // addDeviceItem: gives the type menu of the tree shown an entry for the device's type text.
    void addTypeFilterEntry(const QString& typeText);
    // removeDeviceRow: drops the entry of the device's type when no device of it is left.
    void removeTypeFilterEntry(const zyn::DeviceInfoPtr& device);

    // Filters of both trees, all off at start (IPv4 range: end 0 = off; MAC range: start 0 = off).
    QString m_nameFilter;
    QString m_typeFilter;
    uint32_t m_ipRangeStart = 0;
    uint32_t m_ipRangeEnd = 0;
    uint64_t m_macRangeStart = 0;
    uint64_t m_macRangeEnd = 0;
    QHash<const QTreeWidget*, QPointer<DeviceTypeFilterMenu>> m_typeMenus;

private:
    // ---- single-device actions (MainWindowActions.cpp) ----
    // The reaction of both trees to a new current row; the credentials change re-runs it.
    void onCurrentRowChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    // The row's device chosen: its MAC in the side panel, the device check, and its preview when
    // the checks allow one.
    void showRowDevice(QTreeWidgetItem* row);
    void onRowClicked(QTreeWidgetItem* item, int column);
    void onRowDoubleClicked(QTreeWidgetItem* item);
    // A click off the check box of the current row starts its preview again when it does not play
    // (it ended, failed or was stopped) and the device may be previewed.
    void restartStoppedPreview(QTreeWidgetItem* item);

    // While one lives, a change of the current row is the window's or the toolkit's own doing (a
    // row taken away), not the user's: it starts no preview, no device check, and leaves the side
    // panel's MAC field as it was.
    class RowsMovedByWindow final
    {
    public:
        explicit RowsMovedByWindow(int& depth) : m_depth(depth) { ++m_depth; }
        ~RowsMovedByWindow() { --m_depth; }
        RowsMovedByWindow(const RowsMovedByWindow&) = delete;
        RowsMovedByWindow& operator=(const RowsMovedByWindow&) = delete;

    private:
        int& m_depth;
    };
    int m_rowsMovedByWindow = 0;
    // Asks the registry's device check for the row's device; the answer shows the activation
    // page's ONVIF box.
    void startDeviceCheck(const std::string& mac, const QString& user, const QString& password);
    void setActivationOnvifBoxVisible(bool visible);

    // ---- manual range search and network batch (MainWindowManualSearch.cpp,
    // MainWindowNetworkBatch.cpp) ----
public:
    // The range dialog's port and secure-connection choice, kept for the next probes (the dialog
    // sets them; tests set them directly). GUI thread.
    void setManualSearchTarget(uint16_t port, bool https);
    // The network batch's workers: set the listed devices one after the other. Called from
    // another thread than dispatcher key 1, they re-post themselves there and return.
    void setIPv4Worker(const QStringList& macs, const std::string& user, const std::string& password,
                       bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
                       const QHostAddress& subnetMask, const QHostAddress& gateway);
    void setIPv6Worker(const QStringList& macs, const std::string& user, const std::string& password,
                       bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
                       int prefixLength, const QHostAddress& gateway);

private:
    struct NetBatchTally;
    // Runs the queued probes to their end; false when the window closes meanwhile. Key-1 thread.
    bool runManSearchBlock();
    // Looks the device up and refuses ONVIF devices and devices not activated (row and tally).
    zyn::DeviceInfoPtr admitNetDevice(const std::string& mac, NetBatchTally& tally);
    void refuseNetDevice(const std::string& mac, const QString& text, NetBatchTally& tally);
    void endNetBatch(const NetBatchTally& tally);

    // ---- activation batch (MainWindowActivation.cpp) ----
    struct QuestionRound;
    // The activation button's checks after the device list: the page's password, then the first
    // phase with the current user name, the password and the ONVIF box.
    void startActivation(const QStringList& macs);
    // One device of the second phase; false stops the batch (a dialog not accepted, or closing).
    bool setDeviceQuestions(const std::string& mac, const std::string& user, const std::string& password,
                            bool onvif, QuestionRound& round);
    // Runs the question dialog on the GUI thread and waits for it; false when it was not accepted
    // or the window is closing. Accepted, `answers` holds the dialog's (empty after Cancel).
    bool askSecurityQuestions(const QuestionPairs& questions, bool cancelVisible, QuestionPairs& answers);
    void showQuestionSummary(int attempted, int failed);
    // Set when the question dialog ends, and by stopWorkers so that a waiting worker ends.
    zyn::Event m_questionDone{true, false};

    uint16_t m_manualPort = 80;
    bool m_manualHttps = false;
    // Set by the manager's finished callback and by every sig_manSearchStop (closeEvent).
    zyn::Event m_manSearchDone{true, false};
    // The stop of a range search at close, which waits for the probes under way.
    std::thread m_manSearchStopper;
    std::atomic<bool> m_manSearchStopEnded{false};

    // ---- batch restore, device-list export, name refresh and device-time column
    // (MainWindowRestore.cpp, MainWindowDeviceList.cpp, MainWindowDeviceTime.cpp) ----
public:
    // Completions of the two restore requests (any thread: they hop to the GUI thread).
    void onLoadDefaultResult(const std::string& mac, int status);
    void onRestoreDefaultResult(const std::string& mac, bool sent);
    // Restore requests not answered yet; device-time jobs posted and not begun.
    int pendingRestores() const { return m_pendingRestores; }
    int deviceTimeJobs() const { return m_devTimeJobs->load(); }

private:
    // The restore page's choice of request (true when none is found).
    bool restoreNeedsPassword() const;
    void startRestores(const std::vector<std::string>& macs, bool withPassword);
    // The ticked rows' displayed texts of the shown columns among 1 to 15, and their titles.
    QList<QStringList> checkedRowTexts(QStringList& header) const;
    // GUI thread: writes a camera's own answer into its row.
    void applyDeviceAlias(const std::string& mac, const QString& name);
    void applyDeviceTime(const std::string& mac, const QString& text);
    bool deviceTimeColumnShown() const;

    int m_pendingRestores = 0;
    zyn::PendingRequests m_batchRequests;
    // Shared with the jobs, which may still be running after the window is gone.
    std::shared_ptr<std::atomic<int32_t>> m_devTimeJobs = std::make_shared<std::atomic<int32_t>>(0);
};
