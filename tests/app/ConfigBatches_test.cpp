// The configuration batches end to end: the pages' slots set a simulated fleet, found by the
// window's own search in a private network namespace, and the devices' journals show what went
// out.
#include "AppTestSupport.h"
#include "WindowFixture.h"

#include "app/AppMain.h"
#include "app/AppText.h"
#include "app/MainWindow.h"
#include "app/SavedPassword.h"

#include "pages/CDeviceActivateDlg.h"
#include "pages/DeviceDatetimeDlg.h"
#include "pages/DeviceImageConfig.h"
#include "pages/DeviceVideoConfigPage.h"
#include "pages/DevicePwdConfigDlg.h"
#include "pages/DeviceRestoreSettingsPage.h"
#include "pages/DeviceSettingDlg.h"
#include "pages/DeviceZoneDlg.h"
#include "registry/DeviceManager.h"
#include "widgets/CCheckUserPwdDlg.h"
#include "widgets/PasswordLineEdit.h"
#include "widgets/ZynComboBox.h"
#include "widgets/ZynLineEdit.h"

#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QHostAddress>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using zyn::translated;
using zyn::apptest::boxTexts;
using zyn::apptest::settle;
using zyn::apptest::waitFor;

namespace {

// The window's start-up password, so the fleet answers the window's own credentials.
zyn::test::FleetSetup fleetSetup(std::vector<std::string> types,
                                 std::vector<std::string> versions = {"5.2.0"})
{
    zyn::test::FleetSetup setup;
    setup.count = static_cast<int>(types.size());
    setup.types = std::move(types);
    setup.versions = std::move(versions);
    setup.password = MainWindow::kDefaultDevicePassword;
    return setup;
}

class ConfigBatch : public ::testing::Test
{
protected:
    // Starts the fleet, lets the test change it before the search sees it, builds the window,
    // waits until every device has its row and answers the first credentials re-entry (unless
    // the test answers it itself).
    MainWindow& open(const zyn::test::FleetSetup& setup,
                     const std::function<void(devsim::Fleet&)>& prepare = {}, bool answerCredentials = true)
    {
        m_fleet = zyn::test::startFleet(setup);
        if (prepare)
            prepare(*m_fleet);
        m_world.writeAppIni(zyn::apptest::testAppIni());
        m_world.selectAppIni();
        zyn::apptest::app();
        boxTexts().clear();
        m_window = std::make_unique<MainWindow>();
        settle();
        EXPECT_TRUE(waitFor([&] { return tree()->topLevelItemCount() == setup.count; },
                            zyn::apptest::kFleetListedLimit))
            << "rows: " << tree()->topLevelItemCount();
        if (answerCredentials)
            zyn::apptest::confirmCredentialsFromNowOn(*m_window);
        return *m_window;
    }

    void TearDown() override
    {
        m_window.reset();
        m_fleet.reset();
    }

    QTreeWidget* tree() const { return qobject_cast<QTreeWidget*>(m_window->currentTree()); }
    QString mac(int device) const { return QString::fromStdString(m_fleet->device(device).mac); }
    QTreeWidgetItem* row(int device) const { return m_window->findDeviceItem(mac(device)); }
    QString rowText(int device) const
    {
        QTreeWidgetItem* item = row(device);
        return item ? item->text(MainWindow::ColStatusText) : QStringLiteral("<no row>");
    }
    bool rowSays(int device, const QString& text, std::chrono::milliseconds limit = 15s) const
    {
        return waitFor([&] { return rowText(device) == text; }, limit);
    }
    bool rowSays(int device, const char* key, std::chrono::milliseconds limit = 15s) const
    {
        return rowSays(device, translated(key), limit);
    }
    void tick(std::initializer_list<int> devices) const
    {
        for (const int device : devices)
            if (QTreeWidgetItem* item = row(device))
                item->setCheckState(MainWindow::ColCheck, Qt::Checked);
    }
    // The bodies of the requests to that API (the path, or the path before its "/channel") that
    // carried credentials (a Digest challenge makes two requests of one call).
    std::vector<std::string> sent(int device, const std::string& api) const
    {
        std::vector<std::string> bodies;
        for (const devsim::JournalEntry& entry : m_fleet->journal()) {
            const bool named = entry.path == api || entry.path.rfind(api + "/", 0) == 0;
            if (entry.device != device || !named)
                continue;
            for (const auto& header : entry.headers)
                if (header.first == "Authorization")
                    bodies.push_back(entry.body);
        }
        return bodies;
    }
    // Waits until the registry's worker has run every request queued so far.
    static bool drainRegistry()
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        zyn::DeviceManager::instance().checkDevice("", "", "", [done](bool) { done->store(true); });
        return waitFor([done] { return done->load(); }, 60s);
    }
    template <class W>
    W* child(const char* name = nullptr) const
    {
        W* found = name ? m_window->findChild<W*>(QString::fromLatin1(name)) : m_window->findChild<W*>();
        EXPECT_NE(found, nullptr) << (name ? name : "page");
        return found;
    }

    zyn::apptest::World m_world;
    std::unique_ptr<devsim::Fleet> m_fleet;
    std::unique_ptr<MainWindow> m_window;
};

// ---- results in the rows ----

struct StatusRow
{
    const char* name;
    std::function<void(devsim::Fleet&)> knob;
    const char* key;
};
void PrintTo(const StatusRow& row, std::ostream* os)
{
    *os << row.name;
}

const StatusRow kStatusRows[] = {
    {"200 sets", {}, "IDCS_SUCCESS_SET"},
    {"401 is a wrong password", [](devsim::Fleet& f) { f.setApiOverride(0, "SetImageOsdConfig", 401); },
     "IDCS_USERPWD_ERROR"},
    {"500 fails", [](devsim::Fleet& f) { f.setApiOverride(0, "SetImageOsdConfig", 500); },
     "IDCS_CONFIG_SET_FAIL"},
    {"a silent camera fails after the time-out", [](devsim::Fleet& f) { f.setHang(0, true); },
     "IDCS_CONFIG_SET_FAIL"},
};

class StatusTable : public ConfigBatch, public ::testing::WithParamInterface<StatusRow>
{};

TEST_P(StatusTable, TheOverlayBatchShowsEachAnswerInItsRow)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup({"Zyn_IPC"}));
    if (GetParam().knob)
        GetParam().knob(*m_fleet);
    tick({0});
    w.slot_setOsd();
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join('|').toStdString();
    EXPECT_TRUE(rowSays(0, GetParam().key, 60s)) << rowText(0).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, StatusTable, ::testing::ValuesIn(kStatusRows), zyn::test::RowName());

// ---- which devices a batch sends to ----

TEST_F(ConfigBatch, TwoModelsRefuseTheVideoBatchFirstAndItLeavesTheStatuses)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup({"Zyn_IPC", "Zyn_IPC"}));
    ASSERT_NE(m_fleet->device(0).model, m_fleet->device(1).model);
    w.setDeviceStatusFail(mac(1), QStringLiteral("kept"));
    tick({0, 1});
    w.slot_codeParamConfig(); // the video page shows no device: its rows are not valid either
    EXPECT_EQ(boxTexts(), QStringList{translated("IDCS_CHOOSE_SAME_DEVICE")});
    EXPECT_EQ(rowText(1), QStringLiteral("kept"));
    boxTexts().clear();
    row(1)->setCheckState(MainWindow::ColCheck, Qt::Unchecked);
    w.slot_codeParamConfig();
    EXPECT_EQ(boxTexts().size(), 1) << "one camera: the page's own refusal";
    EXPECT_NE(boxTexts().value(0), translated("IDCS_CHOOSE_SAME_DEVICE"));
    EXPECT_EQ(rowText(1), QStringLiteral("kept")) << "the video batch leaves the statuses alone";
    ASSERT_TRUE(drainRegistry());
    EXPECT_TRUE(sent(0, "SetVideoStreamConfig").empty());
}

// Devices of one type that share a model, as the demo's fleet has them: "Select same model" ticks
// the other of the pair, the settings tab serves both, and the video batch goes to both.
TEST_F(ConfigBatch, TwoCamerasOfOneModelAreTickedTogetherAndTakeTheVideoBatch)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::test::FleetSetup setup = fleetSetup({"Zyn_IPC", "Zyn_IPC", "Zyn_IPC"});
    setup.modelGroup = 2;
    MainWindow& w = open(setup);
    ASSERT_EQ(m_fleet->device(0).model, m_fleet->device(1).model);
    ASSERT_NE(m_fleet->device(1).model, m_fleet->device(2).model);
    tick({1});
    w.on_btnSameModel_clicked();
    EXPECT_EQ(row(0)->checkState(MainWindow::ColCheck), Qt::Checked);
    EXPECT_EQ(row(2)->checkState(MainWindow::ColCheck), Qt::Unchecked);
    auto* settings = w.findChild<DeviceSettingDlg*>();
    ASSERT_NE(settings, nullptr);
    w.loadCurrentPage(MainWindow::SettingTab);
    EXPECT_TRUE(settings->isEnabled()) << "the settings tab serves the pair";

    auto* video = w.findChild<DeviceVideoConfigPage*>();
    ASSERT_NE(video, nullptr);
    w.loadCurrentPage(MainWindow::VideoTab);
    ASSERT_TRUE(waitFor([&] { return video->isEnabled(); }, 15s)) << "the page shows the first of the pair";
    w.slot_codeParamConfig();
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join('|').toStdString();
    EXPECT_TRUE(waitFor([&] { return !sent(0, "SetVideoStreamConfig").empty(); }, 15s));
    EXPECT_TRUE(waitFor([&] { return !sent(1, "SetVideoStreamConfig").empty(); }, 15s));
    ASSERT_TRUE(drainRegistry());
    EXPECT_TRUE(sent(2, "SetVideoStreamConfig").empty());
}

// The five other batches clear every row's status before they look at the ticked devices.
struct ClearRow
{
    const char* name;
    std::function<void(MainWindow&)> start;
};
void PrintTo(const ClearRow& row, std::ostream* os)
{
    *os << row.name;
}

const ClearRow kClearRows[] = {
    {"time zone", [](MainWindow& w) { w.slot_setZoneConfig(); }},
    {"date and time", [](MainWindow& w) { w.slot_setDatetimeConfig(); }},
    {"overlay", [](MainWindow& w) { w.slot_setOsd(); }},
    {"image", [](MainWindow& w) { w.slot_picParamConfig(); }},
    {"device password", [](MainWindow& w) { w.slot_pwdParamConfig(0); }},
};

class ClearTable : public ConfigBatch, public ::testing::WithParamInterface<ClearRow>
{};

TEST_P(ClearTable, TheBatchClearsTheStatusesFirst)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup({"Zyn_IPC"}));
    // Pages that check their values first are given valid ones.
    auto* image = child<DeviceImageConfig>();
    image->loadConfig(mac(0));
    ASSERT_TRUE(waitFor([&] { return image->isEnabled(); }, 15s));
    const QList<ZynLineEdit*> edits = child<DevicePwdConfigDlg>()->findChildren<ZynLineEdit*>();
    ASSERT_GE(edits.size(), 2);
    edits[0]->setText(QStringLiteral("Other-pass-9"));
    edits[1]->setText(QStringLiteral("Other-pass-9"));
    w.setDeviceStatusFail(mac(0), QStringLiteral("old"));
    GetParam().start(w);
    EXPECT_EQ(boxTexts(), QStringList{translated("IDCS_CHOOSE_DEVICE")});
    EXPECT_EQ(rowText(0), QString());
}

INSTANTIATE_TEST_SUITE_P(Rows, ClearTable, ::testing::ValuesIn(kClearRows), zyn::test::RowName());

TEST_F(ConfigBatch, ARecorderIsRefusedInTheImageBatchWhileTheCamerasAreSet)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup({"Zyn_IPC", "Zyn_IPC", "Zyn_NVR"}));
    auto* image = child<DeviceImageConfig>();
    image->loadConfig(mac(0));
    ASSERT_TRUE(waitFor([&] { return image->isEnabled(); }, 15s));
    tick({0, 1, 2});
    w.slot_picParamConfig();
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join('|').toStdString();
    EXPECT_EQ(rowText(2), translated("IDCS_UNSUPPORTED_DEVICETYPE"));
    EXPECT_TRUE(rowSays(0, "IDCS_SUCCESS_SET")) << rowText(0).toStdString();
    EXPECT_TRUE(rowSays(1, "IDCS_SUCCESS_SET")) << rowText(1).toStdString();
    ASSERT_EQ(sent(0, "SetImageConfig").size(), 1u);
    EXPECT_EQ(sent(1, "SetImageConfig"), sent(0, "SetImageConfig")) << "one body for every camera";
    EXPECT_TRUE(sent(2, "SetImageConfig").empty());
}

class PasswordBatch : public ConfigBatch
{
protected:
    void enterPassword(const QString& password) const
    {
        const QList<ZynLineEdit*> edits = child<DevicePwdConfigDlg>()->findChildren<ZynLineEdit*>();
        ASSERT_GE(edits.size(), 2);
        edits[0]->setText(password);
        edits[1]->setText(password);
    }
    bool nothingSent(int device) const
    {
        return sent(device, "ModifyUser").empty() && sent(device, "ModifyPassword").empty()
               && sent(device, "ModifyIntegrateUser").empty();
    }
};

TEST_F(PasswordBatch, EachCameraGradesThePasswordAndOtherTypesAreRefused)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w =
        open(fleetSetup({"Zyn_IPC", "Zyn_IPC", "Zyn_NETKEYBOARD", "Zyn_NVR"}), [](devsim::Fleet& fleet) {
            fleet.modify(0, [](devsim::DeviceState& d) { d.passwordLevel = 3; });
            fleet.modify(1, [](devsim::DeviceState& d) { d.passwordLevel = 2; });
        });
    const QString medium = QStringLiteral("abcdefgh1");
    ASSERT_EQ(passwordStrength(medium.toStdString()), 2);
    enterPassword(medium);
    tick({0, 1, 2, 3});
    w.slot_pwdParamConfig(0);
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join('|').toStdString();
    EXPECT_EQ(rowText(0), passwordLevelTip(3));
    EXPECT_EQ(rowText(2), translated("IDCS_UNSUPPORTED_DEVICETYPE"));
    EXPECT_EQ(rowText(3), translated("IDCS_UNSUPPORTED_DEVICETYPE"));
    EXPECT_TRUE(rowSays(1, "IDCS_SUCCESS_SET")) << rowText(1).toStdString();
    ASSERT_TRUE(drainRegistry());
    EXPECT_EQ(sent(1, "ModifyUser").size(), 1u);
    EXPECT_TRUE(nothingSent(0));
    EXPECT_TRUE(nothingSent(2));
    EXPECT_TRUE(nothingSent(3));
    EXPECT_EQ(m_fleet->device(0).password, MainWindow::kDefaultDevicePassword);
}

TEST_F(PasswordBatch, TheCurrentPasswordIsRefusedBeforeAnyDeviceIsTouched)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup({"Zyn_IPC"}));
    enterPassword(QString::fromLatin1(MainWindow::kDefaultDevicePassword));
    tick({0});
    w.slot_pwdParamConfig(0);
    EXPECT_EQ(boxTexts(), QStringList{translated("IDS_SameWithOldPassword")});
    EXPECT_EQ(rowText(0), QString());
    ASSERT_TRUE(drainRegistry());
    EXPECT_TRUE(nothingSent(0));
}

// The ONVIF form: a confirmation that differs is refused before anything else; a valid account
// goes to the camera as the ONVIF user's change alone.
TEST_F(PasswordBatch, TheOnvifAccountIsCheckedThenSentAlone)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup({"Zyn_IPC"}));
    const QList<ZynLineEdit*> edits = child<DevicePwdConfigDlg>()->findChildren<ZynLineEdit*>();
    ASSERT_EQ(edits.size(), 5);
    edits[2]->setText(QStringLiteral("admin"));
    edits[3]->setText(QStringLiteral("Onvif-pass-7"));
    edits[4]->setText(QStringLiteral("Onvif-pass-8"));
    tick({0});
    w.setDeviceStatusFail(mac(0), QStringLiteral("old"));
    w.slot_pwdParamConfig(1);
    EXPECT_EQ(boxTexts(), QStringList{translated("IDCS_PWD_NOT_EQUAL")});
    EXPECT_EQ(rowText(0), QStringLiteral("old")) << "refused before the statuses are cleared";
    boxTexts().clear();
    edits[4]->setText(QStringLiteral("Onvif-pass-7"));
    w.slot_pwdParamConfig(1);
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join('|').toStdString();
    EXPECT_TRUE(rowSays(0, "IDCS_SUCCESS_SET")) << rowText(0).toStdString();
    EXPECT_EQ(sent(0, "ModifyIntegrateUser").size(), 1u);
    EXPECT_TRUE(sent(0, "ModifyUser").empty());
    EXPECT_EQ(m_fleet->device(0).onvifPassword, "Onvif-pass-7");
}

// ---- the time batches: one body per protocol ----

TEST_F(ConfigBatch, OldAndNewProtocolCamerasEachGetTheirOwnDateAndTimeBody)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup({"Zyn_IPC", "Zyn_IPC"}, {"5.0.3", "5.2.0"}));
    tick({0, 1});
    w.slot_setDatetimeConfig();
    EXPECT_TRUE(rowSays(0, "IDCS_SUCCESS_SET")) << rowText(0).toStdString();
    EXPECT_TRUE(rowSays(1, "IDCS_SUCCESS_SET")) << rowText(1).toStdString();
    const auto older = sent(0, "SetDateAndTime");
    const auto newer = sent(1, "SetDateAndTime");
    ASSERT_EQ(older.size(), 1u);
    ASSERT_EQ(newer.size(), 1u);
    EXPECT_NE(older[0], newer[0]);
}

// The choice on the date-and-time page is what goes out, whatever happens to the page during the
// credentials dialog: here a rebuild there leaves a camera and a recorder ticked, which resets the
// page to its built values (manual mode), and OK still sends the NTP server the user chose.
TEST_F(ConfigBatch, TheDateAndTimeChoiceOutlivesAResetDuringTheCredentialsDialog)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup({"Zyn_IPC", "Zyn_NVR"}), {}, false);
    auto* page = child<DeviceDatetimeDlg>();
    tick({0});
    child<QTabWidget>("toolbar")->setCurrentWidget(page);
    ASSERT_TRUE(waitFor([&] { return page->isEnabled(); }, 20s)) << "the camera's settings shown";
    child<QAbstractButton>("radioNtp")->click();
    child<ZynLineEdit>("editServer")->setText(QStringLiteral("ntp.chosen.test"));
    ASSERT_EQ(page->mode(), DeviceDatetimeDlg::NtpMode);

    QString user;
    QString password;
    w.getUserPwd(user, password);
    bool resetMeanwhile = false;
    zyn::apptest::answerModal<CCheckUserPwdDlg>([&](CCheckUserPwdDlg& dialog) {
        tick({1});
        w.slot_reloadDeviceTree();
        resetMeanwhile =
            waitFor([&] { return !page->isEnabled() && page->mode() == DeviceDatetimeDlg::ManualMode; }, 20s);
        dialog.passwordEdit()->setText(password);
        dialog.slot_OK();
    });
    w.slot_setDatetimeConfig();
    EXPECT_TRUE(resetMeanwhile) << "the rebuild reset the page";
    EXPECT_TRUE(rowSays(0, "IDCS_SUCCESS_SET")) << rowText(0).toStdString();
    const auto bodies = sent(0, "SetDateAndTime");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find("\"synchronizeType\">NTP</type>"), std::string::npos) << bodies[0];
    EXPECT_NE(bodies[0].find("ntp.chosen.test"), std::string::npos) << bodies[0];
    EXPECT_TRUE(sent(1, "SetDateAndTime").empty()) << "the recorder was not ticked when Set was pressed";
}

// A zone that only the new-protocol list holds gives no body for older devices: their rows fail
// and they are sent nothing, while the newer camera gets its body.
TEST_F(ConfigBatch, AnUnbuildableZoneBodyFailsItsDevicesAndSendsThemNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup({"Zyn_IPC", "Zyn_IPC"}, {"5.0.3", "5.2.0"}));
    auto* zone = child<DeviceZoneDlg>();
    zone->fillTimeZoneCombo(false);
    auto* combo = child<ZynComboBox>("comboZone");
    const int older = static_cast<int>(zone->zoneList(true).size());
    ASSERT_GT(combo->count(), older);
    combo->setCurrentIndex(older);
    tick({0, 1});
    w.slot_setZoneConfig();
    EXPECT_EQ(rowText(0), translated("IDCS_CONFIG_SET_FAIL"));
    EXPECT_TRUE(rowSays(1, "IDCS_SUCCESS_SET")) << rowText(1).toStdString();
    ASSERT_TRUE(drainRegistry());
    EXPECT_TRUE(sent(0, "SetDateAndTime").empty());
    EXPECT_EQ(sent(1, "SetDateAndTime").size(), 1u);

    zone->reset(); // no zone at all: no device gets an empty body
    w.slot_setZoneConfig();
    EXPECT_EQ(rowText(0), translated("IDCS_CONFIG_SET_FAIL"));
    EXPECT_EQ(rowText(1), translated("IDCS_CONFIG_SET_FAIL"));
    ASSERT_TRUE(drainRegistry());
    EXPECT_EQ(sent(1, "SetDateAndTime").size(), 1u);
}

// ---- queueing and shutdown ----

TEST_F(ConfigBatch, ASecondBatchRunsAfterTheQueuedFirst)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup({"Zyn_IPC"}));
    m_fleet->setSlow(0, 800);
    tick({0});
    w.slot_setOsd();
    w.slot_setDatetimeConfig();
    ASSERT_TRUE(drainRegistry());
    std::vector<std::string> order;
    for (const devsim::JournalEntry& entry : m_fleet->journal())
        if (entry.path == "SetImageOsdConfig" || entry.path == "SetDateAndTime")
            order.push_back(entry.path);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "SetImageOsdConfig");
    EXPECT_EQ(order.back(), "SetDateAndTime");
    EXPECT_TRUE(rowSays(0, "IDCS_SUCCESS_SET"));
}

// The program's body in a child, with its own fleet: the date-and-time batch (15 s a request)
// waits on a silent camera when the window closes, and the process still ends with 0 at once.
// The child writes the moment of the close (the steady clock is the machine's).
TEST_F(ConfigBatch, ClosingWhileABatchWaitsOnASilentCameraExitsAtOnce)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    m_world.writeAppIni(zyn::apptest::shutdownAppIni());
    const std::string closedAtFile = m_world.path("closed-at");
    const int status = zyn::apptest::runChild(
        [closedAtFile] {
            std::unique_ptr<devsim::Fleet> fleet = zyn::test::startFleet(fleetSetup({"Zyn_IPC"}));
            fleet->setHang(0, true);
            const QString camera = QString::fromStdString(fleet->device(0).mac);
            const auto requested = [&fleet] {
                for (const devsim::JournalEntry& entry : fleet->journal())
                    if (entry.path == "SetDateAndTime")
                        return true;
                return false;
            };
            zyn::apptest::ChildArgs args;
            zyn::AppHooks hooks;
            hooks.windowShown = [&](MainWindow& window) {
                auto* poll = new QTimer(&window);
                QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
                    QTreeWidgetItem* item = window.findDeviceItem(camera);
                    if (!item || (item->checkState(MainWindow::ColCheck) == Qt::Checked && !requested()))
                        return;
                    if (item->checkState(MainWindow::ColCheck) != Qt::Checked) {
                        item->setCheckState(MainWindow::ColCheck, Qt::Checked);
                        zyn::apptest::confirmCredentialsFromNowOn(window);
                        window.slot_setDatetimeConfig();
                        return;
                    }
                    poll->stop();
                    std::ofstream(closedAtFile)
                        << std::chrono::steady_clock::now().time_since_epoch().count();
                    window.close();
                });
                poll->start(20);
            };
            return zyn::appMain(args.argc, args.argv, hooks);
        },
        m_world.path(""), 90s);
    const auto ended = std::chrono::steady_clock::now().time_since_epoch().count();
    EXPECT_EQ(status, 0);
    long long closedAt = 0;
    std::ifstream(closedAtFile) >> closedAt;
    ASSERT_NE(closedAt, 0) << "the batch never reached the camera";
    EXPECT_LT(std::chrono::nanoseconds(ended - closedAt), 10s) << "the close waits for no request";
}

// ---- nothing beside the requests of an earlier batch ----

// A batch's requests run one after another on the registry's worker (the activation's on key 1,
// the settings page's import and export on the page's own), each bounded by its time-out. While
// one is still under way, an upgrade or a network batch would meet a camera that changes its
// password, its settings or reboots under it: each is refused with the batch-running message,
// starts nothing and leaves the rows alone. Once the requests have ended, the upgrade goes on to
// its own checks.
struct InFlightRow
{
    const char* name;
    bool activated; // the camera
    const char* version;
    std::function<void(MainWindow&)> start;
    const char* result; // the camera's row once its request has ended
};
void PrintTo(const InFlightRow& row, std::ostream* os)
{
    *os << row.name;
}

// The restore without a password is one multicast command, sent at once by the registry's worker:
// here it waits there behind a slow request of the camera's that no batch made (so that holds no
// ticket), as it would behind any other batch's requests.
void restoreWithoutPasswordBehindASlowRequest(MainWindow& w)
{
    auto* tree = qobject_cast<QTreeWidget*>(w.currentTree());
    ASSERT_TRUE(tree && tree->topLevelItemCount() == 1);
    QString user;
    QString password;
    w.getUserPwd(user, password);
    zyn::DeviceManager::instance().GetDeviceInfo(
        tree->topLevelItem(0)->text(MainWindow::ColMac).toStdString(), user.toStdString(),
        password.toStdString(), [](const std::string&, int, const std::shared_ptr<CMarkupSTL>&) {});
    auto* restorePage = w.findChild<DeviceRestoreSettingsPage*>();
    ASSERT_NE(restorePage, nullptr);
    auto* withoutPassword = restorePage->findChild<QCheckBox*>(QStringLiteral("checkPassword"));
    ASSERT_NE(withoutPassword, nullptr);
    withoutPassword->setChecked(true);
    ASSERT_FALSE(restorePage->needPassword());
    w.slot_batchRestoreFactorySettings();
}

// The settings page's import (of a file in the scratch home) or export (into a folder there).
void startSettingsJob(MainWindow& w, bool import)
{
    auto* page = w.findChild<DeviceSettingDlg*>();
    ASSERT_NE(page, nullptr);
    const QDir home = QDir::home();
    if (import) {
        const QString file = home.filePath(QStringLiteral("backup.config.txt"));
        std::ofstream(file.toStdString()) << "configuration";
        page->findChild<ZynLineEdit*>(QStringLiteral("editProfile"))->setText(file);
    } else {
        page->findChild<ZynLineEdit*>(QStringLiteral("editOutDir"))
            ->setText(home.filePath(QStringLiteral("exports")));
    }
    QMetaObject::invokeMethod(page, import ? "on_btnImport_clicked" : "on_btnExport_clicked",
                              Qt::DirectConnection);
}

const InFlightRow kInFlightRows[] = {
    {"on-screen display", true, "5.2.0", [](MainWindow& w) { w.slot_setOsd(); }, "IDCS_SUCCESS_SET"},
    {"device password", true, "5.2.0", [](MainWindow& w) { w.slot_pwdParamConfig(0); }, "IDCS_SUCCESS_SET"},
    {"restore with the password", true, "5.2.0", [](MainWindow& w) { w.slot_batchRestoreFactorySettings(); },
     "IDS_RESTORE_SETTINGS_SUCCESS"},
    {"restore without a password", true, "5.2.0", restoreWithoutPasswordBehindASlowRequest,
     "IDS_RESTORE_SETTINGS_CMD_SUCCESS"},
    {"activation", false, "5.0.3", [](MainWindow& w) { w.slot_btnActivatedClicked(); }, "IDCS_SUCCESS_SET"},
    {"configuration import", true, "5.2.0", [](MainWindow& w) { startSettingsJob(w, true); },
     "IDS_CONFIG_FILE_IMPORT_SUCCESS"},
    {"configuration export", true, "5.2.0", [](MainWindow& w) { startSettingsJob(w, false); },
     "IDS_CONFIG_FILE_EXPORT_SUCCESS"},
};

struct BesideRow
{
    const char* name;
    std::function<void(MainWindow&)> start;
};

const BesideRow kBesideRows[] = {
    {"upgrade", [](MainWindow& w) { w.slot_update(); }},
    {"IPv4", [](MainWindow& w) { w.slot_setIPv4(true, {}, {}, {}, {}); }},
    {"IPv6", [](MainWindow& w) { w.slot_setIPv6(true, {}, {}, 64, {}); }},
};

class InFlightTable : public ConfigBatch, public ::testing::WithParamInterface<InFlightRow>
{
protected:
    // Both fields of every page that asks for a new password.
    template <class Page>
    void enterNewPassword() const
    {
        const QList<ZynLineEdit*> edits = child<Page>()->template findChildren<ZynLineEdit*>();
        ASSERT_GE(edits.size(), 2);
        edits[0]->setText(QStringLiteral("Other-pass-9"));
        edits[1]->setText(QStringLiteral("Other-pass-9"));
    }
};

TEST_P(InFlightTable, NoUpgradeOrNetworkBatchStartsWhileItsRequestsAreUnderWay)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const InFlightRow& r = GetParam();
    zyn::test::FleetSetup setup = fleetSetup({"Zyn_IPC"}, {r.version});
    setup.activated = r.activated;
    MainWindow& w = open(setup, [](devsim::Fleet& fleet) {
        fleet.modify(0, [](devsim::DeviceState& d) { d.supportSecurityQuestion = false; });
    });
    enterNewPassword<DevicePwdConfigDlg>();
    enterNewPassword<CDeviceActivateDlg>();
    tick({0});
    m_fleet->setSlow(0, 1500); // each answer of the camera, so its request is under way below
    r.start(w);
    ASSERT_TRUE(boxTexts().isEmpty()) << boxTexts().join('|').toStdString();
    ASSERT_TRUE(w.batchRequests().any()) << "the camera has not answered yet";
    const QString during = rowText(0);
    for (const BesideRow& beside : kBesideRows) {
        boxTexts().clear();
        beside.start(w);
        EXPECT_EQ(boxTexts(), QStringList{translated("IDS_BATCH_RUNNING_WARN")}) << beside.name;
    }
    EXPECT_FALSE(w.isBatchBusy()) << "none of them started";
    EXPECT_EQ(rowText(0), during) << "nor cleared the camera's row";

    m_fleet->setSlow(0, 0);
    ASSERT_TRUE(waitFor([&] { return !w.batchRequests().any(); }, 60s)) << "every request ended";
    EXPECT_TRUE(rowSays(0, r.result)) << rowText(0).toStdString();
    boxTexts().clear();
    w.slot_update();
    EXPECT_EQ(boxTexts(), QStringList{translated("IDCS_CHOOSE_FILE")}) << "the upgrade's own check";
}

INSTANTIATE_TEST_SUITE_P(Rows, InFlightTable, ::testing::ValuesIn(kInFlightRows), zyn::test::RowName());

} // namespace
