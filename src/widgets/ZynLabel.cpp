#include "widgets/ZynLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QTextOption>

namespace {

// The text as a word-wrapped label shows it at `width`, one line per '\n': broken where the
// toolkit's line-break rules allow (between words, after a path's '/'), and inside a piece of the
// text only where that piece alone is wider than the line.
QString wrappedLines(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString shown = layout.text().mid(line.textStart(), line.textLength());
        while (!shown.isEmpty() && shown.back().isSpace())
            shown.chop(1);
        lines << shown;
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

} // namespace

ZynLabel::ZynLabel(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags)
{
    m_textFlags = Qt::TextWrapAnywhere;
}

ZynLabel::ZynLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags) : QLabel(text, parent, flags)
{
    m_textFlags = Qt::TextWrapAnywhere;
}

void ZynLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    // A label set to word-wrap breaks its lines between words and after a path's separators (its
    // size was measured so, and a message must read neither "t / he" nor "/nos / uch"), inside a
    // word only where a piece of it alone is wider than the label.
    const int wrapFlags = Qt::TextWrapAnywhere | Qt::TextWordWrap;
    const int flags = wordWrap() ? m_textFlags & ~wrapFlags : m_textFlags;
    const QString shown = wordWrap() ? wrappedLines(text(), font(), width()) : text();
    // No colour role: the painter's pen, the label's current foreground colour, draws the text.
    style()->drawItemText(&painter, rect(), flags | static_cast<int>(alignment()), palette(), isEnabled(),
                          shown, QPalette::NoRole);
}

ZynElidedLabel::ZynElidedLabel(QWidget* parent, Qt::WindowFlags flags) : ZynLabel(parent, flags)
{}

ZynElidedLabel::ZynElidedLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags)
    : ZynLabel(text, parent, flags)
{}

void ZynElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
}

void ZynElidedLabel::paintEvent(QPaintEvent* event)
{
    const QFontMetrics metrics = fontMetrics();
    if (metrics.horizontalAdvance(text()) > contentsRect().width()) {
        // Setting the same text again does nothing, so this settles after one repaint.
        setText(metrics.elidedText(text(), static_cast<Qt::TextElideMode>(m_elideMode), width()));
    }
    ZynLabel::paintEvent(event);
}
