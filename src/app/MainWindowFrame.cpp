// The frame of the frameless main window: title bar buttons, maximise and restore, dragging by
// the title bar, keys, and the window size kept in the per-user settings.
#include "app/AppText.h"
#include "app/MainWindow.h"

#include "common/IniFile.h"
#include "widgets/NcFramelessHelper.h"
#include "widgets/WidgetHelpers.h"
#include "widgets/ZynLabel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextEdit>

#include <utility>

namespace {

// A widget the user types into: Return and Enter there belong to the field, never to the frame.
bool isTextField(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
           || qobject_cast<const QComboBox*>(widget) || qobject_cast<const QTextEdit*>(widget)
           || qobject_cast<const QPlainTextEdit*>(widget);
}

} // namespace

// The title bar's buttons are named for assistive tools by their tool tips. Keypad Enter toggles
// the maximised state wherever the focus is but in a text field (a focused push button would take
// the key first). The window is a dialog without a default button: the title bar's buttons, which
// the window focuses itself on every resize, are no auto-default buttons, and Return or Enter that
// no focused widget takes presses nothing (keyPressEvent).
void MainWindow::setupFrameKeys()
{
    const std::pair<QPushButton*, const char*> names[] = {
        {m_ui.btnHelp, "IDCS_FRAME_HELP"},    {m_ui.btnMin, "IDCS_FRAME_MINIMIZE"},
        {m_ui.btnMax, "IDCS_FRAME_MAXIMIZE"}, {m_ui.btnRestore, "IDCS_FRAME_RESTORE"},
        {m_ui.btnClose, "IDCS_FRAME_CLOSE"},
    };
    for (const auto& [button, key] : names) {
        button->setToolTip(zyn::translated(key));
        button->setAccessibleName(button->toolTip());
        button->setAutoDefault(false);
    }
    auto* enter = new QShortcut(QKeySequence(Qt::KeypadModifier | Qt::Key_Enter), this);
    enter->setContext(Qt::WindowShortcut);
    connect(enter, &QShortcut::activated, this, &MainWindow::toggleMaximized);
}

void MainWindow::on_btnHelp_clicked()
{
    // The button opens its menu; a click does nothing more.
}

void MainWindow::on_btnMin_clicked()
{
    showMinimized();
}

void MainWindow::on_btnMax_clicked()
{
    toggleMaximized();
}

void MainWindow::on_btnRestore_clicked()
{
    toggleMaximized();
}

void MainWindow::on_btnClose_clicked()
{
    close();
}

// Covers the primary screen's available area. With `lockFrame` the frame helper may neither move
// nor resize the window until it is restored (the maximise toggle); the first-run tour leaves it
// free.
void MainWindow::maximizeWindow(bool lockFrame)
{
    m_normalGeometry = geometry();
    m_maximized = true;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    if (lockFrame) {
        m_frameless->setMovable(false);
        m_frameless->setResizable(false);
    }
    showFrameButtons();
}

void MainWindow::toggleMaximized()
{
    if (!m_maximized) {
        maximizeWindow(true);
        return;
    }
    m_maximized = false;
    setGeometry(m_normalGeometry);
    m_frameless->setMovable(true);
    m_frameless->setResizable(true);
    showFrameButtons();
}

// Shows the maximise or the restore button by the state and gives the visible one the focus.
void MainWindow::showFrameButtons()
{
    m_ui.btnRestore->setVisible(m_maximized);
    m_ui.btnMax->setVisible(!m_maximized);
    (m_maximized ? m_ui.btnRestore : m_ui.btnMax)->setFocus();
}

void MainWindow::saveWindowSize()
{
    userConfig().setInt("DialogWidth", width(), "CONFIG");
    userConfig().setInt("DialogHeight", height(), "CONFIG");
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_title || watched == m_ui.titlebar) && event->type() == QEvent::MouseButtonDblClick) {
        toggleMaximized();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && event->position().y() <= m_ui.titlebar->geometry().bottom()) {
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        m_dragging = true;
    }
    QDialog::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::LeftButton && m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

bool MainWindow::event(QEvent* event)
{
    // Keypad Enter in a text field is the field's key: the maximise shortcut stands back.
    if (event->type() == QEvent::ShortcutOverride && zyn::isPlainEnter(static_cast<QKeyEvent*>(event))
        && isTextField(QApplication::focusWidget())) {
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // The window never closes on Escape; Return and Enter that reach it press no default button
    // (keypad Enter's toggle is a shortcut, which takes the key before any widget).
    if (event->key() == Qt::Key_Escape || zyn::isPlainEnter(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_title)
        m_title->setGeometry(0, 0, width(), m_ui.titlebar->height());
    if (!m_maximized) {
        m_normalGeometry = geometry();
        saveWindowSize();
    }
    showFrameButtons();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    showFrameButtons();
}
