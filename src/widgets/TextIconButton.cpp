/*
 * Turns mouse, focus and paint events into one of four looks and a clicked signal, and lays out an
 * icon label and a text label inside the button. The shared base decides when a look applies; the
 * two subclasses decide what it looks like and where the parts go. Layout is worked out during
 * painting, so changes of size, font or text need no handlers of their own. Because painting also
 * sets sheets, sizes and positions, the helpers change a widget only when the value differs;
 * otherwise each paint would ask for the next.
 */
#include "widgets/TextIconButton.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QMouseEvent>

namespace {

// Frames of a 128-pixel strip of four 32-pixel icons, as border-image slice offsets.
const char* const kIconFrames[] = {"0 96 0 0", "0 64 0 32", "0 32 0 64", "0 0 0 96"};

// This table and the three below are indexed by Look, so their rows must stay in the order Normal,
// Hover, Pressed, Disabled.
const char* const kBesideSelf[] = {
    "TextBesideIconButton {border-radius: 4px;background-color:rgb(57,62,66);}",
    "TextBesideIconButton {border-radius: 4px;background-color:rgb(106,114,119);}",
    "TextBesideIconButton {border-radius: 4px;background-color:rgb(66,71,74);}",
    "TextBesideIconButton {border-radius: 4px;background-color:rgb(28,29,30);}",
};
const char* const kBesideText[] = {
    " QLabel {background: transparent; color: rgb(161,161,161);} ",
    " QLabel {background: transparent; color: white;} ",
    " QLabel {background: transparent; color: rgb(161,161,161);} ",
    " QLabel {background: transparent; color: rgb(70,73,77);} ",
};
const char* const kUnderSelf[] = {
    "TextUnderIconButton {border-radius: 4px;background-color:rgb(43,44,49);}",
    "TextUnderIconButton {border-radius: 4px;background-color:rgb(106,114,119);}",
    "TextUnderIconButton {border-radius: 4px;background-color:rgb(43,44,49);}",
    "TextUnderIconButton {border-radius: 4px;background-color:rgb(68,72,76);}",
};
const char* const kUnderText[] = {
    " QLabel {background: transparent; color: rgb(161,161,161);} ",
    " QLabel {background: transparent; color: white;} ",
    " QLabel {background: transparent; color: white;} ",
    " QLabel {background: transparent; color: rgb(43,44,49);} ",
};

// The slice offsets run top, right, bottom, left. For Hover, "0 64 0 32" cuts 64 pixels from the
// right and 32 from the left of the 128-pixel strip, which leaves columns 32 to 63, the second
// icon.
QString besideIconSheet(const QString& path, int look)
{
    return QStringLiteral("QLabel { border-image: url(%1) %2; }").arg(path, QLatin1String(kIconFrames[look]));
}

// Setting a style sheet repaints the widget; the looks are applied while painting too, so a sheet
// is set only when it differs from the current one.
void setSheet(QWidget* widget, const QString& sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

// Gives the text label exactly the size of its text, and moves a child only when it moves.
void place(QWidget* widget, int x, int y)
{
    if (widget->pos() != QPoint(x, y))
        widget->move(x, y);
}

void fitText(QLabel* label, int width, int height)
{
    // The text label is resized from paintEvent, so an unchanged size must not touch it.
    if (label->size() != QSize(width, height))
        label->resize(width, height);
}

} // namespace

// ---- shared ----

TextIconButtonBase::TextIconButtonBase(const QString& iconPath, const QString& text, QWidget* parent)
    : QLabel(parent)
    , m_iconPath(iconPath)
    , m_text(text)
{}

// Cannot move into the base constructor: applyIcon and applyLook are pure virtual there, and the
// subclass part does not exist yet. The labels must be created before both calls, which use them.
void TextIconButtonBase::init()
{
    m_icon = new QLabel(this);
    m_textLabel = new QLabel(m_text, this);
    applyIcon(m_iconPath);
    applyLook(Normal);
}

void TextIconButtonBase::setText(const QString& text)
{
    // Only the text changes here; the label gets its new size and place at the button's next
    // paint.
    m_textLabel->setText(text);
    m_text = text;
}

void TextIconButtonBase::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    if (isEnabled())
        applyLook(Hover);
}

void TextIconButtonBase::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    if (isEnabled())
        applyLook(Normal);
}

void TextIconButtonBase::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    if (isEnabled() && event->button() == Qt::LeftButton) {
        applyLook(Pressed);
        event->accept(); // the press belongs to this button, not to the window under it
    }
}

void TextIconButtonBase::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (isEnabled() && event->button() == Qt::LeftButton) {
        event->accept();
        // A release outside the button cancels the click. The position is in the button's own
        // coordinates, as rect() is.
        if (rect().contains(event->position().toPoint())) {
            applyLook(Hover);
            emit clicked();
        }
    }
}

// Drops a hover or pressed look when the focus goes elsewhere. A disabled button is left out so
// that its disabled look stays.
void TextIconButtonBase::focusOutEvent(QFocusEvent* event)
{
    QLabel::focusOutEvent(event);
    if (isEnabled())
        applyLook(Normal);
}

// The disabled look is chosen here, at the first paint after the button is disabled, before the
// text is measured with the label's current font.
void TextIconButtonBase::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!isEnabled())
        applyLook(Disabled);

    const QFontMetrics metrics = m_textLabel->fontMetrics();
    const int tw = metrics.horizontalAdvance(m_textLabel->text());
    const int th = metrics.height();
    fitText(m_textLabel, tw, th);
    placeParts(tw, th);
}

// ---- TextBesideIconButton ----

TextBesideIconButton::TextBesideIconButton(QWidget* parent)
    : TextBesideIconButton(QString(), QString(), parent)
{}

TextBesideIconButton::TextBesideIconButton(const QString& text, QWidget* parent)
    : TextBesideIconButton(QString(), text, parent)
{}

TextBesideIconButton::TextBesideIconButton(const QString& iconPath, const QString& text, QWidget* parent)
    : TextIconButtonBase(iconPath, text, parent)
{
    init();
}

void TextBesideIconButton::applyIcon(const QString& iconPath)
{
    // Starts from the Normal frame whatever the current look is; the next applyLook picks the
    // matching one. The path is kept because each look needs a sheet built from it.
    m_icon->setStyleSheet(besideIconSheet(iconPath, Normal));
    m_icon->resize(32, 32);
    m_iconPath = iconPath;
}

void TextBesideIconButton::applyLook(Look look)
{
    // The sheet names the class because a widget's sheet also reaches its children; without the
    // selector, the background and rounded corners would apply to both labels too.
    setSheet(this, QString::fromLatin1(kBesideSelf[look]));
    setSheet(m_icon, besideIconSheet(m_iconPath, look));
    setSheet(m_textLabel, QString::fromLatin1(kBesideText[look]));
}

void TextBesideIconButton::placeParts(int tw, int th)
{
    const int iw = m_icon->width();
    const int ih = m_icon->height();
    // Centres icon, 14-pixel gap and text as one block. With a width of 120 and a text 40 wide,
    // left is (120 - 32 - 40 - 14) / 2 = 17 and the text starts at 63, leaving 17 pixels on the
    // right as well. In a button too narrow for the block, left turns negative and both ends are
    // cut.
    const int left = (width() - iw - tw - 14) / 2;
    place(m_icon, left, (height() - ih) / 2);
    place(m_textLabel, left + iw + 14, (height() - th) / 2);
}

// ---- TextUnderIconButton ----

TextUnderIconButton::TextUnderIconButton(QWidget* parent) : TextUnderIconButton(QString(), QString(), parent)
{}

TextUnderIconButton::TextUnderIconButton(const QString& text, QWidget* parent)
    : TextUnderIconButton(QString(), text, parent)
{}

TextUnderIconButton::TextUnderIconButton(const QString& iconPath, const QString& text, QWidget* parent)
    : TextIconButtonBase(iconPath, text, parent)
{
    init();
}

void TextUnderIconButton::applyIcon(const QString& iconPath)
{
    m_icon->setStyleSheet(QStringLiteral("QLabel { border-image: url(%1); }").arg(iconPath));
    m_icon->resize(22, 22);
    m_iconPath = iconPath;
}

// The icon is a single image without frames, so only the background and the text colour follow the
// look.
void TextUnderIconButton::applyLook(Look look)
{
    setSheet(this, QString::fromLatin1(kUnderSelf[look]));
    setSheet(m_textLabel, QString::fromLatin1(kUnderText[look]));
}

void TextUnderIconButton::placeParts(int tw, int th)
{
    const int iw = m_icon->width();
    const int ih = m_icon->height();
    // Stacks icon, 6-pixel gap and text as one centred block. With a height of 70 and a text 16
    // high, top is (70 - 22 - 16 - 6) / 2 = 13 and the text starts at 41. Horizontally, each part
    // is centred by itself.
    const int top = (height() - ih - th - 6) / 2;
    place(m_icon, (width() - iw) / 2, top);
    place(m_textLabel, (width() - tw) / 2, top + ih + 6);
}
