/*
 * Gives combo boxes and their popup lists a look without focus frames. The box paints itself,
 * while its list leaves item painting to a delegate; both clear the focus state before handing
 * over to the standard drawing. The list is put in place on the first showPopup call.
 */
#include "widgets/ZynComboBox.h"

#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QStylePainter>

// ---- ZynComboBox ----

ZynComboBox::ZynComboBox(QWidget* parent) : QComboBox(parent)
{}

void ZynComboBox::initView()
{
    setContextMenuPolicy(Qt::NoContextMenu);
    setView(new ZynListView(this));
}

void ZynComboBox::showPopup()
{
    // Swapped once only, so later openings keep the same view; a view set before the first opening
    // is replaced.
    if (!m_viewReplaced) {
        initView();
        m_viewReplaced = true;
    }
    const int hint = minimumSizeHint().width();
    // A scrolling popup needs the room its scroll bar takes.
    view()->setMinimumWidth(count() > maxVisibleItems() ? hint : hint - 24);
    QComboBox::showPopup();
}

void ZynComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.state &= ~QStyle::State_HasFocus;
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// ---- ZynEditComboBox ----

ZynEditComboBox::ZynEditComboBox(QWidget* parent) : ZynComboBox(parent)
{
    // Must come first: lineEdit() is null until the box is editable.
    setEditable(true);
    QPalette palette = lineEdit()->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    lineEdit()->setPalette(palette);
}

// ---- ZynListView ----

ZynListView::ZynListView(QWidget* parent) : QListView(parent)
{
    setAlternatingRowColors(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view does not take ownership of a delegate, so the parent passed here is what deletes
    // it.
    setItemDelegate(new ZynListViewDelegate(this));
}

// ---- ZynListViewDelegate ----

ZynListViewDelegate::ZynListViewDelegate(QObject* parent) : QStyledItemDelegate(parent)
{}

void ZynListViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    QStyleOptionViewItem item(option);
    item.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, item, index);
}
