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
#include "pages/DeviceImageConfig.h"
#include "pages/DeviceOsdDlg.h"
#include "pages/DeviceVideoConfigPage.h"
#include "pages/DeviceZoneDlg.h"
#include "platform/Logger.h"
#include "widgets/SideToolbar.h"
#include "widgets/VideoView.h"

#include "../support/DevsimFleet.h"
#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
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

// The last byte, 0x0A, is 10: the firstMac that serveFirstTickedDevice gives its fleet, so that
// the simulated device and this row carry the same MAC.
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
    // Both fields empty, as in RowStatus{}, stand for a row without a status; the tests compare
    // cleared rows with that value.
    QString icon;
    QString text;
    bool operator==(const RowStatus&) const = default;
};

// Found by GoogleTest through the argument's namespace, so a failed comparison prints the icon and
// text instead of raw bytes.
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
        zyn::apptest::serveEventsFor(300ms);
        return w;
    }

    QTabWidget* toolbar() const { return child<QTabWidget>("toolbar"); }
    template <class Page>
    Page* page(int index) const
    {
        // The cast gives null when the tab holds another page type. The failed expectation does
        // not end the test, so the null still reaches the caller.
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
        // The flag tells the fixture which table the record belongs to. It follows the page shown,
        // because row() must find the new row right afterwards.
        EXPECT_TRUE(addRecord(device, m_window->currentPage() == MainWindow::ManualSearchPage));
        QTreeWidgetItem* item = row(mac.toStdString());
        EXPECT_NE(item, nullptr) << mac.toStdString();
        if (item)
            item->setCheckState(MainWindow::ColCheck, ticked ? Qt::Checked : Qt::Unchecked);
        return item;
    }

    static void setStatus(QTreeWidgetItem* item, const RowStatus& status)
    {
        // Sets the two values statusOf reads back and no pixmap, so a test can plant a status
        // without going through a result handler.
        item->setData(MainWindow::ColStatusIcon, Qt::UserRole, status.icon);
        item->setText(MainWindow::ColStatusText, status.text);
    }

    RowStatus statusOf(const QString& mac) const
    {
        QTreeWidgetItem* item = row(mac.toStdString());
        if (!item) {
            // A missing row is reported as a failure of its own; otherwise the empty status
            // returned here would pass for a cleared row.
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
    // Fatal, because the loop below reads eleven titles and the later checks look pages up by
    // index.
    ASSERT_EQ(toolbar()->count(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(toolbar()->tabText(i), translated(titles[i])) << i;
        EXPECT_EQ(MainWindow::toolbarPageTitle(i), translated(titles[i])) << i;
    }
    // -1 and 11 are the neighbours of the valid range 0 to 10; both must give an empty title.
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
    // Enabled by hand first, so that the disabled state seen after the tab change must come from
    // that change.
    osd->setEnabled(true);
    toolbar()->setCurrentIndex(MainWindow::OsdTab);
    EXPECT_FALSE(osd->isEnabled()) << "nothing ticked: the page shows no device (reset)";
}

// ---- why a page is greyed ----

struct GreyedRow
{
    const char* name;
    // Entry i is given to the i-th address of the test's two-element array, so a row may list two
    // types at most.
    std::vector<const char*> tickedTypes;
    const char* key; // of the tool tip
};

void PrintTo(const GreyedRow& row, std::ostream* os)
{
    *os << row.name;
}

// A mixed choice alone does not decide the text. A camera with an ONVIF device gets the same key
// as a lone recorder, while a camera with a keyboard gets the key that asks for devices of one
// kind.
const GreyedRow kGreyedRows[] = {
    {"nothing ticked", {}, "IDCS_CHOOSE_DEVICE"},
    {"one recorder", {zyn::kDeviceTypeNvr}, "IDCS_PAGE_NOT_FOR_RECORDER"},
    {"an ONVIF device beside a camera",
     {zyn::kDeviceTypeIpc, zyn::kDeviceTypeOnvif},
     "IDCS_PAGE_NOT_FOR_RECORDER"},
    {"a camera and a keyboard",
     {zyn::kDeviceTypeIpc, zyn::kDeviceTypeNetKeyboard},
     "IDCS_CHOOSE_SAME_DEVICE"},
};

class GreyedPage : public BatchWindow, public ::testing::WithParamInterface<GreyedRow>
{};

// The time-zone page, greyed: its tool tip names the true reason, and no value of a camera shown
// before stays on it.
TEST_P(GreyedPage, SaysWhyAndShowsNoEarlierDevice)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    // An unticked camera is present in each case, so "nothing ticked" is tested with a filled
    // table rather than an empty one.
    addRow(kMacC, QStringLiteral("M1"), false);
    const QString macs[] = {kMacA, kMacB};
    for (size_t i = 0; i < GetParam().tickedTypes.size(); ++i) {
        ASSERT_TRUE(addRecord(record(macs[i].toStdString(), GetParam().tickedTypes[i])));
        row(macs[i].toStdString())->setCheckState(MainWindow::ColCheck, Qt::Checked);
    }
    // The page is enabled and its box clicked before the load, so both the greying and the
    // clearing have something to change.
    auto* zone = page<DeviceZoneDlg>(MainWindow::ZoneTab);
    zone->setEnabled(true);
    auto* dst = zone->findChild<QCheckBox*>(QStringLiteral("checkDst"));
    dst->click(); // as a camera's reply left it

    m_window->loadCurrentPage(MainWindow::ZoneTab);

    EXPECT_FALSE(zone->isEnabled());
    EXPECT_EQ(zone->toolTip(), translated(GetParam().key));
    EXPECT_FALSE(dst->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Rows, GreyedPage, ::testing::ValuesIn(kGreyedRows), zyn::test::RowName());

// ---- page reload: index x alike ----

struct LoadRow
{
    const char* name;
    int index;
    // True ticks the two cameras kMacA and kMacB; false leaves all three rows unticked.
    bool alike;
    int enabled; // the enabled state of the index's page afterwards; -1: unchanged
    // When set, the test waits for this request and for the page to become enabled, and does not
    // compare the `enabled` field.
    const char* get = nullptr; // the request the page's load sends to the first ticked device
};

void PrintTo(const LoadRow& row, std::ostream* os)
{
    *os << row.name;
}

// The page starts in the state opposite to `alike`. "setting alike" therefore starts disabled and
// must end enabled (1), "setting not alike" starts enabled and must end disabled (0), and "network
// not alike" starts enabled and must stay so (-1).
const LoadRow kLoadRows[] = {
    {"upgrade alike", MainWindow::UpgradeTab, true, -1},
    {"network not alike", MainWindow::NetworkTab, false, -1},
    {"password alike", MainWindow::PasswordTab, true, -1},
    {"image alike", MainWindow::ImageTab, true, 0}, // disabled while it loads
    {"image not alike", MainWindow::ImageTab, false, 0},
    {"zone alike", MainWindow::ZoneTab, true, 1, "GetDateAndTime"},
    {"zone not alike", MainWindow::ZoneTab, false, 0},
    {"datetime alike", MainWindow::DatetimeTab, true, 1, "GetDateAndTime"},
    {"datetime not alike", MainWindow::DatetimeTab, false, 0},
    {"osd alike", MainWindow::OsdTab, true, 1, "GetImageOsdConfig"},
    {"osd not alike", MainWindow::OsdTab, false, 0},
    {"setting alike", MainWindow::SettingTab, true, 1},
    {"setting not alike", MainWindow::SettingTab, false, 0},
    {"activate alike", MainWindow::ActivateTab, true, 1},
    {"activate not alike", MainWindow::ActivateTab, false, 0},
    {"restore alike", MainWindow::RestoreTab, true, 1},
    {"restore not alike", MainWindow::RestoreTab, false, 0},
};

class LoadCurrentPage : public BatchWindow, public ::testing::WithParamInterface<LoadRow>
{
protected:
    // The device behind the first ticked row (kMacA at the records' address), when the row's page
    // loads from it; its search answers go elsewhere, so the rows stay the records'.
    void serveFirstTickedDevice(const LoadRow& row)
    {
        // Rows that expect no request run without a fleet, and m_fleet stays null for them.
        if (!row.get)
            return;
        devsim::FleetOptions options = zyn::test::fleetOptions({.count = 1});
        options.base = "127.0.0.20";
        options.firstMac = 10;
        options.searchPort = 37999;
        std::string error;
        m_fleet = zyn::test::startFleet(options, &error);
        ASSERT_NE(m_fleet, nullptr) << error;
        ASSERT_EQ(m_fleet->device(0).mac, kMacA.toStdString());
        // The page asks the device with the window's credentials, so these must match the fleet's
        // password before the load begins.
        m_window->slot_modifyUserPwd(QStringLiteral("admin"),
                                     QString::fromStdString(zyn::test::kFleetPassword));
    }

    // Needs the fleet, so it may be called only for rows that name a request. The path must match
    // in full, and only requests to device 0 count.
    bool deviceAsked(const char* api) const
    {
        for (const devsim::JournalEntry& entry : m_fleet->journal())
            if (entry.device == 0 && entry.path == api)
                return true;
        return false;
    }

    std::unique_ptr<devsim::Fleet> m_fleet;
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
    // Added last, this unticked row stands on top. The load must pass over it and take A, so
    // taking simply the first row of the tree would be noticed.
    addRow(kMacC, QStringLiteral("M1"), false);
    std::string first;
    // Confirms the setup before the load: two ticked cameras count as alike although their models
    // differ (M2 and M1), and an empty choice does not.
    ASSERT_EQ(m_window->checkedRowsAlike(first), row.alike);
    serveFirstTickedDevice(row);
    QWidget* target = toolbar()->widget(row.index);
    target->setEnabled(!row.alike); // so that an enable or a disable shows
    const bool enabledBefore = target->isEnabled();

    m_window->loadCurrentPage(row.index);

    if (row.get) {
        // The request and its reply travel while events are served, so both are polled. Waiting
        // for the request alone could end before the page has shown the reply.
        EXPECT_TRUE(zyn::apptest::waitFor([&] { return deviceAsked(row.get) && target->isEnabled(); }, 20s))
            << "the page loads the first ticked device and shows its reply";
        return;
    }
    // For -1 the page must keep its earlier state: "upgrade alike" was disabled above and has to
    // stay disabled, since that load neither enables nor resets its page.
    EXPECT_EQ(target->isEnabled(), row.enabled == -1 ? enabledBefore : row.enabled == 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, LoadCurrentPage, ::testing::ValuesIn(kLoadRows), zyn::test::RowName());

// A filter that leaves one ticked camera of a mixed choice opens the settings page at once, with
// no need to show another tab and come back.
TEST_F(BatchWindow, AFilterLeavingOneTickedRowEnablesTheSettingsPage)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    addRow(kMacA, QStringLiteral("M1"), true);
    // A second device of another type makes the choice mixed; the filter further down removes
    // exactly this row.
    auto recorder = record(kMacB.toStdString(), zyn::kDeviceTypeDvr);
    ASSERT_TRUE(addRecord(recorder));
    row(kMacB.toStdString())->setCheckState(MainWindow::ColCheck, Qt::Checked);
    toolbar()->setCurrentIndex(MainWindow::SettingTab);
    QWidget* settings = toolbar()->widget(MainWindow::SettingTab);
    ASSERT_FALSE(settings->isEnabled()) << "a camera and a recorder ticked: not alike";
    EXPECT_EQ(settings->toolTip(), translated("IDCS_PAGE_NOT_FOR_RECORDER")) << "the greyed page says why";

    // This action belongs to no menu; its translated text is what tells the slot which device type
    // to show.
    QAction cameras(translated("IDCS_DEVICE_TYPE_IPC"));
    m_window->slot_deviceTypeMenuTriggered(&cameras);

    // No load is called here: the filter itself has to bring the page up to date, which may take
    // some rounds of the event loop.
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return settings->isEnabled(); }, 5s));
    EXPECT_EQ(row(kMacB.toStdString()), nullptr) << "the recorder's row is filtered out";
    EXPECT_TRUE(settings->toolTip().isEmpty());

    m_window->on_btnDeselect_clicked();
    // Loaded explicitly this time, to see the tool tip change from an empty text to the one for an
    // empty choice.
    m_window->loadCurrentPage(MainWindow::SettingTab);
    EXPECT_FALSE(settings->isEnabled());
    EXPECT_EQ(settings->toolTip(), translated("IDCS_CHOOSE_DEVICE")) << "nothing ticked";
}

TEST_F(BatchWindow, TheImagePageLoadsTheFirstTickedCamera)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::test::FleetSetup setup;
    setup.count = 1;
    setup.password = MainWindow::kDefaultDevicePassword; // the window's start-up credentials
    const std::unique_ptr<devsim::Fleet> fleet = zyn::test::startFleet(setup);
    open();
    const devsim::DeviceState camera = fleet->device(0);
    auto device = record(camera.mac);
    // Address and port come from the simulated camera, so that the page's request for this row
    // reaches it.
    device->ip1 = camera.loopback;
    device->httpPort = camera.httpPort;
    ASSERT_TRUE(addRecord(device));
    row(camera.mac)->setCheckState(MainWindow::ColCheck, Qt::Checked);
    auto* image = page<DeviceImageConfig>(MainWindow::ImageTab);

    m_window->loadCurrentPage(MainWindow::ImageTab);

    EXPECT_TRUE(zyn::apptest::waitFor([&] { return image->isEnabled(); }, 10s)) << "filled, then enabled";
    int asked = 0;
    for (const devsim::JournalEntry& entry : fleet->journal())
        asked += entry.device == 0 && entry.path == "GetImageConfigEx/1" ? 1 : 0;
    // A lower bound, since the test does not fix how often the page may ask. The path's final 1 is
    // part of the match, so a request with another ending is not counted.
    EXPECT_GE(asked, 1);
    EXPECT_EQ(image->currentMac().toStdString(), camera.mac);
    std::string body;
    EXPECT_TRUE(image->getConfiguration(body));
    // The page is enabled and filled at this point, so its disabled state afterwards can only come
    // from entering the busy state.
    m_window->setBatchBusy(true);
    EXPECT_FALSE(image->isEnabled()) << "reset by the busy state";
}

// ---- the video page: the first ticked device's streams, or two empty rows ----

class VideoPageWindow : public BatchWindow
{
protected:
    // Ticked rows of simulated cameras of one model, answering the window's own credentials. The
    // fleet answers another search group, so the window's search adds no rows of its own.
    void addFleetRows(int count)
    {
        zyn::test::FleetSetup setup;
        setup.count = count;
        setup.password = MainWindow::kDefaultDevicePassword;
        setup.group = "239.255.77.99";
        setup.searchPort = 37099;
        m_fleet = zyn::test::startFleet(setup);
        for (int i = 0; i < count; ++i) {
            const devsim::DeviceState d = m_fleet->device(i);
            auto device = record(d.mac);
            device->ip1 = d.loopback;
            device->httpPort = d.httpPort;
            ASSERT_TRUE(addRecord(device));
            // Fatal, because the next line uses the row without a check.
            ASSERT_NE(row(d.mac), nullptr);
            row(d.mac)->setCheckState(MainWindow::ColCheck, Qt::Checked);
        }
    }

    bool asked(const std::string& mac) const
    {
        // The journal names devices by index, so the MAC is translated first. Any matching entry
        // since the fleet started counts, not just those of the latest load.
        const int index = m_fleet->indexOfMac(mac);
        for (const devsim::JournalEntry& entry : m_fleet->journal())
            if (entry.device == index && entry.path == "GetVideoStreamConfig")
                return true;
        return false;
    }

    DeviceVideoConfigPage* video() const { return page<DeviceVideoConfigPage>(MainWindow::VideoTab); }
    // The row must exist, so callers check the table's row count first. The result is null when
    // the cell holds something other than a combo box.
    QComboBox* resolutionOf(int row) const
    {
        QTreeWidget* table = video()->table();
        return qobject_cast<QComboBox*>(
            table->itemWidget(table->topLevelItem(row), DeviceVideoConfigPage::ColResolution));
    }

    // No device shown: disabled, with two rows of empty boxes.
    void expectReset() const
    {
        EXPECT_FALSE(video()->isEnabled());
        EXPECT_TRUE(video()->currentMac().isEmpty());
        // Fatal within this helper, so that the loop does not reach for rows that are not there.
        ASSERT_EQ(video()->table()->topLevelItemCount(), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(resolutionOf(i)->count(), 0) << "row " << i;
    }

    std::unique_ptr<devsim::Fleet> m_fleet;
};

TEST_F(VideoPageWindow, LoadsTheFirstTickedDevice)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    addFleetRows(2);
    std::string first;
    // The window says which device comes first. The test does not rely on the order in which the
    // fleet's rows were added.
    ASSERT_TRUE(m_window->checkedRowsAlike(first));

    m_window->loadCurrentPage(MainWindow::VideoTab);

    // The page takes on the device's MAC as soon as the load starts. Becoming enabled is a
    // separate step that waits for the reply.
    EXPECT_EQ(video()->currentMac(), QString::fromStdString(first));
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return video()->isEnabled(); }, 10s));
    EXPECT_TRUE(asked(first));
    // Whichever of the two cameras is not the first must have received no stream request: a choice
    // of several devices loads just one of them.
    EXPECT_FALSE(asked(m_fleet->device(0).mac == first ? m_fleet->device(1).mac : m_fleet->device(0).mac));
    ASSERT_EQ(video()->table()->topLevelItemCount(), 2);
    EXPECT_EQ(resolutionOf(0)->currentData().toString(), QStringLiteral("1920x1080"));
}

// Enabled only once its load has ended and while the window is not busy: a reply that lands during
// a batch leaves it off (its button would start a second batch beside the first), and the end of a
// batch leaves it off while a reload is on its way.
TEST_F(VideoPageWindow, IsEnabledOnlyWhenItsLoadEndedAndTheWindowIsNotBusy)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    addFleetRows(1);
    m_window->loadCurrentPage(MainWindow::VideoTab);
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return video()->isEnabled(); }, 10s));

    m_window->enterBatchBusy(false);
    EXPECT_FALSE(video()->isEnabled());
    m_window->loadCurrentPage(MainWindow::VideoTab);
    // Waits for isLoaded rather than isEnabled, because during a batch the page stays disabled
    // even after its reply has arrived.
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return video()->isLoaded(); }, 10s)) << "the reply has landed";
    EXPECT_FALSE(video()->isEnabled()) << "while the batch runs";
    m_window->leaveBatchBusy();
    // No new load is needed: the reply that landed during the batch already filled the page, so
    // ending the batch is enough to enable it.
    EXPECT_TRUE(video()->isEnabled());

    m_window->enterBatchBusy(false);
    m_window->loadCurrentPage(MainWindow::VideoTab);
    // The test serves no events between the load and this call, so the batch ends while the reply
    // is still outstanding.
    m_window->leaveBatchBusy();
    EXPECT_FALSE(video()->isEnabled()) << "its reload is on its way";
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return video()->isEnabled(); }, 10s));
}

TEST_F(VideoPageWindow, ResetsWhenNothingIsTicked)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    addRow(kMacA, QStringLiteral("M1"), false);
    // Brings the page into a state unlike the expected one: it is reset with 3, where expectReset
    // wants two rows, and then enabled.
    video()->reset(3);
    video()->setEnabled(true);

    m_window->loadCurrentPage(MainWindow::VideoTab);

    expectReset();
}

TEST_F(VideoPageWindow, DeselectingResetsThePage)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    addRow(kMacA, QStringLiteral("M1"), true);
    video()->reset(3);
    video()->setEnabled(true);

    // The test calls no load afterwards; deselecting must reset the page by itself.
    m_window->on_btnDeselect_clicked();

    expectReset();
}

// ---- busy state ----

struct BusyRow
{
    const char* name;
    // False checks the state inside a batch; true checks what is restored once the batch has
    // ended.
    bool leave; // enter, then leave
    // Without rows the per-row check has nothing to look at, and the same-model button must stay
    // off even when the window is not busy.
    bool rows;
    int page;
};

void PrintTo(const BusyRow& row, std::ostream* os)
{
    *os << row.name;
}

// The manual page appears only with `leave`, to show that navigation and buttons come back there
// as they do on the automatic page.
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
        // The click changes the page, so events are served again before rows are added, for the
        // same 300 ms that open() allows after construction.
        zyn::apptest::serveEventsFor(300ms);
    }
    ASSERT_EQ(m_window->currentPage(), row.page);
    if (row.rows) {
        addRow(kMacA, QStringLiteral("M1"), true);
        addRow(kMacB, QStringLiteral("M2"), false);
    }
    const int resetting[] = {MainWindow::ImageTab, MainWindow::ZoneTab, MainWindow::DatetimeTab,
                             MainWindow::OsdTab};
    // These pages must end disabled whether or not the batch is left, so they are enabled first to
    // make the reset visible.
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
    // Needs both conditions. After leaving with rows it is on; after leaving without rows it is
    // !busy (true) and rows (false), so off.
    EXPECT_EQ(child<QWidget>("btnSameModel")->isEnabled(), !busy && row.rows);
    // The image page is reset as well; the video page has loaded no device.
    for (int index = MainWindow::UpgradeTab; index <= MainWindow::ImageTab; ++index)
        EXPECT_EQ(toolbar()->widget(index)->isEnabled(),
                  index == MainWindow::ImageTab || index == MainWindow::VideoTab ? false : !busy)
            << "tab " << index;
    // Leaving the busy state does not bring these pages back: entering it dropped the device they
    // showed, and a new load has to fill them first.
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
    // The flag asks for the statuses to be cleared. The result counts the ticked rows, C and B,
    // while the clearing also covers the unticked A.
    EXPECT_EQ(m_window->collectCheckedMacs(macs, true), 2);
    EXPECT_EQ(macs, (QStringList{kMacC, kMacB})) << "ticked rows in tree order, the list emptied first";
    for (const QString& mac : {kMacA, kMacB, kMacC})
        EXPECT_EQ(statusOf(mac), RowStatus{}) << mac.toStdString();
    for (int i = 0; i < tree()->topLevelItemCount(); ++i)
        EXPECT_TRUE(tree()->topLevelItem(i)->icon(MainWindow::ColStatusIcon).isNull());

    // With the order C, A, B, index 1 is A, which is unticked; its status must survive a
    // collection that does not clear.
    setStatus(tree()->topLevelItem(1), old);
    std::vector<std::string> bytes;
    // The same collection through the interface the pages use, here giving the addresses as byte
    // strings.
    zyn::PageHost& host = *m_window;
    EXPECT_EQ(host.collectCheckedMacs(bytes, false), 2);
    EXPECT_EQ(bytes, (std::vector<std::string>{kMacC.toStdString(), kMacB.toStdString()}));
    EXPECT_EQ(statusOf(kMacA), old) << "without clearStatus the rows keep their status";

    // Reaches the unticked row too, whose status the collection above left alone.
    m_window->clearAllDeviceStatus();
    EXPECT_EQ(statusOf(kMacA), RowStatus{});
}

// ---- result handlers ----

enum class Handler { Osd, CodeParam, PicParam, Time, Pwd, SetIPv4, SetIPv6, Recorder };

struct ResultRow
{
    const char* name;
    Handler handler;
    // What counts as success depends on the handler: 200 for the set handlers, but 0 for the
    // recorder one.
    int status;
    bool success;
    const char* key;
};

void PrintTo(const ResultRow& row, std::ostream* os)
{
    *os << row.name;
}

// The recorder rows hold the contrast: 0 succeeds there, while 200, a success for the other
// handlers, is a failure. For IPv6 a 0 is a failure.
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

// There is no default case. A Handler value added without its own case would report nothing, and
// the test would then fail by running out of time.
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
    // Gives the second row a recognisable status, so a result written to the wrong row shows up
    // even though both rows are ticked.
    setStatus(other, untouched);

    // A MAC without a row first, then the row's own result (lower case, as UTF-8 bytes).
    std::thread worker([&] {
        report(w, row.handler, "02:5A:00:00:00:FF", row.status);
        // The row was made with upper-case letters, so finding it here requires a comparison that
        // ignores case.
        report(w, row.handler, kMacA.toLower().toStdString(), row.status);
    });
    // This thread serves no events while it joins, so the handlers must return without waiting for
    // the GUI thread. The row changes only later, inside waitFor.
    worker.join();
    const RowStatus expected{iconFile(row.success ? "skin/success.png" : "skin/fail.png"),
                             translated(row.key)};
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return statusOf(kMacA) == expected; }, 5s))
        << "got " << ::testing::PrintToString(statusOf(kMacA));
    EXPECT_EQ(statusOf(kMacB), untouched);
    // Guards the comparison itself: if the icon file were not found, the expected path would be
    // empty and a row without an icon would match it.
    EXPECT_FALSE(expected.icon.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ResultHandler, ::testing::ValuesIn(kResultRows), zyn::test::RowName());

TEST(ResultText, StatusesGiveTheirKeys)
{
    // Makes sure the language file is loaded; this test opens no window that would otherwise need
    // the application object.
    zyn::apptest::app();
    EXPECT_EQ(MainWindow::setResultText(200), translated("IDCS_SUCCESS_SET"));
    EXPECT_EQ(MainWindow::setResultText(401), translated("IDCS_USERPWD_ERROR"));
    // 201 is in the list on purpose: another status from the 2xx range still gives the failure
    // text.
    for (int status : {-1, 0, 201, 403, 500, 0x7fffffff})
        EXPECT_EQ(MainWindow::setResultText(status), translated("IDCS_CONFIG_SET_FAIL")) << status;
}

// ---- preview play states ----

enum class Flip { Keep, Off, On };
// What the overlay shows afterwards: Keep leaves "before" standing, Key puts up the translated key
// of the row, and Empty clears it.
enum class Text { Keep, Key, Empty };
// What the device's row shows afterwards: Working is a text without an icon, Success and Failure
// have both, and Keep leaves the old failure status.
enum class Row { Keep, Working, Success, Failure };

struct PlayRow
{
    const char* name;
    int state;
    Flip wait;
    Text text;
    Flip painting;
    Row row;
    // Serves the overlay and the device's row alike. It is null exactly where neither of them
    // shows a key.
    const char* key;
    bool keepsPicture = false; // the picture presented before stays (the preview plays)
};

void PrintTo(const PlayRow& row, std::ostream* os)
{
    *os << row.name;
}

// Reading "3 connecting": the wait goes from off to on, painting from off to on, the overlay is
// emptied, the row shows the starting text without an icon, and the earlier picture is dropped.
// State 11 is the one that turns painting off.
const PlayRow kPlayRows[] = {
    {"0 ignored", 0, Flip::Keep, Text::Keep, Flip::Keep, Row::Keep, nullptr, true},
    {"1 wrong type", 1, Flip::Off, Text::Key, Flip::On, Row::Failure, "IDCS_NOT_SUPPORT"},
    {"2 not activated", 2, Flip::Off, Text::Key, Flip::On, Row::Failure, "IDCS_DEVICE_NOT_ACTIVATED"},
    {"3 connecting", 3, Flip::On, Text::Empty, Flip::On, Row::Working, "IDCS_STARTTING"},
    {"4 connect failed", 4, Flip::Off, Text::Key, Flip::On, Row::Failure, "IDCS_CONNECT_FAIL"},
    {"5 login refused", 5, Flip::Off, Text::Key, Flip::On, Row::Failure, "IDCS_USERPWD_ERROR"},
    {"6", 6, Flip::Keep, Text::Keep, Flip::Keep, Row::Working, "IDCS_STARTTING", true},
    {"7 connected", 7, Flip::Keep, Text::Keep, Flip::Keep, Row::Working, "IDCS_STARTTING", true},
    {"8 stream failed", 8, Flip::Off, Text::Key, Flip::On, Row::Failure, "IDCS_START_FAIL"},
    {"9 stream open", 9, Flip::Off, Text::Keep, Flip::On, Row::Success, "IDCS_SUCCESS_START", true},
    {"10 status 19", 10, Flip::Off, Text::Key, Flip::On, Row::Failure, "IDCS_OVERFLOW"},
    {"11 receiving", 11, Flip::Off, Text::Empty, Flip::Off, Row::Keep, nullptr, true},
    // A row that shows no preview progress (here a failure) keeps it.
    {"12 stopped", 12, Flip::Off, Text::Empty, Flip::On, Row::Keep, nullptr},
    {"13 ignored", 13, Flip::Keep, Text::Keep, Flip::Keep, Row::Keep, nullptr, true},
};

class PlayState : public BatchWindow, public ::testing::WithParamInterface<PlayRow>
{};

// Before the state: every switch stands opposite to where the state puts it (a kept one stands
// where "on" would not leave it unnoticed), the overlay shows "before", the row an old status, the
// view a picture. No state disables the tree.
TEST_P(PlayState, SetsWaitOverlayAndRow)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const PlayRow& row = GetParam();
    MainWindow& w = open();
    const RowStatus old{iconFile("skin/fail.png"), QStringLiteral("old")};
    setStatus(addRow(kMacA, "M", false), old);
    // A precondition, because a wait is refused while the video area is out of sight and the
    // switch could then not be set up.
    ASSERT_TRUE(child<SideToolbar>("sideToolbar")->isVideoVisible());

    // Off and Keep start with the wait on, and On starts with it off. State 7 keeps both switches,
    // so it begins with the wait on and painting off and must leave them that way.
    const bool waitBefore = row.wait != Flip::On;
    const bool paintingBefore = row.painting == Flip::Off;
    w.showPreviewMessage(QStringLiteral("before"), true);
    w.setPreviewWaiting(waitBefore);
    view()->setPainting(paintingBefore);
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::green);
    view()->surface()->present(picture);

    // As the controller's listener calls it, from another thread: the state hops to the GUI
    // thread; a closure posted after it marks its end.
    std::atomic<bool> hopped{false};
    // The thread is joined in the same statement, so capturing locals by reference is sound.
    std::thread([&] {
        w.onPlayState(kMacA.toStdString(), row.state);
        ThreadDispatcher::instance().postToMain([&] { hopped = true; });
    }).join();
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return hopped.load(); }, 5s));

    // Keep gives back the value from before the state; otherwise the answer is true for On and
    // false for Off.
    const auto after = [](Flip flip, bool before) { return flip == Flip::Keep ? before : flip == Flip::On; };
    EXPECT_TRUE(tree()->isEnabled());
    EXPECT_EQ(w.isPreviewWaiting(), after(row.wait, waitBefore));
    EXPECT_EQ(view()->isPainting(), after(row.painting, paintingBefore));
    const QString text = row.text == Text::Key     ? translated(row.key)
                         : row.text == Text::Empty ? QString()
                                                   : QStringLiteral("before");
    EXPECT_EQ(view()->messageLabel()->text(), text);
    // Starts from the old status, so a row marked Keep is compared with the failure planted before
    // the state arrived.
    RowStatus status = old;
    if (row.row == Row::Working)
        status = {QString(), translated(row.key)};
    else if (row.row != Row::Keep)
        status = {iconFile(row.row == Row::Success ? "skin/success.png" : "skin/fail.png"),
                  translated(row.key)};
    EXPECT_EQ(statusOf(kMacA), status);
    EXPECT_EQ(view()->surface()->hasPicture(), row.keepsPicture);
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayState, ::testing::ValuesIn(kPlayRows), zyn::test::RowName());

// The wait image is part of the view: no window of the application shows, none is modal.
TEST_F(BatchWindow, ConnectingThenTheWaitTimeoutEndsTheWait)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    addRow(kMacA, "M", false);
    // Called on the GUI thread this time. The checks follow without serving events, so the state
    // must take effect before the call returns.
    w.onPlayState(kMacA.toStdString(), 3);
    EXPECT_TRUE(w.isPreviewWaiting());
    EXPECT_TRUE(view()->isWaiting());
    EXPECT_TRUE(view()->waitIndicator()->isVisible());
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    // Hidden top-level widgets may exist; only a visible one besides the main window would mean
    // the wait had opened a window of its own.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_TRUE(top == &w || !top->isVisible()) << top->metaObject()->className();

    // The slot is called directly instead of waiting for a timer. It ends the wait but leaves
    // painting on, so the view shows its own background.
    w.slot_waitTimeout();
    EXPECT_FALSE(w.isPreviewWaiting());
    EXPECT_FALSE(view()->isWaiting());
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
    // If the whole panel fits, the video cannot be scrolled out of sight and the case cannot be
    // set up, so it is skipped rather than failed.
    if (panel->isVideoVisible())
        GTEST_SKIP() << "the side panel does not scroll at this window size";
    w.showPreviewMessage(QStringLiteral("before"), true);
    // Asking for the wait is refused here, yet the call still has an effect: the message shown
    // just before it must disappear.
    w.setPreviewWaiting(true);
    EXPECT_FALSE(w.isPreviewWaiting());
    EXPECT_FALSE(view()->isWaiting());
    EXPECT_FALSE(view()->messageLabel()->isVisible()) << "the overlay message is hidden";
}

QColor centreColour(QWidget* widget)
{
    // grab renders the widget at once, without waiting for a paint event, so the colour belongs to
    // the state at the time of the call.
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
    // One flat colour without transparency: scaling the picture to the view leaves the centre
    // pixel unchanged, and an exact comparison is possible.
    picture.fill(QColor(10, 200, 30));
    view()->surface()->present(picture);
    settle();

    w.onPlayState(kMacA.toStdString(), 11);
    EXPECT_TRUE(view()->messageLabel()->text().isEmpty());
    EXPECT_FALSE(view()->isPainting());
    EXPECT_EQ(centreColour(view()), QColor(10, 200, 30)) << "painting off keeps drawing the pictures";

    // The stop drops the last picture: the view's own background again, no frozen frame.
    w.onPlayState(kMacA.toStdString(), 12);
    EXPECT_TRUE(view()->isPainting());
    EXPECT_FALSE(view()->surface()->hasPicture());
    // Checked as well as hasPicture, because the picture could be dropped and its last drawing
    // still remain on the view.
    EXPECT_NE(centreColour(view()), QColor(10, 200, 30));
}

// ---- the queued closure route ----

std::string logText()
{
    Logger* logger = GetLogInstance();
    // The file is read directly, so lines the logger still holds must be written out first. A file
    // that does not open gives an empty text.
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
    // Redirected before the closures are posted, so that their log lines land in the scratch
    // folder that logText then reads.
    GetLogInstance()->setDirectory(m_world.path("data/log"));
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        w.postClosure([] { throw std::runtime_error("broken closure"); });
        // Posted after the throwing one from the same thread. Its flag shows that the exception
        // stopped neither the event loop nor the closures behind it.
        w.postClosure([&] { ran = true; });
    });
    worker.join();
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return ran.load(); }, 5s));
    const std::string log = logText();
    EXPECT_NE(log.find("broken closure"), std::string::npos) << log;
    // The entry has to name the slot that ran the closure as well as the exception's text, so a
    // reader of the log can tell where it was caught.
    EXPECT_NE(log.find("slot_executeClosure"), std::string::npos) << log;

    // A null closure must simply return; the test passes here by getting past the call.
    w.slot_executeClosure(nullptr); // ignored
}

} // namespace
