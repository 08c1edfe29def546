// A password batch on a camera and a dome camera of firmware 5.1 and later, then the new password
// typed in the side panel: both previews play with it. Such devices are sent only the MD5 of the
// new password unless the ONVIF account follows (its request carries the password itself). The
// camera's data-port login carries the password, which the simulated camera checks against that
// MD5; the dome's RTSP Digest login cannot be checked against it, so the dome refuses it until a
// request that carries the password has reached it: the Image tab's, with the dome alone ticked,
// after which a click on its row plays it.
#include "PreviewWindowFixture.h"

#include "app/AppText.h"
#include "pages/DevicePwdConfigDlg.h"
#include "widgets/ZynLineEdit.h"

#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace std::chrono_literals;
using zyn::apptest::PreviewWindow;

namespace {

const QString kNewPassword = QStringLiteral("Newer-Pass.42");

struct PasswordThenPreviewRow
{
    const char* name;
    bool onvif; // "Also change the ONVIF account" ticked for the batch
};

void PrintTo(const PasswordThenPreviewRow& row, std::ostream* os)
{
    *os << row.name;
}

class PasswordThenPreview : public PreviewWindow, public ::testing::WithParamInterface<PasswordThenPreviewRow>
{
protected:
    // The camera (device 0) and the dome (device 1) ticked, the new password set on both from the
    // password tab; true once both rows say so.
    bool changePasswords(bool onvif)
    {
        row(0)->setCheckState(MainWindow::ColCheck, Qt::Checked);
        row(1)->setCheckState(MainWindow::ColCheck, Qt::Checked);
        child<QTabWidget>("toolbar")->setCurrentIndex(MainWindow::PasswordTab);
        auto* page = m_window->findChild<DevicePwdConfigDlg*>();
        const QList<ZynLineEdit*> edits = page->findChildren<ZynLineEdit*>();
        const QList<QCheckBox*> boxes = page->findChildren<QCheckBox*>();
        if (edits.size() < 2 || boxes.size() != 1) {
            ADD_FAILURE() << "the password page's fields";
            return false;
        }
        boxes[0]->setChecked(onvif);
        edits[0]->setText(kNewPassword);
        edits[1]->setText(kNewPassword);
        zyn::apptest::confirmCredentialsFromNowOn(*m_window);
        m_window->slot_pwdParamConfig(0);
        const QString done = zyn::translated("IDCS_SUCCESS_SET");
        return zyn::apptest::waitFor([&] { return status(0) == done && status(1) == done; }, 30s);
    }

    // As the user types it: the side panel's modify button, the password, the button again.
    void typeInSidePanel(const QString& password)
    {
        auto* modify = child<QPushButton>("btnModifyPwd");
        modify->click();
        child<QLineEdit>("editPwd")->setText(password);
        modify->click();
        zyn::apptest::settle();
    }

    // Waits until the dome's states after the first `from` end in a preview's up to its open
    // stream (connecting, connected, stream open; the stop of a failed one may come first) and its
    // pattern is on the surface.
    bool domePlaysFrom(size_t from)
    {
        const auto added = [&] {
            const std::vector<int> now = states(1);
            return std::vector<int>(now.begin() + static_cast<std::ptrdiff_t>(std::min(from, now.size())),
                                    now.end());
        };
        const auto ended = [&] {
            const std::vector<int> a = added();
            return std::count(a.begin(), a.end(), zyn::PlayController::kStateStreamOpen)
                   + std::count(a.begin(), a.end(), zyn::PlayController::kStateStreamFailed);
        };
        zyn::apptest::waitFor([&] { return ended() > 0; }, 15s);
        zyn::apptest::settle();
        std::vector<int> tail = added();
        if (!tail.empty() && tail.front() == zyn::PlayController::kStateStopped)
            tail.erase(tail.begin());
        EXPECT_EQ(tail, (std::vector<int>{3, 7, 9}));
        return tail == std::vector<int>{3, 7, 9} && waitPicture();
    }
};

const PasswordThenPreviewRow kPasswordThenPreviewRows[] = {{"ONVIF account unticked", false},
                                                           {"ONVIF account ticked", true}};

} // namespace

TEST_P(PasswordThenPreview, TheNewPasswordInTheSidePanelPlaysTheCameraAndTheDome)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions options = zyn::test::fleetOptions({.count = 2});
    options.versions = {"5.2.0", "5.1.3"};
    options.domes = {1};
    ASSERT_TRUE(start(options));
    ASSERT_TRUE(changePasswords(GetParam().onvif))
        << status(0).toStdString() << " | " << status(1).toStdString();
    typeInSidePanel(kNewPassword);

    EXPECT_TRUE(play(0)) << "the camera, over the data port";
    EXPECT_TRUE(waitPicture());

    tree()->setCurrentItem(row(1));
    if (GetParam().onvif) {
        EXPECT_TRUE(domePlaysFrom(0));
        return;
    }
    // Only the MD5 reached the dome: its RTSP login is refused.
    EXPECT_TRUE(waitStates(1, {3, 7, 8}));
    EXPECT_EQ(status(1), zyn::translated("IDCS_START_FAIL"));
    // The Image tab with the dome alone ticked reads it with the side panel's password.
    row(0)->setCheckState(MainWindow::ColCheck, Qt::Unchecked);
    child<QTabWidget>("toolbar")->setCurrentIndex(MainWindow::ImageTab);
    ASSERT_TRUE(
        zyn::apptest::waitFor([&] { return m_fleet->device(1).password == kNewPassword.toStdString(); }, 15s))
        << "the dome learnt its password from the page's request";
    const size_t from = states(1).size();
    clickRow(1);
    EXPECT_TRUE(domePlaysFrom(from));
}

INSTANTIATE_TEST_SUITE_P(Rows, PasswordThenPreview, ::testing::ValuesIn(kPasswordThenPreviewRows),
                         zyn::test::RowName());
