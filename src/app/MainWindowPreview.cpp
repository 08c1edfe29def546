// The preview's side of the window: the play states of the controller shown in the tree, the row
// and the side panel's video view, the view's overlay text and its wait indicator.
#include "app/AppText.h"
#include "app/GuiHop.h"
#include "app/MainWindow.h"

#include "widgets/SideToolbar.h"
#include "widgets/VideoView.h"

#include <QLabel>
#include <QTimer>
#include <QTreeWidget>

using zyn::translated;

namespace {

constexpr int kWaitLimitMs = 8000;

enum class Switch { Keep, Off, On };
enum class Message { Keep, Key, CurrentPaintingOn, EmptyPaintingOff };
enum class RowStatus { Keep, Working, Success, Failure };

// What a play state does, in this order: the current tree, the wait indicator, the overlay
// message, the row of the MAC (the key serves the message and the row).
struct PlayStateView
{
    Switch tree;
    Switch wait;
    Message message;
    RowStatus row;
    const char* key;
};

constexpr PlayStateView kPlayStates[] = {
    /* 1 wrong type */ {Switch::On, Switch::Off, Message::Key, RowStatus::Failure, "IDCS_NOT_SUPPORT"},
    /* 2 not activated */
    {Switch::On, Switch::Off, Message::Key, RowStatus::Failure, "IDCS_DEVICE_NOT_ACTIVATED"},
    /* 3 connecting */ {Switch::Off, Switch::On, Message::Keep, RowStatus::Working, "IDCS_STARTTING"},
    /* 4 connect failed */ {Switch::On, Switch::Off, Message::Key, RowStatus::Failure, "IDCS_CONNECT_FAIL"},
    /* 5 login refused */ {Switch::On, Switch::Off, Message::Key, RowStatus::Failure, "IDCS_USERPWD_ERROR"},
    /* 6 */ {Switch::Keep, Switch::Keep, Message::Keep, RowStatus::Working, "IDCS_STARTTING"},
    /* 7 connected */ {Switch::Keep, Switch::Keep, Message::Keep, RowStatus::Working, "IDCS_STARTTING"},
    /* 8 stream failed */ {Switch::On, Switch::Off, Message::Key, RowStatus::Failure, "IDCS_START_FAIL"},
    /* 9 stream open */
    {Switch::On, Switch::Off, Message::CurrentPaintingOn, RowStatus::Success, "IDCS_SUCCESS_START"},
    /* 10 status 19 */ {Switch::On, Switch::Off, Message::Key, RowStatus::Failure, "IDCS_OVERFLOW"},
    /* 11 receiving */ {Switch::On, Switch::Off, Message::EmptyPaintingOff, RowStatus::Keep, nullptr},
    /* 12 stopped */ {Switch::On, Switch::Off, Message::CurrentPaintingOn, RowStatus::Keep, nullptr},
};

} // namespace

void MainWindow::onPlayState(const std::string& mac, int state)
{
    if (zyn::hopToGui(this, [mac, state](MainWindow* w) { w->onPlayState(mac, state); }))
        return;
    if (state < 1 || state > int(std::size(kPlayStates)) || !isPreviewOf(mac))
        return;
    const PlayStateView& view = kPlayStates[state - 1];
    if (view.tree != Switch::Keep)
        if (QWidget* tree = currentTree())
            tree->setEnabled(view.tree == Switch::On);
    if (view.wait != Switch::Keep)
        setPreviewWaiting(view.wait == Switch::On);
    const QString current = m_ui.sideToolbar->video()->messageLabel()->text();
    switch (view.message) {
    case Message::Keep: break;
    case Message::Key: showPreviewMessage(translated(view.key), false); break;
    case Message::CurrentPaintingOn: showPreviewMessage(current, true); break;
    case Message::EmptyPaintingOff: showPreviewMessage(QString(), false); break;
    }
    const QString row = QString::fromUtf8(mac.data(), qsizetype(mac.size()));
    switch (view.row) {
    case RowStatus::Keep: break;
    case RowStatus::Working: setDeviceStatus(row, QString(), translated(view.key)); break;
    case RowStatus::Success: setDeviceStatusSuccess(row, translated(view.key)); break;
    case RowStatus::Failure: setDeviceStatusFail(row, translated(view.key)); break;
    }
}

void MainWindow::choosePreview(const QString& mac)
{
    const bool left = m_previewMac && m_previewMac->compare(mac, Qt::CaseInsensitive) != 0;
    m_previewMac = mac;
    if (left) // the device left holds the tree and the wait indicator no longer
        slot_waitTimeout();
}

bool MainWindow::isPreviewOf(const std::string& mac) const
{
    const QString text = QString::fromStdString(mac);
    if (!findDeviceItem(text))
        return false;
    return !m_previewMac || m_previewMac->compare(text, Qt::CaseInsensitive) == 0;
}

void MainWindow::showPreviewMessage(const QString& text, bool keepPainting)
{
    VideoView* view = m_ui.sideToolbar->video();
    view->showMessage(text);
    const bool painting = !text.isEmpty() || keepPainting;
    view->setPainting(painting);
    if (painting)
        view->update();
}

void MainWindow::setPreviewWaiting(bool waiting)
{
    m_waitTimer->stop();
    VideoView* view = m_ui.sideToolbar->video();
    if (waiting && m_ui.sideToolbar->isVideoVisible()) {
        view->setWaiting(true);
        m_waitTimer->start(kWaitLimitMs);
        return;
    }
    view->setWaiting(false);
    if (waiting)
        view->hideMessage();
}

bool MainWindow::isPreviewWaiting() const
{
    return m_waitTimer->isActive();
}

void MainWindow::slot_waitTimeout()
{
    m_waitTimer->stop();
    if (QWidget* tree = currentTree())
        tree->setEnabled(true);
    showPreviewMessage(QString(), true);
    setPreviewWaiting(false);
}
