#include "widgets/WidgetHelpers.h"

#include <QHeaderView>
#include <QHostAddress>
#include <QFontMetricsF>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QTableView>
#include <QToolButton>
#include <QtMath>

namespace zyn {

void setupToolButton(QToolButton* button, const QString& objectName, const QString& text, bool naturalSize)
{
    if (!button)
        return;
    button->setObjectName(objectName);
    button->setText(text);
    button->setCheckable(true);
    if (naturalSize) {
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    } else {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        button->setMinimumWidth(50);
    }
}

void setupTableView(QTableView* view, int rowHeight, bool rowHeaderVisible, bool editable,
                    bool stretchLastColumn)
{
    if (!view)
        return;
    view->setProperty("model", true);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideNone);
    view->setAlternatingRowColors(false);
    view->verticalHeader()->setVisible(rowHeaderVisible);
    QHeaderView* header = view->horizontalHeader();
    header->setHighlightSections(false);
    header->setStretchLastSection(stretchLastColumn);
    header->setMinimumSectionSize(0);
    header->setFixedHeight(rowHeight);
    header->setSectionsClickable(false);
    view->verticalHeader()->setDefaultSectionSize(rowHeight);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(editable ? (QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked)
                                   : QAbstractItemView::NoEditTriggers);
}

QString askText(const QString& title, const QString& label)
{
    // The keyboard layout switch to US English that the text entry once made has no counterpart
    // here: the desktop's input method stays as the user set it.
    QInputDialog dialog;
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.adjustSize(); // builds the dialog's layout, which would otherwise size it on show
    if (dialog.layout())
        dialog.layout()->setSizeConstraint(QLayout::SetNoConstraint);
    dialog.setFixedSize(400, 300);
    dialog.exec();
    return dialog.textValue();
}

int maxLabelWidth(int minimum, int margin, std::initializer_list<const QLabel*> labels)
{
    int widest = minimum;
    for (const QLabel* label : labels) {
        if (!label)
            continue;
        // Rounded up: a column cut to the rounded-down width wraps the label's last letter.
        const int text = qCeil(QFontMetricsF(label->font()).horizontalAdvance(label->text()));
        widest = qMax(widest, margin + text);
    }
    return widest;
}

QHostAddress ipv4FromDecimalText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return QHostAddress();
    quint32 address = 0;
    for (const QString& part : parts) {
        if (part.isEmpty())
            return QHostAddress();
        uint value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return QHostAddress();
            value = value * 10 + uint(c.unicode() - '0');
            if (value > 255) // also keeps a long run of digits from overflowing
                return QHostAddress();
        }
        address = (address << 8) | value;
    }
    return QHostAddress(address);
}

} // namespace zyn
