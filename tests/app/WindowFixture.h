#pragma once

// A main window built on the test world's settings (offscreen), for the tests of one duty of the
// window. Construction starts the device search: tests that use it run in a private network
// namespace (ZYN_RUN_IN_PRIVATE_NETNS).

#include "AppTestSupport.h"

#include "app/MainWindow.h"
#include "widgets/CCheckUserPwdDlg.h"
#include "widgets/PasswordLineEdit.h"
#include "widgets/ZynCheckBox.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace zyn::apptest {

class WindowTest : public ::testing::Test
{
protected:
    // Writes app.ini and selects it as the program settings (the first selection of the process
    // holds), without building a window.
    void selectSettings(const std::string& appIni = testAppIni())
    {
        m_world.writeAppIni(appIni);
        m_world.selectAppIni();
        app();
        boxTexts().clear();
    }

    MainWindow& open(const std::string& appIni = testAppIni())
    {
        selectSettings(appIni);
        return reopen();
    }

    // A new window on the settings already selected.
    MainWindow& reopen()
    {
        m_window.reset();
        m_window = std::make_unique<MainWindow>();
        settle();
        return *m_window;
    }

    template <class W>
    W* child(const char* name) const
    {
        W* found = m_window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    void TearDown() override { m_window.reset(); }

    World m_world;
    std::unique_ptr<MainWindow> m_window;
};

// Runs `answer` on the first modal dialog of type D that shows up within a few seconds (polled
// from the event loop that the dialog's exec runs).
template <class D>
void answerModal(const std::function<void(D&)>& answer)
{
    auto* timer = new QTimer;
    auto* tries = new int(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, answer] {
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            delete tries;
            answer(*dialog);
        } else if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
            delete tries;
        }
    });
    timer->start(10);
}

// Answers the next credentials re-entry of `window` with its own pair, ticking "do not ask again",
// so that the batches a test starts afterwards run without a dialog (until the pair changes).
inline void confirmCredentialsFromNowOn(const MainWindow& window)
{
    QString user;
    QString password;
    window.getUserPwd(user, password);
    answerModal<CCheckUserPwdDlg>([password](CCheckUserPwdDlg& dialog) {
        dialog.passwordEdit()->setText(password);
        dialog.checkBox()->setChecked(true);
        dialog.slot_OK();
    });
}

} // namespace zyn::apptest
