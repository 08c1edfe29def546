#include "widgets/VistaTreeWidget.h"

#include "widgets/CheckBoxHeaderView.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

VistaTreeWidget::VistaTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformRowHeights(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setIndentation(0);
    QHeaderView* own = header();
    own->setSectionsMovable(false);
    own->setStretchLastSection(false);
    own->setDefaultAlignment(Qt::AlignCenter);
    own->setTextElideMode(Qt::ElideRight);
}

void VistaTreeWidget::learnRowPlaces(int first, int last)
{
    last = std::min(last, topLevelItemCount() - 1);
    for (int row = std::max(first, 0); row <= last; ++row)
        (void)indexFromItem(topLevelItem(row));
}

void VistaTreeWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        QTreeWidget::mousePressEvent(event);
}

void VistaTreeWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        QTreeWidget::mouseDoubleClickEvent(event);
}

void VistaTreeWidget::keyPressEvent(QKeyEvent* event)
{
    if (handsATickToTheDelegate(*event)) {
        // Taken as a plain Space: it ticks the current row and reports it, or joins a name typed.
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                        event->isAutoRepeat());
        keyPressEvent(&space);
        event->setAccepted(space.isAccepted());
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plainSpace = event->key() == Qt::Key_Space && modifiers == Qt::NoModifier;
    if (plainSpace && typingAName()) {
        // Straight to the search: the base class would also hand a Space to the current cell's
        // delegate, which ticks a box.
        keyboardSearch(QStringLiteral(" "));
        m_lastSearchKey.start();
        event->accept();
        return;
    }
    // The keys the base class hands to the keyboard search: printable text without a command
    // modifier.
    const QString text = event->text();
    const bool searchKey = !plainSpace && !text.isEmpty() && text.at(0).isPrint()
                           && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (searchKey)
        m_lastSearchKey.start();
    else
        m_lastSearchKey.invalidate();
    if (plainSpace && toggleCurrentTick()) {
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

bool VistaTreeWidget::handsATickToTheDelegate(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return event.key() == Qt::Key_Select || (event.key() == Qt::Key_Space && modifiers != Qt::NoModifier);
}

void VistaTreeWidget::focusInEvent(QFocusEvent* event)
{
    const bool hadCurrent = currentIndex().isValid();
    QTreeWidget::focusInEvent(event);
    // The base class makes the first row current, without selecting it, when the focus comes by
    // the keyboard and no row was ever current: the row the window then acts on is shown chosen.
    const QModelIndex current = currentIndex();
    if (!hadCurrent && current.isValid() && selectionModel())
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool VistaTreeWidget::typingAName() const
{
    return m_lastSearchKey.isValid() && m_lastSearchKey.elapsed() <= QApplication::keyboardInputInterval();
}

bool VistaTreeWidget::toggleCurrentTick()
{
    QTreeWidgetItem* item = currentItem();
    if (!item || item->isDisabled() || !(item->flags() & Qt::ItemIsUserCheckable))
        return false;
    for (int column = 0; column < columnCount(); ++column) {
        if (!item->data(column, Qt::CheckStateRole).isValid())
            continue;
        const bool ticked = item->checkState(column) == Qt::Checked;
        item->setCheckState(column, ticked ? Qt::Unchecked : Qt::Checked);
        emit itemTicked(item, column);
        return true;
    }
    return false;
}

void VistaTreeWidget::scrollContentsBy(int dx, int dy)
{
    QTreeWidget::scrollContentsBy(dx, dy);
    if (dx != 0)
        updateHeaderWidgets();
}

void VistaTreeWidget::updateGeometries()
{
    QTreeWidget::updateGeometries();
    updateHeaderWidgets();
}

void VistaTreeWidget::updateHeaderWidgets()
{
    if (auto* checkHeader = qobject_cast<CheckBoxHeaderView*>(header()))
        checkHeader->updateSectionWidgets();
}
