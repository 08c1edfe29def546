#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>
#include <optional>
#include <string_view>

class QFont;
class QHostAddress;
class QKeyEvent;
class QLabel;
class QRect;
class QTableView;
class QToolButton;
class QWidget;

namespace zyn {

// The widget, given that object name (what the style sheet and the tests find it by).
template <class Widget>
Widget* named(Widget* widget, const char* objectName)
{
    widget->setObjectName(QLatin1String(objectName));
    return widget;
}

// Object name, text, checkable; with `naturalSize` the size policy is preferred both ways,
// otherwise expanding both ways with a minimum width of 50.
void setupToolButton(QToolButton* button, const QString& objectName, const QString& text, bool naturalSize);

// The skin's animated wait image, kWaitImageSize pixels square, in a new label of `parent`. Its
// movie (label->movie(), a child of the label) is still until started.
inline constexpr int kWaitImageSize = 56;
QLabel* makeWaitImage(QWidget* parent);

// The look and behaviour every device table shares: property "model" true, no word wrap, no
// elision, no alternating colours, whole rows selected one at a time, a fixed header height and
// default row height of `rowHeight`, a non-clickable column header that does not highlight
// sections, editing on current-item change or double click only when `editable`.
void setupTableView(QTableView* view, int rowHeight, bool rowHeaderVisible, bool editable,
                    bool stretchLastColumn);

// A modal text-input dialog of fixed size 400 x 300 with the title and label; returns the text
// entered, whichever button closed it.
QString askText(const QString& title, const QString& label);

// The width of a column of labels: the largest of `minimum` and, for each label, `margin` plus the
// pixel width of its current text in its own font, rounded up (null entries are skipped).
// Changes nothing.
int maxLabelWidth(int minimum, int margin, std::initializer_list<const QLabel*> labels);

// For a text too long for one line of `area`: the font, at most `font`'s size and at least
// `minimumPixels` pixels high, in which the text broken between words fits the area; the largest
// such size. Nothing when even the smallest size does not fit (or a single word is too wide).
std::optional<QFont> wrappedFitFont(const QFont& font, const QString& text, const QRect& area,
                                    int minimumPixels = 10);

// Reads an IPv4 address written as exactly four decimal parts of 0 to 255 joined by "." (leading
// zeros allowed and read as decimal: "010.001.000.001" is 10.1.0.1), as the address editors give
// it. Anything else (fewer or more parts, an empty part, a blank, a sign, a value above 255) gives
// a null address. "0.0.0.0" is a valid address, not a null one.
QHostAddress ipv4FromDecimalText(const QString& text);

// The same reading as a number (the first part most significant), nothing for a text that is no
// such address; it allocates nothing. A UTF-8 text reads as its characters would: a byte outside
// ASCII is never a digit or a ".".
std::optional<quint32> ipv4FromDecimal(QStringView text);
std::optional<quint32> ipv4FromDecimal(std::string_view utf8);

// Return, or Enter with or without the keypad, and no other modifier: the keys that press a
// dialog's OK.
bool isPlainEnter(const QKeyEvent* event);

// Brings a top-level window to the user: shown normally when minimised, shown, raised and
// activated. Every modal window open meanwhile (the window takes no input while one runs) is
// raised after it, the active modal one last, which also takes the activation: on a display
// without a window manager a box left under its window would leave the tool looking hung.
void bringToFront(QWidget* window);

} // namespace zyn
