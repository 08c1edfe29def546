#include "widgets/VistaDelegate.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr int kCapInset = 7; // the bar starts and ends this far inside the row
constexpr int kPieceWidth = 10; // width of a cap in a row of several sections
constexpr int kWideCapWidth = 14; // width of a cap when the row is a single section
constexpr int kMinRowCellWidth = 8; // a cell of a whole-row selection is painted at least this wide
constexpr int kCheckShift = 14; // column 0 moves its check indicator, icon and text right by this
constexpr int kIconBox = 22; // the skin image of Qt::UserRole is drawn in a box this size

// The three skin pieces of one look. Loaded through the pixmap cache on each paint; no pixmap is kept
// beyond the paint, so none outlives the application object.
struct RowPieces
{
    QPixmap left;
    QPixmap middle;
    QPixmap right;
};

RowPieces loadPieces(const QString& prefix)
{
    return {QPixmap(QStringLiteral(":/skin/%1_l.png").arg(prefix)),
            QPixmap(QStringLiteral(":/skin/%1_m.png").arg(prefix)),
            QPixmap(QStringLiteral(":/skin/%1_r.png").arg(prefix))};
}

// Each piece is stretched whole into its box; an empty box draws nothing.
void drawPiece(QPainter* painter, const QRect& box, const QPixmap& piece)
{
    if (!box.isEmpty())
        painter->drawPixmap(box, piece, piece.rect());
}

enum class CellKind { Middle, First, Last, Only };

// True when every section at a visual index in [from, to) is hidden.
bool sectionsHidden(const QHeaderView* header, int from, int to)
{
    for (int visual = from; visual < to; ++visual) {
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            return false;
    }
    return true;
}

CellKind cellKind(const QTreeView* view, const QModelIndex& index)
{
    const QHeaderView* header = view->header();
    if (header->count() - header->hiddenSectionCount() == 1)
        return CellKind::Only;
    const int visual = header->visualIndex(index.column());
    if (sectionsHidden(header, 0, visual))
        return CellKind::First;
    if (sectionsHidden(header, visual + 1, header->count()))
        return CellKind::Last;
    return CellKind::Middle;
}

// The view when it paints whole rows: a tree view selecting rows, and an index with a model.
const QTreeView* rowModeView(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto* view = qobject_cast<const QTreeView*>(option.widget);
    if (!view || view->selectionBehavior() != QAbstractItemView::SelectRows || !index.model())
        return nullptr;
    return view;
}

QRect itemRect(const QStyleOptionViewItem& option, const QModelIndex& index, bool rowMode)
{
    QSize size = option.rect.size();
    if (rowMode)
        size.setWidth(qMax(size.width(), kMinRowCellWidth));
    const QVariant alignment = index.data(Qt::TextAlignmentRole);
    const Qt::Alignment align = alignment.isValid() ? Qt::Alignment(alignment.toInt()) : Qt::AlignLeft;
    return QStyle::alignedRect(option.direction, align, size, option.rect).adjusted(0, 1, 0, -1);
}

// A row that is one section: caps 14 wide, 7 in from both ends.
void paintOnlyCell(QPainter* painter, const QRect& r, const RowPieces& pieces)
{
    const int x = r.x();
    const int y = r.y();
    const int w = r.width();
    const int h = r.height();
    const int capEnd = kCapInset + kWideCapWidth;
    drawPiece(painter, QRect(x + kCapInset, y, kWideCapWidth, h), pieces.left);
    drawPiece(painter, QRect(x + capEnd, y, w - 2 * capEnd, h), pieces.middle);
    drawPiece(painter, QRect(x + w - capEnd, y, kWideCapWidth, h), pieces.right);
}

// One cell of a row of several sections: the first carries the left cap, the last the right cap.
void paintRowCell(QPainter* painter, const QRect& r, int indent, CellKind kind, const RowPieces& pieces)
{
    const int x = r.x();
    const int y = r.y();
    const int w = r.width();
    const int h = r.height();
    if (kind == CellKind::First) {
        if (w + indent - kCapInset <= kPieceWidth) {
            drawPiece(painter, r, pieces.left);
            return;
        }
        const int left = x - indent + kCapInset;
        drawPiece(painter, QRect(left, y, kPieceWidth, h), pieces.left);
        drawPiece(painter, QRect(left + kPieceWidth, y, x + w - left - kPieceWidth, h), pieces.middle);
    } else if (kind == CellKind::Last) {
        const int capEnd = kPieceWidth + kCapInset;
        if (w <= capEnd) {
            drawPiece(painter, r, pieces.right);
            return;
        }
        drawPiece(painter, QRect(x, y, w - capEnd, h), pieces.middle);
        drawPiece(painter, QRect(x + w - capEnd, y, kPieceWidth, h), pieces.right);
    } else {
        drawPiece(painter, r, pieces.middle);
    }
}

} // namespace

VistaDelegate::VistaDelegate(QTreeView* view, QObject* parent) : QStyledItemDelegate(parent), m_view(view)
{}

void VistaDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const
{
    QStyleOptionViewItem copy(option);
    copy.state &= ~QStyle::State_HasFocus;
    if (option.widget)
        paintBackground(painter, option, index);
    if (index.column() == 0 && index.data(Qt::CheckStateRole).isValid())
        copy.rect.setLeft(copy.rect.left() + kCheckShift);
    QStyledItemDelegate::paint(painter, copy, index);

    const QString image = index.data(Qt::UserRole).toString();
    if (image.startsWith(QLatin1String(":/skin/"))) {
        const QRect& cell = option.rect;
        const QRect box(cell.x() + (cell.width() - kIconBox) / 2, cell.y() + (cell.height() - kIconBox) / 2,
                        kIconBox, kIconBox);
        painter->save();
        painter->drawPixmap(box, QPixmap(image), QRect(0, 0, kIconBox, kIconBox));
        painter->restore();
    }
}

void VistaDelegate::paintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const bool hover = option.state & QStyle::State_MouseOver;
    const bool active = option.state & QStyle::State_Active;
    const QTreeView* view = rowModeView(option, index);
    const CellKind kind = view ? cellKind(view, index) : CellKind::Middle;
    QRect rect = itemRect(option, index, view != nullptr);

    if (kind == CellKind::Only) {
        rect.setLeft(rect.left() - indentation(index));
        if (selected && (active || !hover))
            paintOnlyCell(painter, rect, loadPieces(QStringLiteral("tree_selected")));
        else if (hover && (!selected || !active))
            paintOnlyCell(painter, rect, loadPieces(QStringLiteral("tree_hover")));
        return;
    }
    const int indent = kind == CellKind::First ? indentation(index) : 0;
    if (selected)
        paintRowCell(painter, rect, indent, kind, loadPieces(QStringLiteral("tree_selected")));
    else if (hover)
        paintRowCell(painter, rect, indent, kind, loadPieces(QStringLiteral("tree_hover")));
}

int VistaDelegate::indentation(const QModelIndex& index) const
{
    if (!m_view)
        return 0;
    int levels = m_view->rootIsDecorated() ? 1 : 0;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        ++levels;
    return levels * m_view->indentation();
}

QRect VistaDelegate::checkSquare(const QRect& cell)
{
    return QRect(cell.x() + 19, cell.y() + (cell.height() - 13) / 2 - 2, 17, 17);
}

bool VistaDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    if (!model || !event)
        return false;
    const Qt::ItemFlags flags = model->flags(index);
    if (!(flags & Qt::ItemIsUserCheckable) || !(option.state & QStyle::State_Enabled)
        || !(flags & Qt::ItemIsEnabled))
        return false;
    const QVariant state = index.data(Qt::CheckStateRole);
    if (!state.isValid())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: break;
    default: return false;
    }
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (!checkSquare(option.rect).contains(mouse->position().toPoint()))
        return false;
    if (event->type() != QEvent::MouseButtonRelease || mouse->button() != Qt::LeftButton)
        return true;
    const Qt::CheckState next = state.toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    return model->setData(index, next, Qt::CheckStateRole);
}
