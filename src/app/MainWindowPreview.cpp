// The preview's side of the window: the play states of the controller shown in the row and the
// side panel's video view, the view's overlay text and its wait indicator, and the order of the
// preview starts.
//
// The view shows only the current preview's state: a picture only while it plays (every state
// that says it does not drops the last one, which would otherwise stay frozen and look live, and
// so does a change of the current row), and no text of an earlier preview once a new one
// connects. A stop that the window makes by itself (no current row, a rebuild of the tree, an
// upgrade, the row gone, the side panel hidden) leaves the view stopped and empty and no
// "Started" in the device's row: the user starts again by clicking the row. A stop that makes way
// for the next device's preview leaves both to that preview.
//
// The tree stays usable while a preview starts: keys and clicks go on choosing rows. One start is
// handed to the controller at a time, and each start has its own token, which every state of it
// carries. The first row chosen while a start is under way cuts that start short (a stop posted
// behind it, which the controller takes as a cancel at once: no login or stream request of the
// device left goes out after it); later choices only move the choice, posting nothing. The chosen
// row (unless its device is refused, which shows at once and waits for nothing) waits its turn
// with "Starting" in its row and the wait image in the view, and is previewed once the start under
// way reports its outcome (any state of that start's token but connecting and connected; a start
// cut short reports the stop); the rows passed over start nothing, and the latest choice wins. The
// window waits for an outcome no longer than the view's wait limit; an outcome that comes later,
// like any state of a start other than the latest handed, changes nothing but dropping the view's
// picture when it is a stop. A chosen row given up while it waits (a batch, the side panel hidden,
// a page switch) loses its mark, and a click on it starts it.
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

enum class Switch { Keep, Off, On };
enum class Message { Keep, Key, CurrentPaintingOn, EmptyPaintingOn, EmptyPaintingOff };
enum class RowStatus { Keep, Working, Success, Failure };

// What a play state of the current preview does, in this order: the wait indicator, the overlay
// message, the row of the MAC (the key serves the message and the row), the picture (kept only
// while the preview plays). A stop (12) is shown by showPreviewStopped. The states that end the
// wait (all but connecting and connected: 3, 6, 7) are the outcomes of a start.
struct PlayStateView
{
    Switch wait;
    Message message;
    RowStatus row;
    const char* key;
    bool keepPicture = false;
};

constexpr PlayStateView kPlayStates[] = {
    /* 1 wrong type */ {Switch::Off, Message::Key, RowStatus::Failure, "IDCS_NOT_SUPPORT"},
    /* 2 not activated */
    {Switch::Off, Message::Key, RowStatus::Failure, "IDCS_DEVICE_NOT_ACTIVATED"},
    // A text still there is an earlier preview's: the open stream (9) would show it again.
    /* 3 connecting */
    {Switch::On, Message::EmptyPaintingOn, RowStatus::Working, "IDCS_STARTTING"},
    /* 4 connect failed */ {Switch::Off, Message::Key, RowStatus::Failure, "IDCS_CONNECT_FAIL"},
    /* 5 login refused */ {Switch::Off, Message::Key, RowStatus::Failure, "IDCS_USERPWD_ERROR"},
    /* 6 */ {Switch::Keep, Message::Keep, RowStatus::Working, "IDCS_STARTTING", true},
    /* 7 connected */ {Switch::Keep, Message::Keep, RowStatus::Working, "IDCS_STARTTING", true},
    /* 8 stream failed */ {Switch::Off, Message::Key, RowStatus::Failure, "IDCS_START_FAIL"},
    /* 9 stream open */
    {Switch::Off, Message::CurrentPaintingOn, RowStatus::Success, "IDCS_SUCCESS_START", true},
    /* 10 status 19 */ {Switch::Off, Message::Key, RowStatus::Failure, "IDCS_OVERFLOW"},
    /* 11 receiving */ {Switch::Off, Message::EmptyPaintingOff, RowStatus::Keep, nullptr, true},
};

} // namespace

void MainWindow::onPlayState(const std::string& mac, int state, std::optional<uint64_t> start)
{
    if (zyn::hopToGui(this, [mac, state, start](MainWindow* w) { w->onPlayState(mac, state, start); }))
        return;
    const QString text = QString::fromUtf8(mac.data(), qsizetype(mac.size()));
    const bool ended = endsStartUnderWay(start, state);
    if (ended) {
        m_startUnderWay.reset();
        m_startCut = false;
        m_startLimit->stop();
    }
    if (isLatestStart(start))
        showPlayState(text, state);
    else if (state == zyn::PlayController::kStateStopped) // its player's last picture
        m_ui.sideToolbar->video()->surface()->clear();
    if (ended)
        startQueuedPreview();
}

bool MainWindow::isLatestStart(std::optional<uint64_t> start) const
{
    return !start || *start == m_latestStart;
}

void MainWindow::showPlayState(const QString& row, int state)
{
    if (state == zyn::PlayController::kStateStopped) {
        showPreviewStopped(row);
        return;
    }
    if (state < 1 || state > int(std::size(kPlayStates)) || !isPreviewOf(row.toStdString()))
        return;
    const PlayStateView& view = kPlayStates[state - 1];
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

// The outcome of a start is any state of its token but connecting and connected (3, 6, 7). The
// stop (12) that a start makes of the preview before it carries that preview's token; one with the
// start's own token ends a start cut short.
bool MainWindow::endsStartUnderWay(std::optional<uint64_t> start, int state) const
{
    if (!m_startUnderWay || !start || *start != *m_startUnderWay)
        return false;
    if (state == zyn::PlayController::kStateStopped)
        return true;
    return state >= 1 && state <= int(std::size(kPlayStates)) && kPlayStates[state - 1].wait == Switch::Off;
}

void MainWindow::leaveRunningPreview()
{
    if (!m_startUnderWay)
        m_playController->stopAsync();
    else if (!std::exchange(m_startCut, true)) // one stop per start: a saving of posted stops
        m_playController->stopAsync();
    m_ui.sideToolbar->video()->surface()->clear();
}

void MainWindow::dropQueuedPreview()
{
    if (!std::exchange(m_previewQueued, false))
        return;
    m_previewInPlace = false;
    setPreviewWaiting(false);
    if (m_previewMac)
        clearPreviewStatus(*m_previewMac);
}

// The player has stopped: what the surface holds is that stream's last picture. The rest is left
// to the next device's preview when the stop made way for it.
void MainWindow::showPreviewStopped(const QString& mac)
{
    m_ui.sideToolbar->video()->surface()->clear();
    if (m_previewMac && !m_previewMac->isEmpty() && m_previewMac->compare(mac, Qt::CaseInsensitive) != 0)
        return;
    m_previewInPlace = false;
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
    for (QTreeWidget* tree : std::as_const(m_trees)) {
        QTreeWidgetItem* row = tree ? rowIndex(tree)->value(mac.toUpper()) : nullptr;
        if (row && showsPreviewMark(row))
            setRowStatus(row, QString(), QString());
    }
}

bool MainWindow::showsPreviewMark(const QTreeWidgetItem* row)
{
    const QString text = row->text(ColStatusText);
    return text == translated("IDCS_STARTTING") || text == translated("IDCS_SUCCESS_START");
}

void MainWindow::choosePreview(const QString& mac)
{
    const bool left = m_previewMac && m_previewMac->compare(mac, Qt::CaseInsensitive) != 0;
    if (left && m_previewQueued) // its turn will not come
        clearPreviewStatus(*m_previewMac);
    m_previewMac = mac;
    m_previewQueued = false;
    if (left) // the view waits for the device left no longer
        setPreviewWaiting(false);
}

bool MainWindow::previewInPlaceFor(const QString& mac) const
{
    return m_previewInPlace && m_previewMac && m_previewMac->compare(mac, Qt::CaseInsensitive) == 0;
}

void MainWindow::startQueuedPreview()
{
    if (m_startUnderWay || !m_previewQueued)
        return;
    auto* tree = qobject_cast<QTreeWidget*>(currentTree());
    QTreeWidgetItem* row = tree ? tree->currentItem() : nullptr;
    if (row && m_previewMac && m_previewMac->compare(row->text(ColMac), Qt::CaseInsensitive) == 0)
        startRowPreview(row);
    else
        dropQueuedPreview();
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
        m_waitTimer->start(kPreviewWaitLimitMs);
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
    showPreviewMessage(QString(), true);
    setPreviewWaiting(false);
}
