// The main window's device-list filters: the predicate that hides a row and the filter slots the
// header's menus call. Construction starts the device search, so every test runs in a private
// network namespace.
#include "AppTestSupport.h"

#include "app/AppText.h"
#include "app/MainWindow.h"

#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QAction>

#include <gtest/gtest.h>

#include <memory>

using zyn::apptest::settle;

namespace {

// The window is built by open() instead of SetUp(), so a test can enter its private network
// namespace before the constructor starts searching.
class FilterWindow : public ::testing::Test
{
protected:
    // The ini file is written and selected before the application object and the window are
    // created, so whatever they read at start-up comes from the test's own settings. The returned
    // reference is valid until TearDown() destroys the window.
    MainWindow& open()
    {
        m_world.writeAppIni(zyn::apptest::testAppIni());
        m_world.selectAppIni();
        zyn::apptest::app();
        m_window = std::make_unique<MainWindow>();
        settle();
        return *m_window;
    }

    // Runs after a failed assertion too, and does nothing harmful if open() was never reached,
    // since resetting an empty pointer is allowed.
    void TearDown() override { m_window.reset(); }

    // Declared before the window, so it is destroyed after it.
    zyn::apptest::World m_world;
    std::unique_ptr<MainWindow> m_window;
};

// Builds a record in memory and hands it straight to the predicate, so no simulated device is
// needed and the search result plays no part.
zyn::DeviceInfoPtr record(const char* name, const char* ip, const char* mac,
                          const char* series = zyn::kDeviceTypeIpc)
{
    auto device = std::make_shared<zyn::DeviceInfo>(mac);
    device->devName = name;
    device->ip1 = ip;
    device->productSeries = series;
    return device;
}

// Filters as typed into the menus (null: that menu untouched), and the record tested.
struct FilterRow
{
    const char* name;
    const char* nameFilter;
    // This pointer alone decides whether the address slot is called. A row that sets only ipEnd
    // would leave the filter untouched.
    const char* ipStart;
    const char* ipEnd;
    // Decides for the MAC slot in the same way, whatever macEnd holds.
    const char* macStart;
    const char* macEnd;
    const char* devName;
    const char* ip1;
    const char* mac;
    // The expected answer of isFilteredOut(): true means the row disappears from the list.
    bool hidden;
};
// gtest finds this overload through the type's namespace and prints the row's name in failure
// messages in place of its raw bytes.
void PrintTo(const FilterRow& row, std::ostream* os)
{
    *os << row.name;
}

// The MAC ranges in the table are laid around this address: an end of ...0F stops one below it and
// a start of ...11 begins one above it.
constexpr const char* kMac = "02:5A:00:00:00:10";

const FilterRow kFilterRows[] = {
    {"no filter shows every row", nullptr, nullptr, nullptr, nullptr, nullptr, "Cam", "10.0.0.1", kMac,
     false},
    {"ip start bound shown", nullptr, "192.168.1.10", "192.168.1.20", nullptr, nullptr, "Cam", "192.168.1.10",
     kMac, false},
    {"ip end bound shown", nullptr, "192.168.1.10", "192.168.1.20", nullptr, nullptr, "Cam", "192.168.1.20",
     kMac, false},
    {"ip above end hidden", nullptr, "192.168.1.10", "192.168.1.20", nullptr, nullptr, "Cam", "192.168.1.21",
     kMac, true},
    {"ip below start hidden", nullptr, "192.168.1.10", "192.168.1.20", nullptr, nullptr, "Cam", "192.168.1.9",
     kMac, true},
    {"ip compared as numbers", nullptr, "192.168.1.9", "192.168.1.10", nullptr, nullptr, "Cam",
     "192.168.1.100", kMac, true},
    {"ip end 0 filters nothing", nullptr, "192.168.1.10", "0.0.0.0", nullptr, nullptr, "Cam", "10.0.0.1",
     kMac, false},
    {"ip end below start filters nothing", nullptr, "192.168.1.20", "192.168.1.10", nullptr, nullptr, "Cam",
     "10.0.0.1", kMac, false},
    {"ip unparsable end filters nothing", nullptr, "192.168.1.10", "192.168.1.", nullptr, nullptr, "Cam",
     "10.0.0.1", kMac, false},
    {"ip empty texts filter nothing", nullptr, "", "", nullptr, nullptr, "Cam", "10.0.0.1", kMac, false},
    {"ip unparsable ip1 counts as 0", nullptr, "192.168.1.10", "192.168.1.20", nullptr, nullptr, "Cam",
     "192.168.1", kMac, true},
    {"ip unparsable ip1 inside a range from 0", nullptr, "0.0.0.0", "192.168.1.20", nullptr, nullptr, "Cam",
     "300.1.1.1", kMac, false},
    {"mac start 0 filters nothing", nullptr, nullptr, nullptr, "00:00:00:00:00:00", "00:00:00:00:00:01",
     "Cam", "10.0.0.1", kMac, false},
    {"mac start bound shown", nullptr, nullptr, nullptr, "02:5a:00:00:00:10", "02:5A:00:00:00:20", "Cam",
     "10.0.0.1", kMac, false},
    {"mac end bound shown", nullptr, nullptr, nullptr, "02:5A:00:00:00:01", "02:5A:00:00:00:10", "Cam",
     "10.0.0.1", kMac, false},
    {"mac above end hidden", nullptr, nullptr, nullptr, "02:5A:00:00:00:01", "02:5A:00:00:00:0F", "Cam",
     "10.0.0.1", kMac, true},
    {"mac below start hidden", nullptr, nullptr, nullptr, "02:5A:00:00:00:11", "02:5A:00:00:00:20", "Cam",
     "10.0.0.1", kMac, true},
    {"mac lower-case record in range", nullptr, nullptr, nullptr, "02:5A:00:00:00:01", "02:5A:00:00:00:20",
     "Cam", "10.0.0.1", "02:5a:00:00:00:10", false},
    {"mac end below start filters nothing", nullptr, nullptr, nullptr, "02:5A:00:00:00:20",
     "02:5A:00:00:00:01", "Cam", "10.0.0.1", kMac, false},
    {"mac unparsable start filters nothing", nullptr, nullptr, nullptr,
     "02:5A:00:00:00:", "02:5A:00:00:00:01", "Cam", "10.0.0.1", kMac, false},
    {"mac empty editors filter nothing", nullptr, nullptr, nullptr, ":::::", ":::::", "Cam", "10.0.0.1", kMac,
     false},
    {"name Cam keeps FrontCam", "Cam", nullptr, nullptr, nullptr, nullptr, "FrontCam", "10.0.0.1", kMac,
     false},
    {"name Cam hides frontcam", "Cam", nullptr, nullptr, nullptr, nullptr, "frontcam", "10.0.0.1", kMac,
     true},
    {"name empty switches it off", "", nullptr, nullptr, nullptr, nullptr, "frontcam", "10.0.0.1", kMac,
     false},
    {"name and range both apply", "Cam", "192.168.1.10", "192.168.1.20", nullptr, nullptr, "FrontCam",
     "192.168.1.30", kMac, true},
};

class FilterTable : public FilterWindow, public ::testing::WithParamInterface<FilterRow>
{};

// Each row gets a fresh window, so no filter carries over from the row before.
TEST_P(FilterTable, HidesTheRowOrNot)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const FilterRow& row = GetParam();
    MainWindow& w = open();
    // Null skips the slot, while an empty string still calls it; the row "name empty switches it
    // off" depends on that difference.
    if (row.nameFilter)
        w.slot_deviceNameMenuTriggered(QString::fromUtf8(row.nameFilter));
    if (row.ipStart)
        w.slot_ipaddressMenuTriggered(QString::fromUtf8(row.ipStart), QString::fromUtf8(row.ipEnd));
    if (row.macStart)
        w.slot_macMenuTriggered(QString::fromUtf8(row.macStart), QString::fromUtf8(row.macEnd));
    EXPECT_EQ(w.isFilteredOut(record(row.devName, row.ip1, row.mac)), row.hidden);
}

INSTANTIATE_TEST_SUITE_P(Rows, FilterTable, ::testing::ValuesIn(kFilterRows), zyn::test::RowName());

TEST_F(FilterWindow, TypeFilterAndItsClearingLeaveTheOtherFilters)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    // A null record counts as not filtered, even before a filter is set.
    EXPECT_FALSE(w.isFilteredOut(nullptr));
    QAction ipc(zyn::translated("IDCS_DEVICE_TYPE_IPC"));
    QAction all(zyn::translated("IDCS_ALL_DEVICE"));
    w.slot_deviceNameMenuTriggered(QStringLiteral("Cam"));
    w.slot_deviceTypeMenuTriggered(&ipc);
    // "FrontCam" passes the name filter, so only the type can hide this recorder.
    EXPECT_TRUE(w.isFilteredOut(record("FrontCam", "10.0.0.1", kMac, zyn::kDeviceTypeNvr)));
    EXPECT_FALSE(w.isFilteredOut(record("FrontCam", "10.0.0.1", kMac, zyn::kDeviceTypeIpc)));
    EXPECT_TRUE(w.isFilteredOut(record("FrontCam", "10.0.0.1", kMac, "zyn_ipc"))) << "types match exactly";

    // Choosing all devices lifts the type condition only.
    w.slot_deviceTypeMenuTriggered(&all);
    EXPECT_FALSE(w.isFilteredOut(record("FrontCam", "10.0.0.1", kMac, zyn::kDeviceTypeNvr)));
    EXPECT_TRUE(w.isFilteredOut(record("frontcam", "10.0.0.1", kMac, zyn::kDeviceTypeNvr)))
        << "the name filter stays";

    w.slot_deviceTypeMenuTriggered(&ipc);
    // Index 1 stands for the name filter. The lower-case "frontcam", hidden by "Cam" until now,
    // becomes visible if its type fits.
    w.slot_filterCleared(1);
    EXPECT_FALSE(w.isFilteredOut(record("frontcam", "10.0.0.1", kMac, zyn::kDeviceTypeIpc)));
    EXPECT_TRUE(w.isFilteredOut(record("frontcam", "10.0.0.1", kMac, zyn::kDeviceTypeNvr)))
        << "clearing the name leaves the type";
}

TEST_F(FilterWindow, ClearingARangeSwitchesOnlyThatRangeOff)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    w.slot_ipaddressMenuTriggered(QStringLiteral("192.168.1.10"), QStringLiteral("192.168.1.20"));
    w.slot_macMenuTriggered(QStringLiteral("02:5A:00:00:00:01"), QStringLiteral("02:5A:00:00:00:02"));
    // The address 15 lies inside 10 to 20, so the hiding comes from the MAC, whose last byte 10 is
    // beyond the range's end of 02.
    EXPECT_TRUE(w.isFilteredOut(record("Cam", "192.168.1.15", kMac)));
    // Index 4 switches off the MAC range; the next two checks show the address range still
    // working.
    w.slot_filterCleared(4);
    EXPECT_FALSE(w.isFilteredOut(record("Cam", "192.168.1.15", kMac)));
    EXPECT_TRUE(w.isFilteredOut(record("Cam", "10.0.0.1", kMac)));
    w.slot_filterCleared(3);
    EXPECT_FALSE(w.isFilteredOut(record("Cam", "10.0.0.1", kMac)));
}

} // namespace
