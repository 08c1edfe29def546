#include "widgets/ZynLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

namespace {

constexpr QChar kZeroWidthSpace(0x200B);

// Characters after which a long name may break when it does not fit on a line: "camera_backup-",
// "2026.", before it breaks inside a word.
bool isNameSeparator(QChar c)
{
    return c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

// `text` with a break opportunity (a zero-width space) after each name separator inside a piece
// that alone is wider than `width`; a piece is the text between two of the toolkit's line-break
// opportunities (between words, after a path's '/'). A piece that fits keeps its separators whole.
QString withNameBreaks(const QString& text, const QFontMetrics& metrics, int width)
{
    QString marked;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    int start = 0;
    for (int end = breaks.toNextBoundary(); end > 0; end = breaks.toNextBoundary()) {
        const QString piece = text.mid(start, end - start);
        const bool tooWide = metrics.horizontalAdvance(piece.trimmed()) > width;
        for (int i = 0; i < piece.size(); ++i) {
            marked += piece[i];
            if (tooWide && isNameSeparator(piece[i]) && i + 1 < piece.size() && !piece[i + 1].isSpace())
                marked += kZeroWidthSpace;
        }
        start = end;
    }
    return marked;
}

// The text as a word-wrapped label shows it at `width`, one line per '\n': broken where the
// toolkit's line-break rules allow (between words, after a path's '/'), then after a long name's
// separators, and inside a piece of the text only where that piece alone is wider than the line.
QString wrappedLines(const QString& text, const QFont& font, int width)
{
    const QString plain = QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(withNameBreaks(plain, QFontMetrics(font), width), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString shown = layout.text().mid(line.textStart(), line.textLength()).remove(kZeroWidthSpace);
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

ZynLabel::PaintedText ZynLabel::paintedText(int width) const
{
    // A label set to word-wrap breaks its lines between words and after a path's separators (a
    // message must read neither "t / he" nor "/nos / uch"), inside a word only where a piece of it
    // alone is wider than the label.
    const int wrapFlags = Qt::TextWrapAnywhere | Qt::TextWordWrap;
    if (!wordWrap())
        return {text(), m_textFlags | static_cast<int>(alignment())};
    return {wrappedLines(text(), font(), width), (m_textFlags & ~wrapFlags) | static_cast<int>(alignment())};
}

int ZynLabel::heightForWidth(int width) const
{
    if (!wordWrap())
        return QLabel::heightForWidth(width);
    // The height the lines paintEvent draws take at this width.
    const PaintedText shown = paintedText(width);
    return fontMetrics().boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX), shown.flags, shown.text).height();
}

QSize ZynLabel::sizeHint() const
{
    QSize hint = QLabel::sizeHint();
    if (wordWrap()) {
        hint.setWidth(qMin(hint.width(), maximumWidth()));
        hint.setHeight(heightForWidth(hint.width()));
    }
    return hint;
}

void ZynLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    const PaintedText shown = paintedText(width());
    // No colour role: the painter's pen, the label's current foreground colour, draws the text.
    style()->drawItemText(&painter, rect(), shown.flags, palette(), isEnabled(), shown.text,
                          QPalette::NoRole);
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
