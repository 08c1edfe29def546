#pragma once

// A check on every case of a GUI test program: the case fails when
//   - at any event of the case, a hidden window was still the application's modal window
//     (QGuiApplication::modalWindow): the window system's input to every window below it stays
//     blocked, so a user could no longer click or type anywhere, though events sent straight to a
//     widget (QTest's widget forms) still arrive;
//   - it ends with an input grab left (QWidget::mouseGrabber, QWidget::keyboardGrabber): every
//     click or key of the window system would go to the grabbing widget.
// The modal leftover is looked for at every event the application delivers, so a case sees it even
// when its windows are gone by its end; the grabs at the case's end (the gtest listener) and where
// a fixture calls expectNoWindowLeftovers before it destroys its windows.
// Programs without a QApplication, or cases that never made one, are not checked.
//
//   // in a layer's shared fixture file, at namespace scope:
//   const bool kWindowLeftoversChecked = zyn::test::checkWindowLeftovers();

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace zyn::test {

// The top-level widget whose window it is, or the window itself.
inline const QObject* widgetOf(const QWindow* window)
{
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window)
            return widget;
    return window;
}

// The object's class and object name, for a report.
inline std::string describeObject(const QObject* object)
{
    const QString name = object->objectName();
    return std::string(object->metaObject()->className())
           + (name.isEmpty() ? std::string() : " \"" + name.toStdString() + "\"");
}

// The hidden window still modal now, described; empty when there is none.
inline std::string hiddenModalWindow()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {};
    const QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || modal->isVisible())
        return {};
    return describeObject(widgetOf(modal));
}

// Watches every event the application delivers for a hidden modal window; keeps the first one seen
// in the current case, until it is reported (once per case).
class HiddenModalWatch final : public QObject
{
public:
    static HiddenModalWatch& instance()
    {
        static HiddenModalWatch* watch = new HiddenModalWatch;
        return *watch;
    }
    // Installs the watch on the application, once it exists.
    void follow()
    {
        if (m_followed || !qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        QCoreApplication::instance()->installEventFilter(this);
        m_followed = true;
    }
    void startCase()
    {
        m_seen.clear();
        m_reported = false;
    }
    // The hidden modal window seen first in this case (at an event, or now), described; empty when
    // there was none or when it was already taken in this case.
    std::string takeFinding()
    {
        if (m_reported)
            return {};
        std::string found = m_seen.empty() ? hiddenModalWindow() : std::exchange(m_seen, std::string());
        m_reported = !found.empty();
        return found;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_reported && m_seen.empty())
            m_seen = hiddenModalWindow();
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_followed = false;
    bool m_reported = false;
    std::string m_seen;
};

// Fails the current case for what it left: a hidden modal window (seen at any event so far, or now;
// reported once per case) and input grabs (now).
inline void expectNoWindowLeftovers()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const std::string modal = HiddenModalWatch::instance().takeFinding();
    EXPECT_TRUE(modal.empty()) << "a hidden window stayed modal, so the window system's clicks and keys "
                                  "no longer reached the windows below it: "
                               << modal;
    const QWidget* mouse = QWidget::mouseGrabber();
    EXPECT_EQ(mouse, nullptr) << "the case ended with the mouse grabbed by " << describeObject(mouse);
    const QWidget* keyboard = QWidget::keyboardGrabber();
    EXPECT_EQ(keyboard, nullptr) << "the case ended with the keyboard grabbed by "
                                 << describeObject(keyboard);
}

class WindowLeftoverCheck final : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo& /*info*/) override
    {
        HiddenModalWatch::instance().follow();
        HiddenModalWatch::instance().startCase();
    }
    void OnTestEnd(const ::testing::TestInfo& /*info*/) override { expectNoWindowLeftovers(); }
};

// Installs the check for the process (once, whatever the number of calls); returns true. The
// application object made later is watched from its first case on; a shared fixture that makes it
// calls followWindowLeftovers() right after, so that the case that made it is watched too.
inline bool checkWindowLeftovers()
{
    static const bool installed = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new WindowLeftoverCheck);
        return true;
    }();
    return installed;
}

inline void followWindowLeftovers()
{
    HiddenModalWatch::instance().follow();
}

} // namespace zyn::test
