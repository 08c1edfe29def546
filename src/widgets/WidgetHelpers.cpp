/*
 * Sets up buttons and tables, asks for text, measures text against a given space, reads IPv4
 * addresses and brings windows forward. The functions keep no state between calls. The address
 * readers share one template over the character type, so UTF-16 and UTF-8 input follow the same
 * rules, and the QHostAddress form is built on the numeric one. The widget functions belong to the
 * GUI thread.
 */
#include "widgets/WidgetHelpers.h"

#include <QApplication>
#include <QHeaderView>
#include <QHostAddress>
#include <QKeyEvent>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMovie>
#include <QTableView>
#include <QToolButton>
#include <QWidget>
#include <QtMath>

namespace {

// Four decimal parts of 0 to 255 joined by ".", nothing before, between or after them.
template <class Char>
std::optional<quint32> decimalIpv4(const Char* text, size_t size)
{
    quint32 address = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        // The end test comes first, so text[at] is never read past the end; "1.2.3" stops here
        // when the fourth part is due.
        if (part > 0 && (at == size || text[at++] != Char('.')))
            return std::nullopt;
        const size_t start = at;
        uint value = 0;
        for (; at < size && text[at] != Char('.'); ++at) {
            if (text[at] < Char('0') || text[at] > Char('9'))
                return std::nullopt;
            value = value * 10 + uint(text[at] - Char('0'));
            if (value > 255) // also keeps a long run of digits from overflowing
                return std::nullopt;
        }
        // No digit was read: an empty text, or two dots in a row as in "1..2.3".
        if (at == start)
            return std::nullopt;
        address = (address << 8) | value;
    }
    // The digit loop also stops at a ".", so "1.2.3.4." or a fifth part gets this far with
    // characters left over.
    if (at != size)
        return std::nullopt;
    return address;
}

} // namespace

namespace zyn {

QLabel* makeWaitImage(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->resize(kWaitImageSize, kWaitImageSize);
    label->setMovie(new QMovie(QStringLiteral(":/skin/wait.gif"), QByteArray(), label));
    return label;
}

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
    // Lets a column be made narrower than the style's own minimum section width.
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
    // A size constraint left on the layout could replace the dialog's minimum and maximum size,
    // and with them the fixed size set next.
    if (dialog.layout())
        dialog.layout()->setSizeConstraint(QLayout::SetNoConstraint);
    dialog.setFixedSize(400, 300);
    dialog.exec();
    return dialog.textValue();
}

std::optional<QFont> wrappedFitFont(const QFont& font, const QString& text, const QRect& area,
                                    int minimumPixels)
{
    QFont fitted = font;
    // Starts from the resolved pixel size, since a font set in points reports no pixel size of its
    // own. Going down one pixel at a time makes the first fit the largest: a 12 pixel font with a
    // minimum of 10 tries 12, 11 and 10. A font already below the minimum is not tried at all.
    for (int pixels = QFontInfo(font).pixelSize(); pixels >= minimumPixels; --pixels) {
        fitted.setPixelSize(pixels);
        const QRect needed =
            QFontMetrics(fitted).boundingRect(QRect(QPoint(0, 0), area.size()), Qt::TextWordWrap, text);
        // The width is tested too, because wrapping breaks only between words and a single long
        // word can stick out of the area.
        if (needed.width() <= area.width() && needed.height() <= area.height())
            return fitted;
    }
    return std::nullopt;
}

int maxLabelWidth(int minimum, int margin, std::initializer_list<const QLabel*> labels)
{
    int widest = minimum;
    for (const QLabel* label : labels) {
        if (!label)
            continue;
        // Rounded up: a column cut to the rounded-down width wraps the label's last letter.
        const int text = qCeil(QFontMetricsF(label->font()).horizontalAdvance(label->text()));
        // With a minimum of 80 and a margin of 10, a text 74.2 pixels wide counts as 75 + 10 = 85
        // and widens the column.
        widest = qMax(widest, margin + text);
    }
    return widest;
}

QHostAddress ipv4FromDecimalText(const QString& text)
{
    const std::optional<quint32> address = ipv4FromDecimal(QStringView(text));
    return address ? QHostAddress(*address) : QHostAddress();
}

std::optional<quint32> ipv4FromDecimal(QStringView text)
{
    return decimalIpv4(text.utf16(), size_t(text.size()));
}

std::optional<quint32> ipv4FromDecimal(std::string_view utf8)
{
    return decimalIpv4(utf8.data(), utf8.size());
}

bool isPlainEnter(const QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter key arrives with KeypadModifier set, so that one flag is masked out
    // before the test for no modifiers.
    return enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void bringToFront(QWidget* window)
{
    if (!window)
        return;
    // Only a minimised window is set to normal, so a maximised one keeps its state.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    // Read after the window is shown, so that a modal window just shown here is taken into
    // account. When it is `window` itself, the last step is skipped and the activation stays where
    // it was put.
    QWidget* active = QApplication::activeModalWidget();
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other != active && other->isVisible() && other->isModal())
            other->raise();
    if (active && active != window) {
        active->raise();
        active->activateWindow();
    }
}

} // namespace zyn
