// The main window's construction and frame, on the offscreen platform with a 1280 x 1024 screen.
// Construction starts the device search, so every test runs in a private network namespace.
#include "AppTestSupport.h"
#include "WindowFixture.h"

#include "app/AppText.h"
#include "app/MainWindow.h"
#include "liveview/PlayController.h"

#include "common/IniFile.h"
#include "common/ThreadDispatcher.h"
#include "registry/DeviceManager.h"
#include "widgets/NcFramelessHelper.h"
#include "widgets/SideToolbar.h"
#include "widgets/VideoView.h"
#include "widgets/ToolButton.h"
#include "widgets/ZynMenu.h"

#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using zyn::apptest::settle;

namespace {

// The tests drive a real main window through its named child widgets and public calls, then check
// its geometry, the stored settings and the device registry. The fixture adds a menu lookup and
// the clearing of the upgrade probe to what its base does. Each test enters the private namespace
// first and calls open() after it, as constructing the window starts the search. Where an effect
// may arrive through the event loop, settle() or waitFor() runs it before the check.
class Window : public zyn::apptest::WindowTest
{
protected:
    // Finds an entry by its whole translated text, since the test knows the key and the action
    // holds only the text shown. The first match wins.
    QAction* menuAction(QMenu* menu, const char* key) const
    {
        for (QAction* action : menu->actions())
            if (action->text() == zyn::translated(key))
                return action;
        // ADD_FAILURE records the miss without leaving the method, so a value still has to be
        // returned. The list of texts tells a changed label from an entry that was never added.
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        ADD_FAILURE() << key << " not in " << texts.join(QStringLiteral(" | ")).toStdString();
        return nullptr;
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        // The probe is a static of MainWindow and outlives any one window. An empty function
        // clears it, so that a test that reports a running upgrade does not keep the next test's
        // window from closing.
        MainWindow::setUpgradeProbe({});
    }
};

// The area a maximised window has to fill. The tests compare geometries with it, so position and
// size are both checked.
QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

TEST_F(Window, FirstStartMaximisesShowsTheTourAndStoresFirstTime)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(zyn::apptest::testAppIni(true, 0));
    // An assertion, because on a screen no larger than 800 x 600 a maximised window could not be
    // told from one at its minimum size.
    ASSERT_EQ(available().size(), QSize(1280, 1024)) << "the test screen is larger than the minimum";
    EXPECT_EQ(w.minimumSize(), QSize(800, 600));
    EXPECT_TRUE(w.isMaximized());
    EXPECT_EQ(w.geometry(), available());
    // This differs from a maximise by btnMax, which switches moving and resizing off in the helper
    // until btnRestore is clicked.
    EXPECT_TRUE(w.framelessHelper()->isMovable()) << "the tour's maximise leaves the frame free";
    // The default of 0 makes a key that was never written fail the check too.
    EXPECT_EQ(IniFile::programIni().getInt("FirstTime", 0, "CONFIG"), 1);
    auto* guide = child<QWidget>("tourGuide");
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_EQ(guide->parentWidget(), &w);
    // The guide is an ordinary child inside the main window, not a top-level window with the main
    // window as its owner.
    EXPECT_FALSE(guide->isWindow());

    QMenu* refresh = child<ToolButton>("btnRefresh")->ownMenu();
    EXPECT_TRUE(menuAction(refresh, "IDCS_AUTO_REFRESH_BY_5S")->isChecked());
    EXPECT_FALSE(menuAction(refresh, "IDCS_REFRESH_DISABLE")->isChecked());
    // The registry keeps an interval of its own: it reads 4 while the menu has the 5 s entry
    // checked. The two are not meant to be equal.
    EXPECT_EQ(zyn::DeviceManager::instance().autoSearchInterval(), 4);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Device Configuration Tool"));
}

TEST_F(Window, LaterStartsKeepTheStoredSizeAndShowNoTour)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    EXPECT_FALSE(w.isMaximized());
    EXPECT_EQ(w.size(), QSize(800, 600));
    EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("tourGuide")), nullptr);
    w.resize(900, 700);
    // The size is read back only after the event loop has run, so the test holds whether the
    // window stores it at once or from queued work.
    settle();
    EXPECT_EQ(userConfig().getInt("DialogWidth", 0, "CONFIG"), 900);
    EXPECT_EQ(userConfig().getInt("DialogHeight", 0, "CONFIG"), 700);
}

// One case of the width rule: the larger of the minimum and the stored width wins, and an unset
// minimum counts as 800. So 1024 with 900 stored gives 1024, 800 with 1000 gives 1000, and no
// minimum with 500 gives 800.
struct SizeRow
{
    const char* name;
    int minWidth; // 0: not set
    int storedWidth; // 0: not set
    int width;
};

class WindowSize : public Window, public ::testing::WithParamInterface<SizeRow>
{};

TEST_P(WindowSize, StoredWidthIsRaisedToTheMinimum)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const SizeRow& row = GetParam();
    std::string ini = zyn::apptest::testAppIni();
    // A 0 leaves the whole section out, so that the window's own default is tested rather than a
    // minimum of zero.
    if (row.minWidth)
        ini += "[MainDlg]\nMinWidth=" + std::to_string(row.minWidth) + "\n";
    if (row.storedWidth) {
        // The stored size has to be there before open(), because the window takes it up while it
        // starts.
        userConfig().setInt("DialogWidth", row.storedWidth, "CONFIG");
        // 650 lies above the default minimum height of 600, so the width is the value under test.
        userConfig().setInt("DialogHeight", 650, "CONFIG");
    }
    MainWindow& w = open(ini);
    EXPECT_EQ(w.width(), row.width);
    EXPECT_EQ(w.minimumWidth(), row.minWidth ? row.minWidth : 800);
}

// The row names become part of the test names as they are, and GoogleTest allows only letters,
// digits and underscores there. A new row needs a unique name without spaces.
INSTANTIATE_TEST_SUITE_P(Rows, WindowSize,
                         ::testing::Values(SizeRow{"min1024_stored900", 1024, 900, 1024},
                                           SizeRow{"min800_stored1000", 800, 1000, 1000},
                                           SizeRow{"nothing_set", 0, 0, 800},
                                           SizeRow{"stored500_default_min", 0, 500, 800}),
                         [](const ::testing::TestParamInfo<SizeRow>& info) { return info.param.name; });

// A QDialog answers Escape with reject(), which would hide the window without the steps of a
// close. Both the visibility and the closing flag are checked, as either could change alone.
TEST_F(Window, EscapeNeitherClosesNorRejects)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    zyn::apptest::sendKey(&w, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isClosing());
}

TEST_F(Window, KeypadEnterTwiceMaximisesAndRestores)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    // Kept to show that the second press brings back the position as well as the size.
    const QRect before = w.geometry();
    zyn::apptest::sendKey(&w, Qt::Key_Return); // the main Enter key is no toggle
    zyn::apptest::sendKey(&w, Qt::Key_Enter); // nor Enter without the keypad
    EXPECT_FALSE(w.isMaximized());
    zyn::apptest::sendKey(&w, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(w.isMaximized());
    EXPECT_EQ(w.geometry(), available());
    // The two buttons take turns: Restore stands in for Maximise as long as the window is
    // maximised.
    EXPECT_TRUE(child<QPushButton>("btnRestore")->isVisible());
    EXPECT_FALSE(child<QPushButton>("btnMax")->isVisible());
    zyn::apptest::sendKey(&w, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(w.isMaximized());
    EXPECT_EQ(w.geometry(), before);
    EXPECT_TRUE(child<QPushButton>("btnMax")->isVisible());
    EXPECT_FALSE(child<QPushButton>("btnRestore")->isVisible());
}

// Mend: the focused button (Refresh, focused after start) took keypad Enter as a press.
TEST_F(Window, KeypadEnterOnAFocusedButtonTogglesTheSizeAndPressesNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    w.activateWindow();
    // Qt gives the keyboard focus only to a widget of the active window, so setFocus() has no full
    // effect before the activation has arrived.
    ASSERT_TRUE(zyn::apptest::waitFor([&w] { return QApplication::activeWindow() == &w; }, 5s));
    auto* refresh = child<QPushButton>("btnRefresh");
    refresh->setFocus();
    int presses = 0;
    QObject::connect(refresh, &QPushButton::clicked, [&presses] { ++presses; });
    QTest::keyClick(refresh, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(w.isMaximized());
    // The second press goes to whichever widget has the focus now, since the change of size may
    // have moved it away from the Refresh button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(w.isMaximized());
    EXPECT_EQ(presses, 0);
}

// Counts the clicks of every push button of a window.
struct ButtonClicks
{
    int count = 0;

    // The connections hold a plain pointer to this object and have no context object to end them.
    // The counter must therefore stay in place for as long as a button can be clicked. Buttons
    // created after the construction are not counted.
    explicit ButtonClicks(QWidget& window)
    {
        for (QPushButton* button : window.findChildren<QPushButton*>())
            QObject::connect(button, &QPushButton::clicked, [this] { ++count; });
    }
};

struct EnterRow
{
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool maximisedFirst;
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// EnterRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const EnterRow& row, std::ostream* os)
{
    *os << row.name;
}

// Return and keypad Enter run from both states: from the normal size an unwanted toggle would show
// as a maximise, from the maximised one as a restore.
const EnterRow kEnterRows[] = {
    {"Return", Qt::Key_Return, Qt::NoModifier, false},
    {"Return when maximised", Qt::Key_Return, Qt::NoModifier, true},
    {"Enter", Qt::Key_Enter, Qt::NoModifier, false},
    {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false},
    {"keypad Enter when maximised", Qt::Key_Enter, Qt::KeypadModifier, true},
};

class EnterInAField : public Window, public ::testing::WithParamInterface<EnterRow>
{};

// The window is a dialog whose title-bar buttons it focuses itself: Return or Enter in a field of
// a page (the upgrade page's file field here) presses none of them, nor any other button, and
// leaves the window's size and state alone.
TEST_P(EnterInAField, PressesNothingAndKeepsTheWindow)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const EnterRow& row = GetParam();
    MainWindow& w = open();
    w.activateWindow();
    ASSERT_TRUE(zyn::apptest::waitFor([&w] { return QApplication::activeWindow() == &w; }, 5s));
    settle();
    if (row.maximisedFirst) {
        // Maximised through the button rather than the keypad, so that the starting state does not
        // rest on the key handling under test.
        child<QPushButton>("btnMax")->click();
        settle();
    }
    const bool maximised = w.isMaximized();
    const QRect before = w.geometry();
    // The field's page has to be in front, as a hidden widget cannot hold the focus that the next
    // steps wait for.
    child<QTabWidget>("toolbar")->setCurrentIndex(0);
    auto* field = child<QLineEdit>("editFile");
    field->setFocus();
    ASSERT_TRUE(zyn::apptest::waitFor([field] { return field->hasFocus(); }, 5s));
    // Created after the click on btnMax, which would otherwise be counted as a press caused by the
    // key.
    ButtonClicks clicks(w);
    QTest::keyClick(field, Qt::Key(row.key), row.modifiers);
    settle();
    EXPECT_EQ(w.isMaximized(), maximised);
    EXPECT_EQ(w.geometry(), before);
    EXPECT_EQ(clicks.count, 0);
    // The key must not move the focus on either, so that the user can go on typing.
    EXPECT_TRUE(field->hasFocus());
}

INSTANTIATE_TEST_SUITE_P(Keys, EnterInAField, ::testing::ValuesIn(kEnterRows), zyn::test::RowName());

// Return that reaches the window from any of its fields (every page's, the side panel's) presses
// no button.
TEST_F(Window, ReturnInEveryFieldPressesNoButton)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    w.activateWindow();
    ASSERT_TRUE(zyn::apptest::waitFor([&w] { return QApplication::activeWindow() == &w; }, 5s));
    settle();
    const QRect before = w.geometry();
    ButtonClicks clicks(w);
    QList<QWidget*> fields;
    // findChildren() searches the whole tree below the window, so fields on pages that are not in
    // front are included. A spin box also has a line edit inside it, so its editor and the box
    // itself each get the key.
    for (QLineEdit* edit : w.findChildren<QLineEdit*>())
        fields << edit;
    for (QAbstractSpinBox* spin : w.findChildren<QAbstractSpinBox*>())
        fields << spin;
    // Guards against a pass without a test: with an empty list the loop below would check nothing.
    ASSERT_GT(fields.size(), 10);
    for (QWidget* field : fields) {
        zyn::apptest::sendKey(field, Qt::Key_Return);
        // The count is never reset, so after one press every later field fails as well. The first
        // name reported is the field to look at.
        EXPECT_EQ(clicks.count, 0) << field->objectName().toStdString();
        EXPECT_EQ(w.geometry(), before) << field->objectName().toStdString();
    }
}

TEST_F(Window, TheTitleBarButtonsAreNamedByTheirToolTips)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    const std::pair<const char*, const char*> buttons[] = {
        {"btnHelp", "IDCS_FRAME_HELP"},    {"btnMin", "IDCS_FRAME_MINIMIZE"},
        {"btnMax", "IDCS_FRAME_MAXIMIZE"}, {"btnRestore", "IDCS_FRAME_RESTORE"},
        {"btnClose", "IDCS_FRAME_CLOSE"},
    };
    for (const auto& [name, key] : buttons) {
        const auto* button = child<QPushButton>(name);
        // Checked apart from the translation, because two empty texts would also compare equal.
        EXPECT_FALSE(button->toolTip().isEmpty()) << name;
        EXPECT_EQ(button->toolTip(), zyn::translated(key)) << name;
        EXPECT_EQ(button->accessibleName(), button->toolTip()) << name;
    }
}

TEST_F(Window, OnlyADragThatStartsInTheTitleBarMovesTheWindow)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    const QPoint start = w.pos();
    using zyn::apptest::sendMouse;
    // The title bar is 50 pixels high, so a press at y = 100 lies below it and the one at y = 20
    // further down lies inside.
    sendMouse(&w, QEvent::MouseButtonPress, {300, 100}, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&w, QEvent::MouseMove, {340, 130}, Qt::NoButton, Qt::LeftButton);
    sendMouse(&w, QEvent::MouseButtonRelease, {340, 130}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(w.pos(), start) << "a press below the title bar starts no drag";

    sendMouse(&w, QEvent::MouseButtonPress, {300, 20}, Qt::LeftButton, Qt::LeftButton);
    // A move event has no button of its own; the held left button is passed in the second
    // argument, as Qt reports it during a drag.
    sendMouse(&w, QEvent::MouseMove, {340, 50}, Qt::NoButton, Qt::LeftButton);
    sendMouse(&w, QEvent::MouseButtonRelease, {340, 50}, Qt::LeftButton, Qt::NoButton);
    // The window follows the pointer's way from the press: 340 - 300 = 40 across and 50 - 20 = 30
    // down.
    EXPECT_EQ(w.pos(), start + QPoint(40, 30));
}

TEST_F(Window, MaximisedByTheButtonTheFrameHelperIsFrozenUntilRestored)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    child<QPushButton>("btnMax")->click();
    EXPECT_TRUE(w.isMaximized());
    EXPECT_FALSE(w.framelessHelper()->isMovable());
    EXPECT_FALSE(w.framelessHelper()->isResizable());
    child<QPushButton>("btnRestore")->click();
    EXPECT_FALSE(w.isMaximized());
    EXPECT_TRUE(w.framelessHelper()->isMovable());
    EXPECT_TRUE(w.framelessHelper()->isResizable());
}

// The page, the checked button, the registry's mode, the current tree and the refresh menu have to
// change together. The way back is tested too, as a menu that was dropped must be attached again.
TEST_F(Window, ManualPageShowsItsButtonsSwitchesTheRegistryAndDropsTheRefreshMenu)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    auto* refresh = child<ToolButton>("btnRefresh");
    EXPECT_FALSE(child<QPushButton>("btnClearDev")->isVisible());
    EXPECT_TRUE(refresh->hasMenu());

    child<QPushButton>("btnManualSearch")->click();
    EXPECT_EQ(w.currentPage(), MainWindow::ManualSearchPage);
    EXPECT_TRUE(child<QPushButton>("btnClearDev")->isVisible());
    EXPECT_TRUE(child<QPushButton>("btnManualAdd")->isVisible());
    EXPECT_EQ(zyn::DeviceManager::instance().manualMode(), 1);
    EXPECT_FALSE(refresh->hasMenu());
    EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), 1);
    EXPECT_TRUE(child<QPushButton>("btnManualSearch")->isChecked());
    EXPECT_FALSE(child<QPushButton>("btnAutoSearch")->isChecked());
    EXPECT_EQ(w.currentTree(), child<QTreeWidget>("treeDevice_2"));

    child<QPushButton>("btnAutoSearch")->click();
    EXPECT_EQ(w.currentPage(), MainWindow::AutoSearchPage);
    EXPECT_FALSE(child<QPushButton>("btnManualAdd")->isVisible());
    EXPECT_EQ(zyn::DeviceManager::instance().manualMode(), 0);
    EXPECT_TRUE(refresh->hasMenu());
    EXPECT_TRUE(child<QPushButton>("btnAutoSearch")->isChecked());
}

TEST_F(Window, TheDisableEntryStopsTheWindowsRefreshButKeepsTheRegistrysInterval)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    QMenu* menu = child<ToolButton>("btnRefresh")->ownMenu();
    menuAction(menu, "IDCS_REFRESH_DISABLE")->trigger();
    EXPECT_TRUE(w.isAutoRefreshDisabled());
    // An interval of 0 stands for a disabled refresh here, next to the flag.
    EXPECT_EQ(w.refreshInterval(), 0);
    EXPECT_EQ(zyn::DeviceManager::instance().autoSearchInterval(), 4);
    // Choosing an interval is also the way out of the disabled state; there is no separate entry
    // to enable it in this test.
    menuAction(menu, "IDCS_AUTO_REFRESH_BY_15S")->trigger();
    EXPECT_FALSE(w.isAutoRefreshDisabled());
    EXPECT_EQ(w.refreshInterval(), 15);
    EXPECT_TRUE(menuAction(menu, "IDCS_AUTO_REFRESH_BY_15S")->isChecked());
    EXPECT_FALSE(menuAction(menu, "IDCS_AUTO_REFRESH_BY_5S")->isChecked());
}

TEST_F(Window, TheHelpMenusCloseEntryClosesTheWindow)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    QMenu* help = child<QPushButton>("btnHelp")->menu();
    ASSERT_NE(help, nullptr);
    // QMenu lists a separator among its actions, hence three for two entries that can be chosen.
    EXPECT_EQ(help->actions().size(), 3) << "about, a separator, close";
    menuAction(help, "IDCS_CLOSED")->trigger();
    settle();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.isClosing());
    EXPECT_FALSE(w.playController()->startAsync("02:5A:00:00:00:01")) << "released: takes no request";
    // A close is more than a hidden window: the flag is set, the preview takes no request and the
    // registry's search has ended.
    EXPECT_FALSE(zyn::DeviceManager::instance().isSearchStarted());
}

TEST_F(Window, ClosingDuringAnUpgradeWarnsAndKeepsTheWindow)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    MainWindow::setUpgradeProbe([] { return true; });
    child<QPushButton>("btnClose")->click();
    settle();
    // An assertion, because front() in the next check needs an entry in the list.
    ASSERT_EQ(zyn::apptest::boxTexts().size(), 1);
    EXPECT_EQ(zyn::apptest::boxTexts().front(), zyn::translated("IDS_UPGRADING_WARN"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isClosing());
    // A refused close must not have begun the shutdown, so the search still runs.
    EXPECT_TRUE(zyn::DeviceManager::instance().isSearchStarted());

    // The same window is closed again, which shows that the refusal left nothing behind that
    // blocks a later close.
    MainWindow::setUpgradeProbe([] { return false; });
    child<QPushButton>("btnClose")->click();
    settle();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.isClosing());
}

// That hiding it stops a playing preview is shown in LivePreview_test.
TEST_F(Window, TheSidePanelSwitchShowsHidesAndStores)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    auto* box = child<QWidget>("boxSideToolbar");
    EXPECT_TRUE(box->isVisible());
    child<QPushButton>("switchSideToolbar")->click();
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(child<QFrame>("line2")->isVisible());
    // The default of true makes a missing entry fail, so the check proves that false was written.
    EXPECT_FALSE(userConfig().getBool("SideToolbarVisible", true, "CONFIG"));
    // The first window has to be gone before the second start, which then can know of the hidden
    // panel only from the stored setting.
    m_window.reset();

    open(); // the next start keeps it hidden
    EXPECT_FALSE(child<QWidget>("boxSideToolbar")->isVisible());
    EXPECT_FALSE(child<QPushButton>("switchSideToolbar")->isChecked());
}

TEST_F(Window, CredentialsStartFromAdminAndTheDefaultDevicePasswordSetting)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    QString user;
    QString password;
    ASSERT_TRUE(w.getUserPwd(user, password));
    EXPECT_EQ(user, QStringLiteral("admin"));
    EXPECT_EQ(password, QStringLiteral("480917"));
    m_window.reset();

    MainWindow& third = open("[CONFIG]\nFirstTime=1\nSafeExit=true\nDefaultDevicePassword=fleet-pass\n"
                             "[Search]\nInterfaces=lo\n");
    std::string u;
    std::string p;
    // The std::string overload is used here and the QString one above, so both are covered.
    ASSERT_TRUE(third.getUserPwd(u, p, false));
    EXPECT_EQ(u, "admin");
    EXPECT_EQ(p, "fleet-pass");
}

// Mend: a reader on another thread gets the user name and password of one assignment, never the
// user of one and the password of the next.
TEST_F(Window, CredentialsAreCopiedAsOnePairWhileTheSidePanelAssignsThem)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    // The reader may run before the loop's first assignment. The start values share no common
    // ending and would count as mixed, whereas "user-" and "pass-" both end in "-".
    w.slot_modifyUserPwd(QStringLiteral("user-"), QStringLiteral("pass-")); // a matching pair first
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        while (!stop.load()) {
            QString user;
            QString password;
            w.getUserPwd(user, password);
            // mid(4) drops the four letters of "user" or "pass": "user17" and "pass17" both leave
            // "17", while "user18" with "pass17" would count as mixed.
            if (user.mid(4) != password.mid(4))
                mixed.fetch_add(1);
        }
    });
    for (int i = 0; i < 20000; ++i)
        w.slot_modifyUserPwd(QStringLiteral("user%1").arg(i), QStringLiteral("pass%1").arg(i));
    // Set before the join, since the reader leaves its loop only on this flag.
    stop.store(true);
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
}

TEST_F(Window, ClearingTheTreeFromAnotherThreadHopsToTheGuiThread)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    auto* tree = child<QTreeWidget>("treeDevice");
    new QTreeWidgetItem(tree, {QStringLiteral("a")});
    new QTreeWidgetItem(tree, {QStringLiteral("b")});
    w.updateCountLabels(1, 2);
    EXPECT_EQ(child<QLabel>("labelChosen")->text(), QStringLiteral("1"));
    EXPECT_EQ(child<QLabel>("labelTotal")->text(), QStringLiteral("2"));

    std::thread worker([&] { w.clearDeviceTree(false); });
    // The GUI thread stands still in this join, so the worker's call must hand the work over and
    // return. If it waited for the GUI thread, neither would go on.
    worker.join();
    EXPECT_EQ(tree->topLevelItemCount(), 2) << "nothing touched off the GUI thread";
    // waitFor() lets the GUI thread's event loop run, and only then does the queued clearing take
    // place. It resets both labels along with the rows.
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return tree->topLevelItemCount() == 0; }, 5s));
    EXPECT_EQ(child<QLabel>("labelChosen")->text(), QStringLiteral("0"));
    EXPECT_EQ(child<QLabel>("labelTotal")->text(), QStringLiteral("0"));
}

TEST_F(Window, FormHasTheNamedWidgetsAndTheirTexts)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    // The points used in the drag test depend on this height.
    EXPECT_EQ(child<QWidget>("titlebar")->height(), 50);
    EXPECT_EQ(child<QWidget>("bottom")->height(), 260);
    EXPECT_EQ(child<QWidget>("boxSideToolbar")->width(), 350);
    EXPECT_EQ(child<QPushButton>("btnSameModel")->text(), zyn::translated("IDCS_DEVICE_SAME"));
    EXPECT_FALSE(child<QPushButton>("btnSameModel")->isEnabled());
    EXPECT_EQ(child<QLabel>("labelSeparator")->text(), QStringLiteral("/"));
    auto* title = child<QLabel>("title");
    // The title label covers the full width of the bar from the window's corner.
    EXPECT_EQ(title->geometry(), QRect(0, 0, w.width(), 50));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
}

} // namespace

// ---- the side panel ----

namespace {

// Both widgets stay where they are and are only disabled, so the test asks for isEnabled() and
// goes back to the automatic page to see them return.
TEST_F(Window, TheManualPageSwitchesOffTheAdapterBoxAndTheFactoryRestore)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    auto* nic = child<QWidget>("cbNIC");
    auto* restore = child<QWidget>("btnFactoryRecovery");
    EXPECT_TRUE(nic->isEnabled());
    EXPECT_TRUE(restore->isEnabled());
    child<QPushButton>("btnManualSearch")->click();
    EXPECT_FALSE(nic->isEnabled());
    EXPECT_FALSE(restore->isEnabled());
    child<QPushButton>("btnAutoSearch")->click();
    EXPECT_TRUE(nic->isEnabled());
    EXPECT_TRUE(restore->isEnabled());
}

TEST_F(Window, TheSidePanelShowsTheCredentialsHostsThePreviewAndReportsChanges)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // Written before open(), so that the check box can show it from the start.
    userConfig().setBool("SavePassword", true, "CONFIG");
    MainWindow& w = open();
    EXPECT_EQ(child<QLineEdit>("editUser")->text(), QStringLiteral("admin"));
    EXPECT_EQ(child<QLineEdit>("editPwd")->text(), QStringLiteral("480917"));
    EXPECT_TRUE(child<QCheckBox>("cbSavePassword")->isChecked());
    auto* panel = child<SideToolbar>("sideToolbar");
    EXPECT_EQ(panel->video()->playController(), w.playController());

    // Emitted in the panel's place, which tests the window's connection to the signal without
    // typing into the fields.
    emit panel->sig_modifyUserPwd(QStringLiteral("operator"), QStringLiteral("secret-1"));
    QString user;
    QString password;
    w.getUserPwd(user, password);
    EXPECT_EQ(user, QStringLiteral("operator"));
    EXPECT_EQ(password, QStringLiteral("secret-1"));
}

} // namespace

// ---- shutdown with a manual-search worker waiting ----

namespace {

// Mend: the shutdown wakes a key-1 worker that waits for the manual range search, so the bounded
// join of key 1 finds it ended rather than giving up on it.
TEST_F(Window, ClosingWakesAKeyOneWorkerThatWaitsForTheManualSearch)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    std::atomic<bool> waiting{false};
    std::atomic<bool> sawClosing{false};
    // The task refers to locals of this test, so it must have ended before the test returns; the
    // close below joins it.
    ASSERT_TRUE(ThreadDispatcher::instance().post(1, [&] {
        QEventLoop loop;
        // Queued, so that the quit is handled in the worker's own loop. A stop signal sent after
        // the flag is set but before exec() stays in the queue and ends the loop at once, where a
        // direct quit would be lost.
        QObject::connect(&w, &MainWindow::sig_manSearchStop, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        // Set only after the connection is made, as the test closes the window on this flag and
        // the signal is not repeated for a late listener.
        waiting.store(true);
        loop.exec();
        sawClosing.store(w.isClosing());
    }));
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return waiting.load(); }, 5s));
    const auto start = std::chrono::steady_clock::now();
    child<QPushButton>("btnClose")->click();
    const auto took = std::chrono::steady_clock::now() - start;
    // Read straight after the click without running the event loop, so the worker must have ended
    // within the close itself.
    EXPECT_TRUE(sawClosing.load()) << "the worker ended before the join returned, and saw the closing flag";
    // A join that gave up would have used its whole limit, so a shorter time shows that the worker
    // was woken.
    EXPECT_LT(took, std::chrono::milliseconds(ThreadDispatcher::kStopLimitMs));
}

} // namespace
