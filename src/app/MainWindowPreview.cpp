// The preview's side of the window: the play states of the controller shown in the tree, the row
// and the side panel's video view, the view's overlay text and its wait indicator.
//
// The view shows only the current preview's state: a picture only while it plays (every state
// that says it does not drops the last one, which would otherwise stay frozen and look live), and
// no text of an earlier preview once a new one connects. A stop that the window makes by itself
// (no current row, a rebuild of the tree, a batch, the row gone, the side panel hidden) leaves the
// view stopped and empty and no "Started" in the device's row: the user starts again by clicking
// the row. A stop that makes way for the next device's preview leaves both to that preview.
#include "app/AppText.h"
#include "app/GuiHop.h"
#include "app/MainWindow.h"

#include "liveview/PlayController.h"
#include "liveview/VideoSurface.h"
#include "widgets/SideToolbar.h"
#include "widgets/VideoView.h"

#include <QLabel>
#include <QTimer>
#include <QTreeWidget>

using zyn::translated;

namespace {

constexpr int kWaitLimitMs = 8000;

enum class Switch { Keep, Off, On };
enum class Message { Keep, Key, CurrentPaintingOn, EmptyPaintingOn, EmptyPaintingOff };
enum class RowStatus { Keep, Working, Success, Failure };

// What a play state of the current preview does, in this order: the current tree, the wait
// indicator, the overlay message, the row of the MAC (the key serves the message and the row),
// the picture (kept only while the preview plays). A stop (12) is shown by showPreviewStopped.
struct PlayStateView
{
    Switch tree;
    Switch wait;
    Message message;
    RowStatus row;
    const char* key;
    bool keepPicture = false;
};

constexpr PlayStateView kPlayStates[] = {
    /* 1 wrong type */ {Switch::On, Switch::Off, Message::Key, RowStatus::Failure, "IDCS_NOT_SUPPORT"},
    /* 2 not activated */
    {Switch::On, Switch::Off, Message::Key, RowStatus::Failure, "IDCS_DEVICE_NOT_ACTIVATED"},
    // A text still there is an earlier preview's: the open stream (9) would show it again.
    /* 3 connecting */
    {Switch::Off, Switch::On, Message::EmptyPaintingOn, RowStatus::Working, "IDCS_STARTTING"},
    /* 4 connect failed */ {Switch::On, Switch::Off, Message::Key, RowStatus::Failure, "IDCS_CONNECT_FAIL"},
    /* 5 login refused */ {Switch::On, Switch::Off, Message::Key, RowStatus::Failure, "IDCS_USERPWD_ERROR"},
    /* 6 */ {Switch::Keep, Switch::Keep, Message::Keep, RowStatus::Working, "IDCS_STARTTING", true},
    /* 7 connected */ {Switch::Keep, Switch::Keep, Message::Keep, RowStatus::Working, "IDCS_STARTTING", true},
    /* 8 stream failed */ {Switch::On, Switch::Off, Message::Key, RowStatus::Failure, "IDCS_START_FAIL"},
    /* 9 stream open */
    {Switch::On, Switch::Off, Message::CurrentPaintingOn, RowStatus::Success, "IDCS_SUCCESS_START", true},
    /* 10 status 19 */ {Switch::On, Switch::Off, Message::Key, RowStatus::Failure, "IDCS_OVERFLOW"},
    /* 11 receiving */ {Switch::On, Switch::Off, Message::EmptyPaintingOff, RowStatus::Keep, nullptr, true},
};

} // namespace

void MainWindow::onPlayState(const std::string& mac, int state)
{
    if (zyn::hopToGui(this, [mac, state](MainWindow* w) { w->onPlayState(mac, state); }))
        return;
    const QString row = QString::fromUtf8(mac.data(), qsizetype(mac.size()));
    if (state == zyn::PlayController::kStateStopped) {
        showPreviewStopped(row);
        return;
    }
    if (state < 1 || state > int(std::size(kPlayStates)) || !isPreviewOf(mac))
        return;
    const PlayStateView& view = kPlayStates[state - 1];
    if (view.tree == Switch::Off)
        holdTreeForPreview();
    else if (view.tree == Switch::On)
        releaseTreeFromPreview();
    // A start stops the device's earlier player first: its stop (12) comes before this start's
    // states, which say the preview runs again.
    if (view.row != RowStatus::Keep)
        m_previewInPlace = view.row != RowStatus::Failure;
    if (view.wait != Switch::Keep)
        setPreviewWaiting(view.wait == Switch::On);
    const QString current = m_ui.sideToolbar->video()->messageLabel()->text();
    switch (view.message) {
    case Message::Keep: break;
    case Message::Key: showPreviewMessage(translated(view.key), false); break;
    case Message::CurrentPaintingOn: showPreviewMessage(current, true); break;
    case Message::EmptyPaintingOn: showPreviewMessage(QString(), true); break;
    case Message::EmptyPaintingOff: showPreviewMessage(QString(), false); break;
    }
    switch (view.row) {
    case RowStatus::Keep: break;
    case RowStatus::Working: setDeviceStatus(row, QString(), translated(view.key)); break;
    case RowStatus::Success: setDeviceStatusSuccess(row, translated(view.key)); break;
    case RowStatus::Failure: setDeviceStatusFail(row, translated(view.key)); break;
    }
    if (!view.keepPicture)
        m_ui.sideToolbar->video()->surface()->clear();
}

// The player has stopped: what the surface holds is that stream's last picture. The rest is left
// to the next device's preview when the stop made way for it.
void MainWindow::showPreviewStopped(const QString& mac)
{
    m_ui.sideToolbar->video()->surface()->clear();
    if (m_previewMac && !m_previewMac->isEmpty() && m_previewMac->compare(mac, Qt::CaseInsensitive) != 0)
        return;
    m_previewInPlace = false;
    releaseTreeFromPreview();
    setPreviewWaiting(false);
    showPreviewMessage(QString(), true);
    clearPreviewStatus(mac);
}

// In either tree: the stop may be reported while the other page is shown, and a rebuild may have
// made a new row for the device meanwhile. A row that shows something else (a failure, a batch's
// result) keeps it.
void MainWindow::clearPreviewStatus(const QString& mac)
{
    settleRows();
    const QString starting = translated("IDCS_STARTTING");
    const QString started = translated("IDCS_SUCCESS_START");
    for (QTreeWidget* tree : std::as_const(m_trees)) {
        QTreeWidgetItem* row = tree ? rowIndex(tree)->value(mac.toUpper()) : nullptr;
        if (!row)
            continue;
        const QString text = row->text(ColStatusText);
        if (text == starting || text == started)
            setRowStatus(row, QString(), QString());
    }
}

void MainWindow::choosePreview(const QString& mac)
{
    const bool left = m_previewMac && m_previewMac->compare(mac, Qt::CaseInsensitive) != 0;
    m_previewMac = mac;
    if (left) // the device left holds the tree and the wait indicator no longer
        slot_waitTimeout();
}

bool MainWindow::previewInPlaceFor(const QString& mac) const
{
    return m_previewInPlace && m_previewMac && m_previewMac->compare(mac, Qt::CaseInsensitive) == 0;
}

// Disabling the tree takes the keyboard focus out of it (the toolkit moves it on, or nowhere).
// Where it was and where it went are noted for the release; a tree held already keeps the notes.
void MainWindow::holdTreeForPreview()
{
    QWidget* tree = currentTree();
    if (!tree || !tree->isEnabled())
        return;
    QWidget* focus = focusWidget();
    const bool inTree = focus && (focus == tree || tree->isAncestorOf(focus));
    tree->setEnabled(false);
    m_focusBeforeHold = inTree ? focus : nullptr;
    m_focusDuringHold = focusWidget();
}

// The focus goes back into the tree unless the user put it elsewhere meanwhile. Taking it may
// make a row current (a tree without one makes its first row current): that is no choice of the
// user's.
void MainWindow::releaseTreeFromPreview()
{
    if (QWidget* tree = currentTree())
        tree->setEnabled(true);
    const QPointer<QWidget> back = std::exchange(m_focusBeforeHold, nullptr);
    const QPointer<QWidget> movedTo = std::exchange(m_focusDuringHold, nullptr);
    if (!back || !back->isEnabled() || !back->isVisible() || focusWidget() != movedTo.data())
        return;
    const RowsMovedByWindow moved(m_rowsMovedByWindow);
    back->setFocus(Qt::OtherFocusReason);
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
    releaseTreeFromPreview();
    showPreviewMessage(QString(), true);
    setPreviewWaiting(false);
}
