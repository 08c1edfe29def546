// The batch frame of the main window: the configuration tabs, the busy state, the row results of
// the batches, the preview's play states and the queued closure route. Rows come from camera
// records put into the registry (RowsFixture.h).
// Construction starts the device search, so every test runs in a private network namespace.
#include "AppTestSupport.h"
#include "RowsFixture.h"

#include "app/AppText.h"
#include "app/MainWindow.h"

#include "common/ThreadDispatcher.h"
#include "common/Translator.h"
#include "liveview/VideoSurface.h"
#include "pages/CDeviceActivateDlg.h"
#include "pages/DeviceDatetimeDlg.h"
#include "pages/DeviceImageConfig.h"
#include "pages/DeviceOsdDlg.h"
#include "pages/DeviceVideoConfigPage.h"
#include "pages/DeviceZoneDlg.h"
#include "platform/Logger.h"
#include "widgets/CWaitDlg.h"
#include "widgets/SideToolbar.h"
#include "widgets/VideoView.h"

#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using zyn::translated;
using zyn::apptest::settle;

namespace {

const QString kMacA = QStringLiteral("02:5A:00:00:00:0A");
const QString kMacB = QStringLiteral("02:5A:00:00:00:0B");
const QString kMacC = QStringLiteral("02:5A:00:00:00:0C");

QString iconFile(const char* name)
{
    return Translator::instance().findFile(QString::fromLatin1(name));
}

// The status a row shows: the icon's file (user data of column 16) and the text of column 17.
struct RowStatus
{
    QString icon;
    QString text;
    bool operator==(const RowStatus&) const = default;
};

void PrintTo(const RowStatus& status, std::ostream* os)
{
    *os << "{icon \"" << status.icon.toStdString() << "\", text \"" << status.text.toStdString() << "\"}";
}

class BatchWindow : public zyn::apptest::RowsWindow
{
protected:
    MainWindow& open()
    {
        MainWindow& w = RowsWindow::open();
        // The page switch of construction rebuilds the tree after 200 ms (ticks and statuses are
        // lost then): let it pass before rows are ticked.
        zyn::apptest::waitFor([] { return false; }, 300ms);
        return w;
    }

    QTabWidget* toolbar() const { return child<QTabWidget>("toolbar"); }
    template <class Page>
    Page* page(int index) const
    {
        auto* found = qobject_cast<Page*>(toolbar()->widget(index));
        EXPECT_NE(found, nullptr) << "tab " << index;
        return found;
    }
    VideoView* view() const { return child<SideToolbar>("sideToolbar")->video(); }

    // A camera of that model in the table of the page shown, its row ticked or not.
    QTreeWidgetItem* addRow(const QString& mac, const QString& model, bool ticked)
    {
        auto device = record(mac.toStdString());
        device->productModel = model.toStdString();
        EXPECT_TRUE(addRecord(device, m_window->currentPage() == MainWindow::ManualSearchPage));
        QTreeWidgetItem* item = row(mac.toStdString());
        EXPECT_NE(item, nullptr) << mac.toStdString();
        if (item)
            item->setCheckState(MainWindow::ColCheck, ticked ? Qt::Checked : Qt::Unchecked);
        return item;
    }

    static void setStatus(QTreeWidgetItem* item, const RowStatus& status)
    {
        item->setData(MainWindow::ColStatusIcon, Qt::UserRole, status.icon);
        item->setText(MainWindow::ColStatusText, status.text);
    }

    RowStatus statusOf(const QString& mac) const
    {
        QTreeWidgetItem* item = row(mac.toStdString());
        if (!item) {
            ADD_FAILURE() << "no row " << mac.toStdString();
            return {};
        }
        return {item->data(MainWindow::ColStatusIcon, Qt::UserRole).toString(),
                item->text(MainWindow::ColStatusText)};
    }
};

// ---- configuration tabs ----

TEST_F(BatchWindow, TheToolbarHasElevenTitledPagesInOrder)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    const char* const titles[] = {"IDCS_DEVICE_MUL_UPDATE",      "IDCS_DEVICE_MUL_NET_CONFIG",
                                  "IDCS_DEVICE_MUL_CODE_CONFIG", "IDCS_DEVICE_MUL_PWD_CONFIG",
                                  "IDS_SET_PIC_PARAM",           "IDS_SET_ZONE",
                                  "IDCS_SET_DATETIME",           "IDS_SET_OSD",
                                  "IDS_TAB_PAGE_SETTING",        "IDCS_DEVICE_ACTIVATED",
                                  "IDS_RESTORE_SETTINGS_PAGE"};
    ASSERT_EQ(toolbar()->count(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(toolbar()->tabText(i), translated(titles[i])) << i;
        EXPECT_EQ(MainWindow::toolbarPageTitle(i), translated(titles[i])) << i;
    }
    EXPECT_TRUE(MainWindow::toolbarPageTitle(-1).isEmpty());
    EXPECT_TRUE(MainWindow::toolbarPageTitle(11).isEmpty());
    EXPECT_NE(page<DeviceVideoConfigPage>(MainWindow::VideoTab), nullptr);
    EXPECT_NE(page<DeviceImageConfig>(MainWindow::ImageTab), nullptr);
    EXPECT_NE(page<CDeviceActivateDlg>(MainWindow::ActivateTab), nullptr);
}

TEST_F(BatchWindow, ChoosingATabLoadsItsPage)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    auto* osd = page<DeviceOsdDlg>(MainWindow::OsdTab);
    toolbar()->setCurrentIndex(MainWindow::OsdTab);
    EXPECT_EQ(osd->calls(), QStringList{QStringLiteral("reset")})
        << "nothing ticked: the page shows no device";
}

// ---- page reload: index x alike ----

struct LoadRow
{
    const char* name;
    int index;
    bool alike;
    const char* call; // the call recorded by the page of the index; nullptr: none
    int enabled; // the enabled state of the index's page afterwards; -1: unchanged
};

void PrintTo(const LoadRow& row, std::ostream* os)
{
    *os << row.name;
}

const LoadRow kLoadRows[] = {
    {"upgrade alike", MainWindow::UpgradeTab, true, nullptr, -1},
    {"network not alike", MainWindow::NetworkTab, false, nullptr, -1},
    {"password alike", MainWindow::PasswordTab, true, nullptr, -1},
    {"video alike", MainWindow::VideoTab, true, "loadConfig 02:5A:00:00:00:0A", -1},
    {"video not alike", MainWindow::VideoTab, false, "reset 2", 0},
    {"image alike", MainWindow::ImageTab, true, "loadConfig 02:5A:00:00:00:0A", -1},
    {"image not alike", MainWindow::ImageTab, false, "reset", 0},
    {"zone alike", MainWindow::ZoneTab, true, "loadConfig 02:5A:00:00:00:0A", -1},
    {"zone not alike", MainWindow::ZoneTab, false, "reset", 0},
    {"datetime alike", MainWindow::DatetimeTab, true, "loadConfig 02:5A:00:00:00:0A", -1},
    {"datetime not alike", MainWindow::DatetimeTab, false, "reset", 0},
    {"osd alike", MainWindow::OsdTab, true, "loadConfig 02:5A:00:00:00:0A", -1},
    {"osd not alike", MainWindow::OsdTab, false, "reset", 0},
    {"setting alike", MainWindow::SettingTab, true, nullptr, 1},
    {"setting not alike", MainWindow::SettingTab, false, nullptr, 0},
    {"activate alike", MainWindow::ActivateTab, true, nullptr, 1},
    {"activate not alike", MainWindow::ActivateTab, false, nullptr, 0},
    {"restore alike", MainWindow::RestoreTab, true, nullptr, 1},
    {"restore not alike", MainWindow::RestoreTab, false, nullptr, 0},
};

class LoadCurrentPage : public BatchWindow, public ::testing::WithParamInterface<LoadRow>
{
protected:
    // Every recording page's calls, tab by tab.
    std::vector<QStringList> recorded() const
    {
        return {page<DeviceVideoConfigPage>(MainWindow::VideoTab)->calls(),
                page<DeviceImageConfig>(MainWindow::ImageTab)->calls(),
                page<DeviceZoneDlg>(MainWindow::ZoneTab)->calls(),
                page<DeviceDatetimeDlg>(MainWindow::DatetimeTab)->calls(),
                page<DeviceOsdDlg>(MainWindow::OsdTab)->calls()};
    }
};

TEST_P(LoadCurrentPage, ShowsTheFirstTickedDeviceOrResets)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const LoadRow& row = GetParam();
    open();
    // Alike: two ticked cameras of one type and channel count; otherwise nothing is ticked.
    // New rows go to the top: the tree shows C, A, B.
    addRow(kMacB, QStringLiteral("M2"), row.alike);
    addRow(kMacA, QStringLiteral("M1"), row.alike);
    addRow(kMacC, QStringLiteral("M1"), false);
    std::string first;
    ASSERT_EQ(m_window->checkedRowsAlike(first), row.alike);
    QWidget* target = toolbar()->widget(row.index);
    target->setEnabled(!row.alike); // so that an enable or a disable shows
    const bool enabledBefore = target->isEnabled();
    const std::vector<QStringList> before = recorded();

    m_window->loadCurrentPage(row.index);

    std::vector<QStringList> expected = before;
    const int recordingIndex[] = {MainWindow::VideoTab, MainWindow::ImageTab, MainWindow::ZoneTab,
                                  MainWindow::DatetimeTab, MainWindow::OsdTab};
    for (size_t i = 0; i < expected.size(); ++i)
        if (recordingIndex[i] == row.index && row.call)
            expected[i] << QString::fromLatin1(row.call);
    EXPECT_EQ(recorded(), expected);
    EXPECT_EQ(target->isEnabled(), row.enabled == -1 ? enabledBefore : row.enabled == 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, LoadCurrentPage, ::testing::ValuesIn(kLoadRows), zyn::test::RowName());

// ---- busy state ----

struct BusyRow
{
    const char* name;
    bool leave; // enter, then leave
    bool rows;
    int page;
};

void PrintTo(const BusyRow& row, std::ostream* os)
{
    *os << row.name;
}

const BusyRow kBusyRows[] = {
    {"enter with rows", false, true, MainWindow::AutoSearchPage},
    {"enter without rows", false, false, MainWindow::AutoSearchPage},
    {"leave with rows", true, true, MainWindow::AutoSearchPage},
    {"leave without rows", true, false, MainWindow::AutoSearchPage},
    {"leave with rows on the manual page", true, true, MainWindow::ManualSearchPage},
};

class BusyState : public BatchWindow, public ::testing::WithParamInterface<BusyRow>
{};

TEST_P(BusyState, LocksRowsButtonsPagesAndNavigation)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const BusyRow& row = GetParam();
    open();
    if (row.page == MainWindow::ManualSearchPage) {
        child<QPushButton>("btnManualSearch")->click();
        zyn::apptest::waitFor([] { return false; }, 300ms);
    }
    ASSERT_EQ(m_window->currentPage(), row.page);
    if (row.rows) {
        addRow(kMacA, QStringLiteral("M1"), true);
        addRow(kMacB, QStringLiteral("M2"), false);
    }
    const int resetting[] = {MainWindow::ImageTab, MainWindow::ZoneTab, MainWindow::DatetimeTab,
                             MainWindow::OsdTab};
    for (int index : resetting)
        toolbar()->widget(index)->setEnabled(true);

    m_window->setBatchBusy(true);
    if (row.leave)
        m_window->setBatchBusy(false);

    const bool busy = !row.leave;
    EXPECT_EQ(m_window->isBatchBusy(), busy);
    for (int i = 0; i < tree()->topLevelItemCount(); ++i)
        EXPECT_EQ(tree()->topLevelItem(i)->isDisabled(), busy) << "row " << i;
    EXPECT_EQ(child<QWidget>("btnRefresh")->isEnabled(), !busy);
    EXPECT_EQ(child<QWidget>("btnClearDev")->isEnabled(), !busy);
    EXPECT_EQ(child<QWidget>("btnManualAdd")->isEnabled(), !busy);
    EXPECT_EQ(child<QWidget>("btnSameModel")->isEnabled(), !busy && row.rows);
    for (int index = MainWindow::UpgradeTab; index <= MainWindow::ImageTab; ++index)
        EXPECT_EQ(toolbar()->widget(index)->isEnabled(), index == MainWindow::ImageTab ? false : !busy)
            << "tab " << index << " (the image page is reset as well)";
    const QStringList resets = row.leave ? QStringList{"reset", "reset"} : QStringList{"reset"};
    EXPECT_EQ(page<DeviceImageConfig>(MainWindow::ImageTab)->calls(), resets);
    EXPECT_EQ(page<DeviceZoneDlg>(MainWindow::ZoneTab)->calls(), resets);
    EXPECT_EQ(page<DeviceDatetimeDlg>(MainWindow::DatetimeTab)->calls(), resets);
    EXPECT_EQ(page<DeviceOsdDlg>(MainWindow::OsdTab)->calls(), resets);
    for (int index : resetting)
        EXPECT_FALSE(toolbar()->widget(index)->isEnabled()) << "tab " << index << " stays off until loaded";
    for (const char* name : {"btnAutoSearch", "btnManualSearch"})
        EXPECT_EQ(child<QWidget>(name)->isEnabled(), !busy) << name;
}

INSTANTIATE_TEST_SUITE_P(Rows, BusyState, ::testing::ValuesIn(kBusyRows), zyn::test::RowName());

// ---- ticked rows and row status ----

TEST_F(BatchWindow, CollectingTickedRowsClearsEveryRowsStatus)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    const RowStatus old{iconFile("skin/fail.png"), QStringLiteral("old")};
    // New rows go to the top: the tree shows C, A, B.
    for (QTreeWidgetItem* row :
         {addRow(kMacB, "M", true), addRow(kMacA, "M", false), addRow(kMacC, "M", true)})
        setStatus(row, old);

    QStringList macs{QStringLiteral("left over")};
    EXPECT_EQ(m_window->collectCheckedMacs(macs, true), 2);
    EXPECT_EQ(macs, (QStringList{kMacC, kMacB})) << "ticked rows in tree order, the list emptied first";
    for (const QString& mac : {kMacA, kMacB, kMacC})
        EXPECT_EQ(statusOf(mac), RowStatus{}) << mac.toStdString();
    for (int i = 0; i < tree()->topLevelItemCount(); ++i)
        EXPECT_TRUE(tree()->topLevelItem(i)->icon(MainWindow::ColStatusIcon).isNull());

    setStatus(tree()->topLevelItem(1), old);
    std::vector<std::string> bytes;
    zyn::PageHost& host = *m_window;
    EXPECT_EQ(host.collectCheckedMacs(bytes, false), 2);
    EXPECT_EQ(bytes, (std::vector<std::string>{kMacC.toStdString(), kMacB.toStdString()}));
    EXPECT_EQ(statusOf(kMacA), old) << "without clearStatus the rows keep their status";

    m_window->clearAllDeviceStatus();
    EXPECT_EQ(statusOf(kMacA), RowStatus{});
}

// ---- result handlers ----

enum class Handler { Osd, CodeParam, PicParam, Time, Pwd, SetIPv4, SetIPv6, Recorder };

struct ResultRow
{
    const char* name;
    Handler handler;
    int status;
    bool success;
    const char* key;
};

void PrintTo(const ResultRow& row, std::ostream* os)
{
    *os << row.name;
}

const ResultRow kResultRows[] = {
    {"osd 200", Handler::Osd, 200, true, "IDCS_SUCCESS_SET"},
    {"osd 401", Handler::Osd, 401, false, "IDCS_USERPWD_ERROR"},
    {"video 500", Handler::CodeParam, 500, false, "IDCS_CONFIG_SET_FAIL"},
    {"image no answer", Handler::PicParam, -1, false, "IDCS_CONFIG_SET_FAIL"},
    {"time 200", Handler::Time, 200, true, "IDCS_SUCCESS_SET"},
    {"password 200", Handler::Pwd, 200, true, "IDCS_SUCCESS_SET"},
    {"password 401", Handler::Pwd, 401, false, "IDCS_USERPWD_ERROR"},
    {"ipv4 500", Handler::SetIPv4, 500, false, "IDCS_CONFIG_SET_FAIL"},
    {"ipv4 200", Handler::SetIPv4, 200, true, "IDCS_SUCCESS_SET"},
    {"ipv6 401", Handler::SetIPv6, 401, false, "IDCS_USERPWD_ERROR"},
    {"ipv6 status 0", Handler::SetIPv6, 0, false, "IDCS_CONFIG_SET_FAIL"},
    {"recorder 0", Handler::Recorder, 0, true, "IDCS_SUCCESS_SET"},
    {"recorder 1", Handler::Recorder, 1, false, "IDCS_CONFIG_SET_FAIL"},
    {"recorder 200", Handler::Recorder, 200, false, "IDCS_CONFIG_SET_FAIL"},
};

void report(MainWindow& w, Handler handler, const std::string& mac, int status)
{
    switch (handler) {
    case Handler::Osd: w.onOsdResult(mac, status, nullptr); break;
    case Handler::CodeParam: w.onCodeParamResult(mac, status, nullptr); break;
    case Handler::PicParam: w.onPicParamResult(mac, status, nullptr); break;
    case Handler::Time: w.onTimeResult(mac, status, nullptr); break;
    case Handler::Pwd: w.onPwdResult(mac, status, nullptr); break;
    case Handler::SetIPv4: w.showSetResult(mac, status); break;
    case Handler::SetIPv6: w.showSetResultV6(mac, status); break;
    case Handler::Recorder: w.showRecorderSetResult(mac, status); break;
    }
}

class ResultHandler : public BatchWindow, public ::testing::WithParamInterface<ResultRow>
{};

TEST_P(ResultHandler, FromAWorkerTheRowShowsItsIconAndKey)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const ResultRow& row = GetParam();
    MainWindow& w = open();
    addRow(kMacA, "M", true);
    QTreeWidgetItem* other = addRow(kMacB, "M", true);
    const RowStatus untouched{QString(), QStringLiteral("untouched")};
    setStatus(other, untouched);

    // A MAC without a row first, then the row's own result (lower case, as UTF-8 bytes).
    std::thread worker([&] {
        report(w, row.handler, "02:5A:00:00:00:FF", row.status);
        report(w, row.handler, kMacA.toLower().toStdString(), row.status);
    });
    worker.join();
    const RowStatus expected{iconFile(row.success ? "skin/success.png" : "skin/fail.png"),
                             translated(row.key)};
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return statusOf(kMacA) == expected; }, 5s))
        << "got " << ::testing::PrintToString(statusOf(kMacA));
    EXPECT_EQ(statusOf(kMacB), untouched);
    EXPECT_FALSE(expected.icon.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ResultHandler, ::testing::ValuesIn(kResultRows), zyn::test::RowName());

TEST(ResultText, StatusesGiveTheirKeys)
{
    zyn::apptest::app();
    EXPECT_EQ(MainWindow::setResultText(200), translated("IDCS_SUCCESS_SET"));
    EXPECT_EQ(MainWindow::setResultText(401), translated("IDCS_USERPWD_ERROR"));
    for (int status : {-1, 0, 201, 403, 500, 0x7fffffff})
        EXPECT_EQ(MainWindow::setResultText(status), translated("IDCS_CONFIG_SET_FAIL")) << status;
}

// ---- preview play states ----

enum class Flip { Keep, Off, On };
enum class Text { Keep, Key, Empty };
enum class Row { Keep, Working, Success, Failure };

struct PlayRow
{
    const char* name;
    int state;
    Flip tree;
    Flip wait;
    Text text;
    Flip painting;
    Row row;
    const char* key;
};

void PrintTo(const PlayRow& row, std::ostream* os)
{
    *os << row.name;
}

const PlayRow kPlayRows[] = {
    {"0 ignored", 0, Flip::Keep, Flip::Keep, Text::Keep, Flip::Keep, Row::Keep, nullptr},
    {"1 wrong type", 1, Flip::On, Flip::Off, Text::Key, Flip::On, Row::Failure, "IDCS_NOT_SUPPORT"},
    {"2 not activated", 2, Flip::On, Flip::Off, Text::Key, Flip::On, Row::Failure,
     "IDCS_DEVICE_NOT_ACTIVATED"},
    {"3 connecting", 3, Flip::Off, Flip::On, Text::Keep, Flip::Keep, Row::Working, "IDCS_STARTTING"},
    {"4 connect failed", 4, Flip::On, Flip::Off, Text::Key, Flip::On, Row::Failure, "IDCS_CONNECT_FAIL"},
    {"5 login refused", 5, Flip::On, Flip::Off, Text::Key, Flip::On, Row::Failure, "IDCS_USERPWD_ERROR"},
    {"6", 6, Flip::Keep, Flip::Keep, Text::Keep, Flip::Keep, Row::Working, "IDCS_STARTTING"},
    {"7 connected", 7, Flip::Keep, Flip::Keep, Text::Keep, Flip::Keep, Row::Working, "IDCS_STARTTING"},
    {"8 stream failed", 8, Flip::On, Flip::Off, Text::Key, Flip::On, Row::Failure, "IDCS_START_FAIL"},
    {"9 stream open", 9, Flip::On, Flip::Off, Text::Keep, Flip::On, Row::Success, "IDCS_SUCCESS_START"},
    {"10 status 19", 10, Flip::On, Flip::Off, Text::Key, Flip::On, Row::Failure, "IDCS_OVERFLOW"},
    {"11 receiving", 11, Flip::On, Flip::Off, Text::Empty, Flip::Off, Row::Keep, nullptr},
    {"12 stopped", 12, Flip::On, Flip::Off, Text::Keep, Flip::On, Row::Keep, nullptr},
    {"13 ignored", 13, Flip::Keep, Flip::Keep, Text::Keep, Flip::Keep, Row::Keep, nullptr},
};

class PlayState : public BatchWindow, public ::testing::WithParamInterface<PlayRow>
{};

// Before the state: every switch stands opposite to where the state puts it (a kept one stands
// where "on" would not leave it unnoticed), the overlay shows "before", the row an old status.
TEST_P(PlayState, SetsTreeWaitOverlayAndRow)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const PlayRow& row = GetParam();
    MainWindow& w = open();
    const RowStatus old{iconFile("skin/fail.png"), QStringLiteral("old")};
    setStatus(addRow(kMacA, "M", false), old);
    ASSERT_TRUE(child<SideToolbar>("sideToolbar")->isVideoVisible());

    const bool treeBefore = row.tree != Flip::On;
    const bool waitBefore = row.wait != Flip::On;
    const bool paintingBefore = row.painting == Flip::Off;
    w.showPreviewMessage(QStringLiteral("before"), true);
    w.setPreviewWaiting(waitBefore);
    view()->setPainting(paintingBefore);
    tree()->setEnabled(treeBefore);

    // As the controller's listener calls it, from another thread: the state hops to the GUI
    // thread; a closure posted after it marks its end.
    std::atomic<bool> hopped{false};
    std::thread([&] {
        w.onPlayState(kMacA.toStdString(), row.state);
        ThreadDispatcher::instance().postToMain([&] { hopped = true; });
    }).join();
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return hopped.load(); }, 5s));

    const auto after = [](Flip flip, bool before) { return flip == Flip::Keep ? before : flip == Flip::On; };
    EXPECT_EQ(tree()->isEnabled(), after(row.tree, treeBefore));
    EXPECT_EQ(w.isPreviewWaiting(), after(row.wait, waitBefore));
    EXPECT_EQ(view()->isPainting(), after(row.painting, paintingBefore));
    const QString text = row.text == Text::Key     ? translated(row.key)
                         : row.text == Text::Empty ? QString()
                                                   : QStringLiteral("before");
    EXPECT_EQ(view()->messageLabel()->text(), text);
    RowStatus status = old;
    if (row.row == Row::Working)
        status = {QString(), translated(row.key)};
    else if (row.row != Row::Keep)
        status = {iconFile(row.row == Row::Success ? "skin/success.png" : "skin/fail.png"),
                  translated(row.key)};
    EXPECT_EQ(statusOf(kMacA), status);
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayState, ::testing::ValuesIn(kPlayRows), zyn::test::RowName());

TEST_F(BatchWindow, ConnectingThenTheWaitTimeoutGivesTheTreeBack)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    addRow(kMacA, "M", false);
    w.onPlayState(kMacA.toStdString(), 3);
    EXPECT_FALSE(tree()->isEnabled());
    EXPECT_TRUE(w.isPreviewWaiting());
    ASSERT_NE(view()->waitDlg(), nullptr);
    EXPECT_TRUE(view()->waitDlg()->isVisible());

    w.slot_waitTimeout();
    EXPECT_TRUE(tree()->isEnabled());
    EXPECT_FALSE(w.isPreviewWaiting());
    EXPECT_FALSE(view()->waitDlg()->isVisible());
    EXPECT_TRUE(view()->messageLabel()->text().isEmpty());
    EXPECT_TRUE(view()->isPainting());
}

TEST_F(BatchWindow, WaitingStartsOnlyWhileTheVideoAreaIsVisible)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    auto* panel = child<SideToolbar>("sideToolbar");
    panel->scrollToBottom();
    settle();
    if (panel->isVideoVisible())
        GTEST_SKIP() << "the side panel does not scroll at this window size";
    w.showPreviewMessage(QStringLiteral("before"), true);
    w.setPreviewWaiting(true);
    EXPECT_FALSE(w.isPreviewWaiting());
    EXPECT_FALSE(view()->waitDlg()->isVisible());
    EXPECT_FALSE(view()->messageLabel()->isVisible()) << "the overlay message is hidden";
}

QColor centreColour(QWidget* widget)
{
    const QImage shot = widget->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

TEST_F(BatchWindow, WhileFramesArriveThePictureIsDrawnWithoutTheBackground)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    addRow(kMacA, "M", false);
    w.showPreviewMessage(QStringLiteral("before"), true);
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    view()->surface()->present(picture);
    settle();

    w.onPlayState(kMacA.toStdString(), 11);
    EXPECT_TRUE(view()->messageLabel()->text().isEmpty());
    EXPECT_FALSE(view()->isPainting());
    EXPECT_EQ(centreColour(view()), QColor(10, 200, 30)) << "painting off keeps drawing the pictures";

    w.onPlayState(kMacA.toStdString(), 12);
    EXPECT_TRUE(view()->isPainting());
    EXPECT_EQ(centreColour(view()), QColor(10, 200, 30));
}

// ---- the queued closure route ----

std::string logText()
{
    Logger* logger = GetLogInstance();
    logger->flush();
    std::ifstream in(logger->filePath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(BatchWindow, AThrowingClosureIsLoggedAndDeletedAndTheNextOneRuns)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    GetLogInstance()->setDirectory(m_world.path("data/log"));
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        w.postClosure([] { throw std::runtime_error("broken closure"); });
        w.postClosure([&] { ran = true; });
    });
    worker.join();
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return ran.load(); }, 5s));
    const std::string log = logText();
    EXPECT_NE(log.find("broken closure"), std::string::npos) << log;
    EXPECT_NE(log.find("slot_executeClosure"), std::string::npos) << log;

    w.slot_executeClosure(nullptr); // ignored
}

} // namespace
