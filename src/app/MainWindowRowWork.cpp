// The rebuild of the shown tree from the registry's table, and what waits behind it.
//
// A rebuild of a large table would hold the GUI thread for as long as its rows take to make, which
// grows with the table. So a rebuild takes the registry's records once and then works through them
// in parts of kRebuildRowsPerTurn records, one part per turn of the event loop: the rows of devices
// already listed are renewed in place (the tree's model tells no one, the block below replaces them
// in the view), new rows are made out of any tree. After the last part every row goes out of the
// tree and the listed ones go back in as one block, in the registry's order, exactly as a rebuild
// in one go gives them. A table of one part is rebuilt before reloadDeviceTree returns.
//
// While a rebuild is under way:
// - the old rows stay shown and the row counters stay as they were;
// - the registry's notifications wait, in order, and are applied after it (a slice of the GUI
//   thread's time per turn, as the held-back ones are), so no part sees rows change under it;
// - every look-up, visit or change of rows (rowsTree) completes the rebuild and applies what waited
//   first, so a caller always sees what a rebuild in one go would have left;
// - a new rebuild (a filter change) starts over from the registry's records of that moment;
// - a header click sorts the old rows at once and the rebuilt ones once they are in.
// Rows that leave the tree at the end of a rebuild are deleted in later turns, a part at a time: a
// caller further up the stack (a tree signal's handler) may still hold one. Last, the tree's model
// learns the places of the rows of the block, a slice per turn, so that the first change of every
// row (a batch disabling them all) does not search for each one in that turn.
//
// GUI thread only.
#include "app/DeviceRowWords.h"
#include "app/GuiHop.h"
#include "app/MainWindow.h"
#include "app/VistaTreeWidgetItem.h"

#include "common/QtText.h"
#include "registry/DeviceManager.h"
#include "widgets/VistaTreeWidget.h"

#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace {

// The longest stretch one slice of waiting notifications, or of learning rows' places, holds the
// GUI thread.
constexpr std::chrono::milliseconds kRowWorkSlice{8};

// Rows whose places are learnt between two looks at the clock.
constexpr int kRowPlacesPerLook = 64;

} // namespace

struct MainWindow::RowRebuild
{
    QTreeWidget* tree = nullptr;
    // The registry's records when the rebuild began, and the next one to list.
    std::vector<zyn::DeviceInfoPtr> devices;
    size_t next = 0;
    DeviceRowWords words;
    // The rows listed so far, in the registry's order, by index key. A row made by this rebuild
    // (`made`) is out of any tree and index until the block goes in; the rebuild owns it till then.
    struct Listed
    {
        QString key;
        QTreeWidgetItem* item = nullptr;
        bool made = false;
    };
    std::vector<Listed> rows;
    // A header click's sort made meanwhile: the rows are sorted so once they are in.
    std::optional<std::pair<int, Qt::SortOrder>> sort;

    ~RowRebuild()
    {
        for (const Listed& row : rows)
            if (row.made)
                delete row.item;
    }
};

void MainWindow::RowRebuildDeleter::operator()(RowRebuild* rebuild) const
{
    delete rebuild;
}

void MainWindow::reloadDeviceTree()
{
    if (zyn::hopToGui(this, [](MainWindow* w) { w->reloadDeviceTree(); }))
        return;
    QTreeWidget* tree = shownTree();
    if (!tree)
        return;
    // A rebuild under way starts over: what it renewed stays renewed, what it made is deleted.
    m_rebuild.reset(new RowRebuild);
    m_rebuild->tree = tree;
    zyn::DeviceManager::instance().forEachDevice([this](const zyn::DeviceInfoPtr& device) {
        m_rebuild->devices.push_back(device);
        return true;
    });
    m_rebuild->rows.reserve(m_rebuild->devices.size());
    buildRebuildPart(*m_rebuild);
    if (m_rebuild->next < m_rebuild->devices.size())
        scheduleRowWork();
    else
        finishRebuild();
}

// The next part of the records: a row renewed or made for each one the filters list.
void MainWindow::buildRebuildPart(RowRebuild& rebuild)
{
    const std::shared_ptr<DeviceRowIndex> index = rowIndex(rebuild.tree);
    const bool settling = std::exchange(m_settlingRows, true);
    {
        // The renewed rows are still in the tree: its view learns of them when the block goes in.
        const QSignalBlocker quiet(rebuild.tree->model());
        const size_t end = std::min(rebuild.devices.size(), rebuild.next + kRebuildRowsPerTurn);
        for (; rebuild.next < end; ++rebuild.next) {
            const zyn::DeviceInfoPtr& device = rebuild.devices[rebuild.next];
            if (!listsDevice(device, rebuild.words))
                continue;
            const QString mac = toQString(device->mac);
            QString key = mac.toUpper();
            QTreeWidgetItem* item = index->value(key);
            const bool made = !item;
            if (made) {
                item = unindexedRow(device, mac, key, rebuild.words);
            } else {
                renewRow(item, device, mac, rebuild.words);
                queueNameRefresh(device, key);
            }
            rebuild.rows.push_back({std::move(key), item, made});
        }
    }
    m_settlingRows = settling;
    rebuild.tree->viewport()->update();
}

// Every row out of the tree; the listed ones back in as one block, placed as inserting each
// record's row at the top would place them; the others retired. Ticked rows are counted.
void MainWindow::finishRebuild()
{
    const std::unique_ptr<RowRebuild, RowRebuildDeleter> rebuild = std::move(m_rebuild);
    QTreeWidget* tree = rebuild->tree;
    const std::shared_ptr<DeviceRowIndex> index = rowIndex(tree);
    RowsByKey leaving = takeEveryRow(tree, *index);
    const int tickedBefore = m_checkedCount;
    m_checkedCount = 0;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(rebuild->rows.size()));
    for (RowRebuild::Listed& row : rebuild->rows) {
        if (row.made) {
            static_cast<VistaTreeWidgetItem*>(row.item)->enterIndex(index, row.key);
            row.made = false; // the tree's from here on
        } else {
            leaving.remove(row.key);
            index->insert(row.key, row.item);
        }
        m_checkedCount += row.item->checkState(ColCheck) == Qt::Checked ? 1 : 0;
        rows.append(row.item);
    }
    // Their index entries are gone already; a caller up the stack may still hold one.
    for (QTreeWidgetItem* row : std::as_const(leaving))
        m_retiredRows.emplace_back(row);
    std::reverse(rows.begin(), rows.end());
    tree->setSortingEnabled(false);
    tree->insertTopLevelItems(0, rows);
    if (rebuild->sort) {
        tree->sortItems(rebuild->sort->first, rebuild->sort->second);
        m_rowOrder.insert(tree, *rebuild->sort);
    } else {
        m_rowOrder.remove(tree);
    }
    m_rowTotal = tree->topLevelItemCount();
    showRowCounters();
    // A filter that leaves fewer ticked rows (one, say) changes what the shown page may work on.
    if (m_checkedCount != tickedBefore)
        loadCurrentPage(m_ui.toolbar->currentIndex());
    m_rowPlacesTree = qobject_cast<VistaTreeWidget*>(tree);
    m_rowPlacesNext = 0;
    scheduleRowWork();
}

void MainWindow::sortRows(QTreeWidget* tree, int column, Qt::SortOrder order)
{
    if (!tree)
        return;
    tree->sortItems(column, order);
    m_rowOrder.insert(tree, {column, order});
    if (m_rebuild && m_rebuild->tree == tree)
        m_rebuild->sort.emplace(column, order);
}

// As QTreeWidget::clear leaves the tree and the window (the current row and the selection let go
// first, then an empty model reset), but the rows live on, out of any tree. Every row of a tree is
// in its index, so the index's entries are the rows taken; the index is left empty.
MainWindow::RowsByKey MainWindow::takeEveryRow(QTreeWidget* tree, RowsByKey& index)
{
    tree->selectionModel()->clear();
    tree->invisibleRootItem()->takeChildren();
    tree->clear();
    return std::exchange(index, {});
}

// Up to kRebuildRowsPerTurn of them per turn.
void MainWindow::deleteRetiredRows()
{
    const size_t count = std::min(m_retiredRows.size(), kRebuildRowsPerTurn);
    m_retiredRows.erase(m_retiredRows.end() - static_cast<std::ptrdiff_t>(count), m_retiredRows.end());
}

// Until the slice ends, the tree's rows run out or it is gone.
void MainWindow::learnRowPlaces()
{
    const auto sliceEnd = std::chrono::steady_clock::now() + kRowWorkSlice;
    while (m_rowPlacesTree && std::chrono::steady_clock::now() < sliceEnd) {
        if (m_rowPlacesNext >= m_rowPlacesTree->topLevelItemCount()) {
            m_rowPlacesTree = nullptr;
            break;
        }
        m_rowPlacesTree->learnRowPlaces(m_rowPlacesNext, m_rowPlacesNext + kRowPlacesPerLook - 1);
        m_rowPlacesNext += kRowPlacesPerLook;
    }
}

void MainWindow::scheduleRowWork()
{
    if (std::exchange(m_rowWorkScheduled, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_rowWorkScheduled = false;
        doRowWork();
    });
}

// The next part of the rebuild under way, or its end.
void MainWindow::stepRebuild()
{
    if (m_rebuild->next < m_rebuild->devices.size())
        buildRebuildPart(*m_rebuild);
    else
        finishRebuild();
}

// The rebuild first, then what waited behind it, then the retired rows, then the rows' places; the
// next step follows in a later turn.
void MainWindow::doRowWork()
{
    if (m_rebuild)
        stepRebuild();
    else if (!m_heldRowChanges.empty() || m_flushParkedAfterRowWork)
        applyHeldRowChanges(false);
    else if (!m_retiredRows.empty())
        deleteRetiredRows();
    else
        learnRowPlaces();
    if (rowWorkPending() || rowPlacesPending())
        scheduleRowWork();
}

bool MainWindow::rowsAwaitRebuild() const
{
    return m_rebuild || !m_heldRowChanges.empty();
}

bool MainWindow::holdBehindRowWork(std::function<void(MainWindow*)> change)
{
    // A change applied from the waiting ones (m_settlingRows) goes through at once.
    if (!m_rebuild && (m_heldRowChanges.empty() || m_settlingRows))
        return false;
    m_heldRowChanges.push_back(std::move(change));
    return true;
}

void MainWindow::applyHeldRowChanges(bool all)
{
    const auto sliceEnd = std::chrono::steady_clock::now() + kRowWorkSlice;
    const bool settling = std::exchange(m_settlingRows, true);
    while (!m_rebuild && !m_heldRowChanges.empty() && (all || std::chrono::steady_clock::now() < sliceEnd)) {
        const std::function<void(MainWindow*)> change = std::move(m_heldRowChanges.front());
        m_heldRowChanges.pop_front();
        change(this);
    }
    m_settlingRows = settling;
    if (!rowsAwaitRebuild() && std::exchange(m_flushParkedAfterRowWork, false))
        flushPendingDevices(false);
}

void MainWindow::settleRows()
{
    if (m_settlingRows || !rowsAwaitRebuild())
        return;
    m_settlingRows = true;
    while (m_rebuild)
        stepRebuild();
    m_settlingRows = false;
    applyHeldRowChanges(true);
}

// A look-up changes no state a caller reads: it only brings forward work already decided on.
QTreeWidget* MainWindow::rowsTree() const
{
    const_cast<MainWindow*>(this)->settleRows();
    return shownTree();
}
