// The date-and-time, time-zone and on-screen-display pages against simulated devices, an older and a
// new-protocol one: what a load shows, each built body sent with the registry's Set call and read
// back through a load, the device clock moved by a PC-time setting, and a slow load overtaken by a
// failing one; and every loading page (the image and video pages too) kept off while a reload is on
// its way. Time zone pinned to UTC (the devices' clocks are this process's).

#include "PageTestSupport.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include "pages/DeviceDatetimeDlg.h"
#include "pages/DeviceImageConfig.h"
#include "pages/DeviceOsdDlg.h"
#include "pages/DeviceVideoConfigPage.h"
#include "pages/DeviceZoneDlg.h"
#include "platform/CMarkupSTL.h"
#include "registry/DeviceInfo.h"
#include "registry/DeviceManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace zyn::test {
namespace {

using namespace std::chrono_literals;

// The values double as indexes into the fleet, so they must follow the version list in start():
// index 0 runs "5.0.3" and index 1 runs "5.2.0". The enum is unscoped so that a value passes
// straight to the helpers and test parameters taking an int.
enum Device : int {
    Older = 0,
    NewProtocol = 1,
};

// A test calls start() itself, first thing after entering its private network namespace, because
// the fleet has to come up inside that namespace. The helpers below dereference m_fleet and the
// pages are built on m_host, so neither may be used before start() has run.
class TimePagesOnDevices : public ::testing::Test
{
protected:
    // Starts the fleet and puts its devices into the registry.
    void start()
    {
        // tzset() makes the C library reread TZ. This comes before the application and the devices
        // start, so that shown times and QDateTime::currentDateTime() are read in the same zone.
        setenv("TZ", "UTC", 1);
        tzset();
        pagesApp();
        m_fleet = startFleet({.count = 2, .versions = {"5.0.3", "5.2.0"}});
        for (int i = 0; i < m_fleet->count(); ++i) {
            // The address, ports and version come from the running simulator, so the registry's
            // record leads to that device and isNewVersionDevice() judges it by what the device
            // itself reports.
            const devsim::DeviceState d = m_fleet->device(i);
            auto record = std::make_shared<DeviceInfo>(d.mac.c_str());
            record->ip1 = d.loopback;
            record->mask1 = d.mask;
            record->httpPort = d.httpPort;
            record->dataPort = d.dataPort;
            record->softwareVer = d.softwareVer;
            record->versionFlag = d.versionFlag;
            record->productSeries = d.type;
            record->activated = 1;
            ASSERT_TRUE(DeviceManager::instance().addDevice(record, false)) << d.mac;
        }
        // The host is ready before any page is built on it, and carries the password the fleet's
        // devices accept.
        m_host = std::make_unique<FakePageHost>();
        m_host->password = QString::fromStdString(kFleetPassword);
    }

    QString mac(int device) const { return QString::fromStdString(m_fleet->device(device).mac); }
    bool newProtocol(int device) const
    {
        // Decided from the registry's record and not from the index, so the tests choose a body by
        // the version the device was registered with.
        return isNewVersionDevice(DeviceManager::instance().getDevice(m_fleet->device(device).mac));
    }

    // Loads the device into the page and waits until the load has ended, shown or not.
    template <class Page>
    void load(Page& page, int device)
    {
        // The load runs on after loadConfig() returns, hence the drain; a load still pending after
        // 20 seconds fails the assertion. A load that ends by showing nothing passes here, so
        // callers check the page's state themselves.
        page.loadConfig(mac(device));
        ASSERT_TRUE(drainPageLoads(20s));
    }

    // Whether the device has been sent a request for that path (waits for it).
    bool asked(int device, const std::string& path) const
    {
        // Polls the journal for an exact path match. Earlier requests count too: a test waiting
        // for a fresh request to a path already asked for must clear the journal first.
        return eventually(
            [&] {
                for (const devsim::JournalEntry& entry : m_fleet->journal())
                    if (entry.device == device && entry.path == path)
                        return true;
                return false;
            },
            20s);
    }

    // Returns the HTTP status, 200 when the device took the body and 400 when it refused it. The
    // reply document is dropped, since the tests read the result back through a load.
    int setTime(int device, const std::string& body)
    {
        CMarkupSTL reply;
        return DeviceManager::instance().SetDateAndTime(m_fleet->device(device).mac, "admin", kFleetPassword,
                                                        body, reply);
    }

    int setOsd(int device, const std::string& body)
    {
        CMarkupSTL reply;
        return DeviceManager::instance().SetImageOsdConfig(m_fleet->device(device).mac, "admin",
                                                           kFleetPassword, body, reply);
    }

    // Picks the builder that matches the device's protocol. The check is an EXPECT because gtest's
    // ASSERT macros need a function returning void, and this one returns the body.
    std::string dateBody(const DeviceDatetimeDlg& page, int device) const
    {
        std::string body;
        EXPECT_TRUE(newProtocol(device) ? page.buildConfigV52(body) : page.buildConfig(body));
        return body;
    }

    // The registry outlives a single test, so its records are taken out again here. The MAC
    // addresses are read from the fleet, which is why this happens before the members are
    // destroyed. The fleet is null if the test ended before start() created it.
    void TearDown() override
    {
        if (m_fleet)
            for (int i = 0; i < m_fleet->count(); ++i)
                DeviceManager::instance().removeDevice(m_fleet->device(i).mac, false);
    }

    std::unique_ptr<devsim::Fleet> m_fleet;
    std::unique_ptr<FakePageHost> m_host;
};

QDateTime shownTime(QWidget* page)
{
    return pageChild<QDateTimeEdit>(page, "editDateTime")->dateTime();
}

// The parameter is a device index, one of the Device values.
class EachDevice : public TimePagesOnDevices, public ::testing::WithParamInterface<int>
{};

TEST_P(EachDevice, DatePageShowsTheDevicesSettings)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    const int device = GetParam();
    // Three days behind is 259200 seconds, far outside the 60-second tolerance below, so a page
    // showing this computer's clock instead of the device's would fail.
    m_fleet->modify(device, [](devsim::DeviceState& d) { d.clockOffset = -3 * 86400; });
    DeviceDatetimeDlg page(m_host.get());

    load(page, device);

    ASSERT_TRUE(page.isEnabled());
    EXPECT_EQ(page.mode(), DeviceDatetimeDlg::NtpMode);
    EXPECT_TRUE(pageChild<QRadioButton>(&page, "radioNtp")->isChecked());
    EXPECT_EQ(pageChild<QLineEdit>(&page, "editServer")->text(), QStringLiteral("pool.ntp.org"));
    EXPECT_EQ(pageChild<QLineEdit>(&page, "editInterval")->text(), QStringLiteral("1440"));
    const qint64 behind = shownTime(&page).secsTo(QDateTime::currentDateTime());
    EXPECT_NEAR(behind, 3 * 86400, 60) << "the device's clock";
}

TEST_P(EachDevice, DateBodiesComeBackThroughALoad)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    const int device = GetParam();
    DeviceDatetimeDlg sender(m_host.get());
    // This page has loaded no device, and Qt ignores click() on a disabled button, so it is
    // enabled by hand. A second page does the reading back: what it shows can't be left over from
    // what was typed into the first.
    sender.setEnabled(true);

    // NTP with a server and interval of its own.
    pageChild<QRadioButton>(&sender, "radioNtp")->click();
    pageChild<QLineEdit>(&sender, "editServer")->setText(QStringLiteral("time.example.org"));
    pageChild<QLineEdit>(&sender, "editInterval")->setText(QStringLiteral("60"));
    ASSERT_EQ(setTime(device, dateBody(sender, device)), 200);
    DeviceDatetimeDlg shown(m_host.get());
    load(shown, device);
    EXPECT_EQ(shown.mode(), DeviceDatetimeDlg::NtpMode);
    EXPECT_EQ(pageChild<QLineEdit>(&shown, "editServer")->text(), QStringLiteral("time.example.org"));
    EXPECT_EQ(pageChild<QLineEdit>(&shown, "editInterval")->text(), QStringLiteral("60"));

    // By hand: the device's clock takes the typed time.
    const QDateTime typed(QDate(2031, 5, 6), QTime(7, 8, 9));
    pageChild<QRadioButton>(&sender, "radioManual")->click();
    pageChild<QDateTimeEdit>(&sender, "editDateTime")->setDateTime(typed);
    ASSERT_EQ(setTime(device, dateBody(sender, device)), 200);
    load(shown, device);
    EXPECT_EQ(shown.mode(), DeviceDatetimeDlg::ManualMode);
    // The device's clock runs on from the typed time between the Set and the load, so the two are
    // compared within a minute and not for equality.
    EXPECT_NEAR(typed.secsTo(shownTime(&shown)), 0, 60);
}

TEST_P(EachDevice, PcTimeMovesTheClockTheNextLoadShows)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    const int device = GetParam();
    m_fleet->modify(device, [](devsim::DeviceState& d) { d.clockOffset = 5 * 86400; });
    DeviceDatetimeDlg page(m_host.get());
    load(page, device);
    // Proves that the page first showed the shifted clock. Without it, the near-zero difference
    // checked after the Set could hold without the Set having moved anything.
    ASSERT_GT(QDateTime::currentDateTime().secsTo(shownTime(&page)), 4 * 86400);

    pageChild<QRadioButton>(&page, "radioPc")->click();
    ASSERT_EQ(setTime(device, dateBody(page, device)), 200);
    load(page, device);

    EXPECT_NEAR(QDateTime::currentDateTime().secsTo(shownTime(&page)), 0, 60);
    // The offset is in seconds: it starts at 432000 and must end within a minute of zero, which
    // shows that the device itself changed and not just the page.
    EXPECT_LT(std::llabs(m_fleet->device(device).clockOffset), 60);
    EXPECT_EQ(page.mode(), newProtocol(device) ? DeviceDatetimeDlg::ManualMode : DeviceDatetimeDlg::PcMode)
        << "new-protocol devices are sent the PC's time as a manual setting";
}

TEST_P(EachDevice, OsdPageShowsTheDevicesSettingsAndItsBodyComesBack)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    const int device = GetParam();
    DeviceOsdDlg page(m_host.get());
    load(page, device);
    EXPECT_TRUE(page.isEnabled());
    EXPECT_TRUE(pageChild<QCheckBox>(&page, "checkTimeStamp")->isChecked());
    EXPECT_EQ(pageChild<QComboBox>(&page, "comboDateFormat")->currentText(),
              QStringLiteral("year-month-day"));
    EXPECT_TRUE(pageChild<QCheckBox>(&page, "checkChannelName")->isChecked());
    EXPECT_EQ(pageChild<QLineEdit>(&page, "editChannelName")->text(), QStringLiteral("Camera 1"));

    // The name mixes a two-byte and a three-byte UTF-8 character with "]]>", the sequence that
    // ends a CDATA section and may not stand raw in XML text. It comes back unchanged only if both
    // encoding and escaping hold in each direction.
    const QString name = QString::fromUtf8("Caf\xC3\xA9 ]]> \xE6\x9D\xB1");
    pageChild<QComboBox>(&page, "comboDateFormat")->setCurrentIndex(2);
    pageChild<QLineEdit>(&page, "editChannelName")->setText(name);
    std::string body;
    ASSERT_TRUE(page.buildConfig(body));
    ASSERT_EQ(setOsd(device, body), 200);
    DeviceOsdDlg shown(m_host.get());
    load(shown, device);
    EXPECT_EQ(pageChild<QComboBox>(&shown, "comboDateFormat")->currentText(),
              QStringLiteral("day-month-year"));
    EXPECT_EQ(pageChild<QLineEdit>(&shown, "editChannelName")->text(), name);

    // Both boxes were ticked by the first load, so a click clears them. The sending page still
    // holds the new name while its switch is off.
    pageChild<QCheckBox>(&page, "checkTimeStamp")->click();
    pageChild<QCheckBox>(&page, "checkChannelName")->click();
    ASSERT_TRUE(page.buildConfig(body));
    ASSERT_EQ(setOsd(device, body), 200);
    load(shown, device);
    EXPECT_FALSE(pageChild<QCheckBox>(&shown, "checkTimeStamp")->isChecked());
    EXPECT_FALSE(pageChild<QCheckBox>(&shown, "checkChannelName")->isChecked());
    EXPECT_EQ(pageChild<QLineEdit>(&shown, "editChannelName")->text(), name) << "the device keeps the name";
}

TEST_P(EachDevice, ZonePageShowsItsListAndTheStoredZone)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    const int device = GetParam();
    DeviceZoneDlg page(m_host.get());
    auto* zones = pageChild<QComboBox>(&page, "comboZone");

    load(page, device);
    ASSERT_TRUE(page.isEnabled());
    // The two protocols have lists of different length. A stored zone found in neither must still
    // be the selected entry's data, not replaced by some listed zone.
    EXPECT_EQ(zones->count(), newProtocol(device) ? 61 : 60);
    EXPECT_EQ(zones->currentData().toString(), QStringLiteral("CST-8"))
        << "the factory zone is in neither list";

    // The start rule has the POSIX TZ form Mmonth.week.day/hour: M10.5.0/3 is the last Sunday of
    // October at 3 o'clock. Month 10 becomes index 9 in the zero-based box. The offset of 60 is
    // expected at index 1, and the switch value 2 as a ticked box with mode index 1.
    m_fleet->modify(device, [](devsim::DeviceState& d) {
        d.sections["time"] =
            "<config><time><timezoneInfo><timeZone>JST-9</timeZone><startTime>M10.5.0/3"
            "</startTime><offSet>60</offSet><daylightSwitch>2</daylightSwitch></timezoneInfo>"
            "</time></config>";
    });
    load(page, device);
    EXPECT_EQ(zones->currentData().toString(), QStringLiteral("JST-9"));
    EXPECT_EQ(pageChild<QComboBox>(&page, "startMonth")->currentIndex(), 9);
    EXPECT_EQ(pageChild<QComboBox>(&page, "comboOffset")->currentIndex(), 1);
    EXPECT_TRUE(pageChild<QCheckBox>(&page, "checkDst")->isChecked());
    EXPECT_EQ(pageChild<QComboBox>(&page, "comboDstMode")->currentIndex(), 1);
}

TEST_P(EachDevice, ZoneBodyComesBackThroughALoad)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    const int device = GetParam();
    DeviceZoneDlg sender(m_host.get());
    // Loading first enables the page, so the click below takes effect, and fills the box with the
    // zone list for this device's protocol.
    load(sender, device);
    pageChild<QComboBox>(&sender, "comboZone")->setCurrentIndex(32);
    pageChild<QCheckBox>(&sender, "checkDst")->click();
    pageChild<QComboBox>(&sender, "comboDstMode")->setCurrentIndex(1);
    // The boxes count from zero, so index 2 is month 3, just as month 10 is index 9 in the test
    // above.
    pageChild<QComboBox>(&sender, "startMonth")->setCurrentIndex(2);
    pageChild<QComboBox>(&sender, "endWeek")->setCurrentIndex(4);
    pageChild<QComboBox>(&sender, "comboOffset")->setCurrentIndex(0);
    std::string body;
    ASSERT_TRUE(newProtocol(device) ? sender.buildConfigV52(body) : sender.buildConfig(body));
    ASSERT_EQ(setTime(device, body), 200);

    DeviceZoneDlg shown(m_host.get());
    load(shown, device);
    // Compared by the zone string, taken from the list for the device's protocol; zoneList() is
    // passed true for an older device.
    EXPECT_EQ(pageChild<QComboBox>(&shown, "comboZone")->currentData().toString(),
              QString::fromStdString(shown.zoneList(!newProtocol(device))[32]));
    EXPECT_EQ(pageChild<QComboBox>(&shown, "startMonth")->currentIndex(), 2);
    EXPECT_EQ(pageChild<QComboBox>(&shown, "endWeek")->currentIndex(), 4);
    EXPECT_EQ(pageChild<QComboBox>(&shown, "comboOffset")->currentIndex(), 0);
    EXPECT_EQ(pageChild<QComboBox>(&shown, "comboDstMode")->currentIndex(), 1);
    EXPECT_TRUE(pageChild<QCheckBox>(&shown, "checkDst")->isChecked());
}

// The generator returns "new_protocol" with an underscore because gtest allows only letters,
// digits and underscores in a parameter's name.
INSTANTIATE_TEST_SUITE_P(Devices, EachDevice, ::testing::Values(Older, NewProtocol),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == Older ? "older" : "new_protocol");
                         });

TEST_F(TimePagesOnDevices, OnlyNewProtocolDevicesTakeTheAutomaticZoneFlag)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    DeviceDatetimeDlg page(m_host.get());
    page.setEnabled(true);
    pageChild<QRadioButton>(&page, "radioNtp")->click();
    std::string body;
    // One body goes to both devices: the new protocol takes it and the older one answers 400. That
    // is why dateBody() has to choose a builder by device.
    ASSERT_TRUE(page.buildConfigV52(body));
    EXPECT_EQ(setTime(NewProtocol, body), 200);
    EXPECT_EQ(setTime(Older, body), 400);
}

TEST_F(TimePagesOnDevices, ASlowLoadOvertakenByAFailingOneShowsNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    // Device A's settings differ from what an unloaded page holds: ticked switches, the PC mode
    // and the name "slow-A". If its late answer were shown, the checks at the end would see it.
    m_fleet->modify(Older, [](devsim::DeviceState& d) {
        d.sections["osd"] =
            "<config><imageOsd><time><switch type=\"boolean\">true</switch></time><channelName>"
            "<switch type=\"boolean\">true</switch><name type=\"string\">slow-A</name>"
            "</channelName></imageOsd></config>";
        d.sections["time"] = "<config><time><synchronizeInfo><type>PC</type><ntpServer>slow-A</ntpServer>"
                             "</synchronizeInfo></time></config>";
    });
    m_fleet->setSlow(Older, 1500);
    // B answers both requests with an error and so has nothing to show; any setting that appears
    // could have come only from A.
    m_fleet->setApiOverride(NewProtocol, "GetImageOsdConfig", 500);
    m_fleet->setApiOverride(NewProtocol, "GetDateAndTime", 500);
    DeviceOsdDlg osd(m_host.get());
    DeviceDatetimeDlg date(m_host.get());
    osd.reset();

    // B's load begins while A's answer is on its way.
    osd.loadConfig(mac(Older));
    // Waits until A has really been asked. Otherwise B's load might replace A's before its request
    // went out, and no late answer would be there to ignore.
    ASSERT_TRUE(asked(Older, "GetImageOsdConfig"));
    osd.loadConfig(mac(NewProtocol));
    date.loadConfig(mac(Older));
    ASSERT_TRUE(asked(Older, "GetDateAndTime"));
    date.loadConfig(mac(NewProtocol));
    ASSERT_TRUE(drainPageLoads(30s));

    // Confirms that B's loads reached the device, so the pages are off after a real failure and
    // not because the second load never started.
    EXPECT_TRUE(asked(NewProtocol, "GetImageOsdConfig"));
    EXPECT_TRUE(asked(NewProtocol, "GetDateAndTime"));
    EXPECT_FALSE(osd.isEnabled());
    EXPECT_FALSE(date.isEnabled());
    EXPECT_FALSE(pageChild<QCheckBox>(&osd, "checkTimeStamp")->isChecked());
    EXPECT_TRUE(pageChild<QLineEdit>(&osd, "editChannelName")->text().isEmpty());
    // Manual mode and "pool.ntp.org" are what the page holds before any load. A's answer would
    // have given PC mode and "slow-A".
    EXPECT_EQ(date.mode(), DeviceDatetimeDlg::ManualMode);
    EXPECT_EQ(pageChild<QLineEdit>(&date, "editServer")->text(), QStringLiteral("pool.ntp.org"));
}

// ---- a reload of the device shown ----

struct ReloadRow
{
    const char* name;
    const char* read; // the first request of the page's load
    // The caller owns the page although it also has a Qt parent; it must be destroyed before the
    // host, which would otherwise delete it as its child.
    std::function<std::unique_ptr<QWidget>(QWidget* host)> make;
    std::function<void(QWidget* page, const QString& mac)> load;
};

// gtest finds this by argument-dependent lookup and prints the row's name in messages instead of
// its raw bytes.
void PrintTo(const ReloadRow& row, std::ostream* os)
{
    *os << row.name;
}

template <class Page>
ReloadRow reloadRow(const char* name, const char* read)
{
    // The cast holds because both functions are made for the same Page. The two strings are kept
    // as pointers, so they must outlive the row, as literals do.
    return {name, read, [](QWidget* host) { return std::unique_ptr<QWidget>(new Page(host)); },
            [](QWidget* page, const QString& mac) { static_cast<Page*>(page)->loadConfig(mac); }};
}

// The path is compared whole with the journal's, so the image page's entry needs its "/1". A
// further page that loads from a device is covered by adding a row.
const ReloadRow kReloadRows[] = {
    reloadRow<DeviceDatetimeDlg>("date and time", "GetDateAndTime"),
    reloadRow<DeviceZoneDlg>("time zone", "GetDateAndTime"),
    reloadRow<DeviceOsdDlg>("on-screen display", "GetImageOsdConfig"),
    reloadRow<DeviceImageConfig>("image", "GetImageConfigEx/1"),
    reloadRow<DeviceVideoConfigPage>("video streams", "GetVideoStreamConfig"),
};

class Reload : public TimePagesOnDevices, public ::testing::WithParamInterface<ReloadRow>
{};

// A click on a ticked row reloads the page of the first ticked device, often the one shown: were
// the page left on, a change made while the reply is on its way (or a Set whose credentials box is
// open when it lands) would be overwritten by the device's old setting, and that is what went out.
TEST_P(Reload, KeepsThePageOffUntilTheReplyIsShown)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const ReloadRow& row = GetParam();
    start();
    const std::unique_ptr<QWidget> page = row.make(m_host.get());
    row.load(page.get(), mac(Older));
    ASSERT_TRUE(drainPageLoads(20s));
    ASSERT_TRUE(page->isEnabled()) << "the first load shows the device";

    m_fleet->setSlow(Older, 1000);
    // The first load has already put the same path in the journal; uncleared, asked() would return
    // at once on that old entry. The delay is likewise set after the first load, so it holds back
    // just the reload.
    m_fleet->clearJournal();
    row.load(page.get(), mac(Older));
    // Checked straight after the call, with no wait between: loadConfig() must turn the page off
    // itself, before any reply.
    EXPECT_FALSE(page->isEnabled());
    ASSERT_TRUE(asked(Older, row.read));
    EXPECT_FALSE(page->isEnabled()) << "while the reply is on its way";
    ASSERT_TRUE(drainPageLoads(30s));
    EXPECT_TRUE(page->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Pages, Reload, ::testing::ValuesIn(kReloadRows), RowName());

} // namespace
} // namespace zyn::test
