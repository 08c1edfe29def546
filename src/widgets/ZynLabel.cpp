#include "widgets/ZynLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>

namespace {

bool hasWordWiderThan(const QFontMetrics& metrics, const QString& text, int width)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& word : text.split(blanks, Qt::SkipEmptyParts)) {
        if (metrics.horizontalAdvance(word) > width)
            return true;
    }
    return false;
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
    // A label set to word-wrap breaks its lines between words, and inside a word only when a word
    // is wider than the label: its size was measured so, and a message must not read "t / he".
    const bool betweenWords = wordWrap() && !hasWordWiderThan(fontMetrics(), text(), width());
    const int flags =
        betweenWords ? (m_textFlags & ~int(Qt::TextWrapAnywhere)) | Qt::TextWordWrap : m_textFlags;
    // No colour role: the painter's pen, the label's current foreground colour, draws the text.
    style()->drawItemText(&painter, rect(), flags | static_cast<int>(alignment()), palette(), isEnabled(),
                          text(), QPalette::NoRole);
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
