#pragma once

#include "widgets/CheckBoxHeaderView.h"

#include <QMap>
#include <QPointer>
#include <QTreeWidget> // QPointer<QTreeWidget> converts only to a complete type

#include <functional>
#include <utility>

class QAction;
class QActionGroup;
class QMenu;

// The header of both device trees. It adds to CheckBoxHeaderView:
// - a column menu (right click) with one checkable entry per column 1 to 17 that shows or hides
//   the column; the last checked entry cannot be unchecked (it is checked again, and the change
//   is still reported, with visible = true);
// - click to sort: a left press on any section but 0 sorts the tree once by that column, first
//   descending, then ascending, alternating per column (the row order is VistaTreeWidgetItem's);
//   a press on a section's resize handle only resizes.
//   Sections are made not clickable after every release, so the header never sorts by itself,
//   and rows added later are not re-sorted. A sorter, when set, does the sorting in its place
//   (the window's, which also sorts the rows of a rebuild under way once they are in);
// - the section widgets on hover: the widget of the section under the pointer is shown, the
//   others hidden, except section 0's check-all box, which always stays visible. While a filter
//   menu of a section is open (slot_show .. slot_hide) its button stays visible.
//
// On the manual-search tree's header disableColumnEntry greys out the entries of the columns that
// tree never shows. GUI thread only.
class DeviceTreeHeaderView final : public CheckBoxHeaderView
{
    Q_OBJECT
public:
    // `tree` is the tree this header sorts (not owned); `columnVisible` gives the entries' initial
    // checks (a column it does not hold starts unchecked); `isAutoTree` is true for the
    // automatic-search tree and false for the manual-search tree.
    DeviceTreeHeaderView(Qt::Orientation orientation, QTreeWidget* tree, QWidget* parent,
                         const QMap<int, bool>& columnVisible, bool isAutoTree);

    // Manual-search tree only (no effect on the other): unchecks the column's entry, disables it
    // and shows it in italics.
    void disableColumnEntry(int column);

    // Sorts the tree by the column in the order a click chose.
    using Sorter = std::function<void(int column, Qt::SortOrder order)>;
    // Replaces the tree's own sortItems as what a click calls; an empty one restores it.
    void setSorter(Sorter sorter) { m_sorter = std::move(sorter); }

    QTreeWidget* deviceTree() const { return m_deviceTree; }
    bool isAutoTree() const { return m_isAutoTree; }
    QMenu* columnMenu() const { return m_columnMenu; }
    // The column menu's entry of a column 1 to 17, or null.
    QAction* columnAction(int column) const { return m_columnActions.value(column); }
    bool isMenuOpen() const { return m_menuOpen; }

signals:
    void sig_columnVisibleChanged(int column, bool visible);

public slots:
    // A filter menu of a section closed: its button hides unless the pointer is over the section.
    void slot_hide(int column);
    // A filter menu of a section opened: its button shows and stays until the menu closes.
    void slot_show(int column);
    void slot_sectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
    void slot_columnMenuTriggered(QAction* action);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildColumnMenu(const QMap<int, bool>& columnVisible);
    // Shows the widget of `section` and hides every other one but section 0's; -1 hides them all.
    void showOnlySectionWidget(int section);
    // Whether a press at `pos` (viewport coordinates) lands on a section's resize handle.
    bool onResizeHandle(const QPoint& pos) const;

    QMenu* m_columnMenu = nullptr;
    QActionGroup* m_columnGroup = nullptr;
    QMap<int, QAction*> m_columnActions;
    // Column -> 0 when its next click sorts descending, 1 when ascending.
    QMap<int, int> m_nextOrder;
    bool m_menuOpen = false;
    QPointer<QTreeWidget> m_deviceTree;
    Sorter m_sorter;
    bool m_isAutoTree = true;
};
