// The window's reactions to one device: the preview checks of a new current row, clicks and the
// same-model button, the web page of a double-click, the single-device factory restore, and the
// credentials change that restarts the preview. A devsim fleet in a private namespace supplies the
// rows through the search.
#include "PreviewWindowFixture.h"

#include "app/AppText.h"

#include "common/IniFile.h"
#include "pages/CDeviceActivateDlg.h"
#include "registry/DeviceManager.h"
#include "widgets/MacAddrEdit.h"
#include "widgets/SideToolbar.h"
#include "widgets/VideoView.h"

#include "../support/DevsimFleet.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using zyn::apptest::kStartStream;
using zyn::apptest::kStopStream;
using zyn::apptest::PreviewWindow;
using zyn::apptest::sendMouse;

// Receives the URLs that QDesktopServices would hand to the browser.
class UrlCatcher final : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

namespace {

constexpr int kModelColumn = 3;
constexpr int kExplainColumn = 17;

// The fleet of these tests, one device per case (device i serves on 127.0.0.10 + i, HTTP 8080).
enum Device {
    NotActivated510,
    NotActivated509,
    NotActivated5_10,
    LowerCaseType,
    Recorder,
    Camera,
    DeviceCount
};

devsim::FleetOptions fleetOptions()
{
    devsim::FleetOptions o = zyn::test::fleetOptions({.count = DeviceCount});
    o.types = {"Zyn_IPC", "Zyn_IPC", "Zyn_IPC", "zyn_ipc", "Zyn_NVR", "Zyn_IPC"};
    o.versions = {"5.1.0", "5.0.9", "5.10.0", "5.2.0", "5.2.0", "5.2.0"};
    o.activatedCycle = {false, false, false, true, true, true};
    o.httpPort = 8080;
    return o;
}

class Actions : public PreviewWindow
{
protected:
    // Starts the fleet and the window with the fleet's password, and waits for every row.
    bool start()
    {
        if (!PreviewWindow::start(fleetOptions()))
            return false;
        m_tree = child<QTreeWidget>("treeDevice");
        return true;
    }

    // Makes the device's row current (from no current row).
    void select(int device)
    {
        m_tree->setCurrentItem(nullptr);
        m_tree->setCurrentItem(row(device));
    }

    // The controller was handed the device: a state for it arrives.
    bool started(int device) const
    {
        return zyn::apptest::waitFor([&] { return !states(device).empty(); }, 15s);
    }
    // Nothing arrives for the device within a short while (a start answers in microseconds here).
    bool notStarted(int device) const
    {
        return !zyn::apptest::waitFor([&] { return !states(device).empty(); }, 300ms)
               && commandsSent(device, kStartStream) == 0;
    }

    QTreeWidget* m_tree = nullptr;
};

// ---- preview checks ----

struct RefusalRow
{
    const char* name;
    int device;
    const char* overlay;
};

class PreviewRefusal : public Actions, public ::testing::WithParamInterface<RefusalRow>
{};

TEST_P(PreviewRefusal, ShowsTheOverlayAndStartsNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    select(GetParam().device);
    EXPECT_TRUE(notStarted(GetParam().device));
    EXPECT_EQ(overlay(), zyn::translated(GetParam().overlay));
    EXPECT_TRUE(m_tree->isEnabled());
    EXPECT_EQ(row(GetParam().device)->text(kExplainColumn), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PreviewRefusal,
    ::testing::Values(RefusalRow{"NotActivatedAt510", NotActivated510, "IDCS_DEVICE_NOT_ACTIVATED"},
                      RefusalRow{"NotActivatedAt5_10Bytewise", NotActivated5_10, "IDCS_DEVICE_NOT_ACTIVATED"},
                      RefusalRow{"RecorderType", Recorder, "IDCS_UNSUPPORTED_DEVICETYPE"}),
    zyn::test::RowName());

// The controller makes its own activation check: no connection, state 2.
TEST_F(Actions, ACameraBelow51IsStartedAndItsNotActivatedStateFailsTheRow)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    select(NotActivated509);
    EXPECT_EQ(row(NotActivated509)->text(kExplainColumn), zyn::translated("IDCS_STARTTING"));
    ASSERT_TRUE(waitStates(NotActivated509, {2}));
    EXPECT_EQ(row(NotActivated509)->text(kExplainColumn), zyn::translated("IDCS_DEVICE_NOT_ACTIVATED"));
    EXPECT_EQ(overlay(), zyn::translated("IDCS_DEVICE_NOT_ACTIVATED"));
    EXPECT_EQ(commandsSent(NotActivated509, kStartStream), 0u);
}

TEST_F(Actions, ATypeInAnotherCaseIsPreviewedWithTheCredentials)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    select(LowerCaseType);
    EXPECT_TRUE(waitStates(LowerCaseType, {3, 7, 9, 11})) << "logged in with the fleet's credentials";
}

TEST_F(Actions, EmptyCredentialsStartNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    m_window->slot_modifyUserPwd(QStringLiteral("admin"), QString());
    select(Camera);
    EXPECT_TRUE(notStarted(Camera));
    EXPECT_EQ(overlay(), zyn::translated("IDCS_USER_PWD_EMPTY"));
    EXPECT_TRUE(m_tree->isEnabled());
}

TEST_F(Actions, TheSameRowAgainNeitherStopsNorStarts)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    ASSERT_TRUE(play(Camera));
    m_window->on_treeDevice_currentItemChanged(row(Camera), row(Camera));
    zyn::apptest::waitFor([&] { return states(Camera).size() > 4; }, 300ms);
    EXPECT_EQ(states(Camera), (std::vector<int>{3, 7, 9, 11}));
    EXPECT_EQ(commandsSent(Camera, kStopStream), 0u);
    EXPECT_EQ(commandsSent(Camera, kStartStream), 1u);
}

TEST_F(Actions, WithThePanelHiddenTheMacFieldFillsAndNothingStarts)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    child<QPushButton>("switchSideToolbar")->click();
    select(Camera);
    EXPECT_TRUE(notStarted(Camera));
    EXPECT_EQ(child<MacAddrEdit>("currentMAC")->text().toUpper(), mac(Camera));
}

// The fleet's user is "admin": the restarted preview logs in as "operator" and is refused.
TEST_F(Actions, ChangingOnlyTheUserNameRestartsThePreviewWithTheNewName)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    ASSERT_TRUE(play(Camera));
    m_window->slot_modifyUserPwd(QStringLiteral("operator"),
                                 QString::fromStdString(zyn::test::kFleetPassword));
    EXPECT_TRUE(waitStates(Camera, {3, 7, 9, 11, 12, 3, 5})) << "the current row's reaction ran again";
    EXPECT_EQ(overlay(), zyn::translated("IDCS_USERPWD_ERROR"));
}

// The registry's device check answers on its worker; the answer reaches the activation page on the
// GUI thread.
TEST_F(Actions, TheDeviceCheckShowsTheActivationPagesOnvifBox)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    auto* page = m_window->findChild<CDeviceActivateDlg*>();
    ASSERT_NE(page, nullptr);
    page->setOnvifBoxVisible(false);
    select(Recorder); // also when no preview starts
    EXPECT_TRUE(zyn::apptest::waitFor([&] { return page->isOnvifBoxVisible(); }, 5s));
}

// ---- clicks and the same-model button ----

class Clicks : public Actions
{
protected:
    // Gives rows 0..n-1 the models and ticks the listed ones through a click on the check box.
    void models(const std::vector<QString>& models)
    {
        for (std::size_t i = 0; i < models.size(); ++i)
            row(static_cast<int>(i))->setText(kModelColumn, models[i]);
    }
    void tick(int device)
    {
        row(device)->setCheckState(0, Qt::Checked);
        emit m_tree->itemClicked(row(device), 0);
    }
    QString chosen() const { return child<QLabel>("labelChosen")->text(); }
    QPushButton* sameModel() const { return child<QPushButton>("btnSameModel"); }
};

TEST_F(Clicks, AClickOffTheCheckBoxChangesNoCount)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    row(0)->setCheckState(0, Qt::Checked);
    emit m_tree->itemClicked(row(0), 3);
    EXPECT_EQ(chosen(), QStringLiteral("0"));
    EXPECT_FALSE(sameModel()->isEnabled());
    emit m_tree->itemClicked(row(0), 0);
    EXPECT_EQ(chosen(), QStringLiteral("1"));
    EXPECT_TRUE(sameModel()->isEnabled());
}

TEST_F(Clicks, TwoModelsTurnTheButtonOffOneModelTurnsItOnAndTicksItsOtherRows)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    models({"A", "A", "B", "A", "a", ""});
    tick(0);
    tick(1);
    tick(2);
    EXPECT_FALSE(sameModel()->isEnabled());
    EXPECT_EQ(chosen(), QStringLiteral("3"));

    row(2)->setCheckState(0, Qt::Unchecked);
    emit m_tree->itemClicked(row(2), 0);
    EXPECT_TRUE(sameModel()->isEnabled());
    EXPECT_EQ(chosen(), QStringLiteral("2"));
    sameModel()->click();
    EXPECT_EQ(chosen(), QStringLiteral("3"));
    EXPECT_EQ(row(3)->checkState(0), Qt::Checked) << "the other exact A";
    EXPECT_EQ(row(4)->checkState(0), Qt::Unchecked) << "a is another model";
    EXPECT_EQ(row(2)->checkState(0), Qt::Unchecked);
}

// Mend: with nothing ticked there is no model to match, and rows without a model stay unticked.
TEST_F(Clicks, TheSameModelButtonWithNothingTickedTicksNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    models({"", "", "", "", "", ""});
    m_window->on_btnSameModel_clicked();
    EXPECT_EQ(chosen(), QStringLiteral("0"));
    EXPECT_EQ(row(0)->checkState(0), Qt::Unchecked);
}

// The current row's preview is refused (a recorder): a click on it shows no refusal again and
// leaves the other rows' results alone, also after the side panel was hidden (which stopped the
// preview and took its text away) and shown again.
struct RefusedClickRow
{
    const char* name;
    bool panelHiddenAndShown;
    const char* overlay; // after the click
};

class RefusedRowClick : public Actions, public ::testing::WithParamInterface<RefusedClickRow>
{};

TEST_P(RefusedRowClick, KeepsTheRowsResults)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    select(Recorder);
    ASSERT_EQ(overlay(), zyn::translated("IDCS_UNSUPPORTED_DEVICETYPE"));
    if (GetParam().panelHiddenAndShown) {
        child<QPushButton>("switchSideToolbar")->click();
        child<QPushButton>("switchSideToolbar")->click();
    }
    m_window->setDeviceStatusSuccess(mac(Camera).toStdString(), zyn::translated("IDCS_SUCCESS_SET"));
    clickRow(Recorder);
    zyn::apptest::settle();
    EXPECT_EQ(row(Camera)->text(kExplainColumn), zyn::translated("IDCS_SUCCESS_SET"));
    EXPECT_EQ(overlay(), GetParam().overlay ? zyn::translated(GetParam().overlay) : QString());
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedRowClick,
                         ::testing::Values(RefusedClickRow{"Shown", false, "IDCS_UNSUPPORTED_DEVICETYPE"},
                                           RefusedClickRow{"AfterThePanelCameBack", true, nullptr}),
                         zyn::test::RowName());

// ---- double-click ----

TEST_F(Actions, ADoubleClickOpensTheDevicesWebPageWithoutCredentials)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    emit m_tree->itemDoubleClicked(row(Camera), 2);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.front().toString(),
              QStringLiteral("http://%1:8080/").arg(QString::fromStdString(m_fleet->device(Camera).ip)));
    EXPECT_TRUE(catcher.urls.front().userInfo().isEmpty());
}

// The first click makes the camera's row current and starts its preview; the second comes while
// that start is under way: the page opens once.
TEST_F(Actions, ADoubleClickWhoseFirstClickStartedThePreviewOpensThePage)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QWidget* rows = m_tree->viewport();
    const QPoint at = rowPoint(Camera);
    sendMouse(rows, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(rows, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(row(Camera)->text(kExplainColumn), zyn::translated("IDCS_STARTTING"));
    sendMouse(rows, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(rows, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(rows, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.front().host(), QString::fromStdString(m_fleet->device(Camera).ip));
    EXPECT_TRUE(started(Camera));
}

// The offscreen platform starts no browser, as a machine without one: a box says so and gives the
// address.
TEST_F(Actions, ADoubleClickWithoutABrowserSaysSoWithTheAddress)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    zyn::apptest::boxTexts().clear();
    emit m_tree->itemDoubleClicked(row(Recorder), 2);
    const QString url =
        QStringLiteral("http://%1:8080/").arg(QString::fromStdString(m_fleet->device(Recorder).ip));
    EXPECT_EQ(zyn::apptest::boxTexts(),
              QStringList{zyn::translated("IDCS_BROWSER_START_FAIL").arg(QLatin1Char('\n') + url)})
        << "the address on a line of its own";
}

TEST_F(Actions, ADoubleClickWhileBusyOrOnAnUnknownDeviceOpensNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    m_window->setBatchBusy(true);
    emit m_tree->itemDoubleClicked(row(Camera), 2);
    m_window->setBatchBusy(false);
    QTreeWidgetItem stranger;
    stranger.setText(11, QStringLiteral("02:5A:00:0F:FF:FF"));
    m_window->on_treeDevice_itemDoubleClicked(&stranger, 2);
    m_window->on_treeDevice_itemDoubleClicked(nullptr, 2);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_TRUE(catcher.urls.isEmpty());
}

// ---- single-device factory restore ----

struct RestoreRow
{
    const char* name;
    QString mac; // "" empty field; a device index otherwise
    int device;
    const char* box;
};

class Restore : public Actions, public ::testing::WithParamInterface<RestoreRow>
{};

TEST_P(Restore, RefusesWithItsBoxAndSendsNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    auto* panel = child<SideToolbar>("sideToolbar");
    const QString target = GetParam().device >= 0 ? mac(GetParam().device) : GetParam().mac;
    panel->setFactoryRecoveryMac(target);
    m_fleet->clearJournal();
    zyn::apptest::boxTexts().clear();
    emit panel->sig_factoryRecovery();
    EXPECT_EQ(zyn::apptest::boxTexts(), QStringList{zyn::translated(GetParam().box)});
    zyn::apptest::settle(20);
    for (const auto& entry : m_fleet->journal())
        EXPECT_NE(entry.method, "restoreDefault");
    if (GetParam().device >= 0) {
        EXPECT_TRUE(m_fleet->device(GetParam().device).activated);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Restore,
    ::testing::Values(RestoreRow{"EmptyField", QString(), -1, "IDCS_MAC_EMPTY"},
                      RestoreRow{"UnknownDevice", QStringLiteral("02:5a:00:0f:ff:ff"), -1,
                                 "IDCS_DEVICE_NOT_EXIST"},
                      RestoreRow{"TypeInAnotherCase", QString(), LowerCaseType, "IDCS_ONLY_SUPPORT_IPC"},
                      RestoreRow{"Recorder", QString(), Recorder, "IDCS_ONLY_SUPPORT_IPC"}),
    zyn::test::RowName());

TEST_F(Actions, ARestoreIsSentOnceTheDeviceReturnsToFactoryStateAndTheFieldEmpties)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    ASSERT_TRUE(start());
    auto* panel = child<SideToolbar>("sideToolbar");
    panel->setFactoryRecoveryMac(mac(Camera).toLower());
    zyn::apptest::boxTexts().clear();
    emit panel->sig_factoryRecovery();
    EXPECT_EQ(zyn::apptest::boxTexts(), QStringList{zyn::translated("IDCS_RESTORE_SUCCESS")});
    EXPECT_TRUE(panel->factoryRecoveryMac().isEmpty());
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return !m_fleet->device(Camera).activated; }, 10s));
    EXPECT_TRUE(m_fleet->device(Camera).password.empty());
    EXPECT_TRUE(m_fleet->device(LowerCaseType).activated) << "only the named device";
}

} // namespace

#include "SingleDeviceActions_test.moc"
