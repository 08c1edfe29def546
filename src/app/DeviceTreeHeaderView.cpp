/*
 * Drives a device tree's header by mouse: a left press sorts, a move shows the button of the
 * section under the pointer, and a right click opens the column menu. The constructor builds that
 * menu from the given visibility map, and a chosen entry hides or shows its section and reports
 * the result. The filter menus' slots keep m_menuOpen, which leaveEvent() reads before hiding
 * buttons. Each mouse handler also calls the base class, before or after its own work.
 */
#include "app/DeviceTreeHeaderView.h"

#include "app/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QTreeWidget>

#include <utility>

namespace {

constexpr int kFirstMenuColumn = 1;
constexpr int kLastMenuColumn = 17;
// Height of the strip in which the pointer keeps a closed menu's button visible.
constexpr int kHoverHeight = 32;

} // namespace

DeviceTreeHeaderView::DeviceTreeHeaderView(Qt::Orientation orientation, QTreeWidget* tree, QWidget* parent,
                                           const QMap<int, bool>& columnVisible, bool isAutoTree)
    : CheckBoxHeaderView(orientation, parent)
    , m_deviceTree(tree)
    , m_isAutoTree(isAutoTree)
{
    setMouseTracking(true); // hovering shows the section's button
    viewport()->setMouseTracking(true);
    buildColumnMenu(columnVisible);
    connect(this, &QHeaderView::sectionMoved, this, &DeviceTreeHeaderView::slot_sectionMoved);
}

void DeviceTreeHeaderView::buildColumnMenu(const QMap<int, bool>& columnVisible)
{
    m_columnMenu = new QMenu(this);
    m_columnGroup = new QActionGroup(this);
    // An action group is exclusive by default, which would let only one column be checked at a
    // time.
    m_columnGroup->setExclusive(false);
    for (int column = kFirstMenuColumn; column <= kLastMenuColumn; ++column) {
        auto* action = new QAction(MainWindow::columnTitle(column), m_columnGroup);
        action->setCheckable(true);
        action->setChecked(columnVisible.value(column, false));
        m_columnMenu->addAction(action);
        m_columnActions.insert(column, action);
    }
    connect(m_columnMenu, &QMenu::triggered, this, &DeviceTreeHeaderView::slot_columnMenuTriggered);
}

void DeviceTreeHeaderView::disableColumnEntry(int column)
{
    QAction* action = m_columnActions.value(column);
    if (m_isAutoTree || !action)
        return;
    // setChecked() does not emit triggered, so slot_columnMenuTriggered() does not run and no
    // visibility change is reported from here.
    action->setChecked(false);
    action->setEnabled(false);
    QFont font = action->font();
    font.setItalic(true);
    action->setFont(font);
}

void DeviceTreeHeaderView::slot_columnMenuTriggered(QAction* action)
{
    // The reverse lookup gives -1 for an action that is not a column entry.
    const int column = m_columnActions.key(action, -1);
    if (column < 0)
        return;
    int checked = 0;
    for (const QAction* entry : std::as_const(m_columnActions))
        checked += entry->isChecked() ? 1 : 0;
    // The action has already toggled when triggered arrives, so a count of 0 means the user has
    // just unchecked the last entry. The section is then left alone and only the check mark is
    // restored.
    if (checked > 0)
        setSectionHidden(column, !action->isChecked());
    else
        action->setChecked(true); // the last visible column stays
    emit sig_columnVisibleChanged(column, action->isChecked());
}

void DeviceTreeHeaderView::slot_sectionMoved(int, int, int)
{
    updateSectionWidgets();
}

void DeviceTreeHeaderView::slot_show(int column)
{
    if (QWidget* widget = sectionWidget(logicalIndex(column)))
        widget->show();
    m_menuOpen = true;
}

void DeviceTreeHeaderView::slot_hide(int column)
{
    const int section = logicalIndex(column);
    const QRect strip(sectionViewportPosition(section), 0, sectionSize(section), kHoverHeight);
    QWidget* widget = sectionWidget(section);
    if (widget && section != 0 && !strip.contains(mapFromGlobal(QCursor::pos())))
        widget->hide();
    m_menuOpen = false;
}

void DeviceTreeHeaderView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const int section = logicalIndexAt(pos);
    if (event->button() == Qt::LeftButton && section > 0 && m_deviceTree && !onResizeHandle(pos)) {
        // operator[] inserts 0 for a section not pressed before, so its first press sorts
        // descending, the second ascending, the third descending again.
        int& next = m_nextOrder[section];
        const Qt::SortOrder order = next == 0 ? Qt::DescendingOrder : Qt::AscendingOrder;
        next = next == 0 ? 1 : 0;
        if (m_sorter)
            m_sorter(section, order);
        else
            m_deviceTree->sortItems(section, order);
    }
    CheckBoxHeaderView::mousePressEvent(event);
}

// As the header decides where a press starts a resize: within the grip margin of a section's
// edge, the section left of that edge being visible and resizable by the user.
bool DeviceTreeHeaderView::onResizeHandle(const QPoint& pos) const
{
    const int x = orientation() == Qt::Horizontal ? pos.x() : pos.y();
    int visual = visualIndexAt(x);
    if (visual < 0)
        return false;
    const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    // With a section starting at 100, 80 wide, and a grip of 4, x = 102 is on the leading edge
    // (below 104), x = 178 on the trailing edge (above 176), and x = 140 on neither.
    const int start = sectionViewportPosition(logicalIndex(visual));
    const int size = sectionSize(logicalIndex(visual));
    const bool reversed = orientation() == Qt::Horizontal && isRightToLeft();
    bool atLeading = x < start + grip;
    bool atTrailing = start + size - grip < x;
    if (reversed)
        std::swap(atLeading, atTrailing);
    // A leading edge resizes the section before it, so the search steps back past hidden sections,
    // which have no edge to grip. It ends at -1 when no visible section precedes, and the press is
    // then no resize. A trailing edge keeps the section itself.
    if (atLeading) {
        do
            --visual;
        while (visual >= 0 && isSectionHidden(logicalIndex(visual)));
    } else if (!atTrailing) {
        return false;
    }
    return visual >= 0 && sectionResizeMode(logicalIndex(visual)) == QHeaderView::Interactive;
}

void DeviceTreeHeaderView::mouseReleaseEvent(QMouseEvent* event)
{
    CheckBoxHeaderView::mouseReleaseEvent(event);
    setSectionsClickable(false);
}

void DeviceTreeHeaderView::mouseMoveEvent(QMouseEvent* event)
{
    CheckBoxHeaderView::mouseMoveEvent(event);
    // Outside the sections logicalIndexAt() gives -1, which hides the buttons just as leaving the
    // header does.
    showOnlySectionWidget(logicalIndexAt(event->position().toPoint()));
}

void DeviceTreeHeaderView::leaveEvent(QEvent* event)
{
    CheckBoxHeaderView::leaveEvent(event);
    // Moving the pointer from the header into an open filter menu must not hide the button that
    // menu belongs to.
    if (!m_menuOpen)
        showOnlySectionWidget(-1);
}

void DeviceTreeHeaderView::showOnlySectionWidget(int section)
{
    for (auto it = m_sectionWidgets.cbegin(); it != m_sectionWidgets.cend(); ++it) {
        QWidget* widget = it.value();
        // Key 0 is skipped before the comparison, so the check-all box keeps its state even when
        // another section or -1 is asked for.
        if (!widget || it.key() == 0)
            continue;
        widget->setVisible(it.key() == section);
    }
}

void DeviceTreeHeaderView::contextMenuEvent(QContextMenuEvent* event)
{
    CheckBoxHeaderView::contextMenuEvent(event);
    // exec() returns only once the menu has closed; a chosen entry is handled by
    // slot_columnMenuTriggered() meanwhile.
    m_columnMenu->exec(event->globalPos());
}
