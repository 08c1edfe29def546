#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

// An item delegate that paints the selected and the hovered row of a tree view with the tree skin
// pieces (":/skin/tree_selected_*.png", ":/skin/tree_hover_*.png": left cap, middle, right cap), so
// that a row selected as a whole looks like one rounded bar 7 pixels in from both row ends.
//
// On top of the pieces the standard delegate paints text, check indicator and icon, without a focus
// frame; in column 0 an item with a check state is shifted 14 pixels to the right. An item whose
// Qt::UserRole text is a skin image path (":/skin/...") also gets that image in a 22 x 22 box centred
// in its cell. The view's own item background (style sheet, selection colour) still paints under the
// text, so a view using this delegate keeps its item backgrounds transparent.
//
// editorEvent ticks and unticks user-checkable items by a left click on the 17 x 17 check square at
// (x + 19, y + (h - 13) / 2 - 2) of the cell; every other event inside the square is consumed, and
// events outside it and key presses are left to the view.
class VistaDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // The view is not owned; it is the view whose indentation the pieces follow.
    explicit VistaDelegate(QTreeView* view, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The check square of a cell rectangle, as editorEvent tests it.
    static QRect checkSquare(const QRect& cell);

private:
    void paintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const;
    int indentation(const QModelIndex& index) const;

    QPointer<QTreeView> m_view;
};
