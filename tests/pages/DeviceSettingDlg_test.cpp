// The settings page against simulated devices in a private namespace: configuration export and
// import (files named by MAC, NUL bytes, round trips, refusals), the checks that stop an action,
// the device-list export through the chooser hook, and the window staying free while a slow device
// has not answered.

#include "PageTestSupport.h"

#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"
#include "../support/ScratchDir.h"

#include "common/IniFile.h"
#include "common/ThreadDispatcher.h"
#include "pages/DeviceSettingDlg.h"
#include "pages/FileChooser.h"
#include "pages/PageText.h"
#include "pages/PageThreads.h"
#include "registry/DeviceManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace zyn::test {
namespace {

// Presses the settings page's buttons and compares three views of the result: the status in each
// window row, the files on disk and the requests the simulated devices have logged. startDevices
// lists a fleet both in the device registry and as ticked rows, and runAction clicks a button and
// pumps events until the job has ended. The file dialog is replaced by a hook that records the
// request and returns m_answer, and user settings go to a scratch file. Tests that start devices
// enter a private network namespace first.
const std::string kBinaryConfig = std::string("head\0mid\xC3\xA9\xFF\x01tail", 15);

class SettingsPage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        pagesApp();
        loadShippedLanguage();
    }

    void SetUp() override
    {
        m_savedPath = userConfig().path();
        userConfig().setPath(m_scratch.path("user.ini"));
        // Each dialog request is kept for the test to inspect and answered at once. m_answer is
        // empty unless a test sets it, which the page takes as a cancelled dialog.
        setFileChooserHook([this](const FileChooserRequest& request) {
            m_requests.push_back(request);
            return m_answer;
        });
        // Built last, because the page reads its stored folders from the user settings, which must
        // be the scratch file by then.
        m_page = std::make_unique<DeviceSettingDlg>(&m_window);
    }
    void TearDown() override
    {
        m_page.reset();
        // The hook holds a pointer to this fixture and has to be gone before the fixture is.
        setFileChooserHook({});
        userConfig().setPath(m_savedPath);
    }

    // Starts the fleet, lists its devices in the registry and as ticked rows of the window.
    void startDevices(const FleetSetup& setup)
    {
        m_fleet = startFleet(setup);
        for (int i = 0; i < m_fleet->count(); ++i) {
            const devsim::DeviceState d = m_fleet->device(i);
            // The registry record repeats what the simulator says of itself. The version matters
            // most for these tests, since it decides which protocol the page speaks to the device.
            auto record = std::make_shared<DeviceInfo>(d.mac.c_str());
            record->ip1 = d.loopback;
            record->httpPort = d.httpPort;
            record->softwareVer = d.softwareVer;
            record->versionFlag = d.versionFlag;
            record->productSeries = d.type;
            record->activated = d.activated ? 1 : 0;
            ASSERT_TRUE(DeviceManager::instance().addDevice(record, false));
            // The empty status is what runAction waits on: it counts as "no result yet".
            m_window.rows.push_back({d.mac, true, {}});
        }
        // The fake window hands out this password, so it must be the one the fleet accepts.
        m_window.password = QString::fromStdString(kFleetPassword);
    }

    QPushButton* button(const char* name) const
    {
        return m_page->findChild<QPushButton*>(QLatin1String(name));
    }
    QLineEdit* edit(const char* name) const { return m_page->findChild<QLineEdit*>(QLatin1String(name)); }
    // The form in which a row's status reads after a failure: a fixed prefix and the translated
    // text. The same goes for success below.
    QString fail(const char* key) const { return QStringLiteral("fail: ") + pageText(key); }
    QString success(const char* key) const { return QStringLiteral("success: ") + pageText(key); }

    // Clicks the button and waits until every ticked row has its result and the buttons are back.
    void runAction(const char* name)
    {
        button(name)->click();
        ASSERT_TRUE(pumpUntil([this] {
            // Unticked rows get no result and are left out, or the wait would run into its limit.
            // On a second run the rows may still hold the earlier result; then it is the buttons,
            // disabled at the click, that keep the wait going.
            for (const auto& row : m_window.rows)
                if (row.checked && row.status.isEmpty())
                    return false;
            return button("btnExport")->isEnabled() && button("btnImport")->isEnabled();
        }));
    }

    // Lies several levels below the scratch folder, so an export has to create the missing parents
    // too.
    QString exportFolder() const { return QString::fromStdString(m_scratch.path("out/deep/config")); }
    QString exportedFile(int device) const
    {
        return QDir(exportFolder()).filePath(DeviceSettingDlg::exportFileName(m_fleet->device(device).mac));
    }
    std::string readAll(const QString& path) const
    {
        QFile file(path);
        // A file that can't be opened gives this marker and not an empty text, so it can't pass
        // for an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<unreadable>");
    }
    // Counts one device's requests whose path contains the given name. Zero shows that the page
    // stopped before it reached the device.
    size_t sent(int device, const char* api) const
    {
        size_t count = 0;
        for (const devsim::JournalEntry& e : m_fleet->journal())
            count += e.device == device && e.path.find(api) != std::string::npos ? 1 : 0;
        return count;
    }
    void seed(int device, const std::string& bytes)
    {
        // This is the content the simulated device hands out on export and replaces on import.
        m_fleet->modify(device, [&](devsim::DeviceState& d) { d.configFile = bytes; });
    }
    std::string writeImportFile(const std::string& bytes)
    {
        const std::string path = m_scratch.path("import.config.txt");
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Written with an explicit length, as the content may have NUL bytes. The file is closed,
        // and its data flushed, when the object goes at the end of the function.
        file.write(bytes.data(), qint64(bytes.size()));
        return path;
    }

    ScratchDir m_scratch{"zyn_setting_page"};
    std::string m_savedPath;
    FakePageHost m_window;
    std::unique_ptr<DeviceSettingDlg> m_page;
    std::unique_ptr<devsim::Fleet> m_fleet;
    QString m_answer;
    std::vector<FileChooserRequest> m_requests;
    BoxRecorder m_boxes;
};

// ---- checks that stop an action ----

TEST_F(SettingsPage, ImportWithoutAFileAsksForOneBeforeLookingAtTheRows)
{
    // The row is ticked and has a status of its own, so both collecting the rows and starting a
    // job would leave a trace in it.
    m_window.rows = {{"02:5A:00:00:00:01", true, QStringLiteral("earlier")}};
    button("btnImport")->click();
    EXPECT_EQ(m_boxes.texts, std::vector<QString>{pageText("IDS_SELECT_CONFIG_FILE")});
    EXPECT_EQ(m_window.rows[0].status, QStringLiteral("earlier")) << "rows not collected";
    EXPECT_EQ(m_window.credentialCalls, 0);
}

TEST_F(SettingsPage, NoTickedRowStopsEveryAction)
{
    // With the field empty, import would stop at its question for a file and not get as far as the
    // rows. The path need not exist, since nothing is read here.
    edit("editProfile")->setText(QStringLiteral("/tmp/x.config.txt"));
    for (const char* name : {"btnImport", "btnExport", "btnDevListExport"})
        button(name)->click();
    // One box for each of the three buttons.
    EXPECT_EQ(m_boxes.texts, std::vector<QString>(3, pageText("IDCS_CHOOSE_DEVICE")));
    EXPECT_EQ(m_window.credentialCalls, 0);
}

TEST_F(SettingsPage, FoldersShowTheDocumentsDefaultsUntilOneIsChosen)
{
    // The part between this folder and the last name is left open; the test fixes just the two
    // ends of the path.
    const QString documents = QDir::homePath() + QStringLiteral("/Documents/");
    EXPECT_TRUE(edit("editOutDir")->text().startsWith(documents)) << edit("editOutDir")->text().toStdString();
    EXPECT_TRUE(edit("editOutDir")->text().endsWith(QStringLiteral("/ConfigFiles")));
    EXPECT_TRUE(edit("editDevListOutDir")->text().endsWith(QStringLiteral("/DeviceListFile")));
    // The default "unset" comes back if the key is absent, which tells a stored folder from one
    // that is merely shown.
    EXPECT_EQ(userConfig().getString("ConfigFileDirectory", "unset", "CONFIG"), "unset")
        << "shown, not stored";

    m_answer = QStringLiteral("/srv/exports");
    button("btnSelectOutDir")->click();
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests[0].kind, FileChoice::Folder);
    EXPECT_EQ(edit("editOutDir")->text(), m_answer);
    EXPECT_EQ(userConfig().getString("ConfigFileDirectory", "", "CONFIG"), "/srv/exports");
    m_answer = QStringLiteral("/srv/lists");
    button("btnDevListSelectOutDir")->click();
    EXPECT_EQ(userConfig().getString("DevListDirectory", "", "CONFIG"), "/srv/lists");

    // A second page has nothing but the settings file to take the two folders from.
    m_page = std::make_unique<DeviceSettingDlg>(&m_window);
    EXPECT_EQ(edit("editOutDir")->text(), QStringLiteral("/srv/exports"));
    EXPECT_EQ(edit("editDevListOutDir")->text(), QStringLiteral("/srv/lists"));
}

TEST_F(SettingsPage, ChoosingTheImportFileStartsInTheExportFolderWithTheFilter)
{
    // The dialog opens in the folder that the export field shows, so exporting and then importing
    // starts at the files just written.
    edit("editOutDir")->setText(QStringLiteral("/srv/exports"));
    m_answer = QStringLiteral("/srv/exports/a.config.txt");
    button("btnSelectProfile")->click();
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests[0].kind, FileChoice::OpenFile);
    EXPECT_EQ(m_requests[0].directory, QStringLiteral("/srv/exports"));
    EXPECT_EQ(m_requests[0].filter, pageText("IDS_SelectProfileFilter"));
    EXPECT_EQ(edit("editProfile")->text(), m_answer);
    // An empty answer stands for "cancel" and must not wipe the path chosen before.
    m_answer.clear();
    button("btnSelectProfile")->click();
    EXPECT_EQ(edit("editProfile")->text(), QStringLiteral("/srv/exports/a.config.txt")) << "cancel keeps it";
}

// ---- the export file's name ----

struct NameRow
{
    const char* name;
    const char* mac;
    const char* file; // empty: refused
};
void PrintTo(const NameRow& row, std::ostream* os)
{
    *os << row.name;
}

// The name becomes part of a path, so a MAC with a slash or dots in it could lead out of the
// export folder. Such a value gives an empty name, and so does an empty MAC. 00:11:22:AA:BB:CC
// gives 001122AABBCC.config.txt.
const NameRow kNameRows[] = {
    {"colons removed", "00:11:22:AA:BB:CC", "001122AABBCC.config.txt"},
    {"lower case kept", "02:5a:00:00:00:0b", "025a0000000b.config.txt"},
    {"path traversal", "../../x", ""},
    {"slash inside", "00:11:22:AA:BB/CC", ""},
    {"empty", "", ""},
};

class ExportFileName : public ::testing::TestWithParam<NameRow>
{};

TEST_P(ExportFileName, IsTheMacWithoutColonsOrNothing)
{
    EXPECT_EQ(DeviceSettingDlg::exportFileName(GetParam().mac), QString::fromLatin1(GetParam().file));
}

INSTANTIATE_TEST_SUITE_P(Rows, ExportFileName, ::testing::ValuesIn(kNameRows), RowName());

// ---- export and import against devices ----

TEST_F(SettingsPage, ExportCreatesTheFolderAndReplacesTheFilesNamedByMac)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 2});
    seed(0, kBinaryConfig);
    seed(1, "second device");
    edit("editOutDir")->setText(exportFolder());
    runAction("btnExport");
    EXPECT_EQ(m_window.rows[0].status, success("IDS_CONFIG_FILE_EXPORT_SUCCESS"));
    EXPECT_EQ(m_window.rows[1].status, success("IDS_CONFIG_FILE_EXPORT_SUCCESS"));
    EXPECT_EQ(readAll(exportedFile(0)), kBinaryConfig) << "decoded from Base64, NUL bytes and all";
    EXPECT_EQ(readAll(exportedFile(1)), "second device");
    EXPECT_TRUE(m_boxes.texts.empty());

    // The second export meets the files of the first. The new content is shorter, so leftovers of
    // the old one would show, and the count of two rules out extra files beside the originals.
    seed(0, "changed");
    runAction("btnExport");
    EXPECT_EQ(readAll(exportedFile(0)), "changed");
    EXPECT_EQ(QDir(exportFolder()).entryList(QDir::Files).size(), 2);
}

// A 5.0.3 device sends the bytes themselves and not Base64. Decoding them would change the file,
// so the comparison fails if the page picks the wrong protocol.
TEST_F(SettingsPage, OlderDevicesExportTheReplyAsReceived)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1, .versions = {"5.0.3"}});
    seed(0, kBinaryConfig);
    edit("editOutDir")->setText(exportFolder());
    runAction("btnExport");
    EXPECT_EQ(m_window.rows[0].status, success("IDS_CONFIG_FILE_EXPORT_SUCCESS"));
    EXPECT_EQ(readAll(exportedFile(0)), kBinaryConfig);
}

TEST_F(SettingsPage, RefusedDevicesGetTheirRowWhileTheOthersExport)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 3});
    // The record is copied, changed and added again under the same MAC, so the object the registry
    // already gave out is not altered behind its back.
    auto onvif = std::make_shared<DeviceInfo>(*DeviceManager::instance().getDevice(m_window.rows[0].mac));
    onvif->productSeries = "Onvif";
    ASSERT_TRUE(DeviceManager::instance().addDevice(onvif, false));
    auto inactive = std::make_shared<DeviceInfo>(*DeviceManager::instance().getDevice(m_window.rows[1].mac));
    inactive->activated = 0;
    ASSERT_TRUE(DeviceManager::instance().addDevice(inactive, false));
    m_window.rows.push_back({"02:5A:00:00:0F:FF", true, {}}); // no record
    edit("editOutDir")->setText(exportFolder());
    runAction("btnExport");
    EXPECT_EQ(m_window.rows[0].status, fail("IDCS_UNSUPPORTED_DEVICETYPE"));
    EXPECT_EQ(m_window.rows[1].status, fail("IDCS_DEVICE_NOT_ACTIVATED"));
    EXPECT_EQ(m_window.rows[2].status, success("IDS_CONFIG_FILE_EXPORT_SUCCESS"));
    EXPECT_EQ(m_window.rows[3].status, fail("IDS_CONFIG_FILE_EXPORT_FAIL"));
    // Both devices must be refused from their records alone, without a request. The sum is zero
    // only if each count is.
    EXPECT_EQ(sent(0, "ExportSetting") + sent(1, "ExportSetting"), 0u);
    // The listing has bare file names, so the folder is cut off the expected path.
    EXPECT_EQ(QDir(exportFolder()).entryList(QDir::Files), QStringList{exportedFile(2).section('/', -1)});
}

// A new-protocol device's export must be its file in Base64; anything else it answers with 200 is
// no backup.
struct NotAFileRow
{
    const char* name;
    const char* body;
};
void PrintTo(const NotAFileRow& row, std::ostream* os)
{
    *os << row.name;
}

// Qt's Base64 decoder skips foreign characters by default and would make bytes of the first three
// bodies. The second has nothing but letters and spaces, and the third is well formed up to its
// padding. The page has to refuse all four.
const NotAFileRow kNotAFileRows[] = {
    {"an error page", "<html><body><h1>500 Internal Server Error</h1></body></html>"},
    {"words of the alphabet", "Session expired please log in again"},
    {"Base64 with a tail of text", "aGVhZA==<br>"},
    {"an empty body", ""},
};

class NotAFile : public SettingsPage, public ::testing::WithParamInterface<NotAFileRow>
{};

TEST_P(NotAFile, FailsThatDeviceAndLeavesNoFile)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 2});
    // The status is 200, so success can't be read from the HTTP code. The second device is left as
    // it is and shows that one bad reply doesn't spoil the others.
    m_fleet->setApiOverride(0, "ExportSetting", 200, std::string(GetParam().body));
    seed(1, kBinaryConfig);
    edit("editOutDir")->setText(exportFolder());
    runAction("btnExport");
    EXPECT_EQ(m_window.rows[0].status, fail("IDS_CONFIG_FILE_EXPORT_NOT_A_FILE"));
    EXPECT_EQ(m_window.rows[1].status, success("IDS_CONFIG_FILE_EXPORT_SUCCESS"));
    EXPECT_EQ(QDir(exportFolder()).entryList(QDir::Files), QStringList{exportedFile(1).section('/', -1)});
    EXPECT_EQ(readAll(exportedFile(1)), kBinaryConfig);
    EXPECT_TRUE(m_boxes.texts.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, NotAFile, ::testing::ValuesIn(kNotAFileRows), RowName());

struct RoundTripRow
{
    const char* name;
    const char* version;
};
void PrintTo(const RoundTripRow& row, std::ostream* os)
{
    *os << row.name;
}

const RoundTripRow kRoundTripRows[] = {{"new protocol", "5.2.0"}, {"older protocol", "5.0.3"}};

class RoundTrip : public SettingsPage, public ::testing::WithParamInterface<RoundTripRow>
{};

// The first device's file is exported and imported into the second, which held different content.
// Exporting that one again reads back what it really stored, which the success message alone
// wouldn't prove.
TEST_P(RoundTrip, AsExportImportedIntoBMakesBsExportEqualAs)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 2, .versions = {GetParam().version}});
    seed(0, kBinaryConfig);
    seed(1, "other");
    // Just one of the two rows is ticked at a time, so the first export can't write the second
    // device's file and the import can't touch the first device.
    m_window.rows[1].checked = false;
    edit("editOutDir")->setText(exportFolder());
    runAction("btnExport");
    ASSERT_EQ(readAll(exportedFile(0)), kBinaryConfig);

    m_window.rows[0].checked = false;
    m_window.rows[1].checked = true;
    edit("editProfile")->setText(exportedFile(0));
    runAction("btnImport");
    EXPECT_EQ(m_window.rows[1].status, success("IDS_CONFIG_FILE_IMPORT_SUCCESS"));
    // A lower bound, which leaves open how many requests an import takes.
    EXPECT_GE(sent(1, "ImportSetting"), 1u);
    runAction("btnExport");
    EXPECT_EQ(readAll(exportedFile(1)), kBinaryConfig) << "the file arrived whole";
}

INSTANTIATE_TEST_SUITE_P(Rows, RoundTrip, ::testing::ValuesIn(kRoundTripRows), RowName());

TEST_F(SettingsPage, AnOlderDeviceAnsweringWithoutTheCompletionFails)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1, .versions = {"5.0.3"}});
    // The reply is a 200 with well-formed XML that lacks the completion an older device reports.
    // The request did go out, so the failure must come from reading the answer.
    m_fleet->setApiOverride(0, "ImportSetting", 200, std::string("<config>done</config>"));
    edit("editProfile")->setText(QString::fromStdString(writeImportFile(kBinaryConfig)));
    runAction("btnImport");
    EXPECT_GE(sent(0, "ImportSetting"), 1u);
    EXPECT_EQ(m_window.rows[0].status, fail("IDS_CONFIG_FILE_IMPORT_FAIL"));
}

TEST_F(SettingsPage, AnUnreadableFileReachesNoDevice)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // One device for each protocol, since both ways of importing have to stop at the missing file
    // before they send anything.
    startDevices({.count = 2, .versions = {"5.2.0", "5.0.3"}});
    edit("editProfile")->setText(QString::fromStdString(m_scratch.path("missing.config.txt")));
    runAction("btnImport");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m_window.rows[std::size_t(i)].status, fail("IDS_CONFIG_FILE_IMPORT_FAIL")) << i;
        EXPECT_EQ(sent(i, "ImportSetting"), 0u) << i;
    }
}

TEST_F(SettingsPage, RefusedCredentialsEndTheActionWithoutAMessage)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1});
    m_window.confirms = false;
    edit("editOutDir")->setText(exportFolder());
    // Clicked directly because no row gets a result here, and runAction would wait for one in
    // vain.
    button("btnExport")->click();
    EXPECT_TRUE(m_boxes.texts.empty());
    EXPECT_TRUE(button("btnExport")->isEnabled());
    EXPECT_EQ(sent(0, "ExportSetting"), 0u);
}

// ---- the window stays free ----

TEST_F(SettingsPage, TheGuiThreadRunsWhileASlowDeviceHasNotAnswered)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 2});
    // The first device holds back its answer for 1500 ms, long enough for this thread to do other
    // work in between.
    m_fleet->setSlow(0, 1500);
    edit("editOutDir")->setText(exportFolder());
    button("btnExport")->click();
    EXPECT_FALSE(button("btnExport")->isEnabled());
    EXPECT_FALSE(button("btnImport")->isEnabled());
    EXPECT_FALSE(button("btnDevListExport")->isEnabled());
    // The task shares ownership of the flag, so the flag outlives this function if an assertion
    // ends the test before the task has run.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    // Runs on this same thread, and so just when its event loop turns. If the click waited for the
    // devices, the task would come after the slow answer and the empty status below would fail.
    ThreadDispatcher::instance().post(kGuiThreadKey, [ran] { ran->store(true); });
    ASSERT_TRUE(pumpUntil([&] { return ran->load(); }));
    EXPECT_TRUE(m_window.rows[0].status.isEmpty()) << "the slow device has not answered yet";
    ASSERT_TRUE(pumpUntil([&] { return button("btnExport")->isEnabled(); }));
    EXPECT_EQ(m_window.rows[0].status, success("IDS_CONFIG_FILE_EXPORT_SUCCESS"));
    EXPECT_EQ(m_window.rows[1].status, success("IDS_CONFIG_FILE_EXPORT_SUCCESS"));
}

// ---- the keyboard focus ----

// What happens while the job runs.
enum class Meanwhile {
    Nothing,
    FocusMoved, // the user puts the focus into the import file's field
    WindowActivatedAgain, // the window goes inactive and comes back, as after the confirmation dialog
};

struct FocusRow
{
    const char* name;
    const char* button;
    Meanwhile meanwhile;
};
void PrintTo(const FocusRow& row, std::ostream* os)
{
    *os << row.name;
}

const FocusRow kFocusRows[] = {
    {"import", "btnImport", Meanwhile::Nothing},
    {"export", "btnExport", Meanwhile::Nothing},
    {"export, focus moved meanwhile", "btnExport", Meanwhile::FocusMoved},
    {"export, window activated again meanwhile", "btnExport", Meanwhile::WindowActivatedAgain},
};

class ActionFocus : public SettingsPage, public ::testing::WithParamInterface<FocusRow>
{};

// Mend: the pressed button, disabled while its job ran, handed the focus on to the next folder field,
// so the next key typed went into its path.
TEST_P(ActionFocus, StaysWhereTheUserPressedAndNoKeyReachesAFolder)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const FocusRow& row = GetParam();
    startDevices({.count = 1});
    edit("editOutDir")->setText(exportFolder());
    edit("editProfile")->setText(QString::fromStdString(writeImportFile("settings")));
    m_window.resize(1000, 320);
    m_window.show();
    m_window.activateWindow();
    // Keyboard focus needs an active window, and the window system grants that asynchronously.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    QPushButton* pressed = button(row.button);
    pressed->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), pressed);
    // Joins the three path fields into one text, so a single comparison at the end shows a stray
    // key in whichever of them it landed.
    const auto fields = [this] {
        return (QStringList() << edit("editProfile")->text() << edit("editOutDir")->text()
                              << edit("editDevListOutDir")->text())
            .join(QStringLiteral(" | "))
            .toStdString();
    };
    const std::string folders = fields();

    // The button is pressed by key, as a keyboard user would do it, so it has the focus at the
    // moment the page disables it.
    QTest::keyClick(pressed, Qt::Key_Space);
    ASSERT_FALSE(pressed->isEnabled()) << "the job is under way until this thread takes its end";
    if (row.meanwhile == Meanwhile::WindowActivatedAgain) {
        // When the window becomes active again, Qt restores a focus to it while the pressed button
        // is still disabled. This is a second way for a folder field to get it.
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(&m_window);
    }
    QWidget* meanwhile = QApplication::focusWidget();
    // The cast also gives null for no focus at all, which is allowed while the job runs.
    EXPECT_FALSE(qobject_cast<QLineEdit*>(meanwhile)) << "a folder field holds the focus during the job";
    if (row.meanwhile == Meanwhile::FocusMoved)
        edit("editProfile")->setFocus(Qt::MouseFocusReason);
    // Waits for the result and for the button. The focus can't go back to a button that is still
    // disabled.
    ASSERT_TRUE(pumpUntil([&] { return !m_window.rows[0].status.isEmpty() && pressed->isEnabled(); }));

    QWidget* after = QApplication::focusWidget();
    if (row.meanwhile == Meanwhile::FocusMoved) {
        EXPECT_EQ(after, edit("editProfile")) << "the user's choice stays";
        return;
    }
    EXPECT_EQ(after, pressed) << (after ? after->objectName().toStdString() : std::string("no focus"));
    // A letter does nothing on a button but would be added to a path field, so the comparison
    // after it catches keys that go astray.
    if (after)
        QTest::keyClick(after, Qt::Key_X);
    EXPECT_EQ(fields(), folders);
}

INSTANTIATE_TEST_SUITE_P(Rows, ActionFocus, ::testing::ValuesIn(kFocusRows), RowName());

// ---- the device-list export ----

TEST_F(SettingsPage, TheDeviceListGoesToTheChosenFileThroughTheWindow)
{
    // No fleet is started, because this export is handed to the window and asks no device.
    m_window.rows = {{"02:5A:00:00:00:01", true, {}}};
    const QString folder = QString::fromStdString(m_scratch.path("lists/new"));
    edit("editDevListOutDir")->setText(folder);
    m_answer = folder + QStringLiteral("/devices.csv");
    button("btnDevListExport")->click();
    EXPECT_TRUE(QDir(folder).exists()) << "created with its parents";
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests[0].kind, FileChoice::SaveFile);
    EXPECT_EQ(m_requests[0].caption, pageText("IDCS_SELECT_FILE"));
    EXPECT_EQ(m_requests[0].directory, folder);
    EXPECT_EQ(m_requests[0].filter, QStringLiteral("CSV(*.csv);;All File(*.*)"));
    EXPECT_EQ(m_window.exportedPaths, std::vector<QString>{m_answer});
    EXPECT_EQ(m_boxes.texts, std::vector<QString>{pageText("IDCS_EXPORT_SUC")});

    // The window now reports a failure. The count stays at one, the box from the first export, so
    // the page adds neither a success nor an error of its own.
    m_window.exportResult = false;
    button("btnDevListExport")->click();
    EXPECT_EQ(m_boxes.texts.size(), 1u) << "the window has told the user already";
}

TEST_F(SettingsPage, CancellingTheFileDialogWritesAndShowsNothing)
{
    m_window.rows = {{"02:5A:00:00:00:01", true, {}}};
    edit("editDevListOutDir")->setText(QString::fromStdString(m_scratch.path("lists")));
    // m_answer is still empty, so the dialog counts as cancelled. The one recorded request shows
    // that it was opened at all, and that the quiet doesn't come from an earlier stop.
    button("btnDevListExport")->click();
    EXPECT_EQ(m_requests.size(), 1u);
    EXPECT_TRUE(m_window.exportedPaths.empty());
    EXPECT_TRUE(m_boxes.texts.empty());
}

} // namespace
} // namespace zyn::test
