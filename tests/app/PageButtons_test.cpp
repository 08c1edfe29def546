// Each configuration page's own button, pressed in the window, starts its batch: one row per
// connection the window makes from a page's signal to its batch. A row readies its page as a user
// would (its tab chosen with one simulated camera ticked, so the page loads that camera's
// settings), presses the page's button and sees the batch start: its request in the camera's
// journal, or the batch's first refusal in a message box (answered by the test's hook).
#include "AppTestSupport.h"

#include "app/AppText.h"
#include "app/MainWindow.h"

#include "pages/CDeviceActivateDlg.h"
#include "pages/DeviceDatetimeDlg.h"
#include "pages/DeviceImageConfig.h"
#include "pages/DeviceNetworkConfig.h"
#include "pages/DeviceOsdDlg.h"
#include "pages/DevicePwdConfigDlg.h"
#include "pages/DeviceRestoreSettingsPage.h"
#include "pages/DeviceUpgradePage.h"
#include "pages/DeviceVideoConfigPage.h"
#include "pages/DeviceZoneDlg.h"
#include "pages/PageText.h"
#include "widgets/MsgBox.h"
#include "widgets/ZynLineEdit.h"

#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QAbstractButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;
using zyn::apptest::boxTexts;
using zyn::apptest::waitFor;

namespace {

class PageButtons;

// A page's button: found by its object name, or else by its text (the n-th of that text).
QAbstractButton* pageButton(QWidget* page, const char* name)
{
    return page ? page->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
}

QAbstractButton* pageButtonWithText(QWidget* page, const char* textKey, int nth = 0)
{
    if (!page)
        return nullptr;
    const QString text = zyn::pageText(textKey);
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
        if (button->text() == text && nth-- == 0)
            return button;
    return nullptr;
}

struct ButtonRow
{
    const char* name;
    // The page whose tab is chosen.
    std::function<QWidget*(PageButtons&)> page;
    // Gives the page the values it checks first and returns its button.
    std::function<QAbstractButton*(PageButtons&, QWidget* page)> ready;
    // What shows that the batch started: a request the camera received, or else the text key of
    // the batch's first refusal.
    const char* request;
    const char* refusal;
    // A field of the request's body that only this page sends (two pages share one request).
    const char* bodyField = nullptr;
};
void PrintTo(const ButtonRow& row, std::ostream* os)
{
    *os << row.name;
}

class PageButtons : public ::testing::TestWithParam<ButtonRow>
{
public:
    template <class W>
    W* child(const char* name = nullptr) const
    {
        W* found = name ? m_window->findChild<W*>(QString::fromLatin1(name)) : m_window->findChild<W*>();
        EXPECT_NE(found, nullptr) << (name ? name : "page");
        return found;
    }

protected:
    // One activated camera that answers the window's own credentials, its row ticked; every box
    // is answered Yes where it offers Yes (the date-and-time page asks before it sends), else Ok.
    void open()
    {
        zyn::test::FleetSetup setup;
        setup.count = 1;
        setup.types = {"Zyn_IPC"};
        setup.password = MainWindow::kDefaultDevicePassword;
        m_fleet = zyn::test::startFleet(setup);
        m_world.writeAppIni(zyn::apptest::testAppIni());
        m_world.selectAppIni();
        zyn::apptest::app();
        MsgBox::setHook([](MsgBox::Kind, const QString&, const QString& text, int buttons, QWidget*) {
            boxTexts().push_back(text);
            return static_cast<int>((buttons & MsgBox::Yes) ? MsgBox::Yes : MsgBox::Ok);
        });
        boxTexts().clear();
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        zyn::apptest::settle();
        const QString mac = QString::fromStdString(m_fleet->device(0).mac);
        ASSERT_TRUE(waitFor([&] { return m_window->findDeviceItem(mac) != nullptr; },
                            zyn::apptest::kFleetListedLimit));
        m_window->findDeviceItem(mac)->setCheckState(MainWindow::ColCheck, Qt::Checked);
    }

    void TearDown() override
    {
        m_window.reset();
        m_fleet.reset();
    }

    // Whether the camera received a request to that API (the path, or the path before its
    // "/channel"), with the field in its body when one is named.
    bool received(const std::string& api, const char* bodyField) const
    {
        const std::string field = bodyField ? std::string("<") + bodyField : std::string();
        for (const devsim::JournalEntry& entry : m_fleet->journal())
            if (entry.device == 0 && (entry.path == api || entry.path.rfind(api + "/", 0) == 0)
                && entry.body.find(field) != std::string::npos)
                return true;
        return false;
    }

    zyn::apptest::World m_world;
    std::unique_ptr<devsim::Fleet> m_fleet;
    std::unique_ptr<MainWindow> m_window;
};

// The pages that show a device's settings are enabled once the ticked camera's are loaded.
QAbstractButton* loadedSetButton(PageButtons&, QWidget* page)
{
    EXPECT_TRUE(waitFor([page] { return page->isEnabled(); }, 20s)) << "the page never loaded";
    return pageButton(page, "btnSet");
}

// The network page's IPv4 or IPv6 form, set to DHCP (the address fields then go unchecked).
QAbstractButton* dhcpSetButton(QWidget* page, const char* form)
{
    auto* tabs = page->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QWidget* tab = page->findChild<QWidget*>(QString::fromLatin1(form));
    if (!tabs || !tab)
        return nullptr;
    tabs->setCurrentWidget(tab);
    if (auto* dhcp = tab->findChild<QAbstractButton*>(QStringLiteral("enableDynamicIP")))
        dhcp->click();
    return pageButton(tab, "btnSet");
}

template <class Page>
std::function<QWidget*(PageButtons&)> pageOf()
{
    return [](PageButtons& test) -> QWidget* { return test.child<Page>(); };
}

const ButtonRow kButtonRows[] = {
    {"upgrade without a package", pageOf<DeviceUpgradePage>(),
     [](PageButtons&, QWidget* page) { return pageButton(page, "btnUpgrade"); }, nullptr, "IDCS_CHOOSE_FILE"},
    {"IPv4 by DHCP", pageOf<DeviceNetworkConfig>(),
     [](PageButtons&, QWidget* page) { return dhcpSetButton(page, "tabIPv4"); }, "SetNetBasicConfig",
     nullptr},
    {"IPv6 by DHCP", pageOf<DeviceNetworkConfig>(),
     [](PageButtons&, QWidget* page) { return dhcpSetButton(page, "tabIPv6"); }, "SetIPV6Config", nullptr},
    {"video streams", pageOf<DeviceVideoConfigPage>(), loadedSetButton, "SetVideoStreamConfig", nullptr},
    {"device password", pageOf<DevicePwdConfigDlg>(),
     [](PageButtons&, QWidget* page) -> QAbstractButton* {
         const QList<ZynLineEdit*> edits = page->findChildren<ZynLineEdit*>();
         if (edits.size() < 2)
             return nullptr;
         edits[0]->setText(QStringLiteral("Other-pass-9"));
         edits[1]->setText(QStringLiteral("Other-pass-9"));
         return pageButtonWithText(page, "IDCS_DEVICE_MUL_SET", 0); // the ONVIF form's is the second
     },
     "ModifyUser", nullptr},
    {"image", pageOf<DeviceImageConfig>(), loadedSetButton, "SetImageConfig", nullptr},
    {"time zone", pageOf<DeviceZoneDlg>(), loadedSetButton, "SetDateAndTime", nullptr, "timeZone"},
    {"date and time", pageOf<DeviceDatetimeDlg>(), loadedSetButton, "SetDateAndTime", nullptr, "ntpServer"},
    {"on-screen display", pageOf<DeviceOsdDlg>(), loadedSetButton, "SetImageOsdConfig", nullptr},
    {"activation without a password", pageOf<CDeviceActivateDlg>(),
     [](PageButtons&, QWidget* page) {
         EXPECT_TRUE(waitFor([page] { return page->isEnabled(); }, 20s));
         return pageButtonWithText(page, "IDCS_DEVICE_ACTIVATED");
     },
     nullptr, "IDCS_INCOMPLETE_INFO"},
    {"factory restore", pageOf<DeviceRestoreSettingsPage>(), loadedSetButton, "RestoreFactorySettings",
     nullptr},
};

TEST_P(PageButtons, PressingThePageButtonStartsItsBatch)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const ButtonRow& row = GetParam();
    open();
    ASSERT_FALSE(HasFatalFailure());
    QWidget* page = row.page(*this);
    ASSERT_NE(page, nullptr);
    auto* toolbar = child<QTabWidget>("toolbar");
    ASSERT_NE(toolbar, nullptr);
    toolbar->setCurrentWidget(page);
    QAbstractButton* button = row.ready(*this, page);
    ASSERT_NE(button, nullptr) << "the page's button";
    ASSERT_TRUE(button->isEnabled() && button->isVisibleTo(m_window.get()));
    zyn::apptest::confirmCredentialsFromNowOn(*m_window);
    boxTexts().clear();
    button->click();
    if (row.request)
        EXPECT_TRUE(waitFor([&] { return received(row.request, row.bodyField); }, 30s))
            << "no " << row.request << (row.bodyField ? std::string(" with ") + row.bodyField : std::string())
            << "; boxes: " << boxTexts().join('|').toStdString();
    else
        EXPECT_TRUE(waitFor([&] { return boxTexts().contains(zyn::translated(row.refusal)); }, 10s))
            << "boxes: " << boxTexts().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, PageButtons, ::testing::ValuesIn(kButtonRows), zyn::test::RowName());

} // namespace
