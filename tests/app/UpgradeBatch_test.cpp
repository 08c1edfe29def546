// The firmware-upgrade batch: the slot's refusals and package checks on records of the test's
// own, the row reports, and whole runs against simulated cameras over the private protocol.
#include "AppTestSupport.h"
#include "RowsFixture.h"
#include "WindowFixture.h"

#include "app/AppText.h"
#include "app/MainWindow.h"

#include "common/Translator.h"
#include "pages/DeviceSettingDlg.h"
#include "pages/DeviceUpgradePage.h"
#include "platform/PindleSearch.h"
#include "registry/DeviceManager.h"
#include "upgrade/UpgradeManager.h"
#include "upgrade/UpgradePackage.h"
#include "widgets/MsgBox.h"
#include "widgets/SideToolbar.h"

#include "devsim/DataProtocol.h"
#include "devsim/FirmwareUpgrade.h"

#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QHostAddress>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

using namespace std::chrono_literals;
using zyn::translated;

namespace {

// Checks the upgrade at three depths. Hand-built records and package files drive the window's
// slot_update, whose boxes, queued tasks and busy state are read straight after the call; progress
// and results are then reported by hand, and result codes are mapped to texts. The last group
// starts a simulated fleet, lets the search list it as rows and follows uploads, reboots and
// version changes to the final status. The upgrade manager, the recorded box texts and the
// window's clock outlive a single test, so fixtures stop or reset them.
constexpr const char* kMac0 = "02:5A:00:00:00:01";
constexpr const char* kMac1 = "02:5A:00:00:00:02";

// Writes the low byte first whatever the host's byte order: 0x2200 at offset 8 becomes 00 22 00 00
// in bytes 8 to 11. The string must already reach at + 4, because nothing here makes it longer.
void putWord(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// `size` bytes of payload, a new-format head when asked (production field nonzero unless
// `factory`), and the software trailer naming devsim's product type when asked.
std::string package(size_t size, bool newFormat, bool factory, bool tail)
{
    // The size counts the payload alone, so a trailer comes on top of it. The filler is nonzero on
    // purpose: bytes 22 and 23 stay 5A 5A unless the factory flag clears them. A new-format head
    // needs at least 4 bytes and a factory one at least 24.
    std::string bytes(size, '\x5A');
    if (newFormat)
        putWord(bytes, 0, zyn::kPackageHeadFlag);
    if (factory) {
        bytes[22] = 0;
        bytes[23] = 0;
    }
    if (!tail)
        return bytes;
    std::string trailer(zyn::kSoftwareTrailerSize, '\0');
    putWord(trailer, 0, zyn::kPackageTailTag);
    putWord(trailer, 8, 0x2200);
    return bytes + trailer;
}

// Works with records the test builds itself, so no device has to answer. That suits cases that end
// at the refusal or at the queueing, and reports that are made by hand.
class UpgradeSlot : public zyn::apptest::RowsWindow
{
protected:
    // Rows for the records, all ticked; the page set to the kind and the path.
    void prepare(const std::vector<std::shared_ptr<zyn::DeviceInfo>>& records, int kind,
                 const std::string& path)
    {
        // The fatal assertions leave only this function, not the test that called it. After a
        // failure here the test goes on with rows or page fields that were not set, so the first
        // message reported is the one to trust.
        for (const auto& r : records) {
            ASSERT_TRUE(addRecord(r));
            row(r->mac)->setCheckState(MainWindow::ColCheck, Qt::Checked);
        }
        auto* page = m_window->findChild<DeviceUpgradePage*>();
        ASSERT_NE(page, nullptr);
        // The kind is the index in the combo box: the refusal table uses 1 for the kernel kind and
        // 0 elsewhere.
        page->findChild<QComboBox*>(QStringLiteral("cbType"))->setCurrentIndex(kind);
        page->findChild<QLineEdit*>(QStringLiteral("editFile"))->setText(QString::fromStdString(path));
    }

    std::string writeFile(const std::string& name, const std::string& bytes) const
    {
        const std::string path = m_world.path(name);
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // file is complete before the path reaches the page.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Older in both respects that the tests vary: the version number and the version flag. A plain
    // record() stands for the newer device, so the two differ in what decides the restore
    // question.
    static std::shared_ptr<zyn::DeviceInfo> oldCamera(const std::string& mac)
    {
        auto r = record(mac);
        r->softwareVer = "5.0.3";
        r->versionFlag = 0;
        return r;
    }

    QString statusText(const std::string& mac) const { return row(mac)->text(MainWindow::ColStatusText); }
    // The icon is compared by the file path held in the user role, which is what
    // Translator::findFile returns for the same picture.
    QString statusIcon(const std::string& mac) const
    {
        return row(mac)->data(MainWindow::ColStatusIcon, Qt::UserRole).toString();
    }

    static zyn::UpgradeManager& manager() { return zyn::UpgradeManager::instance(); }

    void TearDown() override
    {
        // The manager is one instance for the process, and some tests end with a task still
        // queued. Cancelling and stopping it before the base class tears down keeps that task from
        // reaching the next test.
        manager().cancelAll();
        manager().stop();
        RowsWindow::TearDown();
    }
};

// ---- refusals before anything is queued ----

enum class File { EmptyPath, Missing, Written };

// One way to be refused. Each type makes one ticked row, two at most because the test has two MAC
// addresses to give out. The bytes matter only when the file is Written.
struct RefusalRow
{
    const char* name;
    std::vector<std::string> types;
    int kind;
    File file;
    std::string bytes;
    const char* key;
    bool loaded; // the package was read before the refusal
};

// GoogleTest finds this overload through the argument's type and names the row in a failure,
// instead of dumping the struct's raw bytes.
void PrintTo(const RefusalRow& row, std::ostream* os)
{
    *os << row.name;
}

// Has to stay above the table: objects at namespace scope in one source file are initialised from
// top to bottom, and the rows copy this string.
const std::string kGoodPackage = package(400, false, false, true);

// The first three rows carry an acceptable package, so only the device types or the kind can cause
// the refusal. Three later rows share the file-open message; the loaded flag tells them apart,
// since "abc" was read and then rejected, while the missing and the empty file left no package
// behind.
const RefusalRow kRefusals[] = {
    {"camera and recorder",
     {"Zyn_IPC", "Zyn_NVR"},
     0,
     File::Written,
     kGoodPackage,
     "IDCS_CHOOSE_NOT_SAME",
     false},
    {"recorders with the kernel kind",
     {"Zyn_NVR", "Zyn_NVR"},
     1,
     File::Written,
     kGoodPackage,
     "IDCS_NOT_SUPPORT_KERNEL",
     false},
    {"onvif", {"ONVIF"}, 0, File::Written, kGoodPackage, "IDCS_NOT_SUPPORT", false},
    {"empty path", {"Zyn_IPC"}, 0, File::EmptyPath, "", "IDCS_CHOOSE_FILE", false},
    {"unreadable file", {"Zyn_IPC"}, 0, File::Missing, "", "IDCS_FILE_OPEN_ERROR", false},
    {"empty file", {"Zyn_IPC"}, 0, File::Written, "", "IDCS_FILE_OPEN_ERROR", false},
    {"too short file", {"Zyn_IPC"}, 0, File::Written, "abc", "IDCS_FILE_OPEN_ERROR", true},
    {"factory package",
     {"Zyn_IPC"},
     0,
     File::Written,
     package(400, true, true, true),
     "IDS_NotSupportFactoryPackage",
     true},
};

class UpgradeRefusal : public UpgradeSlot, public ::testing::WithParamInterface<RefusalRow>
{};

TEST_P(UpgradeRefusal, ShowsItsBoxAndQueuesNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const RefusalRow& r = GetParam();
    MainWindow& w = open();
    std::vector<std::shared_ptr<zyn::DeviceInfo>> records;
    const char* macs[] = {kMac0, kMac1};
    for (size_t i = 0; i < r.types.size(); ++i)
        records.push_back(record(macs[i], r.types[i]));
    // Only the Written case creates a file. The Missing case names one that the test never writes,
    // so opening it has to fail.
    const std::string path = r.file == File::EmptyPath ? std::string()
                             : r.file == File::Missing ? m_world.path("no-such.bin")
                                                       : writeFile("package.bin", r.bytes);
    prepare(records, r.kind, path);
    // Set up before the slot runs, so that a credentials re-entry raised inside the call is
    // answered and cannot hold up the test.
    zyn::apptest::confirmCredentialsFromNowOn(w);
    w.slot_update();

    // Compares the whole list, so a second box fails the case as surely as a wrong one.
    EXPECT_EQ(zyn::apptest::boxTexts(), QStringList{translated(r.key)});
    EXPECT_EQ(manager().taskCount(), 0u);
    EXPECT_FALSE(w.isBatchBusy());
    // The package may be a null pointer, which counts as not loaded just as an empty one does; the
    // test for null has to come before the dereference.
    const auto loaded = manager().package();
    EXPECT_EQ(loaded && !loaded->empty(), r.loaded);
}

INSTANTIATE_TEST_SUITE_P(Rows, UpgradeRefusal, ::testing::ValuesIn(kRefusals), zyn::test::RowName());

// ---- the restore-factory question and the second pass ----

TEST_F(UpgradeSlot, ATaillessNewFormatPackageForAnOlderDeviceAsksAndNoCancels)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    // The hook captures this variable by reference, so assigning Yes further down changes the
    // reply without installing another hook.
    int answer = MsgBox::No;
    // Takes over the answering of boxes, so it must also record each text itself; otherwise the
    // comparison with boxTexts below would find nothing.
    MsgBox::setHook([&answer](MsgBox::Kind, const QString&, const QString& text, int, QWidget*) {
        zyn::apptest::boxTexts().push_back(text);
        return answer;
    });
    // Three things meet here: a new-format head, no trailer and an older device. The next test
    // keeps the package and changes only the device, and no question appears.
    prepare({oldCamera(kMac0)}, 0, writeFile("package.bin", package(400, true, false, false)));
    zyn::apptest::confirmCredentialsFromNowOn(w);
    w.slot_update();
    EXPECT_EQ(zyn::apptest::boxTexts(), QStringList{translated("IDS_UPGRADE_RESTORE_FACTORY_SETTINGS_TIP")});
    EXPECT_EQ(manager().taskCount(), 0u);
    EXPECT_FALSE(w.isBatchBusy());

    // The same rows and file go through again. This works because No left neither a task nor the
    // busy state behind, either of which could stand in the way of a second start.
    answer = MsgBox::Yes;
    w.slot_update();
    EXPECT_EQ(manager().taskCount(), 1u);
    EXPECT_EQ(statusText(kMac0), translated("IDCS_UPDATE_READY"));
    EXPECT_EQ(statusIcon(kMac0), Translator::instance().findFile(QStringLiteral("skin/fail.png")))
        << "the ready text carries the failure icon";
}

TEST_F(UpgradeSlot, NewDevicesAreNotAskedAboutATaillessPackage)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    prepare({record(kMac0)}, 0, writeFile("package.bin", package(400, true, false, false)));
    zyn::apptest::confirmCredentialsFromNowOn(w);
    w.slot_update();
    EXPECT_TRUE(zyn::apptest::boxTexts().isEmpty()) << zyn::apptest::boxTexts().join('|').toStdString();
    EXPECT_EQ(manager().taskCount(), 1u);
}

TEST_F(UpgradeSlot, NoTaskQueuedMeansNoBusyState)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    auto idle = record(kMac0);
    // The one ticked device is turned down on its own row rather than with a box. With no task
    // queued there is no run whose end could clear the busy state, so the window must not be left
    // in it.
    idle->activated = 0;
    prepare({idle}, 0, writeFile("package.bin", kGoodPackage));
    zyn::apptest::confirmCredentialsFromNowOn(w);
    w.slot_update();
    EXPECT_EQ(statusText(kMac0), translated("IDCS_DEVICE_NOT_ACTIVATED"));
    EXPECT_EQ(manager().taskCount(), 0u);
    EXPECT_FALSE(w.isBatchBusy());
    EXPECT_TRUE(zyn::apptest::boxTexts().isEmpty());
}

// ---- the row reports ----

TEST_F(UpgradeSlot, ReportsFromAnotherThreadReachTheRow)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    ASSERT_TRUE(addRecord(record(kMac0)));
    const QString update = Translator::instance().findFile(QStringLiteral("skin/update.png"));
    // The join blocks the test's thread, which is also the GUI thread, until both reports return.
    // A report that waited for the GUI thread would hang here, so the calls must hand their work
    // over and return; waitFor then gives the row time to change.
    std::thread([&w] {
        w.onUpgrading(kMac0);
        w.onUpgradeProgress(kMac0, 0, 45);
    }).join();
    EXPECT_TRUE(
        zyn::apptest::waitFor([&] { return statusText(kMac0).startsWith(QLatin1String("45%")); }, 5s));
    // The 45 passed as the last argument appears as "45% " in front of the updating text. The
    // earlier wait looks at the start only, and this line checks the rest.
    EXPECT_EQ(statusText(kMac0), QStringLiteral("45% ") + translated("IDCS_UPDATING"));
    EXPECT_EQ(statusIcon(kMac0), update) << "progress leaves the update icon";

    std::thread([&w] { w.onUpgradeResult(kMac0, 15); }).join();
    EXPECT_TRUE(
        zyn::apptest::waitFor([&] { return statusText(kMac0) == translated("IDCS_SUCCESS_UPDATE"); }, 5s));
    EXPECT_EQ(statusIcon(kMac0), Translator::instance().findFile(QStringLiteral("skin/success.png")));
    // Sent after a success on purpose: the later result has to replace both the text and the icon.
    // As the two texts differ, the wait cannot be satisfied by what the row already shows.
    std::thread([&w] { w.onUpgradeResult(kMac0, 8); }).join();
    EXPECT_TRUE(
        zyn::apptest::waitFor([&] { return statusText(kMac0) == translated("IDCS_USERPWD_ERROR"); }, 5s));
    EXPECT_EQ(statusIcon(kMac0), Translator::instance().findFile(QStringLiteral("skin/fail.png")));
}

struct ResultRow
{
    const char* name;
    int result;
    const char* key;
};

void PrintTo(const ResultRow& row, std::ostream* os)
{
    *os << row.name;
}

// Several codes share a text. 0 and 15 both mean success, while 3, 12 and 19 still read as
// updating, so they must not be shown as an end. 2 has an error text of its own, and 1, 14 and -1
// fall to the general failure.
const ResultRow kResults[] = {
    {"upgraded", 0, "IDCS_SUCCESS_UPDATE"},      {"upgraded no version check", 15, "IDCS_SUCCESS_UPDATE"},
    {"refused package", 2, "IDCS_UPDATE_ERROR"}, {"still upgrading 3", 3, "IDCS_UPDATING"},
    {"waiting reboot 12", 12, "IDCS_UPDATING"},  {"state 19", 19, "IDCS_UPDATING"},
    {"no device", 4, "IDS_NOT_FOUND_DEVICE"},    {"not activated", 5, "IDCS_DEVICE_NOT_ACTIVATED"},
    {"not supported", 6, "IDCS_NOT_SUPPORT"},    {"wrong credentials", 8, "IDCS_USERPWD_ERROR"},
    {"no connection", 1, "IDCS_UPDATE_FAIL"},    {"cancelled", -1, "IDCS_UPDATE_FAIL"},
    {"timed out", 14, "IDCS_UPDATE_FAIL"},
};

class UpgradeResultText : public ::testing::TestWithParam<ResultRow>
{};

TEST_P(UpgradeResultText, MapsTheResult)
{
    // This suite has no window fixture, so it asks for the application itself before any text is
    // translated. The mapping is a static function and needs no window.
    zyn::apptest::app();
    EXPECT_EQ(MainWindow::upgradeResultText(GetParam().result), translated(GetParam().key));
}

INSTANTIATE_TEST_SUITE_P(Rows, UpgradeResultText, ::testing::ValuesIn(kResults), zyn::test::RowName());

// ---- whole runs against simulated cameras ----

// How long a run of two cameras may take before a case calls it stuck. Scaled as every wait is,
// it still ends inside the case's time-out under the sanitizers, so that a stuck run fails with
// where each device stands rather than being killed without a word.
constexpr auto kUpgradedLimit = 50s;

// Runs the real path: the fleet answers the search, the search fills the rows, and the upgrade
// talks to the simulated cameras. The fleet is a member because it must last as long as the window
// that uses it.
class UpgradeRun : public zyn::apptest::WindowTest
{
protected:
    // Cameras (the window's own default password) listed in rows and ticked; short upgrade waits,
    // reboots of `rebootSeconds` and search passes of one second. The package is the test's own
    // unless one is given.
    MainWindow& start(int count, int rebootSeconds, const std::string& packageBytes = {})
    {
        // The cameras get the password the window starts with, so the upgrade can log in without
        // the test changing any credentials.
        zyn::test::FleetSetup setup{.count = count, .password = MainWindow::kDefaultDevicePassword};
        m_fleet = zyn::test::startFleet(setup);
        for (int i = 0; i < count; ++i) {
            devsim::DataKnobs knobs;
            knobs.upgradeRebootSeconds = rebootSeconds;
            knobs.upgradeCompleteMs = 50;
            m_fleet->setDataKnobs(i, knobs);
        }
        std::string ini = zyn::apptest::testAppIni();
        // The keys go in at offset 9, the length of the section header with its line break. That
        // holds only while the base text begins with exactly this header; anything put before it
        // would make the insertion cut into another line.
        ini.insert(std::strlen("[CONFIG]\n"), "TryUpgradeTimeout=10\nWaitUpgradeProgressTimeout=5\n"
                                              "WaitUpgradeCompleteTimeout=10\nWaitUpgradeModeTimeout=40\n"
                                              "WaitDeviceOfflineTimeout=1000\n");
        MainWindow& w = open(ini);
        // The window's search already runs: the new interval counts once the periodic search is
        // switched on again.
        zyn::DeviceManager::instance().setAutoSearchInterval(1).enableAutoSearch(true);
        EXPECT_EQ(zyn::platform::searchStats().autoIntervalSeconds, 1);
        // This function returns a reference, so GoogleTest's fatal assertions cannot be used in
        // it. A missing row is recorded as a failure and start goes on, which is why the loop
        // below tests row(i) again and the callers assert their rows first.
        EXPECT_TRUE(zyn::apptest::waitFor(
            [&] {
                for (int i = 0; i < count; ++i)
                    if (!row(i))
                        return false;
                return true;
            },
            zyn::apptest::kFleetListedLimit));
        for (int i = 0; i < count; ++i)
            if (row(i))
                row(i)->setCheckState(MainWindow::ColCheck, Qt::Checked);
        auto* page = w.findChild<DeviceUpgradePage*>();
        const std::string path = m_world.path("package.bin");
        // The default package has a trailer but no new-format head, 4000 bytes of payload in all.
        std::ofstream(path, std::ios::binary)
            << (packageBytes.empty() ? package(4000, false, false, true) : packageBytes);
        page->findChild<QLineEdit*>(QStringLiteral("editFile"))->setText(QString::fromStdString(path));
        // Drops whatever boxes came up during the start, so a test that expects none judges its
        // own run alone.
        zyn::apptest::boxTexts().clear();
        return w;
    }

    // Looks the row up by MAC on each call instead of keeping a pointer, since a row can go away
    // when the search loses its device. The result is null while the device is not listed.
    QTreeWidgetItem* row(int i) const
    {
        return m_window->findDeviceItem(QString::fromStdString(m_fleet->device(i).mac));
    }

    // Where each device's upgrade stands, for a wait that gave up: its row's status, the version
    // devsim gives it (and whether it is rebooting), and the version the search last listed.
    std::string progress() const
    {
        std::string text;
        for (int i = 0; i < m_fleet->count(); ++i) {
            const devsim::DeviceState d = m_fleet->device(i);
            const zyn::DeviceInfoPtr listed = zyn::DeviceManager::instance().getDevice(d.mac);
            text += "\n" + d.mac + ": row \""
                    + (row(i) ? row(i)->text(MainWindow::ColStatusText).toStdString() : "no row")
                    + "\", devsim " + d.softwareVer + (m_fleet->rebooting(i) ? " rebooting" : "")
                    + ", listed " + (listed ? listed->softwareVer : "not");
        }
        return text;
    }

    void TearDown() override
    {
        // The order matters: the upgrade workers stop while the window and the cameras still
        // exist, the window goes next, and the fleet last. The clock is static, so a test's
        // replacement would otherwise carry over into the next one.
        zyn::UpgradeManager::instance().stop();
        MainWindow::setClock({});
        WindowTest::TearDown();
        m_fleet.reset();
    }

    std::unique_ptr<devsim::Fleet> m_fleet;
};

TEST_F(UpgradeRun, TwoCamerasGoFromTheUpdateIconThroughThePercentageToSuccess)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = start(2, 1);
    ASSERT_TRUE(row(0) && row(1));
    const QString update = Translator::instance().findFile(QStringLiteral("skin/update.png"));
    bool sawBusy = false;
    bool sawUpdateIcon[2] = {false, false};
    bool sawPercent[2] = {false, false};
    // The icon and the percentage are passing states that may be gone by the time the run ends.
    // The wait calls this on each poll, and a flag once set stays set.
    const auto watch = [&] {
        sawBusy = sawBusy || w.isBatchBusy();
        for (int i = 0; i < 2; ++i) {
            sawUpdateIcon[i] =
                sawUpdateIcon[i] || row(i)->data(MainWindow::ColStatusIcon, Qt::UserRole) == update;
            sawPercent[i] =
                sawPercent[i] || row(i)->text(MainWindow::ColStatusText).contains(QLatin1String("% "));
        }
    };
    zyn::apptest::confirmCredentialsFromNowOn(w);
    w.slot_update();
    EXPECT_TRUE(w.isBatchBusy()) << "busy from the start of the run";
    const QString success = translated("IDCS_SUCCESS_UPDATE");
    EXPECT_TRUE(zyn::apptest::waitFor(
        [&] {
            watch();
            return row(0)->text(MainWindow::ColStatusText) == success
                   && row(1)->text(MainWindow::ColStatusText) == success;
        },
        kUpgradedLimit))
        << progress();
    // Waited for separately, because a row can show its success before the window has left the
    // busy state.
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return !w.isBatchBusy(); }, 10s))
        << "the run's end leaves the busy state";
    EXPECT_TRUE(sawBusy);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(sawUpdateIcon[i]) << i;
        EXPECT_TRUE(sawPercent[i]) << i;
        EXPECT_EQ(m_fleet->device(i).softwareVer, "5.2.0.1") << i;
    }
    EXPECT_TRUE(zyn::apptest::boxTexts().isEmpty()) << zyn::apptest::boxTexts().join('|').toStdString();
}

// The package the devsim command writes for the demo (devsim --make-package) goes through the
// batch's checks without a question and upgrades an older and a newer camera.
TEST_F(UpgradeRun, DevsimsOwnPackageUpgradesItsCamerasWithoutAQuestion)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const std::string written = m_world.path("devsim-package.bin");
    // Started by a plain fork, not QProcess: Qt's child start runs in the parent's memory until it
    // execs, and under ThreadSanitizer it leaves this thread's locks unseen for the rest of the case.
    ASSERT_EQ(zyn::test::runChild({ZYN_DEVSIM_PATH, "--make-package", written}, false, false), 0);
    std::ifstream file(written, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    devsim::DeviceState camera;
    camera.type = "Zyn_IPC";
    // Ties the command's file to the library's own package for this camera type, so a failure
    // further down concerns the upgrade and not the file.
    ASSERT_EQ(bytes, devsim::firmwarePackage(devsim::defaultHelloProfile(camera)));
    MainWindow& w = start(2, 1, bytes);
    ASSERT_TRUE(row(0) && row(1));
    m_fleet->modify(0, [](devsim::DeviceState& d) {
        d.softwareVer = "5.1.3";
        d.versionFlag = 0;
    });
    // The batch decides on the listed record, not on the camera itself. Starting before the search
    // has picked up 5.1.3 would check a newer device twice, and the absence of a question would
    // prove nothing about the older one.
    ASSERT_TRUE(zyn::apptest::waitFor(
        [&] {
            return !zyn::isNewVersionDevice(zyn::DeviceManager::instance().getDevice(m_fleet->device(0).mac));
        },
        15s))
        << "the search shows the older version";
    zyn::apptest::confirmCredentialsFromNowOn(w);
    w.slot_update();
    EXPECT_TRUE(zyn::apptest::boxTexts().isEmpty()) << zyn::apptest::boxTexts().join('|').toStdString();
    const QString success = translated("IDCS_SUCCESS_UPDATE");
    EXPECT_TRUE(zyn::apptest::waitFor(
        [&] {
            return row(0)->text(MainWindow::ColStatusText) == success
                   && row(1)->text(MainWindow::ColStatusText) == success;
        },
        kUpgradedLimit))
        << progress();
    // A completed upgrade adds ".1" to the version the camera had, so 5.1.3 becomes 5.1.3.1. The
    // two cameras end with different versions because they started from different ones.
    EXPECT_EQ(m_fleet->device(0).softwareVer, "5.1.3.1");
    EXPECT_EQ(m_fleet->device(1).softwareVer, "5.2.0.1");
}

// The search's changes are held back (the search started long ago) and the window's refresh is
// off: the row that turns to the success shows the version the upgrade read, at that very moment,
// and the held-back change that the refresh applies later shows the same.
TEST_F(UpgradeRun, TheSuccessStandsBesideTheVersionTheUpgradeRead)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = start(1, 1);
    ASSERT_TRUE(row(0));
    const QString mac = QString::fromStdString(m_fleet->device(0).mac);
    const QString before = row(0)->text(MainWindow::ColVersion);
    // Puts the window's clock an hour ahead, so that the search's start lies far enough back for
    // changes to be held instead of applied at once.
    MainWindow::setClock([] { return QDateTime::currentSecsSinceEpoch() + 3600; });
    QAction never;
    never.setData(0);
    w.slot_refreshMenuTriggered(&never);
    ASSERT_TRUE(w.isAutoRefreshDisabled());

    const QString success = translated("IDCS_SUCCESS_UPDATE");
    QStringList versions; // the row's version from the moment it tells the success, each change
    // Serves as the connection's context. It is declared after the list the handler writes to, so
    // it is destroyed first and the handler is disconnected before the list goes.
    QObject watcher;
    auto* tree = qobject_cast<QTreeWidget*>(w.currentTree());
    ASSERT_NE(tree, nullptr);
    // The signal arrives during the change itself, so the handler sees the version that stands
    // beside the success text at that instant. Polling could miss an old version that is corrected
    // a moment later.
    QObject::connect(tree->model(), &QAbstractItemModel::dataChanged, &watcher, [&](const QModelIndex& at) {
        const auto text = [&at](int column) { return at.siblingAtColumn(column).data().toString(); };
        if (text(MainWindow::ColMac) != mac || text(MainWindow::ColStatusText) != success)
            return;
        // Only changes are kept: repeated signals with the same version add nothing, whereas an
        // old version followed by the new one would leave two entries and show as "old then new"
        // in the failed comparison.
        if (versions.isEmpty() || versions.last() != text(MainWindow::ColVersion))
            versions << text(MainWindow::ColVersion);
    });
    zyn::apptest::confirmCredentialsFromNowOn(w);
    w.slot_update();
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return row(0)->text(MainWindow::ColStatusText) == success; },
                                      kUpgradedLimit))
        << progress();
    const QString upgraded =
        MainWindow::versionText(zyn::DeviceManager::instance().getDevice(mac.toStdString()));
    EXPECT_TRUE(upgraded.startsWith(QString::fromStdString(m_fleet->device(0).softwareVer)))
        << upgraded.toStdString();
    // If both versions read the same, the comparison below would pass even for a row that was
    // never updated.
    ASSERT_NE(upgraded, before);
    const auto shown = [&versions] { return versions.join(QLatin1String(" then ")).toStdString(); };
    EXPECT_EQ(shown(), upgraded.toStdString()) << "before the upgrade " << before.toStdString();

    w.flushPendingDevices(false); // what the refresh tick does
    zyn::apptest::settle();
    EXPECT_EQ(row(0)->text(MainWindow::ColVersion), upgraded);
    EXPECT_EQ(shown(), upgraded.toStdString()) << "the refresh shows the same";
}

TEST_F(UpgradeRun, ARebootLongerThanThreeSearchPassesKeepsTheRowAndTheWindowOpen)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // Three passes of a second each and the checks below fit in it, the more slowly under a sanitizer.
    MainWindow& w = start(1, zyn::test::kUnderSanitizer ? 25 : 12);
    ASSERT_TRUE(row(0));
    const std::string mac = m_fleet->device(0).mac;
    zyn::apptest::confirmCredentialsFromNowOn(w);
    w.slot_update();
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return m_fleet->rebooting(0); }, 60s)) << "the transfer ended";
    // The device has to be gone from the registry first; only then does a surviving row show that
    // the upgrade protects it.
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return !zyn::DeviceManager::instance().getDevice(mac); }, 40s))
        << "the search lost the device";
    zyn::apptest::settle();
    EXPECT_NE(row(0), nullptr) << "the row of a device being upgraded stays";
    // The close is refused while the upgrade runs: the window stays open with the upgrading
    // warning, and the wait below shows that the run still reaches its success.
    w.close();
    EXPECT_FALSE(w.isClosing());
    EXPECT_TRUE(zyn::apptest::boxTexts().contains(translated("IDS_UPGRADING_WARN")));
    EXPECT_TRUE(zyn::apptest::waitFor(
        [&] {
            return row(0) && row(0)->text(MainWindow::ColStatusText) == translated("IDCS_SUCCESS_UPDATE");
        },
        60s))
        << (row(0) ? row(0)->text(MainWindow::ColStatusText).toStdString() : std::string("no row"));
}

// No batch starts beside an upgrade: each batch's slot, and each device action of the settings
// page, refuses with the upgrade's message and sends nothing.
struct BusySlotRow
{
    const char* name;
    std::function<void(MainWindow&)> start;
};

// Calls the slot by name through the meta-object, directly, so any box is recorded before this
// returns. The call's result is not checked, but a name that matches no slot shows no box and
// fails the caller's comparison.
void settingsAction(MainWindow& w, const char* slot)
{
    QMetaObject::invokeMethod(w.findChild<DeviceSettingDlg*>(), slot, Qt::DirectConnection);
}

// The arguments are mostly empty because the refusal has to come before they are looked at. A new
// batch slot belongs in this table, or nothing here checks that it respects a running upgrade.
const BusySlotRow kBusySlots[] = {
    {"upgrade", [](MainWindow& w) { w.slot_update(); }},
    {"IPv4", [](MainWindow& w) { w.slot_setIPv4(true, {}, {}, {}, {}); }},
    {"IPv6", [](MainWindow& w) { w.slot_setIPv6(true, {}, {}, 64, {}); }},
    {"video", [](MainWindow& w) { w.slot_codeParamConfig(); }},
    {"device password", [](MainWindow& w) { w.slot_pwdParamConfig(0); }},
    {"onvif account", [](MainWindow& w) { w.slot_pwdParamConfig(1); }},
    {"image", [](MainWindow& w) { w.slot_picParamConfig(); }},
    {"time zone", [](MainWindow& w) { w.slot_setZoneConfig(); }},
    {"date and time", [](MainWindow& w) { w.slot_setDatetimeConfig(); }},
    {"on-screen display", [](MainWindow& w) { w.slot_setOsd(); }},
    {"activation", [](MainWindow& w) { w.slot_btnActivatedClicked(); }},
    {"factory restore", [](MainWindow& w) { w.slot_batchRestoreFactorySettings(); }},
    {"configuration import", [](MainWindow& w) { settingsAction(w, "on_btnImport_clicked"); }},
    {"configuration export", [](MainWindow& w) { settingsAction(w, "on_btnExport_clicked"); }},
    // The side panel's restore of the device being upgraded: its MAC typed, its button clicked.
    {"side panel restore",
     [](MainWindow& w) {
         auto* panel = w.findChild<SideToolbar*>();
         auto* tree = qobject_cast<QTreeWidget*>(w.currentTree());
         // A failed assertion leaves only this lambda. The button is then never clicked, so the
         // caller's check for the warning fails as well.
         ASSERT_TRUE(panel && tree && tree->topLevelItemCount() > 0);
         ASSERT_TRUE(panel->setFactoryRecoveryMac(tree->topLevelItem(0)->text(MainWindow::ColMac)));
         auto* button = panel->findChild<QPushButton*>(QStringLiteral("btnFactoryRecovery"));
         ASSERT_NE(button, nullptr);
         button->click();
     }},
};

// While an upgrade runs, every configuration tab the user chooses shows its page disabled and
// every batch is refused; once the run has ended, the pages open again for the ticked camera.
TEST_F(UpgradeRun, NoBatchStartsBesideAnUpgradeAndThePagesOpenAgainAfterIt)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // A reboot that outlasts the checks below, the longer where a sanitizer slows them.
    MainWindow& w = start(1, zyn::test::kUnderSanitizer ? 25 : 12);
    ASSERT_TRUE(row(0));
    auto* toolbar = child<QTabWidget>("toolbar");
    ASSERT_NE(toolbar, nullptr);
    zyn::apptest::confirmCredentialsFromNowOn(w);
    w.slot_update();
    ASSERT_TRUE(w.isBatchBusy());

    // Each tab is chosen in turn because selecting one may refresh its page; the settle lets that
    // happen before the page is checked.
    for (int tab = 0; tab < toolbar->count(); ++tab) {
        toolbar->setCurrentIndex(tab);
        zyn::apptest::settle();
        EXPECT_FALSE(toolbar->widget(tab)->isEnabled()) << toolbar->tabText(tab).toStdString();
    }
    for (const BusySlotRow& slot : kBusySlots) {
        // Cleared for each slot, so that the comparison demands exactly one warning from it. Two
        // would be joined with a bar and fail.
        zyn::apptest::boxTexts().clear();
        slot.start(w);
        EXPECT_EQ(zyn::apptest::boxTexts().join('|').toStdString(),
                  translated("IDS_UPGRADING_WARN").toStdString())
            << slot.name;
    }
    // Without this the refusals might have been gathered after the run had already ended, and the
    // page checks that follow would mean nothing.
    ASSERT_TRUE(w.isBatchBusy()) << "the checks ran within the upgrade";
    for (int tab = 0; tab < toolbar->count(); ++tab)
        EXPECT_FALSE(toolbar->widget(tab)->isEnabled()) << toolbar->tabText(tab).toStdString();
    // rfind with position 0 matches only at the start and then returns 0, so "ExportSetting" would
    // fail while a path that has "Set" further in passes. The journal is read from the fleet's
    // start, so no earlier change is overlooked either.
    for (const devsim::JournalEntry& entry : m_fleet->journal())
        for (const char* change : {"Set", "Modify", "Import", "Export", "Restore", "LoadDefault"})
            EXPECT_NE(entry.path.rfind(change, 0), 0u) << entry.path;

    ASSERT_TRUE(zyn::apptest::waitFor([&] { return !w.isBatchBusy(); }, 120s)) << "the run ended";
    EXPECT_EQ(row(0)->text(MainWindow::ColStatusText), translated("IDCS_SUCCESS_UPDATE"));
    // The first loop left the last tab in front, and its page must open again without the user
    // choosing it anew. The loop below then visits the others, which may open only once they are
    // shown.
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return toolbar->currentWidget()->isEnabled(); }, 10s))
        << "the page shown opens again";
    for (int tab = 0; tab < toolbar->count(); ++tab) {
        toolbar->setCurrentIndex(tab);
        EXPECT_TRUE(zyn::apptest::waitFor([&] { return toolbar->widget(tab)->isEnabled(); }, 30s))
            << toolbar->tabText(tab).toStdString();
    }
}

} // namespace
